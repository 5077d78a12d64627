/*
 * Builds the run's report as a single HTML string, appended in page order: the comparison with the
 * source maps, the new items, errors, maps left out of the mod, the summary, the table, a section
 * per map and the data file comparison. The block helpers append to the string that
 * writeReportHtml owns, and each closes the elements it opens, so their order can change without
 * breaking the nesting. Names and single-line texts go through htmlEscape, texts with line ends
 * through htmlLinesEscaped or reportLinkHtml. Wording and counts shared with the plain-text report
 * come from its functions, so the two reports agree.
 */
#include "tools/vardun_conv/driver/report_html.h"

#include <algorithm>
#include <cstring>

#include "formats/bytes/text.h"

#include "tools/vardun_conv/datadiff/data_diff_text.h"
#include "tools/vardun_conv/driver/report_address.h"
#include "tools/vardun_conv/driver/report_details.h"
#include "tools/vardun_conv/driver/report_text.h"

namespace vd {

namespace {

// Leaves body and html open; writeReportHtml closes them at its end. The blocks below refer to
// these classes (big, ok, err, new, small, summary) by plain strings, so a renamed class must be
// changed there too. The charset has to stay UTF-8 for the Korean texts to be readable.
constexpr const char* kHead =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Vardun Skarl conversion report</title>\n"
    "<style>\n"
    "body{font-family:Segoe UI,Malgun Gothic,sans-serif;margin:24px;background:#fff;color:#111;line-height:1.4;overflow-wrap:anywhere}\n"
    ".big{border:6px solid #c00;background:#fee;padding:16px 20px;margin:16px 0}\n"
    ".big h1{color:#c00;font-size:28px;margin:4px 0}\n"
    ".big li{margin:8px 0}\n"
    ".ok{border:3px solid #080;background:#efe;padding:12px 16px}\n"
    ".err{border:3px solid #c60;background:#fff4e0;padding:12px 16px}\n"
    "table{border-collapse:collapse;font-size:14px}td,th{border:1px solid #bbb;padding:3px 8px;text-align:left}\n"
    ".new{color:#c00;font-weight:bold}.small{color:#555;font-size:13px}code{background:#f3f3f3}\n"
    "details{margin:6px 0}summary{cursor:pointer}\n"
    "pre.summary{white-space:pre-wrap;overflow-wrap:anywhere}\n"
    "</style></head><body>\n";

std::string n(uint64_t value) { return std::to_string(value); }

// The row's text without its name column (the name padded to 10 and a blank).
std::string rowTextWithoutName(const SourceMapStatus& row) {
    // No limit here, so every function name of a changed row is shown. The column is measured
    // instead of taken as 11 bytes, because a name longer than 10 characters makes it wider. The
    // cut comes before the escaping, which changes lengths: one '&' becomes five bytes.
    const std::string line = sourceMapLine(row, kNoLimit);
    const size_t column = sourceNameColumn(row).size();
    // A line that is no longer than its column gives an empty text, so substr never starts past
    // the end.
    std::string escaped = htmlLinesEscaped(column < line.size() ? std::string_view(line).substr(column) : std::string_view());
    std::string out;
    for (const char c : escaped) {
        // The tag is put in after the escaping; put in before, its angle brackets would be shown
        // as text.
        if (c == '\n') {
            out += "<br>";
        } else {
            out += c;
        }
    }
    return out;
}

void sourceMapsBlock(std::string& out, const RunReport& report) {
    // Without the list there are no rows to count, so the plain text of reportSourceMaps stands in
    // for the whole box, here with at most 12 names per function list.
    if (!report.sourceMapsListed) {
        out += "<p class=\"small\">" + htmlLinesEscaped(reportSourceMaps(report, 12)) + "</p>\n";
        return;
    }
    // Indexed by a map row's status: 0 same, 1 changed, 2 new, 3 missing from the folder. Data
    // rows are listed below but not counted, so the numbers in the heading speak of maps alone.
    uint64_t counts[4] = {0, 0, 0, 0};
    std::string items;
    std::string same;
    for (const SourceMapStatus& row : report.sourceMaps) {
        // The status test keeps the index inside the array; a map row with a higher status still
        // gets its list item.
        if (!row.isData && row.status < 4) ++counts[row.status];
        // Unchanged maps are gathered into one line at the end of the list. An unchanged data row
        // doesn't take this path and keeps an item of its own.
        if (!row.isData && row.status == 0) {
            if (!same.empty()) same += ", ";
            same += htmlEscape(row.name);
            continue;
        }
        items += "<li";
        if (row.status == 1 || row.status == 2) items += " class=\"new\"";
        items += "><b>" + htmlEscape(row.name) + "</b>";
        if (row.isData) items += " (your own data file)";
        items += ": " + rowTextWithoutName(row) + "</li>\n";
    }
    const bool troubled = counts[1] + counts[2] + counts[3] != 0;
    // The leading std::string makes each + a string join; two character pointers can't be added.
    out += std::string("<div class=\"") + (troubled ? "err" : "ok") +
           "\"><b>Your maps against the pack's source maps / 입력 맵과 팩의 원본 맵 비교</b>: " + n(counts[0]) +
           " same as the pack's source, " + n(counts[1]) + " CHANGED since the pack was made, " + n(counts[2]) +
           " NEW (not in the pack), " + n(counts[3]) + " missing from your folder.<ul>\n" + items;
    if (!same.empty()) out += "<li class=\"small\">same as the pack's source / 팩의 원본과 같음: " + same + "</li>\n";
    out += "</ul></div>\n";
}

void newItemsBlock(std::string& out, const RunReport& report) {
    if (report.newItems.empty()) {
        out += "<div class=\"ok\">No new custom code: everything is covered by a rule, a body, an override or the "
               "known list.<br>새로운 맵 전용 코드가 없습니다. 모든 코드가 규칙, 본문, 오버라이드 또는 알려진 "
               "목록으로 처리되었습니다.</div>\n";
        return;
    }
    out += "<div class=\"big\"><h1>" + htmlEscape(kWarningTitleEnglish) + "</h1><h1>" +
           htmlEscape(kWarningTitleKorean) + "</h1>\n";
    // reportLinkHtml escapes the text itself and then adds the link, so a further htmlEscape
    // around it would turn the link into visible markup. The line ends inside the explanation
    // count as blanks in a paragraph.
    out += "<p>" + reportLinkHtml(warningExplanationEnglish()) + "</p><p>" +
           reportLinkHtml(warningExplanationKorean()) + "</p>\n<ul>\n";
    for (const NewItem& item : report.newItems) {
        out += "<li><b>" + htmlEscape(item.map) + "</b> &mdash; <code>" + htmlEscape(item.function) + "</code><br>" +
               htmlEscape(item.reasonEnglish) + "<br>" + htmlEscape(item.reasonKorean);
        if (!item.hash.empty()) out += "<br><span class=\"small\">" + htmlEscape(item.hash) + "</span>";
        out += "</li>\n";
    }
    out += "</ul></div>\n";
}

void mapSection(std::string& out, const RunReport& report, const MapReport& map) {
    // The id is the name escaped just as in the table's "#" link in writeReportHtml; change both
    // together or the links stop finding their section.
    out += "<h4 id=\"" + htmlEscape(map.name) + "\">" + htmlEscape(map.name);
    if (!map.output.empty()) out += " &rarr; " + htmlEscape(map.output);
    out += ": " + htmlEscape(map.status) + "</h4>\n<ul>\n";
    // findSourceMap gives null when there is no list or no row of that name, and the section then
    // has no source line.
    if (const SourceMapStatus* row = findSourceMap(report, map)) {
        out += std::string("<li") + (row->status != 0 ? " class=\"new\"" : "") +
               ">source: " + htmlEscape(sourceStatusName(row->status)) + "</li>\n";
    }
    if (map.functions != 0) {
        out += "<li>" + htmlEscape(functionCountsText(map)) + ". Details: <code>report/" + htmlEscape(map.output) +
               ".conv.json</code></li>\n";
    }
    for (const std::string& error : map.errors) out += "<li class=\"new\">problem: " + htmlEscape(error) + "</li>\n";
    for (const Note& o : map.overrides) {
        out += "<li>override applied: <code>" + htmlEscape(o.function) + "</code> (" + htmlEscape(o.what) + ")</li>\n";
    }
    // Known stubs are collected apart while the other kinds are written at once, so they end up
    // together in one folded list after the rest, whatever their order among the issues.
    std::string known;
    for (const MapIssue& issue : map.issues) {
        // Kinds 0 to 2 each write one red line, the same kinds newIssueCount counts, so the red
        // issue lines of a section match the number in the table's "new" column. Kind 4 is a
        // skipped map and is in neither count. A kind not named here writes nothing.
        switch (issue.kind) {
        case 0:
            out += "<li class=\"new\">NEW: stubbed: <code>" + htmlEscape(issue.function) + "</code> (" +
                   htmlEscape(issue.detail) + ")</li>\n";
            break;
        case 1:
            out += "<li class=\"new\">NEW: override NOT applied: <code>" + htmlEscape(issue.function) + "</code>: " +
                   htmlEscape(issue.detail) + "</li>\n";
            break;
        case 2: out += "<li class=\"new\">NEW map, not converted</li>\n"; break;
        case 3:
            known += "<li><code>" + htmlEscape(issue.function) + "</code> (" + htmlEscape(issue.detail) + ")";
            if (issue.changedSinceList) known += " <b>[its code changed since the list]</b>";
            known += "</li>";
            break;
        case 4: out += "<li>skipped: " + htmlEscape(issue.detail) + "</li>\n"; break;
        default: break;
        }
    }
    if (!known.empty()) out += "<li><details><summary>known stubs</summary><ul>" + known + "</ul></details></li>\n";
    if (!map.exits.empty()) {
        out += "<li>exits:";
        for (const auto& [from, to] : map.exits) {
            out += " <code>" + htmlEscape(from) + "</code>&rarr;<code>" + htmlEscape(to) + "</code>";
        }
        out += "</li>\n";
    }
    for (const std::string& note : map.notes) out += "<li class=\"small\">note: " + htmlEscape(note) + "</li>\n";
    for (const Note& note : map.conversionNotes) {
        out += "<li class=\"small\">note: " + htmlEscape(note.function) + ": " + htmlEscape(note.what) + "</li>\n";
    }
    out += "</ul>\n";
}

} // namespace

namespace {

// Works in one pass over the input, so the '&' of an entity just written is never escaped again:
// a<b&c becomes a&lt;b&amp;c. Double quotes are escaped because names also go into attributes (id,
// href), which must therefore be written with double quotes.
std::string htmlCharactersEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are all above the
    // ASCII range and can't equal one of the four.
    for (const char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string htmlEscape(std::string_view text) { return htmlCharactersEscaped(nox::shownText(text)); }
std::string htmlLinesEscaped(std::string_view text) { return htmlCharactersEscaped(nox::shownLines(text)); }

std::string reportLinkHtml(std::string_view text) {
    // The address holds none of the escaped characters, so it reads the same after escaping.
    const std::string escaped = htmlLinesEscaped(text);
    const std::string_view address = kReportAddress;
    const std::string link = "<a href=\"" + std::string(address) + "\">" + std::string(address) + "</a>";
    std::string out;
    // at is the end of the last match, so the text between two matches is copied once and the rest
    // follows after the loop. A text without the address comes back merely escaped. The loop ends
    // because each match moves at forward, which needs an address that isn't empty.
    size_t at = 0;
    while (true) {
        const size_t found = escaped.find(address, at);
        if (found == std::string::npos) break;
        out.append(escaped, at, found - at);
        out += link;
        at = found + address.size();
    }
    out.append(escaped, at, std::string::npos);
    return out;
}

// Only reads the report, so the new items, errors, counts and data comparison must be complete
// before the call.
std::string writeReportHtml(const RunReport& report) {
    std::string out = kHead;
    out += "<h2>Vardun Skarl &rarr; Orvane: conversion report / 변환 보고서</h2>\n<p class=\"small\">" +
           htmlEscape(report.date) + "</p>\n";
    sourceMapsBlock(out, report);
    newItemsBlock(out, report);
    if (!report.errors.empty()) {
        out += "<div class=\"err\"><b>Errors (please send us the report) / 오류 (보고서를 보내 주세요)</b><ul>";
        for (const std::string& error : report.errors) out += "<li>" + htmlEscape(error) + "</li>";
        out += "</ul></div>\n";
    }
    // Looks ahead so that the box and its heading appear only if some map has an entry.
    if (std::any_of(report.maps.begin(), report.maps.end(), [](const MapReport& m) { return !m.notInMod.empty(); })) {
        out += "<div class=\"err\"><b>" + htmlEscape(kNotInModHeading) + "</b><ul>";
        for (const MapReport& map : report.maps) {
            for (const NotInMod& entry : map.notInMod) {
                // The advice is written for each entry, unlike in reportSummary, which leaves out
                // a repeat that directly follows.
                out += "<li><b>" + htmlEscape(map.name) + "</b>: " + htmlEscape(entry.reason) + "<br>" +
                       htmlEscape(kWhatToDoEnglish) + htmlEscape(entry.whatToDoEnglish) + "<br>" +
                       htmlEscape(kWhatToDoKorean) + htmlEscape(entry.whatToDoKorean) + "</li>";
            }
        }
        out += "</ul></div>\n";
    }
    // The summary is laid out by its line ends and indentation, so it needs the pre element and an
    // escaping that keeps line ends.
    out += "<pre class=\"summary\">" + reportLinkHtml(reportSummary(report)) + "</pre>\n";
    out += "<table><tr><th>map</th><th>output</th><th>status</th><th>functions</th><th>converted</th><th>new</th>"
           "<th>known stubs</th><th>overrides</th><th>exits</th></tr>\n";
    for (const MapReport& map : report.maps) {
        const size_t newCount = newIssueCount(map);
        out += "<tr><td><a href=\"#" + htmlEscape(map.name) + "\">" + htmlEscape(map.name) + "</a></td><td>" +
               htmlEscape(map.output) + "</td><td>" + htmlEscape(map.status) + "</td><td>" + n(map.functions) +
               "</td><td>" + n(map.plainFunctions) + "</td><td" + (newCount != 0 ? " class=\"new\"" : "") + ">" +
               n(newCount) + "</td><td>" + n(knownStubCount(map)) + "</td><td>" + n(map.overrides.size()) +
               "</td><td>" + n(map.exits.size()) + "</td></tr>\n";
    }
    out += "</table>\n<h3>Per map / 맵별 상세</h3>\n";
    for (const MapReport& map : report.maps) mapSection(out, report, map);
    // An empty release folder means there is no comparison to show; finishRun also resets the data
    // to this state when comparing fails.
    if (!report.dataDiff.releaseFolder.empty()) {
        out += "<h3>Your own data files against the game's / 데이터 파일 비교</h3>\n<details><summary>each record (also "
               "report/data_diff.txt)</summary><pre>" +
               htmlLinesEscaped(dataDiffText(report.dataDiff)) + "</pre></details>\n";
    }
    out += "</body></html>\n";
    return nox::shownLines(out);
}

} // namespace vd
