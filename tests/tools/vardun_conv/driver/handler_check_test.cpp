#include "tools/vardun_conv/driver/handler_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/rules_folder.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// What Lua 5.4 registers running the text, with a nox table whose onMapCall records its first
// argument when it is a string; nullopt when lua5.4 is not on this machine. A text lua5.4 doesn't
// load registers nothing.
std::optional<std::set<std::string>> luaRegisters(const std::string& text) {
#ifdef _WIN32
    (void)text;
    return std::nullopt;
#else
    if (std::system("command -v lua5.4 >/dev/null 2>&1") != 0) return std::nullopt;
    vd::test::TempFolder folder("vd_lua_oracle");
    folder.write("prelude.lua",
                 "nox = {onMapCall = function(name) if type(name) == 'string' then io.write(name, '\\0') end end}\n"
                 "local chunk = loadfile(arg[1])\nif chunk then pcall(chunk) end\n");
    const auto script = folder.write("mod.luau", text);
    const std::string command =
        "lua5.4 '" + vd::test::utf8(folder.path() / "prelude.lua") + "' '" + vd::test::utf8(script) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    for (int c; (c = std::fgetc(pipe)) != EOF;) out += static_cast<char>(c);
    pclose(pipe);
    std::set<std::string> names;
    for (size_t start = 0, zero; (zero = out.find('\0', start)) != std::string::npos; start = zero + 1) {
        names.insert(out.substr(start, zero - start));
    }
    return names;
#endif
}

