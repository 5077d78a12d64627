/*
 * Converts the object record list between bytes and ObjectData, one loop in each direction. Both
 * sides derive padding from a running byte count, and writeObjectData counts everything the writer
 * holds, so bytes already in it shift the alignment of the records.
 */
#include "formats/map/object_data.h"

#include "formats/bytes/text.h"

namespace nox::map {

ObjectData readObjectData(std::span<const uint8_t> body) {
    ByteReader r(body, "ObjectData");
    ObjectData objects;
    objects.version = r.readU16();
    if (objects.version > 1) r.fail(format("unsupported version %u", unsigned{objects.version}));
    for (uint16_t typeId = r.readU16(); typeId != 0; typeId = r.readU16()) {
        ObjectRecord record;
        record.typeId = typeId;
        // Worked out just after the id: version and first id end at byte 4, so 4 bytes of padding
        // follow, size and high take bytes 8 to 15, and data starts at 16.
        const auto padding = r.take(objectPaddingFor(r.position()));
        record.padding.assign(padding.begin(), padding.end());
        record.size = r.readU32();
        record.high = r.readU32();
        const auto data = r.take(record.size);
        record.data.assign(data.begin(), data.end());
        objects.records.push_back(std::move(record));
    }
    r.expectEnd();
    return objects;
}

void writeObjectData(const ObjectData& objects, ByteWriter& w) {
    if (objects.version > 1) throw FormatError("ObjectData: can only write versions 0 and 1");
    for (const ObjectRecord& record : objects.records) {
        if (record.typeId == 0 || record.size != record.data.size()) {
            throw FormatError("ObjectData: record with id 0 or a size that doesn't match its data");
        }
    }
    w.putU16(objects.version);
    for (const ObjectRecord& record : objects.records) {
        w.putU16(record.typeId);
        const size_t p = objectPaddingFor(w.bytes.size());
        // Kept bytes fit only while the record sits at the same offset modulo 8; a changed data
        // length in an earlier record can move it.
        if (record.padding.size() == p) {
            w.appendRaw(record.padding);
        } else {
            w.bytes.resize(w.bytes.size() + p, 0);
        }
        w.putRawU32(record.size);
        w.putRawU32(record.high);
        w.appendCrc(record.data);
    }
    w.putU16(0);
}

std::vector<uint8_t> encodeObjectData(const ObjectData& objects) {
    ByteWriter w;
    writeObjectData(objects, w);
    return std::move(w.bytes);
}

} // namespace nox::map
