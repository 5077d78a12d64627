// Prologues that name a function's own memory block, inventory scans that hand items a use
// function, and the move of GLOBAL's set-up calls to MapInitialize.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

#include "formats/script/builtins.h"
#include "formats/script/opcodes.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace script = nox::script;

namespace {

// "LINK" in memory order.
constexpr int32_t kPrologueMark = 0x4B4E494C;
constexpr int32_t kStoreInt = 22;

bool isStore(int32_t opcode) { return (opcode >= 22 && opcode <= 34) || (opcode >= 57 && opcode <= 61); }

} // namespace

bool Converter::prologuePass(size_t f) {
    Code& code = codes[f];
    const size_t n = input.functions.size();
    size_t i = 0;
    while (i < code.ins.size() && code.ins[i].opcode == op::CallScript &&
           static_cast<uint32_t>(code.ins[i].argument) < n &&
           input.functions[static_cast<uint32_t>(code.ins[i].argument)].argumentCount == 0)
        ++i;
    if (code.ins.size() < i + 4)
        return false;
    const Ins& mark = code.ins[i];
    const Ins& address = code.ins[i + 1];
    const Ins& value = code.ins[i + 2];
    const Ins& store = code.ins[i + 3];
    if (mark.opcode != op::PushInt || mark.argument != kPrologueMark || address.opcode != op::LoadVarPtr ||
        address.argument != 0 || value.opcode != op::PushInt || store.opcode != kStoreInt)
        return false;
    const std::string name = functionName(static_cast<int64_t>(f));
    if (static_cast<uint32_t>(value.argument) != f) {
        tally.warnings.push_back(
            {name, "prologue names index " + std::to_string(static_cast<uint32_t>(value.argument)) + ", not its own"});
        return false;
    }
    const std::vector<bool> targets = jumpTargetFlags(code);
    for (size_t k = 1; k <= i + 3; ++k) {
        if (targets[k]) {
            tally.warnings.push_back({name, "a jump into the prologue"});
            return false;
        }
    }
    prologueVar[f] = address.argument2;
    std::vector<Edit> edits{{static_cast<int32_t>(i), static_cast<int32_t>(i + 3), {}}};
    spliceCode(code, edits);
    ++tally.prologuesRemoved;
    edited.set(f);
    return true;
}

void Converter::useScans(size_t f) {
    static const int getLastItem = builtinNumber("GetLastItem");
    const Code& code = codes[f];
    bool scans = false;
    for (const Ins& ins : code.ins)
        scans = scans || (ins.opcode == op::CallBuiltin && ins.argument == getLastItem);
    if (!scans)
        return;
    const size_t n = input.functions.size();
    const SharedTree tree = treeOf(f);
    auto single = [&](int k) { return tree.nodes[static_cast<size_t>(k)].first == k; };
    auto at = [&](int k) -> const Ins& { return code.ins[static_cast<size_t>(k)]; };
    // The index of the instruction with the id; -1 for none.
    std::unordered_map<int32_t, int32_t> position;
    for (size_t k = 0; k < code.ins.size(); ++k)
        position.emplace(code.ins[k].id, static_cast<int32_t>(k));

    for (size_t l = 0; l < code.ins.size(); ++l) {
        const TreeNode& node = tree.nodes[l];
        if (!isEngineCallOf(code.ins[l], "VdOnUse") || !node.whole || node.parent != -1 || node.operands.size() != 2)
            continue;
        const int useOp = node.operands[0];
        const int varOp = node.operands[1];
        if (!single(useOp) || !single(varOp) || at(useOp).opcode != op::PushInt ||
            static_cast<uint32_t>(at(useOp).argument) >= n || at(varOp).opcode != op::LoadVarInt ||
            at(varOp).argument != 0)
            continue;
        const int32_t u = at(useOp).argument;
        const int32_t x = at(varOp).argument2;
        const int jump = node.first - 1;
        if (jump < 0 || at(jump).opcode != op::JumpIfNot || tree.nodes[static_cast<size_t>(jump)].operands.size() != 1)
            continue;
        auto target = position.find(at(jump).argument);
        if (target == position.end() || target->second <= static_cast<int32_t>(l))
            continue;
        const int test = tree.nodes[static_cast<size_t>(jump)].operands[0];
        const TreeNode& eq = tree.nodes[static_cast<size_t>(test)];
        if (at(test).opcode != op::IntEq || !eq.whole || eq.operands.size() != 2)
            continue;
        std::optional<int32_t> type;
        for (int order = 0; order < 2 && !type; ++order) {
            const int call = eq.operands[order == 0 ? 0 : 1];
            const int constant = eq.operands[order == 0 ? 1 : 0];
            const std::vector<int32_t>& callOps = tree.nodes[static_cast<size_t>(call)].operands;
            if (!isEngineCallOf(at(call), "VdThingId") || callOps.size() != 1 || !single(callOps[0]) ||
                at(callOps[0]).opcode != op::LoadVarInt || at(callOps[0]).argument != 0 ||
                at(callOps[0]).argument2 != x || !single(constant) || at(constant).opcode != op::PushInt)
                continue;
            type = at(constant).argument;
        }
        if (!type)
            continue;
        itemUseScans.push_back({f, *type, u});
    }
}

