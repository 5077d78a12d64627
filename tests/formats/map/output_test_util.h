// Shared fixtures of the map output tests: a whole synthetic map with every section and every
// xfer class, built through the system's own writers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/map/info_sections.h"
#include "formats/map/list_sections.h"
#include "formats/map/wall_sections.h"
#include "tests/formats/map/map_test_util.h"
#include "tests/support/map_builder.h"
#include "tests/support/object_builder.h"
#include "tests/support/thing_bin_writer.h"

namespace outtest {

// Built on the first call and then shared by its callers, so the map builders and the code under
// test see the same types.
inline const nox::things::ThingDb& db() {
    static const nox::things::ThingDb things = vd::test::fixtureThingDb();
    return things;
}

// A type the database doesn't know gives an empty XferInfo instead of a null dereference.
inline nox::map::XferInfo infoOf(std::string_view type) {
    const nox::things::ThingType* t = db().typeByName(type);
    return t ? nox::map::xferInfoOf(*t) : nox::map::XferInfo{};
}

inline nox::map::ScriptHandler handler(std::string name) { return nox::map::ScriptHandler{1, std::move(name), 0}; }

// Different v give unequal tiles, and edges differ by their index: tile(2, 2) has value1 6 and
// edges that start 0, 7 and 1, 8.
inline nox::map::FloorTile tile(uint8_t v, size_t edges = 0) {
    nox::map::FloorTile t{.value0 = v, .value1 = uint16_t(v * 3), .value2 = 1, .value3 = 2};
    for (size_t i = 0; i < edges; ++i) t.edges.push_back({uint8_t(i), uint16_t(i + 7), 3, 4});
    return t;
}

// A destination that goes on after a NUL has to be passed as a string with an explicit length, or
// it ends at the NUL.
inline nox::map::ExitXfer exitTo(std::string destination) {
    return nox::map::ExitXfer{std::move(destination), 0x41200000, 0x41A00000};
}

// Every section once, every xfer class at every version it reads, exits to "MapA" and "MapB"
// (one with bytes after its NUL), walls whose box and origin match the header.
inline vd::test::MapBuilder fullMap(size_t extraWalls = 0, size_t extraObjects = 0) {
    using namespace nox::map;
    vd::test::MapBuilder map;
    map.header(2, 3);
    MapInfo info;
    info.title[0] = 'T';
    map.add(info);

    // The box has to start at the header's (2,3). Columns 2 to 5 and rows 3 to 4 make it 4 by 2.
    WallMap walls{.version = 7, .box = {2, 3, 4, 2}};
    walls.walls = {{2, 3, 1, 0, 0, 0, 0}, {5, 3, 2, 0, 0, 0, 0}, {3, 4, 3, 1, 0, 0, 0}};
    for (size_t i = 0; i < extraWalls; ++i) {
        // Puts 200 walls in a row from (10,10): wall 199 is at (209,10) and wall 200 at (10,11).
        // This keeps x within a byte and the walls in row order after the fixed ones.
        walls.walls.push_back({uint8_t(10 + i % 200), uint8_t(10 + i / 200), 1, 2, 3, 4, 5});
    }
    for (const Wall& w : walls.walls) {
        // Grows the box over the extra walls: column 209 gives 209 - 2 + 1 = 208. No wall may lie
        // left of column 2 or above row 3, as the arithmetic is unsigned and column 0 would wrap
        // to a huge width.
        walls.box.width = std::max<uint32_t>(walls.box.width, w.x - 2u + 1);
        walls.box.height = std::max<uint32_t>(walls.box.height, w.y - 3u + 1);
    }
    map.add(walls);

    FloorMap floor{.version = 4, .box = {1, 1, 3, 1}};
    floor.pairs = {{1, 1, tile(1), std::nullopt}, {2, 1, tile(2, 2), tile(3)}, {3, 1, std::nullopt, tile(4, 1)}};
    map.add(floor);

    // The wall cells named here and in the sections below are those of walls placed above: (2,3),
    // (5,3) and (3,4).
    map.add(SecretWalls{2, {{2, 3, 7, 1, 2, 3, 4, 5}}});
    map.add(DestructableWalls{1, {{5, 3}}});
    map.add(WayPoints{4, {{1, 0x3F800000, 0x40000000, "wp", 1, {{2, 1}}}, {2, 0, 0, "", 0, {}}}});
    map.add(DebugData{1, {{"a", "b"}}});
    map.add(WindowWalls{2, {{3, 4}}});
    map.add(GroupData{3, {{.name = "Grp", .kind = 0, .id = 1, .members = {1, 2}},
                          {.name = "Walls", .kind = 2, .id = 2, .cells = {{2, 3}}}}});
    map.script({0x53, 0x43, 0x52, 0x49, 0x50, 0x54, 0x30, 0x33});
    map.add(AmbientData{1, 1, 2, 3});
    Polygons polygons;
    polygons.points = {{1, 0, 0}, {2, 0x42000000, 0}, {3, 0, 0x42000000}};
    polygons.polygons = {{.name = "Room", .colour = {1, 2, 3}, .pointIds = {1, 2, 3},
                          .enter = handler("OnEnter"), .leave = handler("OnLeave")}};
    map.add(polygons);
    map.add(MapIntro{1, "Welcome", 0});
    map.add(ScriptData{1, 1, {1, 2, 3, 4}});

    vd::test::ObjectBuilder objects(db());
    vd::test::placeEveryXferClass(objects);
    objects.place(vd::test::placed("Exit", exitTo("MapA"), 60));
    objects.place(vd::test::placed("QuestExit", exitTo(std::string("MapB\0tail", 9)), 60));
    for (size_t i = 0; i < extraObjects; ++i) {
        // Odd i gives a Bat at version 61, even i a PressurePlate at version 60.
        objects.place(vd::test::sampleObject(objects, i % 2 ? "Bat" : "PressurePlate", uint16_t(60 + i % 2)));
    }
    // Has to stay the last addition: a test reverses the sections and expects ObjectData in front.
    objects.addTo(map);
    return map;
}

} // namespace outtest
