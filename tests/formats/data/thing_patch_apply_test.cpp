/*
 * Checks how a patch is applied to thing types, from a single value up to a whole database. The
 * value tests pin what each kind of key accepts and how accepted text is rewritten. The line tests
 * put one patch line on a type named Ghost and compare its lines or images, together with the
 * problems, warnings and changes gathered in a result. The last tests run whole patches on a
 * database, where new types go in before existing ones are changed. Messages are compared word for
 * word, so rewording one in the code means rewording it here.
 */
#include "formats/data/thing_patch_apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/thing_bin_writer.h"

namespace {

using namespace nox::things;
using vd::test::imageIndex;
using vd::test::imageNamed;
using vd::test::makeType;

using Texts = std::vector<std::string>;

// One call of checkPatchValue: the first three fields go in, the last two are what must come out.
struct ValueCase {
    const char* key;
    std::string value;
    // What the type holds for the key now. It matters for names outside the key's list:
    // "BELOW+Glowing" is refused against an empty current value, but accepted when the type
    // already has "BELOW + GLOWING", so an odd name that is there already can stay.
    const char* current;
    // Empty means the value is accepted.
    std::string problem;
    std::string rewritten;  // the value afterwards
};

// Walks the value rules by kind of key: text, joined names, whole numbers, decimals, number
// groups, EXTENT shapes and damage functions.
TEST(ThingPatchValue, RulesInOrderWithEachMessage) {
    // Builds the message shared by the whole-number keys. The limit is passed as text because it
    // is only pasted in, as in digitsUpTo("255").
    auto digitsUpTo = [&](const char* max) { return "a whole number from 0 to " + std::string(max) + " (the game reads only the digits)"; };
    // Limits are tested on both sides, such as 65535 and 65536 for HEALTH. 18446744073709551617 is
    // 2^64 + 1, which would wrap to 1 in a 64-bit parser and look valid, so it must be caught as
    // too large. SPEED takes leading zeros ("0002147483647"), while LIFETIME refuses an 11-digit
    // text even though its number is 1. Accepted names come back in capitals, "weapon+Wand" as
    // "WEAPON+WAND", but a refused value comes back as it was given.
    const std::vector<ValueCase> cases = {
        {"DESCRIPTION", "a=b", "", "a value can't hold '=' (the game ends it there)", "a=b"},
        {"DESCRIPTION", "a #b", "", "a value can't hold \" #\" (a patch comment starts there)", "a #b"},
        {"DESCRIPTION", "a\t#b", "", "a value can't hold \" #\" (a patch comment starts there)", "a\t#b"},
        {"DESCRIPTION", "a#b\t\xC3\xA9", "", "", "a#b\t\xC3\xA9"},
        {"DESCRIPTION", "a\x1f", "", "a value can't hold control characters", "a\x1f"},
        {"DESCRIPTION", "", "", "", ""},
        {"FLAGS", "", "", "needs a value", ""},
        {"MASS", "", "", "needs a value", ""},
        {"EXPERIENCE", "", "", "needs a value", ""},
        {"FLAGS", "null", "", "", "NULL"},
        {"CLASS", "weapon+Wand", "", "", "WEAPON+WAND"},
        {"SUBCLASS", "quest_exit+staff", "", "", "QUEST_EXIT+STAFF"},
        {"MATERIAL", "metal", "", "", "METAL"},
        {"CLASS", "WEAPON + WAND", "", "names are joined with '+' and no blanks (the game compares each word whole)", "WEAPON + WAND"},
        {"FLAGS", "BELOW+Glowing", "", "\"Glowing\" isn't a FLAGS name", "BELOW+Glowing"},
        {"FLAGS", "BELOW+Glowing", "BELOW + GLOWING", "", "BELOW+Glowing"},
        {"FLAGS", "BELOW++SHORT", "", "\"\" isn't a FLAGS name", "BELOW++SHORT"},
        {"MATERIAL", "SWORD", "", "\"SWORD\" isn't a MATERIAL name", "SWORD"},
        {"SPEED", "2147483647", "", "", "2147483647"},
        {"SPEED", "0002147483647", "", "", "0002147483647"},
        {"SPEED", "2147483648", "", digitsUpTo("2147483647"), "2147483648"},
        {"SPEED", "18446744073709551617", "", digitsUpTo("2147483647"), "18446744073709551617"},
        {"HEALTH", "65535", "", "", "65535"},
        {"HEALTH", "65536", "", digitsUpTo("65535"), "65536"},
        {"HEALTH", "+5", "", digitsUpTo("65535"), "+5"},
        {"WEIGHT", "255", "", "", "255"},
        {"WEIGHT", "256", "", digitsUpTo("255"), "256"},
        {"WEIGHT", "-1", "", digitsUpTo("255"), "-1"},
        {"MASS", "-2.5", "", "", "-2.5"},
        {"MASS", ".5", "", "", ".5"},
        {"EXPERIENCE", "5.", "", "", "5."},
        {"MASS", "1e3", "", "a number such as 2 or 0.5", "1e3"},
        {"MASS", "1.2.3", "", "a number such as 2 or 0.5", "1.2.3"},
        {"MASS", "-", "", "a number such as 2 or 0.5", "-"},
        {"SIZE", "30 30", "", "", "30 30"},
        {"SIZE", "30", "", "two whole numbers: the width and height (SIZE = 30 30)", "30"},
        {"SIZE", "-1 30", "", "two whole numbers: the width and height (SIZE = 30 30)", "-1 30"},
        {"ZSIZE", "-5\t 30", "", "", "-5\t 30"},
        {"ZSIZE", "0 65536", "", "two whole numbers: the lowest and highest point (ZSIZE = 0 30)", "0 65536"},
        {"Z", "-65535", "", "", "-65535"},
        {"Z", "70000", "", "a whole number: how high it's drawn", "70000"},
        {"LIGHTCOLOR", "255 128 0", "", "", "255 128 0"},
        {"LIGHTCOLOR", "255 128", "", "three whole numbers 0-255 (LIGHTCOLOR = 255 128 0)", "255 128"},
        {"LIGHTDIRECTION", "359", "", "", "359"},
        {"LIGHTDIRECTION", "360", "", "degrees, a whole number from 0 to 359", "360"},
        {"LIGHTPENUMBRA", "180", "", "degrees, a whole number from 0 to 179", "180"},
        {"LIFETIME", "2147483647", "", "", "2147483647"},
        {"LIFETIME", "00000000001", "", "a whole number of frames", "00000000001"},  // 11 digits
        {"WORTH", "1.5", "", "a whole number of gold", "1.5"},
        {"CARRYCAPACITY", "65536", "", "a whole number from 0 to 65535", "65536"},
        {"LIGHTINTENSITY", "0.5", "", "", "0.5"},
        {"LIGHTINTENSITY", "0.5 1", "", "a number such as 1 or 0.5", "0.5 1"},
        {"EXTENT", "CIRCLE 5.5", "", "", "CIRCLE 5.5"},
        {"EXTENT", "BOX 5 -6", "", "", "BOX 5 -6"},
        {"EXTENT", "CENTER", "", "", "CENTER"},
        {"EXTENT", "circle 5", "", "CIRCLE r, BOX w h or CENTER", "circle 5"},
        {"EXTENT", "BOX 5", "", "CIRCLE r, BOX w h or CENTER", "BOX 5"},
        {"EXTENT", "CENTER 1", "", "CIRCLE r, BOX w h or CENTER", "CENTER 1"},
        {"DAMAGE", "MeleeDamage 30 x!", "", "", "MeleeDamage 30 x!"},
        {"DAMAGE", "Melee-Damage", "", "a damage function's name (and its numbers)", "Melee-Damage"},
        {"DAMAGE", "", "", "a damage function's name (and its numbers)", ""},
        {"speed", "x", "", "", "x"},  // keys compare exactly: callers respell first
    };
    for (const ValueCase& c : cases) {
        // checkPatchValue may rewrite the string it is handed, so it gets a copy and the row keeps
        // the original for the failure text.
        std::string value = c.value;
        EXPECT_EQ(checkPatchValue(c.key, value, c.current), c.problem) << c.key << " = " << c.value;
        // Checked for refused rows too: a value with a problem must not be left half rewritten.
        EXPECT_EQ(value, c.rewritten) << c.key << " = " << c.value;
    }
}

// gameKeyName turns a key in any letter case into the game's spelling, or gives nullopt for a key
// the game doesn't know. It trims and repairs nothing: a blank, an '=' or a stray byte in the key
// makes it unknown.
TEST(ThingPatchValue, GameKeyNames) {
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
        {"speed", "SPEED"}, {"Menuicon", "MENUICON"}, {"xfer", "XFER"}, {"AudioLoop", "AUDIOLOOP"},
        {"FOO", std::nullopt}, {"", std::nullopt}, {"SP EED", std::nullopt}, {"SPEED=", std::nullopt},
        {"SPEED\x7f", std::nullopt},
    };
    for (const auto& [key, name] : cases) EXPECT_EQ(gameKeyName(key), name) << key;
    // The casts give both lists one type, which a braced list in a range-for needs. Each listed
    // key must map to itself, so a key added to a list in lower case, or one the lookup can't
    // find, fails here.
    for (auto list : {std::span<const std::string_view>(clientThingKeys), std::span<const std::string_view>(serverThingKeys)}) {
        for (std::string_view key : list) EXPECT_EQ(gameKeyName(key), key);
    }
}

