// Code generation of expressions: literals, variables, arrays, operators and assignments, with
// the shared pieces of the compile state (diagnostics, emitters, string constants, look-ups).
#include <bit>
#include <string>
#include <utility>

#include "formats/script/ast.h"
#include "formats/script/builtins.h"
#include "formats/script/compile_messages.h"
#include "formats/script/compile_records.h"

namespace nox::script {
namespace {

// Turns expression trees into opcode words appended to the vector that code points to, checking
// types along the way. compileExpression picks a handler by node kind, and the handler returns the
// type of the value its code leaves; typeVoid can mean that an error was already reported, so
// callers add no second message for it. Names and object variables are first resolved to a
// VarInfo, which supplies the operands of the load opcodes. Assignments emit the target's address,
// then the value, then the store. Errors are collected in diagnostics and do not stop compilation,
// so one run can report several.
constexpr std::uint32_t op(Opcode opcode) { return toWord(opcode); }

SourcePos posOf(const Expr& expr) { return makeSourcePos(expr.line, expr.column); }

std::string typeText(std::uint8_t type) { return std::string(typeName(type)); }

// LoadVar's first operand: 1 for a global.
std::uint32_t globalFlag(const VarInfo& var) { return var.global ? 1u : 0u; }

// LoadVar's second operand: object variables are addressed as locals with the negated index.
std::uint32_t varOperand(const VarInfo& var) {
    // The subtraction wraps in unsigned arithmetic, so index 3 becomes 0xFFFFFFFD, which is -3 as
    // a signed word. Locals and globals pass through unchanged.
    return var.objectVar ? 0u - var.index : var.index;
}

} // namespace

// Judges by syntax alone, without types: any binary "+" counts, even one that adds ints, so the
// result means something only once the caller knows the value is a string. A plain assignment
// takes the answer of its right side, so b = c + d counts, and so does a = b = c + d through the
// recursion.
bool Expr::buildsString() const {
    switch (kind) {
    case ExprKind::Call:
        return !quotedName && (text == "IntToString" || text == "FloatToString");
    case ExprKind::Binary: return text == "+";
    case ExprKind::Assign:
        return text == "+=" || (children.size() == 2 && children[1]->buildsString());
    default: return false;
    }
}

// Only records the message; the caller must leave or recover by itself. The leading false marks an
// error, where addWarning stores true.
void Compiler::addError(SourcePos pos, std::string text) {
    diagnostics.push_back({false, sourceLine(pos), sourceColumn(pos), std::move(text)});
}

void Compiler::addWarning(SourcePos pos, std::string text) {
    diagnostics.push_back({true, sourceLine(pos), sourceColumn(pos), std::move(text)});
}

void Compiler::emit0(std::uint32_t opcode) { code->push_back(opcode); }

void Compiler::emit1(std::uint32_t opcode, std::uint32_t operand) {
    code->push_back(opcode);
    code->push_back(operand);
}

void Compiler::emit2(std::uint32_t opcode, std::uint32_t first, std::uint32_t second) {
    code->push_back(opcode);
    code->push_back(first);
    code->push_back(second);
}

// Offsets are kept in 32 bits like the jump operands that hold them; code that long is refused
// when the program is assembled.
std::uint32_t Compiler::offset() const { return static_cast<std::uint32_t>(code->size()); }

// With ignoreObjectType set, a variable declared as object is treated as int from its declaration
// on, so the later type checks see two ints and accept mixing them.
std::uint8_t Compiler::declaredType(std::uint8_t type) const {
    return ignoreObjectType && type == typeObject ? typeInt : type;
}

// Each call appends a new entry, even for a text already present, so two equal literals get two
// indexes. The index is the size before the push, and info.strings records the source position
// under that same index. A text with a NUL is still added after the error, which keeps the
// returned index valid.
std::uint32_t Compiler::addString(std::string text, SourcePos pos) {
    const auto index = static_cast<std::uint32_t>(strings.size());
    // The script file cuts a string at its first NUL, so such a text would silently change.
    if (text.find('\0') != std::string::npos) addError(pos, message(Msg::StringNul));
    strings.push_back(std::move(text));
    info.strings.push_back({index, sourceLine(pos), sourceColumn(pos)});
    return index;
}

std::uint32_t Compiler::addStringConstant(const Expr& node) {
    return addString(node.text, posOf(node));
}

// Searches from the innermost scope outwards and then the globals, so a local hides an outer local
// or a global of the same name. It reports nothing: on a miss the result has found unset, and the
// caller chooses the message.
VarInfo Compiler::lookupVariable(const std::string& name) const {
    VarInfo var;
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        auto found = scope->find(name);
        if (found == scope->end()) continue;
        var.found = true;
        var.index = found->second.index;
        var.type = found->second.type;
        var.size = found->second.size;
        var.name = name;
        return var;
    }
    if (auto found = globals.find(name); found != globals.end()) {
        var.found = true;
        var.global = true;
        // Language names live among the globals but may only be read; compileAssign refuses a
        // plain assignment to a variable with this flag.
        var.readOnly = found->second.isLanguageName;
        var.index = found->second.index;
        var.type = found->second.type;
        var.size = found->second.size;
        var.name = name;
    }
    return var;
}

