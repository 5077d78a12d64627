// Statement and expression printing: the statement trees of a function body and the expression
// trees in them, written as source that the compiler turns back into the same code.
//
// Every choice here follows one question: which source compiles to exactly this code? Hence
// for loops rebuilt from a while whose body ends with an assignment, literals in the forms the
// lexer reads back bit for bit, left-out builtin arguments dropped only where the compiler
// fills them in again, and __bits/__bitsf wherever a value's bits cross between float and int.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script/ast.h"
#include "formats/script/builtins.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/decompile/tables.h"
#include "formats/script/opcodes.h"

namespace nox::script {

namespace {

std::string indentText(std::uint32_t level) { return std::string(4 * std::size_t{level}, ' '); }

// Labels, cases and defaults stand one level out of the statements around them.
std::string labelIndent(std::uint32_t level) { return indentText(level > 0 ? level - 1 : 0); }

// Finds the row by its opcode in any column. noOpcode is kept from matching the float and string
// columns, where it would pick a row that merely lacks that form.
const AssignOperator* assignRow(std::uint32_t opcode) {
    for (const AssignOperator& row : assignOperators) {
        if (opcode == row.intOpcode) return &row;
        if (opcode != noOpcode && (opcode == row.floatOpcode || opcode == row.stringOpcode)) {
            return &row;
        }
    }
    return nullptr;
}

bool isAssignment(const Statement& statement) {
    return statement.kind == StatementKind::Expression && statement.expr &&
           statement.expr->kind == NodeKind::Assign;
}

// How many statements of a body are left after dropping its trailing labels that print nothing.
std::size_t withoutSilentTail(const std::vector<Statement>& body,
                              const std::set<std::uint32_t>& gotoTargets) {
    // Only labels without a goto are dropped. For a body of a call, an assignment and a silent
    // label the result is 2, so the assignment at index 1 counts as the last statement.
    std::size_t end = body.size();
    while (end > 0 && body[end - 1].kind == StatementKind::Label &&
           gotoTargets.count(body[end - 1].target) == 0) {
        --end;
    }
    return end;
}

} // namespace

std::string labelName(std::uint32_t offset) { return "L" + std::to_string(offset); }

// Writes the bytes as a quoted literal in plain ASCII. Control bytes and those above 0x7E become
// octal escapes, so the output doesn't depend on a text encoding.
std::string stringLiteral(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (const char c : bytes) {
        // A plain char may be signed; without the cast a byte such as 0xE9 could turn negative and
        // print as a long octal number.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (byte < 0x20 || byte > 0x7E) {
                char buffer[8];
                // Three digits are always written, so a digit that follows isn't read as part of
                // the escape: byte 1 and then the character '2' give \0012. The buffer needs five
                // bytes with the end mark.
                std::snprintf(buffer, sizeof buffer, "\\%03o", static_cast<unsigned>(byte));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string_view binaryOperatorText(std::uint32_t opcode) {
    const BinaryOperator* row = binaryOperatorRow(opcode);
    return row ? row->text : std::string_view("?");
}

// Looks through if and switch bodies as well, since a continue there belongs to the enclosing
// loop.
bool containsContinue(const std::vector<Statement>& statements) {
    for (const Statement& statement : statements) {
        if (statement.kind == StatementKind::Continue) return true;
        if (statement.kind == StatementKind::Loop) continue;  // its continues are its own
        if (containsContinue(statement.body) || containsContinue(statement.elseBody)) return true;
    }
    return false;
}

// A loop can print as a for when its last printing statement is an assignment, which becomes the
// step. A continue rules this out: in a while it goes straight to the condition, but in a for it
// would run the step first.
bool Decompiler::isForLoop(const Statement& statement) const {
    if (statement.kind != StatementKind::Loop || containsContinue(statement.body)) return false;
    const std::size_t end = withoutSilentTail(statement.body, gotoTargets);
    return end > 0 && isAssignment(statement.body[end - 1]);
}

// Appends the statements' source to out, calling itself one level deeper for nested bodies.
// currentFunction must be the function being printed, since local names and types are looked up
// through it.
void Decompiler::statementsText(std::span<const Statement> statements, std::uint32_t level,
                                std::string& out) {
    const std::string indent = indentText(level);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& statement = statements[i];
        switch (statement.kind) {
        case StatementKind::Expression: {
            if (isAssignment(statement)) {
                // An assignment in front of a loop that prints as a for is its initialiser.
                std::size_t next = i + 1;
                // Labels that print nothing may stand between the assignment and the loop. A label
                // with a goto stops the search, because a jump to it would enter behind the
                // assignment.
                while (next < statements.size() && statements[next].kind == StatementKind::Label &&
                       gotoTargets.count(statements[next].target) == 0) {
                    ++next;
                }
                if (next < statements.size() && isForLoop(statements[next])) {
                    out += loopText(statements[next], &statement, level);
                    // The loop and the skipped labels are already printed, so the index moves onto
                    // the loop and the next pass goes on behind it. The break below leaves the
                    // switch, not the for.
                    i = next;
                    break;
                }
            }
            out += indent + statementExpressionText(*statement.expr) + ";\n";
            break;
        }
        case StatementKind::If: {
            out += indent + "if (" + typedExpressionText(*statement.expr, typeInt, 0) + ") {\n";
            statementsText(statement.body, level + 1, out);
            const Statement* current = &statement;
            // Each round prints one else of the chain at the same indent. When an else holds just
            // one printing statement and it is an if, that if becomes current and its own else is
            // handled in the next round; the closing brace is written once, after the chain.
            while (current->hasElse) {
                const Statement* only = nullptr;
                std::size_t printing = 0;
                for (const Statement& part : current->elseBody) {
                    // Silent labels aren't counted, or one beside a nested if would needlessly
                    // break up the "else if" form.
                    if (part.kind == StatementKind::Label && gotoTargets.count(part.target) == 0) {
                        continue;
                    }
                    ++printing;
                    only = &part;
                }
                if (printing == 1 && only->kind == StatementKind::If) {
                    out += indent + "} else if (" + typedExpressionText(*only->expr, typeInt, 0) +
                           ") {\n";
                    statementsText(only->body, level + 1, out);
                    current = only;
                    continue;
                }
                out += indent + "} else {\n";
                statementsText(current->elseBody, level + 1, out);
                break;
            }
            out += indent + "}\n";
            break;
        }
        case StatementKind::Loop: out += loopText(statement, nullptr, level); break;
        case StatementKind::Switch: {
            out += indent + "switch (";
            // If the switch variables aren't hidden, the variable that holds the value is named in
            // an assignment inside the parentheses, and the value is converted to that variable's
            // type instead of to int.
            if (switchVarsHidden) {
                out += typedExpressionText(*statement.expr, typeInt, 0);
            } else {
                const auto [global, index] = statement.switchVar;
                out += variableName(global, index) + " = " +
                       typedExpressionText(*statement.expr,
                                           variableType(currentFunction, global, index), 0);
            }
            out += ") {\n";
            statementsText(statement.body, level + 1, out);
            out += indent + "}\n";
            break;
        }
        case StatementKind::Break: out += indent + "break;\n"; break;
        case StatementKind::Continue: out += indent + "continue;\n"; break;
        case StatementKind::Return:
            if (statement.expr) {
                // The value is converted to the function's final result type: an int expression in
                // a float function comes out inside __bitsf.
                out += indent + "return " +
                       typedExpressionText(*statement.expr, resultTypes.at(currentFunction), 0) +
                       ";\n";
            } else {
                out += indent + "return;\n";
            }
            break;
        case StatementKind::Goto: out += indent + "goto " + labelName(statement.target) + ";\n"; break;
        case StatementKind::GotoIf:
        case StatementKind::GotoIfNot:
            out += indent + (statement.kind == StatementKind::GotoIf ? "__goto_if(" : "__goto_ifnot(") +
                   typedExpressionText(*statement.expr, typeInt, 0) + ", " +
                   labelName(statement.target) + ");\n";
            break;
        case StatementKind::Label:
            // The same test as in withoutSilentTail and the else count. If they differed, a label
            // could be printed where the loop or else form was chosen as though it weren't there.
            if (gotoTargets.count(statement.target) != 0) {
                out += labelIndent(level) + labelName(statement.target) + ":\n";
            }
            break;
        case StatementKind::Case:
            out += labelIndent(level) + "case " + expressionText(*statement.expr, 0) + ":\n";
            break;
        case StatementKind::Default: out += labelIndent(level) + "default:\n"; break;
        case StatementKind::UnusedString:
            // For this kind, target is a string number and not a code offset. The literal stands
            // bare here, whereas statementExpressionText puts a literal that is real code in
            // parentheses.
            out += indent + stringLiteral(script->strings.at(statement.target)) +
                   "; // (a string constant no code uses)\n";
            break;
        }
    }
}

// Returns the whole loop as text. An initialiser may be passed only when isForLoop holds for the
// loop, as statementsText makes sure; the other forms have no place for it and would drop it.
std::string Decompiler::loopText(const Statement& loop, const Statement* initialiser,
                                 std::uint32_t level) {
    const std::string indent = indentText(level);
    std::string out;
    const std::string condition = loop.expr ? typedExpressionText(*loop.expr, typeInt, 0) : "";
    if (isForLoop(loop)) {
        // The body without its step; the labels behind the step print nothing.
        const std::size_t stepAt = withoutSilentTail(loop.body, gotoTargets) - 1;
        // isForLoop has shown that there is a last assignment, so stepAt can't wrap below zero. A
        // loop without a condition leaves the middle part empty, as in "for (i = 0; ; i = i + 1)".
        out += indent + "for (" + (initialiser ? statementExpressionText(*initialiser->expr) : "") +
               "; " + condition + "; " + statementExpressionText(*loop.body[stepAt].expr) + ") {\n";
        statementsText(std::span<const Statement>(loop.body).first(stepAt), level + 1, out);
    } else {
        // A missing expression means an endless loop, and with no step to show it is written with
        // all three parts empty.
        out += indent + (loop.expr ? "while (" + condition + ") {\n" : std::string("for (;;) {\n"));
        statementsText(loop.body, level + 1, out);
    }
    out += indent + "}\n";
    return out;
}

std::string Decompiler::literalText(const Node& node) const {
    switch (node.kind) {
    case NodeKind::IntLiteral: {
        // Words with the top bit set are written in hex, so they stay one literal and need no
        // minus sign: 0x7FFFFFFF prints as 2147483647, and the word for -1 as 0xFFFFFFFF.
        if (node.value < 0x80000000u) return std::to_string(node.value);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(node.value));
        return buffer;
    }
    case NodeKind::FloatLiteral: {
        const float value = std::bit_cast<float>(node.value);
        // The sign bit is tested rather than value < 0, so negative zero is refused too. A
        // negative literal would read as a minus applied to a positive one; infinities and NaNs
        // have no digits to write.
        if ((node.value & 0x80000000u) != 0 || !std::isfinite(value)) {
            throw Failure("a float constant that can't be written as a literal");
        }
        // The plain conversion gives the shortest digits that read back as the same float, in
        // fixed or scientific notation, whichever is shorter.
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        std::string text(buffer, result.ptr);
        // Text without a point gets ".0", placed before an exponent if there is one: "100" becomes
        // "100.0" and "1e+10" becomes "1.0e+10".
        if (text.find('.') == std::string::npos) {
            const std::size_t e = text.find_first_of("eE");
            if (e == std::string::npos) {
                text += ".0";
            } else {
                text.insert(e, ".0");
            }
        }
        return text;
    }
    case NodeKind::StringLiteral: return stringLiteral(script->strings.at(node.value));
    default: return "?";
    }
}

std::string Decompiler::functionNameText(std::size_t f) const {
    const std::string& name = script->functions.at(f).name;
    return isUsableName(name) ? name : stringLiteral(name);
}

// A negative index that isn't global names an object variable: -3 gives "object." and the name in
// slot 3. The negation is done in 64 bits because the lowest 32-bit index has no positive
// counterpart. The at() calls throw on an index outside the tables.
std::string Decompiler::variableName(bool global, std::int32_t index) const {
    if (global) return globalNames.at(static_cast<std::size_t>(index));
    if (index >= 0) return localNames.at(currentFunction).at(static_cast<std::size_t>(index));
    return "object." + objectVarNames.at(static_cast<std::size_t>(-static_cast<std::int64_t>(index)));
}

// Prints node so that its value has the wanted type. A float wanted as int goes into __bits, and
// an int or object wanted as float into __bitsf. The call's own parentheses enclose the
// expression, so the precedence matters only without a conversion.
std::string Decompiler::typedExpressionText(const Node& node, std::uint8_t wanted,
                                            std::uint32_t precedence) {
    if (needsConversion(node, wanted)) {
        const char* name = expressionType(node) == typeFloat ? "__bits(" : "__bitsf(";
        return name + expressionText(node, 0) + ")";
    }
    return expressionText(node, precedence);
}

// For places where an expression stands alone, including the first and last parts of a for. An
// assignment goes without the parentheses that expressionText puts around one used as a value.
std::string Decompiler::statementExpressionText(const Node& node) {
    if (node.kind == NodeKind::StringLiteral) return "(" + literalText(node) + ")";
    if (node.kind == NodeKind::Assign) return assignmentText(node);
    return expressionText(node, 0);
}

std::string Decompiler::assignmentText(const Node& node) {
    const Node& target = *node.children.at(0);
    const AssignOperator* row = assignRow(node.value);
    // The right side is converted to the target's type. With f a float and i an int, the nested f
    // = (i = 3) prints as "f = __bitsf((i = 3))".
    return expressionText(target, 0) + " " + std::string(row ? row->text : "?") + " " +
           typedExpressionText(*node.children.at(1), expressionType(target), 0);
}

// Precedence is the lowest operator precedence that may stand here without parentheses; 0 asks for
// none. Only binary operators use it, since an assignment used as a value always brings its own
// parentheses.
std::string Decompiler::expressionText(const Node& node, std::uint32_t precedence) {
    switch (node.kind) {
    case NodeKind::IntLiteral:
    case NodeKind::FloatLiteral:
    case NodeKind::StringLiteral: return literalText(node);
    case NodeKind::Variable: return variableName(node.global, node.index);
    case NodeKind::Element:
        return variableName(node.global, node.index) + "[" +
               typedExpressionText(*node.children.at(0), typeInt, 0) + "]";
    case NodeKind::Address: {
        std::string text = variableName(node.global, node.index);
        if (node.element) text += "[" + typedExpressionText(*node.children.at(0), typeInt, 0) + "]";
        return text;
    }
    case NodeKind::Call: {
        std::string text;
        std::size_t count = node.children.size();
        const Builtin* called = nullptr;
        if (node.scriptCall) {
            text = functionNameText(node.value);
        } else {
            called = &builtin(node.value);
            text = std::string(called->name);
            const auto alias = builtinAlias(node.value);
            // If the script has a function with the builtin's name, the bare name could mean that
            // function, so the alias is used when there is one.
            if (alias && script->findFunction(called->name)) text = std::string(*alias);
            // The compiler fills a left-out argument with the int 0.
            const std::size_t least = called->minArguments == allArguments
                                          ? called->argumentTypes.size()
                                          : called->minArguments;
            // Only zeros at the end can go, and never below the least count. With one required
            // argument, (x, 0, 0) shortens to (x), but (x, 0, 5) keeps all three because the 5
            // ends the loop at once.
            while (count > least && node.children[count - 1]->kind == NodeKind::IntLiteral &&
                   node.children[count - 1]->value == 0) {
                --count;
            }
        }
        text += "(";
        for (std::size_t k = 0; k < count; ++k) {
            if (k) text += ", ";
            const Node& argument = *node.children[k];
            if (called) {
                const std::uint8_t type = called->argumentTypes.at(k);
                if (type == typeFunction) {
                    // The code holds the function's number, which is printed as a name. It has to
                    // be a constant from 2 up, as 0 and 1 are the GLOBAL functions, and below the
                    // function count.
                    if (argument.kind != NodeKind::IntLiteral || argument.value < 2 ||
                        argument.value >= script->functions.size()) {
                        throw Failure("a function argument that isn't a function");
                    }
                    // Arguments from number checkedArguments on are printed as they are, without
                    // __bits or __bitsf.
                    text += functionNameText(argument.value);
                } else if (called->checkedArguments != allArguments && called->checkedArguments <= k) {
                    text += expressionText(argument, 0);
                } else {
                    text += typedExpressionText(argument, type, 0);
                }
            } else {
                // A script function's arguments are its first locals, so argument k is converted
                // to the final type of the callee's local k.
                text += typedExpressionText(argument, localTypes.at(node.value).at(k), 0);
            }
        }
        return text + ")";
    }
    case NodeKind::Unary: {
        const Node& operand = *node.children.at(0);
        const char* op = node.value == toWord(Opcode::BoolNot)  ? "!"
                         : node.value == toWord(Opcode::IntNot) ? "~"
                                                                : "-";
        const std::uint8_t type = node.value == toWord(Opcode::FloatNeg) ? typeFloat : typeInt;
        const bool simple = operand.kind == NodeKind::IntLiteral ||
                            operand.kind == NodeKind::FloatLiteral ||
                            operand.kind == NodeKind::StringLiteral ||
                            operand.kind == NodeKind::Variable ||
                            operand.kind == NodeKind::Element || operand.kind == NodeKind::Call;
        // An operand that is one unit, or that gets wrapped in a conversion call, follows the sign
        // directly. Anything else is put in parentheses, so a negated negation prints as "-(-x)"
        // and not with two minus signs in a row.
        if (simple || needsConversion(operand, type)) {
            return op + typedExpressionText(operand, type, 0);
        }
        return std::string(op) + "(" + expressionText(operand, 0) + ")";
    }
    case NodeKind::Binary: {
        const std::string_view text = binaryOperatorText(node.value);
        const BinaryOperator* row = binaryOperatorRow(node.value);
        std::uint32_t own = 0;
        // The precedence comes from the first table row with this text, whichever row the opcode
        // itself belongs to. Text found in no row leaves it at 0, which gives parentheses wherever
        // a higher precedence is asked for.
        for (const BinaryOperator& candidate : binaryOperators) {
            if (candidate.text == text) {
                own = candidate.precedence;
                break;
            }
        }
        const std::uint8_t operandType = row ? operatorColumnType(*row, node.value) : typeInt;
        // Operators group to the left, so the right operand is asked for one level more. (a - b) -
        // c prints as "a - b - c", while a - (b - c) keeps its parentheses because the inner minus
        // is below own + 1. The types come from the opcode's column, so a float comparison
        // converts its operands to float though its result is an int.
        std::string out = typedExpressionText(*node.children.at(0), operandType, own) + " " +
                          std::string(text) + " " +
                          typedExpressionText(*node.children.at(1), operandType, own + 1);
        return own < precedence ? "(" + out + ")" : out;
    }
    case NodeKind::Assign: return "(" + assignmentText(node) + ")";
    }
    return "?";
}

} // namespace nox::script
