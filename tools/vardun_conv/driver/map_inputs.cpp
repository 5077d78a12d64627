/*
 * Works out which map files a run converts. collectMapFiles takes one maps argument, has
 * listMapFiles walk a folder and fill its gaps with the rules' stock maps, and drops that listing
 * again when none of it lies in the folder itself. A single map is looked up through
 * locateMapSource, which tries the pack folder first and the stock maps folder after it. Names are
 * compared in lower case, and nothing is kept between calls.
 */
#include "tools/vardun_conv/driver/map_inputs.h"

#include <algorithm>
#include <system_error>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/export_folder.h"
#include "tools/vardun_conv/driver/sink.h"
#include "tools/vardun_conv/driver/tree_walk.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// A path that doesn't exist, or that runs through a plain file, counts as no folder. Other
// failures, such as denied access, throw, so that an unreadable folder isn't taken for an absent
// one.
bool isFolder(const fs::path& path) {
    std::error_code ec;
    const bool folder = fs::is_directory(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        throw fs::filesystem_error("status", path, ec);
    }
    return folder;
}

// Every .map file below the folder (extension in any letter case), with its lower-cased stem.
void forEachMapFile(const fs::path& folder, const std::function<void(const fs::path&, std::string&&)>& take) {
    walkTree(folder, [&](const fs::path& path, const fs::path::string_type& relative, TreeEntryKind kind) {
        if (kind != TreeEntryKind::File) return kind == TreeEntryKind::Folder;
        const size_t slash = relative.find_last_of(fs::path::preferred_separator);
        const fs::path::string_type nativeName = relative.substr(slash == relative.npos ? 0 : slash + 1);
#ifdef _WIN32
        std::string name = asciiLower(nox::pathToUtf8(fs::path(nativeName)));
#else
        std::string name = asciiLower(nativeName);
#endif
        // As path::extension: a name that is only a dot and its extension (".map") has none.
        if (name.size() > 4 && name.ends_with(".map") && name.find_first_not_of('.') < name.size() - 4) {
            // "Arena.MAP" came in as "arena.map", 9 characters, and is cut to "arena"; the path
            // handed over beside it keeps its own letter case.
            name.resize(name.size() - 4);
            take(path, std::move(name));
        }
        return false;
    });
}

} // namespace

void collectMapFiles(const fs::path& argument, const fs::path& stockMaps, const Rules& rules,
                     std::vector<fs::path>& mapFiles, std::set<std::string>& missing) {
    if (!isFolder(argument)) {
        // A path that doesn't exist comes here too, since isFolder is false for it.
        mapFiles.push_back(argument);
        return;
    }
    std::vector<std::string> notFound;
    std::vector<fs::path> listed = listMapFiles(argument, stockMaps, rules, &notFound);
    const bool ownMaps =
        std::any_of(listed.begin(), listed.end(), [&](const fs::path& path) { return isInside(path, argument); });
    // The listing also holds stock maps from elsewhere, so a folder without maps would otherwise
    // start a conversion of those alone. The missing names wait in notFound until this test, so
    // that a dropped listing leaves none behind.
    if (!ownMaps) return;
    mapFiles.insert(mapFiles.end(), listed.begin(), listed.end());
    missing.insert(notFound.begin(), notFound.end());
}

std::vector<fs::path> listMapFiles(const fs::path& folder, const fs::path& stockMaps, const Rules& rules,
                                   std::vector<std::string>* missing) {
    std::vector<fs::path> files;
    std::set<std::string> stems;
    if (isFolder(folder)) {
        forEachMapFile(folder, [&](const fs::path& path, std::string&& stem) {
            files.push_back(path);
            stems.insert(std::move(stem));
        });
    }
    // walkTree gives the files in ascending path order already.
    for (const MapRule& row : rules.maps) {
        // With "ARENA.map" in the folder the stems hold "arena", so a stock row with the source
        // "Arena" adds nothing.
        if (!row.stock || stems.count(asciiLower(row.source)) != 0) continue;
        // The empty pack folder makes findMapFile return at once, which leaves the stock maps
        // folder as the one place searched.
        fs::path found = locateMapSource(row.source, {}, stockMaps, rules);
        if (!found.empty()) {
            files.push_back(std::move(found));
        } else if (missing != nullptr) {
            missing->push_back(row.source);
        }
    }
    return files;
}

fs::path findMapFile(const fs::path& folder, std::string_view name) {
    if (folder.empty() || !isFolder(folder)) return {};
    const std::string wanted = asciiLower(name);
    fs::path first;
    forEachMapFile(folder, [&](const fs::path& path, std::string&& stem) {
        // The same stem can turn up in several sub-folders, or in other letter case; the smallest
        // path wins.
        if (stem == wanted && (first.empty() || path < first)) first = path;
    });
    return first;
}

fs::path locateMapSource(std::string_view name, const fs::path& packFolder, const fs::path& stockMaps,
                         const Rules& rules) {
    fs::path found = findMapFile(packFolder, name);
    if (!found.empty()) return found;
    const MapRule* row = rules.findMap(name);
    if (row == nullptr || !row->stock || stockMaps.empty() || !isFolder(stockMaps)) return {};
    // The entries in name order, so that the first match is the same on every system.
    const std::string wanted = asciiLower(row->source);
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(stockMaps)) {
        if (asciiLower(nox::pathToUtf8(entry.path().filename())) == wanted) entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        // The first matching folder settles it: when it holds no such map the result is empty, and
        // later matches aren't tried. Matching entries that aren't folders are passed over.
        if (treeEntryKind(entry) == TreeEntryKind::Folder) return findMapFile(entry, row->source);
    }
    return {};
}

bool isConverterOutput(const Rules& rules, std::string_view name) { return rules.findOutput(name) != nullptr; }

} // namespace vd
