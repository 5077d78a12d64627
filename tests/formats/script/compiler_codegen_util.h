// Helpers of the code-generation tests: compile a source, check that the script it gives is
// sound (every function passes the code check, the section bytes read back to the same bytes),
// and show a function's code as compact disassembly ("PushInt 1; StoreInt").
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "compiler_test_util.h"
#include "formats/script/compiler.h"
#include "formats/script/opcodes.h"
#include "tests/support/assembler.h"

namespace vd::test {

// Every function passes the code check, and the section bytes read back to the same bytes.
inline void expectSoundScript(const nox::script::ScriptFile& script) {
    for (std::size_t i = 0; i < script.functions.size(); ++i) {
        EXPECT_EQ(nox::script::checkFunctionCode(script, i), std::nullopt) << i;
    }
    const std::vector<std::uint8_t> bytes = script.write();
    EXPECT_EQ(nox::script::readScriptFile(bytes).write(), bytes);
}

// A compile that must succeed; its diagnostics (warnings) are in the result.
inline nox::script::CompileResult compileOk(std::string_view source,
                                            nox::script::CompileOptions options = {}) {
    nox::script::CompileResult result = nox::script::compile(source, options);
    EXPECT_TRUE(result.script.has_value()) << source << "\n" << result.diagnosticsText("src");
    if (result.script) expectSoundScript(*result.script);
    return result;
}

// One line per instruction joined by "; ", labels as "L<n>:"; the final Return left out.
inline std::string compactCode(const std::vector<std::uint32_t>& code) {
    std::string text = disassembleCode(code);
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (!line.empty()) {
            if (!out.empty()) out += out.back() == ':' ? " " : "; ";
            out += line;
        }
        start = end + 1;
    }
    constexpr std::string_view last = "; Return";
    constexpr std::string_view labelled = ": Return";
    if (out.ends_with(labelled)) out.resize(out.size() - labelled.size() + 1);
    else if (out.ends_with(last)) out.resize(out.size() - last.size());
    else if (out == "Return") out.clear();
    return out;
}

inline std::string functionCode(const nox::script::CompileResult& result, std::string_view name) {
    if (!result.script) return "<no script>";
    auto index = result.script->findFunction(name);
    if (!index) return "<no function>";
    return compactCode(result.script->functions[*index].code);
}

} // namespace vd::test
