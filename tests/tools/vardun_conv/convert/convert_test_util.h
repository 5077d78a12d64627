// Helpers shared by the converter tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script/compiler.h"
#include "formats/script/opcodes.h"
#include "formats/script/script_file.h"
#include "tests/support/program_generator.h"
#include "tools/vardun_conv/convert/converter_frame.h"
#include "tools/vardun_conv/convert/records.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {
inline void PrintTo(const Note& note, std::ostream* os) { *os << "{" << note.function << ", " << note.what << "}"; }
inline void PrintTo(const ReleaseText& t, std::ostream* os) {
    *os << "{" << t.key << ", ko " << t.ko << ", ru " << t.ru << ", en " << t.en << "}";
}
} // namespace vd

namespace vd::test {

// The script compiled from source with the default options; fails the test when it does not
// compile.
inline nox::script::ScriptFile compileSource(std::string_view source) {
    nox::script::CompileResult result = nox::script::compile(source, nox::script::CompileOptions{});
    EXPECT_TRUE(result.script) << result.diagnosticsText("source") << source;
    return result.script ? *result.script : nox::script::ScriptFile{};
}

// A generated program, compiled.
inline nox::script::ScriptFile generatedScript(std::uint64_t seed, std::uint32_t lines) {
    ProgramShape shape;
    shape.seed = seed;
    shape.lines = lines;
    shape.maxDepth = 1 + static_cast<std::uint32_t>(seed % 4);
    return compileSource(generateProgram(shape));
}

// The function's code one instruction a line, with strings as their texts, called functions by
// name and jumps by word offset, so that code of two scripts can be compared.
inline std::string listing(const nox::script::ScriptFile& script, std::string_view name) {
    std::optional<size_t> index = script.findFunction(name);
    if (!index)
        return "no function " + std::string(name);
    const nox::script::Function& f = script.functions[*index];
    std::string text = "args " + std::to_string(f.argumentCount) + " result " + std::to_string(f.resultFlag) + "\n";
    const std::vector<uint32_t>& w = f.code;
    for (size_t p = 0; p < w.size();) {
        auto opName = nox::script::opcodeName(w[p]);
        text += opName ? std::string(*opName) : "?" + std::to_string(w[p]);
        uint32_t count = nox::script::operandCount(w[p]);
        for (uint32_t i = 1; i <= count && p + i < w.size(); ++i) {
            uint32_t word = w[p + i];
            if (w[p] == 6 && word < script.strings.size())
                text += " \"" + script.strings[word] + "\"";
            else if (w[p] == 70 && word < script.functions.size())
                text += " " + script.functions[word].name;
            else
                text += " " + std::to_string(static_cast<int32_t>(word));
        }
        text += "\n";
        p += 1 + count;
    }
    return text;
}

// Notes one a line, "function: what".
inline std::string notes(const std::vector<Note>& list) {
    std::string text;
    for (const Note& n : list)
        text += n.function + ": " + n.what + "\n";
    return text;
}

inline LibraryRule row(std::string name, LibraryKind kind, std::string target = "", std::vector<int> values = {}) {
    LibraryRule r;
    r.prefix = !name.empty() && name.back() == '*';
    if (r.prefix)
        name.pop_back();
    r.name = std::move(name);
    r.kind = kind;
    r.target = std::move(target);
    r.values = std::move(values);
    return r;
}

// The seeds of a property: the number the environment variable asks for, or the fallback.
inline uint32_t propertySeeds(const char* variable, uint32_t fallback) {
    if (const char* text = std::getenv(variable)) {
        const unsigned long value = std::strtoul(text, nullptr, 10);
        if (value > 0)
            return static_cast<uint32_t>(value);
    }
    return fallback;
}

// One converter run over the script with a fresh map context.
inline ScriptConversion convert(const nox::script::ScriptFile& script, const Rules& rules) {
    MapContext context;
    ScriptConversion conversion;
    applyConverter(rules, conversion, script, context, 1);
    return conversion;
}

// A converter over the script that has run set-up and reachability.
struct Prepared {
    Prepared(const nox::script::ScriptFile& script, const Rules& rules) : converter(script, rules, context) {
        converter.setUp();
        converter.computeReachability();
    }
    // Writes the code of function f into out so that it can be listed.
    std::string codeOf(size_t f) {
        converter.out.functions[f].code = encodeCode(converter.codes[f]);
        return listing(converter.out, converter.out.functions[f].name);
    }
    MapContext context;
    Converter converter;
};

} // namespace vd::test
