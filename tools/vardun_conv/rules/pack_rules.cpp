/*
 * Parses single lines of maps.tsv, library.tsv and needs.tsv into rows. Each parser splits its
 * line at tabs, reads the columns trimmed, and stops at the first problem by throwing through
 * rulesLineError, so a refused line adds no row. Map rows gather in a MapList, whose index of
 * taken outputs carries over from line to line and exposes clashes; library and needs rows go
 * straight into Rules.
 */
#include "tools/vardun_conv/rules/pack_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "formats/bytes/file_names.h"
#include "tools/vardun_conv/rules/rules_columns.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace {

using detail::column;

constexpr std::string_view kMaps = "maps.tsv";
constexpr std::string_view kLibrary = "library.tsv";
constexpr std::string_view kNeeds = "needs.tsv";

// The size must equal the number of entries. A spare slot would hold an empty word with kind 0,
// and an empty kind column would then read as Lower.
constexpr std::array<std::pair<std::string_view, LibraryKind>, 9> kLibraryKinds = {{
    {"lower", LibraryKind::Lower},
    {"identity", LibraryKind::Identity},
    {"keep", LibraryKind::Keep},
    {"call", LibraryKind::Call},
    {"drop", LibraryKind::Drop},
    {"dispatch", LibraryKind::Dispatch},
    {"memory", LibraryKind::Memory},
    {"body", LibraryKind::Body},
    {"mapinfo", LibraryKind::MapInfo},
}};

