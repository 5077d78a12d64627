// Source to diagnostics: every message of code generation, the warnings and the compile entry
// that a user can meet, each from a small source, at its position, as its catalogue entry.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compiler_codegen_util.h"
#include "formats/script/text_catalog.h"
#include "formats/script/value_sets.h"

namespace {

// Each value is a bit of its own, so a row can join them, as Checks | ObjectVars does where a
// check concerns object variables.
enum Setup : unsigned { Plain = 0, Checks = 1, ObjectVars = 2, MapNames = 4, Legacy = 8 };

// A row holds the smallest source that brings out one message, together with the switches it
// depends on.
struct Case {
    // An empty key marks a text that has no catalogue entry to look up.
    const char* key;  // after "editor.script.compile."
    std::string source;
    // Must equal one whole line of the output. Lines and columns count from 1, and a text without
    // "warning: " behind the position is an error.
    std::string diagnostic;  // "line:column: [warning: ]text", one of the compile's
    // Comes last and has a default, so rows that need no switch can leave it out.
    unsigned setup = Plain;
};

// Turns the bits into compile options, so that a row's behaviour depends on its own setup and on
// nothing left over from an earlier row.
nox::script::CompileResult compileWith(const std::string& source, unsigned setup) {
    // The options hold the addresses of this set and of the name list below. As statics both are
    // built once and outlive every call.
    static const nox::script::ValueSets sets = nox::script::makeValueSets({});
    static const std::vector<std::string> mapNames = {"Named"};
    nox::script::CompileOptions options;
    // The check set is off by default, so a row whose message comes from it has to ask for it.
    options.checks = (setup & Checks) != 0;
    options.valueSets = &sets;
    options.allowObjectVars = (setup & ObjectVars) != 0;
    options.legacySource = (setup & Legacy) != 0;
    // Set only on request, since a compile without the list can't tell whether the map calls a
    // function. With it, Named is the only function the map calls, so lonely in the Warnings table
    // counts as unused.
    if (setup & MapNames) options.mapCalledFunctions = &mapNames;
    return nox::script::compile(source, options);
}

// Asks that each row's message is among the diagnostics, not that it is the only one. A small
// source may bring other messages along, such as the ones about unread variables; exact lists are
// left to the last two tests.
void expectMessages(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const auto result = compileWith(c.source, c.setup);
        // All diagnostics are joined into one text with a line each, which serves for the search
        // and is printed in full when a row fails.
        const std::string all = vd::test::diagnosticLines(result.diagnostics);
        // The line breaks around both texts force a match of a whole line. Without them "1:12: no
        // function named g" would also be found inside "11:12: no function named g" or before a
        // longer name.
        EXPECT_NE(("\n" + all + "\n").find("\n" + c.diagnostic + "\n"), std::string::npos)
            << c.key << "\n  source: " << c.source << "\n  got:\n" << all;
        // An error means no script; warnings alone leave it.
        const bool error = c.diagnostic.find(": warning: ") == std::string::npos;
        // A warning row asserts nothing about the script, because the row names one diagnostic and
        // the compile may hold others.
        if (error) {
            EXPECT_FALSE(result.script) << c.key;
        }
        if (c.key[0] != '\0') {
            // The second argument is a marker: getting it back means that the key had no text of
            // its own, so a mistyped or removed key fails here even when the message itself
            // matches.
            const nox::TextEntry* entry = nox::registerText(
                std::string("editor.script.compile.") + c.key, "not registered");
            EXPECT_NE(entry->text, "not registered") << c.key;
        }
    }
}

