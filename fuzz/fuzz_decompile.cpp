// The decompiler over read scripts: never a throw or crash, a note whenever the source doesn't
// round-trip, a refused script without a source and every other one with one, and every
// function reported Clean compiles back to its own code. Input byte 0:
// bit 1 set, the next byte is a count n and the n bytes after it give the types of a compiled
// program's symbol information, for the decompile (wrong types, codes that name no value type
// and unknown codes among them). Then, bit 0 set, the rest is a SCRIPT03 stream; clear, the
// rest overwrites bytes (offset, value pairs) of that program, so mutations start from real
// code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"

namespace {

nox::script::CompileOptions roundOptions() {
    nox::script::CompileOptions options;
    options.allowObjectVars = true;
    return options;
}

// Element reads of object variable arrays as another type, variables read only through
// __bits and __bitsf, and an object met as an int: the shapes the type hints and the retyped
// round work on.
const nox::script::CompileResult& program() {
    static const nox::script::CompileResult compiled = nox::script::compile(
        "int g = 2; float h[3]; string s = \"s\"; int object.hp; float object.sp[2];\n"
        "object object.w[2]; int c; float d = __bitsf(c); object o;\n"
        "void tp(float x) { x += 1.5; }\n"
        "int add(int a, float b) { return a + __bits(b); }\n"
        "void f(int a) { int i; for (i = 0; i < a; i += 1) { if (i == 2) { continue; } h[i] = 1.5; }"
        " while (a) { a -= add(a, h[1]); if (a > 9) break; } switch (a) { case 1: PrintToAll(s);"
        " break; default: object.hp = Random(0, 3); } top: __goto_if(a, top); assert(g); }\n"
        "void e() { int k = __bits(object.sp[0]); float q = object.sp[1]; tp(__bitsf(object.w[1]));"
        " WallOpen(object.w[0]); tp(__bitsf(o)); o == Wall(1, 2); ObjectOn(object.hp | 1); }\n",
        roundOptions());
    return compiled;
}

// The program's symbol information, each type taken from the next byte of types.
nox::script::CompileInfo retyped(const std::vector<std::uint8_t>& types) {
    nox::script::CompileInfo info = program().info;
    std::size_t next = 0;
    const auto retype = [&](std::uint8_t& type) {
        if (next < types.size()) type = static_cast<std::uint8_t>(types[next++] % 10);
    };
    for (nox::script::SymbolInfo& symbol : info.globals) retype(symbol.type);
    for (nox::script::SymbolInfo& symbol : info.objectVars) retype(symbol.type);
    for (nox::script::FunctionInfo& function : info.functions) {
        for (nox::script::SymbolInfo& symbol : function.locals) retype(symbol.type);
        retype(function.resultType);
    }
    return info;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> programBytes = program().script->write();
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::size_t at = 1;
    std::vector<std::uint8_t> types;
    if ((flags & 2) != 0) {
        const std::size_t count = at < size ? std::min<std::size_t>(data[at], size - at - 1) : 0;
        types.assign(data + at + 1, data + at + 1 + count);
        at = std::min(size, at + 1 + count);
    }
    std::vector<std::uint8_t> bytes(data + at, data + size);
    if ((flags & 1) == 0) {
        std::vector<std::uint8_t> mutated = programBytes;
        for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
            mutated[(bytes[i] | bytes[i + 1] << 8) % mutated.size()] = bytes[i + 2];
        }
        bytes.swap(mutated);
    }
    nox::script::ScriptFile script;
    try {
        script = nox::script::readScriptFile(bytes);
    } catch (const std::runtime_error&) {
        return 0;
    }
    nox::script::CompileInfo info;
    nox::script::DecompileOptions options;
    if ((flags & 2) != 0) {
        info = retyped(types);
        options.compileInfo = &info;
    }
    const nox::script::DecompileResult result = nox::script::decompile(script, options);
    if (!result.roundTrips && !script.functions.empty() && result.notes.empty()) std::abort();
    // One signal for no whole source: a refusal has none, and a result without it always has one.
    if (result.refused && (!result.source.empty() || result.compiles || result.notes.empty())) std::abort();
    if (!result.refused && !result.embedded && result.source.empty()) std::abort();
    if (!result.compiles || result.embedded) return 0;
    const nox::script::CompileResult back = nox::script::compile(result.source, roundOptions());
    if (!back.script) std::abort();  // compiles, but not again
    if (back.script->functions.size() != script.functions.size()) return 0;
    for (std::size_t k = 2; k < script.functions.size(); ++k) {
        if (k - 2 < result.status.size() &&
            result.status[k - 2] == nox::script::FunctionStatus::Clean &&
            !nox::script::diffFunction(script.functions[k], back.script->functions[k]).empty()) {
            std::abort();
        }
    }
    return 0;
}
