/*
 * Closes a run once its maps have been dealt with: finishRun completes the report, writes the
 * report and patch files, prints the summary, hands the outcome to the caller and picks the return
 * value. Files, log, result and return value all draw on the same RunReport, so whatever adds an
 * error or a new item must come before the first of them. The functions before it only word single
 * lines for that report.
 */
#include "tools/vardun_conv/driver/run_end.h"

#include <limits>
#include <stdexcept>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/datadiff/compare_release.h"
#include "tools/vardun_conv/datadiff/data_diff_text.h"
#include "tools/vardun_conv/driver/handler_check.h"
#include "tools/vardun_conv/driver/map_issues.h"
#include "tools/vardun_conv/driver/report_html.h"
#include "tools/vardun_conv/driver/report_text.h"

namespace vd {

namespace fs = std::filesystem;

// Adds the type's name after the number that opens the parenthesis: if the third type is called
// Crate, "f(3, 5)" becomes "f(3 Crate, 5)". A text without a parenthesis, without a number there
// or with a number outside the list comes back unchanged.
std::string nameRunTimeChange(const std::string& change, const nox::things::ThingDb& things) {
    const size_t open = change.find('(');
    if (open == std::string::npos) return change;
    const size_t close = change.find_first_of(",)", open + 1);
    if (close == std::string::npos) return change;
    size_t i = open + 1;
    while (i < close && change[i] == ' ') ++i;
    uint64_t number = 0;
    bool digits = false;
    for (; i < close && change[i] >= '0' && change[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(change[i] - '0');
        // Tests before multiplying, as an unsigned overflow would wrap round to a small number and
        // name the wrong type. For example, 1844674407370955161 may still take the digit 5, which
        // gives the largest 64-bit value, but not a 6.
        if (number > (std::numeric_limits<uint64_t>::max() - digit) / 10) return change; // too large: kept
        number = number * 10 + digit;
        digits = true;
    }
    // The numbers count from 1 and the list from 0, so 0 is refused and the last valid number
    // equals the list's size.
    if (!digits || number < 1 || number > things.types.size()) return change;
    return change.substr(0, close) + " " + things.types[number - 1].name + change.substr(close);
}

std::string runTimeChangeLine(const std::string& change, const std::vector<std::string>& maps,
                              const nox::things::ThingDb& things) {
    std::string text = nameRunTimeChange(change, things) + " in ";
    for (size_t i = 0; i < maps.size(); ++i) text += (i == 0 ? "" : ", ") + maps[i];
    // tsvField is applied to the joined text, so a line break in a type or map name can't split
    // the line either.
    return tsvField(text);
}

std::string noMapInModText(const RunReport& report, const Rules& rules) {
    // With no rows in the rules the counts below would not tell the user why, so this cause is
    // named on its own.
    if (rules.maps.empty()) {
        return "no map is in the mod: rules/maps.tsv has no row, so every map given was skipped / 모드에 맵이 "
               "없습니다. rules/maps.tsv에 행이 없어 모든 맵을 건너뛰었습니다";
    }
    const std::string given = std::to_string(report.maps.size());
    const std::string failed = std::to_string(report.failed);
    const std::string notConverted = std::to_string(report.notConverted);
    const std::string skipped = std::to_string(report.skipped);
    uint64_t stock = 0;
    // Adds 1 for each stock map that was neither skipped nor failed; those two groups have their
    // own numbers in the sentence and would be counted twice.
    for (const MapReport& map : report.maps) stock += map.stock && map.status != "skipped" && !map.failed;
    const std::string game = stock == 0 ? "" : ", " + std::to_string(stock) + " the game's own (stock rows)";
    const std::string gameKorean = stock == 0 ? "" : ", 게임 자체 맵(stock 행) " + std::to_string(stock) + "개";
    return "no map is in the mod: of the " + given + " maps given, " + failed + " failed, " + notConverted +
           " were not converted and " + skipped + " were skipped" + game + " (see the map table) / 모드에 맵이 없습니다. 주어진 맵 " +
           given + "개 중 실패 " + failed + "개, 변환하지 않음 " + notConverted + "개, 건너뜀 " + skipped +
           "개" + gameKorean + "입니다(맵 표 참고)";
}

// Returns 1 if there is any error, otherwise 3 if there are new items, otherwise 0. Problems met
// in the checks become errors in the report instead of ending the run, so the reports still get
// written.
int finishRun(RunKeeping& run, const Options& options, const Rules& rules, const nox::things::ThingDb& things,
              const std::set<std::string>& missingStockMaps, const fs::path& modTemplate, const Sink& sink) {
    RunReport& report = run.report;
    // Checked before anything else, since every file written below is given this folder.
    if (run.exportFolder == nullptr) throw std::logic_error("the export folder is not open");
    // Returns to the start of the line, writes over 60 columns and returns again, so the next text
    // doesn't mix with what stood on that line.
    sink.print("\r%60s\r", "");

    // Stock maps found nowhere.
    const std::string stockMaps = tsvField(nox::pathToUtf8(options.stockMaps));
    for (const std::string& name : missingStockMaps) {
        report.errors.push_back(
            name + " is missing: it isn't in your maps folder nor in the game's maps folder \"" + stockMaps + "\" (" +
            name + "\\" + name +
            ".map), so it isn't in the mod and the campaign's exits to it lead nowhere; give --stock-maps \"<the Nox "
            "maps folder>\" / " +
            name +
            " 맵이 없습니다. 맵 폴더에도, 게임의 maps 폴더에도 없어 모드에 포함되지 않았고 이 맵으로 가는 출구는 "
            "작동하지 않습니다. --stock-maps \"<Nox maps 폴더>\"로 지정하세요");
    }

    // The mod's handlers for the engine calls the maps make.
    try {
        // An exception here costs only this check: it is noted as an error and the run goes on to
        // its reports.
        const HandlerCheck check = checkMapCallHandlers(run.engineCalls, scanMapCallHandlers(modTemplate), rules);
        for (const std::string& name : check.withoutHandler) {
            report.errors.push_back("the mod has no handler for " + name + " (a converter rules error)");
        }
        for (const std::string& name : check.withoutInterim) {
            report.errors.push_back("the mod has no interim handler for " + name + " (a converter rules error)");
        }
    } catch (const std::exception& e) {
        report.errors.push_back(std::string("the mod's handlers could not be checked: ") + e.what());
    }

    // A mod without any map is no success, whatever became of each map: said, with why.
    if (mapsInMod(report) == 0) report.errors.push_back(noMapInModText(report, rules));

    // NEW items and known stubs.
    for (const MapReport& row : report.maps) {
        for (const MapIssue& issue : row.issues) {
            // New items are copied into one list for the whole run. A map with three known stubs
            // adds three to knownStubs, while its name is noted so that the summary can tell the
            // number of maps.
            if (isNewItem(issue)) {
                report.newItems.push_back(makeNewItem(issue));
            } else if (issue.kind == 3) {
                ++report.knownStubs;
                report.knownChanged += issue.changedSinceList ? 1 : 0;
                report.mapsWithKnownStubs.insert(row.name);
            }
        }
    }

    writeTextFile(report.outputFolder / "report" / "stubs.tsv", run.stubsText, false, run.exportFolder);

    // The release's own data files against the game's.
    try {
        report.dataDiff = compareReleaseData(run.releaseFolder, options.gameDir, rules.modifiersPatch);
        markNamedRecords(report.dataDiff, run.names);
    } catch (const std::exception& e) {
        // Drops what was filled in before the failure. The empty release folder then makes the
        // summary and the HTML page leave out the comparison instead of showing half of it.
        report.dataDiff = DataDiff{};
        report.errors.push_back(std::string("the release's data files could not be compared: ") + e.what());
    }
    DataDiff& diff = report.dataDiff;
    // Stands after the catch, so the changes the maps make at run time are kept even if the
    // comparison failed and its data was reset.
    for (const auto& [change, maps] : run.runTimeChanges) {
        diff.runTimeChanges.push_back(runTimeChangeLine(change, maps, things));
    }
    for (const std::string& error : diff.errors) report.errors.push_back("the release's data files: " + error);
    // A modifier patch can exist without a release folder, and it has to be written in that case
    // too.
    if (!diff.releaseFolder.empty() || !diff.modifierPatch.empty()) {
        // Patches that don't apply are not written into the mod at all; data_diff.txt is still
        // written, so the user can look at the differences.
        if (!diff.applyError.empty()) {
            report.errors.push_back(
                "the release's data files: the mod's data\\ patches don't apply over the game folder's files: " +
                diff.applyError);
        } else {
            if (!diff.thingPatch.empty()) {
                writeTextFile(report.modFolder / "data" / "thing.patch", diff.thingPatch, false, run.exportFolder);
            }
            if (!diff.modifierPatch.empty()) {
                writeTextFile(report.modFolder / "data" / "modifier.patch", diff.modifierPatch, false,
                              run.exportFolder);
            }
        }
        writeTextFile(report.outputFolder / "report" / "data_diff.txt", nox::shownLines(dataDiffHeader(report) + dataDiffText(diff)),
                      false, run.exportFolder);
    }

    // From here on nothing may be added to the errors or new items: the files, the log and the
    // result would no longer agree.
    writeTextFile(report.outputFolder / "REPORT.txt", reportText(report), true, run.exportFolder);
    writeTextFile(report.outputFolder / "REPORT.html", writeReportHtml(report), false, run.exportFolder);

    const std::string box = reportWarningBox(report);
    const std::string summary = reportSummary(report) + reportMapTable(report);
    // The texts are passed as arguments, not as the format, so a '%' in a map's name is printed as
    // it is.
    sink.print("%s%s", box.c_str(), summary.c_str());
    // Said once more at the very end, because the summary and the table follow the big warning and
    // may push it out of view.
    if (!report.newItems.empty()) {
        const std::string bar = reportBar();
        sink.print("\n%s\n!! %zu NEW item(s): see the WARNING above (and REPORT.html). / 새 항목 %zu개: 위의 "
                   "경고(및 REPORT.html)를 확인하세요.\n%s\n",
                   bar.c_str(), report.newItems.size(), report.newItems.size(), bar.c_str());
    }
    // The result is optional; a caller that gave none gets only the return value.
    if (sink.result != nullptr) {
        RunResult& result = *sink.result;
        result.newItems = report.newItems;
        result.errors = report.errors;
        result.converted = report.converted;
        result.failed = report.failed;
        result.notConverted = report.notConverted;
        result.skipped = report.skipped;
        result.knownStubs = report.knownStubs;
    }
    // Errors outrank new items: a run with both returns 1, and the new items are then seen only in
    // the reports and the result.
    if (!report.errors.empty()) return 1;
    return report.newItems.empty() ? 0 : 3;
}

} // namespace vd
