/*
 * Holds the building blocks for turning a script's text calls into calls that carry a text id. A
 * text expression is flattened by readJoinedText into one string with numbered placeholders and a
 * list of values; textId then gives the record an id, and textArgsCalls writes the instructions
 * that hand the values over under that id. A value is accepted when isPlainValue finds nothing in
 * its instructions with an effect, and fingerprint tells whether two values are the same. The
 * converter's text map and its tally's record list grow together, and TextSnapshot::restore
 * shrinks them together.
 */
#include "tools/vardun_conv/convert/text_calls.h"

#include <algorithm>

#include "formats/script/opcodes.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace script = nox::script;

namespace {

// Opcode 73 joins two strings. 66 and 67 read an array element, with the array's address as
// operand 0 and the index as operand 1.
constexpr int32_t kStringAdd = 73;
constexpr int32_t kIndexInt = 66;
constexpr int32_t kIndexFloat = 67;

int intToStringNumber() {
    static const int number = builtinNumber("IntToString");
    return number;
}

// Opcodes a plain value may use as they stand.
bool plainOpcode(int32_t opcode) {
    switch (opcode) {
    case 0: case 1: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
    case 16: case 17: case 18: case 35: case 36: case 37: case 38: case 39: case 40: case 41: case 43:
    case 44: case 46: case 47: case 49: case 50: case 52: case 53: case 54: case 55: case 56: case 62:
    case 63: case 64: case 65: case 73:
        return true;
    default:
        return false;
    }
}

} // namespace

// The name is looked up by the unsigned value, while the fallback prints the signed one.
std::string opcodeText(int32_t opcode) {
    std::optional<std::string_view> name = script::opcodeName(static_cast<uint32_t>(opcode));
    return name ? std::string(*name) : "opcode " + std::to_string(opcode);
}

IdIndex indexOfIds(const Code& code) {
    IdIndex index;
    // Both tables stay empty, so indexOfId answers -1 for whatever id it is asked.
    if (code.ins.empty())
        return index;
    int32_t low = code.ins.front().id;
    int32_t high = low;
    for (const Ins& ins : code.ins) {
        low = std::min(low, ins.id);
        high = std::max(high, ins.id);
    }
    index.base = low;
    // Widened to 64 bits before subtracting, since the distance between two int32_t ids may not
    // fit in 32.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
    // The flat table may have up to four slots per instruction plus 64. Ten instructions allow
    // 104: ids 100 to 203 span 104 and go in slots, while 100 to 204 span 105 and go in the map.
    if (span <= 4 * static_cast<uint64_t>(code.ins.size()) + 64) {
        index.slots.assign(static_cast<size_t>(span), -1);
        for (size_t i = 0; i < code.ins.size(); ++i)
            index.slots[static_cast<size_t>(code.ins[i].id - low)] = static_cast<int32_t>(i);
    } else {
        for (size_t i = 0; i < code.ins.size(); ++i)
            index.sparse[code.ins[i].id] = static_cast<int32_t>(i);
    }
    return index;
}

int32_t indexOfId(const IdIndex& index, int32_t id) {
    // Filled slots mean that the flat table was chosen. An id outside its range, or in a gap
    // within it, gives -1.
    if (!index.slots.empty()) {
        const int64_t at = static_cast<int64_t>(id) - index.base;
        return at >= 0 && at < static_cast<int64_t>(index.slots.size()) ? index.slots[static_cast<size_t>(at)] : -1;
    }
    auto found = index.sparse.find(id);
    return found == index.sparse.end() ? -1 : found->second;
}

// Each entry gives overlay, textArgs and takesValues in that order. VdStory carries texts at
// positions 0 and 1, and VdVoice carries one but takes no joined values.
const std::map<std::string, TextCall, std::less<>>& textCalls() {
    static const std::map<std::string, TextCall, std::less<>> table = {
        {"VdPrintAll", {false, {0}, true}},      {"VdPrint", {false, {1}, true}},
        {"VdChat", {false, {1}, true}},          {"VdStory", {false, {0, 1}, true}},
        {"VdStoryText", {false, {0}, true}},     {"VdVoice", {false, {0}, false}},
        {"VdJournal", {true, {1}, true}},        {"VdThingName", {true, {1}, true}},
        {"VdThingDesc", {true, {1}, true}},      {"VdAbilityName", {true, {1}, true}},
        {"VdAbilityText", {true, {1}, true}},    {"VdSign", {true, {1}, false}},
        {"VdCsfSection", {true, {1}, false}},
    };
    return table;
}

