// The built vantorium-tool's library commands run end to end over a data
// folder of the test's own: what each prints, its warnings and messages on
// standard error, and the exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "formats/json_text.h"
#include "studio/data_folder_rig.h"
#include "studio/platform.h"
#include "studio/studio.h"

namespace fs = std::filesystem;
using vantorium::test::DataFolderRig;

namespace {

struct Outcome {
    int code = -1;
    std::string out, err;
};

class LibraryCli : public ::testing::Test {
protected:
    // The tool with the test's data folder, or with `environment` before it
    // (an `env` command line that changes the variables).
    Outcome run(const std::string& args, const std::string& environment = "") const {
        const fs::path out = data_.root() / "stdout", err = data_.root() / "stderr";
        const std::string cmd = environment + " '" + VANTORIUM_TOOL + "' " + args + " >'" + out.string() + "' 2>'" +
                                err.string() + "'";
        const int status = std::system(cmd.c_str());
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, DataFolderRig::read(out),
                       DataFolderRig::read(err)};
    }
    std::string racks() const { return data_.racks().string(); }

    DataFolderRig data_;
};

// The variables that could name a data folder, all unset.
const char* const NO_DATA_FOLDER = "env -u VANTORIUM_DATA_DIR -u APPDATA -u XDG_DATA_HOME -u HOME";

std::string new_instrument_named(const std::string& name) {
    auto made = vantorium::Studio::create(vantorium::INITIAL_SAMPLE_RATE, vantorium::StudioKind::Instrument);
    made.first.name = name;
    return vantorium::json_io::compact(made.first.write_json());
}

}  // namespace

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
    EXPECT_EQ(loaded.err, "");
    EXPECT_NE(loaded.out.find(R"("type":"cli.asm")"), std::string::npos) << loaded.out;
}

TEST_F(LibraryCli, FailuresPrintTheirMessageAlone) {
    DataFolderRig::write(data_.root() / "bad.json", "{");
    fs::create_directories(data_.racks() / "folder.json");
    struct Case {
        std::string args, environment, err;
    };
    const Case cases[] = {
        {"library load missing", "", racks() + "/missing.json: No such file or directory\n"},
        {"library load folder", "", racks() + "/folder.json: Is a directory\n"},
        {"library save ' '", "", "Give it a name.\n"},
        {"library save x --studio '" + (data_.root() / "none.json").string() + "'", "",
         "cannot read " + (data_.root() / "none.json").string() + "\n"},
        {"library save x --studio '" + (data_.root() / "bad.json").string() + "'", "",
         "unreadable file: EOF while parsing an object at line 1 column 1\n"},
        {"library load x", NO_DATA_FOLDER, "no data folder\n"},
        {"library save x", NO_DATA_FOLDER, "no data folder\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args, c.environment);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    // Without a data folder the library is empty and no module is found.
    EXPECT_EQ(run("library list", NO_DATA_FOLDER).out, "[]");
    EXPECT_EQ(run("library modules", NO_DATA_FOLDER).out, "0\n");
    // A bad command line is the usage error.
    EXPECT_EQ(run("library load").code, 2);
    EXPECT_EQ(run("library save").code, 2);
    EXPECT_EQ(run("library save a b").code, 2);
}
