// The data of an object record in the game's "xfer" form: a version, a header common to every
// object, and class data laid out by the object type's xfer class (the XFER key of its type in
// thing.bin; DefaultXfer when it has none).
//
//   u16 xferVersion               40 or more; 60 from scratch
//   ObjectHeader
//     u16 version                 61 to 64; 64 from scratch
//     u32 word1; u32 word2        kept as read
//     f32 x; f32 y                kept as their bits
//     u8  detailsFlag             0: no details; any other value: details follow (1 from scratch)
//     details
//       u32 word1
//       u8 n, n bytes text        putStringU8 (length, then the text as one step also when empty)
//       u8 byte1
//       u8 inventoryCount         records after this one in the same list that it carries
//       u16 n, n x u32            owned objects
//       u32 word2
//       ScriptHandler             versions 63 and 64
//       u32 extraWord             version 64
//   class data                    up to the end; see xfer_fixtures.h, xfer_items.h,
//                                 xfer_creatures.h, xfer_generator.h
//
// Every field of the header is one CRC step (putU16/putU32/putU8), floats as putU32 of their bits.
// Class data of a blob below version 60 is kept unparsed (RawXferData). Decoding and then
// encoding gives back the same bytes, with the same cuts into CRC steps as the game's writer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/data/thing_type.h"
#include "formats/map/object_data.h"
#include "formats/map/out_of_line.h"
#include "formats/map/script_handler.h"
#include "formats/map/xfer_creatures.h"
#include "formats/map/xfer_fixtures.h"
#include "formats/map/xfer_generator.h"
#include "formats/map/xfer_items.h"

namespace nox::map {

struct ObjectDetails {
    uint32_t word1 = 0;
    std::string text;
    uint8_t byte1 = 0;
    uint8_t inventoryCount = 0;
    std::vector<uint32_t> ownedObjects; // at most 65535
    uint32_t word2 = 0;
    std::optional<ScriptHandler> handler = ScriptHandler{}; // exactly in versions 63 and 64
    std::optional<uint32_t> extraWord = 0;                  // exactly in version 64
    bool operator==(const ObjectDetails&) const = default;
};

struct ObjectHeader {
    uint16_t version = 64;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t x = 0; // float bits
    uint32_t y = 0; // float bits
    uint8_t detailsFlag = 1;
    std::optional<ObjectDetails> details = ObjectDetails{}; // exactly when detailsFlag != 0
    bool operator==(const ObjectHeader&) const = default;
};

struct ObjectXfer {
    uint16_t xferVersion = 60;
    ObjectHeader header;
    std::vector<uint8_t> classData; // everything after the header, as read
    bool operator==(const ObjectXfer&) const = default;
};

// What the class codecs need to know of an object's type.
struct XferInfo {
    std::string xferClass = "DefaultXfer";
    uint32_t classBits = 0;    // CLASS bits
    uint32_t subclassBits = 0; // SUBCLASS bits
    bool operator==(const XferInfo&) const = default;
};

// The class data of a blob older than version 60, kept as read.
struct RawXferData {
    std::vector<uint8_t> bytes;
    bool operator==(const RawXferData&) const = default;
};

// The decoded class data: alternatives 0 to 27 in the order of xferClassTable, 28 the raw form.
// The creature and generator classes (280 bytes to 1.4 KB) are held out of line, so that the
// class data of every object costs what the other classes do (at most 184 bytes).
using XferData = std::variant<DefaultXfer, SpellPagePedestalXfer, ReadableXfer, ExitXfer, DoorXfer, TriggerXfer,
                              HoleXfer, TransporterXfer, ElevatorXfer, ElevatorShaftXfer, MoverXfer, GlyphXfer,
                              InvisibleLightXfer, SentryXfer, SpellRewardXfer, AbilityRewardXfer, FieldGuideXfer,
                              WeaponXfer, ArmorXfer, AmmoXfer, TeamXfer, GoldXfer, ObeliskXfer, ToxicCloudXfer,
                              RewardMarkerXfer, OutOfLine<MonsterXfer>, OutOfLine<NPCXfer>,
                              OutOfLine<MonsterGeneratorXfer>, RawXferData>;
inline constexpr size_t kRawXferIndex = 28;

struct XferClass {
    std::string_view name;
    uint16_t newestVersion = 60; // the newest xfer version the game reads
    size_t index = 0;            // the XferData alternative
};

// The game's 28 xfer classes in its order; names compare as exact bytes.
extern const std::array<XferClass, 28> xferClassTable;

// The blob's version and header; the reader is named "object xfer". Fails "unsupported xfer
// version <n>" below 40 and "unsupported object header version <n>" outside 61-64.
ObjectXfer readObjectXfer(std::span<const uint8_t> data);
ObjectHeader readObjectHeader(ByteReader& r);
// Checks first: "ObjectHeader: unsupported version <n>", "ObjectHeader: detailsFlag doesn't match
// details", then with details "ObjectHeader: optional fields don't match the version"; "owned
// objects: too many entries (<n>)", the putStringU8 and script handler refusals.
void writeObjectHeader(ByteWriter& w, const ObjectHeader& header);
// Bytes of the version and the encoded header: where the class data starts in the record data.
size_t objectXferHeaderSize(const ObjectXfer& x);

// The class of an object type: its first XFER value, or DefaultXfer.
XferInfo xferInfoOf(const things::ThingType& type);
// Throws "unknown xfer <name>" for a class not in the table.
const XferClass& findXferClass(std::string_view name);

// Class data through the class's decoder, over a reader named after the class. Below version 60
// it is kept raw (the class must still be known); a version newer than the class's fails "<class>
// version <n> is newer than the game reads"; bytes left over fail "<n> unread trailing bytes".
// classDataOffset is where the class data starts in the record's data (generators align their
// nested records by it).
XferData decodeXferData(std::string_view xferClass, uint16_t xferVersion, std::span<const uint8_t> classData,
                        const XferInfo& info, size_t classDataOffset);
// Appends the class data. Refuses data that the decoder could not have given for this class and
// version ("<class>: class data of another class", "<class>: raw class data for version <n>",
// "<class>: decoded class data for version <n>", "<class> version <n> is newer than the game
// reads") and each class's own refusals.
void encodeXferData(ByteWriter& w, const XferData& data, uint16_t xferVersion, const XferInfo& info,
                    size_t classDataOffset, const RecordWriter& writeRecord);
// The same into a fresh writer with no RecordWriter.
std::vector<uint8_t> encodeXferDataBytes(const XferData& data, uint16_t xferVersion, const XferInfo& info,
                                         size_t classDataOffset);

// The XferInfo of a record's type: by typeName when it is not empty (a generator template),
// else by the record's typeId.
using XferInfoLookup = std::function<XferInfo(const ObjectRecord& record, std::string_view typeName)>;
// Re-encodes a record's data field by field (version, header, class data), nested generator
// templates included through the same function, as the map CRC counts it.
void writeObjectRecordData(ByteWriter& w, const ObjectRecord& record, std::string_view typeName,
                           const XferInfoLookup& lookup);

} // namespace nox::map
