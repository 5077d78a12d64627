/*
 * Compares the maps and release data files of a run with the list of recorded sources, and writes
 * such a list. compareSourceMaps gathers the data files, lets matchSourceMaps build one row per
 * distinct map, data file or absent entry, and adds the outcome to the RunResult counters.
 * Matching goes from cheap to costly: name, size, SHA-256, then the hashes of single functions for
 * a map that changed. Names are compared in lower case, and maps and data files are looked up
 * separately, so one kind never matches the other.
 */
#include "tools/vardun_conv/driver/source_maps.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/sha256.h"
#include "formats/bytes/text.h"
#include "tools/vardun_conv/datadiff/release_folder.h"
#include "tools/vardun_conv/driver/read_file.h"
#include "tools/vardun_conv/driver/sink.h"
#include "tools/vardun_conv/rules/function_hash.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// A map goes by its stem in the file's own case, which the report shows; callers lower it for
// keys. A data file keeps its extension and is lowered at once, so "Thing.BIN" becomes
// "thing.bin".
std::string stemName(const fs::path& file) { return nox::pathToUtf8(file.stem()); }
std::string dataName(const fs::path& file) { return asciiLower(nox::pathToUtf8(file.filename())); }

// The row for a listed entry that has no file in this run: the name is spelled as in the list, the
// path stays empty and the size 0.
SourceMapStatus missingRow(const SourceMap& row) {
    SourceMapStatus status;
    status.name = row.name;
    status.status = 3;
    status.recordedSize = row.size;
    status.isData = row.data;
    return status;
}

} // namespace

// A folder given with --release wins outright; the search from the maps folders runs only without
// one.
fs::path releaseFolder(const Options& options) {
    if (!options.releaseDir.empty()) return options.releaseDir;
    return findReleaseFolder(options.mapsFolders, options.gameDir);
}

// An absent file is left out without an error; if the list has a data row for it, matchSourceMaps
// then reports that row as missing. An empty folder path gives no files at all.
std::vector<fs::path> releaseDataFiles(const fs::path& releaseFolder) {
    std::vector<fs::path> files;
    if (releaseFolder.empty()) return files;
    for (const char* name : {"thing.bin", "modifier.bin"}) {
        fs::path file = nox::resolvePathNoCase(releaseFolder, name);
        if (fs::is_regular_file(fs::status(file))) files.push_back(std::move(file));
    }
    return files;
}

std::vector<SourceMapStatus> compareSourceMaps(const Rules& rules, const std::vector<fs::path>& mapFiles,
                                               const fs::path& releaseFolder, RunResult& result) {
    // Returning before sourceMapsCompared is set lets the caller tell "no list to compare with"
    // from a comparison whose counters are all 0.
    if (!rules.hasSourceMaps) return {};
    std::vector<SourceMapStatus> rows = matchSourceMaps(mapFiles, rules.sourceMaps, releaseDataFiles(releaseFolder));
    result.sourceMapsCompared = true;
    for (const SourceMapStatus& row : rows) {
        // Data files stay out of the four map counters; changed, new and missing ones all count as
        // differing.
        if (row.isData) {
            if (row.status != 0) ++result.sourceDataDiffers;
            continue;
        }
        // The order must follow SourceMapStatus::status (0 same, 1 changed, 2 new, 3 missing),
        // which is used as the index unchecked. A further status value needs a counter here too.
        uint64_t* counters[] = {&result.sourceSame, &result.sourceChanged, &result.sourceNew, &result.sourceMissing};
        ++*counters[row.status];
    }
    return rows;
}

// Reads in blocks of 64 KiB, so a large map is never held whole in memory. Throws when the file
// can't be opened or a read fails, so a digest always covers the complete file.
std::string fileSha256(const fs::path& path) {
    const auto file = openForReading(path);
    if (!file) throw std::runtime_error("can't read " + nox::pathToUtf8(path));
    Sha256 sha;
    std::vector<uint8_t> block(65536);
    for (;;) {
        const size_t got = std::fread(block.data(), 1, block.size(), file.get());
        sha.update(std::span<const uint8_t>(block.data(), got));
        // A short block means the end or a read error, and only ferror tells them apart. A file of
        // 100000 bytes gives 65536, then 34464 and stops; one of exactly 65536 needs a second read
        // that returns 0.
        if (got < block.size()) {
            if (std::ferror(file.get())) throw std::runtime_error("can't read " + nox::pathToUtf8(path));
            break;
        }
    }
    const auto digest = sha.finish();
    return toHex(digest);
}

// The same rule as the lookup in SourceRowIndex, for a single row; the two must stay in step.
bool sourceRowMatches(const SourceMap& row, std::string_view name, bool isData) {
    return row.data == isData && asciiLower(row.name) == asciiLower(name);
}

// Stores the addresses of the rows, not copies: the vector must outlive the index and must not be
// changed while it is in use.
SourceRowIndex::SourceRowIndex(const std::vector<SourceMap>& rows) {
    for (const SourceMap& row : rows) (row.data ? data : maps).emplace(asciiLower(row.name), &row);
}

const SourceMap* SourceRowIndex::find(std::string_view name, bool isData) const {
    const auto& index = isData ? data : maps;
    const auto it = index.find(asciiLower(name));
    return it == index.end() ? nullptr : it->second;
}

