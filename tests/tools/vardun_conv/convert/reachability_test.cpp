/*
 * Checks which functions of a script the converter counts as reached, and which integers in the
 * code it takes for function indices. Each test compiles or assembles a small script, fills in
 * rules and a map context, and compares what reachedNames reads from a converter after set-up and
 * reachability. Functions 0 and 1 are both named GLOBAL, so the first function a script adds is
 * number 2, and the literal indices in the scripts rest on that order. The last test also converts
 * its script and runs it on the test machine beside the unconverted one.
 */
#include <gtest/gtest.h>

#include "tests/support/assembler.h"
#include "tests/support/script_machine.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace {

using vd::LibraryKind;
using vd::test::compileSource;
using vd::test::row;

// The names of the reached functions after set-up and reachability.
std::set<std::string> reachedNames(const nox::script::ScriptFile& script, const vd::Rules& rules,
                                   vd::MapContext& context, std::set<int32_t>* values = nullptr) {
    // The converter is used step by step here, without a full conversion; reached, tally and
    // functionValues are read once both steps have run.
    vd::Converter converter(script, rules, context);
    converter.setUp();
    converter.computeReachability();
    // Being a set, it merges the two functions named GLOBAL, so the expected lists hold that name
    // once.
    std::set<std::string> names;
    for (size_t f = 0; f < script.functions.size(); ++f)
        if (converter.reached.has(f))
            names.insert(script.functions[f].name);
    // Checked in the helper so that each test also proves the tally equal to the count kept with
    // the reached set.
    EXPECT_EQ(converter.tally.reachable, converter.reached.count);
    // values may be null, for the tests that compare names alone.
    if (values)
        *values = converter.functionValues;
    return names;
}

// Handler is a root through the context's handler list and MapEntryPoint without being listed.
// Timer (2) and Loaded (9) are reached through their indices, Called through Handler's call.
// Lonely has no caller, so its call doesn't bring in Called2 either.
TEST(Reachability, RootsAndWhatTheyReferenceAreReached) {
    const nox::script::ScriptFile script = compileSource(R"(
void Timer() { }
void Number() { }
void Handler() { Called(); }
void Called() { }
void Lonely() { Called2(); }
void Called2() { }
int UOperatorLoadFunction(int f) { return f; }
void Loaded() { }
void MapEntryPoint() { SecondTimer(1, Timer); CancelTimer(3); UOperatorLoadFunction(9); }
)");
    // The script holds 3 and 9 as bare literals. A function added or moved above these two would
    // shift the indices, so the asserts stop the test before it compares the wrong thing.
    ASSERT_EQ(*script.findFunction("Number"), 3u);
    ASSERT_EQ(*script.findFunction("Loaded"), 9u);
    vd::Rules rules;
    vd::MapContext context;
    context.handlers = {"Handler"};
    std::set<int32_t> values;
    EXPECT_EQ(reachedNames(script, rules, context, &values),
              (std::set<std::string>{"GLOBAL", "Timer", "Handler", "Called", "UOperatorLoadFunction", "Loaded",
                                     "MapEntryPoint"}));
    // 3 is missing although it is Number's index: it is CancelTimer's argument, which doesn't
    // count as a function value.
    EXPECT_EQ(values, (std::set<int32_t>{2, 9}));
}

TEST(Reachability, ANegativeOrTooLargeFunctionValueNamesNoFunction) {
    // The script has functions 0 to 2, so 3 is the first index past the end and -1 lies below the
    // start. Both stand where SecondTimer takes its function, so it is the range alone that rules
    // them out.
    const nox::script::ScriptFile script = vd::test::assembleScript(R"(
func GLOBAL
    Return
func GLOBAL
    Return
func MapInitialize
    PushInt 1
    PushInt -1
    CallBuiltin SecondTimer
    PushInt 1
    PushInt 3
    CallBuiltin SecondTimer
    Return
)");
    vd::Rules rules;
    vd::MapContext context;
    std::set<int32_t> values;
    EXPECT_EQ(reachedNames(script, rules, context, &values), (std::set<std::string>{"GLOBAL", "MapInitialize"}));
    EXPECT_TRUE(values.empty());
}

TEST(Reachability, AnUnreadableHandlerListMakesEveryFunctionButLibraryRoutinesARoot) {
    // Nothing here calls anything, so whatever is reached must be a root. Lib is left out as a
    // library routine; Replaced is in libraryNames too, but the overridden list makes it count as
    // the map's own.
    const nox::script::ScriptFile script =
        compileSource("void Lib() { }\nvoid Replaced() { }\nvoid Own() { }\n");
    vd::Rules rules;
    rules.libraryNames = {"Lib", "Replaced"};
    vd::MapContext context;
    context.handlersUnreadable = true;
    context.overridden = {"Replaced"};
    EXPECT_EQ(reachedNames(script, rules, context), (std::set<std::string>{"GLOBAL", "Replaced", "Own"}));
}

