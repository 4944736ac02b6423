/*
 * Stresses the type registry with two writer threads that keep replacing, adding and removing
 * types while three readers create modules and look types up. The types form a chain, t.a1 and
 * t.a2 over t.a0 over t.f0, so work on an outer type also involves inner ones that are being
 * replaced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "modules/registry.h"
#include "usertypes/user_types.h"

using namespace vantorium;

namespace {
ModuleDef formula_def(const std::string& id, int variant) {
    ModuleDef d;
    d.id = id;
    d.name = "F";
    d.hp = 4;
    d.kind = std::string(KIND_FORMULA);
    d.code = "out = in * " + std::to_string(variant);
    d.inputs.push_back(PortDef{"in", "In", "cv", {}, {}});
    d.outputs.push_back(PortDef{"out", "Out", "cv", {}, {}});
    return d;
}

// The assembly has a single node "n" of type `inner`, and its output is taken from that node's
// "out"; `inner` therefore needs an output of that id.
ModuleDef assembly_def(const std::string& id, const std::string& inner) {
    ModuleDef d;
    d.id = id;
    d.name = "A";
    d.hp = 4;
    d.kind = std::string(KIND_ASSEMBLY);
    PortDef out{"out", "Out", "cv", {}, PortRef{"n", "out"}};
    d.outputs.push_back(out);
    d.nodes.push_back(NodeDef{"n", inner, {}, {}});
    return d;
}
}  // namespace

// Registration validates, describes and instantiates through the registry
// itself; doing that from several threads at once must neither deadlock nor race.
TEST(RegistryThreads, RegisterWhileOthersCreate) {
    ASSERT_TRUE(modules::register_user_type(formula_def("t.f0", 1)));
    // Comes after t.f0, which it names as its inner type.
    ASSERT_TRUE(modules::register_user_type(assembly_def("t.a0", "t.f0")));
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([w] {
            for (int i = 0; i < 150; ++i) {
                // Writer 0 uses factors 0 to 149 and writer 1 uses 1 to 150, so the shared type's
                // code keeps changing.
                ASSERT_TRUE(modules::register_user_type(formula_def("t.f0", i + w)));
                ASSERT_TRUE(modules::register_user_type(assembly_def("t.a" + std::to_string(w + 1), "t.a0")));
                // Removes the type in rounds 0, 10 and so on to 140; the next round registers it
                // again, and round 149 leaves it in place.
                if (i % 10 == 0) modules::unregister_user_type("t.a" + std::to_string(w + 1));
            }
        });
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            // At least a few rounds each, however fast the writers finish.
            for (int k = 0; k < 50 || !stop.load(); ++k) {
                if (modules::create("t.a0", 48000.0f)) made.fetch_add(1);
                (void)modules::create("t.a1", 48000.0f);
                (void)modules::all_infos();
                (void)modules::find_info("t.f0");
            }
        });
    // Writers are joined first, because the readers loop until stop is set; joining a reader
    // before that would wait forever.
    for (int w = 0; w < 2; ++w) threads[static_cast<std::size_t>(w)].join();
    stop.store(true);
    for (std::size_t t = 2; t < threads.size(); ++t) threads[t].join();
    EXPECT_GT(made.load(), 0);
    EXPECT_TRUE(modules::create("t.a0", 48000.0f));
}
