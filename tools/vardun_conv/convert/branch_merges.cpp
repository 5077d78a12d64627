// The three merges of a language chain: the same code but for its texts, text calls alone
// (aligned across the branches), and texts stored in locals that later statements read.
#include <algorithm>
#include <string>

#include "formats/script/opcodes.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace script = nox::script;

namespace {

// Turns the per-language branches of a language chain into code that carries a text id where each
// branch had its own literal. Instruction trees show what takes each text; a merge either returns
// the instructions to stand for the chain or gives a reason for refusing. One merge takes the
// English branch as the model and also converts variables that hold texts; another aligns text
// calls by signature and writes them anew. A third step merges nothing itself: it rewrites the
// chain so that statements reading stored texts sit inside the branches with their literals.
// Throughout, English is the last branch, and jumps name instruction ids, not positions.
constexpr int32_t kStoreInt = 22;
constexpr int32_t kStoreString = 24;
constexpr int32_t kStringAdd = 73;
// The refusals in both merges spell this limit out as "more than 6 values", so the number and
// those two messages have to change together.
constexpr size_t kMaxValues = 6;
// This bounds the alignment table by its cells, not by its calls. At four bytes a cell, 4194304
// cells take 16 MiB; 2047 slots against 2047 calls give 2048 * 2048 cells, which just fits, and
// one call more is refused.
constexpr size_t kMaxAlignCells = 4194304;
const char* const kTooManyTexts = "more than 10000 texts in one map";

// A first sieve over the variable loads. Callers then tell LoadVarPtr from the value loads and
// refuse the kinds they can't convert, so that no use of a stored variable slips by unseen.
bool isLoad(int32_t opcode) { return opcode >= 0 && opcode <= 3; }

// Languages are numbered 0 for ko and 1 for ru, and any other number gives en. The same numbers
// index branchOf and choose the bit in a record's untold mask, so they have to agree everywhere.
// The reference points into the record passed in.
std::string& wording(TextRecord& record, int language) {
    return language == 0 ? record.ko : language == 1 ? record.ru : record.en;
}

// The last instruction of the statement that starts at start: the first from there on whose
// node starts there and has no consumer; -1 when none does before limit.
int32_t statementEnd(const Tree& tree, int32_t start, int32_t limit) {
    // An operand that starts at the same place is passed over because it has a consumer. With
    // pushes at 10 and 11 taken by a call at 12, node 10 starts at 10 but has parent 12, while
    // node 12 starts at 10 with parent -1, so 12 is returned.
    for (int32_t k = start; k < limit; ++k) {
        const TreeNode& node = tree.nodes[static_cast<size_t>(k)];
        if (node.first == start && node.parent == -1)
            return k;
    }
    return -1;
}

// Raises the flag for one scope, so that each early return of a refused merge lowers it too. It
// ends at false whatever it held before, so scopes on the same flag must not be nested.
struct AnyIndexOn {
    explicit AnyIndexOn(bool& flag) : flag(flag) { flag = true; }
    ~AnyIndexOn() { flag = false; }
    bool& flag;
};

} // namespace

// Gives the local's number when the node is a whole string-store statement into one of the
// function's own variables, and -1 otherwise. The stored value isn't looked at here: operand 0 is
// the place, and callers check operand 1 for themselves.
int32_t Converter::storedTextTarget(size_t function, const Code& code, const Tree& tree, int node) const {
    if (node < 0)
        return -1;
    const TreeNode& n = tree.nodes[static_cast<size_t>(node)];
    if (code.ins[static_cast<size_t>(node)].opcode != kStoreString || !n.whole || n.parent != -1 ||
        n.operands.size() != 2)
        return -1;
    const int place = n.operands[0];
    const Ins& load = code.ins[static_cast<size_t>(place)];
    const script::Function& f = input.functions[function];
    // Parameters share the numbering with locals and come first: with two arguments, 0 and 1 are
    // refused and 2 is the first number accepted. A parameter's value comes from the callers, so
    // it can't be turned into a text id from inside this function.
    if (load.opcode != op::LoadVarPtr || !isOwnExpression(tree, place) || load.argument != 0 || load.argument2 < 0 ||
        static_cast<uint32_t>(load.argument2) < f.argumentCount)
        return -1;
    // Variables of more than one cell are refused. A number past the end of the size table has no
    // size to compare and passes.
    if (static_cast<size_t>(load.argument2) < f.symbolSizes.size() && f.symbolSizes[static_cast<size_t>(load.argument2)] != 1)
        return -1;
    return load.argument2;
}

