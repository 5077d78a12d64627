/*
 * Computes the map CRC by writing the whole container through a ByteWriter with its CRC switched
 * on, some pieces counted and others raw. Sections other than ObjectData go through their codec,
 * while ObjectData is walked record by record with the object types looked up in ObjectTOC or the
 * ThingDb. Each body written is compared with the stored one before the walk goes on. Serializing
 * takes only the CRC from this walk and gets its bytes from writeMapContainer.
 */
#include "formats/map/map_crc.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"
#include "formats/map/list_sections.h"
#include "formats/map/object_data.h"
#include "formats/map/object_xfer.h"
#include "formats/map/section_codecs.h"

namespace nox::map {

namespace {

const uint8_t kZeros[8] = {};

// n must not exceed 8, the length of kZeros.
void putRawZeros(ByteWriter& w, size_t n) { w.appendRaw(std::span<const uint8_t>(kZeros, n)); }

// Overwrites bytes that are already in the buffer, low word first, and so leaves the running CRC
// alone.
void putRawU64At(ByteWriter& w, size_t at, uint64_t v) {
    storeU32(w.bytes.data() + at, static_cast<uint32_t>(v));
    storeU32(w.bytes.data() + at + 4, static_cast<uint32_t>(v >> 32));
}

// One walk over one map. It keeps pointers, so the map and the ThingDb must outlive it, and run
// moves the buffer out at its end, so each walk needs a new Walker.
class Walker {
public:
    Walker(const MapFile& map, const things::ThingDb& things) : map(&map), things(&things) {}

    std::vector<uint8_t> run();
    uint32_t crc = 0;

private:
    void writeSection(const MapSection& section);
    void loadObjectTypes();
    XferInfo xferFor(const ObjectRecord& record, std::string_view typeName);
    void walkObjectData(const MapSection& section);

