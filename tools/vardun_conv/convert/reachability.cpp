/*
 * Works out which functions of a map's script can still run, and relabels stubs that nothing live
 * reaches. computeReachability fills referenced with each function's outgoing edges, taken from
 * its decoded code or from the library rule that replaces it, and reachable walks them into
 * reached. demoteUnreached walks the same edges again under a narrower rule, so it needs
 * referenced and the per-function state filled first. Functions 0 and 1 are roots of each walk,
 * and library rules leave their edges alone.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "formats/script/compile_records.h"
#include "formats/script/compiler.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace script = nox::script;

// Climbs the parent links while the consumer is a one-operand script call whose library rule is
// Identity, and returns the last node reached. If node 7 feeds an identity call at 8 that feeds
// node 9, the result is 8, so the caller looks at 9 as the real consumer.
int Converter::throughIdentities(const Code& code, const Tree& tree, int k) const {
    for (;;) {
        const int32_t parent = tree.nodes[static_cast<size_t>(k)].parent;
        if (parent < 0)
            return k;
        const Ins& call = code.ins[static_cast<size_t>(parent)];
        // UOperatorLoadFunction is the consumer that makes its argument a function value, also
        // when a row lets the lowering take its call away like any identity routine's.
        if (call.opcode != op::CallScript || static_cast<uint32_t>(call.argument) >= input.functions.size() ||
            tree.nodes[static_cast<size_t>(parent)].operands.size() != 1 || isCallOf(call, "UOperatorLoadFunction"))
            return k;
        const LibraryRule* row = libraryRule(static_cast<uint32_t>(call.argument));
        if (!row || row->kind != LibraryKind::Identity)
            return k;
        k = parent;
    }
}

bool Converter::handsFunctionValue(const Code& code, const Tree& tree, int k) const {
    // Identity routines pass the value on: the lowering leaves it where their call was.
    const int top = throughIdentities(code, tree, k);
    // Nothing takes the value as an operand, so it can't be handed on as a function.
    const int32_t parent = tree.nodes[static_cast<size_t>(top)].parent;
    if (parent < 0)
        return false;
    const Ins& consumer = code.ins[static_cast<size_t>(parent)];
    const std::vector<int32_t>& operands = tree.nodes[static_cast<size_t>(parent)].operands;
    // The use function handed to an item through the engine's VdOnUse call (the one an
    // item-use scan records): the engine calls it whenever such an item is used.
    if (isCallOf(consumer, "UOperatorLoadFunction") ||
        (isEngineCallOf(consumer, "VdOnUse") && operands.size() == 2 && operands[0] == top))
        return true;
    if (consumer.opcode != op::CallBuiltin || !isKnownBuiltin(consumer.argument))
        return false;
    const script::Builtin& builtin = script::builtin(static_cast<uint32_t>(consumer.argument));
    // The shorter list sets the limit, so a call with more or fewer operands than its table row
    // indexes neither out of range.
    const size_t limit = std::min(builtin.argumentTypes.size(), operands.size());
    for (size_t j = 0; j < limit; ++j)
        if (operands[j] == top && builtin.argumentTypes[j] == script::typeFunction)
            return true;
    return false;
}

// Lists the functions this one calls or hands on as values; repeats stay in, since the walk marks
// a function only once. It also changes state: functionValues gains each function value, and
// pushes past the end are tagged in the code.
std::vector<uint32_t> Converter::references(size_t function) {
    std::vector<uint32_t> found;
    Code& code = codes[function];
    const SharedTree tree = treeOf(function);
    const size_t n = input.functions.size();
    std::vector<size_t> pastEndValues; // function values that name no function of the input
    for (size_t k = 0; k < code.ins.size(); ++k) {
        const Ins& ins = code.ins[k];
        // The unsigned cast turns a negative argument into a huge one, so a single comparison
        // rejects both ends of the range.
        if (ins.opcode == op::CallScript && static_cast<uint32_t>(ins.argument) < n) {
            found.push_back(static_cast<uint32_t>(ins.argument));
            continue;
        }
        // A plain integer may happen to equal a function index, so a push counts only when its
        // consumer takes a function.
        if (ins.opcode != op::PushInt || ins.argument < 0 || !handsFunctionValue(code, tree, static_cast<int>(k)))
            continue;
        // With 300 functions, a pushed 299 is an edge, while 300 is only remembered for tagging.
        if (static_cast<uint32_t>(ins.argument) >= n) {
            pastEndValues.push_back(k);
            continue;
        }
        found.push_back(static_cast<uint32_t>(ins.argument));
        functionValues.insert(ins.argument);
    }
    // They keep naming no function once the runtime functions follow the input's.
    for (size_t k : pastEndValues)
        code.ins[k].argument2 = kValuePastEnd;
    return found;
}

// Depth-first walk with a worklist. The follow predicate decides whether a marked function's edges
// are walked; a function it rejects stays marked itself.
FunctionSet Converter::reachable(const FunctionPredicate& follow, const std::vector<size_t>& moreRoots) const {
    const size_t n = input.functions.size();
    FunctionSet marked;
    marked.resize(n);
    const std::set<std::string> handlers(context.handlers.begin(), context.handlers.end());
    std::vector<size_t> work;
    for (size_t f = 0; f < n; ++f) {
        const std::string& name = input.functions[f].name;
        // With an unreadable handler list any map function might be an event handler, so all but
        // the library-named ones become roots.
        const bool root = f <= 1 || script::isEntryPoint(name) || handlers.count(name) ||
                          (context.handlersUnreadable && !isLibraryNamed(f));
        if (root) {
            marked.set(f);
            work.push_back(f);
        }
    }
    for (size_t f : moreRoots) {
        if (f < n && !marked.has(f)) {
            marked.set(f);
            work.push_back(f);
        }
    }
    while (!work.empty()) {
        const size_t f = work.back();
        work.pop_back();
        if (!follow(f) || f >= referenced.size())
            continue;
        for (uint32_t to : referenced[f]) {
            // Marking before pushing puts each function on the list at most once, so recursive
            // calls can't keep the walk going.
            if (!marked.has(to)) {
                marked.set(to);
                work.push_back(to);
            }
        }
    }
    return marked;
}

void Converter::computeReachability() {
    const size_t n = input.functions.size();
    referenced.assign(n, {});
    for (size_t f = 0; f < n; ++f)
        if (decoded.has(f))
            referenced[f] = references(f);
    for (size_t f = 2; f < n; ++f) {
        const LibraryRule* row = libraryRule(f);
        if (!row || row->kind == LibraryKind::Keep)
            continue;
        // The rule replaces the function's code, so the calls of its old code no longer keep
        // anything reached.
        referenced[f].clear();
        if (row->kind != LibraryKind::Body || row->body.empty())
            continue;
        // A body's calls of map functions keep those functions reached.
        const script::CompileResult compiled = script::compile(row->body, script::CompileOptions{});
        if (!compiled.script)
            continue;
        // The compiler puts two functions of its own first, so the body's names start at index 2.
        for (size_t i = 2; i < compiled.script->functions.size(); ++i) {
            const std::string& name = compiled.script->functions[i].name;
            if (name == input.functions[f].name)
                continue;
            // Edges to 0 and 1 are left out because both are roots anyway.
            std::optional<size_t> index = input.findFunction(name);
            if (index && *index > 1)
                referenced[f].push_back(static_cast<uint32_t>(*index));
        }
    }
    reached = reachable([](size_t) { return true; });
    tally.reachable = reached.count;
}

void Converter::demoteUnreached() {
    // The engine calls the use functions of the uses table itself, whatever became of the
    // functions whose scans found them.
    std::map<int32_t, size_t> uses;
    // emplace keeps the first accepted scan of a type: uses 210 and then 215 for the same type
    // leave 210.
    for (const ItemUseScan& scan : itemUseScans)
        if (recordsUse(static_cast<size_t>(scan.use)))
            uses.emplace(scan.type, static_cast<size_t>(scan.use));
    std::vector<size_t> called;
    for (const auto& [type, use] : uses)
        called.push_back(use);
    // Only map code and generated code pass reachability on. If live code calls stub B, and B's
    // list names stub C, B stays as it is, but C goes dead unless something else reaches it.
    const FunctionSet live = reachable(
        [this](size_t f) { return f < state.size() && (state[f] == kMapCode || state[f] == kGenerated); }, called);
    for (size_t f = 2; f < state.size(); ++f) {
        if (state[f] != kTodoStub || live.has(f))
            continue;
        std::vector<uint32_t>& words = out.functions[f].code;
        // The state code is the operand of the second push, at word 3. Stubs of another shape are
        // left untouched, so code and state keep agreeing.
        if (words.size() < 4 || words[0] != static_cast<uint32_t>(op::PushInt) ||
            words[2] != static_cast<uint32_t>(op::PushInt) || words[3] != kTodoStub)
            continue;
        words[3] = kDeadStub;
        state[f] = kDeadStub;
        const std::string& name = out.functions[f].name;
        // The function moves from the to-do lists to deadStubs, matched by name, so the report
        // doesn't count it twice.
        std::erase(tally.todoLibrary, name);
        std::erase_if(tally.todoMemory, [&](const Note& note) { return note.function == name; });
        tally.deadStubs.push_back(name);
    }
}

} // namespace vd
