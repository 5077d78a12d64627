// The section names a map may hold, and the codecs of the six sections whose bodies are one
// fixed or simple record: MapInfo, MapIntro, AmbientData, DebugData, ScriptData, ScriptObject.
//
// Rules shared by every section codec (here, list_sections.h, object_data.h, wall_sections.h):
// - A reader takes the body as stored and reads it through a ByteReader named exactly as the
//   section, so failures read "<Section>: <message> at offset <pos>" with pos counted from the
//   start of the body; every reader ends by requiring that nothing is left over.
// - A writer appends the record's body to a ByteWriter. The map CRC re-encodes every section
//   through its writer with the running CRC on, and that CRC is chained per append, so each
//   writer's cut of its output into appends is part of the format. Unless a field says
//   otherwise an 8-, 16- or 32-bit field is one counted (CRC-fed) append of its width.
// - A writer refuses, with FormatError and before it appends anything, a record whose bytes its
//   reader would refuse, so the system never writes a section it can't read back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/byte_io.h"

namespace nox::map {

// The sixteen sections the game loads, in the order the editable model loads them. Compared
// byte for byte, case included ("DestructableWalls" is the game's spelling).
inline constexpr std::array<std::string_view, 16> sectionNames = {
    "MapInfo",     "WallMap",   "FloorMap",     "SecretWalls", "DestructableWalls", "WayPoints",
    "DebugData",   "WindowWalls", "GroupData",  "ScriptObject", "AmbientData",      "Polygons",
    "MapIntro",    "ScriptData", "ObjectTOC",   "ObjectData",
};

bool isKnownSection(std::string_view name);

// The text of a fixed-size text field: its bytes up to the first NUL (all of them when there
// is none). The field itself keeps every byte.
std::string fixedFieldText(std::span<const uint8_t> field);

// MapInfo:
//   0    u16      version        0 to 3; version 0 ends here (a 2-byte body)
//   2    64       title          fixed text fields, each one counted append of all its bytes,
//   66   512      description    kept exactly as stored (a NUL and what follows it included)
//   578  16       versionText
//   594  64       author
//   658  64       email
//   722  128      author2
//   850  128      email2
//   978  256      extraText
//   1234 128      copyright
//   1362 32       date
//   1394 u32      infoWord       version 1 ends here (1398 bytes)
//   1398 u8       byteA          version 2 only (1400 bytes)
//   1399 u8       byteB
//   1398 u8+n     textA          version 3 only: length byte, then the text (putStringU8)
//        u8+m     textB
struct MapInfo {
    uint16_t version = 2;
    std::array<uint8_t, 64> title{};
    std::array<uint8_t, 512> description{};
    std::array<uint8_t, 16> versionText{};
    std::array<uint8_t, 64> author{};
    std::array<uint8_t, 64> email{};
    std::array<uint8_t, 128> author2{};
    std::array<uint8_t, 128> email2{};
    std::array<uint8_t, 256> extraText{};
    std::array<uint8_t, 128> copyright{};
    std::array<uint8_t, 32> date{};
    uint32_t infoWord = 0;
    uint8_t byteA = 2;
    uint8_t byteB = 16;
    std::string textA;
    std::string textB;

    bool operator==(const MapInfo&) const = default;
};

MapInfo readMapInfo(std::span<const uint8_t> body);
// Refuses a version above 3: "MapInfo: can only write versions 0 to 3".
void writeMapInfo(const MapInfo& info, ByteWriter& w);

// MapIntro: u16 version; i32 length; length bytes of text when length > 0. A length of 0 or
// less means no text and is kept in emptyLength so that it is written back as stored.
// Writer: version; putU32 of the length (emptyLength when the text is empty and emptyLength is
// 0 or less, else 0); the text as one counted append per byte.
struct MapIntro {
    uint16_t version = 1;
    std::string text;
    int32_t emptyLength = 0;

    bool operator==(const MapIntro&) const = default;
};

MapIntro readMapIntro(std::span<const uint8_t> body);
void writeMapIntro(const MapIntro& intro, ByteWriter& w);

// AmbientData: u16 version, u32 value1, u32 value2, u32 value3 (14 bytes); no version check.
struct AmbientData {
    uint16_t version = 1;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;

    bool operator==(const AmbientData&) const = default;
};

AmbientData readAmbientData(std::span<const uint8_t> body);
void writeAmbientData(const AmbientData& ambient, ByteWriter& w);

// DebugData: u16 version (no check); u32 count; count entries of two debug strings. A debug
// string is an i32 length L (at least 1) and L bytes whose last is a NUL; the string is the
// first L - 1 bytes. Writer: version; putU32 of the count; per entry putCStringU32 of first,
// then of second (length word, then text and NUL as one step).
struct DebugEntry {
    std::string first;
    std::string second;

    bool operator==(const DebugEntry&) const = default;
};

struct DebugData {
    uint16_t version = 1;
    std::vector<DebugEntry> entries;

    bool operator==(const DebugData&) const = default;
};

DebugData readDebugData(std::span<const uint8_t> body);
std::string readDebugString(ByteReader& r);
void writeDebugData(const DebugData& debug, ByteWriter& w);

// ScriptData: u16 version (no check); u8 hasData; when hasData is not 0, every byte that
// follows is data; when it is 0 the body ends there.
// Writer: version; hasData; then, only when hasData is not 0, the data cut into appends: data
// that ends with a table {u16 1; u32; u32 n; n x 5 u32} starting at a multiple of 4 is written
// as one append of what precedes the table, then each of the table's words as its own append;
// any other data is one append. Data of fewer than 10 bytes is always one append.
struct ScriptData {
    uint16_t version = 1;
    uint8_t hasData = 0;
    std::vector<uint8_t> data;

    bool operator==(const ScriptData&) const = default;
};

ScriptData readScriptData(std::span<const uint8_t> body);
void writeScriptData(const ScriptData& script, ByteWriter& w);

// ScriptObject: u16 version (no check); u32 length; length bytes of code, the map's compiled
// script file. Writer: version; putU32 of the length; the code as one counted append per byte.
struct ScriptObject {
    uint16_t version = 1;
    std::vector<uint8_t> code;

    bool operator==(const ScriptObject&) const = default;
};

ScriptObject readScriptObject(std::span<const uint8_t> body);
void writeScriptObject(const ScriptObject& script, ByteWriter& w);
// The body through writeScriptObject into a fresh writer (CRC off).
std::vector<uint8_t> encodeScriptObject(const ScriptObject& script);

} // namespace nox::map
