/*
 * Checks that handlerFunctions collects the names of script functions from a map's objects and
 * polygons, each name once and sorted. Names come from three places: an object's class data, its
 * header details and a polygon's enter and leave handlers. The first tests fill an EditableMap
 * directly through add(), and the last one loads a map from built bytes to show that the list is
 * the same kind of result after real parsing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/map/editable_map.h"
#include "formats/script/handler_functions.h"
#include "tests/support/map_builder.h"
#include "tests/support/object_builder.h"
#include "tests/support/thing_bin_writer.h"

namespace {

// Only the name matters to these tests; an empty one means no handler and must not appear in the
// list.
nox::map::ScriptHandler named(std::string name) { return nox::map::ScriptHandler{1, std::move(name), 0}; }

// Writes through header.details without creating it, so it relies on a new EditableObject having
// details. The id comes from nextObjectId, since emplace would silently drop an object whose id is
// already taken.
void add(nox::map::EditableMap& map, nox::map::XferData data, std::string headerHandler = "") {
    nox::map::EditableObject object;
    object.classData = std::move(data);
    object.header.details->handler = named(std::move(headerHandler));
    map.objects.emplace(map.nextObjectId++, std::move(object));
}

using Names = std::vector<std::string>;

} // namespace

TEST(HandlerFunctions, EmptyMapHasNone) {
    EXPECT_TRUE(nox::map::handlerFunctions(nox::map::EditableMap{}).empty());
}

// OnPress is set three times, twice on the trigger and once on the polygon, and is listed once.
// Names differ by case and sort by byte value, so OnPress and onPress are two entries and capitals
// come before small letters.
TEST(HandlerFunctions, EveryHandlingClassAndPolygonsOnceEachSorted) {
    nox::map::EditableMap map;
    nox::map::TriggerXfer trigger;
    trigger.handlers = {named("OnPress"), named("OnPress"), named("touch")};
    add(map, trigger);
    nox::map::HoleXfer hole;
    hole.handler = named("Fall");
    add(map, hole);
    nox::map::MonsterGeneratorXfer generator;
    generator.handlers = {named("GenHurt"), named(""), named("GenCollide"), named("GenSpawn")};
    add(map, generator);
    nox::map::NPCXfer npc;
    // Just one slot far into the array is set, so a search that stopped at the first empty slot
    // would miss it.
    npc.handlers.handlers[9] = named("LostEnemy");
    add(map, npc);
    nox::map::ReadableXfer sign;
    add(map, sign, "Pickup");
    // Raw class data has no handlers of its own, but its header still may.
    add(map, nox::map::RawXferData{{1, 2, 3}}, "OldPickup");
    nox::map::Polygon room;
    room.enter = named("OnPress");
    room.leave = named("onPress");
    map.polygons.polygons.push_back(room);

    EXPECT_EQ(nox::map::handlerFunctions(map), (Names{"Fall", "GenCollide", "GenHurt", "GenSpawn", "LostEnemy", "OldPickup",
                                                      "OnPress", "Pickup", "onPress", "touch"}));
}

TEST(HandlerFunctions, MonsterHandlersAndHeaderHandler) {
    nox::map::EditableMap silent;
    add(silent, nox::map::MonsterXfer{});
    EXPECT_TRUE(nox::map::handlerFunctions(silent).empty());

    nox::map::EditableMap map;
    nox::map::MonsterXfer monster;
    monster.handlers.handlers[0] = named("Sighted");
    monster.handlers.handlers[1] = named("Death");
    add(map, monster, "Carried");
    nox::map::EditableObject bare; // no details at all
    bare.header.detailsFlag = 0;
    bare.header.details.reset();
    // Inserted by hand because add() would dereference the details removed here.
    map.objects.emplace(99, bare);
    EXPECT_EQ(nox::map::handlerFunctions(map), (Names{"Carried", "Death", "Sighted"}));
}

// The list over a model loaded from map bytes, as the converter gets it.
TEST(HandlerFunctions, FromALoadedMap) {
    const nox::things::ThingDb db = vd::test::fixtureThingDb();
    vd::test::ObjectBuilder objects(db);
    nox::map::TriggerXfer trigger;
    trigger.handlers = {named("PlatePressed"), named(""), named("PlateTouched")};
    objects.place(vd::test::placed("PressurePlate", trigger, 61));
    vd::test::PlacedObject bat = vd::test::placed("Bat", nox::map::MonsterXfer{}, 64);
    bat.xfer.header.details->handler = named("BatPickup");
    objects.place(bat);
    vd::test::MapBuilder builder;
    nox::map::Polygons polygons;
    nox::map::Polygon hall;
    hall.name = "Hall";
    hall.enter = named("HallEnter");
    polygons.polygons.push_back(hall);
    builder.add(polygons);
    objects.addTo(builder);
    // Building and loading use the same ThingDb, so the type names placed above mean the same on
    // both sides.
    const nox::map::EditableMap model = nox::map::loadEditableMap(builder.map(), db);
    EXPECT_EQ(nox::map::handlerFunctions(model), (Names{"BatPickup", "HallEnter", "PlatePressed", "PlateTouched"}));
}
