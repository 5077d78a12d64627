// Any text as the override of one function of a fixed map: convertScript either converts or
// throws std::runtime_error, and the retry without the override always converts.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "formats/script/compiler.h"
#include "tools/vardun_conv/convert/overrides.h"
#include "tools/vardun_conv/rules/function_hash.h"

// Compiles a small script once, offers the input as an override of Twice, and after a refusal
// converts again with the reason recorded in the context; that second run must tally exactly one
// refused override.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const nox::script::ScriptFile script = *nox::script::compile(
        "int g;\nint Twice(int a)\n{\n    return a * 2;\n}\nvoid Set(string s)\n{\n    g = Twice(1);\n}\n"
        "void MapInitialize()\n{\n    Set(\"x\");\n}\n",
        {}).script;
    static const std::string hashLine = "// vd-original-hash: " + vd::functionHash(script, 2) + "\n";
    vd::Rules rules;
    vd::Override o;
    o.map = "Map01";
    o.function = "Twice";
    o.file = "overrides/Map01/Twice.bq";
    // The hash line comes first and ends in a newline, so no input can alter it, and it carries
    // the same hash as recordedHash.
    o.source = hashLine + std::string(reinterpret_cast<const char*>(data), size);
    o.recordedHash = vd::functionHash(script, 2);
    rules.overrides.push_back(o);
    vd::MapContext context;
    context.mapName = "Map01";
    vd::ScriptConversion out;
    try {
        vd::convertScript(out, script, rules, context);
        return 0;
    } catch (const std::runtime_error& e) {
        // The rules still hold the override, so this entry, keyed by the override's function name,
        // is all that tells the second call to do without it.
        context.overrideRefusals["Twice"] = e.what();
    }
    // Outside the try: an exception here escapes and ends the run as a crash.
    vd::convertScript(out, script, rules, context);
    if (out.tally.overridesRefused.size() != 1)
        std::abort();
    return 0;
}
