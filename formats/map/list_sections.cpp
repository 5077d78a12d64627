/*
 * Turns the bodies of four list-shaped map sections into records and back. Each reader takes a
 * count before the elements it announces and ends by requiring that the body is used up. Each
 * writer runs its checks over the whole record before it puts the first byte, so a refusal from
 * those checks leaves the ByteWriter as it was, and the second pass can narrow sizes with plain
 * casts. How the output is cut into put calls matters as well as the bytes, because a ByteWriter
 * with its CRC on chains the CRC per append.
 */
#include "formats/map/list_sections.h"

#include "formats/bytes/text.h"
#include "formats/map/codec_checks.h"

namespace nox::map {

using detail::requireStringU8;
using detail::reserveFor;

// ---- GroupData ----

GroupData readGroupData(std::span<const uint8_t> body) {
    ByteReader r(body, "GroupData");
    GroupData data;
    data.version = r.readU16();
    if (data.version != 3) r.fail(format("unsupported version %u", unsigned{data.version}));
    // The smallest group takes 10 bytes: 1 for the name length, 1 for the kind, 4 for the id and 4
    // for the size.
    const size_t count = r.checkCount(r.readU32(), 10);
    data.groups.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Group group;
        group.name = r.readString(r.readU8());
        // Only one final NUL is dropped, so a name stored as "ab" and two NULs keeps the first of
        // them. The flag also tells two empty names apart: a stored length of 0 gives false, a
        // length of 1 holding just the NUL gives true.
        group.nulTerminated = !group.name.empty() && group.name.back() == '\0';
        if (group.nulTerminated) group.name.pop_back();
        group.kind = r.readU8();
        if (group.kind > 3) r.fail(format("unknown group kind %u", unsigned{group.kind}));
        group.id = r.readU32();
        const auto size = static_cast<int32_t>(r.readU32());
        // The size is read unsigned and reinterpreted, so a stored 0xFFFFFFFF arrives here as -1
        // and is refused before it can reach the reservation or the loops.
        if (size < 0) r.fail("negative group size");
        if (group.kind == 2) {
            // 8 is the stored size of one cell, two 32-bit words; the other kinds pass 4 for one
            // member.
            group.cells.reserve(reserveFor(size, r, 8));
            for (int32_t c = 0; c < size; ++c) {
                WallCell cell;
                cell.x = r.readU32();
                cell.y = r.readU32();
                group.cells.push_back(cell);
            }
        } else {
            group.members.reserve(reserveFor(size, r, 4));
            for (int32_t m = 0; m < size; ++m) group.members.push_back(r.readU32());
        }
        data.groups.push_back(std::move(group));
    }
    r.expectEnd();
    return data;
}

void writeGroupData(const GroupData& data, ByteWriter& w) {
    if (data.version != 3) throw FormatError("GroupData: can only write version 3");
    const uint32_t count = countToU32(data.groups.size(), "GroupData");
    for (const Group& group : data.groups) {
        if (group.kind > 3) throw FormatError(format("GroupData: unknown group kind %u", unsigned{group.kind}));
        // The NUL that was dropped on reading counts towards the length limit again: a 255-byte
        // name with nulTerminated set would be stored as 256 bytes and is refused.
        requireStringU8(group.nulTerminated ? group.name + '\0' : group.name);
        // Called for its refusal alone, so that an oversized list fails before anything is put.
        // The kind decides which list counts: kind 2 ignores members, the other kinds ignore
        // cells.
        countToI32(group.kind == 2 ? group.cells.size() : group.members.size(), "GroupData");
    }
    w.putU16(data.version);
    w.putU32(count);
    for (const Group& group : data.groups) {
        const std::string stored = group.nulTerminated ? group.name + '\0' : group.name;
        w.putStringU8(stored);
        w.putU8(group.kind);
        w.putU32(group.id);
        if (group.kind == 2) {
            w.putU32(static_cast<uint32_t>(countToI32(group.cells.size(), "GroupData")));
            for (const WallCell& cell : group.cells) {
                // x and y go out as two appends of 4 bytes; joining them into one of 8 would give
                // the same bytes but another CRC.
                w.putU32(cell.x);
                w.putU32(cell.y);
            }
        } else {
            w.putU32(static_cast<uint32_t>(countToI32(group.members.size(), "GroupData")));
            for (uint32_t member : group.members) w.putU32(member);
        }
    }
}

// ---- WayPoints ----

WayPoints readWayPoints(std::span<const uint8_t> body) {
    ByteReader r(body, "WayPoints");
    WayPoints data;
    data.version = r.readU16();
    if (data.version != 4) r.fail(format("unsupported version %u", unsigned{data.version}));
    // A waypoint with an empty name and no links takes 18 bytes: 12 for id, x and y, 1 for the
    // name length, 4 for word and 1 for the link count.
    const size_t count = r.checkCount(r.readU32(), 18);
    data.wayPoints.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        WayPoint point;
        point.id = r.readU32();
        point.x = r.readU32();
        point.y = r.readU32();
        point.name = r.readString(r.readU8());
        point.word = r.readU32();
        const uint8_t links = r.readU8();
        // A stored link takes 5 bytes, a 32-bit value and one byte.
        point.links.reserve(reserveFor(links, r, 5));
        for (uint8_t l = 0; l < links; ++l) {
            WayPointLink link;
            link.value = r.readU32();
            link.byte = r.readU8();
            point.links.push_back(link);
        }
        data.wayPoints.push_back(std::move(point));
    }
    r.expectEnd();
    return data;
}

