/*
 * Decodes and encodes six simple map sections and tells which section names are known. Each reader
 * takes its fields in stored order and then demands the end of the body; its writer makes the size
 * and version checks it needs and then appends the same fields. Unusual but readable values, such
 * as a negative text length, are kept in the record so that they can be written back unchanged.
 * The choice of append call in a writer matters as much as the bytes, because the chained CRC
 * depends on the cuts.
 */
#include "formats/map/info_sections.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "formats/bytes/text.h"

namespace nox::map {

bool isKnownSection(std::string_view name) {
    return std::find(sectionNames.begin(), sectionNames.end(), name) != sectionNames.end();
}

std::string fixedFieldText(std::span<const uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return std::string(field.begin(), end);
}

// ---- MapInfo ----

namespace {

// N comes from the array's type, so the size declared in MapInfo is the stored size; changing one
// changes the format.
template <size_t N>
void readFixed(ByteReader& r, std::array<uint8_t, N>& field) {
    const auto piece = r.take(N);
    std::copy(piece.begin(), piece.end(), field.begin());
}

// The ten text fields in stored order, for both directions.
template <class Info, class Visit>
void forEachTextField(Info& info, Visit&& visit) {
    // This order is the layout for both directions. The sizes add up to 1392 bytes, which after
    // the 2-byte version puts infoWord at 1394.
    visit(info.title);
    visit(info.description);
    visit(info.versionText);
    visit(info.author);
    visit(info.email);
    visit(info.author2);
    visit(info.email2);
    visit(info.extraText);
    visit(info.copyright);
    visit(info.date);
}

} // namespace

MapInfo readMapInfo(std::span<const uint8_t> body) {
    ByteReader r(body, "MapInfo");
    MapInfo info;
    info.version = r.readU16();
    if (info.version > 3) r.fail(format("unsupported version %u", unsigned{info.version}));
    // Fields a version doesn't store keep the defaults of MapInfo; for version 1 byteA stays 2 and
    // byteB 16.
    if (info.version != 0) {
        forEachTextField(info, [&](auto& field) { readFixed(r, field); });
        info.infoWord = r.readU32();
        if (info.version == 2) {
            info.byteA = r.readU8();
            info.byteB = r.readU8();
        } else if (info.version == 3) {
            info.textA = r.readString(r.readU8());
            info.textB = r.readString(r.readU8());
        }
    }
    r.expectEnd();
    return info;
}

void writeMapInfo(const MapInfo& info, ByteWriter& w) {
    // A higher version would be written as version 1 and then refused by the reader.
    if (info.version > 3) throw FormatError("MapInfo: can only write versions 0 to 3");
    // Only version 3 writes these texts, so an overlong one in a record of another version is no
    // obstacle. The check stands before the first append so that a refusal leaves the writer
    // untouched.
    if (info.version == 3 && (info.textA.size() > 255 || info.textB.size() > 255)) {
        const std::string& longText = info.textA.size() > 255 ? info.textA : info.textB;
        throw FormatError("string too long for a u8 length: " + longText.substr(0, 32) + "...");
    }
    w.putU16(info.version);
    if (info.version == 0) return;
    forEachTextField(info, [&](const auto& field) { w.appendCrc(field); });
    w.putU32(info.infoWord);
    if (info.version == 2) {
        w.putU8(info.byteA);
        w.putU8(info.byteB);
    } else if (info.version == 3) {
        w.putStringU8(info.textA);
        w.putStringU8(info.textB);
    }
}

// ---- MapIntro ----

MapIntro readMapIntro(std::span<const uint8_t> body) {
    ByteReader r(body, "MapIntro");
    MapIntro intro;
    intro.version = r.readU16();
    const auto length = static_cast<int32_t>(r.readU32());
    // A stored 0xFFFFFFFF becomes -1 here and is kept, with the text left empty. Nothing may
    // follow such a length, as expectEnd then checks.
    if (length <= 0) {
        intro.emptyLength = length;
    } else {
        intro.text = r.readString(static_cast<size_t>(length));
    }
    r.expectEnd();
    return intro;
}

void writeMapIntro(const MapIntro& intro, ByteWriter& w) {
    // The length word is signed: a text of 2^31 bytes or more would read back as no text.
    const int32_t length = intro.text.empty() ? (intro.emptyLength <= 0 ? intro.emptyLength : 0)
                                              : countToI32(intro.text.size(), "MapIntro");
    w.putU16(intro.version);
    w.putU32(static_cast<uint32_t>(length));
    w.putBytes(asBytes(intro.text));
}

// ---- AmbientData ----

AmbientData readAmbientData(std::span<const uint8_t> body) {
    ByteReader r(body, "AmbientData");
    AmbientData ambient;
    ambient.version = r.readU16();
    ambient.value1 = r.readU32();
    ambient.value2 = r.readU32();
    ambient.value3 = r.readU32();
    r.expectEnd();
    return ambient;
}

void writeAmbientData(const AmbientData& ambient, ByteWriter& w) {
    w.putU16(ambient.version);
    w.putU32(ambient.value1);
    w.putU32(ambient.value2);
    w.putU32(ambient.value3);
}

// ---- DebugData ----

std::string readDebugString(ByteReader& r) {
    const auto length = static_cast<int32_t>(r.readU32());
    // The length counts the NUL, so even an empty string has 1. The test also keeps a negative
    // length from turning into a huge size_t and makes bytes.back() below valid.
    if (length < 1) r.fail("bad debug string length");
    auto bytes = r.take(static_cast<size_t>(length));
    if (bytes.back() != 0) r.fail("debug string is not NUL-terminated");
    // Only the final NUL is dropped; earlier ones stay. Length 4 with the bytes a, NUL, b, NUL
    // gives a string of 3 bytes.
    return std::string(bytes.begin(), bytes.end() - 1);
}

DebugData readDebugData(std::span<const uint8_t> body) {
    ByteReader r(body, "DebugData");
    DebugData debug;
    debug.version = r.readU16();
    // No reservation from the stored count: each entry read consumes at least 10 bytes, so
    // the list grows only as far as the data goes.
    const uint32_t count = r.readU32();
    for (uint32_t i = 0; i < count; ++i) {
        DebugEntry entry;
        entry.first = readDebugString(r);
        entry.second = readDebugString(r);
        debug.entries.push_back(std::move(entry));
    }
    r.expectEnd();
    return debug;
}

void writeDebugData(const DebugData& debug, ByteWriter& w) {
    const uint32_t count = countToU32(debug.entries.size(), "DebugData");
    // The length word counts the NUL and is read as signed.
    constexpr size_t maxText = size_t{std::numeric_limits<int32_t>::max()} - 1;
    // All strings are checked in a loop of their own, so that a long one near the end can't leave
    // a half-written section.
    for (const DebugEntry& entry : debug.entries) {
        for (const std::string* text : {&entry.first, &entry.second}) {
            if (text->size() > maxText) {
                throw FormatError(format("DebugData: debug string too long (%llu bytes)",
                                         static_cast<unsigned long long>(text->size())));
            }
        }
    }
    w.putU16(debug.version);
    w.putU32(count);
    for (const DebugEntry& entry : debug.entries) {
        w.putCStringU32(entry.first);
        w.putCStringU32(entry.second);
    }
}

// ---- ScriptData ----

ScriptData readScriptData(std::span<const uint8_t> body) {
    ByteReader r(body, "ScriptData");
    ScriptData script;
    script.version = r.readU16();
    script.hasData = r.readU8();
    if (script.hasData != 0) {
        // Any value but 0 means data follows, and the value itself is kept. After a 0 the data is
        // not taken, so leftover bytes fail at expectEnd.
        const auto rest = r.take(r.remaining());
        script.data.assign(rest.begin(), rest.end());
    }
    r.expectEnd();
    return script;
}

namespace {

// The word offset k at which the data ends in a table {u16 1; u32; u32 n; n x 5 u32}, if any.
// Sizes are 64-bit: 20 * n for a stored n near 2^32 must not wrap into a false match.
std::optional<uint64_t> findScriptDataTable(std::span<const uint8_t> data) {
    const uint64_t size = data.size();
    // The bound leaves at least 10 bytes at each try, just enough for the u32 read at offset 6.
    // The smallest matching k wins. For 34 bytes with n = 1 the match is k = 1: 4 + 10 + 20 = 34.
    for (uint64_t k = 0; 4 * k + 10 <= size; ++k) {
        const uint8_t* at = data.data() + 4 * k;
        const uint64_t n = loadU32(at + 6);
        if (loadU16(at) == 1 && 4 * k + 10 + 20 * n == size) return k;
    }
    return std::nullopt;
}

} // namespace

void writeScriptData(const ScriptData& script, ByteWriter& w) {
    w.putU16(script.version);
    w.putU8(script.hasData);
    // Data held in the record is left out when the flag is 0, since the reader refuses bytes after
    // it.
    if (script.hasData == 0) return;
    const std::span<const uint8_t> data = script.data;
    const auto k = data.size() < 10 ? std::nullopt : findScriptDataTable(data);
    if (!k) {
        w.appendCrc(data);
        return;
    }
    const size_t head = static_cast<size_t>(4 * *k);
    w.appendCrc(data.first(head));
    w.putU16(loadU16(data.data() + head));
    // After the u16 there are 8 + 20 * n bytes, a multiple of 4, so the words end exactly at the
    // end of the data. For n = 1 that is 28 bytes, or 7 words.
    for (size_t at = head + 2; at < data.size(); at += 4) w.putU32(loadU32(data.data() + at));
}

// ---- ScriptObject ----

ScriptObject readScriptObject(std::span<const uint8_t> body) {
    ByteReader r(body, "ScriptObject");
    ScriptObject script;
    script.version = r.readU16();
    const uint32_t length = r.readU32();
    // The length must match the rest of the body exactly: take needs that many bytes, and
    // expectEnd allows no more.
    const auto code = r.take(length);
    script.code.assign(code.begin(), code.end());
    r.expectEnd();
    return script;
}

void writeScriptObject(const ScriptObject& script, ByteWriter& w) {
    const uint32_t length = countToU32(script.code.size(), "ScriptObject");
    w.putU16(script.version);
    w.putU32(length);
    // putBytes counts byte by byte, where appendCrc would count the code as one piece and so
    // change the map CRC.
    w.putBytes(script.code);
}

std::vector<uint8_t> encodeScriptObject(const ScriptObject& script) {
    ByteWriter w;
    writeScriptObject(script, w);
    // bytes is a member of w, so a plain return would copy it; the move hands the buffer over.
    return std::move(w.bytes);
}

} // namespace nox::map
