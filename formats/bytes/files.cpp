/*
 * Reads and writes whole files through the C runtime, probes and passes on file locks, and finds
 * paths whose letter case differs from the disk's. Reading and writing share openShared and
 * throwErrno, so their failures surface as std::system_error naming the path. replaceFile forwards
 * to Folder, which does the temporary and the rename. A FileLock owns one native handle, with -1
 * for none; its moves hand that over and its destructor closes it, which releases the lock.
 */
#include "formats/bytes/files.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "formats/bytes/file_seams.h"

namespace nox {

namespace {

namespace fs = std::filesystem;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// An error of 0 becomes EIO, so the exception can't carry a code that means success.
[[noreturn]] void throwErrno(int error, const std::string& what, const fs::path& path) {
    throw std::system_error(error != 0 ? error : EIO, std::generic_category(), what + " " + pathToUtf8(path));
}

FilePtr openShared(const fs::path& path, bool write) {
#ifdef _WIN32
    return FilePtr(_wfsopen(path.c_str(), write ? L"wb" : L"rb", _SH_DENYNO));
#else
    return FilePtr(std::fopen(path.c_str(), write ? "wb" : "rb"));
#endif
}

// Writes all bytes through the C runtime's shared open (creating or truncating the file).
void writeWhole(const fs::path& path, std::span<const uint8_t> bytes) {
    // Cleared because the C standard doesn't promise that fopen sets errno: a stale value would be
    // reported as the cause.
    errno = 0;
    FilePtr file = openShared(path, true);
    if (!file) throwErrno(errno, "cannot create", path);
    errno = 0;
    // Flushing each part gets its bytes out of the C buffer before the partWritten hook runs. An
    // empty part skips fwrite, as its data pointer may be null.
    const auto writePart = [&file](std::span<const uint8_t> part) {
        return (part.empty() || std::fwrite(part.data(), 1, part.size(), file.get()) == part.size()) &&
               std::fflush(file.get()) == 0;
    };
    // Rounds down: 5 bytes go out as 2, then 3.
    const size_t half = bytes.size() / 2;
    bool ok = writePart(bytes.first(half));
    if (ok) fileStep(FileSetStep::partWritten, 0);
    ok = ok && writePart(bytes.subspan(half));
    // Saved before fclose, which may overwrite errno. The close is checked too, since a write
    // error can surface only there; release() keeps FilePtr from closing twice.
    const int writeError = errno;
    const bool closed = std::fclose(file.release()) == 0;
    if (!ok || !closed) throwErrno(ok ? errno : writeError, "cannot write", path);
}

} // namespace

std::vector<uint8_t> readFile(const fs::path& path) {
    errno = 0;
    FilePtr file = openShared(path, false);
    if (!file) throwErrno(errno, "cannot open", path);
    // One allocation of the size the file has now, read in one go; a file that grew in the
    // meantime is still read whole, in chunks behind it.
    std::error_code ec;
    // Only a hint: when the size can't be read, the buffer starts empty and the chunk loop reads
    // everything.
    const auto expected = fs::file_size(path, ec);
    std::vector<uint8_t> bytes(ec ? 0 : static_cast<size_t>(expected));
    size_t have = 0;
    while (have < bytes.size()) {
        errno = 0;
        const size_t got = std::fread(bytes.data() + have, 1, bytes.size() - have, file.get());
        if (got == 0) break;
        have += got;
    }
    if (std::ferror(file.get())) throwErrno(errno, "cannot read", path);
    if (have < bytes.size()) {
        bytes.resize(have); // the file shrank
        return bytes;
    }
    constexpr size_t kChunk = 16384;
    uint8_t chunk[kChunk];
    for (;;) {
        errno = 0;
        const size_t got = std::fread(chunk, 1, kChunk, file.get());
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file.get())) throwErrno(errno, "cannot read", path);
    return bytes;
}

void writeFile(const fs::path& path, std::span<const uint8_t> bytes) { writeWhole(path, bytes); }

// A bare name such as "list.txt" has an empty parent path, which Folder::open takes as the working
// folder.
void replaceFile(const fs::path& target, std::span<const uint8_t> bytes, std::string_view tmpSuffix) {
    Folder::open(target.parent_path()).replaceFile(target.filename(), bytes, tmpSuffix);
}

void removeIfRegularFile(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
}

#ifdef _WIN32
bool FileLock::heldElsewhere(const fs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED whole{};
    // Byte 0 is the range lockFile locks exclusively, so the two conflict. The probe's lock is
    // shared, so probes don't block one another.
    const bool taken = LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole) != 0;
    if (taken) UnlockFileEx(file, 0, 1, 0, &whole);
    CloseHandle(file);
    return !taken;
}

FileLock::~FileLock() {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}
#else
bool FileLock::heldElsewhere(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also releases the probe's own lock
    return held;
}

FileLock::~FileLock() {
    if (handle != -1) ::close(static_cast<int>(handle));
}
#endif

FileLock::FileLock(FileLock&& other) noexcept : handle(other.handle) { other.handle = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // Takes the old handle, leaving -1 here, and closes it at the end of this block.
        FileLock gone(std::move(*this));
        handle = other.handle;
        other.handle = -1;
    }
    return *this;
}

// Goes one element at a time, so a corrected folder is where the next is sought: "Maps/a.txt" with
// "maps" on disk continues in "maps".
fs::path resolvePathNoCase(const fs::path& base, const fs::path& relative) {
    fs::path result = base;
    for (const fs::path& element : relative) {
        fs::path candidate = result / element;
        std::error_code ec;
        if (fs::exists(candidate, ec) && !ec) {
            result = std::move(candidate);
            continue;
        }
        const std::string wanted = pathToUtf8(element);
        // Entries are compared in name order so the choice among several spellings is the
        // same on every system.
        fs::path match;
        std::string matchName;
        fs::directory_iterator it(result, ec);
        if (!ec) {
            for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
                const std::string name = pathToUtf8(it->path().filename());
                // Equal lengths also keep wanted[i] in range below.
                if (name.size() != wanted.size()) continue;
                bool same = true;
                for (size_t i = 0; i < name.size() && same; ++i) same = asciiLower(name[i]) == asciiLower(wanted[i]);
                // The smallest name in byte order wins: for "map", "MAP" is chosen over "Map".
                if (same && (match.empty() || name < matchName)) {
                    match = it->path();
                    matchName = name;
                }
            }
            // A failed increment turns the iterator into the end, so without this check a broken
            // listing would pass for no match.
            if (ec) throw fs::filesystem_error("directory iterator cannot advance", result, ec);
        }
        result = match.empty() ? std::move(candidate) : std::move(match);
    }
    return result;
}

} // namespace nox
