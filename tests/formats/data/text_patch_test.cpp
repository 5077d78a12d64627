/*
 * Checks that patches edit text tables byte for byte as expected and that the record index kept
 * beside the text stays right. A patch is parsed into a table of its own, applied to a target, and
 * the resulting text, reports and index are compared with fixed expectations or with a fresh parse
 * of the edited text. Two helpers take the same patch in smaller steps, record by record or line
 * by line, and so serve as independent answers for the whole application. Seeded random tables and
 * patches then run through all these paths, each on its own copy of the table.
 */
#include "formats/data/text_patch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/data/text_edit_session.h"
#include "formats/data/text_routines.h"
#include "tests/support/text_data_gen.h"

namespace {

using namespace nox::things;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Follows the key's name in a refusal, as in "monster.bin takes no key //" plus this text, so the
// expected message must match to the last character.
const std::string kRefused = " there (refused: the game would stop reading the file or refuse it)";

// One table and patch as source text, with the exact text and reports that applying the patch must
// give. An empty list is an expectation too: nothing of that sort may be reported.
struct Golden {
    const char* what;
    TextKind kind;
    std::string table;
    std::string patch;
    // Lets NEW ... LIKE add modifier.bin records. Monster and soundset records that the table
    // lacks are appended even when this is false, as the Bat and B cases show.
    bool allowNew;
    std::string expected;
    // Listed in the patch's order and spelling, not the table's: a patch line "SOLO health 50" is
    // reported as "Imp.SOLO health" although the table receives "SOLO HEALTH". A patch that sets Z
    // before A reports Z first, even where A stands earlier in the text.
    Lines changes;
    // A record made with LIKE starts with the other record's entries and then takes its own lines.
    // Steel made like Iron keeps COLOR = 1 2 3 and replaces DESC, so it is listed here as
    // MATERIAL/Steel while Steel.DESC is listed under changes.
    Lines added;
    // A removal touches only the variant it names: with just ARENA X in the table, -X removes
    // nothing and is reported as a problem. One report covers every line removed for that key, as
    // with the two SOLO HEALTH lines of Imp.
    Lines removed;
    // A refused line does not stop the rest of an edit to an existing record: HEALTH 5 is still
    // written when the // after it is refused. A new record with one unknown key is refused whole,
    // as C is, and leaves no trace in the text.
    Lines problems;
};

TEST(TextPatch, GoldenEdits) {
    // Literals with the s suffix carry zero bytes inside or at the end; without the suffix the
    // string would stop at the first zero. Inserted lines copy the look of the record's last line:
    // after "\tSPEED\t3" a SOLO line becomes "\tSOLO HEALTH\t50", with the same tab before the key
    // and the same tab before the value.
    const Golden cases[] = {
        {"a plain value is replaced inside its own bytes", TextKind::Monster,
         "Imp\n    HEALTH 30\n    SPEED 3\nEND\n\0\0"s, "Imp\nHEALTH 45\nEND\n", false,
         "Imp\n    HEALTH 45\n    SPEED 3\nEND\n\0\0"s, {"Imp.HEALTH"}, {}, {}, {}},
        {"a SOLO line goes after the plain one, in the style of the record's last line", TextKind::Monster,
         "Imp\n  HEALTH 30\n\tSPEED\t3\nEND\n", "Imp\nSOLO health 50\nEND\n", false,
         "Imp\n  HEALTH 30\n\tSOLO HEALTH\t50\n\tSPEED\t3\nEND\n", {"Imp.SOLO health"}, {}, {}, {}},
        {"a plain line goes after the later of SOLO and ARENA", TextKind::Monster,
         "Imp\n  SOLO HEALTH 1\n  ARENA HEALTH 2\n  SPEED 3\nEND\n", "Imp\nHEALTH 9\nEND\n", false,
         "Imp\n  SOLO HEALTH 1\n  ARENA HEALTH 2\n  HEALTH 9\n  SPEED 3\nEND\n", {"Imp.HEALTH"}, {}, {}, {}},
        {"a plain line goes after a lone SOLO line", TextKind::Monster, "Imp\n  SOLO HEALTH 1\nEND\n",
         "Imp\nHEALTH 9\nEND\n", false, "Imp\n  SOLO HEALTH 1\n  HEALTH 9\nEND\n", {"Imp.HEALTH"}, {}, {}, {}},
        {"removals: a whole line, one key of a line, a key that is not there", TextKind::Monster,
         "Imp\n  HEALTH 30\n  SPEED 3 EXPERIENCE 4\nEND\n", "Imp\n-HEALTH 0\n-SPEED 0\n-QUESTHEALTH 0\nEND\n",
         false, "Imp\n   EXPERIENCE 4\nEND\n", {}, {}, {"Imp.HEALTH", "Imp.SPEED"},
         {"Imp.-QUESTHEALTH: nothing to remove"}},
        {"a removed SOLO line takes its marker unless another key shares it", TextKind::Monster,
         "Imp\n  SOLO HEALTH 1 SPEED 2\n  SOLO HEALTH 3\n  ARENA HEALTH 4\nEND\n", "Imp\nSOLO -HEALTH 0\nEND\n", false,
         "Imp\n  SOLO  SPEED 2\n  ARENA HEALTH 4\nEND\n", {}, {}, {"Imp.SOLO HEALTH"}, {}},
        {"two removed lines of one marker: the marker goes with the first", TextKind::Monster,
         "Imp\n  SOLO HEALTH 1 HEALTH 2\nEND\n", "Imp\nSOLO -HEALTH 0\nEND\n", false, "Imp\n   \nEND\n", {}, {},
         {"Imp.SOLO HEALTH"}, {}},
        {"a marker carried over from the record before stays with it", TextKind::Monster,
         "Imp SPEED 1 SOLO END Bat HEALTH 5 END\n", "Bat\nSOLO -HEALTH 0\nEND\n", false,
         "Imp SPEED 1 SOLO END Bat  END\n", {}, {}, {"Bat.SOLO HEALTH"}, {}},
        {"a line that shares the END's line goes before the END word", TextKind::Monster, "Imp HEALTH 30 END\nBat END\n",
         "Imp\nSOLO HEALTH 50\nSPEED 2\nEND\n", false, "Imp HEALTH 30 \nSOLO HEALTH 50\nSPEED 2\nEND\nBat END\n",
         {"Imp.SOLO HEALTH", "Imp.SPEED"}, {}, {}, {}},
        {"unknown keys are refused, the byte-order mark and comments are dropped", TextKind::Monster,
         "Imp\n  HEALTH 30\n  SPEED 3\nEND\n", "\xEF\xBB\xBF// head\nImp\n  HEALTH 5 // note\n  # SPEED 9\nEND\n",
         false, "Imp\n  HEALTH 5\n  SPEED 3\nEND\n", {"Imp.HEALTH"}, {}, {},
         {"Imp.//: monster.bin takes no key //" + kRefused}},
        {"records behind an edit that share its line get their END lines again", TextKind::Monster,
         "Imp HEALTH 1 END Bat HEALTH 2 END\n", "Imp\nSPEED 3\nEND\n", false,
         "Imp HEALTH 1 \nSPEED 3\nEND Bat HEALTH 2 END\n", {"Imp.SPEED"}, {}, {}, {}},
        {"a marker carried into the next record stops at a line break the edit wrote", TextKind::Monster,
         "Imp SOLO HEALTH 1 END Bat HEALTH 2 END\n", "Bat\nSPEED 3\nEND\n", false,
         "Imp SOLO HEALTH 1 END Bat HEALTH 2 \nSPEED 3\nEND\n", {"Bat.SPEED"}, {}, {}, {}},
        {"CR LF tables get CR LF lines", TextKind::Monster, "Imp\r\n  HEALTH 30\r\nEND\r\n", "Imp\nSPEED 4\nEND\n",
         false, "Imp\r\n  HEALTH 30\r\n  SPEED 4\r\nEND\r\n", {"Imp.SPEED"}, {}, {}, {}},
        {"a new monster record is appended as the patch writes it", TextKind::Monster, "Imp\nHEALTH 1\nEND",
         "Bat\n  SPEED   2 # fast\nEND\nRat\n-SPEED 0\nEND\n", false,
         "Imp\nHEALTH 1\nEND\nBat\n  SPEED   2       \nEND\n", {}, {"Bat"}, {},
         {"Rat (new): a new record has nothing to remove"}},
        {"gamedata: a new key at the content's end, markers and removals", TextKind::Gamedata,
         "  MAX = 1;\n  ARENA X = 2;\n\0\0\0"s, "SOLO MAX = 5;\n-X = 0;\nARENA X = 3;\nNEW = 1;\n", false,
         "  MAX = 1;\n  SOLO MAX = 5;\n  ARENA X = 3;\n  NEW = 1;\n\0\0\0"s, {"SOLO MAX", "ARENA X", "NEW"}, {}, {},
         {"-X: nothing to remove"}},
        {"gamedata: a last entry without its ';' takes a new line into its value", TextKind::Gamedata,
         "A = 1;\nB C\n", "Z = 5;\nA = 2;\n", false, "A = 2;\nB C\nZ = 5;\n", {"Z", "A"}, {}, {}, {}},
        {"gamedata: no indentation without key lines", TextKind::Gamedata, "// only a comment\n\0\0\0"s,
         "NEW_KEY = 5 6;\n", false, "// only a comment\nNEW_KEY = 5 6;\n\0\0\0"s, {"NEW_KEY"}, {}, {}, {}},
        {"soundset: a new set, and one refused whole", TextKind::Soundset, "A\nDIE_SOUND x\nEND\n",
         "B\n  IDLE_SOUND  y   \nEND\nC\nIDLE_SOUND z\nBAD_SOUND z\nEND\nA\nDIE_SOUND q\nEND\n", false,
         "A\nDIE_SOUND q\nEND\nB\n  IDLE_SOUND  y   \nEND\n", {"A.DIE_SOUND"}, {"B"}, {},
         {"C (new): soundset.bin takes no key BAD_SOUND" + kRefused}},
        {"modifier: NEW is refused without allowNew", TextKind::Modifier,
         "MATERIAL\n  Iron\n    DESC = iron;\n  END\nEND\n",
         "MATERIAL\n  NEW Steel LIKE Iron\n    DESC = steel;\n  END\nEND\n", false,
         "MATERIAL\n  Iron\n    DESC = iron;\n  END\nEND\n", {}, {}, {},
         {"MATERIAL/NEW Steel: modifier.bin takes no new record here (only a mod's own data adds one: each side's "
          "merge is checked to be the same)"}},
        {"modifier: a new block after a file that ends with a line break", TextKind::Modifier,
         "MATERIAL\n  Iron\n    COLOR = 1 2 3;\n    DESC = iron;\n  END\nEND\n",
         "MATERIAL\n  NEW Steel LIKE Iron\n    DESC = steel;\n  END\nEND\n", true,
         "MATERIAL\n  Iron\n    COLOR = 1 2 3;\n    DESC = iron;\n  END\nEND\n"
         "MATERIAL\n  Steel\n    COLOR = 1 2 3;\n    DESC = steel;\n  END\nEND\n",
         {"Steel.DESC"}, {"MATERIAL/Steel"}, {}, {}},
        {"modifier: before the section's END when it stands last without a line break", TextKind::Modifier,
         "MATERIAL\n  Iron\n    DESC = iron;\n  END\nEND\0\0"s,
         "MATERIAL\n  NEW Steel LIKE Iron\n  END\n  Gold\n    DESC = x;\n  END\n  Iron\n    WORTH = 5;\n  END\nEND\n",
         true, "MATERIAL\n  Iron\n    DESC = iron;\n  END\n  Steel\n    DESC = iron;\n  END\nEND\0\0"s, {},
         {"MATERIAL/Steel"}, {},
         {"MATERIAL/Gold: modifier.bin has no such record (a mod adds one with NEW Gold LIKE <record>)",
          "Iron.WORTH: modifier.bin takes no key WORTH" + kRefused}},
        // The known keys follow the edits: a key no record holds any more is refused.
        {"modifier: a key removed from the only record that had it", TextKind::Modifier,
         "MATERIAL\n  Iron\n    DESC = iron;\n  END\n  Gold\n    WORTH = 1;\n  END\nEND\n",
         "MATERIAL\n  Iron\n    -DESC = ;\n  END\n  Gold\n    DESC = g;\n  END\nEND\n", false,
         "MATERIAL\n  Iron\n  END\n  Gold\n    WORTH = 1;\n  END\nEND\n", {}, {}, {"Iron.DESC"},
         {"Gold.DESC: modifier.bin takes no key DESC" + kRefused}},
        {"modifier: NEW checks", TextKind::Modifier, "MATERIAL\n  Iron\n    DESC = iron;\n  END\nEND\nENCHANTMENT\n  Fire\n    DESC = f;\n  END\nEND\n",
         "MATERIAL\n NEW END LIKE Iron\n END\n NEW A LIKE Gold\n END\n NEW Fire LIKE Iron\n END\n NEW \0\0 LIKE Iron\n END\n"
         " NEW Z\0 LIKE Iron\n END\nEND\n"s, true,
         "MATERIAL\n  Iron\n    DESC = iron;\n  END\nEND\nENCHANTMENT\n  Fire\n    DESC = f;\n  END\nEND\n", {}, {}, {},
         {"MATERIAL/NEW END: not a record's name (the readers take END as the section's end)",
          "MATERIAL/NEW A: modifier.bin has no Gold in MATERIAL to make it like",
          "MATERIAL/NEW Fire: modifier.bin has a record of that name already",
          "MATERIAL/NEW \0\0: not a record's name (the readers drop a zero byte at a line's ends)"s,
          "MATERIAL/NEW Z\0: not a record's name (the readers drop a zero byte at a line's ends)"s}},
    };
    for (const Golden& c : cases) {
        // Puts the case's description into each failure message below, since the expectations
        // themselves do not say which case they belong to.
        SCOPED_TRACE(c.what);
        TextTable table(c.kind, c.table);
        const TextTable patch = readTextPatch(c.kind, c.patch);
        const TextPatchResult r = applyTextPatch(table, patch, c.allowNew);
        // Compares everything, including untouched spacing, line breaks and trailing zero bytes,
        // so an edit that reformats its surroundings fails here.
        EXPECT_EQ(table.text, c.expected);
        EXPECT_EQ(r.changes, c.changes);
        EXPECT_EQ(r.added, c.added);
        EXPECT_EQ(r.removed, c.removed);
        EXPECT_EQ(r.problems, c.problems);
        // A patch whose lines are all refused must leave the table clean, so the flag has to agree
        // with whether the text differs from the start.
        EXPECT_EQ(table.dirty, c.expected != c.table);
        // Applying a patch updates the index along the way instead of reading the whole text
        // again. Parsing the final text from scratch gives the index it must have arrived at,
        // offsets included.
        const TextTable fresh(c.kind, table.text);
        EXPECT_EQ(table.records, fresh.records);
        EXPECT_EQ(table.contentEnd, fresh.contentEnd);
    }
}

// Leniently a patch means what it says over a table that already reads in part so: a removal of
// what is gone, or of a key the family lacks, is passed over (and named), a set of a key the family
// lacks writes it; every other line edits as the strict applier does, whose problems stay.
TEST(TextPatch, LenientApplyPassesOverWhatIsGoneAndSetsUnknownKeys) {
    // Only Other holds WORTH and no record holds COLOR or ATTACKEFFECT. WORTH is therefore a known
    // key that Zeta lacks, while the other two are unknown to the whole table.
    const std::string text = "ENCHANTMENT\n  Zeta\n    DESC = z;\n  END\n  Other\n    WORTH = 2;\n  END\nEND\n";
    const TextTable patch = readTextPatch(TextKind::Modifier, "ENCHANTMENT\n  Zeta\n    -WORTH = ;\n    -COLOR = ;\n"
                                                              "    DESC = y;\n  END\n  Other\n    ATTACKEFFECT = FireEffect 1;\n"
                                                              "  END\n  Nowhere\n    DESC = n;\n  END\nEND\n");
    TextTable strict(TextKind::Modifier, text);
    // The strict run names four lines in patch order. DESC = y is not among them, because it
    // applies normally.
    EXPECT_EQ(applyTextPatch(strict, patch, true).problems,
              (Lines{"Zeta.-WORTH: nothing to remove",
                     "Zeta.-COLOR: modifier.bin takes no key COLOR there (refused: the game would stop reading the file or "
                     "refuse it)",
                     "Other.ATTACKEFFECT: modifier.bin takes no key ATTACKEFFECT there (refused: the game would stop reading "
                     "the file or refuse it)",
                     "ENCHANTMENT/Nowhere: modifier.bin has no such record (a mod adds one with NEW Nowhere LIKE <record>)"}));
    TextTable lenient(TextKind::Modifier, text);
    std::vector<std::pair<size_t, size_t>> passed;
    bool setUnknown = false;
    // Of the four problems only the missing record stays: leniency covers keys within a record
    // that exists, not a record that is absent.
    EXPECT_EQ(applyTextPatchLeniently(lenient, patch, &passed, &setUnknown).problems,
              (Lines{"ENCHANTMENT/Nowhere: modifier.bin has no such record (a mod adds one with NEW Nowhere LIKE <record>)"}));
    EXPECT_EQ(passed, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {0, 1}}));
    EXPECT_TRUE(setUnknown);
    // ATTACKEFFECT goes in after WORTH with the same four spaces, although no record in the table
    // held that key before.
    EXPECT_EQ(lenient.text, "ENCHANTMENT\n  Zeta\n    DESC = y;\n  END\n  Other\n    WORTH = 2;\n    ATTACKEFFECT = FireEffect 1;\n"
                            "  END\nEND\n");
    EXPECT_EQ(lenient.records, TextTable(TextKind::Modifier, lenient.text).records);
}

