/*
 * Checks that the parser counts its nesting and gives up beyond 256 levels instead of recursing
 * until the stack runs out. A table of source shapes is parsed on the worker stack, first at a
 * depth that fits and then at one far beyond the limit. The other tests work without the table and
 * pin the columns where the limit strikes and the last depth that still passes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compiler_test_util.h"
#include "tests/support/nesting.h"

namespace {

using vd::test::kWorkerStack;
using vd::test::NestingShape;
using vd::test::repeatText;
using vd::test::runWithStack;

using vd::test::diagnosticLines;
using vd::test::parseSource;

// A row holds a name, the text before, the piece repeated per level, the core, the piece that
// closes a level and the text after. Chains such as 1 + 1 + 1 look flat but use up levels too. The
// prefix row adds four operators per repeat, so the 60 repeats of the shallow parse make 240,
// still under 256.
const NestingShape shapes[] = {
    {"parentheses", "void f() { x = ", "(", "1", ")", "; }"},
    {"calls", "void f() { ", "f(", "", ")", "; }"},
    {"quoted calls", "void f() { ", "\"g\"(", "", ")", "; }"},
    {"prefix operators", "void f() { x = ", "-!~+", "1", "", "; }"},
    {"indexes", "void f() { x = a", "[a", "", "]", "; }"},
    {"index chain", "void f() { x = a", "[1]", "", "", "; }"},
    {"left operator chain", "void f() { x = 1", " + 1", "", "", "; }"},
    {"right operator nesting", "void f() { x = ", "1 + (", "1", ")", "; }"},
    {"assignment chain", "void f() { ", "x = ", "1", "", "; }"},
    {"blocks", "void f() { ", "{", "", "}", " }"},
    {"ifs", "void f() { ", "if (1) ", ";", "", " }"},
    {"else ifs", "void f() { if (1) ; ", "else if (1) ; ", "", "", "}"},
    {"whiles and fors", "void f() { ", "while (1) for (;;) ", ";", "", " }"},
    {"switches", "void f() { ", "switch (x) {", "", "}", " }"},
    {"global initialiser", "int g = ", "(", "1", ")", ";"},
};

// Has no position, so it can be compared with a diagnostic's text and can also follow a
// line:column prefix.
const std::string tooDeep = "nested too deeply (more than 256 levels of statements and expressions)";

std::size_t countText(const std::vector<nox::script::Diagnostic>& diagnostics,
                      const std::string& text) {
    std::size_t count = 0;
    for (const auto& d : diagnostics) count += d.text == text;
    return count;
}

TEST(ParserNesting, DeepSourcesAbortOnceWithinAOneMegabyteStack) {
    for (const NestingShape& shape : shapes) {
        ASSERT_TRUE(runWithStack(kWorkerStack, [&] {
            // Within the limit: parses without a message.
            const auto shallow = parseSource(shape.make(60));
            EXPECT_EQ(diagnosticLines(shallow.diagnostics), "") << shape.name;
            EXPECT_FALSE(shallow.aborted) << shape.name;
            // Far beyond it: one too_deep message, and the parse ends.
            const auto deep = parseSource(shape.make(50000) + " int after;");
            EXPECT_TRUE(deep.aborted) << shape.name;
            // A failure leaves just the lambda, before front() is called on an empty list.
            ASSERT_FALSE(deep.diagnostics.empty()) << shape.name;
            EXPECT_EQ(deep.diagnostics.front().text, tooDeep) << shape.name;
            EXPECT_EQ(countText(deep.diagnostics, tooDeep), 1u) << shape.name;
            // The declaration behind the deep part must be absent, since the parse doesn't recover
            // into the rest of the source.
            for (const auto& decl : deep.decls) EXPECT_NE(decl.name, "after") << shape.name;
        }));
    }
}

TEST(ParserNesting, ThreeHundredLevelsReportOnce) {
    auto parsed = parseSource("int x = " + repeatText("(", 300) + "1" + repeatText(")", 300) + ";");
    // Column 137 is the 129th parenthesis, behind 8 characters of text and 128 parentheses. That
    // fits two levels for each open one plus one for the initialiser: 2 * 128 + 1 = 257.
    EXPECT_EQ(diagnosticLines(parsed.diagnostics), "1:137: " + tooDeep);
    // The 255th operator's right operand is the 257th level.
    parsed = parseSource("int x = 1" + repeatText(" + 1", 300) + ";");
    // The text up to the first 1 has 9 characters and each " + 1" adds 4, which puts that operand
    // at 9 + 4 * 255 = 1029.
    EXPECT_EQ(diagnosticLines(parsed.diagnostics), "1:1029: " + tooDeep);
    parsed = parseSource("void f() { x = " + repeatText("(", 300) + "1" + repeatText(")", 300) + "; }");
    EXPECT_EQ(parsed.diagnostics.size(), 1u) << diagnosticLines(parsed.diagnostics);
    parsed = parseSource("void f() { x = 1" + repeatText(" + 1", 300) + "; }");
    EXPECT_EQ(parsed.diagnostics.size(), 1u) << diagnosticLines(parsed.diagnostics);
}

TEST(ParserNesting, LimitIsExactlyTwoHundredFiftySixLevels) {
    // A global initialiser: parseBinary takes one level, each prefix operator one more.
    EXPECT_EQ(diagnosticLines(parseSource("int x = " + repeatText("-", 255) + "1;").diagnostics), "");
    // The 256th minus would be level 257 and stands at column 8 + 256 = 264.
    EXPECT_EQ(diagnosticLines(parseSource("int x = " + repeatText("-", 256) + "1;").diagnostics),
              "1:264: " + tooDeep);
}

} // namespace
