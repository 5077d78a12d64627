/*
 * Registers temporary pack folders with the content-pack registry, then runs the steps that patch
 * stock data: object types in a ThingDb, text tables, and the strings of a CSF file. The larger
 * tests get their expected data by calling the parse and apply functions directly, and compare the
 * messages that a sink gathers in seen. Packs, sink and item aliases are process-wide, so the
 * fixture resets them around its tests. The bool a step returns tells whether a registered pack
 * claims a patch for that data, not whether anything changed.
 */
#include "formats/data/content_packs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/data/csf_file.h"
#include "formats/data/item_aliases.h"
#include "formats/data/string_table.h"
#include "formats/data/strings_patch.h"
#include "formats/data/text_patch.h"
#include "formats/data/text_table.h"
#include "formats/data/thing_db.h"
#include "formats/data/thing_patch.h"
#include "formats/data/thing_patch_apply.h"
#include "tests/support/thing_bin_writer.h"

namespace {

using namespace nox::things;
using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

// The registry is process-wide and reports each text once per process: every test leaves it
// without packs, and names its packs apart from the other tests'.
struct ContentPacks : ::testing::Test {
    // The running test's name keeps the folders of different tests apart. The test info is already
    // set when googletest constructs the fixture, so a member initialiser can read it.
    fs::path root = fs::temp_directory_path() / ("vd_content_packs_" + std::string(
        ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    Texts seen;

    void SetUp() override {
        // Clears what an interrupted earlier run may have left, so that a pack meant to lack its
        // file really lacks it.
        fs::remove_all(root);
        fs::create_directories(root);
        setContentPackSink([this](const std::string& m) { seen.push_back(m); });
    }
    void TearDown() override {
        clearContentPacks();
        // The sink's lambda captures this fixture, so it must be gone before the fixture is
        // destroyed.
        setContentPackSink(nullptr);
        setItemAliases({});
        fs::remove_all(root);
    }

    // A pack folder holding the given files; the pack's flags follow what it claims, not what
    // the folder holds.
    ContentPack pack(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                     std::vector<TextKind> kinds, bool thing, bool strings) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        for (const auto& [file, text] : files) nox::writeFile(folder / file, nox::asBytes(text));
        ContentPack p{name, folder, "", std::move(kinds), thing, strings};
        // Registration order matters: patches are applied in that order, and a later pack can
        // build on types an earlier one added.
        registerContentPack(p);
        return p;
    }
    // The file reader's own text for a missing file.
    static std::string missing(const fs::path& path) {
        try {
            // Asking the reader itself keeps the expected messages right whatever wording it uses.
            // If the file does exist, the placeholder returned below makes the comparison fail.
            nox::readFile(path);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
};

TEST_F(ContentPacks, WithoutPacksEverythingPassesThrough) {
    // With no pack registered the thing.bin step returns before it touches the aliases, unlike in
    // the next test, where one unrelated pack is enough to clear them.
    setItemAliases({{"Kept", "Sword"}});
    ThingDb db = vd::test::fixtureThingDb();
    const ThingDb before = db;
    std::vector<uint8_t> text = {'a', 'b'};
    EXPECT_FALSE(db.applyPackPatches());
    EXPECT_FALSE(applyPackTextPatches(TextKind::Modifier, text));
    EXPECT_FALSE(applyPackStrings(text));
    EXPECT_EQ(db, before);
    EXPECT_EQ(text, (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_NE(findItemAlias("Kept"), nullptr);  // aliases untouched
    EXPECT_TRUE(seen.empty());
}

TEST_F(ContentPacks, PacksWithoutPatchesForTheData) {
    setItemAliases({{"Stale", "Sword"}});
    // This pack claims only monster.bin and has no patch file. The steps below ask for other data,
    // so its missing file is not looked for and no message appears.
    pack("Plain", {}, {TextKind::Monster}, false, false);
    ThingDb db = vd::test::fixtureThingDb();
    const ThingDb before = db;
    EXPECT_FALSE(db.applyPackPatches());
    EXPECT_EQ(db, before);
    // The thing.bin step still clears the aliases and the type record.
    EXPECT_EQ(findItemAlias("Stale"), nullptr);
    const PackTypeAdditions added = contentPackTypeAdditions();
    EXPECT_EQ(added.addedTypeCount, 0u);
    EXPECT_TRUE(added.packsAddingTypes.empty() && added.newTypeBases.empty());

    std::vector<uint8_t> bytes = {1, 2, 3};
    EXPECT_FALSE(applyPackTextPatches(TextKind::Gamedata, bytes));
    EXPECT_FALSE(applyPackStrings(bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(seen.empty());
}

// The two patches depend on each other: GreatSword is made here from the stock Sword, and the
// second patch both copies and edits GreatSword, so it works only when applied after this one.
const std::string kAddsPatch =
    "Sword\n    SPEED = 7\n    foo = 1\nEND\nNEW GreatSword LIKE Sword\n    WEIGHT = 40\nEND\n";
const std::string kAddsMorePatch =
    "NEW Fireblade LIKE GreatSword\nEND\nNEW Shortsword LIKE Sword\nEND\nGreatSword\n    SPEED = 9\nEND\n";

TEST_F(ContentPacks, ThingPatches) {
    // One patch with two sorts of fault: the stray line is caught by the parser, and the rest is
    // caught only when the entries are applied. Both sorts must show up in the report.
    std::string bad = "Sword\n";
    for (int i = 0; i < 49; ++i) bad += "    WEIGHT = " + std::to_string(i) + "\n";
    bad += "    CLASS = ARMOR\nEND\nstray line without a block\nEND\n";
    pack("Broken", {{"thing.patch", bad}}, {}, true, false);
    pack("Missing", {}, {}, true, false);
    // The odd letter case of the file names checks that the lookup ignores case. Messages still
    // use the plain lower-case name.
    pack("Adds", {{"Thing.PATCH", kAddsPatch}}, {}, true, false);
    // Has no thing.patch either, but does not claim one, so unlike Missing it leaves no message.
    pack("NoThing", {}, {TextKind::Monster}, false, true);
    pack("AddsMore", {{"THING.patch", kAddsMorePatch}}, {}, true, false);

    ThingDb db = vd::test::fixtureThingDb();
    const size_t before = db.types.size();
    EXPECT_TRUE(db.applyPackPatches());

    // The same patches applied directly, in order; the broken one is not applied at all.
    ThingDb direct = vd::test::fixtureThingDb();
    Texts badParse;
    const auto badEntries = parseThingPatch(bad, &badParse);
    // Applying the broken entries to a copy yields their problem texts while direct stays stock
    // for the two good patches.
    ThingDb scratch = direct;
    const ThingPatchResult badResult = applyThingPatch(scratch, badEntries, false);
    ASSERT_EQ(badParse.size(), 1u);
    ASSERT_FALSE(badResult.problems.empty());
    const ThingPatchResult adds = applyThingPatch(direct, parseThingPatch(kAddsPatch, nullptr), false);
    const ThingPatchResult addsMore = applyThingPatch(direct, parseThingPatch(kAddsMorePatch, nullptr), false);
    ASSERT_EQ(adds.warnings.size(), 1u);
    EXPECT_EQ(db, direct);
    EXPECT_EQ(db.types.size(), before + 3);

    // The count joins both sources: one parse problem plus those found while applying. The parse
    // problem is listed first, and the messages of each pack stay together in registration order.
    Texts expected = {"Broken/thing.patch: not applied (" + std::to_string(1 + badResult.problems.size()) + " problems)",
                      "Broken/" + badParse[0]};
    for (const std::string& problem : badResult.problems) expected.push_back("Broken/thing.patch: " + problem);
    expected.insert(expected.end(),
                    {"Missing/thing.patch: not applied: " + missing(root / "Missing" / "thing.patch"),
                     "Adds/thing.patch: " + std::to_string(adds.changes.size()) + " changed, 1 types added",
                     "Adds/thing.patch: warning: " + adds.warnings[0],
                     "AddsMore/thing.patch: " + std::to_string(addsMore.changes.size()) + " changed, 2 types added",
                     "content packs add 3 object types (Adds, AddsMore): only Orvane games with the same packs can "
                     "join a game this one hosts, and this one can join only hosts with the same packs or with none "
                     "that add types"});
    EXPECT_EQ(seen, expected);

    // The record covers all packs of the load together: one type from Adds and two from AddsMore
    // make 3. The fingerprint is taken with the stock type count, the index where the added types
    // begin.
    const PackTypeAdditions added = contentPackTypeAdditions();
    EXPECT_EQ(added.addedTypeCount, 3u);
    EXPECT_EQ(added.addedTypesFingerprint, direct.fingerprint(before));
    EXPECT_EQ(added.packsAddingTypes, (Texts{"Adds", "AddsMore"}));
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // A type made like another pack's new type names that type's stock base.
    EXPECT_EQ(added.newTypeBases, (Pairs{{"GreatSword", "Sword"}, {"Fireblade", "Sword"}, {"Shortsword", "Sword"}}));
    // The alias follows the chain to its stock end: Fireblade is like GreatSword, which is like
    // Sword, so the alias names Sword.
    ASSERT_NE(findItemAlias("Fireblade"), nullptr);
    EXPECT_EQ(findItemAlias("Fireblade")->stockName, "Sword");

    // Loading again gives the same texts, which are not passed on a second time.
    ThingDb again = vd::test::fixtureThingDb();
    const size_t reported = seen.size();
    again.applyPackPatches();
    EXPECT_EQ(again, direct);
    EXPECT_EQ(seen.size(), reported);
}

TEST_F(ContentPacks, TextPatches) {
    // The explicit length keeps the two closing zero bytes, which a plain C string would lose: 4 +
    // 14 + 12 + 4 characters of text plus 2 make 36.
    const std::string table = std::string("Imp\n    HEALTH 30\n    SPEED 3\nEND\n\0\0", 36);
    const std::string good = "Imp\nHEALTH 45\nEND\n";
    // The SPEED line could be applied, but removing a key the table lacks is a problem, and one
    // problem refuses the whole patch. SPEED therefore stays 3.
    const std::string refused = "Imp\nSPEED 9\n-QUESTHEALTH 0\nEND\n";
    pack("TextGood", {{"MONSTER.Patch", good}}, {TextKind::Monster}, false, false);
    pack("TextRefused", {{"monster.patch", refused}}, {TextKind::Gamedata, TextKind::Monster}, false, false);
    pack("TextMissing", {}, {TextKind::Monster}, false, false);
    // Holds a monster.patch but claims only soundset.bin, so the file is ignored. Were it read,
    // HEALTH would end as 1 instead of 45.
    pack("TextOther", {{"monster.patch", "Imp\nHEALTH 1\nEND\n"}}, {TextKind::Soundset}, false, false);

    std::vector<uint8_t> bytes(table.begin(), table.end());
    EXPECT_TRUE(applyPackTextPatches(TextKind::Monster, bytes));

    TextTable direct(TextKind::Monster, table);
    const TextPatchResult applied = applyTextPatch(direct, readTextPatch(TextKind::Monster, good), false);
    // Copied after the good patch went in, because the refused pack comes second and is checked
    // against the table as the first pack left it.
    TextTable scratch = direct;
    const TextPatchResult refusedResult = applyTextPatch(scratch, readTextPatch(TextKind::Monster, refused), false);
    ASSERT_EQ(refusedResult.problems.size(), 1u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), direct.text);
    EXPECT_EQ(direct.text, std::string("Imp\n    HEALTH 45\n    SPEED 3\nEND\n\0\0", 36));
    EXPECT_EQ(seen, (Texts{"TextGood/monster.patch: " + std::to_string(applied.changes.size()) + " changed, 0 added, 0 removed",
                           "TextRefused/monster.patch: not applied (1 problems)",
                           "TextRefused/monster.patch: " + refusedResult.problems[0],
                           "TextMissing/monster.patch: not applied: " +
                               missing(root / "TextMissing" / "monster.patch")}));
}

// A modifier.bin that breaks its grammar: the packs' step reports it and hands the bytes on
// unchanged for the loader's own parse to refuse.
TEST_F(ContentPacks, MalformedModifierBinIsLeftToItsLoader) {
    pack("ModPack", {{"modifier.patch", "MATERIAL\nEND\n"}}, {TextKind::Modifier}, false, false);
    const std::string text = "NOT_A_SECTION\n  x = 1;\nEND\n";
    std::string why;
    try {
        // Parsed here only to catch the exception text, which the packs' message must repeat word
        // for word.
        TextTable(TextKind::Modifier, text);
    } catch (const std::exception& e) {
        why = e.what();
    }
    ASSERT_FALSE(why.empty());
    std::vector<uint8_t> bytes(text.begin(), text.end());
    EXPECT_TRUE(applyPackTextPatches(TextKind::Modifier, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    EXPECT_EQ(seen, Texts{"modifier.bin: the content packs' patches not applied: " + why});
}

TEST_F(ContentPacks, StringsPatches) {
    nox::CsfFile stock;
    stock.version = 2;
    stock.addLabel("Gui:Hello", u"Hello");
    stock.addLabel("Gui:Count", u"%d left");
    const std::vector<uint8_t> stockBytes = stock.write();
    // Labels match without regard to case, so GUI:HELLO changes the stock Gui:Hello, while
    // Pack:New has no stock label and is added.
    const std::string good = "GUI:HELLO = Hi there\nPack:New = fresh\n";
    // Three separate faults: a line that does not parse, a removal of an unknown label, and a text
    // that drops the stock text's %d. Gui:Count therefore keeps its stock text.
    const std::string refused = "no equals sign\n-Nope\nGui:Count = left\n";
    pack("StrGood", {{"Strings.Patch", good}}, {}, false, true);
    pack("StrRefused", {{"strings.patch", refused}}, {}, false, true);
    pack("StrMissing", {}, {}, false, true);
    // Claims thing.patch, not strings, so its strings.patch must not replace the greeting.
    pack("StrThingOnly", {{"strings.patch", "Gui:Hello = no"}}, {}, true, false);

    // Through StringTable::load, which hands the file's bytes to the packs.
    nox::writeFile(root / "nox.csf", stockBytes);
    const nox::StringTable table = nox::StringTable::load(root / "nox.csf");
    EXPECT_EQ(*table.firstText("gui:hello"), u"Hi there");
    EXPECT_EQ(*table.firstText("pack:new"), u"fresh");
    EXPECT_EQ(*table.firstText("Gui:Count"), u"%d left");

    nox::CsfFile direct = nox::CsfFile::read(stockBytes);
    nox::applyStringsPatch(direct, nox::parseStringsPatch(nox::asBytes(good), nullptr));
    std::vector<uint8_t> bytes = stockBytes;
    // This second pass over the same stock bytes makes the same messages as the load above. They
    // are not passed on again, so the list below holds each once.
    EXPECT_TRUE(applyPackStrings(bytes));
    EXPECT_EQ(bytes, direct.write());

    EXPECT_EQ(seen, (Texts{"StrGood/strings.patch: 1 changed, 1 added",
                           "StrRefused/strings.patch: not applied (3 problems)",
                           "StrRefused/strings.patch line 1: expected LABEL = text",
                           "StrRefused/strings.patch: Nope: nothing to remove",
                           "StrRefused/strings.patch: Gui:Count: the text must keep the stock text's conversions in "
                           "order (%d)",
                           "StrMissing/strings.patch: not applied: " + missing(root / "StrMissing" / "strings.patch")}));

    // Bytes that are no CSF file: reported, kept, and the result is still true.
    std::vector<uint8_t> notCsf = {'n', 'o', 't', ' ', 'c', 's', 'f', '!'};
    EXPECT_TRUE(applyPackStrings(notCsf));
    EXPECT_EQ(notCsf, (std::vector<uint8_t>{'n', 'o', 't', ' ', 'c', 's', 'f', '!'}));
    // Offset 4 lies just past the first four bytes, which are not a CSF signature.
    EXPECT_EQ(seen.back(), "nox.csf: the content packs' strings not applied: csf: not a CSF file at offset 4");
}

// Without a sink, new texts wait in pending; texts already passed on stay quiet.
TEST_F(ContentPacks, PendingMessagesWithoutASink) {
    setContentPackSink(nullptr);
    pack("PendingPack", {}, {TextKind::Gamedata}, true, false);
    ThingDb db;
    std::vector<uint8_t> bytes = {'x', ';', '\n'};
    EXPECT_TRUE(db.applyPackPatches());
    EXPECT_TRUE(applyPackTextPatches(TextKind::Gamedata, bytes));
    // Repeats the thing.patch message on purpose. If it were queued again it would come last, and
    // the check that gamedata.patch is last would fail.
    EXPECT_TRUE(db.applyPackPatches());
    const Texts pending = pendingContentPackMessages();
    // Only the last two entries are checked, so messages already waiting from elsewhere in the
    // process do no harm.
    ASSERT_GE(pending.size(), 2u);
    EXPECT_EQ(pending[pending.size() - 2],
              "PendingPack/thing.patch: not applied: " + missing(root / "PendingPack" / "thing.patch"));
    EXPECT_EQ(pending.back(),
              "PendingPack/gamedata.patch: not applied: " + missing(root / "PendingPack" / "gamedata.patch"));
}

// Two threads loading at once each report; a text both make is passed on once.
TEST_F(ContentPacks, ConcurrentLoadsReportOnce) {
    pack("Racer", {{"thing.patch", kAddsPatch}}, {}, true, false);
    // Sized before the threads start, so each writes only its own element and the vector never
    // reallocates under them.
    std::vector<ThingDb> results(2);
    auto load = [&results](size_t slot) {
        for (int i = 0; i < 20; ++i) {
            ThingDb db = vd::test::fixtureThingDb();
            db.applyPackPatches();
            results[slot] = std::move(db);
        }
    };
    std::thread a(load, 0);
    std::thread b(load, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], results[1]);
    // Equal results alone would also hold if neither load had been patched.
    EXPECT_NE(results[0].typeByName("GreatSword"), nullptr);
    // Forty loads in all, yet each of the three texts arrives once.
    ASSERT_EQ(seen.size(), 3u);  // summary, warning, added types
    EXPECT_EQ(seen[0], "Racer/thing.patch: 2 changed, 1 types added");
}

TEST(TextKind, NamesAndPatchFiles) {
    EXPECT_STREQ(textKindName(TextKind::Gamedata), "gamedata.bin");
    EXPECT_STREQ(textKindName(TextKind::Monster), "monster.bin");
    EXPECT_STREQ(textKindName(TextKind::Soundset), "soundset.bin");
    EXPECT_STREQ(textKindName(TextKind::Modifier), "modifier.bin");
    // The value just past the last kind: the name lookup must answer with a placeholder.
    EXPECT_STREQ(textKindName(static_cast<TextKind>(4)), "?");
    EXPECT_EQ(patchFileName(TextKind::Modifier), "modifier.patch");
    EXPECT_EQ(patchFileName(TextKind::Gamedata), "gamedata.patch");
    // Stored values.
    EXPECT_EQ(static_cast<int>(TextKind::Gamedata), 0);
    EXPECT_EQ(static_cast<int>(TextKind::Monster), 1);
    EXPECT_EQ(static_cast<int>(TextKind::Soundset), 2);
    EXPECT_EQ(static_cast<int>(TextKind::Modifier), 3);
}

} // namespace
