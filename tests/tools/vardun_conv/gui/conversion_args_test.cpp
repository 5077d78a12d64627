/*
 * Checks how the window's three fields (game folder, maps, output) become either a message for the
 * user or the converter's list of words. planConversion looks at the real file system, so the
 * tests lay out small folders first and pass their paths as UTF-8. A refused plan carries its
 * message in English and Korean and no words; an accepted one carries the words and no message.
 */
#include "tools/vardun_conv/gui/conversion_args.h"

#include <gtest/gtest.h>

#include "formats/bytes/text.h"
#include "tests/support/rules_folder.h"

namespace vd::gui {
namespace {

using Strings = std::vector<std::string>;

// These texts do double duty: they must equal the plan's English message to the letter, and they
// select which Korean message is expected below.
const std::string kNoGame = "▶ the Nox game folder has no thing.bin: choose the folder with thing.bin and the maps folder";
const std::string kNoMaps = "▶ choose your maps folder (the folder with your .map files)";

TEST(ConversionPlan, ChecksTheGameFolderFirstThenTheMaps) {
    test::TempFolder temp("vd_gui_plan");
    const std::string good = nox::pathToUtf8(temp.path() / "game");
    temp.write("game/thing.bin", "x");
    const std::string upper = nox::pathToUtf8(temp.path() / "upper");
    // On a file system that tells letter case apart, this is found only if the folder is searched
    // without regard to case.
    temp.write("upper/THING.BIN", "x");
    const std::string folderOnly = nox::pathToUtf8(temp.path() / "folder");
    temp.makeFolder("folder/thing.bin");
    const std::string maps = nox::pathToUtf8(temp.makeFolder("맵"));
    const std::string oneMap = nox::pathToUtf8(temp.write("one.map", "m"));
    const std::string missing = nox::pathToUtf8(temp.path() / "missing");

    struct Case {
        const char* what;
        std::string game;
        std::string maps;
        std::string check; // empty: accepted
    };
    const Case cases[] = {
        {"an empty game field", "", maps, kNoGame},
        {"no thing.bin, and the maps are not looked at", missing, "", kNoGame},
        {"thing.bin that is a folder", folderOnly, maps, kNoGame},
        {"an empty maps field", good, "", kNoMaps},
        {"a maps folder that doesn't exist", good, missing, kNoMaps},
        {"a maps folder", good, maps, ""},
        {"a single map file", good, oneMap, ""},
        {"thing.bin in other letter case", upper, maps, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The output field is left empty in every case, which shows that it isn't needed for a
        // plan to be accepted.
        const ConversionPlan plan = planConversion({c.game, c.maps, ""}, {});
        EXPECT_EQ(plan.checkEnglish, c.check);
        EXPECT_EQ(plan.accepted(), c.check.empty());
        if (c.check == kNoGame) {
            EXPECT_EQ(plan.checkKorean, "▶ Nox 게임 폴더에 thing.bin이 없습니다. thing.bin과 maps 폴더가 있는 폴더를 고르세요");
        } else if (c.check == kNoMaps) {
            EXPECT_EQ(plan.checkKorean, "▶ 맵 폴더(.map 파일이 있는 폴더)를 고르세요");
        }
        EXPECT_EQ(plan.arguments.empty(), !plan.accepted());
    }
}

TEST(ConversionPlan, BuildsTheConvertersWordsInOrder) {
    test::TempFolder temp("vd_gui_args");
    temp.write("game/thing.bin", "x");
    const std::string game = nox::pathToUtf8(temp.path() / "game");
    const std::string maps = nox::pathToUtf8(temp.makeFolder("maps"));
    const Strings passThrough = {"--rules", "R", "--mod", "M", "--rules", "R2"};
    // An empty output field leaves out --out altogether. The passed-through words keep their order
    // and repeats, and the maps path comes last, as a word without an option.
    EXPECT_EQ(planConversion({game, maps, ""}, passThrough).arguments,
              (Strings{"--game-dir", game, "--rules", "R", "--mod", "M", "--rules", "R2", maps}));
    // "D:\out put" stays one word and gets no quotes despite its blank, since the arguments are a
    // list and not a joined command line.
    EXPECT_EQ(planConversion({game, maps, "D:\\out put"}, {"--rules", "R"}).arguments,
              (Strings{"--game-dir", game, "--out", "D:\\out put", "--rules", "R", maps}));
}

} // namespace
} // namespace vd::gui