TEST(TextPatch, EqualValuesLeaveTheTableClean) {
    TextTable table(TextKind::Monster, "Imp\n  HEALTH 30\nEND\n");
    // The key matches in any letter case and " 30 " is trimmed to 30, the value already there. The
    // call succeeds, yet writes nothing, so the table stays clean.
    EXPECT_TRUE(table.setKey(0, "health", kVariantPlain, " 30 "));
    EXPECT_FALSE(table.dirty);
    // A monster.bin value is a single word, so a blank inside it would turn the rest into another
    // key. Such a value is rejected, and so is one made of blanks alone.
    EXPECT_FALSE(table.setKey(0, "HEALTH", kVariantPlain, "5 6"));
    EXPECT_FALSE(table.setKey(0, "HEALTH", kVariantPlain, " \t "));
    // Imp is record 0 and the only one. An index past the end is answered with false here, and
    // with 0 by removeKey below.
    EXPECT_FALSE(table.setKey(1, "HEALTH", kVariantPlain, "5"));
    EXPECT_EQ(table.removeKey(7, "HEALTH", kVariantPlain), 0u);
    // Blanks around a plus sign are closed up, so this becomes the single word a+b and is accepted
    // where "5 6" was not.
    EXPECT_TRUE(table.setKey(0, "HEALTH", kVariantPlain, "a + b"));
    EXPECT_EQ(table.text, "Imp\n  HEALTH a+b\nEND\n");
    EXPECT_TRUE(table.dirty);
}

