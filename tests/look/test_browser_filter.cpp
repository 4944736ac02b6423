// The module browser's Unicode lower-casing, search and sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "look/browser_filter.h"
#include "modules/registry.h"

using namespace vantorium;
using namespace vantorium::editor;

TEST(BrowserFilter, LowerCasingIsFullUnicode) {
    EXPECT_EQ(lower_case("ECHO Delay"), "echo delay");
    EXPECT_EQ(lower_case("\u00c9CHO \u00c5"), "\u00e9cho \u00e5");
    EXPECT_EQ(lower_case("\u0130"), "i\u0307");               // İ becomes two characters
    EXPECT_EQ(lower_case("\u039f\u03a3"), "\u03bf\u03c2");    // a final sigma
    EXPECT_EQ(lower_case("\u0416\u0423\u041a"), "\u0436\u0443\u043a");
    EXPECT_EQ(lower_case(""), "");
    EXPECT_EQ(lower_case("A\xff" "B"), "a\xff" "b");          // malformed bytes pass through
}

TEST(BrowserFilter, SearchAndSections) {
    const ModuleInfo user{.type_id = "my.key",
                          .name = "Alpha",
                          .category = "Filters",
                          .description = "A \u00c9cho of mine",
                          .params = {},
                          .inputs = {},
                          .outputs = {},
                          .hp = 4};
    std::vector<const ModuleInfo*> types(modules::builtin_infos().begin(), modules::builtin_infos().end());
    types.push_back(&user);

    const auto all = browser_sections("", types);
    const std::vector<std::string> names = {"Sources", "Filters", "Modulation", "Sequencing & Rhythm",
                                            "Effects & Utilities", "MIDI", "Output", "My modules"};
    ASSERT_EQ(all.size(), names.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].name, names[i]);
        count += all[i].types.size();
    }
    EXPECT_EQ(count, types.size());
    EXPECT_EQ(all.back().types, std::vector<const ModuleInfo*>{&user});

    // Case does not matter, and the user type is found by its category too.
    const auto upper = browser_sections("ECHO", types);
    const auto lower = browser_sections("echo", types);
    ASSERT_FALSE(lower.empty());
    ASSERT_EQ(upper.size(), lower.size());
    for (std::size_t i = 0; i < lower.size(); ++i) EXPECT_EQ(upper[i].types, lower[i].types);
    EXPECT_NE(lower.back().name, MY_MODULES_SECTION);  // "\u00c9cho" lower-cases to "\u00e9cho", not "echo"
    EXPECT_EQ(browser_sections("\u00c9CHO", types).back().types, std::vector<const ModuleInfo*>{&user});
    const auto filters = browser_sections("filters", types);
    EXPECT_EQ(filters.back().name, MY_MODULES_SECTION);
    EXPECT_EQ(filters.front().name, "Filters");

    // The type id is not searched; a leading space is part of the search.
    EXPECT_TRUE(browser_sections("my.key", types).empty());
    EXPECT_TRUE(search_finds(" of", user));
    EXPECT_FALSE(search_finds(" alpha", user));
}
