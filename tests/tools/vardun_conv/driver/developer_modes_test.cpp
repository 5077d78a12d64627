/*
 * Drives the converter's developer modes, partly by calling stripOtherFunctions directly and
 * otherwise through whole runs whose log is compared with the exact text expected. Each test
 * builds its own pack from spec(), changes the maps or rule files it cares about, and passes the
 * mode's words to run(). Hashes aren't written out as constants: hashOf compiles the same script
 * that the pack's maps hold, so both sides of a comparison follow the hash function if it changes.
 * Several tests also check that the export folder doesn't exist afterwards, since these modes must
 * end without converting.
 */
#include "tools/vardun_conv/driver/developer_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/script/opcodes.h"
#include "tests/support/test_pack.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"
#include "tools/vardun_conv/rules/function_hash.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace {

namespace fs = std::filesystem;
using vd::test::utf8;

// The script covers both kinds of function that stripping treats differently: Helper returns a
// value, the others are void. Helper is called twice, once in Quiet and once in MapInitialize, and
// the survey lines expect 2 beside it. The order matters too: the strip test relies on Quiet
// coming after Helper.
constexpr const char* kHelperScript = R"(int Helper(int a)
{
    return a + 1;
}
void Quiet(int a, int b)
{
    Helper(a + b);
}
void MapInitialize()
{
    Helper(2);
    Quiet(1, 2);
}
)";

