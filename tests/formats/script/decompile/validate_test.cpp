// Layout validation: one assembled script per broken rule, the string order, the standard
// layout of the object variables.
#include <gtest/gtest.h>

#include "decompile_test_util.h"

namespace {

using vd::test::assembleScript;
using vd::test::DecompilerFixture;
using vd::test::withGlobals;

// Assembles the text into a script, gives it to a fixture of its own and returns what validate()
// says about it. An empty string means the script was accepted; otherwise the text names the
// broken rule. The fixture ends with the call, so tests that look at what validation recorded
// build their own instead.
std::string validateText(const std::string& text) {
    DecompilerFixture fixture(assembleScript(text));
    return fixture.validate();
}

constexpr const char* main0 = "func Main\n";

// Texts are compared in full, so where a script offends in more than one way the case also fixes
// which rule is reported. Main with .word 0 72 ends in an operand and not in Return, yet the
// answer is "code cut short": opcode 0 is LoadVarInt, which takes two operands, and one follows.
TEST(Validate, EachBrokenRuleHasItsText) {
    // One GLOBAL without object variables. Alone it breaks the rule of two GLOBAL functions; in
    // front of another GLOBAL it serves as a correct function 0, so that the rule under test is
    // broken in function 1.
    const std::string globalsOnly = "func GLOBAL\n    Return\n";
    // Jumps are judged by word offsets. With PushInt 5 at words 0-1, Jump 1 lands on the operand
    // 5. With Jump 3 at words 0-1 and Return at word 2, target 3 is one past the end and gets the
    // same text. LoadVarInt 0 -2 asks for object variable 2 where the size list "1" defines just
    // variable 1.
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {globalsOnly, "a script needs its two GLOBAL functions"},
        {"func Layout\n Return\nfunc GLOBAL symbols=1,1,1,1\n Return\n",
         "function 0 isn't a GLOBAL holding only the object variables' layout"},
        {"func GLOBAL\n PushInt 0\n Return\nfunc GLOBAL symbols=1,1,1,1\n Return\n",
         "function 0 isn't a GLOBAL holding only the object variables' layout"},
        {"func GLOBAL result=1\n Return\nfunc GLOBAL symbols=1,1,1,1\n Return\n",
         "function 0 isn't a GLOBAL holding only the object variables' layout"},
        {withGlobals("", "1,0"), "an object variable of size 0"},
        {globalsOnly + "func GLOBAL symbols=1,1,1\n Return\n",
         "function 1 isn't a GLOBAL with the four language globals"},
        {globalsOnly + "func GLOBAL args=1 symbols=1,1,1,1\n Return\n",
         "function 1 isn't a GLOBAL with the four language globals"},
        {globalsOnly + "func GLOBAL symbols=1,1,2,1\n Return\n",
         "GLOBAL's first four symbols aren't one word each"},
        {withGlobals("func Main\n PushInt 0\n"), "Main: the code doesn't end with Return"},
        {withGlobals("func Main\n"), "Main: the code doesn't end with Return"},
        // The last word is 72, but as PushInt's operand.
        {withGlobals("func Main\n PushInt 72\n"), "Main: the code doesn't end with Return"},
        {withGlobals("func Main\n .word 74\n Return\n"), "Main: unknown opcode 74"},
        {withGlobals("func Main\n .word 0 72\n"), "Main: code cut short"},
        {withGlobals("func Main\n Return\n Return\n"), "Main: a Return before the end"},
        {withGlobals("func Main\n PushInt 5\n Jump 1\n Return\n"),
         "Main: a jump into an instruction"},
        // Just past the last word.
        {withGlobals("func Main\n Jump 3\n Return\n"), "Main: a jump into an instruction"},
        {withGlobals("func Main symbols=1\n LoadVarInt 2 0\n Return\n"),
         "Main: a variable's global flag that isn't 0 or 1"},
        {"func GLOBAL symbols=1,1\n Return\nfunc GLOBAL symbols=1,1,1,1\n LoadVarPtr 0 -1\n"
         " Return\n",
         "GLOBAL reads its own symbols as locals, or an object variable"},
        {withGlobals("func Main\n LoadVarInt 1 -1\n Return\n"), "Main: a negative global"},
        {withGlobals("func Main\n LoadVarInt 0 -2\n Return\n", "1"),
         "Main: an object variable that isn't there"},
        // The lowest index has no 32-bit negation.
        {withGlobals("func Main\n LoadVarInt 0 -2147483648\n Return\n", "1"),
         "Main: an object variable that isn't there"},
        {withGlobals("func Main\n LoadVarInt 1 4\n Return\n"), "Main: a variable that isn't there"},
        {withGlobals("func Main symbols=1\n LoadVarPtr 0 1\n Return\n"),
         "Main: a variable that isn't there"},
        {withGlobals("func Main\n CallScript 1\n Return\n"), "Main: a call to function 1"},
        {withGlobals("func Main\n CallScript 3\n Return\n"), "Main: a call to function 3"},
        {withGlobals("func Main\n CallBuiltin 1024\n Return\n"), "Main: no builtin 1024"},
        {withGlobals("func Main\n CallBuiltin 211\n Return\n"), "Main: no builtin 211"},
        {withGlobals("func Main\n PushString 0\n Return\n"), "Main: no string 0"},
        {withGlobals("func Main args=1 symbols=2\n Return\n"),
         "Main: an argument that isn't one word"},
        {withGlobals("func Main args=2 symbols=1\n Return\n"),
         "Main: an argument that isn't one word"},
        {withGlobals("func GLOBAL\n Return\n"), "a function named 'GLOBAL'"},
        {"string \"a\"\n" + withGlobals("func A\n PushString 0\n Return\nfunc B\n PushString 0\n"
                                        " Return\n"),
         "string 0 is pushed twice"},
        {"string \"a\"\n" + withGlobals("func A\n PushString 0\n PushString 0\n Return\n"),
         "string 0 is pushed twice"},
        {"string \"a\"\nstring \"b\"\nstring \"c\"\n" +
             withGlobals("func Main\n PushString 0\n PushString 2\n Return\n"),
         "Main: its strings aren't numbered in code order"},
        {"string \"a\"\nstring \"b\"\n"
         "func GLOBAL\n Return\nfunc GLOBAL symbols=1,1,1,1\n PushString 1\n Return\n",
         "a global's initialiser has a string out of the source's order"},
        // A user function's string comes before GLOBAL's.
        {"string \"a\"\nstring \"b\"\n"
         "func GLOBAL\n Return\nfunc GLOBAL symbols=1,1,1,1,1\n LoadVarPtr 1 4\n PushString 1\n"
         " StoreString\n Return\nfunc Main\n PushString 0\n Return\n",
         "a global's initialiser has a string out of the source's order"},
        {"string \"a\"\n" + withGlobals(""), "string constants with no function to keep them in"},
    };
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the printed script tells which
    // case it was.
    for (const auto& c : cases) EXPECT_EQ(validateText(c.text), c.expected) << c.text;
}

