#include "formats/bytes/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nox {

namespace {

namespace fs = std::filesystem;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void throwErrno(int error, const std::string& what, const fs::path& path) {
    throw std::system_error(error != 0 ? error : EIO, std::generic_category(), what + " " + pathToUtf8(path));
}

std::function<void(FileSetStep, size_t)>& fileSetFaultHook() {
    static std::function<void(FileSetStep, size_t)> hook;
    return hook;
}

void faultPoint(FileSetStep step, size_t index) {
    if (fileSetFaultHook()) fileSetFaultHook()(step, index);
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
    errno = 0;
    FilePtr file = openShared(path, true);
    if (!file) throwErrno(errno, "cannot create", path);
    errno = 0;
    const auto writePart = [&file](std::span<const uint8_t> part) {
        return (part.empty() || std::fwrite(part.data(), 1, part.size(), file.get()) == part.size()) &&
               std::fflush(file.get()) == 0;
    };
    const size_t half = bytes.size() / 2;
    bool ok = writePart(bytes.first(half));
    if (ok) faultPoint(FileSetStep::partWritten, 0);
    ok = ok && writePart(bytes.subspan(half));
    const int writeError = errno;
    const bool closed = std::fclose(file.release()) == 0;
    if (!ok || !closed) throwErrno(ok ? errno : writeError, "cannot write", path);
}

#ifdef _WIN32
[[noreturn]] void throwLastError(DWORD error, const std::string& what, const fs::path& path) {
    throw std::system_error(static_cast<int>(error != 0 ? error : ERROR_WRITE_FAULT), std::system_category(),
                            what + " " + pathToUtf8(path));
}

// A file made new for writing, by the system's own calls (no C runtime buffering).
class NewFile {
public:
    // Creates the file exclusively, not following a link at the name. False when the name is
    // taken; throws "cannot create <path>" for every other failure.
    bool create(const fs::path& path) {
        file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) return true;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
        throwLastError(error, "cannot create", path);
    }
    bool write(std::span<const uint8_t> part) {
        for (size_t done = 0; done < part.size();) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(part.size() - done, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file, part.data() + done, chunk, &written, nullptr) || written == 0) return false;
            done += written;
        }
        return true;
    }
    bool sync() { return FlushFileBuffers(file) != 0; }
    bool close() { return CloseHandle(file) != 0; }
    std::error_code lastError() const {
        const DWORD error = GetLastError();
        return std::error_code(static_cast<int>(error != 0 ? error : ERROR_WRITE_FAULT), std::system_category());
    }

private:
    HANDLE file = INVALID_HANDLE_VALUE;
};
#else
class NewFile {
public:
    bool create(const fs::path& path) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return true;
        if (errno == EEXIST) return false;
        throwErrno(errno, "cannot create", path);
    }
    bool write(std::span<const uint8_t> part) {
        for (size_t done = 0; done < part.size();) {
            const ssize_t written = ::write(fd, part.data() + done, part.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += static_cast<size_t>(written);
        }
        return true;
    }
    bool sync() { return ::fsync(fd) == 0; }
    bool close() { return ::close(fd) == 0; }
    std::error_code lastError() const { return std::error_code(errno != 0 ? errno : EIO, std::generic_category()); }

private:
    int fd = -1;
};
#endif

// Creates the file exclusively, not following a link at the name, and writes and flushes the
// bytes. False (nothing made) when the name is taken; throws for every other failure, after
// removing what it made.
bool createAndWrite(const fs::path& path, std::span<const uint8_t> bytes) {
    NewFile file;
    if (!file.create(path)) return false;
    const size_t half = bytes.size() / 2;
    bool ok = file.write(bytes.first(half));
    if (ok) {
        try {
            faultPoint(FileSetStep::partWritten, 0);
        } catch (...) {
            file.close();
            removeAsItself(path);
            throw;
        }
    }
    ok = ok && file.write(bytes.subspan(half)) && file.sync();
    std::error_code error = ok ? std::error_code() : file.lastError();
    const bool closed = file.close();
    if (!ok || !closed) {
        if (ok) error = file.lastError();
        removeAsItself(path);
        throw std::system_error(error, "cannot write " + pathToUtf8(path));
    }
    return true;
}

// Renames from over to in one step, replacing an existing file.
std::error_code renameOver(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
#endif
}

bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

fs::path withSuffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// Keeps the target's current bytes reachable at backup (made free beforehand) and returns
// where: a second link to the same file, or a flushed copy on a file system without hard links
// (then at another name when the backup's is still taken).
fs::path keepBackup(const fs::path& target, const fs::path& backup) {
    std::error_code ec;
    fs::create_hard_link(target, backup, ec);
    if (!ec) return backup;
    return writeNewFile(backup, readFile(target));
}

} // namespace

