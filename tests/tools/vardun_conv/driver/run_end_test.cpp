/*
 * Checks what a conversion run does once its maps are done: the wording of run-time change lines,
 * run-wide errors and the reports. The first two tests call the naming functions directly on a
 * small in-memory ThingDb. The other two build a pack on disk, run the whole driver through
 * runLogged, then compare its result, its log and the files under the out folder. The fault hook
 * set by the last test outlives a single call, so it has to be cleared after the run.
 */
#include "tools/vardun_conv/driver/run_end.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "formats/bytes/files.h"
#include "tests/support/test_pack.h"
#include "tests/support/thing_bin_writer.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"

namespace {

namespace fs = std::filesystem;
using vd::test::utf8;

TEST(RunEnd, RunTimeChangesNameTheirObjectType) {
    nox::things::ThingDb db;
    // Position in this list decides the number a script uses, counting from 1: Rock is 1, Door 2
    // and Sword 3. That puts 0 and 4 just outside the range on either side.
    for (const char* name : {"Rock", "Door", "Sword"}) db.types.push_back(vd::test::makeType(name, {}));
    struct Case {
        std::string in, out;
    };
    // An argument that names no type leaves the text untouched. "2x" still gives Door, with the
    // name placed after the whole argument rather than after the digit. 18446744073709551618 is
    // 2^64 + 2, so a 64-bit parse that wrapped would read 2 and wrongly add Door. "(3" has neither
    // comma nor closing bracket to end the argument, so it stays as it is.
    const std::vector<Case> cases = {
        {"F: ThingDbEditChangeSpeed(3, 2)", "F: ThingDbEditChangeSpeed(3 Sword, 2)"},
        {"F: ThingDbEditChangeSpeed( 1)", "F: ThingDbEditChangeSpeed( 1 Rock)"},
        {"F: ThingDbEditChangeSpeed(0, 2)", "F: ThingDbEditChangeSpeed(0, 2)"},
        {"F: ThingDbEditChangeSpeed(4, 2)", "F: ThingDbEditChangeSpeed(4, 2)"},
        {"F: ThingDbEditChangeSpeed(?, 2)", "F: ThingDbEditChangeSpeed(?, 2)"},
        {"F: ThingDbEditChangeSpeed(2x, 2)", "F: ThingDbEditChangeSpeed(2x Door, 2)"},
        {"F: ThingDbEditChangeSpeed(18446744073709551618, 2)", "F: ThingDbEditChangeSpeed(18446744073709551618, 2)"},
        {"F: ThingDbEditChangeSpeed(3", "F: ThingDbEditChangeSpeed(3"},
        {"no call", "no call"},
    };
    for (const Case& c : cases) EXPECT_EQ(vd::nameRunTimeChange(c.in, db), c.out) << c.in;
}

// The line the data comparison prints: a function or map name holding a tab or a line break is
// written as the TSV lists write it.
TEST(RunEnd, RunTimeChangeLinesStayOneLine) {
    nox::things::ThingDb db;
    db.types.push_back(vd::test::makeType("Rock", {}));
    // Escaping covers the map names as well as the function name, and the maps are joined with a
    // comma and a space after "in".
    EXPECT_EQ(vd::runTimeChangeLine("F\tx\r: ThingDbEditChangeSpeed(1, 2)", {"out01", "M\n02"}, db),
              "F\\tx\\r: ThingDbEditChangeSpeed(1 Rock, 2) in out01, M\\n02");
    EXPECT_EQ(vd::runTimeChangeLine("F: ThingDbEditChangeSpeed(?)", {"out01"}, db),
              "F: ThingDbEditChangeSpeed(?) in out01");
}

// MapInitialize calls InPoly, which the pack's library list turns into a call of VdInPolygon, so
// converting this map makes that handler necessary.
constexpr const char* kPolygonScript = R"(int InPoly(int x, int y)
{
    return 0;
}
void MapInitialize()
{
    InPoly(1, 2);
}
)";

