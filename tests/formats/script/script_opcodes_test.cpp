/*
 * Pins down the opcode table and the two checks made on compiled code. Fixtures are assembled from
 * text, with .word for streams that no proper instruction gives. checkFunctionCode looks at one
 * function and returns its first problem with a word position, or nothing. findUnknownBuiltin
 * walks the functions in order, looks only at builtin numbers and accepts a wider range of them.
 */
#include "formats/script/opcodes.h"

#include "tests/support/assembler.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace {

using nox::script::checkFunctionCode;
using nox::script::findUnknownBuiltin;
using nox::script::Opcode;
using nox::script::opcodeName;
using nox::script::operandCount;
using vd::test::assembleScript;

// The opcode numbers are stored in every compiled script: they must never move.
TEST(Opcodes, NumbersNamesAndOperandCountsAreThoseOfTheGame) {
    // The position in this list is the opcode number, so an entry moved or inserted changes the
    // expected number of those after it.
    const char* const names[] = {
        "LoadVarInt", "LoadVarFloat", "LoadVarPtr", "LoadVarString", "PushInt", "PushFloat",
        "PushString", "IntAdd", "FloatAdd", "IntSub", "FloatSub", "IntMul", "FloatMul", "IntDiv",
        "FloatDiv", "IntMod", "IntAnd", "IntOr", "IntXor", "Jump", "JumpIf", "JumpIfNot",
        "StoreInt", "StoreFloat", "StoreString", "StoreIntMul", "StoreFloatMul", "StoreIntDiv",
        "StoreFloatDiv", "StoreIntAdd", "StoreFloatAdd", "StoreStringAdd", "StoreIntSub",
        "StoreFloatSub", "StoreIntMod", "IntEq", "FloatEq", "StringEq", "IntLsh", "IntRsh",
        "IntLt", "FloatLt", "StringLt", "IntGt", "FloatGt", "StringGt", "IntLte", "FloatLte",
        "StringLte", "IntGte", "FloatGte", "StringGte", "IntNeq", "FloatNeq", "StringNeq",
        "BoolAnd", "BoolOr", "StoreIntLsh", "StoreIntRsh", "StoreIntAnd", "StoreIntOr",
        "StoreIntXor", "BoolNot", "IntNot", "IntNeg", "FloatNeg", "IndexInt", "IndexFloat",
        "IndexPtr", "CallBuiltin", "CallScript", "Return0", "Return", "StringAdd",
    };
    static_assert(std::size(names) == nox::script::opcodeCount);
    for (uint32_t op = 0; op < nox::script::opcodeCount; ++op) {
        EXPECT_EQ(opcodeName(op), names[op]) << op;
        uint32_t operands = 0;
        // Loads take a flag and a variable. Pushes, jumps and calls take one operand, and the rest
        // take none.
        if (op <= 3) operands = 2;
        if (op == 4 || op == 5 || op == 6 || op == 19 || op == 20 || op == 21 || op == 69 || op == 70) {
            operands = 1;
        }
        EXPECT_EQ(operandCount(op), operands) << names[op];
    }
    // 74 is the first number past the table. Zero operands for an unknown opcode lets a walk over
    // the code step on by a single word.
    for (uint32_t op : {74u, 75u, 1000u, UINT32_MAX}) {
        EXPECT_EQ(opcodeName(op), std::nullopt) << op;
        EXPECT_EQ(operandCount(op), 0u) << op;
    }
    // Spot checks of the enumeration against the same numbers.
    EXPECT_EQ(nox::script::toWord(Opcode::LoadVarInt), 0u);
    EXPECT_EQ(nox::script::toWord(Opcode::Jump), 19u);
    EXPECT_EQ(nox::script::toWord(Opcode::StoreIntMod), 34u);
    EXPECT_EQ(nox::script::toWord(Opcode::BoolOr), 56u);
    EXPECT_EQ(nox::script::toWord(Opcode::CallBuiltin), 69u);
    EXPECT_EQ(nox::script::toWord(Opcode::StringAdd), 73u);
}

// Function 0 has symbols 0-2 (object variables), function 1 has four globals, Main two
// symbols; two strings.
constexpr const char* layout = R"(
string "a"
string "b"
func GLOBAL symbols=1,1
func GLOBAL symbols=1,1,1,1
func Main symbols=1,1
)";

