// Source to code: every statement form, the jumps they patch, scopes, switches, gotos, the test
// prologue of Wait, and the statement lines.
#include <gtest/gtest.h>

#include <string>

#include "compiler_codegen_util.h"

namespace {

using vd::test::compileOk;
using vd::test::functionCode;

// Labels in the expected code are word offsets, with operands counted. In "LoadVarInt 0 0;
// JumpIfNot L7; CallScript 2; L7:" the instructions take 3, 2 and 2 words, so the label stands at
// 7. An instruction that changes length moves the labels behind it.
struct CodeCase {
    const char* body;  // of "void f(int a)"; s0 is function 2
    const char* code;
};

TEST(CompilerCodegenStmt, StatementForms) {
    // The first operand of LoadVarPtr and LoadVarInt is 0 for a local, the second is its slot: a
    // has slot 0 and the first declared local slot 1. Sibling blocks do not share slots, so the
    // second x in the last row gets slot 2. A declaration without an initialiser emits nothing.
    const CodeCase cases[] = {
        {"int x;", ""},
        {"int x = 2;", "LoadVarPtr 0 1; PushInt 2; StoreInt"},
        {"float x = 2.0;", "LoadVarPtr 0 1; PushFloat 2; StoreFloat"},
        {"string x = \"s\";", "LoadVarPtr 0 1; PushString 0; StoreString"},
        {"int x, y = 3;", "LoadVarPtr 0 2; PushInt 3; StoreInt"},
        {"if (a) s0();", "LoadVarInt 0 0; JumpIfNot L7; CallScript 2; L7:"},
        {"if (a) s0(); else a = 1;",
         "LoadVarInt 0 0; JumpIfNot L9; CallScript 2; Jump L15; L9: LoadVarPtr 0 0; PushInt 1; "
         "StoreInt; L15:"},
        // break lands behind the closing Jump, continue on the condition.
        {"while (a) { if (a) break; continue; }",
         "L0: LoadVarInt 0 0; JumpIfNot L16; LoadVarInt 0 0; JumpIfNot L12; Jump L16; L12: "
         "Jump L0; Jump L0; L16:"},
        {"for (a = 0; a < 3; a += 1) continue;",
         "LoadVarPtr 0 0; PushInt 0; StoreInt; L6: LoadVarInt 0 0; PushInt 3; IntLt; "
         "JumpIfNot L24; Jump L16; L16: LoadVarPtr 0 0; PushInt 1; StoreIntAdd; Jump L6; L24:"},
        // Without a condition there is no JumpIfNot; without a step continue lands on the Jump.
        {"for (;;) { break; continue; }", "L0: Jump L6; Jump L4; L4: Jump L0; L6:"},
        {"return;", "Return0"},
        {"goto end; s0(); end: a = 1;",
         "Jump L4; CallScript 2; L4: LoadVarPtr 0 0; PushInt 1; StoreInt"},
        {"top: __goto_if(a, top); __goto_ifnot(a, top);",
         "L0: LoadVarInt 0 0; JumpIf L0; LoadVarInt 0 0; JumpIfNot L0"},
        {";", ""},
        {"{ int x = 1; } { int x = 2; }",
         "LoadVarPtr 0 1; PushInt 1; StoreInt; LoadVarPtr 0 2; PushInt 2; StoreInt"},
    };
    for (const CodeCase& c : cases) {
        // s0 comes first in the source because the expected code calls it as function 2; indices 0
        // and 1 belong to the two GLOBAL entries.
        const auto result = compileOk(std::string("void s0() {}\nvoid f(int a) {") + c.body +
                                      "}\nvoid g() { int y = 0; s0(); }");
        EXPECT_EQ(functionCode(result, "f"), c.code) << c.body;
    }
}

TEST(CompilerCodegenStmt, Switches) {
    // A switch stores its selector, then compares it with the case values in source order, loading
    // it afresh for each, and ends the dispatch with a Jump to the default or past the body. In
    // the first row the store takes 10 words, the single comparison 8 and the Jump 2, so the body
    // starts at L20; y has slot 1 and the hidden selector slot 2.
    const CodeCase cases[] = {
        // A hidden selector, declared after the body's locals.
        {"switch (a + 1) { case 1: int y = 5; break; default: s0(); }",
         "LoadVarPtr 0 2; LoadVarInt 0 0; PushInt 1; IntAdd; StoreInt; "
         "LoadVarInt 0 2; PushInt 1; IntEq; JumpIf L20; Jump L28; "
         "L20: LoadVarPtr 0 1; PushInt 5; StoreInt; Jump L30; L28: CallScript 2; L30:"},
        // x = e on a scalar int uses x itself.
        {"switch (a = 3) { case 1: case 2: break; }",
         "LoadVarPtr 0 0; PushInt 3; StoreInt; LoadVarInt 0 0; PushInt 1; IntEq; JumpIf L24; "
         "LoadVarInt 0 0; PushInt 2; IntEq; JumpIf L24; Jump L26; L24: Jump L26; L26:"},
        // A default before the cases takes the dispatch's last jump.
        {"switch (a = a) { default: s0(); case 4: a = 1; }",
         "LoadVarPtr 0 0; LoadVarInt 0 0; StoreInt; LoadVarInt 0 0; PushInt 4; IntEq; JumpIf L19; "
         "Jump L17; L17: CallScript 2; L19: LoadVarPtr 0 0; PushInt 1; StoreInt"},
        // continue in a switch in a loop goes to the loop; break leaves the switch only.
        {"while (a) switch (a = a) { case 1: continue; case 2: break; }",
         "L0: LoadVarInt 0 0; JumpIfNot L36; LoadVarPtr 0 0; LoadVarInt 0 0; StoreInt; "
         "LoadVarInt 0 0; PushInt 1; IntEq; JumpIf L30; LoadVarInt 0 0; PushInt 2; IntEq; "
         "JumpIf L32; Jump L34; L30: Jump L0; L32: Jump L34; L34: Jump L0; L36:"},
    };
    for (const CodeCase& c : cases) {
        const auto result = compileOk(std::string("void s0() {}\nvoid f(int a) {") + c.body + "}");
        EXPECT_EQ(functionCode(result, "f"), c.code) << c.body;
    }
    // The hidden selector is an unnamed int local behind the body's locals.
    const auto result = compileOk("void f(int a) { switch (a + 1) { case 1: int y; } }");
    const auto* info = result.info.findFunction("f");
    ASSERT_NE(info, nullptr);
    // The three locals are the parameter a, y and the hidden selector. This is an ASSERT because
    // the lines below index into the list.
    ASSERT_EQ(info->locals.size(), 3u);
    EXPECT_EQ(info->locals[1].name, "y");
    EXPECT_EQ(info->locals[2].name, "");
    EXPECT_EQ(info->locals[2].index, 2u);
}

TEST(CompilerCodegenStmt, ReturnsAndGlobalInitialisers) {
    // g and h get indices 4 and 5, since four globals stand in front of those a source declares.
    auto result = compileOk("int g = 4; float h = 1.5; int r(int a) { return a * 2; }");
    EXPECT_EQ(functionCode(result, "r"), "LoadVarInt 0 0; PushInt 2; IntMul; Return0");
    // Initialisers run as the code of function 1, in declaration order; the first operand 1 of
    // LoadVarPtr marks a global.
    EXPECT_EQ(vd::test::compactCode(result.script->functions[1].code),
              "LoadVarPtr 1 4; PushInt 4; StoreInt; LoadVarPtr 1 5; PushFloat 1.5; StoreFloat");
    ASSERT_EQ(result.info.globalInits.size(), 2u);
    EXPECT_EQ(result.info.globalInits[1].globalIndex, 5u);
    // The range counts words and excludes its end: each initialiser takes 3 + 2 + 1 words, so g
    // covers 0 to 6 and h 6 to 12.
    EXPECT_EQ(result.info.globalInits[1].codeBegin, 6u);
    EXPECT_EQ(result.info.globalInits[1].codeEnd, 12u);
    // Declared twice alike with one initialiser: one global.
    result = compileOk("int g; int g = 1; int g;");
    // Four built-in globals plus one g make 5; a separate entry for each declaration would make 7.
    EXPECT_EQ(result.script->functions[1].symbolSizes.size(), 5u);
}

TEST(CompilerCodegenStmt, TestPrologueAndWait) {
    const auto result = compileOk("void TestWalk() { Wait(3); Wait(4); }");
    // Local 0 keeps the number of the Wait to resume from, and 0 matches no comparison, so the
    // body starts at the top. Wait(3) stores 1, calls FrameTimer with 3 and 2, and returns; on the
    // next entry the prologue finds 1 and jumps to L29, which resets the local to 0 before going
    // on. The 2 is the same for both Waits: it is TestWalk's own function index.
    EXPECT_EQ(functionCode(result, "TestWalk"),
              "LoadVarInt 0 0; PushInt 1; IntEq; JumpIf L29; "
              "LoadVarInt 0 0; PushInt 2; IntEq; JumpIf L48; "
              "LoadVarPtr 0 0; PushInt 1; StoreInt; PushInt 3; PushInt 2; CallBuiltin FrameTimer; "
              "Return0; "
              "L29: LoadVarPtr 0 0; PushInt 0; StoreInt; "
              "LoadVarPtr 0 0; PushInt 2; StoreInt; PushInt 4; PushInt 2; CallBuiltin FrameTimer; "
              "Return0; "
              "L48: LoadVarPtr 0 0; PushInt 0; StoreInt");
    // Not a test: no prologue, and Wait is refused.
    for (const char* source : {"void WalkTest() { Wait(3); }", "void TestWalk(int a) { Wait(3); }",
                               "int TestWalk() { Wait(3); return 1; }"}) {
        // Each source misses one condition: the name does not begin with Test, there is a
        // parameter, or the result is not void.
        const auto refused = nox::script::compile(source, {});
        EXPECT_FALSE(refused.script) << source;
        ASSERT_FALSE(refused.diagnostics.empty());
        EXPECT_TRUE(refused.diagnostics[0].text.starts_with("Wait(frames) works only in a test"))
            << source;
    }
    // A script's own Wait is an ordinary function.
    const auto own = compileOk("void Wait(int n) {} void TestA() { Wait(3); }");
    // The declared Wait is function 2 and is called directly, so TestA needs neither the hidden
    // local nor the prologue.
    EXPECT_EQ(functionCode(own, "TestA"), "PushInt 3; CallScript 2");
}

TEST(CompilerCodegenStmt, StatementLines) {
    const auto result = compileOk("void f(int a) {\n  int x = 1;\n  if (a) {\n    x = 2;\n  }\n"
                                  "  top:\n  switch (x = x) { case 1: break; }\n}");
    const auto* info = result.info.findFunction("f");
    ASSERT_NE(info, nullptr);
    std::string lines;
    for (const auto& line : info->lines) {
        // Each entry prints as code offset@line:column.
        lines += std::to_string(line.codeOffset) + "@" + std::to_string(line.line) + ":" +
                 std::to_string(line.column) + " ";
    }
    // Blocks, labels and case labels have no line of their own; a declaration stands at its
    // name.
    EXPECT_EQ(lines, "0@2:7 6@3:3 11@4:5 17@7:3 34@7:28 ");
}

TEST(CompilerCodegenStmt, ProgramLayout) {
    const auto result = compileOk("void g();\nvoid f() { g(); }\nvoid g() {}\n");
    const auto& script = *result.script;
    // The prototype and the definition of g share one entry, placed where the prototype stood;
    // that is why g comes before f.
    ASSERT_EQ(script.functions.size(), 4u);
    EXPECT_EQ(script.functions[0].name, "GLOBAL");
    EXPECT_EQ(script.functions[1].name, "GLOBAL");
    EXPECT_EQ(script.functions[1].symbolSizes, (std::vector<std::uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(vd::test::compactCode(script.functions[1].code), "");
    EXPECT_EQ(script.functions[2].name, "g");
    EXPECT_EQ(script.functions[3].name, "f");
    // The info list leaves out the two GLOBAL entries, so its positions differ from those in the
    // script; index links the two.
    ASSERT_EQ(result.info.functions.size(), 2u);
    EXPECT_EQ(result.info.functions[0].name, "g");
    EXPECT_EQ(result.info.functions[0].index, 2u);
    EXPECT_EQ(result.info.functions[1].index, 3u);
    ASSERT_EQ(result.info.globals.size(), 4u);
    EXPECT_EQ(result.info.globals[1].name, "OTHER");

    const auto typed = compileOk("int h(int a, float b, string c) { float arr[5]; return a; }");
    const auto& h = typed.script->functions[2];
    EXPECT_EQ(h.resultFlag, 1u);
    EXPECT_EQ(h.argumentCount, 3u);
    // Sizes are in slots: each parameter takes one, the string included, and the array takes five.
    // The offsets are running sums, so arr starts at 3 and the locals end at 3 + 5 = 8.
    EXPECT_EQ(h.symbolSizes, (std::vector<std::uint32_t>{1, 1, 1, 5}));
    EXPECT_EQ(h.symbolOffsets, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(h.localsSize, 8u);
}

} // namespace
