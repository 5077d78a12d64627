/*
 * Checks two rewrites of script strings: the map name that opens a quest key follows the map's
 * renaming, and a string passed where a builtin takes an int becomes a LuauCallReturn to
 * VdStringId. Each test converts a small script, checks the tallies, then compares the listing of
 * MapInitialize with that of the expected source. Calls that must stay untouched sit in the same
 * function, so that one comparison covers them too.
 */
#include <gtest/gtest.h>

#include "tests/support/assembler.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"

namespace {

using vd::test::compileSource;
using vd::test::listing;

vd::MapRule mapRow(int ordinal, std::string source, std::string output) {
    vd::MapRule rule;
    rule.ordinal = ordinal;
    rule.source = std::move(source);
    rule.output = std::move(output);
    return rule;
}

// Two of the seven calls change. The others must stay: a key that reaches the call through a
// variable, a map whose output name equals its source name, a map with no row, a key without a
// colon, and a string given to an ordinary script function.
TEST(QuestNames, KeysOfRenamedMapsTakeTheOutputName) {
    const char* source = "string s;\nvoid Other(string k) { }\n"
                         "void MapInitialize() {\n"
                         "    SetQuestStatus(1, \"vARDUN01:Gate:Open\");\n"
                         "    SetQuestStatusFloat(2.0, \"Vardun01:Two\");\n"
                         "    s = \"Vardun01:Kept\"; SetQuestStatus(3, s);\n"
                         "    ResetQuestStatus(\"Same:Gate\");\n"
                         "    ResetQuestStatus(\"Missing:Gate\");\n"
                         "    ResetQuestStatus(\"Vardun01\");\n"
                         "    Other(\"Vardun01:Routine\");\n"
                         "}\n";
    const nox::script::ScriptFile script = compileSource(source);
    vd::Rules rules;
    rules.maps = {mapRow(1, "Vardun01", "VS_Map01"), mapRow(2, "Same", "Same")};
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    EXPECT_EQ(conversion.tally.questNames, 2u);
    std::string expected = source;
    // The map name is eight characters long, so substr(8) keeps everything from the colon on:
    // "vARDUN01:Gate:Open" becomes "VS_Map01:Gate:Open", whatever the case of the old prefix.
    for (const char* from : {"vARDUN01:Gate:Open", "Vardun01:Two"}) {
        const std::string key = std::string("\"") + from + "\"";
        expected.replace(expected.find(key), key.size(),
                         std::string("\"VS_Map01") + std::string(from).substr(8) + "\"");
    }
    EXPECT_EQ(listing(conversion.script, "MapInitialize"), listing(compileSource(expected), "MapInitialize"));
}

TEST(StringIds, AStringGivenToAnIntParameterIsAskedForItsId) {
    // ObjectOn and the first parameter of SetQuestStatus take ints; Print takes a string.
    const nox::script::ScriptFile script = vd::test::assembleScript(R"(
func GLOBAL
    Return
func GLOBAL
    Return
func Other args=1 symbols=1
    Return
func MapInitialize
    PushString "door"
    CallBuiltin ObjectOn
    PushString "text"
    CallBuiltin Print
    PushString "q"
    PushString "Key"
    CallBuiltin SetQuestStatus
    PushString "routine"
    CallScript Other
    Return
)");
    vd::Rules rules;
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    // "door" and "q" count. "text", "Key" and "routine" go to string parameters and stay plain
    // strings.
    EXPECT_EQ(conversion.tally.stringIds, 2u);
    const nox::script::ScriptFile expected = compileSource(
        "void Other(string s) { }\n"
        "void MapInitialize() {\n"
        "    ObjectOn(LuauCallReturn(\"VdStringId\", \"door\", 0, 0, 0));\n"
        "    Print(\"text\");\n"
        "    SetQuestStatus(LuauCallReturn(\"VdStringId\", \"q\", 0, 0, 0), \"Key\");\n"
        "    Other(\"routine\");\n"
        "}\n");
    EXPECT_EQ(listing(conversion.script, "MapInitialize"), listing(expected, "MapInitialize"));
    EXPECT_EQ(conversion.tally.luauNames.at("VdStringId"), 2u);
}

} // namespace