// Covers clashes of names, declarations that disagree, and the size limits. For a clash the
// position is that of the later declaration: int g; followed by float g; on the next line reports
// 2:7, the second g.
TEST(CompilerCodegenMessages, ProgramAndNames) {
    // The longest name that is allowed; the row that appends an x makes 1024 bytes, one too many.
    const std::string many(1023, 'n');
    // The size rows add up words, and the four built-in globals count too: int a[4194301] makes
    // 4194301 + 4 = 4194305, one above the limit for a function. Five arrays of 4000000 make
    // 20000004 with those four, above the limit for the whole script, while four of them would
    // make 16000004 and fit. In the NUL rows the C++ text holds a backslash and a 0, so the byte
    // comes from the script's own escape.
    expectMessages({
        {"function_mismatch", "void f(object a);\nvoid f(int a) {}",
         "2:6: the function f doesn't match its earlier declaration"},
        {"function_twice", "void f() {}\nvoid f() {}", "2:6: the function f is defined twice"},
        {"function_global", "void GLOBAL() { x = 1; }",
         "1:6: GLOBAL is the name of the script's own first two functions"},
        {"function_name_length", "void \"\"() {}", "1:6: a function's name must be 1 to 1023 bytes"},
        {"function_name_length", "void \"" + many + "x\"() {}",
         "1:6: a function's name must be 1 to 1023 bytes"},
        {"function_name_nul", "void \"a\\0b\"() {}",
         "1:6: a function's name can't hold a NUL byte (the script file would cut it there)"},
        {"name_builtin", "int PrintToAll;", "1:5: 'PrintToAll' is a builtin's name"},
        {"name_builtin", "void Wall() {}", "1:6: 'Wall' is a builtin's name"},
        {"name_function", "void f() {}\nint f;", "2:5: 'f' is a function's name"},
        {"name_language", "int self;", "1:5: 'self' is a name of the language"},
        {"name_language", "void f() { int TRUE; }", "1:16: 'TRUE' is a name of the language"},
        {"name_global", "int g;\nvoid f() { int g; }", "2:16: 'g' is already a global variable"},
        {"name_local", "void f() { int a; { int a; } }",
         "1:25: 'a' is already declared in this function"},
        {"name_local", "void f(int a) { int a; }", "1:21: 'a' is already declared in this function"},
        {"global_redeclared", "int g;\nfloat g;",
         "2:7: the global g is declared again with another type"},
        {"global_two_inits", "int g = 1;\nint g = 2;", "2:5: the global g has two initialisers"},
        {"init_type", "int g = 1.5;", "1:9: can't initialise the int g with a float"},
        {"init_type", "void f() { string s = 1; }", "1:23: can't initialise the string s with a int"},
        {"object_var_twice", "int object.a;\nint object.a;", "2:12: object.a is declared twice",
         ObjectVars},
        {"object_vars_core_only", "int object.a;",
         "1:12: warning: object variables work only in Orvane: GAME.EXE never gives objects their "
         "storage, so a script that reads or writes one crashes the game there "
         "(docs/original_bugs.md)",
         ObjectVars},
        {"no_label", "void f() { goto away; }", "1:12: no label away in f"},
        {"declared_not_defined", "void g();", "1:6: the function g is declared but never defined"},
        {"string_nul", "void f() { PrintToAll(\"a\\0b\"); }",
         "1:23: a string can't hold a NUL byte (the script file would cut it there)"},
        {"locals_too_big", "void f() { int big[4194304]; int more; }",
         "1:34: more doesn't fit: the variables of one function take at most 4194304 words, and "
         "these would take 4194305"},
        {"script_locals_too_big", "int a[4000000]; int b[4000000]; int c[4000000]; int d[4000000]; "
         "int e[4000000];",
         "1:69: e doesn't fit: the variables of all functions take at most 16777216 words, and "
         "these would take 20000004"},
        {"locals_too_big", "int a[4194301];",
         "1:5: a doesn't fit: the variables of one function take at most 4194304 words, and "
         "these would take 4194305"},
        {"unknown_flag", "//@source_version 3\n", "1:1: warning: unknown compile flag //@source_version 3"},
    });
}

