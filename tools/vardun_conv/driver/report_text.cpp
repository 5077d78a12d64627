/*
 * Composes the plain-text report from pieces that each return a string and leave the report
 * unchanged. reportText joins them for REPORT.txt, finishRun prints the box, the summary and the
 * table to the log, and the HTML page reuses the explanations, the summary and the issue counts. A
 * piece brings its own line ends and blank lines, so the pieces can be joined directly and an
 * empty one leaves no gap. The report's counts, errors and new items must be filled in before any
 * of them is called.
 */
#include "tools/vardun_conv/driver/report_text.h"

#include <algorithm>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/datadiff/data_diff_text.h"
#include "tools/vardun_conv/driver/report_address.h"
#include "tools/vardun_conv/driver/report_details.h"
#include "tools/vardun_conv/driver/sink.h"

namespace vd {

namespace {

std::string n(uint64_t value) { return std::to_string(value); }

} // namespace

std::string warningExplanationEnglish() {
    // The line ends are part of the layout: boxLines puts its "##  " before each of these lines,
    // so a line made longer here makes the box wider too.
    return std::string("The maps below have map-specific code that no conversion rule, body or override covers, or an\n"
                       "override that no longer matches its function. This code will NOT work in Orvane until it gets "
                       "a\n"
                       "rule or an override. Each such function is stubbed out (it does nothing and logs its name "
                       "once),\n"
                       "so it can't half-work. Please send us the report through ") +
           kReportAddress + "\n(see README.txt).";
}

std::string warningExplanationKorean() {
    return std::string("아래 맵에는 변환 규칙, 본문(body), 오버라이드 중 어느 것으로도 처리되지 않는 맵 전용 코드가 "
                       "있거나,\n"
                       "더 이상 해당 함수와 맞지 않는 오버라이드가 있습니다. 이 코드는 규칙이나 오버라이드가 "
                       "추가되기\n"
                       "전까지 Orvane에서 작동하지 않습니다. 이런 함수는 모두 스텁으로 대체되어, 아무 동작도 하지 "
                       "않고\n"
                       "처음 한 번 이름만 로그에 남깁니다. 따라서 일부만 작동하는 일은 없습니다.\n"
                       "보고서를 ") +
           kReportAddress + " 를 통해 보내 주세요(README.txt 참고).";
}

std::string reportBar() { return std::string(78, '#'); }

// Kinds 0 to 2 are new, kind 3 is a known stub, and other kinds are in neither count: issues of
// kinds 0, 3, 4 and 2 give 2 new and 1 known. Both the text table and the HTML table take their
// numbers from these two functions.
size_t newIssueCount(const MapReport& map) {
    return static_cast<size_t>(
        std::count_if(map.issues.begin(), map.issues.end(), [](const MapIssue& i) { return i.kind <= 2; }));
}

size_t knownStubCount(const MapReport& map) {
    return static_cast<size_t>(
        std::count_if(map.issues.begin(), map.issues.end(), [](const MapIssue& i) { return i.kind == 3; }));
}

std::string reportHeader(const RunReport& report) {
    std::string out = "Vardun Skarl -> Orvane: conversion report (" + report.date + ")\n";
    out += "Vardun Skarl -> Orvane: 변환 보고서 (" + report.date + ")\n";
    out += "Maps from / 입력 맵:";
    // Each folder brings its own leading blank and quotes, so several folders stay apart on the
    // one line.
    for (const auto& folder : report.mapsFolders) out += " \"" + tsvField(nox::pathToUtf8(folder)) + "\"";
    out += "\nGame folder (read only) / 게임 폴더(읽기 전용): \"" + tsvField(nox::pathToUtf8(report.gameFolder)) + "\"\n";
    out += reportSourceMaps(report, kNoLimit);
    return out;
}

// Takes the text line by line: "a\n\nb\n" gives "##  a", "##  " and "##  b". An empty text adds
// nothing.
void boxLines(std::string& out, std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line end runs to the end of the text; start then lands one past
        // the end and the loop stops.
        if (end == std::string_view::npos) end = text.size();
        out += "##  ";
        out += text.substr(start, end - start);
        out += "\n";
        start = end + 1;
    }
}

