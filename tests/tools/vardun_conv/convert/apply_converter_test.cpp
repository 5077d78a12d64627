// One converter run over a compiled map script with a rules folder that holds a row of each
// kind and a body file.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/script/opcodes.h"
#include "tests/support/rules_folder.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/converter_frame.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace {

using vd::test::compileSource;
using vd::test::listing;

// The order of the functions fixes their indices, which the tests rely on: two GLOBAL functions
// take 0 and 1, so Keep is 2, Target 14, Dead 17 and UsesMany 20. Adding or moving a function here
// changes those numbers in the compiled plain source below, and the tallies.
const char* const kMapSource = R"(
int g;
void Keep() { g = 1; }
int CallMe(int a, float b) { return a; }
void CallMany(int a, int b, int c) { g = a; }
void Dropped(int a) { g = a; }
int DropValue(int a) { return a; }
void Disp(int i) { g = i; }
void Disp2(int a, int b) { g = a; }
string Title() { return ""; }
int Bodied(int a) { return 0; }
void Lower1(int a) { g = a; }
void Mem1() { g = 2; }
void NoRow() { g = 3; }
void Target() { g = 4; }
void WithArg(int a) { g = a; }
void Helper() { g = 5; }
void Dead() { Helper(); }
void Mixed() { if (g) { return; } g = 2; }
void Chain() { CallMany(1, 2, 3); }
void UsesMany() { CallMany(1, 2, 3); Chain(); }
void UsesDisp2() { Disp2(1, 2); }
void UsesLower() { Lower1(1); }
void UsesMem() { Mem1(); }
void MapInitialize()
{
    int h;
    Keep();
    g = CallMe(1, 2.5);
    Dropped(3);
    g = DropValue(4);
    Disp(7);
    SecondTimer(1, Target);
    FrameTimerWithArg(1, 2, WithArg);
    Mixed();
    UsesMany();
    UsesDisp2();
    UsesLower();
    UsesMem();
    g = Bodied(2);
    NoRow();
    h = GetHost();
    PrintToAll(Title());
}
)";

// GoogleTest builds a new fixture for each test, so the conversion runs again before each one.
class ApplyConverter : public ::testing::Test {
protected:
    void SetUp() override {
        vd::test::TempFolder folder("vd_apply_converter");
        folder.write("maps.tsv", "1\tMap01\tout01\n");
        // A call row's target holds the engine routine's name and, after the colon, the values
        // passed ahead of the function's own arguments. CallMe has 1 value and 2 arguments, which
        // fit the 4 places of an engine call; CallMany has 2 and 3, and 5 don't fit.
        folder.write("library.tsv",
                     "Keep\tkeep\n"
                     "CallMe\tcall\tVdCallMe:7\n"
                     "CallMany\tcall\tVdMany:1,2\n"
                     "Dropped\tdrop\n"
                     "DropValue\tdrop\n"
                     "Disp\tdispatch\n"
                     "Disp2\tdispatch\n"
                     "Title\tmapinfo\ttitle\n"
                     "Bodied\tbody\tbodied.bq\n"
                     "Lower1\tlower\n"
                     "Mem1\tmemory\n");
        // NoRow is named here but has no row above, which makes it a library function still to do.
        folder.write("library_names.txt",
                     "Keep\nCallMe\nCallMany\nDropped\nDropValue\nDisp\nDisp2\nTitle\nBodied\nLower1\nMem1\nNoRow\n");
        // The body returns a + 1 where the map's source returns 0, so the listing shows which of
        // the two was used.
        folder.write("bodies/bodied.bq", "int Bodied(int a)\n{\n    return a + 1;\n}\n");
        rules = vd::loadRules(folder.path());
        input = compileSource(kMapSource);
        // Title's row takes its text from this entry. The quotes check that the text reaches the
        // script's strings as it stands.
        context.info["title"] = "Say \"hi\"";
        vd::applyConverter(rules, conversion, input, context, 1);
    }

    // The name must be one of the input script's functions, as the lookup's result is dereferenced
    // unchecked; VdStub and the other appended functions aren't among them.
    size_t indexOf(const std::string& name) const { return *input.findFunction(name); }