void writeWayPoints(const WayPoints& data, ByteWriter& w) {
    if (data.version != 4) throw FormatError("WayPoints: can only write version 4");
    const uint32_t count = countToU32(data.wayPoints.size(), "WayPoints");
    for (const WayPoint& point : data.wayPoints) {
        requireStringU8(point.name);
        // The result is dropped here; the check is what makes the cast of the link count in the
        // second pass lossless.
        countToU8(point.links.size(), "waypoint links");
    }
    w.putU16(data.version);
    w.putU32(count);
    for (const WayPoint& point : data.wayPoints) {
        w.putU32(point.id);
        w.putU32(point.x);
        w.putU32(point.y);
        w.putStringU8(point.name);
        w.putU32(point.word);
        w.putU8(static_cast<uint8_t>(point.links.size()));
        for (const WayPointLink& link : point.links) {
            w.putU32(link.value);
            w.putU8(link.byte);
        }
    }
}

// ---- Polygons ----

Polygons readPolygons(std::span<const uint8_t> body) {
    ByteReader r(body, "Polygons");
    Polygons data;
    data.version = r.readU16();
    if (data.version != 3 && data.version != 4) r.fail(format("unsupported version %u", unsigned{data.version}));
    // A point has a fixed size of 12 bytes: id, x and y.
    const size_t pointCount = r.checkCount(r.readU32(), 12);
    data.points.reserve(pointCount);
    for (size_t i = 0; i < pointCount; ++i) {
        PolygonPoint point;
        point.id = r.readU32();
        point.x = r.readU32();
        point.y = r.readU32();
        data.points.push_back(point);
    }
    // 27 is the lower bound for version 3: 7 bytes for the name length, colour, extra and id
    // count, which leaves 20 for the two script handlers. Version 4 adds 4 bytes per polygon, so
    // the bound holds there too.
    const size_t polygonCount = r.checkCount(r.readU32(), 27);
    data.polygons.reserve(polygonCount);
    for (size_t i = 0; i < polygonCount; ++i) {
        Polygon polygon;
        polygon.name = r.readString(r.readU8());
        for (uint8_t& c : polygon.colour) c = r.readU8();
        polygon.extra = r.readU8();
        const uint16_t ids = r.readU16();
        polygon.pointIds.reserve(reserveFor(ids, r, 4));
        // The ids are kept as they come. They are not looked up among the points read above, so
        // code that follows them must cope with an id that no point has.
        for (uint16_t k = 0; k < ids; ++k) polygon.pointIds.push_back(r.readU32());
        polygon.enter = readScriptHandler(r);
        polygon.leave = readScriptHandler(r);
        // Version 3 has no such field, and extra4 then keeps its default of 0.
        if (data.version == 4) polygon.extra4 = r.readU32();
        data.polygons.push_back(std::move(polygon));
    }
    r.expectEnd();
    return data;
}

void writePolygons(const Polygons& data, ByteWriter& w) {
    if (data.version != 3 && data.version != 4) throw FormatError("Polygons: can only write versions 3 and 4");
    const uint32_t pointCount = countToU32(data.points.size(), "Polygons");
    const uint32_t polygonCount = countToU32(data.polygons.size(), "Polygons");
    for (const Polygon& polygon : data.polygons) {
        requireStringU8(polygon.name);
        countToU16(polygon.pointIds.size(), "polygon points");
        // Both handlers are tested in the first pass, so a bad one in the last polygon is found
        // before the version word is put.
        if (!isWritableScriptHandler(polygon.enter) || !isWritableScriptHandler(polygon.leave)) {
            throw FormatError("script handler the game can't load");
        }
    }
    w.putU16(data.version);
    w.putU32(pointCount);
    for (const PolygonPoint& point : data.points) {
        w.putU32(point.id);
        // The coordinates are gathered so that they leave as one 8-byte append, after the id in
        // its own append of 4.
        const uint32_t xy[2] = {point.x, point.y};
        w.putU32Array(xy);
    }
    w.putU32(polygonCount);
    for (const Polygon& polygon : data.polygons) {
        w.putStringU8(polygon.name);
        for (uint8_t c : polygon.colour) w.putU8(c);
        w.putU8(polygon.extra);
        w.putU16(static_cast<uint16_t>(polygon.pointIds.size()));
        // Called for an empty list as well, because the layout counts this append even when it has
        // no bytes.
        w.putU32Array(polygon.pointIds);
        writeScriptHandler(w, polygon.enter);
        writeScriptHandler(w, polygon.leave);
        // A version 3 section has no place for extra4, so a value held there is not written.
        if (data.version == 4) w.putU32(polygon.extra4);
    }
}

// ---- ObjectTOC ----

ObjectTOC readObjectTOC(std::span<const uint8_t> body) {
    ByteReader r(body, "ObjectTOC");
    ObjectTOC toc;
    toc.version = r.readU16();
    const uint16_t count = r.readU16();
    // The smallest entry takes 3 bytes, 2 for the id and 1 for the length of an empty name. The
    // version read above is kept without a check and written back unchanged.
    toc.entries.reserve(reserveFor(count, r, 3));
    for (uint16_t i = 0; i < count; ++i) {
        ObjectTocEntry entry;
        entry.id = r.readU16();
        entry.name = r.readString(r.readU8());
        toc.entries.push_back(std::move(entry));
    }
    r.expectEnd();
    return toc;
}

void writeObjectTOC(const ObjectTOC& toc, ByteWriter& w) {
    const uint16_t count = countToU16(toc.entries.size(), "ObjectTOC");
    for (const ObjectTocEntry& entry : toc.entries) requireStringU8(entry.name);
    w.putU16(toc.version);
    w.putU16(count);
    for (const ObjectTocEntry& entry : toc.entries) {
        w.putU16(entry.id);
        w.putStringU8(entry.name);
    }
}

} // namespace nox::map
