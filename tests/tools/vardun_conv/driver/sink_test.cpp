/*
 * Checks how messages, errors and text files leave the converter. A Sink reaches its log callback
 * and its RunResult through pointers, so both are made before it and inspected after the calls.
 * The file test keeps writing to one path and reads the bytes back, so every step starts from what
 * the step before left there.
 */
#include "tools/vardun_conv/driver/sink.h"

#include <gtest/gtest.h>

#include <system_error>

#include "formats/bytes/files.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(Sink, PrintWriteFailUsage) {
    std::vector<std::string> messages;
    const vd::LogCallback callback = [&](std::string_view text) { messages.emplace_back(text); };
    vd::RunResult result;
    const vd::Sink sink{&callback, &result};
    sink.print("%s=%zu%%", "n", size_t{42});
    sink.print("%s", "");       // nothing for an empty text
    sink.write("");
    sink.write("\r  [ 1/ 2] x");
    const std::string big(5000, 'y'); // longer than any first guess of the size
    sink.print("<%s>", big.c_str());
    EXPECT_EQ(sink.fail("english", "한국어"), 2);
    EXPECT_EQ(sink.printUsage(), 2);
    // Seven calls leave five entries, as the two empty texts send nothing. The error text starts
    // with a line break, so it doesn't run on from a progress line such as "\r  [ 1/ 2] x" that
    // has no line end.
    const std::vector<std::string> expected = {"n=42%", "\r  [ 1/ 2] x", "<" + big + ">", "\nERROR: english\n오류: 한국어\n",
                                               vd::kUsageText};
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(result.fatalEnglish, "english");
    EXPECT_EQ(result.fatalKorean, "한국어");

    // Calling a std::function without a target throws std::bad_function_call, so the sink must
    // notice the empty callback, and the null result too, while fail still returns 2.
    const vd::LogCallback empty;
    const vd::Sink silent{&empty, nullptr};
    silent.print("x");
    EXPECT_EQ(silent.fail("a", "b"), 2);
}

TEST(RunResult, ResetValues) {
    const vd::RunResult result;
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_FALSE(result.sourceMapsCompared);
    const vd::RunReport report;
    EXPECT_TRUE(report.knownStubsListed);
    EXPECT_FALSE(report.sourceMapsListed);
}

TEST(TextHelpers, ThousandsAndLowerCase) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {100000, "100,000"},
        {UINT64_MAX, "18,446,744,073,709,551,615"}};
    // Digit counts that divide by three are the edge: 100000 must give "100,000", without a comma
    // in front.
    for (const auto& [value, text] : cases) EXPECT_EQ(vd::withThousands(value), text);
    // The signs @, [ and ` lie directly beside the ASCII letter ranges and must stay, as must the
    // UTF-8 bytes of the accented capitals.
    EXPECT_EQ(vd::asciiLower("ABC xyz ÀÉ Z@[`"), "abc xyz ÀÉ z@[`");
    EXPECT_EQ(vd::localTimeText("%Y").size(), 4u);
}

TEST(WriteTextFile, FoldersMarkAndFailures) {
    vd::test::TempFolder folder("vd_write");
    const fs::path file = folder.path() / "a" / "b" / "c.txt";
    vd::writeTextFile(file, "text", true, {});
    EXPECT_EQ(nox::readFile(file), (std::vector<uint8_t>{0xEF, 0xBB, 0xBF, 't', 'e', 'x', 't'}));
    vd::writeTextFile(file, "new", false, {});
    EXPECT_EQ(nox::readFile(file), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(fs::directory_iterator(file.parent_path())->path(), file); // no temporary left
    // A folder in the file's place can't be written: the error names the path and the system's
    // reason (its wording is the system's own).
    folder.makeFolder("dir");
    const std::string prefix = "can't write " + vd::test::utf8(folder.path() / "dir") + ": ";
    try {
        vd::writeTextFile(folder.path() / "dir", "x", false, {});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.starts_with(prefix) && what.size() > prefix.size()) << what;
    }
    EXPECT_TRUE(fs::is_directory(folder.path() / "dir"));
    // A write that fails on a full disk: the reason follows the path; the earlier file stays.
    nox::setFileSetFaultHook([](nox::FileSetStep step, size_t) {
        if (step == nox::FileSetStep::partWritten) {
            throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "cannot write");
        }
    });
    try {
        vd::writeTextFile(file, "longer text", false, {});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // The hook's own words, "cannot write", don't appear: the reason is the error code's
        // message alone.
        EXPECT_EQ(std::string(e.what()), "can't write " + vd::test::utf8(file) + ": No space left on device");
    }
    // The hook isn't tied to this test's folder, so it is taken off here; left in place it would
    // fail later writes too.
    nox::setFileSetFaultHook(nullptr);
    EXPECT_EQ(nox::readFile(file), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(fs::directory_iterator(file.parent_path())->path(), file);
}

} // namespace
