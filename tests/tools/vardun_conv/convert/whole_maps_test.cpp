// Maps whose code the converter itself makes come back whole from its own decompiler and go into
// the mod: the default that stands in for a value has the kind its use needs, a call holding a
// text id reaches the engine's text call with its arguments computed in the map's order, and
// every function the converter writes has the symbols its printed source compiles to. Each
// fixture goes through convertMap as the driver calls it and is run, original against
// converted, in the test interpreter in every language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/map/info_sections.h"
#include "formats/map/list_sections.h"
#include "formats/map/map_container.h"
#include "formats/map/map_output.h"
#include "formats/script/decompile/decompiler.h"
#include "tests/support/map_builder.h"
#include "tests/support/rules_folder.h"
#include "tests/support/thing_bin_writer.h"
#include "tests/tools/vardun_conv/convert/language_fixture.h"
#include "tools/vardun_conv/convert/map_conversion.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace {

namespace fs = std::filesystem;
using namespace vd::test;

const nox::things::ThingDb& db() {
    static const nox::things::ThingDb things = fixtureThingDb();
    return things;
}

// The text routines of the language fixtures, Greet (a library routine no row covers) and Tell
// (a dropped routine whose value the map uses).
constexpr const char* kLibrary = "PrintTo\tcall\tVdPrint\n"
                                 "Journal\tcall\tVdJournal\n"
                                 "Say\tcall\tVdChat\n"
                                 "Tell\tdrop\n"
                                 "NameOf\tcall\tVdNameOf\n";
constexpr const char* kNames = "PrintTo\nJournal\nSay\nTell\nGreet\nNameOf\n";

struct Converted {
    nox::script::ScriptFile input;
    vd::Rules rules;
    vd::MapResult result;
};

// The map Map01 of one listed row with the script compiled from source, through convertMap.
Converted convertSource(const std::string& source) {
    TempFolder rules("vd_whole_rules");
    TempFolder maps("vd_whole_maps");
    rules.write("maps.tsv", "1\tMap01\tout01\n");
    rules.write("library.tsv", kLibrary);
    rules.write("library_names.txt", kNames);
    Converted c{compileSource(source), vd::loadRules(rules.path()), {}};
    MapBuilder map;
    map.add(nox::map::MapInfo{});
    map.add(nox::map::Polygons{});
    map.script(c.input.write());
    c.result = vd::convertMap(map.writeTo(maps.path() / "Map01.map"), db(), c.rules);
    return c;
}

// Written whole: the round trip gives every function back with its code, and the map carries
// the recompiled script.
void expectWrittenWhole(const Converted& c) {
    const vd::MapResult& r = c.result;
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_TRUE(r.conversion && r.roundTrip);
    EXPECT_EQ(r.rebuildError, "") << r.roundTrip->source;
    EXPECT_EQ(r.roundTrip->rebuildProblem, "");
    EXPECT_TRUE(r.roundTrip->checks.recompileIdentical)
        << (r.roundTrip->checks.checkProblems.empty() ? "" : r.roundTrip->checks.checkProblems.front());
    ASSERT_TRUE(r.roundTrip->recompiled);
    EXPECT_EQ(nox::map::scriptObjectOf(r.map).code, r.roundTrip->recompiled->write());
}

// What every player hears, in each language, is what the original says.
void expectSaysAsTheOriginal(const Converted& c) {
    for (int language = 0; language < 3; ++language) {
        SCOPED_TRACE("language " + std::to_string(language));
        const std::vector<std::string> original = sayOriginal(c.input, c.rules, "MapInitialize", language);
        EXPECT_FALSE(original.empty());
        EXPECT_EQ(sayConverted(*c.result.conversion, c.rules, "MapInitialize", language), original);
    }
}

std::string functionSource(const nox::script::ScriptFile& script, const std::string& name) {
    const std::string source = nox::script::decompile(script, {}).source;
    const size_t at = source.find(" " + name + "(");
    const size_t start = source.rfind('\n', at) + 1;
    return source.substr(start, source.find("\n}\n", at) + 3 - start);
}

const std::string kShow = "void Show(string s) { PrintTo(1, s + \"!\"); }\n";

// A string routine that no rule covers becomes a to-do stub whose value goes to a map function:
// the stub gives the empty text, not an int, and the caller's source still compiles.
TEST(WholeMaps, AStubOfAStringRoutineGivesATextToTheMapFunctionItsValueGoesTo) {
    const Converted c = convertSource("string Greet() { return \"\"; }\nvoid PrintTo(int who, string s) { }\n" + kShow +
                                      "void MapInitialize() { Show(Greet()); Show(\"plain\"); }\n");
    expectWrittenWhole(c);
    EXPECT_EQ(c.result.conversion->tally.todoLibrary, std::vector<std::string>{"Greet"});
    EXPECT_EQ(functionSource(c.result.conversion->script, "Greet"),
              "string Greet()\n{\n    VdStub(2, 2);\n    return \"\";\n}\n");
    expectSaysAsTheOriginal(c);
}