TEST(TextPatch, NormalizedValues) {
    // No value at all (nullopt) means that the kind cannot hold the text, which is different from
    // an empty string. A lone semicolon in gamedata.bin gives the empty string and is accepted,
    // while blanks alone in monster.bin give nullopt. A modifier.bin value keeps its width, each
    // tab turning into one space, so "a\t\tb;" becomes a and b with two spaces between them.
    const struct {
        TextKind kind;
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {TextKind::Monster, " a + b ", "a+b"},
        {TextKind::Monster, "a+ b", "a+b"},
        {TextKind::Monster, "a b", std::nullopt},
        {TextKind::Monster, "   ", std::nullopt},
        {TextKind::Soundset, "\0x"s, std::nullopt},
        {TextKind::Soundset, "Sound\0"s, "Sound"},
        {TextKind::Gamedata, "1; 2", "1 2"},
        {TextKind::Gamedata, ";", ""},
        {TextKind::Modifier, "a\t\tb;", "a  b"},
        {TextKind::Modifier, "x\0;"s, "x"},
    };
    // Comparing the optionals themselves keeps a rejected value apart from an accepted empty one.
    for (const auto& c : cases) EXPECT_EQ(normalizeTextValue(c.kind, c.in), c.out) << c.in;
}

TEST(TextPatch, CommentsBecomeSpacesInPlace) {
    // The byte-order mark is dropped, but a comment is overwritten character for character: "  //
    // a" becomes six spaces and "Imp # x" keeps its seven characters. A # inside a word is data,
    // and so is // later in a line, which is why both stay in the third line.
    const TextTable p = readTextPatch(TextKind::Monster, "\xEF\xBB\xBF  // a\r\nImp # x\r\nH 1 a#b //c\nEND");
    EXPECT_EQ(p.text, "      \r\nImp    \r\nH 1 a#b //c\nEND");
    EXPECT_TRUE(p.patch);
    EXPECT_TRUE(p.crlf);
    // Two of the mark's three bytes are not a mark, so they stay as text.
    EXPECT_EQ(readTextPatch(TextKind::Monster, "\xEF\xBB").text, "\xEF\xBB");
}

