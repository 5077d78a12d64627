/*
 * Builds the editable model from a parsed container. loadEditableMap first checks every section
 * name, then decodes the bodies in a fixed order, whatever order the file stores them in, because
 * later steps lean on earlier ones: the origin check needs the walls, and the objects need
 * ObjectTOC. The wall and floor loaders fill cell-keyed storage and keep the stored order only
 * where sorting by cell would not give it back. Broken input throws FormatError, while boxes and
 * header words that disagree with the contents are only noted in the model.
 */
#include "formats/map/editable_map.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"
#include "formats/map/map_lists.h"
#include "formats/map/object_inventory.h"

namespace nox::map {

// The grid gets its full 16384 cells here because floorAt indexes it without a check. Both
// coordinates must be below 128: x = 200, y = 0 would land on cell (72, 1).
EditableMap::EditableMap() : floorGrid(kFloorGridSide * kFloorGridSide) {}

std::vector<TilePair> KeptPairs::pairs() const {
    std::vector<TilePair> out;
    ByteReader r(stored, "FloorMap");
    while (r.remaining() != 0) out.push_back(*readTilePair(r));
    return out;
}

uint64_t contentHash(std::span<const uint8_t> bytes) {
    constexpr uint64_t kPrime = 0x100000001B3;
    uint64_t h = kContentHashBasis;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The four CRC bytes are hashed as zeros, not skipped, so each still takes its multiply
        // step.
        const uint8_t b = (i >= 8 && i < 12) ? 0 : bytes[i];
        h = (h ^ b) * kPrime;
    }
    return h ^ uint64_t{bytes.size()};
}

namespace {

// Strict order: a repeated cell makes this false, while an empty or one-cell list counts as
// ascending.
template <class Cells>
bool isAscending(const Cells& cells) {
    for (size_t i = 1; i < cells.size(); ++i) {
        if (!(cells[i - 1] < cells[i])) return false;
    }
    return true;
}

// A later pair overrides only the tiles it has. A pair with just a first tile followed by one with
// just a second leaves the cell with both.
void mergeTile(std::optional<FloorTile>& into, const std::optional<FloorTile>& tile) {
    if (tile) into = tile;
}

void loadWallMap(EditableMap& model, const WallMap& wallMap) {
    model.wallMapVersion = wallMap.version;
    model.wallBox = wallMap.box;
    model.wallOrder.reserve(wallMap.walls.size());
    for (const Wall& wall : wallMap.walls) {
        const GridCell cell{wall.x, wall.y};
        // emplace leaves an existing wall in place and reports false, which is how a duplicate
        // cell shows up.
        if (!model.walls.emplace(cell, wall).second) throw FormatError("map editor: two walls at one cell");
        model.wallOrder.push_back(cell);
    }
    // The walls map iterates in this same cell order, so an ascending list would add nothing.
    if (isAscending(model.wallOrder)) model.wallOrder.clear();
    // Without bounds there is nothing to compare. On a mismatch wallBox keeps the stored value.
    if (const std::optional<MapBox> box = wallBounds(model); box && *box != model.wallBox) {
        model.wallBoxMismatch = BoxMismatch{model.wallBox, *box};
    }
}

// The floor from FloorMap's bytes, read twice (to count each cell's pairs, then to keep them)
// so that no list of decoded pairs is held.
void loadFloorMap(EditableMap& model, std::span<const uint8_t> body) {
    std::vector<uint32_t> counts(kFloorGridSide * kFloorGridSide, 0);
    // Must stay the same formula as floorAt, so that a count and its grid cell go together.
    const auto indexOf = [](GridCell c) { return size_t{c.y} * kFloorGridSide + c.x; };
    const FloorMap header = readFloorPairs(body, [&](const TilePair& pair, std::span<const uint8_t>) {
        const GridCell cell{pair.x, pair.y};
        model.floorOrder.push_back(cell);
        uint32_t& count = counts[indexOf(cell)];
        // A count of 1 means the grid alone can reproduce the pair. A lone pair without tiles goes
        // from 1 to 2 below, so the second pass keeps it just as it keeps a duplicate.
        ++count;
        // A stored pair without tiles can't come back from the grid, so its cell is kept.
        if (!pair.first && !pair.second) count = std::max<uint32_t>(count, 2);
    });
    model.floorOrder.shrink_to_fit();
    model.floorMapVersion = header.version;
    model.floorBox = header.box;
    // This needs the finished counts: whether a cell's first pair must be kept can depend on a
    // pair stored much later.
    readFloorPairs(body, [&](const TilePair& pair, std::span<const uint8_t> stored) {
        const GridCell cell{pair.x, pair.y};
        if (counts[indexOf(cell)] > 1) {
            std::vector<uint8_t>& kept = model.keptPairs[cell].stored;
            kept.insert(kept.end(), stored.begin(), stored.end());
        }
        FloorCell& grid = model.floorAt(cell);
        mergeTile(grid.first, pair.first);
        mergeTile(grid.second, pair.second);
    });
    // The tiles are copied only after every pair is merged. A copy taken midway could differ from
    // the grid and make an untouched cell look edited.
    for (auto& [cell, kept] : model.keptPairs) {
        kept.stored.shrink_to_fit();
        kept.first = model.floorAt(cell).first;
        kept.second = model.floorAt(cell).second;
    }
    // Both tests are needed: a single pair without tiles is in ascending order, yet its place in
    // the list must still be remembered.
    if (model.keptPairs.empty() && isAscending(model.floorOrder)) model.floorOrder.clear();
    if (const std::optional<MapBox> box = floorBounds(model); box && *box != model.floorBox) {
        model.floorBoxMismatch = BoxMismatch{model.floorBox, *box};
    }
}

// The ids of the objects, walking the inventory tree: each node's containerId is its parent's.
void assignContainers(const std::vector<InventoryNode>& nodes, int32_t parentId, std::vector<int32_t>& containerIds) {
    for (const InventoryNode& node : nodes) {
        containerIds[node.index] = parentId;
        assignContainers(node.children, static_cast<int32_t>(node.index + 1), containerIds);
    }
}

} // namespace

