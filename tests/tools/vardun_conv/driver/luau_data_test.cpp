/*
 * Checks the Lua data files that the converter writes from its text, stub, profile and name
 * tables. The first tests compare the written text itself, down to separators and line counts.
 * Outside Windows, the later ones write it to a temporary folder, run Lua 5.4 on it and compare a
 * dump of the loaded tables, so that quoting, number forms and comment text are judged by a real
 * reader. Those tests need lua5.4 on the path and dump_table.lua in the oracle folder.
 */
#include "tools/vardun_conv/driver/luau_data.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "formats/bytes/text.h"
#include "tests/support/rules_folder.h"
#include "tests/support/thing_bin_writer.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"

namespace {

// An empty field is skipped unless the last argument forces it, and a skipped field leaves first
// set, so the next one written still goes in without a comma. Here ko is skipped, then forced, and
// en follows after the comma.
TEST(LuauData, FieldsAndNumbers) {
    std::string entry;
    bool first = true;
    vd::appendLuauField(entry, first, "ko", "", false);
    EXPECT_TRUE(first);
    vd::appendLuauField(entry, first, "ko", "", true);
    vd::appendLuauField(entry, first, "en", "a\"b", false);
    EXPECT_EQ(entry, " ko = \"\", en = \"a\\\"b\"");
    EXPECT_FALSE(first);
    EXPECT_EQ(vd::luauNumber(1.5f), "1.5");
    // Nine significant digits are enough to tell any two floats apart, so the rounding of 0.1f
    // shows in its last digit.
    EXPECT_EQ(vd::luauNumber(0.1f), "0.100000001");
    EXPECT_EQ(vd::luauNumber(std::numeric_limits<float>::quiet_NaN()), "0/0");
    EXPECT_EQ(vd::luauNumber(std::numeric_limits<float>::infinity()), "math.huge");
    EXPECT_EQ(vd::luauNumber(-std::numeric_limits<float>::infinity()), "-math.huge");
    // CR and LF would each end a Lua comment line; they are dropped along with DEL and the tab,
    // with no blank put in their place.
    EXPECT_EQ(vd::commentText("a\rb\nc\x7f\td"), "abcd");
}

TEST(LuauData, AnEmptyTextsFileIsItsFourCommentLinesAndAnEmptyTable) {
    const std::string text = vd::writeTextsLuau("out01", "Map01", {}, {}, {}, {});
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "-- out01's texts (from Map01.map's language branches), made by tools/vardun_conv: don't edit.");
    // Four comment lines, the line that opens the table and the one that closes it make six.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
    EXPECT_TRUE(text.ends_with("text).\nreturn {\n}\n")) << text;
}

TEST(LuauData, TextsFileFieldsAndOneLineUses) {
    std::vector<vd::TextRecord> records(3);
    // The untold flag makes the empty ko appear as a field; the third record has no flag, so its
    // empty texts leave bare braces.
    records[0] = {10001, "", "ru", "en", "is", vd::kUntoldKorean, false};
    records[1] = {10002, "", "", "", "", 0, true};
    records[2] = {10003, "", "", "", "", 0, false};
    const std::string text = vd::writeTextsLuau("o", "s", records, {}, {{}}, {{12, 3}, {40, 7}});
    EXPECT_NE(text.find("\n\t[10001] = { ko = \"\", ru = \"ru\", en = \"en\", values = \"is\" },\n"), std::string::npos);
    EXPECT_NE(text.find("\n\t[10002] = { others = \"own\" },\n"), std::string::npos);
    EXPECT_NE(text.find("\n\t[10003] = { },\n"), std::string::npos);
    EXPECT_NE(text.find("\n\t\t[1] = { },\n"), std::string::npos);
    EXPECT_NE(text.find("\n\tuses = { [12] = 3, [40] = 7 },\n"), std::string::npos);
}

#ifndef _WIN32
// Standard error joins the output, so when Lua can't load a file its message lands in the compared
// text and the test shows it.
std::string luaDump(const std::filesystem::path& file) {
    return vd::test::commandOutput("lua5.4 " + vd::test::shellQuote(vd::test::utf8(vd::test::oracleDir() / "dump_table.lua")) +
                                   " " + vd::test::shellQuote(vd::test::utf8(file)) + " 2>&1");
}

// For floats that reach Lua with their exact value: seventeen digits tell any two doubles apart.
std::string luaNumber(float value) { return nox::format("%.17g", static_cast<double>(value)); }
// What Lua reads from the "%.9g" text of a polygon coordinate.
std::string luaNumber9(float value) {
    // Parsed as a double, not a float: -0.1f is written as -0.100000001, and Lua holds that
    // decimal instead of the float's own -0.10000000149.
    return nox::format("%.17g", std::strtod(nox::format("%.9g", static_cast<double>(value)).c_str(), nullptr));
}

