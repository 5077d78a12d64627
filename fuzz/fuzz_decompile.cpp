// The decompiler over read scripts: never a throw or crash, and a note whenever the source
// doesn't round-trip. Input byte 0 odd: the rest is a SCRIPT03 stream; even: the rest overwrites
// bytes (offset, value pairs) of a compiled program, so mutations start from real code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> program = [] {
        nox::script::CompileOptions options;
        options.allowObjectVars = true;
        return nox::script::compile(
            "int g = 2; float h[3]; string s = \"s\"; int object.hp;\n"
            "int add(int a, float b) { return a + __bits(b); }\n"
            "void f(int a) { int i; for (i = 0; i < a; i += 1) { if (i == 2) { continue; } h[i] = 1.5; }"
            " while (a) { a -= add(a, h[1]); if (a > 9) break; } switch (a) { case 1: PrintToAll(s);"
            " break; default: object.hp = Random(0, 3); } top: __goto_if(a, top); assert(g); }\n",
            options).script->write();
    }();
    if (size == 0) return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) == 0) {
        std::vector<std::uint8_t> mutated = program;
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
    const nox::script::DecompileResult result = nox::script::decompile(script, {});
    if (!result.roundTrips && !script.functions.empty() && result.notes.empty()) std::abort();
    return 0;
}