void loadObjects(EditableMap& model, const ObjectTOC& toc, const ObjectData& data, const things::ThingDb& things) {
    // Ids are int32 from 1; fail before anything is decoded when the records can't be numbered.
    countToI32(data.records.size() + 1, "object records");
    // The views borrow the names held by toc, which must outlive this map. When an id is listed
    // twice, the first entry wins.
    std::map<uint16_t, std::string_view> names;
    for (const ObjectTocEntry& entry : toc.entries) names.try_emplace(entry.id, entry.name);

    std::vector<ObjectXfer> blobs;
    blobs.reserve(data.records.size());
    // Every record is decoded before any object is built, because the inventory tree is made from
    // the whole list.
    for (const ObjectRecord& record : data.records) blobs.push_back(readObjectXfer(record.data));
    std::vector<int32_t> containerIds(blobs.size(), 0);
    assignContainers(buildInventoryTree(blobs), 0, containerIds);

    // Caches the xfer info per type name, so each type is looked up once however many records use
    // it. std::less<> lets find take a string_view without building a string.
    std::map<std::string, XferInfo, std::less<>> infos;
    for (size_t i = 0; i < data.records.size(); ++i) {
        const ObjectRecord& record = data.records[i];
        const auto name = names.find(record.typeId);
        if (name == names.end()) {
            throw FormatError(format("map editor: object record with type id %u not in ObjectTOC", unsigned{record.typeId}));
        }
        auto info = infos.find(name->second);
        if (info == infos.end()) {
            const things::ThingType* type = things.typeByName(name->second);
            if (type == nullptr) {
                throw FormatError("map editor: object type " + std::string(name->second) + " is not in thing.bin");
            }
            info = infos.emplace(std::string(name->second), xferInfoOf(*type)).first;
        }
        ObjectXfer& blob = blobs[i];
        EditableObject object;
        object.typeName = std::string(name->second);
        object.xferVersion = blob.xferVersion;
        object.classData =
            decodeXferData(info->second.xferClass, blob.xferVersion, blob.classData, info->second, objectXferHeaderSize(blob));
        object.header = std::move(blob.header);
        object.containerId = containerIds[i];
        object.recordIndex = i;
        object.padding = record.padding;
        object.high = record.high;
        object.typeId = record.typeId;
        model.objects.emplace(static_cast<int32_t>(i + 1), std::move(object));
    }
    // Three records take ids 1 to 3 and leave 4 as the next; no records leave 1.
    model.nextObjectId = static_cast<int32_t>(data.records.size() + 1);
}