// Run-wide failures after the maps are errors of the run; the reports are written all the same.
TEST(RunEnd, RunWideFailuresAreErrorsAndTheReportsStillFollow) {
    struct Case {
        const char* what;
        std::vector<std::string> handlers;
        // When set, the run is also given a release folder whose thing.bin is unreadable.
        bool badRelease;
        std::string error; // the beginning of the run's only error
    };
    // Each case breaks one thing only: the first leaves VdInPolygon out of the handlers, the
    // second supplies it and spoils the release instead. This keeps the expected error count at
    // one.
    const std::vector<Case> cases = {
        {"an engine call without a handler", {"VdDead", "VdTodo"}, false,
         "the mod has no handler for VdInPolygon (a converter rules error)"},
        {"a release thing.bin that can't be read", {"VdDead", "VdTodo", "VdInPolygon"}, true, "the release's data files: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vd::test::PackSpec spec;
        spec.libraryTsv = "InPoly\tcall\tVdInPolygon\n";
        spec.libraryNames = "InPoly\n";
        spec.handlers = c.handlers;
        spec.maps = {{"Map01", kPolygonScript, {}, ""}};
        const vd::test::TestPack pack(spec);
        std::vector<std::string> words = pack.words(pack.root.path() / "out");
        if (c.badRelease) {
            pack.root.write("release/thing.bin", "not a thing.bin!");
            words.insert(words.begin(), {"--release", utf8(pack.root.path() / "release")});
        }
        const vd::test::LoggedRun run = vd::test::runLogged(words, pack.program);
        EXPECT_EQ(run.result.exitCode, 1u) << run.log;
        // The map itself still counts as converted, although the exit code is 1.
        EXPECT_EQ(run.result.converted, 1u);
        // An assertion that stops the test here, because the lines below index errors[0].
        ASSERT_EQ(run.result.errors.size(), 1u) << ::testing::PrintToString(run.result.errors);
        EXPECT_TRUE(run.result.errors[0].starts_with(c.error)) << run.result.errors[0];
        const fs::path out = pack.root.path() / "out";
        for (const char* file : {"REPORT.txt", "REPORT.html", "report/stubs.tsv"}) {
            EXPECT_TRUE(fs::is_regular_file(out / file)) << file;
        }
        // The comparison file appears whenever a release was named, even one that couldn't be
        // read, and not otherwise.
        EXPECT_EQ(fs::exists(out / "report" / "data_diff.txt"), c.badRelease);
        const std::vector<uint8_t> report = nox::readFile(out / "REPORT.txt");
        EXPECT_NE(std::string(report.begin(), report.end()).find("  - " + run.result.errors[0] + "\n"),
                  std::string::npos);
    }
}

// A full disk while stubs.tsv is written ends the run with the system's reason after the path,
// not the bare "can't write <path>" that left the user guessing; the files after it are not
// written.
TEST(RunEnd, AFullDiskEndsTheRunWithTheSystemsReason) {
    vd::test::PackSpec spec;
    spec.maps = {{"Map01", "void MapInitialize()\n{\n}\n", {}, ""}};
    const vd::test::TestPack pack(spec);
    const fs::path out = pack.root.path() / "out";
    const fs::path stubs = out / "report" / "stubs.tsv";
    // += appends to the file name without a separator, giving stubs.tsv.vdtmp beside the target; /
    // would have made it a child path.
    fs::path half = stubs;
    half += ".vdtmp";
    // The disk fills up while the temporary of stubs.tsv is half written.
    nox::setFileSetFaultHook([&](nox::FileSetStep step, size_t) {
        // The hook can fire for other files too, so the existence of this temporary picks out the
        // write of stubs.tsv.
        if (step == nox::FileSetStep::partWritten && fs::exists(half)) {
            throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "cannot write " + utf8(half));
        }
    });
    const vd::test::LoggedRun run = vd::test::runLogged(pack.words(out), pack.program);
    // The lambda holds a reference to the local path, so it must not stay installed past this
    // test.
    nox::setFileSetFaultHook(nullptr);
    // The message names the final path, not the temporary one that the thrown exception mentions.
    const std::string error = "can't write " + utf8(stubs) + ": No space left on device";
    EXPECT_EQ(run.result.exitCode, 1u) << run.log;
    EXPECT_EQ(run.result.errors, std::vector<std::string>{error});
    EXPECT_NE(run.log.find("\nERROR / 오류: " + error + "\n"), std::string::npos) << run.log;
    // Neither the half-written temporary nor a partial stubs.tsv may be left behind.
    EXPECT_FALSE(fs::exists(half));
    EXPECT_FALSE(fs::exists(stubs));
    EXPECT_FALSE(fs::exists(out / "REPORT.txt"));
}

} // namespace
