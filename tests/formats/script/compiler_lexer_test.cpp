/*
 * Runs short sources through the lexer and compares the tokens, diagnostics and compile flags it
 * gives with expected text. The lex helper gathers the three results of one run, and printTokens
 * turns the tokens into lines, so that a table row can state a whole outcome as strings. The
 * remaining tests check what that text does not show: source offsets, exact float bits and the
 * flags. Throughout, bad input is expected to give a diagnostic and still a token list closed by
 * an End token.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "compiler_test_util.h"
#include "formats/script/lexer.h"

namespace {

using namespace std::string_literals;
using nox::script::CompileFlag;
using nox::script::Diagnostic;
using nox::script::Lexer;
using nox::script::Token;
using nox::script::TokenKind;

// Owns all results of one run, so they can be inspected after the lexer itself is gone.
struct Lexed {
    std::vector<Token> tokens;
    std::vector<Diagnostic> diagnostics;
    std::vector<CompileFlag> flags;
};

Lexed lex(std::string_view source) {
    Lexed lexed;
    // Diagnostics go into the list handed over here, while the flags are filled by tokenize; both
    // are complete only once tokenize has returned.
    Lexer lexer(source, lexed.diagnostics);
    lexed.tokens = lexer.tokenize(lexed.flags);
    return lexed;
}

// One token per line: kind, text (with the value of a number), position.
std::string printTokens(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        if (!out.empty()) out += '\n';
        switch (t.kind) {
        case TokenKind::End: out += "end"; break;
        case TokenKind::Identifier: out += "id " + t.text; break;
        case TokenKind::Int: out += "int " + t.text + "=" + std::to_string(t.intValue); break;
        case TokenKind::Float: {
            char buffer[64];
            // %g shows six significant digits, enough for the table but too coarse to notice an
            // error in the last bit; OffsetsAndValues compares the bits for that.
            std::snprintf(buffer, sizeof buffer, "float %s=%g", t.text.c_str(),
                          static_cast<double>(t.floatValue));
            out += buffer;
            break;
        }
        // Appending the std::string keeps embedded zero bytes, which the rows with \400 and \xg
        // rely on.
        case TokenKind::String: out += "str \"" + t.text + "\""; break;
        case TokenKind::Punct: out += "punct " + t.text; break;
        }
        out += " @" + std::to_string(t.line) + ":" + std::to_string(t.column);
    }
    return out;
}

TEST(Lexer, SourceToTokensAndDiagnostics) {
    // The fields are std::string rather than const char* because some expected texts contain a
    // zero byte; those rows use the s suffix so that the literal is not cut there.
    struct Case {
        std::string source;
        std::string tokens;
        std::string diagnostics;
    };
    // Columns count bytes: a tab is one column, and the two bytes of the accented letter in
    // "caf\xC3\xA9" put the end at column 8. A refused number still yields a token, with value 0
    // when it is too big, or with the digits read before the bad one: 0189 gives 01, which is 1. A
    // \x escape takes at most two digits, so \x414 is the letter A followed by 4.
    const Case cases[] = {
        {"", "end @1:1", ""},
        {"  // only a comment\n/* and a block */ ", "end @2:19", ""},
        {"a\n\tb", "id a @1:1\nid b @2:2\nend @2:3", ""},
        {"_x1 y_2", "id _x1 @1:1\nid y_2 @1:5\nend @1:8", ""},
        // Integers: hexadecimal, octal, decimal.
        {"0xFFFFFFFF", "int 0xFFFFFFFF=4294967295 @1:1\nend @1:11", ""},
        {"0x100000000", "int 0x100000000=0 @1:1\nend @1:12",
         "1:1: the number is too big for 32 bits"},
        {"0x1F 0Xab", "int 0x1F=31 @1:1\nint 0xab=171 @1:6\nend @1:10", ""},
        {"4294967295 4294967296",
         "int 4294967295=4294967295 @1:1\nint 4294967296=0 @1:12\nend @1:22",
         "1:12: the number 4294967296 is too big for 32 bits"},
        {"010 0 0.5", "int 010=8 @1:1\nint 0=0 @1:5\nfloat 0.5=0.5 @1:7\nend @1:10", ""},
        {"09", "int 09=0 @1:1\nend @1:3", "1:1: bad digit in the octal number 09"},
        {"0189", "int 0189=1 @1:1\nend @1:5", "1:1: bad digit in the octal number 0189"},
        // Floats.
        {"1. .5 1e+5 2E-1 1e5", "float 1.=1 @1:1\nfloat .5=0.5 @1:4\nfloat 1e+5=100000 @1:7\n"
                               "float 2E-1=0.2 @1:12\nfloat 1e5=100000 @1:17\nend @1:20", ""},
        {"1e39", "float 1e39=0 @1:1\nend @1:5", "1:1: the float 1e39 is out of range"},
        // Refused suffixes belong to no token.
        {"12abc x", "int 12=12 @1:1\nid x @1:7\nend @1:8", "1:1: bad suffix on the number 12"},
        {"1.5f", "float 1.5=1.5 @1:1\nend @1:5", "1:1: bad suffix on the number 1.5"},
        {"1e", "int 1=1 @1:1\nend @1:3", "1:1: bad suffix on the number 1"},
        {"0xg", "int 0x=0 @1:1\nend @1:4",
         "1:1: a hex number needs digits after 0x\n1:1: bad suffix on the number 0x"},
        // Strings and escapes.
        {R"("a\qb")", "str \"ab\" @1:1\nend @1:7", "1:3: unknown escape \\q"},
        {R"("\x414")", "str \"A4\" @1:1\nend @1:8", ""},
        {R"("\101\7z")", "str \"A\az\" @1:1\nend @1:10", ""},
        {R"("\400")", "str \"\0\" @1:1\nend @1:7"s, "1:2: octal escape out of range"},
        {R"("\xg")", "str \"\0g\" @1:1\nend @1:6"s, "1:2: \\x needs hex digits"},
        {R"("\"\'\?\\")", "str \"\"'?\\\" @1:1\nend @1:11", ""},
        {"\"ab\ncd", "str \"ab\" @1:1\nid cd @2:1\nend @2:3", "1:1: unterminated string"},
        {"\"ab\\", "str \"ab\" @1:1\nend @1:5", "1:1: unterminated string"},
        {"\"caf\xC3\xA9\"", "str \"caf\xC3\xA9\" @1:1\nend @1:8", ""},
        // Comments.
        {"/* a", "end @1:5", "1:1: unterminated /* comment"},
        {"x /* a */ y", "id x @1:1\nid y @1:11\nend @1:12", ""},
        // Operators: longest match first; no ++, --, ->, ?:
        {"a<<=b", "id a @1:1\npunct <<= @1:2\nid b @1:5\nend @1:6", ""},
        {"a<<b", "id a @1:1\npunct << @1:2\nid b @1:4\nend @1:5", ""},
        {"a++", "id a @1:1\npunct + @1:2\npunct + @1:3\nend @1:4", ""},
        {"a->b", "id a @1:1\npunct - @1:2\npunct > @1:3\nid b @1:4\nend @1:5", ""},
        {"a ? b", "id a @1:1\npunct ? @1:3\nid b @1:5\nend @1:6", "1:3: unexpected character '?'"},
        {std::string("\xC3"), "punct ? @1:1\nend @1:2", "1:1: unexpected character '\\xC3'"},
        {"\x01", "punct ? @1:1\nend @1:2", "1:1: unexpected character '\\x01'"},
        {"#$@`'\\", "punct ? @1:1\npunct ? @1:2\npunct ? @1:3\npunct ? @1:4\npunct ? @1:5\n"
                    "punct ? @1:6\nend @1:7",
         "1:1: unexpected character '#'\n1:2: unexpected character '$'\n"
         "1:3: unexpected character '@'\n1:4: unexpected character '`'\n"
         "1:5: unexpected character '''\n1:6: unexpected character '\\'"},
    };
    for (const Case& c : cases) {
        const Lexed lexed = lex(c.source);
        EXPECT_EQ(printTokens(lexed.tokens), c.tokens) << c.source;
        // The diagnostics are compared on every row, so an empty expected string also proves that
        // valid input raises none.
        EXPECT_EQ(vd::test::diagnosticLines(lexed.diagnostics), c.diagnostics) << c.source;
    }
}

