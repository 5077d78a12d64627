// The run's list of map files: the maps arguments' own .map files, then the stock maps the
// rules list and the folders lack, found in the game's maps folder (where map Name lies at
// Name/Name.map).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// Appends the files one maps argument gives: a folder's listing, but only when it holds a .map
// file of its own (then its missing stock-map names go into missing too); anything else is
// appended as it is.
void collectMapFiles(const std::filesystem::path& argument, const std::filesystem::path& stockMaps, const Rules& rules,
                     std::vector<std::filesystem::path>& mapFiles, std::set<std::string>& missing);

// The folder's .map files at any depth (links to folders not followed) in path order, then
// each stock map of the rules that the folder lacks (by ASCII case-insensitive stem), found
// through locateMapSource; the names found nowhere go to missing when it is given.
std::vector<std::filesystem::path> listMapFiles(const std::filesystem::path& folder, const std::filesystem::path& stockMaps,
                                                const Rules& rules, std::vector<std::string>* missing);

// The first, in path order, of the .map files below the folder whose stem equals the name
// ASCII case-insensitively; empty when none.
std::filesystem::path findMapFile(const std::filesystem::path& folder, std::string_view name);

// The map in the pack folder, else, for a stock map, in the stock maps folder's first
// sub-folder named like it; empty when none.
std::filesystem::path locateMapSource(std::string_view name, const std::filesystem::path& packFolder,
                                      const std::filesystem::path& stockMaps, const Rules& rules);

// True when the name is, byte for byte, the output name of a row of the map list.
bool isConverterOutput(const Rules& rules, std::string_view name);

} // namespace vd
