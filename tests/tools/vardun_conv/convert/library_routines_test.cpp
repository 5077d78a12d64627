#include <gtest/gtest.h>

#include "tests/support/assembler.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace {

using vd::LibraryKind;
using vd::test::compileSource;
using vd::test::listing;
using vd::test::Prepared;
using vd::test::row;

int32_t idOfPushInt(const vd::Code& code, int32_t value) {
    for (const vd::Ins& ins : code.ins)
        if (ins.opcode == vd::op::PushInt && ins.argument == value)
            return ins.id;
    return -1;
}

TEST(LibraryPass, ACallWithATextIdBecomesAnEngineCallInPlace) {
    const char* source = "int g;\nint Say(int a, int b) { return a; }\n"
                         "void MapInitialize() { g = Say(10, 20); g = Say(30, 40); }\n";
    const nox::script::ScriptFile script = compileSource(source);
    vd::Rules rules;
    rules.libraryNames = {"Say"};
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

TEST(CheckBody, ABodyThatDoesNotFitIsRefusedWithItsReason) {
    const nox::script::ScriptFile script = compileSource(
        "void Other(int a, int b) { }\nint B(int a) { return a; }\nvoid MapInitialize() { B(1); Other(1, 2); }\n");
    struct Case {
        std::string body;
        std::string why; // after "body b.bq: "
    };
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
    EXPECT_EQ(why.rfind("body b.bq: doesn't compile: bodies/b.bq:1:", 0), 0u) << why;
}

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
    context.info["title"] = "A \"b\"\tc\\d";
    vd::ScriptConversion conversion;
    vd::applyConverter(rules, conversion, script, context, 1);
    const nox::script::ScriptFile plain =
        compileSource("string Title() { return \"A \\\"b\\\"\\tc\\\\d\"; }\nstring Author() { return \"\"; }\n");
    EXPECT_EQ(listing(conversion.script, "Title"), listing(plain, "Title"));
    EXPECT_EQ(listing(conversion.script, "Author"), listing(plain, "Author"));
    EXPECT_EQ(conversion.tally.bodies, (std::vector<std::string>{"Title", "Author"}));
}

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
    EXPECT_EQ(conversion.script.functions[2].code,
              (std::vector<uint32_t>{4, 1, 21, 5, 71, 4, 2, 4, 3, 7, 72}));
    EXPECT_EQ(conversion.tally.keptFunctions, 2u);
    EXPECT_EQ(conversion.tally.loweredFunctions, 1u);
}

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
        p.converter.prologueVar[2] = 1;
        p.converter.libraryRoutines(2);
        EXPECT_EQ(p.converter.state[2], vd::kTodoStub) << c.code;
        EXPECT_EQ(p.converter.tally.todoMemory, (std::vector<vd::Note>{{"F", c.why}}));
    }
}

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

TEST(LibraryRoutines, AStubOfAFunctionClaimingMoreArgumentsThanSymbolsKeepsItsSymbols) {
    const nox::script::ScriptFile script = vd::test::assembleScript(R"(
func GLOBAL
    Return
func GLOBAL
    Return
func Claims args=2000000000 symbols=1
    Return
)");
    const vd::ScriptConversion conversion = vd::test::convert(script, vd::Rules{});
    EXPECT_EQ(conversion.script.functions[2].symbolSizes, std::vector<uint32_t>{1});
    EXPECT_EQ(conversion.tally.deadStubs, std::vector<std::string>{"Claims"});
}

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