TEST(Lexer, EveryPunctuationToken) {
    // Single spaces separate the tokens because the test rebuilds this string from them. If <<=
    // were split into << and =, the rebuilt text would gain a space and the comparison would fail.
    const std::string source =
        "<<= >>= << >> <= >= == != && || += -= *= /= %= &= |= ^= + - * / % & | ^ ! ~ = < > ( ) "
        "[ ] { } , ; : .";
    const Lexed lexed = lex(source);
    EXPECT_TRUE(lexed.diagnostics.empty());
    std::string joined;
    for (const Token& t : lexed.tokens) {
        if (t.kind == TokenKind::End) break;
        EXPECT_EQ(t.kind, TokenKind::Punct);
        joined += (joined.empty() ? "" : " ") + t.text;
    }
    EXPECT_EQ(joined, source);
}

TEST(Lexer, OffsetsAndValues) {
    const Lexed lexed = lex("x = 12abc + 1.5;");
    // The seven tokens are x, =, 12, +, 1.5, the semicolon and End; the count must hold before the
    // fixed indices below are used.
    ASSERT_EQ(lexed.tokens.size(), 7u);
    const Token& number = lexed.tokens[2];
    // Offsets start at 0 and the end is exclusive: 12abc fills bytes 4 to 8, giving 4 and 9,
    // although the token's text is only 12.
    EXPECT_EQ(number.begin, 4u);
    EXPECT_EQ(number.end, 9u);  // the refused suffix belongs to the literal's span
    EXPECT_EQ(lexed.tokens[4].floatValue, 1.5f);
    EXPECT_EQ(lexed.tokens[4].begin, 12u);
    EXPECT_EQ(lexed.tokens[4].end, 15u);
    const Token& end = lexed.tokens.back();
    EXPECT_EQ(end.kind, TokenKind::End);
    // End is an empty span at the source length, 16 here.
    EXPECT_EQ(end.begin, 16u);
    EXPECT_EQ(end.end, 16u);
    // Floats take the nearest 32-bit value.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(lex("0.1").tokens[0].floatValue), 0x3DCCCCCDu);
}

