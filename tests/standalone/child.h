#pragma once
// A program run by a test: its own environment, no signal blocked, standard
// output and error captured in files, stopped by its pid, and told to stop by
// the kernel if the test process dies first.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace standalone_test {

inline std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Whether the process blocks every signal of `signals` (its main thread's SigBlk line).
inline bool blocks_signals(pid_t pid, std::initializer_list<int> signals) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("SigBlk:")) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        for (const int sig : signals)
            if (!(mask & (1ull << (sig - 1)))) return false;
        return true;
    }
    return false;
}

inline std::string temp_path(const std::string& stem) {
    static int counter = 0;
    return "/tmp/vt-standalone-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" + stem;
}

// The ids of a running process's threads, its main thread's (its pid) among them.
inline std::vector<pid_t> thread_ids(pid_t pid) {
    std::vector<pid_t> ids;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        ids.push_back(static_cast<pid_t>(std::stol(e.path().filename().string())));
    return ids;
}

class Child {
public:
    // `env` overrides the test's environment: a value sets, none unsets.
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::optional<std::string>>& env = {})
        : out_path_(temp_path("out")), err_path_(temp_path("err")) {
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [k, v] : env) {
            if (v) vars[k] = *v;
            else vars.erase(k);
        }
        std::vector<std::string> env_text;
        for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
        std::vector<std::string> argv_text{program};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(126);
            // As a shell starts it: no signal blocked, whatever this thread had.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(out_path_.c_str());
        unlink(err_path_.c_str());
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int sig) const {
        if (pid_ > 0 && !status_) kill(pid_, sig);
    }
    // The wait status once the program has ended within `limit`; none while it runs.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
            else if (std::chrono::steady_clock::now() >= end) break;
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }
    bool running() { return !wait(std::chrono::milliseconds(0)); }
    // The exit code, or -signal when a signal ended it; none when still running after `limit`.
    std::optional<int> exit_code(std::chrono::milliseconds limit) {
        const auto st = wait(limit);
        if (!st) return std::nullopt;
        return WIFEXITED(*st) ? WEXITSTATUS(*st) : -WTERMSIG(*st);
    }

    std::string out() const { return read_file(out_path_); }
    std::string err() const { return read_file(err_path_); }
    // Waits for `text` on standard error.
    bool err_contains(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (err().find(text) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    std::string out_path_;
    std::string err_path_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace standalone_test
