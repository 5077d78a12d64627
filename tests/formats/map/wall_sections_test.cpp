// WallMap, FloorMap, SecretWalls, DestructableWalls and WindowWalls: decoded values, the
// writers' cut into CRC steps, and what the writers refuse.
#include "formats/map/wall_sections.h"

#include <gtest/gtest.h>

#include "tests/formats/map/map_test_util.h"

namespace {

using maptest::concat;
using maptest::expectSteps;
using maptest::formatErrorOf;
using maptest::hex;
using maptest::step;
using namespace nox::map;

// Version 7 and a box of four 32-bit values, 18 bytes in all. The tests append the wall list,
// which needs at least its end byte.
const char* kBoxHeader = "07 00 | 01 00 00 00 | 02 00 00 00 | 03 00 00 00 | 04 00 00 00";

TEST(WallMap, EmptyMapIsHeaderAndEndInSixSteps) {
    // The appended ff stands where a wall's x would be and ends the list at once.
    const WallMap map = readWallMap(hex(std::string(kBoxHeader) + "ff"));
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(map, (WallMap{.version = 7, .box = {1, 2, 3, 4}}));
    // The steps compare how the writer cuts its appends, not just the bytes: joining two of the
    // box values would give the same file content and still fail here.
    expectSteps([&](nox::ByteWriter& w) { writeWallMap(map, w); },
                {step("07 00"), step("01 00 00 00"), step("02 00 00 00"), step("03 00 00 00"), step("04 00 00 00"),
                 step("ff")});
}

TEST(WallMap, EachWallByteIsOneStep) {
    // Version and box come from the defaults of WallMap, which is why the expected steps start
    // with 07 00 and four zero words.
    const WallMap map{.walls = {Wall{1, 2, 3, 4, 5, 6, 7}}};
    expectSteps([&](nox::ByteWriter& w) { writeWallMap(map, w); },
                {step("07 00"), step("00 00 00 00"), step("00 00 00 00"), step("00 00 00 00"), step("00 00 00 00"),
                 step("01"), step("02"), step("03"), step("04"), step("05"), step("06"), step("07"), step("ff")});
}

// In the stored pair 05 83 the first byte holds y and the second x, each in its low seven bits.
// The high bit of the x byte announces the first tile, that of the y byte the second: 05 83 is x
// 3, y 5 with only the first tile, 85 03 the same cell with only the second.
TEST(FloorMap, KeysSayCellAndWhichTilesFollow) {
    const std::vector<uint8_t> header = hex("04 00 | 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    const FloorMap map = readFloorMap(concat({header, hex("05 83 | 01 02 03 04 05 00"
                                                          "| 85 03 | 11 12 13 14 15 01 | 21 22 23 24 25"
                                                          "| 05 03"
                                                          "| 85 8f | 01 00 00 00 00 00 | 02 00 00 00 00 00"
                                                          "| ff ff")}));
    ASSERT_EQ(map.pairs.size(), 4u);
    const TilePair& firstOnly = map.pairs[0];
    EXPECT_EQ(firstOnly.x, 3);
    EXPECT_EQ(firstOnly.y, 5);
    ASSERT_TRUE(firstOnly.first.has_value());
    // Stored as 01 02 03 04 05: value1 is the two-byte field, low byte first, so 02 03 becomes
    // 0x0302. The 00 behind it is the edge count.
    EXPECT_EQ(*firstOnly.first, (FloorTile{.value0 = 1, .value1 = 0x0302, .value2 = 4, .value3 = 5}));
    EXPECT_FALSE(firstOnly.second.has_value());

    const TilePair& secondOnly = map.pairs[1];
    EXPECT_FALSE(secondOnly.first.has_value());
    ASSERT_TRUE(secondOnly.second.has_value());
    // The tile's sixth byte, 01, announces one edge, which has the same 1, 2, 1, 1 byte layout as
    // a tile but no count of its own.
    EXPECT_EQ(secondOnly.second->edges,
              (std::vector<FloorEdge>{{.value0 = 0x21, .value1 = 0x2322, .value2 = 0x24, .value3 = 0x25}}));

    // A key without high bits has no tiles behind it, yet the pair is kept, as the writer must
    // give the key back.
    EXPECT_FALSE(map.pairs[2].first || map.pairs[2].second);
    EXPECT_EQ(map.pairs[3].x, 15);
    // With both bits set the first tile is stored ahead of the second.
    EXPECT_EQ(map.pairs[3].first->value0, 1);
    EXPECT_EQ(map.pairs[3].second->value0, 2);
}

TEST(FloorMap, WriterSteps) {
    FloorMap map;
    // The default values leave zeros everywhere but in value1 of the tile and of its edge, so the
    // two-byte steps 02 01 and 07 00 stand out. The key 85 03 is one step, not one for each
    // coordinate.
    map.pairs.push_back(TilePair{.x = 3, .y = 5, .second = FloorTile{.value1 = 0x0102, .edges = {FloorEdge{.value1 = 7}}}});
    expectSteps([&](nox::ByteWriter& w) { writeFloorMap(map, w); },
                {step("04 00"), step("00 00 00 00"), step("00 00 00 00"), step("00 00 00 00"), step("00 00 00 00"),
                 step("85 03"), step("00"), step("02 01"), step("00"), step("00"), step("01"),
                 step("00"), step("07 00"), step("00"), step("00"), step("ff ff")});
}

