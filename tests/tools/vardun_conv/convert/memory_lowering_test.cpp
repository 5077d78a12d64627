#include <gtest/gtest.h>

#include <random>

#include "tests/support/assembler.h"
#include "tests/support/memory_shapes.h"
#include "tests/support/script_machine.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/memory_lowering.h"

namespace {

using vd::Note;
using vd::test::compileSource;
using vd::test::listing;
using vd::test::Prepared;
using vd::test::ScriptMachine;

// Globals: four language globals, g (word 4), h (5), arr[4] (6-9), s (10). F (function 2) has
// x (local word 0), y[3] (1-3) and its own-block variable 2 (word 4), set by its prologue.
std::string memoryScript(const std::string& body, const std::string& globals = "1,1,1,1,1,1,4,1") {
    return "string \"a\"\nfunc GLOBAL\n    Return\nfunc GLOBAL symbols=" + globals +
           "\n    Return\n"
           "func F symbols=1,3,1\n    PushInt 0x4B4E494C\n    LoadVarPtr 0 2\n    PushInt 2\n    StoreInt\n" +
           body +
           "\n    Return\n"
           "func MapInitialize\n    CallScript F\n    Return\n"
           "func UOperatorGetValueint result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n"
           "func UOperatorGetValuefloat result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n"
           "func UOperatorGetValuestring result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n"
           "func UOperatorVOffsetToPtrint result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n"
           "func UOperatorBeforePlus result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n"
           "func UOperatorAfterMinus result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n"
           "func GetMemory result=1 args=1 symbols=1\n    PushInt 0\n    Return0\n    Return\n"
           "func Same result=1 args=1 symbols=1\n    LoadVarInt 0 0\n    Return0\n    Return\n";
}

// A read routine's call: pushed index, word, block (its first parameter is pushed last).
std::string readCall(const std::string& routine, const std::string& block, int word, const std::string& index) {
    return "    PushInt " + index + "\n    PushInt " + std::to_string(word) + "\n    " + block +
           "\n    CallScript " + routine + "\n";
}
std::string address(const std::string& block, int word, const std::string& index) {
    return "    " + block + "\n    PushInt " + std::to_string(word) + "\n    " + index + "\n    CallBuiltin 211\n";
}
const std::string globals = "PushInt 1";
const std::string own = "LoadVarInt 0 2";

// Lowers F after the prologue pass and the variable uses.
struct Lowered {
    explicit Lowered(const std::string& body, vd::Rules rules = {})
        : script(vd::test::assembleScript(memoryScript(body))), rules(std::move(rules)), p(script, this->rules) {
        p.converter.prologuePass(2);
        p.converter.variableUses();
        p.converter.lowerPass(2);
    }
    nox::script::ScriptFile script;
    vd::Rules rules;
    Prepared p;
};

TEST(MemoryLowering, LoweredCodeEqualsTheCompiledPlainAccesses) {
    const std::string body = address(globals, 4, "PushInt 0") + "    PushInt 7\n    CallBuiltin 212\n" +
                             address(globals, 5, "PushInt 0") + "    PushFloat 2.5\n    CallBuiltin 212\n" +
                             address(globals, 9, "PushInt 0") + readCall("UOperatorGetValueint", globals, 4, "0") +
                             "    CallBuiltin 212\n" + address(own, 0, "PushInt 0") +
                             readCall("UOperatorGetValueint", globals, 7, "1") + "    CallBuiltin 212\n" +
                             address(globals, 6, "PushInt 0\n    PushInt 0\n    CallScript UOperatorGetValueint") +
                             "    PushInt 1\n    CallBuiltin 212\n" + address(globals, 10, "PushInt 0") +
                             "    PushString \"a\"\n    CallBuiltin 212\n" +
                             readCall("UOperatorBeforePlus", globals, 4, "0");
    // The index of arr[x] above reads x: the block operand sits on top of the word and index.
    std::string fixed = body;
    fixed.replace(fixed.find("PushInt 0\n    PushInt 0\n    CallScript UOperatorGetValueint"),
                  std::string("PushInt 0\n    PushInt 0\n    CallScript UOperatorGetValueint").size(),
                  "PushInt 0\n    PushInt 0\n    LoadVarInt 0 2\n    CallScript UOperatorGetValueint");
    Lowered l(fixed);
    const nox::script::ScriptFile expected = compileSource(
        "int g; float h; int arr[4]; string s;\n"
        "void F() { int x; int y[3]; g = 7; h = 2.5; arr[3] = g; x = arr[2]; arr[x] = 1; s = \"a\"; g += 1; }\n");
    EXPECT_EQ(l.p.codeOf(2), listing(expected, "F"));
    EXPECT_EQ(l.p.converter.tally.stores, 6u);
    EXPECT_EQ(l.p.converter.tally.reads, 3u);
    EXPECT_EQ(l.p.converter.tally.incDec, 1u);
    EXPECT_TRUE(l.p.converter.tally.badOffsets.empty());
}

TEST(MemoryLowering, AccessShapesAndTheirNotes) {
    struct Case {
        std::string body;
        std::string code; // F's code after lowering, one instruction a line
        std::vector<Note> bad;
        std::vector<Note> pastEnd;
    };
    const Case cases[] = {
        // A one-word float global read whole.
        {readCall("UOperatorGetValuefloat", globals, 5, "0"), "LoadVarFloat 1 5\nReturn\n", {}, {}},
        // Word 7 is arr's second word: constant element 2 reads element 3.
        {readCall("UOperatorGetValueint", globals, 7, "2"), "LoadVarPtr 1 6\nPushInt 3\nIndexInt\nReturn\n", {}, {}},
        // A computed index on an array: at relative word 0 the expression alone, at 3 added to 3.
        {"    LoadVarInt 0 0\n    PushInt 9\n    PushInt 1\n    CallScript UOperatorGetValueint\n",
         "LoadVarPtr 1 6\nPushInt 3\nLoadVarInt 0 0\nIntAdd\nIndexInt\nReturn\n", {}, {}},
        {"    LoadVarInt 0 0\n    PushInt 1\n    LoadVarInt 0 2\n    CallScript UOperatorGetValueint\n",
         "LoadVarPtr 0 1\nLoadVarInt 0 0\nIndexInt\nReturn\n", {}, {}},
        // A computed index on a one-word variable.
        {"    LoadVarInt 0 0\n    PushInt 4\n    PushInt 1\n    CallScript UOperatorGetValueint\n",
         "LoadVarInt 0 0\nPushInt 4\nPushInt 1\nCallScript UOperatorGetValueint\nReturn\n",
         {{"F", "read global 4 (1 words): an index that isn't constant on a single word"}}, {}},
        // A word past every global.
        {readCall("UOperatorGetValueint", globals, 11, "0"), "PushInt 0\nPushInt 11\nPushInt 1\nCallScript UOperatorGetValueint\nReturn\n",
         {{"F", "read: word 11 of the globals is no symbol's (11 words)"}}, {}},
        // Elements out of range, negative and past the end; a read one past the end without a
        // constant store there.
        {readCall("UOperatorGetValueint", globals, 6, "-1"), "PushInt -1\nPushInt 6\nPushInt 1\nCallScript UOperatorGetValueint\nReturn\n",
         {{"F", "read global 6 (4 words): element -1"}}, {}},
        {readCall("UOperatorGetValueint", globals, 8, "2"), "PushInt 2\nPushInt 8\nPushInt 1\nCallScript UOperatorGetValueint\nReturn\n",
         {{"F", "read global 6 (4 words): element 4"}}, {}},
        // Index constants that wrap a 32-bit sum stay out of range.
        {readCall("UOperatorGetValueint", globals, 9, "2147483647"),
         "PushInt 2147483647\nPushInt 9\nPushInt 1\nCallScript UOperatorGetValueint\nReturn\n",
         {{"F", "read global 6 (4 words): element 2147483650"}}, {}},
        // A store one past the end grows the array; a read there is then accepted too.
        {address(globals, 6, "PushInt 4") + "    PushInt 5\n    CallBuiltin 212\n" +
             readCall("UOperatorGetValueint", globals, 9, "1"),
         "LoadVarPtr 1 6\nPushInt 4\nIndexPtr\nPushInt 5\nStoreInt\nLoadVarPtr 1 6\nPushInt 4\nIndexInt\nReturn\n",
         {},
         {{"F", "store global 6 (4 words): a store to element 4; the array grown to 5"},
          {"F", "read global 6 (4 words): a read of element 4; the array grown to 5"}}},
        // A one-word variable is never grown.
        {address(globals, 4, "PushInt 1") + "    PushInt 5\n    CallBuiltin 212\n",
         "PushInt 1\nPushInt 4\nPushInt 1\nCallBuiltin 211\nPushInt 5\nCallBuiltin 212\nReturn\n",
         {{"F", "store global 4 (1 words): element 1"}}, {}},
        // A store into a variable read as a string elsewhere is a string store, whatever it stores.
        {readCall("UOperatorGetValuestring", globals, 10, "0") + address(globals, 10, "PushInt 0") +
             "    LoadVarInt 0 0\n    CallBuiltin 212\n",
         "LoadVarString 1 7\nLoadVarPtr 1 7\nLoadVarInt 0 0\nStoreString\nReturn\n", {}, {}},
        // An element read as a float elsewhere makes a store into the array a float store.
        {"    LoadVarPtr 1 6\n    PushInt 0\n    IndexFloat\n" + address(globals, 7, "PushInt 0") +
             "    PushInt 3\n    CallBuiltin 212\n",
         "LoadVarPtr 1 6\nPushInt 0\nIndexFloat\nLoadVarPtr 1 6\nPushInt 1\nIndexPtr\nPushInt 3\nStoreFloat\nReturn\n",
         {}, {}},
        // The address routine, the word read and the increment that gives the old value.
        {"    PushInt 0\n    PushInt 5\n    PushInt 1\n    CallScript UOperatorVOffsetToPtrint\n"
         "    CallScript GetMemory\n" +
             readCall("UOperatorAfterMinus", own, 0, "0"),
         "LoadVarInt 1 5\nLoadVarPtr 0 0\nPushInt 1\nStoreIntSub\nPushInt 1\nIntAdd\nReturn\n", {}, {}},
        // A computed block or word leaves the call without a note.
        {"    PushInt 0\n    PushInt 4\n    LoadVarInt 0 0\n    CallScript UOperatorGetValueint\n",
         "PushInt 0\nPushInt 4\nLoadVarInt 0 0\nCallScript UOperatorGetValueint\nReturn\n", {}, {}},
        {"    PushInt 0\n    LoadVarInt 0 0\n    PushInt 1\n    CallScript UOperatorGetValueint\n",
         "PushInt 0\nLoadVarInt 0 0\nPushInt 1\nCallScript UOperatorGetValueint\nReturn\n", {}, {}},
        // Two accesses that can't be resolved, in a function the rewrite passes over three times
        // (the store's value is lowered first, then the store): one note each.
        {readCall("UOperatorGetValueint", globals, 11, "0") + readCall("UOperatorGetValueint", globals, 11, "0") +
             address(globals, 4, "PushInt 0") + readCall("UOperatorAfterMinus", globals, 5, "0") +
             "    CallBuiltin 212\n",
         "PushInt 0\nPushInt 11\nPushInt 1\nCallScript UOperatorGetValueint\n"
         "PushInt 0\nPushInt 11\nPushInt 1\nCallScript UOperatorGetValueint\n"
         "LoadVarPtr 1 4\nLoadVarPtr 1 5\nPushInt 1\nStoreIntSub\nPushInt 1\nIntAdd\nStoreInt\nReturn\n",
         {{"F", "read: word 11 of the globals is no symbol's (11 words)"},
          {"F", "read: word 11 of the globals is no symbol's (11 words)"}},
         {}},
        // An identity routine gives its argument.
        {"    PushInt 3\n    CallScript Same\n", "PushInt 3\nReturn\n", {}, {}},
    };
    for (const Case& c : cases) {
        vd::Rules rules;
        rules.library = {vd::test::row("Same", vd::LibraryKind::Identity)};
        rules.libraryNames = {"Same"};
        Lowered l(c.body, rules);
        const std::string code = l.p.codeOf(2);
        EXPECT_EQ(code.substr(code.find('\n') + 1), c.code) << c.body;
        EXPECT_EQ(l.p.converter.tally.badOffsets, c.bad) << c.body;
        EXPECT_EQ(l.p.converter.tally.pastEndFixed, c.pastEnd) << c.body;
        EXPECT_EQ(l.p.converter.arrayGrowth.size(), c.pastEnd.empty() ? 0u : 1u) << c.body;
    }
}

// The original and the converted script run from the same state leave every variable alike.
TEST(MemoryLowering, TheInterpreterAgreesWithTheConvertedScript) {
    const std::string body =
        address(globals, 4, "PushInt 0") + "    PushInt 7\n    CallBuiltin 212\n" +
        address(globals, 5, "PushInt 0") + "    PushFloat 2.5\n    CallBuiltin 212\n" +
        address(own, 0, "PushInt 0") + "    PushInt 2\n    CallBuiltin 212\n" +
        // arr[x + 1] = g via a computed index at relative word 1.
        address(globals, 7, "LoadVarInt 0 0") + readCall("UOperatorGetValueint", globals, 4, "0") +
        "    CallBuiltin 212\n" +
        // y[1] = arr[3]; y[2] = g++ (the old value), g = g + 1.
        address(own, 2, "PushInt 0") + readCall("UOperatorGetValueint", globals, 8, "1") + "    CallBuiltin 212\n" +
        address(own, 3, "PushInt 0") + readCall("UOperatorAfterMinus", globals, 4, "0") + "    CallBuiltin 212\n" +
        readCall("UOperatorBeforePlus", globals, 9, "0") + readCall("UOperatorBeforePlus", globals, 9, "0") +
        address(globals, 10, "PushInt 0") + "    PushString \"a\"\n    CallBuiltin 212\n" +
        // The one-past-the-end store of the last global: the array grows.
        address(globals, 11, "PushInt 3") + "    PushInt 9\n    CallBuiltin 212\n";
    const nox::script::ScriptFile script = vd::test::assembleScript(memoryScript(body, "1,1,1,1,1,1,4,1,3"));
    vd::Rules rules;
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    EXPECT_EQ(conversion.tally.stores, 8u);
    EXPECT_EQ(conversion.tally.reads, 2u);
    EXPECT_EQ(conversion.tally.incDec, 3u);
    EXPECT_EQ(conversion.tally.pastEndFixed.size(), 1u);
    EXPECT_EQ(conversion.script.functions[1].symbolSizes.back(), 4u);
    for (size_t f = 0; f < conversion.script.functions.size(); ++f)
        EXPECT_EQ(nox::script::checkFunctionCode(conversion.script, f), std::nullopt);
    const std::string converted = listing(conversion.script, "F");
    EXPECT_EQ(converted.find("CallBuiltin"), std::string::npos) << converted;
    EXPECT_EQ(converted.find("CallScript"), std::string::npos) << converted;

    ScriptMachine before(script, 1);
    ScriptMachine after(conversion.script);
    before.call("MapInitialize");
    after.call("MapInitialize");
    EXPECT_EQ(vd::test::compareVariables(before, after, {{2, 2}}), std::vector<std::string>{});
    EXPECT_EQ(after.variable(1, 4).bits, 6u);    // g: 7, then one after-minus
    EXPECT_EQ(after.variable(1, 6, 3).bits, 9u); // arr[x + 1] = g, then two before-plus
    EXPECT_EQ(after.variable(2, 1, 1).bits, 7u); // y[1] = arr[3]
    EXPECT_EQ(after.variable(2, 1, 2).bits, 7u); // y[2] = g's old value
    EXPECT_EQ(after.variable(1, 8, 3).bits, 9u); // the grown element
}

} // namespace