const TextCall* textCallOf(const LibraryRule* row) {
    if (!row || row->kind != LibraryKind::Call)
        return nullptr;
    auto found = textCalls().find(row->target);
    // The pointer stays valid for the rest of the run, as the table is a static that isn't changed
    // once built.
    return found == textCalls().end() ? nullptr : &found->second;
}

std::vector<size_t> textParameters(const TextCall& call, const LibraryRule& row, size_t arguments) {
    std::vector<size_t> parameters;
    for (size_t position : call.textArgs)
        if (position >= row.values.size() && position - row.values.size() < arguments)
            parameters.push_back(position - row.values.size());
    return parameters;
}

// Walks the joins with a stack instead of recursion, so a long chain can't exhaust the call stack.
// The order of the visits doesn't matter, as one brace settles the answer. Parts that are neither
// literals nor joins are passed over.
bool literalHasBrace(const Code& code, const Tree& tree, int node, const std::vector<std::string>& strings) {
    std::vector<int> pending{node};
    while (!pending.empty()) {
        const int k = pending.back();
        pending.pop_back();
        const Ins& ins = code.ins[static_cast<size_t>(k)];
        const TreeNode& n = tree.nodes[static_cast<size_t>(k)];
        if (ins.opcode == op::PushString && static_cast<uint32_t>(ins.argument) < strings.size()) {
            if (strings[static_cast<uint32_t>(ins.argument)].find_first_of("{}") != std::string::npos)
                return true;
        } else if (ins.opcode == kStringAdd && n.operands.size() == 2) {
            pending.push_back(n.operands[0]);
            pending.push_back(n.operands[1]);
        }
    }
    return false;
}

const std::set<int32_t>& effectFreeBuiltins() {
    // The numbers are looked up by name on the first call and kept for later ones.
    static const std::set<int32_t> numbers = [] {
        std::set<int32_t> set;
        for (const char* name : {"Object", "Waypoint", "GetHost", "GetCaller", "GetTrigger", "CurrentHealth",
                                 "MaxHealth", "GetGold", "GetObjectX", "GetObjectY", "GetObjectZ", "GetWaypointX",
                                 "GetWaypointY", "IsObjectOn", "GetQuestStatus", "GetQuestStatusFloat",
                                 "GetDirection", "IntToString"})
            set.insert(builtinNumber(name));
        return set;
    }();
    return numbers;
}

std::string fingerprint(const std::vector<Ins>& code, const std::vector<std::string>& strings) {
    std::string text;
    for (const Ins& ins : code) {
        if (ins.opcode == op::PushString && static_cast<uint32_t>(ins.argument) < strings.size()) {
            const std::string& s = strings[static_cast<uint32_t>(ins.argument)];
            // The length in front keeps a string's own ';' and ':' from being taken for
            // separators: "a;1:2:3;" becomes "s8:a;1:2:3;;", which can't match a string followed
            // by another instruction. The "s" sets it apart from the numeric form, which begins
            // with a digit.
            text += "s" + std::to_string(s.size()) + ":" + s + ";";
        } else {
            text += std::to_string(static_cast<uint32_t>(ins.opcode)) + ":" +
                    std::to_string(static_cast<uint32_t>(ins.argument)) + ":" +
                    std::to_string(static_cast<uint32_t>(ins.argument2)) + ";";
        }
    }
    return text;
}

// Takes back the texts added since the snapshot, whose records member is the length the list had
// then. Since textId counts ids from the size of texts, the ids given up here are handed out
// again.
void TextSnapshot::restore(Converter& converter) const {
    std::vector<TextRecord>& records = converter.tally.languageTexts;
    // The keys are rebuilt from the records, so the map entries have to go before the list is cut.
    for (size_t i = this->records; i < records.size(); ++i) {
        const TextRecord& r = records[i];
        converter.texts.erase(TextKey{r.ko, r.ru, r.en, r.values, r.untold, r.own});
    }
    if (records.size() > this->records)
        records.resize(this->records);
}

