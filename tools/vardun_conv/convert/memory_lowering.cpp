/*
 * Turns script code that reaches variables through raw word offsets into ordinary loads and stores
 * of symbols and array elements. An access is recognised by its block operand, its word is matched
 * to a symbol, and the index is settled as a constant or kept as code; the resulting Place then
 * feeds the read, store and increment rewrites. variableUses has to run before lowerPass, as it
 * fills variableKinds and pastEndStores, which help decide the store instruction and whether a
 * read just past an array's end is accepted. What can't be resolved is left as it was, and bad
 * offsets are noted in tally.
 */
#include "tools/vardun_conv/convert/memory_lowering.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace script = nox::script;

namespace {

// Its operands are block, word and index, in that order; the store builtin takes such an address
// and a value.
constexpr int32_t kAddressBuiltin = 211;
constexpr int32_t kStoreBuiltin = 212;

// With before set the expression yields the changed value, otherwise the old one. With plus set
// one is added, otherwise one is taken away.
struct Increment {
    bool before = false;
    bool plus = false;
};

// The routine tables, built once and shared read-only.
const std::map<std::string, uint8_t, std::less<>>& readRoutines() {
    static const std::map<std::string, uint8_t, std::less<>> table{
        {"UOperatorGetValueint", kKindInt},
        {"UOperatorGetValuefloat", kKindFloat},
        {"UOperatorGetValuestring", kKindString},
        {"UOperatorGetValueobject", kKindInt},
    };
    return table;
}

const std::set<std::string, std::less<>>& addressRoutines() {
    static const std::set<std::string, std::less<>> table{
        "UOperatorVOffsetToPtrint",
        "UOperatorVOffsetToPtrfloat",
        "UOperatorVOffsetToPtrstring",
        "UOperatorVOffsetToPtrobject",
    };
    return table;
}

const std::map<std::string, Increment, std::less<>>& incrementRoutines() {
    static const std::map<std::string, Increment, std::less<>> table{
        {"UOperatorBeforePlus", {true, true}},
        {"UOperatorBeforeMinus", {true, false}},
        {"UOperatorAfterPlus", {false, true}},
        {"UOperatorAfterMinus", {false, false}},
    };
    return table;
}

// The callee's name when ins is a call of a function of the script.
const std::string* calleeName(const script::ScriptFile& s, const Ins& ins) {
    // The unsigned cast makes a negative number too large for the bounds test. The pointer
    // returned goes into s.functions and lasts only as long as that list is unchanged.
    if (ins.opcode != op::CallScript || static_cast<uint32_t>(ins.argument) >= s.functions.size())
        return nullptr;
    return &s.functions[static_cast<uint32_t>(ins.argument)].name;
}

// The instruction is a node of its own (its span is itself).
bool single(const Tree& tree, int k) { return tree.nodes[static_cast<size_t>(k)].first == k; }

// Only a lone PushInt counts: 2 + 3 isn't folded, since its root is an IntAdd, and so gives
// nothing.
std::optional<int32_t> constantAt(const Code& code, const Tree& tree, int k) {
    if (!single(tree, k) || code.ins[static_cast<size_t>(k)].opcode != op::PushInt)
        return std::nullopt;
    return code.ins[static_cast<size_t>(k)].argument;
}

// The globals' symbol table is that of function 1, which therefore must exist when global is set;
// memoryBlock checks that before it answers with the globals.
const script::Function& blockOwner(const script::ScriptFile& s, bool global, size_t function) {
    return s.functions[global ? 1 : function];
}

uint32_t offsetOf(const script::Function& f, size_t i) {
    return i < f.symbolOffsets.size() ? f.symbolOffsets[i] : 0;
}

} // namespace

