// A test-only thing.bin writer (the system only reads the file): records and object types
// built in code, written as deciphered bytes or enciphered with the installed game keys
// (call installSyntheticGameKeys() first).
//
//   nox::things::ThingDb db = vd::test::fixtureThingDb();
//   db.types.push_back(vd::test::makeType("MyDoor", {"CLASS = DOOR", "XFER = DoorXfer"}));
//   db.reindex();
//   vd::test::writeThingBinFile(dir / "thing.bin", db);
//
// For files of unusual shape (section order, repeated tags, bad bytes) use ThingBinWriter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/data/thing_db.h"

namespace vd::test {

// Writes sections one by one, in the order called. Aligned counts are aligned from the first
// byte written.
class ThingBinWriter {
public:
    ThingBinWriter& floor(const nox::things::FloorRecord& f);
    ThingBinWriter& edge(const nox::things::EdgeRecord& e);
    ThingBinWriter& wall(const nox::things::WallRecord& w);
    ThingBinWriter& audio(std::span<const nox::things::AudioRecord> records);  // one "AUD " section
    // Items in type order 1 to 10, only those present, then 0.
    ThingBinWriter& audioEvent(const nox::things::AudioEventRecord& e);
    ThingBinWriter& spells(std::span<const nox::things::SpellRecord> records);
    ThingBinWriter& abilities(std::span<const nox::things::AbilityRecord> records);
    ThingBinWriter& images(std::span<const nox::things::ImageRecord> records);
    // Lines, then "DRAW" with its data, "MENUICON" and "PRETTYIMAGE" with their pictures when
    // present, then the empty line.
    ThingBinWriter& type(const nox::things::ThingType& t);
    // The four zero bytes, then trailingZeros zero bytes.
    ThingBinWriter& end(size_t trailingZeros = 0);

    // Lower-level pieces for hand-made sections.
    ThingBinWriter& tag(std::string_view readable);  // stored last-first
    ThingBinWriter& raw(std::span<const uint8_t> bytes);
    ThingBinWriter& u8(uint8_t v);
    ThingBinWriter& u16(uint16_t v);
    ThingBinWriter& u32(uint32_t v);
    ThingBinWriter& shortString(std::string_view s);
    ThingBinWriter& longString(std::string_view s);
    ThingBinWriter& alignedCount(uint64_t count, uint8_t padByte = 0);
    ThingBinWriter& imageRef(const nox::things::ImageRef& ref);

    const std::vector<uint8_t>& deciphered() const { return out.bytes; }
    // The bytes, padded with zeros to a multiple of 8, enciphered with the thing.bin key.
    std::vector<uint8_t> enciphered() const;

private:
    void stringList(const std::vector<std::string>& list);

    nox::ByteWriter out;
};

// The whole database in one canonical order: each FLOR, EDGE, WALL, one AUD, each AVNT, one
// SPEL, one ABIL, one IMAG, each THNG, then the end tag (zero sections are left out).
std::vector<uint8_t> encodeThingBin(const nox::things::ThingDb& db);
// Pads with zeros to a multiple of 8 and enciphers with the thing.bin key.
std::vector<uint8_t> encipherThingBin(std::vector<uint8_t> deciphered);
void writeThingBinFile(const std::filesystem::path& path, const nox::things::ThingDb& db);

nox::things::ThingType makeType(std::string name, std::vector<std::string> lines);
nox::things::ImageRef imageIndex(int32_t index);
// Object type number i of a benchmark-sized database: "Type<i>", fifteen lines shaped like the
// game's (its CLASS one of five by i), 64 bytes of DRAW data and menu icon i.
nox::things::ThingType typicalType(int i);
nox::things::ImageRef imageNamed(std::string name, uint8_t nameByte = 0);

// A small database of realistic shape, reindexed. Its object types, by xfer class:
//   DefaultXfer (no XFER line) "Rock1"; SpellPagePedestalXfer "SpellPagePedestal";
//   ReadableXfer "Sign"; ExitXfer "Exit" and "QuestExit" (SUBCLASS QUEST_EXIT);
//   DoorXfer "WoodenDoor"; TriggerXfer "PressurePlate"; HoleXfer "Pit";
//   TransporterXfer "Teleporter"; ElevatorXfer "Elevator"; ElevatorShaftXfer "ElevatorShaft";
//   MoverXfer "SpikeBlock"; GlyphXfer "Glyph"; InvisibleLightXfer "InvisibleLightBlueHigh";
//   SentryXfer "SentryGlobe"; SpellRewardXfer "SpellBook"; AbilityRewardXfer "AbilityBook";
//   FieldGuideXfer "FieldGuide"; WeaponXfer "Sword", "StaffWooden" (STAFF, no WAND),
//   "LesserFireballWand" (WAND, STAFF_FIREBALL), "DeathRayWand" (WAND, STAFF_DEATH_RAY),
//   "OblivionOrb" (WAND, STAFF_OBLIVION_ORB), "OblivionHalberd" (WAND, STAFF_OBLIVION_HALBERD);
//   ArmorXfer "LeatherHelm"; AmmoXfer "Quiver"; TeamXfer "Crown"; GoldXfer "Gold";
//   ObeliskXfer "Obelisk"; ToxicCloudXfer "ToxicCloud"; RewardMarkerXfer "RewardMarker";
//   MonsterXfer "Bat", "Shopkeeper" (SHOPKEEPER), "Maiden" (FEMALE_NPC),
//   "WoundedApprentice" (WOUNDED_NPC); NPCXfer "NPC"; MonsterGeneratorXfer "BatGenerator".
// Besides: a floor, an edge, a wall, sounds, sound events, spells (SPELL_ANCHOR,
// SPELL_FIREBALL, SPELL_TELEPORT_TO_MARKER), an ability and IMAG records with pictures by
// index, by name and as an animation.
nox::things::ThingDb fixtureThingDb();

} // namespace vd::test
