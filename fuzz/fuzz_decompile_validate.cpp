// The decompiler's validation and goto form over arbitrary SCRIPT03 bytes: a script that reads
// either validates or fails with the decompiler's Failure, and every function of a valid script
// gives its goto form or a Failure; nothing else is thrown and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "formats/script/decompile/decompiler.h"
#include "formats/script/script_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nox::script::ScriptFile script;
    try {
        script = nox::script::readScriptFile({data, size});
    } catch (const std::runtime_error&) {  // FormatError and the size limits
        return 0;
    }
    const nox::script::DecompileOptions options;
    nox::script::Decompiler decompiler(script, options);
    try {
        decompiler.validate();
    } catch (const nox::script::Failure&) {
        return 0;
    }
    for (std::size_t f = 1; f < script.functions.size(); ++f) {
        decompiler.currentFunction = f;
        std::vector<nox::script::Statement> statements;
        try {
            decompiler.flatStatements(statements);
        } catch (const nox::script::Failure&) {
        }
    }
    return 0;
}