// The offsets must be ascending for the binary search. With offsets 0, 1, 4 and sizes 1, 3, 2,
// word 3 finds symbol 1 (words 1 to 3), while word 6 lies past symbol 2 and gives nothing.
std::optional<size_t> coveringSymbol(const script::Function& f, uint32_t w) {
    const std::vector<uint32_t>& sizes = f.symbolSizes;
    if (f.symbolOffsets.size() != sizes.size() || sizes.empty())
        return std::nullopt;
    // The first offset above w is sought and the symbol before it taken, so of several symbols
    // sharing an offset the last is chosen, and empty ones in front don't hide it.
    auto after = std::upper_bound(f.symbolOffsets.begin(), f.symbolOffsets.end(), w);
    if (after == f.symbolOffsets.begin())
        return std::nullopt;
    const size_t i = static_cast<size_t>(after - f.symbolOffsets.begin()) - 1;
    if (sizes[i] == 0 || static_cast<uint64_t>(w) >= static_cast<uint64_t>(f.symbolOffsets[i]) + sizes[i])
        return std::nullopt;
    return i;
}

// Gives node positions as block, word, index for both forms of address. The script routines hold
// their operands in the opposite order to the builtin, so theirs are turned round.
std::optional<std::array<int, 3>> addressOperands(const script::ScriptFile& s, const Code& code, const Tree& tree,
                                                  int operand) {
    const Ins& ins = code.ins[static_cast<size_t>(operand)];
    const std::vector<int32_t>& ops = tree.nodes[static_cast<size_t>(operand)].operands;
    if (ops.size() != 3)
        return std::nullopt;
    if (ins.opcode == op::CallBuiltin && ins.argument == kAddressBuiltin)
        return std::array<int, 3>{ops[0], ops[1], ops[2]};
    if (const std::string* name = calleeName(s, ins); name && addressRoutines().count(*name))
        return std::array<int, 3>{ops[2], ops[1], ops[0]};
    return std::nullopt;
}

// Tells whose variables an operand stands for: true with 1 for the globals, false with the
// function's own number for its locals. The constant 1 and a load of the function's own
// prologueVar variable are the two forms it knows.
std::optional<std::pair<bool, size_t>> Converter::memoryBlock(size_t function, const Code& code, const Tree& tree,
                                                              int operand) const {
    if (!single(tree, operand))
        return std::nullopt;
    const Ins& ins = code.ins[static_cast<size_t>(operand)];
    if (ins.opcode == op::PushInt && ins.argument == 1 && input.functions.size() >= 2)
        return std::pair<bool, size_t>{true, 1};
    const int32_t own = function < prologueVar.size() ? prologueVar[function] : -1;
    if (ins.opcode == op::LoadVarInt && ins.argument == 0 && own != -1 && ins.argument2 == own)
        return std::pair<bool, size_t>{false, function};
    return std::nullopt;
}

