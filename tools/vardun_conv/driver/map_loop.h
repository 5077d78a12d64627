// The conversion itself, once the export folder stands: the given maps against the pack's
// source maps, then every map converted, written and recorded in the run report, then the
// run's end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/data/thing_db.h"
#include "tools/vardun_conv/convert/records.h"
#include "tools/vardun_conv/driver/run_records.h"
#include "tools/vardun_conv/driver/sink.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// What the map loop keeps for the run's end.
struct RunKeeping {
    RunReport report;
    std::set<std::string> names;                   // the names the converted maps use
    std::map<std::string, uint64_t> engineCalls;   // engine-call names with their counts
    // Run-time change text -> the maps that make it, in the order the maps came.
    std::map<std::string, std::vector<std::string>> runTimeChanges;
    std::string stubsText;                         // the export's stubs.tsv
    std::filesystem::path releaseFolder;
    const nox::Folder* exportFolder = nullptr; // report.outputFolder held open: the run's end writes there
};

// The round trip's four checks all hold.
bool checksPassed(const CheckResult& checks);

// One map's row from its conversion result, its issues and the map writer's outcome
// (writeError: the failure text, or an exception's); adds to the run's counters, errors,
// names, engine calls, run-time changes and stubs text.
void recordConvertedMap(RunKeeping& run, MapReport& row, const MapResult& result, const std::string& writeError,
                        const std::vector<std::string>& portraitConflicts);

// Converts the map files into the export and finishes the run; returns 0, 1 or 3.
int runConversion(const Options& options, const std::filesystem::path& programDir, const Rules& rules,
                  const nox::things::ThingDb& things, const std::vector<std::filesystem::path>& mapFiles,
                  const std::set<std::string>& missingStockMaps, const std::filesystem::path& modTemplate,
                  const ModLayout& layout, const Sink& sink);

} // namespace vd
