#include "tools/vardun_conv/driver/map_loop.h"

#include <algorithm>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/convert/map_conversion.h"
#include "tools/vardun_conv/driver/export_folder.h"
#include "tools/vardun_conv/driver/map_inputs.h"
#include "tools/vardun_conv/driver/map_issues.h"
#include "tools/vardun_conv/driver/map_outputs.h"
#include "tools/vardun_conv/driver/report_details.h"
#include "tools/vardun_conv/driver/run_end.h"
#include "tools/vardun_conv/driver/source_maps.h"

namespace vd {

namespace fs = std::filesystem;

bool checksPassed(const CheckResult& c) {
    return c.noMemoryBuiltins && c.indicesKept && c.checkClean && c.recompileIdentical;
}

void recordConvertedMap(RunKeeping& run, MapReport& row, const MapResult& result, const std::string& writeError,
                        const std::vector<std::string>& portraitConflicts) {
    RunReport& report = run.report;
    if (!writeError.empty()) row.errors.push_back("the map could not be written: " + writeError);
    if (!result.exitsError.empty()) {
        row.errors.push_back("the exits could not be renamed (the map isn't written): " + result.exitsError);
    }
    if (!result.modelError.empty()) {
        row.errors.push_back("the game can't load the map (the map isn't written): " + result.modelError);
    }
    if (result.roundTrip && !checksPassed(result.roundTrip->checks)) {
        row.errors.push_back("the converted script failed the converter's checks");
        const std::vector<std::string>& problems = result.roundTrip->checks.checkProblems;
        row.errors.insert(row.errors.end(), problems.begin(), problems.begin() + std::min<size_t>(problems.size(), 8));
    }
    row.errors.insert(row.errors.end(), portraitConflicts.begin(), portraitConflicts.end());
    for (const ExitRename& exit : result.renamedExits) row.exits.emplace_back(exit.from, exit.to);
    row.notes = result.warnings;
    run.names.insert(result.names.begin(), result.names.end());
    const std::string& changer = result.output.empty() ? row.name : result.output;
    for (const std::string& change : result.thingDbEdits) run.runTimeChanges[change].push_back(changer);
    if (result.keptPlain && result.inputScript) {
        row.functions = row.plainFunctions = result.inputScript->functions.size();
    }
    if (result.conversion) {
        const ConversionTally& tally = result.conversion->tally;
        row.functions = tally.functions;
        row.plainFunctions = tally.keptFunctions;
        row.deadFunctions = tally.deadStubs.size();
        row.texts = tally.languageTexts.size();
        row.overrides = tally.overrides;
        row.conversionNotes = tally.warnings;
        for (const auto& [name, count] : tally.luauNames) run.engineCalls[name] += count;
    }
    row.failed = !row.errors.empty();
    if (row.failed) {
        row.status = "FAILED";
        ++report.failed;
        report.errors.push_back(row.name + ": " + row.errors.front());
    } else {
        row.status = result.converted ? "converted" : result.keptPlain ? "kept (plain)" : "converted (no script)";
        ++report.converted;
    }
    report.overridesApplied += row.overrides.size();
    run.stubsText += mapTodoText(result);
}

int runConversion(const Options& options, const fs::path& programDir, const Rules& rules,
                  const nox::things::ThingDb& things, const std::vector<fs::path>& mapFiles,
                  const std::set<std::string>& missingStockMaps, const fs::path& modTemplate, const ModLayout& layout,
                  const Sink& sink) {
    (void)programDir;
    RunKeeping run;
    RunReport& report = run.report;
    const fs::path exportFolder = sink.result != nullptr && !sink.result->outputFolder.empty()
                                      ? sink.result->outputFolder
                                      : layout.report.parent_path();
    report.outputFolder = exportFolder;
    report.modFolder = exportFolder / "mods" / kModName;
    run.exportFolder = layout.folder;
    report.gameFolder = options.gameDir;
    report.mapsFolders = options.mapsFolders;
    report.date = localTimeText("%Y-%m-%d %H:%M");
    report.knownStubsListed = !rules.knownStubs.empty();
    report.sourceMapsListed = rules.hasSourceMaps;
    sink.print("vardun_conv: %zu maps -> \"%s\"\n", mapFiles.size(), nox::pathToUtf8(exportFolder).c_str());

    run.releaseFolder = releaseFolder(options);
    RunResult scratch;
    report.sourceMaps = compareSourceMaps(rules, mapFiles, run.releaseFolder, sink.result ? *sink.result : scratch);
    sink.write(reportSourceMaps(report, 12) + "\n");
    run.stubsText = std::string(kStubsListHeader);

    RunOutputs outputs(things);
    std::map<std::string, fs::path> seen;
    for (size_t i = 0; i < mapFiles.size(); ++i) {
        const fs::path& file = mapFiles[i];
        MapReport row;
        row.name = nox::pathToUtf8(file.stem());
        row.sourcePath = file;
        sink.print("\r  [%2zu/%2zu] %-24s", i + 1, mapFiles.size(), tsvField(row.name).c_str());
        const auto [first, added] = seen.try_emplace(asciiLower(row.name), file);
        if (!added) {
            report.notes.push_back("Skipped a second " + row.name + ": \"" + nox::pathToUtf8(file) +
                                   "\" (the first: \"" + nox::pathToUtf8(first->second) + "\") / 같은 이름의 맵을 건너뜀");
            continue;
        }
        MapResult result;
        try {
            result = convertMap(file, things, rules);
        } catch (const std::exception& e) {
            result.source = row.name;
            result.error = e.what();
        }
        row.issues = mapIssues(result, rules);
        if (result.unlisted) {
            if (!row.issues.empty()) {
                MapIssue& issue = row.issues.front();
                if (isConverterOutput(rules.maps, row.name)) {
                    issue.kind = 4;
                    issue.detail = "already a converted map (an output of this tool)";
                } else if (issue.kind == 4) {
                    issue.detail = "not a Vardun Skarl map (not in rules/maps.tsv, and without the pack's script "
                                   "library)";
                }
            }
            if (!row.issues.empty() && isNewItem(row.issues.front())) {
                row.status = "NOT converted";
                ++report.notConverted;
            } else {
                row.status = "skipped";
                ++report.skipped;
            }
            report.maps.push_back(std::move(row));
            continue;
        }
        row.output = result.output;
        if (!result.error.empty()) {
            row.status = "FAILED";
            row.failed = true;
            row.errors.push_back(result.error);
            report.errors.push_back(row.name + ": " + result.error);
            ++report.failed;
            report.maps.push_back(std::move(row));
            continue;
        }
        std::string writeError;
        try {
            writeError = writeMapOutputs(result, things, layout, outputs);
        } catch (const std::exception& e) {
            writeError = e.what();
        }
        recordConvertedMap(run, row, result, writeError, outputs.takeConflicts());
        report.maps.push_back(std::move(row));
    }
    return finishRun(run, options, rules, things, missingStockMaps, modTemplate, sink);
}

} // namespace vd
