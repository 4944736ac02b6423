// The module files' text as the build embedded it, and the architecture
// document's map of the file that holds each type.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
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

// The rows of the table under the module map's heading in docs/ARCHITECTURE.md,
// without its header and rule lines: each row's cells (display name, id, file)
// with their backticks removed.
using MapRow = std::vector<std::string>;
std::vector<MapRow> module_map() {
    const std::string doc = file_text(std::filesystem::path(VANTORIUM_MODULES_DIR) / "../../../docs/ARCHITECTURE.md");
    std::vector<MapRow> rows;
    const std::size_t at = doc.find("\n### The module map");
    if (at == std::string::npos) return rows;
    std::istringstream in(doc.substr(at));
    std::string line;
    std::size_t table_lines = 0;
    while (std::getline(in, line)) {
        if (!line.starts_with("|")) {
            if (table_lines > 0) break;
            continue;
        }
        if (++table_lines <= 2) continue;
        MapRow row;
        std::istringstream cells(line.substr(1));
        for (std::string cell; std::getline(cells, cell, '|');) {
            std::erase(cell, '`');
            row.emplace_back(utf8::trim(cell));
        }
        rows.push_back(std::move(row));
    }
    return rows;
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

// A reader who sees a display name on a faceplate finds the type's id and file
// in the architecture document's module map; the map cannot fall behind the
// catalogue, a description's name or the file that defines a type.
TEST(Docs, ModuleMapNamesEveryTypeAndItsFile) {
    const std::vector<MapRow> rows = module_map();
    ASSERT_FALSE(rows.empty()) << "docs/ARCHITECTURE.md has no module map";
    std::map<std::string, int> listed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MapRow& c = rows[i];
        ASSERT_EQ(c.size(), 3u) << "row " << i + 1 << " of the module map";
        ++listed[c[1]];
        if (i > 0) {
            EXPECT_LT(rows[i - 1][0], c[0]) << "the module map is not in byte order of display name";
        }
        if (!modules::is_builtin(c[1])) {
            ADD_FAILURE() << c[1] << " is in the module map but not a built-in type";
            continue;
        }
        EXPECT_EQ(c[0], modules::find_info(c[1])->name) << c[1];
        EXPECT_EQ(c[2], "engine/src/modules/" + std::string(*module_source_file(c[1]))) << c[1];
    }
    for (std::string_view id : modules::catalogue())
        EXPECT_EQ(listed[std::string(id)], 1) << id << ": rows in the module map";
}