// Equal records share one id, and a known record still gets its id when the map is full. A new one
// then gets nullopt, which the caller has to handle.
std::optional<int32_t> Converter::textId(const TextRecord& record) {
    const TextKey key{record.ko, record.ru, record.en, record.values, record.untold, record.own};
    auto found = texts.find(key);
    if (found != texts.end())
        return found->second;
    if (texts.size() >= kMaxTextsPerMap)
        return std::nullopt;
    // Ids start one above the base: with a base of 20000 the first text is 20001, and the last
    // that the limit of 10000 lets through is 30000.
    const int32_t id = context.textIdBase + static_cast<int32_t>(texts.size()) + 1;
    texts.emplace(key, id);
    // The record is stored with its id, while the caller's own stays unchanged.
    TextRecord copy = record;
    copy.id = id;
    tally.languageTexts.push_back(std::move(copy));
    return id;
}

// Turns "HP " + IntToString(x) + "/" + IntToString(x) into "HP {1}/{1}" with a single value x.
// Values already in the list on entry take part, so several texts read with the same list share
// their numbering. On failure error is set, and values added before the bad part remain in the
// list. Braces in literals are copied as they are; literalHasBrace is the test for those.
std::optional<std::string> Converter::readJoinedText(const Code& code, const Tree& tree, int node,
                                                     std::vector<JoinedValue>& values, std::string& error) {
    std::string text;
    // The parts of a chain of joins, read left to right without recursion.
    std::vector<int> pending{node};
    while (!pending.empty()) {
        const int k = pending.back();
        pending.pop_back();
        const TreeNode& n = tree.nodes[static_cast<size_t>(k)];
        const Ins& ins = code.ins[static_cast<size_t>(k)];
        if (!n.whole) {
            error = "a text that isn't a whole expression";
            return std::nullopt;
        }
        if (ins.opcode == op::PushString) {
            if (static_cast<uint32_t>(ins.argument) >= out.strings.size()) {
                error = "a string that isn't the script's";
                return std::nullopt;
            }
            text += out.strings[static_cast<uint32_t>(ins.argument)];
            continue;
        }
        if (ins.opcode == kStringAdd && n.operands.size() == 2) {
            // The right operand is pushed first so that the left one is popped first, which keeps
            // the text in reading order.
            pending.push_back(n.operands[1]);
            pending.push_back(n.operands[0]);
            continue;
        }
        JoinedValue value;
        int expression = -1;
        if (ins.opcode == op::CallBuiltin && ins.argument == intToStringNumber() && n.operands.size() == 1) {
            value.kind = 'i';
            // The number inside IntToString is taken and the conversion left out; kind 'i' records
            // that it is a number.
            expression = n.operands[0];
        } else if (ins.opcode == op::LoadVarString) {
            value.kind = 's';
            expression = k;
        } else if (ins.opcode == op::CallScript && static_cast<uint32_t>(ins.argument) < input.functions.size() &&
                   libraryRule(static_cast<uint32_t>(ins.argument)) &&
                   libraryRule(static_cast<uint32_t>(ins.argument))->kind == LibraryKind::MapInfo) {
            value.kind = 's';
            expression = k;
        } else {
            const std::string what = ins.opcode == op::CallScript ? functionName(ins.argument) : opcodeText(ins.opcode);
            error = "a joined text's part " + what + " isn't a literal or a plain value";
            return std::nullopt;
        }
        if (!isPlainValue(code, tree, expression)) {
            error = "a joined text's value has an effect";
            return std::nullopt;
        }
        value.code = nodeSpan(code, tree, expression);
        const std::string print = fingerprint(value.code, out.strings);
        // A value with the same kind and fingerprint as an earlier one reuses its place; otherwise
        // place stays at the list's size, where the value is then appended.
        size_t place = values.size();
        for (size_t v = 0; v < values.size(); ++v)
            if (values[v].kind == value.kind && fingerprint(values[v].code, out.strings) == print) {
                place = v;
                break;
            }
        if (place == values.size())
            values.push_back(std::move(value));
        // Placeholders count from 1, places from 0.
        text += "{" + std::to_string(place + 1) + "}";
    }
    return text;
}

