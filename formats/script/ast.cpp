/*
 * Maps the text of each script operator to the opcodes that carry it out, in separate columns for
 * integer, float and string operands. An entry of noOpcode marks an operand type the operator has
 * no instruction for. The lookups return pointers into these constant tables, so callers don't own
 * the rows.
 */
#include "formats/script/ast.h"

namespace nox::script {
namespace {

constexpr std::uint32_t op(Opcode opcode) { return toWord(opcode); }

} // namespace

// The numbers follow the binding order of C, from 1 for || up to 10 for the multiplicative
// operators. The closing flag is true for the six comparisons. A new row needs the array size
// raised, and too large a size would leave blank rows at the end.
const std::array<BinaryOperator, 18> binaryOperators = {{
    {"+", 9, op(Opcode::IntAdd), op(Opcode::FloatAdd), op(Opcode::StringAdd), false},
    {"-", 9, op(Opcode::IntSub), op(Opcode::FloatSub), noOpcode, false},
    {"*", 10, op(Opcode::IntMul), op(Opcode::FloatMul), noOpcode, false},
    {"/", 10, op(Opcode::IntDiv), op(Opcode::FloatDiv), noOpcode, false},
    {"%", 10, op(Opcode::IntMod), noOpcode, noOpcode, false},
    {"&", 5, op(Opcode::IntAnd), noOpcode, noOpcode, false},
    {"|", 3, op(Opcode::IntOr), noOpcode, noOpcode, false},
    {"^", 4, op(Opcode::IntXor), noOpcode, noOpcode, false},
    {"<<", 8, op(Opcode::IntLsh), noOpcode, noOpcode, false},
    {">>", 8, op(Opcode::IntRsh), noOpcode, noOpcode, false},
    {"&&", 2, op(Opcode::BoolAnd), noOpcode, noOpcode, false},
    {"||", 1, op(Opcode::BoolOr), noOpcode, noOpcode, false},
    {"==", 6, op(Opcode::IntEq), op(Opcode::FloatEq), op(Opcode::StringEq), true},
    {"!=", 6, op(Opcode::IntNeq), op(Opcode::FloatNeq), op(Opcode::StringNeq), true},
    {"<", 7, op(Opcode::IntLt), op(Opcode::FloatLt), op(Opcode::StringLt), true},
    {">", 7, op(Opcode::IntGt), op(Opcode::FloatGt), op(Opcode::StringGt), true},
    {"<=", 7, op(Opcode::IntLte), op(Opcode::FloatLte), op(Opcode::StringLte), true},
    {">=", 7, op(Opcode::IntGte), op(Opcode::FloatGte), op(Opcode::StringGte), true},
}};

// Each arithmetic and bitwise operator of the table above has a compound form here, covering the
// same operand types; comparisons and logical operators have none.
const std::array<AssignOperator, 11> assignOperators = {{
    {"=", op(Opcode::StoreInt), op(Opcode::StoreFloat), op(Opcode::StoreString)},
    {"+=", op(Opcode::StoreIntAdd), op(Opcode::StoreFloatAdd), op(Opcode::StoreStringAdd)},
    {"-=", op(Opcode::StoreIntSub), op(Opcode::StoreFloatSub), noOpcode},
    {"*=", op(Opcode::StoreIntMul), op(Opcode::StoreFloatMul), noOpcode},
    {"/=", op(Opcode::StoreIntDiv), op(Opcode::StoreFloatDiv), noOpcode},
    {"%=", op(Opcode::StoreIntMod), noOpcode, noOpcode},
    {"&=", op(Opcode::StoreIntAnd), noOpcode, noOpcode},
    {"|=", op(Opcode::StoreIntOr), noOpcode, noOpcode},
    {"^=", op(Opcode::StoreIntXor), noOpcode, noOpcode},
    {"<<=", op(Opcode::StoreIntLsh), noOpcode, noOpcode},
    {">>=", op(Opcode::StoreIntRsh), noOpcode, noOpcode},
}};

// Compares whole texts, so row order doesn't matter and "<" can't match "<<". Assignment texts
// such as "+=" give nullptr.
const BinaryOperator* findBinaryOperator(std::string_view text) {
    for (const BinaryOperator& row : binaryOperators) {
        if (row.text == text) return &row;
    }
    return nullptr;
}

const AssignOperator* findAssignOperator(std::string_view text) {
    for (const AssignOperator& row : assignOperators) {
        if (row.text == text) return &row;
    }
    return nullptr;
}

} // namespace nox::script
