// Control-flow structuring: one function's decoded code back into if, loop and switch
// statements, by the jump shapes the compiler's statements leave. A jump that fits no such
// shape stays a goto to a label; the label bookkeeping checks that every goto has its label.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/script/builtins.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/opcodes.h"
#include "formats/script/parser.h"

namespace nox::script {

namespace {

// The opcodes as plain words, since instructions hold raw words and the case labels in
// structureRegion need constants of that type.
constexpr std::uint32_t opJump = toWord(Opcode::Jump);
constexpr std::uint32_t opJumpIf = toWord(Opcode::JumpIf);
constexpr std::uint32_t opJumpIfNot = toWord(Opcode::JumpIfNot);
constexpr std::uint32_t opReturn0 = toWord(Opcode::Return0);
constexpr std::uint32_t opReturn = toWord(Opcode::Return);

// Counts one more region inside the others for as long as it is being structured. Structured
// source can't nest deeper than the parser takes; the goto form is flat and takes over.
class RegionDepth {
public:
    // The limit is tested before the count goes up: when a constructor throws, the destructor
    // doesn't run, and the count must then be unchanged.
    explicit RegionDepth(std::uint32_t& depth) : depth_(depth) {
        if (depth_ >= static_cast<std::uint32_t>(maxNestingDepth)) {
            throw Failure("statements nested too deeply");
        }
        ++depth_;
    }
    // Also runs when a Failure unwinds through nested regions, so the count comes back level by
    // level.
    ~RegionDepth() { --depth_; }
    RegionDepth(const RegionDepth&) = delete;
    RegionDepth& operator=(const RegionDepth&) = delete;

private:
    std::uint32_t& depth_;
};

// The pair holds the global flag and the index; both must match, because a global and a local may
// share an index.
bool namesVariable(const Node& node, const std::pair<bool, std::int32_t>& variable) {
    return node.global == variable.first && node.index == variable.second;
}

// A switch test: v == value, with v a plain variable.
bool isCaseTest(const Node& node) {
    // The right side may be any expression. An array element on the left has another kind and
    // fails the test.
    return node.kind == NodeKind::Binary && node.value == toWord(Opcode::IntEq) &&
           node.children.size() == 2 && node.children[0]->kind == NodeKind::Variable;
}

// The switches' variables, inner switches first. assignedValue is set when a switch's value is
// an assignment: "switch (x = v)" makes x the selector, so that switch keeps its variable.
void listSwitchVariables(const std::vector<Statement>& statements,
                         std::vector<std::pair<bool, std::int32_t>>& out, bool& assignedValue) {
    // Recursing before adding the statement's own variable is what puts inner switches first;
    // hideSwitchVariables relies on this order.
    for (const Statement& statement : statements) {
        listSwitchVariables(statement.body, out, assignedValue);
        listSwitchVariables(statement.elseBody, out, assignedValue);
        if (statement.kind != StatementKind::Switch) continue;
        out.push_back(statement.switchVar);
        if (statement.expr->kind == NodeKind::Assign) assignedValue = true;
    }
}

// Works out how often the code must name each switch variable if nothing but its switch uses it:
// one store of the value and one load per case test.
void countSwitchUses(const std::vector<Statement>& statements,
                     std::map<std::int32_t, std::uint64_t>& counts) {
    for (const Statement& statement : statements) {
        countSwitchUses(statement.body, counts);
        countSwitchUses(statement.elseBody, counts);
        if (statement.kind != StatementKind::Switch) continue;
        std::uint64_t uses = 1;
        // Three cases give 1 + 3 = 4 uses. A Default label adds none, since the dispatch reaches
        // it by a plain Jump.
        for (const Statement& label : statement.body) uses += label.kind == StatementKind::Case;
        counts[statement.switchVar.second] += uses;
    }
}

} // namespace

// Writes a label at most once per offset and records it in placedLabels, against which
// functionText later checks the gotos.
void Decompiler::placeLabel(std::uint32_t offset, std::vector<Statement>& out) {
    // A loop's head is reached again by its body when the loop has no condition: one label.
    if (!placedLabels.insert(offset).second) return;
    Statement label;
    label.kind = StatementKind::Label;
    label.target = offset;
    out.push_back(std::move(label));
}

// A Jump that a region leaves out (the closing Jump of a loop, the Jump over an else part) can
// be a jump target itself: a continue of a for loop without a step, an assert or a break
// ending the body. No region walks over it, so its label goes at the end of the body, which
// compiles to the place right in front of it.
void Decompiler::endLabel(std::uint32_t offset, std::vector<Statement>& body) {
    if (isJumpTarget(currentFunction, offset)) placeLabel(offset, body);
}

// Break and Continue are passed over, because they need no label; the walk goes into bodies and
// else parts at any depth.
void Decompiler::collectGotoTargets(const std::vector<Statement>& statements) {
    for (const Statement& statement : statements) {
        if (statement.kind == StatementKind::Goto || statement.kind == StatementKind::GotoIf ||
            statement.kind == StatementKind::GotoIfNot) {
            gotoTargets.insert(statement.target);
        }
        collectGotoTargets(statement.body);
        collectGotoTargets(statement.elseBody);
    }
}

// Resets the per-function state, builds the statements in the form asked for, checks the labels
// and then prints. A Failure leaves it as an exception, and sourceText answers by trying the next
// form.
std::string Decompiler::functionText(std::size_t f, bool gotoForm) {
    const Function& function = script->functions.at(f);
    currentFunction = f;
    endOffset = code.at(f).back().offset;
    placedLabels.clear();
    gotoTargets.clear();
    regionDepth = 0;
    // Jumps by target, counted, then placed in code order behind each target's start.
    const std::size_t words = function.code.size();
    // One slot more than there are words, so that the Jumps to w lie from jumpListStart[w] up to
    // jumpListStart[w + 1], even for the last w.
    jumpListStart.assign(words + 1, 0);
    for (const DecodedInstruction& instruction : code[f]) {
        // Counting one slot further on makes the running sum give starts, not ends. Jumps at 8 and
        // 12 to 3 and one at 20 to 5 set slots 4 and 6 to 2 and 1; after the sum, starts 3, 4, 5
        // and 6 are 0, 2, 2 and 3.
        if (instruction.opcode == opJump && instruction.a < words) ++jumpListStart[instruction.a + 1];
    }
    for (std::size_t w = 0; w < words; ++w) jumpListStart[w + 1] += jumpListStart[w];
    jumpOffsets.assign(jumpListStart[words], 0);
    // A moving copy of the starts, so that jumpListStart itself stays intact for the lookups in
    // structureRegion.
    std::vector<std::uint32_t> filled(jumpListStart.begin(), jumpListStart.end() - 1);
    for (const DecodedInstruction& instruction : code[f]) {
        if (instruction.opcode == opJump && instruction.a < words) {
            // Filling in code order keeps the offsets of one target ascending, which the binary
            // search for a loop's closing Jump needs.
            jumpOffsets[filled[instruction.a]++] = instruction.offset;
        }
    }

    std::vector<Statement> body;
    const auto unusedStrings = [&body](const std::vector<std::uint32_t>& numbers) {
        for (const std::uint32_t number : numbers) {
            Statement statement;
            statement.kind = StatementKind::UnusedString;
            statement.target = number;
            body.push_back(std::move(statement));
        }
    };
    // Strings that no instruction pushes are written as statements around the body, so that the
    // strings behind them keep their numbers.
    unusedStrings(stringsBefore.at(f));
    if (gotoForm) {
        flatStatements(body);
    } else {
        // The region stops in front of the last instruction. The empty context means that no Jump
        // at this level can be a break or a continue.
        structureRegion(0, endOffset, LoopContext{}, body, nullptr, nullptr);
        // The region's walk ends before endOffset, so a label for jumps to the very end has to be
        // added here.
        if (isJumpTarget(f, endOffset)) placeLabel(endOffset, body);
    }
    unusedStrings(stringsAfter.at(f));

    // Checked after the whole body is built, because a goto may run forward to a label placed
    // later. A target inside something that was folded into one statement has no label and fails
    // here.
    collectGotoTargets(body);
    for (const std::uint32_t target : gotoTargets) {
        if (placedLabels.count(target) == 0) throw Failure("a goto to a place no label can go");
    }
    if (gotoForm) {
        // The flat form has no switch statements, so the variables behind them must be declared
        // like all other locals.
        switchVarsHidden = false;
        hiddenSwitchVars.clear();
    } else {
        hideSwitchVariables(body);
    }

    std::string text = functionHead(f) + "\n{\n";
    // Starts behind the arguments, which functionHead has already declared.
    for (std::size_t i = function.argumentCount; i < function.symbolSizes.size(); ++i) {
        // Left undeclared, since the compiler makes this local anew from the switch statement.
        if (switchVarsHidden && hiddenSwitchVars.count(static_cast<std::uint32_t>(i)) != 0) continue;
        text += "    " + std::string(typeName(localTypes.at(f).at(i))) + " " + localNames.at(f).at(i);
        if (function.symbolSizes[i] >= 2) text += "[" + std::to_string(function.symbolSizes[i]) + "]";
        text += ";\n";
    }
    statementsText(body, 1, text);
    text += "}\n";
    return text;
}

// Walks the code from begin up to but not including end with a stack of its own, and calls itself
// for the bodies it finds. A switch body brings caseMap together with casesTaken; other regions
// pass null for both.
void Decompiler::structureRegion(std::uint32_t begin, std::uint32_t end, const LoopContext& context,
                                 std::vector<Statement>& out, CaseMap* caseMap,
                                 std::size_t* casesTaken) {
    const RegionDepth depth(regionDepth);
    const std::size_t f = currentFunction;
    // Writes the case labels that belong at this offset and counts them, so that structureSwitch
    // can tell whether all found a place.
    const auto takeCases = [&](std::uint32_t at) {
        if (!caseMap) return;
        const auto [first, last] = caseMap->equal_range(at);
        for (auto it = first; it != last; ++it) {
            out.push_back(it->second);
            ++*casesTaken;
        }
    };
    ExpressionStack stack;
    std::uint32_t b = begin;
    while (b < end) {
        const bool target = isJumpTarget(f, b);
        // A case label is a statement boundary just as a jump target is: pending trees are written
        // out before it. The case labels go first, then the goto label.
        if (target || (caseMap && caseMap->count(b) != 0)) {
            flushStack(stack, out);
            takeCases(b);
            if (target) {
                placeLabel(b, out);
                // The last Jump back to here from inside the region closes a loop.
                const auto first = jumpOffsets.begin() + jumpListStart[b];
                const auto last = jumpOffsets.begin() + jumpListStart[b + 1];
                // Finds the first Jump at or behind end; the one before it is the last inside.
                // With Jumps to 10 at 4, 30 and 50 and end 40, that is the one at 30, and being
                // behind 10 it closes a loop. A loop's body ends at its closing Jump, so the same
                // loop isn't found again when its body is walked.
                const auto it = std::lower_bound(first, last, end);
                if (it != first && *std::prev(it) > b) {
                    b = structureLoop(b, *std::prev(it), out);
                    continue;
                }
            }
        }

        const DecodedInstruction& instruction = instructionAtOffset(b);
        switch (instruction.opcode) {
        // A Jump to the end of the innermost loop or switch is a break and one to the continue
        // target a continue; all others stay gotos and need a label.
        case opJump: {
            flushStack(stack, out);
            Statement statement;
            statement.kind = StatementKind::Goto;
            statement.target = instruction.a;
            if (context.hasBreak && instruction.a == context.breakTarget) {
                statement.kind = StatementKind::Break;
            } else if (context.hasContinue && instruction.a == context.continueTarget) {
                statement.kind = StatementKind::Continue;
            }
            // Break and Continue find their place by nesting, so the offset is dropped.
            if (statement.kind != StatementKind::Goto) statement.target = 0;
            out.push_back(std::move(statement));
            b += instruction.words;
            break;
        }
        case opJumpIf: {
            NodePtr condition = popValue(stack);
            // The condition is already off the stack, which leaves the switch's assignment on top.
            // When the call returns false it has changed neither stack, out nor b, and the jump
            // becomes a plain conditional goto.
            if (structureSwitch(condition, stack, instruction, end, context, out, b)) break;
            flushStack(stack, out);
            Statement statement;
            statement.kind = StatementKind::GotoIf;
            statement.expr = std::move(condition);
            statement.target = instruction.a;
            out.push_back(std::move(statement));
            b += instruction.words;
            break;
        }
        case opJumpIfNot: {
            NodePtr condition = popValue(stack);
            flushStack(stack, out);
            const std::uint32_t l = instruction.a;
            // Moved behind the jump before the comparison, so that l == b is an if with an empty
            // body and l < b a jump backwards.
            b += instruction.words;
            Statement statement;
            statement.expr = std::move(condition);
            // A target behind the region's end can't close an if inside it, so the jump stays a
            // goto.
            if (l < b || l > end) {
                statement.kind = StatementKind::GotoIfNot;
                statement.target = l;
                out.push_back(std::move(statement));
                break;
            }
            statement.kind = StatementKind::If;
            LoopContext inner = context;
            // Case labels stand at the top level of the switch body; an if nested deeper needn't
            // watch for them.
            inner.caseOffsets = nullptr;
            // The instruction that ends right at l: the Jump over an else part, if any.
            const DecodedInstruction* last = nullptr;
            if (b < l) {
                // Gives the index of the instruction at l; the one before it exists just for an
                // index above 0.
                const std::int32_t at = instructionAt.at(f).at(l);
                if (at > 0) last = &code[f][static_cast<std::size_t>(at) - 1];
            }
            // The Jump must lie in the then part and lead forward past l without leaving the
            // region. With l = 20, a Jump at 18 to 30 and end = 40, the then part runs up to 18
            // and the else part from 20 to 30.
            bool elseForm = last && last->opcode == opJump && last->offset >= b && l < last->a &&
                            last->a <= end;
            // In a switch body, an if that ends in a break looks just like an if with an else
            // part. With l = 20 and a Jump to 30, a case at 24 would fall inside the else part, so
            // the Jump is read as a break. A case at 30 itself rules the else out just when 30 is
            // the break target.
            if (elseForm && context.caseOffsets) {
                const std::uint32_t elseEnd = last->a;
                const auto nextCase = context.caseOffsets->lower_bound(l);
                if (nextCase != context.caseOffsets->end() &&
                    !(*nextCase > elseEnd ||
                      (*nextCase == elseEnd && elseEnd != context.breakTarget))) {
                    elseForm = false;
                }
            }
            if (elseForm) {
                const std::uint32_t elseEnd = last->a;
                // Ends in front of the Jump over the else part, which the statement's form
                // implies; endLabel then looks after gotos that aim at that Jump.
                structureRegion(b, last->offset, inner, statement.body, nullptr, nullptr);
                endLabel(last->offset, statement.body);
                statement.hasElse = true;
                structureRegion(l, elseEnd, inner, statement.elseBody, nullptr, nullptr);
                b = elseEnd;
            } else {
                structureRegion(b, l, inner, statement.body, nullptr, nullptr);
                b = l;
                // A Jump to l fails the test l < last->a above, so it comes out of the region as a
                // Goto at the end of the body.
                if (!statement.body.empty() && statement.body.back().kind == StatementKind::Goto &&
                    statement.body.back().target == l) {
                    // The source had an empty else part: its Jump lands right behind itself.
                    statement.body.pop_back();
                    statement.hasElse = true;
                }
            }
            out.push_back(std::move(statement));
            break;
        }
        case opReturn0: {
            Statement statement;
            statement.kind = StatementKind::Return;
            // The result lies on top, so it is popped first; trees below it were computed earlier
            // and become statements ahead of the return.
            if (script->functions.at(f).resultFlag != 0) statement.expr = popValue(stack);
            flushStack(stack, out);
            out.push_back(std::move(statement));
            b += instruction.words;
            break;
        }
        case opReturn: throw Failure("Return inside a region");
        default:
            // Any other instruction just changes the stack; its tree waits there until a statement
            // takes it or a boundary flushes it.
            simulate(f, instruction, stack);
            b += instruction.words;
        }
    }
    // The loop stops before end, so trees still waiting and case labels that sit exactly on end
    // are handled here, as with a last case that has no statements.
    flushStack(stack, out);
    takeCases(end);
}

// Builds the loop whose last instruction is closingJump and returns the offset behind it. A first
// pass looks for a condition at the head; the body is then structured from behind that condition,
// or from the head if there is none.
std::uint32_t Decompiler::structureLoop(std::uint32_t head, std::uint32_t closingJump,
                                        std::vector<Statement>& out) {
    const std::size_t f = currentFunction;
    // A Jump is two words long, so this is the first offset after the loop and the target of its
    // breaks.
    const std::uint32_t behind = closingJump + 2;
    Statement loop;
    loop.kind = StatementKind::Loop;
    // Holds the trees of the trial run alone. Without a condition they are dropped, and the body's
    // region simulates the same instructions again.
    ExpressionStack scratch;
    std::uint32_t c = head;
    while (c < closingJump) {
        const DecodedInstruction& instruction = instructionAtOffset(c);
        const std::uint32_t opcode = instruction.opcode;
        // One of these before a JumpIfNot means that the loop doesn't start with a plain
        // condition.
        if (opcode == opJump || opcode == opJumpIf || opcode == opReturn0 || opcode == opReturn) {
            break;
        }
        if (opcode == opJumpIfNot) {
            // The jump must leave to right behind the loop with the condition as the sole tree,
            // and nothing may jump to it. With head 10, a JumpIfNot at 14 to 42 and the closing
            // Jump at 40, the condition covers 10 to 14 and the body 16 to 40.
            if (instruction.a == behind && scratch.size() == 1 && !isJumpTarget(f, c)) {
                loop.expr = scratch.front();
            }
            break;
        }
        // A target inside the condition would need a label there, which an expression can't hold,
        // so the loop goes without a condition.
        if (c != head && isJumpTarget(f, c)) break;
        simulate(f, instruction, scratch);
        c += instruction.words;
    }
    LoopContext context;
    context.breakTarget = behind;
    context.hasBreak = true;
    context.continueTarget = head;
    // Printed without a condition the loop is a for (;;), whose continue the compiler sends
    // to the closing Jump: a jump back to the head stays a goto to the head's label.
    context.hasContinue = loop.expr != nullptr;
    // The 2 skips the JumpIfNot, which the loop's condition now stands for.
    structureRegion(loop.expr ? c + 2 : head, closingJump, context, loop.body, nullptr, nullptr);
    endLabel(closingJump, loop.body);
    out.push_back(std::move(loop));
    return behind;
}

// Recognises a switch by its dispatch: a stored value, compare-and-jump pairs on the same variable
// and a closing Jump. All refusals come before the first change to stack, out or offset, so the
// caller can go on as if it hadn't asked.
bool Decompiler::structureSwitch(const NodePtr& condition, ExpressionStack& stack,
                                 const DecodedInstruction& jumpIf, std::uint32_t regionEnd,
                                 const LoopContext& context, std::vector<Statement>& out,
                                 std::uint32_t& offset) {
    const std::size_t f = currentFunction;
    if (!isCaseTest(*condition) || stack.empty()) return false;
    const Node& selector = *condition->children[0];
    const std::pair<bool, std::int32_t> variable{selector.global, selector.index};
    // The tree below the first test must be an integer store to the very variable that is tested,
    // and not to an array element.
    const Node& top = *stack.back();
    if (top.kind != NodeKind::Assign || top.value != toWord(Opcode::StoreInt) ||
        top.children.size() != 2 || top.children[0]->element ||
        !namesVariable(*top.children[0], variable)) {
        return false;
    }

    // The dispatch: one compare-and-jump per case, then one Jump to the default or the end.
    std::vector<std::pair<NodePtr, std::uint32_t>> cases{{condition->children[1], jumpIf.a}};
    // Marks the end of the dispatch accepted so far, while u runs ahead through the next test.
    std::uint32_t t = jumpIf.offset + jumpIf.words;
    ExpressionStack scratch;
    for (std::uint32_t u = t; u < regionEnd;) {
        if (isJumpTarget(f, u)) break;
        const DecodedInstruction& instruction = instructionAtOffset(u);
        const std::uint32_t opcode = instruction.opcode;
        if (opcode == opJump || opcode == opJumpIfNot || opcode == opReturn0 || opcode == opReturn) {
            break;
        }
        if (opcode == opJumpIf) {
            // A test of another variable, or trees besides the test, don't belong to this
            // dispatch.
            if (scratch.size() != 1 || !isCaseTest(*scratch.front()) ||
                !namesVariable(*scratch.front()->children[0], variable)) {
                break;
            }
            cases.emplace_back(scratch.front()->children[1], instruction.a);
            // Moves on after a complete case test alone. If the search stops halfway through
            // something else, t points at that code and not at a Jump, and the switch is refused
            // below.
            t = u = u + instruction.words;
            scratch.clear();
            continue;
        }
        simulate(f, instruction, scratch);
        u += instruction.words;
    }
    if (t >= regionEnd || isJumpTarget(f, t)) return false;
    const DecodedInstruction& dispatchEnd = instructionAtOffset(t);
    if (dispatchEnd.opcode != opJump) return false;
    const std::uint32_t fallback = dispatchEnd.a;
    t += dispatchEnd.words;

    // Starts at the target of the closing Jump and grows with the case targets, then with the
    // breaks in their bodies.
    std::uint32_t switchEnd = fallback;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::uint32_t target = cases[i].second;
        // Case bodies lie behind the dispatch, inside the region and in the order of the tests.
        // Targets 30, 30, 44 pass, as two cases may share a body; 44 followed by 30 doesn't.
        if (target < t || target > regionEnd) return false;
        if (i > 0 && target < cases[i - 1].second) return false;
        switchEnd = std::max(switchEnd, target);
    }
    if (fallback < t || fallback > regionEnd) return false;

