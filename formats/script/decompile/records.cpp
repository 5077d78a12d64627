// The decompiler's small shared queries: decoded-code look-ups, the variables an instruction
// names, and the store opcodes.
#include "formats/script/decompile/decompiler.h"

#include "formats/script/ast.h"

namespace nox::script {

namespace {

// The object variable named by a negative local index. Negated in 64 bits: the lowest index
// has no 32-bit positive.
std::size_t objectVarNumber(std::int32_t index) {
    return static_cast<std::size_t>(-static_cast<std::int64_t>(index));
}

// The entry of a per-variable table for the variable that (global, index) names in function f.
template <typename Value>
Value pickVariable(const std::vector<Value>& objectVars, const std::vector<Value>& globals,
                   const std::vector<std::vector<Value>>& locals, std::size_t f, bool global,
                   std::int32_t index) {
    if (!global && index < 0) return objectVars.at(objectVarNumber(index));
    if (global) return globals.at(static_cast<std::size_t>(index));
    return locals.at(f).at(static_cast<std::size_t>(index));
}

} // namespace

bool Decompiler::isJumpTarget(std::size_t f, std::uint32_t offset) const {
    if (f >= jumpTargets.size()) return false;
    const auto& targets = jumpTargets[f];
    return offset < targets.size() && targets[offset] != 0;
}

const DecodedInstruction* Decompiler::instructionStartingAt(std::size_t f,
                                                            std::uint32_t offset) const {
    if (f >= instructionAt.size() || offset >= instructionAt[f].size()) return nullptr;
    const std::int32_t at = instructionAt[f][offset];
    if (at < 0) return nullptr;
    return &code[f][static_cast<std::size_t>(at)];
}

const DecodedInstruction& Decompiler::instructionAtOffset(std::uint32_t offset) const {
    const DecodedInstruction* instruction = instructionStartingAt(currentFunction, offset);
    if (instruction == nullptr) {
        // Our own text, the same on every platform, like every other failure of a function.
        throw Failure("no instruction starts at word " + std::to_string(offset));
    }
    return *instruction;
}

std::uint32_t Decompiler::symbolSize(std::size_t f, bool global, std::int32_t index) const {
    const auto& functions = script->functions;
    if (!global && index < 0) return functions.at(0).symbolSizes.at(objectVarNumber(index));
    if (global) return functions.at(1).symbolSizes.at(static_cast<std::size_t>(index));
    return functions.at(f).symbolSizes.at(static_cast<std::size_t>(index));
}

std::uint8_t Decompiler::variableType(std::size_t f, bool global, std::int32_t index) const {
    return pickVariable(objectVarTypes, globalTypes, localTypes, f, global, index);
}

int Decompiler::variableTypeVar(std::size_t f, bool global, std::int32_t index) const {
    return pickVariable(objectVarTypeVars, globalTypeVars, localTypeVars, f, global, index);
}

bool isStoreOpcode(std::uint32_t opcode) {
    if (opcode == noOpcode) return false;
    for (const AssignOperator& row : assignOperators) {
        if (opcode == row.intOpcode || opcode == row.floatOpcode || opcode == row.stringOpcode) {
            return true;
        }
    }
    return false;
}

} // namespace nox::script
