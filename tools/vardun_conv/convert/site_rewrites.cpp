// The rows of the rules' sites.tsv: named call sites of named functions rewritten by kind.
#include <string>

#include "formats/data/text_routines.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace script = nox::script;

namespace {

// Opcode that ends the CompareStore rewrite in sitePass, after the variable's pointer and the
// value have been pushed.
constexpr int32_t kStoreInt = 22;

// Builtin numbers looked up by name. remove holds the number of Delete, since delete is a C++
// keyword and can't name a field.
struct SiteBuiltins {
    int getHost = builtinNumber("GetHost");
    int getCaller = builtinNumber("GetCaller");
    int getObjectX = builtinNumber("GetObjectX");
    int getObjectY = builtinNumber("GetObjectY");
    int remove = builtinNumber("Delete");
    int getTrigger = builtinNumber("GetTrigger");
};

// The lookups run once, at the first call, and later calls share the result.
const SiteBuiltins& siteBuiltins() {
    static const SiteBuiltins numbers;
    return numbers;
}

// The label under which a row's sites are recorded.
std::string rowLabel(const Converter& converter, const SiteRule& row) {
    // siteWarnings finds a row's records by this text as a prefix, so sitePass and siteWarnings
    // must build it the same way. The closing colon keeps one name from matching a longer one:
    // "dropCreate Orc:" isn't a prefix of "dropCreate OrcLord: 2 sites".
    switch (row.kind) {
    case SiteKind::DeathSelf: return "deathSelf:";
    case SiteKind::DropCreate: return "dropCreate " + row.routine + ":";
    case SiteKind::BranchArg: return "branchArg " + row.routine + ":";
    case SiteKind::StringArg: return "stringArg " + row.routine + " \"" + row.mapText + "\":";
    case SiteKind::CompareStore: return "compareStore g" + std::to_string(row.number) + ":";
    case SiteKind::HostOther:
    case SiteKind::HostUser: return converter.siteLabel(row);
    }
    return {};
}

} // namespace

// A row holds for the map it names, upper and lower case being equal, or for any map when it says
// "*".
bool Converter::siteRuleApplies(const SiteRule& row) const {
    return row.map == "*" || nox::things::equalsNoCase(row.map, context.mapName);
}

// A HostUser row with routine A and extra B gives "hostUser A B:", and a HostOther row without
// extra gives "hostOther:". For other kinds use rowLabel, which calls this one for the two host
// kinds.
std::string Converter::siteLabel(const SiteRule& row) const {
    std::string label = row.kind == SiteKind::HostUser ? "hostUser " + row.routine : "hostOther";
    if (!row.extra.empty())
        label += " " + row.extra;
    return label + ":";
}

// Decides whether the row applies at instruction k and changes nothing. tree.nodes runs parallel
// to code.ins. A node's operands stand in the order they were pushed, so a script function's
// parameter 0 is the last operand.
bool Converter::isSiteOf(const SiteRule& row, const Code& code, const Tree& tree, int k) const {
    const SiteBuiltins& b = siteBuiltins();
    const Ins& ins = code.ins[static_cast<size_t>(k)];
    const TreeNode& node = tree.nodes[static_cast<size_t>(k)];
    // Gives null for anything but a PushString whose number lies in out.strings; the unsigned cast
    // turns negative numbers away as well. The pointer mustn't be kept across an internString
    // call, which may grow that table.
    auto stringAt = [&](int i) -> const std::string* {
        const Ins& push = code.ins[static_cast<size_t>(i)];
        if (push.opcode != op::PushString || static_cast<uint32_t>(push.argument) >= out.strings.size())
            return nullptr;
        return &out.strings[static_cast<uint32_t>(push.argument)];
    };
    switch (row.kind) {
    case SiteKind::StringArg: {
        if (!isCallOf(ins, row.routine))
            return false;
        // For a call with three arguments, row.number 0 picks operands[2], the last one pushed.
        // Testing row.number >= w first keeps w - 1 - row.number from wrapping below zero. The
        // text has to match exactly, case included.
        const size_t w = node.operands.size();
        if (!node.whole || w != input.functions[static_cast<uint32_t>(ins.argument)].argumentCount || row.number >= w)
            return false;
        const int operand = node.operands[w - 1 - row.number];
        const std::string* text = stringAt(operand);
        return text && isOwnExpression(tree, operand) && *text == row.mapText;
    }
    case SiteKind::HostOther:
    case SiteKind::HostUser: {
        if (ins.opcode != op::CallBuiltin || ins.argument != b.getHost)
            return false;
        if (row.kind == SiteKind::HostUser && !input.findFunction(row.routine))
            return false;
        // Without extra, any GetHost call that got this far matches. With extra, the call that
        // directly takes the host as its operand must be the named one, so a host whose value goes
        // unused doesn't match.
        if (row.extra.empty())
            return true;
        if (node.parent < 0)
            return false;
        const Ins& user = code.ins[static_cast<size_t>(node.parent)];
        if (isCallOf(user, row.extra))
            return true;
        // extra may name a builtin instead of a script function, but a builtin numbered above 210
        // doesn't match.
        const std::optional<uint32_t> within = script::findBuiltin(row.extra);
        return within && *within <= 210 && user.opcode == op::CallBuiltin &&
               user.argument == static_cast<int32_t>(*within);
    }
    case SiteKind::DropCreate: {
        // A parent of -1 means the created object isn't used, so the call can go without leaving
        // another instruction short of a value. The type name is the first parameter and therefore
        // operands[2].
        if (!isCallOf(ins, "CreateObjectAt") || node.parent != -1 || node.operands.size() != 3)
            return false;
        const std::string* type = stringAt(node.operands[2]);
        return type && *type == row.routine;
    }
    case SiteKind::DeathSelf: {
        if (ins.opcode != op::CallBuiltin || node.operands.size() != 1 || !isOwnExpression(tree, node.operands[0]))
            return false;
        // The object has to be given as the constant -2 or as a GetTrigger call; one read from a
        // variable doesn't match.
        const Ins& who = code.ins[static_cast<size_t>(node.operands[0])];
        if (!(who.opcode == op::PushInt && who.argument == -2) &&
            !(who.opcode == op::CallBuiltin && who.argument == b.getTrigger))
            return false;
        // A coordinate may stand inside a larger expression because its replacement yields a value
        // again. Delete is replaced by nothing, so it has to be a statement of its own.
        return ins.argument == b.getObjectX || ins.argument == b.getObjectY ||
               (ins.argument == b.remove && node.parent == -1);
    }
    // CompareStore sites are recognized by sitePass's own callback, not here, so this answer says
    // nothing about whether the function has one.
    case SiteKind::BranchArg:
    case SiteKind::CompareStore:
        return false;
    }
    return false;
}

