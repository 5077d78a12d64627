// The editable model of one map: every section decoded into its record, walls held by cell,
// floor tiles in a 128 x 128 grid and objects by id, with what it takes to list walls and tiles
// again in their stored order (map_lists.h). loadEditableMap refuses what the game can't load
// and notes, without failing, where the stored boxes and header words disagree with the walls
// and tiles.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/data/thing_db.h"
#include "formats/map/info_sections.h"
#include "formats/map/list_sections.h"
#include "formats/map/map_container.h"
#include "formats/map/object_data.h"
#include "formats/map/object_xfer.h"
#include "formats/map/wall_sections.h"

namespace nox::map {

inline constexpr size_t kFloorGridSide = 128;

// A cell of the wall and floor grids. Cells order by y first, then x.
struct GridCell {
    uint8_t x = 0;
    uint8_t y = 0;

    bool operator==(const GridCell&) const = default;
    bool operator<(const GridCell& o) const { return y != o.y ? y < o.y : x < o.x; }
};

struct FloorCell {
    std::optional<FloorTile> first;
    std::optional<FloorTile> second;

    bool operator==(const FloorCell&) const = default;
};

// A cell whose stored tile pairs can't be rebuilt from the grid (stored more than once, or
// stored without a tile): the pairs as stored, each as its bytes in FloorMap (key, then its
// tiles) one after the other, and the cell's tiles right after loading. The stored pairs are
// listed again while the cell's tiles are unchanged.
struct KeptPairs {
    std::vector<uint8_t> stored;
    std::optional<FloorTile> first;
    std::optional<FloorTile> second;

    // The stored pairs decoded, in stored order.
    std::vector<TilePair> pairs() const;
};

// The header words differ from the walls' smallest x and smallest y.
struct OriginMismatch {
    uint32_t storedX = 0; // header8
    uint32_t storedY = 0; // header12
    uint32_t wallX = 0;
    uint32_t wallY = 0;
};

struct BoxMismatch {
    MapBox stored;
    MapBox found;
};

struct EditableObject {
    std::string typeName; // as ObjectTOC gives it for the record's typeId
    uint16_t xferVersion = 60;
    ObjectHeader header;
    XferData classData; // decoded for the type's xfer class
    int32_t containerId = 0; // the object whose inventory holds this one; 0 on the map
    uint64_t recordIndex = 0;
    std::vector<uint8_t> padding; // the record's framing, as stored
    uint32_t high = 0;
    uint16_t typeId = 0;
};

struct EditableMap {
    EditableMap();

    uint32_t magic = kMapMagicWithCrc;
    uint32_t crc = 0;
    uint32_t header8 = 0;
    uint32_t header12 = 0;
    std::optional<uint64_t> contentHash;
    std::vector<std::string> sectionOrder;
    MapInfo mapInfo;

    uint16_t wallMapVersion = 7;
    MapBox wallBox;
    std::map<GridCell, Wall> walls;
    std::vector<GridCell> wallOrder; // stored order; empty when that is ascending

    std::vector<FloorCell> floorGrid; // 128 x 128, cell (x, y) at y * 128 + x
    uint16_t floorMapVersion = 4;
    MapBox floorBox;
    std::vector<GridCell> floorOrder; // every stored pair's cell; empty when nothing is kept and ascending
    std::map<GridCell, KeptPairs> keptPairs;

    std::optional<OriginMismatch> originMismatch;
    std::optional<BoxMismatch> wallBoxMismatch;
    std::optional<BoxMismatch> floorBoxMismatch;

    SecretWalls secretWalls;
    DestructableWalls destructableWalls;
    WindowWalls windowWalls;
    WayPoints wayPoints;
    DebugData debugData;
    GroupData groupData;
    ScriptObject scriptObject;
    AmbientData ambientData;
    Polygons polygons;
    MapIntro mapIntro;
    ScriptData scriptData;

    std::vector<int32_t> polygonIds;
    std::vector<int32_t> groupIds;
    int32_t nextPolygonId = 1;
    int32_t nextGroupId = 1;

    std::map<int32_t, EditableObject> objects;
    int32_t nextObjectId = 1;
    uint16_t objectDataVersion = 1;
    std::optional<ObjectTOC> objectToc;

    FloorCell& floorAt(GridCell c) { return floorGrid[size_t{c.y} * kFloorGridSide + c.x]; }
    const FloorCell& floorAt(GridCell c) const { return floorGrid[size_t{c.y} * kFloorGridSide + c.x]; }
};

// Loads the model from a parsed container. Refusals ("map editor: ..."): "unknown section
// <name> (the game can't load this map)", "section <name> appears twice", "two walls at one
// cell", "ObjectData without ObjectTOC", "object record with type id <id> not in ObjectTOC",
// "object type <name> is not in thing.bin"; the section codecs' and xfer codecs' failures pass on.
EditableMap loadEditableMap(const MapFile& map, const things::ThingDb& things);

// Fills objects and nextObjectId from the records. Only the types that records use are looked
// up in thing.bin.
void loadObjects(EditableMap& model, const ObjectTOC& toc, const ObjectData& data, const things::ThingDb& things);

// The offset basis of this system's own FNV-1a 64 fingerprints (the standard prime), so they
// are never mistaken for plain FNV-1a values of the same bytes.
inline constexpr uint64_t kContentHashBasis = 0x9E3779B97F4A7C15;

// FNV-1a 64 with an offset basis of this system's own, bytes 8 to 11 (the CRC of a 0xFADEFACE
// container) taken as zero, the result XORed with the number of bytes: the same for two
// containers that differ only in their CRC.
uint64_t contentHash(std::span<const uint8_t> bytes);

} // namespace nox::map