fs::path writeNewFile(const fs::path& path, std::span<const uint8_t> bytes) {
    fs::path name = path;
    for (unsigned n = 1;; ++n) {
        if (createAndWrite(name, bytes)) return name;
        // Something stands at the name: it goes as itself (a link never leads the write
        // elsewhere); what can't go stays, and the next free name is used.
        if (n == 1 && removeAsItself(name)) continue;
        if (n > 1000) throwErrno(EEXIST, "cannot create", path);
        name = withSuffix(path, ("." + std::to_string(n + 1)).c_str());
    }
}

bool removeAsItself(const fs::path& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // RemoveDirectoryW takes a junction or a folder link itself, and a real folder only when
    // empty; DeleteFileW takes a file link itself.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(path.c_str()) != 0;
    return DeleteFileW(path.c_str()) != 0;
#else
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    return ::rmdir(path.c_str()) == 0; // a folder, only when empty
#endif
}

void setFileSetFaultHook(std::function<void(FileSetStep, size_t)> hook) { fileSetFaultHook() = std::move(hook); }

void replaceFiles(std::span<const FileReplacement> files, const fs::path& within) {
    const size_t n = files.size();
    // Set when a check finds a folder swapped: the names now lead elsewhere, so nothing is
    // undone through them.
    bool folderSwapped = false;
    const auto checkFolder = [&](size_t i) {
        if (within.empty()) return;
        try {
            makeFoldersBelow(within, files[i].target.parent_path());
        } catch (...) {
            folderSwapped = true;
            throw;
        }
    };
    std::vector<fs::path> temps(n), backups(n);
    std::vector<bool> hadOld(n, false);
    // Targets in one folder (a map's pair) share one check where no step lies between them.
    const auto sharesFolderWithPrevious = [&](size_t i) {
        return i > 0 && files[i].target.parent_path() == files[i - 1].target.parent_path();
    };
    for (size_t i = 0; i < n; ++i) {
        if (!sharesFolderWithPrevious(i)) checkFolder(i);
        temps[i] = withSuffix(files[i].target, ".tmp");
        backups[i] = withSuffix(files[i].target, ".bak");
        // A killed earlier run may have left these; its targets are whole files either way.
        // A link at either name goes as a link.
        removeAsItself(temps[i]);
        removeAsItself(backups[i]);
    }
    size_t renamed = 0;
    const auto undo = [&] {
        for (size_t j = 0; j < renamed; ++j) {
            try {
                faultPoint(FileSetStep::restore, j);
                // A failed restore leaves the new file, whole, and keeps its backup.
                if (hadOld[j]) (void)renameOver(backups[j], files[j].target);
                else removeIfRegularFile(files[j].target);
            } catch (...) {
            }
        }
        for (size_t j = 0; j < n; ++j) {
            removeIfRegularFile(temps[j]);
            if (j >= renamed || !hadOld[j]) removeIfRegularFile(backups[j]);
        }
    };
    try {
        for (size_t i = 0; i < n; ++i) {
            faultPoint(FileSetStep::writeTemporary, i);
            checkFolder(i);
            temps[i] = writeNewFile(temps[i], files[i].bytes);
        }
        for (size_t i = 0; i < n; ++i) {
            if (!isRegularFile(files[i].target)) continue;
            faultPoint(FileSetStep::keepBackup, i);
            checkFolder(i);
            backups[i] = keepBackup(files[i].target, backups[i]);
            hadOld[i] = true;
        }
        for (size_t i = 0; i < n; ++i) {
            faultPoint(FileSetStep::rename, i);
            checkFolder(i);
            if (const std::error_code ec = renameOver(temps[i], files[i].target)) {
                throw fs::filesystem_error("cannot replace the file", temps[i], files[i].target, ec);
            }
            ++renamed;
        }
    } catch (...) {
        if (!folderSwapped) undo();
        throw;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!hadOld[i]) continue; // no backup made: step 1 removed what stood at its name
        checkFolder(i);
        removeIfRegularFile(backups[i]);
    }
}

