/*
 * Checks how functions written by hand take the place of a map script's own during conversion. One
 * small map script is compiled once and shared, and helpers build overrides that carry the hash of
 * the function they replace. The ConvertScript tests run the whole conversion and read its tally
 * of applied overrides, refusals and warnings. The CompileOverride tests take the steps singly:
 * applyConverter makes a first script, from which compileOverride builds the patched one. Results
 * are mostly compared as listings, function by function, so that a change to a neighbouring
 * function shows as well.
 */
#include "tools/vardun_conv/convert/overrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "formats/script/decompile/decompiler.h"
#include "tests/support/assembler.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/code_model.h"
#include "tools/vardun_conv/convert/round_trip.h"
#include "tools/vardun_conv/rules/function_hash.h"

namespace {

using nox::script::ScriptFile;
using vd::RefusalWhy;
using vd::test::compileSource;
using vd::test::listing;

// Late is declared before Early but its string comes after Early's, so the decompiled source
// prints Early first and needs prototypes; Jumps prints with a goto or as a condition.
constexpr const char* kMapSource = R"(int gCount;
void Late();
void Early()
{
    string s = "early";
}
void Late()
{
    string s = "late";
    gCount = GetHost();
}
void Helper(int a)
{
    gCount = a;
    Late();
}
int Twice(int a)
{
    return a * 2;
}
void Unreached()
{
}
void Jumps(int a)
{
    if (a > 1) goto done;
    gCount = 2;
done:
    gCount = 3;
}
void MapInitialize()
{
    string m = "main";
    Early();
    Helper(Twice(1));
    Jumps(4);
}
)";

// Overrides are written against the decompiled source, which names the map's first global g4.
const ScriptFile& mapScript() {
    // Compiled on first use and then shared by the tests, hence const: a test that needs a damaged
    // script changes a copy.
    static const ScriptFile script = compileSource(kMapSource);
    return script;
}

// The function must exist in the shared script, since the lookup's result is dereferenced
// unchecked. A function that only a test's own script has, such as Tangle, needs functionHash
// called on that script.
std::string hashOf(const std::string& function) {
    return vd::functionHash(mapScript(), *mapScript().findFunction(function));
}

vd::Override makeOverride(std::string function, std::string source, std::string hash = "", std::string version = "",
                          bool ifPresent = false, std::string map = "Map01") {
    vd::Override o;
    o.map = map;
    o.function = function;
    o.file = "overrides/" + map + "/" + function + (version.empty() ? "" : "@" + version) + ".bq";
    if (!hash.empty())
        source = "// vd-original-hash: " + hash + "\n" + source;
    o.source = std::move(source);
    // Moved only here, after the source line above has been built from it.
    o.recordedHash = std::move(hash);
    o.ifPresent = ifPresent;
    return o;
}

// MapInitialize is the one handler, so it is the root from which functions count as reached.
// Unreached, which nothing calls, becomes a dead stub.
vd::MapContext mapContext() {
    vd::MapContext context;
    context.mapName = "Map01";
    context.handlers = {"MapInitialize"};
    return context;
}

// Lets whatever convertScript throws pass through, which the test of overrides that don't fit
// relies on.
vd::ScriptConversion convertWith(std::vector<vd::Override> overrides, vd::MapContext context = mapContext()) {
    vd::Rules rules;
    rules.overrides = std::move(overrides);
    vd::ScriptConversion out;
    vd::convertScript(out, mapScript(), rules, context);
    return out;
}

// Twice's code after a plain conversion of the map with Twice written as given.
std::string convertedTwice(const std::string& twice) {
    // Cuts from the start of Twice through the first closing brace at a line's end, the newline
    // included. That works because Twice has no inner block, and it means the replacement must end
    // with a newline of its own.
    std::string source = kMapSource;
    const size_t at = source.find("int Twice");
    const size_t end = source.find("}\n", at) + 2;
    source.replace(at, end - at, twice);
    return listing(vd::test::convert(compileSource(source), vd::Rules{}).script, "Twice");
}