// Pins where control statements are allowed and what a return or a case may carry.
TEST(CompilerCodegenMessages, Statements) {
    // A switch takes break but not continue, so a continue in a switch without a loop around it is
    // an error. A case belongs to the switch's own block and not to a block nested in it. For
    // duplicates the second one is marked: in default: default: that is column 39. A return with a
    // wrong type is reported at its value, but one that must or can't have a value at the return
    // itself.
    expectMessages({
        {"case_outside_switch", "void f(int a) { switch (a) { case 1: { case 2: } } }",
         "1:40: case outside a switch's own block"},
        {"case_outside_switch", "void f() { default: }", "1:12: default outside a switch's own block"},
        {"break_outside", "void f() { break; }", "1:12: break outside a loop or switch"},
        {"continue_outside", "void f(int a) { switch (a) { case 1: continue; } }",
         "1:38: continue outside a loop"},
        {"void_returns", "void f() { return 1; }", "1:12: the void function f can't return a value"},
        {"return_type", "int f() { return 1.5; }", "1:18: the function f returns int, not float"},
        {"must_return", "int f() { return; }", "1:11: the function f must return a int"},
        {"label_twice", "void f() { a: a: goto a; }", "1:15: the label a is defined twice"},
        {"switch_type", "void f() { switch (1.5) { } }",
         "1:20: a switch's value must be an int, not a float"},
        {"switch_two_defaults", "void f(int a) { switch (a) { default: default: } }",
         "1:39: a switch with two defaults"},
        {"case_type", "void f(int a) { switch (a) { case 1.5: } }",
         "1:35: the case is a float, the switch's value a int"},
    });
}

// The rows for object variables need their bit even where the message is about a use, because with
// the feature off the declaration is already an error.
TEST(CompilerCodegenMessages, Expressions) {
    // A type mismatch between two sides is reported at the operator: in 1 + 2.0 that is the + in
    // column 22, and in x = 1.5 the = in column 21. A wrong index is reported at the index
    // instead, and indexing a call's result at the bracket. With object variables off, the
    // declaration gets the long explanation and the use behind it a short message that points back
    // to it. Both a builtin's result and a += on a string count as built strings.
    expectMessages({
        {"no_variable", "void f() { x = 1; }", "1:12: no variable named x"},
        {"no_variable", "void f() { int a = x[1]; }", "1:20: no variable named x"},
        {"array_unindexed", "int g[2]; void f() { int a = g; }", "1:30: the array g must be indexed"},
        {"assign_read_only", "void f() { true = 0; }", "1:12: can't assign to true"},
        {"assign_target", "void f() { 1 = 2; }",
         "1:12: can only assign to a variable or an array element"},
        {"assign_type", "void f() { int x; x = 1.5; }", "1:21: can't assign a float to the int x"},
        {"operator_type", "void f() { string s = \"a\" - \"b\"; }", "1:27: '-' doesn't work on strings"},
        {"operand_types", "void f() { int a = 1 + 2.0; }",
         "1:22: the operands of '+' are a int and a float"},
        {"not_array", "void f() { int x; int y = x[0]; }", "1:27: x isn't an array"},
        {"index_non_array", "int r() { return 1; } void f() { int y = r()[0]; }",
         "1:45: only an array variable can be indexed"},
        {"index_type", "int g[2]; void f() { int a = g[1.5]; }",
         "1:32: an array index must be an int, not a float"},
        {"builtin_needs_call", "void f() { int a = Random; }",
         "1:20: the builtin Random needs ( ) to be called"},
        {"no_variable_or_function", "void f() { int a = nothing; }",
         "1:20: no variable or function named nothing"},
        {"unary_plus", "void f() { string s = +\"a\"; }", "1:23: unary + needs an int or a float"},
        {"negate_type", "void f() { string s = -\"a\"; }", "1:23: can't negate a string"},
        {"unary_type", "void f() { int a = !1.5; }", "1:20: '!' needs an int, not a float"},
        {"condition_type", "void f() { if (1.5) {} }", "1:16: if's condition must be an int, not a float"},
        {"condition_type", "void f() { while (\"s\") {} }",
         "1:19: while's condition must be an int, not a string"},
        {"no_object_var", "void f() { int a = object.x; }",
         "1:20: no object variable object.x (declare it at the top level: int object.x;)",
         ObjectVars},
        {"object_var_in_global", "int object.x; int g = object.x;",
         "1:23: object.x in a global's initialiser: GLOBAL runs with no object", ObjectVars},
        {"object_vars_off_first", "int object.x;",
         "1:12: object.x: object variables are a Orvane-only feature and are off. The original "
         "game never gives objects their storage and crashes on a script that uses them, so a map "
         "with them needs a Orvane server. To allow them: in the map editor, Editor Settings > "
         "\"Allow Orvane-only script features (object variables)\"; with brenquist, "
         "--allow-object-vars"},
        {"object_vars_off", "int object.x; void f() { int a = object.x; }",
         "1:34: object.x: object variables are off (a Orvane-only feature; the first error says "
         "how to allow them)"},
        {"built_string_global", "string g; void f() { g = IntToString(1); }",
         "1:24: warning: a built string kept in the global g: the game drops it at the end of the "
         "next handler and gives its id to the next string made, so g then reads another string "
         "(OB-201)",
         Checks},
        {"built_string_global", "string object.s; void f() { object.s += \"x\"; }",
         "1:38: warning: a built string kept in the object variable object.s: the game drops it at "
         "the end of the next handler and gives its id to the next string made, so object.s then "
         "reads another string (OB-201)",
         Checks | ObjectVars},
        {"function_as_value", "void g() {} void f() { int a = g; }",
         "1:32: the function g is used as a value (only a builtin's function argument takes one)"},
    });
}