    // The breaks of the cases push the end out to the offset behind the switch. One sweep in
    // code order: the end only grows, so every Jump before the final end is seen.
    const std::int32_t first = instructionAt.at(f).at(t);
    for (std::size_t i = static_cast<std::size_t>(first); i < code[f].size(); ++i) {
        const DecodedInstruction& instruction = code[f][i];
        if (instruction.offset >= switchEnd) break;
        if (instruction.opcode != opJump) continue;
        const std::uint32_t target = instruction.a;
        // With cases at 30 and 40 and fallback 50, a Jump at 38 to 60 moves the end to 60, and the
        // sweep goes on through 50 to 60. Jumps that leave the region, or that break or continue
        // the surrounding statement, don't move it.
        if (target <= switchEnd || target > regionEnd) continue;
        if (context.hasBreak && target == context.breakTarget) continue;
        if (context.hasContinue && target == context.continueTarget) continue;
        switchEnd = target;
    }

    CaseMap labels;
    std::set<std::uint32_t> caseOffsets;
    for (const auto& [value, target] : cases) {
        Statement label;
        label.kind = StatementKind::Case;
        label.expr = value;
        labels.emplace(target, std::move(label));
        caseOffsets.insert(target);
    }
    // When the closing Jump lands right behind the switch there is no default. In the example
    // above 50 differs from 60, so a Default label goes at 50.
    if (fallback != switchEnd) {
        Statement label;
        label.kind = StatementKind::Default;
        labels.emplace(fallback, std::move(label));
        caseOffsets.insert(fallback);
    }

