// The built vantorium-tool's library commands run end to end over a data
// folder of the test's own: what each prints, its warnings and messages on
// standard error, and the exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "formats/json_text.h"
#include "studio/data_folder_rig.h"
#include "studio/platform.h"
#include "studio/studio.h"
#include "support/hostile_documents.h"
#include "tool_cli_fixture.h"

namespace fs = std::filesystem;
using vantorium::test::DataFolderRig;
using vantorium::test::DataFolderVariables;
using vantorium::test::Outcome;
using vantorium::test::Refusal;

namespace {

// The tool's runs with a data folder of the test's own.
class LibraryCli : public vantorium::test::ToolCli {
protected:
    std::string racks() const { return data_.racks().string(); }
    DataFolderRig data_;
};

std::string new_instrument_named(const std::string& name) {
    auto made = vantorium::Studio::create(vantorium::INITIAL_SAMPLE_RATE, vantorium::StudioKind::Instrument);
    made.first.name = name;
    return vantorium::json_io::compact(made.first.write_json());
}

TEST_F(LibraryCli, SavesListsAndLoadsARack) {
    const Outcome saved = run("library save '  My Rack '");
    EXPECT_EQ(saved.code, 0);
    EXPECT_EQ(saved.err, "");
    EXPECT_EQ(saved.out, racks() + "/My Rack.json\n");

    struct stat st{};
    ASSERT_EQ(::stat((data_.racks() / "My Rack.json").c_str(), &st), 0);
    const Outcome listed = run("library list");
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.out, R"([{"modified":)" +
                              std::to_string(vantorium::platform::filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)) +
                              R"(,"module_count":8,"name":"My Rack"}])");

    const Outcome loaded = run("library load 'My Rack'");
    EXPECT_EQ(loaded.code, 0);
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.out, new_instrument_named("My Rack"));
}

TEST_F(LibraryCli, SavesAGivenDocumentAndLoadsWithWarnings) {
    const fs::path document = DataFolderRig::write(
        data_.root() / "doc.json",
        R"({"format":"cordalith-patch","version":1,"modules":[{"id":0,"type":"vca","params":{},"meta":{}},)"
        R"({"id":1,"type":"nope","params":{},"meta":{}}],"cables":[]})");
    const Outcome saved = run("library save given --studio '" + document.string() + "'");
    EXPECT_EQ(saved.code, 0);
    EXPECT_EQ(saved.err, "module skipped: nope\n");
    EXPECT_EQ(saved.out, racks() + "/given.json\n");
    const auto listed = vantorium::json_io::parse(run("library list").out).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["name"], "given");
    EXPECT_EQ(listed[0]["module_count"], 1);

    // A rack whose module type is unknown here loads without it.
    DataFolderRig::write(data_.racks() / "odd.json", R"({"format":"cordalith-patch","version":1,)"
                                                     R"("modules":[{"id":3,"type":"nope","params":{},"meta":{}}],"cables":[]})");
    const Outcome loaded = run("library load odd");
    EXPECT_EQ(loaded.code, 0);
    EXPECT_EQ(loaded.err, "module skipped: nope\n");
    EXPECT_EQ(loaded.out, R"({"cables":[],"format":"cordalith-patch","game":{"name":"odd","racks":[]},"modules":[],"version":1})");
}