// Checks each instruction in the node's span, from its first to the node itself, and refuses the
// value at the first one not known to be harmless. A negative node or one that isn't whole is
// refused outright.
bool Converter::isPlainValue(const Code& code, const Tree& tree, int node) const {
    if (node < 0 || !tree.nodes[static_cast<size_t>(node)].whole)
        return false;
    const int first = tree.nodes[static_cast<size_t>(node)].first;
    const std::set<int32_t>& effectFree = effectFreeBuiltins();
    const FunctionView v = view(static_cast<size_t>(currentFunction < 0 ? 0 : currentFunction));
    auto elementRead = [&](int k) {
        const TreeNode& n = tree.nodes[static_cast<size_t>(k)];
        if (n.operands.size() != 2)
            return false;
        const int array = n.operands[0];
        const Ins& load = code.ins[static_cast<size_t>(array)];
        if (load.opcode != op::LoadVarPtr || !isOwnExpression(tree, array))
            return false;
        const uint32_t size = v.variableSize(load);
        // A variable of size 0 or 1 isn't accepted as an array.
        if (size < 2)
            return false;
        // With anyIndex set, the index need not be a literal. Its instructions lie in the same
        // span, so the loop below still checks them.
        if (anyIndex)
            return true;
        const int index = n.operands[1];
        const Ins& push = code.ins[static_cast<size_t>(index)];
        // The unsigned comparison covers both ends: for size 4 the index 3 passes, while 4 and -1
        // are refused.
        return push.opcode == op::PushInt && isOwnExpression(tree, index) && static_cast<uint32_t>(push.argument) < size;
    };
    for (int k = first; k <= node; ++k) {
        const Ins& ins = code.ins[static_cast<size_t>(k)];
        if (plainOpcode(ins.opcode))
            continue;
        if (ins.opcode == op::CallBuiltin) {
            if (!effectFree.count(ins.argument))
                return false;
        } else if (ins.opcode == op::CallScript) {
            const LibraryRule* row =
                static_cast<uint32_t>(ins.argument) < input.functions.size() ? libraryRule(static_cast<uint32_t>(ins.argument)) : nullptr;
            // Of script calls, those to a routine with a MapInfo row pass; a callee number outside
            // the script has no row and fails.
            if (!row || row->kind != LibraryKind::MapInfo)
                return false;
        } else if (ins.opcode == kIndexInt || ins.opcode == kIndexFloat) {
            if (!elementRead(k))
                return false;
        } else if (ins.opcode == op::LoadVarPtr) {
            // An address is allowed solely as the array operand of an element read inside this
            // value. If the address were the value itself, its user would lie outside the span,
            // and the value is refused.
            const int parent = tree.nodes[static_cast<size_t>(k)].parent;
            if (parent < first || parent > node)
                return false;
            const Ins& user = code.ins[static_cast<size_t>(parent)];
            if ((user.opcode != kIndexInt && user.opcode != kIndexFloat) ||
                tree.nodes[static_cast<size_t>(parent)].operands.empty() ||
                tree.nodes[static_cast<size_t>(parent)].operands[0] != k)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Returns the calls for the caller to place; each passes the id and exactly three values. Four
// values give VdTextArgs with values 1 to 3, then VdTextMore with value 4 and two zeros.
std::vector<Ins> Converter::textArgsCalls(Code& code, int32_t id, const std::vector<JoinedValue>& values) {
    std::vector<Ins> result;
    // The start == 0 test makes one call even for an empty list, with three zeros as its values.
    for (size_t start = 0; start == 0 || start < values.size(); start += 3) {
        result.push_back(code.make(op::PushString, internString(start == 0 ? "VdTextArgs" : "VdTextMore")));
        result.push_back(code.make(op::PushInt, id));
        for (size_t v = start; v < start + 3; ++v) {
            if (v < values.size()) {
                // The instructions are made anew from opcode and arguments, because the stored
                // ones carry the ids of the expression they were read from.
                for (const Ins& ins : values[v].code)
                    result.push_back(code.make(ins.opcode, ins.argument, ins.argument2));
            } else {
                // Fills the unused places, so that the call finds the same number of arguments
                // however many values are left.
                result.push_back(code.make(op::PushInt, 0));
            }
        }
        result.push_back(code.make(op::CallBuiltin, static_cast<int32_t>(script::luauCallNumber)));
    }
    return result;
}

} // namespace vd
