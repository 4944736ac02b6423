#pragma once
// What the studio takes from the operating system, in POSIX calls of our own:
// environment text, the user's data folder, folder listings with last-write
// times, bounded file reads, files replaced whole through a temporary file,
// folders made with their parents, paths as text for messages, and a folder
// shown in the file manager.
//
// Every call here may wait on the file system. None of it runs on the audio
// thread; the studio calls it from the editing, activating and saving threads.
// Failures carry the system's own text for the error ("No such file or directory").
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorium::platform {

using Path = std::filesystem::path;

template <typename T>
using SystemResult = std::expected<T, std::string>;

// The variable's value as it is set (any bytes), or none when it is not set.
std::optional<std::string> environment(const char* name);
// The same, but none also when the value is not valid UTF-8.
std::optional<std::string> environment_utf8(const char* name);

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share when HOME is set and not empty, else none.
std::optional<Path> user_data_home();

// Which file a path leads to now (device and inode): a file renamed over
// another is another file, whatever its size and time.
struct FileId {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FileId&) const noexcept = default;
};

struct FolderEntry {
    std::string name;       // the file name, as bytes
    Path path;              // the folder joined with the name
    std::uint64_t modified; // last-write time in 100 ns units since 1601 (Windows FILETIME)
    std::uint64_t size = 0; // in bytes
    FileId id;
};

// The folder's entries but "." and "..", in ascending byte order of their
// names. An entry whose status cannot be read is left out; a symbolic link
// reports what it points to.
SystemResult<std::vector<FolderEntry>> list_folder(const Path& folder);

// A regular file's whole content. A folder, a device or a pipe is refused
// without being read, and so is a file larger than `max_bytes` ("File too large").
SystemResult<std::string> read_file(const Path& file, std::size_t max_bytes);

// Makes the folder and every missing parent; an existing folder is fine.
SystemResult<void> create_folders(const Path& folder);

// None when there is no file there (or its status cannot be read).
std::optional<FileId> file_id(const Path& path);

// How far a replaced file is kept: through a crash of the machine (flushed
// to the disk before and after the rename), or only whole for its readers
// (a file rewritten many times a second, where a crash may leave the old one).
enum class Durability : std::uint8_t { Disk, Readers };

// Writes the text to a new file of a short name unique to this writer beside
// the target (hidden, ending in ".tmp", so that no listing takes it for the
// target), flushes it to the disk (with Durability::Disk) and renames it over
// the target, so readers see the old file or the new one, never a part. A
// target name longer than the folder's file system takes is refused before
// anything is written ("File name too long"). Any failure removes the
// temporary file and leaves the target as it was.
SystemResult<void> replace_file(const Path& target, std::string_view text, Durability durability = Durability::Disk);

// The path for a message: its bytes, malformed UTF-8 shown as U+FFFD.
std::string display(const Path& path);

// Opens the folder in the desktop's file manager (xdg-open, started with an
// argument vector, no shell) without waiting for it; whether the opener could
// be started. Openers that ended are reaped here and by reap_openers().
bool show_folder(const Path& folder);
void reap_openers() noexcept;

// The system's text for an error number.
std::string system_text(int error_number);

// A file time (seconds and nanoseconds since 1970) in FILETIME units; times
// before 1601 give 0, times past the 64-bit range its largest value.
std::uint64_t filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds) noexcept;

// Whether every byte sequence of the text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace vantorium::platform