// Turns block, word and index into a variable and the code for its element. No result leaves the
// access as it is: an unknown block or a computed word does so silently, while a word or element
// outside the symbols is noted in badOffsets.
std::optional<Place> Converter::resolvePlace(size_t function, Code& code, const Tree& tree, int block, int word,
                                             int index, bool write, std::string_view what) {
    const std::optional<std::pair<bool, size_t>> owner = memoryBlock(function, code, tree, block);
    if (!owner)
        return std::nullopt;
    const std::optional<int32_t> wordValue = constantAt(code, tree, word);
    if (!wordValue)
        return std::nullopt;
    const uint32_t w = static_cast<uint32_t>(*wordValue);
    const bool global = owner->first;
    const script::Function& table = blockOwner(input, global, function);
    const std::string name = functionName(static_cast<int64_t>(function));
    const std::optional<size_t> symbol = coveringSymbol(table, w);
    if (!symbol) {
        tally.badOffsets.push_back({name, std::string(what) + ": word " + std::to_string(w) + " of " +
                                              (global ? "the globals" : "its locals") + " is no symbol's (" +
                                              std::to_string(table.localsSize) + " words)"});
        return std::nullopt;
    }
    Place place;
    place.global = global;
    place.index = static_cast<int32_t>(*symbol);
    place.size = table.symbolSizes[*symbol];
    place.wholeVariable = place.size == 1;
    // The word may lie inside the symbol, so its distance from the start is added to the index:
    // for a symbol at 4 with 5 words, word 6 gives 2, and index 1 then means element 3.
    const int64_t r = static_cast<int64_t>(w) - offsetOf(table, *symbol);
    const std::string label = std::string(what) + (global ? " global " : " local ") + std::to_string(*symbol) + " (" +
                              std::to_string(place.size) + " words)";
    // Globals are keyed under function 1, so accesses from different functions meet on one entry.
    const VariableKey key{global, global ? size_t{1} : function, place.index};

    if (const std::optional<int32_t> c = constantAt(code, tree, index)) {
        const int64_t e = r + static_cast<int64_t>(*c);
        const int64_t size = place.size;
        // One element past the end is accepted for a store, and for a read when pastEndStores
        // knows a store there; the array then grows by one. For 5 words, storing element 5 makes
        // it 6, while element 6 is refused. A single word isn't grown, as it is handled as a plain
        // variable and not as an array.
        if (e == size && place.size > 1 && (write || pastEndStores.count(key))) {
            tally.pastEndFixed.push_back({name, label + (write ? ": a store to element " : ": a read of element ") +
                                                    std::to_string(e) + "; the array grown to " +
                                                    std::to_string(size + 1)});
            int32_t& growth = arrayGrowth[key];
            if (growth == 0)
                growth = 1;
            place.grown = true;
        } else if (e < 0 || e >= size) {
            tally.badOffsets.push_back({name, label + ": element " + std::to_string(e)});
            return std::nullopt;
        }
        if (!place.wholeVariable)
            place.elementCode.push_back(code.make(op::PushInt, static_cast<int32_t>(e)));
        return place;
    }
    if (place.wholeVariable) {
        tally.badOffsets.push_back({name, label + ": an index that isn't constant on a single word"});
        return std::nullopt;
    }
    // The index is known only when the script runs, so the offset is added in code: word 6 of a
    // symbol at 4 with index i becomes push 2, i, IntAdd.
    if (r != 0)
        place.elementCode.push_back(code.make(op::PushInt, static_cast<int32_t>(r)));
    const std::vector<Ins> span = nodeSpan(code, tree, index);
    place.elementCode.insert(place.elementCode.end(), span.begin(), span.end());
    if (r != 0)
        place.elementCode.push_back(code.make(op::IntAdd));
    return place;
}

