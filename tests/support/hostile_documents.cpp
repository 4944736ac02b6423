/*
 * Builds oversized or malformed documents as JSON text and pairs each with the exact refusals
 * expected for it. vca_document writes a well-formed patch of any size by joining strings;
 * hostile_documents calls it with counts past the studio's limits and adds two short texts that
 * fail earlier, by shape or by syntax. The counts passed in and those spelled in the messages have
 * to change together.
 */
#include "support/hostile_documents.h"

namespace vantorium::test {

// The name goes into the text unescaped, so it must hold no quote or backslash. The cables are all
// the same one, from module 0 to module 1, so a document with cables needs at least two modules
// for both ends to exist.
std::string vca_document(std::size_t modules, std::size_t cables, const std::string& name) {
    std::string text = R"({"format":"cordalith-patch","version":1,"modules":[)";
    for (std::size_t i = 0; i < modules; ++i) {
        if (i > 0) text += ',';
        // The hp runs 2, 6, 10 up to 118 and then starts over, so module 30 sits at 2 again, on
        // top of module 0.
        text += R"({"id":)" + std::to_string(i) + R"(,"type":"vca","params":{"level":0.5},"meta":{"row":0,"hp":)" +
                std::to_string(2 + 4 * (i % 30)) + "}}";
    }
    text += R"(],"cables":[)";
    for (std::size_t i = 0; i < cables; ++i) {
        if (i > 0) text += ',';
        text += R"({"from":[0,"out"],"to":[1,"in"],"color":16711680})";
    }
    text += R"(],"game":{"name":")" + name + R"(","racks":[{"id":1,"style":"pod60"}]}})";
    return text;
}

std::vector<HostileDocument> hostile_documents() {
    const std::string not_json_reason = "EOF while parsing an object at line 1 column 1";
    const std::string not_a_patch = "not a Vantorium patch: invalid type: map, expected a sequence";
    // The view of a refused plug-in document is refused with it.
    const std::string wrapped_5000 =
        R"({"format":"vantorium-plugin","fx":false,"version":1,"view":{"zoom":9},"patch":)" +
        vca_document(5000, 0, "Huge") + "}";
    const std::string too_many_modules = "Too big to load: 300 modules, a studio holds 256.";
    const std::string too_many_in_plugin = "Too big to load: 5000 modules, a studio holds 256.";
    const std::string too_many_cables = "Too big to load: 17000 cables, a studio holds 4096.";
    // A restore's line is mostly the load message behind a fixed prefix; only the text that is no
    // JSON is worded differently in the two. The cable case has just two modules, so the cable
    // limit alone is exceeded.
    return {
        {"300 modules", vca_document(300, 0, "Big"), too_many_modules, "restored state not applied: " + too_many_modules},
        {"5000 modules in a plug-in document", wrapped_5000, too_many_in_plugin,
         "restored state not applied: " + too_many_in_plugin},
        {"17000 cables", vca_document(2, 17000, "Wired"), too_many_cables,
         "restored state not applied: " + too_many_cables},
        {"modules that are no list", R"({"format":"cordalith-patch","version":1,"modules":{},"cables":[]})",
         not_a_patch, "restored state not applied: " + not_a_patch},
        {"no JSON", "{", "unreadable file: " + not_json_reason, "restored state not applied: not JSON: " + not_json_reason},
    };
}

}  // namespace vantorium::test