// Appends one row for the file, whatever happens to it: a file that can't be read or parsed is a
// result to report, not a reason to stop the comparison.
void matchSourceMap(const SourceRowIndex& rows, std::vector<SourceMapStatus>& result, const fs::path& file,
                    std::string name, bool isData) {
    SourceMapStatus status;
    status.name = std::move(name);
    status.path = file;
    status.isData = isData;
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    status.size = ec ? -1 : static_cast<int64_t>(size);
    const SourceMap* match = rows.find(status.name, isData);
    if (match == nullptr) {
        // Not in the list, so new; recordedSize stays 0 because there is nothing to compare with.
        status.status = 2;
        result.push_back(std::move(status));
        return;
    }
    status.recordedSize = match->size;
    // Changed until proven same. Only an equal size makes hashing worthwhile, since files of
    // different sizes can't be equal.
    status.status = 1;
    if (status.size >= 0 && static_cast<uint64_t>(status.size) == match->size) {
        try {
            if (fileSha256(file) == match->sha256) status.status = 0;
        } catch (const std::exception&) {
            // Nothing was read: unreadable, as a file whose size can't be read.
            status.size = -1;
        }
    }
    // Needs function rows in the list and a readable file; the -1 set by a failed hash above also
    // ends the work here.
    if (status.status == 1 && !isData && !match->functions.empty() && status.size >= 0) {
        std::map<std::string, std::string> present;
        try {
            present = readMapFunctionHashes(file);
        } catch (const std::exception&) {
            // The script's functions can't be read, but the map still differs from the list: it is
            // reported as changed, without function names.
            result.push_back(std::move(status));
            return;
        }
        // With A:1, B:2, C:3 in the file and A:1, B:9, D:4 in the list, B is changed and C added
        // here, and the loop after this one finds D removed.
        for (const auto& [function, hash] : present) {
            const auto listed = match->functions.find(function);
            if (listed == match->functions.end()) {
                status.addedFunctions.push_back(function);
            } else if (listed->second != hash) {
                status.changedFunctions.push_back(function);
            }
        }
        for (const auto& [function, hash] : match->functions) {
            if (present.count(function) == 0) status.removedFunctions.push_back(function);
        }
    }
    result.push_back(std::move(status));
}

// Rows come out in a fixed order: the given maps, the listed maps not given, the data files, then
// the listed data files not given.
std::vector<SourceMapStatus> matchSourceMaps(const std::vector<fs::path>& mapFiles, const std::vector<SourceMap>& rows,
                                             const std::vector<fs::path>& dataFiles) {
    const SourceRowIndex index(rows);
    std::vector<SourceMapStatus> result;
    std::set<std::string> keys;
    for (const fs::path& file : mapFiles) {
        std::string name = stemName(file);
        // Of files whose stems differ only in case, or lie in different folders, the first one
        // counts and the others get no row. The same set then shows which listed maps are missing.
        if (!keys.insert(asciiLower(name)).second) continue;
        matchSourceMap(index, result, file, std::move(name), false);
    }
    for (const SourceMap& row : rows) {
        if (!row.data && keys.count(asciiLower(row.name)) == 0) result.push_back(missingRow(row));
    }
    std::set<std::string> dataNames;
    for (const fs::path& file : dataFiles) {
        std::string name = dataName(file);
        dataNames.insert(name);
        matchSourceMap(index, result, file, std::move(name), true);
    }
    for (const SourceMap& row : rows) {
        if (row.data && dataNames.count(asciiLower(row.name)) == 0) result.push_back(missingRow(row));
    }
    return result;
}

// Unlike the comparison, this lets read errors through: an unreadable file ends the call with an
// exception, so no list with gaps is returned.
std::string writeSourcesList(const std::vector<fs::path>& mapFiles, std::string_view note,
                             const std::vector<fs::path>& dataFiles) {
    std::string text =
        "# The original maps this pack was converted from (vardun_conv --write-sources): name, size in bytes, SHA-256;\n"
        "# after each map its script's functions (\"function\", name, functionHash); \"data\" rows: the release's own\n"
        "# thing.bin and modifier.bin. Hashes only: the maps and files themselves aren't here. vardun_conv compares\n"
        "# each map it is given against this list (same, CHANGED and the functions that changed, NEW, missing) at the\n"
        "# top of its output and its report.\n";
    if (!note.empty()) {
        text += "# ";
        text += note;
        text += '\n';
    }
    std::map<std::string, fs::path> byStem; // the first file of each lower-cased stem
    for (const fs::path& file : mapFiles) byStem.emplace(asciiLower(stemName(file)), file);
    // Walks the map in key order, so the rows are sorted by lower-cased stem and don't depend on
    // the order in which the files were found.
    for (const auto& [key, file] : byStem) {
        // The loader reads the list back: every name as it stands, or the list is refused here.
        const std::string stem = listField(stemName(file), true, "the map name", "the source-maps list");
        text += stem + nox::format("\t%llu\t", static_cast<unsigned long long>(fs::file_size(file))) +
                fileSha256(file) + "\n";
        // Each function row repeats its map's stem, which ties it to the map without relying on
        // the row above.
        for (const auto& [function, hash] : readMapFunctionHashes(file)) {
            text += stem + "\tfunction\t" +
                    listField(function, false, "the function name", "the source-maps list (map " + tsvField(stem) + ")") +
                    "\t" + hash + "\n";
        }
    }
    // Here the word "data" takes the first column and the file name the second, while a map's row
    // begins with its name.
    for (const fs::path& file : dataFiles) {
        text += nox::format("data\t%s\t%llu\t%s\n", dataName(file).c_str(),
                            static_cast<unsigned long long>(fs::file_size(file)), fileSha256(file).c_str());
    }
    return text;
}

} // namespace vd
