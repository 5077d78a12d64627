#include "tools/vardun_conv/datadiff/release_folder.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/rules_folder.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

class ReleaseFolderTest : public ::testing::Test {
protected:
    void touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    test::TempFolder temp{"vd_release_folder"};
    const fs::path root = temp.path();
};

TEST_F(ReleaseFolderTest, SearchesTheFolderAndTwoAbove) {
    // release/a/b/c/Map.map: from the file, the folders c, b and a are tried.
    touch(root / "release" / "a" / "THING.BIN");
    touch(root / "release" / "a" / "b" / "c" / "Map.map");
    EXPECT_EQ(findReleaseFolder({root / "release" / "a" / "b" / "c" / "Map.map"}, {}), root / "release" / "a");
    EXPECT_EQ(findReleaseFolder({root / "release" / "a" / "b" / "c" / ""}, {}), root / "release" / "a");
    // One level deeper: not found.
    touch(root / "release" / "a" / "b" / "c" / "d" / "Map.map");
    EXPECT_EQ(findReleaseFolder({root / "release" / "a" / "b" / "c" / "d" / "Map.map"}, {}), fs::path());
    // A later maps folder can still lead to one; a folder with only modifier.bin counts.
    touch(root / "other" / "modifier.bin");
    fs::create_directories(root / "other" / "maps");
    EXPECT_EQ(findReleaseFolder({root / "release" / "a" / "b" / "c" / "d", root / "other" / "maps"}, {}),
              root / "other");
}

TEST_F(ReleaseFolderTest, PassesOverTheGameFolder) {
    // The game folder, just above the maps folder, holds thing.bin: the search goes on upwards.
    touch(root / "top" / "game" / "thing.bin");
    fs::create_directories(root / "top" / "game" / "pack");
    const fs::path pack = root / "top" / "game" / "pack";
    EXPECT_EQ(findReleaseFolder({pack}, root / "top" / "game" / "pack" / ".."), fs::path());
    EXPECT_EQ(findReleaseFolder({pack}, {}), root / "top" / "game");
    touch(root / "top" / "modifier.bin");
    EXPECT_EQ(findReleaseFolder({pack}, root / "top" / "game"), root / "top");
}

TEST_F(ReleaseFolderTest, OnlyRegularFilesCount) {
    fs::create_directories(root / "x" / "thing.bin");
    EXPECT_EQ(findReleaseFolder({root / "x"}, {}), fs::path());
}

} // namespace
} // namespace vd
