// Finding a map pack's release folder (the one that holds the release's own thing.bin or
// modifier.bin) a little way above the maps the user gave.
#pragma once

#include <filesystem>
#include <vector>

namespace vd {

// For each maps folder in order (a .map file stands for its folder): the folder, its parent and
// its grandparent, the first that holds a regular thing.bin or modifier.bin and is not the game
// folder (compared by file identity). Empty when none. File-system errors other than absence
// pass on.
std::filesystem::path findReleaseFolder(const std::vector<std::filesystem::path>& mapsFolders,
                                        const std::filesystem::path& gameFolder);

} // namespace vd
