// The round-trip proof over generated programs: what the compiler makes comes back from the
// decompiler as source that compiles to the same bytes, structured wherever the source wrote
// no goto; and the goto form and the stub body each keep everything around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
    shape.sharedObjectReads = shape.objectVars && seed % 7 < 4;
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

// Symbol information that belongs to another compile: each symbol's type and each result type
// replaced by a random code (0 void and 5 function name no value type, 9 none at all), by a
// value type other than its own, or some entries left out and the names of a scope shuffled.
enum class WrongInfo { RandomCodes, OtherTypes, LeftOutAndShuffled };

nox::script::CompileInfo wrongInfo(const nox::script::CompileInfo& given, WrongInfo how,
                                   std::uint64_t seed) {
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(how) + 1;
    const auto pick = [&](std::uint32_t n) {  // xorshift64
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state % n);
    };
    const auto wrongType = [&](std::uint8_t type) -> std::uint8_t {
        switch (how) {
        case WrongInfo::OtherTypes: {
            const std::uint8_t other = static_cast<std::uint8_t>(1 + pick(3));  // 1 to 3
            return type >= 1 && type <= 4 && other >= type ? other + 1 : other;
        }
        default: {
            static const std::uint8_t codes[] = {0, 1, 2, 3, 4, 5, 9};
            return codes[pick(7)];
        }
        }
    };
    const auto scope = [&](std::vector<nox::script::SymbolInfo>& symbols) {
        if (how == WrongInfo::LeftOutAndShuffled) {
            std::erase_if(symbols, [&](const nox::script::SymbolInfo&) { return pick(4) == 0; });
            for (std::size_t i = symbols.size(); i > 1; --i) {
                std::swap(symbols[i - 1].name, symbols[pick(static_cast<std::uint32_t>(i))].name);
            }
        }
        for (nox::script::SymbolInfo& symbol : symbols) symbol.type = wrongType(symbol.type);
    };
    nox::script::CompileInfo info = given;
    scope(info.globals);
    scope(info.objectVars);
    for (nox::script::FunctionInfo& function : info.functions) {
        scope(function.locals);
        function.resultType = wrongType(function.resultType);
    }
    return info;
}

// What the issue of wrong symbol information may cost: a program that comes back without symbol
// information comes back with wrong symbol information too, and a function reported Clean is
// the same function when its source is compiled again.
TEST(DecompileRoundTrip, WrongSymbolInformationLosesNoProgram) {
    const std::uint64_t first = environmentNumber("VD_ROUND_TRIP_FIRST", 1);
    const std::uint64_t seeds = environmentNumber("VD_ROUND_TRIP_SEEDS", 300);
    std::uint64_t programs = 0, shared = 0, decompiles = 0, roundTrips = 0, sharedRoundTrips = 0;
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const vd::test::GeneratedProgram program = vd::test::generateTaggedProgram(shapeOf(seed));
        const nox::script::CompileResult compiled = compileResultOrFail(program.source);
        if (!compiled.script) return;
        const nox::script::ScriptFile& script = *compiled.script;
        ASSERT_TRUE(nox::script::decompile(script, {}).roundTrips);
        const bool sharedReads = shapeOf(seed).sharedObjectReads;
        ++programs;
        shared += sharedReads;

        for (const WrongInfo how :
             {WrongInfo::RandomCodes, WrongInfo::OtherTypes, WrongInfo::LeftOutAndShuffled}) {
            SCOPED_TRACE("wrong symbol information, kind " + std::to_string(static_cast<int>(how)));
            const nox::script::CompileInfo info = wrongInfo(compiled.info, how, seed);
            nox::script::DecompileOptions options;
            options.compileInfo = &info;
            const nox::script::DecompileResult result = nox::script::decompile(script, options);
            const nox::script::CompileResult back =
                nox::script::compile(result.source, roundTripOptions());
            ASSERT_EQ(back.script.has_value(), result.compiles);
            ASSERT_EQ(result.status.size(), script.functions.size() - 2);
            for (std::size_t i = 0; i < result.status.size(); ++i) {
                if (result.status[i] != FunctionStatus::Clean || !back.script) continue;
                ASSERT_EQ(back.script->functions.size(), script.functions.size());
                EXPECT_EQ(nox::script::diffFunction(script.functions[i + 2],
                                                    back.script->functions[i + 2]),
                          "")
                    << script.functions[i + 2].name << " is Clean in\n" << result.source;
            }
            EXPECT_TRUE(result.roundTrips) << ::testing::PrintToString(result.notes) << "\n" << result.source;
            if (back.script) EXPECT_EQ(back.script->write() == script.write(), result.roundTrips);
            ++decompiles;
            roundTrips += result.roundTrips;
            sharedRoundTrips += sharedReads && result.roundTrips;
        }
    }
    if (std::getenv("VD_ROUND_TRIP_SEEDS")) {
        std::printf("%llu programs (%llu with object variables read only through shared code), %llu decompiles "
                    "with wrong symbol information: %llu round-trip (%llu of the %llu with shared reads)\n",
                    static_cast<unsigned long long>(programs), static_cast<unsigned long long>(shared),
                    static_cast<unsigned long long>(decompiles), static_cast<unsigned long long>(roundTrips),
                    static_cast<unsigned long long>(sharedRoundTrips), static_cast<unsigned long long>(shared * 3));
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
