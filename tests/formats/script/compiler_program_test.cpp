// The compile entry and the whole program: flags, embedded source, object-variable layout,
// edge cases of the warnings, and the faults mended (NUL bytes, sizes, never throwing).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler_codegen_util.h"
#include "formats/script/compile_records.h"
#include "tests/support/compile_steps.h"
#include "tests/support/program_generator.h"

namespace {

using nox::script::CompileOptions;
using vd::test::compileOk;
using vd::test::diagnosticLines;

CompileOptions withChecks() {
    CompileOptions options;
    options.checks = true;
    return options;
}

TEST(CompilerProgram, EmptySourceAndEmbeddedSource) {
    auto result = compileOk("");
    ASSERT_EQ(result.script->functions.size(), 2u);
    EXPECT_TRUE(result.script->strings.empty());

    CompileOptions embed;
    embed.embedSource = true;
    result = compileOk("", embed);
    EXPECT_EQ(result.script->strings, (std::vector<std::string>{"BRENQUIST3.0//@source_version 2\n"}));
    EXPECT_TRUE(result.info.embeddedSource);

    const std::string source = "void f() { PrintToAll(\"hi\"); }";
    result = compileOk(source, embed);
    bool versionLine = false;
    EXPECT_EQ(nox::script::embeddedSource(*result.script, &versionLine), source);
    EXPECT_TRUE(versionLine);
    EXPECT_EQ(result.script->strings[1], "hi");
    EXPECT_EQ(result.info.strings.size(), 1u);
    EXPECT_EQ(result.info.strings[0].index, 1u);

    embed.legacySource = true;
    result = compileOk(source, embed);
    EXPECT_EQ(result.script->strings[0], "BRENQUIST3.0" + source);
}

TEST(CompilerProgram, ResultRecords) {
    // Object variables while they are off: errors, no script, and the flag for the caller.
    auto result = nox::script::compile("int object.a; void f() { object.a = 1; }", {});
    EXPECT_FALSE(result.script);
    EXPECT_TRUE(result.objectVarsRefused);
    CompileOptions allowed;
    allowed.allowObjectVars = true;
    EXPECT_FALSE(compileOk("int object.a; void f() { object.a = 1; }", allowed).objectVarsRefused);
    // A syntax error stops before code generation: no symbol information, no warnings.
    result = nox::script::compile("int g; void f() { int x = ; }", withChecks());
    EXPECT_TRUE(result.info.globals.empty());
    EXPECT_TRUE(result.info.functions.empty());
    EXPECT_EQ(result.diagnostics.size(), 1u);
    // Symbol information is there also when code generation found an error.
    result = nox::script::compile("int g; void f(int a) { a = 1.5; }", {});
    EXPECT_FALSE(result.script);
    ASSERT_EQ(result.info.globals.size(), 5u);
    EXPECT_EQ(result.info.globals[4].name, "g");
    ASSERT_NE(result.info.findFunction("f"), nullptr);
    EXPECT_EQ(result.info.findFunction("f")->locals.size(), 1u);
}

TEST(CompilerProgram, CompileFlags) {
    CompileOptions options;
    options.allowObjectVars = true;
    // A flag anywhere applies to the whole source, blanks around it or not.
    for (const char* flag : {"//@raw_object_vars", "//@  raw_object_vars  ", "//@\traw_object_vars"}) {
        const auto result = compileOk(std::string("int object.a; void f() { object.a = 1; } ") + flag,
                                      options);
        ASSERT_EQ(result.info.objectVars.size(), 1u) << flag;
        EXPECT_EQ(result.info.objectVars[0].index, 1u) << flag;
    }
    const auto result = compileOk("//@source_version 2\n//@other thing\nvoid f() {}");
    EXPECT_EQ(diagnosticLines(result.diagnostics), "2:1: warning: unknown compile flag //@other thing");
}

TEST(CompilerProgram, FunctionOrderAndSignatures) {
    // A prototype fixes the index; mismatches need the flag to be forgiven.
    auto result = compileOk("void g(); void f() {} void g() {}");
    EXPECT_EQ(result.script->functions[2].name, "g");
    EXPECT_EQ(result.script->functions[3].name, "f");
    EXPECT_FALSE(nox::script::compile("void g(object a); void g(int a) {}", {}).script);
    compileOk("//@ignore_object_type\nvoid g(object a); void g(int a) {}");
    // A definition named GLOBAL gives its one error and nothing from its body.
    const auto global = nox::script::compile("void GLOBAL() { nothing = 1; }", {});
    EXPECT_EQ(diagnosticLines(global.diagnostics),
              "1:6: GLOBAL is the name of the script's own first two functions");
    // Overridable builtin names may be defined and then take the calls.
    result = compileOk("int IsPet(int x) { return 1; } void f() { int a = IsPet(1); a; int IsFriendly; }");
    EXPECT_EQ(vd::test::functionCode(result, "f"), "LoadVarPtr 0 0; PushInt 1; CallScript 2; StoreInt; LoadVarInt 0 0");
}

TEST(CompilerProgram, WarningEdgeCases) {
    // Without checks there are no unread warnings.
    EXPECT_TRUE(compileOk("int g;").diagnostics.empty());
    // The map's names, no list, and Test functions spare the unused-function warning.
    const std::vector<std::string> named = {"Named"};
    CompileOptions options = withChecks();
    options.mapCalledFunctions = &named;
    auto result = compileOk("void Named() {} void TestX() {} void Other() {} int MapInitialize() { return 0; }",
                            options);
    EXPECT_EQ(diagnosticLines(result.diagnostics),
              "1:38: warning: the function Other is never called, given to a builtin or named by "
              "the map\n"
              "1:53: warning: the entry point MapInitialize returns a value: the game calls it "
              "without taking the value, which on a stock server stays on the stack and holds up "
              "every handler after it (OB-204; Orvane drops it); declare it void");
    result = compileOk("void Other() {}", withChecks());
    EXPECT_TRUE(result.diagnostics.empty());
    // A recursive pair that reaches no object variable ends the search.
    options = withChecks();
    options.allowObjectVars = true;
    result = compileOk("int object.v; void B(); void A() { B(); } void B() { A(); } "
                       "void MapEntry() { A(); } void u() { object.v; }",
                       options);
    for (const auto& d : result.diagnostics) EXPECT_EQ(d.text.find("GAME.EXE crashes"), std::string::npos);
    // Every path stores the built string before reading it: no warning.
    result = compileOk("void f(int n) { string s; while (n) { s = IntToString(n); PrintToAll(s); } }",
                       withChecks());
    EXPECT_TRUE(result.diagnostics.empty()) << diagnosticLines(result.diagnostics);
    // SetCallback takes a function with a value without a warning; SecondTimer doesn't.
    result = compileOk("int cb() { return 0; } void f() { SetCallback(1, 2, cb); }", withChecks());
    EXPECT_TRUE(result.diagnostics.empty()) << diagnosticLines(result.diagnostics);
    // A local named like an overridable builtin is fine.
    compileOk("void f() { int IsPet = 1; IsPet; }", withChecks());
}

// Guards the built-string warning's name look-up by symbol index: each warning names its own
// local, also behind the hidden resume local of a test and a hidden switch selector.
TEST(CompilerProgram, BuiltStringWarningsNameTheirOwnLocals) {
    const auto result = compileOk(
        "void TestA() { string a; string b; Wait(1); switch (1) { case 1: PrintToAll(b); }\n"
        "PrintToAll(a); a = IntToString(1); b = IntToString(2); }",
        withChecks());
    std::string named;
    for (const auto& d : result.diagnostics) {
        named += d.text.substr(0, d.text.find(" is given")) + "@" + std::to_string(d.line) + ":" +
                 std::to_string(d.column) + "\n";
    }
    EXPECT_EQ(named, "the local b in TestA@1:77\nthe local a in TestA@2:12\n");
}

TEST(CompilerProgram, NulBytesAreRefused) {
    // The script file would cut the text at the NUL.
    auto result = nox::script::compile("void f() { PrintToAll(\"a\\x00b\"); }", {});
    EXPECT_FALSE(result.script);
    ASSERT_EQ(result.diagnostics.size(), 1u);
    result = nox::script::compile("void \"f\\0g\"() {}", {});
    EXPECT_FALSE(result.script);
    // A NUL in a comment is fine, but not in an embedded copy of the source.
    const std::string source("void f() {} // a\0b\n", 19);
    compileOk(source);
    CompileOptions embed;
    embed.embedSource = true;
    result = nox::script::compile(source, embed);
    EXPECT_FALSE(result.script);
    EXPECT_EQ(diagnosticLines(result.diagnostics),
              "1:17: the source holds a NUL byte, so its embedded copy would be cut there");
}

TEST(CompilerProgram, SizesTheScriptFileCantHoldAreDiagnostics) {
    // Right at the limits everything compiles and reads back.
    compileOk("int a[4194300]; void f() { int b[4194303]; b[0] = 1; }");
    // One word more of one function, or of all of them, is an error at the declaration, never
    // an exception of the reader.
    auto result = nox::script::compile("void f() { int a[4194304]; int b; }", {});
    EXPECT_FALSE(result.script);
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0].column, 32u);
    result = nox::script::compile(
        "void f() { int a[4294967295]; int b[4294967295]; } int g[4294967295];", {});
    EXPECT_FALSE(result.script);
    EXPECT_GE(result.diagnostics.size(), 2u);
}

