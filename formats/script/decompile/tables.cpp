/*
 * Turns opcodes and type codes into the operator rows and type masks that type inference narrows
 * its variables with. For a binary operator, inferFunction finds the row, takes the opcode's
 * column type from it and turns that into a mask. The row table is the only state kept between
 * calls.
 */
#include "formats/script/decompile/tables.h"

#include <array>

#include "formats/script/decompile/decompiler.h"
#include "formats/script/opcodes.h"

namespace nox::script {

namespace {

// Per opcode, the first binary operator row it belongs to; built once.
const std::array<const BinaryOperator*, opcodeCount>& rowsByOpcode() {
    static const std::array<const BinaryOperator*, opcodeCount> rows = [] {
        std::array<const BinaryOperator*, opcodeCount> table{};
        for (std::uint32_t opcode = 0; opcode < opcodeCount; ++opcode) {
            for (const BinaryOperator& row : binaryOperators) {
                // Without the noOpcode test, an opcode of that value would match a row whose float
                // or string column is empty.
                if (opcode == row.intOpcode ||
                    (opcode != noOpcode &&
                     (opcode == row.floatOpcode || opcode == row.stringOpcode))) {
                    table[opcode] = &row;
                    break;
                }
            }
        }
        return table;
    }();
    return rows;
}

} // namespace

const BinaryOperator* binaryOperatorRow(std::uint32_t opcode) {
    return opcode < opcodeCount ? rowsByOpcode()[opcode] : nullptr;
}

std::uint8_t operatorColumnType(const BinaryOperator& row, std::uint32_t opcode) {
    if (opcode == row.intOpcode) return typeInt;
    if (opcode == row.floatOpcode) return typeFloat;
    // Reached for any opcode outside the first two columns, so row must be the one
    // binaryOperatorRow gave for it.
    return typeString;
}

std::uint8_t storeMask(std::uint32_t opcode) {
    switch (static_cast<Opcode>(opcode)) {
    case Opcode::StoreInt:
        return maskInt | maskObject;
    case Opcode::StoreFloat:
    case Opcode::StoreFloatMul:
    case Opcode::StoreFloatDiv:
    case Opcode::StoreFloatAdd:
    case Opcode::StoreFloatSub:
        return maskFloat;
    case Opcode::StoreString:
    case Opcode::StoreStringAdd:
        return maskString;
    default:
        // Non-store opcodes land here too, so inferFunction tests isStoreOpcode first.
        return maskInt;
    }
}

std::uint8_t typeCodeMask(std::uint8_t type) {
    switch (type) {
    case typeInt: return maskInt;
    case typeFloat: return maskFloat;
    case typeString: return maskString;
    case typeObject: return maskObject;
    // Constraining with every bit set narrows nothing: 13 & 15 stays 13.
    default: return maskUnknown;
    }
}

FunctionInfoIndex indexFunctionInfo(const CompileInfo& info) {
    FunctionInfoIndex index;
    index.reserve(info.functions.size());
    // emplace leaves an existing key alone, so the first duplicate stays. Keys and values point
    // into info, which must outlive the index.
    for (const FunctionInfo& function : info.functions) index.emplace(function.name, &function);
    return index;
}

} // namespace nox::script
