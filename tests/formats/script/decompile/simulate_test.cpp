// The stack simulation: instruction lists to the goto form's statements and trees, or the
// failure text; the tree depth bound on a worker-sized stack.
#include <gtest/gtest.h>

#include "decompile_test_util.h"
#include "formats/script/parser.h"
#include "tests/support/nesting.h"

namespace {

using nox::script::Decompiler;
using nox::script::ExpressionStack;
using nox::script::Failure;
using nox::script::Statement;
using vd::test::assembleScript;
using vd::test::DecompilerFixture;
using vd::test::withGlobals;

// The type codes that the prepare hooks write into localTypes and objectVarTypes. The hooks
// capture nothing, so they can use these constants and still convert to the plain function pointer
// gotoForm takes.
constexpr std::uint8_t typeInt = nox::script::typeInt;
constexpr std::uint8_t typeFloat = nox::script::typeFloat;
constexpr std::uint8_t typeObject = nox::script::typeObject;

// The goto form of function 2 of the script, as dumped statements or the failure's text.
std::string gotoForm(const std::string& text, void (*prepare)(Decompiler&) = nullptr) {
    DecompilerFixture fixture(assembleScript(text));
    const std::string invalid = fixture.validate();
    // The prefix keeps a rejected script from passing as an expected simulation failure: the row
    // then fails and shows why validation refused it.
    if (!invalid.empty()) return "invalid: " + invalid;
    // Runs after validation and before the simulation, so a hook can replace an inferred type and
    // set up a mismatch the listing alone wouldn't give, such as LoadVarInt of a variable marked
    // float.
    if (prepare != nullptr) prepare(*fixture.decompiler);
    // flatStatements works on currentFunction. The first function of a listing is number 2, which
    // is why CallScript 3 in the cases below calls the second one.
    fixture->currentFunction = 2;
    std::vector<Statement> statements;
    try {
        fixture->flatStatements(statements);
    } catch (const Failure& failure) {
        // Statements gathered before the failure are dropped. Dumped statements end in a newline
        // and the failure texts don't, so one expected column can serve both outcomes.
        return failure.what();
    }
    return vd::test::dumpStatements(statements);
}

TEST(Simulate, BuildsTreesAndStatementsOrFailsWithTheText) {
    // In a listing, symbols= gives the size of each variable: symbols=4,1 is an array l0 of four
    // and a scalar l1. LoadVarPtr 0 n addresses local n, or an object variable when n is negative:
    // -3 with the sizes 1,1,4 is the four-element o3. Dumped labels are word offsets: PushInt 7,
    // PushInt 1, JumpIf, PushInt 0 and JumpIfNot take two words each, so the Return after them is
    // label 10.
    const struct {
        const char* what;
        std::string text;
        // Null where the types the analysis infers already lead to the expected outcome.
        void (*prepare)(Decompiler&);
        // Values that a jump, a return or the end finds on the stack and doesn't use come out as
        // expr lines, the oldest first. The closing Return prints nothing, while Return0 prints a
        // return.
        const char* expected;
    } cases[] = {
        {"a binary operator", withGlobals("func Main\n PushInt 5\n PushInt 3\n IntAdd\n Return\n"),
         nullptr, "expr IntAdd(5, 3)\n"},
        {"a store into an element of an int array",
         withGlobals("func Main symbols=4,1\n LoadVarPtr 0 0\n PushInt 2\n IndexPtr\n"
                     " LoadVarInt 0 1\n StoreInt\n Return\n"),
         nullptr, "expr StoreInt(&l0[2], l1)\n"},
        {"an element read and unary operators",
         withGlobals("func Main symbols=3\n LoadVarPtr 0 0\n PushInt 1\n IndexFloat\n FloatNeg\n"
                     " PushInt 0\n BoolNot\n Return\n"),
         [](Decompiler& d) { d.localTypes[2][0] = typeFloat; },
         "expr FloatNeg(l0[1])\nexpr BoolNot(0)\n"},
        {"literals of each kind",
         "string \"s\"\n" +
             withGlobals("func Main\n PushFloat 1.5\n PushString 0\n PushInt 4294967295\n"
                         " Return\n"),
         nullptr, "expr 1.5f\nexpr s0\nexpr 4294967295\n"},
        {"LoadVarString is never the compiler's",
         withGlobals("func Main symbols=1\n LoadVarString 0 0\n Return\n"), nullptr,
         "a load the compiler wouldn't make"},
        {"a whole array is never loaded",
         withGlobals("func Main symbols=2\n LoadVarInt 0 0\n Return\n"), nullptr,
         "a load the compiler wouldn't make"},
        {"LoadVarInt of a float",
         withGlobals("func Main symbols=1\n LoadVarInt 0 0\n Return\n"),
         [](Decompiler& d) { d.localTypes[2][0] = typeFloat; },
         "a load the compiler wouldn't make"},
        {"LoadVarFloat of an int", withGlobals("func Main symbols=1\n LoadVarFloat 0 0\n Return\n"),
         [](Decompiler& d) { d.localTypes[2][0] = typeInt; }, "a load the compiler wouldn't make"},
        {"StoreInt into an object-typed object variable",
         withGlobals("func Main\n LoadVarPtr 0 -2\n PushInt 1\n StoreInt\n Return\n", "1,1"),
         [](Decompiler& d) { d.objectVarTypes[2] = typeObject; }, "expr StoreInt(&o2, 1)\n"},
        {"StoreIntAdd into a float",
         withGlobals("func Main symbols=1\n LoadVarPtr 0 0\n PushInt 1\n StoreIntAdd\n Return\n"),
         [](Decompiler& d) { d.localTypes[2][0] = typeFloat; },
         "a store the compiler wouldn't make"},
        {"a store into a whole array",
         withGlobals("func Main symbols=2\n LoadVarPtr 0 0\n PushInt 1\n StoreInt\n Return\n"),
         nullptr, "a store the compiler wouldn't make"},
        {"the object-variable element read in the standard layout",
         withGlobals("func Main\n LoadVarPtr 0 -3\n PushInt 1\n IndexPtr\n PushInt 0\n"
                     " StoreIntAdd\n Return\n",
                     "1,1,4"),
         nullptr, "expr o3[1]\n"},
        {"the same code outside the standard layout is a +=",
         withGlobals("func Main\n LoadVarPtr 0 -3\n PushInt 1\n IndexPtr\n PushInt 0\n"
                     " StoreIntAdd\n Return\n",
                     "1,1,4"),
         [](Decompiler& d) { d.standardLayout = false; }, "expr StoreIntAdd(&o3[1], 0)\n"},
        {"a script call takes its arguments first on top",
         withGlobals("func Main\n PushInt 2\n PushInt 1\n CallScript 3\n Return\n"
                     "func F result=1 args=2 symbols=1,1\n Return\n"),
         nullptr, "expr f3(1, 2)\n"},
        {"a builtin call takes its arguments last on top",
         withGlobals("func Main\n PushInt 2\n PushInt 1\n CallBuiltin Random\n Return\n"),
         nullptr, "expr Random(2, 1)\n"},
        {"a void call used as an operand",
         withGlobals("func Main\n PushInt 1\n PushInt 2\n CallBuiltin LookAtDirection\n"
                     " PushInt 3\n IntAdd\n Return\n"),
         nullptr, "a call without a value used as one"},
        {"a void call left alone is a statement",
         withGlobals("func Main\n PushInt 1\n PushInt 2\n CallBuiltin LookAtDirection\n Return\n"),
         nullptr, "expr LookAtDirection(1, 2)\n"},
        {"a void script call as an argument",
         withGlobals("func Main\n CallScript 3\n CallBuiltin ObjectOn\n Return\nfunc V\n Return\n"),
         nullptr, "a call without a value used as one"},
        {"an operator short of an operand",
         withGlobals("func Main\n PushInt 1\n IntAdd\n Return\n"), nullptr, "the stack runs dry"},
        {"a call short of an argument",
         withGlobals("func Main\n PushInt 1\n CallBuiltin Random\n Return\n"), nullptr,
         "the stack runs dry"},
        {"an address below too few arguments",
         withGlobals("func Main symbols=1\n LoadVarPtr 0 0\n PushInt 1\n CallScript 3\n Return\n"
                     "func F args=3 symbols=1,1,1\n Return\n"),
         nullptr, "an address used as a value"},
        {"an address as a call's argument",
         withGlobals("func Main symbols=1\n PushInt 1\n LoadVarPtr 0 0\n CallBuiltin Random\n"
                     " Return\n"),
         nullptr, "an address used as a value"},
        {"an address as an operand",
         withGlobals("func Main symbols=1\n LoadVarPtr 0 0\n PushInt 1\n IntAdd\n Return\n"),
         nullptr, "an address used as a value"},
        {"an address before a jump target",
         withGlobals("func Main symbols=1\n LoadVarPtr 0 0\nL3: Jump L3\n Return\n"), nullptr,
         "an address left over"},
        {"a store without an address",
         withGlobals("func Main\n PushInt 1\n PushInt 2\n StoreInt\n Return\n"), nullptr,
         "a store or index without an address"},
        {"an index without an address",
         withGlobals("func Main\n PushInt 1\n PushInt 2\n IndexInt\n Return\n"), nullptr,
         "a store or index without an address"},
        {"an index of a scalar",
         withGlobals("func Main symbols=1\n LoadVarPtr 0 0\n PushInt 0\n IndexInt\n Return\n"),
         nullptr, "an index of something that isn't an array"},
        {"an index of an element",
         withGlobals("func Main symbols=3\n LoadVarPtr 0 0\n PushInt 0\n IndexPtr\n PushInt 0\n"
                     " IndexPtr\n Return\n"),
         nullptr, "an index of something that isn't an array"},
        {"IndexFloat on an int array",
         withGlobals("func Main symbols=3\n LoadVarPtr 0 0\n PushInt 0\n IndexFloat\n Return\n"),
         [](Decompiler& d) { d.localTypes[2][0] = typeInt; },
         "an index the compiler wouldn't make"},
        {"IndexInt on a float array",
         withGlobals("func Main symbols=3\n LoadVarPtr 0 0\n PushInt 0\n IndexInt\n Return\n"),
         [](Decompiler& d) { d.localTypes[2][0] = typeFloat; },
         "an index the compiler wouldn't make"},
        {"only the final Return gives nothing", withGlobals("func Main\n Return\n"), nullptr, ""},
        {"a jump back to the start",
         withGlobals("func Main\nL0: Jump L0\n Return\n"), nullptr, "label 0\ngoto 0\n"},
        {"what lies below a condition comes first; the end gets its label",
         withGlobals("func Main\n PushInt 7\n PushInt 1\n JumpIf L10\n PushInt 0\n"
                     " JumpIfNot L10\nL10: Return\n"),
         nullptr, "expr 7\ngotoif 1 10\ngotoifnot 0 10\nlabel 10\n"},
        {"a return with and without a value",
         withGlobals("func Main result=1\n PushInt 4\n Return0\n Return\n"), nullptr,
         "return 4\n"},
        {"a return without a value",
         withGlobals("func Main\n PushInt 4\n Return0\n Return\n"), nullptr, "expr 4\nreturn\n"},
        {"an assignment used as a value",
         withGlobals("func Main symbols=1,1\n LoadVarPtr 0 0\n LoadVarPtr 0 1\n PushInt 1\n"
                     " StoreInt\n StoreInt\n Return\n"),
         nullptr, "expr StoreInt(&l0, StoreInt(&l1, 1))\n"},
    };
    // A mismatch doesn't stop the loop, so one run reports every failing row by its description.
    for (const auto& c : cases) EXPECT_EQ(gotoForm(c.text, c.prepare), c.expected) << c.what;
}

// Drives simulate directly, one instruction at a time, to look at the stack before flatStatements
// would turn it into statements.
TEST(Simulate, AStoreStaysOnTheStackAndJumpsAreRefused) {
    DecompilerFixture fixture(assembleScript(
        withGlobals("func Main symbols=1\n LoadVarPtr 0 0\n PushInt 1\n StoreInt\n Return\n")));
    ASSERT_EQ(fixture.validate(), "");
    ExpressionStack stack;
    // Stops before the fourth instruction, the Return, which simulate refuses. The index counts
    // decoded instructions, not words, and the function number is passed in, so currentFunction
    // needn't be set.
    for (int k = 0; k < 3; ++k) fixture->simulate(2, fixture->code[2][k], stack);
    // The address and the literal make two entries; StoreInt takes both and pushes its own tree,
    // leaving one. That entry is what lets an outer store use an assignment as its value.
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(vd::test::dumpTree(*stack.back()), "StoreInt(&l0, 1)");

    using nox::script::Opcode;
    // The goto form shows jumps and returns as statements of their own rather than as trees, so
    // simulate must refuse these opcodes instead of pushing something for them.
    const std::pair<Opcode, const char*> outOfPlace[] = {{Opcode::Jump, "Jump"},
                                                         {Opcode::JumpIf, "JumpIf"},
                                                         {Opcode::JumpIfNot, "JumpIfNot"},
                                                         {Opcode::Return0, "Return0"},
                                                         {Opcode::Return, "Return"}};
    for (const auto& [opcode, op] : outOfPlace) {
        // Nothing but the opcode is set, so the refusal has to rest on the opcode and not on an
        // operand.
        nox::script::DecodedInstruction jump;
        jump.opcode = nox::script::toWord(opcode);
        try {
            // The stack still holds the StoreInt tree, so a conditional jump would find its
            // operand: the failure can't be put down to a dry stack.
            fixture->simulate(2, jump, stack);
            // Reached when nothing was thrown; it records the failure and lets the loop go on to
            // the next opcode.
            ADD_FAILURE() << op << " was simulated";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.what(), "an instruction out of place: " + std::string(op));
        }
    }
}