bool Converter::recordsUse(size_t use) const { return keeps(use) && state[use] == kMapCode; }

void Converter::recordItemUses() {
    // One warning per function, type and use function, however many scans repeat it.
    std::set<std::tuple<size_t, int32_t, int32_t>> warned;
    for (const ItemUseScan& scan : itemUseScans) {
        const std::string name = functionName(static_cast<int64_t>(scan.function));
        const std::string type = "type " + std::to_string(scan.type);
        const size_t u = static_cast<size_t>(scan.use);
        // The engine would call a stub for every use of such an item, and what the map's
        // function did would be lost without a word.
        if (!recordsUse(u)) {
            if (!warned.emplace(scan.function, scan.type, scan.use).second)
                continue;
            // Function 0 holds no map code; a 0 here is what a dropped routine's call leaves.
            if (u == 0) {
                tally.warnings.push_back({name, type + "'s use function is 0, no function (what a dropped "
                                                       "routine's call leaves): no use recorded"});
                continue;
            }
            const std::string what = state[u] == kDeadStub   ? "a dead stub"
                                     : state[u] == kTodoStub ? "a to-do stub"
                                     : state[u] == kGenerated ? "code the converter wrote"
                                                              : "not converted";
            tally.warnings.push_back({name, type + "'s use function " + functionName(scan.use) +
                                                " isn't converted map code (" + what + "): no use recorded"});
            continue;
        }
        auto [entry, added] = tally.itemUses.emplace(scan.type, scan.use);
        if (added)
            tally.useScans.push_back({name, type + ": " + functionName(scan.use)});
        else if (entry->second != scan.use)
            tally.warnings.push_back({name, type + "'s use function is " + functionName(entry->second) +
                                                " in one scan and " + functionName(scan.use) +
                                                " in another: the first kept"});
    }
}

bool Converter::passesCodeCheck(const Ins& ins) const {
    switch (ins.opcode) {
    case op::LoadVarInt:
    case op::LoadVarFloat:
    case op::LoadVarPtr:
    case op::LoadVarString: {
        // In GLOBAL a local is a global; a negative local index names function 0's symbol.
        int64_t symbol = ins.argument2;
        size_t owner = 1;
        if (ins.argument == 0 && symbol < 0) {
            owner = 0;
            symbol = -symbol;
        }
        return symbol >= 0 && static_cast<uint64_t>(symbol) < input.functions[owner].symbolSizes.size();
    }
    // A string or function the input lacks is in its absent form, which names none of these.
    case op::PushString:
        return static_cast<uint32_t>(ins.argument) < out.strings.size();
    case op::CallBuiltin:
        return script::isBuiltinNumber(static_cast<uint32_t>(ins.argument));
    case op::CallScript:
        // The map's functions, and the runtime functions the passes already call.
        return static_cast<uint32_t>(ins.argument) < input.functions.size() ||
               (dispatchCalled && ins.argument == dispatchIndex) || (hostCalled && ins.argument == hostIndex);
    default:
        return true;
    }
}

