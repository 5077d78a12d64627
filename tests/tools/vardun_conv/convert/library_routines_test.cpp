/*
 * Checks what becomes of a map's library routines and the calls of them: a call turned into an
 * engine call or dropped in place, and a routine's own code replaced by a wrapper, a given body or
 * a stub. Some tests drive one step of a Prepared converter by function index, marking text ids or
 * profiles by hand first; others run the whole conversion. Results are compared as listings
 * against freshly compiled source, or by running both scripts in the test machine and comparing
 * the values passed and the variables left. The scripts keep indices 0 and 1 for the GLOBAL
 * functions, so the first routine of a source is function 2 and the literal indices follow
 * declaration order.
 */
#include <gtest/gtest.h>

#include <set>

#include "tests/support/assembler.h"
#include "tests/support/script_machine.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/converter_frame.h"
#include "tools/vardun_conv/convert/round_trip.h"

namespace {

using vd::LibraryKind;
using vd::test::compileSource;
using vd::test::listing;
using vd::test::Prepared;
using vd::test::row;

// Gives the id of the first instruction that pushes value, or -1 when none does. A second push of
// the same constant would go unseen, so the tests that mark a value this way give each argument a
// number of its own.
int32_t idOfPushInt(const vd::Code& code, int32_t value) {
    for (const vd::Ins& ins : code.ins)
        if (ins.opcode == vd::op::PushInt && ins.argument == value)
            return ins.id;
    return -1;
}

// Only a call with an argument marked as a text id is replaced. The 10 is marked, so Say(10, 20)
// changes, while Say(30, 40) of the same routine stays a map call and the pass reports one edit.
TEST(LibraryPass, ACallWithATextIdBecomesAnEngineCallInPlace) {
    const char* source = "int g;\nint Say(int a, int b) { return a; }\n"
                         "void MapInitialize() { g = Say(10, 20); g = Say(30, 40); }\n";
    const nox::script::ScriptFile script = compileSource(source);
    vd::Rules rules;
    rules.libraryNames = {"Say"};
    // The row's fixed 5 goes before the map's own arguments, and the four value places are filled
    // up with 0: 5, 10, 20, 0.
    rules.library = {row("Say", LibraryKind::Call, "VdSay", {5})};
    Prepared p(script, rules);
    p.converter.textIdIns[3].insert(idOfPushInt(p.converter.codes[3], 10));
    EXPECT_EQ(p.converter.rewrite(3, p.converter.libraryPass(3)), 1u);
    EXPECT_EQ(p.converter.tally.luauCalls, (std::map<std::string, uint64_t>{{"Say", 1}}));
    const nox::script::ScriptFile expected = compileSource(
        "int g;\nint Say(int a, int b) { return a; }\n"
        "void MapInitialize() { g = LuauCallReturn(\"VdSay\", 5, 10, 20, 0); g = Say(30, 40); }\n");
    EXPECT_EQ(p.codeOf(3), listing(expected, "MapInitialize"));
}

// Three fixed values and the call's two arguments make five, one more than an engine call carries.
// The pass then makes no edit, so the call keeps its meaning, and the tally gets a single note
// naming the caller.
TEST(LibraryPass, TooManyValuesLeaveTheCallAndWarnOnce) {
    const nox::script::ScriptFile script =
        compileSource("int Say(int a, int b) { return a; }\nvoid MapInitialize() { Say(10, 20); }\n");
    vd::Rules rules;
    rules.libraryNames = {"Say"};
    rules.library = {row("Say", LibraryKind::Call, "VdSay", {1, 2, 3})};
    Prepared p(script, rules);
    p.converter.textIdIns[3].insert(idOfPushInt(p.converter.codes[3], 10));
    EXPECT_EQ(p.converter.rewrite(3, p.converter.libraryPass(3)), 0u);
    EXPECT_EQ(p.converter.tally.warnings,
              (std::vector<vd::Note>{{"MapInitialize", "a call of Say: more than 4 values for VdSay"}}));
}

// Where the result is stored, the call and its argument 4 + g give way to a plain 0. As
// statements, Dropped(3) and DropValue(5) vanish together with the pushes of their arguments, so
// that nothing is left on the stack.
TEST(LibraryPass, DroppedCallsLeaveAZeroWhereTheirValueIsUsed) {
    const nox::script::ScriptFile script = compileSource(
        "int g;\nint DropValue(int a) { return a; }\nvoid Dropped(int a) { }\n"
        "void MapInitialize() { g = DropValue(4 + g); Dropped(3); DropValue(5); }\n");
    vd::Rules rules;
    rules.libraryNames = {"DropValue", "Dropped"};
    rules.library = {row("DropValue", LibraryKind::Drop), row("Dropped", LibraryKind::Drop)};
    Prepared p(script, rules);
    EXPECT_EQ(p.converter.rewrite(4, p.converter.libraryPass(4)), 3u);
    EXPECT_EQ(p.converter.tally.dropped, (std::map<std::string, uint64_t>{{"DropValue", 2}, {"Dropped", 1}}));
    const nox::script::ScriptFile expected = compileSource("int g;\nvoid MapInitialize() { g = 0; }\n");
    EXPECT_EQ(p.codeOf(4), listing(expected, "MapInitialize"));
}

// Calls whose arguments call (Bump adds 1 to g and gives it) and store, run in the test machine
// before and after the conversion: the engine call Say becomes takes the values the map's Say
// got, and every variable ends the same.
const std::string kEffects = "int g;\nint h;\nint Bump() { g = g + 1; return g; }\n"
                             "int Say(int x, int y) { return x; }\n"
                             "void Log(int x) { }\nvoid Log2(int x, int y) { }\nint LogValue(int x) { return 0; }\n";

using vd::test::MachineValue;
using vd::test::ScriptMachine;

struct BothRuns {
    // Filled from the converted script only; runBoth has already matched them with the original's.
    std::vector<std::string> says;      // the values of each Say, map's or engine's
    std::vector<std::string> variables; // the differences to the original's
};

// Runs MapInitialize of the original and of the converted script; Say of the map records its
// values, as does the engine call VdSay (a row of no fixed values).
BothRuns runBoth(const nox::script::ScriptFile& original, const nox::script::ScriptFile& converted,
                 const std::set<std::pair<size_t, uint32_t>>& own = {}) {
    BothRuns run;
    std::vector<std::string> before;
    // Gives back x because the map's Say returns its first argument. A statement such as g =
    // Say(g, g + h) thus stores the same value in both runs, and a difference in g can only come
    // from the conversion.
    auto record = [](std::vector<std::string>& to, const MachineValue& x, const MachineValue& y) {
        to.push_back(x.describe() + ", " + y.describe());
        return x;
    };
    ScriptMachine a(original);
    a.routines["Say"] = [&](ScriptMachine&, const std::vector<MachineValue>& v) { return record(before, v[0], v[1]); };
    ScriptMachine b(converted);
    // The converted script may still call Say by name or reach VdSay as an engine call, depending
    // on the case. Both record into the same list, so the comparison holds whichever way was
    // taken.
    b.routines["Say"] = [&](ScriptMachine&, const std::vector<MachineValue>& v) { return record(run.says, v[0], v[1]); };
    // An engine call arrives as the name and four values, hence five. With no fixed values in the
    // row, v[1] and v[2] are Say's x and y. Any other builtin in the converted script fails the
    // expectation.
    b.builtins = [&](uint32_t number, const std::vector<MachineValue>& v) {
        EXPECT_TRUE(number == nox::script::luauCallReturnNumber && v.size() == 5 && v[0].text == "VdSay");
        return record(run.says, v[1], v[2]);
    };
    a.call("MapInitialize");
    b.call("MapInitialize");
    EXPECT_EQ(run.says, before);
    // The pairs in own are a function index and a variable index, and they are left out of the
    // comparison.
    run.variables = vd::test::compareVariables(a, b, own);
    return run;
}

// The statement runs with g = 1 and h = 2. The two flags describe the in-place pass alone; the
// test of wrapped calls runs the same statements without them.
struct EffectCase {
    const char* statement;
    bool inlined; // where the text id makes the call an engine call in place
    bool ordered; // its arguments are computed into variables of their own first
};
// A map's call computes its last argument first. Say((h = 5), h + 1) therefore passes 5 and 3,
// where computing from the left would pass 5 and 6. Arguments that can affect each other need
// variables to keep that order. The first row needs them too, but its value is used, so it stays a
// map call; the last row shows that a used value alone doesn't prevent inlining.
const EffectCase kSayCases[] = {
    {"g = Say(Bump(), Bump() * 10);", false, false}, // two calls, the value used
    {"Say((h = 4), Bump());", true, true},           // a store and a call
    {"Say(g, Bump());", true, true},                 // a call and a read of what it changes
    {"Say((h = 5), h + 1);", true, true},            // a store and a read of it
    {"Say(Bump(), Bump() * 10);", true, true},       // two calls, a statement
    {"Say(Bump(), 7);", true, false},                // one call
    {"Say(3, (h = 5));", true, false},               // one store
    {"g = Say(g, g + h);", true, false},             // reads only
};

// Starts g and h at different nonzero values, so that arguments computed in another order give
// other numbers instead of passing by chance.
nox::script::ScriptFile sayScript(const EffectCase& c) {
    return compileSource(kEffects + "void MapInitialize() { g = 1; h = 2; " + c.statement + " }\n");
}

// The row has no fixed values on purpose: runBoth takes the first two values of VdSay as Say's
// arguments.
vd::Rules sayRules() {
    vd::Rules rules;
    rules.libraryNames = {"Say"};
    rules.library = {row("Say", LibraryKind::Call, "VdSay")};
    return rules;
}

TEST(LibraryPass, AnInlinedCallTakesItsArgumentsInTheMapsOrder) {
    const vd::Rules rules = sayRules();
    for (const EffectCase& c : kSayCases) {
        const nox::script::ScriptFile script = sayScript(c);
        Prepared p(script, rules);
        const size_t f = *script.findFunction("MapInitialize");
        // With every instruction marked, the text id condition is met for each call, and only what
        // the arguments do decides whether it is inlined.
        for (const vd::Ins& ins : p.converter.codes[f].ins)
            p.converter.textIdIns[f].insert(ins.id); // every value a text id
        p.converter.rewrite(f, p.converter.libraryPass(f));
        p.codeOf(f);
        EXPECT_EQ(p.converter.tally.luauCalls.count("Say"), c.inlined ? 1u : 0u) << c.statement;
        // The variables the ordering adds are the converter's: the map's own end the same.
        EXPECT_EQ(p.converter.out.functions[f].symbolSizes.size(), script.functions[f].symbolSizes.size() + c.ordered)
            << c.statement;
        // Index of the first variable after the map's own, which is where the one added by the
        // ordering stands. In cases that add none, the pair names no variable.
        const auto own = static_cast<uint32_t>(script.functions[f].symbolSizes.size());
        const BothRuns run = runBoth(script, p.converter.out, {{f, own}});
        EXPECT_EQ(run.says.size(), 1u) << c.statement;
        EXPECT_EQ(run.variables, std::vector<std::string>{}) << c.statement;
    }
}

// Here no text id is marked by hand and the whole conversion runs, so the routine Say itself
// becomes the wrapper. Nothing is exempt from the comparison of variables, unlike in the in-place
// test.
TEST(LibraryRoutines, AWrappedCallTakesItsArgumentsInTheMapsOrder) {
    const vd::Rules rules = sayRules();
    for (const EffectCase& c : kSayCases) {
        const nox::script::ScriptFile script = sayScript(c);
        const vd::ScriptConversion conversion = vd::test::convert(script, rules);
        ASSERT_EQ(conversion.tally.wrappers, std::vector<std::string>{"Say"});
        const BothRuns run = runBoth(script, conversion.script);
        EXPECT_EQ(run.says.size(), 1u) << c.statement;
        EXPECT_EQ(run.variables, std::vector<std::string>{}) << c.statement;
    }
}

// Dropping a call may remove only the call: stores and calls among its arguments must still
// happen, and in the same order. In the first case g goes 1, 2, 12; losing Bump would end it at
// 11. In the Log2 case Bump makes g 2 before h = g, so h ends as 2, not 1.
TEST(LibraryRoutines, ADroppedCallKeepsWhatItsArgumentsDo) {
    const char* cases[] = {
        "Log(Bump()); g = g + 10;",
        "Log((h = 3));",
        "Log(g + h);",
        "Log2((h = g), Bump());", // the map runs Bump first
        "LogValue(Bump() * 2);",
        "g = g + LogValue(7);",
        "g = LogValue(LogValue(4));",
        "Log(LogValue(Bump()));",
        "h = LogValue(GetHost());", // builtins that only read leave nothing to keep
        "Log2(GetCaller(), GetTrigger());",
    };
    for (const char* statement : cases) {
        const nox::script::ScriptFile script =
            compileSource(kEffects + "void MapInitialize() { g = 1; h = 2; " + statement + " }\n");
        vd::Rules rules;
        rules.libraryNames = {"Log", "Log2", "LogValue"};
        rules.library = {row("Log", LibraryKind::Drop), row("Log2", LibraryKind::Drop), row("LogValue", LibraryKind::Drop)};
        const vd::ScriptConversion conversion = vd::test::convert(script, rules);
        const size_t f = *script.findFunction("MapInitialize");
        // Stubs are keyed by function index. A stubbed caller would contain no calls of the
        // dropped routines either, so this must be ruled out before the listing says anything.
        EXPECT_EQ(conversion.tally.stubNames.count(static_cast<int32_t>(f)), 0u) << statement;
        EXPECT_TRUE(conversion.tally.warnings.empty()) << statement << vd::test::notes(conversion.tally.warnings);
        for (const char* name : {"Log", "Log2", "LogValue"})
            EXPECT_EQ(listing(conversion.script, "MapInitialize").find(std::string("CallScript ") + name),
                      std::string::npos)
                << statement;
        ScriptMachine a(script);
        ScriptMachine b(conversion.script);
        // Both machines answer every builtin with 0, so GetHost and its like can't make the two
        // runs differ.
        a.builtins = b.builtins = [](uint32_t, const std::vector<MachineValue>&) { return MachineValue::integer(0); };
        a.call("MapInitialize");
        b.call("MapInitialize");
        // The parameters of the dropped routines are set only where they are called.
        std::set<std::pair<size_t, uint32_t>> parameters;
        // Log and LogValue have one parameter, and their second pair simply matches nothing.
        // Without these exemptions the original's set parameters would count as differences.
        for (const char* name : {"Log", "Log2", "LogValue"})
            for (uint32_t i = 0; i < 2; ++i)
                parameters.insert({*script.findFunction(name), i});
        EXPECT_EQ(vd::test::compareVariables(a, b, parameters), std::vector<std::string>{}) << statement;
        // Running alike isn't enough: the code left after the drop must also come back identical
        // when recompiled.
        EXPECT_TRUE(vd::roundTripCheck(script, conversion.script, {}).checks.recompileIdentical) << statement;
    }
}

// The store into h needs a value, but a 0 in place of the call would lose what Bump does to g. The
// pass leaves such a call, counts nothing as dropped, and the caller becomes a stub with a note.
// LogValue(Bump() * 2) as a statement can be dropped, since nothing reads its result.
TEST(LibraryRoutines, ADroppedCallWhoseUsedValueHasArgumentsThatActMakesItsCallerAToDoStub) {
    const nox::script::ScriptFile script =
        compileSource(kEffects + "void MapInitialize() { h = LogValue(Bump()); }\n");
    vd::Rules rules;
    rules.libraryNames = {"LogValue"};
    rules.library = {row("LogValue", LibraryKind::Drop)};
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    EXPECT_EQ(conversion.tally.todoMemory, (std::vector<vd::Note>{{"MapInitialize", "a call left of LogValue"}}));
    EXPECT_EQ(conversion.tally.stubNames.count(static_cast<int32_t>(*script.findFunction("MapInitialize"))), 1u);
    EXPECT_TRUE(conversion.tally.dropped.empty());
}

// A refusal must return false, give the reason in why and put the same text into the warnings
// under the routine's name. Function 3 is B, since Other comes first.
TEST(CheckBody, ABodyThatDoesNotFitIsRefusedWithItsReason) {
    const nox::script::ScriptFile script = compileSource(
        "void Other(int a, int b) { }\nint B(int a) { return a; }\nvoid MapInitialize() { B(1); Other(1, 2); }\n");
    struct Case {
        std::string body;
        std::string why; // after "body b.bq: "
    };
    // In order: an empty body, a missing function, another signature, a call of a map function
    // with other arguments, a function passed as a value that the map lacks, and a global. In the
    // fourth, Other exists in the map but takes two arguments, so the name alone doesn't match.
    const std::vector<Case> cases = {
        {"", "no source"},
        {"int C(int a) { return a; }", "has no function B"},
        {"void B(int a) { }", "takes 1 arguments, returns 0; the map's takes 1, returns 1"},
        {"void Other(int a) { }\nint B(int a) { Other(a); return a; }",
         "names Other, which the map hasn't (or not with those arguments and result)"},
        {"void T() { }\nint B(int a) { SecondTimer(1, T); return a; }",
         "names T, which the map hasn't (or not with those arguments and result)"},
        {"int q;\nint B(int a) { return q; }", "uses a global"},
    };
    for (const Case& c : cases) {
        vd::Rules rules;
        // A fresh converter for each case, so the warnings hold that case's note and no earlier
        // one.
        Prepared p(script, rules);
        vd::LibraryRule body = row("B", LibraryKind::Body, "b.bq");
        body.body = c.body;
        std::string why;
        EXPECT_FALSE(vd::checkBody(p.converter, 3, body, why)) << c.body;
        EXPECT_EQ(why, "body b.bq: " + c.why);
        EXPECT_EQ(p.converter.tally.warnings, (std::vector<vd::Note>{{"B", why}}));
    }
    vd::Rules rules;
    Prepared p(script, rules);
    vd::LibraryRule body = row("B", LibraryKind::Body, "b.bq");
    body.body = "int B(int a) { return a +; }";
    std::string why;
    EXPECT_FALSE(vd::checkBody(p.converter, 3, body, why));
    // Tests only the start of the reason, up to the file and line; the compiler's own wording
    // after it is left open.
    EXPECT_EQ(why.rfind("body b.bq: doesn't compile: bodies/b.bq:1:", 0), 0u) << why;
}

// The body declares Other just as the map does, which lets both its call and its use as a timer's
// function resolve to the map's Other. The text it prints isn't in the map and has to be added to
// the converted script's strings.
TEST(CheckBody, ABodyThatFitsCallsTheMapsFunctionsAndInternsItsTexts) {
    const nox::script::ScriptFile script = compileSource(
        "void Other(int a, int b) { }\nint B(int a) { return a; }\nvoid MapInitialize() { B(1); Other(1, 2); }\n");
    vd::Rules rules;
    Prepared p(script, rules);
    vd::LibraryRule body = row("B", LibraryKind::Body, "b.bq");
    const char* text = "void Other(int a, int b) { }\n"
                       "int B(int a) { Other(a, 2); PrintToAll(\"from the body\"); SecondTimer(1, Other); return a; }\n";
    body.body = text;
    std::string why;
    ASSERT_TRUE(vd::checkBody(p.converter, 3, body, why)) << why;
    EXPECT_EQ(p.converter.tally.bodies, std::vector<std::string>{"B"});
    EXPECT_EQ(listing(p.converter.out, "B"), listing(compileSource(text), "B"));
    EXPECT_EQ(p.converter.out.strings.back(), "from the body");
}

// These names are library routines without a row, so each becomes a stub that reports itself and
// returns 0.0, an empty text or 0 by its result kind. Only the ones that are called are work to
// do; Unused goes to the dead stubs.
TEST(LibraryRoutines, StubsReturnTheDefaultOfTheirResultKind) {
    const nox::script::ScriptFile script = compileSource(R"(
int g;
float fv;
float Fl() { return 1.5; }
string St() { return "x"; }
int In() { return 2; }
int Unused() { return 3; }
void MapInitialize() { fv = Fl(); PrintToAll(St()); g = In(); }
)");
    vd::Rules rules;
    rules.libraryNames = {"Fl", "St", "In", "Unused"};
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    // The second number is the function's index in the converted map, 2 for Fl up to 5 for Unused.
    // The first is 2 for the routines that are called and 1 for the one that isn't.
    const nox::script::ScriptFile plain = compileSource(R"(
void VdStub(int kind, int number) { }
float Fl() { VdStub(2, 2); return 0.0; }
string St() { VdStub(2, 3); return ""; }
int In() { VdStub(2, 4); return 0; }
int Unused() { VdStub(1, 5); return 0; }
)");
    for (const char* name : {"Fl", "St", "In", "Unused"})
        EXPECT_EQ(listing(conversion.script, name), listing(plain, name)) << name;
    EXPECT_EQ(conversion.tally.todoLibrary, (std::vector<std::string>{"Fl", "St", "In"}));
    EXPECT_EQ(conversion.tally.deadStubs, std::vector<std::string>{"Unused"});
    EXPECT_TRUE(conversion.tally.todoMemory.empty());
}

TEST(LibraryRoutines, MapInfoBodiesReturnTheFieldEscaped) {
    const nox::script::ScriptFile script =
        compileSource("string Title() { return \"\"; }\nstring Author() { return \"\"; }\n"
                      "void MapInitialize() { PrintToAll(Title()); PrintToAll(Author()); }\n");
    vd::Rules rules;
    rules.libraryNames = {"Title", "Author"};
    rules.library = {row("Title", LibraryKind::MapInfo, "title"), row("Author", LibraryKind::MapInfo, "author")};
    vd::MapContext context;
    // Holds quotes, a tab and a backslash, which can't stand as they are in a script literal.
    // Author gets no entry, and its routine must then return an empty text.
    context.info["title"] = "A \"b\"\tc\\d";
    vd::ScriptConversion conversion;
    vd::applyConverter(rules, conversion, script, context, 1);
    const nox::script::ScriptFile plain =
        compileSource("string Title() { return \"A \\\"b\\\"\\tc\\\\d\"; }\nstring Author() { return \"\"; }\n");
    EXPECT_EQ(listing(conversion.script, "Title"), listing(plain, "Title"));
    EXPECT_EQ(listing(conversion.script, "Author"), listing(plain, "Author"));
    EXPECT_EQ(conversion.tally.bodies, (std::vector<std::string>{"Title", "Author"}));
}

// Assembled by hand to put a Return in the middle of a function, with a jump over it.
TEST(LibraryRoutines, AnInnerReturnBecomesReturn0AndCountsAsLowered) {
    const nox::script::ScriptFile script = vd::test::assembleScript(R"(
func GLOBAL
    Return
func GLOBAL
    Return
func F
    PushInt 1
    JumpIfNot end
    Return
end:
    PushInt 2
    PushInt 3
    IntAdd
func MapInitialize
    CallScript F
    Return
)");
    vd::Rules rules;
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    // The inner Return at word 4 becomes 71, also one word long, so the jump's target 5 still
    // points at the code after it. A longer replacement would have to move the target.
    EXPECT_EQ(conversion.script.functions[2].code,
              (std::vector<uint32_t>{4, 1, 21, 5, 71, 4, 2, 4, 3, 7, 72}));
    EXPECT_EQ(conversion.tally.keptFunctions, 2u);
    EXPECT_EQ(conversion.tally.loweredFunctions, 1u);
}

// The profile number 4 set by hand for function 2 is passed after the routine's own argument, and
// the rest is filled with 0. No library row is involved: the entry in profileOf is enough to have
// the body generated.
TEST(LibraryRoutines, ACreatureProfileBecomesOneEngineCall) {
    const nox::script::ScriptFile script =
        compileSource("void P(int who) { }\nvoid MapInitialize() { P(3); }\n");
    vd::Rules rules;
    Prepared p(script, rules);
    p.converter.profileOf[2] = 4;
    p.converter.libraryRoutines(2);
    const nox::script::ScriptFile plain =
        compileSource("void P(int who) { LuauCall(\"VdCreatureProfile\", who, 4, 0, 0); }\n");
    EXPECT_EQ(listing(p.converter.out, "P"), listing(plain, "P"));
    EXPECT_EQ(p.converter.state[2], vd::kGenerated);
    EXPECT_EQ(p.converter.tally.bodies, std::vector<std::string>{"P"});
}

// Each code can run but can't be written as source, so it is assembled, and the routine becomes a
// stub whose note says what stood in the way.
TEST(LibraryRoutines, CodeWithoutASourceFormBecomesAToDoStub) {
    struct Case {
        const char* code;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"PushInt 1\nPushInt 2\nPushInt 3\nCallBuiltin 211\nReturn", "builtin 211"},
        {"PushString 0\nCallBuiltin CancelTimer\nReturn",
         "a string given to CancelTimer where it takes a int (no source form)"},
        {"PushInt 1\nLoadVarInt 0 0\nCallBuiltin SecondTimer\nReturn",
         "a function value that isn't a constant given to SecondTimer (no source form)"},
        {"LoadVarInt 0 1\nReturn", "its own block used outside a lowered site"},
    };
    for (const Case& c : cases) {
        const nox::script::ScriptFile script = vd::test::assembleScript(
            std::string("string \"s\"\nfunc GLOBAL\n    Return\nfunc GLOBAL\n    Return\n"
                        "func F symbols=1,1\n") +
            c.code + "\nfunc MapInitialize\n    CallScript F\n    Return\n");
        vd::Rules rules;
        Prepared p(script, rules);
        // Declares variable 1 of F to be the converter's own block. Only the last case loads it,
        // so the others keep their own reasons.
        p.converter.prologueVar[2] = 1;
        p.converter.libraryRoutines(2);
        EXPECT_EQ(p.converter.state[2], vd::kTodoStub) << c.code;
        EXPECT_EQ(p.converter.tally.todoMemory, (std::vector<vd::Note>{{"F", c.why}}));
    }
}

