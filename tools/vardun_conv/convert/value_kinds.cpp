// The kinds of the values the converter hands on or puts in place of one: the survey of what
// each routine's result and arguments are used as, the kinds a routine's own code declares, and
// the default that stands where a value is given up (a stub's result, a dropped call's used
// value), so that the code the converter writes types as its uses need.
#include <algorithm>

#include <exception>

#include "formats/script/decompile/decompiler.h"
#include "formats/script/opcodes.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace script = nox::script;

namespace {

// The kind a set of kind bits settles on: float or string when they name that alone, else int
// (numbers and objects take the int default alike).
uint8_t settled(uint8_t bits) {
    bits &= kKindInt | kKindFloat | kKindString;
    return bits == kKindFloat || bits == kKindString ? bits : 0;
}

} // namespace

namespace {

// An object is a kind of its own here (kKindObject): its default is the int one, and no
// variable of the converter's own holds one.
constexpr uint8_t kKindObject = 8;

uint8_t kindOfType(uint8_t type) {
    switch (type) {
    case script::typeFloat: return kKindFloat;
    case script::typeString: return kKindString;
    case script::typeObject: return kKindObject;
    default: return kKindInt;
    }
}

} // namespace

const DeclaredKinds& Converter::declaredKinds(size_t function) {
    if (declared.size() != input.functions.size()) {
        // The types the map's source gave its functions, as the decompiler reads them from the
        // script as read: the passes change a text's variable into a text id's, and stubs and
        // wrappers keep only their functions' shapes. A script the decompiler can't type
        // declares nothing, and the uses decide.
        declared.assign(input.functions.size(), {});
        // A function's arguments are its first symbols: a count past them names none.
        for (size_t f = 0; f < input.functions.size(); ++f) {
            const script::Function& function = input.functions[f];
            declared[f].parameters.assign(std::min<size_t>(function.argumentCount, function.symbolSizes.size()), 0);
        }
        const script::DecompileOptions options;
        script::Decompiler decompiler(input, options);
        try {
            decompiler.validate();
        } catch (const std::exception&) {
            // The types stand when only the string order failed; otherwise there are none.
        }
        const size_t n = input.functions.size();
        if (decompiler.resultTypes.size() == n && decompiler.localTypes.size() == n) {
            for (size_t f = 2; f < n; ++f) {
                if (input.functions[f].resultFlag != 0)
                    declared[f].result = kindOfType(decompiler.resultTypes[f]);
                const std::vector<uint8_t>& locals = decompiler.localTypes[f];
                for (size_t p = 0; p < declared[f].parameters.size() && p < locals.size(); ++p)
                    declared[f].parameters[p] = kindOfType(locals[p]);
                for (uint8_t type : locals)
                    declared[f].locals.push_back(kindOfType(type));
            }
            for (uint8_t type : decompiler.globalTypes)
                declaredGlobals.push_back(kindOfType(type));
        }
    }
    return declared[function];
}

uint8_t Converter::useKind(size_t function, const Code& code, const Tree& tree, int k, UseSite* deferred) {
    const TreeNode& node = tree.nodes[static_cast<size_t>(k)];
    if (node.parent < 0)
        return 0;
    const Ins& consumer = code.ins[static_cast<size_t>(node.parent)];
    const std::vector<int32_t>& operands = tree.nodes[static_cast<size_t>(node.parent)].operands;
    const auto position = std::find(operands.begin(), operands.end(), k);
    const size_t j = static_cast<size_t>(position - operands.begin());
    UseSite site;
    switch (consumer.opcode) {
    case 8: case 10: case 12: case 14: case 23: case 36: case 41: case 44: case 47: case 50: case 53: case 65:
        return kKindFloat;
    case 24: case 37: case 42: case 45: case 48: case 51: case 54: case 73:
        return kKindString;
    case op::Return0:
    case op::Return:
        // The value the function returns: the kind its source declared its result of.
        if (function >= input.functions.size())
            return 0;
        site = {static_cast<uint32_t>(function), UseSite::kResult};
        break;
    case op::CallBuiltin:
        if (isKnownBuiltin(consumer.argument) && position != operands.end()) {
            const script::Builtin& builtin = script::builtin(static_cast<uint32_t>(consumer.argument));
            if (j < builtin.argumentTypes.size() && !isUncheckedArgument(builtin, j)) {
                const uint8_t type = builtin.argumentTypes[j];
                return type == script::typeFloat ? kKindFloat : type == script::typeString ? kKindString : 0;
            }
        }
        return 0;
    case op::CallScript: {
        // A map function's parameter, of the kind its source declared. Arguments are pushed
        // from the last to the first.
        const uint32_t d = static_cast<uint32_t>(consumer.argument);
        if (d >= input.functions.size() || position == operands.end() ||
            operands.size() != input.functions[d].argumentCount)
            return 0;
        site = {d, static_cast<uint32_t>(operands.size() - 1 - j)};
        break;
    }
    default:
        return 0;
    }
    if (deferred) {
        *deferred = site;
        return 0;
    }
    return useSiteKind(site);
}

