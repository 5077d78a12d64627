/*
 * Checks how the four kinds of text document are split into records and entries, and which byte
 * ranges they are given. entriesOf renders a record through describe, so one string comparison
 * covers variant, key, value and the half-open ranges. Texts enter through TextTable directly,
 * through readTextPatch, whose rules differ for Soundset and Modifier, or through readTextTable,
 * which takes enciphered bytes and needs the synthetic keys installed first.
 */
#include "formats/data/text_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/data/text_patch.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/text_data_writer.h"

namespace {

using namespace nox::things;
using namespace std::string_literals;

// One entry as "variant key=value [start,end) value[vs,ve)".
std::string describe(const TextTable::Entry& e) {
    return std::to_string(e.variant) + " " + e.key + "=" + e.value + " [" + std::to_string(e.start) + "," +
           std::to_string(e.end) + ") v[" + std::to_string(e.valueStart) + "," + std::to_string(e.valueEnd) + ")";
}

// The at() call throws when the record is missing, so a wrong record count fails the test instead
// of reading out of bounds.
std::vector<std::string> entriesOf(const TextTable& t, size_t record = 0) {
    std::vector<std::string> out;
    for (const auto& e : t.records.at(record).entries) out.push_back(describe(e));
    return out;
}

using Lines = std::vector<std::string>;

TEST(TextTableGamedata, MarkersCommentsAndValues) {
    struct Case {
        std::string text;
        Lines entries;
    };
    // In the first case the entry starts at the first marker, but the last one, ARENA, sets
    // variant 2. After the # line SOLO no longer counts, and the entry starts at KEY, offset 12.
    // In "X=1 2; Y = 3;" the first word X=1 is the key, the second word is passed over whatever it
    // says, and the value runs to the next semicolon, which gives "Y = 3".
    const Case cases[] = {
        {"SOLO ARENA KEY = 1;", {"2 KEY=1 [0,19) v[17,18)"}},
        {"SOLO\n# note\nKEY = 1;", {"0 KEY=1 [12,20) v[18,19)"}},
        {"KEY = a // b;", {"0 KEY=a // b [0,13) v[6,12)"}},
        {"K = ;", {"0 K= [0,5) v[4,4)"}},
        {"K //c\n= 2;", {"0 K=2 [0,10) v[8,9)"}},  // a comment where a word is expected
        {"arena X = 1 ; solo Y = 2;", {"2 X=1 [0,13) v[10,11)", "1 Y=2 [14,25) v[23,24)"}},
        {"X=1 2; Y = 3;", {"0 X=1=Y = 3 [0,13) v[7,12)"}},
        {"K =", {}},  // the middle word runs into the end: no entry
        {"K", {}},
    };
    for (const Case& c : cases) {
        const TextTable t(TextKind::Gamedata, c.text);
        ASSERT_EQ(t.records.size(), 1u) << c.text;
        EXPECT_EQ(entriesOf(t), c.entries) << c.text;
        EXPECT_EQ(t.records[0].end, t.contentEnd);
    }
}

TEST(TextTableGamedata, AValueWithoutSemicolonRunsToTheEndWithItsZeros) {
    const std::string text = "K = 5\n\0\0\0"s;
    const TextTable t(TextKind::Gamedata, text);
    // The content ends behind the newline at 6, yet the value runs from 4 to the text size, 9. The
    // two ends must not be mixed up when trailing zeros are present.
    EXPECT_EQ(t.contentEnd, 6u);
    ASSERT_EQ(t.records[0].entries.size(), 1u);
    const auto& e = t.records[0].entries[0];
    EXPECT_EQ(e.value, "5\n\0\0\0"s);  // zero bytes are no white space
    EXPECT_EQ(e.end, text.size());
}

TEST(TextTableMonster, VariantsNamesAndCutRecords) {
    // SOLO covers both pairs on its own line, so HEALTH and SPEED get variant 1. The second SOLO
    // stands alone on its line and does not reach HEALTH 7 on the next.
    const TextTable t(TextKind::Monster,
                      "Imp\n  SOLO HEALTH 50 SPEED 3\n  SOLO\n  HEALTH 7\nEND\nEND HEALTH END END\nBat ARENA SPEED");
    ASSERT_EQ(t.records.size(), 3u);
    EXPECT_EQ(entriesOf(t, 0), (Lines{"1 HEALTH=50 [11,20) v[18,20)", "1 SPEED=3 [21,28) v[27,28)",
                                      "0 HEALTH=7 [38,46) v[45,46)"}));
    // The prefix is the range of the marker word, here [6,10), and both entries of the line share
    // it. An entry without a marker has prefixEnd 0.
    EXPECT_EQ(t.records[0].entries[0].prefixStart, 6u);
    EXPECT_EQ(t.records[0].entries[1].prefixEnd, 10u);
    EXPECT_EQ(t.records[0].entries[2].prefixEnd, 0u);
    // The line of END starts at 47; the record ends at 50, right behind the word and before its
    // newline.
    EXPECT_EQ(t.records[0].endLineStart, 47u);
    EXPECT_EQ(t.records[0].end, 50u);
    // A record named END, and END as a value.
    EXPECT_EQ(t.records[1].name, "END");
    EXPECT_EQ(entriesOf(t, 1), (Lines{"0 HEALTH=END [55,65) v[62,65)"}));
    // Cut off by the end: an empty value, the record open.
    EXPECT_EQ(entriesOf(t, 2), (Lines{"2 SPEED= [80,85) v[85,85)"}));
    // A record that is never closed takes the content end for both its end and its END line.
    EXPECT_EQ(t.records[2].end, t.contentEnd);
    EXPECT_EQ(t.records[2].endLineStart, t.contentEnd);
}

TEST(TextTableMonster, AMarkerGovernsItsLineAcrossAnEnd) {
    // SOLO at offset 10 comes before A's END but still applies to B, because only the newline
    // clears it. C is therefore plain again.
    const TextTable t(TextKind::Monster, "A SPEED 1 SOLO END B HEALTH 5 END\nC HEALTH 6 END\n");
    ASSERT_EQ(t.records.size(), 3u);
    EXPECT_EQ(t.records[1].entries[0].variant, kVariantSolo);
    EXPECT_EQ(t.records[1].entries[0].prefixStart, 10u);
    EXPECT_EQ(t.records[2].entries[0].variant, kVariantPlain);
}

TEST(TextTableSoundset, AnUnknownKeyEndsTheDataFileButNotAPatch) {
    const std::string text = "A\nDIE_SOUND x\nEND\nB\nEND\nC\nLISTEN_SOUND y\nBOGUS z\nTAUNT_SOUND w\nEND\nD\nEND\n";
    // BOGUS is kept as the last entry of C, and reading stops there, so D is never reached and C
    // runs to the content end.
    const TextTable data(TextKind::Soundset, text);
    ASSERT_EQ(data.records.size(), 3u);
    EXPECT_EQ(data.records[2].entries.back().key, "BOGUS");
    EXPECT_EQ(data.records[2].end, data.contentEnd);
    // The same text read as a patch goes on past BOGUS: C gets all three entries and D becomes the
    // fourth record.
    const TextTable patch = readTextPatch(TextKind::Soundset, text);
    ASSERT_EQ(patch.records.size(), 4u);
    EXPECT_EQ(patch.records[2].entries.size(), 3u);
    // A word that the end cuts off counts for nothing; "end" is a key like any other.
    const TextTable cut(TextKind::Soundset, "S DIE_SOUND x END");
    ASSERT_EQ(cut.records.size(), 1u);
    EXPECT_EQ(entriesOf(cut), (Lines{"0 DIE_SOUND=x [2,13) v[12,13)"}));
    // DIE//x is dropped whole with its comment, so IDLE_SOUND becomes the first key, not the value
    // of DIE.
    const TextTable comment(TextKind::Soundset, "S DIE//x\nIDLE_SOUND a\nEND\n");
    EXPECT_EQ(entriesOf(comment), (Lines{"0 IDLE_SOUND=a [9,21) v[20,21)"}));
}

TEST(TextTableModifier, SectionsRecordsAndStatements) {
    const std::string text =
        "WEAPON_DEFINITIONS\n"
        "  Sword\n"
        "    DAMAGE = 1 2\n"
        "      3;\n"
        "    END = x;\n"
        "  END\n"
        "  NEW X LIKE Y\n"
        "  END\n"
        "END\n";
    const TextTable t(TextKind::Modifier, text);
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[0].section, "WEAPON_DEFINITIONS");
    // A statement runs across lines to its semicolon, and its words are joined by single spaces:
    // "1 2\n      3" becomes "1 2 3", while the range [40,51) still covers the original spacing.
    // END followed by = is an ordinary key and does not close the record.
    EXPECT_EQ(entriesOf(t, 0), (Lines{"0 DAMAGE=1 2 3 [31,52) v[40,51)", "0 END=x [57,65) v[63,64)"}));
    // Offset 66 is the start of the line, including its indent; the word END itself begins at 68.
    EXPECT_EQ(t.records[0].endLineStart, 66u);
    EXPECT_EQ(t.records[0].end, 71u);
    EXPECT_EQ(t.records[1].name, "NEW X LIKE Y");  // a data file has no NEW lines
    const TextTable patch = readTextPatch(TextKind::Modifier, text);
    EXPECT_EQ(patch.records[1].name, "X");
    EXPECT_EQ(patch.records[1].like, "Y");
    // Without a name after LIKE the line is not taken as a NEW line, and the whole of it stays the
    // record name.
    const TextTable three = readTextPatch(TextKind::Modifier, "MATERIAL\nNEW X LIKE\nEND\nEND\n");
    EXPECT_EQ(three.records[0].name, "NEW X LIKE");
    EXPECT_TRUE(three.records[0].like.empty());
}