TEST(Reachability, OnlyRoutinesWhoseCodeStaysKeepTheirCalleesReached) {
    // Each library routine has one callee that nothing else calls, so a callee's presence shows
    // whether its caller's code was followed. Dropped itself stays in the reached set, as
    // MapInitialize calls it, while ByDrop doesn't.
    const nox::script::ScriptFile script = compileSource(R"(
void ByDrop() { }
void ByKeep() { }
void ByBody() { }
void Dropped() { ByDrop(); }
void Kept() { ByKeep(); }
void Bodied() { }
void MapInitialize() { Dropped(); Kept(); Bodied(); }
)");
    vd::Rules rules;
    rules.libraryNames = {"Dropped", "Kept", "Bodied"};
    vd::LibraryRule body = row("Bodied", LibraryKind::Body, "b.bq");
    // In the script Bodied is empty; the call of ByBody exists in this replacement text alone.
    // ByBody being reached therefore shows that the rule's body is followed in place of the map's
    // code.
    body.body = "void ByBody() { }\nvoid Bodied() { ByBody(); }\n";
    rules.library = {row("Dropped", LibraryKind::Drop), row("Kept", LibraryKind::Keep), body};
    vd::MapContext context;
    EXPECT_EQ(reachedNames(script, rules, context),
              (std::set<std::string>{"GLOBAL", "ByKeep", "ByBody", "Dropped", "Kept", "Bodied", "MapInitialize"}));
}

TEST(Reachability, TheUseFunctionHandedToTheEngineItemUseCallIsAValue) {
    // Use (3) is pushed first for OnUse(item, use): the call's first operand.
    const std::string routines = "void OnUse(int item, int use) { }\nvoid Use() { }\n";
    // One call of OnUse with the library rows in force; counted says whether the 3 in it must be
    // taken for the function Use.
    struct Case {
        const char* what;
        std::string call;
        std::vector<vd::LibraryRule> library;
        bool counted;
    };
    // The first case is the one that counts, and the others each change one thing about it: the
    // operand's place, the row's fixed values, the engine name, the kind of row, or whether there
    // is a row. In the second case the 9 names no function, since the script ends at index 4, and
    // the 3 stands in the item's place.
    const Case cases[] = {
        {"the engine's item-use call", "OnUse(0, 3);", {row("OnUse", LibraryKind::Call, "VdOnUse")}, true},
        {"the index as the item", "OnUse(3, 9);", {row("OnUse", LibraryKind::Call, "VdOnUse")}, false},
        {"a row with fixed values", "OnUse(0, 3);", {row("OnUse", LibraryKind::Call, "VdOnUse", {1})}, false},
        {"another engine call", "OnUse(0, 3);", {row("OnUse", LibraryKind::Call, "VdPlayFx")}, false},
        {"a kept routine of that name", "OnUse(0, 3);", {row("OnUse", LibraryKind::Keep)}, false},
        {"no row", "OnUse(0, 3);", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const nox::script::ScriptFile script =
            compileSource(routines + "void MapInitialize() { " + c.call + " }\n");
        ASSERT_EQ(*script.findFunction("Use"), 3u);
        vd::Rules rules;
        rules.library = c.library;
        vd::MapContext context;
        std::set<int32_t> values;
        // OnUse is expected in every case because MapInitialize calls it by name; Use can get in
        // through its index alone.
        std::set<std::string> expected{"GLOBAL", "OnUse", "MapInitialize"};
        if (c.counted)
            expected.insert("Use");
        EXPECT_EQ(reachedNames(script, rules, context, &values), expected);
        EXPECT_EQ(values, c.counted ? std::set<int32_t>{3} : std::set<int32_t>{});
    }
}

} // namespace

