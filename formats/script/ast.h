// The script compiler's syntax tree, and the operator tables that the parser, code generation
// and the decompiler's printer share, so that a printed operator compiles back to the same
// opcode.
//
// Every node owns its children. The parser's nesting limit bounds the depth of every tree, so
// the passes that walk it recursively (and the destructors) stay within a small native stack.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/script/builtins.h"
#include "formats/script/opcodes.h"

namespace nox::script {

enum class ExprKind : std::uint8_t {
    Int = 0,
    Float = 1,
    String = 2,    // text: the decoded string
    Name = 3,      // text: the name
    ObjectVar = 4, // "object" "." name; text: the name without "object."
    Index = 5,     // children: array, index
    Call = 6,      // text: the function; children: the arguments
    Unary = 7,     // text: the operator; children: the operand
    Binary = 8,    // text: the operator; children: left, right
    Assign = 9,    // text: the operator; children: target, value
};

// The small fields come first, so that no padding is left between them: a large source makes
// hundreds of thousands of nodes.
struct Expr {
    ExprKind kind = ExprKind::Int;
    bool parenthesized = false;
    bool quotedName = false;  // a Call whose function was named by a string literal
    // The literal's, name's or "object"'s position; the operator's for Unary, Binary and Assign;
    // the "[" for Index; the function name's (or string's) for Call.
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    std::uint32_t intValue = 0;
    float floatValue = 0.0f;
    std::string text;
    std::vector<std::unique_ptr<Expr>> children;
    // Per argument of a Call: the source bytes {begin, end} it was written as. Empty when the
    // argument list had any error.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> argSpans;

    // Whether the value is a string the game builds at run time (IntToString, FloatToString,
    // a "+", a "+=" or an assignment of such a value): the game drops it at the end of the next
    // handler.
    bool buildsString() const;
};

enum class StmtKind : std::uint8_t {
    Block = 0,        // children; name "decls" for one declaration statement of several names
    Declaration = 1,  // type, name, arrayLength; expr: the initialiser
    Expression = 2,   // expr
    If = 3,           // expr: condition; first: then; second: else
    While = 4,        // expr: condition; first: body
    For = 5,          // expr: condition; first: initialiser, second: step (Expression
                      // statements); third: body
    Switch = 6,       // expr: value; first: the Block
    Case = 7,         // expr: value
    Default = 8,
    Break = 9,
    Continue = 10,
    Return = 11,      // expr: value or null
    Goto = 12,        // name: the label
    Label = 13,       // name
    GotoIf = 14,      // expr: condition; name: the label
    GotoIfNot = 15,   // expr: condition; name: the label
    Empty = 16,
};

struct Stmt {
    StmtKind kind = StmtKind::Empty;
    std::uint8_t type = typeInt;  // a Declaration's type code; 1 elsewhere
    // The first token's position; a Declaration's name's; a "decls" group's type word's.
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    std::uint32_t arrayLength = 0;
    std::string name;
    std::unique_ptr<Expr> expr;
    std::vector<std::unique_ptr<Stmt>> children;
    std::unique_ptr<Stmt> first;
    std::unique_ptr<Stmt> second;
    std::unique_ptr<Stmt> third;
};

// The name of a "decls" group: a Block that opens no scope of its own.
inline constexpr std::string_view declsGroupName = "decls";

struct Param {
    std::uint8_t type = typeInt;  // 1 to 4
    std::string name;
    std::uint32_t line = 1;  // the name's position
    std::uint32_t column = 1;
};

enum class DeclKind : std::uint8_t {
    Variable = 0,   // a global or an object variable
    Function = 1,   // with a body
    Prototype = 2,  // ends in ';'
};

struct Decl {
    DeclKind kind = DeclKind::Variable;
    std::uint32_t line = 1;  // the declared name's position
    std::uint32_t column = 1;
    std::uint8_t type = typeInt;  // a variable's type, a function's result type
    std::string name;
    std::uint32_t arrayLength = 0;  // 0: no array
    std::unique_ptr<Expr> init;
    std::vector<Param> params;
    std::unique_ptr<Stmt> body;  // a Function's Block
    bool quotedName = false;     // the function's name was a string literal
    bool objectVar = false;      // declared as "object." name
};

// Opcode Return in an operator table's column means that the operation does not exist for
// that operand type; Return can never be an operator.
inline constexpr std::uint32_t noOpcode = static_cast<std::uint32_t>(Opcode::Return);

struct BinaryOperator {
    std::string_view text;
    std::uint32_t precedence;  // higher binds tighter; every operator is left-associative
    std::uint32_t intOpcode;
    std::uint32_t floatOpcode;
    std::uint32_t stringOpcode;
    bool comparison;
};

struct AssignOperator {
    std::string_view text;
    std::uint32_t intOpcode;  // the store opcodes per target type
    std::uint32_t floatOpcode;
    std::uint32_t stringOpcode;
};

// Row order is fixed: the decompiler takes the first row an opcode belongs to.
extern const std::array<BinaryOperator, 18> binaryOperators;
// Right-associative, looser than every binary operator.
extern const std::array<AssignOperator, 11> assignOperators;

// The row of that text, or null.
const BinaryOperator* findBinaryOperator(std::string_view text);
const AssignOperator* findAssignOperator(std::string_view text);

} // namespace nox::script
