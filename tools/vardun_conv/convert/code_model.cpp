/*
 * Turns a script function's words into a list of instructions whose jumps name their target by id,
 * and turns such a list back into words. decodeCode swaps word offsets for ids, so spliceCode can
 * add and drop instructions without disturbing unrelated jumps, and encodeCode works the offsets
 * out afresh. Between the two, TreeBuilder replays stackEffect over the instructions to learn
 * which of them produced the values another one takes. Node numbers are instruction positions, so
 * a tree holds just for the list it was built from. The remaining helpers judge whether spans may
 * swap places, and copy or build short runs of instructions.
 */
#include "tools/vardun_conv/convert/code_model.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include "tools/vardun_conv/convert/text_calls.h"

namespace vd {

namespace script = nox::script;

// Hands out the next id but does not add the instruction to the code; the caller places it. Ids
// start at 1, and stopping at INT32_MAX keeps the increment from overflowing.
Ins Code::make(int32_t opcode, int32_t argument, int32_t argument2) {
    if (nextId < 1 || nextId == INT32_MAX)
        throw std::logic_error("code: no instruction ids left");
    return Ins{opcode, argument, argument2, nextId++};
}

bool isJump(int32_t opcode) {
    return opcode == op::Jump || opcode == op::JumpIf || opcode == op::JumpIfNot;
}

// The 64-bit parameter lets a negative operand fail the range test instead of wrapping to a large
// number. Callers here test this before they index script::builtin.
bool isKnownBuiltin(int64_t number) {
    return (number >= 0 && number < script::gameBuiltinCount) || number == script::luauCallNumber ||
           number == script::luauCallReturnNumber;
}

namespace {

// Word offsets (or any per-id value) indexed by instruction id: a flat table while the ids are
// dense, a hash map otherwise.
class IdTable {
public:
    explicit IdTable(const Code& code) {
        // The flat table may hold about four slots per instruction plus 64: with 10 instructions,
        // it is used while nextId is at most 104. Past that, ids are too sparse to be worth the
        // memory.
        int64_t limit = static_cast<int64_t>(code.ins.size()) * 4 + 64;
        dense = code.nextId >= 1 && code.nextId <= limit;
        if (dense)
            flat.assign(static_cast<size_t>(code.nextId), -1);
        else
            sparse.reserve(code.ins.size());
    }
    void put(int32_t id, int32_t value) {
        // An id the flat table has no slot for, such as a jump operand that names no instruction,
        // goes to the map even in dense mode.
        if (dense && id >= 0 && id < static_cast<int32_t>(flat.size()))
            flat[id] = value;
        else
            sparse[id] = value;
    }
    int32_t get(int32_t id) const {
        // -1 marks an empty slot, so it also means "not stored"; callers must not store it as a
        // value.
        if (dense && id >= 0 && id < static_cast<int32_t>(flat.size()) && flat[id] != -1)
            return flat[id];
        auto it = sparse.find(id);
        return it == sparse.end() ? -1 : it->second;
    }

private:
    bool dense = false;
    std::vector<int32_t> flat;
    std::unordered_map<int32_t, int32_t> sparse;
};

uint32_t operands(int32_t opcode) {
    return script::operandCount(static_cast<uint32_t>(opcode));
}

} // namespace

std::optional<Code> decodeCode(const script::Function& function, std::string& error) {
    const std::vector<uint32_t>& w = function.code;
    const size_t n = w.size();
    Code code;
    code.ins.reserve(n / 2 + 1);
    // Maps a word offset to the index of the instruction that starts there. Operand words keep -1,
    // which exposes a jump into the middle of an instruction, and the extra entry stands for
    // offset n, just past the last word.
    std::vector<int32_t> table(n + 1, -1);
    bool jumpToEnd = false;
    for (size_t p = 0; p < n;) {
        uint32_t opcode = w[p];
        if (opcode >= script::opcodeCount) {
            error = "unknown opcode " + std::to_string(opcode) + " at " + std::to_string(p);
            return std::nullopt;
        }
        uint32_t c = script::operandCount(opcode);
        // The last operand sits at p + c and must lie inside the code: with n = 6, a two-operand
        // instruction at 4 would need word 6 and is refused.
        if (c > 0 && p + c >= n) {
            error = "code cut short";
            return std::nullopt;
        }
        table[p] = static_cast<int32_t>(code.ins.size());
        int32_t a = c >= 1 ? static_cast<int32_t>(w[p + 1]) : 0;
        int32_t b = c == 2 ? static_cast<int32_t>(w[p + 2]) : 0;
        if (isJump(static_cast<int32_t>(opcode)) && static_cast<uint32_t>(a) == n)
            jumpToEnd = true;
        code.ins.push_back(code.make(static_cast<int32_t>(opcode), a, b));
        p += c + 1;
    }
    if (jumpToEnd) {
        // A jump to the end needs an instruction whose id it can name. A final Return serves as it
        // stands; otherwise one is added.
        if (code.ins.empty() || code.ins.back().opcode != op::Return)
            code.ins.push_back(code.make(op::Return));
        table[n] = static_cast<int32_t>(code.ins.size() - 1);
    }
    // Jumps are resolved in a second pass because a forward jump's target has no id until the
    // whole code is decoded. From here on a jump's argument is an id, not an offset.
    for (Ins& ins : code.ins) {
        if (!isJump(ins.opcode))
            continue;
        uint32_t offset = static_cast<uint32_t>(ins.argument);
        if (offset > n || table[offset] < 0) {
            error = "a jump to " + std::to_string(offset) + ", not an instruction";
            return std::nullopt;
        }
        ins.argument = code.ins[static_cast<size_t>(table[offset])].id;
    }
    return code;
}

void markAbsentReferences(Code& code, size_t strings, size_t functions) {
    for (Ins& ins : code.ins) {
        if (ins.opcode != op::PushString && ins.opcode != op::CallScript)
            continue;
        const size_t count = ins.opcode == op::PushString ? strings : functions;
        const auto operand = static_cast<uint32_t>(ins.argument);
        if (operand < count)
            continue;
        // Keeps how far past the end the operand pointed rather than the number itself, so the
        // reference stays out of range if the table grows. With 10 strings, operand 12 is stored
        // as distance 2; pastEnd gives 12 back for 10 strings and 17 for 15.
        ins.argument = kAbsent;
        ins.argument2 = static_cast<int32_t>(operand - static_cast<uint32_t>(count));
    }
}

uint32_t pastEnd(size_t count, uint32_t distance) {
    // The sum is taken in 64 bits and clamped, since a wrapped 32-bit sum could land on an
    // existing entry.
    const uint64_t index = uint64_t{count} + distance;
    return index > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(index);
}

std::vector<uint32_t> encodeCode(const Code& code) {
    // The first pass fixes the offset of each instruction, at one word plus its operands, so that
    // the second can write forward jumps. If two instructions share an id, the later offset wins.
    IdTable offsets(code);
    uint32_t offset = 0;
    for (const Ins& ins : code.ins) {
        offsets.put(ins.id, static_cast<int32_t>(offset));
        offset += 1 + operands(ins.opcode);
    }
    std::vector<uint32_t> words;
    words.reserve(offset);
    for (const Ins& ins : code.ins) {
        uint32_t c = operands(ins.opcode);
        words.push_back(static_cast<uint32_t>(ins.opcode));
        if (c >= 1) {
            if (isJump(ins.opcode)) {
                int32_t target = offsets.get(ins.argument);
                // Reached when an instruction was removed while a jump still named it. Throwing
                // here keeps a jump with no target out of the words.
                if (target < 0)
                    throw std::logic_error("code: a jump to instruction " + std::to_string(ins.argument) +
                                           ", which the code lacks");
                words.push_back(static_cast<uint32_t>(target));
            } else {
                words.push_back(static_cast<uint32_t>(ins.argument));
            }
        }
        if (c == 2)
            words.push_back(static_cast<uint32_t>(ins.argument2));
    }
    return words;
}

// Picks the size table by the operand pair: a nonzero argument means the globals, a negative index
// means function 0's symbols with the sign dropped (-3 reads entry 3), and anything else the
// function's own. A missing table or an index out of range counts as size 1.
uint32_t FunctionView::variableSize(const Ins& ins) const {
    const std::vector<uint32_t>* table = sizes;
    int64_t index = ins.argument2;
    if (ins.argument != 0) {
        table = globalSizes;
    } else if (index < 0) {
        table = script && !script->functions.empty() ? &script->functions[0].symbolSizes : nullptr;
        index = -index;
    }
    if (!table || index < 0 || static_cast<uint64_t>(index) >= table->size())
        return 1;
    return (*table)[static_cast<size_t>(index)];
}

// Gives the number of stack values taken, the number given, and whether the effect is unknown. The
// tests run from top to bottom and the last line catches every opcode not matched before it, so a
// new opcode with another effect needs its own test above that.
StackEffect stackEffect(const Ins& ins, const FunctionView& view) {
    int32_t o = ins.opcode;
    // A variable larger than 1 pushes one value more. IndexPtr takes 4 values, which are these 3
    // and the element index, and leaves a 2-value pointer like that of a plain variable.
    if (o == op::LoadVarPtr)
        return {0, view.variableSize(ins) > 1 ? 3u : 2u, false};
    if ((o >= 0 && o <= 6))
        return {0, 1, false};
    if (o == op::Jump || o == op::Return)
        return {0, 0, false};
    if (o == op::JumpIf || o == op::JumpIfNot)
        return {1, 0, false};
    if ((o >= 22 && o <= 34) || (o >= 57 && o <= 61))
        return {3, 1, false};
    if (o >= 62 && o <= 65)
        return {1, 1, false};
    if (o == 66 || o == 67)
        return {4, 1, false};
    if (o == op::IndexPtr)
        return {4, 2, false};
    if (o == op::CallBuiltin) {
        int32_t b = ins.argument;
        if (isKnownBuiltin(b)) {
            const script::Builtin& builtin = script::builtin(static_cast<uint32_t>(b));
            return {static_cast<uint32_t>(builtin.argumentTypes.size()), builtin.resultType != 0 ? 1u : 0u,
                    false};
        }
        // These numbers are looked at after isKnownBuiltin has refused them, so their effects are
        // written out here. Any other number is reported as unknown, which stops TreeBuilder from
        // calling later nodes whole.
        if (b == 211 || b == 214)
            return {3, 1, false};
        if (b == 212 || b == 215 || b == 217)
            return {2, 0, false};
        if (b == 213 || b == 216 || b == 218)
            return {1, 1, false};
        return {0, 0, true};
    }
    if (o == op::CallScript) {
        uint32_t callee = static_cast<uint32_t>(ins.argument);
        size_t count = view.script ? view.script->functions.size() : 0;
        if (callee < count) {
            const script::Function& f = view.script->functions[callee];
            return {f.argumentCount, f.resultFlag != 0 ? 1u : 0u, false};
        }
        // Callee numbers run on from the script's functions into view.added: with 10 functions in
        // the script, callee 11 is added[1].
        size_t extra = callee - count;
        if (extra < view.added.size())
            return {view.added[extra].arguments, view.added[extra].result != 0 ? 1u : 0u, false};
        return {0, 0, false};
    }
    if (o == op::Return0)
        return {view.resultFlag != 0 ? 1u : 0u, 0, false};
    return {2, 1, false};
}

// Judges by the one instruction at index, without following its operands. A result of 0 means
// undecided, and also covers an index outside the code.
uint8_t valueKind(const Code& code, int index) {
    if (index < 0 || static_cast<size_t>(index) >= code.ins.size())
        return 0;
    const Ins& ins = code.ins[static_cast<size_t>(index)];
    switch (ins.opcode) {
    case 1: case 5: case 8: case 10: case 12: case 14: case 23: case 65: case 67:
        return kKindFloat;
    case 3: case 6: case 24: case 73:
        return kKindString;
    case op::CallBuiltin:
        if (isKnownBuiltin(ins.argument)) {
            uint8_t type = script::builtin(static_cast<uint32_t>(ins.argument)).resultType;
            return type == script::typeFloat ? kKindFloat : type == script::typeString ? kKindString : kKindInt;
        }
        return 0;
    default:
        return 0;
    }
}

void TreeBuilder::append(const Ins& ins) {
    const int32_t self = static_cast<int32_t>(tree.nodes.size());
    // This reference stays valid because nothing else is added to tree.nodes during the call.
    TreeNode& node = tree.nodes.emplace_back();
    StackEffect effect = stackEffect(ins, *view_);
    if (effect.unknown)
        unknownSeen_ = true;
    // A node is whole when the instructions from node.first to itself compute its values and
    // nothing else, so that the span can be cut or copied as a unit. It starts out true and the
    // checks below can only clear it. After an unknown effect the modelled stack can't be relied
    // on, so no later node is whole.
    node.whole = !unknownSeen_;
    size_t take = std::min<size_t>(stack_.size(), effect.takes);
    // The instruction wants more than the modelled stack holds, so part of its input comes from
    // elsewhere.
    if (take < effect.takes)
        node.whole = false;
    counts_.clear();
    if (take > 0)
        node.operands.reserve(take);
    for (size_t e = stack_.size() - take; e < stack_.size(); ++e) {
        const Entry& entry = stack_[e];
        // Neighbouring stack entries from the same producer become one operand, and counts_ holds
        // how many values were taken from it, in step with node.operands.
        if (node.operands.empty() || node.operands.back() != entry.producer) {
            // The lowest value taken from a producer is not its first, so the rest of its results
            // stay behind on the stack.
            if (entry.value != 0)
                node.whole = false;
            node.operands.push_back(entry.producer);
            counts_.push_back(1);
        } else {
            ++counts_.back();
        }
    }
    stack_.resize(stack_.size() - take);
    node.first = node.operands.empty() ? self : tree.nodes[static_cast<size_t>(node.operands[0])].first;
    for (size_t j = 0; j < node.operands.size(); ++j) {
        TreeNode& operand = tree.nodes[static_cast<size_t>(node.operands[j])];
        // All of an operand's results must be taken here; a leftover would stay on the stack if
        // the span were moved.
        if (counts_[j] != operand.results || !operand.whole)
            node.whole = false;
        // Operand spans must follow one another without a gap. If nodes 0 and 4 are the operands
        // and 4 starts at 4, the second was expected to start at 1, so the unrelated nodes 1 to 3
        // lie between them and the node is not whole.
        int32_t expected = j == 0 ? node.first : node.operands[j - 1] + 1;
        if (operand.first != expected)
            node.whole = false;
        operand.parent = self;
    }
    // The last operand must also end right before this instruction, or a foreign instruction sits
    // in between.
    if (!node.operands.empty() && node.operands.back() != self - 1)
        node.whole = false;
    node.results = static_cast<int32_t>(effect.gives);
    // Values are numbered from 0 at the bottom, which is what the test for a split producer above
    // relies on.
    for (uint32_t v = 0; v < effect.gives; ++v)
        stack_.push_back({self, static_cast<int32_t>(v)});
}

void TreeBuilder::cutBack() {
    if (tree.nodes.empty() || !tree.nodes.back().whole)
        throw std::logic_error("code: only a whole last node can be cut back");
    const TreeNode& node = tree.nodes.back();
    // A whole node's span took only its own operands' values and left its results on top; no
    // node before the span takes anything from it, so their parents stay as they are.
    stack_.resize(stack_.size() - static_cast<size_t>(node.results));
    tree.nodes.resize(static_cast<size_t>(node.first));
}

// Appends nodes taken from another tree without replaying their instructions. delta must be their
// new position minus their old one: a span that began at 10 and lands at 4 needs -6, for spans,
// parents and operands alike.
void TreeBuilder::adopt(std::vector<TreeNode>&& nodes, int32_t delta) {
    if (nodes.empty() || unknownSeen_ || !nodes.back().whole)
        throw std::logic_error("code: only a whole span can be adopted into a clean tree");
    for (TreeNode& node : nodes) {
        node.first += delta;
        if (node.parent >= 0)
            node.parent += delta;
        for (int32_t& operand : node.operands)
            operand += delta;
    }
    nodes.back().parent = -1; // its consumer is yet to come
    // A whole span leaves just its root's results on the stack, so those are the only entries
    // pushed.
    const int32_t root = static_cast<int32_t>(tree.nodes.size() + nodes.size() - 1);
    const int32_t results = nodes.back().results;
    tree.nodes.insert(tree.nodes.end(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
    for (int32_t v = 0; v < results; ++v)
        stack_.push_back({root, v});
}

Tree buildTree(const Code& code, const FunctionView& view) {
    TreeBuilder builder(view);
    builder.tree.nodes.reserve(code.ins.size());
    for (const Ins& ins : code.ins)
        builder.append(ins);
    // The tree is a member of the builder, not a local variable, so without std::move it would be
    // copied.
    return std::move(builder.tree);
}

std::set<int32_t> jumpTargets(const Code& code) {
    std::set<int32_t> targets;
    for (const Ins& ins : code.ins)
        if (isJump(ins.opcode))
            targets.insert(ins.argument);
    return targets;
}

// Answers by position in the code, where jumpTargets answers by id. A jump to an id the code lacks
// sets no flag.
std::vector<bool> jumpTargetFlags(const Code& code) {
    IdTable named(code);
    bool any = false;
    for (const Ins& ins : code.ins)
        if (isJump(ins.opcode)) {
            named.put(ins.argument, 1);
            any = true;
        }
    std::vector<bool> flags(code.ins.size(), false);
    if (any)
        for (size_t i = 0; i < code.ins.size(); ++i)
            flags[i] = named.get(code.ins[i].id) == 1;
    return flags;
}

// Replaces the runs first..last, both ends included, in one pass. Edits may come in any order, and
// all positions refer to the code as it was before the call. Only jumps to the first instruction
// of a run are moved; a jump into its middle keeps its id, so the replacement must carry that id
// or encodeCode will throw.
void spliceCode(Code& code, std::vector<Edit>& edits) {
    if (edits.empty())
        return;
    const int32_t n = static_cast<int32_t>(code.ins.size());
    std::vector<size_t> order(edits.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return edits[a].first > edits[b].first; });
    int32_t below = n; // lowest first of the edits handled so far
    for (size_t i : order) {
        const Edit& e = edits[i];
        // Going from the highest edit down, each must end below the start of the one before. Two
        // edits with the same first fail here too, so the order the sort gives equal keys does not
        // matter. The check finishes before anything is changed.
        if (e.first < 0 || e.last < e.first || e.last >= below)
            throw std::logic_error("code: edits that overlap or lie outside the code");
        below = e.first;
    }

    // Jump remapping, worked out from the highest edit down as if each were applied in turn:
    // the instruction after a run is then the head of the edit that starts right after it.
    const std::vector<bool> targets = jumpTargetFlags(code);
    std::unordered_map<int32_t, int32_t> remap;
    int32_t nextFirst = INT32_MAX; // first of the edit handled before (the next one up)
    int32_t nextHead = -1;         // id standing at nextFirst after that edit; -1: code ends
    for (size_t i : order) {
        Edit& e = edits[i];
        int32_t after;
        // Example: run 3..4 is deleted and run 5..6 is replaced by an instruction with id 40. The
        // upper edit leaves nextFirst 5 and nextHead 40, so a jump to the instruction at 3 goes to
        // 40, not to the old instruction at 5, which is gone.
        if (e.last + 1 == nextFirst)
            after = nextHead;
        else
            after = e.last + 1 < n ? code.ins[static_cast<size_t>(e.last + 1)].id : -1;
        int32_t firstId = code.ins[static_cast<size_t>(e.first)].id;
        if (targets[static_cast<size_t>(e.first)]) {
            int32_t to;
            if (!e.replacement.empty()) {
                to = e.replacement.front().id;
            } else if (after != -1) {
                to = after;
            } else {
                // A jump led to a run that is deleted up to the end of the code, so a Return is
                // added for it to land on. This changes the caller's edit, and must come before
                // the replacements are counted and copied below.
                e.replacement.push_back(code.make(op::Return));
                to = e.replacement.front().id;
            }
            remap.emplace(firstId, to);
        }
        nextFirst = e.first;
        nextHead = e.replacement.empty() ? after : e.replacement.front().id;
    }

    std::vector<Ins> result;
    size_t grown = 0;
    for (const Edit& e : edits)
        grown += e.replacement.size();
    result.reserve(code.ins.size() + grown);
    int32_t at = 0;
    // order runs from high to low, so walking it backwards copies the kept stretches and the
    // replacements in code order.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Edit& e = edits[*it];
        result.insert(result.end(), code.ins.begin() + at, code.ins.begin() + e.first);
        result.insert(result.end(), e.replacement.begin(), e.replacement.end());
        at = e.last + 1;
    }
    result.insert(result.end(), code.ins.begin() + at, code.ins.end());
    code.ins = std::move(result);

    // Runs over the finished list, so jumps inside the replacements are redirected as well.
    retargetJumps(code.ins, remap);
}

void retargetJumps(std::vector<Ins>& ins, const std::unordered_map<int32_t, int32_t>& moved) {
    if (moved.empty())
        return;
    for (Ins& jump : ins) {
        if (!isJump(jump.opcode))
            continue;
        // Follows chains: with 7 moved to 9 and 9 to 12, a jump to 7 ends at 12. An id mapped to
        // itself stops the walk, and the step limit ends it if the map holds a longer cycle.
        for (int step = 0; step < 64; ++step) {
            auto found = moved.find(jump.argument);
            if (found == moved.end() || found->second == jump.argument)
                break;
            jump.argument = found->second;
        }
    }
}

SpanEffects spanEffects(const Code& code, int first, int last) {
    SpanEffects effects;
    // The range is clipped to the code, so a span reaching past either end is judged by the part
    // that exists.
    for (int i = std::max(first, 0); i <= last && static_cast<size_t>(i) < code.ins.size(); ++i) {
        const Ins& ins = code.ins[static_cast<size_t>(i)];
        const int32_t o = ins.opcode;
        // A builtin that only reads the game's state (the host, the caller, an object's place)
        // is a read: it gives the same value on either side of another read.
        if (o == op::CallBuiltin && effectFreeBuiltins().count(ins.argument))
            effects.reads = true;
        else if ((o >= 22 && o <= 34) || (o >= 57 && o <= 61) || o == op::CallBuiltin || o == op::CallScript)
            effects.acts = true;
        else if (o == op::LoadVarInt || o == op::LoadVarFloat || o == op::LoadVarString || o == 66 || o == 67)
            effects.reads = true;
    }
    return effects;
}

// Two spans may swap places unless one acts while the other acts or reads. Two reads commute, and
// a span that does neither commutes with anything.
bool commute(const SpanEffects& a, const SpanEffects& b) {
    return !(a.acts && (b.acts || b.reads)) && !(b.acts && a.reads);
}

// The copy holds the node's complete computation only if the node is whole, and tree must match
// code as it stands. The instructions keep their ids, so inserting them beside the originals would
// leave two with the same id.
std::vector<Ins> nodeSpan(const Code& code, const Tree& tree, int node) {
    const TreeNode& t = tree.nodes[static_cast<size_t>(node)];
    return std::vector<Ins>(code.ins.begin() + t.first, code.ins.begin() + node + 1);
}

// Appends code that leaves a pointer to the place on the stack. elementCode must leave one value,
// the index, on top of the three LoadVarPtr gives for a variable larger than 1, because IndexPtr
// takes four.
void emitPlace(Code& code, std::vector<Ins>& out, const Place& place) {
    out.push_back(code.make(op::LoadVarPtr, place.global ? 1 : 0, place.index));
    if (place.wholeVariable)
        return;
    out.insert(out.end(), place.elementCode.begin(), place.elementCode.end());
    out.push_back(code.make(op::IndexPtr));
}

// The number is the position in the builtin table, found by a linear search. An unlisted name
// throws, so the result is never a placeholder.
int builtinNumber(std::string_view name) {
    const auto& table = script::gameBuiltinTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name)
            return static_cast<int>(i);
    throw std::logic_error("no builtin " + std::string(name));
}

