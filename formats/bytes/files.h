// Whole-file input and output, and case-insensitive path look-up.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Removes the path when it names a regular file (not following links); ignores every failure.
void removeIfRegularFile(const std::filesystem::path& path);

// base / relative, where each element of relative that does not exist in its given spelling
// is matched against the folder's entries ignoring ASCII case. Nothing is created; a missing
// element keeps its given spelling.
std::filesystem::path resolvePathNoCase(const std::filesystem::path& base, const std::filesystem::path& relative);

} // namespace nox
