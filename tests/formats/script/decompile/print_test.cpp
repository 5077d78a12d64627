// Literals, expressions and statements as the decompiler writes them: the lexer reads every
// literal back to the same bits, floats in the fewest digits, and the printed shapes compile
// back to the code they came from.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/lexer.h"

namespace {

using nox::script::Node;
using nox::script::NodeKind;

// Reads a source that must lex without a diagnostic. The check is an EXPECT because gtest's ASSERT
// macros need a function that returns void, so the tokens come back even after a failure. The list
// ends with one token more than the source holds.
std::vector<nox::script::Token> lex(const std::string& source) {
    std::vector<nox::script::Diagnostic> diagnostics;
    std::vector<nox::script::CompileFlag> flags;
    nox::script::Lexer lexer(source, diagnostics);
    std::vector<nox::script::Token> tokens = lexer.tokenize(flags);
    EXPECT_TRUE(diagnostics.empty()) << source;
    return tokens;
}

// A decompiler over an empty script: enough for the literals that name no string.
struct Printer {
    nox::script::ScriptFile script;
    nox::script::DecompileOptions options;
    nox::script::Decompiler decompiler{script, options};

    std::string literal(NodeKind kind, std::uint32_t value) {
        Node node;
        node.kind = kind;
        node.value = value;
        return decompiler.literalText(node);
    }
};

TEST(DecompilePrint, EveryNonNulByteComesBackThroughTheLexer) {
    std::string bytes;
    // Starts at 1 to leave out NUL, which gives 255 bytes. The counter is an int because an
    // unsigned char could never reach 256 and the loop wouldn't end.
    for (int byte = 1; byte < 256; ++byte) bytes += static_cast<char>(byte);
    const std::string literal = nox::script::stringLiteral(bytes);
    const auto tokens = lex(literal);
    // The literal must come back as a single string; the second token is the one that closes the
    // list.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].kind, nox::script::TokenKind::String);
    EXPECT_EQ(tokens[0].text, bytes);
    // Printable bytes stand as themselves, others as three octal digits.
    EXPECT_EQ(nox::script::stringLiteral("\t\"\xE9\x01\x7F\\a"), R"("\t\"\351\001\177\\a")");
}

TEST(DecompilePrint, IntLiteralsAreDecimalBelowTheSignBitAndHexAbove) {
    Printer printer;
    // The middle two values are neighbours on either side of the sign bit: 2147483647 is
    // 0x7FFFFFFF, the last one written in decimal.
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0, "0"}, {2147483647, "2147483647"}, {0x80000000u, "0x80000000"}, {0xFFFFFFFFu, "0xFFFFFFFF"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(printer.literal(NodeKind::IntLiteral, value), text);
        const auto tokens = lex(text);
        EXPECT_EQ(tokens[0].intValue, value) << text;
    }
}

TEST(DecompilePrint, FloatLiteralsInTheirShortestForm) {
    Printer printer;
    // Both notations are covered: 123456 stays fixed, while 100000000 and 0.00001 get an exponent.
    // A whole mantissa is given ".0" in either notation, so 1e20 becomes 1.0e+20.
    const std::vector<std::pair<float, std::string>> cases = {
        {1.0f, "1.0"},       {0.5f, "0.5"},         {0.0f, "0.0"},    {100000000.0f, "1.0e+08"},
        {0.00001f, "1.0e-05"}, {123456.0f, "123456.0"}, {1.5f, "1.5"}, {3.0f, "3.0"},
        {1e20f, "1.0e+20"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(printer.literal(NodeKind::FloatLiteral, std::bit_cast<std::uint32_t>(value)), text);
    }
    // Values that have no literal: negative numbers, negative zero, infinity and NaN. Negative
    // zero compares equal to 0.0f, so a plain "less than zero" test would let it through; only its
    // sign bit tells it apart.
    for (const float refused : {-2.0f, -0.0f, std::bit_cast<float>(0x7F800000u),
                                std::bit_cast<float>(0x7FC00000u)}) {
        EXPECT_THROW(printer.literal(NodeKind::FloatLiteral, std::bit_cast<std::uint32_t>(refused)),
                     nox::script::Failure);
    }
}

// Significant digits of a literal's mantissa: leading and trailing zeros don't count.
int significantDigits(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c == 'e' || c == 'E') break;
        // Zeros are skipped until the first other digit has been stored. For "0.00120" that leaves
        // 120, and dropping the trailing zero gives 2; "0.0" gives 0.
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return static_cast<int>(digits.size());
}