// The forms a registration may take, each with what Luau registers running it. Luau is the
// authority; Lua 5.4 reads comments, long brackets, quoted strings and escapes as Luau does, so
// where a form holds nothing else ("lua" set) the test runs it through lua5.4 as an oracle. Two
// rules are Luau's own: a call whose '(' stands on a later line is "ambiguous syntax" and refuses
// the whole script (Lua 5.4 takes it as a call), and `...` is a string (Lua 5.4 refuses it). The
// scan finds a subset of what Luau registers: exactly that for the plain forms, nothing where it
// can't tell (a name built or held elsewhere), never a name Luau doesn't register.
TEST(CollectMapCallHandlers, FindsWhatLuauRegisters) {
    const struct {
        const char* what;
        std::string text;
        std::set<std::string> luau; // what Luau registers
        std::set<std::string> scan; // what the scan finds
        bool lua;                   // Lua 5.4 does as Luau does
    } cases[] = {
        {"the plain call", "nox.onMapCall(\"VdA\", f)", {"VdA"}, {"VdA"}, true},
        {"single quotes", "nox.onMapCall('VdDead', f)", {"VdDead"}, {"VdDead"}, true},
        {"blanks, tabs and line breaks between the parts", "nox . onMapCall\t(\n\t'VdTab' ,\n f)", {"VdTab"}, {"VdTab"}, true},
        {"a line break before the dot", "nox\n.onMapCall(\"VdDot\")", {"VdDot"}, {"VdDot"}, true},
        {"each quote closes only itself", "nox.onMapCall('it\"s') nox.onMapCall(\"a'b\")", {"it\"s", "a'b"}, {"it\"s", "a'b"}, true},
        {"an empty name", "nox.onMapCall(\"\")", {""}, {""}, true},
        {"in brackets", "local _ = (nox.onMapCall('M'))", {"M"}, {"M"}, true},
        {"after a line comment on the line before", "x = 1 -- note\nnox.onMapCall(\"VdB\", f)", {"VdB"}, {"VdB"}, true},
        {"followed by a comment", "nox.onMapCall(\"VdA\", f) -- a comment", {"VdA"}, {"VdA"}, true},
        {"a line comment", "-- nox.onMapCall(\"VdA\", f)", {}, {}, true},
        {"a line comment ends at CR", "-- c\rnox.onMapCall(\"VdCr\", f)", {"VdCr"}, {"VdCr"}, true},
        {"\"--\" inside a string is no comment", "local s = '--' nox.onMapCall(\"VdC\")", {"VdC"}, {"VdC"}, true},
        {"a block comment", "--[[\nnox.onMapCall(\"VdX\", f)\n]]", {}, {}, true},
        {"a block comment of level 2", "--[==[ ]] nox.onMapCall('X') ]=] ]==] nox.onMapCall('Y')", {"Y"}, {"Y"}, true},
        {"a comment between the parts", "nox --[[ a ]] . --[=[\n]=] onMapCall( -- the name:\n 'VdC')", {"VdC"}, {"VdC"}, true},
        {"\"--[\" that opens no long bracket is a line comment", "--[= nox.onMapCall('A')\nnox.onMapCall('B')", {"B"}, {"B"}, true},
        {"in a double-quoted string", "print(\"nox.onMapCall('VdS', f)\")", {}, {}, true},
        {"in a long string", "s = [[\nnox.onMapCall('VdL', f)\n]] t = [=[ ]] nox.onMapCall('Z') ]=]", {}, {}, true},
        {"after an escaped quote", "s = \"\\\" nox.onMapCall('VdE')\" nox.onMapCall('VdF')", {"VdF"}, {"VdF"}, true},
        {"after an escaped line break", "s = 'a\\\nnox.onMapCall(\"X\")' nox.onMapCall('VdG')", {"VdG"}, {"VdG"}, true},
        {"after \\z", "s = 'a\\z\n  ' nox.onMapCall('VdZ')", {"VdZ"}, {"VdZ"}, true},
        {"a long-bracket name", "nox.onMapCall([==[VdLong]==], f)", {"VdLong"}, {"VdLong"}, true},
        {"a backtick name (Luau)", "nox.onMapCall(`VdTick`, f)", {"VdTick"}, {"VdTick"}, false},
        {"a registration in an interpolation (Luau)", "s = `a{nox.onMapCall('VdIn', f)}b{ {1} }` nox.onMapCall('VdOut')",
         {"VdIn", "VdOut"}, {"VdIn", "VdOut"}, false},
        {"a call after a backtick string holding the call's text (Luau)", "s = `nox.onMapCall('X')` nox.onMapCall('Y')",
         {"Y"}, {"Y"}, false},
        // The '(' on a later line: Luau's ambiguous syntax refuses the script, and every call in it.
        {"a line break before '(' (Luau)", "nox.onMapCall(\"VdA\", f)\nnox.onMapCall\n(\"VdDead\", f)", {}, {}, false},
        {"a line comment before '(' (Luau)", "nox.onMapCall -- x\n(\"VdDead\", f)", {}, {}, false},
        {"a block comment over lines before '(' (Luau)", "nox.onMapCall --[[\n]] (\"VdDead\", f)", {}, {}, false},
        {"a block comment on the line before '('", "nox.onMapCall --[[ x ]] (\"VdDead\", f)", {"VdDead"}, {"VdDead"}, true},
        // Luau counts lines at LF alone: a CR before '(' leaves the call on its line (Lua 5.4
        // has no ambiguous-call rule and calls it too).
        {"a CR alone before '('", "nox.onMapCall\r(\"VdCr\", f) nox.onMapCall('VdB')", {"VdCr", "VdB"}, {"VdCr", "VdB"}, true},
        {"a line comment ended by CR before '('", "nox.onMapCall -- x\r(\"VdCr\", f)", {"VdCr"}, {"VdCr"}, true},
        // Numbers: an exponent sign only after a decimal's 'e'/'E' (Lua 5.4 takes a hex number's
        // exponent at 'p' alone, so reads these hex forms as Luau does).
        {"a hex number ending in E before a comment", "local VD_FLAGS = 0x1E--nox.onMapCall(\"VdDead\", f)\nnox.onMapCall('VdB')",
         {"VdB"}, {"VdB"}, true},
        {"a hex number ending in e, then minus", "x = 0X1e-1 nox.onMapCall('VdA')", {"VdA"}, {"VdA"}, true},
        {"a decimal exponent with a sign", "x = 1e-5 y = 2.5E+3 z = .5e1 nox.onMapCall('VdA')", {"VdA"}, {"VdA"}, true},
        {"a decimal exponent, then a comment", "x = 1E5--nox.onMapCall('X')\nnox.onMapCall('VdA')", {"VdA"}, {"VdA"}, true},
        // Binary numbers and '_' are Luau's (Lua 5.4 refuses them).
        {"binary and '_' (Luau)", "x = 0b1_0 + 0B11 + 1_000.5 + 0x_FF + 1e1_0--nox.onMapCall('X')\nnox.onMapCall('VdA')",
         {"VdA"}, {"VdA"}, false},
        {"a binary number ending in E (Luau: malformed)", "x = 0b1E--nox.onMapCall('X')\nnox.onMapCall('VdA')", {}, {}, false},
        // A zero byte where a token could begin ends Luau's text (Lua 5.4 refuses the byte).
        {"after a zero byte (Luau)", "nox.onMapCall('VdA')\0nox.onMapCall('VdB')"s, {"VdA"}, {"VdA"}, false},
        {"a zero byte ends a line comment (Luau)", "nox.onMapCall('VdA') -- c\0\nnox.onMapCall('VdB')"s, {"VdA"}, {"VdA"},
         false},
        {"a zero byte in a long comment", "nox.onMapCall('VdA') --[[ \0 ]] nox.onMapCall('VdB')"s, {}, {}, false},
        // Scripts that don't load register nothing.
        {"an unfinished string", "nox.onMapCall('VdA', f)\ns = 'abc\nnox.onMapCall('VdB')", {}, {}, true},
        {"an unfinished block comment", "nox.onMapCall('VdA', f) --[[ nox.onMapCall('VdB')", {}, {}, true},
        {"an unfinished long string", "nox.onMapCall('VdA', f) s = [=[ ]]", {}, {}, true},
        {"an invalid long bracket", "nox.onMapCall('VdA', f) s = [= 1", {}, {}, true},
        {"a CR inside a quoted string", "nox.onMapCall('VdA', f) s = 'a\rb'", {}, {}, true},
        {"malformed numbers", "nox.onMapCall('VdA', f) x = 1e--nox.onMapCall('X')", {}, {}, true},
        {"a malformed hex number", "nox.onMapCall('VdA', f) x = 0x", {}, {}, true},
        {"a malformed decimal", "nox.onMapCall('VdA', f) x = 1..2", {}, {}, true},
        {"letters after a number", "nox.onMapCall('VdA', f) x = 12ae-5", {}, {}, true},
        // Escapes: Luau's parser refuses the whole script for a malformed one, as Lua 5.4 does,
        // except that Luau's \u{...} stops at 10FFFF and a backtick string also takes \` and \{.
        {"every valid escape",
         "s = \"\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\\'\" t = '\\x41\\x7e\\0\\65\\255\\2555\\x414\\u{41}\\u{10FFFF}\\u{0}\\u{000000041}\\u{0000000000000041}' nox.onMapCall('VdA')",
         {"VdA"}, {"VdA"}, true},
        {"line breaks after a backslash", "s = 'a\\\r\nb' t = \"a\\\rb\" u = 'a\\z\r\n\t\v\f b' nox.onMapCall('VdA')", {"VdA"},
         {"VdA"}, true},
        {"escapes in backtick strings (Luau)", "s = `\\x41\\u{41}\\{\\`\\'\\\"\\\n` t = `{1}\\65` nox.onMapCall('VdA')", {"VdA"},
         {"VdA"}, false},
        // Luau takes any other escape as the character itself (Lua 5.4 refuses them).
        {"an unknown escape (Luau)", "nox.onMapCall('VdA', f) s = '\\q'", {"VdA"}, {"VdA"}, false},
        {"an unknown escape in the name (Luau)", "nox.onMapCall('Vd\\q', f) nox.onMapCall('VdB')", {"Vdq", "VdB"},
         {"Vdq", "VdB"}, false},
        {"\\X in capitals (Luau)", "nox.onMapCall('VdA', f) s = \"\\X41\"", {"VdA"}, {"VdA"}, false},
        {"\\x with one hex digit", "nox.onMapCall('VdA', f) s = \"\\x4\"", {}, {}, true},
        {"\\x with a letter that isn't hex", "nox.onMapCall('VdA', f) s = '\\x4g'", {}, {}, true},
        {"\\x at the string's end", "nox.onMapCall('VdA', f) s = '\\x'", {}, {}, true},
        {"a decimal escape over 255", "nox.onMapCall('VdA', f) s = '\\256'", {}, {}, true},
        {"\\u without its brace", "nox.onMapCall('VdA', f) s = '\\u41'", {}, {}, true},
        {"\\u{} without digits", "nox.onMapCall('VdA', f) s = '\\u{}'", {}, {}, true},
        {"\\u{ unclosed", "nox.onMapCall('VdA', f) s = '\\u{41'", {}, {}, true},
        {"\\u{ with a letter that isn't hex", "nox.onMapCall('VdA', f) s = '\\u{4g}'", {}, {}, true},
        {"\\` in a quoted string (Luau)", "nox.onMapCall('VdA', f) s = '\\`'", {"VdA"}, {"VdA"}, false},
        {"\\{ in a double-quoted string (Luau)", "nox.onMapCall('VdA', f) s = \"\\{\"", {"VdA"}, {"VdA"}, false},
        {"\\u{...} over 10FFFF (Luau)", "nox.onMapCall('VdA', f) s = '\\u{110000}'", {}, {}, false},
        {"an unknown escape in a backtick string (Luau)", "nox.onMapCall('VdA', f) s = `\\q`", {"VdA"}, {"VdA"}, false},
        {"a malformed escape after an interpolation (Luau)", "nox.onMapCall('VdA', f) s = `{1}\\x`", {}, {}, false},
        // Not the registration.
        {"another table or function", "mynox.onMapCall('A') t.nox.onMapCall('B') nox.onMapCalls('C') nox:onMapCall('D')",
         {}, {}, true},
        {"a field of something else", "nox_x.onMapCall('I') _nox.onMapCall('J') a:b().nox.onMapCall('K')", {}, {}, true},
        // Where the scan can't tell, it finds nothing (Luau may register them).
        {"a call without brackets", "nox.onMapCall 'E'", {"E"}, {}, true},
        {"a built name", "nox.onMapCall('Vd' .. 'Dead', f)", {"VdDead"}, {}, true},
        {"a name with escapes", "nox.onMapCall('Vd\\68e\\x61\\u{64}', f) nox.onMapCall(\"\\u{c548}\\z\n \\t\")",
         {"VdDead", "\xEC\x95\x88\t"}, {"VdDead", "\xEC\x95\x88\t"}, true},
        {"a long-bracket name over lines", "nox.onMapCall([[\nVdL]], f)", {"VdL"}, {}, true},
        {"nox in brackets", "(nox).onMapCall('K')", {"K"}, {}, true},
        {"a name in a variable", "local n = 'VdV'\nnox.onMapCall(n, f)", {"VdV"}, {}, true},
        // Luau reads at most sixteen digits in \u{...}, summed in 32 bits (Lua 5.4 takes any run of
        // leading zeros and refuses a sum past 7FFFFFFF).
        {"\\u{...} of seventeen digits (Luau)", "s = '\\u{00000000000000041}' nox.onMapCall('VdA')", {}, {}, false},
        {"\\u{...} wrapping past 32 bits (Luau)", "nox.onMapCall('\\u{100000041}')", {"A"}, {"A"}, false},
    };
    for (const auto& c : cases) {
        std::set<std::string> names;
        vd::collectMapCallHandlers(c.text, names);
        EXPECT_EQ(names, c.scan) << c.what;
        EXPECT_TRUE(std::includes(c.luau.begin(), c.luau.end(), c.scan.begin(), c.scan.end())) << c.what;
        if (!c.lua) continue;
        if (const auto lua = luaRegisters(c.text)) {
            EXPECT_EQ(*lua, c.luau) << c.what << " (lua5.4)";
        }
    }
}

