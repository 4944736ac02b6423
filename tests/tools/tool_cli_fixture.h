#pragma once
// The built vantorium-tool run as a user runs it: a scratch folder per test,
// files written into it, and the exit code, standard output and standard error
// of one command line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

namespace vantorium::test {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;
    std::string out, err;
};

// A command line the tool refuses: its exit code and its whole message.
struct Refusal {
    std::string args;
    int code;
    std::string err;
};

class ToolCli : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "_" + test->name();
        std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
        // The process id keeps apart two runs of one test at once (two build folders).
        dir_ = fs::path(::testing::TempDir()) / ("vantorium_cli_" + name + "_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string& name, const std::string& content) const {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    Outcome run(const std::string& args) const {
        const std::string cmd = std::string("'") + VANTORIUM_TOOL + "' " + args + " >'" + path("stdout") + "' 2>'" +
                                path("stderr") + "'";
        const int status = std::system(cmd.c_str());
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    }

    // Each case run after `prefix`: nothing on standard output, the code and the message.
    void expect_refusals(std::span<const Refusal> cases, const std::string& prefix = "") const {
        for (const Refusal& c : cases) {
            SCOPED_TRACE(prefix + c.args);
            const Outcome r = run(prefix + c.args);
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
    }

    fs::path dir_;
};

}  // namespace vantorium::test
