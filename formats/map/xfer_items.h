// Class data of items: rewards, field guides, weapons, armor, ammunition, team items, gold and
// reward markers. Layouts by class, for xfer versions 60 up to the class's newest; a field marked
// with versions is stored only in those (0 in the record otherwise). u8/u16/u32 fields are one
// CRC step each.
//
//   SpellRewardXfer             u8 n, n bytes spell name       (decoder: at most 127 bytes)
//   AbilityRewardXfer (60, 61)  u8 n, n bytes ability name     (decoder: at most 127 bytes)
//   FieldGuideXfer              u8 n, n bytes creature name    (decoder: at most 63 bytes)
//   item names                  4 x (u8 n, n bytes), each written putStringU8OrZero: an empty
//                               name is one step (its zero byte), another name two
//   TeamXfer                    item names
//   AmmoXfer                    item names; u8; u8
//   ArmorXfer (60-62)           item names; u16; 61 only: u8; 62: u32
//   WeaponXfer (60-64)          item names; charges (below): u8, u8, from 61 u32;
//                               u16; 63 only: u8; 64: u32
//   GoldXfer                    u32 amount
//   RewardMarkerXfer (60-63)    u32; u32; 3 name lists (u16 count, count x (u8 n, n bytes));
//                               5 x u32; 62 and 63: u32; 63: u8
//
// A weapon type has charges when its CLASS holds WAND and its SUBCLASS intersects the staff
// bits 16-22 and 26 (STAFF_SULPHOROUS_FLARE ... STAFF_DEATH_RAY, STAFF_OBLIVION_ORB); before
// version 62 a type with STAFF_OBLIVION_ORB has none. The reward name limits are the game's
// buffers; the encoder refuses what the decoder would.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"

namespace nox::map {

struct XferInfo;

inline constexpr uint32_t kWandClassBit = 0x00001000;
inline constexpr uint32_t kChargedStaffSubclassBits = 0x047F0000;
inline constexpr uint32_t kOblivionOrbSubclassBit = 0x04000000;

// Whether a WeaponXfer of this type and version stores charges.
bool weaponHasCharges(uint32_t classBits, uint32_t subclassBits, uint16_t xferVersion);

using ItemNames = std::array<std::string, 4>;

struct SpellRewardXfer {
    std::string spell;
    bool operator==(const SpellRewardXfer&) const = default;
};

struct AbilityRewardXfer {
    std::string ability;
    bool operator==(const AbilityRewardXfer&) const = default;
};

struct FieldGuideXfer {
    std::string creature;
    bool operator==(const FieldGuideXfer&) const = default;
};

struct WeaponCharges {
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint32_t word = 0; // 61 and up
    bool operator==(const WeaponCharges&) const = default;
};

struct WeaponXfer {
    ItemNames names;
    std::optional<WeaponCharges> charges; // exactly when weaponHasCharges
    uint16_t short1 = 0;
    uint8_t byte1 = 0; // 63
    uint32_t word = 0; // 64
    bool operator==(const WeaponXfer&) const = default;
};

struct ArmorXfer {
    ItemNames names;
    uint16_t short1 = 0;
    uint8_t byte1 = 0; // 61
    uint32_t word = 0; // 62
    bool operator==(const ArmorXfer&) const = default;
};

struct AmmoXfer {
    ItemNames names;
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    bool operator==(const AmmoXfer&) const = default;
};

struct TeamXfer {
    ItemNames names;
    bool operator==(const TeamXfer&) const = default;
};

struct GoldXfer {
    uint32_t amount = 0;
    bool operator==(const GoldXfer&) const = default;
};

struct RewardMarkerXfer {
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    std::array<std::vector<std::string>, 3> nameLists; // at most 65535 names each
    std::array<uint32_t, 5> words{};
    uint32_t word8 = 0; // 62, 63
    uint8_t byte1 = 0;  // 63
    bool operator==(const RewardMarkerXfer&) const = default;
};

// The class codecs, reached through decodeXferData and encodeXferData (object_xfer.h). Writer
// texts: "WeaponXfer: charges present/absent doesn't match the type", "name list: too many
// entries (<n>)", "<class>: <spell|ability|creature> name too long", the putStringU8 refusal.
#ifndef NOX_XFER_CLASS_CODEC
#define NOX_XFER_CLASS_CODEC(Class)                                                        \
    void readClassData(ByteReader& r, uint16_t version, const XferInfo& info, Class& out); \
    void writeClassData(ByteWriter& w, const Class& x, uint16_t version, const XferInfo& info);
#endif
NOX_XFER_CLASS_CODEC(SpellRewardXfer)
NOX_XFER_CLASS_CODEC(AbilityRewardXfer)
NOX_XFER_CLASS_CODEC(FieldGuideXfer)
NOX_XFER_CLASS_CODEC(WeaponXfer)
NOX_XFER_CLASS_CODEC(ArmorXfer)
NOX_XFER_CLASS_CODEC(AmmoXfer)
NOX_XFER_CLASS_CODEC(TeamXfer)
NOX_XFER_CLASS_CODEC(GoldXfer)
NOX_XFER_CLASS_CODEC(RewardMarkerXfer)

} // namespace nox::map
