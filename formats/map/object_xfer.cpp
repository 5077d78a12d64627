/*
 * Splits an object record's data into version, header and class data, and decodes or encodes the
 * class data by the xfer class of the object's type. readObjectXfer leaves the class data as
 * bytes; decodeXferData then looks up the class, builds the matching variant alternative and lets
 * its reader fill it. encodeXferData goes the other way and first checks that alternative, class
 * and version agree. writeObjectRecordData chains all of these for a whole record and calls itself
 * for records nested in a generator.
 */
#include "formats/map/object_xfer.h"

#include "formats/bytes/text.h"
#include "formats/map/codec_checks.h"

namespace nox::map {

// The last number of a row must be the position of its type in XferData: decodeXferData builds the
// alternative at that index, and encodeXferData compares it with data.index(). A wrong number
// would run another class's codec.
const std::array<XferClass, 28> xferClassTable = {{
    {"DefaultXfer", 60, 0},
    {"SpellPagePedestalXfer", 60, 1},
    {"ReadableXfer", 60, 2},
    {"ExitXfer", 60, 3},
    {"DoorXfer", 60, 4},
    {"TriggerXfer", 61, 5},
    {"HoleXfer", 60, 6},
    {"TransporterXfer", 60, 7},
    {"ElevatorXfer", 61, 8},
    {"ElevatorShaftXfer", 60, 9},
    {"MoverXfer", 60, 10},
    {"GlyphXfer", 60, 11},
    {"InvisibleLightXfer", 60, 12},
    {"SentryXfer", 61, 13},
    {"SpellRewardXfer", 60, 14},
    {"AbilityRewardXfer", 61, 15},
    {"FieldGuideXfer", 60, 16},
    {"WeaponXfer", 64, 17},
    {"ArmorXfer", 62, 18},
    {"AmmoXfer", 60, 19},
    {"TeamXfer", 60, 20},
    {"GoldXfer", 60, 21},
    {"ObeliskXfer", 61, 22},
    {"ToxicCloudXfer", 61, 23},
    {"RewardMarkerXfer", 63, 24},
    {"MonsterXfer", 64, 25},
    {"NPCXfer", 62, 26},
    {"MonsterGeneratorXfer", 63, 27},
}};

ObjectHeader readObjectHeader(ByteReader& r) {
    ObjectHeader h;
    h.version = r.readU16();
    if (h.version < 61 || h.version > 64) r.fail(format("unsupported object header version %u", unsigned{h.version}));
    h.word1 = r.readU32();
    h.word2 = r.readU32();
    h.x = r.readU32();
    h.y = r.readU32();
    h.detailsFlag = r.readU8();
    if (h.detailsFlag == 0) {
        // A fresh ObjectHeader starts with details present. Without the reset, a header with flag
        // 0 would come out with default details, and writeObjectHeader would refuse it.
        h.details.reset();
        return h;
    }
    ObjectDetails& d = h.details.emplace();
    d.word1 = r.readU32();
    d.text = r.readString(r.readU8());
    d.byte1 = r.readU8();
    d.inventoryCount = r.readU8();
    const uint16_t owned = r.readU16();
    d.ownedObjects.reserve(detail::reserveFor(owned, r, 4));
    for (uint16_t i = 0; i < owned; ++i) d.ownedObjects.push_back(r.readU32());
    d.word2 = r.readU32();
    // Both optionals start filled in a new ObjectDetails, so they are emptied before the version
    // decides: 61 and 62 leave both empty, 63 sets only the handler, 64 sets both.
    d.handler.reset();
    d.extraWord.reset();
    if (h.version > 62) d.handler = readScriptHandler(r);
    if (h.version == 64) d.extraWord = r.readU32();
    return h;
}

ObjectXfer readObjectXfer(std::span<const uint8_t> data) {
    ByteReader r(data, "object xfer");
    ObjectXfer x;
    x.xferVersion = r.readU16();
    if (x.xferVersion < 40) r.fail(format("unsupported xfer version %u", unsigned{x.xferVersion}));
    x.header = readObjectHeader(r);
    const auto rest = r.take(r.remaining());
    x.classData.assign(rest.begin(), rest.end());
    return x;
}

void writeObjectHeader(ByteWriter& w, const ObjectHeader& h) {
    if (h.version < 61 || h.version > 64) {
        throw FormatError(format("ObjectHeader: unsupported version %u", unsigned{h.version}));
    }
    // The flag is compared as zero or not zero, because its exact value is kept and written back:
    // a flag of 7 with details is accepted.
    if ((h.detailsFlag != 0) != h.details.has_value()) throw FormatError("ObjectHeader: detailsFlag doesn't match details");
    if (h.details && ((h.version > 62) != h.details->handler.has_value() ||
                      (h.version > 63) != h.details->extraWord.has_value())) {
        throw FormatError("ObjectHeader: optional fields don't match the version");
    }
    w.putU16(h.version);
    w.putU32(h.word1);
    w.putU32(h.word2);
    w.putU32(h.x);
    w.putU32(h.y);
    w.putU8(h.detailsFlag);
    if (!h.details) return;
    const ObjectDetails& d = *h.details;
    w.putU32(d.word1);
    w.putStringU8(d.text);
    w.putU8(d.byte1);
    w.putU8(d.inventoryCount);
    w.putU16(countToU16(d.ownedObjects.size(), "owned objects"));
    for (uint32_t owned : d.ownedObjects) w.putU32(owned);
    w.putU32(d.word2);
    if (d.handler) writeScriptHandler(w, *d.handler);
    if (d.extraWord) w.putU32(*d.extraWord);
}

// Measures by encoding into a scratch writer, since the length varies with the text, the owned
// objects and the version. Without details it is 2 + 19 = 21 bytes. A header that
// writeObjectHeader refuses throws here too.
size_t objectXferHeaderSize(const ObjectXfer& x) {
    ByteWriter w;
    w.putU16(x.xferVersion);
    writeObjectHeader(w, x.header);
    return w.bytes.size();
}

XferInfo xferInfoOf(const things::ThingType& type) {
    XferInfo info;
    if (const auto xfer = type.firstValue("XFER")) info.xferClass = std::string(*xfer);
    info.classBits = type.classBits();
    info.subclassBits = type.subclassBits();
    return info;
}

// The reference points into the static table, so callers may keep it and its name.
const XferClass& findXferClass(std::string_view name) {
    for (const XferClass& c : xferClassTable) {
        if (c.name == name) return c;
    }
    throw FormatError("unknown xfer " + std::string(name));
}

namespace {

// The variant alternative for a table row, default-constructed, so that every class decoder is
// reached through one overload set.
template <size_t... I>
XferData alternativeAt(size_t index, std::index_sequence<I...>) {
    XferData out;
    static_cast<void>(((index == I ? (out.emplace<I>(), true) : false) || ...));
    return out;
}

} // namespace

XferData decodeXferData(std::string_view xferClass, uint16_t xferVersion, std::span<const uint8_t> classData,
                        const XferInfo& info, size_t classDataOffset) {
    // Looked up before the version test, so an unknown class fails even when the data would be
    // kept raw.
    const XferClass& cls = findXferClass(xferClass);
    if (xferVersion < 60) return RawXferData{{classData.begin(), classData.end()}};
    ByteReader r(classData, cls.name);
    // The limit is per class: version 61 passes for TriggerXfer, whose newest is 61, but fails for
    // DefaultXfer at 60.
    if (xferVersion > cls.newestVersion) {
        r.fail(format("%.*s version %u is newer than the game reads", static_cast<int>(cls.name.size()), cls.name.data(),
                      unsigned{xferVersion}));
    }
    XferData data = alternativeAt(cls.index, std::make_index_sequence<kRawXferIndex>{});
    // The held type picks the readClassData overload. Generators take the offset instead of the
    // type info, and the raw form is excluded at compile time; it can't be held here, as the index
    // sequence stops before it.
    std::visit(
        [&](auto& held) {
            auto& x = unboxed(held);
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, MonsterGeneratorXfer>) x = readMonsterGeneratorXfer(r, xferVersion, classDataOffset);
            else if constexpr (!std::is_same_v<T, RawXferData>) readClassData(r, xferVersion, info, x);
        },
        data);
    // Each class reader must use up its data exactly; a leftover byte means that layout and
    // version don't match.
    r.expectEnd();
    return data;
}