// Gives the same result as the map's a * 2 through different instructions, so a listing tells
// which of the two bodies is in the script.
constexpr const char* kTwiceAdds = "int Twice(int a)\n{\n    return a + a;\n}\n";

TEST(ConvertScript, AnOverrideThatAppliesReplacesItsFunction) {
    // The recorded hash equals that of the map's Twice, which is what lets the override apply.
    const vd::ScriptConversion out = convertWith({makeOverride("Twice", kTwiceAdds, hashOf("Twice"))});
    EXPECT_EQ(out.tally.overrides, (std::vector<vd::Note>{{"Twice", "overrides/Map01/Twice.bq"}}));
    EXPECT_TRUE(out.tally.overridesRefused.empty());
    EXPECT_EQ(listing(out.script, "Twice"), convertedTwice(kTwiceAdds));
    // Gives the comparison above its meaning: were both bodies to compile alike, it would pass
    // even with the override ignored.
    EXPECT_NE(listing(out.script, "Twice"), convertedTwice("int Twice(int a)\n{\n    return a * 2;\n}\n"));
    // Every other function is converted as without the override.
    const vd::ScriptConversion plain = convertWith({});
    for (const char* name : {"Early", "Late", "Helper", "Jumps", "MapInitialize", "Unreached"})
        EXPECT_EQ(listing(out.script, name), listing(plain.script, name)) << name;
    const vd::RoundTrip trip = vd::roundTripCheck(mapScript(), out.script, {"MapInitialize"});
    EXPECT_TRUE(trip.checks.recompileIdentical) << trip.source;
}

// The override counts as applied even though its function is also listed as a dead stub. Both
// counts are exact, so a function listed or warned of twice fails too.
TEST(ConvertScript, AnAppliedOverrideThatNothingReachesIsKeptWithAWarning) {
    const vd::ScriptConversion out =
        convertWith({makeOverride("Unreached", "void Unreached()\n{\n    g4 = 5;\n}\n", hashOf("Unreached"))});
    EXPECT_EQ(out.tally.overrides, (std::vector<vd::Note>{{"Unreached", "overrides/Map01/Unreached.bq"}}));
    EXPECT_EQ(std::count(out.tally.deadStubs.begin(), out.tally.deadStubs.end(), "Unreached"), 1);
    const vd::Note warning{"Unreached", "overrides/Map01/Unreached.bq: nothing reaches it (an VdDead stub)"};
    EXPECT_EQ(std::count(out.tally.warnings.begin(), out.tally.warnings.end(), warning), 1);
}

TEST(ConvertScript, OverridesOfFunctionsPrintedWithGotos) {
    // Two overrides go in together, one of them for a function that prints with a goto and one for
    // a function that needs a prototype.
    const vd::ScriptConversion out = convertWith({
        makeOverride("Late", "void Late()\n{\n    string s = \"late\";\n    g4 = 7;\n}\n", hashOf("Late")),
        makeOverride("Jumps", "void Jumps(int a)\n{\n    g4 = a;\n}\n", hashOf("Jumps")),
    });
    ASSERT_EQ(out.tally.overrides.size(), 2u);
    // Every warning is an override's.
    for (const vd::Note& w : out.tally.warnings)
        EXPECT_TRUE(w.what.starts_with("override: overrides/Map01/" + w.function + ".bq:")) << w.what;
    const vd::ScriptConversion plain = convertWith({});
    for (const char* name : {"Early", "Helper", "Twice", "MapInitialize"})
        EXPECT_EQ(listing(out.script, name), listing(plain.script, name)) << name;
    // The 7 occurs only in the override's body and GetHost only in the map's, so the two checks
    // together show that the old body is gone and not merely added to.
    EXPECT_NE(listing(out.script, "Late").find("PushInt 7"), std::string::npos) << listing(out.script, "Late");
    EXPECT_EQ(listing(out.script, "Late").find("GetHost"), std::string::npos);
}