// Covers the lookup of the called name, the count and types of arguments, and the rules for
// callbacks, assert and Wait.
TEST(CompilerCodegenMessages, Calls) {
    // A quoted name is looked up among the script's functions only, so "PrintToAll"("x") finds
    // nothing although the builtin exists. The timer rows compare a callback's parameters with
    // what the timer gives it: FrameTimerWithArg gives one and FrameTimer none, so the mismatches
    // are 0 against 1, 2 against 1, and 1 or 2 against 0, each with its own wording. Wait is
    // accepted by the name and form of the function around it, which is why its argument rows use
    // TestA and the refusal uses f.
    expectMessages({
        {"nox_builtin", "void f() { LuauCall(\"a\"); LuauCall(\"b\"); }",
         "1:12: warning: LuauCall is a Orvane builtin: it calls the Luau mod that hosts the game "
         "(nox.onMapCall), for maps made for a Orvane mod; the original game crashes on it"},
        {"variable_not_function", "void f() { int a; a(); }", "1:19: a is a variable, not a function"},
        {"no_function", "void f() { g(); }", "1:12: no function named g"},
        {"no_function", "void f() { \"PrintToAll\"(\"x\"); }", "1:12: no function named PrintToAll"},
        {"arg_count", "void g(int a) {} void f() { g(); }", "1:29: g takes 1 argument, not 0"},
        {"arg_count", "void f() { PrintToAll(\"a\", \"b\"); }", "1:12: PrintToAll takes 1 argument, not 2"},
        {"arg_count", "void g(int a, int b) {} void f() { g(1, 2, 3); }",
         "1:36: g takes 2 arguments, not 3"},
        {"arg_count", "void f() { int a = __bits(); }", "1:20: __bits takes 1 argument, not 0"},
        {"arg_count_range", "void f() { LuauCall(); }", "1:12: LuauCall takes 1 to 5 arguments, not 0"},
        {"arg_type", "void f() { PrintToAll(1); }", "1:23: PrintToAll's argument 1 is a string, not a int"},
        {"arg_type", "void f() { int a = __bits(1); }", "1:27: __bits's argument 1 is a float, not a int"},
        {"arg_type_function", "void f() { int a = SecondTimer(1, 2); }",
         "1:35: SecondTimer's argument 2 is a function (a function's name), not a int"},
        {"no_value", "void f() { int a = PrintToAll(\"x\"); }", "1:20: PrintToAll doesn't return a value"},
        {"no_function_quoted", "void f() { int a = SecondTimer(1, \"nope\"); }",
         "1:35: no function named \"nope\""},
        {"callback_returns", "int cb() { return 1; } void f() { int a = SecondTimer(1, cb); }",
         "1:58: warning: the function cb returns a value: the game calls a timer's or a dialog's "
         "function without taking the value, which on a stock server stays on the stack and holds "
         "up every handler after it (OB-204; Orvane drops it); declare it void",
         Checks},
        {"timer_arg_lost", "void cb() {} void f() { int a = FrameTimerWithArg(1, 2, cb); }",
         "1:57: warning: FrameTimerWithArg gives cb an argument, but cb takes none: the game passes "
         "a timer's argument only to a function that has one, so the value is lost (use "
         "FrameTimer, or give cb a parameter)",
         Checks},
        {"timer_one_arg", "void cb(int x, int y) {} void f() { int a = SecondTimerWithArg(1, 2, cb); }",
         "1:70: warning: cb takes 2 arguments, but SecondTimerWithArg gives it one: the rest read "
         "whatever is on the stack",
         Checks},
        {"timer_no_arg_one", "void cb(int x) {} void f() { int a = FrameTimer(1, cb); }",
         "1:52: warning: cb takes an argument, but FrameTimer gives it none: x reads 0 (use "
         "FrameTimerWithArg)",
         Checks},
        {"timer_no_arg_many", "void cb(int x, int y) {} void f() { int a = FrameTimer(1, cb); }",
         "1:59: warning: cb takes 2 arguments, but FrameTimer gives it none: x reads 0 and the "
         "rest whatever is on the stack (use FrameTimerWithArg)",
         Checks},
        {"assert_args", "void f() { assert(); }",
         "1:12: assert takes a condition and, optionally, a message (a string literal)"},
        {"assert_message", "void f() { assert(1, 2); }", "1:22: assert's message must be a string literal"},
        {"assert_value", "void f() { int a = assert(1); }", "1:20: assert is a statement, not a value"},
        {"wait_not_test", "void f() { Wait(1); }",
         "1:12: Wait(frames) works only in a test: a void function named Test* with no arguments "
         "(the test runner calls it again after the frames)"},
        {"wait_args", "void TestA() { Wait(1, 2); }", "1:16: Wait takes one argument: the frames to wait (an int)"},
        {"wait_value", "void TestA() { int a = Wait(1); }", "1:24: Wait is a statement, not a value"},
        {"wait_type", "void TestA() { Wait(1.5); }", "1:21: Wait's frames must be an int, not a float"},
        // A string argument that names no known thing is a warning with the check's own text.
        {"", "void f() { AwardSpell(1, \"spell_fireball\"); }",
         "1:26: warning: AwardSpell(\"spell_fireball\"): no spell is named spell_fireball (case "
         "counts), so nothing happens; did you mean SPELL_FIREBALL?",
         Checks},
    });
}

