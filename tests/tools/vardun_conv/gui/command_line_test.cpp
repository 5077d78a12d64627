/*
 * Checks the window program's text handling: its command line, its settings file and the trimming
 * of its folder fields. Optional values run through all of it, since "not given" must stay
 * distinct from "given but empty" or "English": a value that isn't set leaves the window's own
 * choice alone. The settings tests first feed in hand-written bytes, then send the writer's output
 * back through the reader.
 */
#include "tools/vardun_conv/gui/command_line.h"

#include <gtest/gtest.h>

namespace vd::gui {
namespace {

using Words = std::vector<std::string>;
using Fill = std::array<std::optional<std::string>, 3>;

TEST(GuiCommandLine, ReadsEachOptionAndSkipsWhatMatchesNothing) {
    struct Case {
        const char* what;
        Words words;
        std::optional<bool> korean;
        bool screenshot;
        bool selfTest;
        std::string shot;
        Fill fill;
        Words passThrough;
    };
    // An option with too few words after it is passed over by itself, and reading goes on at the
    // next word. So in "--gui-selftest --lang ko x", three words where four are needed, "--lang
    // ko" still takes effect. After "--fill g m" the words g and m are read the same way and match
    // nothing.
    const Case cases[] = {
        {"--lang en is English", {"--lang", "en"}, false, false, false, "", {}, {}},
        {"--lang ko is Korean", {"--lang", "ko"}, true, false, false, "", {}, {}},
        {"--lang KO is not Korean", {"--lang", "KO"}, false, false, false, "", {}, {}},
        {"--lang as the last word is ignored", {"x", "--lang"}, std::nullopt, false, false, "", {}, {}},
        {"--fill with two words is ignored and its words skipped",
         {"--fill", "g", "m"}, std::nullopt, false, false, "", {}, {}},
        {"--fill with an empty output keeps the output field",
         {"--fill", "g", "m", ""}, std::nullopt, false, false, "", {"g", "m", std::nullopt}, {}},
        {"--screenshot takes a path", {"--screenshot", "s.png"}, std::nullopt, true, false, "s.png", {}, {}},
        {"--gui-selftest fills, sets the path and the modes",
         {"--lang", "en", "--gui-selftest", "g", "m", "o", "s.png", "--rules", "r", "--mod", "d"},
         false, true, true, "s.png", {"g", "m", "o"}, {"--rules", "r", "--mod", "d"}},
        {"--gui-selftest with three words is skipped, its words read on",
         {"--gui-selftest", "--lang", "ko", "x"}, true, false, false, "", {}, {}},
        {"pass-through keeps order and repeats, a trailing option is dropped",
         {"--stock-maps", "s", "--rules", "a", "--rules", "b", "--mod"}, std::nullopt, false, false, "", {},
         {"--stock-maps", "s", "--rules", "a", "--rules", "b"}},
        {"options are case-sensitive", {"--LANG", "ko", "--Rules", "r"}, std::nullopt, false, false, "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GuiCommandLine line = parseGuiCommandLine(c.words);
        // The language has three states: no value when --lang wasn't given with a word, true for
        // exactly "ko" and false for any other word.
        EXPECT_EQ(line.korean, c.korean);
        EXPECT_EQ(line.screenshotMode, c.screenshot);
        EXPECT_EQ(line.selfTest, c.selfTest);
        EXPECT_EQ(line.screenshotPath, c.shot);
        EXPECT_EQ(line.fill, c.fill);
        EXPECT_EQ(line.passThrough, c.passThrough);
    }
}

TEST(GuiSettings, ReadsFilesOfOtherEditors) {
    struct Case {
        const char* what;
        std::string bytes;
        Fill fields;
        std::optional<bool> korean;
    };
    // A line is split at its first "=", so "out=E:\a=b" gives "E:\a=b". "out=" sets an empty text,
    // while a key that doesn't occur leaves its field without a value. Of "a\r\r\n" the line end
    // and one CR go, and "a\r" remains.
    const Case cases[] = {
        {"byte-order mark and LF ends", "\xEF\xBB\xBFgame=C:\\Nox\nmaps=D:\\맵\nout=\nlang=ko\n",
         {"C:\\Nox", "D:\\맵", ""}, true},
        {"lang=KO in capitals is English", "lang=KO\r\n", {}, false},
        {"a later line wins, unknown keys and lines without '=' are ignored",
         "# heading\r\ngame=a\r\nGAME=b\r\ncolour=red\r\ngame=c\r\n", {"c", std::nullopt, std::nullopt},
         std::nullopt},
        {"a mark on a later line is dropped too, an '=' in the value is kept",
         "maps=x\r\n\xEF\xBB\xBFout=E:\\a=b\r\n", {std::nullopt, "x", "E:\\a=b"}, std::nullopt},
        {"only one CR is dropped, the last line needs no end", "game=a\r\r\nlang=ko", {"a\r", std::nullopt, std::nullopt},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GuiSettings settings = parseSettings(c.bytes);
        EXPECT_EQ(settings.fields, c.fields);
        EXPECT_EQ(settings.korean, c.korean);
    }
}

TEST(GuiSettings, WritesFiveLinesInOrderAndReadsThemBack) {
    const std::array<std::string, 3> fields = {"C:\\Games\\Nox", "D:\\맵 폴더", ""};
    const std::string text = formatSettings(fields, true);
    // The heading has no "=", so the reader ignores it when the text comes back.
    EXPECT_EQ(text, "# vardun_conv_gui: the last folders\r\ngame=C:\\Games\\Nox\r\nmaps=D:\\맵 폴더\r\nout=\r\nlang=ko\r\n");
    const GuiSettings back = parseSettings(text);
    // The empty output folder comes back as a set, empty text and not as a missing value, because
    // its line is written even when there is nothing to store.
    EXPECT_EQ(back.fields, (Fill{fields[0], fields[1], fields[2]}));
    EXPECT_EQ(back.korean, true);
    EXPECT_EQ(parseSettings(formatSettings(fields, false)).korean, false);
}

// Blanks, tabs and quotes are taken off in any mixture until another character is met at each end.
// In the first case the closing backslash stops the trimming and is kept; in "a \"b\" c" the
// letters at the ends protect the quotes inside.
TEST(GuiFields, TrimBlanksTabsAndQuotesAtBothEnds) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  \"C:\\Nox Games\\\"\t", "C:\\Nox Games\\"},
        {" \t\" ", ""},
        {"a \"b\" c", "a \"b\" c"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trimField(in), out) << in;
    EXPECT_EQ(trimField(std::wstring_view(L"\t\"D:\\맵\" ")), L"D:\\맵");
}

} // namespace
} // namespace vd::gui