    // Held here so that its value outlives the pop. The trees below it ran before the switch and
    // are written out ahead of it.
    const NodePtr assignment = stack.back();
    stack.pop_back();
    flushStack(stack, out);
    Statement statement;
    statement.kind = StatementKind::Switch;
    // Just the stored value is kept, since the switch statement implies the store; switchVar
    // remembers the variable for hideSwitchVariables.
    statement.expr = assignment->children[1];
    statement.switchVar = variable;
    LoopContext inner;
    inner.breakTarget = switchEnd;
    inner.hasBreak = true;
    // A switch takes over break but not continue, so a continue in a case still means the
    // surrounding loop.
    inner.continueTarget = context.continueTarget;
    inner.hasContinue = context.hasContinue;
    // Points to a local set, which lives until the call below returns.
    inner.caseOffsets = &caseOffsets;
    std::size_t taken = 0;
    structureRegion(t, switchEnd, inner, statement.body, &labels, &taken);
    // A label whose offset lies inside a nested statement isn't reached at the top level and would
    // be lost. By now the stack and out have changed, so this gives up the whole structured form
    // instead of returning false.
    if (taken != labels.size()) throw Failure("a switch's case labels aren't all at its top level");
    out.push_back(std::move(statement));
    offset = switchEnd;
    return true;
}

