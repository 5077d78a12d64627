/*
 * Builds the report's text on how the user's maps compare with the pack's recorded sources and on
 * what happened to each map of the run. One section counts the source rows by status and lists
 * them, with a detailed line for each that differs. The other walks the run's maps and finds each
 * one's source row by name. Both only read the finished run report, and names pass through
 * tsvField so that they can't break a line.
 */
#include "tools/vardun_conv/driver/report_details.h"

#include <algorithm>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/conv_json.h"
#include "tools/vardun_conv/driver/sink.h"

namespace vd {

namespace {

// The codes 0 to 3 are also the indexes of the counts in reportSourceMaps, and statusKorean must
// give the same meaning to each. Any other code gives an empty text rather than an error.
const char* statusEnglish(uint8_t status) {
    switch (status) {
    case 0: return "same as the pack's source";
    case 1: return "CHANGED since the pack was made";
    case 2: return "NEW (not in the pack)";
    case 3: return "missing from your folder";
    default: return "";
    }
}

const char* statusKorean(uint8_t status) {
    switch (status) {
    case 0: return "팩의 원본과 같음";
    case 1: return "팩을 만든 뒤 바뀜";
    case 2: return "새 맵 (팩에 없음)";
    case 3: return "폴더에 없음";
    default: return "";
    }
}

// A negative size marks a file whose size isn't known, so it is tested before the cast, which
// would turn it into a huge number.
std::string sizeText(int64_t size) { return size < 0 ? "unreadable" : withThousands(static_cast<uint64_t>(size)); }

} // namespace

// Steps over whole characters and stops before the one that would pass the limit. With maxBytes 4
// and two three-byte characters, end reaches 3, the next step would make 6, and 3 bytes are kept.
// The loop stays inside the text because a text within the limit has already returned.
std::string cutUtf8(std::string text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = 0;
    while (end < maxBytes) {
        const size_t length = utf8SequenceLength(text, end);
        const size_t step = length == 0 ? 1 : length; // a stray byte is one character
        if (end + step > maxBytes) break;
        end += step;
    }
    text.resize(end);
    return text;
}

std::string sourceStatusName(uint8_t status) { return statusEnglish(status); }

// Names beyond the limit are only counted: five names with a limit of 3 give the first three and "
// and 2 more".
std::string joinNames(const std::vector<std::string>& names, size_t limit) {
    const size_t shown = std::min(names.size(), limit);
    std::string out;
    for (size_t i = 0; i < shown; ++i) {
        if (i != 0) out += ", ";
        out += tsvField(names[i]);
    }
    if (names.size() > shown) out += " and " + std::to_string(names.size() - shown) + " more";
    return out;
}

// Null when no source list was loaded or no row has the name, compared without regard to ASCII
// case. The pointer leads into report.sourceMaps, so it holds only while that vector is left
// unchanged.
const SourceMapStatus* findSourceMap(const RunReport& report, const MapReport& map) {
    if (!report.sourceMapsListed) return nullptr;
    const std::string name = asciiLower(map.name);
    for (const SourceMapStatus& row : report.sourceMaps) {
        if (asciiLower(row.name) == name) return &row;
    }
    return nullptr;
}

// The padding counts bytes, not characters: "abcd" becomes 11 bytes, six spaces and the separator
// included. The cut keeps a very long name from stretching the line, without splitting a
// character.
std::string sourceNameColumn(const SourceMapStatus& row) {
    return cutUtf8(nox::format("%-10s ", tsvField(row.name).c_str()), 63);
}

std::string sourceMapLine(const SourceMapStatus& row, size_t limit) {
    std::string out = sourceNameColumn(row);
    out += statusEnglish(row.status);
    out += " / ";
    out += statusKorean(row.status);
    // Only a changed map has sizes and function lists to explain; the other statuses end with
    // their two names.
    if (row.status != 1) return out;
    // Equal sizes get their own wording, since "1200 -> 1200" would look like no change at all.
    // The sign test comes first so that an unreadable file never matches the recorded size.
    if (row.size >= 0 && static_cast<uint64_t>(row.size) == row.recordedSize) {
        out += " (the same size, " + sizeText(row.size) + " bytes, other bytes)";
    } else {
        out += " (" + withThousands(row.recordedSize) + " -> " + sizeText(row.size) + " bytes)";
    }
    if (row.isData) {
        out += ": its records against the game's are in report\\data_diff.txt / 항목별 비교는 report\\data_diff.txt에 "
               "있습니다";
    } else if (row.changedFunctions.empty() && row.addedFunctions.empty() && row.removedFunctions.empty()) {
        // With no function named in the three lists, the reader is sent to the whole map instead
        // of to empty lists.
        out += ": review its functions; anything no rule covers gets the big warning / 이 맵의 함수를 검토하세요";
    } else {
        out += ": review these functions; anything no rule covers gets the big warning / 다음 함수를 검토하세요";
        if (!row.changedFunctions.empty()) {
            out += "\n               changed / 바뀜: " + joinNames(row.changedFunctions, limit);
        }
        if (!row.addedFunctions.empty()) {
            out += "\n               new / 새 함수: " + joinNames(row.addedFunctions, limit);
        }
        if (!row.removedFunctions.empty()) {
            out += "\n               gone / 없어짐: " + joinNames(row.removedFunctions, limit);
        }
    }
    return out;
}

std::string reportSourceMaps(const RunReport& report, size_t limit) {
    if (!report.sourceMapsListed) {
        return "(No rules\\source_maps.tsv: the maps aren't compared against the pack's source. / rules에 원본 목록이 "
               "없어 비교하지 않았습니다.)\n";
    }
    // Data files are left out of these counts and listed separately at the end, so the totals
    // speak of maps only.
    uint64_t counts[4] = {0, 0, 0, 0};
    std::vector<const SourceMapStatus*> rows;
    bool anyData = false;
    for (const SourceMapStatus& row : report.sourceMaps) {
        if (row.isData) {
            anyData = true;
            continue;
        }
        // The bound keeps an unknown status from writing past the array; such a row is still
        // listed, just not counted.
        if (row.status < 4) ++counts[row.status];
        rows.push_back(&row);
    }
    std::string out = "\nYour maps against the pack's source maps (rules\\source_maps.tsv) / 입력 맵과 팩의 원본 맵 "
                      "비교:\n";
    out += "  " + std::to_string(counts[0]) + " same as the pack's source, " + std::to_string(counts[1]) +
           " CHANGED since the pack was made, " + std::to_string(counts[2]) + " NEW (not in the pack), " +
           std::to_string(counts[3]) + " missing from your folder\n";
    out += "  같음 " + std::to_string(counts[0]) + "개, 바뀜 " + std::to_string(counts[1]) + "개, 새 맵 " +
           std::to_string(counts[2]) + "개, 없음 " + std::to_string(counts[3]) + "개\n";
    // Sorts pointers, leaving the report's own order alone; names that differ only in ASCII case
    // keep the order they had there.
    std::stable_sort(rows.begin(), rows.end(), [](const SourceMapStatus* a, const SourceMapStatus* b) {
        return asciiLower(a->name) < asciiLower(b->name);
    });
    std::string same;
    for (const SourceMapStatus* row : rows) {
        // Unchanged maps need no action, so their names are gathered into one line after the loop,
        // and the rows that differ stand out.
        if (row->status == 0) {
            if (!same.empty()) same += ", ";
            same += tsvField(row->name);
        } else {
            out += "  " + sourceMapLine(*row, limit) + "\n";
        }
    }
    if (!same.empty()) out += "  same as the pack's source / 팩의 원본과 같음: " + same + "\n";
    if (anyData) {
        out += "  Your own data files / 직접 만든 데이터 파일:\n";
        for (const SourceMapStatus& row : report.sourceMaps) {
            if (row.isData) out += "    " + sourceMapLine(row, limit) + "\n";
        }
    }
    return out;
}

std::string functionCountsText(const MapReport& map) {
    return std::to_string(map.functions) +
           (map.notInMod.empty() ? " functions: " : " functions, NOT in the mod (the map isn't written): ") +
           std::to_string(map.plainFunctions) + " converted to plain map script, " + std::to_string(map.deadFunctions) +
           " unreachable (VdDead), " + std::to_string(map.texts) + " texts";
}

std::string reportPerMap(const RunReport& report) {
    std::string out = "\n==== Per map / 맵별 상세 ====\n";
    // Each line's text as tsvField writes it: a map's or a function's name (or a text quoting
    // one) holding a tab or a line break stays on its line.
    const auto line = [&out](std::string_view lead, const std::string& text) {
        // The lead goes in as it is because it may hold a line break of its own, as the map
        // heading's does; only the text is made to fit one line.
        out += lead;
        out += tsvField(text);
        out += "\n";
    };
    for (const MapReport& map : report.maps) {
        std::string head = map.name;
        if (!map.output.empty()) head += " -> " + map.output;
        line("\n-- ", head + ": " + map.status + "  (" + tsvField(nox::pathToUtf8(map.sourcePath)) + ")");
        if (const SourceMapStatus* row = findSourceMap(report, map)) {
            line("   ", "source: " + sourceStatusName(row->status));
        }
        // A map without functions, such as one that was never converted, gets no line of zeros.
        if (map.functions != 0) {
            line("   ", functionCountsText(map));
        }
        for (const std::string& error : map.errors) line("   ", "problem: " + error);
        for (const Note& o : map.overrides) line("   ", "override applied: " + o.function + " (" + o.what + ")");
        for (const MapIssue& issue : map.issues) {
            // The kind decides the wording: 0 to 2 are marked NEW for attention, 3 is a stub
            // already known and 4 a skipped map. A kind without a case prints nothing, so a new
            // one needs its line here.
            switch (issue.kind) {
            case 0: line("   ", "NEW: stubbed: " + issue.function + " (" + issue.detail + ")"); break;
            case 1: line("   ", "NEW: override NOT applied: " + issue.function + ": " + issue.detail); break;
            case 2: line("   ", "NEW map, not converted"); break;
            case 3:
                line("   ", "known stub: " + issue.function + " (" + issue.detail + ")" +
                                   (issue.changedSinceList ? " [its code changed since the list]" : ""));
                break;
            case 4: line("   ", "skipped: " + issue.detail); break;
            default: break;
            }
        }
        for (const auto& [from, to] : map.exits) line("   ", "exit: " + from + " -> " + to);
        for (const std::string& note : map.notes) line("   ", "note: " + note);
        for (const Note& note : map.conversionNotes) line("   ", "note: " + note.function + ": " + note.what);
    }
    return out;
}

} // namespace vd
