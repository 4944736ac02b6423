#pragma once
// The built vantorium-tool run as a user runs it, for the end-to-end tests:
// a scratch folder per test, files written there, and a run's exit code,
// standard output and standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

namespace vantorium::test {

struct Outcome {
    int code = -1;
    std::string out, err;
};

// A command line the tool refuses: its exit code and the whole of standard error.
struct Refusal {
    std::string args;
    int code;
    std::string err;
};

class ToolRig : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
        dir_ = std::filesystem::path(::testing::TempDir()) / ("vantorium_cli_" + name);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const std::string& name, const std::string& content) const {
        const std::filesystem::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    Outcome run(const std::string& args) const {
        const std::string cmd =
            std::string("'") + VANTORIUM_TOOL + "' " + args + " >'" + path("stdout") + "' 2>'" + path("stderr") + "'";
        const int status = std::system(cmd.c_str());
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    }

    // Each refusal, run after `prefix`, exits with its code and message and prints nothing.
    void expect_refusals(std::span<const Refusal> refusals, const std::string& prefix = "") const {
        for (const Refusal& c : refusals) {
            SCOPED_TRACE(prefix + c.args);
            const Outcome r = run(prefix + c.args);
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
    }

    std::filesystem::path dir_;
};

}  // namespace vantorium::test