TEST(TextPatch, LocationsAndEditsOutsideAPatch) {
    // With a name the location reads "Imp.ARENA -SPEED". With the empty name of a default record
    // the name and its dot are left out, which is the form gamedata.bin reports take, such as
    // "SOLO MAX".
    TextTable::Record named;
    named.name = "Imp";
    TextTable::Entry e;
    e.variant = kVariantArena;
    e.key = "-SPEED";
    EXPECT_EQ(textLocation(named, e), "Imp.ARENA -SPEED");
    EXPECT_EQ(textLocation(TextTable::Record{}, e), "ARENA -SPEED");

    TextTable t(TextKind::Monster, "Imp\n\tHEALTH  1\nEND\n");
    // The leading tab and the two spaces before the value come from the HEALTH line of record 0.
    // This call only builds the line; the table's text is unchanged by it.
    EXPECT_EQ(t.formatEntryLine(0, kVariantSolo, "SPEED", "3"), "\tSOLO SPEED  3\n");
    t.insertEntryLine(0, 3, kVariantPlain, "SPEED", "3");  // mid-line: a line break first
    // Offset 3 is just behind "Imp" and before its line break. The inserted line brings its own
    // break, so the old one is left over as an empty line.
    EXPECT_EQ(t.text, "Imp\n\tSPEED  3\n\n\tHEALTH  1\nEND\n");
    // The text given has no final line break, and one is added so that whatever is appended next
    // starts on its own line.
    t.appendRecordText("Bat\nEND");
    EXPECT_EQ(t.text, "Imp\n\tSPEED  3\n\n\tHEALTH  1\nEND\nBat\nEND\n");
    // The public edits must leave the index current as well, here after an insertion and an append
    // in a row.
    EXPECT_EQ(t.records, TextTable(TextKind::Monster, t.text).records);

    TextTable m(TextKind::Modifier, "MATERIAL\nA\nEND\nEND");
    // The section is not in the table yet, so a new block with its own END is written after a line
    // break that the text lacked. The result is the index of the added record, which the last
    // expectation relies on.
    EXPECT_EQ(m.appendToSection("ENCHANTMENT", "B\nEND"), 1u);
    EXPECT_EQ(m.text, "MATERIAL\nA\nEND\nEND\nENCHANTMENT\nB\nEND\nEND\n");
    EXPECT_EQ(m.records[1].section, "ENCHANTMENT");
}

