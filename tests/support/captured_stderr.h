#pragma once
// Standard error of this process into a file of the test's own while the
// object lives: what the framework's logger writes where VANTORIUM_LOG is
// unset. text() reads what came so far.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace vantorium::test {

class CapturedStderr {
public:
    CapturedStderr() : path_(::testing::TempDir() + "vantorium_stderr_" + std::to_string(::getpid()) + ".txt") {
        std::fflush(stderr);
        saved_ = ::dup(2);
        std::FILE* f = std::fopen(path_.c_str(), "w");
        if (f) {
            ::dup2(::fileno(f), 2);
            std::fclose(f);
        }
    }
    ~CapturedStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
        std::remove(path_.c_str());
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    std::string text() const {
        std::fflush(stderr);
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // How often `what` occurs in the text so far.
    std::size_t count(const std::string& what) const {
        const std::string t = text();
        std::size_t n = 0;
        for (std::size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + what.size())) ++n;
        return n;
    }

private:
    std::string path_;
    int saved_ = -1;
};

}  // namespace vantorium::test
