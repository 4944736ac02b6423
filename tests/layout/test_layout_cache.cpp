// The layout cache: one shared layout per type description, with a user type's look.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "layout/layout_cache.h"
#include "modules/registry.h"

using namespace vantorium;
using namespace vantorium::editor;

namespace {

const char* const TONE = R"({
  "id": "cache.tone", "name": "Tone", "hp": 6, "kind": "formule",
  "code": "out = sin(6.2831853 * 220 * t) * level",
  "params": [{"id": "level", "name": "Level", "min": 0, "max": 5, "default": 4}],
  "outputs": [{"id": "out", "name": "Out", "kind": "audio"}]
})";

const ModuleInfo* register_tone(const char* bg) {
    auto def = ModuleDef::from_json(TONE);
    EXPECT_TRUE(def) << def.error();
    def->look = {{"bg", bg}, {"elements", {{"p:level", {{"label", "Loud"}}}}}};
    auto info = modules::register_user_type(std::move(*def));
    EXPECT_TRUE(info) << info.error();
    return info ? *info : nullptr;
}

}  // namespace

TEST(LayoutCache, OneLayoutPerDescription) {
    LayoutCache cache;
    const ModuleInfo& vca = *modules::find_info("vca");
    const auto first = layout_for(cache, vca);
    EXPECT_EQ(layout_for(cache, vca), first);
    EXPECT_EQ(*first, faceplate_layout(vca));
    EXPECT_EQ(cache.size(), 1u);

    // Another record with the same id is another type.
    const ModuleInfo copy = vca;
    const auto other = layout_for(cache, copy);
    EXPECT_NE(other, first);
    EXPECT_EQ(cache.size(), 2u);

    // Emptying the cache leaves the layouts in hand intact; the next call computes anew.
    cache.clear();
    EXPECT_EQ(first->title, "VCA");
    const auto again = layout_for(cache, vca);
    EXPECT_NE(again, first);
    EXPECT_EQ(*again, *first);
}

TEST(LayoutCache, UserTypesUseTheirLookAndARegistrationIsANewType) {
    LayoutCache cache;
    const ModuleInfo* v1 = register_tone("#112233");
    ASSERT_TRUE(v1);
    const auto l1 = layout_for(cache, *v1);
    EXPECT_EQ(l1->look.bg, Colour::rgb(0x112233));
    EXPECT_EQ(l1->controls.at(0).label, "Loud");

    const ModuleInfo* v2 = register_tone("#445566");
    ASSERT_TRUE(v2);
    ASSERT_NE(v2, v1);
    EXPECT_EQ(layout_for(cache, *v2)->look.bg, Colour::rgb(0x445566));
    // The old entry is never updated in place, and the cache keeps the
    // replaced description it is keyed by.
    EXPECT_EQ(layout_for(cache, *v1), l1);
    EXPECT_EQ(v1->type_id, "cache.tone");

    // A replaced description met before the cache held it (a module still
    // running it) gets its layout, uncached: its address may come back.
    ASSERT_TRUE(register_tone("#778899"));
    const auto running = modules::create("cache.tone", 48000.0f);
    ASSERT_TRUE(register_tone("#aabbcc"));
    const std::size_t cached = cache.size();
    const auto uncached = layout_for(cache, running->info());
    ASSERT_TRUE(uncached);
    EXPECT_EQ(uncached->title, "Tone");
    EXPECT_EQ(cache.size(), cached);
    modules::unregister_user_type("cache.tone");
}
