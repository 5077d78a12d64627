// The converter and its round trip over generated GLOBALs (tests/support/global_variants.h: the
// bytes spell the statements added to a small map script's GLOBAL, and whether it has a
// MapInitialize and a memory routine's row). A script the decompiler refuses has no source and
// no recompile; a script that goes into the map (no rebuild problem) holds every function of the
// converted script with its code. Anything else traps.
#include <cstdlib>
#include <stdexcept>

#include "formats/script/compiler.h"
#include "tests/support/global_variants.h"
#include "tools/vardun_conv/convert/overrides.h"
#include "tools/vardun_conv/convert/round_trip.h"

namespace {

constexpr const char* kSource = R"(int gA;
int gB;
void Setup()
{
    gB = gB + 1;
}
void Mem(int a)
{
    gA = a;
}
int Helper(int a)
{
    return a + gA;
}
void MapInitialize()
{
    gA = 1;
    Setup();
    if (Helper(2) > 0)
    {
        PrintToAll("on");
    }
}
)";

const nox::script::ScriptFile& base() {
    static const nox::script::ScriptFile script = [] {
        nox::script::CompileResult compiled = nox::script::compile(kSource, nox::script::CompileOptions{});
        if (!compiled.script) std::abort();
        return *compiled.script;
    }();
    return script;
}

vd::Rules makeRules(bool memoryRow) {
    vd::Rules rules;
    if (memoryRow) {
        rules.libraryNames = {"Mem"};
        vd::LibraryRule row;
        row.name = "Mem";
        row.kind = vd::LibraryKind::Memory;
        rules.library.push_back(row);
    }
    return rules;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const vd::Rules plain = makeRules(false);
    static const vd::Rules memory = makeRules(true);
    nox::script::ScriptFile script = base();
    vd::test::applyGlobalVariant(script, vd::test::globalVariantOf({data, size}));
    vd::MapContext context;
    context.mapName = "Fuzz01";
    context.handlersUnreadable = (data[0] & 4) != 0;
    vd::ScriptConversion conversion;
    try {
        vd::convertScript(conversion, script, (data[0] & 2) != 0 ? memory : plain, context);
    } catch (const std::runtime_error&) {
        return 0; // a conversion failure no override explains: the map is an error, nothing written
    }
    const vd::RoundTrip trip = vd::roundTripCheck(script, conversion.script, context.handlers);
    if (!trip.refusal.empty() && (!trip.source.empty() || trip.recompiled || trip.rebuildProblem.empty())) std::abort();
    if (!trip.rebuildProblem.empty()) return 0; // not written: the map isn't in the mod
    // Written: the map's script is the recompile, which must be the converted script whole.
    if (!trip.recompiled) std::abort();
    const nox::script::ScriptFile& out = *trip.recompiled;
    if (out.functions.size() != conversion.script.functions.size()) std::abort();
    for (size_t f = 0; f < out.functions.size(); ++f) {
        const nox::script::Function& want = conversion.script.functions[f];
        const nox::script::Function& got = out.functions[f];
        if (got.name != want.name || got.code != want.code || got.argumentCount != want.argumentCount) std::abort();
    }
    return 0;
}