TEST(TextTableModifier, GrammarErrorsNameTheLine) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"\nWEAPON\n", "modifier.bin line 2: unknown section"},
        {"MATERIAL\nA\nKEY\nVALUE;\nEND\n", "modifier.bin line 4: expected KEY = value"},
        {"MATERIAL\nA\nK;\n= 2;\n", "modifier.bin line 3: expected KEY = value"},
    };
    for (const auto& c : cases) {
        try {
            TextTable t(TextKind::Modifier, c.text);
            // Reaching this point means the constructor accepted the text, which must count as a
            // failure.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const nox::FormatError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // An open section or record is no error for the document.
    const TextTable open(TextKind::Modifier, "MATERIAL\nA\nK = 1;\n");
    ASSERT_EQ(open.records.size(), 1u);
    EXPECT_EQ(open.records[0].end, open.contentEnd);
}

TEST(TextTable, EmptyTextsCrlfAndZeros) {
    // Gamedata has one record even for an empty text; the other kinds have none.
    EXPECT_EQ(TextTable(TextKind::Gamedata, "").records.size(), 1u);
    for (TextKind k : {TextKind::Monster, TextKind::Soundset, TextKind::Modifier}) {
        EXPECT_TRUE(TextTable(k, "").records.empty());
        EXPECT_TRUE(TextTable(k, "\0\0\0\0"s).records.empty());
    }
    // One CRLF anywhere is enough to set crlf, but a lone carriage return is not.
    EXPECT_TRUE(TextTable(TextKind::Monster, "A\nB\r\nC\n").crlf);
    EXPECT_FALSE(TextTable(TextKind::Monster, "A\rB\n").crlf);
    const TextTable z(TextKind::Monster, "A H 1 END\n\0\0\0"s);
    EXPECT_EQ(z.contentEnd, 10u);
    EXPECT_FALSE(z.dirty);
    EXPECT_FALSE(z.patch);
}

TEST(TextTable, FindRecordIsKnownKeyAndLastEntry) {
    // Monster lookups ignore case and return the first match, so IMP finds record 0 and not the
    // later imp.
    const TextTable monster(TextKind::Monster, "Imp HEALTH 1 END imp HEALTH 2 END");
    EXPECT_EQ(monster.findRecord("IMP", ""), 0u);
    EXPECT_TRUE(monster.isKnownKey("", "melee_attack_damage"));
    EXPECT_FALSE(monster.isKnownKey("", "HEALTHY"));

    const TextTable sound(TextKind::Soundset, "S\nEND\nS\nEND\n");
    // Soundset lookups are case-sensitive and return the last match, the reverse of Monster.
    EXPECT_EQ(sound.findRecord("S", ""), 1u);
    EXPECT_FALSE(sound.findRecord("s", ""));
    EXPECT_TRUE(sound.isKnownKey("", "DIE_SOUND"));
    EXPECT_FALSE(sound.isKnownKey("", "die_sound"));

    const TextTable gamedata(TextKind::Gamedata, "");
    // Gamedata has a single record without a name, so a lookup by any name leads to it, and every
    // key asked here is known.
    EXPECT_EQ(gamedata.findRecord("anything", ""), 0u);
    EXPECT_TRUE(gamedata.isKnownKey("", "ANY"));

    const TextTable modifier(TextKind::Modifier,
                             "WEAPON_DEFINITIONS\nA\nRANGE = 1;\nEND\nEND\nMATERIAL\nA\nWORTH = 2;\nEND\nEND\n"
                             "ENCHANTMENT\nB\nDESC = x;\nEND\nEND\n");
    // An empty section matches any section, so the first A is found. Index 0 is a hit and must
    // stay distinct from no result.
    EXPECT_EQ(modifier.findRecord("A", ""), 0u);
    EXPECT_EQ(modifier.findRecord("A", "MATERIAL"), 1u);
    EXPECT_FALSE(modifier.findRecord("A", "ENCHANTMENT"));
    EXPECT_TRUE(modifier.isKnownKey("WEAPON_DEFINITIONS", "RANGE"));
    EXPECT_FALSE(modifier.isKnownKey("ARMOR_DEFINITIONS", "RANGE"));
    EXPECT_TRUE(modifier.isKnownKey("MATERIAL", "DESC"));  // one family for the three sections
    EXPECT_FALSE(modifier.isKnownKey("MATERIAL", "desc"));

    const TextTable lines(TextKind::Monster, "A HEALTH 1 SOLO HEALTH 2\nARENA health 3\nEND");
    const auto& r = lines.records[0];
    // The keys compare without case, so the ARENA entry "health" is found below, and a plain
    // lookup passes over the later SOLO and ARENA entries.
    EXPECT_EQ(r.lastEntryFor("HEALTH", kVariantSolo), 1u);
    EXPECT_EQ(r.lastEntryFor("HEALTH", kVariantArena), 2u);
    EXPECT_EQ(r.lastEntryFor("HEALTH", kVariantPlain), 0u);
    EXPECT_FALSE(r.lastEntryFor("SPEED", kVariantSolo));
}

TEST(TextTable, ReadsEncipheredFilesWholeBlocksOnly) {
    vd::test::installSyntheticGameKeys();
    for (TextKind k : {TextKind::Gamedata, TextKind::Monster, TextKind::Soundset, TextKind::Modifier}) {
        const std::string text = k == TextKind::Modifier ? "MATERIAL\nA\nK = 1;\nEND\nEND\n" : "Imp\n  HEALTH 5\nEND\n";
        std::vector<uint8_t> file = vd::test::encipherTextData(k, text);
        const TextTable t = readTextTable(k, file);
        // The file is padded to whole cipher blocks, and the padding stays in the text as zero
        // bytes.
        EXPECT_EQ(t.text, text + std::string(file.size() - text.size(), '\0'));
        EXPECT_EQ(t.kind, k);
    }
    std::vector<uint8_t> file = vd::test::encipherTextData(TextKind::Monster, "ABCDEFGHIJKLM");
    // Of 13 bytes only the first 8 form a whole block; the 5 left over are ignored, not refused.
    file.resize(13);
    EXPECT_EQ(readTextTable(TextKind::Monster, file).text, "ABCDEFGH");
    EXPECT_TRUE(isModifierSection("MATERIAL"));
    // This is a valid section name, but it does not belong to the group that isModifierSection
    // tests for.
    EXPECT_FALSE(isModifierSection("WEAPON_DEFINITIONS"));
    EXPECT_EQ(nextLineStart("ab\ncd", 0), 3u);
    EXPECT_EQ(nextLineStart("ab\ncd", 3), 5u);
    // A start beyond the text is clamped to its size, 5.
    EXPECT_EQ(nextLineStart("ab\ncd", 9), 5u);
}

} // namespace