// The docs' registration examples (rules_folder.md, under needs.tsv): each ```luau block is a
// script; the names on its "-- registers:" line are what it registers.
TEST(CollectMapCallHandlers, TheDocsExamplesRegisterWhatTheySay) {
    const std::string docs = vd::readTextFile(fs::path(VD_SOURCE_DIR) / "docs" / "rules_folder.md");
    for (size_t at = docs.find("```luau\n"); at != std::string::npos; at = docs.find("```luau\n", at + 1)) {
        const size_t begin = at + 8, end = docs.find("```", begin);
        ASSERT_NE(end, std::string::npos);
        const std::string script = docs.substr(begin, end - begin);
        const size_t said = script.find("-- registers:");
        ASSERT_NE(said, std::string::npos) << script;
        std::set<std::string> expected;
        const std::string line = script.substr(said + 13, script.find('\n', said) - said - 13);
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && line[i] == ' ') ++i;
            size_t j = i;
            while (j < line.size() && line[j] != ' ') ++j;
            if (j > i) expected.insert(line.substr(i, j - i));
            i = j;
        }
        std::set<std::string> names;
        vd::collectMapCallHandlers(script, names);
        EXPECT_EQ(names, expected) << script;
        // Lua 5.4 takes the call Luau refuses as ambiguous syntax, refuses the escapes Luau takes,
        // and registers only what it runs: no oracle there.
        if (script.find("Luau refuses") != std::string::npos || script.find("not Luau's run") != std::string::npos) {
            continue;
        }
        if (const auto lua = luaRegisters(script)) {
            EXPECT_EQ(*lua, expected) << script << " (lua5.4)";
        }
    }
    EXPECT_NE(docs.find("```luau\n"), std::string::npos);
}

