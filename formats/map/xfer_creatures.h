// Class data of creatures: MonsterXfer (60-64) and NPCXfer (60-62), and the parts they share.
// u8/u16/u32 fields are one CRC step each; "texts" are u8 n, n bytes, written putStringU8
// (length, then the text as one step also when empty) unless marked "or zero" (putStringU8OrZero:
// an empty text is its zero byte alone).
//
//   script handlers   ScriptHandler x2; u16; ScriptHandler x8
//   monster spells    u32 count (the decoder takes at most 137); per spell: text name, u32 value
//   buffs             u16 version (1 or 2); u8 count; per buff: text name (one of the 32
//                     enchantment names), u8, u32, and a u32 more when the name is
//                     ENCHANT_SHIELD and the version is 2
//   shop              u32; 61 and up: u32; text; u8 count; per item: u8, text, text or zero,
//                     4 x text or zero
//   triples           6 x 3 bytes, one step each
//
//   MonsterXfer                        NPCXfer
//   u32, u32 (one step)                u32, u32 (one step)
//   script handlers                    script handlers
//   u32; u8; 6 x u32                   u32; triples; u8; 5 x u32; u16; u32
//   text; monster spells               text; monster spells
//   10 x u16; 3 x u32                  10 x u16; 2 x u32; u8; 2 x u32
//   4 x text                           4 x text
//   ActionData; u8                     ActionData; u8
//   shop             (SHOPKEEPER)      3 x u32; u16; u32
//   2 x u32; u16; 4 bytes (a step each) text or zero
//   triples          (FEMALE_NPC)      61 and up: buffs
//   text or zero     (FEMALE_NPC)      62: u8
//   62 and up: buffs
//   63 and up: text or zero (WOUNDED_NPC)
//   64: u8
// The parts in brackets follow the type's SUBCLASS bits; the decoded MonsterXfer holds them as
// optionals and the encoder insists they match the type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/map/creature_ai.h"
#include "formats/map/script_handler.h"

namespace nox::map {

struct XferInfo;

inline constexpr uint32_t kShopkeeperSubclassBit = 0x8;
inline constexpr uint32_t kFemaleNpcSubclassBit = 0x20;
inline constexpr uint32_t kWoundedNpcSubclassBit = 0x80000;
inline constexpr size_t kMaxMonsterSpells = 137;

// The game's enchantments in its order (exact, case-sensitive names).
extern const std::array<std::string_view, 32> enchantmentNames;
bool isEnchantmentName(std::string_view name);

struct CreatureHandlers {
    std::array<ScriptHandler, 10> handlers; // from scratch: version 1, no name, value 0
    uint16_t short1 = 0;                    // between the second and the third
    bool operator==(const CreatureHandlers&) const = default;
};

struct MonsterSpell {
    std::string name;
    uint32_t value = 0;
    bool operator==(const MonsterSpell&) const = default;
};

struct Buff {
    std::string name;
    uint8_t byte1 = 0;
    uint32_t word = 0;
    uint32_t shieldWord = 0; // stored for ENCHANT_SHIELD in buff version 2 only
    bool operator==(const Buff&) const = default;
};

struct Buffs {
    uint16_t version = 2;
    std::vector<Buff> entries;
    bool operator==(const Buffs&) const = default;
};

struct ShopItem {
    uint8_t byte1 = 0;
    std::string name;
    std::string secondName;
    std::array<std::string, 4> names;
    bool operator==(const ShopItem&) const = default;
};

struct Shop {
    uint32_t word1 = 0;
    uint32_t word2 = 0; // 61 and up
    std::string text;
    std::vector<ShopItem> items;
    bool operator==(const Shop&) const = default;
};

using Triple = std::array<uint8_t, 3>;
using Triples = std::array<Triple, 6>;

struct MonsterXfer {
    std::array<uint32_t, 2> words12{}; // one step
    CreatureHandlers handlers;
    uint32_t word3 = 0;
    uint8_t byte1 = 0;
    std::array<uint32_t, 6> words4{};
    std::string text1;
    std::vector<MonsterSpell> spells;
    std::array<uint16_t, 10> shorts{};
    std::array<uint32_t, 3> words10{};
    std::array<std::string, 3> texts2;
    std::string text5;
    ActionData ai;
    uint8_t byte2 = 0;
    std::optional<Shop> shop; // SHOPKEEPER
    std::array<uint32_t, 2> words13{};
    uint16_t short1 = 0;
    std::array<uint8_t, 4> bytes{};
    std::optional<Triples> triples;            // FEMALE_NPC
    std::optional<std::string> femaleNpcText;  // FEMALE_NPC
    Buffs buffs;                               // 62 and up
    std::optional<std::string> woundedNpcText; // 63 and up, WOUNDED_NPC
    uint8_t byte3 = 0;                         // 64
    bool operator==(const MonsterXfer&) const = default;
};

struct NPCXfer {
    std::array<uint32_t, 2> words12{}; // one step
    CreatureHandlers handlers;
    uint32_t word3 = 0;
    Triples triples{};
    uint8_t byte1 = 0;
    std::array<uint32_t, 5> words4{};
    uint16_t short1 = 0;
    uint32_t word9 = 0;
    std::string text1;
    std::vector<MonsterSpell> spells;
    std::array<uint16_t, 10> shorts{};
    std::array<uint32_t, 2> words10{};
    uint8_t byte2 = 0;
    std::array<uint32_t, 2> words12b{};
    std::array<std::string, 3> texts2;
    std::string text5;
    ActionData ai;
    uint8_t byte3 = 0;
    std::array<uint32_t, 3> words14{};
    uint16_t short2 = 0;
    uint32_t word17 = 0;
    std::string text6;
    Buffs buffs;       // 61 and up
    uint8_t byte4 = 0; // 62
    bool operator==(const NPCXfer&) const = default;
};

// The class codecs, reached through decodeXferData and encodeXferData (object_xfer.h). Writer
// texts: "MonsterXfer: optional parts don't match the type" (before anything is appended),
// "monster spells: more entries than exist", "unsupported buff version", "unknown
// enchantment <name>", "buffs: too many entries (<n>)", "shop items: too many entries (<n>)",
// "monster spells: too many entries (<n>)", and those of the ActionData writer, the script
// handler writer and putStringU8.
#ifndef NOX_XFER_CLASS_CODEC
#define NOX_XFER_CLASS_CODEC(Class)                                                        \
    void readClassData(ByteReader& r, uint16_t version, const XferInfo& info, Class& out); \
    void writeClassData(ByteWriter& w, const Class& x, uint16_t version, const XferInfo& info);
#endif
NOX_XFER_CLASS_CODEC(MonsterXfer)
NOX_XFER_CLASS_CODEC(NPCXfer)

} // namespace nox::map