// The functions from which MapInitialize is reached through the calls and function values the
// converter sees; for each, the next function on the way there (MapInitialize for itself).
static std::map<size_t, size_t> reachingMapInitialize(const std::vector<std::vector<uint32_t>>& referenced, size_t init) {
    std::vector<std::vector<size_t>> callers(referenced.size());
    for (size_t f = 0; f < referenced.size(); ++f)
        for (uint32_t g : referenced[f])
            if (g < callers.size())
                callers[g].push_back(f);
    std::map<size_t, size_t> next{{init, init}};
    std::vector<size_t> work{init};
    while (!work.empty()) {
        const size_t g = work.back();
        work.pop_back();
        if (g >= callers.size())
            continue;
        for (size_t f : callers[g])
            if (f > 1 && next.emplace(f, g).second)
                work.push_back(f);
    }
    return next;
}

void Converter::mapInitializePass() {
    if (input.functions.size() < 2 || !decoded.has(1))
        return;
    Code& global = codes[1];
    const SharedTree tree = treeOf(1);
    std::optional<size_t> init = input.findFunction("MapInitialize");
    if (init && (!decoded.has(*init) || !reached.has(*init)))
        init.reset();
    // Whether MapInitialize as the map has it stays plain map script: then a statement that
    // makes it a stub is noted with its reason. It moves all the same: GLOBAL's source holds
    // only initialisers, so a statement left there would cost the map its whole script.
    const bool initConvertible =
        init && whyUnconvertible(codes[*init], treeOf(*init), 0, codes[*init].ins.size(),
                                 *init < prologueVar.size() ? prologueVar[*init] : -1)
                    .empty();
    // GLOBAL's statements that may leave it, in order: the set-up statements and the stores.
    struct Statement {
        int32_t first = 0;
        int32_t last = 0;
        bool store = false;
        std::string name;
    };
    std::vector<Statement> statements;
    for (size_t k = 0; k < global.ins.size(); ++k) {
        const Ins& ins = global.ins[k];
        const TreeNode& node = tree.nodes[k];
        if (node.parent != -1 || ins.opcode == op::Return0 || ins.opcode == op::Return)
            continue;
        const bool store = isStore(ins.opcode);
        if (!store && (!node.whole || isJump(ins.opcode))) {
            tally.warnings.push_back({"GLOBAL", "a statement that isn't an initialiser and can't be moved"});
            return;
        }
        if (store && !node.whole)
            continue;
        // A statement the code check faults (a variable, string or function that isn't there)
        // stays where the check reports it, and MapInitialize stays as sound as it was.
        const std::vector<Ins> span = nodeSpan(global, tree, static_cast<int>(k));
        if (!std::all_of(span.begin(), span.end(), [this](const Ins& i) { return passesCodeCheck(i); }))
            continue;
        std::string name;
        if (ins.opcode == op::CallScript)
            name = functionName(ins.argument);
        else if (std::optional<std::string_view> opName = script::opcodeName(static_cast<uint32_t>(ins.opcode)))
            name = std::string(*opName);
        statements.push_back({node.first, static_cast<int32_t>(k), store, std::move(name)});
    }
    const auto firstSetUp =
        std::find_if(statements.begin(), statements.end(), [](const Statement& s) { return !s.store; });
    if (firstSetUp == statements.end())
        return;
    if (!init) {
        tally.warnings.push_back({"GLOBAL", "set-up calls but no MapInitialize to move them to"});
        return;
    }

    // How a statement reaches MapInitialize, empty when it doesn't: moved to MapInitialize's
    // start it would make MapInitialize call itself (or hand itself on, to a timer say).
    const std::map<size_t, size_t> toInit = reachingMapInitialize(referenced, *init);
    auto reachesInit = [&](const Statement& s) -> std::string {
        for (int32_t k = s.first; k <= s.last; ++k) {
            const Ins& ins = global.ins[static_cast<size_t>(k)];
            const bool names = ins.opcode == op::CallScript ||
                               (ins.opcode == op::PushInt && ins.argument >= 0 && handsFunctionValue(global, tree, k));
            auto found = names ? toInit.find(static_cast<uint32_t>(ins.argument)) : toInit.end();
            if (found == toInit.end())
                continue;
            if (found->first == *init)
                return ins.opcode == op::CallScript ? "calls MapInitialize" : "hands MapInitialize on as a value";
            // The way there: each function calls the next or hands it on as a value.
            std::string way;
            for (size_t f = found->first; f != *init; f = toInit.at(f))
                way += functionName(static_cast<int64_t>(f)) + " -> ";
            return "reaches MapInitialize (" + way + "MapInitialize)";
        }
        return {};
    };
    auto whyCostly = [&](const Statement& s) {
        return whyUnconvertible(global, tree, static_cast<size_t>(s.first), static_cast<size_t>(s.last) + 1, -1);
    };

    std::vector<std::string> costly; // the statements that make MapInitialize a stub, each with its reason
    std::vector<std::string> selfCalls; // those that would make MapInitialize call itself
    for (auto s = firstSetUp; s != statements.end(); ++s) {
        if (s->store)
            continue;
        if (std::string how = reachesInit(*s); !how.empty())
            selfCalls.push_back(s->name + " " + how);
        else if (std::string why = initConvertible ? whyCostly(*s) : ""; !why.empty())
            costly.push_back(s->name + " makes MapInitialize a stub (" + why +
                             "): it can't stay in GLOBAL, whose source holds only initialisers");
    }
    for (const std::string& statement : costly)
        tally.warnings.push_back({"GLOBAL", "set-up call " + statement});
    for (const std::string& statement : selfCalls)
        tally.warnings.push_back({"GLOBAL", "set-up call " + statement + ": moved to MapInitialize's start it would "
                                                                        "make MapInitialize call itself, so "
                                                                        "MapInitialize is left a to-do stub"});
    if (!selfCalls.empty())
        todoReasons[*init] = "GLOBAL's set-up call " + selfCalls.front() +
                             ": moved to its start, the call would make MapInitialize call itself";
    // The stores after the first set-up statement move with the set-up, as assignments in their
    // order, so that every call sees the globals as the original's did. When MapInitialize is a
    // stub the calls don't run at all, and the stores stay initialisers.
    const bool initStub = !initConvertible || !costly.empty() || !selfCalls.empty();

    std::vector<Ins> moved;
    std::vector<Edit> edits;
    std::string names;
    size_t storesMoved = 0;
    for (auto s = firstSetUp; s != statements.end(); ++s) {
        if (s->store) {
            if (initStub)
                continue;
            // A store that would cost MapInitialize its code, or make it call itself, stays the
            // initialiser it was.
            const std::string how = reachesInit(*s);
            const std::string why = how.empty() ? whyCostly(*s) : "";
            if (!how.empty() || !why.empty()) {
                tally.warnings.push_back({"GLOBAL", "a store after a set-up call stays an initialiser, before the "
                                                    "set-up: moved to MapInitialize it " +
                                                        (how.empty() ? "would make it a stub (" + why + ")" : how)});
                continue;
            }
            ++storesMoved;
        } else {
            names += (names.empty() ? "" : ", ") + s->name;
        }
        const std::vector<Ins> span = nodeSpan(global, tree, s->last);
        moved.insert(moved.end(), span.begin(), span.end());
        edits.push_back({s->first, s->last, {}});
    }
    spliceCode(global, edits);
    Code& target = codes[*init];
    for (Ins& ins : moved) {
        // An index of 0 or more with the global flag clear names a variable of the function that
        // holds the instruction: in GLOBAL that is a global, so it keeps naming it as one.
        if (ins.opcode >= op::LoadVarInt && ins.opcode <= 3 && ins.argument == 0 && ins.argument2 >= 0)
            ins.argument = 1;
        ins.id = target.make(ins.opcode).id;
    }
    // Inserted in front without a splice: jumps to the old first instruction keep aiming at it,
    // so a loop back to the start doesn't run the set-up again.
    target.ins.insert(target.ins.begin(), moved.begin(), moved.end());
    edited.set(*init);
    edited.set(1);
    std::string what = "set-up calls moved to MapInitialize's start, after the initialisers: " + names;
    if (storesMoved > 0)
        what += "; with them the " + (storesMoved == 1 ? std::string("store") : std::to_string(storesMoved) + " stores") +
                " after the first, as assignments in their order";
    tally.warnings.push_back({"GLOBAL", std::move(what)});
}

} // namespace vd
