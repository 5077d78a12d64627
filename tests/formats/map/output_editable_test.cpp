/*
 * Checks how a stored map becomes the editable model, and how the model's walls and floor become
 * lists again. Maps are built with MapBuilder, loaded, and compared with what went in. The model
 * holds walls and floor tiles by cell, and beside them the stored order and the pairs a grid can't
 * express, which wallList and floorList use to give back an unedited map as it was. A stored box
 * or origin that disagrees with the walls or floor is only noted on the model, while contradictory
 * sections stop the load.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/map/editable_map.h"
#include "formats/map/map_lists.h"
#include "tests/formats/map/output_test_util.h"

using maptest::formatErrorOf;
using nox::map::GridCell;

namespace {

nox::map::EditableMap load(const vd::test::MapBuilder& builder) {
    return nox::map::loadEditableMap(builder.map(), outtest::db());
}

// The box stays zeroed unless a test passes one. The bytes after the position are the same for
// each wall, since only the cells and their order matter here.
nox::map::WallMap wallsAt(std::initializer_list<std::pair<uint8_t, uint8_t>> cells, nox::map::MapBox box = {}) {
    nox::map::WallMap map{.version = 7, .box = box};
    for (auto [x, y] : cells) map.walls.push_back({x, y, 1, 2, 3, 4, 5});
    return map;
}

std::vector<GridCell> cellsOf(const std::vector<nox::map::Wall>& walls) {
    std::vector<GridCell> out;
    for (const auto& w : walls) out.push_back({w.x, w.y});
    return out;
}

} // namespace

TEST(EditableMap, LoadsEverySectionInAnyOrder) {
    vd::test::MapBuilder builder = outtest::fullMap();
    nox::map::MapFile reordered = builder.map();
    // Reversing puts ObjectData ahead of ObjectTOC, so the loader can't count on having met the
    // type names before the records that use them.
    std::reverse(reordered.sections.begin(), reordered.sections.end());
    const nox::map::EditableMap model = nox::map::loadEditableMap(reordered, outtest::db());
    ASSERT_EQ(model.sectionOrder.size(), 16u);
    EXPECT_EQ(model.sectionOrder.front(), "ObjectData");
    EXPECT_EQ(model.sectionOrder.back(), "MapInfo");
    EXPECT_EQ(model.contentHash, nox::map::contentHash(nox::map::writeMapContainer(reordered)));
    EXPECT_EQ(model.mapInfo.title[0], 'T');
    EXPECT_EQ(model.polygonIds, (std::vector<int32_t>{1}));
    EXPECT_EQ(model.groupIds, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(model.nextGroupId, 3);
    EXPECT_EQ(model.mapIntro.text, "Welcome");
    EXPECT_EQ(model.scriptObject.code.size(), 8u);
    EXPECT_FALSE(model.originMismatch);
    EXPECT_FALSE(model.wallBoxMismatch);
    EXPECT_FALSE(model.floorBoxMismatch);
    // An empty order means the stored cells already ran row by row, as the walls (2,3), (5,3),
    // (3,4) do.
    EXPECT_TRUE(model.wallOrder.empty());
    EXPECT_TRUE(model.floorOrder.empty());

    const nox::map::ObjectData data = nox::map::readObjectData(builder.map().find("ObjectData")->bytes);
    ASSERT_EQ(model.objects.size(), data.records.size());
    // Ids count from 1 in record order, which leaves 0 to mean "in no container". With n records
    // the ids are 1 to n, and the next new object gets n + 1.
    EXPECT_EQ(model.nextObjectId, static_cast<int32_t>(data.records.size() + 1));
    bool sawCarried = false;
    for (const auto& [id, object] : model.objects) {
        const nox::map::ObjectRecord& record = data.records[object.recordIndex];
        EXPECT_EQ(id, static_cast<int32_t>(object.recordIndex + 1));
        EXPECT_EQ(object.typeId, record.typeId);
        EXPECT_EQ(object.high, record.high);
        EXPECT_EQ(object.typeName, outtest::db().typeByName(object.typeName)->name);
        // Every object re-encodes to its stored class data.
        const auto info = outtest::infoOf(object.typeName);
        const nox::map::ObjectXfer x = nox::map::readObjectXfer(record.data);
        EXPECT_EQ(nox::map::encodeXferDataBytes(object.classData, object.xferVersion, info, nox::map::objectXferHeaderSize(x)),
                  x.classData);
        if (object.containerId != 0) {
            sawCarried = true;
            // In this map a container's record comes before the records of what it holds, so its
            // id is lower.
            EXPECT_LT(object.containerId, id);
        }
    }
    // Without this, a map with no carried object would skip the containerId check and still pass.
    EXPECT_TRUE(sawCarried);
}

TEST(EditableMap, RefusesWhatTheGameCantLoad) {
    struct Case {
        const char* what;
        vd::test::MapBuilder map;
        std::string message;
    };
    vd::test::ObjectBuilder objects(outtest::db());
    objects.place(vd::test::placed("Rock1", nox::map::DefaultXfer{}, 60));
    const nox::map::ObjectData oneRecord = objects.objects();
    std::vector<Case> cases;
    cases.push_back({"twice", vd::test::MapBuilder().add(nox::map::MapInfo{}).add(nox::map::MapInfo{}),
                     "map editor: section MapInfo appears twice"});
    cases.push_back({"unknown twice", vd::test::MapBuilder().raw("Odd", {}).raw("Odd", {}),
                     "map editor: unknown section Odd (the game can't load this map)"});
    // Another wall stands between the two equal cells, so comparing neighbours alone wouldn't find
    // them.
    cases.push_back({"same cell", vd::test::MapBuilder().add(wallsAt({{4, 4}, {1, 1}, {4, 4}})),
                     "map editor: two walls at one cell"});
    cases.push_back({"no toc", vd::test::MapBuilder().add(oneRecord), "map editor: ObjectData without ObjectTOC"});
    cases.push_back({"id not in toc", vd::test::MapBuilder().add(nox::map::ObjectTOC{1, {{2, "Rock1"}}}).add(oneRecord),
                     "map editor: object record with type id 1 not in ObjectTOC"});
    cases.push_back({"type unknown", vd::test::MapBuilder().add(nox::map::ObjectTOC{1, {{1, "Nothing"}}}).add(oneRecord),
                     "map editor: object type Nothing is not in thing.bin"});
    // The bytes 4, 0 read as version 4, low byte first, and the offset 2 is just past them. An
    // error from a section's own reader keeps its own text, without "map editor:".
    cases.push_back({"codec", vd::test::MapBuilder().raw("MapInfo", {4, 0}), "MapInfo: unsupported version 4 at offset 2"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(formatErrorOf([&] { load(c.map); }), c.message);
    }
}

TEST(EditableMap, ObjectTables) {
    // With no records there are no type ids to look up, so ObjectData loads without an ObjectTOC;
    // a single record would be refused.
    const nox::map::EditableMap empty = load(vd::test::MapBuilder().add(nox::map::ObjectData{1, {}}));
    EXPECT_TRUE(empty.objects.empty());
    EXPECT_EQ(empty.nextObjectId, 1);
    EXPECT_FALSE(empty.objectToc);

    vd::test::ObjectBuilder objects(outtest::db());
    objects.place(vd::test::placed("Rock1", nox::map::DefaultXfer{}, 60));
    // The first entry of an id counts; an entry no record uses may name an unknown type.
    const nox::map::EditableMap model = load(vd::test::MapBuilder()
                                                 .add(nox::map::ObjectTOC{1, {{1, "Rock1"}, {1, "Exit"}, {9, "Nothing"}}})
                                                 .add(objects.objects()));
    ASSERT_EQ(model.objects.size(), 1u);
    EXPECT_EQ(model.objects.at(1).typeName, "Rock1");
    EXPECT_EQ(model.objects.at(1).containerId, 0);
    EXPECT_EQ(model.nextObjectId, 2);
}

TEST(EditableMap, WallOrderAndNotes) {
    // Cells sorted by y and then x need no remembered order. In the next map (0,1) comes before
    // (1,0), which breaks that sorting, so its order is kept.
    EXPECT_TRUE(load(vd::test::MapBuilder().add(wallsAt({{1, 0}, {2, 0}, {0, 1}}, {0, 0, 3, 2}))).wallOrder.empty());
    const nox::map::EditableMap unordered = load(vd::test::MapBuilder().add(wallsAt({{0, 1}, {1, 0}}, {0, 0, 2, 2})));
    EXPECT_EQ(unordered.wallOrder, (std::vector<GridCell>{{0, 1}, {1, 0}}));
    EXPECT_FALSE(unordered.wallBoxMismatch);

    const nox::map::EditableMap none = load(vd::test::MapBuilder().header(5, 5));
    EXPECT_FALSE(none.originMismatch);
    EXPECT_FALSE(none.wallBoxMismatch);

    // The columns run from 3 to 5 and the rows from 2 to 4, so the true box is 3 by 3 from (3,2).
    const auto walls = wallsAt({{3, 4}, {5, 2}}, {3, 2, 3, 3});
    EXPECT_FALSE(load(vd::test::MapBuilder().header(3, 2).add(walls)).originMismatch);
    // One differing value is enough for each note: the header has x 0 where the walls start at 3,
    // and the box has height 2 where they span 3 rows.
    const nox::map::EditableMap shifted = load(vd::test::MapBuilder().header(0, 2).add(wallsAt({{3, 4}, {5, 2}}, {3, 2, 3, 2})));
    ASSERT_TRUE(shifted.originMismatch);
    EXPECT_EQ(shifted.originMismatch->storedX, 0u);
    EXPECT_EQ(shifted.originMismatch->storedY, 2u);
    EXPECT_EQ(shifted.originMismatch->wallX, 3u);
    EXPECT_EQ(shifted.originMismatch->wallY, 2u);
    ASSERT_TRUE(shifted.wallBoxMismatch);
    EXPECT_EQ(shifted.wallBoxMismatch->stored, (nox::map::MapBox{3, 2, 3, 2}));
    EXPECT_EQ(shifted.wallBoxMismatch->found, (nox::map::MapBox{3, 2, 3, 3}));
}

TEST(EditableMap, FloorCellsStoredMoreThanOnceAreKept) {
    const auto a = outtest::tile(1, 1);
    const auto b = outtest::tile(2);
    nox::map::FloorMap floor{.version = 4, .box = {0, 0, 1, 1}};
    // Cell (5,5) is stored as two halves, and (9,0) as a pair with neither tile.
    floor.pairs = {{5, 5, a, std::nullopt}, {1, 1, b, std::nullopt}, {5, 5, std::nullopt, b}, {9, 0, std::nullopt, std::nullopt}};
    nox::map::EditableMap model = load(vd::test::MapBuilder().add(floor));
    // The halves merge into one grid cell. keptPairs holds what the grid would lose: the split of
    // (5,5) and the existence of the empty (9,0).
    EXPECT_EQ(model.floorAt({5, 5}), (nox::map::FloorCell{a, b}));
    ASSERT_EQ(model.keptPairs.size(), 2u);
    EXPECT_EQ(model.keptPairs.at({5, 5}).pairs(), (std::vector<nox::map::TilePair>{floor.pairs[0], floor.pairs[2]}));
    EXPECT_EQ(model.keptPairs.at({9, 0}).pairs().size(), 1u);
    EXPECT_EQ(model.floorOrder, (std::vector<GridCell>{{5, 5}, {1, 1}, {5, 5}, {9, 0}}));
    ASSERT_TRUE(model.floorBoxMismatch);
    // The empty pair counts too: columns 1 to 9 give width 9, and rows 0 to 5 give height 6.
    EXPECT_EQ(model.floorBoxMismatch->found, (nox::map::MapBox{1, 0, 9, 6}));

    // Unchanged, the stored pairs come back as stored, the empty pair included.
    EXPECT_EQ(nox::map::floorList(model), floor.pairs);
    // Once a tile of the kept cell changes, it is one pair from the grid at its first place.
    model.floorAt({5, 5}).second = outtest::tile(3);
    EXPECT_EQ(nox::map::floorList(model),
              (std::vector<nox::map::TilePair>{{5, 5, a, outtest::tile(3)}, floor.pairs[1], floor.pairs[3]}));
    // An emptied cell leaves the list, whereas (9,0), empty since loading and untouched, stays. A
    // tile in a new cell goes after the stored ones, although (0,0) would come first by row.
    model.floorAt({5, 5}) = {};
    model.floorAt({0, 0}).first = a;
    EXPECT_EQ(nox::map::floorList(model), (std::vector<nox::map::TilePair>{floor.pairs[1], floor.pairs[3], {0, 0, a, {}}}));
}

TEST(EditableMap, WallListsBoxesAndOrigin) {
    nox::map::EditableMap model;
    EXPECT_TRUE(nox::map::wallList(model).empty());
    // Without walls or tiles the results are absent rather than zero, because (0,0) is a real
    // cell.
    EXPECT_FALSE(nox::map::wallBounds(model));
    EXPECT_FALSE(nox::map::wallOrigin(model));
    EXPECT_FALSE(nox::map::floorBounds(model));
    EXPECT_EQ(model.floorGrid.size(), 128u * 128u);

    model.walls[{7, 3}] = {7, 3};
    EXPECT_EQ(nox::map::wallBounds(model), (nox::map::MapBox{7, 3, 1, 1}));
    EXPECT_EQ(nox::map::wallOrigin(model), (nox::map::MapOrigin{7, 3}));
    model.walls.clear();
    model.walls[{2, 9}] = {2, 9};
    model.walls[{6, 1}] = {6, 1};
    // Columns 2 to 6 and rows 1 to 9 give 5 by 9. The corner (2,1) takes x from one wall and y
    // from the other, so no wall has to stand there.
    EXPECT_EQ(nox::map::wallBounds(model), (nox::map::MapBox{2, 1, 5, 9}));
    EXPECT_EQ(nox::map::wallOrigin(model), (nox::map::MapOrigin{2, 1}));

    nox::map::EditableMap loaded = load(vd::test::MapBuilder().add(wallsAt({{5, 5}, {1, 1}}, {1, 1, 5, 5})));
    EXPECT_EQ(cellsOf(nox::map::wallList(loaded)), (std::vector<GridCell>{{5, 5}, {1, 1}}));
    // A removed wall drops out of the remembered order, and an added one follows the loaded ones,
    // even at (0,0).
    loaded.walls.erase({5, 5});
    loaded.walls[{0, 0}] = {0, 0};
    EXPECT_EQ(cellsOf(nox::map::wallList(loaded)), (std::vector<GridCell>{{1, 1}, {0, 0}}));
}

TEST(EditableMap, ContentHashIgnoresOnlyTheCrcBytes) {
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    const uint64_t h = nox::map::contentHash(bytes);
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::vector<uint8_t> other = bytes;
        // Flipping one bit in one byte at a time shows that each byte outside 8 to 11 reaches the
        // hash and that those four don't.
        other[i] ^= 0x40;
        if (i >= 8 && i < 12) EXPECT_EQ(nox::map::contentHash(other), h) << i;
        else EXPECT_NE(nox::map::contentHash(other), h) << i;
    }
    // Eight bytes end just before the CRC's place, so there is nothing to leave out and a change
    // to the last byte must show.
    const std::vector<uint8_t> shortBytes = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> changed = shortBytes;
    changed[7] = 0;
    EXPECT_NE(nox::map::contentHash(shortBytes), nox::map::contentHash(changed));
    // Not plain FNV-1a 64: its value for no bytes is the standard basis.
    EXPECT_NE(nox::map::contentHash({}), 0xCBF29CE484222325u);
    EXPECT_NE(nox::map::contentHash(std::vector<uint8_t>{}), nox::map::contentHash(std::vector<uint8_t>{0}));
}
