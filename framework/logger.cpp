/*
 * Builds each message as one piece of text and writes it to a single destination shared by the
 * whole library. setup_logging and log both reach the same Sink, which picks its stream on first
 * use and keeps it from then on. One mutex guards that choice and every write. log_caught turns
 * the exception being handled into an error line on the same path.
 */
#include "framework/logger.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

namespace vantorium::fw {
namespace {

constexpr const char* LOG_ENV = "VANTORIUM_LOG";

// One destination per loaded library. Closed by the static destructor, so a
// host that unloads the library does not keep the file open.
class Sink {
public:
    void open() {
        std::lock_guard lock(mutex_);
        if (opened_) return;
        // Set before the attempt, so a file that cannot be opened is neither retried nor warned
        // about again; file_ then stays null and write falls back to stderr.
        opened_ = true;
        const char* path = std::getenv(LOG_ENV);
        if (path && *path) {
            file_ = std::fopen(path, "a");
            if (!file_) std::fprintf(stderr, "[vantorium] WARN: cannot open log file %s, logging to stderr\n", path);
        }
    }
    void write(LogLevel level, std::string_view text) {
        // Has to return before the lock below is taken: open locks the same mutex, which is not
        // recursive.
        open();
        std::string line = "[vantorium] ";
        line += level_name(level);
        line += ": ";
        line += text;
        line += '\n';
        std::lock_guard lock(mutex_);
        std::FILE* out = file_ ? file_ : stderr;
        // The finished line goes out in one call under the lock, so lines from different threads
        // do not mix.
        std::fwrite(line.data(), 1, line.size(), out);
        std::fflush(out);
    }
    ~Sink() {
        if (file_) std::fclose(file_);
    }

private:
    static const char* level_name(LogLevel l) {
        switch (l) {
            case LogLevel::Error: return "ERROR";
            case LogLevel::Warn: return "WARN";
            case LogLevel::Info: return "INFO";
            case LogLevel::Debug: return "DEBUG";
        }
        return "?";
    }
    std::mutex mutex_;
    bool opened_ = false;
    std::FILE* file_ = nullptr;
};

Sink& sink() {
    static Sink s;
    return s;
}

}  // namespace

void setup_logging() { sink().open(); }

void log(LogLevel level, std::string_view text) { sink().write(level, text); }

void log_caught(std::string_view where) noexcept {
    try {
        std::string line(where);
        line += " failed: ";
        try {
            // Rethrowing is how the handlers below learn the type; outside a catch block the
            // pointer is null.
            if (const std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
            line += "no exception";
        } catch (const std::exception& e) {
            line += e.what();
        } catch (...) {
            line += "an exception of no standard type";
        }
        log(LogLevel::Error, line);
    } catch (...) {
        // Out of memory or a failing stream: nowhere left to say it.
    }
}

}  // namespace vantorium::fw