// Works in stages: compare the branches instruction by instruction, find what takes each differing
// text, check each use of variables that hold such texts, make the records, then build the English
// copy with ids. Each refusal comes before the function's code is changed. The result isn't
// spliced in here; the caller gets the instructions that replace the chain.
std::optional<std::vector<Ins>> Converter::mergeSameCode(size_t function, const std::vector<LanguageBranch>& branches,
                                                         std::string& reason) {
    Code& code = codes[function];
    const script::Function& self = input.functions[function];
    const LanguageBranch& english = branches.back();
    const int32_t n = english.end - english.first;
    const int32_t b = english.first;
    // Two instructions stand before the first branch, its language test and the jump over the
    // branch, and they belong to the chain. Leaving them out would make them count as code outside
    // it.
    const int32_t chainStart = branches.front().first - 2;
    const int32_t chainEnd = english.end;
    // Equal lengths let one offset stand for the same instruction in every branch, which
    // everything below relies on.
    for (const LanguageBranch& br : branches)
        if (br.end - br.first != n) {
            reason = "branches of different lengths";
            return std::nullopt;
        }
    const IdIndex index = indexOfIds(code);
    auto text = [&](const Ins& ins) -> const std::string* {
        return static_cast<uint32_t>(ins.argument) < out.strings.size() ? &out.strings[static_cast<uint32_t>(ins.argument)]
                                                                          : nullptr;
    };
    std::vector<int32_t> positions;
    // Collects the offsets at which some branch pushes another text than the English one. Any
    // other difference ends the merge, since the English copy is to stand for all the branches.
    for (int32_t k = 0; k < n; ++k) {
        const Ins& e = code.ins[static_cast<size_t>(b + k)];
        bool differs = false;
        for (const LanguageBranch& br : branches) {
            const Ins& x = code.ins[static_cast<size_t>(br.first + k)];
            bool same = x.opcode == e.opcode;
            // Jump targets are compared as offsets from each branch's own start: with branches
            // starting at 20 and 40, jumps to 25 and 45 both give 5 and are alike. The target must
            // lie inside the branch, so a jump to offset n, just past its end, is refused.
            if (same && isJump(e.opcode)) {
                const int32_t te = indexOfId(index, e.argument) - b;
                const int32_t tx = indexOfId(index, x.argument) - br.first;
                same = te == tx && te >= 0 && te < n;
            } else if (same && e.opcode == op::PushString) {
                // Texts are compared by their characters, so the same wording under two string
                // numbers is no difference. A number outside the string table counts as a
                // difference and goes on to the later checks.
                const std::string* se = text(e);
                const std::string* sx = text(x);
                if (!se || !sx || *se != *sx)
                    differs = true;
            } else if (same) {
                same = x.argument == e.argument && x.argument2 == e.argument2;
            }
            if (!same) {
                reason = "the branches' code differs";
                return std::nullopt;
            }
        }
        if (differs)
            positions.push_back(k);
    }

    // The tree is built for the whole function, since stored variables are followed outside the
    // chain too. Its positions hold to the end of the merge: code.ins keeps its order here, and
    // only opcodes change in the last step.
    const Tree tree = buildTree(code, view(function));
    AnyIndexOn anyIndexOn(anyIndex);
    // Both flags are cleared first because they outlive the call, and a refusal would otherwise
    // leave the answer of an earlier chain in them. The first is set once all uses of stored
    // variables have passed, the second when a text given alike is the one thing still in the way.
    storedTextVars = false;
    alikeWaits = false;
    // One stretch of the English branch that becomes a single text id. A joined text that runs
    // from offset 4 to its last joining instruction at 8 and is taken by a call at 10 gives {4, 8,
    // 10}; a lone literal has first equal to top.
    struct Entry {
        int32_t first = 0; // offsets from the English branch's start
        int32_t top = 0;
        int32_t taker = 0;
    };
    // The key is the entry's top, so two differing literals inside one joined text fall on the
    // same entry and get one id between them.
    std::map<int32_t, Entry> entries;
    // Variables that will hold a text id in place of a string. The set grows through copies from
    // one variable to another before any use is checked.
    std::set<int32_t> storedVars;
    // Null for anything but a call of a script function within the table, which makes the function
    // number fit to index input.functions wherever a row comes back.
    auto calleeRow = [&](const Ins& ins) -> const LibraryRule* {
        if (ins.opcode != op::CallScript || static_cast<uint32_t>(ins.argument) >= input.functions.size())
            return nullptr;
        return libraryRule(static_cast<uint32_t>(ins.argument));
    };
    auto nameOf = [&](const Ins& ins) {
        return ins.opcode == op::CallScript ? functionName(ins.argument) : opcodeText(ins.opcode);
    };
    // The operand is the call's argument at a parameter that takes text.
    auto isTextArgument = [&](const Ins& call, const TreeNode& node, int operand) {
        const LibraryRule* row = calleeRow(call);
        const TextCall* textCall = textCallOf(row);
        if (!textCall || !node.whole)
            return false;
        const size_t arguments = input.functions[static_cast<uint32_t>(call.argument)].argumentCount;
        if (node.operands.size() != arguments)
            return false;
        // Operands lie in the reverse order of the parameters: with three arguments, parameter 0
        // is operands[2] and parameter 2 is operands[0]. The count check above keeps this index in
        // range.
        for (size_t position : textParameters(*textCall, *row, arguments))
            if (node.operands[arguments - 1 - position] == operand)
                return true;
        return false;
    };
    for (int32_t k : positions) {
        int32_t f = b + k;
        // Climbs from the literal to the top of the joined text it is part of. For "a" + x + "b"
        // with the additions at 7 and 9, the literal "a" goes to 7 and then to 9, and "b" goes
        // straight to 9.
        while (tree.nodes[static_cast<size_t>(f)].whole && tree.nodes[static_cast<size_t>(f)].parent >= 0 &&
               code.ins[static_cast<size_t>(tree.nodes[static_cast<size_t>(f)].parent)].opcode == kStringAdd)
            f = tree.nodes[static_cast<size_t>(f)].parent;
        const int32_t e = tree.nodes[static_cast<size_t>(f)].parent;
        // The taker has to lie inside the branch as well. A consumer past the branch's end would
        // be shared by all the branches and isn't part of the copy that gets the id.
        if (e < 0 || e >= b + n) {
            reason = "a text given to " + (e < 0 ? std::string("nothing") : nameOf(code.ins[static_cast<size_t>(e)])) +
                     ", which the table doesn't replace";
            return std::nullopt;
        }
        const Ins& taker = code.ins[static_cast<size_t>(e)];
        // Only a lone literal may be stored this way. A joined text that goes into a variable
        // doesn't enter here and is refused below, as its taker is no call.
        if (f == b + k && taker.opcode == kStoreString) {
            const int32_t v = storedTextTarget(function, code, tree, e);
            if (v >= 0 && tree.nodes[static_cast<size_t>(e)].operands[1] == f) {
                storedVars.insert(v);
                entries[k] = {k, k, e - b};
                continue;
            }
        }
        const LibraryRule* row = calleeRow(taker);
        // The text's whole expression must start inside the branch; otherwise replacing it would
        // cut off operands that were pushed before the language test.
        if (!row || row->kind != LibraryKind::Call || !tree.nodes[static_cast<size_t>(f)].whole ||
            tree.nodes[static_cast<size_t>(f)].first < b) {
            reason = "a text given to " + nameOf(taker) + ", which the table doesn't replace";
            return std::nullopt;
        }
        // A text id only goes where the engine call takes a text: a target of the text call
        // table, at one of its text parameters (through the row's fixed values).
        const TextCall* textCall = textCallOf(row);
        if (!textCall) {
            reason = std::string(f > b + k ? "a joined text" : "a text") + " given to " + nameOf(taker) +
                     ", which takes no text id";
            return std::nullopt;
        }
        if (!isTextArgument(taker, tree.nodes[static_cast<size_t>(e)], f)) {
            reason = std::string(f > b + k ? "a joined text" : "a text") + " given to " + nameOf(taker) +
                     " where it takes no text";
            return std::nullopt;
        }
        entries[f - b] = {tree.nodes[static_cast<size_t>(f)].first - b, f - b, e - b};
    }

    // A call that gets a text id is made an engine text call, which takes a text id at each of
    // its text parameters: a literal there that every branch gives alike becomes a text id too.
    // Any other operand there stays as the map has it, so it must carry a text id already (a
    // stored text an earlier merge made one, or one this merge makes); checked below.
    std::vector<std::pair<int32_t, int32_t>> alikeOperands; // {operand, taker}
    // Only calls are gathered, since a store has no text parameters. Each call here has passed the
    // text call checks above, which is why the row and its text call are used below without a null
    // test.
    std::set<int32_t> takers;
    for (const auto& [key, entry] : entries)
        if (code.ins[static_cast<size_t>(b + entry.taker)].opcode == op::CallScript)
            takers.insert(entry.taker);
    for (int32_t taker : takers) {
        const Ins& call = code.ins[static_cast<size_t>(b + taker)];
        const TreeNode& node = tree.nodes[static_cast<size_t>(b + taker)];
        const LibraryRule* row = calleeRow(call);
        const size_t arguments = node.operands.size();
        for (size_t position : textParameters(*textCallOf(row), *row, arguments)) {
            const int32_t operand = node.operands[arguments - 1 - position];
            // This text already has an entry because its wording differs, and it keeps that one.
            if (entries.count(operand - b))
                continue;
            const TreeNode& given = tree.nodes[static_cast<size_t>(operand)];
            if (code.ins[static_cast<size_t>(operand)].opcode == op::PushString && isOwnExpression(tree, operand))
                entries[operand - b] = {operand - b, operand - b, taker};
            else if (code.ins[static_cast<size_t>(operand)].opcode == kStringAdd && given.whole && given.first >= b)
                // A joined text given alike: a text id with its values, as for one that differs
                // (the joined-text reader below takes literals and plain values, nothing else).
                entries[operand - b] = {given.first - b, operand - b, taker};
            else
                alikeOperands.push_back({operand, taker});
        }
    }

    // Both sets hold instruction ids, not positions. The English copy keeps the ids of the
    // instructions it takes over, so one lookup works in the copy and in the code outside the
    // chain.
    std::set<int32_t> storesToConvert;
    std::set<int32_t> loadsToConvert;
    // The same rule for a variable as in storedTextTarget: no parameter, and of size 1 where a
    // size is known.
    auto ownVariable = [&](int32_t v) {
        return v >= 0 && static_cast<uint32_t>(v) >= self.argumentCount &&
               (static_cast<size_t>(v) >= self.symbolSizes.size() || self.symbolSizes[static_cast<size_t>(v)] == 1);
    };
    auto localLoad = [&](int i) {
        const Ins& ins = code.ins[static_cast<size_t>(i)];
        return (ins.opcode == op::LoadVarInt || ins.opcode == op::LoadVarString) && ins.argument == 0 &&
               isOwnExpression(tree, i);
    };
    if (!storedVars.empty()) {
        std::vector<int32_t> statements;
        for (size_t i = 0; i < code.ins.size(); ++i)
            if (storedTextTarget(function, code, tree, static_cast<int>(i)) >= 0)
                statements.push_back(static_cast<int32_t>(i));
        // A copy ties two variables together: once either holds a text id, the other must as well.
        // With v3 in the set, "v5 = v3" adds v5, and "v7 = v5" then adds v7, perhaps a round later
        // if it comes first in the code. The rounds stop when one adds nothing, and the set can't
        // outgrow the function's variables.
        for (bool added = true; added;) {
            added = false;
            for (int32_t s : statements) {
                const int32_t w = storedTextTarget(function, code, tree, s);
                const int value = tree.nodes[static_cast<size_t>(s)].operands[1];
                if (!localLoad(value))
                    continue;
                const int32_t u = code.ins[static_cast<size_t>(value)].argument2;
                if (!storedVars.count(w) && !storedVars.count(u))
                    continue;
                if (!ownVariable(u)) {
                    reason = "a stored text copied from a variable that isn't the function's own";
                    return std::nullopt;
                }
                // The insert stands to the left of the || on purpose: the other way round, it
                // would be skipped as soon as added is true.
                added = storedVars.insert(w).second || added;
                added = storedVars.insert(u).second || added;
            }
        }
        // A joined text this merge makes a text id: one whose top an entry starts from, in the
        // branch that holds the read (the branches' code is alike, and the English copy stands
        // for them all).
        std::set<int32_t> madeTops;
        for (const auto& [key, entry] : entries)
            madeTops.insert(entry.top);
        auto joinedMadeId = [&](int other, int32_t at) {
            for (const LanguageBranch& br : branches)
                if (at >= br.first && at < br.end)
                    return other >= br.first && other < br.end && madeTops.count(other - br.first) > 0;
            return false;
        };
        // Every load of a stored variable in the whole function is looked at, not just those in
        // the chain. The variable changes from string to integer, so one use left unconverted
        // would take an id for a string or a string for an id.
        for (size_t i = 0; i < code.ins.size(); ++i) {
            const Ins& ins = code.ins[i];
            if (!isLoad(ins.opcode) || ins.argument != 0 || !storedVars.count(ins.argument2))
                continue;
            const std::string var = "v" + std::to_string(ins.argument2);
            const int32_t e = tree.nodes[i].parent;
            if (ins.opcode == op::LoadVarPtr) {
                if (e < 0 || storedTextTarget(function, code, tree, e) < 0 ||
                    tree.nodes[static_cast<size_t>(e)].operands[0] != static_cast<int32_t>(i)) {
                    reason = "a stored text's variable (" + var + ") is set or used otherwise";
                    return std::nullopt;
                }
                const int value = tree.nodes[static_cast<size_t>(e)].operands[1];
                const Ins& stored = code.ins[static_cast<size_t>(value)];
                // A copy between two stored variables needs no record: the store and the load it
                // takes are both converted, and the id passes through.
                if (localLoad(value) && storedVars.count(stored.argument2)) {
                    storesToConvert.insert(code.ins[static_cast<size_t>(e)].id);
                } else if (stored.opcode == op::PushString && isOwnExpression(tree, value)) {
                    const int32_t at = static_cast<int32_t>(i);
                    // A literal stored outside the chain has one wording for every language and no
                    // entry here, so it would put a string into a variable that now holds ids.
                    if (at < chainStart || at >= chainEnd) {
                        reason = "a stored text's variable (" + var + ") is set outside the language test";
                        return std::nullopt;
                    }
                    storesToConvert.insert(code.ins[static_cast<size_t>(e)].id);
                    // A text that all branches store alike has no entry yet, but its store is
                    // converted with the others, so it needs an id. Only the English branch is
                    // given one, as the other branches aren't copied.
                    if (at >= b && at < b + n && !entries.count(value - b))
                        entries[value - b] = {value - b, value - b, e - b};
                } else {
                    reason = "a stored text's variable (" + var + ") is set to something other than a text";
                    return std::nullopt;
                }
                continue;
            }
            bool converted = false;
            // Two kinds of reading can be converted: the value copied into another stored
            // variable, and the value given directly to a text parameter of a text call. Anything
            // else, such as joining the variable with more text, needs the characters and ends the
            // merge.
            if ((ins.opcode == op::LoadVarInt || ins.opcode == op::LoadVarString) && e >= 0 && isOwnExpression(tree, static_cast<int>(i))) {
                const int32_t w = storedTextTarget(function, code, tree, e);
                const TreeNode& user = tree.nodes[static_cast<size_t>(e)];
                if (w >= 0 && storedVars.count(w) && user.operands[1] == static_cast<int32_t>(i)) {
                    converted = true;
                } else if (isTextArgument(code.ins[static_cast<size_t>(e)], user, static_cast<int>(i))) {
                    converted = true;
                    // The engine text call the call becomes takes a text id at each of its text
                    // parameters, so another one there must be a text id when the merge is made:
                    // one already, a stored text of this merge, a joined text this merge makes
                    // one, or a literal (which gets a record of its own when the pass ends).
                    // Nothing waits on what a later chain or statement might make: that chain
                    // may stay, and those statements may be no chain at all.
                    const LibraryRule* row = calleeRow(code.ins[static_cast<size_t>(e)]);
                    const size_t arguments = user.operands.size();
                    for (size_t position : textParameters(*textCallOf(row), *row, arguments)) {
                        const int other = user.operands[arguments - 1 - position];
                        const Ins& given = code.ins[static_cast<size_t>(other)];
                        if (other == static_cast<int>(i) || textIdIns[function].count(given.id) ||
                            (localLoad(other) && storedVars.count(given.argument2)) ||
                            (given.opcode == op::PushString && isOwnExpression(tree, other)) ||
                            (given.opcode == kStringAdd && joinedMadeId(other, static_cast<int32_t>(i))))
                            continue;
                        reason = "a stored text's variable (" + var + ") is read beside a text that is no text id (" +
                                 nameOf(code.ins[static_cast<size_t>(e)]) + ")";
                        return std::nullopt;
                    }
                }
            }
            if (!converted) {
                const std::string what = e < 0 ? opcodeText(ins.opcode) : nameOf(code.ins[static_cast<size_t>(e)]);
                reason = "a stored text's variable (" + var + ") is read otherwise (" + what + ")";
                return std::nullopt;
            }
            loadsToConvert.insert(ins.id);
        }
        storedTextVars = true;
    }
    // A variable of the function's own that isn't a text id yet may become one when a later
    // chain that stores it merges: the rest is checked, and the chain may be tried again then.
    std::string waiting;
    // Goes through the operands left as they are beside a new text id. One that this merge
    // converts, or that an earlier merge made an id, is fine. A load of the function's own
    // variable is put off, and anything else refuses at once.
    for (const auto& [operand, taker] : alikeOperands) {
        const int32_t id = code.ins[static_cast<size_t>(operand)].id;
        if (isOwnExpression(tree, operand) && (loadsToConvert.count(id) || textIdIns[function].count(id)))
            continue;
        const std::string alike = "a text given alike to " + nameOf(code.ins[static_cast<size_t>(b + taker)]) +
                                  " that is neither a literal nor a text id";
        if (localLoad(operand) && ownVariable(code.ins[static_cast<size_t>(operand)].argument2)) {
            if (waiting.empty())
                waiting = alike;
            continue;
        }
        reason = alike;
        return std::nullopt;
    }

    // A refusal here comes after a title that waits: that one is the reason.
    auto refuse = [&](const std::string& text) -> std::optional<std::vector<Ins>> {
        reason = waiting.empty() ? text : waiting;
        return std::nullopt;
    };
    // The text records.
    std::map<int32_t, int32_t> idOf;                       // entry key -> text id
    // Texts with values are gathered per call, so that a call with two such texts gets the value
    // calls of both put before it.
    std::map<int32_t, std::vector<std::pair<int32_t, std::vector<JoinedValue>>>> valuesOf; // taker -> texts
    for (const auto& [key, entry] : entries) {
        std::vector<JoinedValue> values;
        TextRecord record;
        // Reads the same offset in each branch into one record, one wording per branch's language.
        // A language without a branch leaves its wording as the record began, with no bit set; an
        // empty wording sets its bit, for Russian 1 << 1, which is 2.
        for (const LanguageBranch& br : branches) {
            std::string error;
            std::optional<std::string> read = readJoinedText(code, tree, br.first + key, values, error);
            if (!read) {
                return refuse(error);
            }
            wording(record, br.language) = *read;
            // An empty wording is told (an empty text), not left out as a language without a branch.
            if (read->empty())
                record.untold |= static_cast<uint8_t>(1u << br.language);
        }
        if (!values.empty()) {
            const Ins& taker = code.ins[static_cast<size_t>(b + entry.taker)];
            const LibraryRule* row = calleeRow(taker);
            auto call = row ? textCalls().find(row->target) : textCalls().end();
            if (call == textCalls().end() || !call->second.takesValues) {
                return refuse("a joined text with values given to " + nameOf(taker));
            }
            if (values.size() > kMaxValues) {
                return refuse("a joined text of more than 6 values");
            }
            const TreeNode& takerNode = tree.nodes[static_cast<size_t>(b + entry.taker)];
            // The calls that pass the values go in front of the statement that holds the text
            // call. If the call were part of a larger expression, there would be no such place
            // right before it.
            if (takerNode.parent != -1) {
                return refuse("a joined text's call isn't a statement");
            }
            // The value calls run ahead of all the operands, so another operand with an effect
            // would now come after them instead of in its own order. Operands that become ids have
            // no effect and are passed over.
            for (int32_t operand : takerNode.operands)
                if (!entries.count(operand - b) && !isPlainValue(code, tree, operand)) {
                    return refuse("a joined text's call has another argument with an effect");
                }
            // Each language's wording is checked, since a brace in any one of them refuses the
            // record they share.
            for (const LanguageBranch& br : branches)
                if (literalHasBrace(code, tree, br.first + key, out.strings)) {
                    return refuse("a joined text with a brace of its own");
                }
            for (const JoinedValue& value : values)
                record.values += value.kind;
        }
        std::optional<int32_t> id = textId(record);
        if (!id) {
            return refuse(kTooManyTexts);
        }
        idOf[key] = *id;
        if (!values.empty())
            valuesOf[entry.taker].push_back({*id, std::move(values)});
    }
    // Reached when every other check has passed, so alikeWaits tells a chain worth trying again
    // from one refused for good. From here on nothing refuses, and the instruction marks and
    // opcodes may be changed.
    if (!waiting.empty()) {
        reason = waiting;
        alikeWaits = true;
        return std::nullopt;
    }

    // The English copy with text ids.
    std::map<int32_t, int32_t> replaced; // old id -> the id that stands for it
    std::map<int32_t, const Entry*> startingAt;
    for (const auto& [key, entry] : entries)
        startingAt[entry.first] = &entry;
    std::vector<Ins> copy;
    // Copies the English branch, putting one integer push where an entry starts and going on after
    // its top. An entry {4, 8, 10} turns the five instructions at offsets 4 to 8 into one push.
    for (int32_t k = 0; k < n;) {
        auto starts = startingAt.find(k);
        if (starts == startingAt.end()) {
            copy.push_back(code.ins[static_cast<size_t>(b + k)]);
            ++k;
            continue;
        }
        const Entry& entry = *starts->second;
        const Ins push = code.make(op::PushInt, idOf[entry.top]);
        // Marks the push as giving a text id, so that later merges in this function accept it
        // beside their own texts.
        textIdIns[function].insert(push.id);
        replaced[code.ins[static_cast<size_t>(b + entry.first)].id] = push.id;
        copy.push_back(push);
        k = std::max(entry.top + 1, k + 1);
    }
    auto follow = [&](int32_t id) {
        // Follows replacements until an id has none. The step limit and the test for an id that
        // stands for itself keep a ring in the map from looping without end.
        for (int step = 0; step < 64; ++step) {
            auto next = replaced.find(id);
            if (next == replaced.end() || next->second == id)
                break;
            id = next->second;
        }
        return id;
    };
    for (auto& [taker, list] : valuesOf) {
        const int32_t statementFirst = code.ins[static_cast<size_t>(tree.nodes[static_cast<size_t>(b + taker)].first)].id;
        // Finds the statement's present first instruction, which may already be a push that
        // replaced a text. This has to come before replaced is changed below, or the search would
        // be for an inserted call that isn't in the copy yet.
        const int32_t at = follow(statementFirst);
        auto place = std::find_if(copy.begin(), copy.end(), [&](const Ins& ins) { return ins.id == at; });
        std::vector<Ins> inserted;
        for (auto& [id, values] : list) {
            std::vector<Ins> calls = textArgsCalls(code, id, values);
            inserted.insert(inserted.end(), calls.begin(), calls.end());
        }
        if (inserted.empty())
            continue;
        // A jump to the statement must now land on the first value call. If it still went to the
        // old start, the text call would run without its values being passed.
        replaced[statementFirst] = inserted.front().id;
        copy.insert(place, inserted.begin(), inserted.end());
    }
    // Jumps are set right last, once all pushes and value calls have their places. The comparison
    // above made sure that each target lies inside the branch, so it's found in this copy.
    for (Ins& ins : copy)
        if (isJump(ins.opcode))
            ins.argument = follow(ins.argument);
    // A store becomes an integer store, and a load becomes an integer load marked as giving a text
    // id. Instructions in neither set are left alone.
    auto convert = [&](Ins& ins) {
        if (storesToConvert.count(ins.id)) {
            ins.opcode = kStoreInt;
        } else if (loadsToConvert.count(ins.id)) {
            ins.opcode = op::LoadVarInt;
            textIdIns[function].insert(ins.id);
        }
    };
    if (!storesToConvert.empty() || !loadsToConvert.empty()) {
        for (Ins& ins : copy)
            convert(ins);
        // Outside the chain the function's code is changed in place, because reads and copies of
        // the variables may stand anywhere. The chain itself is skipped, since the returned copy
        // takes its place.
        for (int32_t k = 0; k < static_cast<int32_t>(code.ins.size()); ++k)
            if (k < chainStart || k >= chainEnd)
                convert(code.ins[static_cast<size_t>(k)]);
    }
    return copy;
}

