// The test map builder makes every section the game loads, and each comes back out of the
// enciphered file as its own codec reads it.
#include "tests/support/map_builder.h"

#include <gtest/gtest.h>

#include "formats/map/section_codecs.h"
#include "tests/formats/map/map_test_util.h"

namespace {

using namespace nox::map;

// Builds one map holding the known sections and takes it through the container parser and then
// through each section's own codec. The parsed order is compared with sectionNames, and decoding
// and encoding a section again must give back the same bytes.
TEST(MapBuilder, MakesEverySectionAndEachReencodesUnchanged) {
    FloorTile tile{.value0 = 1, .edges = {FloorEdge{.value1 = 2}}};
    vd::test::MapBuilder builder;
    // The calls follow the order of sectionNames because the loop below compares by position. A
    // new section name needs a call at its own place here.
    builder.magic(kMapMagicNoCrc)
        .add(MapInfo{.version = 3, .textA = "a", .textB = "b"})
        .add(WallMap{.walls = {Wall{1, 2, 3, 4, 5, 6, 7}}})
        .add(FloorMap{.pairs = {TilePair{.x = 1, .y = 2, .first = tile, .second = tile}}})
        .add(SecretWalls{.walls = {SecretWall{.x = 3}}})
        .add(DestructableWalls{.cells = {{1, 2}}})
        .add(WayPoints{.wayPoints = {WayPoint{.id = 1, .name = "w", .links = {{2, 3}}}}})
        .add(DebugData{.entries = {{"a", "b"}}})
        .add(WindowWalls{.cells = {{3, 4}}})
        .add(GroupData{.groups = {Group{.name = "g", .kind = 1, .members = {7}}}})
        .script({0x53, 0x43})
        .add(AmbientData{.value1 = 9})
        .add(Polygons{.points = {PolygonPoint{.id = 1}}, .polygons = {Polygon{.name = "p", .pointIds = {1}}}})
        .add(MapIntro{.text = "intro"})
        .add(ScriptData{.hasData = 1, .data = {1, 2, 3}})
        .add(ObjectTOC{.entries = {{1, "Lamp"}}})
        .add(ObjectData{.records = {ObjectRecord{.typeId = 1, .size = 2, .data = {4, 5}}}});

    const MapFile map = parseMapContainer(builder.plain());
    // The loop indexes map.sections by the size of sectionNames, so unequal counts have to stop
    // the test first.
    ASSERT_EQ(map.sections.size(), sectionNames.size());
    for (size_t i = 0; i < sectionNames.size(); ++i) {
        const MapSection& section = map.sections[i];
        EXPECT_EQ(section.name, sectionNames[i]);
        nox::ByteWriter w;
        // False would leave w without a usable result, so the comparison is not reached.
        ASSERT_TRUE(recodeSection(section.name, section.bytes, w));
        EXPECT_EQ(w.bytes, section.bytes) << section.name;
    }
    // The second tile lies behind the first one and its edge, so it reads correctly if the first
    // was consumed to its exact end.
    EXPECT_EQ(readFloorMap(map.find("FloorMap")->bytes).pairs[0].second, tile);
    EXPECT_EQ(scriptObjectOf(map).code, (std::vector<uint8_t>{0x53, 0x43}));
}

} // namespace
