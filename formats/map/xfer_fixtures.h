// Class data of the fixtures of a level: doors, exits, triggers, holes, elevators, movers,
// glyphs, lights and the like. Layouts by class, for xfer versions 60 up to the class's newest;
// a field marked with versions is stored only in those (it is 0 in the record otherwise). All
// little-endian; floats are kept as their 32 bits. The append of each field follows its width:
// u8/u16/u32 one step each, unless the table says otherwise.
//
//   DefaultXfer                 nothing
//   SpellPagePedestalXfer,      u32 value
//   TransporterXfer,
//   ElevatorShaftXfer,
//   ToxicCloudXfer (60, 61)
//   ReadableXfer                u32 n, n bytes text (length one step, text one step)
//   ExitXfer                    u32 n, n bytes destination; f32 x; f32 y
//                               (the destination is the map name up to its first NUL; what
//                               follows the NUL is kept and written back)
//   DoorXfer                    3 x u32
//   TriggerXfer (60, 61)        u32 word1; u32 word2; 3 bytes A (a step per byte);
//                               3 bytes B (a step per byte); u32 word3; 3 x ScriptHandler;
//                               u32 word4; u32 word5; u8 byte1; u8 byte2;
//                               61: u8 byte3; u8 byte4; u32 word6
//   HoleXfer                    u32 word1; ScriptHandler; u32 word2, u32 word3 (one step for
//                               both); u32 word4; u16 short1
//   ElevatorXfer (60, 61)       u32 word1; u32 word2; 61: u8 byte1
//   MoverXfer                   u32 x3; u8; u32 x2; f32 x2
//   GlyphXfer                   u8 byte1; f32 x; f32 y; u8 count; count x (u8 n, n bytes spell)
//   InvisibleLightXfer          137 bytes, see the record
//   SentryXfer (60, 61)         f32 x2; 61: f32
//   ObeliskXfer (60, 61)        60: nothing; 61: u32 word; u8 byte1
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/map/script_handler.h"