std::vector<uint8_t> readFile(const fs::path& path) {
    errno = 0;
    FilePtr file = openShared(path, false);
    if (!file) throwErrno(errno, "cannot open", path);
    // One allocation of the size the file has now, read in one go; a file that grew in the
    // meantime is still read whole, in chunks behind it.
    std::error_code ec;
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

void replaceFile(const fs::path& target, std::span<const uint8_t> bytes, std::string_view tmpSuffix) {
    fs::path wanted = target;
    wanted += utf8ToPath(tmpSuffix);
    faultPoint(FileSetStep::writeTemporary, 0);
    const fs::path tmp = writeNewFile(wanted, bytes);
    std::error_code ec;
    try {
        faultPoint(FileSetStep::rename, 0);
        ec = renameOver(tmp, target);
    } catch (...) {
        removeIfRegularFile(tmp);
        throw;
    }
    if (ec) {
        removeIfRegularFile(tmp);
        throw fs::filesystem_error("cannot replace the file", tmp, target, ec);
    }
}

namespace {

std::function<void(const fs::path&)>& folderMadeHook() {
    static std::function<void(const fs::path&)> hook;
    return hook;
}

enum class NameKind { missing, realFolder, other };

// What stands at the name itself, links not followed: on Windows a junction or another reparse
// point on a folder is no real folder either.
NameKind nameKind(const fs::path& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return NameKind::missing;
        throwLastError(error, "cannot read the attributes of", path);
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ? NameKind::realFolder : NameKind::other;
#else
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return NameKind::missing;
        throwErrno(errno, "cannot read the attributes of", path);
    }
    return S_ISDIR(info.st_mode) ? NameKind::realFolder : NameKind::other;
#endif
}

void folderReached(const fs::path& folder) {
    if (folderMadeHook()) folderMadeHook()(folder);
}

} // namespace

void setFolderMadeHook(std::function<void(const fs::path&)> hook) { folderMadeHook() = std::move(hook); }

void makeFoldersBelow(const fs::path& base, const fs::path& folder) {
    const fs::path relative = folder.lexically_normal().lexically_relative(base.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") {
        throw std::invalid_argument(pathToUtf8(folder) + " is not below " + pathToUtf8(base));
    }
    fs::create_directories(base);
    folderReached(base);
    fs::path at = base;
    for (const fs::path& name : relative) {
        if (name == "." || name.empty()) continue;
        at /= name;
        NameKind kind = nameKind(at);
        if (kind == NameKind::missing) {
            // Made here, or by another process just now: either way it is asked again below.
            std::error_code ec;
            fs::create_directory(at, ec);
            kind = nameKind(at);
            if (kind == NameKind::missing) throw fs::filesystem_error("create_directory", at, ec);
        }
        if (kind != NameKind::realFolder) {
            throw fs::filesystem_error("a link or a file stands where a folder is made", at,
                                       std::make_error_code(std::errc::not_a_directory));
        }
        folderReached(at);
    }
}

void removeIfRegularFile(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
}

#ifdef _WIN32
std::optional<FileLock> FileLock::tryTake(const fs::path& path) {
    for (int attempt = 0;; ++attempt) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        BY_HANDLE_FILE_INFORMATION info{};
        if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info) &&
            (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0) {
            OVERLAPPED whole{};
            if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
                return FileLock(reinterpret_cast<intptr_t>(file));
            }
            error = GetLastError();
            CloseHandle(file);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::nullopt;
            throwLastError(error, "cannot lock", path);
        }
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        // A link or a folder at the name: it goes as itself, once.
        if (attempt > 0 || !removeAsItself(path)) {
            throwLastError(error != 0 ? error : ERROR_ACCESS_DENIED, "cannot lock", path);
        }
    }
}

bool FileLock::heldElsewhere(const fs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED whole{};
    const bool taken = LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole) != 0;
    if (taken) UnlockFileEx(file, 0, 1, 0, &whole);
    CloseHandle(file);
    return !taken;
}

FileLock::~FileLock() {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}
#else
std::optional<FileLock> FileLock::tryTake(const fs::path& path) {
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
        int error = fd < 0 ? errno : 0;
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
            error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return std::nullopt;
            throwErrno(error, "cannot lock", path);
        }
        if (fd >= 0) ::close(fd);
        // A link, a folder or another kind of file at the name: it goes as itself, once.
        if (attempt > 0 || (error != 0 && error != ELOOP && error != EISDIR) || !removeAsItself(path)) {
            throwErrno(error != 0 ? error : EEXIST, "cannot lock", path);
        }
    }
}

bool FileLock::heldElsewhere(const fs::path& path) {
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
        FileLock gone(std::move(*this));
        handle = other.handle;
        other.handle = -1;
    }
    return *this;
}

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
                if (name.size() != wanted.size()) continue;
                bool same = true;
                for (size_t i = 0; i < name.size() && same; ++i) same = asciiLower(name[i]) == asciiLower(wanted[i]);
                if (same && (match.empty() || name < matchName)) {
                    match = it->path();
                    matchName = name;
                }
            }
            if (ec) throw fs::filesystem_error("directory iterator cannot advance", result, ec);
        }
        result = match.empty() ? std::move(candidate) : std::move(match);
    }
    return result;
}

} // namespace nox
