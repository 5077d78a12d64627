// ObjectData: the map's object records, framed so that each record's xfer data starts at a
// multiple of 8 from the start of the body.
//   u16 version                     0 or 1 (counted, 2)
//   per record:
//     u16 typeId                    an id of ObjectTOC; 0 ends the list (counted, 2)
//     0-7 padding                   up to a multiple of 8; any values, kept as read (raw)
//     u32 size                      bytes of data (raw)
//     u32 high                      kept as read (raw)
//     size bytes data               the object's xfer data (one counted append, also when empty)
//   u16 0                           end of the list (counted, 2)
// The record framing is all this codec knows: the xfer data is decoded per object class
// elsewhere. The map CRC does not use writeObjectData; it re-encodes each record's data field by
// field inside the same framing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/bytes/byte_io.h"

namespace nox::map {

struct ObjectRecord {
    uint16_t typeId = 0;
    std::vector<uint8_t> padding;
    uint32_t size = 0; // must equal data.size() when written
    uint32_t high = 0;
    std::vector<uint8_t> data;

    bool operator==(const ObjectRecord&) const = default;
};

struct ObjectData {
    uint16_t version = 1;
    std::vector<ObjectRecord> records;

    bool operator==(const ObjectData&) const = default;
};

ObjectData readObjectData(std::span<const uint8_t> body);
// Refuses a version above 1 ("ObjectData: can only write versions 0 and 1") and a record whose
// typeId is 0 or whose size differs from its data ("ObjectData: record with id 0 or a size that
// doesn't match its data"), before appending anything. Each record's padding is written when it
// holds exactly as many bytes as the writer's position needs, else that many zeros.
void writeObjectData(const ObjectData& objects, ByteWriter& w);
// The body through writeObjectData into a fresh writer (CRC off).
std::vector<uint8_t> encodeObjectData(const ObjectData& objects);

// The bytes of padding that bring a byte count to a multiple of 8.
inline size_t objectPaddingFor(uint64_t position) { return static_cast<size_t>((8 - position % 8) % 8); }

} // namespace nox::map
