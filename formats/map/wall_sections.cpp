/*
 * Converts the wall and floor sections of a map between bytes and records. WallMap and FloorMap
 * begin with a version and a box and run until an end marker, so their writers must refuse entries
 * that would look like that marker. SecretWalls, DestructableWalls and WindowWalls carry a u16
 * count instead, and the last two share one cell layout. The writers check counts and reserved
 * values before their first append. A floor can be loaded whole or, through recodeFloorMap, passed
 * from reader to writer pair by pair.
 */
#include "formats/map/wall_sections.h"

#include <string_view>

#include "formats/bytes/text.h"
#include "formats/map/codec_checks.h"

namespace nox::map {

using detail::reserveFor;

namespace {

constexpr uint16_t kFloorEndKey = 0xFFFF;

MapBox readMapBox(ByteReader& r) {
    MapBox box;
    box.x = r.readU32();
    box.y = r.readU32();
    box.width = r.readU32();
    box.height = r.readU32();
    return box;
}

// Packs x into the high byte and y into the low byte, with the top bit of each saying whether the
// first or second tile follows. For x 5, y 3 and only a first tile: 0x0503 | 0x8000 = 0x8503.
// Coordinates must be below 0x80, or they would set those bits themselves.
uint16_t tilePairKey(const TilePair& pair) {
    uint16_t key = static_cast<uint16_t>((pair.x << 8) | pair.y);
    if (pair.first) key |= 0x8000;
    if (pair.second) key |= 0x0080;
    return key;
}

std::vector<WallCell> readWallCells(ByteReader& r, uint16_t count) {
    std::vector<WallCell> cells;
    // The 8 is the size of one cell, two u32 values.
    cells.reserve(reserveFor(count, r, 8));
    for (uint16_t i = 0; i < count; ++i) {
        WallCell cell;
        cell.x = r.readU32();
        cell.y = r.readU32();
        cells.push_back(cell);
    }
    return cells;
}

void writeWallCells(ByteWriter& w, uint16_t version, const std::vector<WallCell>& cells, std::string_view what) {
    // Converted before anything is appended, so a list too long for the u16 count leaves the
    // writer untouched.
    const uint16_t count = countToU16(cells.size(), what);
    w.putU16(version);
    w.putU16(count);
    for (const WallCell& cell : cells) {
        const uint32_t xy[2] = {cell.x, cell.y};
        // Both coordinates go out in one call. How a writer cuts its appends matters to the map
        // CRC, so splitting this into two putU32 calls is not a neutral change.
        w.putU32Array(xy);
    }
}

} // namespace

void writeMapBoxHeader(ByteWriter& w, uint16_t version, const MapBox& box) {
    w.putU16(version);
    w.putU32(box.x);
    w.putU32(box.y);
    w.putU32(box.width);
    w.putU32(box.height);
}

// ---- WallMap ----

WallMap readWallMap(std::span<const uint8_t> body) {
    ByteReader r(body, "WallMap");
    WallMap map;
    map.version = r.readU16();
    map.box = readMapBox(r);
    // The first byte of an entry is either a wall's x or the end marker 0xFF, so it is read alone
    // before the other six bytes.
    for (uint8_t x = r.readU8(); x != 0xFF; x = r.readU8()) {
        Wall wall;
        wall.x = x;
        wall.y = r.readU8();
        wall.byte2 = r.readU8();
        wall.byte3 = r.readU8();
        wall.byte4 = r.readU8();
        wall.byte5 = r.readU8();
        wall.byte6 = r.readU8();
        map.walls.push_back(wall);
    }
    r.expectEnd();
    return map;
}

void writeWallMap(const WallMap& map, ByteWriter& w) {
    // A separate pass, so that a refused wall is found before the header is written.
    for (const Wall& wall : map.walls) {
        if (wall.x == 0xFF) throw FormatError("WallMap: wall x of 0xFF would end the list");
    }
    writeMapBoxHeader(w, map.version, map.box);
    for (const Wall& wall : map.walls) {
        // The list order is the byte order of the entry and must match readWallMap.
        for (uint8_t b : {wall.x, wall.y, wall.byte2, wall.byte3, wall.byte4, wall.byte5, wall.byte6}) w.putU8(b);
    }
    w.putU8(0xFF);
}

// ---- FloorMap ----

FloorTile readFloorTile(ByteReader& r) {
    FloorTile tile;
    tile.value0 = r.readU8();
    tile.value1 = r.readU16();
    tile.value2 = r.readU8();
    tile.value3 = r.readU8();
    const uint8_t edges = r.readU8();
    // An edge takes 5 bytes (1 + 2 + 1 + 1) and the fixed part of a tile 6, so a tile with two
    // edges is 16 bytes long.
    tile.edges.reserve(reserveFor(edges, r, 5));
    for (uint8_t i = 0; i < edges; ++i) {
        FloorEdge edge;
        edge.value0 = r.readU8();
        edge.value1 = r.readU16();
        edge.value2 = r.readU8();
        edge.value3 = r.readU8();
        tile.edges.push_back(edge);
    }
    return tile;
}

FloorMap readFloorMapHeader(ByteReader& r) {
    FloorMap map;
    map.version = r.readU16();
    map.box = readMapBox(r);
    // Tested after the box is read, so a body cut short inside the box fails on that first,
    // whatever its version.
    if (map.version != 4) r.fail(format("unsupported version %u", unsigned{map.version}));
    return map;
}

std::optional<TilePair> readTilePair(ByteReader& r) {
    const uint16_t key = r.readU16();
    // Must come before the key is unpacked: 0xFFFF would otherwise read as x 127, y 127 with both
    // tiles present.
    if (key == kFloorEndKey) return std::nullopt;
    TilePair pair;
    // The masks drop the tile flags: 0x8503 gives x 5 and y 3, and its set top bit makes the first
    // tile follow.
    pair.x = static_cast<uint8_t>((key >> 8) & 0x7F);
    pair.y = static_cast<uint8_t>(key & 0x7F);
    if (key & 0x8000) pair.first = readFloorTile(r);
    if (key & 0x0080) pair.second = readFloorTile(r);
    return pair;
}

void recodeFloorMap(std::span<const uint8_t> body, ByteWriter& w) {
    ByteReader r(body, "FloorMap");
    const FloorMap header = readFloorMapHeader(r);
    writeMapBoxHeader(w, header.version, header.box);
    // Holds one pair at a time, so memory doesn't grow with the number of pairs. The rebuilt key
    // can't equal the end marker, because readTilePair returns nothing for that value and the loop
    // stops.
    while (const std::optional<TilePair> pair = readTilePair(r)) {
        w.putU16(tilePairKey(*pair));
        if (pair->first) writeFloorTile(w, *pair->first);
        if (pair->second) writeFloorTile(w, *pair->second);
    }
    r.expectEnd();
    w.putU16(kFloorEndKey);
}

FloorMap readFloorMap(std::span<const uint8_t> body) {
    std::vector<TilePair> pairs;
    // The pairs are gathered in a local vector because the map they belong to exists only once
    // readFloorPairs returns.
    FloorMap map = readFloorPairs(body, [&](const TilePair& pair, std::span<const uint8_t>) { pairs.push_back(pair); });
    map.pairs = std::move(pairs);
    return map;
}

void writeFloorTile(ByteWriter& w, const FloorTile& tile) {
    w.putU8(tile.value0);
    w.putU16(tile.value1);
    w.putU8(tile.value2);
    w.putU8(tile.value3);
    w.putU8(countToU8(tile.edges.size(), "FloorMap edges"));
    for (const FloorEdge& edge : tile.edges) {
        w.putU8(edge.value0);
        w.putU16(edge.value1);
        w.putU8(edge.value2);
        w.putU8(edge.value3);
    }
}

void writeFloorMap(const FloorMap& map, ByteWriter& w) {
    // A version other than 4 would be refused by the reader.
    if (map.version != 4) throw FormatError("FloorMap: can only write version 4");
    for (const TilePair& pair : map.pairs) {
        // An x of 0x80 would set bit 15 and be read back as x 0 with a first tile; y has the same
        // clash with bit 7.
        if (pair.x >= 0x80 || pair.y >= 0x80) {
            throw FormatError("FloorMap: tile pair coordinates must be below 0x80");
        }
        // Only both tiles together are a problem at this corner: with just the first tile the key
        // is 0xFF7F and can be written.
        if (tilePairKey(pair) == kFloorEndKey) {
            throw FormatError("FloorMap: a tile pair at x 127, y 127 with both tiles would end the list");
        }
        for (const auto* tile : {&pair.first, &pair.second}) {
            // Called only for its refusal of too many edges; the result is dropped. writeFloorTile
            // makes the same check, but by then the header and earlier pairs would already be in
            // the writer.
            if (*tile) countToU8((*tile)->edges.size(), "FloorMap edges");
        }
    }
    writeMapBoxHeader(w, map.version, map.box);
    for (const TilePair& pair : map.pairs) {
        w.putU16(tilePairKey(pair));
        if (pair.first) writeFloorTile(w, *pair.first);
        if (pair.second) writeFloorTile(w, *pair.second);
    }
    w.putU16(kFloorEndKey);
}

// ---- SecretWalls ----

SecretWalls readSecretWalls(std::span<const uint8_t> body) {
    ByteReader r(body, "SecretWalls");
    SecretWalls walls;
    walls.version = r.readU16();
    const uint16_t count = r.readU16();
    // One wall takes 23 bytes: five u32 values and three single bytes.
    walls.walls.reserve(reserveFor(count, r, 23));
    for (uint16_t i = 0; i < count; ++i) {
        SecretWall wall;
        wall.x = r.readU32();
        wall.y = r.readU32();
        wall.value1 = r.readU32();
        wall.byte1 = r.readU8();
        wall.byte2 = r.readU8();
        wall.byte3 = r.readU8();
        wall.value2 = r.readU32();
        wall.value3 = r.readU32();
        walls.walls.push_back(wall);
    }
    r.expectEnd();
    return walls;
}

void writeSecretWalls(const SecretWalls& walls, ByteWriter& w) {
    // The count is checked first, so an oversized list throws before the version is appended.
    const uint16_t count = countToU16(walls.walls.size(), "SecretWalls");
    w.putU16(walls.version);
    w.putU16(count);
    for (const SecretWall& wall : walls.walls) {
        const uint32_t xy[2] = {wall.x, wall.y};
        w.putU32Array(xy);
        w.putU32(wall.value1);
        w.putU8(wall.byte1);
        w.putU8(wall.byte2);
        w.putU8(wall.byte3);
        w.putU32(wall.value2);
        w.putU32(wall.value3);
    }
}

// ---- DestructableWalls and WindowWalls ----

DestructableWalls readDestructableWalls(std::span<const uint8_t> body) {
    ByteReader r(body, "DestructableWalls");
    DestructableWalls walls;
    walls.version = r.readU16();
    // The inner readU16 takes the count from the stream before readWallCells starts on the cells.
    walls.cells = readWallCells(r, r.readU16());
    r.expectEnd();
    return walls;
}

void writeDestructableWalls(const DestructableWalls& walls, ByteWriter& w) {
    writeWallCells(w, walls.version, walls.cells, "DestructableWalls");
}

WindowWalls readWindowWalls(std::span<const uint8_t> body) {
    ByteReader r(body, "WindowWalls");
    WindowWalls walls;
    walls.version = r.readU16();
    walls.cells = readWallCells(r, r.readU16());
    r.expectEnd();
    return walls;
}

void writeWindowWalls(const WindowWalls& walls, ByteWriter& w) {
    // Same layout as DestructableWalls; only the name used for a failed count differs.
    writeWallCells(w, walls.version, walls.cells, "WindowWalls");
}

} // namespace nox::map
