// SCRIPT03 reader and code check over arbitrary bytes: every input either reads or fails with
// one of the reader's two exceptions, and every function that reads can be checked.
#include "formats/script/opcodes.h"
#include "formats/script/script_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nox::script::ScriptFile script;
    try {
        script = nox::script::readScriptFile({data, size});
    } catch (const std::runtime_error&) {  // FormatError and the size limits
        return 0;
    }
    for (size_t i = 0; i < script.functions.size(); ++i) (void)nox::script::checkFunctionCode(script, i);
    (void)nox::script::findUnknownBuiltin(script);
    // What was read writes and reads back to the same bytes.
    const std::vector<uint8_t> bytes = script.write();
    if (nox::script::readScriptFile(bytes).write() != bytes) std::abort();
    return 0;
}