size_t Converter::sitePass(size_t function, const SiteRule& row) {
    const SiteBuiltins& b = siteBuiltins();
    const std::string name = functionName(static_cast<int64_t>(function));
    const std::string label = rowLabel(*this, row);
    Code& code = codes[function];
    size_t count = 0;
    // count is captured by reference, so this has to be called after the rewriting; a count of
    // zero leaves no note, and siteWarnings relies on that.
    auto record = [&] {
        if (count > 0)
            tally.siteRewrites.push_back({name, label + " " + std::to_string(count) + " sites"});
    };
    // Builds the instructions for an engine call that returns a value: the name, the integers,
    // then the builtin. The uses below pass four integers, which makes five arguments with the
    // name.
    auto engineCall = [&](Code& c, const std::string& callName, std::vector<int32_t> values) {
        std::vector<Ins> result{c.make(op::PushString, internString(callName))};
        for (int32_t value : values)
            result.push_back(c.make(op::PushInt, value));
        result.push_back(c.make(op::CallBuiltin, static_cast<int32_t>(script::luauCallReturnNumber)));
        return result;
    };

    switch (row.kind) {
    case SiteKind::BranchArg:
        return 0; // applied by the language pass
    case SiteKind::StringArg: {
        // One tree serves the whole loop because just a string number changes; no instruction is
        // added, removed or moved.
        const SharedTree tree = treeOf(function);
        for (size_t k = 0; k < code.ins.size(); ++k) {
            if (!isSiteOf(row, code, tree, static_cast<int>(k)))
                continue;
            const TreeNode& node = tree.nodes[k];
            const int operand = node.operands[node.operands.size() - 1 - row.number];
            code.ins[static_cast<size_t>(operand)].argument = internString(row.newText);
            ++count;
        }
        if (count > 0) {
            // This kind changes the operand directly instead of going through rewrite, so it marks
            // the function as edited itself.
            edited.set(function);
            record();
            tally.slipsFixed.push_back({name, row.routine + "'s parameter " + std::to_string(row.number) + " \"" +
                                                  row.mapText + "\" made \"" + row.newText + "\" (" +
                                                  std::to_string(count) + " sites; rules/sites.tsv)"});
        }
        return count;
    }
    case SiteKind::CompareStore: {
        const int32_t n = static_cast<int32_t>(row.number);
        std::string values;
        const FunctionView v = view(function);
        // Matches a statement such as g7 == 3 whose result goes unused. values collects the
        // constants of the matched sites, so stores of 3 and 5 are reported as "3, 5".
        count = rewrite(function, [&](Code& c, const Tree& tree, int k) -> std::optional<std::vector<Ins>> {
            const TreeNode& node = tree.nodes[static_cast<size_t>(k)];
            if (c.ins[static_cast<size_t>(k)].opcode != op::IntEq || node.parent != -1 || node.operands.size() != 2)
                return std::nullopt;
            // The global has to be the left operand and the constant the right one; 3 == g7 isn't
            // matched. In the load, argument 1 selects the globals and argument2 is the variable's
            // number.
            const int a = node.operands[0];
            const int p = node.operands[1];
            const Ins& load = c.ins[static_cast<size_t>(a)];
            const Ins& push = c.ins[static_cast<size_t>(p)];
            if (!isOwnExpression(tree, a) || !isOwnExpression(tree, p) || load.opcode != op::LoadVarInt || load.argument != 1 ||
                load.argument2 != n || push.opcode != op::PushInt)
                return std::nullopt;
            // A global of several words loads as three values; only a one-word global is a
            // plain int to store into.
            if (v.variableSize(load) != 1)
                return std::nullopt;
            if (!values.empty())
                values += ", ";
            values += std::to_string(push.argument);
            // LoadVarInt 1 7, PushInt 3, IntEq becomes LoadVarPtr 1 7, PushInt 3 and the store,
            // which needs the pointer below the value.
            return std::vector<Ins>{c.make(op::LoadVarPtr, 1, n), push, c.make(kStoreInt, 0, 0)};
        });
        if (count > 0) {
            record();
            const std::string g = "g" + std::to_string(row.number);
            tally.slipsFixed.push_back({name, g + " == " + values + " (a comparison, its value unused) made the store " +
                                                  g + " = " + values + " (rules/sites.tsv)"});
        }
        return count;
    }
    case SiteKind::HostOther:
    case SiteKind::HostUser: {
        int32_t useFunction = -1;
        if (row.kind == SiteKind::HostUser) {
            // isSiteOf would match nothing without this function, so its absence gets a warning of
            // its own and the pass ends.
            std::optional<size_t> found = input.findFunction(row.routine);
            if (!found) {
                tally.warnings.push_back(
                    {name, "hostUser: the map has no function " + row.routine + " (rules/sites.tsv)"});
                return 0;
            }
            useFunction = static_cast<int32_t>(*found);
        }
        count = rewrite(function, [&](Code& c, const Tree& tree, int k) -> std::optional<std::vector<Ins>> {
            if (!isSiteOf(row, c, tree, k))
                return std::nullopt;
            // One builtin call takes the place of another, and the instruction that used the host
            // now uses the caller.
            if (row.kind == SiteKind::HostOther)
                return std::vector<Ins>{c.make(op::CallBuiltin, b.getCaller)};
            // The first integer is the routine's index among the input's functions, and the three
            // zeros fill the remaining arguments.
            return engineCall(c, "VdUserOf", {useFunction, 0, 0, 0});
        });
        record();
        return count;
    }
    case SiteKind::DeathSelf:
    case SiteKind::DropCreate: {
        count = rewrite(function, [&](Code& c, const Tree& tree, int k) -> std::optional<std::vector<Ins>> {
            if (!isSiteOf(row, c, tree, k))
                return std::nullopt;
            const Ins& ins = c.ins[static_cast<size_t>(k)];
            const TreeNode& node = tree.nodes[static_cast<size_t>(k)];
            if (row.kind == SiteKind::DropCreate) {
                // The creation goes; what its other arguments do stays, their values unused.
                std::vector<Ins> kept;
                // Operands are visited in push order, so the effects that stay keep their order.
                // If none of them acts, the list is empty and the statement disappears.
                for (int32_t operand : node.operands) {
                    const int32_t from = tree.nodes[static_cast<size_t>(operand)].first;
                    if (spanEffects(c, from, operand).acts) {
                        std::vector<Ins> span = nodeSpan(c, tree, operand);
                        kept.insert(kept.end(), span.begin(), span.end());
                    }
                }
                return kept;
            }
            // The object argument goes together with the call; the engine function gets four zeros
            // instead.
            if (ins.argument == b.getObjectX || ins.argument == b.getObjectY)
                return engineCall(c, ins.argument == b.getObjectX ? "VdDeathX" : "VdDeathY", {0, 0, 0, 0});
            return std::vector<Ins>{}; // a Delete of the creature that died, as a statement
        });
        record();
        return count;
    }
    }
    return count;
}