TEST(SecretWalls, CoordinatesAreOneStep) {
    // The first two numbers are the coordinates that share an eight-byte step; the other six
    // fields get a step each.
    const SecretWalls walls{.walls = {SecretWall{1, 2, 3, 4, 5, 6, 7, 8}}};
    expectSteps([&](nox::ByteWriter& w) { writeSecretWalls(walls, w); },
                {step("02 00"), step("01 00"), step("01 00 00 00 02 00 00 00"), step("03 00 00 00"), step("04"),
                 step("05"), step("06"), step("07 00 00 00"), step("08 00 00 00")});
}

TEST(WallCells, OneCellTakesThreeSteps) {
    const DestructableWalls walls = readDestructableWalls(hex("01 00 | 01 00 | 05 00 00 00 07 00 00 00"));
    EXPECT_EQ(walls.cells, (std::vector<WallCell>{{5, 7}}));
    expectSteps([&](nox::ByteWriter& w) { writeDestructableWalls(walls, w); },
                {step("01 00"), step("01 00"), step("05 00 00 00 07 00 00 00")});
    // The version is left at its default, which must be 2 for window walls.
    const WindowWalls windows{.cells = {{1, 2}}};
    expectSteps([&](nox::ByteWriter& w) { writeWindowWalls(windows, w); },
                {step("02 00"), step("01 00"), step("01 00 00 00 02 00 00 00")});
}

// A refusal in the middle of a section would leave half of it in the caller's writer, so the
// checks have to run ahead of the first append.
TEST(WallSections, WritersRefuseWhatReadersRejectBeforeAppending) {
    const FloorTile tile;
    struct Refusal {
        std::string expected;
        std::function<void(nox::ByteWriter&)> write;
    };
    // The bad wall stands second, which shows that the whole list is checked before the first wall
    // goes out. Tile coordinates stop at 127 because bit 7 of each key byte is the tile flag.
    const Refusal refusals[] = {
        {"WallMap: wall x of 0xFF would end the list",
         [](auto& w) { writeWallMap({.walls = {Wall{1}, Wall{0xFF}}}, w); }},
        {"FloorMap: can only write version 4", [](auto& w) { writeFloorMap({.version = 3}, w); }},
        {"FloorMap: tile pair coordinates must be below 0x80",
         [](auto& w) { writeFloorMap({.pairs = {TilePair{.x = 0x80}}}, w); }},
        {"FloorMap: tile pair coordinates must be below 0x80",
         [](auto& w) { writeFloorMap({.pairs = {TilePair{.y = 0xFF}}}, w); }},
        // its key would be 0xFFFF, the end marker
        {"FloorMap: a tile pair at x 127, y 127 with both tiles would end the list",
         [&](auto& w) { writeFloorMap({.pairs = {TilePair{.x = 127, .y = 127, .first = tile, .second = tile}}}, w); }},
        {"FloorMap edges: too many entries (256)",
         [](auto& w) {
             // The edge count is stored in one byte, so 255 is the most it can hold. The wall
             // lists below have a two-byte count and stop at 65535.
             writeFloorMap({.pairs = {TilePair{.second = FloorTile{.edges = std::vector<FloorEdge>(256)}}}}, w);
         }},
        {"SecretWalls: too many entries (65536)",
         [](auto& w) { writeSecretWalls({.walls = std::vector<SecretWall>(65536)}, w); }},
        {"DestructableWalls: too many entries (65536)",
         [](auto& w) { writeDestructableWalls({.cells = std::vector<WallCell>(65536)}, w); }},
        {"WindowWalls: too many entries (65536)",
         [](auto& w) { writeWindowWalls({.cells = std::vector<WallCell>(65536)}, w); }},
    };
    for (const Refusal& r : refusals) {
        nox::ByteWriter w;
        EXPECT_EQ(formatErrorOf([&] { r.write(w); }), r.expected);
        // An error text alone would not show that a version or count had already been appended;
        // the empty writer does.
        EXPECT_TRUE(w.bytes.empty()) << r.expected;
    }
    // The cell x 127, y 127 can still hold one tile, or none.
    for (const TilePair& pair : {TilePair{.x = 127, .y = 127, .first = tile}, TilePair{.x = 127, .y = 127, .second = tile},
                                 TilePair{.x = 127, .y = 127}}) {
        // The three keys are 7f ff, ff 7f and 7f 7f. None of them is ff ff, so the reader must not
        // take them for the end of the list.
        nox::ByteWriter w;
        const FloorMap map{.pairs = {pair}};
        writeFloorMap(map, w);
        EXPECT_EQ(readFloorMap(w.bytes), map);
    }
}

} // namespace