// Every non-negative finite float with VD_ALL_FLOATS set; a dense sample otherwise.
TEST(DecompilePrint, FloatsReadBackAndNoFewerDigitsWould) {
    Printer printer;
    // Setting the variable to anything at all, even to nothing, turns the full run on. The default
    // step of 9973 visits about 214,000 floats.
    const bool all = std::getenv("VD_ALL_FLOATS") != nullptr;
    const std::uint32_t stride = all ? 1 : 9973;
    std::string source;
    std::vector<std::uint32_t> expected;
    // Lexes the collected literals in one go and compares them with the words they were printed
    // from. The extra token is the one that closes the list.
    const auto flush = [&] {
        const auto tokens = lex(source);
        ASSERT_EQ(tokens.size(), expected.size() + 1);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Compared as bits, so that a difference which float comparison would overlook, such
            // as the sign of zero, still fails.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(tokens[i].floatValue), expected[i]) << tokens[i].text;
        }
        source.clear();
        expected.clear();
    };
    // The bound is the bit pattern of infinity, so the loop runs over zero, the subnormal and the
    // normal floats, and stops before infinity and NaN.
    for (std::uint64_t bits = 0; bits < 0x7F800000u; bits += stride) {
        const auto word = static_cast<std::uint32_t>(bits);
        const std::string text = printer.literal(NodeKind::FloatLiteral, word);
        // The space keeps neighbouring literals from running together into one token.
        source += text + " ";
        expected.push_back(word);
        if (expected.size() == 4096) flush();
        // With one digit less the float either doesn't read back or the text is no shorter
        // (fixed notation keeps every digit in front of the point).
        const int digits = significantDigits(text);
        // A text with one significant digit has none to give up, and the precision below would be
        // negative.
        if (digits >= 2) {
            char buffer[64];
            // The conversion prints one digit in front of the point and as many as the precision
            // after it, so digits - 2 gives one digit less in all. 123456.0 has six digits, and a
            // precision of 4 gives 1.2346e+05, which reads back as 123460.
            std::snprintf(buffer, sizeof buffer, "%.*e", digits - 2,
                          static_cast<double>(std::bit_cast<float>(word)));
            // Lengths as the plain conversion writes them, before ".0" is put in.
            const std::string shorter = buffer;
            std::string plain = text;
            const std::size_t e = plain.find('e');
            // The ".0" stands before the exponent if there is one and at the end otherwise:
            // 123456.0 becomes 123456, and 1.0e+20 would become 1e+20.
            const std::size_t mantissaEnd = e == std::string::npos ? plain.size() : e;
            if (plain.compare(mantissaEnd - 2, 2, ".0") == 0) plain.erase(mantissaEnd - 2, 2);
            const bool readsBack = std::bit_cast<std::uint32_t>(std::strtof(buffer, nullptr)) == word;
            ASSERT_FALSE(readsBack && shorter.size() < plain.size()) << text << " vs " << shorter;
        }
    }
    // The loop flushes full batches only, so the rest is checked here.
    flush();
}

// Sources whose decompiled text is known whole; each also round-trips.
struct Golden {
    const char* name;
    const char* source;
    const char* body;  // the decompiled function's lines between "{" and "}"
};

// Cuts out the first function's lines, including the last line's newline. Only braces alone at the
// start of a line match, so indented inner blocks don't end the body. For "\n{\n}\n" the closing
// match begins at the newline that ends the opening one, and the body is empty. When either brace
// is missing, the whole source comes back and the comparison shows it.
std::string functionBody(const std::string& source) {
    const std::size_t open = source.find("\n{\n");
    const std::size_t close = source.find("\n}\n", open);
    if (open == std::string::npos || close == std::string::npos) return source;
    return source.substr(open + 3, close + 1 - (open + 3));
}