EditableMap loadEditableMap(const MapFile& map, const things::ThingDb& things) {
    EditableMap model;
    model.magic = map.magic;
    model.crc = map.crc;
    model.header8 = map.header8;
    model.header12 = map.header12;
    // The hash covers the container as written again from map, not the bytes of a file.
    model.contentHash = contentHash(writeMapContainer(map));

    // All names are checked before any body is decoded. The set's views point into map.sections.
    std::set<std::string_view> seen;
    for (const MapSection& section : map.sections) {
        if (!isKnownSection(section.name)) {
            throw FormatError("map editor: unknown section " + section.name + " (the game can't load this map)");
        }
        if (!seen.insert(section.name).second) throw FormatError("map editor: section " + section.name + " appears twice");
        model.sectionOrder.push_back(section.name);
    }

    // Gives null for an absent section, whose part of the model then keeps its defaults.
    const auto body = [&map](std::string_view name) -> const std::vector<uint8_t>* {
        const MapSection* section = map.find(name);
        return section ? &section->bytes : nullptr;
    };
    if (const auto* b = body("MapInfo")) model.mapInfo = readMapInfo(*b);
    if (const auto* b = body("WallMap")) loadWallMap(model, readWallMap(*b));
    if (const std::optional<MapOrigin> origin = wallOrigin(model);
        origin && (origin->x != model.header8 || origin->y != model.header12)) {
        model.originMismatch = OriginMismatch{model.header8, model.header12, origin->x, origin->y};
    }
    if (const auto* b = body("FloorMap")) loadFloorMap(model, *b);
    if (const auto* b = body("SecretWalls")) model.secretWalls = readSecretWalls(*b);
    if (const auto* b = body("DestructableWalls")) model.destructableWalls = readDestructableWalls(*b);
    if (const auto* b = body("WayPoints")) model.wayPoints = readWayPoints(*b);
    if (const auto* b = body("DebugData")) model.debugData = readDebugData(*b);
    if (const auto* b = body("WindowWalls")) model.windowWalls = readWindowWalls(*b);
    if (const auto* b = body("GroupData")) model.groupData = readGroupData(*b);
    if (const auto* b = body("ScriptObject")) model.scriptObject = readScriptObject(*b);
    if (const auto* b = body("AmbientData")) model.ambientData = readAmbientData(*b);
    if (const auto* b = body("Polygons")) model.polygons = readPolygons(*b);
    if (const auto* b = body("MapIntro")) model.mapIntro = readMapIntro(*b);
    if (const auto* b = body("ScriptData")) model.scriptData = readScriptData(*b);

    // The extra 1 makes room for the next free id: n polygons use 1 to n and leave nextPolygonId
    // at n + 1, which must also fit an int32.
    countToI32(model.polygons.polygons.size() + 1, "polygons");
    countToI32(model.groupData.groups.size() + 1, "groups");
    model.polygonIds.reserve(model.polygons.polygons.size());
    for (size_t i = 0; i < model.polygons.polygons.size(); ++i) model.polygonIds.push_back(model.nextPolygonId++);
    model.groupIds.reserve(model.groupData.groups.size());
    for (size_t i = 0; i < model.groupData.groups.size(); ++i) model.groupIds.push_back(model.nextGroupId++);

    if (const auto* b = body("ObjectTOC")) model.objectToc = readObjectTOC(*b);
    if (const auto* b = body("ObjectData")) {
        const ObjectData data = readObjectData(*b);
        model.objectDataVersion = data.version;
        // ObjectData without records is accepted without a table, and an empty one is passed on
        // below.
        if (!data.records.empty() && !model.objectToc) throw FormatError("map editor: ObjectData without ObjectTOC");
        loadObjects(model, model.objectToc ? *model.objectToc : ObjectTOC{}, data, things);
    }
    return model;
}

} // namespace nox::map
