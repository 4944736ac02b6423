// The platform layer on POSIX: file descriptors, directory streams and
// status calls, each retried on EINTR and turned into the system's text on
// failure. Descriptors are opened close-on-exec so that a program the host
// starts never inherits them.
#include "studio/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/utf8.h"

namespace vantorium::platform {

namespace {

// Seconds from 1601-01-01 to 1970-01-01, and FILETIME units per second.
constexpr std::int64_t FILETIME_EPOCH_OFFSET = 11644473600;
constexpr std::uint64_t FILETIME_PER_SECOND = 10'000'000;
constexpr std::int64_t NANOSECONDS_PER_FILETIME = 100;

// A temporary file's name: this prefix, random letters and the suffix. It
// does not grow with the target's, which may be as long as a name can be.
constexpr std::string_view TEMPORARY_PREFIX = ".vantorium-";
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
constexpr std::size_t RANDOM_LETTERS = 8;
// Names tried before giving up when each one is taken.
constexpr int TEMPORARY_ATTEMPTS = 100;
constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The desktop's opener, found on PATH and given the folder as its one argument.
constexpr const char* OPENER = "xdg-open";

// Openers started and not yet reaped. The opener may run as long as the file
// manager does, so nobody waits for it: each call reaps those that ended.
constexpr std::size_t MAX_OPENERS = 16;
std::array<std::atomic<pid_t>, MAX_OPENERS> openers{};

// Read in pieces of this size; a file's stated size is only a hint.
constexpr std::size_t READ_PIECE = 64 * 1024;

std::unexpected<std::string> failure(int error_number) { return std::unexpected(system_text(error_number)); }
std::unexpected<std::string> last_failure() { return failure(errno); }

// A descriptor closed when it goes out of scope (errors of that close are
// nobody's concern: the writer closes its own by hand and checks).
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// 0, or the error number of the write that failed.
int write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// A mix of the process, a running count and the clock, spread over 64 bits
// (splitmix64), for names no other writer picks at the same moment.
std::uint64_t name_noise() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = counter.fetch_add(1, std::memory_order_relaxed) ^
                      (static_cast<std::uint64_t>(::getpid()) << 40) ^
                      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Creates a new file beside the target, never one that exists already. The
// mode leaves the permissions to the user's umask, as any saved file gets them.
SystemResult<std::pair<Path, int>> create_temporary(const Path& target) {
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        std::string name(TEMPORARY_PREFIX);
        std::uint64_t noise = name_noise();
        for (std::size_t i = 0; i < RANDOM_LETTERS; ++i) {
            name += LETTERS[noise % LETTERS.size()];
            noise /= LETTERS.size();
        }
        name += TEMPORARY_SUFFIX;
        Path temporary = target.parent_path() / name;
        const int fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) return std::pair{std::move(temporary), fd};
        if (errno != EEXIST) return last_failure();
    }
    return failure(EEXIST);
}