TEST_F(LibraryCli, CustomModulesAreRegisteredAndUsedByLoads) {
    DataFolderRig::write(data_.modules() / "a.json",
                         R"({"format":"cordalith-module","version":1,"id":"cli.asm","name":"A","hp":6,"kind":"assemblage",)"
                         R"("nodes":[{"id":"n","type":"cli.f"}],"outputs":[{"id":"out","name":"Out","source":{"node":"n","port":"out"}}]})");
    DataFolderRig::write(data_.modules() / "b.json",
                         R"({"format":"cordalith-module","version":1,"id":"cli.f","name":"F","hp":4,"kind":"formule",)"
                         R"("code":"out = 1","outputs":[{"id":"out","name":"Out"}]})");
    DataFolderRig::write(data_.modules() / "c.json", "not a definition");
    const Outcome counted = run("library modules");
    EXPECT_EQ(counted.code, 0);
    EXPECT_EQ(counted.out, "2\n");

    // A rack that uses one loads it: the tool's studio loads the custom modules first.
    DataFolderRig::write(data_.racks() / "uses.json", R"({"format":"cordalith-patch","version":1,)"
                                                      R"("modules":[{"id":0,"type":"cli.asm","params":{},"meta":{}}],"cables":[]})");
    const Outcome loaded = run("library load uses");
    EXPECT_EQ(loaded.code, 0);
    // The file that is no definition is named in the log, on standard error.
    EXPECT_EQ(loaded.err, "custom module " + (data_.modules() / "c.json").string() +
                              " not loaded: unreadable definition: expected ident at line 1 column 2\n");
    EXPECT_NE(loaded.out.find(R"("type":"cli.asm")"), std::string::npos) << loaded.out;
}

TEST_F(LibraryCli, FailuresPrintTheirMessageAlone) {
    DataFolderRig::write(data_.root() / "bad.json", "{");
    fs::create_directories(data_.racks() / "folder.json");
    const std::string none = (data_.root() / "none.json").string(), bad = (data_.root() / "bad.json").string();
    const Refusal cases[] = {
        {"library load missing", 1, racks() + "/missing.json: No such file or directory\n"},
        {"library load folder", 1, racks() + "/folder.json: Is a directory\n"},
        {"library save ' '", 1, "Give it a name.\n"},
        {"library save x --studio '" + none + "'", 1, "cannot read " + none + "\n"},
        {"library save x --studio '" + bad + "'", 1, "unreadable file: EOF while parsing an object at line 1 column 1\n"},
        {"library load", 2, "vantorium-tool library load: give one name\n"},
        {"library save", 2, "vantorium-tool library save: give a name\n"},
        {"library save a b", 2, "vantorium-tool library save: unexpected argument b\n"},
    };
    expect_refusals(cases);

    // Without a data folder: nothing to load or save, an empty library, no modules.
    const DataFolderVariables saved;
    saved.unset_all();
    const Refusal homeless[] = {
        {"library load x", 1, "no data folder\n"},
        {"library save x", 1, "no data folder\n"},
    };
    expect_refusals(homeless);
    EXPECT_EQ(run("library list").out, "[]");
    EXPECT_EQ(run("library modules").out, "0\n");
}

// Through the tool's doors, a document a studio cannot take gives its message
// alone on standard error and exit code 1, from a file or from the library.
TEST_F(LibraryCli, DocumentsAStudioCannotTakeAreRefusedWithTheirMessage) {
    for (const auto& doc : vantorium::test::hostile_documents()) {
        SCOPED_TRACE(doc.name);
        DataFolderRig::write(data_.racks() / "hostile.json", doc.text);
        expect_refusals(std::vector<Refusal>{{"library load hostile", 1, doc.message + "\n"},
                                             {"studio read '" + (data_.racks() / "hostile.json").string() + "'", 1,
                                              doc.message + "\n"}});
    }
}