// Lua reads each file back into the tables it was made from; names that would end a comment
// line or a string stay inside them.
TEST(LuauData, LuaLoadsTheTextsStubsAndProfilesFiles) {
    vd::test::TempFolder folder("vd_luau");
    std::vector<vd::TextRecord> records = {{20001, "가\"\\", "", "en\n2", "s", vd::kUntoldRussian, true}};
    std::vector<vd::ReleaseText> texts = {{"Key:One", "ko", "", "e\x01"}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::vector<float>> polygons = {{1.5f, -0.1f}, {nan, inf, -inf}};
    // If the CR and LF in these two names were kept, the comment line would end there and Lua
    // would run return 1 or return 2 instead of handing back the tables.
    const auto textsFile = folder.write("texts.luau", vd::writeTextsLuau("out\rreturn 1 --", "src\nreturn 2", records,
                                                                         texts, polygons, {{-5, 2}}));
    EXPECT_EQ(luaDump(textsFile), "[\"keys\"][\"Key:One\"][\"en\"] = \"e\\1\"\n"
                                  "[\"keys\"][\"Key:One\"][\"ko\"] = \"ko\"\n"
                                  "[\"polygons\"][1][1] = " + luaNumber9(1.5f) + "\n"
                                  "[\"polygons\"][1][2] = " + luaNumber9(-0.1f) + "\n"
                                  "[\"polygons\"][2][1] = nan\n"
                                  "[\"polygons\"][2][2] = inf\n"
                                  "[\"polygons\"][2][3] = -inf\n"
                                  "[\"uses\"][-5] = 2\n"
                                  "[20001][\"en\"] = \"en\\\n2\"\n"
                                  "[20001][\"ko\"] = \"가\\\"\\\\\"\n"
                                  "[20001][\"others\"] = \"own\"\n"
                                  "[20001][\"ru\"] = \"\"\n"
                                  "[20001][\"values\"] = \"s\"\n");

    const auto stubsFile = folder.write("stubs.luau", vd::writeStubsLuau("o\r", {{3, "Dead\"One"}, {12, "Todo"}}));
    // The dump's lines stand in text order, so [12] comes before [3].
    EXPECT_EQ(luaDump(stubsFile), "[12] = \"Todo\"\n[3] = \"Dead\\\"One\"\n");

    // A health of -1, an empty voice and an empty record leave their fields out of the entry.
    vd::CreatureProfile plain{1, "MakeBat", "BatTable", 1.25f, -0.5f, -1, "", {}};
    // Record values come back as Lua reads them: 7 as a number, and "x", which carries its own
    // quotes, as the string x.
    vd::CreatureProfile full{2, "MakeOgre", "OgreTable", 0.1f, nan, 300, "Ogre", {{"ARMOR", "7"}, {"NAME", "\"x\""}}};
    const std::string profiles = vd::writeProfilesLuau("o", "s", {plain, full});
    // Speeds are written as float bits: 0x3FA00000 has exponent 127 and fraction 0.25, which gives
    // 1.25. No decimal rounding takes place, so the dump is compared through luaNumber and not
    // luaNumber9.
    EXPECT_NE(profiles.find("\t\tfn = \"MakeBat\", table = \"BatTable\", speed = f(0x3FA00000), speedNow = "
                            "f(0xBF000000),\n"),
              std::string::npos);
    const auto profilesFile = folder.write("profiles.luau", profiles);
    EXPECT_EQ(luaDump(profilesFile), "[1][\"fn\"] = \"MakeBat\"\n"
                                     "[1][\"speed\"] = " + luaNumber(1.25f) + "\n"
                                     "[1][\"speedNow\"] = " + luaNumber(-0.5f) + "\n"
                                     "[1][\"table\"] = \"BatTable\"\n"
                                     "[2][\"fn\"] = \"MakeOgre\"\n"
                                     "[2][\"health\"] = 300\n"
                                     "[2][\"record\"][\"ARMOR\"] = 7\n"
                                     "[2][\"record\"][\"NAME\"] = \"x\"\n"
                                     "[2][\"speed\"] = " + luaNumber(0.1f) + "\n"
                                     "[2][\"speedNow\"] = nan\n"
                                     "[2][\"table\"] = \"OgreTable\"\n"
                                     "[2][\"voice\"] = \"Ogre\"\n");
}

// Things are keyed by their place in the list from 1, abilities from 0. A thing with a weight gets
// a thing.db key for each text it lacks; one without a weight is listed only if it has a text of
// its own, and the other stays empty.
TEST(LuauData, KeysFileNamesCarriedItemsAndEveryAbility) {
    nox::things::ThingDb db;
    db.types.push_back(vd::test::makeType("Plain", {"CLASS = NULL"}));
    db.types.push_back(vd::test::makeType("Light", {"WEIGHT = 0"}));
    // Read as 12 despite the leading blanks and the trailing letters, so Heavy is listed while
    // Light, with 0, is not.
    db.types.push_back(vd::test::makeType("Heavy", {"WEIGHT =  12abc"}));
    // The first PRETTYNAME wins over the later one.
    db.types.push_back(vd::test::makeType("Named", {"PRETTYNAME = My:Name", "WEIGHT = 5", "PRETTYNAME = Later"}));
    db.types.push_back(vd::test::makeType("Told", {"DESCRIPTION = Only:Desc"}));
    db.abilities.resize(2);
    db.abilities[0].title = "ABILITY:One";
    db.abilities[0].tooltip = "ABILITY:OneDesc";
    vd::test::TempFolder folder("vd_keys");
    const auto file = folder.write("keys.luau", vd::writeNamesLuau(db));
    EXPECT_EQ(luaDump(file), "[\"abilities\"][0][1] = \"ABILITY:One\"\n"
                             "[\"abilities\"][0][2] = \"ABILITY:OneDesc\"\n"
                             "[\"abilities\"][1][1] = \"\"\n"
                             "[\"abilities\"][1][2] = \"\"\n"
                             "[\"things\"][3][1] = \"thing.db:HeavyPrettyName\"\n"
                             "[\"things\"][3][2] = \"thing.db:HeavyDescription\"\n"
                             "[\"things\"][4][1] = \"My:Name\"\n"
                             "[\"things\"][4][2] = \"thing.db:NamedDescription\"\n"
                             "[\"things\"][5][1] = \"\"\n"
                             "[\"things\"][5][2] = \"Only:Desc\"\n");
}
#endif

} // namespace
