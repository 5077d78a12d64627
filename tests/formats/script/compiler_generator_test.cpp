// Random valid programs: every one compiles without an error, its script passes the code check
// and reads back to the same bytes, with and without the checks.
#include <gtest/gtest.h>

#include "compiler_codegen_util.h"
#include "tests/support/program_generator.h"

namespace {

TEST(CompilerGenerator, EveryGeneratedProgramCompilesToASoundScript) {
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
        vd::test::ProgramShape shape;
        shape.seed = seed;
        shape.lines = 20 + static_cast<std::uint32_t>(seed % 7) * 40;
        shape.maxDepth = 1 + static_cast<std::uint32_t>(seed % 4);
        shape.objectVars = seed % 3 == 0;
        const std::string source = vd::test::generateProgram(shape);
        for (bool checks : {false, true}) {
            nox::script::CompileOptions options;
            options.checks = checks;
            options.allowObjectVars = shape.objectVars;
            nox::script::CompileResult result;
            ASSERT_NO_THROW(result = nox::script::compile(source, options));
            ASSERT_TRUE(result.script) << "seed " << seed << "\n"
                                       << result.diagnosticsText("generated") << source;
            vd::test::expectSoundScript(*result.script);
            // Every function of the source is in the script, behind the two GLOBALs.
            EXPECT_EQ(result.script->functions.size(), result.info.functions.size() + 2);
        }
    }
}

TEST(CompilerGenerator, TheSameSeedGivesTheSameProgram) {
    vd::test::ProgramShape shape;
    shape.seed = 42;
    shape.lines = 300;
    const std::string first = vd::test::generateProgram(shape);
    EXPECT_EQ(vd::test::generateProgram(shape), first);
    shape.seed = 43;
    EXPECT_NE(vd::test::generateProgram(shape), first);
    // The requested size is roughly kept.
    std::size_t lines = 0;
    for (char c : first) lines += c == '\n';
    EXPECT_GE(lines, 300u);
    EXPECT_LE(lines, 600u);
}

} // namespace