    const MapFile* map;
    const things::ThingDb* things;
    // ObjectTOC resolved on the first ObjectData section: every later one would find the same
    // table (the first of its name) and fail the same way, so it is resolved once per walk.
    bool typesLoaded = false;
    std::map<uint16_t, XferInfo> typesById;
    std::map<std::string, XferInfo, std::less<>> typesByName;
    ByteWriter writer;
};

std::vector<uint8_t> Walker::run() {
    writer.crcOn = true;
    // The seed must be in place before the first put, since each counted append continues from the
    // value the last one left.
    writer.crc = 0xFFFFFFFF;
    writer.putU32(map->magic);
    if (map->magic == kMapMagicWithCrc) {
        putRawZeros(writer, 4);
        // These 8 bytes are the CRC slot at offset 8 and the zero word at 12.
        putRawZeros(writer, 8);
    }
    writer.putU32(map->header8);
    writer.putU32(map->header12);
    for (const MapSection& section : map->sections) {
        const size_t nameLength = section.name.size() + 1;
        writer.putU8(static_cast<uint8_t>(nameLength));
        std::vector<uint8_t> name(section.name.begin(), section.name.end());
        name.push_back(0);
        // The name and its NUL are joined first because they count as one append; two appends
        // would change the CRC.
        writer.appendCrc(name);
        putRawZeros(writer, objectPaddingFor(writer.bytes.size()));
        const size_t lengthAt = writer.bytes.size();
        // The body length is known only once the body is written, so raw zeros hold its place
        // until then.
        putRawZeros(writer, 8);
        writeSection(section);
        // The field's own 8 bytes don't count: with lengthAt 32 and a buffer grown to 140, the
        // body length is 100.
        putRawU64At(writer, lengthAt, writer.bytes.size() - lengthAt - 8);
    }
    writer.putU8(0);
    putRawZeros(writer, objectPaddingFor(writer.bytes.size()));
    crc = writer.crc;
    // Stored straight into the buffer after the CRC was taken, so the value doesn't feed back into
    // itself.
    if (map->magic == kMapMagicWithCrc) storeU32(writer.bytes.data() + 8, crc);
    return std::move(writer.bytes);
}

void Walker::writeSection(const MapSection& section) {
    const size_t start = writer.bytes.size();
    if (section.name == "ObjectData") {
        walkObjectData(section);
    } else if (!recodeSection(section.name, section.bytes, writer)) {
        throw FormatError("map CRC: unknown section " + section.name);
    }
    // A codec that doesn't reproduce the stored bytes would give a CRC over other bytes than
    // the file holds, and the game refuses such a map.
    const std::span<const uint8_t> written(writer.bytes.data() + start, writer.bytes.size() - start);
    if (!std::ranges::equal(written, section.bytes)) {
        throw FormatError("map CRC: section " + section.name + " doesn't write back as stored");
    }
}

void Walker::loadObjectTypes() {
    if (typesLoaded) return;
    const MapSection* tocSection = map->find("ObjectTOC");
    if (tocSection == nullptr) throw FormatError("map has no ObjectTOC section");
    const ObjectTOC toc = readObjectTOC(tocSection->bytes);
    for (const ObjectTocEntry& entry : toc.entries) {
        const things::ThingType* type = things->typeByName(entry.name);
        if (type == nullptr) throw FormatError("map CRC: object type " + entry.name + " is not in thing.bin");
        // If an id occurs twice, the later entry replaces the earlier one. Every entry is
        // resolved, so a type missing from the ThingDb fails the walk even when no record uses it.
        typesById[entry.id] = xferInfoOf(*type);
    }
    // Set last, so that a table left half filled by an exception never passes for a loaded one.
    typesLoaded = true;
}

XferInfo Walker::xferFor(const ObjectRecord& record, std::string_view typeName) {
    // A type name is given for a generator template, which is looked up by name and remembered; an
    // empty name means the record's own typeId decides.
    if (!typeName.empty()) {
        if (auto it = typesByName.find(typeName); it != typesByName.end()) return it->second;
        const things::ThingType* type = things->typeByName(typeName);
        if (type == nullptr) {
            throw FormatError("map CRC: generator template type " + std::string(typeName) + " is not in thing.bin");
        }
        return typesByName.emplace(std::string(typeName), xferInfoOf(*type)).first->second;
    }
    const auto it = typesById.find(record.typeId);
    if (it == typesById.end()) {
        throw FormatError(format("map CRC: object record with unknown type id %u", unsigned{record.typeId}));
    }
    return it->second;
}

void Walker::walkObjectData(const MapSection& section) {
    loadObjectTypes();
    const ObjectData data = readObjectData(section.bytes);
    const XferInfoLookup lookup = [this](const ObjectRecord& record, std::string_view typeName) {
        return xferFor(record, typeName);
    };
    writer.putU16(data.version);
    for (const ObjectRecord& record : data.records) {
        writer.putU16(record.typeId);
        const size_t padding = objectPaddingFor(writer.bytes.size());
        // Stored padding of the right length is reused byte for byte, so unusual padding bytes
        // still pass the comparison with the stored section.
        if (record.padding.size() == padding) writer.appendRaw(record.padding);
        else putRawZeros(writer, padding);
        const size_t sizeAt = writer.bytes.size();
        putRawZeros(writer, 4);
        writer.putRawU32(record.high);
        writeObjectRecordData(writer, record, {}, lookup);
        // The size is measured, not copied from the record. The 8 left out are the size word and
        // the high word, which precede the data.
        const uint64_t size = writer.bytes.size() - sizeAt - 8;
        storeU32(writer.bytes.data() + sizeAt, countToU32(size, "object record data"));
    }
    writer.putU16(0);
}

} // namespace

uint32_t computeMapCrc(const MapFile& map, const things::ThingDb& things) {
    Walker walker(map, things);
    walker.run();
    return walker.crc;
}

std::vector<uint8_t> serializeMap(const MapFile& map, const things::ThingDb& things) {
    MapFile copy = map;
    // The walk doesn't read the CRC held in the map, so a stale one does no harm. It also runs for
    // a map without a CRC, whose sections must therefore pass the same checks.
    copy.crc = computeMapCrc(map, things);
    return writeMapContainer(copy);
}

} // namespace nox::map