// Runs a table of overrides that are applied, refused or passed over without a word. Refusals and
// applied overrides are compared as whole lists, so an unexpected extra entry fails as well.
TEST(ConvertScript, RefusalsAndWhatBecomesOfTheirFunctions) {
    const std::string twice = hashOf("Twice");
    const std::string helper = hashOf("Helper");
    struct Case {
        const char* what;
        std::vector<vd::Override> overrides;
        std::vector<vd::Refusal> refusals;
        std::vector<vd::Note> applied;
    };
    // The refusal spells out the very line that would make the override apply, with the hash of
    // this map's function in it.
    const std::string noHashDetail =
        "the override records no hash of the function it replaces (a \"// vd-original-hash: " + twice +
        "\" line, if it was written for this map's)";
    // Several versions for one function are tried together: the one whose hash fits is applied and
    // the others leave no refusal. If none fits there is a single refusal, under the first
    // version's file, listing the recorded hashes in order with "none" for a version that has no
    // hash. An override for Map02 is passed over silently, while MAP01 counts as Map01.
    const std::vector<Case> cases = {
        {"no hash",
         {makeOverride("Twice", kTwiceAdds)},
         {{"Twice", "overrides/Map01/Twice.bq", RefusalWhy::NoHash, noHashDetail}},
         {}},
        {"the second version fits",
         {makeOverride("Twice", kTwiceAdds, "0123456789abcdef", "a"), makeOverride("Twice", kTwiceAdds, twice, "b")},
         {},
         {{"Twice", "overrides/Map01/Twice@b.bq"}}},
        {"neither version fits",
         {makeOverride("Twice", kTwiceAdds, "0123456789abcdef", "a"), makeOverride("Twice", kTwiceAdds, "", "b")},
         {{"Twice", "overrides/Map01/Twice@a.bq", RefusalWhy::Changed,
           "the map's Twice has changed: its hash is " + twice +
               ", the override was written for 0123456789abcdef, none"}},
         {}},
        {"if present, absent", {makeOverride("Gone", "void Gone()\n{\n}\n", "", "", true)}, {}, {}},
        {"absent",
         {makeOverride("Gone", "void Gone()\n{\n}\n")},
         {{"Gone", "overrides/Map01/Gone.bq", RefusalWhy::NoFunction, "Map01 has no function Gone"}},
         {}},
        {"another map's, and this map's in other case",
         {makeOverride("Twice", kTwiceAdds, twice, "", false, "Map02"),
          makeOverride("Helper", "void Helper(int a)\n{\n}\n", helper, "", false, "MAP01")},
         {},
         {{"Helper", "overrides/MAP01/Helper.bq"}}},
    };
    for (const Case& c : cases) {
        const vd::ScriptConversion out = convertWith(c.overrides);
        EXPECT_EQ(out.tally.overridesRefused, c.refusals) << c.what;
        EXPECT_EQ(out.tally.overrides, c.applied) << c.what;
        for (const vd::Refusal& r : c.refusals) {
            // Gone is the one name in the table that the map lacks, so there is no function to
            // turn into a stub and no to-do note is expected for it.
            const bool mapHas = r.function != "Gone";
            const vd::Note stub{r.function, "its override " + r.file + " isn't applied: " + r.detail};
            const auto& todo = out.tally.todoMemory;
            // Exactly one note is expected even where two versions were refused, because the stub
            // belongs to the function and not to the file.
            EXPECT_EQ(std::count(todo.begin(), todo.end(), stub), mapHas ? 1 : 0) << c.what;
        }
    }
}

