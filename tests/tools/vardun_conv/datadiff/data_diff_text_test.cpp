/*
 * Fills DataDiff values by hand and compares the whole string dataDiffText returns, so wording,
 * indentation and the order of the lines are all fixed here. No data file is read or compared:
 * records, counts, patch texts and errors are set independently, which lets a test combine them
 * freely. The cases run from an empty result through a bare heading to a full report, then names
 * that hold line breaks, then the two ways a patch can fail. A change to the report's wording has
 * to be made in these expected strings as well.
 */
#include "tools/vardun_conv/datadiff/data_diff_text.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(DataDiffRecords, DefaultsAndFrozenKindValues) {
    // The numbers are pinned, so a further kind has to go after removed: put in between, it would
    // shift the values checked here.
    EXPECT_EQ(static_cast<int>(DiffKind::added), 0);
    EXPECT_EQ(static_cast<int>(DiffKind::changed), 1);
    EXPECT_EQ(static_cast<int>(DiffKind::removed), 2);
    const DataDiff diff;
    // The members are joined into one condition, so a failure tells that some member isn't empty
    // but not which one.
    EXPECT_TRUE(diff.releaseFolder.empty() && diff.filesCompared.empty() && diff.records.empty() &&
                diff.errors.empty() && diff.thingPatch.empty() && diff.modifierPatch.empty() &&
                diff.notCarried.empty() && diff.applyError.empty() && diff.runTimeChanges.empty());
    EXPECT_EQ(diff.thingPatchCount, 0u);
    EXPECT_EQ(diff.modifierPatchCount, 0u);
    EXPECT_EQ(diff.patchMismatches, 0u);
    EXPECT_FALSE(DiffRecord{}.namedByMaps);
}

TEST(DataDiffText, EmptyWithoutReleaseFolder) {
    DataDiff diff;
    // A patch and its count are set on purpose: the empty releaseFolder alone decides, and even a
    // diff with something to carry gives no text.
    diff.modifierPatch = "WEAPON\nEND\n";
    diff.modifierPatchCount = 1;
    EXPECT_EQ(dataDiffText(diff), "");
}

TEST(DataDiffText, HeadingOnly) {
    DataDiff diff;
    diff.releaseFolder = "release";
    // With filesCompared empty the heading has no list of files in parentheses, and with no patch
    // text there is no Carried line. The counts are written even when they are all zero.
    EXPECT_EQ(dataDiffText(diff),
              "\nThe release's own data files against the game's: 0 records added, 0 changed, 0 REMOVED; 0 of them "
              "named by the maps (*)\n"
              "릴리스 자체 데이터 파일과 게임 파일 비교: 추가 0, 변경 0, 삭제 0; 그중 맵이 사용하는 것 0 (*)\n");
}

TEST(DataDiffText, EveryPiece) {
    DataDiff diff;
    diff.releaseFolder = "release";
    diff.filesCompared = {"thing.bin", "modifier.bin"};
    // These give the heading's numbers: Pic and Bow are the 2 added, Sword the 1 changed, Axe the
    // 1 removed. Sword and Bow end in true, which makes 2 named by the maps and puts the * before
    // their lines. Axe and Bow have no detail lines, so nothing is indented below them.
    diff.records = {
        {"thing.bin", "THNG", "Sword", DiffKind::changed, {"- SPEED = 1", "+ SPEED = 2"}, true},
        {"thing.bin", "IMAG", "Pic", DiffKind::added, {"+ IMAGE = 3"}, false},
        {"modifier.bin", "WEAPON", "Axe", DiffKind::removed, {}, false},
        {"modifier.bin", "WEAPON", "Bow", DiffKind::added, {}, true},
    };
    // An entry in errors comes out as a note. It doesn't bring up an ERROR line by itself, since
    // patchMismatches stays 0 here.
    diff.errors = {"thing.bin couldn't be compared: bad"};
    diff.thingPatch = "x";
    diff.thingPatchCount = 1;
    // Only the thing patch has text, yet the Carried line states both counts, so modifier.patch
    // appears with 0 entries.
    diff.modifierPatchCount = 0;
    diff.notCarried = {"thing.bin IMAG Pic (added): only object types (THNG) can be patched"};
    diff.runTimeChanges = {"SetX in Map01"};
    // With applyError empty and patchMismatches 0, the Carried line closes by saying that the
    // patches apply; in the two failure tests below it stops after the counts. The records come
    // last, in the order they were given and not grouped by kind.
    EXPECT_EQ(dataDiffText(diff),
              "\nThe release's own data files against the game's (thing.bin, modifier.bin): 2 records added, 1 "
              "changed, 1 REMOVED; 2 of them named by the maps (*)\n"
              "릴리스 자체 데이터 파일과 게임 파일 비교: 추가 2, 변경 1, 삭제 1; 그중 맵이 사용하는 것 2 (*)\n"
              "  note: thing.bin couldn't be compared: bad\n"
              "  Carried as the mod's own data (mods\\vardun_skarl\\data\\): thing.patch 1 object types, "
              "modifier.patch 0 entries; they apply over the game folder's files.\n"
              "  모드 자체 데이터로 포함(mods\\vardun_skarl\\data\\): thing.patch 1개, modifier.patch 0개\n"
              "  NOT carried: thing.bin IMAG Pic (added): only object types (THNG) can be patched\n"
              "  at run time (the map's own call, over the data's): SetX in Map01\n"
              "  * thing.bin THNG Sword: changed\n"
              "        - SPEED = 1\n"
              "        + SPEED = 2\n"
              "    thing.bin IMAG Pic: added\n"
              "        + IMAGE = 3\n"
              "    modifier.bin WEAPON Axe: REMOVED\n"
              "  * modifier.bin WEAPON Bow: added\n");
}