// Applies a monster.bin, soundset.bin or modifier.bin patch as patches of one record each.
TextPatchResult applyRecordByRecord(TextTable& table, const TextTable& patch) {
    TextPatchResult all;
    for (const TextTable::Record& p : patch.records) {
        // Cuts out the record's own bytes, from its name to its END, so that its spacing goes into
        // the small patch unchanged.
        std::string text = patch.text.substr(p.start, p.end - p.start);
        // A modifier.bin record means nothing outside a section, so the section's name and END are
        // put around it again. The other kinds have no such frame.
        if (patch.kind == TextKind::Modifier) text = p.section + "\n" + text + "\nEND\n";
        // Reading and applying each piece separately makes every lookup start from the table as
        // the previous record left it. New records are allowed, as in the whole applications this
        // is compared with.
        const TextPatchResult r = applyTextPatch(table, readTextPatch(patch.kind, text), true);
        // Appends each of the four lists to its total, so the reports come out in patch order. The
        // pairs hold pointers because the totals must be changed in place.
        for (auto [from, to] : {std::pair{&r.changes, &all.changes}, std::pair{&r.added, &all.added},
                                std::pair{&r.removed, &all.removed}, std::pair{&r.problems, &all.problems}}) {
            to->insert(to->end(), from->begin(), from->end());
        }
    }
    return all;
}