TEST(CodeCheck, ReportsTheFirstProblemOfAFunctionWithItsPosition) {
    struct Case {
        const char* code;  // the body of Main, function 2
        std::optional<std::string> problem;
    };
    // Positions count words, not instructions: after PushInt 1, which fills words 0 and 1, the
    // next opcode is at 2. In the long valid body the label top is word 26 and Return0 is word 32,
    // so JumpIfNot 32 is the highest target allowed. With flag 0 a negative number picks a symbol
    // of function 0, so -2 is its symbol 2 and -3 doesn't exist. With any other flag only 0 to 3
    // exist. -2147483648 is there because its negation doesn't fit in 32 signed bits.
    const Case cases[] = {
        {"", std::nullopt},
        {R"(
            LoadVarInt 0 -2     ; object variable 2
            LoadVarFloat 1 3    ; global 3
            LoadVarPtr 0 1      ; own symbol 1
            LoadVarString 7 0   ; any non-zero flag means global
            PushString 1
            PushInt -5
            PushFloat 0x7FC00000
            CallBuiltin GetScore
            CallBuiltin LuauCall
            CallBuiltin LuauCallReturn
            CallScript 2
          top:
            Jump top
            JumpIf 4            ; into the middle of an instruction: not checked
            JumpIfNot 32        ; the last word
            Return0)",
         std::nullopt},
        {"PushInt 1\n.word 74", "Main at 2: unknown opcode 74"},
        {".word 4294967295", "Main at 0: unknown opcode 4294967295"},
        {"PushInt 1\n.word 4", "Main at 2: cut short"},
        {"Return0\n.word 0 1", "Main at 1: cut short"},
        {"LoadVarInt 0 -3", "Main at 0: no variable -3"},
        {"LoadVarInt 1 4", "Main at 0: no variable 4"},
        {"LoadVarInt 1 -1", "Main at 0: no variable -1"},
        {"LoadVarInt 0 2", "Main at 0: no variable 2"},
        {"LoadVarInt 0 -2147483648", "Main at 0: no variable -2147483648"},
        {"PushString 2", "Main at 0: no string 2"},
        {"Return0\nJump 3", "Main at 1: a jump to 3, outside the function"},
        {"JumpIf 4294967295", "Main at 0: a jump to 4294967295, outside the function"},
        {"CallBuiltin 211", "Main at 0: no builtin 211"},
        {"CallBuiltin 1500", "Main at 0: no builtin 1500"},
        {"CallBuiltin 1033", "Main at 0: no builtin 1033"},
        {"CallScript 3", "Main at 0: no function 3"},
        {"PushString 9\nCallScript 9", "Main at 0: no string 9"},  // only the first
    };
    for (const Case& c : cases) {
        // The body is appended to the layout, whose last function is Main, so the code lands in
        // function 2.
        const auto script = assembleScript(std::string(layout) + c.code + "\n");
        EXPECT_EQ(checkFunctionCode(script, 2), c.problem) << c.code;
    }
}

TEST(CodeCheck, GlobalsNeedASecondFunctionAndTheIndexMustExist) {
    // Flag 1 refers to the symbols of function 1, which a script with one function doesn't have.
    // That makes the first load the reported problem, at word 0.
    const auto single = assembleScript("func Only symbols=1\n    LoadVarInt 1 0\n    LoadVarInt 0 0\n");
    EXPECT_EQ(checkFunctionCode(single, 0), "Only at 0: no variable 0");
    const auto fixedSingle = assembleScript("func Only symbols=1\n    LoadVarInt 0 1\n");
    EXPECT_EQ(checkFunctionCode(fixedSingle, 0), std::nullopt);  // symbol 1: the stored one

    const auto script = assembleScript(layout);
    // The layout has functions 0 to 2. An index past them is a mistake of the caller and throws,
    // unlike bad code, which is returned as text.
    EXPECT_THROW(checkFunctionCode(script, 3), std::out_of_range);
}

TEST(CodeCheck, FindUnknownBuiltinAcceptsTheWholeEngineRange) {
    struct Case {
        const char* code;
        std::optional<uint32_t> unknown;
    };
    // The numbers sit on the edges of what is accepted: 210 and 1024 to 2047 pass, 211, 1023 and
    // 2048 don't. 1500 passes here though checkFunctionCode refuses it. PushInt 69 followed by 300
    // would look like CallBuiltin 300 to a walk that took operands for opcodes.
    const Case cases[] = {
        {"CallBuiltin 0\nCallBuiltin 210\nCallBuiltin 1034", std::nullopt},
        {"CallBuiltin 1024\nCallBuiltin 1500\nCallBuiltin 2047", std::nullopt},
        {"CallBuiltin 1500\nCallBuiltin 211\nCallBuiltin 2048", 211},
        {"CallBuiltin 1023", 1023},
        {"CallBuiltin 2048", 2048},
        // Unknown opcodes count as bare words; the operand of PushInt is not an instruction.
        {".word 99\nPushInt 69\nCallBuiltin 300", 300},
        {"PushInt 69\n.word 300", std::nullopt},
        // A cut-short call ends the walk of that function without a problem.
        {".word 69", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto script = assembleScript(std::string(layout) + c.code + "\n");
        EXPECT_EQ(findUnknownBuiltin(script), c.unknown) << c.code;
    }
    // Functions are searched in order, each walked on its own.
    const auto two = assembleScript("func A\n    .word 69\nfunc B\n    CallBuiltin 400\nfunc C\n    CallBuiltin 500\n");
    EXPECT_EQ(findUnknownBuiltin(two), 400u);
}

} // namespace