// Scripts that each end in a plain registration of VdEnd, with what Luau does with them as data:
// whether its compiler loads the script, and the further names it registers. The scan must find
// VdEnd (and those names) exactly where Luau loads the script. LuauToolsAgree below asks Luau's
// own tools the same questions, so a wrong expectation here shows.
struct LuauCase {
    const char* what;
    std::string text; // before the final registration
    bool loads;
    std::set<std::string> more; // the names it registers besides VdEnd, when it loads
};

const std::vector<LuauCase>& luauCases() {
    static const std::vector<LuauCase> cases = {
        // Escapes Luau takes as the character itself.
        {"\\q", "local s = \"\\q\"", true, {}},
        {"\\.", "local s = \"a\\.b\"", true, {}},
        {"a backslash and a blank", "local s = 'a\\ b'", true, {}},
        {"\\{", "local s = \"\\{\"", true, {}},
        {"\\`", "local s = '\\`'", true, {}},
        {"a backslash in a map's path", "local map = \"maps\\skarl\"", true, {}},
        {"a Windows path", "local game = \"C:\\Games\\Vardun\"", true, {}},
        {"unknown escapes in a backtick string", "local s = `\\q\\.\\ \\G`", true, {}},
        {"a backslash before a byte from 0x80", "local s = '\\\xEC\x95\x88'", true, {}},
        {"unknown escapes in the name", "nox.onMapCall('\\V\\d\\q', f)", true, {"Vdq"}},
        {"the escapes Luau defines", "nox.onMapCall(\"\\65\\x42\\u{43}\\u{100000044}\\z\n\t E\", f)", true, {"ABCDE"}},
        // Escapes Luau refuses, and with them the script.
        {"\\x with one hex digit", "local s = \"\\x4\"", false, {}},
        {"\\x without hex digits", "local s = '\\xg1'", false, {}},
        {"\\u without {}", "local s = '\\u41'", false, {}},
        {"\\u{} empty", "local s = '\\u{}'", false, {}},
        {"a decimal escape over 255", "local s = '\\256'", false, {}},
        {"a decimal escape of 999", "local s = \"\\999\"", false, {}},
        {"\\u{} past 10FFFF", "local s = '\\u{110000}'", false, {}},
        {"\\u{} past 10FFFF in 32 bits", "local s = '\\u{FFFFFFFF}'", false, {}},
        {"\\u{} of seventeen digits", "local s = '\\u{00000000000000041}'", false, {}},
        {"a backslash before a zero byte", "local s = 'a\\\0b'"s, false, {}},
        {"a malformed escape in a backtick string", "local s = `a\\x`", false, {}},
        // Bytes outside strings and comments.
        {"a no-break space indenting a line", "do\n\xC2\xA0\xC2\xA0local x = 1\nend", false, {}},
        {"a no-break space in a string and a comment", "local s = '\xC2\xA0' -- \xC2\xA0", true, {}},
        {"a Korean local name", "local \xEC\x9D\xB4\xEB\xA6\x84 = 1", false, {}},
        {"an accented local name", "local caf\xC3\xA9 = 1", false, {}},
        {"Korean in a string", "local s = \"\xEC\x9D\xB4\xEB\xA6\x84\"", true, {}},
        {"U+FEFF inside", "local x = 1\n\xEF\xBB\xBF", false, {}},
        {"typographic quotes", "print(\xE2\x80\x9CVdX\xE2\x80\x9D)", false, {}},
        {"a byte that isn't UTF-8", "local x = 1 \xFF", false, {}},
        {"a byte-order mark at the start", "\xEF\xBB\xBFlocal x = 1", false, {}},
        {"a control byte", "local x = 1 \x01", false, {}},
        {"DEL", "local x = 1 \x7F", false, {}},
        {"'$'", "local x = 1 $", false, {}},
        {"'!'", "local x = !1", false, {}},
        {"a backslash", "local x = 1 \\", false, {}},
        {"'~' alone", "local x = ~1", false, {}},
        {"'~=', '?', '|', '&' and '@'", "@native local function g(a: number?, b: (string | number) & any) return a ~= b end",
         true, {}},
        {"vertical tab and form feed", "local x = 1\v\flocal y = x", true, {}},
        // Names.
        {"a name with '#'", "nox.onMapCall(\"#Hash\", f)", true, {"#Hash"}},
        {"a name with blanks and a tab", "nox.onMapCall(' Vd\\tX ', f)", true, {" Vd\tX "}},
    };
    return cases;
}

