// Whole-file input and output, and case-insensitive path look-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/text.h"

namespace nox {

// Reads a whole file, opened shared so that other programs may hold it open. Throws
// std::system_error (generic category) "cannot open <path>" / "cannot read <path>".
std::vector<uint8_t> readFile(const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes. Throws std::system_error
// "cannot create <path>" / "cannot write <path>".
void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Writes the bytes, flushed to the disk, as a new file at path and returns the path written.
// The file is created exclusively and never through a link (POSIX O_CREAT | O_EXCL |
// O_NOFOLLOW; Windows CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT). Whatever already stands at
// the name (a leftover file, a link, an empty folder) is removed as itself, never through it;
// when it can't be removed (a folder with contents), the first free name of path + ".2",
// ".3", ... is used. A failed write removes the part-written file and throws std::system_error
// "cannot create <path>" / "cannot write <path>".
std::filesystem::path writeNewFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Removes the name itself: a file, a link (never what it points at) or an empty folder.
// True when nothing stands at the name afterwards.
bool removeAsItself(const std::filesystem::path& path);

// Writes the bytes to the temporary <target><tmpSuffix> (through writeNewFile, so a link or
// leftover at that name is never written through), then renames the temporary over the
// target in one step. On failure the temporary is removed and the target is left as it was;
// a failed rename throws std::filesystem::filesystem_error "cannot replace the file" naming the
// temporary and the target.
void replaceFile(const std::filesystem::path& target, std::span<const uint8_t> bytes, std::string_view tmpSuffix);

// One target of a set of files that are replaced together.
struct FileReplacement {
    std::filesystem::path target;
    std::span<const uint8_t> bytes;
};

// Replaces every target with its bytes so that, at every instant, each target is either its
// old or its new complete file, and on a failure all of them are their old files again:
//   1. side files left by a killed earlier run (<target>.tmp, <target>.bak) are removed as
//      themselves (removeAsItself: a link there goes, what it points at stays);
//   2. every <target>.tmp is written and flushed to the disk (writeNewFile);
//   3. every existing target stays reachable as <target>.bak (a hard link, a flushed copy
//      through writeNewFile where links are refused);
//   4. each temporary is renamed over its target in one atomic step, in the given order;
//   5. the backups are removed.
// A failure in 2-4 removes what this call made and puts each replaced target back by renaming
// its backup over it (a target that did not exist is removed again), then throws: the write's
// std::system_error, or std::filesystem::filesystem_error "cannot replace the file" naming the
// temporary and the target.
// With within (a folder above every target), each target's folder is made or checked by
// makeFoldersBelow(within, folder) right before each step that changes a name in it (1 to 5), so
// that a link or file swapped in at one of its folders meanwhile is never written through: it
// throws makeFoldersBelow's error, and nothing is undone through the swapped names (what this
// call made stays, whole, where the folder went). Only the few system calls between a check and
// its step remain open to such a swap.
void replaceFiles(std::span<const FileReplacement> files, const std::filesystem::path& within = {});

// Test seam of replaceFiles and replaceFile: called before each step on each target
// (replaceFile: writeTemporary and rename, index 0), and with partWritten (index 0) when half
// of any file's bytes are written (writeFile, writeNewFile: where a killed process leaves a
// part-written file); a throw from it acts as that step's failure. Not thread-safe; tests only.
enum class FileSetStep { writeTemporary, keepBackup, rename, restore, partWritten };
void setFileSetFaultHook(std::function<void(FileSetStep step, size_t index)> hook);

// Makes folder and every missing folder between base and it, one name at a time, never
// through a link: every name below base (up to and including folder) must be, or is made, a
// real folder. A link, junction or other reparse point at one of those names, standing there
// before or planted while the folders are made, or a file there, throws
// std::filesystem::filesystem_error "a link or a file stands where a folder is made" naming
// it. base itself, and what lies above it, are taken as they are; base is made when missing.
// Throws std::invalid_argument when folder is not base or below it.
void makeFoldersBelow(const std::filesystem::path& base, const std::filesystem::path& folder);

// Test seam of makeFoldersBelow: called with base and with each folder below it on the way,
// right after it is made or found to be a real folder, before anything inside it is made. A
// throw from it leaves makeFoldersBelow. Not thread-safe; tests only.
void setFolderMadeHook(std::function<void(const std::filesystem::path& folder)> hook);

// Removes the path when it names a regular file (not following links); ignores every failure.
void removeIfRegularFile(const std::filesystem::path& path);

// An exclusive lock on a file, held while the object lives. The system releases it when the
// process ends in any way, so a killed holder never leaves a stale lock. POSIX: flock; Windows:
// LockFileEx. Two objects on one file conflict also inside one process.
class FileLock {
public:
    // Opens the file, making it when missing, never through a link (a link, an empty folder or
    // another non-file at the name is removed as itself first), and takes its lock without
    // waiting. Empty when another holder has it; throws std::system_error "cannot lock <path>"
    // when the file can't be opened.
    static std::optional<FileLock> tryTake(const std::filesystem::path& path);
    // True when another holder has the lock of an existing file now. Creates and changes
    // nothing.
    static bool heldElsewhere(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(intptr_t handle) : handle(handle) {}
    intptr_t handle; // a file descriptor, or a HANDLE on Windows; -1 when moved from
};

// base / relative, where each element of relative that does not exist in its given spelling
// is matched against the folder's entries ignoring ASCII case. Nothing is created; a missing
// element keeps its given spelling.
std::filesystem::path resolvePathNoCase(const std::filesystem::path& base, const std::filesystem::path& relative);

} // namespace nox
