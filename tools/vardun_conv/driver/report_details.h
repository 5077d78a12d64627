// The per-map details at the end of REPORT.txt and the text of the comparison of the given
// maps with the pack's source maps (the report's header, the log before the maps, and the
// HTML report's rows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vardun_conv/driver/run_records.h"

namespace vd {

inline constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// The text cut to at most maxBytes bytes, never inside a UTF-8 character.
std::string cutUtf8(std::string text, size_t maxBytes);

// The per-map details; each line's names and texts (a map's name, path, errors, functions, exits,
// notes) as tsvField writes them, so a tab or a line break in one never breaks a line.
std::string reportPerMap(const RunReport& report);

// A map's counts line: "<n> functions: <kept> converted to plain map script, <dead> unreachable
// (VdDead), <texts> texts"; for a map the mod doesn't have, "<n> functions, NOT in the mod (the
// map isn't written): " before the same counts.
std::string functionCountsText(const MapReport& map);

// limit: names shown per function list (kNoLimit for all).
std::string reportSourceMaps(const RunReport& report, size_t limit);

// One row: the name padded to 10 characters and a blank, the two status texts, and for a
// changed row its sizes and what to review. No indentation, no line end. Map, data and function
// names here and in reportSourceMaps are printed as tsvField writes them (a tab, carriage
// return or line feed as \t, \r or \n), as the TSV lists hold them, so a name never breaks a
// line.
std::string sourceMapLine(const SourceMapStatus& row, size_t limit);

// The row's name (as tsvField writes it) padded to 10 characters and a blank, at most 63 bytes.
std::string sourceNameColumn(const SourceMapStatus& row);

// The English status name; empty for a value other than 0-3.
std::string sourceStatusName(uint8_t status);

// The first source-map row (map or data) named like the map, ASCII case ignored; none without
// the list.
const SourceMapStatus* findSourceMap(const RunReport& report, const MapReport& map);

// The first min(count, limit) names, each as tsvField writes it, joined with ", ", then
// " and N more" when some were left.
std::string joinNames(const std::vector<std::string>& names, size_t limit);

} // namespace vd