// Decides for all switch variables of the function together: one that doesn't fit keeps them all
// declared. Each early return leaves nothing hidden.
void Decompiler::hideSwitchVariables(const std::vector<Statement>& statements) {
    hiddenSwitchVars.clear();
    switchVarsHidden = false;
    std::vector<std::pair<bool, std::int32_t>> listed;
    bool assignedValue = false;
    listSwitchVariables(statements, listed, assignedValue);
    if (listed.empty() || assignedValue) return;

    const Function& function = script->functions.at(currentFunction);
    std::map<std::int32_t, std::uint64_t> inCode;
    for (const auto& [global, index] : listed) {
        // The compiler's own local is neither a global nor an argument and serves one switch, so a
        // variable listed twice ends the attempt. The sign is tested before the cast, which would
        // turn a negative index into a large one.
        if (global || index < 0 || static_cast<std::uint32_t>(index) < function.argumentCount ||
            inCode.count(index) != 0) {
            return;
        }
        inCode[index] = 0;
    }
    for (const DecodedInstruction& instruction : code.at(currentFunction)) {
        // Counts the instructions that load or address a listed local; operand a is nonzero for
        // globals, which are skipped.
        if (instruction.opcode > toWord(Opcode::LoadVarPtr) || instruction.a != 0) continue;
        const auto it = inCode.find(static_cast<std::int32_t>(instruction.b));
        if (it != inCode.end()) ++it->second;
    }
    std::map<std::int32_t, std::uint64_t> inTree;
    countSwitchUses(statements, inTree);
    // A further use means that the source names the variable itself. A switch with two cases
    // accounts for 3 uses, so a fourth in the code keeps the declaration.
    if (inTree != inCode) return;

    // The compiler declares a switch's hidden local behind every local of its body: the listed
    // variables must be the function's last locals, in list order.
    const std::size_t symbols = function.symbolSizes.size();
    if (listed.size() > symbols) return;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // With seven symbols and two switches the list must be 5 and then 6. Any other order would
        // give the locals new places when the text is compiled again.
        if (static_cast<std::size_t>(listed[i].second) != symbols - listed.size() + i) return;
    }
    switchVarsHidden = true;
    for (const auto& variable : listed) {
        hiddenSwitchVars.insert(static_cast<std::uint32_t>(variable.second));
    }
}

} // namespace nox::script