// The first refusal carries the explanation of how to enable object variables, and later ones use
// the short message. It returns normally after the error, so the look-up goes on and can still
// find further mistakes in the same use.
void Compiler::checkObjectVarsAllowed(SourcePos pos, const std::string& name) {
    if (allowObjectVars) return;
    objectVarsRefused = true;
    if (!objectVarsOffReported_) {
        objectVarsOffReported_ = true;
        addError(pos, message(Msg::ObjectVarsOffFirst,
                              {{"name", name}, {"how", messageText(Msg::ObjectVarsHow)}}));
    } else {
        addError(pos, message(Msg::ObjectVarsOff, {{"name", name}}));
    }
}

// Reports its own errors, unlike lookupVariable, so callers just return when found is unset. A use
// has to name a declared object variable and stand inside a function, since current is null
// elsewhere.
VarInfo Compiler::lookupObjectVariable(const Expr& node) {
    checkObjectVarsAllowed(posOf(node), node.text);
    VarInfo var;
    auto found = objectVars.find(node.text);
    if (found == objectVars.end()) {
        addError(posOf(node), message(Msg::NoObjectVar, {{"name", node.text}}));
        return var;
    }
    if (current == nullptr) {
        addError(posOf(node), message(Msg::ObjectVarInGlobal, {{"name", node.text}}));
        return var;
    }
    // try_emplace keeps the first entry, so each function is remembered with the first object
    // variable it used.
    objectVarUsers.try_emplace(current->name, node.text);
    var.found = true;
    var.objectVar = true;
    var.index = found->second.index;
    var.type = found->second.type;
    var.size = found->second.size;
    // The prefix is more than display text: checkBuiltStringStore recognises an object variable by
    // it.
    var.name = "object." + node.text;
    return var;
}

// Object variables, globals and locals are numbered separately, so each kind has its own set. The
// objectVar test has to come first: such a variable has global unset and would otherwise be
// entered as a local with the same index.
void Compiler::markRead(const VarInfo& var) {
    if (var.objectVar) {
        readObjectVars.insert(var.index);
    } else if (var.global) {
        readGlobals.insert(var.index);
    } else if (current != nullptr) {
        current->readLocals.insert(var.index);
    }
}

// Notes reads and writes of single string locals in the current function; other variables are
// ignored. The offset must be that of the instruction doing the access, so callers pass offset()
// immediately before emitting it.
void Compiler::recordStringAccess(const VarInfo& var, std::uint32_t at, bool isWrite,
                                  SourcePos pos) {
    if (!checks || current == nullptr || var.global || var.objectVar || var.size != 1 ||
        var.type != typeString) {
        return;
    }
    current->localAccesses.push_back({at, var.index, isWrite, pos});
}

// Expects a store of string type, because buildsString cannot tell string "+" from numeric "+".
// The inner message call makes the phrase for the kind of variable, which is then inserted into
// the warning.
void Compiler::checkBuiltStringStore(const Expr& value, const std::string& name, SourcePos pos) {
    if (!checks || !value.buildsString()) return;
    const Msg what = name.starts_with("object.") ? Msg::WhatObjectVar : Msg::WhatGlobal;
    addWarning(pos, message(Msg::BuiltStringGlobal,
                            {{"what", message(what, {{"name", name}})}, {"name", name}}));
}

void Compiler::warnObjectOffsetZero(const VarInfo& var, SourcePos pos) {
    if (var.objectVar && var.index == 1) {
        addWarning(pos, message(Msg::ObjectOffsetZero, {{"name", var.name}}));
    }
}

