/*
 * Filters a list of module types by a search text and groups the hits into named sections. The
 * search is lower-cased once, then looked for in each type's lower-cased texts, and hits keep
 * their list order. Case mapping goes through one shared ICU map; where that fails, a text is
 * compared as written.
 */
#include "look/browser_filter.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <unicode/ucasemap.h>

#include "modules/registry.h"

namespace vantorium::editor {

namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* m) const noexcept { ucasemap_close(m); }
};

// The root locale's case map, made once; ICU only reads it afterwards.
const UCaseMap* root_case_map() {
    // A local static is initialised once even when threads arrive together. A failed open stays
    // null for the whole run, and lower_case() then returns its input.
    static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode err = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &err);
        return std::unique_ptr<UCaseMap, CaseMapCloser>(U_SUCCESS(err) ? m : nullptr);
    }();
    return map.get();
}

bool contains(std::string_view text, std::string_view lowered_search) {
    return lower_case(text).find(lowered_search) != std::string::npos;
}

}  // namespace

std::string lower_case(std::string_view text) {
    const UCaseMap* map = root_case_map();
    // ICU counts bytes in int32_t. The limit of 715,827,882 bytes leaves room for a result three
    // times as long.
    if (!map || text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 3))
        return std::string(text);
    const auto src_len = static_cast<int32_t>(text.size());
    // Lower-casing rarely grows a text; the first pass measures when it does.
    std::string out(text.size(), '\0');
    // "İ" takes 2 bytes but lower-cases to 3: pass 0 overflows and reports 3, the buffer grows to
    // that, and pass 1 fills it.
    for (int pass = 0; pass < 2; ++pass) {
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                               src_len, &err);
        if (err == U_BUFFER_OVERFLOW_ERROR && n > 0) {
            out.assign(static_cast<std::size_t>(n), '\0');
            continue;
        }
        // A result that fills the buffer exactly gives only a not-terminated warning, which
        // U_FAILURE does not count.
        if (U_FAILURE(err) || n < 0) return std::string(text);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return std::string(text);
}

bool search_finds(std::string_view lowered_search, const ModuleInfo& info) {
    if (lowered_search.empty()) return true;
    return contains(info.name, lowered_search) || contains(info.category, lowered_search) ||
           contains(info.description, lowered_search);
}

// The result keeps pointers, so the types must outlive it.
std::vector<BrowserSection> browser_sections(std::string_view search, std::span<const ModuleInfo* const> types) {
    const std::string q = lower_case(search);
    std::vector<BrowserSection> sections;
    for (const ModuleInfo* info : types) {
        if (!search_finds(q, *info)) continue;
        const std::string_view name = modules::is_builtin(info->type_id) ? info->category : MY_MODULES_SECTION;
        auto it = std::find_if(sections.begin(), sections.end(), [&](const BrowserSection& s) { return s.name == name; });
        if (it == sections.end()) it = sections.insert(sections.end(), BrowserSection{std::string(name), {}});
        it->types.push_back(info);
    }
    return sections;
}

}  // namespace vantorium::editor
