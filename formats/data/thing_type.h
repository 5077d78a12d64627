// Object types of thing.bin (THNG sections) and the values read from their "KEY = value" lines:
// the CLASS, SUBCLASS and FLAGS words turned into bit masks by fixed name tables.
//
// THNG: short name, then short-string lines up to an empty one. The key of a line is the text
// before its first '=' (the whole line without one), trimmed of ASCII white space, compared
// ignoring ASCII case. Three keys are followed by binary data and are not kept as lines:
//   DRAW         short draw name, aligned count (min 1), that many bytes of draw data
//   MENUICON     image ref
//   PRETTYIMAGE  image ref
// A repeat of one of them replaces the earlier value. Every other line is kept untrimmed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/thing_records.h"

namespace nox::things {

// Bit n of a mask stands for the name at position n of its table. The order of the tables is
// the game's and is frozen: maps and scripts store the masks.
inline constexpr std::array<std::string_view, 32> classNames = {
    "MISSILE", "MONSTER", "PLAYER", "OBSTACLE", // 0
    "FOOD", "EXIT", "KEY", "DOOR", // 4
    "INFO_BOOK", "TRIGGER", "TRANSPORTER", "HOLE", // 8
    "WAND", "FIRE", "ELEVATOR", "ELEVATOR_SHAFT", // 12
    "DANGEROUS", "MONSTERGENERATOR", "READABLE", "LIGHT", // 16
    "SIMPLE", "COMPLEX", "IMMOBILE", "VISIBLE_ENABLE", // 20
    "WEAPON", "ARMOR", "NOT_STACKABLE", "TREASURE", // 24
    "FLAG", "CLIENT_PERSIST", "CLIENT_PREDICT", "PICKUP", // 28
};

inline constexpr std::array<std::string_view, 32> flagNames = {
    "BELOW", "NO_UPDATE", "ACTIVE", "ALLOW_OVERLAP", // 0
    "SHORT", "DESTROYED", "NO_COLLIDE", "MISSILE_HIT", // 4
    "EQUIPPED", "PARTITIONED", "NO_COLLIDE_OWNER", "OWNER_VISIBLE", // 8
    "EDIT_VISIBLE", "NO_PUSH_CHARACTERS", "AIRBORNE", "DEAD", // 12
    "SHADOW", "FALLING", "IN_HOLE", "RESPAWN", // 16
    "ON_OBJECT", "SIGHT_DESTROY", "TRANSIENT", "BOUNCY", // 20
    "ENABLED", "PENDING", "TRANSLUCENT", "STILL", // 24
    "NO_AUTO_DROP", "FLICKER", "SELECTED", "MARKED", // 28
};

inline constexpr std::array<std::string_view, 9> subclassNames0 = {
    "HELMET", "SHIELD", "BREASTPLATE", "ARM_ARMOR", // 0
    "PANTS", "BOOTS", "SHIRT", "LEG_ARMOR", // 4
    "BACK", // 8
};
inline constexpr std::array<std::string_view, 27> subclassNames1 = {
    "FLAG", "QUIVER", "BOW", "CROSSBOW", // 0
    "ARROW", "BOLT", "CHAKRAM", "SHURIKEN", // 4
    "SWORD", "LONG_SWORD", "GREAT_SWORD", "MACE", // 8
    "AXE", "OGRE_AXE", "HAMMER", "STAFF", // 12
    "STAFF_SULPHOROUS_FLARE", "STAFF_SULPHOROUS_SHOWER", "STAFF_LIGHTNING", "STAFF_FIREBALL", // 16
    "STAFF_TRIPLE_FIREBALL", "STAFF_FORCE_OF_NATURE", "STAFF_DEATH_RAY", "STAFF_OBLIVION_HALBERD", // 20
    "STAFF_OBLIVION_HEART", "STAFF_OBLIVION_WIERDLING", "STAFF_OBLIVION_ORB", // 24
};
inline constexpr std::array<std::string_view, 20> subclassNames2 = {
    "SMALL_MONSTER", "MEDIUM_MONSTER", "LARGE_MONSTER", "SHOPKEEPER", // 0
    "NPC", "FEMALE_NPC", "UNDEAD", "MONITOR", // 4
    "MIGRATE", "IMMUNE_POISON", "IMMUNE_FIRE", "IMMUNE_ELECTRICITY", // 8
    "IMMUNE_FEAR", "BOMBER", "NO_TARGET", "NO_SPELL_TARGET", // 12
    "HAS_SOUL", "WARCRY_STUN", "LOOK_AROUND", "WOUNDED_NPC", // 16
};
inline constexpr std::array<std::string_view, 17> subclassNames3 = {
    "SIMPLE", "APPLE", "JUG", "POTION", // 0
    "HEALTH_POTION", "MANA_POTION", "CURE_POISON_POTION", "MUSHROOM", // 4
    "HASTE_POTION", "INVISIBILITY_POTION", "SHIELD_POTION", "FIRE_PROTECT_POTION", // 8
    "SHOCK_PROTECT_POTION", "POISON_PROTECT_POTION", "INVULNERABILITY_POTION", "INFRAVISION_POTION", // 12
    "VAMPIRISM_POTION", // 16
};
inline constexpr std::array<std::string_view, 13> subclassNames4 = {
    "HEAVY", "LAVA", "GATE", "VISIBLE_OBELISK", // 0
    "INVISIBLE_OBELISK", "TECH", "LOTD", "USEABLE", // 4
    "CHEST_NW", "CHEST_NE", "CHEST_SE", "CHEST_SW", // 8
    "STONE_DOOR", // 12
};
inline constexpr std::array<std::string_view, 3> subclassNames5 = {
    "SPELL_BOOK", "FIELD_GUIDE", "ABILITY_BOOK", // 0
};
inline constexpr std::array<std::string_view, 2> subclassNames6 = {
    "MISSILE_COUNTERSPELL", "MAGIC", // 0
};
inline constexpr std::array<std::string_view, 4> subclassNames7 = {
    "GENERATOR_NW", "GENERATOR_NE", "GENERATOR_SE", "GENERATOR_SW", // 0
};
inline constexpr std::array<std::string_view, 2> subclassNames8 = {
    "QUEST_EXIT", "QUEST_WARP_EXIT", // 0
};

// The SUBCLASS lists, searched in this order; a name's bit is its position in its own list.
inline constexpr std::array<std::span<const std::string_view>, 9> subclassNameLists = {
    std::span<const std::string_view>(subclassNames0),
    std::span<const std::string_view>(subclassNames1),
    std::span<const std::string_view>(subclassNames2),
    std::span<const std::string_view>(subclassNames3),
    std::span<const std::string_view>(subclassNames4),
    std::span<const std::string_view>(subclassNames5),
    std::span<const std::string_view>(subclassNames6),
    std::span<const std::string_view>(subclassNames7),
    std::span<const std::string_view>(subclassNames8),
};

// The names that the MATERIAL key accepts; no bits are computed from them.
inline constexpr std::array<std::string_view, 15> materialNames = {
    "FLESH", "CLOTH", "ANIMAL_HIDE", "WOOD", "METAL",
    "STONE", "EARTH", "LIQUID", "GLASS", "PAPER",
    "SNOW", "MUD", "MAGIC", "DIAMOND", "NONE",
};

// The name by which the script code knows the CLASS table.
inline constexpr const auto& classBitNames = classNames;

struct ThingPatchLine;    // thing_patch.h
struct ThingPatchResult;  // thing_patch_apply.h

struct TypeBits {
    uint32_t classBits = 0;
    uint32_t subclassBits = 0;
    uint32_t flagBits = 0;