// The expected type is a hint, not a check: callers compare the returned type themselves. It
// matters where typeFunction is wanted, since a name or a string literal then compiles to a
// function value. asStatement is passed on to calls only.
std::uint8_t Compiler::compileExpression(const Expr& expr, std::uint8_t expected,
                                         bool asStatement) {
    switch (expr.kind) {
    case ExprKind::Int:
        emit1(op(Opcode::PushInt), expr.intValue);
        return typeInt;
    case ExprKind::Float:
        // The operand holds the float's bit pattern, not a converted number: 1.0 is pushed as
        // 0x3F800000.
        emit1(op(Opcode::PushFloat), std::bit_cast<std::uint32_t>(expr.floatValue));
        return typeFloat;
    case ExprKind::String:
        // Tested before addStringConstant, so a literal that names a function takes the function
        // path instead of being pushed as a string.
        if (expected == typeFunction) return compileFunctionValue(expr);
        emit1(op(Opcode::PushString), addStringConstant(expr));
        return typeString;
    case ExprKind::Name: return compileName(expr, expected);
    case ExprKind::ObjectVar: return compileObjectVarRead(expr);
    case ExprKind::Index: return compileIndexRead(expr);
    case ExprKind::Call: return compileCall(expr, asStatement);
    case ExprKind::Unary: return compileUnary(expr, expected);
    case ExprKind::Binary: return compileBinary(expr);
    case ExprKind::Assign: return compileAssign(expr);
    }
    return typeVoid;
}

// Variables are tried first, so a variable hides a function of the same name. A function name is a
// value only where typeFunction is expected; the built-in look-up at the end merely selects a more
// helpful error.
std::uint8_t Compiler::compileName(const Expr& expr, std::uint8_t expected) {
    const VarInfo var = lookupVariable(expr.text);
    if (var.found) {
        if (var.size > 1) {
            addError(posOf(expr), message(Msg::ArrayUnindexed, {{"name", expr.text}}));
            return typeVoid;
        }
        markRead(var);
        recordStringAccess(var, offset(), false, posOf(expr));
        // Only floats have their own load opcode; the other types, strings and objects included,
        // share LoadVarInt. The read was recorded above, while offset() still pointed at this
        // instruction.
        emit2(op(var.type == typeFloat ? Opcode::LoadVarFloat : Opcode::LoadVarInt),
              globalFlag(var), var.index);
        return var.type;
    }
    if (functions.count(expr.text) != 0) {
        if (expected == typeFunction) return compileFunctionValue(expr);
        addError(posOf(expr), message(Msg::FunctionAsValue, {{"name", expr.text}}));
        return typeVoid;
    }
    if (findBuiltin(expr.text)) {
        addError(posOf(expr), message(Msg::BuiltinNeedsCall, {{"name", expr.text}}));
    } else {
        addError(posOf(expr), message(Msg::NoVariableOrFunction, {{"name", expr.text}}));
    }
    return typeVoid;
}

std::uint8_t Compiler::compileObjectVarRead(const Expr& expr) {
    const VarInfo var = lookupObjectVariable(expr);
    if (!var.found) return typeVoid;
    if (var.size > 1) {
        addError(posOf(expr), message(Msg::ArrayUnindexed, {{"name", var.name}}));
        return typeVoid;
    }
    markRead(var);
    emit2(op(var.type == typeFloat ? Opcode::LoadVarFloat : Opcode::LoadVarInt), 0,
          varOperand(var));
    return var.type;
}

// Emits the array's address, the index and then the element load. The base must be a plain name or
// an object variable, because the address comes from a VarInfo; indexing any other expression is
// an error. A variable of size 1 counts as a scalar and cannot be indexed.
std::uint8_t Compiler::compileIndexRead(const Expr& expr) {
    const Expr& base = *expr.children[0];
    VarInfo var;
    if (base.kind == ExprKind::Name) {
        var = lookupVariable(base.text);
        if (!var.found) {
            addError(posOf(base), message(Msg::NoVariable, {{"name", base.text}}));
            return typeVoid;
        }
    } else if (base.kind == ExprKind::ObjectVar) {
        var = lookupObjectVariable(base);
        if (!var.found) return typeVoid;
    } else {
        addError(posOf(expr), message(Msg::IndexNonArray));
        return typeVoid;
    }
    if (var.size == 1) {
        addError(posOf(base), message(Msg::NotArray, {{"name", var.name}}));
        return typeVoid;
    }
    markRead(var);
    emit2(op(Opcode::LoadVarPtr), globalFlag(var), varOperand(var));
    compileIndex(*expr.children[1]);
    if (var.objectVar && !rawObjectVars) {
        // The element is read through its address: adding 0 to it leaves its value.
        emit0(op(Opcode::IndexPtr));
        emit1(op(Opcode::PushInt), 0);
        emit0(op(Opcode::StoreIntAdd));
        return var.type;
    }
    // Object variables get this far only with rawObjectVars set, which selects the plain index
    // opcodes and warns at each use.
    if (var.objectVar) addWarning(posOf(expr), message(Msg::RawObjectIndex, {{"name", var.name}}));
    emit0(op(var.type == typeFloat ? Opcode::IndexFloat : Opcode::IndexInt));
    return var.type;
}