std::string reportWarningBox(const RunReport& report) {
    // The empty string lets callers join or print the result without asking first whether there
    // are new items.
    if (report.newItems.empty()) return "";
    const std::string bar = reportBar();
    std::string out = "\n" + bar + "\n" + bar + "\n##\n";
    out += "##  " + std::string(kWarningTitleEnglish) + "\n##  " + std::string(kWarningTitleKorean) + "\n##\n";
    boxLines(out, warningExplanationEnglish());
    out += "##\n";
    boxLines(out, warningExplanationKorean());
    out += "##\n" + bar + "\n";
    for (const NewItem& item : report.newItems) {
        // The items keep the order of report.newItems, which finishRun fills map by map.
        out += "##  >> " + tsvField(item.map) + "  " + tsvField(item.function) + "\n";
        out += "##       " + item.reasonEnglish + "\n";
        out += "##       " + item.reasonKorean + "\n";
        if (!item.hash.empty()) out += "##       (" + tsvField(item.hash) + ")\n";
    }
    out += bar + "\n" + bar + "\n";
    return out;
}

// Ends the log and also stands in the HTML page. Its later parts point back to earlier ones ("the
// error above", "NOT in the mod, above"), so the errors and the missing maps must stay before the
// advice on playing.
std::string reportSummary(const RunReport& r) {
    std::string out;
    if (!r.errors.empty()) {
        out += "\nERRORS (please send us the report) / 오류 (보고서를 보내 주세요):\n";
        for (const std::string& error : r.errors) out += "  - " + tsvField(error) + "\n";
    }
    // Does two jobs: while it is empty the heading hasn't been written yet, and at the end its
    // names decide which advice on playing is given. The names are stored as tsvField writes them,
    // so they can be joined later as they are.
    std::vector<std::string> missing; // the maps the mod doesn't have
    for (const MapReport& map : r.maps) {
        if (map.notInMod.empty()) continue;
        if (missing.empty()) out += "\n" + std::string(kNotInModHeading) + ":\n";
        missing.push_back(tsvField(map.name));
        // Holds the last advice written for this map, so entries in a row with the same advice
        // show it once: A, A, B prints A and B, while A, B, A prints all three. Only the English
        // text is compared; the Korean one goes with it. An entry without advice as the first one
        // prints just its reason.
        std::string advised;
        for (const NotInMod& entry : map.notInMod) {
            out += "  - " + missing.back() + ": " + tsvField(entry.reason) + "\n";
            if (entry.whatToDoEnglish == advised) continue;
            out += "      " + std::string(kWhatToDoEnglish) + entry.whatToDoEnglish + "\n";
            out += "      " + std::string(kWhatToDoKorean) + entry.whatToDoKorean + "\n";
            advised = entry.whatToDoEnglish;
        }
    }
    out += "\n" + n(r.converted) + " maps converted, " + n(r.failed) + " failed, " + n(r.notConverted) +
           " not converted, " + n(r.skipped) + " skipped; " + n(r.overridesApplied) + " overrides applied; " +
           n(r.newItems.size()) + " NEW things (the big warning).\n";
    out += "변환된 맵 " + n(r.converted) + "개, 실패 " + n(r.failed) + "개, 변환하지 않음 " + n(r.notConverted) +
           "개, 건너뜀 " + n(r.skipped) + "개; 적용된 오버라이드 " + n(r.overridesApplied) + "개; 새 항목(큰 경고) " +
           n(r.newItems.size()) + "개.\n";
    // With no known stubs the notice is left out in both languages. The changed ones are part of
    // the known stubs, not an addition to them.
    if (r.knownStubs != 0) {
        const std::string maps = n(r.mapsWithKnownStubs.size());
        out += "\nNotice: " + n(r.knownStubs) + " known stubs in " + maps +
               " maps. They are already on our list and wait for Orvane features or rules; each does nothing and "
               "logs its name once.";
        if (r.knownChanged != 0) out += " " + n(r.knownChanged) + " of them have changed code since the list was made.";
        out += " The list per map is in REPORT.txt.\n";
        out += "알림: 이미 알려진 스텁 " + n(r.knownStubs) + "개(맵 " + maps +
               "개). 이미 목록에 있는 함수로, Orvane 기능이나 규칙을 기다리고 있습니다. 각각 아무 동작도 하지 않고 "
               "처음 한 번 이름만 로그에 남깁니다.";
        if (r.knownChanged != 0) out += " 그중 " + n(r.knownChanged) + "개는 목록 작성 이후 코드가 바뀌었습니다.";
        out += " 맵별 목록은 REPORT.txt에 있습니다.\n";
    }
    if (!r.knownStubsListed) {
        out += "(No known_stubs.tsv in the rules: every stub counts as new. / rules에 known_stubs.tsv가 없어 모든 "
               "스텁을 새 항목으로 봅니다.)\n";
    }
    for (const std::string& note : r.notes) out += tsvField(note) + "\n";
    const DataDiff& d = r.dataDiff;
    if (!d.releaseFolder.empty()) {
        // Indexed by the record's kind, in the order of the sentence below: added, changed,
        // removed. The remainder keeps the index inside the three counters.
        uint64_t kinds[3] = {0, 0, 0};
        uint64_t named = 0;
        for (const DiffRecord& record : d.records) {
            ++kinds[static_cast<size_t>(record.kind) % 3];
            // Counted over all three kinds, though the sentence below puts the number next to the
            // removed ones.
            if (record.namedByMaps) ++named;
        }
        out += "\nYour own data files (thing.bin, modifier.bin in \"" + tsvField(nox::pathToUtf8(d.releaseFolder)) +
               "\") against the game's: " + n(kinds[0]) + " records added, " + n(kinds[1]) + " changed, " +
               n(kinds[2]) + " REMOVED (" + n(named) +
               " named by the maps); each one in report\\data_diff.txt and at the end of REPORT.txt.\n";
        if (!d.thingPatch.empty() || !d.modifierPatch.empty()) {
            out += "  The mod carries them as its own data (mods\\vardun_skarl\\data\\): thing.patch " +
                   n(d.thingPatchCount) + " object types, modifier.patch " + n(d.modifierPatchCount) + " entries; " +
                   n(d.notCarried.size()) + " not carried (listed there).\n";
        }
        out += "직접 만든 데이터 파일과 게임 파일 비교: 추가 " + n(kinds[0]) + ", 변경 " + n(kinds[1]) + ", 삭제 " +
               n(kinds[2]) + ". 자세한 내용은 report\\data_diff.txt에 있습니다.\n";
        for (const std::string& error : d.errors) out += "  note: " + error + "\n";
    }
    out += "\nThe mod pack / 모드 팩: \"" + tsvField(nox::pathToUtf8(r.modFolder)) + "\"\n";
    std::string failedInMod; // the maps in the mod that FAILED all the same (their checks, say)
    size_t failedCount = 0;
    for (const MapReport& map : r.maps) {
        // A failed map with a notInMod entry was listed above as missing. What is left are failed
        // maps that are in the mod, and the user must hear of these because they can be played.
        if (!map.failed || !map.notInMod.empty()) continue;
        failedInMod += (failedInMod.empty() ? "" : ", ") + tsvField(map.name);
        ++failedCount;
    }
    if (failedCount != 0) {
        out += "  The mod HOLDS " + n(failedCount) + " map(s) that FAILED (" + failedInMod +
               ": ERRORS above): read their errors before you play them.\n";
        out += "  이 모드에는 실패한 맵 " + n(failedCount) + "개(" + failedInMod +
               ")가 들어 있습니다(위의 오류 참고). 플레이하기 전에 오류를 확인하세요.\n";
    }
    // The order of the three cases matters. With no map in the mod there are missing names too as
    // a rule, and asking for that first would advise copying a mod that has nothing to play.
    // finishRun adds the error this text refers to.
    if (mapsInMod(r) == 0) {
        out += "  It holds none of your maps (the error above): nothing to copy or play yet.\n";
        out += "  이 모드에는 맵이 하나도 없습니다(위의 오류 참고). 아직 복사하거나 플레이할 것이 없습니다.\n";
    } else if (missing.empty()) {
        out += "  Copy the vardun_skarl folder into Orvane's mods folder, then play Co-op Campaign -> \"Vardun Skarl\".\n";
        out += "  vardun_skarl 폴더를 Orvane의 mods 폴더에 복사한 뒤, 협동 캠페인(Co-op Campaign) -> \"Vardun Skarl\"로 "
               "플레이하세요.\n";
    } else {
        std::string names;
        // The names went through tsvField when they were stored, so they aren't converted a second
        // time.
        for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
        out += "  The mod LACKS " + n(missing.size()) + " of your maps (" + names +
               ": NOT in the mod, above): the campaign's exits to them lead nowhere.\n"
               "  Mend them and convert again, or copy the vardun_skarl folder into Orvane's mods folder and play\n"
               "  Co-op Campaign -> \"Vardun Skarl\" without them.\n";
        out += "  이 모드에는 맵 " + n(missing.size()) + "개(" + names +
               ")가 없습니다(위의 \"모드에 없는 맵\" 참고). 캠페인에서 이 맵으로 가는 출구는 작동하지 않습니다.\n"
               "  맵을 고친 뒤 다시 변환하거나, vardun_skarl 폴더를 Orvane의 mods 폴더에 복사한 뒤 이 맵 없이\n"
               "  협동 캠페인(Co-op Campaign) -> \"Vardun Skarl\"로 플레이하세요.\n";
    }
    out += "The report / 보고서: \"" + tsvField(nox::pathToUtf8(r.outputFolder / "REPORT.html")) + "\" (and REPORT.txt, report\\)\n";
    return out;
}