namespace {

// The lowering leaves an identity routine's argument in place of its call: a function index
// under such calls is the value their consumer gets; under a kept routine it is only a number.
TEST(Reachability, AFunctionValueReachesItsConsumerThroughIdentityRoutines) {
    // The indices are Ident 2, Kept 3, OnUse 4, ByTimer 5, ByUse 6, ByKept 7 and MapInitialize 8.
    // 5 passes through one identity call to SecondTimer and 6 through two to OnUse, so nested
    // calls are covered as well. 7 passes through Kept, whose call stays in the code, so ByKept is
    // not reached.
    const nox::script::ScriptFile script = vd::test::assembleScript(R"(
func GLOBAL
    Return
func GLOBAL
    Return
func Ident result=1 args=1 symbols=1
    LoadVarInt 0 0
    Return0
    Return
func Kept result=1 args=1 symbols=1
    LoadVarInt 0 0
    Return0
    Return
func OnUse args=2 symbols=1,1
    Return
func ByTimer
    Return
func ByUse
    Return
func ByKept
    Return
func MapInitialize
    PushInt 1
    PushInt 5
    CallScript Ident
    CallBuiltin SecondTimer
    PushInt 6
    CallScript Ident
    CallScript Ident
    PushInt 0
    CallScript OnUse
    PushInt 7
    CallScript Kept
    PushInt 0
    CallScript OnUse
    Return
)");
    vd::Rules rules;
    rules.libraryNames = {"Ident", "Kept", "OnUse"};
    rules.library = {row("Ident", LibraryKind::Identity), row("Kept", LibraryKind::Keep),
                     row("OnUse", LibraryKind::Call, "VdOnUse")};
    vd::MapContext context;
    std::set<int32_t> values;
    EXPECT_EQ(reachedNames(script, rules, context, &values),
              (std::set<std::string>{"GLOBAL", "Ident", "Kept", "OnUse", "ByTimer", "ByUse", "MapInitialize"}));
    EXPECT_EQ(values, (std::set<int32_t>{5, 6}));
}

} // namespace

namespace {

// The map's dispatcher calls the function whose index it is given; UOperatorLoadFunction hands
// it that index, also when a row lets the lowering take the call away.
TEST(Reachability, AValueUnderUOperatorLoadFunctionIsAFunctionValueWhateverItsRow) {
    // Fired adds 4 and Fired2 adds 50, so the final g tells which of them ran after g was cleared:
    // 0 + 50 + 4 = 54. The first Dispatcher call gets its index from a variable, the other two
    // straight from UOperatorLoadFunction.
    const nox::script::ScriptFile script = compileSource(R"(
int g;
int UOperatorLoadFunction(int x) { return x; }
void Dispatcher(int f) { }
void Fired() { g = g + 4; }
void Fired2() { g = g + 50; }
void MapInitialize() {
    g = UOperatorLoadFunction(4);
    Dispatcher(g);
    g = 0;
    Dispatcher(UOperatorLoadFunction(5));
    Dispatcher(UOperatorLoadFunction(4));
}
)");
    // The script passes 4 and 5 as literals, so the two functions must sit at exactly these
    // indices.
    ASSERT_EQ(*script.findFunction("Fired"), 4u);
    ASSERT_EQ(*script.findFunction("Fired2"), 5u);
    const size_t g = 4; // after the four language globals
    for (const bool identityRow : {false, true}) {
        SCOPED_TRACE(identityRow ? "an identity row" : "no row");
        vd::Rules rules;
        rules.libraryNames = {"Dispatcher"};
        rules.library = {row("Dispatcher", LibraryKind::Dispatch)};
        // With this row the lowering may put the argument in place of the call. The expected
        // values below are the same with and without it.
        if (identityRow) {
            rules.libraryNames.insert("UOperatorLoadFunction");
            rules.library.push_back(row("UOperatorLoadFunction", LibraryKind::Identity));
        }
        vd::MapContext context;
        std::set<int32_t> values;
        EXPECT_EQ(reachedNames(script, rules, context, &values),
                  (std::set<std::string>{"GLOBAL", "UOperatorLoadFunction", "Dispatcher", "Fired", "Fired2",
                                         "MapInitialize"}));
        EXPECT_EQ(values, (std::set<int32_t>{4, 5}));

        const vd::ScriptConversion conversion = vd::test::convert(script, rules);
        // Neither target may be taken for dead code: a function reached through its index alone
        // would otherwise lose its body and the dispatch would do nothing.
        EXPECT_EQ(conversion.tally.deadStubs, std::vector<std::string>{});
        EXPECT_EQ(conversion.tally.dispatchTargets, (std::vector<std::string>{"Fired", "Fired2"}));

        // The game's dispatcher calls the function of the index; the converted map's calls go
        // to VdDispatch0.
        vd::test::ScriptMachine before(script);
        before.routines["Dispatcher"] = [](vd::test::ScriptMachine& m, const std::vector<vd::test::MachineValue>& a) {
            return m.call(static_cast<size_t>(a.at(0).bits));
        };
        vd::test::ScriptMachine after(conversion.script);
        for (vd::test::ScriptMachine* m : {&before, &after}) {
            // Function 1 holds the globals and runs first on both machines; the size_t picks the
            // call by index over the call by name.
            m->call(size_t{1});
            m->call("MapInitialize");
        }
        EXPECT_EQ(before.variable(1, g).bits, 54u);
        EXPECT_EQ(after.variable(1, g).bits, 54u);
        // The converted run gets to 54 without calling a single builtin, so dispatching needs no
        // help from the engine here.
        EXPECT_EQ(after.builtinCalls.size(), 0u);
    }
}

} // namespace