// Writes one merged text call.
struct TextCallEmitter {
    Code& code;
    const Tree& tree;
    Converter& converter;
    const int (&branchOf)[3]; // per language, its branch in the chain; -1 none
    std::string& reason;
    size_t function;
    std::vector<Ins>& output;

    // The map gives each language's call, by position, and must hold at least one. With own set, a
    // language without the call is marked in the record as the client's own text instead of
    // untold. On false, reason is filled and nothing has been added to output.
    bool emit(const std::map<int, int32_t>& statements, bool own);
};

bool TextCallEmitter::emit(const std::map<int, int32_t>& statements, bool own) {
    // Any of the calls could serve for the target and the arguments that aren't text, since they
    // were matched by signature and differ in their texts alone.
    const int32_t representative = statements.begin()->second;
    const Ins& call = code.ins[static_cast<size_t>(representative)];
    const TreeNode& node = tree.nodes[static_cast<size_t>(representative)];
    const LibraryRule* row = converter.libraryRule(static_cast<uint32_t>(call.argument));
    const TextCall& entry = *textCallOf(row);
    const size_t count = node.operands.size();
    const std::vector<size_t> parameters = textParameters(entry, *row, count);
    std::vector<Ins> valueStatements;
    std::vector<Ins> arguments;
    for (size_t o = 0; o < count; ++o) {
        const size_t position = count - 1 - o;
        if (std::find(parameters.begin(), parameters.end(), position) == parameters.end()) {
            // Copied instructions are made anew and get ids of their own, so they can't be mixed
            // up with those of the chain they replace.
            for (const Ins& ins : nodeSpan(code, tree, node.operands[o]))
                arguments.push_back(code.make(ins.opcode, ins.argument, ins.argument2));
            continue;
        }
        std::vector<JoinedValue> values;
        TextRecord record;
        bool braces = false;
        // Fills one record for this text parameter. If Korean and English make the call and a
        // Russian branch exists without it, Russian gets bit 1 << 1, or the own mark. A language
        // with no branch at all gets neither mark from the untold side.
        for (int language = 0; language < 3; ++language) {
            auto made = statements.find(language);
            if (made == statements.end()) {
                if (own)
                    record.own = true;
                else if (branchOf[language] >= 0)
                    record.untold |= static_cast<uint8_t>(1u << language);
                continue;
            }
            const TreeNode& other = tree.nodes[static_cast<size_t>(made->second)];
            std::string error;
            std::optional<std::string> read = converter.readJoinedText(code, tree, other.operands[o], values, error);
            if (!read) {
                reason = error;
                return false;
            }
            if (literalHasBrace(code, tree, other.operands[o], converter.out.strings))
                braces = true;
            wording(record, language) = *read;
            // An empty wording is told (an empty text), not left out as a language without a branch.
            if (read->empty())
                record.untold |= static_cast<uint8_t>(1u << language);
        }
        // A language without a test of its own runs the English branch: an own text the English
        // branch sets is its text too, not the client's.
        if (own && statements.count(2))
            for (int language = 0; language < 2; ++language)
                if (branchOf[language] < 0) {
                    wording(record, language) = record.en;
                    // The mark for an empty wording goes along with the text: if English has bit 4
                    // set, Korean gets bit 1 and Russian bit 2, so that their empty texts are told
                    // as well.
                    if (record.untold & (1u << 2))
                        record.untold |= static_cast<uint8_t>(1u << language);
                }
        if (!values.empty()) {
            if (!entry.takesValues) {
                reason = "a joined text with values given to " + converter.functionName(call.argument);
                return false;
            }
            if (values.size() > kMaxValues) {
                reason = "a joined text of more than 6 values";
                return false;
            }
            if (braces) {
                reason = "a joined text with a brace of its own";
                return false;
            }
            for (const JoinedValue& value : values)
                record.values += value.kind;
        }
        std::optional<int32_t> id = converter.textId(record);
        if (!id) {
            reason = kTooManyTexts;
            return false;
        }
        // Value calls are kept apart from the arguments, since a call may have several texts and
        // none of these calls may fall between its pushes.
        if (!values.empty()) {
            std::vector<Ins> calls = converter.textArgsCalls(code, *id, values);
            valueStatements.insert(valueStatements.end(), calls.begin(), calls.end());
        }
        const Ins push = code.make(op::PushInt, *id);
        converter.textIdIns[function].insert(push.id);
        arguments.push_back(push);
    }
    // The order matters: first the values are passed, then the arguments are pushed in the order
    // the operands had, then comes the call that takes them.
    output.insert(output.end(), valueStatements.begin(), valueStatements.end());
    output.insert(output.end(), arguments.begin(), arguments.end());
    output.push_back(code.make(op::CallScript, call.argument));
    return true;
}

