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

FilePtr openShared(const fs::path& path, bool write) {
#ifdef _WIN32
    return FilePtr(_wfsopen(path.c_str(), write ? L"wb" : L"rb", _SH_DENYNO));
#else
    return FilePtr(std::fopen(path.c_str(), write ? "wb" : "rb"));
#endif
}

// Writes all bytes; with sync, also forces them to the disk before the file is closed.
void writeWhole(const fs::path& path, std::span<const uint8_t> bytes, bool sync) {
    errno = 0;
    FilePtr file = openShared(path, true);
    if (!file) throwErrno(errno, "cannot create", path);
    errno = 0;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    ok = ok && std::fflush(file.get()) == 0;
    if (ok && sync) {
#ifdef _WIN32
        ok = _commit(_fileno(file.get())) == 0;
#else
        ok = fsync(fileno(file.get())) == 0;
#endif
    }
    const int writeError = errno;
    const bool closed = std::fclose(file.release()) == 0;
    if (!ok || !closed) throwErrno(ok ? errno : writeError, "cannot write", path);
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

std::function<void(FileSetStep, size_t)>& fileSetFaultHook() {
    static std::function<void(FileSetStep, size_t)> hook;
    return hook;
}

void faultPoint(FileSetStep step, size_t index) {
    if (fileSetFaultHook()) fileSetFaultHook()(step, index);
}

// Keeps the target's current bytes reachable at backup: a second link to the same file, or
// a flushed copy on a file system without hard links.
void keepBackup(const fs::path& target, const fs::path& backup) {
    std::error_code ec;
    fs::create_hard_link(target, backup, ec);
    if (!ec) return;
    removeIfRegularFile(backup);
    writeWhole(backup, readFile(target), true);
}

} // namespace

void setFileSetFaultHook(std::function<void(FileSetStep, size_t)> hook) { fileSetFaultHook() = std::move(hook); }

void replaceFiles(std::span<const FileReplacement> files) {
    const size_t n = files.size();
    std::vector<fs::path> temps(n), backups(n);
    std::vector<bool> hadOld(n, false);
    for (size_t i = 0; i < n; ++i) {
        temps[i] = withSuffix(files[i].target, ".tmp");
        backups[i] = withSuffix(files[i].target, ".bak");
        // A killed earlier run may have left these; its targets are whole files either way.
        removeIfRegularFile(temps[i]);
        removeIfRegularFile(backups[i]);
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
            writeWhole(temps[i], files[i].bytes, true);
        }
        for (size_t i = 0; i < n; ++i) {
            if (!isRegularFile(files[i].target)) continue;
            faultPoint(FileSetStep::keepBackup, i);
            keepBackup(files[i].target, backups[i]);
            hadOld[i] = true;
        }
        for (size_t i = 0; i < n; ++i) {
            faultPoint(FileSetStep::rename, i);
            if (const std::error_code ec = renameOver(temps[i], files[i].target)) {
                throw fs::filesystem_error("cannot replace the file", temps[i], files[i].target, ec);
            }
            ++renamed;
        }
    } catch (...) {
        undo();
        throw;
    }
    for (size_t i = 0; i < n; ++i) removeIfRegularFile(backups[i]);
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

void writeFile(const fs::path& path, std::span<const uint8_t> bytes) { writeWhole(path, bytes, false); }

void replaceFile(const fs::path& target, std::span<const uint8_t> bytes, std::string_view tmpSuffix) {
    fs::path tmp = target;
    tmp += utf8ToPath(tmpSuffix);
    try {
        writeWhole(tmp, bytes, true);
    } catch (...) {
        removeIfRegularFile(tmp);
        throw;
    }
    if (const std::error_code ec = renameOver(tmp, target)) {
        removeIfRegularFile(tmp);
        throw fs::filesystem_error("cannot replace the file", tmp, target, ec);
    }
}

void removeIfRegularFile(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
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
