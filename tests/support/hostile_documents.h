#pragma once
// Documents a studio cannot take whole, as a host's restore, the Rack Library
// or a user hands them in: more modules or cables than a studio holds, and
// texts that are no document at all. Each comes with the message a load from
// a file gives and the line the log gets when a host restores it. Built here,
// so no large file is kept in the tree; plain JSON text, for every test binary.
#include <string>
#include <vector>

namespace vantorium::test {

struct HostileDocument {
    std::string name;
    std::string text;
    std::string message;       // Studio::load_rack_file's refusal
    std::string restore_line;  // the log line of a host restore
};

std::vector<HostileDocument> hostile_documents();

// A studio document of `modules` VCAs in the main rack's top row (as far as
// it goes), with `cables` cables from the first VCA into the second.
std::string vca_document(std::size_t modules, std::size_t cables, const std::string& name);

}  // namespace vantorium::test
