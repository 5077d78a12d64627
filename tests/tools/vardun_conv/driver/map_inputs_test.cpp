/*
 * Checks how the converter finds its input maps: listing a folder, adding the stock maps the rules
 * name, gathering several arguments and locating a single map by name. Each test builds a small
 * tree in a temporary folder and compares whole paths, so both the order and the spelling on disk
 * count. The plain listing is compared with find(1) outside Windows. The rest share one set of
 * rules with a single ordinary map and three stock maps.
 */
#include "tools/vardun_conv/driver/map_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "tests/tools/vardun_conv/driver/driver_test_util.h"

namespace {

namespace fs = std::filesystem;
using vd::test::TempFolder;
using vd::test::utf8;

// Only the entries whose first flag is true are stock maps. Their order here is the order in which
// tests expect them after a folder's own maps.
vd::Rules stockRules() {
    vd::Rules rules;
    rules.maps.push_back({1, "Map01", "out01", false, false});
    rules.maps.push_back({2, "Stock1", "outS1", true, false});
    rules.maps.push_back({3, "Stock2", "outS2", true, false});
    rules.maps.push_back({4, "Stock3", "outS3", true, false});
    return rules;
}

#ifndef _WIN32
// Splits a command's output at each newline; text after the last newline is dropped. A pipe that
// can't be opened gives an empty list, which the caller's size check turns into a failure.
std::vector<std::string> lines(const std::string& command) {
    std::vector<std::string> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::string line;
    // An int, because a char could not tell EOF from the byte 0xFF.
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    pclose(pipe);
    return out;
}
#endif

// The listing against find(1) on generated trees of odd names, depths and extensions.
TEST(ListMapFiles, AgreesWithFind) {
#ifdef _WIN32
    GTEST_SKIP() << "find(1) is the native oracle";
#else
    TempFolder folder("vd_list");
    // A fixed seed, so a failing tree comes back when the same build runs again.
    std::mt19937 random(7);
    const char* names[] = {"a", "B", "map", "Ma p", "x.y", "é", "Z9"};
    const char* extensions[] = {".map", ".MAP", ".Map", ".mapx", ".nxz", "", ".map.bak"};
    for (int i = 0; i < 300; ++i) {
        std::string relative = "tree";
        const int depth = static_cast<int>(random() % 4);
        for (int d = 0; d < depth; ++d) relative += std::string("/") + names[random() % 7] + std::to_string(d);
        // The running number keeps file names apart. Three of the seven extensions are .map in
        // some letter case, so about 129 of the 300 files should be listed.
        relative += std::string("/") + names[random() % 7] + std::to_string(i) + extensions[random() % 7];
        folder.write(relative, "m");
    }
    folder.makeFolder("tree/dir.map"); // a folder is no map
    // The link leads back to the tree's root: following it would list the same maps again under
    // loop. Without -L, find doesn't follow it either.
    vd::test::makeFolderLink(folder.path() / "tree", folder.path() / "tree/loop");
    const fs::path tree = folder.path() / "tree";
    // Byte order, whatever the user's locale, is the order the listing must keep.
    std::vector<std::string> expected = lines("find '" + utf8(tree) + "' -type f -iname '*.map' | LC_ALL=C sort");
    std::vector<std::string> listed;
    for (const fs::path& p : vd::listMapFiles(tree, {}, {}, nullptr)) listed.push_back(utf8(p));
    // Two empty lists would agree as well, so this makes sure that find ran and the tree held
    // maps.
    ASSERT_GT(expected.size(), 50u);
    EXPECT_EQ(listed, expected);
#endif
}

TEST(ListMapFiles, StockMapsFollowInTheRulesOrder) {
    TempFolder folder("vd_stock");
    folder.write("pack/Map01.map", "m");
    folder.write("pack/sub/STOCK2.MAP", "m"); // held under another letter case
    folder.write("game/maps/stock3/Stock3.map", "m");
    folder.write("game/maps/STOCK1/stock1.map", "m");
    std::vector<std::string> missing;
    // Stock2 is already in the pack, so it is neither looked for in the stock folder nor missing.
    // Stock1 and Stock3 follow, found in spite of the letter case of their folders and files.
    const auto files = vd::listMapFiles(folder.path() / "pack", folder.path() / "game/maps", stockRules(), &missing);
    const std::vector<fs::path> expected = {folder.path() / "pack/Map01.map", folder.path() / "pack/sub/STOCK2.MAP",
                                            folder.path() / "game/maps/STOCK1/stock1.map",
                                            folder.path() / "game/maps/stock3/Stock3.map"};
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(missing.empty());

    // A stock map whose sub-folder lacks its file is missing.
    fs::remove(folder.path() / "game/maps/stock3/Stock3.map");
    const auto fewer = vd::listMapFiles(folder.path() / "pack", folder.path() / "game/maps", stockRules(), &missing);
    EXPECT_EQ(fewer.size(), 3u);
    EXPECT_EQ(missing, std::vector<std::string>{"Stock3"});
}

TEST(CollectMapFiles, FoldersWithoutMapsAddNothing) {
    TempFolder folder("vd_collect");
    folder.write("pack/a.map", "m");
    folder.write("empty/readme.txt", "x");
    folder.write("game/maps/Stock1/Stock1.map", "m");
    const fs::path stock = folder.path() / "game/maps";
    std::vector<fs::path> files;
    std::set<std::string> missing;
    // With no map of its own, the folder brings in no stock maps and reports none missing.
    vd::collectMapFiles(folder.path() / "empty", stock, stockRules(), files, missing);
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(missing.empty());
    vd::collectMapFiles(folder.path() / "pack", stock, stockRules(), files, missing);
    // Paths are appended again, not merged, while the set holds each missing name once.
    vd::collectMapFiles(folder.path() / "pack", stock, stockRules(), files, missing); // overlapping arguments
    // This path was never created; what is not a folder is passed on unchecked and draws in no
    // stock maps.
    vd::collectMapFiles(folder.path() / "single.txt", stock, stockRules(), files, missing); // a file as it is
    const std::vector<fs::path> expected = {folder.path() / "pack/a.map", stock / "Stock1/Stock1.map",
                                            folder.path() / "pack/a.map", stock / "Stock1/Stock1.map",
                                            folder.path() / "single.txt"};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(missing, (std::set<std::string>{"Stock2", "Stock3"}));
}

TEST(LocateMapSource, FirstMatchingSubFolderEndsTheSearch) {
    TempFolder folder("vd_locate");
    folder.write("pack/deep/er/map01.MAP", "m");
    folder.write("pack/Map01.map", "m");
    // Both files match without regard to case; the one directly in pack wins over the deeper one.
    EXPECT_EQ(vd::locateMapSource("MAP01", folder.path() / "pack", {}, stockRules()), folder.path() / "pack/Map01.map");
    // The path comes back as spelled on disk, not as asked for.
    EXPECT_EQ(vd::findMapFile(folder.path() / "pack/deep", "map01"), folder.path() / "pack/deep/er/map01.MAP");
    EXPECT_TRUE(vd::findMapFile({}, "map01").empty());
    // Not a stock map: never looked for in the stock maps folder.
    folder.write("stock/Map01/Map01.map", "m");
    EXPECT_TRUE(vd::locateMapSource("Map01", {}, folder.path() / "stock", stockRules()).empty());
    folder.write("stock/Stock1/Stock1.map", "m");
    EXPECT_EQ(vd::locateMapSource("stock1", {}, folder.path() / "stock", stockRules()),
              folder.path() / "stock/Stock1/Stock1.map");
    // On a file system that tells letter cases apart: a first folder in name order that lacks
    // the map ends the search.
    if (!fs::exists(folder.path() / "stock/STOCK1")) {
        // STOCK1 sorts before Stock1, as T (0x54) comes before t (0x74), so this empty folder is
        // met first and the map found a moment ago is no longer reached.
        folder.makeFolder("stock/STOCK1");
        EXPECT_TRUE(vd::locateMapSource("stock1", {}, folder.path() / "stock", stockRules()).empty());
    }
}

TEST(IsConverterOutput, ExactBytes) {
    const vd::Rules rules = stockRules();
    EXPECT_TRUE(vd::isConverterOutput(rules, "outS1"));
    // Neither another letter case nor the map's source name counts as an output name.
    EXPECT_FALSE(vd::isConverterOutput(rules, "OUTS1"));
    EXPECT_FALSE(vd::isConverterOutput(rules, "Stock1"));
}

} // namespace