std::string luauScript(const LuauCase& c) { return c.text + "\nnox.onMapCall(\"VdEnd\", f)\n"; }

TEST(CollectMapCallHandlers, TakesScriptsAsLuauTakesThem) {
    for (const LuauCase& c : luauCases()) {
        std::set<std::string> expected;
        if (c.loads) {
            expected = c.more;
            expected.insert("VdEnd");
        }
        std::set<std::string> names;
        vd::collectMapCallHandlers(luauScript(c), names);
        EXPECT_EQ(names, expected) << c.what;
    }
}

#ifndef _WIN32
// The folder of Luau's command-line tools: $VD_LUAU_TOOLS, else ../shared/tools/luau beside the
// source tree; none when its luau-compile isn't there.
std::optional<fs::path> luauTools() {
    const char* given = std::getenv("VD_LUAU_TOOLS");
    const fs::path folder = given != nullptr && *given != '\0' ? fs::path(given)
                                                              : fs::path(VD_SOURCE_DIR) / ".." / "shared" / "tools" / "luau";
    std::error_code error;
    if (!fs::is_regular_file(folder / "luau-compile", error)) return std::nullopt;
    return folder;
}

// Runs the command; its standard output, and whether it exited 0.
std::pair<std::string, bool> run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {"", false};
    std::string out;
    for (int c; (c = std::fgetc(pipe)) != EOF;) out += static_cast<char>(c);
    return {out, pclose(pipe) == 0};
}
#endif