// The callback keeps this and the function number, so the converter must outlive it. Its result
// takes the place of node k with its operands; nothing returned means the node stays.
RewriteCallback Converter::lowerCallback(size_t function) {
    return [this, function](Code& code, const Tree& tree, int k) -> std::optional<std::vector<Ins>> {
        const Ins& ins = code.ins[static_cast<size_t>(k)];
        const std::vector<int32_t>& ops = tree.nodes[static_cast<size_t>(k)].operands;
        const std::string* callee = calleeName(input, ins);

        // A value read: one load for a whole variable, else the element through its address.
        auto read = [&](const Place& place, uint8_t kind) {
            std::vector<Ins> out;
            const int32_t flag = place.global ? 1 : 0;
            if (place.wholeVariable) {
                const int32_t load = kind == kKindFloat ? 1 : kind == kKindString ? 3 : op::LoadVarInt;
                out.push_back(code.make(load, flag, place.index));
                return out;
            }
            out.push_back(code.make(op::LoadVarPtr, flag, place.index));
            out.insert(out.end(), place.elementCode.begin(), place.elementCode.end());
            out.push_back(code.make(kind == kKindFloat ? 67 : 66));
            return out;
        };

        // The place of an address operand (builtin 211 or an address routine).
        auto placeOfAddress = [&](int operand, bool write, std::string_view what) -> std::optional<Place> {
            const std::optional<std::array<int, 3>> address = addressOperands(input, code, tree, operand);
            if (!address)
                return std::nullopt;
            return resolvePlace(function, code, tree, (*address)[0], (*address)[1], (*address)[2], write, what);
        };

        if (ins.opcode == op::CallBuiltin && ins.argument == kStoreBuiltin && ops.size() == 2) {
            std::optional<Place> place = placeOfAddress(ops[0], true, "store");
            if (!place)
                return std::nullopt;
            // The kinds gathered from the variable's uses come first; the stored value is asked
            // only when there are none.
            uint8_t kind = 0;
            auto known = variableKinds.find({place->global, place->global ? size_t{1} : function, place->index});
            if (known != variableKinds.end())
                kind = known->second;
            if (kind == 0)
                kind = valueKind(code, ops[1]);
            std::vector<Ins> out;
            emitPlace(code, out, *place);
            const std::vector<Ins> value = nodeSpan(code, tree, ops[1]);
            out.insert(out.end(), value.begin(), value.end());
            // The kind is a set of bits: string wins if its bit is set, float counts only when
            // alone in the low two bits, and the rest, including an unknown kind, takes the
            // default store.
            out.push_back(code.make((kind & kKindString) ? 24 : (kind & 3) == kKindFloat ? 23 : 22));
            ++tally.stores;
            return out;
        }
        if (!callee)
            return std::nullopt;
        if (auto routine = readRoutines().find(*callee); routine != readRoutines().end() && ops.size() == 3) {
            std::optional<Place> place = resolvePlace(function, code, tree, ops[2], ops[1], ops[0], false, "read");
            if (!place)
                return std::nullopt;
            ++tally.reads;
            return read(*place, routine->second);
        }
        if (*callee == "GetMemory" && ops.size() == 1) {
            std::optional<Place> place = placeOfAddress(ops[0], false, "read");
            if (!place)
                return std::nullopt;
            ++tally.reads;
            return read(*place, kKindInt);
        }
        if (auto routine = incrementRoutines().find(*callee);
            routine != incrementRoutines().end() && ops.size() == 3) {
            // An increment also stores, so it is resolved as a write and may grow an array by one.
            std::optional<Place> place =
                resolvePlace(function, code, tree, ops[2], ops[1], ops[0], true, "increment");
            if (!place)
                return std::nullopt;
            const Increment how = routine->second;
            std::vector<Ins> out;
            emitPlace(code, out, *place);
            out.push_back(code.make(op::PushInt, 1));
            out.push_back(code.make(how.plus ? 29 : 32));
            // The update leaves the new value on the stack, so the after forms undo the step on
            // that value only: for 5, AfterMinus stores 4, then pushes 1 and adds it to give back
            // 5.
            if (!how.before) {
                out.push_back(code.make(op::PushInt, 1));
                out.push_back(code.make(how.plus ? 9 : op::IntAdd));
            }
            ++tally.incDec;
            return out;
        }
        const LibraryRule* row = libraryRule(static_cast<uint32_t>(ins.argument));
        if (ops.size() == 1 && row && row->kind == LibraryKind::Identity) {
            ++tally.identities;
            return nodeSpan(code, tree, ops[0]);
        }
        return std::nullopt;
    };
}

size_t Converter::lowerPass(size_t function) {
    readRoutines();
    addressRoutines();
    incrementRoutines();
    // An access that can't be resolved is offered again on every rewrite pass: its notes are
    // kept the first time only, by the id of its instruction.
    std::set<int32_t> noted;
    const RewriteCallback lower = lowerCallback(function);
    return rewrite(function, [&](Code& code, const Tree& tree, int k) {
        // The id is used because positions shift when a replacement has a different length.
        const int32_t id = code.ins[static_cast<size_t>(k)].id;
        const size_t notes = tally.badOffsets.size();
        std::optional<std::vector<Ins>> replacement = lower(code, tree, k);
        // Notes added on a repeated offer are cut off again; the resize removes just those this
        // call appended.
        if (tally.badOffsets.size() > notes && !noted.insert(id).second)
            tally.badOffsets.resize(notes);
        return replacement;
    });
}

