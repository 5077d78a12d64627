// The rules that describe the pack as a whole.
//
// maps.tsv: ordinal <tab> source <tab> output [<tab> stock|plain]
//   The ordinal is read from its leading digits as a 32-bit int. The output is the converted
//   map's file name: one plain name (nox::isPlainFileName), not the converter's own kTextKeysName,
//   and one file per row where Windows ignores letter case (nox::foldFileName).
// library.tsv: name[*] <tab> kind [<tab> ...]
//   A trailing '*' makes a prefix row. Kinds and their further columns:
//     lower, identity, keep, drop, dispatch, memory   none
//     call      Vd<Name>[:n,n,...]
//     body      file in bodies/ [<tab> the function's 16 lower-case hex digit hash]
//     mapinfo   the field: one of kMapInfoFields
// library_names.txt: one routine name per line.
// needs.tsv: Vd<Name> <tab> G<n> <tab> missing|interim <tab> why
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// The MapInfo fields, by the names a mapinfo row gives them (the map converter reads each
// under its name).
inline constexpr std::array<std::string_view, 9> kMapInfoFields = {
    "title", "description", "version", "author", "email", "author2", "email2", "copyright", "date"};

// The kind named exactly so, or none.
std::optional<LibraryKind> libraryKindNamed(std::string_view name);

// The rows of maps.tsv as they are read, with the (folded) outputs already taken.
struct MapList {
    std::vector<MapRule> rows;
    std::vector<int> lines; // each row's line number
    std::unordered_map<std::string, size_t> byOutput; // nox::foldFileName of the output -> its row
};

// Whether a map's output can be its files' name: a plain file name that isn't the converter's
// own (kTextKeysName in any letter case).
bool isMapOutputName(std::string_view output);

void parseMapsLine(MapList& list, std::string_view line, int number);
void parseLibraryLine(Rules& rules, std::string_view line, int number);
void parseNeedsLine(Rules& rules, std::string_view line, int number);

} // namespace vd
