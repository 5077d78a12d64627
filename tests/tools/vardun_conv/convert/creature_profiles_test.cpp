/*
 * Checks how the creature-setup functions of a map script are turned into numbered profiles. A
 * fixture builds the script from a profile function, a builder that fills a record word by word
 * and the sizes of the builder's locals; the converter then runs on it, and the tests read the
 * profiles and warnings in its tally. The builder's stores count words from the start of its
 * locals, so the sizes decide where the record begins and whether there is one. The last test
 * calls the text and float helpers directly.
 */
#include <gtest/gtest.h>

#include <bit>

#include "tests/support/assembler.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tests/tools/vardun_conv/convert/profile_fixture.h"
#include "tools/vardun_conv/convert/creature_profiles.h"

namespace {

using vd::Note;
using vd::test::builderBody;
using vd::test::builderStore;
using vd::test::profileBody;
using vd::test::profileScript;

vd::ScriptConversion convertProfiles(const std::string& text) {
    return vd::test::convert(vd::test::assembleScript(text), vd::test::profileRules());
}

TEST(CreatureProfiles, ProfileFunctionsSharingTheirValuesShareOneProfile) {
    const vd::ScriptConversion conversion = convertProfiles(profileScript(profileBody(), builderBody(), profileBody()));
    vd::CreatureProfile expected;
    expected.id = 1;
    expected.function = "OgreSubProcess";
    expected.table = "OgreRecord";
    // The two speeds are the floats with the bits 0x41200000 and 0x42480000, the same words that
    // later cases pass to profileBody.
    expected.speedNow = 10.0f;
    expected.speed = 50.0f;
    expected.health = 300;
    expected.voice = "Ogre";
    // Record floats are kept as bit patterns, so nothing is lost in decimal text: 0x41C80000 is
    // 25.0, 0x3F000000 is 0.5 and 0x3F400000 is 0.75. Strings carry their quotes, and a quote
    // inside one is escaped.
    expected.record = {{"NAME", "\"Troll\""},       {"STATUS", "32"},      {"FLEE_RANGE", "f(0x41C80000)"},
                       {"RETREAT_RATIO", "f(0x3F000000)"}, {"RESUME_RATIO", "f(0x3F400000)"},
                       {"DAMAGE_TYPE", "3"},       {"MISSILE", "\"\""},   {"ON_HIT", "\"Burn\\\"ing\""},
                       {"HEALTH_LEVEL", "-7"}};
    // The whole list is compared, so a second profile for the other function with the same values
    // would fail here.
    EXPECT_EQ(conversion.tally.creatureProfiles, std::vector<vd::CreatureProfile>{expected});
    EXPECT_EQ(conversion.tally.warnings, std::vector<Note>{});
    // Both functions became the engine call with the profile's number; the builder, no longer
    // referenced by map code, is dead.
    const nox::script::ScriptFile body = vd::test::compileSource(
        "void OgreSubProcess(int unit) { LuauCall(\"VdCreatureProfile\", unit, 1, 0, 0); }\n");
    EXPECT_EQ(vd::test::listing(conversion.script, "OgreSubProcess"), vd::test::listing(body, "OgreSubProcess"));
    const std::string troll = vd::test::listing(conversion.script, "TrollSubProcess");
    EXPECT_EQ(troll.substr(troll.find('\n')), vd::test::listing(body, "OgreSubProcess").substr(troll.find('\n')));
}

TEST(CreatureProfiles, WhatIsNoProfile) {
    // Replaces the first match. A text that isn't found fails the test at once, since the case
    // would otherwise run on an unchanged body and prove nothing.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // This text has to match the fixture's own output exactly, as the first case cuts it out and
    // puts it back earlier. 1092616192 is 0x41200000, or 10.0.
    const std::string speedWrite = vd::test::profileWrite(2, 136, "    PushInt 1092616192\n");
    struct Case {
        std::string profile;
        std::string builder;
        std::string sizes;
        std::string reason;
    };
    // Sizes "1,1,62" start the record at word 2, so 2 + n is record word n. 0x42C90000 is 100.5,
    // just past the limit, and 0x7F800000 is infinity. The out-of-range stores would all land in
    // the record if summed in 32 bits: 4294967295 + 4 wraps to 3, record word 1; 1 + 1 is 2,
    // record word 0; 0x80000000 + 40 plus INT32_MIN is 40, record word 38.
    const Case cases[] = {
        // A record word written before the pointer test.
        {replaced(replaced(profileBody(), speedWrite, ""), "    LoadVarInt 0 2\n    BoolNot\n",
                  speedWrite + "    LoadVarInt 0 2\n    BoolNot\n"),
         builderBody(), "1,1,62", "a write of a word a profile doesn't take"},
        {profileBody(0x41200000, 0x42C90000), builderBody(), "1,1,62", "a speed past 0-100"},
        {profileBody(0x7F800000), builderBody(), "1,1,62", "a speed past 0-100"},
        {profileBody(0x41200000, 0x42480000, 300, 400), builderBody(), "1,1,62",
         "its health and most health aren't one whole number"},
        {profileBody(0x41200000, 0x42480000, 300, 300, 9), builderBody(), "1,1,62",
         "a sound set number the rules don't know (9)"},
        {profileBody(), builderBody(), "1,1,62,62", "OgreRecord has no record (a local of 62 words)"},
        {profileBody(), builderBody(), "1,1,62,62,70", "OgreRecord has no record (a local of 62 words)"},
        {profileBody(), builderBody() + builderStore(2 + 45, 0, 5), "1,1,62",
         "OgreRecord: its record's word 45 is no key of the rules'"},
        {profileBody(), builderBody() + builderStore(2 + 20, 0, 18), "1,1,62",
         "OgreRecord: its record's DAMAGE_TYPE isn't one the rules know (word 20)"},
        {profileBody(), builderBody() + builderStore(2, 0, 0) + builderStore(3, 0, 0), "1,1,62",
         "OgreRecord: its record's NAME isn't one the rules know (word 0)"},
        // An element that would wrap a 32-bit sum back into the record.
        {profileBody(), builderBody() + builderStore(4294967295u, 4, 1), "1,1,62",
         "OgreRecord: a store that isn't a constant word of its record"},
        {profileBody(), builderBody() + builderStore(1, 1, 1), "1,1,62",
         "OgreRecord: a store that isn't a constant word of its record"},
        // A negative word whose unsigned reading plus a negative element lands on word 38.
        {profileBody(), builderBody() + builderStore(0x80000000u + 40, INT32_MIN, 1), "1,1,62",
         "OgreRecord: a store that isn't a constant word of its record"},
        // The record's status differs from the AI's.
        {profileBody(), builderBody() + builderStore(2 + 16, 0, 0x40), "1,1,62",
         "its AI's status, flee range, retreat or resume level isn't its record's"},
    };
    for (const Case& c : cases) {
        const vd::ScriptConversion conversion = convertProfiles(profileScript(c.profile, c.builder, "", c.sizes));
        EXPECT_EQ(conversion.tally.creatureProfiles.size(), 0u) << c.reason;
        // The warnings must be exactly this one, so a refusal names one reason and the converter
        // adds no other warning.
        EXPECT_EQ(conversion.tally.warnings, (std::vector<Note>{{"OgreSubProcess", "not a creature profile: " + c.reason}}))
            << c.reason;
    }
}

TEST(CreatureProfiles, WithoutAHealthBlockTheHealthIsMinusOne) {
    // Both health arguments are -1. They agree, so the function is still a profile and its speed
    // is read as usual.
    const vd::ScriptConversion conversion =
        convertProfiles(profileScript(profileBody(0x41200000, 0x42480000, -1, -1)));
    ASSERT_EQ(conversion.tally.creatureProfiles.size(), 1u);
    EXPECT_EQ(conversion.tally.creatureProfiles[0].health, -1);
    EXPECT_EQ(conversion.tally.creatureProfiles[0].speed, 50.0f);
}

TEST(CreatureProfiles, RecordVariantsThatAreAccepted) {
    struct Case {
        std::string builder;
        std::string sizes;
        std::string check; // the record entry expected, "KEY=text"
    };
    // These are the counterparts of refused cases above: word 45 is refused when it holds 5 but
    // passes when it holds 0. Zeroing word 37 leaves ON_HIT with no text at all, not even the pair
    // of quotes that an empty MISSILE gets.
    const Case cases[] = {
        // A later store of the same word wins; a stray word holding 0 is fine; a record of 64
        // words alone is the record.
        {builderBody() + builderStore(2 + 38, 0, 12), "1,1,62", "HEALTH_LEVEL=12"},
        {builderBody() + builderStore(2 + 45, 0, 0), "1,1,62", "HEALTH_LEVEL=-7"},
        {builderBody(), "1,1,64", "NAME=\"Troll\""},
        {builderBody() + builderStore(2 + 37, 0, 0), "1,1,62", "ON_HIT="},
    };
    for (const Case& c : cases) {
        const vd::ScriptConversion conversion = convertProfiles(profileScript(profileBody(), c.builder, "", c.sizes));
        ASSERT_EQ(conversion.tally.creatureProfiles.size(), 1u) << c.check;
        std::vector<std::string> entries;
        for (const auto& [key, text] : conversion.tally.creatureProfiles[0].record)
            entries.push_back(key + "=" + text);
        // Looks for the entry anywhere in the record, so a case doesn't depend on the order of
        // keys.
        EXPECT_NE(std::find(entries.begin(), entries.end(), c.check), entries.end()) << c.check;
    }
}

TEST(CreatureProfiles, RecordTextAndFloatText) {
    // Characters are packed low byte first: 0x6C6F7254 holds T, r, o, l, and 0x6C holds the last l
    // followed by a zero byte that ends the text.
    std::map<uint32_t, int32_t> words{{4, 0x6C6F7254}, {5, 0x6C}};
    std::string text;
    EXPECT_TRUE(vd::readRecordText(words, 4, text));
    EXPECT_EQ(text, "Troll");
    // Words missing from the map read as zero, so a text that was not stored is a valid empty one,
    // and the earlier "Troll" is cleared from the output.
    EXPECT_TRUE(vd::readRecordText(words, 40, text));
    EXPECT_EQ(text, "");
    words[5] = 0x206C; // a blank after "Trolll"
    EXPECT_FALSE(vd::readRecordText(words, 4, text));
    bool finite = false;
    // The text is made from the bits even for a value that isn't finite, here the NaN 0xFFC00000,
    // so a caller has to look at the flag and not at the text.
    EXPECT_EQ(vd::floatText(0x3F800000, finite), "f(0x3F800000)");
    EXPECT_TRUE(finite);
    EXPECT_EQ(vd::floatText(0xFFC00000, finite), "f(0xFFC00000)");
    EXPECT_FALSE(finite);
}

} // namespace
