// A converter run over any script that reads, with fixed rules: no exception, and every function
// that passed the code check before, or that the converter wrote (its stubs and runtime functions), passes it after.
#include "formats/script/opcodes.h"
#include "tools/vardun_conv/convert/converter_frame.h"

#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nox::script::ScriptFile script;
    try {
        script = nox::script::readScriptFile({data, size});
    } catch (const std::runtime_error&) {
        return 0;
    }
    static const vd::Rules rules = [] {
        vd::Rules r;
        r.libraryNames = {"A", "B", "C", "D", "E"};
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
        return r;
    }();
    vd::MapContext context;
    context.handlersUnreadable = size % 2 == 0;
    vd::ScriptConversion conversion;
    vd::applyConverter(rules, conversion, script, context, 1);
    const nox::script::ScriptFile& out = conversion.script;
    if (out.functions.size() <= script.functions.size())
        std::abort();
    for (size_t f = 0; f < out.functions.size(); ++f) {
        const bool before = f < script.functions.size() && !nox::script::checkFunctionCode(script, f);
        const bool written = f >= script.functions.size() || conversion.tally.stubNames.count(static_cast<int32_t>(f));
        if ((before || written) && nox::script::checkFunctionCode(out, f))
            std::abort();
    }
    return 0;
}