// 1034 and 1051 lie far above 210 but are builtins, unlike 211 and 1024, which the test above
// expects to be refused. "f" is pushed before "g", in keeping with the rule that strings are
// numbered in code order.
TEST(Validate, AcceptsTheEngineBuiltinsAndATwoFunctionScript) {
    EXPECT_EQ(validateText(withGlobals("func Main\n PushString \"f\"\n PushInt 0\n PushInt 0\n"
                                       " PushInt 0\n PushInt 0\n CallBuiltin 1034\n"
                                       " PushString \"g\"\n PushInt 0\n PushInt 0\n PushInt 0\n"
                                       " PushInt 0\n CallBuiltin 1051\n Return\n")),
              "");
    // Here no user function follows the two GLOBALs. That is valid as long as the script has no
    // string constants, and with no body to order, printOrder stays empty.
    DecompilerFixture bare(assembleScript(withGlobals("")));
    ASSERT_EQ(bare.validate(), "");
    EXPECT_TRUE(bare->printOrder.empty());
    EXPECT_FALSE(bare->needsPrototypes);
}

TEST(Validate, RecordsInstructionsJumpTargetsAndObjectVariables) {
    DecompilerFixture fixture(assembleScript(withGlobals(
        "func Main symbols=1\n"
        "L0: LoadVarInt 0 -2\n"  // 0
        "    JumpIf L0\n"         // 3
        "    Jump L7\n"           // 5
        "L7: Return\n",           // 7
        "1,4")));
    ASSERT_EQ(fixture.validate(), "");
    // Functions 0 and 1 are the two GLOBALs, so Main is number 2.
    const auto& code = fixture->code[2];
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(code.size(), 4u);
    EXPECT_EQ(code[1].offset, 3u);
    // 20 is JumpIf. Its label L0 has become operand a = 0, and words counts the opcode together
    // with the operand, so the next instruction starts at 3 + 2 = 5.
    EXPECT_EQ(code[1].opcode, 20u);
    EXPECT_EQ(code[1].a, 0u);
    EXPECT_EQ(code[1].words, 2u);
    // Operands are kept as raw unsigned words: index -2 is held as 0xFFFFFFFE, so a test for a
    // negative index needs a cast back to a signed type.
    EXPECT_EQ(code[0].b, static_cast<std::uint32_t>(-2));
    // The lookup takes a word offset, not an instruction number. Word 4 is JumpIf's operand and
    // word 8 is just past the Return at word 7, so both give nullptr.
    EXPECT_EQ(fixture->instructionStartingAt(2, 5), &code[2]);
    EXPECT_EQ(fixture->instructionStartingAt(2, 4), nullptr);
    EXPECT_EQ(fixture->instructionStartingAt(2, 8), nullptr);
    // instructionAtOffset takes no function number; it works in currentFunction, which has to be
    // set first.
    fixture->currentFunction = 2;
    // Comparing addresses shows that the stored instruction itself comes back, not a copy.
    EXPECT_EQ(&fixture->instructionAtOffset(5), &code[2]);
    // The two offsets that gave nullptr above make this lookup throw. ADD_FAILURE reports a call
    // that returns normally.
    for (const std::uint32_t operand : {4u, 8u}) {
        try {
            fixture->instructionAtOffset(operand);
            ADD_FAILURE() << "no failure at word " << operand;
        } catch (const nox::script::Failure& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "no instruction starts at word " + std::to_string(operand));
        }
    }
    // The range includes word 8, one past the code. Word 5 isn't a target even though an
    // instruction starts there, since no jump names it; word 0 is one because of JumpIf L0, not
    // because the function begins there.
    for (std::uint32_t offset = 0; offset < 9; ++offset) {
        EXPECT_EQ(fixture->isJumpTarget(2, offset), offset == 0 || offset == 7) << offset;
    }
    // Index -2 is recorded as the positive variable number 2.
    EXPECT_EQ(fixture->usedObjectVars, (std::set<std::int32_t>{2}));
    // Object variable 1 is the reserved slot: nothing names it and it is one word.
    EXPECT_TRUE(fixture->standardLayout);
    EXPECT_FALSE(fixture->rawObjectVars);
}

