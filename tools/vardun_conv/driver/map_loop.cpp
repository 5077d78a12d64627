/*
 * Drives a run over its list of map files, one map at a time. runConversion sets up the report,
 * then converts each file, derives its issues, writes its outputs and has recordConvertedMap turn
 * the outcome into a report row and add it to the run's totals. A failing map becomes a row with
 * its errors and doesn't stop the others. RunKeeping gathers what the maps have in common, such as
 * names, engine calls and stub lines, and finishRun gets it after the last map and gives the exit
 * code.
 */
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

// A single failed check marks the map as FAILED in recordConvertedMap, but doesn't by itself count
// as a reason for the map not being in the mod.
bool checksPassed(const CheckResult& c) {
    return c.noMemoryBuiltins && c.indicesKept && c.checkClean && c.recompileIdentical;
}

namespace {

// What the user can do about a map the mod doesn't have, in English and in Korean.
struct WhatToDo {
    // Views of string literals, so the constants below own no memory; notInMod copies them into
    // the report's own strings.
    std::string_view english, korean;
};
constexpr WhatToDo kFixTheMap = {"fix the map in the map editor (the game can't load it as it is), then convert again",
                                 "맵 편집기에서 맵을 고친 뒤(지금 상태로는 게임이 읽을 수 없습니다) 다시 변환하세요"};
constexpr WhatToDo kFixTheScript = {"fix the map's script (it names a string, function or variable that it lacks), "
                                    "or send us the report",
                                    "맵 스크립트를 고치거나(없는 문자열, 함수나 변수를 가리킵니다) 보고서를 보내 주세요"};
constexpr WhatToDo kUnlowered = {"send us the report (the map's script uses a memory trick or code that the converter "
                                 "can't turn into the mod's code yet; the map itself may be fine)",
                                 "보고서를 보내 주세요(맵 스크립트가 변환기가 아직 모드의 코드로 바꾸지 못하는 메모리 "
                                 "트릭이나 코드를 씁니다. 맵 자체는 문제가 없을 수 있습니다)"};
constexpr WhatToDo kConverterFault = {"send us the report (the converter broke code of this map's script that was "
                                      "right: the converter's fault, not the map's)",
                                      "보고서를 보내 주세요(변환기가 이 맵 스크립트의 올바른 코드를 망가뜨렸습니다. 맵이 "
                                      "아니라 변환기의 잘못입니다)"};
constexpr WhatToDo kWriteAgain = {"make room in the export folder (or choose another with --out), then convert again",
                                  "출력 폴더에 쓸 수 있게 한 뒤(또는 --out으로 다른 폴더를 지정한 뒤) 다시 변환하세요"};
constexpr WhatToDo kFixTheRule = {"fix the map's row in rules/maps.tsv (a rule), then convert again",
                                  "rules/maps.tsv의 이 맵 행(규칙)을 고친 뒤 다시 변환하세요"};
constexpr WhatToDo kAddTheRule = {"add the map's row to rules/maps.tsv (a rule), or send us the report",
                                  "rules/maps.tsv에 이 맵의 행(규칙)을 추가하거나 보고서를 보내 주세요"};
constexpr WhatToDo kSendTheReport = {"fix the map, or send us the report", "맵을 고치거나 보고서를 보내 주세요"};
constexpr WhatToDo kRebuild = {"send us the report (the converter can't rebuild this map's script whole yet)",
                               "보고서를 보내 주세요(변환기가 아직 이 맵의 스크립트를 온전히 다시 만들 수 없습니다)"};

// The values are given by position: the reason, then the English and then the Korean advice.
NotInMod notInMod(std::string reason, const WhatToDo& what) {
    return {std::move(reason), std::string(what.english), std::string(what.korean)};
}

// What the user can do about a failure of this kind.
const WhatToDo& advice(FailureKind kind) {
    switch (kind) {
    case FailureKind::Rules: return kFixTheRule;
    case FailureKind::Map: return kFixTheMap;
    case FailureKind::ScriptLacks: return kFixTheScript;
    case FailureKind::Rebuild: return kRebuild;
    case FailureKind::Unlowered: return kUnlowered;
    case FailureKind::Converter: return kConverterFault;
    // Kinds without a case of their own get the general advice, so a new FailureKind still has
    // something to tell the user.
    default: return kSendTheReport;
    }
}

} // namespace