// Names at the tool's door (the shell's printf makes the bytes \xFF \xFE):
// one that is not UTF-8 is refused, by save and by load, and nothing is
// written; up to 250 bytes (255 with ".json") a name is saved, listed and
// loaded back; past it the system says it is too long.
TEST_F(LibraryCli, NamesTheFileSystemTakesAreSavedOthersRefused) {
    const std::string longest(250, 'n');
    const Refusal refused[] = {
        {"library save \"$(printf '\\377\\376')\"", 1, "The name is not valid UTF-8 text.\n"},
        {"library save 'rack \xC3'", 1, "The name is not valid UTF-8 text.\n"},
        {"library load \"$(printf '\\377\\376')\"", 1, "The name is not valid UTF-8 text.\n"},
        {"library save " + longest + "n", 1, "File name too long\n"},
        {"library save ''", 1, "Give it a name.\n"},
    };
    expect_refusals(refused);
    EXPECT_TRUE(!fs::exists(data_.racks()) || fs::is_empty(data_.racks()));

    const Outcome saved = run("library save " + longest);
    EXPECT_EQ(saved.code, 0) << saved.err;
    EXPECT_EQ(saved.out, racks() + "/" + longest + ".json\n");
    const Outcome slashed = run("library save 'a/b\\c'");
    EXPECT_EQ(slashed.out, racks() + "/a_b_c.json\n");
    const auto listed = vantorium::json_io::parse(run("library list").out).value();
    ASSERT_EQ(listed.size(), 2u);
    const Outcome loaded = run("library load " + longest);
    EXPECT_EQ(loaded.code, 0) << loaded.err;
    EXPECT_EQ(loaded.out, new_instrument_named(longest));
}

// A file whose name is not UTF-8 is not listed (under "" it would load
// nothing); the log line on standard error names it, its bytes escaped.
TEST_F(LibraryCli, AFileWhoseNameIsNotUtf8IsLeftOutOfTheList) {
    DataFolderRig::write(data_.racks() / "\xFF.json", vantorium::test::vca_document(3, 0, ""));
    DataFolderRig::write(data_.racks() / "ok.json", vantorium::test::vca_document(1, 0, ""));
    const Outcome listed = run("library list");
    EXPECT_EQ(listed.code, 0);
    const auto entries = vantorium::json_io::parse(listed.out);
    ASSERT_TRUE(entries && entries->size() == 1u) << listed.out;
    EXPECT_EQ((*entries)[0]["name"], "ok");
    EXPECT_EQ(listed.err,
              "rack file " + racks() + "/\\xff.json left out of the Rack Library: its name is not valid UTF-8 text\n");
}

// A rack kept as a whole plug-in document is listed with its patch's modules.
TEST_F(LibraryCli, APluginDocumentIsListedWithItsPatchsModules) {
    DataFolderRig::write(data_.racks() / "plug.json", R"({"format":"vantorium-plugin","fx":false,"version":1,"patch":)" +
                                                          vantorium::test::vca_document(8, 0, "") + "}");
    const auto listed = vantorium::json_io::parse(run("library list").out).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["module_count"], 8);
    const Outcome loaded = run("library load plug");
    EXPECT_EQ(loaded.code, 0) << loaded.err;
    EXPECT_EQ(vantorium::json_io::parse(loaded.out).value()["modules"].size(), 8u);
}

// A name as "library list" gives it loads the file it was listed from, even
// one with a control character that sanitising would replace.
TEST_F(LibraryCli, AListedNameLoadsItsOwnFile) {
    DataFolderRig::write(data_.racks() / "a\x01" "b.json", vantorium::test::vca_document(2, 0, ""));
    DataFolderRig::write(data_.racks() / "a_b.json", vantorium::test::vca_document(1, 0, "the other one"));
    const Outcome listed = run("library list");
    EXPECT_NE(listed.out.find(R"("name":"a\u0001b")"), std::string::npos) << listed.out;
    const Outcome loaded = run("library load 'a\x01" "b'");
    EXPECT_EQ(loaded.code, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("\"name\":\"a\\u0001b\""), std::string::npos) << loaded.out;
    EXPECT_EQ(vantorium::json_io::parse(loaded.out).value()["modules"].size(), 2u);
    // A name no file is listed under still goes through the file-name rule.
    const Outcome typed = run("library load 'a:b'");
    EXPECT_EQ(typed.code, 0) << typed.err;
    EXPECT_NE(typed.out.find("\"name\":\"the other one\""), std::string::npos) << typed.out;
}

}  // namespace
