/*
 * Climbs from each maps path through at most three folders, testing each for the release's data
 * files and against the game folder.
 */
#include "tools/vardun_conv/datadiff/release_folder.h"

#include "formats/bytes/files.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

bool holdsReleaseData(const fs::path& folder) {
    for (const char* name : {"thing.bin", "modifier.bin"}) {
        if (fs::is_regular_file(nox::resolvePathNoCase(folder, name))) return true;
    }
    return false;
}

bool isGameFolder(const fs::path& folder, const fs::path& gameFolder) {
    if (gameFolder.empty()) return false;
    std::error_code ec;
    // A failed comparison counts as a different folder, so the search goes on to accept it.
    const bool same = fs::equivalent(folder, gameFolder, ec);
    return !ec && same;
}

} // namespace

fs::path findReleaseFolder(const std::vector<fs::path>& mapsFolders, const fs::path& gameFolder) {
    for (const fs::path& entry : mapsFolders) {
        fs::path folder = fs::absolute(entry).lexically_normal();
        // A trailing separator leaves an empty file name; without this step "maps/" would spend
        // one of the three tries on reaching "maps".
        if (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
        if (!fs::is_directory(entry)) folder = folder.parent_path();
        for (int tries = 0; tries < 3; ++tries) {
            if (holdsReleaseData(folder) && !isGameFolder(folder, gameFolder)) return folder;
            const fs::path parent = folder.parent_path();
            if (parent == folder || parent.empty()) break;
            folder = parent;
        }
    }
    return {};
}

} // namespace vd