// k counts from 0: with checkedArguments at 2, arguments 0 and 1 are checked and those from 2 on
// are not.
bool isUncheckedArgument(const script::Builtin& builtin, size_t k) {
    return builtin.checkedArguments != script::allArguments && k >= builtin.checkedArguments;
}

// Depth 0 is the top: in a stack of 5, 8, 9, depth 0 gives 9, depth 2 gives 5 and depth 3 gives
// -1.
int32_t stackPeek(const std::vector<int32_t>& stack, size_t depth) {
    if (depth >= stack.size())
        return -1;
    return stack[stack.size() - 1 - depth];
}

void computeSymbolOffsets(script::Function& function) {
    // Works on a copy, so that setSymbols is not handed a vector belonging to the function it is
    // changing.
    std::vector<uint32_t> sizes = function.symbolSizes;
    function.setSymbols(std::move(sizes));
}

// The view points into script and owns nothing, so it must not outlive script or a change that
// moves its functions. The index is not checked and must be in range.
FunctionView scriptFunctionView(const nox::script::ScriptFile& script, size_t function) {
    FunctionView v;
    v.script = &script;
    v.function = function;
    v.sizes = &script.functions[function].symbolSizes;
    // Globals are the symbols of function 1. Without that function the pointer is null and
    // variableSize takes every global as size 1.
    v.globalSizes = script.functions.size() >= 2 ? &script.functions[1].symbolSizes : nullptr;
    v.resultFlag = script.functions[function].resultFlag;
    return v;
}

} // namespace vd