TEST(DecompilePrint, StatementAndExpressionShapes) {
    const std::vector<Golden> cases = {
        {"operator grouping",
         "void f(int a, int b, int c) { a = a - (b - c); a = (a - b) - c; a = (a + b) * c; a = (b = 1); }",
         "    a0 = a0 - (a1 - a2);\n    a0 = a0 - a1 - a2;\n    a0 = (a0 + a1) * a2;\n    a0 = (a1 = 1);\n"},
        {"for with and without initialiser, endless loop",
         "void f(int a) { for (a = 0; a < 3; a += 1) { PrintToAll(\"x\"); }"
         " for (; a < 3; a += 1) { } for (;;) { PrintToAll(\"y\"); } }",
         "    for (a0 = 0; a0 < 3; a0 += 1) {\n        PrintToAll(\"x\");\n    }\n"
         "    for (; a0 < 3; a0 += 1) {\n    }\n    for (;;) {\n        PrintToAll(\"y\");\n    }\n"},
        {"a loop with its own continue stays a while",
         "void f(int a) { while (a) { if (a > 2) { continue; } a -= 1; } }",
         "    while (a0) {\n        if (a0 > 2) {\n            continue;\n        }\n        a0 -= 1;\n    }\n"},
        {"else if, and an empty else",
         "void f(int a) { if (a) { a = 1; } else if (a > 1) { a = 2; } if (a) { a = 3; } else { } }",
         "    if (a0) {\n        a0 = 1;\n    } else if (a0 > 1) {\n        a0 = 2;\n    }\n"
         "    if (a0) {\n        a0 = 3;\n    } else {\n    }\n"},
        {"switch with a hidden local, labels one level out",
         "void f(int a) { int b; switch (a + 1) { case 1: b = 2; break; case 2: b = 3; } }",
         "    int v1;\n    switch (a0 + 1) {\n    case 1:\n        v1 = 2;\n        break;\n    case 2:\n"
         "        v1 = 3;\n    }\n"},
        {"a switch variable read elsewhere is declared",
         "void f(int a) { int b; switch (b = a) { case 1: a = 2; } a = b; }",
         "    int v1;\n    switch (v1 = a0) {\n    case 1:\n        a0 = 2;\n    }\n    a0 = v1;\n"},
        {"a switch on an assignment keeps its variable, which the assignment would replace",
         "void f(int a) { int b; switch (b = (a = 2)) { case 1: a = 3; } }",
         "    int v1;\n    switch (v1 = (a0 = 2)) {\n    case 1:\n        a0 = 3;\n    }\n"},
        {"left-out builtin arguments, bits, pushed and unused strings",
         "void f(int a, float b) { \"unused\"; (\"pushed\"); a = __bits(b); b = __bitsf(a); Wall(a, 0); }",
         "    \"unused\"; // (a string constant no code uses)\n    (\"pushed\");\n"
         "    a0 = __bits(a1);\n    a1 = __bitsf(a0);\n    Wall(a0, 0);\n"},
        {"a goto back to the start and one to the end",
         "void f(int a) { top: a -= 1; __goto_if(a, top); __goto_if(a > 5, end); a = 2; end: }",
         "L0:\n    a0 -= 1;\n    __goto_if(a0, L0);\n    __goto_if(a0 > 5, L25);\n    a0 = 2;\nL25:\n"},
    };
    for (const Golden& golden : cases) {
        SCOPED_TRACE(golden.name);
        nox::script::CompileOptions options;
        const nox::script::CompileResult compiled = nox::script::compile(golden.source, options);
        ASSERT_TRUE(compiled.script) << compiled.diagnosticsText("golden");
        const nox::script::DecompileResult result = nox::script::decompile(*compiled.script, {});
        EXPECT_EQ(functionBody(result.source), golden.body) << result.source;
        // Matching text alone would not show that it compiles back to the same script, so that is
        // asked for separately. No notes may be left either.
        EXPECT_TRUE(result.roundTrips);
        EXPECT_TRUE(result.notes.empty());
    }
}

} // namespace