// n IntNeg over one PushInt: a tree n + 1 levels high.
std::string negationChain(std::size_t n) {
    // IntNeg takes one entry and puts one back, so the stack stays one deep while the tree gains a
    // level each time.
    return withGlobals("func Main\n PushInt 1\n" + vd::test::repeatText(" IntNeg\n", n) +
                       " Return\n");
}

TEST(Simulate, RefusesATreeTallerThanTheParserNests) {
    const auto limit = static_cast<std::size_t>(nox::script::maxNestingDepth);
    // limit - 1 negations over the literal make a tree exactly limit levels high, which is still
    // accepted. Searching with rfind from position 0 tests the start of the text alone, so the
    // long dump needn't be spelled out.
    EXPECT_EQ(gotoForm(negationChain(limit - 1)).rfind("expr IntNeg(IntNeg(", 0), 0u);
    // One more negation makes limit + 1 levels, the first height that is refused.
    EXPECT_EQ(gotoForm(negationChain(limit)), "an expression nested too deeply");
}

// Regression: a million-deep chain must fail cleanly on the worker's stack, not overflow it
// building, printing or releasing the tree.
TEST(Simulate, AMillionDeepChainFailsCleanlyOnAWorkerStack) {
    std::string words = " PushInt 1\n";
    // The sum so far becomes the left operand of the next IntAdd: after k rounds the tree would be
    // k + 1 levels high, though the stack never holds more than two entries.
    for (int k = 0; k < 1000000; ++k) words += " PushInt 1\n IntAdd\n";
    const nox::script::ScriptFile script =
        assembleScript(withGlobals("func Main\n" + words + " Return\n"));
    std::string outcome;
    ASSERT_TRUE(vd::test::runWithStack(vd::test::kWorkerStack, [&] {
        // The fixture and the statements live inside the lambda so that they are destroyed there
        // too: releasing the trees must also fit on the small stack.
        DecompilerFixture fixture(script);
        outcome = fixture.validate();
        // Leaves the validation text in outcome, so the comparison at the end fails and shows it.
        if (!outcome.empty()) return;
        fixture->currentFunction = 2;
        std::vector<Statement> statements;
        try {
            fixture->flatStatements(statements);
        } catch (const Failure& failure) {
            outcome = failure.what();
        }
    }));
    // An outcome still empty here would mean the chain was accepted, so a missing failure is
    // caught as well as a wrong one.
    EXPECT_EQ(outcome, "an expression nested too deeply");
}

} // namespace

namespace {

// Regression: the trees' memory comes from the decompiler's pool, which must outlive it while a
// tree is still held.
TEST(Simulate, ATreeOutlivesItsDecompiler) {
    std::vector<Statement> statements;
    {
        DecompilerFixture fixture(assembleScript(
            withGlobals("func Main\n PushInt 5\n PushInt 3\n IntAdd\n PushInt 1\n Return\n")));
        ASSERT_EQ(fixture.validate(), "");
        fixture->currentFunction = 2;
        // Gives two statements, IntAdd(5, 3) and the literal 1, so that later one tree can be
        // released and the other read.
        fixture->flatStatements(statements);
    }
    statements.erase(statements.begin() + 1);  // one tree goes back to the orphaned pool
    EXPECT_EQ(vd::test::dumpStatements(statements), "expr IntAdd(5, 3)\n");
}

} // namespace