// imageValueText reads the two image keys from their own fields and other keys from the type's
// lines. An image held by index gives its number as text, and one held by name gives just the
// name, so the 3 stored with GhostPicture doesn't show.
TEST(ThingPatchValue, ImageValueText) {
    // Two SPEED lines in different letter case show that the last one counts and that its trailing
    // blank is trimmed. FLAGS without '=' gives an empty text, which is not the same as HEALTH,
    // which is absent and gives nullopt.
    ThingType t = makeType("Ghost", {"SPEED = 1", "speed = 2 ", "FLAGS"});
    t.menuIcon = imageIndex(12);
    t.prettyImage = imageNamed("GhostPicture", 3);
    EXPECT_EQ(imageValueText(t, "menuicon"), "12");
    EXPECT_EQ(imageValueText(t, "PRETTYIMAGE"), "GhostPicture");
    EXPECT_EQ(imageValueText(t, "SPEED"), "2");
    EXPECT_EQ(imageValueText(t, "FLAGS"), "");
    EXPECT_EQ(imageValueText(t, "HEALTH"), std::nullopt);
    // An image field without a value reads as an absent key, not as an empty text.
    t.menuIcon.reset();
    EXPECT_EQ(imageValueText(t, "MENUICON"), std::nullopt);
}

// One applyLine call on a type that starts with the same lines in each row, and everything it
// should leave behind.
struct LineCase {
    const char* what;
    ThingPatchLine line;
    // Lifts the ban on changing the fixed keys, since a new type may still choose them. It doesn't
    // lift the ban on DRAW.
    bool isNewType;
    // Lifts the same ban for an existing type. The DRAW row sets both switches and is still
    // refused.
    bool allowFixedKeys;
    // What applyLine returns. A row with false expects the starting lines unchanged, whatever the
    // reason for the refusal.
    bool applied;
    Texts lines;  // the type's lines afterwards
    Texts problems;
    // Separate from problems, because a line can have both: an unknown key with a bad value is
    // refused and keeps its warning.
    Texts warnings;
};