// Expects a row that has no errors or notInMod entries yet, since the status and the written flag
// below are read from those two lists. runConversion calls it for maps that converted without an
// error; unlisted and failed ones get their rows there.
void recordConvertedMap(RunKeeping& run, MapReport& row, const MapResult& result, const std::string& writeError,
                        const std::vector<std::string>& portraitConflicts) {
    RunReport& report = run.report;
    if (!writeError.empty()) {
        row.errors.push_back("the map could not be written: " + writeError);
        row.notInMod.push_back(notInMod(row.errors.back(), kWriteAgain));
    }
    // Each reason goes into both lists: errors makes the map count as failed, and notInMod says
    // that the mod lacks it and what to do about that.
    for (const MapFault& reason : notWrittenReasons(result)) {
        row.errors.push_back(reason.text);
        row.notInMod.push_back(notInMod(reason.text, advice(reason.kind)));
    }
    // Taken from notInMod and not from errors. A map with failed checks or portrait conflicts is
    // therefore reported as FAILED, while its engine calls and stubs still count as part of the
    // mod.
    const bool written = row.notInMod.empty();
    if (result.roundTrip && !checksPassed(result.roundTrip->checks)) {
        row.errors.push_back("the converted script failed the converter's checks");
        // The decompiler's refusal stands once, as the reason the map isn't written.
        std::vector<std::string> problems = result.roundTrip->checks.checkProblems;
        std::erase(problems, "decompile: " + result.roundTrip->refusal);
        // At most 8 problems are copied: of 11 the first 8 stand in the row, of 3 all of them.
        row.errors.insert(row.errors.end(), problems.begin(), problems.begin() + std::min<size_t>(problems.size(), 8));
    }
    // Conflicts are errors too, so a single one turns the row into FAILED.
    row.errors.insert(row.errors.end(), portraitConflicts.begin(), portraitConflicts.end());
    for (const ExitRename& exit : result.renamedExits) row.exits.emplace_back(exit.from, exit.to);
    row.notes = result.warnings;
    run.names.insert(result.names.begin(), result.names.end());
    // The output name is the one the map goes by in the mod; the file's own name stands in when
    // the result gives none.
    const std::string& changer = result.output.empty() ? row.name : result.output;
    for (const std::string& change : result.thingDbEdits) run.runTimeChanges[change].push_back(changer);
    // A map kept plain counts all its functions as plain: with 40 in the script, both numbers are
    // 40. If there is a conversion as well, its tally replaces both below.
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
        // Only a map in the mod makes its engine calls there.
        if (written) {
            for (const auto& [name, count] : tally.luauNames) run.engineCalls[name] += count;
        }
    }
    // Must come after the last error is added, because the status and the run's counters follow
    // from it.
    row.failed = !row.errors.empty();
    if (row.failed) {
        row.status = "FAILED";
        ++report.failed;
        // The run's list gets only the first error of the map; the row keeps them all.
        report.errors.push_back(row.name + ": " + row.errors.front());
    } else {
        row.status = result.converted ? "converted" : result.keptPlain ? "kept (plain)" : "converted (no script)";
        ++report.converted;
    }
    report.overridesApplied += row.overrides.size();
    if (written) {
        // A stub whose name stubs.tsv can't hold is left out of that list with a note (each
        // refusal once, with the number of stubs it leaves out): the map itself is in the mod.
        std::vector<std::string> unlisted;
        // Passing the list makes a name that can't be written leave out its own line, where
        // without it the exception would end the run's map loop.
        run.stubsText += mapTodoText(result, &unlisted);
        std::vector<std::pair<std::string, size_t>> leftOut;
        // Equal refusals are counted in the order they first came: A, B, A gives A with 2 stubs
        // and B with 1. A linear search is enough to keep that order, which a sorted map would
        // lose.
        for (const std::string& refusal : unlisted) {
            const auto same = std::find_if(leftOut.begin(), leftOut.end(),
                                           [&](const auto& entry) { return entry.first == refusal; });
            if (same == leftOut.end()) {
                leftOut.emplace_back(refusal, 1);
            } else {
                ++same->second;
            }
        }
        for (const auto& [refusal, count] : leftOut) {
            report.notes.push_back("report/stubs.tsv: " + refusal + " (" + std::to_string(count) +
                                   (count == 1 ? " stub" : " stubs") +
                                   " left out of the list) / 목록에 쓸 수 없는 이름이라 stubs.tsv에서 뺐습니다");
        }
    }
}