// A type's name or a value from thing.bin may hold a tab or a line break: each stays on its line.
TEST(DataDiffText, NamesAndValuesWithLineBreaksStayOnTheirLines) {
    // Puts the same name into six places: the record's name, one of its detail lines, errors,
    // applyError, notCarried and runTimeChanges. One comparison of the result thus covers the
    // escaping in each of them.
    const auto text = [](std::string_view odd) {
        const std::string name = "Bo" + std::string(odd) + "lt";
        DataDiff diff;
        diff.releaseFolder = "release";
        diff.filesCompared = {"thing.bin"};
        diff.records = {{"thing.bin", "THNG", name, DiffKind::changed, {"- DESC = " + name, "+ DESC = x"}, false}};
        diff.errors = {"thing.bin THNG " + name + ": the patched thing.bin still differs"};
        diff.thingPatch = "x";
        diff.thingPatchCount = 1;
        diff.applyError = "thing.patch: " + name + ": refused";
        diff.notCarried = {"thing.bin THNG " + name + ": a patch can't state it"};
        diff.runTimeChanges = {name + " in Map01"};
        return dataDiffText(diff);
    };
    for (std::string_view odd : {"\n", "\r", "\t", "\r\n"}) {
        std::string escaped;
        // Whatever is neither a line feed nor a carriage return becomes \t, so a further character
        // in the list above needs its own case here. "\r\n" gives four characters, a backslash and
        // a letter for each of the two.
        for (const char c : odd) escaped += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
        // The same text as for a plain name as long as the escaped one.
        std::string want = text(std::string(escaped.size(), '_'));
        // The shortest placeholder is two underscores, so the single one in vardun_skarl is never
        // replaced. The search goes on behind the text just put in; for "\n", Bo__lt becomes
        // Bo\nlt with a real backslash, at the same length.
        for (size_t at = want.find(std::string(escaped.size(), '_')); at != std::string::npos;
             at = want.find(std::string(escaped.size(), '_'), at + escaped.size())) {
            want.replace(at, escaped.size(), escaped);
        }
        EXPECT_EQ(text(odd), want) << "name holding " << escaped;
    }
}

TEST(DataDiffText, PatchesThatDontApply) {
    DataDiff diff;
    diff.releaseFolder = "r";
    diff.filesCompared = {"modifier.bin"};
    // One patch with text is enough for the Carried line, which then gives 0 object types for the
    // other. The text itself, here just M, isn't shown in the report.
    diff.modifierPatch = "M";
    diff.modifierPatchCount = 3;
    // The reason is repeated word for word after the ERROR line's fixed part, and the Carried line
    // above it is still written.
    diff.applyError = "modifier.patch: no such entry";
    EXPECT_EQ(dataDiffText(diff),
              "\nThe release's own data files against the game's (modifier.bin): 0 records added, 0 changed, 0 "
              "REMOVED; 0 of them named by the maps (*)\n"
              "릴리스 자체 데이터 파일과 게임 파일 비교: 추가 0, 변경 0, 삭제 0; 그중 맵이 사용하는 것 0 (*)\n"
              "  Carried as the mod's own data (mods\\vardun_skarl\\data\\): thing.patch 0 object types, "
              "modifier.patch 3 entries.\n"
              "  모드 자체 데이터로 포함(mods\\vardun_skarl\\data\\): thing.patch 0개, modifier.patch 3개\n"
              "  ERROR: the patches don't apply over the game folder's files (the mod would be refused): "
              "modifier.patch: no such entry\n");
}

TEST(DataDiffText, PatchesThatDontReproduceTheRelease) {
    DataDiff diff;
    diff.releaseFolder = "r";
    diff.filesCompared = {"modifier.bin"};
    diff.errors = {"modifier.bin EFFECTIVENESS Keen: the patched modifier.bin still differs from the release's (WORTH 1 "
                   "against 2)"};
    // The ERROR line depends on this count and not on errors having an entry: the full report
    // above has an error but no mismatch, and no such line. The record's name stands only in the
    // note, to which the ERROR line points back, so the notes have to come first.
    diff.patchMismatches = 1;
    diff.modifierPatch = "M";
    diff.modifierPatchCount = 2;
    diff.notCarried = {"modifier.bin EFFECTIVENESS Ice: gone from the release (no patch removes an entry)"};
    EXPECT_EQ(dataDiffText(diff),
              "\nThe release's own data files against the game's (modifier.bin): 0 records added, 0 changed, 0 "
              "REMOVED; 0 of them named by the maps (*)\n"
              "릴리스 자체 데이터 파일과 게임 파일 비교: 추가 0, 변경 0, 삭제 0; 그중 맵이 사용하는 것 0 (*)\n"
              "  note: modifier.bin EFFECTIVENESS Keen: the patched modifier.bin still differs from the release's (WORTH "
              "1 against 2)\n"
              "  Carried as the mod's own data (mods\\vardun_skarl\\data\\): thing.patch 0 object types, "
              "modifier.patch 2 entries.\n"
              "  모드 자체 데이터로 포함(mods\\vardun_skarl\\data\\): thing.patch 0개, modifier.patch 2개\n"
              "  ERROR: applied over the game folder's files, the patches don't give the release's data: 1 records "
              "still differ (the notes above name them)\n"
              "  NOT carried: modifier.bin EFFECTIVENESS Ice: gone from the release (no patch removes an entry)\n");
}

} // namespace
} // namespace vd