namespace nox::map {

struct XferInfo;

struct DefaultXfer {
    bool operator==(const DefaultXfer&) const = default;
};

struct SpellPagePedestalXfer {
    uint32_t value = 0;
    bool operator==(const SpellPagePedestalXfer&) const = default;
};

struct ReadableXfer {
    std::string text;
    bool operator==(const ReadableXfer&) const = default;
};

struct ExitXfer {
    std::string destination; // any length; the exit renaming limits it to 80 bytes
    uint32_t x = 0;          // float bits
    uint32_t y = 0;          // float bits
    bool operator==(const ExitXfer&) const = default;
};

struct DoorXfer {
    std::array<uint32_t, 3> words{};
    bool operator==(const DoorXfer&) const = default;
};

struct TriggerXfer {
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    std::array<uint8_t, 3> bytesA{};
    std::array<uint8_t, 3> bytesB{};
    uint32_t word3 = 0;
    std::array<ScriptHandler, 3> handlers;
    uint32_t word4 = 0;
    uint32_t word5 = 0;
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;  // 61
    uint8_t byte4 = 0;  // 61
    uint32_t word6 = 0; // 61
    bool operator==(const TriggerXfer&) const = default;
};

struct HoleXfer {
    uint32_t word1 = 0;
    ScriptHandler handler;
    std::array<uint32_t, 2> words23{}; // one step when written
    uint32_t word4 = 0;
    uint16_t short1 = 0;
    bool operator==(const HoleXfer&) const = default;
};

struct TransporterXfer {
    uint32_t value = 0;
    bool operator==(const TransporterXfer&) const = default;
};

struct ElevatorXfer {
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint8_t byte1 = 0; // 61
    bool operator==(const ElevatorXfer&) const = default;
};

struct ElevatorShaftXfer {
    uint32_t value = 0;
    bool operator==(const ElevatorShaftXfer&) const = default;
};

struct MoverXfer {
    std::array<uint32_t, 3> words1{}; // offsets 0, 4, 8
    uint8_t byte1 = 0;                // 12
    std::array<uint32_t, 2> words2{}; // 13, 17
    uint32_t x = 0;                   // 21, float bits
    uint32_t y = 0;                   // 25, float bits
    bool operator==(const MoverXfer&) const = default;
};

struct GlyphXfer {
    uint8_t byte1 = 0;
    uint32_t x = 0; // float bits
    uint32_t y = 0; // float bits
    std::vector<std::string> spells; // names as stored, at most 255
    bool operator==(const GlyphXfer&) const = default;
};

// Always 137 bytes.
struct InvisibleLightXfer {
    uint32_t word1 = 0;                  // 0
    uint32_t intensity = 0;              // 4, float bits
    uint32_t word2 = 0;                  // 8
    uint32_t word3 = 0;                  // 12
    std::array<uint32_t, 3> colour{};    // 16, one step
    uint16_t short1 = 0;                 // 28
    uint16_t short2 = 0;                 // 30
    uint32_t word4 = 0;                  // 32
    uint16_t short3 = 0;                 // 36
    std::array<uint8_t, 48> colours{};   // 38, 16 entries of 3 bytes, one step
    std::array<uint8_t, 16> bytes1{};    // 86, one step
    std::array<uint8_t, 16> bytes2{};    // 102, one step
    std::array<uint16_t, 3> shorts4{};   // 118, 120, 122
    uint32_t word5 = 0;                  // 124
    uint16_t short5 = 0;                 // 128
    uint16_t short6 = 0;                 // 130
    uint8_t byte1 = 0;                   // 132
    uint32_t word6 = 0;                  // 133
    bool operator==(const InvisibleLightXfer&) const = default;
};

struct SentryXfer {
    uint32_t float1 = 0; // bits
    uint32_t float2 = 0; // bits
    uint32_t float3 = 0; // bits, 61
    bool operator==(const SentryXfer&) const = default;
};

struct ObeliskXfer {
    uint32_t word = 0; // 61
    uint8_t byte1 = 0; // 61
    bool operator==(const ObeliskXfer&) const = default;
};

struct ToxicCloudXfer {
    uint32_t value = 0;
    bool operator==(const ToxicCloudXfer&) const = default;
};

// The class codecs, reached through decodeXferData and encodeXferData (object_xfer.h). Readers
// fail through the class reader; writers throw directly ("glyph spells: too many entries (<n>)",
// the putStringU8 and script handler refusals).
#ifndef NOX_XFER_CLASS_CODEC
#define NOX_XFER_CLASS_CODEC(Class)                                                        \
    void readClassData(ByteReader& r, uint16_t version, const XferInfo& info, Class& out); \
    void writeClassData(ByteWriter& w, const Class& x, uint16_t version, const XferInfo& info);
#endif
NOX_XFER_CLASS_CODEC(DefaultXfer)
NOX_XFER_CLASS_CODEC(SpellPagePedestalXfer)
NOX_XFER_CLASS_CODEC(ReadableXfer)
NOX_XFER_CLASS_CODEC(ExitXfer)
NOX_XFER_CLASS_CODEC(DoorXfer)
NOX_XFER_CLASS_CODEC(TriggerXfer)
NOX_XFER_CLASS_CODEC(HoleXfer)
NOX_XFER_CLASS_CODEC(TransporterXfer)
NOX_XFER_CLASS_CODEC(ElevatorXfer)
NOX_XFER_CLASS_CODEC(ElevatorShaftXfer)
NOX_XFER_CLASS_CODEC(MoverXfer)
NOX_XFER_CLASS_CODEC(GlyphXfer)
NOX_XFER_CLASS_CODEC(InvisibleLightXfer)
NOX_XFER_CLASS_CODEC(SentryXfer)
NOX_XFER_CLASS_CODEC(ObeliskXfer)
NOX_XFER_CLASS_CODEC(ToxicCloudXfer)

} // namespace nox::map