std::string readText(const fs::path& path) {
    const std::vector<uint8_t> bytes = nox::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Helper is listed as a library name but has no row in the library table, while Keep has both.
// That leaves Helper as the one name the survey and the known stubs report. Both maps hold the
// same script, so Helper's hash is the same in each.
vd::test::PackSpec spec() {
    vd::test::PackSpec s;
    s.libraryNames = "Keep\nHelper\n";
    s.libraryTsv = "Keep\tkeep\n";
    s.maps = {{"Map01", kHelperScript, {}, ""}, {"Map02", kHelperScript, {}, ""}};
    return s;
}

// The result of findFunction is dereferenced unchecked, so the name must be a function of
// kHelperScript.
std::string hashOf(const char* function) {
    const nox::script::ScriptFile script = vd::test::compileScript(kHelperScript);
    return vd::functionHash(script, *script.findFunction(function));
}

// The mode's words are added after the pack's usual ones, so --out is given in each of these runs
// and a missing out folder shows that the mode left it alone.
vd::test::LoggedRun run(const vd::test::TestPack& pack, std::vector<std::string> more, const fs::path& out) {
    std::vector<std::string> words = pack.words(out);
    words.insert(words.end(), more.begin(), more.end());
    return vd::test::runLogged(words, pack.program);
}

TEST(DeveloperModes, StripOtherFunctionsEmptiesAllButTheTwo) {
    const nox::script::ScriptFile script = vd::test::compileScript(kHelperScript);
    const size_t helper = *script.findFunction("Helper");
    const size_t quiet = *script.findFunction("Quiet");
    const size_t init = *script.findFunction("MapInitialize");
    // The count covers the whole script, so every function may be emptied; init is passed for both
    // functions to keep.
    const nox::script::ScriptFile stripped = vd::stripOtherFunctions(script, script.functions.size(), init, init);
    using nox::script::Opcode;
    // An emptied function that returns a value must still return one, so it pushes 0 and returns
    // it before the closing Return. A void function needs the closing Return alone.
    EXPECT_EQ(stripped.functions[helper].code,
              (std::vector<uint32_t>{uint32_t(Opcode::PushInt), 0, uint32_t(Opcode::Return0), uint32_t(Opcode::Return)}));
    EXPECT_EQ(stripped.functions[quiet].code, std::vector<uint32_t>{uint32_t(Opcode::Return)});
    // Only the code goes: the two int parameters keep their symbols, one cell each.
    EXPECT_EQ(stripped.functions[quiet].symbolSizes, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(stripped.functions[init].code, script.functions[init].code);
    // Functions 0 and 1 stay whole although neither was named as one to keep.
    for (size_t f : {size_t(0), size_t(1)}) EXPECT_EQ(stripped.functions[f].code, script.functions[f].code);
    // Functions from the map count on are left whole.
    const nox::script::ScriptFile tail = vd::stripOtherFunctions(script, helper + 1, init, init);
    // With the count at helper + 1, Quiet's index is already past the end of the range that may be
    // emptied.
    EXPECT_EQ(tail.functions[quiet].code, script.functions[quiet].code);
}

TEST(DeveloperModes, WriteSourcesListIsReadBackByTheRulesLoader) {
    const vd::test::TestPack pack(spec());
    const fs::path out = pack.root.path() / "out";
    const fs::path list = pack.root.path() / "lists" / "source_maps.tsv";
    // With --hashes too only the list is made.
    const vd::test::LoggedRun r = run(pack, {"--write-sources", utf8(list), "--sources-note", "release 1", "--hashes"}, out);
    EXPECT_EQ(r.result.exitCode, 0u) << r.log;
    EXPECT_EQ(r.log, "2 source maps listed in " + utf8(list) + "\n");
    EXPECT_FALSE(fs::exists(out));
    // The list is copied under the name the loader looks for, so the check goes through the real
    // reader and not through a second parser here.
    fs::copy_file(list, pack.rules / "source_maps.tsv");
    const vd::Rules rules = vd::loadRules(pack.rules);
    ASSERT_TRUE(rules.hasSourceMaps);
    ASSERT_EQ(rules.sourceMaps.size(), 2u);
    EXPECT_EQ(rules.sourceMaps[0].name, "Map01");
    EXPECT_EQ(rules.sourceMaps[1].name, "Map02");
    EXPECT_EQ(rules.sourceMaps[0].size, fs::file_size(pack.maps / "Map01.map"));

    // A list inside the folder of a single map given: refused, nothing written.
    const fs::path inside = pack.maps / "list.tsv";
    // These words are built by hand because pack.words would pass the pack's own inputs, and this
    // case needs a single map file whose parent folder counts as the maps folder.
    std::vector<std::string> words = {"--write-sources", utf8(inside), utf8(pack.maps / "Map01.map")};
    const vd::test::LoggedRun refused = vd::test::runLogged(words, pack.program);
    EXPECT_EQ(refused.result.exitCode, 2u);
    EXPECT_EQ(refused.result.fatalEnglish, "--write-sources must not be in the maps folder");
    EXPECT_FALSE(fs::exists(inside));
}

TEST(DeveloperModes, HashesOfOverriddenAndNamedFunctions) {
    vd::test::PackSpec s = spec();
    // One map is enough here and keeps the expected log to a single set of lines.
    s.maps.resize(1);
    // Three outcomes are set up: a recorded hash that matches, one that differs, and a function
    // the map doesn't have. The folders spell the map's name in three letter cases, yet each line
    // must say Map01. The part after @ in Helper@2 is printed in its own column.
    s.ruleFiles = {{"overrides/map01/Helper@2.bq", "// vd-original-hash: " + hashOf("Helper") + "\nint Helper(int a)\n{\n}\n"},
                   {"overrides/MAP01/Quiet.bq", "// vd-original-hash: 0000000000000000\nvoid Quiet(int a, int b)\n{\n}\n"},
                   {"overrides/Map01/Gone.bq", "void Gone()\n{\n}\n"}};
    const vd::test::TestPack pack(s);
    const vd::test::LoggedRun r =
        run(pack, {"--hashes", "--function", "MapInitialize", "--function", "Nope"}, pack.root.path() / "out");
    EXPECT_EQ(r.result.exitCode, 0u) << r.log;
    const std::string init = hashOf("MapInitialize");
    std::string expected;
    // The expected lines follow the order in which the loader returns the overrides, so the test
    // doesn't depend on how the three folder spellings sort.
    for (const vd::Override& o : vd::loadRules(pack.rules).overrides) {
        if (o.function == "Helper") {
            expected += nox::format("%-10s %-28s %s  %s: %s\n", "Map01", "Helper", hashOf("Helper").c_str(), "2", "matches");
        } else if (o.function == "Quiet") {
            expected += nox::format("%-10s %-28s %s  %s: %s\n", "Map01", "Quiet", hashOf("Quiet").c_str(), "",
                                    "recorded 0000000000000000: DIFFERENT");
        } else {
            expected += nox::format("%-10s %-28s %s  %s: %s\n", "Map01", "Gone", "(no such function)", "", "no hash recorded");
        }
    }
    // Functions named with --function come after the overrides, with the hash repeated in the form
    // an override file records it. Nope gets no line at all, and the exit code stays 0.
    expected += nox::format("%-10s %-28s %s  // vd-original-hash: %s\n", "Map01", "MapInitialize", init.c_str(), init.c_str());
    EXPECT_EQ(r.log, expected);
    EXPECT_FALSE(fs::exists(pack.root.path() / "out"));
}

TEST(DeveloperModes, SurveyConflictsAndKnownStubs) {
    const vd::test::TestPack pack(spec());
    const fs::path out = pack.root.path() / "out";
    const vd::test::LoggedRun survey = run(pack, {"--survey"}, out);
    EXPECT_EQ(survey.result.exitCode, 0u) << survey.log;
    const std::string lines = nox::format("  %-40s %5zu  %s\n", "Helper", size_t(2), "");
    EXPECT_EQ(survey.log, "Map01: 1 library names\n" + lines + "Map02: 1 library names\n" + lines);

    // With both modes given, the log holds the conflicts' line alone, so --survey printed nothing.
    const vd::test::LoggedRun conflicts = run(pack, {"--conflicts", "--survey"}, out);
    EXPECT_EQ(conflicts.result.exitCode, 0u) << conflicts.log;
    EXPECT_EQ(conflicts.log, "canary: (none)\n");

    const fs::path known = pack.root.path() / "known.tsv";
    const vd::test::LoggedRun write = run(pack, {"--write-known", utf8(known)}, out);
    EXPECT_EQ(write.result.exitCode, 0u) << write.log;
    EXPECT_EQ(readText(known), std::string(vd::kKnownStubsHeader) + "Map01\tHelper\tlibrary\t" + hashOf("Helper") +
                                   "\nMap02\tHelper\tlibrary\t" + hashOf("Helper") + "\n");
    // Only the end is compared because progress text comes before it; the carriage return puts the
    // final line over that progress.
    EXPECT_TRUE(write.log.ends_with("\r2 known stubs written to " + utf8(known) + "\n")) << write.log;
    EXPECT_FALSE(fs::exists(out));

    // The list as the rules' known stubs: the next conversion counts them as known.
    fs::copy_file(known, pack.rules / "known_stubs.tsv");
    // No mode is given this time, so this is a real conversion; one Helper stub in each of the two
    // maps makes 2.
    const vd::test::LoggedRun convert = run(pack, {}, out);
    EXPECT_EQ(convert.result.exitCode, 0u) << convert.log;
    EXPECT_EQ(convert.result.knownStubs, 2u);
}

#ifndef _WIN32
// A map stem holding a line break or a tab (Windows names can't) stays on its line of the survey
// and of --write-known's progress, written as the TSV lists write it.
TEST(DeveloperModes, AMapNameWithLineBreaksOrATabStaysOnItsLine) {
    vd::test::PackSpec s = spec();
    s.maps = {{"Odd\n\r\tMap", kHelperScript, {}, ""}};
    const vd::test::TestPack pack(s);
    const fs::path out = pack.root.path() / "out";
    const vd::test::LoggedRun survey = run(pack, {"--survey"}, out);
    EXPECT_EQ(survey.result.exitCode, 0u) << survey.log;
    EXPECT_EQ(survey.log,
              "Odd\\n\\r\\tMap: 1 library names\n" + nox::format("  %-40s %5zu  %s\n", "Helper", size_t(2), ""));
    const fs::path known = pack.root.path() / "known.tsv";
    const vd::test::LoggedRun write = run(pack, {"--write-known", utf8(known)}, out);
    EXPECT_EQ(write.result.exitCode, 0u) << write.log;
    // The name is padded after it is escaped: the written form is 12 characters long, so 12 spaces
    // fill the 24 columns.
    EXPECT_EQ(write.log,
              nox::format("\r  %-24s", "Odd\\n\\r\\tMap") + "\r0 known stubs written to " + utf8(known) + "\n");
    // A map that can't be read ends the mode with an error quoting its path, on one line.
    pack.root.write("maps/Odd\n\r\tMap.map", "not a map");
    // The readable map was just overwritten at the same path, so the run finds the odd name again
    // but fails on its contents.
    const vd::test::LoggedRun hashes = run(pack, {"--hashes"}, out);
    EXPECT_EQ(hashes.result.exitCode, 1u) << hashes.log;
    const std::string path = utf8(pack.maps) + "/Odd\\n\\r\\tMap.map";
    EXPECT_TRUE(hashes.log.starts_with("\nERROR / 오류: " + path + ": ")) << hashes.log;
    // One break opens the message and one more is allowed; a raw break from the map's name would
    // make three.
    EXPECT_EQ(std::count(hashes.log.begin(), hashes.log.end(), '\n'), 2) << hashes.log;
}
#endif

} // namespace