// Goes through a patch's lines as the public edits take them, one at a time: each record is found
// (or added, for NEW ... LIKE) in `table` as it stands, and `edit(record, line, target, bare key)`
// is called for each line whose key the table knows.
template <typename Edit>
void forEachKnownLine(TextTable& table, const TextTable& patch, Edit edit) {
    for (const TextTable::Record& p : patch.records) {
        std::optional<size_t> target;
        // Only records written with NEW ... LIKE are created here. A monster or soundset record
        // that the table lacks is not found below and its lines are skipped, so callers cannot
        // expect the same text as a whole application that added one.
        if (!p.like.empty()) {
            std::vector<std::string> problems;
            target = addLikeRecord(table, p, true, problems);
        } else {
            target = table.findRecord(p.name, p.section);
        }
        // Covers both a name that is not in the table and a NEW record that was refused; the
        // refusal's message is dropped with the local list.
        if (!target) continue;
        for (const auto& e : p.entries) {
            const std::string bare = e.key.starts_with("-") ? e.key.substr(1) : e.key;
            // Asked again for each line rather than once per record, because an earlier edit may
            // have removed a key from the last record that held it.
            if (table.isKnownKey(p.section, bare)) edit(p, e, *target, bare);
        }
    }
}

// Compares text and reports, not the index, which callers check against a fresh parse. The
// expectations do not stop the test, so one run shows every list that differs.
void expectSameApplication(const TextTable& a, const TextPatchResult& ra, const TextTable& b,
                           const TextPatchResult& rb) {
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(ra.changes, rb.changes);
    EXPECT_EQ(ra.added, rb.added);
    EXPECT_EQ(ra.removed, rb.removed);
    EXPECT_EQ(ra.problems, rb.problems);
}

