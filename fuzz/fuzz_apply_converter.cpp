// A converter run over any script that reads, with fixed rules: no exception, every function
// that passed the code check before, or that the converter wrote (its stubs and runtime
// functions), passes it after, and the uses table names only functions that stayed map code.
// Only the converter's own code names its functions and their strings: VdStub's texts only
// VdStub (unless the input has them), VdStub only the stubs, VdDispatch0 and VdHost no more
// often than the converter rewrote a dispatcher's call or a GetHost, and no function value any
// of them.
// The rules give the routines of the seeds in fuzz/corpus/fuzz_apply_converter their rows
// (identity, keep, drop, dispatch, memory, the engine's item-use and thing-id calls);
// UOperatorLoadFunction has an identity row for every other input length.
#include "formats/script/opcodes.h"
#include "tools/vardun_conv/convert/converter_frame.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

vd::Rules makeRules(bool loadFunctionRow) {
    vd::Rules r;
    r.libraryNames = {"A", "B", "C", "D", "E", "Ident", "Ident2", "Kept", "Dropped", "Dispatcher", "OnUse",
                      "ThingId", "Mem", "Lib"};
    auto add = [&](const char* name, vd::LibraryKind kind, const char* target = "", std::vector<int> values = {}) {
        vd::LibraryRule row;
        row.name = name;
        row.kind = kind;
        row.target = target;
        row.values = std::move(values);
        r.library.push_back(row);
    };
    add("A", vd::LibraryKind::Call, "VdA", {1});
    add("B", vd::LibraryKind::Drop);
    add("C", vd::LibraryKind::Dispatch);
    add("D", vd::LibraryKind::Keep);
    add("E", vd::LibraryKind::Memory);
    add("Ident", vd::LibraryKind::Identity);
    add("Ident2", vd::LibraryKind::Identity);
    add("Kept", vd::LibraryKind::Keep);
    add("Dropped", vd::LibraryKind::Drop);
    add("Dispatcher", vd::LibraryKind::Dispatch);
    add("OnUse", vd::LibraryKind::Call, "VdOnUse");
    add("ThingId", vd::LibraryKind::Call, "VdThingId");
    add("Mem", vd::LibraryKind::Memory);
    if (loadFunctionRow) {
        r.libraryNames.insert("UOperatorLoadFunction");
        add("UOperatorLoadFunction", vd::LibraryKind::Identity);
    }
    return r;
}

void checkOwnNames(const nox::script::ScriptFile& script, const vd::ScriptConversion& conversion) {
    const nox::script::ScriptFile& out = conversion.script;
    const size_t n = script.functions.size();
    const auto has = [&](const std::string& text) {
        return std::find(script.strings.begin(), script.strings.end(), text) != script.strings.end();
    };
    const bool ownTexts = has("VdDead") || has("VdTodo");
    const auto appended = [&](uint32_t index, const char* name) {
        return index >= n && index < out.functions.size() && out.functions[index].name == name;
    };
    uint64_t dispatchCalls = 0, hostCalls = 0;
    for (size_t f = 0; f < out.functions.size(); ++f) {
        std::string error;
        const std::optional<vd::Code> code = vd::decodeCode(out.functions[f], error);
        if (!code)
            continue;
        const vd::Tree tree = vd::buildTree(*code, vd::scriptFunctionView(out, f));
        const bool stub = conversion.tally.stubNames.count(static_cast<int32_t>(f)) != 0;
        for (size_t k = 0; k < code->ins.size(); ++k) {
            const vd::Ins& ins = code->ins[k];
            const auto operand = static_cast<uint32_t>(ins.argument);
            if (ins.opcode == vd::op::PushString && operand < out.strings.size() && !ownTexts && f != n &&
                (out.strings[operand] == "VdDead" || out.strings[operand] == "VdTodo"))
                std::abort();
            if (ins.opcode == vd::op::CallScript) {
                if (operand == n && !stub)
                    std::abort();
                dispatchCalls += appended(operand, "VdDispatch0");
                hostCalls += appended(operand, "VdHost");
            }
            if (ins.opcode != vd::op::CallBuiltin || !vd::isKnownBuiltin(ins.argument))
                continue;
            const nox::script::Builtin& builtin = nox::script::builtin(operand);
            const std::vector<int32_t>& operands = tree.nodes[k].operands;
            for (size_t j = 0; j < operands.size() && j < builtin.argumentTypes.size(); ++j) {
                const vd::Ins& value = code->ins[static_cast<size_t>(operands[j])];
                if (builtin.argumentTypes[j] == nox::script::typeFunction && value.opcode == vd::op::PushInt &&
                    static_cast<uint32_t>(value.argument) >= n &&
                    static_cast<uint32_t>(value.argument) < out.functions.size())
                    std::abort();
            }
        }
    }
    if (dispatchCalls > conversion.tally.dispatch || hostCalls > conversion.tally.host)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nox::script::ScriptFile script;
    try {
        script = nox::script::readScriptFile({data, size});
    } catch (const std::runtime_error&) {
        return 0;
    }
    static const vd::Rules plain = makeRules(false);
    static const vd::Rules loadFunctionRow = makeRules(true);
    vd::MapContext context;
    context.handlersUnreadable = size % 2 == 0;
    vd::ScriptConversion conversion;
    vd::applyConverter(size % 4 < 2 ? plain : loadFunctionRow, conversion, script, context, 1);
    const nox::script::ScriptFile& out = conversion.script;
    if (out.functions.size() <= script.functions.size())
        std::abort();
    for (size_t f = 0; f < out.functions.size(); ++f) {
        const bool before = f < script.functions.size() && !nox::script::checkFunctionCode(script, f);
        const bool written = f >= script.functions.size() || conversion.tally.stubNames.count(static_cast<int32_t>(f));
        if ((before || written) && nox::script::checkFunctionCode(out, f))
            std::abort();
    }
    // The engine calls the uses table's functions: never function 0, a stub or no function.
    for (const auto& [type, use] : conversion.tally.itemUses)
        if (use < 1 || static_cast<size_t>(use) >= script.functions.size() || conversion.tally.stubNames.count(use))
            std::abort();
    checkOwnNames(script, conversion);
    return 0;
}