// Here the source compiles apart from the last row, and most rows need Checks, as their messages
// come from looking at the whole script and not at one expression.
TEST(CompilerCodegenMessages, Warnings) {
    // The first no_object row needs the call chain: MapInitialize calls A, A calls B, and B reads
    // object.hp, yet the warning stands at MapInitialize and names B. For built_string_local the
    // loop matters: on the first pass PrintToAll(s) runs before s is assigned and reads what an
    // earlier call left. In the Wait row the assignment comes first, but the Wait ends that call,
    // so the read behind it belongs to a later one.
    expectMessages({
        {"label_unused", "void f() { a: b: goto a; }", "1:15: warning: the label b is never used"},
        {"never_returns", "int f() { }", "1:5: warning: the function f never returns a value"},
        {"local_unread", "void f() { int x = 1; }", "1:16: warning: the local x in f is never read",
         Checks},
        {"global_unread", "int g = 1;", "1:5: warning: the global g is never read", Checks},
        {"object_var_unread", "int object.x;",
         "1:12: warning: the object variable object.x is never read", Checks | ObjectVars},
        {"entry_returns", "int MapInitialize() { return 0; }",
         "1:5: warning: the entry point MapInitialize returns a value: the game calls it without "
         "taking the value, which on a stock server stays on the stack and holds up every handler "
         "after it (OB-204; Orvane drops it); declare it void",
         Checks},
        {"no_object",
         "int object.hp; void B() { int x = object.hp; x; } void A() { B(); } "
         "void MapInitialize() { A(); }",
         "1:74: warning: MapInitialize uses object.hp (in B), but the game calls the entry point "
         "MapInitialize with no object (self): there object variables read 0 and their stores are "
         "lost, and GAME.EXE crashes",
         Checks | ObjectVars},
        {"no_object", "int object.hp; void cb() { object.hp = 1; } void f() { int a = FrameTimer(1, cb); }",
         "1:78: warning: cb uses object.hp, but FrameTimer calls cb with no object (self): there "
         "object variables read 0 and their stores are lost, and GAME.EXE crashes",
         Checks | ObjectVars},
        {"function_unused", "void lonely() {}",
         "1:6: warning: the function lonely is never called, given to a builtin or named by the "
         "map",
         Checks | MapNames},
        {"built_string_local",
         "void f(int n) { string s; while (n) { PrintToAll(s); s = IntToString(n); } }",
         "1:50: warning: the local s in f is given a built string and can be read before this call "
         "sets it: locals keep their values between calls, and the game drops a built string at "
         "the end of the next handler and gives its id to the next string made, so s then reads "
         "another string (OB-201)",
         Checks},
        {"built_string_local_wait",
         "void TestA() { string s; s = IntToString(1); Wait(1); PrintToAll(s); }",
         "1:66: warning: the local s in TestA is given a built string and can be read before this "
         "call sets it (a Wait ends the call): locals keep their values between calls, and the "
         "game drops a built string at the end of the next handler and gives its id to the next "
         "string made, so s then reads another string (OB-201)",
         Checks},
        {"many_strings", std::string("void f() {") + [] {
             // The source is built in a lambda so that the count stays visible in the table.
             std::string calls;
             // A bare literal gives no code but still takes a place in the string table, and equal
             // ones aren't merged, so 961 statements make 961 constants. That leaves 1024 - 961 =
             // 63 for strings made at run time, which is still only a warning.
             for (int i = 0; i < 961; ++i) calls += "\"s\";";
             return calls;
         }() + "}",
         "1:1: warning: 961 string constants leave few of the game's 1024 strings for the ones "
         "made while it runs"},
        {"too_many_strings", std::string("void f() {") + [] {
             std::string calls;
             // One more than the table's 1024 places, which turns the warning into an error. Like
             // the warning it stands at 1:1, as it concerns the script as a whole and no single
             // literal.
             for (int i = 0; i < 1025; ++i) calls += "\"s\";";
             return calls;
         }() + "}",
         "1:1: 1025 string constants: the game's string table holds 1024"},
    });
}

