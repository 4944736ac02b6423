// The module files' text as the build embedded it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "moduleeditor/module_files.h"
#include "moduleeditor/module_source.h"
#include "modules/registry.h"

using namespace vantorium;

namespace {

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(ModuleSource, EveryTypeShowsTheFileThatHoldsIt) {
    std::set<std::string_view> files;
    for (std::string_view id : modules::catalogue()) {
        const auto file = module_source_file(id);
        const auto text = module_source(id);
        ASSERT_TRUE(file && text) << id;
        files.insert(*file);
        EXPECT_NE(text->find("\"" + std::string(id) + "\""), std::string_view::npos) << id << " not in " << *file;
    }
    // Every module file that defines a type shows for its types.
    std::set<std::string_view> defining;
    for (const EmbeddedFile& f : embedded_module_files())
        if (f.text.find("const BuiltinType ") != std::string_view::npos) defining.insert(f.name);
    EXPECT_EQ(files, defining);
    EXPECT_EQ(module_source_file("osc110"), "osc110.cpp");
    EXPECT_EQ(module_source_file("comb"), "filters2.cpp");
    EXPECT_EQ(module_source("comb"), module_source("pair"));
    EXPECT_NE(module_source("comb"), module_source("vca"));
    for (std::string_view other : {"", "VCA", "vca ", "mid", "perso.vca_formule"}) EXPECT_FALSE(module_source(other)) << other;
}

// Not a copy: each embedded text is the module file in the tree, byte for byte.
TEST(ModuleSource, TextsAreTheFilesThatWereBuilt) {
    const std::filesystem::path dir = VANTORIUM_MODULES_DIR;
    std::size_t on_disk = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".cpp") ++on_disk;
    EXPECT_EQ(embedded_module_files().size(), on_disk);
    for (const EmbeddedFile& f : embedded_module_files())
        EXPECT_TRUE(f.text == file_text(dir / std::string(f.name))) << f.name;
    EXPECT_EQ(module_source("osc110"), file_text(dir / "osc110.cpp"));
}
