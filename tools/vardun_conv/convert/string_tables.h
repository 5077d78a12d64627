// A release's own CSF string tables: which folder holds the tables csf.tsv lists for one map,
// and the texts of the labels the map needs, per language. Problems are notes, never failures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vardun_conv/convert/records.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// Tables larger than this are not read; a file of exactly this size is.
inline constexpr uint64_t kStringTableMaxBytes = 16u * 1024 * 1024;

// The folder joined with a csf.tsv path written on Windows: '\' and '/' both separate, a path
// that begins with a separator or a drive ("X:") stands on its own, and each element is found
// without regard to ASCII case.
std::filesystem::path joinReleasePath(const std::filesystem::path& folder, std::string_view path);

// The release folder when the rules have one; otherwise the first of the map's folder and up to
// three folders above it in which some file row of csf.tsv names an existing file; empty when
// there is none or csf.tsv lists no file.
std::filesystem::path stringTableFolder(const std::filesystem::path& map, const Rules& rules);

// The texts of the labels csf.tsv names for the map, from the tables under folder, in order of
// first finding; one note per problem and one per table read.
std::vector<ReleaseText> readStringTables(std::string_view mapName, const std::filesystem::path& folder,
                                          const Rules& rules, std::vector<std::string>* notes);

} // namespace vd
