// Code generation of statements: locals, expression statements, if, loops, switch, break and
// continue, return, labels and gotos, and the statement lines of a function.
//
// A jump is emitted with operand 0 and its operand word is patched once the target is known;
// "the end" is the offset of whatever is emitted next.
#include <optional>
#include <string>
#include <vector>

#include "formats/script/ast.h"
#include "formats/script/builtins.h"
#include "formats/script/compile_messages.h"
#include "formats/script/compile_records.h"
#include "formats/script/warnings.h"

namespace nox::script {
namespace {

// Turns statement trees into opcode words, calling the expression code for conditions and values.
// compileStatement recurses through nested statements while two stacks follow it: scopes for the
// visible names and current->loops for the jumps that break and continue leave open. Each loop or
// switch pushes a frame before its body, pops it afterwards and fills in the collected jumps.
// Gotos and labels are only recorded in the current function here, since a label may come after
// the goto that names it.
constexpr std::uint32_t op(Opcode opcode) { return toWord(opcode); }

SourcePos posOf(const Stmt& stmt) { return makeSourcePos(stmt.line, stmt.column); }
SourcePos posOf(const Expr& expr) { return makeSourcePos(expr.line, expr.column); }

std::string typeText(std::uint8_t type) { return std::string(typeName(type)); }

} // namespace

// The index counts variables while localWords counts words: starting from none, an array of 3 and
// then an int get indexes 0 and 1 and use 4 words. The room check needs the total before the
// addition. An empty name takes a slot that no look-up can find. If the scope already has the
// name, the first entry stays, yet the new slot is still used.
std::uint32_t Compiler::declareLocal(const std::string& name, std::uint8_t type,
                                     std::uint32_t size, SourcePos pos) {
    checkSymbolRoom(name, current->localWords, size, pos);
    current->localWords += size;
    const auto index = static_cast<std::uint32_t>(current->localSizes.size());
    current->localSizes.push_back(size);
    if (!name.empty() && !scopes.empty()) scopes.back().try_emplace(name, LocalVar{index, type, size});
    current->info.locals.push_back({name, type, index, static_cast<std::int32_t>(size),
                                    sourceLine(pos), sourceColumn(pos)});
    return index;
}

// Gives the body of an if or loop its own scope even without braces, so a lone declaration there
// does not leak into the code after it.
void Compiler::compileScoped(const Stmt& stmt) {
    scopes.emplace_back();
    compileStatement(stmt);
    scopes.pop_back();
}

void Compiler::compileStatement(const Stmt& stmt) {
    const bool unlined = stmt.kind == StmtKind::Block || stmt.kind == StmtKind::Case ||
                         stmt.kind == StmtKind::Default || stmt.kind == StmtKind::Label;
    // The entry is made before any code of the statement, so it maps the statement's first word to
    // its source position.
    if (current != nullptr && !unlined) {
        current->info.lines.push_back({offset(), stmt.line, stmt.column});
    }
    auto expressionStatement = [&](const Expr& expr) {
        if (expr.kind == ExprKind::String && !expr.parenthesized) {
            addStringConstant(expr);  // keeps its place in the string table, emits nothing
        } else {
            // A string in parentheses comes here too and is pushed like any other value.
            compileExpression(expr, typeVoid, true);
        }
    };
    auto patch = [&](std::uint32_t operandWord, std::uint32_t target) {
        (*code)[operandWord] = target;
    };
    // Returns the position of the operand word for patch: emitted at offset 10, the opcode is word
    // 10, the operand word 11, and 11 is returned.
    auto jump = [&](Opcode opcode) {
        emit1(op(opcode), 0);
        return offset() - 1;
    };

    switch (stmt.kind) {
    case StmtKind::Block:
        // A declaration group gets no scope of its own; otherwise its variables would vanish
        // before the statements that follow it.
        if (stmt.name == declsGroupName) {
            for (const auto& child : stmt.children) compileStatement(*child);
        } else {
            scopes.emplace_back();
            for (const auto& child : stmt.children) compileStatement(*child);
            scopes.pop_back();
        }
        return;

    case StmtKind::Declaration: {
        const std::uint8_t type = declaredType(stmt.type);
        if (checkVariableName(*this, stmt.name, posOf(stmt), true)) return;
        // An array length of 0 marks a plain variable, which takes one word.
        const std::uint32_t size = stmt.arrayLength == 0 ? 1 : stmt.arrayLength;
        // The variable is declared before its initialiser is compiled, so in int x = x + 1 the
        // right side already means the new x.
        const std::uint32_t index = declareLocal(stmt.name, type, size, posOf(stmt));
        if (!stmt.expr) return;
        emit2(op(Opcode::LoadVarPtr), 0, index);
        const std::uint8_t got = compileExpression(*stmt.expr, type, false);
        if (got != type && got != typeVoid) {
            addError(posOf(*stmt.expr), message(Msg::InitType, {{"type", typeText(type)},
                                                                {"name", stmt.name},
                                                                {"other", typeText(got)}}));
        }
        if (type == typeString && stmt.arrayLength == 0) {
            VarInfo var;
            var.found = true;
            var.index = index;
            var.type = type;
            recordStringAccess(var, offset(), true, posOf(stmt));
            if (checks && stmt.expr->buildsString()) current->builtStringLocals.insert(index);
        }
        emit0(op(type == typeString  ? Opcode::StoreString
                 : type == typeFloat ? Opcode::StoreFloat
                                     : Opcode::StoreInt));
        return;
    }

    case StmtKind::Expression:
        if (stmt.expr) expressionStatement(*stmt.expr);
        return;

    case StmtKind::If: {
        compileCondition(*stmt.expr, "if");
        const std::uint32_t skipThen = jump(Opcode::JumpIfNot);
        compileScoped(*stmt.first);
        if (!stmt.second) {
            patch(skipThen, offset());
            return;
        }
        // Emitted before skipThen is patched, so that a false condition lands behind this jump, at
        // the start of the else branch.
        const std::uint32_t skipElse = jump(Opcode::Jump);
        patch(skipThen, offset());
        compileScoped(*stmt.second);
        patch(skipElse, offset());
        return;
    }

    // A continue returns to the top and tests the condition again; a break and a false condition
    // both land behind the closing jump.
    case StmtKind::While: {
        const std::uint32_t top = offset();
        compileCondition(*stmt.expr, "while");
        const std::uint32_t exit = jump(Opcode::JumpIfNot);
        current->loops.push_back({});
        compileScoped(*stmt.first);
        // The frame is moved out first, because pop_back destroys it while its jump lists are
        // still needed for patching.
        const LoopFrame frame = std::move(current->loops.back());
        current->loops.pop_back();
        emit1(op(Opcode::Jump), top);
        patch(exit, offset());
        for (std::uint32_t word : frame.breaks) patch(word, offset());
        for (std::uint32_t word : frame.continues) patch(word, top);
        return;
    }

    // The order of the code is start expression, condition, body, step, jump back to the
    // condition. Without a condition there is no exit jump, so the loop ends only through a break
    // or another jump or return in its body.
    case StmtKind::For: {
        if (stmt.first && stmt.first->expr) expressionStatement(*stmt.first->expr);
        const std::uint32_t top = offset();
        std::optional<std::uint32_t> exit;
        if (stmt.expr) {
            compileCondition(*stmt.expr, "for");
            exit = jump(Opcode::JumpIfNot);
        }
        current->loops.push_back({});
        if (stmt.third) compileScoped(*stmt.third);
        const LoopFrame frame = std::move(current->loops.back());
        current->loops.pop_back();
        // A continue comes here rather than to the top, so the step still runs before the next
        // test.
        const std::uint32_t step = offset();
        if (stmt.second && stmt.second->expr) expressionStatement(*stmt.second->expr);
        emit1(op(Opcode::Jump), top);
        if (exit) patch(*exit, offset());
        for (std::uint32_t word : frame.breaks) patch(word, offset());
        for (std::uint32_t word : frame.continues) patch(word, step);
        return;
    }

    case StmtKind::Switch: compileSwitch(stmt); return;

    // compileSwitch handles the labels directly inside its block itself, so this is reached by a
    // label outside a switch or one nested deeper, such as a case within an if.
    case StmtKind::Case:
    case StmtKind::Default:
        addError(posOf(stmt), message(Msg::CaseOutsideSwitch,
                                      {{"label", stmt.kind == StmtKind::Case ? "case" : "default"}}));
        return;

    case StmtKind::Break:
    case StmtKind::Continue: {
        const bool isBreak = stmt.kind == StmtKind::Break;
        LoopFrame* frame = nullptr;
        if (current != nullptr) {
            // A break belongs to the innermost frame, while a continue passes over switch frames:
            // inside a switch in a while loop, it continues the loop.
            for (auto loop = current->loops.rbegin(); loop != current->loops.rend(); ++loop) {
                if (isBreak || !loop->isSwitch) {
                    frame = &*loop;
                    break;
                }
            }
        }
        if (frame == nullptr) {
            addError(posOf(stmt), message(isBreak ? Msg::BreakOutside : Msg::ContinueOutside));
            return;
        }
        const std::uint32_t word = jump(Opcode::Jump);
        (isBreak ? frame->breaks : frame->continues).push_back(word);
        return;
    }

    case StmtKind::Return: {
        const std::uint8_t result = current->signature.resultType;
        if (stmt.expr) {
            const std::uint8_t got = compileExpression(*stmt.expr, result, false);
            if (result == typeVoid) {
                addError(posOf(stmt), message(Msg::VoidReturns, {{"name", current->name}}));
            } else if (got != result && got != typeVoid) {
                addError(posOf(*stmt.expr), message(Msg::ReturnType, {{"name", current->name},
                                                                      {"type", typeText(result)},
                                                                      {"other", typeText(got)}}));
            }
            returnedValue = true;
        } else if (result != typeVoid) {
            addError(posOf(stmt), message(Msg::MustReturn, {{"name", current->name},
                                                            {"type", typeText(result)}}));
        }
        // Both forms end with the same opcode; when there is a return expression, its code has
        // been emitted just before.
        emit0(op(Opcode::Return0));
        return;
    }

    case StmtKind::Goto:
    case StmtKind::GotoIf:
    case StmtKind::GotoIfNot: {
        Opcode opcode = Opcode::Jump;
        if (stmt.kind == StmtKind::GotoIf) {
            compileCondition(*stmt.expr, "__goto_if");
            opcode = Opcode::JumpIf;
        } else if (stmt.kind == StmtKind::GotoIfNot) {
            compileCondition(*stmt.expr, "__goto_ifnot");
            opcode = Opcode::JumpIfNot;
        }
        const std::uint32_t word = jump(opcode);
        // The operand stays 0 here; the entry keeps its position with the label's name so that it
        // can be resolved after the label is known.
        current->gotos.push_back({stmt.name, posOf(stmt), word});
        current->usedLabels.insert(stmt.name);
        return;
    }

    case StmtKind::Label:
        // A label emits nothing and stands for the next offset. Labels belong to the function, not
        // to a scope, so a repeated name in another block is an error too, and the first position
        // is kept.
        if (!current->labels.try_emplace(stmt.name, LabelInfo{offset(), posOf(stmt)}).second) {
            addError(posOf(stmt), message(Msg::LabelTwice, {{"label", stmt.name}}));
        }
        return;

    case StmtKind::Empty: return;
    }
}

// The tests for all cases are emitted first and the body after them, in two passes over the same
// children. For cases 1 and 2 with a default, the code is: test 1, test 2, jump to the default,
// body. The first equal case wins, and the default is taken only after all tests fail, wherever it
// stands.
void Compiler::compileSwitch(const Stmt& stmt) {
    const Expr& value = *stmt.expr;
    // A switch on "x = e" with a plain scalar int or object x compares x itself; any other
    // value goes into a hidden local, declared after the body's locals.
    bool direct = false;
    VarInfo selector;
    if (value.kind == ExprKind::Assign && value.text == "=" &&
        value.children[0]->kind == ExprKind::Name) {
        selector = lookupVariable(value.children[0]->text);
        direct = selector.found && selector.size == 1 && !selector.readOnly &&
                 (selector.type == typeInt || selector.type == typeObject);
    }
    std::vector<std::uint32_t> hiddenWords;
    std::uint8_t type = typeVoid;
    if (direct) {
        type = compileExpression(value, typeInt, false);
    } else {
        emit2(op(Opcode::LoadVarPtr), 0, 0);
        // The hidden local has no index yet, so each operand word that needs it is remembered and
        // filled in at the end.
        hiddenWords.push_back(offset() - 1);
        type = compileExpression(value, typeInt, false);
        emit0(op(Opcode::StoreInt));
    }
    if (type != typeInt && type != typeObject && type != typeVoid) {
        addError(posOf(value), message(Msg::SwitchType, {{"type", typeText(type)}}));
    }

    const Stmt& block = *stmt.first;
    // Per Case among the block's own children: its entry jump's operand word.
    std::vector<std::uint32_t> entries;
    bool sawDefault = false;
    for (const auto& label : block.children) {
        if (label->kind == StmtKind::Default) {
            if (sawDefault) addError(posOf(*label), message(Msg::SwitchTwoDefaults));
            sawDefault = true;
            continue;
        }
        if (label->kind != StmtKind::Case) continue;
        if (direct) {
            markRead(selector);
            emit2(op(Opcode::LoadVarInt), selector.global ? 1u : 0u, selector.index);
        } else {
            emit2(op(Opcode::LoadVarInt), 0, 0);
            hiddenWords.push_back(offset() - 1);
        }
        // A case label is compiled like any expression; nothing here requires a constant.
        const std::uint8_t caseType = compileExpression(*label->expr, typeInt, false);
        if (caseType != type && caseType != typeVoid) {
            addError(posOf(*label->expr), message(Msg::CaseType, {{"type", typeText(caseType)},
                                                                  {"other", typeText(type)}}));
        }
        emit0(op(Opcode::IntEq));
        emit1(op(Opcode::JumpIf), 0);
        entries.push_back(offset() - 1);
    }
    emit1(op(Opcode::Jump), 0);
    const std::uint32_t dispatchEnd = offset() - 1;

    // The leading true marks a switch frame: it collects breaks, while a continue looks further
    // out.
    current->loops.push_back({true, {}, {}});
    // One scope covers the whole body, so a variable declared under one case is still visible
    // under the next.
    scopes.emplace_back();
    std::optional<std::uint32_t> defaultTarget;
    std::size_t nextCase = 0;
    for (const auto& child : block.children) {
        // Cases are met in the same order as in the first pass, so the n-th one takes the n-th
        // entry. The label itself emits nothing, so a body without a break runs on into the next
        // case.
        if (child->kind == StmtKind::Case) {
            (*code)[entries[nextCase++]] = offset();
        } else if (child->kind == StmtKind::Default) {
            defaultTarget = offset();
        } else {
            compileStatement(*child);
        }
    }
    scopes.pop_back();
    const LoopFrame frame = std::move(current->loops.back());
    current->loops.pop_back();

    (*code)[dispatchEnd] = defaultTarget ? *defaultTarget : offset();
    for (std::uint32_t word : frame.breaks) (*code)[word] = offset();
    if (!direct) {
        // If the function had two locals and the body added one, the hidden local gets index 3,
        // and the indexes already emitted for the others stay right. The empty name keeps it out
        // of reach of the script.
        const std::uint32_t hidden = declareLocal({}, typeInt, 1, posOf(stmt));
        for (std::uint32_t word : hiddenWords) (*code)[word] = hidden;
    }
}

} // namespace nox::script