// Reads each branch as a list of text calls, each with a signature that leaves its wording out.
// Overlay calls are matched by signature, the rest aligned in order. The result is written as
// common overlay calls, aligned calls, overlay calls with a text of their own, then blocks for
// single languages. The code isn't spliced here; chainEnd is needed for the instruction that the
// last block jumps to.
std::optional<std::vector<Ins>> Converter::mergeTextCalls(size_t function, const std::vector<LanguageBranch>& branches,
                                                          int32_t chainEnd, std::string& reason, std::string& note) {
    Code& code = codes[function];
    const Tree tree = buildTree(code, view(function));
    struct Record {
        int32_t call = 0;
        int32_t first = 0;
        bool overlay = false;
        std::string signature;
    };
    std::vector<std::vector<Record>> records(branches.size());
    for (size_t bi = 0; bi < branches.size(); ++bi) {
        const LanguageBranch& br = branches[bi];
        for (int32_t start = br.first; start < br.end;) {
            if (isJump(code.ins[static_cast<size_t>(start)].opcode)) {
                reason = "not text calls alone (a branch with a test of its own)";
                return std::nullopt;
            }
            const int32_t k = statementEnd(tree, start, br.end);
            if (k < 0) {
                reason = "not text calls alone (no statement)";
                return std::nullopt;
            }
            const Ins& call = code.ins[static_cast<size_t>(k)];
            const TreeNode& node = tree.nodes[static_cast<size_t>(k)];
            const LibraryRule* row = call.opcode == op::CallScript && static_cast<uint32_t>(call.argument) < input.functions.size()
                                         ? libraryRule(static_cast<uint32_t>(call.argument))
                                         : nullptr;
            const TextCall* entry = textCallOf(row);
            // The routine's parameters that take text, through the row's fixed values; a call
            // that passes no text is no text call.
            const std::vector<size_t> parameters =
                entry ? textParameters(*entry, *row, input.functions[static_cast<uint32_t>(call.argument)].argumentCount)
                      : std::vector<size_t>{};
            // The call has to be a complete statement without a result and with all its arguments
            // known, as the emitter writes it anew from its operands and nothing more.
            if (!entry || parameters.empty() || !node.whole ||
                input.functions[static_cast<uint32_t>(call.argument)].resultFlag != 0 ||
                node.operands.size() != input.functions[static_cast<uint32_t>(call.argument)].argumentCount) {
                std::string what;
                if (call.opcode == op::CallScript)
                    what = functionName(call.argument);
                else if (call.opcode == op::CallBuiltin && isKnownBuiltin(call.argument))
                    what = std::string(script::builtin(static_cast<uint32_t>(call.argument)).name);
                else
                    what = opcodeText(call.opcode);
                reason = "not text calls alone (" + what + ")";
                return std::nullopt;
            }
            const TextCall& textCall = *entry;
            const size_t count = node.operands.size();
            // Two calls match when they have the same target and the same other arguments. For a
            // call with a text and then a number, the signature is the target, "text" and the
            // number's fingerprint, each closed by a bar, so wordings never keep calls apart.
            std::string signature = row->target + "|";
            for (size_t position = 0; position < count; ++position) {
                const int operand = node.operands[count - 1 - position];
                if (std::find(parameters.begin(), parameters.end(), position) != parameters.end()) {
                    signature += "text|";
                    continue;
                }
                // The merge may drop a repeated call, move it or make one for several branches, so
                // its other arguments must not do anything of their own.
                if (!isPlainValue(code, tree, operand)) {
                    reason = "not text calls alone (a call's other argument has an effect)";
                    return std::nullopt;
                }
                signature += fingerprint(nodeSpan(code, tree, operand), out.strings) + "|";
            }
            records[bi].push_back({k, start, textCall.overlay, std::move(signature)});
            start = k + 1;
        }
    }
    // An overlay call said twice in a branch counts at its last place only.
    for (std::vector<Record>& list : records) {
        std::set<std::string> met;
        std::vector<Record> kept;
        // Goes backwards so that the first one met is the last one said: A B A is kept as A, B and
        // then turned round to B A. Calls that aren't overlay calls stay, repeats included.
        for (size_t r = list.size(); r-- > 0;) {
            if (list[r].overlay && !met.insert(list[r].signature).second)
                continue;
            kept.push_back(std::move(list[r]));
        }
        std::reverse(kept.begin(), kept.end());
        list = std::move(kept);
    }
    // After the pass above, a branch holds an overlay signature at most once, so the first match
    // is the only one.
    auto findOverlay = [](const std::vector<Record>& list, const std::string& signature) -> const Record* {
        for (const Record& r : list)
            if (r.overlay && r.signature == signature)
                return &r;
        return nullptr;
    };
    // The set answers whether a signature is dealt with, and the list keeps the English order for
    // writing. The set is added to later on as well, when overlay calls get a text of their own.
    std::set<std::string> common;
    std::vector<std::string> commonOrder;
    for (const Record& r : records.back()) {
        if (!r.overlay)
            continue;
        bool everywhere = true;
        for (const std::vector<Record>& list : records)
            everywhere = everywhere && findOverlay(list, r.signature);
        if (everywhere && common.insert(r.signature).second)
            commonOrder.push_back(r.signature);
    }

    // Align the other calls, the English branch first.
    struct Slot {
        // One call of the merged result, with the position of the matching call for each language
        // that makes it.
        std::string signature;
        std::map<int, int32_t> statements; // language -> call index
    };
    std::vector<Slot> slots;
    // Starts from the English calls and works each further branch into the slots made so far. With
    // no slots yet, the first round simply turns the English calls into slots.
    for (size_t bi = branches.size(); bi-- > 0;) {
        const int language = branches[bi].language;
        std::vector<const Record*> p;
        for (const Record& r : records[bi])
            if (!r.overlay)
                p.push_back(&r);
        const size_t xs = slots.size();
        const size_t ps = p.size();
        if ((xs + 1) * (ps + 1) > kMaxAlignCells) {
            reason = "too many text calls to align (more than " + std::to_string(kMaxAlignCells) + " table cells)";
            return std::nullopt;
        }
        std::vector<uint32_t> table((xs + 1) * (ps + 1), 0);
        // A cell holds the length of the longest run of matches, in order, between the slots from
        // k on and the calls from l on. The extra row and column stay zero as the base, which is
        // why the table is filled from the end.
        auto at = [&](size_t k, size_t l) -> uint32_t& { return table[k * (ps + 1) + l]; };
        for (size_t k = xs; k-- > 0;)
            for (size_t l = ps; l-- > 0;)
                at(k, l) = slots[k].signature == p[l]->signature ? at(k + 1, l + 1) + 1
                                                                 : std::max(at(k + 1, l), at(k, l + 1));
        std::vector<Slot> merged;
        size_t k = 0;
        size_t l = 0;
        // Walks the table from the start, keeping both orders. Slots A B C with calls B C D give 2
        // at the first cell: A is kept alone, B and C are matched, and D is added as a new slot.
        while (k < xs || l < ps) {
            if (k < xs && l < ps && slots[k].signature == p[l]->signature && at(k, l) == at(k + 1, l + 1) + 1) {
                slots[k].statements[language] = p[l]->call;
                merged.push_back(std::move(slots[k]));
                ++k;
                ++l;
            } else if (k < xs && (l >= ps || at(k + 1, l) >= at(k, l + 1))) {
                merged.push_back(std::move(slots[k]));
                ++k;
            } else {
                merged.push_back({p[l]->signature, {{language, p[l]->call}}});
                ++l;
            }
        }
        slots = std::move(merged);
    }

    int branchOf[3] = {-1, -1, -1};
    for (size_t bi = 0; bi < branches.size(); ++bi)
        branchOf[branches[bi].language] = static_cast<int>(bi);
    std::vector<Ins> output;
    TextCallEmitter emitter{code, tree, *this, branchOf, reason, function, output};
    size_t written = 0;
    // These signatures were found in every branch, so each lookup here gives a call and no
    // language with a branch is left untold.
    for (const std::string& signature : commonOrder) {
        std::map<int, int32_t> statements;
        for (size_t bi = 0; bi < branches.size(); ++bi)
            statements[branches[bi].language] = findOverlay(records[bi], signature)->call;
        if (!emitter.emit(statements, false))
            return std::nullopt;
        ++written;
    }
    for (const Slot& slot : slots) {
        if (!emitter.emit(slot.statements, false))
            return std::nullopt;
        ++written;
    }
    uint64_t own = 0; // counted once the merge holds
    if (context.ownTexts) {
        // Goes from the English branch backwards and makes each remaining overlay call once, with
        // the wordings of all the branches that have it.
        for (size_t bi = branches.size(); bi-- > 0;)
            for (const Record& r : records[bi]) {
                if (!r.overlay || common.count(r.signature))
                    continue;
                std::map<int, int32_t> statements;
                for (size_t bj = 0; bj < branches.size(); ++bj)
                    if (const Record* has = findOverlay(records[bj], r.signature))
                        statements[branches[bj].language] = has->call;
                if (!emitter.emit(statements, true))
                    return std::nullopt;
                ++written;
                ++own;
                // Does two jobs: a later branch with the same signature doesn't write the call
                // again, and the blocks for single languages below leave it out.
                common.insert(r.signature);
            }
    }
    // With no shared call there is nothing to merge: the blocks alone would only repeat the chain
    // under another test, so it's left as it stands.
    if (written == 0) {
        reason = "every text call is made in some languages only";
        return std::nullopt;
    }
    // Overlay calls some languages make, kept per language for the player's language.
    std::vector<std::vector<Ins>> blocks(3);
    size_t kept = 0;
    for (int language = 0; language < 3; ++language) {
        // A language without a branch runs the English one, so it gets the English calls. Kept
        // calls are therefore counted per language: in a chain of Russian and English, one call
        // made in English only is counted twice, for Korean and for English.
        const size_t bi = static_cast<size_t>(branchOf[language] >= 0 ? branchOf[language] : static_cast<int>(branches.size()) - 1);
        for (const Record& r : records[bi]) {
            if (!r.overlay || common.count(r.signature))
                continue;
            for (int32_t k = r.first; k <= r.call; ++k) {
                const Ins& ins = code.ins[static_cast<size_t>(k)];
                blocks[static_cast<size_t>(language)].push_back(code.make(ins.opcode, ins.argument, ins.argument2));
            }
            ++kept;
        }
    }
    std::vector<std::vector<Ins>> made;
    for (int language = 0; language < 3; ++language) {
        if (blocks[static_cast<size_t>(language)].empty())
            continue;
        // Seven instructions open each block: five pushes, the call that asks for VdLang, and the
        // jump over the block. The number pushed is the language plus one, so 1 stands for Korean,
        // 2 for Russian and 3 for English.
        std::vector<Ins> block{code.make(op::PushString, internString("VdLang")), code.make(op::PushInt, language + 1),
                               code.make(op::PushInt, 0), code.make(op::PushInt, 0), code.make(op::PushInt, 0),
                               code.make(op::CallBuiltin, static_cast<int32_t>(script::luauCallReturnNumber)),
                               code.make(op::JumpIfNot, 0)};
        block.insert(block.end(), blocks[static_cast<size_t>(language)].begin(), blocks[static_cast<size_t>(language)].end());
        made.push_back(std::move(block));
    }
    for (size_t m = 0; m < made.size(); ++m) {
        // Index 6 is the conditional jump of that opening, so it has to follow any change in the
        // number of instructions before it. It leads to the next block's first instruction, or
        // past the chain from the last one; a block that has run goes on into the next one's test.
        Ins& jump = made[m][6];
        jump.argument = m + 1 < made.size() ? made[m + 1].front().id : code.ins[static_cast<size_t>(chainEnd)].id;
        output.insert(output.end(), made[m].begin(), made[m].end());
    }
    // Added here because no refusal can follow, so a chain that stays as it was doesn't count.
    tally.languageOwn += own;
    if (kept > 0)
        note = std::to_string(kept) + " overlay text call" + (kept == 1 ? "" : "s") +
               " made in some languages only, kept for the shared language";
    return output;
}