// The two flags say that the line has an '=' and that it isn't a removal. Rows that need a key
// without '=' spell the line out instead.
ThingPatchLine set(std::string key, std::string value) { return {std::move(key), std::move(value), true, false}; }
// A removal carries no value and no '=', as "-KEY" does in a patch.
ThingPatchLine removal(std::string key) { return {std::move(key), {}, false, true}; }

TEST(ThingPatchApplyLine, RulesAndTheirTexts) {
    // The two SPEED lines differ in letter case and blanks, and DESCRIPTION has no '='. Together
    // they show whether a line is found by its key alone, however it is written.
    const Texts start = {"FLAGS = BELOW", " Speed = 1", "XFER = DefaultXfer", "SPEED=2", "DESCRIPTION"};
    // Shared by the set and the removal row. It says FLAGS although the set row writes "flags",
    // because messages use the game's spelling of a known key.
    const std::string fixed = "Ghost.FLAGS: a type's FLAGS never changes (every player's game and the maps rely on it); "
                              "a new type chooses its own in its NEW record";
    // "DESCRIPTION = " is 14 characters, so 241 x's make a line of exactly 255 bytes, the longest
    // allowed. The row after it adds one x and must be refused at 256.
    const std::string longValue(255 - std::string("DESCRIPTION = ").size(), 'x');
    // Setting a key rewrites each of its lines where it stands: "speed" to 5 turns " Speed = 1"
    // into "Speed = 5" and "SPEED=2" into "SPEED = 5", with nothing appended. A key the type lacks
    // goes at the end. Removal takes out each line of the key, and removing a key that isn't there
    // is a problem rather than a quiet success.
    const std::vector<LineCase> cases = {
        {"blank in key", set("SP EED", "1"), false, false, false, start,
         {"Ghost.SP EED: a key is one word of plain letters, without blanks or '='"}, {}},
        {"empty key", removal(""), false, false, false, start,
         {"Ghost.: a key is one word of plain letters, without blanks or '='"}, {}},
        {"respelled, both lines rewritten in their own spelling", set("speed", "5"), false, false, true,
         {"FLAGS = BELOW", "Speed = 5", "XFER = DefaultXfer", "SPEED = 5", "DESCRIPTION"}, {}, {}},
        {"unknown key appended with a warning", set("FOO", "1"), false, false, true,
         {"FLAGS = BELOW", " Speed = 1", "XFER = DefaultXfer", "SPEED=2", "DESCRIPTION", "FOO = 1"}, {},
         {"Ghost.FOO: not a key GAME.EXE reads (the stock game ignores it)"}},
        {"unknown key refused for its value, warning kept", set("FOO", "a=b"), false, false, false, start,
         {"Ghost.FOO: a value can't hold '=' (the game ends it there)"},
         {"Ghost.FOO: not a key GAME.EXE reads (the stock game ignores it)"}},
        {"DRAW", set("draw", "x"), true, true, false, start, {"Ghost.DRAW: DRAW isn't changed by a patch"}, {}},
        {"fixed key set", set("flags", "null"), false, false, false, start, {fixed}, {}},
        {"fixed key removed", removal("FLAGS"), false, false, false, start, {fixed}, {}},
        {"fixed key on a new type", set("flags", "null"), true, false, true,
         {"FLAGS = NULL", " Speed = 1", "XFER = DefaultXfer", "SPEED=2", "DESCRIPTION"}, {}, {}},
        {"fixed key allowed", removal("xfer"), false, true, true,
         {"FLAGS = BELOW", " Speed = 1", "SPEED=2", "DESCRIPTION"}, {}, {}},
        {"value check", set("HEALTH", "+5"), true, false, false, start,
         {"Ghost.HEALTH: a whole number from 0 to 65535 (the game reads only the digits)"}, {}},
        {"removal of every line of the key", removal("SPEED"), false, false, true,
         {"FLAGS = BELOW", "XFER = DefaultXfer", "DESCRIPTION"}, {}, {}},
        {"removal of a line without '='", removal("description"), false, false, true,
         {"FLAGS = BELOW", " Speed = 1", "XFER = DefaultXfer", "SPEED=2"}, {}, {}},
        {"removal of a missing key", removal("HEALTH"), false, false, false, start,
         {"Ghost.HEALTH: the type has no HEALTH to remove"}, {}},
        {"a key without '=' replaces as the bare key", {"SPEED", "", false, false}, false, false, false, start,
         {"Ghost.SPEED: needs a value"}, {}},
        {"a bare unknown key", {"GLOWS", "", false, false}, false, false, true,
         {"FLAGS = BELOW", " Speed = 1", "XFER = DefaultXfer", "SPEED=2", "DESCRIPTION", "GLOWS"}, {},
         {"Ghost.GLOWS: not a key GAME.EXE reads (the stock game ignores it)"}},
        {"a line of 255 bytes", set("DESCRIPTION", longValue), false, false, true,
         {"FLAGS = BELOW", " Speed = 1", "XFER = DefaultXfer", "SPEED=2", "DESCRIPTION = " + longValue}, {}, {}},
        {"a line of 256 bytes", set("DESCRIPTION", longValue + "x"), false, false, false, start,
         {"Ghost.DESCRIPTION: longer than thing.bin's 255 bytes a line"}, {}},
    };
    for (const LineCase& c : cases) {
        // A new type and a new result for each row, since applyLine changes both and the result
        // gathers entries over calls.
        ThingType t = makeType("Ghost", start);
        ThingPatchResult result;
        EXPECT_EQ(t.applyLine(c.line, c.isNewType, result, c.allowFixedKeys), c.applied) << c.what;
        EXPECT_EQ(t.lines, c.lines) << c.what;
        EXPECT_EQ(result.problems, c.problems) << c.what;
        EXPECT_EQ(result.warnings, c.warnings) << c.what;
        // Places use the game's spelling when it knows the key and the patch's own spelling
        // otherwise, so "speed" is listed as Ghost.SPEED.
        const std::string place = "Ghost." + std::string(gameKeyName(c.line.key).value_or(c.line.key));
        // A refused line must leave no trace in the changes. An applied one adds a single entry,
        // even when it rewrote two lines of the type.
        EXPECT_EQ(result.changes, c.applied ? Texts{place} : Texts{})
            << c.what;
    }
}