// Shared by element reads and element assignments, both of which have already emitted the array's
// address. Only the type is checked; the index is not compared with the array's size.
void Compiler::compileIndex(const Expr& index) {
    const std::uint8_t type = compileExpression(index, typeInt, false);
    if (type != typeInt && type != typeVoid) {
        addError(posOf(index), message(Msg::IndexType, {{"type", typeText(type)}}));
    }
}

void Compiler::compileCondition(const Expr& expr, std::string_view what) {
    const std::uint8_t type = compileExpression(expr, typeInt, false);
    if (type != typeInt && type != typeVoid) {
        addError(posOf(expr), message(Msg::ConditionType,
                                      {{"what", std::string(what)}, {"type", typeText(type)}}));
    }
}

// The expected type is handed down to the operand. Unary "+" emits nothing and returns the
// operand's type. After a type error a type is still returned, so the enclosing expression goes on
// being checked.
std::uint8_t Compiler::compileUnary(const Expr& expr, std::uint8_t expected) {
    const std::uint8_t type = compileExpression(*expr.children[0], expected, false);
    if (type == typeVoid) return typeVoid;
    if (expr.text == "+") {
        if (type != typeInt && type != typeFloat) addError(posOf(expr), message(Msg::UnaryPlus));
        return type;
    }
    if (expr.text == "-") {
        if (type == typeInt) {
            emit0(op(Opcode::IntNeg));
        } else if (type == typeFloat) {
            emit0(op(Opcode::FloatNeg));
        } else {
            addError(posOf(expr), message(Msg::NegateType, {{"type", typeText(type)}}));
        }
        return type;
    }
    if (type != typeInt) {
        addError(posOf(expr),
                 message(Msg::UnaryType, {{"op", expr.text}, {"type", typeText(type)}}));
    }
    emit0(op(expr.text == "!" ? Opcode::BoolNot : Opcode::IntNot));
    return typeInt;
}

// Both operands are compiled before either type is tested, so mistakes on both sides get reported.
// No jump is emitted between them, so the right side is evaluated whatever the left one gives.
std::uint8_t Compiler::compileBinary(const Expr& expr) {
    const std::uint8_t left = compileExpression(*expr.children[0], typeInt, false);
    const std::uint8_t right = compileExpression(*expr.children[1], typeInt, false);
    if (left == typeVoid || right == typeVoid) return typeVoid;
    const BinaryOperator* row = findBinaryOperator(expr.text);
    std::uint32_t opcode = noOpcode;
    // There is no implicit conversion: for 1 + 2.0 the types differ, opcode stays noOpcode and the
    // error names both types.
    if (row != nullptr && left == right) {
        switch (left) {
        case typeInt: opcode = row->intOpcode; break;
        case typeFloat: opcode = row->floatOpcode; break;
        case typeString: opcode = row->stringOpcode; break;
        // Objects borrow the int opcodes, but for equality only; without this test an operator
        // such as "+" would be accepted on two objects.
        case typeObject:
            if (row->text == "==" || row->text == "!=") opcode = row->intOpcode;
            break;
        default: break;
        }
    }
    if (opcode == noOpcode) {
        if (left == right) {
            addError(posOf(expr),
                     message(Msg::OperatorType, {{"op", expr.text}, {"type", typeText(left)}}));
        } else {
            addError(posOf(expr), message(Msg::OperandTypes, {{"op", expr.text},
                                                              {"left", typeText(left)},
                                                              {"right", typeText(right)}}));
        }
        return typeVoid;
    }
    emit0(opcode);
    // Comparing two floats gives an int, while adding them gives a float.
    return row->comparison ? typeInt : left;
}

