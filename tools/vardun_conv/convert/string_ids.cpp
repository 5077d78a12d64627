// Quest keys that name a renamed map, and string constants handed to a builtin's int parameter.
#include <set>
#include <string>

#include "formats/script/builtins.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace script = nox::script;

namespace {

// The five numbers are looked up by name once, at the first call.
const std::set<int32_t>& questBuiltins() {
    static const std::set<int32_t> numbers{
        builtinNumber("SetQuestStatus"), builtinNumber("SetQuestStatusFloat"), builtinNumber("GetQuestStatus"),
        builtinNumber("GetQuestStatusFloat"), builtinNumber("ResetQuestStatus")};
    return numbers;
}

} // namespace

// Replaces the map name in literal quest keys: if a rule renames map Old to New, "Old:Intro"
// becomes "New:Intro". Keys built at run time aren't touched, as the operand must be a PushString.
size_t Converter::questNamePass(size_t function) {
    Code& code = codes[function];
    const SharedTree tree = treeOf(function);
    size_t changed = 0;
    for (size_t k = 0; k < code.ins.size(); ++k) {
        const Ins& ins = code.ins[k];
        const TreeNode& node = tree.nodes[k];
        if (ins.opcode != op::CallBuiltin || !questBuiltins().count(ins.argument) || !node.whole ||
            node.operands.empty())
            continue;
        // The key is the last argument of these builtins; the check for empty operands above makes
        // back() valid.
        Ins& key = code.ins[static_cast<size_t>(node.operands.back())];
        if (key.opcode != op::PushString || static_cast<uint32_t>(key.argument) >= out.strings.size())
            continue;
        // Taken as a copy because internString may grow out.strings and move its elements.
        const std::string text = out.strings[static_cast<uint32_t>(key.argument)];
        const size_t colon = text.find(':');
        if (colon == std::string::npos)
            continue;
        const MapRule* row = rules.findMap(std::string_view(text).substr(0, colon));
        if (!row || row->output == row->source)
            continue;
        // substr(colon) keeps the colon and what follows it, further colons included.
        key.argument = internString(row->output + text.substr(colon));
        ++changed;
    }
    if (changed) {
        edited.set(function);
        tally.questNames += changed;
    }
    return changed;
}

// Returns a callback for rewrite that captures this, so the converter must outlive it. A matching
// string push is wrapped in an engine call whose result becomes the integer argument.
RewriteCallback Converter::stringIdPass() {
    return [this](Code& code, const Tree& tree, int k) -> std::optional<std::vector<Ins>> {
        const Ins& ins = code.ins[static_cast<size_t>(k)];
        const int parent = tree.nodes[static_cast<size_t>(k)].parent;
        if (ins.opcode != op::PushString || parent < 0)
            return std::nullopt;
        const Ins& call = code.ins[static_cast<size_t>(parent)];
        // The range is checked before script::builtin is asked for the number.
        if (call.opcode != op::CallBuiltin || call.argument < 0 || call.argument >= static_cast<int32_t>(script::gameBuiltinCount))
            return std::nullopt;
        const script::Builtin& builtin = script::builtin(static_cast<uint32_t>(call.argument));
        const std::vector<int32_t>& ops = tree.nodes[static_cast<size_t>(parent)].operands;
        // A builtin's operands stand in argument order, so the position of k among them selects
        // its declared type.
        for (size_t j = 0; j < ops.size() && j < builtin.argumentTypes.size(); ++j) {
            if (ops[j] != k)
                continue;
            if (builtin.argumentTypes[j] != script::typeInt)
                return std::nullopt;
            // out is a local list here and hides the converter's out. The original push follows
            // the name "VdStringId", and three zeros complete the five arguments.
            std::vector<Ins> out{code.make(op::PushString, internString("VdStringId")), ins};
            for (int zero = 0; zero < 3; ++zero)
                out.push_back(code.make(op::PushInt, 0));
            out.push_back(code.make(op::CallBuiltin, static_cast<int32_t>(script::luauCallReturnNumber)));
            return out;
        }
        return std::nullopt;
    };
}

} // namespace vd
