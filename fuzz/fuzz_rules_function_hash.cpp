// functionHash of every function of an arbitrary SCRIPT03 stream that reads.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "formats/script/script_file.h"
#include "tools/vardun_conv/rules/function_hash.h"

// Input that the reader refuses with a standard exception ends the run quietly. Hashing happens
// outside the try block, so an exception there fails the run, as does a hash whose size isn't 16.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nox::script::ScriptFile script;
    try {
        script = nox::script::readScriptFile(std::span<const uint8_t>(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    for (size_t i = 0; i < script.functions.size(); ++i) {
        if (vd::functionHash(script, i).size() != 16) __builtin_trap();
    }
    return 0;
}