// A dropped call's used value feeds a string: where the call goes, the empty text stands; where
// its argument acts, the caller becomes a to-do stub, which gives a text to the map function.
TEST(WholeMaps, ADroppedCallsUsedValueFeedingAStringIsAText) {
    const Converted c = convertSource(
        "string Tell(int n) { return \"\"; }\nint gN;\nint Roll() { gN = gN + 1; return gN; }\n"
        "string Caller() { return Tell(Roll()); }\nvoid PrintTo(int who, string s) { }\n" +
        kShow + "void MapInitialize() { PrintTo(2, Tell(3) + \"?\"); Show(Caller()); Show(\"plain\"); }\n");
    expectWrittenWhole(c);
    const vd::ConversionTally& tally = c.result.conversion->tally;
    EXPECT_EQ(tally.todoMemory, (std::vector<vd::Note>{{"Caller", "a call left of Tell"}}));
    EXPECT_EQ(tally.dropped.at("Tell"), 1u);
    EXPECT_NE(functionSource(c.result.conversion->script, "MapInitialize").find("PrintTo(2, \"\" + \"?\");"),
              std::string::npos)
        << c.result.roundTrip->source;
    expectSaysAsTheOriginal(c);
}

// A text a language chain stored, given to a text routine beside GetHost() (which only reads)
// or beside a map function that acts, while the routine gets a plain string elsewhere: the call
// becomes the engine's text call with the text id, the acting argument computed in the map's
// order, and the routine's wrapper keeps its string parameter.
TEST(WholeMaps, AStoredTextBesideAnotherArgumentReachesTheEnginesTextCall) {
    struct Case {
        const char* what;
        std::string call;
        const char* target;
        size_t temporaries; // variables the converter adds to keep the arguments' order
    };
    const Case cases[] = {
        {"beside GetHost", "Journal(GetHost(), t);", "VdJournal", 0},
        {"beside a map function that acts", "Journal(Roll(), t);", "VdJournal", 1},
        {"a speaker's name beside it", "Say(who, t);", "VdChat", 0},
        {"a speaker's name a map function makes beside it", "Say(NextName(), t);", "VdChat", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Converted c = convertSource(
            kLanguageRoutines + "int gN;\nint Roll() { gN = gN + 1; return gN; }\n"
                                "string NextName() { gN = gN + 1; return \"n\"; }\n"
                                "void Other() { Journal(1, \"plain\"); Say(\"s\", \"plain\"); }\n"
                                "void MapInitialize() {\n    string t;\n    string who;\n    Other();\n    who = \"w\";\n" +
            chain("t = \"k\";", "t = \"r\";", "t = \"e\";") + "    " + k.call + "\n    Wait(1);\n}\n");
        expectWrittenWhole(c);
        const vd::ConversionTally& tally = c.result.conversion->tally;
        EXPECT_EQ(tally.languageTexts.size(), 1u);
        const nox::script::ScriptFile& out = c.result.conversion->script;
        // The text id goes to the engine's text call itself.
        EXPECT_NE(functionSource(out, "MapInitialize").find(std::string("LuauCall(\"") + k.target + "\", "),
                  std::string::npos)
            << functionSource(out, "MapInitialize");
        const size_t f = *out.findFunction("MapInitialize");
        EXPECT_EQ(out.functions[f].symbolSizes.size(), c.input.functions[f].symbolSizes.size() + k.temporaries);
        // The wrappers still take strings: the other calls give them theirs.
        EXPECT_NE(functionSource(out, "Journal").find("void Journal(int a0, string a1)"), std::string::npos)
            << functionSource(out, "Journal");
        expectSaysAsTheOriginal(c);
    }
}

// Every function the converter writes has the symbols its own printed source compiles to: stubs
// of routines with locals and arrays, wrappers, the runtime functions. A wrapper of a routine that
// gives a string makes the engine call and gives the empty text.
TEST(WholeMaps, EveryFunctionTheConverterWritesHasTheSymbolsItsSourceCompilesTo) {
    const Converted c = convertSource(
        "string Greet(int a, float b) { int n; string d[3]; d[1] = \"x\"; n = a; return d[1]; }\n"
        "float Tell(int n) { float f[4]; f[2] = 1.5; return f[2]; }\nvoid PrintTo(int who, string s) { int x; x = who; }\n"
        "string NameOf(int x) { string s[2]; s[x] = \"n\"; return s[x]; }\n"
        "void MapInitialize() { float v; v = Tell(1) + 2.0; PrintTo(GetHost(), Greet(1, v)); PrintTo(2, NameOf(3)); }\n");
    expectWrittenWhole(c);
    const nox::script::ScriptFile& out = c.result.conversion->script;
    const nox::script::ScriptFile& back = *c.result.roundTrip->recompiled;
    ASSERT_EQ(back.functions.size(), out.functions.size());
    for (size_t f = 0; f < out.functions.size(); ++f)
        EXPECT_EQ(back.functions[f].symbolSizes, out.functions[f].symbolSizes) << out.functions[f].name;
    EXPECT_EQ(out.functions[*out.findFunction("Greet")].symbolSizes, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(functionSource(out, "MapInitialize"), "void MapInitialize()\n{\n    float v0;\n    v0 = 0.0 + 2.0;\n"
                                                    "    PrintTo(VdHost(), Greet(1, v0));\n    PrintTo(2, NameOf(3));\n}\n");
    EXPECT_EQ(functionSource(out, "NameOf"),
              "string NameOf(int a0)\n{\n    LuauCall(\"VdNameOf\", a0);\n    return \"\";\n}\n");
}

} // namespace
