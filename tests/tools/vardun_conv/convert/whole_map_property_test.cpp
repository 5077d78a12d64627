// Generated maps that run every converter pass at once (tests/support/whole_map_generator.h),
// each converted whole by convertMap and run against its original in the test interpreter for
// every language: every program must be written whole and behave as the original.
//
// VD_WHOLE_MAP_SEEDS asks for another number of programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/rules_folder.h"
#include "tests/support/whole_map_generator.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"

namespace {

TEST(WholeMapProperty, EveryGeneratedMapIsWrittenWholeAndBehavesAsTheOriginal) {
    const uint32_t programs = vd::test::propertySeeds("VD_WHOLE_MAP_SEEDS", 300);
    const vd::test::TempFolder work("vd_whole_map_property");
    const std::string folder = (work.path() / "map").string();
    std::map<std::string, uint64_t> features;
    uint64_t written = 0, failures = 0;
    for (uint64_t seed = 1; seed <= programs; ++seed) {
        const vd::test::WholeMapProgram program = vd::test::generateWholeMap(seed);
        for (const std::string& f : program.features)
            ++features[f];
        const vd::test::WholeMapVerdict verdict = vd::test::judgeWholeMap(program, folder);
        if (verdict.ok()) {
            ++written;
            continue;
        }
        const std::string line = verdict.line();
        if (++failures <= 3)
            ADD_FAILURE() << "seed " << seed << ": " << line << "\n" << verdict.detail << "\n"
                          << program.source << "--- library.tsv\n" << program.libraryTsv << "--- sites.tsv\n"
                          << program.sitesTsv << "--- GLOBAL set-up: " << program.globalSetUp;
    }
    std::printf("whole maps: %llu of %u written whole and alike\n", static_cast<unsigned long long>(written), programs);
    EXPECT_EQ(failures, 0u);
    // The generator reaches every pass: rows of every kind over every result type, stored texts
    // beside GetHost(), GLOBAL set-up, memory reads and each site row.
    for (const char* f : {"call of int", "call of float", "call of string", "call of object", "call of void",
                          "call with fixed values of int", "drop of string", "drop of float", "drop of object",
                          "dropped used value of string", "dispatch of void", "keep of string", "identity of float",
                          "identity of object", "no rule of string", "no rule of float", "no rule of object",
                          "string value into a map function", "language chain", "stored text",
                          "stored text beside GetHost() and a plain string", "GLOBAL set-up", "memory reads",
                          "site stringArg", "site compareStore", "site hostOther"})
        EXPECT_GT(features[f], 0u) << f;
    EXPECT_GT(written, 0u);
}

} // namespace
