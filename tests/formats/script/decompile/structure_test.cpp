// Control-flow structuring: the compiler's jump shapes come back as statements, the jumps that
// fit none stay gotos with their labels, and nesting past the parser's limit falls to the
// flat goto form instead of recursing without bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"
#include "tests/formats/script/decompile/decompile_test_util.h"

namespace {

using nox::script::FunctionStatus;

std::string bodyOf(const std::string& source) {
    const std::size_t open = source.find("\n{\n");
    const std::size_t close = source.find("\n}\n", open);
    return source.substr(open + 3, close + 1 - (open + 3));
}

// Jumps to a Jump that a region leaves out (a loop's closing Jump, the Jump over an else part)
// get their label at the end of the body and stay structured.
TEST(DecompileStructure, JumpsToALeftOutJumpKeepTheStructuredForm) {
    struct Case {
        const char* source;
        const char* body;
    };
    const std::vector<Case> cases = {
        {"void f(int a) { for (; a < 3; ) { if (a) { a = 1; continue; } a = 2; } }", nullptr},
        {"void f(int a) { while (a) { a -= 1; assert(a); } }",
         "    while (a0) {\n        a0 -= 1;\n        __goto_if(a0, L20);\n"
         "        PrintToAll(\"ASSERT line 1: assertion failed\");\n    L20:\n    }\n"},
        {"void f(int a) { if (a) { switch (a) { case 1: a = 2; default: a = 3; break; } }"
         " else { a = 4; } }",
         nullptr},
        {"void f(int a) { while (a) { switch (a) { default: } } }", nullptr},
        // A loop without condition prints as for (;;), whose continue lands on the closing
        // Jump: the empty inner loop's jump back to the shared head stays a goto.
        {"void f(int a) { for (;;) { for (;;) { } a = 1; } }",
         "L0:\n    for (; ; a0 = 1) {\n        goto L0;\n    }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const auto result = nox::script::decompile(vd::test::compileSource(c.source), {});
        EXPECT_TRUE(result.roundTrips) << result.source;
        EXPECT_EQ(result.status, std::vector<FunctionStatus>{FunctionStatus::Clean}) << result.source;
        if (c.body) {
            EXPECT_EQ(bodyOf(result.source), c.body);
        }
    }
}

TEST(DecompileStructure, CaseTestsOutOfPlaceOrderAreNoSwitch) {
    // The value stored, then tests whose targets run backwards: read as plain __goto_if.
    const nox::script::ScriptFile script = vd::test::assembleScript(vd::test::withGlobals(
        "func f symbols=1\n"
        "    LoadVarPtr 0 0\n    PushInt 7\n    StoreInt\n"
        "    LoadVarInt 0 0\n    PushInt 1\n    IntEq\n    JumpIf second\n"
        "    LoadVarInt 0 0\n    PushInt 2\n    IntEq\n    JumpIf first\n"
        "    Jump end\n"
        "first:\n    PushString \"one\"\n    CallBuiltin PrintToAll\n"
        "second:\n    PushString \"two\"\n    CallBuiltin PrintToAll\n"
        "end:\n    Return\n"));
    const auto result = nox::script::decompile(script, {});
    EXPECT_TRUE(result.roundTrips) << result.source;
    EXPECT_EQ(result.status, std::vector<FunctionStatus>{FunctionStatus::Clean});
    EXPECT_EQ(bodyOf(result.source),
              "    int v0;\n    v0 = 7;\n    __goto_if(v0 == 1, L28);\n    __goto_if(v0 == 2, L24);\n"
              "    goto L32;\nL24:\n    PrintToAll(\"one\");\nL28:\n    PrintToAll(\"two\");\nL32:\n");
}

// n ifs, one inside the other, all ending at the function's end.
std::string nestedIfs(std::size_t n) {
    std::string code = "func f\n";
    for (std::size_t i = 0; i < n; ++i) code += "    PushInt 1\n    JumpIfNot end\n";
    return vd::test::withGlobals(code + "    PushString \"in\"\n    CallBuiltin PrintToAll\nend:\n    Return\n");
}

TEST(DecompileStructure, NestingPastTheParsersLimitFallsToTheGotoForm) {
    const auto shallow = nox::script::decompile(vd::test::assembleScript(nestedIfs(100)), {});
    EXPECT_TRUE(shallow.roundTrips);
    EXPECT_EQ(shallow.status, std::vector<FunctionStatus>{FunctionStatus::Clean});

    const auto deep = nox::script::decompile(vd::test::assembleScript(nestedIfs(10000)), {});
    EXPECT_TRUE(deep.roundTrips);
    EXPECT_EQ(deep.status, std::vector<FunctionStatus>{FunctionStatus::Gotos});
    EXPECT_EQ(deep.notes, std::vector<std::string>{"f: gotos: statements nested too deeply"});
}

TEST(DecompileStructure, ADeepExpressionChainEndsAsAStub) {
    std::string code = "func f\n    PushInt 1\n";
    for (int i = 0; i < 100000; ++i) code += "    PushInt 1\n    IntAdd\n";
    const auto result = nox::script::decompile(
        vd::test::assembleScript(vd::test::withGlobals(code + "    Return\n")), {});
    EXPECT_TRUE(result.compiles);
    EXPECT_FALSE(result.roundTrips);
    EXPECT_EQ(result.status, std::vector<FunctionStatus>{FunctionStatus::Different});
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_EQ(result.notes[0].rfind("f: different: ", 0), 0u);
}

} // namespace
