// The run's end after the last map: run-wide checks, the release's data files and the mod's
// data patches, stubs.tsv, data_diff.txt, REPORT.txt and REPORT.html, the summary on the log,
// the caller's result and the exit code.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "formats/data/thing_db.h"
#include "tools/vardun_conv/driver/map_loop.h"
#include "tools/vardun_conv/driver/run_records.h"
#include "tools/vardun_conv/driver/sink.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// The run-time change text with the name of the object type its first argument numbers
// inserted after the number ("f(3, 2)" -> "f(3 Sword, 2)"); as it is when there is no such
// number or it is out of the types' range.
std::string nameRunTimeChange(const std::string& change, const nox::things::ThingDb& things);

// The run-time change's line of data_diff.txt and REPORT.txt: the change named as
// nameRunTimeChange does, " in ", the maps making it joined with ", "; as tsvField writes it, so a
// tab or a line break in a function's or a map's name stays on the line.
std::string runTimeChangeLine(const std::string& change, const std::vector<std::string>& maps,
                              const nox::things::ThingDb& things);

// The run's error when no map went into the mod (nothing converted, kept plain or written
// without a script), with why: maps.tsv has no row, or the counts of the maps that failed, were
// not converted and were skipped. English, then Korean.
std::string noMapInModText(const RunReport& report, const Rules& rules);

// A run that put no map into the mod has noMapInModText as an error. Returns 1 when the run has
// errors, else 3 with NEW items, else 0. stubs.tsv, REPORT.txt and
// REPORT.html are written whatever failed before them, relative to run.exportFolder (which must
// be set); a failure to write one of them throws.
int finishRun(RunKeeping& run, const Options& options, const Rules& rules, const nox::things::ThingDb& things,
              const std::set<std::string>& missingStockMaps, const std::filesystem::path& modTemplate,
              const Sink& sink);

} // namespace vd