// Each case is converted twice. The first call must throw, and the second gets the thrown text as
// the refusal of every override in the case and must finish without applying any.
TEST(ConvertScript, OverridesThatDoNotFitThrowAndAreThenRefused) {
    struct Case {
        const char* what;
        std::vector<vd::Override> overrides;
        std::string message; // the thrown text begins so
        std::string detail;  // each refusal's detail begins so: the text without its own file's name
    };
    // A message that blames one file loses that file's name in the detail, since the refusal
    // already holds it. Where the fault may lie in another override, or the message opens with the
    // general compile error, the whole text is kept.
    const std::vector<Case> cases = {
        {"two arguments for one",
         {makeOverride("Helper", "void Helper(int a, int b)\n{\n}\n", hashOf("Helper"))},
         "overrides/Map01/Helper.bq: Helper takes 2 arguments and returns nothing; the map's takes 1 argument and "
         "returns nothing",
         "Helper takes 2 arguments and returns nothing; the map's takes 1 argument and returns nothing"},
        {"a value where the map's returns none",
         {makeOverride("Helper", "int Helper(int a)\n{\n    return 1;\n}\n", hashOf("Helper"))},
         "overrides/Map01/Helper.bq: Helper takes 1 argument and returns a value; the map's takes 1 argument and "
         "returns nothing",
         "Helper takes 1 argument and returns a value; the map's takes 1 argument and returns nothing"},
        {"no definition", {makeOverride("Helper", "// nothing here\n", hashOf("Helper"))},
         "overrides/Map01/Helper.bq: defines no function Helper", "defines no function Helper"},
        {"a global of its own",
         {makeOverride("Helper", "int gMine;\nvoid Helper(int a)\n{\n    gMine = a;\n}\n", hashOf("Helper"))},
         "overrides/Map01/Helper.bq: an override holds its function alone (no other function, no global)",
         "an override holds its function alone (no other function, no global)"},
        {"a function of its own, two placed",
         {makeOverride("Twice", kTwiceAdds, hashOf("Twice")),
          makeOverride("Helper", "void Helper(int a)\n{\n}\nvoid Extra()\n{\n}\n", hashOf("Helper"))},
         "overrides/Map01/Helper.bq (or another override): an override holds its function alone",
         "overrides/Map01/Helper.bq (or another override): an override holds its function alone"},
        {"a compile error in the override",
         {makeOverride("Helper", "void Helper(int a)\n{\n    g4 = a;\n    nothing = 1;\n}\n", hashOf("Helper"))},
         "an override doesn't compile:\n  overrides/Map01/Helper.bq:5:5: ",
         "an override doesn't compile:\n  overrides/Map01/Helper.bq:5:5: "},
        {"a call of the converter's own",
         {makeOverride("Helper", "void Helper(int a)\n{\n    VdStub(1, 2);\n}\n", hashOf("Helper"))},
         "overrides/Map01/Helper.bq: calls VdStub, the converter's own (only VdHost may be called)",
         "calls VdStub, the converter's own (only VdHost may be called)"},
    };
    for (const Case& c : cases) {
        // Stays empty if nothing is thrown, and the check of its beginning then fails.
        std::string thrown;
        try {
            convertWith(c.overrides);
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
        EXPECT_TRUE(thrown.starts_with(c.message)) << c.what << ": " << thrown;
        // The second call, as the map converter makes it, applies none of them.
        vd::MapContext context = mapContext();
        // Keyed by function, not by file, so that every override given for that function is
        // refused.
        for (const vd::Override& o : c.overrides)
            context.overrideRefusals[o.function] = thrown;
        const vd::ScriptConversion out = convertWith(c.overrides, context);
        EXPECT_TRUE(out.tally.overrides.empty()) << c.what;
        // In the case with two overrides placed, Twice is refused along with Helper although it
        // fits by itself, because the shared text can't tell which of them is to blame.
        ASSERT_EQ(out.tally.overridesRefused.size(), c.overrides.size()) << c.what;
        for (const vd::Refusal& r : out.tally.overridesRefused) {
            EXPECT_EQ(r.why, RefusalWhy::DoesntFit) << c.what;
            EXPECT_TRUE(r.detail.starts_with(c.detail)) << c.what << ": " << r.detail;
            // The detail must be the tail of the thrown text, so shortening it may only drop
            // something from the front.
            EXPECT_TRUE(thrown.ends_with(r.detail)) << c.what;
        }
    }
}

// VdHost is the one converter function that an override may call, and it has to end up as the
// engine's own builtin.
TEST(CompileOverride, VdHostBecomesGetHostAndStringsAreShared) {
    vd::MapContext context = mapContext();
    vd::ScriptConversion first;
    // This is the first run, without any override. compileOverride takes its script beside the
    // map's original one.
    vd::applyConverter(vd::Rules{}, first, mapScript(), context, 0);
    const vd::Override o = makeOverride(
        "Helper", "void Helper(int a)\n{\n    string s = \"late\";\n    string t = \"brand new\";\n    g4 = VdHost();\n}\n",
        hashOf("Helper"));
    std::vector<vd::Note> warnings;
    // The result is the map's original script with Helper's body exchanged, not the converted one,
    // which is why the listings below are compared with mapScript.
    const ScriptFile patched = vd::compileOverride(mapScript(), first.script, {&o}, context, warnings);
    EXPECT_EQ(patched.functions.size(), mapScript().functions.size());
    const std::string code = listing(patched, "Helper");
    EXPECT_NE(code.find("CallBuiltin " + std::to_string(vd::builtinNumber("GetHost"))), std::string::npos) << code;
    // A leftover script call would mean that VdHost was still called as a function.
    EXPECT_EQ(code.find("CallScript"), std::string::npos) << code;
    // A string the map already has must be reused. A new one goes at the end, so the indexes in
    // the map's own code stay valid.
    EXPECT_EQ(std::count(patched.strings.begin(), patched.strings.end(), "late"), 1);
    EXPECT_EQ(patched.strings.back(), "brand new");
    for (const char* name : {"Early", "Late", "Twice", "Jumps", "MapInitialize"})
        EXPECT_EQ(listing(patched, name), listing(mapScript(), name)) << name;
}

TEST(CompileOverride, APrototypeIsCopiedAndTheBodyReplaced) {
    // The map's own script as the first run: Late's string follows Early's, so its decompiled
    // source declares the functions before their bodies.
    ASSERT_NE(nox::script::decompile(mapScript(), {}).source.find("\nvoid Late();\n"), std::string::npos);
    const vd::Override o =
        makeOverride("Late", "void Late()\n{\n    string s = \"late\";\n    g4 = 7;\n}\n", hashOf("Late"));
    std::vector<vd::Note> warnings;
    // The original also stands in for the first run's script, so the source the override is placed
    // into is the one checked above.
    const ScriptFile patched = vd::compileOverride(mapScript(), mapScript(), {&o}, mapContext(), warnings);
    EXPECT_NE(listing(patched, "Late").find("PushInt 7"), std::string::npos) << listing(patched, "Late");
    for (const char* name : {"Early", "Helper", "Twice", "Jumps", "MapInitialize"})
        EXPECT_EQ(listing(patched, name), listing(mapScript(), name)) << name;
}

TEST(CompileOverride, FunctionsPrintedWithGotosOrAsStubsAreReplacedToo) {
    // Tangle's second case label stands inside the first case's if: only the goto form prints
    // it. Twice and Helper carry a word the source can't give back: they print as stubs.
    const ScriptFile tangled = compileSource(std::string(kMapSource) + R"(void Tangle(int a)
{
    switch (a)
    {
    case 1:
        __goto_ifnot(a > 2, skip);
        a = 5;
    case 2:
        a = 6;
    skip:
        a = 7;
    }
}
)");
    // Only the copy gets the odd word; the original keeps the code that the other functions must
    // still have afterwards.
    ScriptFile first = tangled;
    for (const char* name : {"Twice", "Helper"})
        first.functions[*first.findFunction(name)].symbUnused = 7;
    const nox::script::DecompileResult printed = nox::script::decompile(first, {});
    // The status list starts at the script's third function, so function 2 has entry 0.
    const auto status = [&](const char* name) { return printed.status[*first.findFunction(name) - 2]; };
    ASSERT_EQ(status("Tangle"), nox::script::FunctionStatus::Gotos);
    ASSERT_EQ(status("Twice"), nox::script::FunctionStatus::Different);
    ASSERT_EQ(status("Helper"), nox::script::FunctionStatus::Different);

    const std::string tangleHash = vd::functionHash(tangled, *tangled.findFunction("Tangle"));
    const vd::Override tangle = makeOverride("Tangle", "void Tangle(int a)\n{\n    g4 = a;\n}\n", tangleHash);
    const vd::Override twice = makeOverride("Twice", kTwiceAdds, hashOf("Twice"));
    std::vector<vd::Note> warnings;
    const ScriptFile patched = vd::compileOverride(tangled, first, {&tangle, &twice}, mapContext(), warnings);
    // The expected code comes from compiling the map's source with both new bodies written
    // straight into it. Its gCount and the overrides' g4 are the same global, so the listings must
    // agree.
    const ScriptFile oracle = compileSource(std::string(kMapSource).replace(
        std::string(kMapSource).find("int Twice"), std::string("int Twice(int a)\n{\n    return a * 2;\n}\n").size(),
        kTwiceAdds) + "void Tangle(int a)\n{\n    gCount = a;\n}\n"); // the map's own source names g4 so
    for (const char* name : {"Tangle", "Twice"})
        EXPECT_EQ(listing(patched, name), listing(oracle, name)) << name;
    // Helper printed as a stub in the first script and has no override, so a match with the
    // original shows that the stub didn't leak into the result.
    for (const char* name : {"Early", "Late", "Helper", "Jumps", "MapInitialize"})
        EXPECT_EQ(listing(patched, name), listing(tangled, name)) << name;
}

// The assembled source stubs every other body, so nothing calls the override's function there:
// the compiler's warning that nothing does says nothing of the map and is left out, alone.
TEST(CompileOverride, WarningsOfTheOverridesLinesAreKeptButThatNothingCallsItsFunction) {
    vd::MapContext context = mapContext();
    vd::ScriptConversion first;
    vd::applyConverter(vd::Rules{}, first, mapScript(), context, 0);
    struct Case {
        const char* function;
        std::string source;
        std::vector<vd::Note> warnings;
    };
    const Case cases[] = {
        {"Helper", "void Helper(int a)\n{\n    int unused;\n    g4 = a;\n}\n",
         {{"Helper", "override: overrides/Map01/Helper.bq:4:9: the local unused in Helper is never read"}}},
        {"Twice", kTwiceAdds, {}},
    };
    for (const Case& c : cases) {
        const vd::Override o = makeOverride(c.function, c.source, hashOf(c.function));
        std::vector<vd::Note> warnings;
        vd::compileOverride(mapScript(), first.script, {&o}, context, warnings);
        EXPECT_EQ(warnings, c.warnings) << c.source;
    }
    // The same must hold for a whole conversion, where the warnings arrive through the tally.
    const vd::ScriptConversion out = convertWith({makeOverride("Twice", kTwiceAdds, hashOf("Twice"))});
    for (const vd::Note& w : out.tally.warnings)
        EXPECT_EQ(w.what.find("is never called"), std::string::npos) << w.what;
}

// The map's own code that names a string the map's script lacks names none of the strings an
// override adds: Unreached, a dead stub in the first run, is reached through the override in the
// final one, and the converted script's check tells of its string as the map's does.
TEST(CompileOverride, AStringTheMapLacksStaysMissing) {
    // A copy, since the shared script must keep its own Unreached.
    ScriptFile script = mapScript();
    const size_t unreached = *script.findFunction("Unreached");
    // One past the last valid index, so the string is missing by the narrowest margin, and the
    // first string added would take exactly this number.
    const std::string missing = std::to_string(script.strings.size());
    script.functions[unreached].code =
        vd::test::assembleCode("PushString " + missing + "\nCallBuiltin PrintToAll\nReturn\n");
    ASSERT_EQ(nox::script::checkFunctionCode(script, unreached), "Unreached at 0: no string " + missing);
    const vd::Override o = makeOverride(
        "Helper", "void Helper(int a)\n{\n    PrintToAll(\"brand new\");\n    Unreached();\n}\n", hashOf("Helper"));

    vd::MapContext context = mapContext();
    vd::ScriptConversion first;
    vd::applyConverter(vd::Rules{}, first, script, context, 0);
    std::vector<vd::Note> warnings;
    const ScriptFile patched = vd::compileOverride(script, first.script, {&o}, context, warnings);
    // With n strings the map's code asks for string n, and the override's new string becomes
    // number n. Left alone, the old code would suddenly print the override's text, so it must now
    // ask for n + 1, which is missing again.
    ASSERT_EQ(patched.strings.size(), script.strings.size() + 1);
    EXPECT_EQ(nox::script::checkFunctionCode(patched, unreached),
              "Unreached at 0: no string " + std::to_string(patched.strings.size()));

    vd::Rules rules;
    rules.overrides = {o};
    vd::ScriptConversion out;
    vd::convertScript(out, script, rules, context);
    ASSERT_EQ(out.tally.overrides.size(), 1u);
    // Compared with the converted script's own string count, so the check holds however many
    // strings the conversion adds.
    EXPECT_EQ(nox::script::checkFunctionCode(out.script, unreached),
              "Unreached at 0: no string " + std::to_string(out.script.strings.size()));
}

// A string the map lacks in code the first run keeps live leaves a converted script the
// decompiler refuses whole: the override is refused with that reason, not as a function the
// source lacks.
TEST(CompileOverride, AConvertedScriptThatDoesNotDecompileGivesItsReason) {
    ScriptFile script = mapScript();
    // MapInitialize calls Early, so the first run keeps its body and the bad index with it; in
    // Unreached it would have vanished into a dead stub.
    const size_t early = *script.findFunction("Early");
    const std::string missing = std::to_string(script.strings.size());
    script.functions[early].code =
        vd::test::assembleCode("PushString " + missing + "\nCallBuiltin PrintToAll\nReturn\n");
    const vd::Override o = makeOverride("Helper", "void Helper(int a)\n{\n    g4 = a;\n}\n", hashOf("Helper"));

    vd::MapContext context = mapContext();
    vd::ScriptConversion first;
    vd::applyConverter(vd::Rules{}, first, script, context, 0);
    const nox::script::DecompileResult decompiled = nox::script::decompile(first.script, {});
    ASSERT_TRUE(decompiled.source.empty());
    ASSERT_FALSE(decompiled.notes.empty());
    std::vector<vd::Note> warnings;
    try {
        (void)vd::compileOverride(script, first.script, {&o}, context, warnings);
        FAIL() << "the override was placed";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "overrides/Map01/Helper.bq: the map's converted script doesn't decompile (" +
                                             decompiled.notes.front() + ")");
    }
}