TEST(Lexer, CrlfSourcesCountTheCarriageReturnAsAColumn) {
    const Lexed lexed = lex("a\r\n  b \"s\r\n/* x\r\n */ c");
    EXPECT_EQ(printTokens(lexed.tokens),
              "id a @1:1\nid b @2:3\nstr \"s\r\" @2:5\nid c @4:5\nend @4:6");
    EXPECT_EQ(vd::test::diagnosticLines(lexed.diagnostics), "2:5: unterminated string");
    // Here the carriage return must not end up in the flag's name, or a lookup by name would miss
    // it in CRLF sources.
    const Lexed flagged = lex("//@raw_object_vars\r\nint x;");
    ASSERT_EQ(flagged.flags.size(), 1u);
    EXPECT_EQ(flagged.flags[0].name, "raw_object_vars");
}

TEST(Lexer, CompileFlags) {
    // A flag needs //@ at the very start of a line comment, though code or a tab may come before
    // it. The text is trimmed at both ends but keeps inner spaces, as in "source_version 2". A
    // bare //@ gives no flag, while one followed only by spaces gives a flag with an empty name.
    const Lexed lexed = lex(
        "x = 1; //@raw_object_vars  \t\n"
        "//@ source_version 2\n"
        "//@\n"
        "//@   \n"
        "/* //@in_block */ \"//@in_string\"\n"
        "// //@not_at_start\n"
        "\t//@ignore_object_type");
    std::string flags;
    for (const CompileFlag& flag : lexed.flags) {
        // The position is that of the first slash: column 8 behind "x = 1; " and column 2 behind
        // the tab.
        flags += "[" + flag.name + "]@" + std::to_string(flag.line) + ":" +
                 std::to_string(flag.column) + " ";
    }
    EXPECT_EQ(flags, "[raw_object_vars]@1:8 [source_version 2]@2:1 []@4:1 "
                     "[ignore_object_type]@7:2 ");
    EXPECT_TRUE(lexed.diagnostics.empty());
}

} // namespace
