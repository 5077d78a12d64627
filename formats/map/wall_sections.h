// The map's grid: WallMap (every wall piece by cell), FloorMap (floor tiles stored as tile
// pairs) and the three lists of wall cells SecretWalls, DestructableWalls and WindowWalls. The
// shared codec rules are in info_sections.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/map/list_sections.h"

namespace nox::map {

// The header of WallMap and FloorMap (18 bytes), each field one counted append:
//   u16 version; u32 x; u32 y; u32 width; u32 height
struct MapBox {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const MapBox&) const = default;
};

void writeMapBoxHeader(ByteWriter& w, uint16_t version, const MapBox& box);

// WallMap: the header (version not checked), then 7-byte walls until a byte 0xFF:
//   u8 x (never 0xFF); u8 y; u8 byte2..byte6
// Writer: each wall byte one counted 1-byte append; then 0xFF (counted, 1).
struct Wall {
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
    uint8_t byte4 = 0;
    uint8_t byte5 = 0;
    uint8_t byte6 = 0;

    bool operator==(const Wall&) const = default;
};

struct WallMap {
    uint16_t version = 7;
    MapBox box;
    std::vector<Wall> walls;

    bool operator==(const WallMap&) const = default;
};

WallMap readWallMap(std::span<const uint8_t> body);
// Refuses a wall whose x is 0xFF: "WallMap: wall x of 0xFF would end the list".
void writeWallMap(const WallMap& map, ByteWriter& w);

// FloorMap: the header (version must be 4), then tile pairs until the key 0xFFFF. A pair is a
// u16 key k: x = (k >> 8) & 0x7F, y = k & 0x7F, bit 15 set when the first tile follows, bit 7
// set when the second tile follows (after the first).
// A tile: u8 value0; u16 value1; u8 value2; u8 value3; u8 e; e edges of
//   {u8 value0; u16 value1; u8 value2; u8 value3} - every field one counted append.
struct FloorEdge {
    uint8_t value0 = 0;
    uint16_t value1 = 0;
    uint8_t value2 = 0;
    uint8_t value3 = 0;

    bool operator==(const FloorEdge&) const = default;
};

struct FloorTile {
    uint8_t value0 = 0;
    uint16_t value1 = 0;
    uint8_t value2 = 0;
    uint8_t value3 = 0;
    std::vector<FloorEdge> edges; // at most 255

    bool operator==(const FloorTile&) const = default;
};

struct TilePair {
    uint8_t x = 0; // below 0x80
    uint8_t y = 0; // below 0x80
    std::optional<FloorTile> first;
    std::optional<FloorTile> second;

    bool operator==(const TilePair&) const = default;
};

struct FloorMap {
    uint16_t version = 4;
    MapBox box;
    std::vector<TilePair> pairs; // in stored order; a cell may appear more than once

    bool operator==(const FloorMap&) const = default;
};

FloorMap readFloorMap(std::span<const uint8_t> body);
FloorTile readFloorTile(ByteReader& r);
// One stored pair: its key and the tiles the key says follow; nothing at the end key 0xFFFF.
std::optional<TilePair> readTilePair(ByteReader& r);

// FloorMap's header and its pairs one at a time, each with its stored bytes (key and tiles), in
// stored order: readFloorMap without holding the pairs, with the same checks and failures. The
// header is returned with an empty list.
template <class OnPair>
FloorMap readFloorPairs(std::span<const uint8_t> body, OnPair&& onPair);
// Refuses, before appending anything: a version other than 4 ("FloorMap: can only write version
// 4"); a pair with x or y of 0x80 or more ("FloorMap: tile pair coordinates must be below
// 0x80"); the pair at x 127, y 127 with both tiles, whose key is the end marker ("FloorMap: a
// tile pair at x 127, y 127 with both tiles would end the list"); a tile with more than 255
// edges ("FloorMap edges: too many entries (<n>)").
void writeFloorMap(const FloorMap& map, ByteWriter& w);
void writeFloorTile(ByteWriter& w, const FloorTile& tile);

// FloorMap read and written again pair by pair, with the appends writeFloorMap makes, without
// holding the pairs (a stored list always passes writeFloorMap's checks).
void recodeFloorMap(std::span<const uint8_t> body, ByteWriter& w);

// The header of FloorMap read and checked (version 4).
FloorMap readFloorMapHeader(ByteReader& r);

template <class OnPair>
FloorMap readFloorPairs(std::span<const uint8_t> body, OnPair&& onPair) {
    ByteReader r(body, "FloorMap");
    FloorMap map = readFloorMapHeader(r);
    for (uint64_t start = r.position(); std::optional<TilePair> pair = readTilePair(r); start = r.position()) {
        onPair(*pair, body.subspan(static_cast<size_t>(start), static_cast<size_t>(r.position() - start)));
    }
    r.expectEnd();
    return map;
}

// SecretWalls: u16 version (no check); u16 count; count walls of 23 bytes:
//   u32 x, u32 y (one counted 8-byte append); u32 value1; u8 byte1; u8 byte2; u8 byte3;
//   u32 value2; u32 value3
struct SecretWall {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t value1 = 0;
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;

    bool operator==(const SecretWall&) const = default;
};

struct SecretWalls {
    uint16_t version = 2;
    std::vector<SecretWall> walls; // at most 65535

    bool operator==(const SecretWalls&) const = default;
};

SecretWalls readSecretWalls(std::span<const uint8_t> body);
void writeSecretWalls(const SecretWalls& walls, ByteWriter& w);

// DestructableWalls and WindowWalls: u16 version (no check); u16 count; count cells of
// u32 x, u32 y, each cell one counted 8-byte append.
struct DestructableWalls {
    uint16_t version = 1;
    std::vector<WallCell> cells; // at most 65535

    bool operator==(const DestructableWalls&) const = default;
};

struct WindowWalls {
    uint16_t version = 2;
    std::vector<WallCell> cells; // at most 65535

    bool operator==(const WindowWalls&) const = default;
};

DestructableWalls readDestructableWalls(std::span<const uint8_t> body);
void writeDestructableWalls(const DestructableWalls& walls, ByteWriter& w);
WindowWalls readWindowWalls(std::span<const uint8_t> body);
void writeWindowWalls(const WindowWalls& walls, ByteWriter& w);

} // namespace nox::map