// Like LineCase, but for the two keys that are stored as image fields instead of text lines.
struct ImageCase {
    const char* what;
    // Whether the type starts with an icon. The rules turn on this, because adding or taking away
    // an icon is restricted while replacing one is not.
    bool hasMenuIcon;
    ThingPatchLine line;
    bool allowFixedKeys;
    // For a refused row this is the starting value again.
    std::optional<nox::things::ImageRef> menuIcon;  // afterwards
    std::optional<nox::things::ImageRef> prettyImage;
    Texts problems;
};

// MENUICON decides whether a type is saved, so its presence is fixed while its picture is free to
// change. PRETTYIMAGE has no such tie and can be removed without the switch.
TEST(ThingPatchApplyLine, MenuIconAndPrettyImage) {
    const auto pretty = imageNamed("GhostPicture", 3);
    const auto icon = imageNamed("GhostIcon");
    // The accepted images are given as numbers, and "-0" counts as index 0. A name is refused even
    // though a type can hold a named image. 2147483648 is one more than a signed 32-bit number
    // holds. Removing an icon the type doesn't have reports that it is missing, not the rule about
    // saves.
    const std::vector<ImageCase> cases = {
        {"set an icon the type has", true, set("menuicon", "12"), false, imageIndex(12), pretty, {}},
        {"add an icon", false, set("MENUICON", "12"), false, std::nullopt, pretty,
         {"Ghost.MENUICON: a type given a MENUICON starts being saved (can't be added)"}},
        {"add an icon, fixed keys allowed", false, set("MENUICON", "-0"), true, imageIndex(0), pretty, {}},
        {"take an icon away", true, removal("MENUICON"), false, icon, pretty,
         {"Ghost.MENUICON: a type without its MENUICON drops out of saves (can't be taken away)"}},
        {"take an icon away, fixed keys allowed", true, removal("MENUICON"), true, std::nullopt, pretty, {}},
        {"take a missing icon away", false, removal("MENUICON"), false, std::nullopt, pretty,
         {"Ghost.MENUICON: the type has no MENUICON to remove"}},
        {"picture by index", true, set("PRETTYIMAGE", "12"), false, icon, imageIndex(12), {}},
        {"negative picture", true, set("PRETTYIMAGE", "-1"), false, icon, pretty,
         {"Ghost.PRETTYIMAGE: an image is a video.bag index"}},
        {"picture by name", true, set("PRETTYIMAGE", "Wizard"), false, icon, pretty,
         {"Ghost.PRETTYIMAGE: an image is a video.bag index"}},
        {"picture over 32 bits", true, set("PRETTYIMAGE", "2147483648"), false, icon, pretty,
         {"Ghost.PRETTYIMAGE: an image is a video.bag index"}},
        {"picture removed", true, removal("prettyimage"), false, icon, std::nullopt, {}},
    };
    for (const ImageCase& c : cases) {
        ThingType t = makeType("Ghost", {"SPEED = 1"});
        // Without this the field stays empty, which is the state the "add an icon" rows need.
        if (c.hasMenuIcon) t.menuIcon = icon;
        t.prettyImage = pretty;
        ThingPatchResult result;
        // No row here expects a warning, so the line counts as applied exactly when the row lists
        // no problem. The type is passed as an existing one throughout, which leaves
        // allowFixedKeys as the only switch.
        EXPECT_EQ(t.applyLine(c.line, false, result, c.allowFixedKeys), c.problems.empty()) << c.what;
        EXPECT_EQ(t.menuIcon, c.menuIcon) << c.what;
        EXPECT_EQ(t.prettyImage, c.prettyImage) << c.what;
        // An image key must not leak into the text lines, whether it was applied or refused.
        EXPECT_EQ(t.lines, Texts{"SPEED = 1"}) << c.what;
        EXPECT_EQ(result.problems, c.problems) << c.what;
    }
}