void encodeXferData(ByteWriter& w, const XferData& data, uint16_t xferVersion, const XferInfo& info,
                    size_t classDataOffset, const RecordWriter& writeRecord) {
    const XferClass& cls = findXferClass(info.xferClass);
    const std::string name(cls.name);
    // Mirrors the decoder's split at version 60: older data must be raw and goes out as one
    // append, newer data must be decoded.
    if (xferVersion < 60) {
        if (data.index() != kRawXferIndex) {
            throw FormatError(format("%s: decoded class data for version %u", name.c_str(), unsigned{xferVersion}));
        }
        w.appendCrc(std::get<RawXferData>(data).bytes);
        return;
    }
    if (data.index() == kRawXferIndex) {
        throw FormatError(format("%s: raw class data for version %u", name.c_str(), unsigned{xferVersion}));
    }
    // Writing the fields of one class under another's name would give bytes that the named class's
    // decoder reads with the wrong layout.
    if (data.index() != cls.index) throw FormatError(name + ": class data of another class");
    if (xferVersion > cls.newestVersion) {
        throw FormatError(format("%s version %u is newer than the game reads", name.c_str(), unsigned{xferVersion}));
    }
    std::visit(
        [&](const auto& held) {
            const auto& x = unboxed(held);
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, MonsterGeneratorXfer>) {
                writeMonsterGeneratorXfer(w, x, xferVersion, classDataOffset, writeRecord);
            } else if constexpr (!std::is_same_v<T, RawXferData>) {
                writeClassData(w, x, xferVersion, info);
            }
        },
        data);
}

std::vector<uint8_t> encodeXferDataBytes(const XferData& data, uint16_t xferVersion, const XferInfo& info,
                                         size_t classDataOffset) {
    ByteWriter w;
    // The empty RecordWriter is passed on only to writeMonsterGeneratorXfer; the other classes
    // don't use it.
    encodeXferData(w, data, xferVersion, info, classDataOffset, {});
    return std::move(w.bytes);
}

void writeObjectRecordData(ByteWriter& w, const ObjectRecord& record, std::string_view typeName,
                           const XferInfoLookup& lookup) {
    // Everything is read and decoded before the first append, so a record that fails to decode
    // leaves the writer unchanged.
    const XferInfo info = lookup(record, typeName);
    const ObjectXfer x = readObjectXfer(record.data);
    const size_t offset = objectXferHeaderSize(x);
    const XferData data = decodeXferData(info.xferClass, x.xferVersion, x.classData, info, offset);
    w.putU16(x.xferVersion);
    writeObjectHeader(w, x.header);
    // Nested records come back here with their type name, so the lookup can go by name. The
    // callback holds `lookup` by reference, which stays valid for the length of this call.
    encodeXferData(w, data, x.xferVersion, info, offset,
                   [&lookup](ByteWriter& nested, const ObjectRecord& inner, std::string_view name) {
                       writeObjectRecordData(nested, inner, name, lookup);
                   });
}

} // namespace nox::map