// Diagnostics come out sorted by position, stably; lexer or parser errors stop before code
// generation and its warnings.
TEST(CompilerCodegenMessages, SortedAndStagedDiagnostics) {
    auto result = compileWith("void f() {\n  int x;\n  x = 1.5;\n}\nint g = 1;\nint h = 2.5;", Checks);
    EXPECT_EQ(vd::test::diagnosticLines(result.diagnostics),
              "2:7: warning: the local x in f is never read\n"
              "3:5: can't assign a float to the int x\n"
              "5:5: warning: the global g is never read\n"
              "6:5: warning: the global h is never read\n"
              "6:9: can't initialise the int h with a float");
    // The global g is unread here just as in the source above, but its warning must be missing:
    // the parser's error ends the compile before code generation looks at it.
    result = compileWith("int g = 1;\nvoid f() { int x = ; }", Checks);
    EXPECT_EQ(vd::test::diagnosticLines(result.diagnostics),
              "2:20: expected an expression but found ';'");
    EXPECT_FALSE(result.script);
    // Two messages at one position keep the order they were made in.
    result = compileWith("void f() { int a = 1 + 2.0 + nothing; }", Plain);
    // The mismatch at the first + doesn't keep the name behind the second one from being looked
    // up, and the second + adds no message of its own.
    EXPECT_EQ(vd::test::diagnosticLines(result.diagnostics),
              "1:22: the operands of '+' are a int and a float\n"
              "1:30: no variable or function named nothing");
}