// Luau's compiler loads each script of the table exactly where the table says, and Luau, running
// it with a nox table whose onMapCall prints its name, registers exactly the table's names.
TEST(CollectMapCallHandlers, LuauToolsAgree) {
#ifdef _WIN32
    GTEST_SKIP() << "Luau's tools run on Linux only";
#else
    const std::optional<fs::path> tools = luauTools();
    if (!tools) {
        GTEST_SKIP() << "Luau's tools are not at $VD_LUAU_TOOLS or ../shared/tools/luau: the table's expectations are "
                        "not checked against Luau";
    }
    vd::test::TempFolder folder("vd_luau_table");
    const std::string compiler = "'" + vd::test::utf8(*tools / "luau-compile") + "'";
    const std::string interpreter = "'" + vd::test::utf8(*tools / "luau") + "'";
    int number = 0;
    for (const LuauCase& c : luauCases()) {
        const std::string name = "case" + std::to_string(++number) + ".luau";
        const fs::path script = folder.write(name, luauScript(c));
        const auto [compiled, loads] = run(compiler + " '" + vd::test::utf8(script) + "' >/dev/null 2>&1");
        EXPECT_EQ(loads, c.loads) << c.what << ": luau-compile " << (loads ? "loads" : "refuses") << " it";
        if (!c.loads) continue;
        const fs::path runnable = folder.write(
            "run" + name, "nox = {onMapCall = function(name) print(name) end}\n" + luauScript(c));
        const auto [out, ran] = run(interpreter + " '" + vd::test::utf8(runnable) + "' 2>&1");
        EXPECT_TRUE(ran) << c.what << ": " << out;
        std::set<std::string> registered;
        for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
            registered.insert(out.substr(start, end - start));
        }
        std::set<std::string> expected = c.more;
        expected.insert("VdEnd");
        EXPECT_EQ(registered, expected) << c.what;
    }