// A standard layout needs all three conditions at once. "1" lacks the second variable, "2,1" has a
// first slot of two words, and LoadVarInt 0 -1 names variable 1; these three are raw. Without
// object variables neither flag is set, so raw isn't simply the opposite of standard.
TEST(Validate, TheStandardLayoutNeedsAnUnusedOneWordFirstSlotAndAnotherVariable) {
    const struct {
        // Sizes in words, counted from variable 1; empty for no object variables.
        const char* objectVars;
        const char* code;
        bool standard;
        bool raw;
    } cases[] = {
        {"", "Return", false, false},
        {"1", "Return", false, true},
        {"1,1", "Return", true, false},
        {"2,1", "Return", false, true},
        {"1,1", "LoadVarInt 0 -1\n Return", false, true},
    };
    for (const auto& c : cases) {
        DecompilerFixture fixture(assembleScript(
            withGlobals(std::string("func Main\n ") + c.code + "\n", c.objectVars)));
        ASSERT_EQ(fixture.validate(), "") << c.objectVars << " " << c.code;
        EXPECT_EQ(fixture->standardLayout, c.standard) << c.objectVars << " " << c.code;
        EXPECT_EQ(fixture->rawObjectVars, c.raw) << c.objectVars << " " << c.code;
    }
}

// A user function pushing the given strings, in code order.
std::string pushing(const char* name, std::initializer_list<int> strings) {
    // An empty list gives a function holding just Return, which the ordering cases use for
    // functions without strings.
    std::string text = std::string("func ") + name + "\n";
    for (int s : strings) text += " PushString " + std::to_string(s) + "\n";
    return text + " Return\n";
}