namespace {

// The fuzz target's property over seeded random shapes.
TEST(MemoryLowering, RandomAccessShapesLowerToCodeTheInterpreterAgreesWith) {
    std::mt19937 random(2024);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes(static_cast<size_t>(random() % 200));
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        bool ran = false;
        EXPECT_EQ(vd::test::checkMemoryShapes(bytes, &ran), "") << "round " << round;
        compared += ran ? 1 : 0;
    }
    // Most shapes name words and elements inside their variables: the lowering clears F, and the
    // two runs of an F that stores something are compared.
    EXPECT_GE(compared, 2000);
}

} // namespace

namespace {

// Scripts the fuzz target found: F's local 0 is the computed index and holds 0 until an
// after-plus through word 0 makes it 1, so a later element computed from it runs past its array
// onto the variable F's prologue set (the word that names F's block). Raw memory lets it (the
// interpreter's default) and the lowered code can't follow: its own-block addresses name F's
// variables whatever that word holds, and the prologue that set it is gone. The property runs
// with elements kept inside their variables and skips such a run.
std::string shapesScript(const std::string& globals, const std::string& locals, const std::string& body) {
    std::string text = "func GLOBAL\n    Return\nfunc GLOBAL symbols=" + globals + "\n    Return\nfunc F symbols=" +
                       locals + "\n" + body + "    Return\nfunc MapInitialize\n    CallScript F\n    Return\n";
    for (const char* routine : {"UOperatorGetValueint", "UOperatorAfterPlus"})
        text += "func " + std::string(routine) + " result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n";
    return text + "func GetMemory result=1 args=1 symbols=1\n    PushInt 0\n    Return0\n    Return\n";
}

TEST(MemoryLowering, AnElementThatLeavesItsVariableIsNoEvidence) {
    struct Case {
        std::string script;
        std::string lowered;       // part of F's lowered code, as the lowering should give it
        std::string strictError;   // the original's run with elements inside their variables
        uint32_t block, word;      // a word the two raw runs leave different
        int32_t before, after;
    };
    const Case cases[] = {
        // F (locals 2, 3, 3, 0, 0 words and its own-block variable at word 8): word 7 + 1 is
        // element 3 of local 2, which is word 8: 0 goes there, and the store of 145 through the
        // own block at word 3 lands in block 0 before and in F's local 1 after.
        {shapesScript("4,3", "2,3,3,0,0,1",
                      "    PushInt 0x4B4E494C\n    LoadVarPtr 0 5\n    PushInt 2\n    StoreInt\n"
                      // global word 1 [local 0] = after-plus(own word 0 [0]): local 0 becomes 1
                      "    PushInt 1\n    PushInt 1\n    LoadVarInt 0 0\n    CallBuiltin 211\n"
                      "    PushInt 0\n    PushInt 0\n    LoadVarInt 0 5\n    CallScript UOperatorAfterPlus\n"
                      "    CallBuiltin 212\n"
                      // own word 7 [local 0] = GetMemory(own word 2 [local 0])
                      "    LoadVarInt 0 5\n    PushInt 7\n    LoadVarInt 0 0\n    CallBuiltin 211\n"
                      "    LoadVarInt 0 5\n    PushInt 2\n    LoadVarInt 0 0\n    CallBuiltin 211\n"
                      "    CallScript GetMemory\n    CallBuiltin 212\n"
                      // own word 3 [0] = 145
                      "    LoadVarInt 0 5\n    PushInt 3\n    PushInt 0\n    CallBuiltin 211\n"
                      "    PushInt 145\n    CallBuiltin 212\n"),
         "LoadVarPtr 0 1\nPushInt 1\nIndexPtr\nPushInt 145\nStoreInt\n",
         "element 1 from word 7 of block 2 leaves its variable of 3 words", 2, 3, 0, 145},
        // F (local 0 of 3 words, its own-block variable at word 3): the read of word 2 + 1 gives
        // the own-block variable, 2 before and 0 after (no prologue sets it), into global 0.
        {shapesScript("1", "3,1",
                      "    PushInt 0x4B4E494C\n    LoadVarPtr 0 1\n    PushInt 2\n    StoreInt\n"
                      // global word 0 [0] = after-plus(own word 0 [0]): local 0 becomes 1
                      "    PushInt 1\n    PushInt 0\n    PushInt 0\n    CallBuiltin 211\n"
                      "    PushInt 0\n    PushInt 0\n    LoadVarInt 0 1\n    CallScript UOperatorAfterPlus\n"
                      "    CallBuiltin 212\n"
                      // global word 0 [0] = read(own word 2 [local 0])
                      "    PushInt 1\n    PushInt 0\n    PushInt 0\n    CallBuiltin 211\n"
                      "    LoadVarInt 0 0\n    PushInt 2\n    LoadVarInt 0 1\n    CallScript UOperatorGetValueint\n"
                      "    CallBuiltin 212\n"),
         "LoadVarPtr 1 0\nLoadVarPtr 0 0\nPushInt 2\nLoadVarInt 0 0\nIntAdd\nIndexInt\nStoreInt\n",
         "element 1 from word 2 of block 2 leaves its variable of 3 words", 1, 0, 2, 0},
    };
    for (const Case& c : cases) {
        const nox::script::ScriptFile script = vd::test::assembleScript(c.script);
        vd::Rules rules;
        const vd::ScriptConversion conversion = vd::test::convert(script, rules);
        const std::string f = listing(conversion.script, "F");
        EXPECT_NE(f.find(c.lowered), std::string::npos) << f;

        ScriptMachine before(script, 8);
        ScriptMachine after(conversion.script, 8);
        before.call("MapInitialize");
        after.call("MapInitialize");
        EXPECT_EQ(static_cast<int32_t>(before.word(c.block, c.word).bits), c.before);
        EXPECT_EQ(static_cast<int32_t>(after.word(c.block, c.word).bits), c.after);

        ScriptMachine strict(script, 8);
        strict.elementsInVariables = true;
        try {
            strict.call("MapInitialize");
            ADD_FAILURE() << "the original's run kept its elements inside their variables";
        } catch (const vd::test::MachineError& e) {
            EXPECT_EQ(std::string(e.what()), c.strictError);
        }
        bool compared = true;
        EXPECT_EQ(vd::test::checkMemoryLowering(script, &compared), "");
        EXPECT_FALSE(compared);
    }
}

// With elements kept inside their variables, an index instruction may reach any element of the
// variable its address starts at and no further; the raw machine only keeps to the block.
TEST(ScriptMachine, ElementsInsideTheirVariables) {
    struct Case {
        std::string code;
        std::string error; // with elementsInVariables; empty when it runs
        bool rawRuns;
    };
    const Case cases[] = {
        {"LoadVarPtr 0 1\n    PushInt 2\n    IndexInt\n", "", true},
        {"LoadVarPtr 0 1\n    PushInt 3\n    IndexInt\n",
         "element 3 from word 1 of block 2 leaves its variable of 3 words", true},
        {"LoadVarPtr 0 1\n    PushInt -1\n    IndexPtr\n    PushInt 4\n    StoreInt\n",
         "element -1 from word 1 of block 2 leaves its variable of 3 words", true},
        {"LoadVarPtr 0 1\n    PushInt 4\n    IndexPtr\n    PushInt 4\n    StoreInt\n",
         "element 4 from word 1 of block 2 leaves its variable of 3 words", false},
        {"PushInt 2\n    PushInt 2\n    PushInt 1\n    CallBuiltin 211\n    PushInt 4\n    CallBuiltin 212\n", "",
         true},
        {"PushInt 2\n    PushInt 2\n    PushInt 2\n    CallBuiltin 211\n    PushInt 4\n    CallBuiltin 212\n",
         "element 2 from word 2 of block 2 leaves its variable of 3 words", true},
        {"PushInt 2\n    PushInt 2\n    PushInt 2\n    CallScript UOperatorGetValueint\n",
         "element 2 from word 2 of block 2 leaves its variable of 3 words", true},
    };
    for (const Case& c : cases) {
        // F's locals: x (word 0), y[3] (1-3) and a word (4).
        const nox::script::ScriptFile script = vd::test::assembleScript(memoryScript("    " + c.code));
        for (bool strict : {false, true}) {
            ScriptMachine machine(script);
            machine.elementsInVariables = strict;
            std::string error;
            try {
                machine.call("F");
            } catch (const vd::test::MachineError& e) {
                error = e.what();
            }
            if (strict)
                EXPECT_EQ(error, c.error) << c.code;
            else
                EXPECT_EQ(error.empty(), c.rawRuns) << c.code << error;
        }
    }
}

} // namespace