    vd::Rules rules;
    nox::script::ScriptFile input;
    vd::MapContext context;
    vd::ScriptConversion conversion;
};

TEST_F(ApplyConverter, EveryFunctionGetsItsVerdict) {
    const vd::ConversionTally& t = conversion.tally;
    const size_t n = input.functions.size();
    // The input has 25 functions. The lists below hold 1 wrapper, 2 bodies, 6 empty stubs, 1
    // library to-do, 4 memory to-dos, 4 dead stubs and 5 kept functions, 23 in all; the other two
    // are the GLOBAL ones.
    EXPECT_EQ(t.functions, n);
    EXPECT_EQ(t.libraryFunctions, 12u);
    EXPECT_EQ(t.reachable, n - 2); // all but Dead and Helper

    EXPECT_EQ(t.wrappers, std::vector<std::string>{"CallMe"});
    EXPECT_EQ(t.bodies, (std::vector<std::string>{"Title", "Bodied"}));
    // CallMany and Disp2 are emptied like the rest although calls of them couldn't be converted;
    // it is their callers that become to-do stubs.
    EXPECT_EQ(t.emptyStubs, (std::vector<std::string>{"CallMany", "Dropped", "DropValue", "Disp", "Disp2", "Lower1"}));
    EXPECT_EQ(t.todoLibrary, std::vector<std::string>{"NoRow"});
    const std::vector<vd::Note> todo = {{"UsesMany", "CallMany's call row gives 2 fixed values and the routine takes 3 "
                                                     "arguments: an engine call takes at most 4"},
                                        {"UsesDisp2", "a call left of Disp2"},
                                        {"UsesLower", "a call left of Lower1"},
                                        {"UsesMem", "calls Mem1"}};
    EXPECT_EQ(t.todoMemory, todo);
    // Mem1 and Chain are reached only from the to-do stubs UsesMem and UsesMany: demoted.
    EXPECT_EQ(t.deadStubs, (std::vector<std::string>{"Helper", "Dead", "Mem1", "Chain"}));
    EXPECT_EQ(t.keptFunctions, 5u); // Keep, Target, WithArg, Mixed, MapInitialize
    EXPECT_EQ(t.loweredFunctions, 1u); // MapInitialize
    EXPECT_EQ(t.dropped, (std::map<std::string, uint64_t>{{"DropValue", 1}, {"Dropped", 1}}));
    EXPECT_EQ(t.dispatch, 1u);
    EXPECT_EQ(t.host, 1u);
    // CallMany's calls are counted by the survey before their callers become stubs.
    EXPECT_EQ(t.luauCalls, (std::map<std::string, uint64_t>{{"CallMany", 2}, {"CallMe", 1}}));
    // Target is passed to SecondTimer and gets a branch in VdDispatch0; WithArg, passed to
    // FrameTimerWithArg, gets none.
    EXPECT_EQ(t.dispatchTargets, std::vector<std::string>{"Target"});
    // The key is the function's index in the script. The nine entries are NoRow, the four memory
    // to-dos and the four dead stubs.
    EXPECT_EQ(t.stubNames.at(static_cast<int32_t>(indexOf("Chain"))), "Chain");
    EXPECT_EQ(t.stubNames.size(), 9u);
    // The text after << is evaluated only when the check fails, so front() isn't called on an
    // empty list.
    EXPECT_TRUE(t.warnings.empty()) << t.warnings.front().what;
    // The stubs call VdStub; the wrapper, VdDispatch0 and VdHost call the engine too.
    EXPECT_EQ(t.luauNames, (std::map<std::string, uint64_t>{
                               {"VdCallMe", 1}, {"VdDead", 1}, {"VdHost", 1}, {"VdTodo", 1}}));
}

TEST_F(ApplyConverter, TheScriptReadsBackWithTheRuntimeFunctionsAfterTheMapsOwn) {
    const nox::script::ScriptFile& out = conversion.script;
    const size_t n = input.functions.size();
    ASSERT_EQ(out.functions.size(), n + 3);
    EXPECT_EQ(out.functions[n].name, "VdStub");
    EXPECT_EQ(out.functions[n + 1].name, "VdDispatch0");
    EXPECT_EQ(out.functions[n + 2].name, "VdHost");
    // checkFunctionCode gives nullopt for code it accepts. The map's functions must keep their
    // positions, because CallScript operands and stub numbers name functions by index.
    for (size_t f = 0; f < out.functions.size(); ++f) {
        EXPECT_EQ(nox::script::checkFunctionCode(out, f), std::nullopt);
        if (f < n) {
            EXPECT_EQ(out.functions[f].name, input.functions[f].name);
        }
    }
    EXPECT_EQ(nox::script::readScriptFile(out.write()).write(), out.write());
}

