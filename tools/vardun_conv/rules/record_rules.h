// The two files that record what the pack looked like when the rules were made; the driver's
// --write-known and --write-sources modes write them.
//
// known_stubs.tsv: map <tab> function [<tab> library|memory [<tab> functionHash]]
//   Rows of one map (ignoring case) and function collect their hashes; a row without a hash
//   only makes the entry exist.
// source_maps.tsv:
//   name <tab> size <tab> sha256                              a map as shipped
//   map name <tab> function <tab> function name <tab> hash   after its map's row
//   data <tab> file name <tab> size <tab> sha256              a release data file
// Hashes are kept lower-case so that they compare with functionHash.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vardun_conv/rules/rules.h"

namespace vd {

void parseKnownStubsLine(Rules& rules, std::string_view line, int number);

// The rows of source_maps.tsv read so far, with the first map row of each lower-cased name
// for the function rows that follow.
struct SourceMapList {
    std::vector<SourceMap> rows;
    std::map<std::string, size_t> firstMapRow;
};

void parseSourceMapsLine(SourceMapList& list, std::string_view line, int number);

// A map row (never a data row) whose name equals name, ignoring case.
bool sourceMapNamed(std::string_view name, const SourceMap& row);

} // namespace vd