int runConversion(const Options& options, const fs::path& programDir, const Rules& rules,
                  const nox::things::ThingDb& things, const std::vector<fs::path>& mapFiles,
                  const std::set<std::string>& missingStockMaps, const fs::path& modTemplate, const ModLayout& layout,
                  const Sink& sink) {
    (void)programDir;
    RunKeeping run;
    RunReport& report = run.report;
    // A caller that gives a result with an output folder decides the name shown in the report;
    // otherwise it is the folder above the report folder.
    const fs::path exportFolder = sink.result != nullptr && !sink.result->outputFolder.empty()
                                      ? sink.result->outputFolder
                                      : layout.report.parent_path();
    report.outputFolder = exportFolder;
    report.modFolder = exportFolder / "mods" / kModName;
    // A plain pointer to the folder the layout holds open, so the layout has to outlive finishRun.
    run.exportFolder = layout.folder;
    report.gameFolder = options.gameDir;
    report.mapsFolders = options.mapsFolders;
    report.date = localTimeText("%Y-%m-%d %H:%M");
    report.knownStubsListed = !rules.knownStubs.empty();
    report.sourceMapsListed = rules.hasSourceMaps;
    sink.print("vardun_conv: %zu maps -> \"%s\"\n", mapFiles.size(), tsvField(nox::pathToUtf8(exportFolder)).c_str());

    run.releaseFolder = releaseFolder(options);
    // Gives compareSourceMaps a place to record into when the caller passed no result; what lands
    // here is dropped.
    RunResult scratch;
    report.sourceMaps = compareSourceMaps(rules, mapFiles, run.releaseFolder, sink.result ? *sink.result : scratch);
    sink.write(reportSourceMaps(report, 12) + "\n");
    // The header has to be in place before the loop, since recordConvertedMap only appends to this
    // text.
    run.stubsText = std::string(kStubsListHeader);

    // One object for all maps of the run, as portrait conflicts are collected in it while the maps
    // are written.
    RunOutputs outputs(things);
    std::map<std::string, fs::path> seen;
    for (size_t i = 0; i < mapFiles.size(); ++i) {
        const fs::path& file = mapFiles[i];
        MapReport row;
        row.name = nox::pathToUtf8(file.stem());
        row.sourcePath = file;
        const MapRule* rule = rules.findMap(row.name);
        row.stock = rule != nullptr && rule->stock;
        // The carriage return lets each map overwrite the line of the one before it, and the
        // padding to 24 characters wipes the rest of a longer name.
        sink.print("\r  [%2zu/%2zu] %-24s", i + 1, mapFiles.size(), tsvField(row.name).c_str());
        // The key is the lower-cased stem, so "Arena.map" and "old/ARENA.map" are the same map.
        // try_emplace keeps the file that came first, which makes the order of mapFiles decide
        // which one is converted.
        const auto [first, added] = seen.try_emplace(asciiLower(row.name), file);
        if (!added) {
            report.notes.push_back("Skipped a second " + row.name + ": \"" + nox::pathToUtf8(file) +
                                   "\" (the first: \"" + nox::pathToUtf8(first->second) + "\") / 같은 이름의 맵을 건너뜀");
            // A skipped duplicate leaves a note, but no row and no count.
            continue;
        }
        MapResult result;
        try {
            result = convertMap(file, things, rules);
        } catch (const std::exception& e) {
            // An exception is turned into an ordinary failed result. The assignment never took
            // place, so result is still empty here and needs its map name for the report.
            result.source = row.name;
            result.error = e.what();
        }
        row.issues = mapIssues(result, rules);
        if (result.unlisted) {
            if (!row.issues.empty()) {
                MapIssue& issue = row.issues.front();
                // Checked before the kind is used: one of this tool's own outputs must not be
                // reported as a new map, even if it holds enough library routines to have been
                // given kind 2.
                if (isConverterOutput(rules, row.name)) {
                    issue.kind = 4;
                    issue.detail = "already a converted map (an output of this tool)";
                } else if (issue.kind == 4) {
                    issue.detail = "not a Vardun Skarl map (not in rules/maps.tsv, and without the pack's script "
                                   "library)";
                }
            }
            // After the changes above, kind 2 means a new map that needs a rule, and kind 4 one
            // that is passed over without a warning.
            if (!row.issues.empty() && isNewItem(row.issues.front())) {
                row.status = "NOT converted";
                row.notInMod.push_back(notInMod(makeNewItem(row.issues.front()).reasonEnglish, kAddTheRule));
                ++report.notConverted;
            } else {
                row.status = "skipped";
                ++report.skipped;
            }
            report.maps.push_back(std::move(row));
            continue;
        }
        row.output = result.output;
        // Nothing is written for a failed conversion, and its row is completed here without
        // recordConvertedMap, so it adds no names, engine calls or stub lines to the run.
        if (!result.error.empty()) {
            row.status = "FAILED";
            row.failed = true;
            row.errors.push_back(result.error);
            row.notInMod.push_back(notInMod(result.error, advice(result.errorKind)));
            report.errors.push_back(row.name + ": " + result.error);
            ++report.failed;
            report.maps.push_back(std::move(row));
            continue;
        }
        std::string writeError;
        try {
            // A failure can come back as text or as an exception; both end up in writeError, so
            // that recordConvertedMap deals with them in one place.
            writeError = writeMapOutputs(result, things, layout, outputs);
        } catch (const std::exception& e) {
            writeError = e.what();
        }
        // The conflicts are taken after each map's write, even a failed one, so that they are
        // charged to this map and not to the next.
        recordConvertedMap(run, row, result, writeError, outputs.takeConflicts());
        report.maps.push_back(std::move(row));
    }
    // Runs even when maps failed, or when there were none, as the report and the exit code are
    // still due.
    return finishRun(run, options, rules, things, missingStockMaps, modTemplate, sink);
}

} // namespace vd