// The empty last field, the type to copy, is what marks an entry as a change to an existing type.
ThingPatchEntry change(std::string name, std::vector<ThingPatchLine> lines) { return {std::move(name), std::move(lines), {}}; }
// The parameters follow the order of "NEW name LIKE type", while the entry itself stores the lines
// before the type to copy.
ThingPatchEntry added(std::string name, std::string like, std::vector<ThingPatchLine> lines) {
    return {std::move(name), std::move(lines), std::move(like)};
}

// Throws instead of returning null, so a missing type ends the test with its name rather than with
// a crash. The reference points into the database's own types and must not be used after types are
// added or removed.
const ThingType& typeNamed(const ThingDb& db, std::string_view name) {
    const ThingType* t = db.typeByName(name);
    if (!t) throw std::logic_error("no type " + std::string(name));
    return *t;
}

// One patch that mixes good and bad entries, to show that each entry stands or falls without
// stopping the others.
TEST(ThingPatchApply, NewTypesFirstThenChanges) {
    ThingDb db = vd::test::fixtureThingDb();
    // The index the first new type should get, used below to check that new types are appended.
    const size_t before = db.types.size();
    // The new types are made first, in patch order, and the changes follow. So the first entry can
    // set the weight of GreatSword, which the second one creates, and Fireblade copies GreatSword
    // before that weight is set.
    const std::vector<ThingPatchEntry> patch = {
        change("GreatSword", {set("weight", "40")}),  // names a type added below
        added("GreatSword", "Sword", {set("subclass", "great_sword"), set("DESCRIPTION", "big")}),
        added("Fireblade", "GreatSword", {}),           // like a type of this patch
        added("greatsword", "Sword", {}),               // the name in another case
        added("Broken", "Sword", {set("SPEED", "1"), set("HEALTH", "x")}),  // second line refused
        added("Nothing", "NoSuchType", {}),
        added("9Lives", "Sword", {}),
        added("end", "Sword", {}),
        added(std::string(64, 'a'), "Sword", {}),
        added("Rock1", "Sword", {}),
        change("sword", {set("WEIGHT", "1")}),          // exact names only
        change("Sword", {set("speed", "7"), set("CLASS", "ARMOR"), set("foo", "1")}),
    };
    const ThingPatchResult r = applyThingPatch(db, patch, false);

    // Broken is missing because one refused line drops a whole new type, although its SPEED line
    // was fine. An existing type is treated differently: Sword keeps its SPEED and foo changes
    // when its CLASS line is refused.
    EXPECT_EQ(r.added, (Texts{"GreatSword", "Fireblade"}));
    // Lists lines applied to types by change entries. The lines inside a NEW record don't appear,
    // so there is no GreatSword.SUBCLASS.
    EXPECT_EQ(r.changes, (Texts{"GreatSword.WEIGHT", "Sword.SPEED", "Sword.foo"}));
    // A new name is compared without regard to letter case, so "greatsword" clashes with
    // GreatSword. A change needs the exact name, so "sword" finds nothing. The reserved words are
    // refused in any case, as "end" shows, and 64 characters is one over the limit.
    EXPECT_EQ(r.problems,
              (Texts{"NEW greatsword: thing.bin has a type of that name already",
                     "Broken.HEALTH: a whole number from 0 to 65535 (the game reads only the digits)",
                     "NEW Nothing: thing.bin has no type NoSuchType to make it like",
                     "NEW 9Lives: a new type's name is letters, digits and '_', starting with a letter",
                     "NEW end: NEW, LIKE and END are the patch's own words",
                     "NEW " + std::string(64, 'a') + ": a new type's name is 1 to 63 characters",
                     "NEW Rock1: thing.bin has a type of that name already",
                     "sword: thing.bin has no such type (a new one is added with NEW sword LIKE <type>)",
                     "Sword.CLASS: a type's CLASS never changes (every player's game and the maps rely on it); "
                     "a new type chooses its own in its NEW record"}));
    EXPECT_EQ(r.warnings, (Texts{"Sword.foo: not a key GAME.EXE reads (the stock game ignores it)"}));

    // Stops the test on a mismatch, since the check on db.types[before] below needs that element
    // to exist.
    ASSERT_EQ(db.types.size(), before + 2);
    const ThingType& sword = typeNamed(db, "Sword");
    const ThingType& great = typeNamed(db, "GreatSword");
    // New types go at the end, so the positions of the existing ones don't shift.
    EXPECT_EQ(&great, &db.types[before]);
    // Sword has no DESCRIPTION, so that line is appended, while SUBCLASS and WEIGHT are replaced
    // where they stand. The SPEED and foo lines are absent because Sword got them after the copy
    // was made.
    EXPECT_EQ(great.lines, (Texts{"CLASS = WEAPON", "SUBCLASS = GREAT_SWORD", "WEIGHT = 40", "XFER = WeaponXfer", "DESCRIPTION = big"}));
    // The copy takes the images along with the lines, though neither entry mentions them.
    EXPECT_EQ(great.menuIcon, sword.menuIcon);
    EXPECT_EQ(great.prettyImage, sword.prettyImage);
    // WEIGHT is still 10: the copy was made before GreatSword was set to 40, and it doesn't follow
    // later changes.
    EXPECT_EQ(typeNamed(db, "Fireblade").lines,
              (Texts{"CLASS = WEAPON", "SUBCLASS = GREAT_SWORD", "WEIGHT = 10", "XFER = WeaponXfer", "DESCRIPTION = big"}));
    EXPECT_EQ(sword.lines, (Texts{"CLASS = WEAPON", "SUBCLASS = SWORD", "WEIGHT = 10", "XFER = WeaponXfer", "SPEED = 7", "foo = 1"}));
    EXPECT_EQ(db.typeByName("Broken"), nullptr);

    // Reindexed: cached bits and the name index agree with a fresh index.
    ThingDb fresh = db;
    // Rebuilding the copy gives the state the database should already be in, so a name missing
    // from the index or bits left from before the patch would show as a difference.
    fresh.reindex();
    EXPECT_EQ(db.types, fresh.types);
    EXPECT_EQ(db.typeIndex, fresh.typeIndex);
    // The reference is still good here, because only the copy was reindexed.
    EXPECT_TRUE(great.bitsCached);
}