uint8_t Converter::useSiteKind(const UseSite& site) {
    const DeclaredKinds& kinds = declaredKinds(site.function);
    if (site.parameter == UseSite::kResult)
        return settled(kinds.result);
    if (site.parameter >= kinds.parameters.size())
        return 0;
    if (kinds.parameters[site.parameter] != 0)
        return settled(kinds.parameters[site.parameter]);
    // A parameter whose kind the source doesn't tell takes the kind of the values given there.
    auto given = argumentKinds.find({site.function, site.parameter});
    return given == argumentKinds.end() ? 0 : settled(given->second);
}

uint8_t Converter::defaultKind(size_t function, uint8_t used) {
    const uint8_t own = declaredKinds(function).result;
    return own != 0 ? settled(own) : settled(used);
}

uint8_t Converter::resultDefaultKind(size_t function) {
    auto used = resultKinds.find(static_cast<int32_t>(function));
    uint8_t bits = used == resultKinds.end() ? 0 : used->second;
    if (auto uses = resultUses.find(static_cast<int32_t>(function)); uses != resultUses.end())
        for (const UseSite& site : uses->second)
            bits |= useSiteKind(site);
    return defaultKind(function, bits);
}

uint8_t Converter::givenKind(size_t function, const Code& code, int k) {
    const Ins& ins = code.ins[static_cast<size_t>(k)];
    if (function < textIdIns.size() && textIdIns[function].count(ins.id))
        return kKindInt;
    if (const uint8_t kind = valueKind(code, k))
        return kind;
    switch (ins.opcode) {
    case op::PushInt:
        return kKindInt;
    case op::CallScript:
        if (static_cast<uint32_t>(ins.argument) < input.functions.size())
            return declaredKinds(static_cast<uint32_t>(ins.argument)).result;
        return 0;
    case op::LoadVarInt: {
        // A number or a text loaded alike: the variable's declared kind tells which.
        if (ins.argument2 < 0)
            return 0;
        const size_t v = static_cast<size_t>(ins.argument2);
        if (ins.argument != 0) {
            declaredKinds(function);
            return v < declaredGlobals.size() ? declaredGlobals[v] : 0;
        }
        const std::vector<uint8_t>& locals = declaredKinds(function).locals;
        return v < locals.size() ? locals[v] : 0;
    }
    default:
        // The int operators and every comparison give ints (valueKind has told the float ones).
        if ((ins.opcode >= op::IntAdd && ins.opcode <= 18) || (ins.opcode >= op::IntEq && ins.opcode <= 56) ||
            (ins.opcode >= 62 && ins.opcode <= 64))
            return kKindInt;
        return 0;
    }
}

Ins Converter::defaultValue(Code& code, uint8_t kind) {
    if (kind == kKindString)
        return code.make(op::PushString, internString(""));
    if (kind == kKindFloat)
        return code.make(op::PushFloat, 0);
    return code.make(op::PushInt, 0);
}

void Converter::surveyFunctionKinds(size_t function) {
    const Code& code = codes[function];
    const SharedTree tree = treeOf(function);
    const size_t n = input.functions.size();
    for (size_t k = 0; k < code.ins.size(); ++k) {
        const Ins& ins = code.ins[k];
        const TreeNode& node = tree.nodes[k];
        if (ins.opcode != op::CallScript || static_cast<uint32_t>(ins.argument) >= n || !node.whole)
            continue;
        const uint32_t c = static_cast<uint32_t>(ins.argument);
        const script::Function& callee = input.functions[c];
        if (node.operands.size() != callee.argumentCount)
            continue;
        for (size_t a = 0; a < node.operands.size(); ++a)
            argumentKinds[{c, a}] |= valueKind(code, node.operands[node.operands.size() - 1 - a]);
        const LibraryRule* row = libraryRule(c);
        if (row && row->kind == LibraryKind::Call)
            ++tally.luauCalls[callee.name];
        if (node.parent < 0 || callee.resultFlag == 0)
            continue;
        // A use that a declared kind decides is looked at only where a default is made.
        UseSite site;
        resultKinds[static_cast<int32_t>(c)] |= useKind(function, code, tree, static_cast<int>(k), &site);
        if (site.function != UseSite::kNone)
            resultUses[static_cast<int32_t>(c)].push_back(site);
    }
}

void Converter::surveyValueKinds() {
    const size_t n = input.functions.size();
    for (size_t f = 1; f < n; ++f) {
        if (!decoded.has(f))
            continue;
        if (f > 1) {
            const LibraryRule* row = libraryRule(f);
            if (!reached.has(f) || profileOf[f] >= 1 || (row && row->kind != LibraryKind::Keep))
                continue;
        }
        surveyFunctionKinds(f);
    }
}

} // namespace vd
