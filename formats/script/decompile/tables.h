// Facts the decompiler's stages share about the compiler's tables: which operator row an opcode
// belongs to, what a store needs of its target, and type masks. Private to the decompiler.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "formats/script/ast.h"
#include "formats/script/compile_records.h"

namespace nox::script {

// The first row of binaryOperators that opcode belongs to (its int opcode, or, unless it is
// the tables' "none", its float or string opcode), or null.
const BinaryOperator* binaryOperatorRow(std::uint32_t opcode);

// The column of row that holds opcode as a type code: 1 int, 2 float, 3 string.
std::uint8_t operatorColumnType(const BinaryOperator& row, std::uint32_t opcode);

// The types a store opcode accepts as a mask: int or object for StoreInt, float for the float
// stores, string for the string stores, int for the other int stores.
std::uint8_t storeMask(std::uint32_t opcode);

// A type code as a mask of the type inference; void, function and unknown codes are 15.
std::uint8_t typeCodeMask(std::uint8_t type);

// Each function name of info to its first FunctionInfo (what CompileInfo::findFunction finds),
// for look-ups in constant time.
using FunctionInfoIndex = std::unordered_map<std::string_view, const FunctionInfo*>;
FunctionInfoIndex indexFunctionInfo(const CompileInfo& info);

} // namespace nox::script