std::string reportMapTable(const RunReport& report) {
    std::string out =
        "\n  map        -> output     status         functions  kept  stubs(new/known)  overrides  exits\n";
    for (const MapReport& map : report.maps) {
        // The widths are minimums: a name of 12 characters pushes the rest of its row to the right
        // instead of being cut. The row as a whole is held to 510 bytes without splitting a
        // character, and the line end is added after the cut, so a shortened row still ends its
        // line. The casts give the %zu fields the type they need.
        out += cutUtf8(nox::format("  %-10s -> %-10s %-14s %9zu %5zu  %6zu/%-6zu  %9zu  %5zu",
                                   tsvField(map.name).c_str(), tsvField(map.output).c_str(), map.status.c_str(),
                                   static_cast<size_t>(map.functions), static_cast<size_t>(map.plainFunctions),
                                   newIssueCount(map), knownStubCount(map), map.overrides.size(), map.exits.size()),
                       510) +
               "\n";
    }
    return out;
}

// Goes before dataDiffText in report/data_diff.txt only; reportText adds the same comparison
// without this header.
std::string dataDiffHeader(const RunReport& report) {
    return "Vardun Skarl -> Orvane: the release's own data files against the game's (" + report.date +
           ")\nRelease folder (read only): \"" + tsvField(nox::pathToUtf8(report.dataDiff.releaseFolder)) +
           "\"\nGame folder (read only): \"" + tsvField(nox::pathToUtf8(report.gameFolder)) +
           "\"\n\"- \" the game's line, \"+ \" the release's; * the maps name the record (an object's type or "
           "modifier, a script's string).\n";
}

// The order is relied on by the texts: the summary sends the reader to the big warning before it
// and to the data records at the end of REPORT.txt, so dataDiffText has to stay last.
std::string reportText(const RunReport& report) {
    return nox::shownLines(reportHeader(report) + reportWarningBox(report) + reportSummary(report) +
                           reportMapTable(report) + reportPerMap(report) + dataDiffText(report.dataDiff));
}

} // namespace vd