// Both entries are refused, one for changing a fixed key and one for copying a type that doesn't
// exist, so no work should follow them.
TEST(ThingPatchApply, NothingAppliedLeavesTheDatabaseUntouched) {
    ThingDb db = vd::test::fixtureThingDb();
    db.types[0].bitsCached = false;  // a reindex would set it again
    // Copied after the flag was cleared, so that the comparison at the end notices if it was set
    // again.
    const ThingDb before = db;
    const ThingPatchResult r = applyThingPatch(db, {change("Sword", {set("CLASS", "ARMOR")}), added("X", "Nope", {})}, false);
    EXPECT_EQ(r.problems.size(), 2u);
    EXPECT_EQ(db.types, before.types);
}

// Fills the database to one below the limit, so the first new type takes the last place and the
// second finds none.
TEST(ThingPatchApply, AtMost32766Types) {
    ThingDb db;
    db.types.reserve(kMaxThingTypes);
    // The i + 1 in the condition stops the loop at 32765 types, T0 to T32764, which leaves room
    // for just one more.
    for (size_t i = 0; i + 1 < kMaxThingTypes; ++i) db.types.push_back(makeType("T" + std::to_string(i), {"CLASS = OBSTACLE"}));
    // Pushing into types directly doesn't update the name index, and the patch has to find T0 by
    // name.
    db.reindex();
    const ThingPatchResult r = applyThingPatch(db, {added("Last", "T0", {}), added("OneTooMany", "T1", {})}, false);
    EXPECT_EQ(r.added, Texts{"Last"});
    EXPECT_EQ(r.problems, Texts{"NEW OneTooMany: thing.bin can't have more than 32766 types"});
    EXPECT_EQ(db.types.size(), kMaxThingTypes);
}

} // namespace