// Makes a rename durable once the file's data is: flushes the folder's entry.
// A folder that cannot be opened or flushed loses only that guarantee.
void flush_folder(const Path& folder) {
    const Path where = folder.empty() ? Path(".") : folder;
    const Descriptor fd(open_retrying(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) (void)::fsync(fd.get());
}

// Whether the folder's file system takes a file name of that many bytes; yes
// when it states no limit.
bool name_fits(const Path& folder, std::size_t bytes) {
    const Path where = folder.empty() ? Path(".") : folder;
    const long most = ::pathconf(where.c_str(), _PC_NAME_MAX);
    return most < 0 || bytes <= static_cast<unsigned long>(most);
}

bool is_folder(const Path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileId id_of(const struct stat& st) noexcept {
    return FileId{.device = static_cast<std::uint64_t>(st.st_dev), .inode = static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<std::string> environment(const char* name) {
    // Only the host's own threads could change the environment under us; the
    // plug-in never sets a variable.
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> environment_utf8(const char* name) {
    auto value = environment(name);
    if (value && !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

std::optional<Path> user_data_home() {
    // The XDG base-directory rules: a relative value is ignored.
    if (const auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && Path(*xdg).is_absolute())
        return Path(*xdg);
    if (const auto home = environment("HOME"); home && !home->empty()) return Path(*home) / ".local" / "share";
    return std::nullopt;
}

SystemResult<std::vector<FolderEntry>> list_folder(const Path& folder) {
    const Path where = folder.empty() ? Path(".") : folder;
    DIR* stream = ::opendir(where.c_str());
    if (!stream) return last_failure();
    std::vector<FolderEntry> entries;
    const int fd = ::dirfd(stream);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        // The end, or an entry that fails to list: what was read is kept.
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st{};
        if (::fstatat(fd, entry->d_name, &st, 0) != 0) continue;
        entries.push_back(FolderEntry{
            .name = std::string(name),
            .path = folder / std::string(name),
            .modified = filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
            .size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0,
            .id = id_of(st),
        });
    }
    ::closedir(stream);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

SystemResult<std::string> read_file(const Path& file, std::size_t max_bytes) {
    // Not blocking on open: a pipe under a .json name must not hang the caller.
    const Descriptor fd(open_retrying(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return last_failure();
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return last_failure();
    if (S_ISDIR(st.st_mode)) return failure(EISDIR);
    if (!S_ISREG(st.st_mode)) return failure(EINVAL);
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) return failure(EFBIG);

    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char piece[READ_PIECE];
    for (;;) {
        const ssize_t n = ::read(fd.get(), piece, sizeof piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_failure();
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same bound.
        if (static_cast<std::size_t>(n) > max_bytes - text.size()) return failure(EFBIG);
        text.append(piece, static_cast<std::size_t>(n));
    }
    return text;
}

SystemResult<void> create_folders(const Path& folder) {
    Path prefix;
    for (const Path& part : folder) {
        prefix /= part;
        if (part.empty() || part == prefix.root_path()) continue;
        if (::mkdir(prefix.c_str(), 0777) == 0) continue;
        const int error_number = errno;
        // Something of that name exists: fine when it is a folder.
        if (error_number == EEXIST) {
            if (is_folder(prefix)) continue;
            return failure(ENOTDIR);
        }
        // A parent we may not write into may still hold the folder.
        if (is_folder(prefix)) continue;
        return failure(error_number);
    }
    return {};
}

std::optional<FileId> file_id(const Path& path) {
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) return std::nullopt;
    return id_of(s);
}

SystemResult<void> replace_file(const Path& target, std::string_view text, Durability durability) {
    // Else the whole text would be written and flushed for a rename that fails.
    if (!name_fits(target.parent_path(), target.filename().native().size())) return failure(ENAMETOOLONG);
    auto made = create_temporary(target);
    if (!made) return std::unexpected(made.error());
    auto& [temporary, raw_fd] = *made;
    Descriptor fd(raw_fd);
    auto fail = [&](int error_number) {
        (void)::unlink(temporary.c_str());
        return failure(error_number);
    };
    if (const int error_number = write_all(fd.get(), text); error_number != 0) return fail(error_number);
    const bool to_disk = durability == Durability::Disk;
    if (to_disk && ::fsync(fd.get()) != 0) return fail(errno);
    if (::close(fd.release()) != 0) return fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
    if (to_disk) flush_folder(target.parent_path());
    return {};
}

std::string display(const Path& path) {
    const std::string& bytes = path.native();
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const utf8::Decoded d = utf8::decode(bytes, i);
        if (d.cp == utf8::REPLACEMENT && d.len == 1)
            utf8::append(out, utf8::REPLACEMENT);
        else
            out.append(bytes, i, d.len);
        i += d.len;
    }
    return out;
}

void reap_openers() noexcept {
    for (auto& slot : openers) {
        pid_t pid = slot.load();
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) slot.compare_exchange_strong(pid, 0);
    }
}

bool show_folder(const Path& folder) {
    reap_openers();
    // A relative path starting with "-" would read as an option.
    const std::string path = folder.is_relative() ? (Path(".") / folder).string() : folder.string();
    std::string arg0 = OPENER, where = path;
    char* argv[] = {arg0.data(), where.data(), nullptr};
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return false;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, OPENER, &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    for (auto& slot : openers) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid)) return true;
    }
    // Every slot holds a running opener: wait for this one rather than leave it unreaped.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}

std::string system_text(int error_number) {
    char buffer[256];
    // The GNU form: returns the text, in the buffer or in static storage.
    return ::strerror_r(error_number, buffer, sizeof buffer);
}

std::uint64_t filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds) noexcept {
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    if (seconds < -FILETIME_EPOCH_OFFSET) return 0;
    if (seconds > std::numeric_limits<std::int64_t>::max() - FILETIME_EPOCH_OFFSET) return MAX;
    const auto since_1601 = static_cast<std::uint64_t>(seconds + FILETIME_EPOCH_OFFSET);
    if (since_1601 > MAX / FILETIME_PER_SECOND) return MAX;
    const std::uint64_t whole = since_1601 * FILETIME_PER_SECOND;
    const auto part = static_cast<std::uint64_t>(std::clamp<std::int64_t>(nanoseconds, 0, 999'999'999) /
                                                 NANOSECONDS_PER_FILETIME);
    return whole > MAX - part ? MAX : whole + part;
}

bool is_valid_utf8(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Decoded d = utf8::decode(text, i);
        if (d.cp == utf8::REPLACEMENT && d.len == 1) return false;
        i += d.len;
    }
    return true;
}

}  // namespace vantorium::platform