#endif
}

TEST(ScanMapCallHandlers, EveryLuauFileBelowServer) {
    vd::test::TempFolder folder("vd_handlers");
    const auto mod = folder.makeFolder("mod");
    EXPECT_TRUE(vd::scanMapCallHandlers(mod).empty()); // no server folder
    folder.write("mod/server/a.luau", "nox.onMapCall(\"Top\", f)\n");
    // Luau's compiler refuses a script that begins with a byte-order mark: it registers nothing.
    folder.write("mod/server/bom.luau", "\xEF\xBB\xBFnox.onMapCall(\"Bom\", f)\n");
    folder.write("mod/server/x/y/z/deep.luau", "nox.onMapCall(\"Deep\", f)\n");
    folder.write("mod/server/other.lua", "nox.onMapCall(\"NotLuau\", f)\n");
    folder.write("mod/server/UPPER.LUAU", "nox.onMapCall(\"Upper\", f)\n");
    folder.write("mod/client/c.luau", "nox.onMapCall(\"Client\", f)\n");
    EXPECT_EQ(vd::scanMapCallHandlers(mod), (std::set<std::string>{"Deep", "Top"}));
    folder.write("mod2/server", "a file");
    EXPECT_TRUE(vd::scanMapCallHandlers(folder.path() / "mod2").empty());
}

TEST(CheckMapCallHandlers, NeedsAndHandlers) {
    vd::Rules rules;
    rules.needs["VdInterimHandled"] = {"G1", true, ""};
    rules.needs["VdInterimMissing"] = {"G2", true, ""};
    rules.needs["VdMissingWay"] = {"G3", false, ""};
    const std::map<std::string, uint64_t> called = {
        {"VdHandled", 2}, {"VdNoHandler", 1}, {"VdMissingWay", 4}, {"VdAnother", 1}, {"VdInterimMissing", 1}};
    const std::set<std::string> handled = {"VdHandled", "VdInterimHandled"};
    const vd::HandlerCheck check = vd::checkMapCallHandlers(called, handled, rules);
    EXPECT_EQ(check.withoutHandler, (std::vector<std::string>{"VdAnother", "VdNoHandler"}));
    EXPECT_EQ(check.withoutInterim, std::vector<std::string>{"VdInterimMissing"});
    const vd::HandlerCheck none = vd::checkMapCallHandlers(called, {}, rules);
    EXPECT_EQ(none.withoutHandler, (std::vector<std::string>{"VdAnother", "VdHandled", "VdNoHandler"}));
    EXPECT_EQ(none.withoutInterim, (std::vector<std::string>{"VdInterimHandled", "VdInterimMissing"}));
}

} // namespace