// Warns about rows that apply to this map but changed nothing. It reads siteTaken and the notes in
// tally.siteRewrites, so it has to run after the passes that fill them.
void Converter::siteWarnings() {
    for (const SiteRule& row : rules.sites) {
        if (!siteRuleApplies(row))
            continue;
        const std::string label = rowLabel(*this, row);
        // The row's position in rules.sites is its index into siteTaken. This needs row to be a
        // reference into that vector; a copy would have an unrelated address.
        const size_t r = static_cast<size_t>(&row - rules.sites.data());
        bool found = r < siteTaken.size() && siteTaken[r];
        for (const Note& note : tally.siteRewrites)
            if (note.function == row.function && note.what.compare(0, label.size(), label) == 0) {
                found = true;
                break;
            }
        // A CompareStore row that matches nothing is passed over without a warning.
        if (found || row.kind == SiteKind::CompareStore)
            continue;
        // Rows for any map, and BranchArg rows, are reported just when the function exists, is
        // kept and languages are being merged. A row that names this map is reported even if its
        // function is missing.
        if (row.map == "*" || row.kind == SiteKind::BranchArg) {
            std::optional<size_t> f = input.findFunction(row.function);
            if (!f || !keeps(*f) || !mergeLanguages)
                continue;
        }
        tally.warnings.push_back({row.function, "a rules/sites.tsv rewrite found nothing to rewrite (no such function, "
                                                "unreachable, or no site)"});
    }
}

} // namespace vd