// Must see the memory calls before lowerPass replaces them. It merges kind bits and collects
// past-the-end stores across the decoded functions, so the outcome doesn't depend on the order of
// functions.
void Converter::variableUses() {
    const size_t n = input.functions.size();
    // The variable of the block that covers the constant word gains the kind bits.
    auto gain = [&](size_t f, const Code& code, const Tree& tree, int block, int word, uint8_t kind) {
        const std::optional<std::pair<bool, size_t>> owner = memoryBlock(f, code, tree, block);
        const std::optional<int32_t> w = constantAt(code, tree, word);
        if (kind == 0 || !owner || !w)
            return;
        const bool global = owner->first;
        if (std::optional<size_t> i = coveringSymbol(blockOwner(input, global, f), static_cast<uint32_t>(*w)))
            variableKinds[{global, global ? size_t{1} : f, static_cast<int32_t>(*i)}] |= kind;
    };
    for (size_t f = 0; f < n; ++f) {
        if (!decoded.has(f))
            continue;
        const Code& code = codes[f];
        const SharedTree tree = treeOf(f);
        for (size_t k = 0; k < code.ins.size(); ++k) {
            const Ins& ins = code.ins[k];
            const TreeNode& node = tree.nodes[k];
            const std::vector<int32_t>& ops = node.operands;
            if (ins.opcode == op::LoadVarInt || ins.opcode == 1 || ins.opcode == 3) {
                const bool global = ins.argument != 0;
                const uint8_t kind = ins.opcode == op::LoadVarInt ? kKindInt : ins.opcode == 1 ? kKindFloat : kKindString;
                variableKinds[{global, global ? size_t{1} : f, ins.argument2}] |= kind;
            } else if ((ins.opcode == 23 || ins.opcode == 24 || ins.opcode == 67) && node.whole && !ops.empty()) {
                const Ins* target = &code.ins[static_cast<size_t>(ops[0])];
                // A load or store of an element goes by way of IndexPtr, whose first operand leads
                // to the variable. Bases other than LoadVarPtr are skipped, as they don't name a
                // variable here.
                if (target->opcode == op::IndexPtr) {
                    const std::vector<int32_t>& inner = tree.nodes[static_cast<size_t>(ops[0])].operands;
                    if (inner.empty())
                        continue;
                    target = &code.ins[static_cast<size_t>(inner[0])];
                }
                if (target->opcode == op::LoadVarPtr) {
                    const bool global = target->argument != 0;
                    variableKinds[{global, global ? size_t{1} : f, target->argument2}] |=
                        ins.opcode == 24 ? kKindString : kKindFloat;
                }
            } else if (const std::string* callee = calleeName(input, ins); callee && node.whole && ops.size() == 3) {
                if (auto routine = readRoutines().find(*callee); routine != readRoutines().end())
                    gain(f, code, tree, ops[2], ops[1], routine->second);
            } else if (ins.opcode == op::CallBuiltin && ins.argument == kStoreBuiltin && node.whole &&
                       ops.size() == 2) {
                const Ins& address = code.ins[static_cast<size_t>(ops[0])];
                const std::vector<int32_t>& a = tree.nodes[static_cast<size_t>(ops[0])].operands;
                if (address.opcode != op::CallBuiltin || address.argument != kAddressBuiltin || a.size() != 3)
                    continue;
                const uint8_t kind = valueKind(code, ops[1]);
                const std::optional<std::pair<bool, size_t>> owner = memoryBlock(f, code, tree, a[0]);
                const std::optional<int32_t> w = constantAt(code, tree, a[1]);
                const std::optional<int32_t> e = constantAt(code, tree, a[2]);
                // Only a function in reached can let an array grow, and both word and element must
                // be constants.
                if (owner && reached.has(f) && w && e) {
                    // The one array that starts at the word and whose size equals the element.
                    const script::Function& table = blockOwner(input, owner->first, f);
                    const auto& offsets = table.symbolOffsets;
                    if (offsets.size() == table.symbolSizes.size()) {
                        // Empty symbols share the offset of the next one: only the last of
                        // the run can have words.
                        auto after = std::upper_bound(offsets.begin(), offsets.end(), static_cast<uint32_t>(*w));
                        // With offsets 0, 3, 3 and sizes 3, 0, 4, word 3 gives i = 3, so symbol 2
                        // is examined; it starts at the word and has 4 words, so a store to
                        // element 4 marks it.
                        const size_t i = static_cast<size_t>(after - offsets.begin());
                        if (i > 0 && offsets[i - 1] == static_cast<uint32_t>(*w) && table.symbolSizes[i - 1] > 1 &&
                            table.symbolSizes[i - 1] == static_cast<uint32_t>(*e))
                            pastEndStores.insert({owner->first, owner->first ? size_t{1} : f,
                                                  static_cast<int32_t>(i - 1)});
                    }
                }
                gain(f, code, tree, a[0], a[1], kind);
            }
        }
    }
}

} // namespace vd
