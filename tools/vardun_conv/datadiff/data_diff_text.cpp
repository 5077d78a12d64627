/*
 * Turns one finished DataDiff into a single report string, reading the diff without changing it. A
 * first pass over the records gathers the totals for the heading; the notes, patch summary, errors
 * and uncarried differences follow, and a second pass prints the records in their stored order.
 * The order of the parts matters, because one error text refers the reader back to notes printed
 * earlier.
 */
#include "tools/vardun_conv/datadiff/data_diff_text.h"

#include <array>

#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace {

std::string_view kindWord(DiffKind kind) {
    switch (kind) {
    case DiffKind::added: return "added";
    case DiffKind::changed: return "changed";
    case DiffKind::removed: return "REMOVED";
    }
    // Reached for a value outside the enum, which the switch lets through.
    return "?";
}

} // namespace

std::string dataDiffText(const DataDiff& diff) {
    if (diff.releaseFolder.empty()) return {};
    std::array<uint64_t, 3> counts{};
    uint64_t named = 0;
    for (const DiffRecord& r : diff.records) {
        const auto kind = static_cast<size_t>(r.kind);
        // Guards the array against a kind outside the enum: such a record is missing from the
        // three totals but is still listed below, with "?" as its word.
        if (kind < counts.size()) ++counts[kind];
        if (r.namedByMaps) ++named;
    }
    const std::string added = std::to_string(counts[0]);
    const std::string changed = std::to_string(counts[1]);
    const std::string removed = std::to_string(counts[2]);
    const std::string namedText = std::to_string(named);

    std::string out = "\nThe release's own data files against the game's";
    for (size_t i = 0; i < diff.filesCompared.size(); ++i) {
        // Two files give " (thing.bin, modifier.bin)"; with none, no parenthesis is opened or
        // closed.
        out += i == 0 ? " (" : ", ";
        out += diff.filesCompared[i];
    }
    if (!diff.filesCompared.empty()) out += ")";
    out += ": " + added + " records added, " + changed + " changed, " + removed + " REMOVED; " + namedText +
           " of them named by the maps (*)\n";
    out += "릴리스 자체 데이터 파일과 게임 파일 비교: 추가 " + added + ", 변경 " + changed + ", 삭제 " + removed +
           "; 그중 맵이 사용하는 것 " + namedText + " (*)\n";
    // Must stay ahead of the mismatch error, which sends the reader to "the notes above".
    for (const std::string& error : diff.errors) out += "  note: " + tsvField(error) + "\n";
    if (!diff.thingPatch.empty() || !diff.modifierPatch.empty()) {
        const std::string thingCount = std::to_string(diff.thingPatchCount);
        const std::string modifierCount = std::to_string(diff.modifierPatchCount);
        out += "  Carried as the mod's own data (mods\\vardun_skarl\\data\\): thing.patch " + thingCount +
               " object types, modifier.patch " + modifierCount + " entries";
        // Either failure ends the sentence with a plain full stop, and an ERROR line below gives
        // the reason.
        const bool sound = diff.applyError.empty() && diff.patchMismatches == 0;
        out += sound ? "; they apply over the game folder's files.\n" : ".\n";
        out += "  모드 자체 데이터로 포함(mods\\vardun_skarl\\data\\): thing.patch " + thingCount + "개, modifier.patch " +
               modifierCount + "개\n";
    }
    if (!diff.applyError.empty()) {
        out += "  ERROR: the patches don't apply over the game folder's files (the mod would be refused): " +
               tsvField(diff.applyError) + "\n";
    }
    // Mismatches are reported only when the patches applied, so at most one of the two ERROR lines
    // appears.
    if (diff.applyError.empty() && diff.patchMismatches != 0) {
        out += "  ERROR: applied over the game folder's files, the patches don't give the release's data: " +
               std::to_string(diff.patchMismatches) + " records still differ (the notes above name them)\n";
    }
    for (const std::string& text : diff.notCarried) out += "  NOT carried: " + tsvField(text) + "\n";
    for (const std::string& text : diff.runTimeChanges) {
        out += "  at run time (the map's own call, over the data's): " + tsvField(text) + "\n";
    }
    for (const DiffRecord& r : diff.records) {
        // The star is the "(*)" of the heading; both prefixes are four characters wide, so the
        // labels line up.
        out += r.namedByMaps ? "  * " : "    ";
        out += tsvField(r.file + " " + r.section + " " + r.key) + ": ";
        out += kindWord(r.kind);
        out += "\n";
        for (const std::string& line : r.lines) out += "        " + tsvField(line) + "\n";
    }
    return out;
}

} // namespace vd
