// The round-trip proof over generated programs: what the compiler makes comes back from the
// decompiler as source that compiles to the same bytes, structured wherever the source wrote
// no goto; and the goto form and the stub body each keep everything around them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/decompile/driver.h"
#include "tests/support/program_generator.h"

namespace {

using nox::script::FunctionStatus;

nox::script::CompileOptions roundTripOptions() {
    nox::script::CompileOptions options;
    options.allowObjectVars = true;
    return options;
}

// The compile of source, with a script; a failure (and no script) when it doesn't compile.
nox::script::CompileResult compileResultOrFail(const std::string& source) {
    nox::script::CompileResult result = nox::script::compile(source, roundTripOptions());
    if (!result.script) ADD_FAILURE() << result.diagnosticsText("source") << source;
    return result;
}

nox::script::ScriptFile compileOrFail(const std::string& source) {
    nox::script::CompileResult result = compileResultOrFail(source);
    if (!result.script) return {};
    return std::move(*result.script);
}

// Seeds of the property: a few hundred by default; VD_ROUND_TRIP_SEEDS asks for more, and
// VD_ROUND_TRIP_FIRST starts elsewhere than at 1.
std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
    if (const char* text = std::getenv(name)) {
        const std::uint64_t value = std::strtoull(text, nullptr, 10);
        if (value > 0) return value;
    }
    return fallback;
}

vd::test::ProgramShape shapeOf(std::uint64_t seed) {
    vd::test::ProgramShape shape;
    shape.seed = seed;
    shape.lines = 40 + static_cast<std::uint32_t>(seed % 7) * 40;
    shape.maxDepth = 2 + static_cast<std::uint32_t>(seed % 4);
    shape.objectVars = seed % 3 != 0;
    // One seed in five keeps the programs these shapes came after.
    shape.bitsElementReads = shape.objectVars && seed % 5 != 0;
    shape.globalReadingInitialisers = seed % 5 != 0;
    shape.objectBits = seed % 4 != 0;
    return shape;
}

std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

TEST(DecompileRoundTrip, GeneratedProgramsComeBackByteForByte) {
    const std::uint64_t first = environmentNumber("VD_ROUND_TRIP_FIRST", 1);
    const std::uint64_t seeds = environmentNumber("VD_ROUND_TRIP_SEEDS", 300);
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const vd::test::GeneratedProgram program = vd::test::generateTaggedProgram(shapeOf(seed));
        const nox::script::CompileResult compiled = compileResultOrFail(program.source);
        if (!compiled.script) return;
        const nox::script::ScriptFile& script = *compiled.script;

        // Without and with the compiler's own names and types.
        for (const bool withInfo : {false, true}) {
            SCOPED_TRACE(withInfo ? "with symbol information" : "without symbol information");
            nox::script::DecompileOptions options;
            if (withInfo) options.compileInfo = &compiled.info;
            const nox::script::DecompileResult result = nox::script::decompile(script, options);
            ASSERT_TRUE(result.compiles) << result.source;
            ASSERT_TRUE(result.roundTrips) << result.source;
            ASSERT_EQ(result.status.size(), script.functions.size() - 2);
            bool clean = true;
            for (std::size_t i = 0; i < result.status.size(); ++i) {
                const std::string& name = script.functions[i + 2].name;
                const bool mayGoto = program.gotoFunctions.count(name) != 0 ||
                                     program.gotoFunctions.count(quotedName(name)) != 0;
                EXPECT_TRUE(result.status[i] == FunctionStatus::Clean ||
                            (mayGoto && result.status[i] == FunctionStatus::Gotos))
                    << name << " ends " << static_cast<int>(result.status[i]);
                clean = clean && result.status[i] == FunctionStatus::Clean;
            }
            if (clean) {
                EXPECT_TRUE(result.notes.empty()) << result.notes.front();
            }

            // Our own recompile, compared with the given bytes; without symbol information,
            // decompiled once more it gives the same text.
            const nox::script::ScriptFile again = compileOrFail(result.source);
            ASSERT_EQ(again.write(), script.write()) << result.source;
            if (!withInfo) {
                EXPECT_EQ(nox::script::decompile(again, {}).source, result.source);
            }
        }
    }
}

TEST(DecompileRoundTrip, TheGotoFormOfEveryFunctionRoundTrips) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const nox::script::ScriptFile script =
            compileOrFail(vd::test::generateTaggedProgram(shapeOf(seed)).source);
        const std::vector<int> levels(script.functions.size(), 1);
        const nox::script::DecompileResult result =
            nox::script::decompileAtLevels(script, {}, levels);
        ASSERT_TRUE(result.roundTrips) << result.source;
        for (const FunctionStatus status : result.status) EXPECT_EQ(status, FunctionStatus::Gotos);
        EXPECT_EQ(compileOrFail(result.source).write(), script.write());
    }
}

TEST(DecompileRoundTrip, AStubKeepsTheStringsAndEveryOtherFunction) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const nox::script::ScriptFile script =
            compileOrFail(vd::test::generateTaggedProgram(shapeOf(seed)).source);
        const std::size_t stub = 2 + seed % (script.functions.size() - 2);
        std::vector<int> levels(script.functions.size(), 0);
        levels[stub] = 2;
        const nox::script::DecompileResult result =
            nox::script::decompileAtLevels(script, {}, levels);
        ASSERT_TRUE(result.compiles) << result.source;
        EXPECT_FALSE(result.roundTrips);
        const nox::script::ScriptFile back = compileOrFail(result.source);
        EXPECT_EQ(back.strings, script.strings);
        ASSERT_EQ(back.functions.size(), script.functions.size());
        for (std::size_t k = 0; k < script.functions.size(); ++k) {
            const std::string difference = nox::script::diffFunction(script.functions[k], back.functions[k]);
            if (k == stub) {
                EXPECT_EQ(result.status[k - 2], FunctionStatus::Different);
            } else {
                EXPECT_EQ(difference, "") << script.functions[k].name;
            }
        }
    }
}

} // namespace
