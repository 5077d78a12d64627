/*
 * Feeds one small faulty source per message key to the lexer and parser and compares the first
 * diagnostic with the exact position and text expected. The same loop then looks the key up in the
 * text catalogue, so a misspelt key fails even where the message itself is right. The keys are
 * gathered in a set as the loop runs, and its size at the end shows whether one was listed twice.
 * Two keys that describe a found token have no row of their own and are looked up last.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compiler_test_util.h"
#include "formats/script/text_catalog.h"

namespace {

// Every message of the lexer and the parser, each once, from a source that a user can write.
TEST(CompilerMessages, EveryLexerAndParserMessage) {
    struct Case {
        const char* key;  // after "editor.script.compile."
        std::string source;
        // Has the form line:column: text, counted from 1. In "int a = 08;" the number starts at
        // the ninth character, hence 1:9. A bad escape is placed at its backslash, one past the
        // opening quote.
        std::string diagnostic;
    };
    // The initialiser takes one level and each minus one more, so 256 of them reach level 257, one
    // past the limit. The text before them has 8 characters, which puts the last minus at column
    // 264.
    const std::string deep = "int x = " + std::string(256, '-') + "1;";
    const Case cases[] = {
        {"unterminated_comment", "/* a", "1:1: unterminated /* comment"},
        {"hex_no_digits", "int a = 0x;", "1:9: a hex number needs digits after 0x"},
        {"hex_too_big", "int a = 0x1FFFFFFFF;", "1:9: the number is too big for 32 bits"},
        {"float_range", "float a = 1e39;", "1:11: the float 1e39 is out of range"},
        {"octal_digit", "int a = 08;", "1:9: bad digit in the octal number 08"},
        {"number_too_big", "int a = 99999999999;", "1:9: the number 99999999999 is too big for 32 bits"},
        {"number_suffix", "int a = 5u;", "1:9: bad suffix on the number 5"},
        {"unterminated_string", "string a = \"x", "1:12: unterminated string"},
        {"escape_x_digits", "string a = \"\\x\";", "1:13: \\x needs hex digits"},
        {"escape_octal_range", "string a = \"\\777\";", "1:13: octal escape out of range"},
        {"escape_unknown", "string a = \"\\e\";", "1:13: unknown escape \\e"},
        {"unexpected_char", "int a = 1 # 2;", "1:11: unexpected character '#'"},
        {"expected_punct", "int a = (1;", "1:11: expected ')' but found ';'"},
        {"expected_name", "int 1;", "1:5: expected a name but found the number 1"},
        {"expected_declaration", "\"x\";",
         "1:1: expected a declaration (a type: int, float, string, object or void) but found a "
         "string"},
        {"function_object_name", "int object.f();", "1:12: a function can't be named object.f"},
        {"expected_body", "void f() x",
         "1:10: expected '{' or ';' after the function's parameters but found 'x'"},
        {"void_variable", "void a;", "1:6: a variable can't be void"},
        {"object_var_init", "int object.a = 1;",
         "1:12: an object variable can't have an initialiser: every object's start at 0"},
        {"array_init", "int a[2] = 1;", "1:5: an array can't have an initialiser"},
        {"array_length_number", "int a[1.5];", "1:7: an array's length must be a number"},
        {"array_length_min", "int a[0];", "1:6: an array's length must be more than 1"},
        {"expected_param_type", "void f(x);", "1:8: expected a parameter's type but found 'x'"},
        {"param_array", "void f(int a[2]);", "1:13: a parameter can't be an array"},
        {"too_deep", deep,
         "1:264: nested too deeply (more than 256 levels of statements and expressions)"},
        {"expected_expression", "int a = );", "1:9: expected an expression but found ')'"},
        {"object_var_in_function", "void f() { int object.a; }",
         "1:16: object variables are declared at the top level, outside functions"},
        {"for_declaration", "void f() { for (int i;;) {} }",
         "1:17: no declarations in a for's first part (declare the variable before the loop)"},
        {"switch_block", "void f() { switch (x) ; }", "1:23: a switch needs a { block }"},
        {"else_without_if", "void f() { else; }", "1:12: 'else' without an 'if'"},
        {"do_while", "void f() { do; }", "1:12: do ... while isn't part of the language (use while)"},
        {"found_end", "int a", "1:6: expected ';' but found the end of the file"},
    };
    std::set<std::string> keys;
    for (const Case& c : cases) {
        const auto parsed = vd::test::parseSource(c.source);
        // Calling front() on an empty list is undefined, so a source that gives no message has to
        // stop the test here.
        ASSERT_FALSE(parsed.diagnostics.empty()) << c.key;
        // Just the first message counts, because the recovery after an error may report more.
        EXPECT_EQ(vd::test::diagnosticLines({parsed.diagnostics.front()}), c.diagnostic) << c.key;
        keys.insert(c.key);
        // The message is the catalogue entry of its key: registering the key again gives the
        // entry that made the text.
        const nox::TextEntry* entry =
            nox::registerText(std::string("editor.script.compile.") + c.key, "not registered");
        EXPECT_NE(entry->text, "not registered") << c.key;
    }
    // A set drops repeats, so a smaller size means that two rows share a key.
    EXPECT_EQ(keys.size(), std::size(cases));
    // The {found} values of strings and numbers have their own keys.
    for (const char* key : {"found_string", "found_number"}) {
        // The loop has already used both texts: "a string" in the expected_declaration row and
        // "the number 1" in the expected_name row.
        EXPECT_NE(nox::registerText(std::string("editor.script.compile.") + key, "not registered")->text,
                  "not registered");
    }
}

} // namespace