// Emits address, value and store in that order. For a[2] += 5 that is LoadVarPtr, the index 2,
// IndexPtr, PushInt 5 and the adding store from the operator table. The result is the target's
// type, so an assignment can itself be used as a value.
std::uint8_t Compiler::compileAssign(const Expr& expr) {
    const Expr& target = *expr.children[0];
    const Expr& value = *expr.children[1];
    VarInfo var;
    if (target.kind == ExprKind::Name) {
        var = lookupVariable(target.text);
        if (!var.found) {
            addError(posOf(target), message(Msg::NoVariable, {{"name", target.text}}));
            return typeVoid;
        }
        if (var.size > 1) {
            addError(posOf(target), message(Msg::ArrayUnindexed, {{"name", var.name}}));
            return typeVoid;
        }
        if (var.readOnly) {
            addError(posOf(target), message(Msg::AssignReadOnly, {{"name", var.name}}));
            return typeVoid;
        }
        emit2(op(Opcode::LoadVarPtr), globalFlag(var), var.index);
    } else if (target.kind == ExprKind::ObjectVar) {
        var = lookupObjectVariable(target);
        if (!var.found) return typeVoid;
        if (var.size >= 2) {
            addError(posOf(target), message(Msg::ArrayUnindexed, {{"name", var.name}}));
            return typeVoid;
        }
        warnObjectOffsetZero(var, posOf(target));
        emit2(op(Opcode::LoadVarPtr), 0, varOperand(var));
    } else if (target.kind == ExprKind::Index &&
               (target.children[0]->kind == ExprKind::Name ||
                target.children[0]->kind == ExprKind::ObjectVar)) {
        const Expr& base = *target.children[0];
        if (base.kind == ExprKind::Name) {
            var = lookupVariable(base.text);
            if (!var.found) {
                addError(posOf(target), message(Msg::NoVariable, {{"name", base.text}}));
                return typeVoid;
            }
        } else {
            var = lookupObjectVariable(base);
            if (!var.found) return typeVoid;
        }
        if (var.size == 1) {
            addError(posOf(target), message(Msg::NotArray, {{"name", var.name}}));
            return typeVoid;
        }
        warnObjectOffsetZero(var, posOf(target));
        emit2(op(Opcode::LoadVarPtr), globalFlag(var), varOperand(var));
        compileIndex(*target.children[1]);
        emit0(op(Opcode::IndexPtr));
    } else {
        addError(posOf(target), message(Msg::AssignTarget));
        return typeVoid;
    }

    // The target's type is both the hint and the requirement: assigning an int to a float variable
    // is an error, not a conversion.
    const std::uint8_t type = compileExpression(value, var.type, false);
    if (type == typeVoid) return typeVoid;
    if (type != var.type) {
        addError(posOf(expr), message(Msg::AssignType, {{"other", typeText(type)},
                                                        {"type", typeText(var.type)},
                                                        {"name", var.name}}));
        return typeVoid;
    }
    std::uint32_t opcode = noOpcode;
    if (expr.text == "=") {
        opcode = op(var.type == typeFloat    ? Opcode::StoreFloat
                    : var.type == typeString ? Opcode::StoreString
                                             : Opcode::StoreInt);
    } else if (const AssignOperator* row = findAssignOperator(expr.text)) {
        if (var.type == typeInt) opcode = row->intOpcode;
        if (var.type == typeFloat) opcode = row->floatOpcode;
        if (var.type == typeString) opcode = row->stringOpcode;
    }
    if (opcode == noOpcode) {
        addError(posOf(expr),
                 message(Msg::OperatorType, {{"op", expr.text}, {"type", typeText(var.type)}}));
        return typeVoid;
    }
    if (var.type == typeString) {
        const bool append = expr.text == "+=";
        if (var.global || var.objectVar) {
            // For "+=" the whole assignment is passed, because s += "x" builds a string although
            // its right side is only a literal.
            checkBuiltStringStore(append ? expr : value, var.name, posOf(expr));
        } else if (target.kind == ExprKind::Name && var.size == 1) {
            // Appending both reads and writes the variable, so two accesses are recorded at the
            // same offset, the read first.
            if (append) recordStringAccess(var, offset(), false, posOf(target));
            recordStringAccess(var, offset(), true, posOf(target));
            if (checks && current != nullptr && (append || value.buildsString())) {
                current->builtStringLocals.insert(var.index);
            }
        }
    }
    emit0(opcode);
    return var.type;
}

} // namespace nox::script