// For branches that only store literals which later statements read. Each branch gets its own copy
// of those statements with the literals put in, and the stores are dropped, so the branches hold
// the calls themselves and can be tried by the other merges. On success the code, branches and
// chainEnd are updated together; on false, all three are as they were.
bool Converter::copyStoredTexts(size_t function, std::vector<LanguageBranch>& branches, int32_t chainStart,
                                int32_t& chainEnd, std::string& reason) {
    Code& code = codes[function];
    const Tree tree = buildTree(code, view(function));
    std::vector<std::vector<std::pair<int32_t, int32_t>>> stores(branches.size());
    for (size_t bi = 0; bi < branches.size(); ++bi) {
        const LanguageBranch& br = branches[bi];
        for (int32_t start = br.first; start < br.end;) {
            const int32_t k = statementEnd(tree, start, br.end);
            const int32_t local = k < 0 ? -1 : storedTextTarget(function, code, tree, k);
            const int value = local < 0 ? -1 : tree.nodes[static_cast<size_t>(k)].operands[1];
            if (value < 0 || code.ins[static_cast<size_t>(value)].opcode != op::PushString || !isOwnExpression(tree, value)) {
                reason = "not texts stored alone";
                return false;
            }
            stores[bi].push_back({local, code.ins[static_cast<size_t>(value)].argument});
            start = k + 1;
        }
    }
    std::set<int32_t> locals;
    // Each variable must stand for one literal per branch. Checking the English list is enough,
    // because the next step requires the other lists to match it variable by variable.
    for (const auto& [local, text] : stores.back())
        if (!locals.insert(local).second) {
            reason = "a variable stored twice";
            return false;
        }
    for (const auto& list : stores) {
        bool same = list.size() == stores.back().size();
        for (size_t s = 0; same && s < list.size(); ++s)
            same = list[s].first == stores.back()[s].first;
        if (!same) {
            reason = "the branches store other variables";
            return false;
        }
    }
    if (stores.back().empty()) {
        reason = "no stores";
        return false;
    }
    const int32_t size = static_cast<int32_t>(code.ins.size());
    int32_t lastRead = -1;
    // Looks at the function outside the chain and steps over the chain itself. Since the stores
    // disappear, each remaining use must be a plain read after the chain; a read before it, or
    // taking the variable's address, refuses the rewrite.
    for (int32_t i = 0; i < size; ++i) {
        if (i == chainStart)
            i = chainEnd;
        if (i >= size)
            break;
        const Ins& ins = code.ins[static_cast<size_t>(i)];
        if (!isLoad(ins.opcode) || ins.argument != 0 || !locals.count(ins.argument2))
            continue;
        if (i < chainEnd || (ins.opcode != op::LoadVarInt && ins.opcode != op::LoadVarString)) {
            reason = "a stored text's variable set or used elsewhere in the function";
            return false;
        }
        lastRead = i;
    }
    if (lastRead < 0) {
        reason = "the stored texts aren't read";
        return false;
    }
    // Climbs from the last read to the instruction that ends its statement, so that the copied
    // stretch doesn't stop in the middle of an expression.
    int32_t r = lastRead;
    while (tree.nodes[static_cast<size_t>(r)].parent >= 0)
        r = tree.nodes[static_cast<size_t>(r)].parent;
    // An instruction must follow the stretch, as the branches before the English one jump to it
    // when they are done.
    if (r + 1 >= size) {
        reason = "the reads end the function";
        return false;
    }
    // The stretch from the chain to the last read has to split into whole statements without
    // jumps. A copied jump would still name an instruction of the stretch or beyond, and each
    // branch has a copy of its own.
    for (int32_t start = chainEnd; start <= r;) {
        const int32_t k = statementEnd(tree, start, r + 1);
        if (k < 0 || !tree.nodes[static_cast<size_t>(k)].whole) {
            reason = "the reads aren't whole statements";
            return false;
        }
        for (int32_t j = start; j <= k; ++j)
            if (isJump(code.ins[static_cast<size_t>(j)].opcode)) {
                reason = "a jump among the statements that read the stored texts";
                return false;
            }
        start = k + 1;
    }
    const IdIndex index = indexOfIds(code);
    for (int32_t i = 0; i < size; ++i) {
        const Ins& ins = code.ins[static_cast<size_t>(i)];
        if (!isJump(ins.opcode))
            continue;
        const int32_t target = indexOfId(index, ins.argument);
        // A jump from elsewhere into the stretch would have no single place to go once there are
        // several copies. The chain's own jumps to its end are let through, since they are
        // replaced along with it.
        if (target < chainEnd || target > r)
            continue;
        if (i >= chainStart && i < chainEnd && target == chainEnd)
            continue;
        reason = "a jump into the statements that read the stored texts";
        return false;
    }
    // The new chain: each branch reads its own literals.
    const int32_t after = code.ins[static_cast<size_t>(r + 1)].id;
    std::vector<std::vector<Ins>> blocks(branches.size());
    std::vector<LanguageBranch> moved(branches.size());
    for (size_t bi = 0; bi < branches.size(); ++bi) {
        const LanguageBranch& br = branches[bi];
        const bool english = bi + 1 == branches.size();
        std::vector<Ins>& block = blocks[bi];
        if (!english) {
            // The branch's language test is the instruction two before its start. It's copied, and
            // the jump after it gets its target once all the blocks are built.
            const Ins& test = code.ins[static_cast<size_t>(br.first - 2)];
            block.push_back(code.make(test.opcode, test.argument, test.argument2));
            block.push_back(code.make(op::JumpIfNot, 0));
        }
        std::map<int32_t, int32_t> literal(stores[bi].begin(), stores[bi].end());
        std::set<int32_t>& textIds = textIdIns[function];
        for (int32_t k = chainEnd; k <= r; ++k) {
            const Ins& ins = code.ins[static_cast<size_t>(k)];
            // A read of a stored variable becomes a push of this branch's own literal; other
            // instructions are copied as they are, under new ids.
            if ((ins.opcode == op::LoadVarInt || ins.opcode == op::LoadVarString) && ins.argument == 0 &&
                literal.count(ins.argument2)) {
                block.push_back(code.make(op::PushString, literal[ins.argument2]));
            } else {
                block.push_back(code.make(ins.opcode, ins.argument, ins.argument2));
                // A copy of an instruction that gives a text id (a variable an earlier merge
                // made one) gives it too.
                if (textIds.count(ins.id))
                    textIds.insert(block.back().id);
            }
        }
        if (!english)
            block.push_back(code.make(op::Jump, after));
    }
    std::vector<Ins> chain;
    for (size_t bi = 0; bi < blocks.size(); ++bi) {
        const bool english = bi + 1 == branches.size();
        // The conditional jump at index 1 leads to the next branch's first instruction, its test
        // or, for the last, the English code. It must be set before the block is copied into the
        // chain.
        if (!english)
            blocks[bi][1].argument = blocks[bi + 1].front().id;
        const int32_t at = chainStart + static_cast<int32_t>(chain.size());
        const int32_t length = static_cast<int32_t>(blocks[bi].size());
        // The range leaves out the two instructions of the test in front and the jump at the end.
        // With five copied instructions and a block starting at 100, the block is 8 long and the
        // branch runs from 102 up to 107; an English block after it runs from 108 up to 113.
        moved[bi] = english ? LanguageBranch{branches[bi].language, at, at + length}
                            : LanguageBranch{branches[bi].language, at + 2, at + length - 1};
        chain.insert(chain.end(), blocks[bi].begin(), blocks[bi].end());
    }
    // The length is taken before the chain is moved into the edit, after which it could no longer
    // be asked for.
    const int32_t length = static_cast<int32_t>(chain.size());
    std::vector<Edit> edits{{chainStart, r, std::move(chain)}};
    // Replaces the old chain and the statements after it, up to and including r. The tree and the
    // index built above describe the old positions and must not be used past this point.
    spliceCode(code, edits);
    branches = std::move(moved);
    chainEnd = chainStart + length;
    return true;
}

} // namespace vd