TEST(CompilerProgram, NeverThrowsOnOddSources) {
    const std::vector<std::string> sources = {
        std::string("\0\xFF\x80", 3),
        "void f() { switch (1) { case \"a\": default: default: } }",
        "void f() { for (;;) for (;;) { break; continue; } }",
        "int f(int a) { return f(f(a)); }",
        "void f() { __bitsf(__bits(__bitsf(1))); }",
        "void f() { object.a[1] = object.b; }",
        "int object.a[2]; int g = object.a[0]; void f() { object.a = 1; }",
        "void f() { Wait(1); assert(1, \"x\", 2); }",
        "void TestA() { Wait(Wait(1)); }",
        "void f() { SecondTimer(1, \"\"); FrameTimer(1, f)(); }",
        "void f() { goto a; goto a; a: a: }",
    };
    for (const std::string& source : sources) {
        for (unsigned setup = 0; setup < 4; ++setup) {
            CompileOptions options;
            options.checks = setup & 1;
            options.allowObjectVars = setup & 2;
            nox::script::CompileResult result;
            EXPECT_NO_THROW(result = nox::script::compile(source, options)) << source;
            if (result.script) vd::test::expectSoundScript(*result.script);
        }
    }
}

// compile() against its steps run one after another on the whole source (lexer errors, flag
// warnings, parser messages): a source with an error gives exactly that list, and one without
// gives those warnings once each. The parser's drop of a repeated place and its recoveries then
// meet the lexer's errors and the warnings as they stand in that order.
void expectStepsOrder(const std::string& source, const std::string& what) {
    const std::vector<nox::script::Diagnostic> steps = vd::test::frontEndInSteps(source);
    const nox::script::CompileResult result = nox::script::compile(source, {});
    if (std::any_of(steps.begin(), steps.end(), [](const auto& d) { return !d.warning; })) {
        EXPECT_EQ(diagnosticLines(result.diagnostics), diagnosticLines(steps)) << what;
        return;
    }
    std::vector<nox::script::Diagnostic> warned;
    for (const auto& d : result.diagnostics) {
        if (d.text.starts_with("unknown compile flag")) warned.push_back(d);
    }
    EXPECT_EQ(diagnosticLines(warned), diagnosticLines(steps)) << what;
}