// parseLibraryLine stores the hash as written, so upper-case digits are refused here rather than
// folded.
bool isLowerHexHash(std::string_view text) {
    if (text.size() != 16) return false;
    for (char c : text) {
        if (std::string_view("0123456789abcdef").find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool isVdName(std::string_view name) { return name.size() >= 2 && name.substr(0, 2) == "Vd"; }

// "title, description, ... or date".
std::string mapInfoFieldList() {
    std::string list;
    for (size_t i = 0; i < kMapInfoFields.size(); ++i) {
        // With nine fields, i = 8 gets " or " before it and 1 to 7 get a comma.
        if (i > 0) list += i + 1 == kMapInfoFields.size() ? " or " : ", ";
        list += kMapInfoFields[i];
    }
    return list;
}

} // namespace

// parseMapsLine tests the same two conditions one at a time to give each its own message, so a
// change to either belongs in both places.
bool isMapOutputName(std::string_view output) {
    return nox::isPlainFileName(output) && !nox::sameFileName(output, kTextKeysName);
}

// The comparison is case-sensitive: "Call" names no kind, "call" does.
std::optional<LibraryKind> libraryKindNamed(std::string_view name) {
    for (const auto& [word, kind] : kLibraryKinds) {
        if (word == name) return kind;
    }
    return std::nullopt;
}

// The row is appended only after every check has passed. Columns after the fourth are ignored.
void parseMapsLine(MapList& list, std::string_view line, int number) {
    const auto columns = splitTabs(line);
    if (columns.size() < 3) rulesLineError(kMaps, number, "needs ordinal, source and output");
    MapRule row;
    // Text after the digits is ignored, so "12b" reads as 12. A number outside 32 bits gives no
    // value and gets the same error as a column without digits.
    const auto ordinal = detail::readLeadingNumber<int32_t>(column(columns, 0));
    if (!ordinal) rulesLineError(kMaps, number, "the ordinal is a number");
    row.ordinal = *ordinal;
    row.source = column(columns, 1);
    row.output = column(columns, 2);
    const std::string_view kind = column(columns, 3);
    if (kind == "stock") {
        row.stock = true;
    } else if (kind == "plain") {
        row.plain = true;
    } else if (!kind.empty()) {
        rulesLineError(kMaps, number, "the fourth column is \"stock\", \"plain\" or nothing");
    }
    // The output becomes a file name in the export folder: it must not lead out of it, take the
    // name of a file the converter writes beside it, or be another row's file on Windows, which
    // ignores letter case (the second map's files would replace the first's).
    if (!nox::isPlainFileName(row.output)) {
        rulesLineError(kMaps, number, "the output is one plain file name (no folder, reserved character or device name)");
    }
    if (nox::sameFileName(row.output, kTextKeysName)) {
        rulesLineError(kMaps, number, "the output " + row.output + " is the name of the converter's own server/text/" +
                                          std::string(kTextKeysName) + ".luau (in any letter case): give the map another");
    }
    // The stored index is the one push_back gives this row below: with two rows read, the new
    // output maps to 2. No step in between may add or drop a row, or the index would point at the
    // wrong one.
    const auto [taken, added] = list.byOutput.try_emplace(nox::foldFileName(row.output), list.rows.size());
    if (!added) {
        const MapRule& first = list.rows[taken->second];
        const std::string line = "line " + std::to_string(list.lines[taken->second]);
        // Outputs spelled alike get the plain message. Those that meet only after folding, such as
        // "Town" and "town", get one that explains why they clash.
        if (first.output == row.output) {
            rulesLineError(kMaps, number, "the output " + row.output + " is already " + line + "'s (" + first.source + ")");
        }
        rulesLineError(kMaps, number, "the output " + row.output + " and " + line + "'s " + first.output + " (" +
                                          first.source + ") are one file on Windows, which ignores letter case in file names");
    }
    list.rows.push_back(std::move(row));
    // Rows and lines grow together, so that lines[i] stays the line of rows[i] for the messages
    // above.
    list.lines.push_back(number);
}

// Reads the name and kind first, since the kind decides what the third and fourth columns mean. A
// repeated name is not refused here; Rules::findRoutine settles it by file order.
void parseLibraryLine(Rules& rules, std::string_view line, int number) {
    const auto columns = splitTabs(line);
    if (columns.size() < 2) rulesLineError(kLibrary, number, "needs name and kind");
    LibraryRule row;
    std::string_view name = column(columns, 0);
    // "Foo*" becomes the prefix "Foo". A lone "*" leaves an empty prefix, which Rules::findRoutine
    // matches with any name that has no exact row.
    if (!name.empty() && name.back() == '*') {
        name.remove_suffix(1);
        row.prefix = true;
    }
    row.name = name;
    const std::string_view kindName = column(columns, 1);
    const auto kind = libraryKindNamed(kindName);
    if (!kind) rulesLineError(kLibrary, number, "unknown kind " + std::string(kindName));
    row.kind = *kind;
    const std::string_view third = column(columns, 2);
    switch (row.kind) {
    case LibraryKind::Body:
        // A body replaces one function, so a prefix row can't have one.
        if (row.prefix || third.empty()) rulesLineError(kLibrary, number, "a body names one function and its source's file");
        // The path comes from the rules text, so rooted paths and ".." elements are refused before
        // it becomes the target.
        if (!detail::isPathInside(third)) rulesLineError(kLibrary, number, "a body's file is a path inside the bodies folder");
        row.target = third;
        // The hash is optional: without a fourth column, column gives an empty view and row.hash
        // stays empty.
        if (const std::string_view hash = column(columns, 3); !hash.empty()) {
            if (!isLowerHexHash(hash)) {
                rulesLineError(kLibrary, number, "a body's hash is the function's 16 hex digits (vardun_conv --hashes --function)");
            }
            row.hash = hash;
        }
        break;
    case LibraryKind::MapInfo:
        if (row.prefix || third.empty()) rulesLineError(kLibrary, number, "a mapinfo names one function and a field");
        // The field must match an entry of kMapInfoFields exactly, letter case included.
        if (std::find(kMapInfoFields.begin(), kMapInfoFields.end(), third) == kMapInfoFields.end()) {
            rulesLineError(kLibrary, number, "a mapinfo's field is " + mapInfoFieldList());
        }
        row.target = third;
        break;
    case LibraryKind::Call: {
        if (third.empty()) rulesLineError(kLibrary, number, "a call needs its target");
        const size_t colon = third.find(':');
        // Without a colon, find gives npos and substr takes the whole column as the target.
        const std::string_view target = third.substr(0, colon);
        if (colon != std::string_view::npos) {
            std::string_view rest = third.substr(colon + 1);
            // "VdFoo:3,-1" leaves "3,-1" here: the first pass stores 3 and drops "3,", the second
            // stores -1 and breaks, as no comma is left. A final comma is accepted because rest is
            // then empty, but "3,,4" fails at the empty piece and "3, 4" at the blank, which the
            // number reader doesn't skip.
            while (!rest.empty()) {
                const size_t comma = rest.find(',');
                const auto value = detail::readLeadingNumber<int32_t>(rest.substr(0, comma));
                if (!value) rulesLineError(kLibrary, number, "a call's values are numbers");
                row.values.push_back(*value);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
        if (!isVdName(target)) rulesLineError(kLibrary, number, "a call's target is named Vd<Name>");
        row.target = target;
        break;
    }
    // The other kinds take no further columns, and whatever stands there is ignored.
    default:
        break;
    }
    // File order must be kept, because Rules::findRoutine lets the earliest matching row win.
    rules.library.push_back(std::move(row));
}

// The fourth column has to be there, but its text may be empty.
void parseNeedsLine(Rules& rules, std::string_view line, int number) {
    const auto columns = splitTabs(line);
    if (columns.size() < 4) rulesLineError(kNeeds, number, "needs name, gap, missing or interim, and why");
    const std::string_view name = column(columns, 0);
    const std::string_view gap = column(columns, 1);
    const std::string_view state = column(columns, 2);
    if (!isVdName(name) || gap.empty() || gap.front() != 'G' || (state != "missing" && state != "interim")) {
        rulesLineError(kNeeds, number, "Vd<Name>, G<n>, missing or interim");
    }
    NeedRule need;
    need.gap = gap;
    need.interim = state == "interim";
    need.why = column(columns, 3);
    // emplace leaves an existing entry in place and reports false, so a second row for a name is
    // an error rather than a silent replacement.
    if (!rules.needs.emplace(std::string(name), std::move(need)).second) {
        rulesLineError(kNeeds, number, std::string(name) + " twice");
    }
}

} // namespace vd