// A patch applied whole gives what its records give applied one at a time, each a patch of its
// own and so looked up afresh, also where the records change in the middle of the patch: a new
// record joins the table and later records of the patch edit it.
TEST(TextPatch, EditsThatChangeTheRecordsBehindThemMidPatch) {
    // In the first case Bat joins with SPEED 2, "bat" adds HEALTH 3 and "BAT" then sets SPEED to 5
    // in place. In the second, Imp has no END and swallows the appended text, so Bat never becomes
    // a record and the next Bat is appended again. In the last, Steel exists in ENCHANTMENT only,
    // so the MATERIAL line DESC = t is not written.
    const struct {
        const char* what;
        TextKind kind;
        std::string table;
        std::string patch;
        std::string expected;
    } cases[] = {
        {"a new monster record, then edits to it under another letter case", TextKind::Monster,
         "Imp\n  HEALTH 1\nEND\n", "Bat\n  SPEED 2\nEND\nbat\nHEALTH 3\nEND\nImp\nSPEED 4\nEND\nBAT\nSPEED 5\nEND\n",
         "Imp\n  HEALTH 1\n  SPEED 4\nEND\nBat\n  SPEED 5\n  HEALTH 3\nEND\n"},
        {"a new monster record that an open record takes in is never found", TextKind::Monster, "Imp HEALTH 1",
         "Bat\nSPEED 2\nEND\nBat\nHEALTH 3\nEND\n", "Imp HEALTH 1\nBat\nSPEED 2\nEND\nBat\nHEALTH 3\nEND\n"},
        {"a new sound set, then edits to it and to the last of a name", TextKind::Soundset,
         "A\nDIE_SOUND x\nEND\nA\nEND\n", "B\nIDLE_SOUND y\nEND\nB\nDIE_SOUND z\nEND\nA\nIDLE_SOUND w\nEND\n",
         "A\nDIE_SOUND x\nEND\nA\n    IDLE_SOUND w\nEND\nB\nIDLE_SOUND y\nDIE_SOUND z\nEND\n"},
        {"a NEW modifier record, then edits to it in its section only", TextKind::Modifier,
         "MATERIAL\n  Iron\n    DESC = iron;\n  END\nEND\nENCHANTMENT\n  Iron\n    DESC = e;\n  END\nEND\n",
         "ENCHANTMENT\n  Iron\n    DESC = f;\n  END\n  NEW Steel LIKE Iron\n  END\n  Steel\n    DESC = s;\n  END\nEND\n"
         "MATERIAL\n  Steel\n    DESC = t;\n  END\nEND\n",
         "MATERIAL\n  Iron\n    DESC = iron;\n  END\nEND\nENCHANTMENT\n  Iron\n    DESC = f;\n  END\nEND\n"
         "ENCHANTMENT\n  Steel\n    DESC = s;\n  END\nEND\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TextTable patch = readTextPatch(c.kind, c.patch);
        TextTable whole(c.kind, c.table);
        const TextPatchResult all = applyTextPatch(whole, patch, true);
        TextTable oneByOne(c.kind, c.table);
        EXPECT_EQ(whole.text, c.expected);
        // The table is passed by reference and patched while the arguments are evaluated, so the
        // comparison sees the patched text whichever argument is evaluated first.
        expectSameApplication(whole, all, oneByOne, applyRecordByRecord(oneByOne, patch));
        EXPECT_EQ(whole.records, TextTable(c.kind, whole.text).records);
    }
}

// Inside a patch session an edit re-reads only part of the table; the generation of the records
// moves whenever that changes a record's name or section or the records' number.
TEST(TextPatch, RecordsGenerationMovesWithNamesSectionsAndNumber) {
    // The numbers describe one replacement: at byte pos, oldLength bytes give way to the new text.
    // In the first case byte 13 is the x after IDLE_SOUND, and replacing it with yy changes a
    // value but no name. A change of letter case alone counts as a new name, even though monster
    // lookups ignore case.
    const struct {
        const char* what;
        TextKind kind;
        std::string before;
        size_t record;
        size_t pos;
        size_t oldLength;
        std::string with;
        bool moves;
    } cases[] = {
        {"a value", TextKind::Soundset, "A\nIDLE_SOUND x\nEND\nB\nEND\n", 0, 13, 1, "yy", false},
        {"a name", TextKind::Soundset, "A\nEND\nB\nEND\nC\nEND\n", 1, 6, 1, "D", true},
        {"a record dropped", TextKind::Soundset, "A\nEND\nB\nEND\nC\nEND\n", 1, 6, 6, "", true},
        {"a record added", TextKind::Soundset, "A\nEND\nB\nEND\n", 1, 6, 0, "D\nEND\n", true},
        {"a monster name's letter case", TextKind::Monster, "Imp\nEND\nBat\nEND\n", 1, 8, 3, "BAT", true},
        {"a section", TextKind::Modifier, "MATERIAL\n  A\n  END\nEND\n", 0, 0, 8, "ENCHANTMENT", true},
        {"a modifier value", TextKind::Modifier, "MATERIAL\n  A\n    DESC = a;\n  END\nEND\n", 0, 24, 1, "b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextTable t(c.kind, c.before);
        const uint64_t before = t.recordsGeneration();
        {
            // The session lives in its own block so that it has ended before the index and
            // generation are checked.
            const TextTableEditSession session(t);
            t.text.replace(c.pos, c.oldLength, c.with);
            // The text must be changed first: the call is told where the change was and both
            // lengths, and brings the index in line with text that is already new.
            TextTableEditSession::reindexAfterEdit(t, c.record, c.pos, c.oldLength, c.with.size());
        }
        EXPECT_EQ(t.records, TextTable(c.kind, t.text).records);
        // Only whether the generation moved is checked, not by how much.
        EXPECT_EQ(t.recordsGeneration() != before, c.moves);
    }
}

// A modifier.bin table large enough that a patch session holds the text behind the records it
// edits, and patches that address its records in random order (backwards too): the session gives
// the text and index that the same edits give one at a time outside a session, each followed by a
// full re-read.
TEST(TextPatch, LargeModifierTableEditedOutOfOrder) {
    // A fixed seed makes the engine produce the same sequence in each run, so a failing round can
    // be repeated.
    std::mt19937 rng(4711);
    for (int round = 0; round < 3; ++round) {
        const std::string tableText = vd::test::randomTextTable(TextKind::Modifier, rng, 4000);
        // 3 << 16 is 196608 bytes. Should the generator ever produce smaller tables, this stops
        // the test instead of letting it pass without the large-table case it is meant for.
        ASSERT_GT(tableText.size(), 3u << 16);
        const TextTable patch = readTextPatch(TextKind::Modifier, vd::test::randomTextPatch(TextKind::Modifier, rng, tableText, 400));
        TextTable whole(TextKind::Modifier, tableText);
        const TextPatchResult r = applyTextPatch(whole, patch, true);
        TextTable stepwise(TextKind::Modifier, tableText);
        size_t edits = 0;
        forEachKnownLine(stepwise, patch, [&](const TextTable::Record&, const auto& e, size_t target,
                                              const std::string& bare) {
            // A removal adds the number removeKey returns, and a set adds one when setKey accepts
            // the value, so refused lines count for nothing.
            edits += e.key.starts_with("-") ? stepwise.removeKey(target, bare, e.variant)
                                            : stepwise.setKey(target, e.key, e.variant, e.value);
        });
        // Guards against a random patch that misses nearly every record, for which the comparisons
        // below would hold trivially.
        EXPECT_GT(edits, 100u);
        // Ties the reports to the edits: each edit that took effect step by step must appear once
        // among the changes or removals of the whole application.
        EXPECT_EQ(r.changes.size() + r.removed.size(), edits);
        ASSERT_EQ(whole.text, stepwise.text);
        ASSERT_EQ(whole.records, stepwise.records);
        ASSERT_EQ(whole.contentEnd, stepwise.contentEnd);
    }
}

// Generated tables and patches of every kind: applying a patch (which re-reads only what it
// edits) gives the text that the same edits make one by one with a full re-read each, and an
// index equal to a fresh reading of that text.
TEST(TextPatch, PropertyPatchIndexEqualsAFreshParse) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 400; ++round) {
        for (TextKind kind : {TextKind::Gamedata, TextKind::Monster, TextKind::Soundset, TextKind::Modifier}) {
            // The sizes cycle separately, 1 to 12 for tables and 1 to 9 for patches, so their
            // combinations vary: round 13 asks for sizes 2 and 5.
            const std::string tableText = vd::test::randomTextTable(kind, rng, 1 + round % 12);
            const std::string patchText = vd::test::randomTextPatch(kind, rng, tableText, 1 + round % 9);
            // Prints both inputs with any failure, which is enough to turn a failing round into a
            // fixed case.
            SCOPED_TRACE(tableText + "\n---- patch\n" + patchText);
            TextTable table(kind, tableText);
            const TextTable patch = readTextPatch(kind, patchText);
            // Both copies are taken before the patch is applied, so all three paths start from the
            // same text and index.
            TextTable stepwise = table;
            TextTable oneByOne = table;
            const TextPatchResult r = applyTextPatch(table, patch, true);
            // applyRecordByRecord splits a patch by its named records, which gamedata.bin entries
            // do not have.
            if (kind != TextKind::Gamedata) {
                expectSameApplication(table, r, oneByOne, applyRecordByRecord(oneByOne, patch));
                // Failures in the helper do not end this test, so it stops here at the first bad
                // input rather than repeating the failure for later rounds.
                if (HasFailure()) return;
            }
            const TextTable fresh(kind, table.text);
            ASSERT_EQ(table.records, fresh.records);
            ASSERT_EQ(table.contentEnd, fresh.contentEnd);
            // The keys the patched table knows follow its edits: a modifier.bin key is known in a
            // section when some record of the section's family holds it.
            if (kind == TextKind::Modifier) {
                // Weapons and armor are families of their own and all other sections share one, so
                // a key held only in MATERIAL is also known in ENCHANTMENT but not in
                // WEAPON_DEFINITIONS.
                const auto family = [](std::string_view section) {
                    return section == "WEAPON_DEFINITIONS" ? 0 : section == "ARMOR_DEFINITIONS" ? 1 : 2;
                };
                for (const auto& p : patch.records) {
                    for (const auto& e : p.entries) {
                        const std::string bare = e.key.starts_with("-") ? e.key.substr(1) : e.key;
                        // Searches every record of the fresh parse, independently of whatever the
                        // patched table tracks. Removed keys are checked too, so one that lost its
                        // last holder must no longer be known.
                        const bool held = std::any_of(fresh.records.begin(), fresh.records.end(), [&](const auto& r) {
                            return family(r.section) == family(p.section) &&
                                   std::any_of(r.entries.begin(), r.entries.end(), [&](const auto& x) { return x.key == bare; });
                        });
                        ASSERT_EQ(table.isKnownKey(p.section, bare), held) << p.section << " " << bare;
                    }
                }
            }

            // The same lines through the public edits, one full re-read each.
            forEachKnownLine(stepwise, patch, [&](const TextTable::Record& p, const auto& e, size_t target,
                                                  const std::string& bare) {
                // What the edit must leave alone: the other records, and the entries of
                // other keys in its own record.
                // A record cut off by the end of the text takes every line after it.
                const bool open = stepwise.records[target].end == stepwise.contentEnd;
                // A gamedata.bin entry without its ';' runs to the end and takes new lines; a
                // monster.bin key that the end cuts off takes the next word as its value.
                std::string openKey;
                for (const auto& x : stepwise.records[target].entries) {
                    // The entry's last byte shows whether it was closed. Its text may grow with
                    // the edit, so it cannot be required to stay the same.
                    if (kind == TextKind::Gamedata && stepwise.text[x.end - 1] != ';') openKey = x.key;
                    if (kind == TextKind::Monster && x.valueStart == stepwise.text.size()) openKey = x.key;
                }
                // Collects the text of everything the edit may not touch. Slices are compared
                // instead of offsets, because an edit shifts the offsets of whatever follows it.
                const auto untouched = [&](const TextTable& t) {
                    std::vector<std::string> slices;
                    // When the target is cut off by the end of the text, the records after it are
                    // left out, since an appended line may change what is read there.
                    for (size_t i = 0; i < t.records.size() && !(open && i > target); ++i) {
                        const auto& rec = t.records[i];
                        if (i != target) {
                            slices.push_back(t.text.substr(rec.start, rec.end - rec.start));
                            continue;
                        }
                        for (const auto& x : rec.entries) {
                            // Keys are compared without regard to case, so every spelling of the
                            // edited key counts as touched, in all its variants.
                            if (!equalsNoCase(x.key, bare) && x.key != openKey) {
                                slices.push_back(t.text.substr(x.start, x.end - x.start));
                            }
                        }
                    }
                    return slices;
                };
                const std::vector<std::string> before = untouched(stepwise);
                if (e.key.starts_with("-")) {
                    stepwise.removeKey(target, bare, e.variant);
                } else {
                    stepwise.setKey(target, e.key, e.variant, e.value);
                }
                // A failed assertion in here leaves only the lambda, and the remaining lines would
                // still run; the check after the loop is what ends the test.
                ASSERT_EQ(stepwise.records, TextTable(kind, stepwise.text).records);
                ASSERT_EQ(untouched(stepwise), before) << "line " << textLocation(p, e);
            });
            if (HasFailure()) return;
            // forEachKnownLine adds no monster or soundset records, so for these two kinds the
            // texts can only be compared when the whole application added none either. Modifier
            // records are added on both paths.
            if (kind == TextKind::Gamedata || kind == TextKind::Modifier || r.added.empty()) {
                ASSERT_EQ(table.text, stepwise.text);
            }
        }
    }
}

} // namespace