    bool operator==(const TypeBits&) const = default;
};

struct ThingType {
    std::string name;
    std::vector<std::string> lines;  // raw, in file order, without DRAW/MENUICON/PRETTYIMAGE
    bool hasDraw = false;
    std::string drawName;
    std::vector<uint8_t> drawData;  // uninterpreted
    std::optional<ImageRef> menuIcon;
    std::optional<ImageRef> prettyImage;
    // Filled by ThingDb::reindex; bitsCached is false for a type read or made since.
    uint32_t cachedClass = 0;
    uint32_t cachedSubclass = 0;
    uint32_t cachedFlags = 0;
    bool bitsCached = false;

    // The trimmed value of the first (last) line whose key equals key ignoring ASCII case; a
    // line without '=' has an empty value. The view points into the line.
    std::optional<std::string_view> firstValue(std::string_view key) const;
    std::optional<std::string_view> lastValue(std::string_view key) const;

    // First CLASS line: '+'-separated names, ignoring case; empty or starting with "NULL" is 0.
    uint32_t computeClassBits() const;
    // First SUBCLASS line, the same way; a name takes its bit from the first list holding it.
    uint32_t computeSubclassBits() const;
    // Last FLAGS line: names separated by '+', blanks and tabs, letter case significant.
    uint32_t computeFlagBits() const;

    // The cached bits while bitsCached is set, else computed.
    uint32_t classBits() const { return bitsCached ? cachedClass : computeClassBits(); }
    uint32_t subclassBits() const { return bitsCached ? cachedSubclass : computeSubclassBits(); }

    // Applies one thing.patch line to this type (thing_patch_apply.cpp). isNewType: the type is
    // a NEW block's copy; allowFixedKeys lifts the rules on fixed keys and MENUICON for
    // existing types. A refused line records its problem and leaves the type as it was.
    bool applyLine(ThingPatchLine line, bool isNewType, ThingPatchResult& result, bool allowFixedKeys);

    bool operator==(const ThingType&) const = default;
};

// The three computed sets (never the cached ones).
TypeBits typeBits(const ThingType& type);

// The bits of one CLASS (SUBCLASS) value as the game reads it: trimmed, empty or starting with
// "NULL" in any case is 0; otherwise each trimmed '+'-separated piece sets the bit of the name it
// equals ignoring case, and a piece that names nothing sets none.
uint32_t classBitsOf(std::string_view value);
uint32_t subclassBitsOf(std::string_view value);

// Reads one THNG section's content (after its tag).
ThingType readThingType(ByteReader& r);

} // namespace nox::things
