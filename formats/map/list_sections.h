// The map sections that are lists of named or numbered things: GroupData, WayPoints, Polygons
// and ObjectTOC (ObjectData, the object records, is in object_data.h). The shared codec rules
// are in info_sections.h. A text with a one-byte length is written as putStringU8 writes it: the
// length byte (counted, 1) and then the text as one counted append, also when empty; texts of
// 256 bytes or more are refused.
//
// Floats are kept as their 32 bits (std::bit_cast<float> gives the value), so that every
// value, NaNs included, is written back exactly as it was read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/map/script_handler.h"

namespace nox::map {

struct WallCell {
    uint32_t x = 0;
    uint32_t y = 0;

    bool operator==(const WallCell&) const = default;
};

// GroupData:
//   u16 version                 must be 3
//   u32 count                   groups
//   per group:
//     u8 n, n bytes  name       a final NUL is dropped and remembered in nulTerminated
//     u8  kind                  0 to 3; kind 2 holds wall cells, the others 32-bit members
//     u32 id
//     i32 s                     number of cells or members; never negative
//     s x {u32 x; u32 y}        kind 2: two counted 4-byte appends per cell
//     s x u32                   other kinds: one counted 4-byte append per member
struct Group {
    std::string name;
    bool nulTerminated = true;
    uint8_t kind = 0;
    uint32_t id = 0;
    std::vector<uint32_t> members;
    std::vector<WallCell> cells;

    bool operator==(const Group&) const = default;
};

struct GroupData {
    uint16_t version = 3;
    std::vector<Group> groups;

    bool operator==(const GroupData&) const = default;
};

GroupData readGroupData(std::span<const uint8_t> body);
// Refuses a version other than 3 ("GroupData: can only write version 3") and a kind above 3
// ("GroupData: unknown group kind <k>").
void writeGroupData(const GroupData& groups, ByteWriter& w);

// WayPoints:
//   u16 version                 must be 4
//   u32 count
//   per waypoint (at least 18 bytes):
//     u32 id; f32 x; f32 y; u8 n, n bytes name; u32 word; u8 m links; m x {u32 value; u8 byte}
struct WayPointLink {
    uint32_t value = 0;
    uint8_t byte = 0;

    bool operator==(const WayPointLink&) const = default;
};

struct WayPoint {
    uint32_t id = 0;
    uint32_t x = 0; // float bits
    uint32_t y = 0; // float bits
    std::string name;
    uint32_t word = 0;
    std::vector<WayPointLink> links; // at most 255

    bool operator==(const WayPoint&) const = default;
};

struct WayPoints {
    uint16_t version = 4;
    std::vector<WayPoint> wayPoints;

    bool operator==(const WayPoints&) const = default;
};

WayPoints readWayPoints(std::span<const uint8_t> body);
// Refuses a version other than 4 ("WayPoints: can only write version 4") and more than 255
// links ("waypoint links: too many entries (<m>)").
void writeWayPoints(const WayPoints& wayPoints, ByteWriter& w);

// Polygons:
//   u16 version                 3 or 4
//   u32 point count; per point: u32 id (counted, 4); f32 x, f32 y (one counted 8-byte append)
//   u32 polygon count; per polygon (at least 27 bytes):
//     u8 n, n bytes name; 3 x u8 colour; u8 extra;
//     u16 k; k x u32 point ids (one counted append of 4k bytes, also when k is 0);
//     ScriptHandler enter; ScriptHandler leave; u32 extra4 (version 4 only)
struct PolygonPoint {
    uint32_t id = 0;
    uint32_t x = 0; // float bits
    uint32_t y = 0; // float bits

    bool operator==(const PolygonPoint&) const = default;
};

struct Polygon {
    std::string name;
    std::array<uint8_t, 3> colour{};
    uint8_t extra = 0;
    std::vector<uint32_t> pointIds; // ids of PolygonPoint, the outline in order; at most 65535
    ScriptHandler enter;
    ScriptHandler leave;
    uint32_t extra4 = 0;

    bool operator==(const Polygon&) const = default;
};

struct Polygons {
    uint16_t version = 4;
    std::vector<PolygonPoint> points;
    std::vector<Polygon> polygons;

    bool operator==(const Polygons&) const = default;
};

Polygons readPolygons(std::span<const uint8_t> body);
// Refuses a version other than 3 and 4 ("Polygons: can only write versions 3 and 4").
void writePolygons(const Polygons& polygons, ByteWriter& w);

// ObjectTOC: the object types the map's records use.
//   u16 version (no check); u16 count; per entry: u16 id; u8 n, n bytes name (a thing.bin name)
struct ObjectTocEntry {
    uint16_t id = 0;
    std::string name;

    bool operator==(const ObjectTocEntry&) const = default;
};

struct ObjectTOC {
    uint16_t version = 1;
    std::vector<ObjectTocEntry> entries; // at most 65535

    bool operator==(const ObjectTOC&) const = default;
};

ObjectTOC readObjectTOC(std::span<const uint8_t> body);
void writeObjectTOC(const ObjectTOC& toc, ByteWriter& w);

} // namespace nox::map
