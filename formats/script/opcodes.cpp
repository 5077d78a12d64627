/*
 * Describes script instructions by name and operand count, and checks compiled code against the
 * script that holds it. findCodeProblem walks one function from position 0, makes sure an
 * instruction's operands are there, and hands it to checkInstruction, which looks up what they
 * refer to. checkFunctionCode keeps just the text of that result. findUnknownBuiltin makes the
 * same kind of walk over all functions, so both depend on operandCount: a wrong count would make
 * the rest of the code be read out of step.
 */
#include "formats/script/opcodes.h"

#include "formats/bytes/text.h"
#include "formats/script/builtins.h"

#include <array>
#include <stdexcept>

namespace nox::script {

namespace {

// Indexed by the opcode's number, so the order has to follow the Opcode enum. A missing entry
// would not fail to build: the array's tail would be left as empty names.
constexpr std::array<std::string_view, opcodeCount> opcodeNames = {
    "LoadVarInt",     "LoadVarFloat",  "LoadVarPtr",    "LoadVarString", "PushInt",
    "PushFloat",      "PushString",    "IntAdd",        "FloatAdd",      "IntSub",
    "FloatSub",       "IntMul",        "FloatMul",      "IntDiv",        "FloatDiv",
    "IntMod",         "IntAnd",        "IntOr",         "IntXor",        "Jump",
    "JumpIf",         "JumpIfNot",     "StoreInt",      "StoreFloat",    "StoreString",
    "StoreIntMul",    "StoreFloatMul", "StoreIntDiv",   "StoreFloatDiv", "StoreIntAdd",
    "StoreFloatAdd",  "StoreStringAdd", "StoreIntSub",  "StoreFloatSub", "StoreIntMod",
    "IntEq",          "FloatEq",       "StringEq",      "IntLsh",        "IntRsh",
    "IntLt",          "FloatLt",       "StringLt",      "IntGt",         "FloatGt",
    "StringGt",       "IntLte",        "FloatLte",      "StringLte",     "IntGte",
    "FloatGte",       "StringGte",     "IntNeq",        "FloatNeq",      "StringNeq",
    "BoolAnd",        "BoolOr",        "StoreIntLsh",   "StoreIntRsh",   "StoreIntAnd",
    "StoreIntOr",     "StoreIntXor",   "BoolNot",       "IntNot",        "IntNeg",
    "FloatNeg",       "IndexInt",      "IndexFloat",    "IndexPtr",      "CallBuiltin",
    "CallScript",     "Return0",       "Return",        "StringAdd",
};

// The problem of one instruction whose operands are all present, or nothing.
std::optional<CodeProblem> checkInstruction(const ScriptFile& script, size_t functionIndex, size_t p) {
    const std::vector<uint32_t>& code = script.functions[functionIndex].code;
    const uint32_t op = code[p];
    if (op >= opcodeCount) return CodeProblem{CodeFault::unknownOpcode, nox::format("unknown opcode %u", op)};
    switch (static_cast<Opcode>(op)) {
    case Opcode::LoadVarInt:
    case Opcode::LoadVarFloat:
    case Opcode::LoadVarPtr:
    case Opcode::LoadVarString: {
        const bool global = code[p + 1] != 0;
        const auto index = static_cast<int32_t>(code[p + 2]);
        // Widened before negating: the most negative index has no 32-bit negation.
        int64_t symbol = index;
        size_t owner = functionIndex;
        if (global) {
            owner = 1;
        } else if (index < 0) {
            owner = 0;
            symbol = -symbol;
        }
        // With the flag clear, index -3 becomes symbol 3 of function 0, and index 3 stays in the
        // function itself. With the flag set a negative index is not negated, so it fails here.
        // The owner test comes first because a script with fewer than two functions has no
        // function 1 to look in.
        const bool ok = owner < script.functions.size() && symbol >= 0 &&
                        static_cast<uint64_t>(symbol) < script.functions[owner].symbolSizes.size();
        if (!ok) {
            // An odd flag is reported only when the lookup fails; a flag of 2 with a symbol that
            // exists in function 1 passes.
            const CodeFault fault = code[p + 1] > 1 ? CodeFault::oddGlobalFlag : CodeFault::noVariable;
            return CodeProblem{fault, nox::format("no variable %d", index)};
        }
        return {};
    }
    case Opcode::PushString:
        if (code[p + 1] >= script.strings.size()) {
            return CodeProblem{CodeFault::noString, nox::format("no string %u", code[p + 1])};
        }
        return {};
    case Opcode::Jump:
    case Opcode::JumpIf:
    case Opcode::JumpIfNot:
        // A target equal to the code's size is already outside: in 10 words the last valid one is
        // 9.
        if (code[p + 1] >= code.size()) {
            return CodeProblem{CodeFault::jumpOutside, nox::format("a jump to %u, outside the function", code[p + 1])};
        }
        return {};
    case Opcode::CallBuiltin:
        if (!isBuiltinNumber(code[p + 1])) {
            return CodeProblem{CodeFault::noBuiltin, nox::format("no builtin %u", code[p + 1])};
        }
        return {};
    case Opcode::CallScript:
        if (code[p + 1] >= script.functions.size()) {
            return CodeProblem{CodeFault::noFunction, nox::format("no function %u", code[p + 1])};
        }
        return {};
    default:
        return {};
    }
}

} // namespace

std::optional<std::string_view> opcodeName(uint32_t opcode) {
    if (opcode >= opcodeCount) return std::nullopt;
    return opcodeNames[opcode];
}

uint32_t operandCount(uint32_t opcode) {
    // Rests on the LoadVar opcodes being 0 to 3, the lowest numbers of the set.
    if (opcode <= toWord(Opcode::LoadVarString)) return 2;
    switch (opcode) {
    case toWord(Opcode::PushInt):
    case toWord(Opcode::PushFloat):
    case toWord(Opcode::PushString):
    case toWord(Opcode::Jump):
    case toWord(Opcode::JumpIf):
    case toWord(Opcode::JumpIfNot):
    case toWord(Opcode::CallBuiltin):
    case toWord(Opcode::CallScript):
        return 1;
    default:
        return 0;
    }
}

std::optional<CodeProblem> findCodeProblem(const ScriptFile& script, size_t functionIndex) {
    if (functionIndex >= script.functions.size()) {
        throw std::out_of_range(nox::format("no function %zu", functionIndex));
    }
    const Function& f = script.functions[functionIndex];
    const size_t n = f.code.size();
    auto problem = [&](size_t p, CodeFault fault, const std::string& what) {
        return CodeProblem{fault, nox::format("%s at %zu: %s", f.name.c_str(), p, what.c_str())};
    };
    size_t p = 0;
    while (p < n) {
        const uint32_t k = operandCount(f.code[p]);
        // Has to come before checkInstruction, which reads the operands without a bounds test. A
        // PushInt at position 4 of 5 words has k = 1, and 4 + 1 >= 5 means its operand is missing.
        if (k > 0 && p + k >= n) return problem(p, CodeFault::cutShort, "cut short");
        if (std::optional<CodeProblem> what = checkInstruction(script, functionIndex, p)) {
            return problem(p, what->fault, what->text);
        }
        p += k + 1;
    }
    return std::nullopt;
}

std::optional<std::string> checkFunctionCode(const ScriptFile& script, size_t functionIndex) {
    std::optional<CodeProblem> problem = findCodeProblem(script, functionIndex);
    if (!problem) return std::nullopt;
    return std::move(problem->text);
}

bool namesWhatItLacks(CodeFault fault) {
    return fault == CodeFault::noVariable || fault == CodeFault::noString || fault == CodeFault::noFunction;
}

std::optional<uint32_t> findUnknownBuiltin(const ScriptFile& script) {
    for (const Function& f : script.functions) {
        const size_t n = f.code.size();
        for (size_t p = 0; p < n;) {
            const uint32_t k = operandCount(f.code[p]);
            // Code cut short ends the walk of this function only; the next function is still
            // searched. An unknown opcode has no operands here and is stepped over as one word.
            if (k > 0 && p + k >= n) break;
            if (f.code[p] == toWord(Opcode::CallBuiltin)) {
                const uint32_t number = f.code[p + 1];
                // The whole engine range passes here. With the bounds given in the header, 300 is
                // returned while 1040 is not.
                const bool known = number < gameBuiltinCount ||
                                   (number >= engineRangeFirst && number <= engineRangeLast);
                if (!known) return number;
            }
            p += k + 1;
        }
    }
    return std::nullopt;
}

} // namespace nox::script