// The lexer's errors come first, then the unknown flags' warnings, then the parser's messages;
// the parser's first message is dropped only at the place of the last one before it. Guards
// against the warnings joining the list after the parse, where they let that message meet a
// lexer error, drop it and skip the recovery it starts.
TEST(CompilerCodegenMessages, FlagWarningsStandBetweenLexerAndParserMessages) {
    // The start that several expected messages share; each row appends the token that was found.
    const std::string declaration =
        "expected a declaration (a type: int, float, string, object or void) but found ";
    // The rows come in contrasting pairs: with an unknown flag the parser's message at the lexer
    // error stays, without one it goes. In the first row the last message before the parse is the
    // flag's at 1:1, so the one at 2:9 is kept and its recovery skips the ';'. In int x = @; alone
    // the last one is the lexer's at 1:9, so the message there is dropped and the next appears at
    // 1:10. A known flag such as raw_object_vars gives no warning and behaves like no flag.
    const struct {
        std::string source;
        // The whole output, sorted by position, so a missing message shows as clearly as an extra
        // one.
        std::string diagnostics;
    } rows[] = {
        {"//@bogus\nint x = @;",
         "1:1: warning: unknown compile flag //@bogus\n2:9: unexpected character '@'\n"
         "2:9: expected an expression but found '?'"},
        {"//@bogus\n\"abc",
         "1:1: warning: unknown compile flag //@bogus\n2:1: unterminated string\n"
         "2:1: " + declaration + "a string"},
        // Behind the error, the flag still stands between it and the parser's messages.
        {"int x = @; //@bogus",
         "1:9: unexpected character '@'\n1:9: expected an expression but found '?'\n"
         "1:12: warning: unknown compile flag //@bogus"},
        // Without a warning the parser's messages at the lexer's last error are dropped, and
        // with them the recovery: the next one is at the ';'.
        {"int x = @;", "1:9: unexpected character '@'\n1:10: " + declaration + "';'"},
        {"//@raw_object_vars\nint x = @;",
         "2:9: unexpected character '@'\n2:10: " + declaration + "';'"},
        {"\"abc", "1:1: unterminated string"},
        // Only the last lexer error counts: the parser's message at an earlier one stays.
        {"int x = @; int y = 0x;",
         "1:9: unexpected character '@'\n1:9: expected an expression but found '?'\n"
         "1:20: a hex number needs digits after 0x"},
    };
    for (const auto& row : rows) {
        // Checks is on, although no row expects a message from it: an unread x must go unmentioned
        // because the compile stops after parsing.
        const auto result = compileWith(row.source, Checks);
        EXPECT_EQ(vd::test::diagnosticLines(result.diagnostics), row.diagnostics) << row.source;
        // Every row holds at least one lexer error, so none may leave a script, whichever of the
        // parser's messages were dropped.
        EXPECT_FALSE(result.script) << row.source;
    }
}

} // namespace
