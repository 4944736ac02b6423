#pragma once
// The framework's levelled logger. Lines go to standard error, or to the file
// that VANTORIUM_LOG names. Main and worker threads only: formatting a line
// allocates and writing it takes a lock, so the audio thread never logs.
#include <string_view>

namespace vantorium::fw {

enum class LogLevel { Error, Warn, Info, Debug };

// Reads VANTORIUM_LOG and opens the destination. Only the first call in a
// process (per loaded library) does anything; later ones return at once.
void setup_logging();

// Writes one line "[vantorium] LEVEL: text". Sets logging up on first use.
void log(LogLevel level, std::string_view text);

inline void log_error(std::string_view t) { log(LogLevel::Error, t); }
inline void log_warn(std::string_view t) { log(LogLevel::Warn, t); }
inline void log_info(std::string_view t) { log(LogLevel::Info, t); }

// Inside a catch block, for an exception that stops there: one error line
// "WHERE failed: TEXT", the text being the exception's what() (or a note
// that it was of no standard type). Never throws: a line that cannot be
// written is lost.
void log_caught(std::string_view where) noexcept;

}  // namespace vantorium::fw
