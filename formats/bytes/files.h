// Whole-file input and output, and case-insensitive path look-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Writes the bytes to <target><tmpSuffix>, flushes them to the disk, then renames the
// temporary over the target in one step. On failure the temporary is removed and the target
// is left as it was; a failed rename throws std::filesystem::filesystem_error
// "cannot replace the file" naming the temporary and the target.
void replaceFile(const std::filesystem::path& target, std::span<const uint8_t> bytes, std::string_view tmpSuffix);

// One target of a set of files that are replaced together.
struct FileReplacement {
    std::filesystem::path target;
    std::span<const uint8_t> bytes;
};

// Replaces every target with its bytes so that, at every instant, each target is either its
// old or its new complete file, and on a failure all of them are their old files again:
//   1. side files left by a killed earlier run (<target>.tmp, <target>.bak) are removed;
//   2. every <target>.tmp is written and flushed to the disk;
//   3. every existing target stays reachable as <target>.bak (a hard link, a flushed copy where
//      links are refused);
//   4. each temporary is renamed over its target in one atomic step, in the given order;
//   5. the backups are removed.
// A failure in 2-4 removes what this call made and puts each replaced target back by renaming
// its backup over it (a target that did not exist is removed again), then throws: the write's
// std::system_error, or std::filesystem::filesystem_error "cannot replace the file" naming the
// temporary and the target.
void replaceFiles(std::span<const FileReplacement> files);

// Test seam of replaceFiles: called before each step on each target; a throw from it acts as
// that step's failure. Not thread-safe; tests only.
enum class FileSetStep { writeTemporary, keepBackup, rename, restore };
void setFileSetFaultHook(std::function<void(FileSetStep step, size_t index)> hook);

// Removes the path when it names a regular file (not following links); ignores every failure.
void removeIfRegularFile(const std::filesystem::path& path);

// base / relative, where each element of relative that does not exist in its given spelling
// is matched against the folder's entries ignoring ASCII case. Nothing is created; a missing
// element keeps its given spelling.
std::filesystem::path resolvePathNoCase(const std::filesystem::path& base, const std::filesystem::path& relative);

} // namespace nox