// F would convert without trouble; the note under its name in the context is what makes it a stub,
// with the note's text as the reason.
TEST(LibraryRoutines, AnOverrideThatWasNotAppliedLeavesAToDoStubWithItsReason) {
    const nox::script::ScriptFile script = compileSource("void F() { }\nvoid MapInitialize() { F(); }\n");
    vd::Rules rules;
    Prepared p(script, rules);
    p.context.overrideNotes["F"] = "its hash changed";
    p.converter.libraryRoutines(2);
    EXPECT_EQ(p.converter.tally.todoMemory, (std::vector<vd::Note>{{"F", "its hash changed"}}));
    EXPECT_EQ(p.converter.tally.stubNames, (std::map<int32_t, std::string>{{2, "F"}}));
}

} // namespace

namespace {

// The argument counts are far beyond the one symbol each function has, and 4000000000 no longer
// fits a signed 32-bit integer. The stubs must keep the symbols as they are and not grow them to
// the count claimed.
TEST(LibraryRoutines, AStubOfAFunctionClaimingMoreArgumentsThanSymbolsKeepsItsSymbols) {
    const nox::script::ScriptFile script = vd::test::assembleScript(R"(
func GLOBAL
    Return
func GLOBAL
    Return
func Claims args=2000000000 symbols=1
    Return
func Gives result=1 args=4000000000 symbols=1
    PushInt 0
    Return0
    Return
)");
    // The default of the second stub's result doesn't size anything by the count it claims.
    const vd::ScriptConversion conversion = vd::test::convert(script, vd::Rules{});
    EXPECT_EQ(conversion.script.functions[2].symbolSizes, std::vector<uint32_t>{1});
    EXPECT_EQ(conversion.script.functions[3].symbolSizes, std::vector<uint32_t>{1});
    EXPECT_EQ(conversion.tally.deadStubs, (std::vector<std::string>{"Claims", "Gives"}));
}

// Tell claims two arguments but has a symbol for one. Its wrapper loads both to pass them on, so a
// second one-word symbol is added; otherwise it would load a variable that doesn't exist, which
// the code check at the end would report.
TEST(LibraryRoutines, AWrapperGetsAWordForEveryArgumentItLoads) {
    const nox::script::ScriptFile script = vd::test::assembleScript(R"(
func GLOBAL
    Return
func GLOBAL
    Return
func Tell args=2 symbols=1
    Return
)");
    vd::Rules rules;
    rules.libraryNames = {"Tell"};
    rules.library = {row("Tell", LibraryKind::Call, "VdTell")};
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    EXPECT_EQ(conversion.tally.wrappers, std::vector<std::string>{"Tell"});
    EXPECT_EQ(conversion.script.functions[2].symbolSizes, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(nox::script::checkFunctionCode(conversion.script, 2), std::nullopt);
}

} // namespace