TEST(CompilerProgram, DiagnosticsFollowTheOrderOfSteps) {
    // Sources of up to three pieces in every order: flags known and unknown, on their own line
    // and behind code, lexer errors, parser errors, both on one line, and correct code.
    const std::vector<std::string> pieces = {
        "//@bogus\n",        "//@raw_object_vars\n", "int t; //@source_version 3\n",
        "int a;\n",          "int b = @;\n",         "\"open\n",
        "int c = 12abc; ",   "int = 1;\n",           "void f( { }\n",
        "int d = 1 int e; ", "void g() { int h = 0x; }\n", "/* open",
    };
    for (const std::string& first : pieces) {
        expectStepsOrder(first, first);
        for (const std::string& second : pieces) {
            expectStepsOrder(first + second, first + second);
            for (const std::string& third : pieces) {
                expectStepsOrder(first + second + third, first + second + third);
            }
        }
    }
    // Generated programs broken at one or two places, near each other or windows of the
    // parser's tokens apart, with and without a flag at the top.
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        vd::test::ProgramShape shape;
        shape.seed = seed;
        shape.lines = 150;
        const std::string program = vd::test::generateProgram(shape);
        for (const vd::test::BrokenCopy& copy : vd::test::brokenCopies(program)) {
            const std::string what = "seed " + std::to_string(seed) + " " + copy.name;
            expectStepsOrder(copy.source, what);
            expectStepsOrder("//@bogus\n" + copy.source, what + " with a flag at the top");
        }
    }
}

} // namespace
