/*
 * Feeds pieces of text to a LogAssembler and compares the finished lines, their error marks and
 * the unfinished rest with what is expected. The pieces are cut at awkward places, because the
 * assembler carries the current line and the ERRORS block from one feed call to the next until
 * reset drops both. progressText is checked apart from that, on single lines.
 */
#include "tools/vardun_conv/gui/log_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace vd::gui {
namespace {

struct Line {
    std::string text;
    bool error;
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << (line.error ? "[error] \"" : "\"") << line.text << "\"";
}

std::vector<Line> feedAll(LogAssembler& log, const std::vector<std::string>& pieces) {
    std::vector<Line> lines;
    // The callback gets a view, so the text is copied into a string that outlives the call.
    for (const std::string& piece : pieces)
        log.feed(piece, [&](std::string_view text, bool error) { lines.push_back({std::string(text), error}); });
    return lines;
}

TEST(LogAssembler, AssemblesLinesAndMarksErrorLines) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<Line> lines;
        std::string current;
    };
    const std::string blanks(60, ' ');
    // In the progress case the CR ending the blanking piece already drops the 60 blanks, so the LF
    // in the next piece ends an empty line, not a blank-filled one.
    const Case cases[] = {
        {"CR LF ends a line", {"A\r\nB"}, {{"A", false}}, "B"},
        {"a lone CR starts the line again", {"A\rB\n"}, {{"B", false}}, ""},
        {"progress lines overwrite each other, the final blanking leaves one empty line",
         {"Reading\n", "\r  [ 1/ 2] Skarl01", "\r  [ 2/ 2] Skarl02", "\r" + blanks + "\r", "\n", "Done\n"},
         {{"Reading", false}, {"", false}, {"Done", false}}, ""},
        {"a CR ending one piece is a lone CR, even when the next piece begins with LF",
         {"A\r", "\nB\n"}, {{"", false}, {"B", false}}, ""},
        {"the ERRORS block runs to the first empty line",
         {"  - plain\nERRORS (2):\n  - one\n", "  - two\n\n  - after\n"},
         {{"  - plain", false}, {"ERRORS (2):", true}, {"  - one", true}, {"  - two", true}, {"", false},
          {"  - after", false}}, ""},
        {"markers at the start",
         {"## NEW\n!! stop\nERROR: x\n오류: y\nx ERROR\n#x\n"},
         {{"## NEW", true}, {"!! stop", true}, {"ERROR: x", true}, {"오류: y", true}, {"x ERROR", false},
          {"#x", false}}, ""},
        {"\" FAILED \" and \"NOT converted\" anywhere; FAILED without its blanks is plain",
         {"Skarl01 FAILED here\nSkarl02 FAILED\nFAILED x\nSkarl03 NOT converted\n"},
         {{"Skarl01 FAILED here", true}, {"Skarl02 FAILED", false}, {"FAILED x", false},
          {"Skarl03 NOT converted", true}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new assembler for each case: an open ERRORS block or an unfinished line would leak
        // into the next one.
        LogAssembler log;
        EXPECT_EQ(feedAll(log, c.pieces), c.lines);
        EXPECT_EQ(log.currentLine(), c.current);
    }
}

TEST(LogAssembler, ResetEndsTheErrorsBlockAndTheLine) {
    LogAssembler log;
    feedAll(log, {"ERRORS\npart"});
    EXPECT_TRUE(log.inErrorsBlock());
    log.reset();
    // Without the reset this line would come out as "part  - x" and marked as an error.
    EXPECT_EQ(feedAll(log, {"  - x\n"}), (std::vector<Line>{{"  - x", false}}));
}

TEST(LogAssembler, ProgressTextIsTheTrimmedCounterAndName) {
    // The blanks inside "[ 3/10]" stay; a line without a counter gives an empty text.
    EXPECT_EQ(progressText("  [ 3/10] Skarl03                 "), "[ 3/10] Skarl03");
    EXPECT_EQ(progressText("Reading thing.bin"), "");
    EXPECT_EQ(progressText(""), "");
}

} // namespace
} // namespace vd::gui
