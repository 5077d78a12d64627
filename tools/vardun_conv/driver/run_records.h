// The records one run of the converter passes between its front end, its main and its report
// writers: the caller's log channel and outcome, the parsed options and the report model.
// Plain structures; text is UTF-8, files and folders are paths, counters are 64-bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/bytes/files.h"
#include "tools/vardun_conv/convert/records.h"
#include "tools/vardun_conv/datadiff/data_diff.h"

namespace vd {

// Called once per message of the run. A message may hold several lines; a progress message
// begins with "\r" and has no line end. May be empty: the run then prints nothing.
using LogCallback = std::function<void(std::string_view)>;

// One entry of the big warning: a piece of new custom code.
struct NewItem {
    std::string map;
    std::string function; // "(the whole map / 맵 전체)" for an issue without a function
    std::string reasonEnglish;
    std::string reasonKorean;
    std::string hash; // the issue's detail; empty for a NEW map
};

// The outcome of one run; the caller owns it.
struct RunResult {
    uint32_t exitCode = 1; // 0 done, 1 errors, 2 nothing done, 3 done with new custom code
    std::vector<NewItem> newItems;
    std::vector<std::string> errors;
    std::string fatalEnglish; // the refusal's texts, set by Sink::fail
    std::string fatalKorean;
    std::filesystem::path outputFolder; // set once the export folder has been made
    uint64_t converted = 0;
    uint64_t failed = 0;
    uint64_t notConverted = 0;
    uint64_t skipped = 0;
    uint64_t knownStubs = 0;
    bool sourceMapsCompared = false;
    uint64_t sourceSame = 0;
    uint64_t sourceChanged = 0;
    uint64_t sourceNew = 0;
    uint64_t sourceMissing = 0;
    uint64_t sourceDataDiffers = 0; // data rows whose status is not "same"
};

// The parsed command line of one run (see options.h).
struct Options {
    std::filesystem::path gameDir;      // --game-dir
    std::filesystem::path outDir;       // --out
    std::filesystem::path modDir;       // --mod
    std::filesystem::path rulesDir;     // --rules
    std::filesystem::path writeKnown;   // --write-known
    std::filesystem::path stockMaps;    // --stock-maps
    std::filesystem::path writeSources; // --write-sources
    std::filesystem::path releaseDir;   // --release
    std::string sourcesNote;            // --sources-note
    bool survey = false;
    bool conflicts = false;
    bool hashes = false;
    std::vector<std::string> functions;               // every --function, in order
    std::vector<std::filesystem::path> mapsFolders;   // every word that is no option
};

// A folder that the export folder must neither lie in nor hold.
struct FolderRole {
    FolderRole() = default;
    FolderRole(std::filesystem::path path, std::string englishName, std::string koreanName)
        : koreanName(std::move(koreanName)), englishName(std::move(englishName)), path(std::move(path)) {}

    std::string koreanName;
    std::string englishName;
    std::filesystem::path path;
};

// The export's paths for one mod name.
struct ModLayout {
    std::filesystem::path maps;
    std::filesystem::path report;
    std::filesystem::path texts;
    std::filesystem::path names;
    std::filesystem::path creatures;
    std::filesystem::path assets;
    // The export folder the others lie in: the folders below it are made never through a link.
    std::filesystem::path exportFolder;
    // The export folder held open by the run's main, when it is (makeExportFolder): every file
    // below it is written relative to it.
    const nox::Folder* folder = nullptr;
};

// One line of a map's report about its code.
struct MapIssue {
    // 0 uncovered code stubbed, 1 an override not applied, 2 a NEW map, 3 a stub the known-stub
    // list holds, 4 a note that the map was not converted. Kinds 0 to 2 are NEW items.
    uint8_t kind = 0;
    std::string map;
    std::string function; // empty for a line about the whole map
    std::string detail;
    bool library = false;        // kinds 0 and 3: a library routine (else map memory code)
    bool body = false;           // kind 0: the routine's library.tsv body row, which can't be used (detail says why)
    uint8_t overrideProblem = 0; // kind 1: 0 changed, 1 no hash, 2 no function, 3 doesn't fit
    bool changedSinceList = false; // kind 3: the hash is not among the listed ones
};

// One row of the comparison with the pack's source maps.
struct SourceMapStatus {
    std::string name;
    uint8_t status = 0; // 0 same, 1 changed, 2 new, 3 missing
    int64_t size = 0;   // -1 when the file can't be read; 0 for a missing row
    uint64_t recordedSize = 0;
    std::filesystem::path path;
    bool isData = false; // the release's thing.bin or modifier.bin
    std::vector<std::string> changedFunctions;
    std::vector<std::string> addedFunctions;
    std::vector<std::string> removedFunctions;
};

// One map file's row of the report.
// Why a map isn't in the mod, as the row's errors word it, and what the user can do about it.
struct NotInMod {
    std::string reason;
    std::string whatToDoEnglish;
    std::string whatToDoKorean;

    bool operator==(const NotInMod&) const = default;
};

struct MapReport {
    std::string name;   // the file's stem
    std::string output; // the name the map is written under; empty when not converted
    // "converted", "kept (plain)", "converted (no script)", "FAILED", "NOT converted", "skipped"
    std::string status;
    bool failed = false;
    bool stock = false; // a stock row of maps.tsv: one of the game's maps the exits lead to
    uint64_t functions = 0;
    uint64_t plainFunctions = 0;
    uint64_t deadFunctions = 0;
    uint64_t texts = 0;
    std::vector<Note> overrides;
    std::vector<MapIssue> issues;
    std::vector<std::pair<std::string, std::string>> exits; // old and new destination
    std::vector<std::string> notes;
    std::vector<std::string> errors;
    std::vector<Note> conversionNotes;
    std::filesystem::path sourcePath;
    // A map the mod doesn't have (not written, or a NEW map not converted): each reason once.
    std::vector<NotInMod> notInMod;
};

// The report model of one run, filled by the main map by map.
struct RunReport {
    std::vector<MapReport> maps;
    uint64_t converted = 0;
    uint64_t failed = 0;
    uint64_t skipped = 0;
    uint64_t notConverted = 0;
    uint64_t knownStubs = 0;
    uint64_t knownChanged = 0;
    uint64_t overridesApplied = 0;
    std::set<std::string> mapsWithKnownStubs;
    std::vector<NewItem> newItems;
    std::vector<std::string> errors;
    std::vector<std::string> notes;
    std::filesystem::path outputFolder;
    std::filesystem::path modFolder;
    std::filesystem::path gameFolder;
    std::vector<std::filesystem::path> mapsFolders;
    std::string date; // "%Y-%m-%d %H:%M"
    bool knownStubsListed = true;
    bool sourceMapsListed = false;
    std::vector<SourceMapStatus> sourceMaps;
    DataDiff dataDiff;
};

// The maps the pack's own maps give the mod: those converted, and those written that FAILED all
// the same (their checks, say), which stand in the table with no reason for being left out. The
// game's own maps that stock rows bring along are no map of the pack's.
inline uint64_t mapsInMod(const RunReport& report) {
    uint64_t failedInMod = 0;
    uint64_t stockConverted = 0;
    for (const MapReport& map : report.maps) {
        if (!map.stock) failedInMod += map.failed && map.notInMod.empty();
        else stockConverted += !map.failed && map.notInMod.empty() && map.status != "skipped";
    }
    return report.converted - std::min(stockConverted, report.converted) + failedInMod;
}

} // namespace vd