TEST_F(ApplyConverter, GeneratedCodeEqualsTheCompiledPlainSource) {
    // These functions stand in another order and so have other indices than in the map. The
    // listings can still be compared because they show called functions by name; for the same
    // reason Target can be empty here.
    const nox::script::ScriptFile plain = compileSource(R"(
void Dead() { VdStub(1, 17); }
void UsesMany() { VdStub(2, 20); }
int CallMe(int a, float b) { return LuauCallReturn("VdCallMe", 7, a, b, 0); }
string Title() { return "Say \"hi\""; }
int Bodied(int a) { return a + 1; }
void CallMany(int a, int b, int c) { }
void Target() { }
void VdDispatch0(int index) { if (index == 14) { Target(); } }
void VdStub(int kind, int number)
{
    if (kind == 1) {
        LuauCall("VdDead", number, 0, 0, 0);
        return;
    }
    LuauCall("VdTodo", number, 0, 0, 0);
}
int VdHost()
{
    int h;
    h = GetHost();
    if (h) {
        return h;
    }
    return LuauCallReturn("VdHost");
}
)");
    // These guard the literal indices in the source above: when the order in kMapSource changes,
    // the test stops here rather than at a puzzling difference between listings.
    ASSERT_EQ(indexOf("Target"), 14u);
    ASSERT_EQ(indexOf("Dead"), 17u);
    ASSERT_EQ(indexOf("UsesMany"), 20u);
    for (const char* name :
         {"CallMe", "Title", "Bodied", "CallMany", "VdDispatch0", "VdStub", "VdHost"})
        EXPECT_EQ(listing(conversion.script, name), listing(plain, name)) << name;
    // Stubs call VdStub with their own index and their kind.
    for (const char* name : {"Dead", "UsesMany"})
        EXPECT_EQ(listing(conversion.script, name), listing(plain, name)) << name;
}

TEST_F(ApplyConverter, KeptCodeIsCleanedAndItsCallsRewritten) {
    const std::string init = listing(conversion.script, "MapInitialize");
    // The drop rows' calls are gone (DropValue's value is 0), Disp goes to VdDispatch0,
    // GetHost to VdHost, the rest of the map's code stays.
    EXPECT_EQ(init.find("CallScript Dropped"), std::string::npos) << init;
    EXPECT_EQ(init.find("CallScript DropValue"), std::string::npos) << init;
    // The pushed 7 stays and only the callee changes, since VdDispatch0 takes one value just as
    // Disp does.
    EXPECT_NE(init.find("PushInt 7\nCallScript VdDispatch0\n"), std::string::npos) << init;
    EXPECT_NE(init.find("CallScript VdHost\n"), std::string::npos) << init;
    EXPECT_NE(init.find("CallScript CallMe\n"), std::string::npos) << init;
    EXPECT_EQ(listing(conversion.script, "Mixed"), listing(input, "Mixed"));
}

TEST_F(ApplyConverter, SurveysCountLibraryAndEngineCalls) {
    // The survey reads the unconverted input, so CallMany counts twice, from Chain and from
    // UsesMany, though both end as stubs.
    const std::map<std::string, size_t> calls = vd::surveyLibraryCalls(input, rules, context);
    // Keep's row is keep, so its calls would count; the calls from reached map code count once each.
    const std::map<std::string, size_t> expected = {
        {"Bodied", 1}, {"CallMany", 2}, {"CallMe", 1}, {"Disp", 1},  {"Disp2", 1},   {"DropValue", 1},
        {"Dropped", 1}, {"Keep", 1},    {"Lower1", 1}, {"Mem1", 1}, {"NoRow", 1}, {"Title", 1}};
    EXPECT_EQ(calls, expected);
}

} // namespace
