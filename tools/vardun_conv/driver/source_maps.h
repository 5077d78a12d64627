// The given maps against the rules' list of the pack's source maps (source_maps.tsv): same,
// changed (and in which functions), new or missing; and the list itself as --write-sources
// writes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vardun_conv/driver/run_records.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// --release when given, else the folder found a little way above the maps (may be empty).
std::filesystem::path releaseFolder(const Options& options);

// The release folder's "thing.bin" and "modifier.bin", in that order, those that are regular
// files; none for an empty folder.
std::vector<std::filesystem::path> releaseDataFiles(const std::filesystem::path& releaseFolder);

// When the rules hold the source-maps list: the comparison of the map files and the release's
// data files with it, counted into the result (sourceMapsCompared and the source counters).
// Without the list: nothing, and the result is left as it is.
std::vector<SourceMapStatus> compareSourceMaps(const Rules& rules, const std::vector<std::filesystem::path>& mapFiles,
                                               const std::filesystem::path& releaseFolder, RunResult& result);

// The file's SHA-256 as 64 lower-case hex digits, read in blocks of 64 KiB. Throws
// std::runtime_error "can't read <path>".
std::string fileSha256(const std::filesystem::path& path);

// The row's data flag is isData and its name equals name, both ASCII lower-cased.
bool sourceRowMatches(const SourceMap& row, std::string_view name, bool isData);

// The rows by (data flag, lower-cased name), the first row of each key kept: a file is
// matched in constant time however long the list is.
class SourceRowIndex {
public:
    explicit SourceRowIndex(const std::vector<SourceMap>& rows);
    // The first row that sourceRowMatches the name, or nullptr.
    const SourceMap* find(std::string_view name, bool isData) const;

private:
    std::map<std::string, const SourceMap*> maps;
    std::map<std::string, const SourceMap*> data;
};

// Compares one file with its row and appends the result. A file whose size can't be read
// has size -1 and is never read; a file of the listed size that can't be read for its hash is
// "changed" with size -1 too (unreadable); one whose script can't be read is "changed" with
// empty function lists.
void matchSourceMap(const SourceRowIndex& rows, std::vector<SourceMapStatus>& result, const std::filesystem::path& file,
                    std::string name, bool isData);

// The maps (the first of each lower-cased stem), the listed maps none of them is, the data
// files, and the listed data files none of them is, in that order.
std::vector<SourceMapStatus> matchSourceMaps(const std::vector<std::filesystem::path>& mapFiles,
                                             const std::vector<SourceMap>& rows,
                                             const std::vector<std::filesystem::path>& dataFiles);

// The text of source_maps.tsv for the maps, the note (no line when empty) and the data
// files. Throws when a file can't be sized, hashed or its script read, and when a map's or a
// function's name can't stand in the list as it is (listField).
std::string writeSourcesList(const std::vector<std::filesystem::path>& mapFiles, std::string_view note,
                             const std::vector<std::filesystem::path>& dataFiles);

} // namespace vd