// Strings get their numbers from their position in the text, so "s3" is string 3 as long as the
// table comes first in the script.
std::string stringTable(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "string \"s" + std::to_string(i) + "\"\n";
    return text;
}

// A is function 2, B is 3 and so on. String numbers must rise along printOrder: in the first case
// B pushes 0-2 and A pushes 3-4, so B's body comes first, {3, 2}. In the fourth, D has 0-1 and B
// has 2; A has no user function below it and leads, E follows D and C follows B, giving {2, 5, 6,
// 3, 4}.
TEST(Validate, OrdersBodiesSoThatStringsKeepTheirNumbers) {
    using List = std::vector<std::uint32_t>;
    const struct {
        std::string text;
        List order;
        // True in the cases whose order departs from rising function numbers.
        bool prototypes;
        // Unused strings that go in front of or behind a body, as pairs of function number and
        // string numbers. In the second case nothing pushes 3, 4 and 5, so they come after C,
        // function 4.
        std::vector<std::pair<std::uint32_t, List>> before;
        std::vector<std::pair<std::uint32_t, List>> after;
    } cases[] = {
        {stringTable(5) + withGlobals(pushing("A", {3, 4}) + pushing("B", {0, 1, 2})),
         {3, 2}, true, {}, {}},
        {stringTable(6) + withGlobals(pushing("A", {0, 1}) + pushing("B", {}) +
                                      pushing("C", {2})),
         {2, 3, 4}, false, {}, {{4, {3, 4, 5}}}},
        // An unused string ahead of every function's first goes in front of the first body.
        {stringTable(3) + withGlobals(pushing("A", {}) + pushing("B", {1})),
         {2, 3}, false, {{2, {0}}}, {{3, {2}}}},
        // Functions without strings follow the function of the next lower index.
        {stringTable(3) + withGlobals(pushing("A", {}) + pushing("B", {2}) + pushing("C", {}) +
                                      pushing("D", {0, 1}) + pushing("E", {})),
         {2, 5, 6, 3, 4}, true, {}, {}},
        // GLOBAL's strings come first; an unused one between runs follows the run before it.
        {stringTable(4) +
             "func GLOBAL\n Return\nfunc GLOBAL symbols=1,1,1,1,1\n LoadVarPtr 1 4\n"
             " PushString 0\n StoreString\n Return\n" +
             pushing("A", {3}) + pushing("B", {1}),
         {3, 2}, true, {}, {{3, {2}}}},
    };
    for (const auto& c : cases) {
        DecompilerFixture fixture(assembleScript(c.text));
        ASSERT_EQ(fixture.validate(), "") << c.text;
        EXPECT_EQ(fixture->printOrder, c.order) << c.text;
        EXPECT_EQ(fixture->needsPrototypes, c.prototypes) << c.text;
        const std::size_t count = fixture->script->functions.size();
        // Spreads the pairs into one list per function, GLOBALs included, so the comparison also
        // catches a string recorded at a function the case doesn't mention.
        std::vector<List> before(count), after(count);
        for (const auto& [f, list] : c.before) before[f] = list;
        for (const auto& [f, list] : c.after) after[f] = list;
        EXPECT_EQ(fixture->stringsBefore, before) << c.text;
        EXPECT_EQ(fixture->stringsAfter, after) << c.text;
    }
}

} // namespace
