/*
 * Converts between the bytes of a map container and a MapFile, and does not look inside the
 * section bodies. Reading a file loads it, deciphers it in place and hands the plain bytes to the
 * parser, which walks the header and then the sections until a zero length byte. Writing builds
 * the same layout in a new vector of plain bytes and leaves the enciphering to the caller. Both
 * directions count alignment from the start of the container, so the padding depends on everything
 * before it.
 */
#include "formats/map/map_container.h"

#include <algorithm>

#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"

namespace nox::map {

namespace {

// Skips to the next multiple of 8 from the start of the data. The whole run is taken before
// its bytes are tested, so a failure reports the offset after the padding.
void skipZeroPadding(ByteReader& r) {
    // At position 13 the rest is 5 and 3 bytes are taken; at 16 it is 0 and nothing is.
    const uint64_t rest = r.position() % 8;
    if (rest == 0) return;
    const auto padding = r.take(static_cast<size_t>(8 - rest));
    if (std::any_of(padding.begin(), padding.end(), [](uint8_t b) { return b != 0; })) {
        r.fail("non-zero alignment padding");
    }
}

// The outer modulo turns a full 8 into 0: a size of 21 grows by 3, a size of 16 stays.
void putZeroPadding(std::vector<uint8_t>& out) { out.resize(out.size() + (8 - out.size() % 8) % 8, 0); }

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    storeU32(b, v);
    out.insert(out.end(), b, b + 4);
}

} // namespace

const MapSection* MapFile::find(std::string_view name) const {
    for (const MapSection& section : sections) {
        if (section.name == name) return &section;
    }
    return nullptr;
}

MapFile readMapFile(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes = readFile(path);
    if (bytes.size() % 8 != 0) {
        throw FormatError(pathToUtf8(path) + ": size is not a multiple of the cipher block");
    }
    gameCipherFor(GameFileKind::Map).decrypt(bytes);
    return parseMapContainer(bytes);
}

MapFile parseMapContainer(std::span<const uint8_t> plain) {
    ByteReader r(plain, "map header");
    MapFile map;
    map.magic = r.readU32();
    if (map.magic == kMapMagicWithCrc) {
        // The magic ends at 4, so this skips bytes 4 to 7; after the CRC at 8 the next skip covers
        // 12 to 15, and header8 starts at 16. Without a CRC it follows the magic directly at 4.
        skipZeroPadding(r);
        map.crc = r.readU32();
        skipZeroPadding(r);
    } else if (map.magic != kMapMagicNoCrc) {
        r.fail("unknown map magic");
    }
    map.header8 = r.readU32();
    map.header12 = r.readU32();
    for (;;) {
        const uint8_t length = r.readU8();
        // Zero can only be the end marker, because an empty name is stored with length 1 for its
        // NUL.
        if (length == 0) {
            skipZeroPadding(r);
            if (r.remaining() != 0) r.fail("data after the end marker");
            return map;
        }
        const auto field = r.take(length);
        const auto firstNul = std::find(field.begin(), field.end(), uint8_t{0});
        // One test refuses both a name without a NUL and one with a NUL before its last byte. The
        // length is at least 1 here, so the last byte exists.
        if (firstNul != field.end() - 1) r.fail("malformed section name");
        MapSection section;
        section.name.assign(field.begin(), field.end() - 1);
        skipZeroPadding(r);
        const uint64_t bodyLength = r.readU64();
        // Compared as 64 bits before the cast below, so a huge length can't be shortened into one
        // that fits.
        if (bodyLength > r.remaining()) r.fail(format("section '%s' is larger than the file", section.name.c_str()));
        const auto body = r.take(static_cast<size_t>(bodyLength));
        section.bytes.assign(body.begin(), body.end());
        map.sections.push_back(std::move(section));
    }
}

std::vector<uint8_t> writeMapContainer(const MapFile& map) {
    if (map.magic != kMapMagicWithCrc && map.magic != kMapMagicNoCrc) {
        throw FormatError(format("unknown map magic 0x%08X: can only write 0xFADEFACE and 0xFADEBEEF",
                                 static_cast<unsigned>(map.magic)));
    }
    // Used only for the reservation: 24 is the longer of the two headers, each section is given
    // the worst padding of 7, and the 8 added later covers the end marker with its padding.
    uint64_t total = 24;
    for (const MapSection& section : map.sections) {
        // A name of 255 bytes would need the length byte 256, which wraps to 0 and would read as
        // the end marker.
        if (section.name.size() >= 255) throw FormatError("map section name too long: " + section.name);
        if (section.name.find('\0') != std::string::npos) {
            throw FormatError("map section name holds a NUL: " + section.name);
        }
        total += 1 + section.name.size() + 1 + 7 + 8 + section.bytes.size();
    }
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total + 8));
    putU32(out, map.magic);
    if (map.magic == kMapMagicWithCrc) {
        putU32(out, 0);
        putU32(out, map.crc);
        putU32(out, 0);
    }
    putU32(out, map.header8);
    putU32(out, map.header12);
    for (const MapSection& section : map.sections) {
        out.push_back(static_cast<uint8_t>(section.name.size() + 1));
        out.insert(out.end(), section.name.begin(), section.name.end());
        out.push_back(0);
        putZeroPadding(out);
        const uint64_t length = section.bytes.size();
        putU32(out, static_cast<uint32_t>(length));
        putU32(out, static_cast<uint32_t>(length >> 32));
        out.insert(out.end(), section.bytes.begin(), section.bytes.end());
    }
    out.push_back(0);
    putZeroPadding(out);
    return out;
}

ScriptObject scriptObjectOf(const MapFile& map) {
    const MapSection* section = map.find("ScriptObject");
    if (!section) throw FormatError("map has no ScriptObject section");
    return readScriptObject(section->bytes);
}

} // namespace nox::map
