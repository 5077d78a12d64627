// The game's script instruction set and the check that a function's code is well formed.
//
// An instruction is an opcode word followed by 0, 1 or 2 operand words. Positions, jump
// targets among them, count words from the start of the function's code.
//
// Operands:
//   LoadVar*      two words: a global flag (non-zero: global) and a signed 32-bit index.
//                 Flag set: symbol <index> of function 1 (language and script globals).
//                 Flag clear, index < 0: symbol -<index> of function 0 (object variables).
//                 Flag clear, index >= 0: symbol <index> of the function itself.
//   PushInt       the 32-bit integer.
//   PushFloat     the bit pattern of an IEEE-754 single.
//   PushString    an index into ScriptFile::strings.
//   Jump*         a word position in the same function's code.
//   CallBuiltin   a builtin number (builtins.h): 0-210 the game's, 1034 and 1051 the engine's.
//   CallScript    an index into ScriptFile::functions.
//
// The numbers are the game's: they are stored in every compiled script and never change.
#pragma once

#include "formats/script/script_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nox::script {

enum class Opcode : uint32_t {
    LoadVarInt = 0,
    LoadVarFloat = 1,
    LoadVarPtr = 2,
    LoadVarString = 3,
    PushInt = 4,
    PushFloat = 5,
    PushString = 6,
    IntAdd = 7,
    FloatAdd = 8,
    IntSub = 9,
    FloatSub = 10,
    IntMul = 11,
    FloatMul = 12,
    IntDiv = 13,
    FloatDiv = 14,
    IntMod = 15,
    IntAnd = 16,
    IntOr = 17,
    IntXor = 18,
    Jump = 19,
    JumpIf = 20,
    JumpIfNot = 21,
    StoreInt = 22,
    StoreFloat = 23,
    StoreString = 24,
    StoreIntMul = 25,
    StoreFloatMul = 26,
    StoreIntDiv = 27,
    StoreFloatDiv = 28,
    StoreIntAdd = 29,
    StoreFloatAdd = 30,
    StoreStringAdd = 31,
    StoreIntSub = 32,
    StoreFloatSub = 33,
    StoreIntMod = 34,
    IntEq = 35,
    FloatEq = 36,
    StringEq = 37,
    IntLsh = 38,
    IntRsh = 39,
    IntLt = 40,
    FloatLt = 41,
    StringLt = 42,
    IntGt = 43,
    FloatGt = 44,
    StringGt = 45,
    IntLte = 46,
    FloatLte = 47,
    StringLte = 48,
    IntGte = 49,
    FloatGte = 50,
    StringGte = 51,
    IntNeq = 52,
    FloatNeq = 53,
    StringNeq = 54,
    BoolAnd = 55,
    BoolOr = 56,
    StoreIntLsh = 57,
    StoreIntRsh = 58,
    StoreIntAnd = 59,
    StoreIntOr = 60,
    StoreIntXor = 61,
    BoolNot = 62,
    IntNot = 63,
    IntNeg = 64,
    FloatNeg = 65,
    IndexInt = 66,
    IndexFloat = 67,
    IndexPtr = 68,
    CallBuiltin = 69,
    CallScript = 70,
    Return0 = 71,
    Return = 72,
    StringAdd = 73,
};

inline constexpr uint32_t opcodeCount = 74;

constexpr uint32_t toWord(Opcode op) { return static_cast<uint32_t>(op); }

// The opcode's name ("LoadVarInt" ... "StringAdd"); nothing for 74 and above.
std::optional<std::string_view> opcodeName(uint32_t opcode);

// Operand words after the opcode: 2 for LoadVar*, 1 for PushInt, PushFloat, PushString, the
// jumps, CallBuiltin and CallScript, 0 for every other word including 74 and above.
uint32_t operandCount(uint32_t opcode);

// The first problem of function functionIndex's code as "<name> at <position>: <problem>", or
// nothing when the code is well formed. Throws std::out_of_range for an index outside the
// script. Problems: "unknown opcode N", "no variable N" (signed), "no string N",
// "a jump to N, outside the function", "no builtin N", "no function N", "cut short".
std::optional<std::string> checkFunctionCode(const ScriptFile& script, size_t functionIndex);

// What a code check problem is, as a value: the code names a variable, string or function the
// script lacks; it calls a builtin the game doesn't have (a memory trick's call); or it is code
// no compiler of the game makes (an unknown opcode, a jump outside the function, an instruction
// cut short, a variable's global flag other than 0 or 1).
enum class CodeFault : uint8_t { noVariable, noString, noFunction, noBuiltin, unknownOpcode, jumpOutside, cutShort, oddGlobalFlag };

struct CodeProblem {
    CodeFault fault;
    std::string text; // checkFunctionCode's text
};

// checkFunctionCode's first problem with what it is. A variable that isn't there through a
// global flag other than 0 or 1 is oddGlobalFlag (the text stays "no variable N").
std::optional<CodeProblem> findCodeProblem(const ScriptFile& script, size_t functionIndex);

// The fault is one of a name the script lacks (noVariable, noString, noFunction).
bool namesWhatItLacks(CodeFault fault);

// The first CallBuiltin operand, over all functions in order, that is neither a game builtin
// (0-210) nor in the engine's range 1024-2047.
std::optional<uint32_t> findUnknownBuiltin(const ScriptFile& script);

} // namespace nox::script
