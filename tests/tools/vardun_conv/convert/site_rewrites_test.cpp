/*
 * Tests the rewrites that site rows ask for at single places of a map's script, such as dropping a
 * creation, correcting a text or turning an unused comparison into a store. Each test converts a
 * script under a few rows and compares the result with a listing, usually of a source written the
 * way the rewrite should leave it. The notes and warnings recorded on the way are compared too,
 * since they tell which rows did their work. Two tests also send the result through the round
 * trip, and one runs both scripts on the test machine.
 */
#include <gtest/gtest.h>

#include "tests/support/assembler.h"
#include "tests/support/script_machine.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/round_trip.h"

namespace {

using vd::test::compileSource;
using vd::test::listing;
using vd::test::notes;

// routine and extra mean different things for different kinds: a DropCreate row has the created
// type in routine, a HostOther row has the called routine in extra. Number and the two texts are
// left for the caller to set.
vd::SiteRule site(std::string map, std::string function, vd::SiteKind kind, std::string routine = "",
                  std::string extra = "") {
    vd::SiteRule row;
    row.map = std::move(map);
    row.function = std::move(function);
    row.kind = kind;
    row.routine = std::move(routine);
    row.extra = std::move(extra);
    return row;
}

// The functions before and after, as source; the rows rewrite the first into the second.
const std::string kHead = "int g;\nint wide[4];\n"
                          "void CreateObjectAt(string type, float x, float y) { }\n"
                          "void Say(int who, string text) { }\n"
                          "void UseItem() { }\n"
                          "void Pay(int who) { }\n";
// Each function mixes calls its row must rewrite with similar ones it must leave: Delete of
// another object, the Rock, the text "Other", a comparison whose value is used, a GetHost that
// isn't Pay's argument.
const std::string kBefore =
    "void OnDeath() { GetObjectX(GetTrigger()); GetObjectY(GetTrigger()); Delete(GetTrigger());\n"
    "    Delete(Object(\"x\")); float z = GetObjectX(Object(\"x\")); }\n"
    "void Spawn() { CreateObjectAt(\"Mushroom\", 1.0, 2.0); CreateObjectAt(\"Rock\", 1.0, 2.0); }\n"
    "void Talk() { Say(1, \"Helo\"); Say(2, \"Helo\"); Say(3, \"Other\"); }\n"
    "void Gate() { g == 3; g == 5; int u = g == 4; wide[0] == 1; }\n"
    "void Trade() { Pay(GetHost()); int h = GetHost(); }\n"
    "void UseIt() { int h = GetHost(); }\n"
    "void MapInitialize() { OnDeath(); Spawn(); Talk(); Gate(); Trade(); UseIt(); UseItem(); }\n";
// MapInitialize is left out because the functions are compared one by one. The 2 after VdUserOf is
// a placeholder that the first test replaces with UseItem's index.
const std::string kAfter =
    "void OnDeath() { LuauCallReturn(\"VdDeathX\", 0, 0, 0, 0); LuauCallReturn(\"VdDeathY\", 0, 0, 0, 0);\n"
    "    Delete(Object(\"x\")); float z = GetObjectX(Object(\"x\")); }\n"
    "void Spawn() { CreateObjectAt(\"Rock\", 1.0, 2.0); }\n"
    "void Talk() { Say(1, \"Hello\"); Say(2, \"Hello\"); Say(3, \"Other\"); }\n"
    "void Gate() { g = 3; g = 5; int u = g == 4; wide[0] == 1; }\n"
    "void Trade() { Pay(GetCaller()); int h = GetHost(); }\n"
    "void UseIt() { int h = LuauCallReturn(\"VdUserOf\", 2, 0, 0, 0); }\n";

TEST(SiteRewrites, EveryKindRewritesItsSitesAndRecordsThem) {
    const nox::script::ScriptFile script = compileSource(kHead + kBefore);
    const size_t useItem = *script.findFunction("UseItem");
    std::string after = kAfter;
    // 13 is the length of the text searched for, from the opening quote to the 2. UseItem is
    // function 4 here, after two GLOBALs, CreateObjectAt and Say.
    after.replace(after.find("\"VdUserOf\", 2"), 13, "\"VdUserOf\", " + std::to_string(useItem));
    vd::Rules rules;
    vd::SiteRule stringArg = site("vardun01", "Talk", vd::SiteKind::StringArg, "Say");
    // Parameters count from 0, so 1 is Say's text. The row changes the two calls that pass "Helo"
    // and leaves "Other".
    stringArg.number = 1;
    stringArg.mapText = "Helo";
    stringArg.newText = "Hello";
    vd::SiteRule compare = site("Vardun01", "Gate", vd::SiteKind::CompareStore);
    vd::SiteRule compareWide = compare;
    // The globals' symbols: g, then wide.
    const std::vector<uint32_t>& globals = script.functions[1].symbolSizes;
    ASSERT_GE(globals.size(), 2u);
    ASSERT_EQ(globals.back(), 4u);
    // Counted from the end, since the language's own globals come before g and wide.
    compare.number = static_cast<uint32_t>(globals.size() - 2);
    compareWide.number = static_cast<uint32_t>(globals.size() - 1);
    // The map names differ in case on purpose: all spellings of vardun01 apply to the context's
    // Vardun01, and * applies to any map. The row for vardun02 must leave no trace in the code or
    // the notes.
    rules.sites = {site("*", "OnDeath", vd::SiteKind::DeathSelf),
                   site("VARDUN01", "Spawn", vd::SiteKind::DropCreate, "Mushroom"),
                   stringArg,
                   compare,
                   compareWide,
                   site("vardun01", "Trade", vd::SiteKind::HostOther, "", "Pay"),
                   site("vardun01", "UseIt", vd::SiteKind::HostUser, "UseItem"),
                   site("vardun01", "UseIt", vd::SiteKind::HostUser, "NoSuchUse"),
                   site("vardun02", "Talk", vd::SiteKind::DeathSelf),
                   site("*", "NoSuchFunction", vd::SiteKind::DeathSelf),
                   site("vardun01", "NoSuchFunction", vd::SiteKind::DropCreate, "Rock")};
    vd::MapContext context;
    context.mapName = "Vardun01";
    vd::ScriptConversion conversion;
    vd::applyConverter(rules, conversion, script, context, 1);
    const nox::script::ScriptFile expected = compileSource(kHead + after);
    for (const char* f : {"OnDeath", "Spawn", "Talk", "Gate", "Trade", "UseIt"}) {
        // The GetHost calls no row took became VdHost calls.
        std::string converted = listing(conversion.script, f);
        // 17 is the length of "CallScript VdHost". The replacement doesn't contain that text, so
        // each turn removes one call and the loop ends. Without this step the listings would
        // differ at every GetHost left over, as the expected source is compiled without
        // conversion.
        for (size_t at = converted.find("CallScript VdHost"); at != std::string::npos; at = converted.find("CallScript VdHost"))
            converted.replace(at, 17, "CallBuiltin " + std::to_string(vd::builtinNumber("GetHost")));
        EXPECT_EQ(converted, listing(expected, f)) << f;
    }
    const vd::RoundTrip trip = vd::roundTripCheck(script, conversion.script, {});
    EXPECT_TRUE(trip.checks.recompileIdentical) << trip.source;
    const std::string g = "g" + std::to_string(compare.number);
    EXPECT_EQ(notes(conversion.tally.siteRewrites), "OnDeath: deathSelf: 3 sites\n"
                                                    "Spawn: dropCreate Mushroom: 1 sites\n"
                                                    "Talk: stringArg Say \"Helo\": 2 sites\n"
                                                    "Gate: compareStore " + g + ": 2 sites\n"
                                                    "Trade: hostOther Pay: 1 sites\n"
                                                    "UseIt: hostUser UseItem: 1 sites\n");
    // Rewrites that mend a slip in the map's script, the text and the comparison, are listed here
    // as well as in siteRewrites above.
    EXPECT_EQ(notes(conversion.tally.slipsFixed),
              "Talk: Say's parameter 1 \"Helo\" made \"Hello\" (2 sites; rules/sites.tsv)\n"
              "Gate: " + g + " == 3, 5 (a comparison, its value unused) made the store " + g + " = 3, 5 (rules/sites.tsv)\n");
    const std::string nothing = ": a rules/sites.tsv rewrite found nothing to rewrite (no such function, unreachable, or no site)\n";
    std::string warnings;
    // Keeps the warnings about site rows alone, so other warnings of the conversion can't upset
    // the comparison.
    for (const vd::Note& n : conversion.tally.warnings)
        if (n.what.find("sites.tsv") != std::string::npos)
            warnings += n.function + ": " + n.what + "\n";
    // The row with NoSuchUse gives two warnings: its use function doesn't exist, and so it rewrote
    // nothing.
    EXPECT_EQ(warnings, "UseIt: hostUser: the map has no function NoSuchUse (rules/sites.tsv)\n"
                        "UseIt" + nothing + "NoSuchFunction" + nothing);
}

// A dropped creation keeps what its other arguments do (a builtin that only reads does
// nothing): the test machine runs the map's Spawn and the converted one to the same variables,
// and the converted source compiles back.
TEST(SiteRewrites, ADroppedCreationKeepsWhatItsArgumentsDo) {
    // Step counts its calls in g, so a lost or repeated argument changes a variable. The Mushroom
    // calls cover arguments with an effect, plain constants, and builtins that only read.
    const nox::script::ScriptFile script = compileSource(
        kHead + "float Step() { g = g + 1; return 1.0; }\n"
                "void Spawn() { CreateObjectAt(\"Mushroom\", Step(), 2.0 + Step()); CreateObjectAt(\"Mushroom\", 1.0, 2.0);"
                " CreateObjectAt(\"Rock\", Step(), 2.0); CreateObjectAt(\"Mushroom\", GetObjectX(GetHost()), 2.0); }\n"
                "void MapInitialize() { Spawn(); }\n");
    vd::Rules rules;
    rules.sites = {site("vardun01", "Spawn", vd::SiteKind::DropCreate, "Mushroom")};
    vd::MapContext context;
    context.mapName = "vardun01";
    vd::ScriptConversion conversion;
    vd::applyConverter(rules, conversion, script, context, 1);
    EXPECT_EQ(notes(conversion.tally.siteRewrites), "Spawn: dropCreate Mushroom: 3 sites\n");
    // Arguments are pushed last first, so 2.0 + Step() stands before Step() in what remains of the
    // first creation. The second and the fourth leave nothing behind.
    const nox::script::ScriptFile expected = compileSource(
        kHead + "float Step() { g = g + 1; return 1.0; }\n"
                "void Spawn() { 2.0 + Step(); Step(); CreateObjectAt(\"Rock\", Step(), 2.0); }\n");
    EXPECT_EQ(listing(conversion.script, "Spawn"), listing(expected, "Spawn"));
    vd::test::ScriptMachine before(script), after(conversion.script);
    // The map's Spawn still calls GetObjectX and GetHost, so its machine needs an answer for
    // builtins. In the converted Spawn those calls are gone.
    before.builtins = [](uint32_t, const std::vector<vd::test::MachineValue>&) { return vd::test::MachineValue::real(0); };
    before.call("MapInitialize");
    after.call("MapInitialize");
    const uint32_t createParameters = 3;
    std::set<std::pair<size_t, uint32_t>> skip;
    // The parameters keep the values of the last call, which is a Mushroom on the map's side and
    // the Rock on the converted one. They differ rightly and are skipped; g must be 3 on both
    // sides.
    for (uint32_t i = 0; i < createParameters; ++i)
        skip.insert({*script.findFunction("CreateObjectAt"), i});
    EXPECT_EQ(vd::test::compareVariables(before, after, skip), std::vector<std::string>{});
    EXPECT_TRUE(vd::roundTripCheck(script, conversion.script, {}).checks.recompileIdentical);
}

// A dropCreate row whose creations a drop row of CreateObjectAt already removed found what it
// was for; one whose type the function never creates still found nothing.
TEST(SiteRewrites, ARowWhoseSitesTheLibraryPassRemovedIsNotOneThatFoundNothing) {
    const nox::script::ScriptFile script = compileSource(
        kHead + "void Spawn() { CreateObjectAt(\"Mushroom\", 1.0, 2.0); }\nvoid MapInitialize() { Spawn(); }\n");
    const std::string nothing = "Spawn: a rules/sites.tsv rewrite found nothing to rewrite (no such function, "
                                "unreachable, or no site)\n";
    struct Case {
        const char* type;
        bool dropRow;
        std::string warnings;
    };
    // The script creates a Mushroom and no Rock. The warning depends on the row's type alone and
    // not on which pass took the creation away.
    const Case cases[] = {{"Mushroom", true, ""}, {"Mushroom", false, ""}, {"Rock", true, nothing}, {"Rock", false, nothing}};
    for (const Case& c : cases) {
        vd::Rules rules;
        if (c.dropRow) {
            rules.libraryNames = {"CreateObjectAt"};
            rules.library = {vd::test::row("CreateObjectAt", vd::LibraryKind::Drop)};
        }
        rules.sites = {site("vardun01", "Spawn", vd::SiteKind::DropCreate, c.type)};
        vd::MapContext context;
        context.mapName = "vardun01";
        vd::ScriptConversion conversion;
        vd::applyConverter(rules, conversion, script, context, 1);
        EXPECT_EQ(notes(conversion.tally.warnings), c.warnings) << c.type << " " << c.dropRow;
        // The creation survives in one case: a row for the Rock with no drop row beside it.
        EXPECT_EQ(listing(conversion.script, "Spawn").find("CreateObjectAt") != std::string::npos,
                  !c.dropRow && std::string(c.type) == "Rock");
    }
}

TEST(SiteRewrites, ACompareStoreOfAGlobalOfSeveralWordsIsLeft) {
    // A load of a four-word global gives more than one value; only the one-word global's
    // comparison becomes a store.
    const nox::script::ScriptFile script = vd::test::assembleScript(R"(
func GLOBAL
    Return
func GLOBAL symbols=1,4
    Return
func MapInitialize
    LoadVarInt 1 1
    PushInt 1
    IntEq
    LoadVarInt 1 0
    PushInt 2
    IntEq
    Return
)");
    vd::Rules rules;
    vd::SiteRule wide = site("*", "MapInitialize", vd::SiteKind::CompareStore);
    wide.number = 1;
    vd::SiteRule narrow = wide;
    narrow.number = 0;
    // Both rows have the right form and name an existing global, so the size of the global is what
    // decides between them.
    rules.sites = {wide, narrow};
    vd::MapContext context;
    vd::ScriptConversion conversion;
    vd::applyConverter(rules, conversion, script, context, 1);
    EXPECT_EQ(notes(conversion.tally.siteRewrites), "MapInitialize: compareStore g0: 1 sites\n");
    const std::string code = listing(conversion.script, "MapInitialize");
    // The load of symbol 0 becomes a load of its address and the comparison a store, so g0 == 2
    // turns into g0 = 2. The three instructions for the wide global stay as they were.
    EXPECT_NE(code.find("LoadVarInt 1 1\nPushInt 1\nIntEq\nLoadVarPtr 1 0\nPushInt 2\nStoreInt\n"), std::string::npos) << code;
}

} // namespace