// Compiler messages refer to lines of the assembled source and must be turned back into places in
// the override files.
TEST(OverrideTexts, SignaturesAndDiagnosticPlaces) {
    EXPECT_EQ(vd::signatureText(0, false), "0 arguments and returns nothing");
    EXPECT_EQ(vd::signatureText(1, true), "1 argument and returns a value");
    EXPECT_EQ(vd::signatureText(2, false), "2 arguments and returns nothing");
    const vd::Override a = makeOverride("A", "x"), b = makeOverride("B", "y");
    const std::vector<vd::OverridePlacement> placements = {{&a, 10, 3}, {&b, 20, 1}};
    nox::script::Diagnostic d;
    d.text = "bad";
    d.column = 4;
    const struct {
        uint32_t line;
        std::string text;
    } cases[] = {
        {10, "overrides/Map01/A.bq:1:4: bad"},
        {12, "overrides/Map01/A.bq:3:4: bad"},
        {13, "the map's source, line 13 (not an override's): bad"},
        {20, "overrides/Map01/B.bq:1:4: bad"},
        {9, "the map's source, line 9 (not an override's): bad"},
    };
    for (const auto& c : cases) {
        d.line = c.line;
        EXPECT_EQ(vd::overrideDiagnosticText(placements, d), c.text);
    }
}

} // namespace
