// Compiles arbitrary bytes as script source under every combination of the options: never a
// throw or crash; a script comes exactly when there is no error, and it passes the code check.
// A source with a lexer or parser error gives the diagnostics of the compile's steps run one
// after another on the whole source.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/script/compiler.h"
#include "formats/script/opcodes.h"
#include "formats/script/value_sets.h"
#include "tests/support/compile_steps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const nox::script::ValueSets sets = nox::script::makeValueSets({});
    static const std::vector<std::string> mapNames = {"Named"};
    const std::uint8_t switches = size > 0 ? data[0] : 0;
    const std::string_view source(reinterpret_cast<const char*>(data) + (size > 0), size - (size > 0));
    nox::script::CompileOptions options;
    options.checks = switches & 1;
    options.allowObjectVars = switches & 2;
    options.embedSource = switches & 4;
    options.legacySource = switches & 8;
    options.valueSets = &sets;
    if (switches & 16) options.mapCalledFunctions = &mapNames;
    const nox::script::CompileResult result = nox::script::compile(source, options);
    const bool error = std::any_of(result.diagnostics.begin(), result.diagnostics.end(),
                                   [](const nox::script::Diagnostic& d) { return !d.warning; });
    if (error == result.script.has_value()) std::abort();
    const std::vector<nox::script::Diagnostic> steps = vd::test::frontEndInSteps(source);
    if (std::any_of(steps.begin(), steps.end(), [](const auto& d) { return !d.warning; })) {
        if (steps.size() != result.diagnostics.size()) std::abort();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const nox::script::Diagnostic& a = steps[i];
            const nox::script::Diagnostic& b = result.diagnostics[i];
            if (a.warning != b.warning || a.line != b.line || a.column != b.column ||
                a.text != b.text) {
                std::abort();
            }
        }
    }
    if (result.script) {
        for (std::size_t i = 0; i < result.script->functions.size(); ++i) {
            if (nox::script::checkFunctionCode(*result.script, i)) std::abort();
        }
    }
    return 0;
}
