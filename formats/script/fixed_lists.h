// The program's own tables behind the value sets of effects, enchantments, subclasses and
// dialog types, and the per-sound table (range and sound files) behind the sound descriptions.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "formats/map/xfer_creatures.h"
#include "formats/script/value_sets.h"

namespace nox::things {
struct ThingDb;
}

namespace nox::script {

// What the Effect builtin does with an effect message. The numbers are frozen.
enum class EffectShape : std::uint8_t {
    NotSent = 0,  // the game lists the effect, but Effect doesn't send it
    Point = 1,    // at (x1, y1)
    Ray = 2,      // from (x1, y1) to (x2, y2)
    Burst = 3,    // at (x1, y1), x2 its size
    Quake = 4,    // round (x1, y1), x2 its strength
};

struct EffectMessage {
    std::string_view name;  // the network message name without "MSG_FX_"
    std::uint8_t id = 0;    // the network message id, 126-154
    EffectShape shape = EffectShape::NotSent;
};

// The 29 effect messages of the game, in id order.
const std::vector<EffectMessage>& effectMessages();

// The catalogue text that describes a shape; empty for NotSent.
std::string_view effectShapeText(EffectShape shape);

// "ENCHANT_INVISIBLE" (0) to "ENCHANT_SNEAK" (31), the game's enchantment order: the table the
// map's creature records are checked against.
using nox::map::enchantmentNames;
inline constexpr std::size_t enchantmentCount = std::tuple_size_v<std::decay_t<decltype(enchantmentNames)>>;
// The id of the spell that gives enchantment index; 0 for none and for an index above 31.
std::uint32_t enchantmentSpell(std::uint32_t index);

struct SubclassGroup {
    std::string_view word;                     // "armour", "weapon"...
    std::span<const std::string_view> names;   // a name's position is its subclass bit
};
// The nine SUBCLASS name lists of the game with the word that the descriptions use.
const std::array<SubclassGroup, 9>& subclassGroups();

struct DialogType {
    std::string_view name;
    std::string_view description;  // fixed English, not a catalogue text
};
// NORMAL, YESNO, NEXT and YESNONEXT, in the game's order.
const std::array<DialogType, 4>& dialogTypes();

struct SoundInfo {
    std::int32_t range = 600;    // game units
    std::int32_t fileCount = 0;  // sound files that can play
};
inline constexpr std::size_t soundInfoCount = 1024;

// Per sound id 0-1023: the range and file count that thing.bin's AUD and AVNT records give.
// An AUD range applies only when above 0; an AVNT range always applies; both are in units of
// 15 game units.
std::array<SoundInfo, soundInfoCount> soundInfo(const things::ThingDb& db);

// The builders of the four sets above (kinds 0, 5, 7 and 8).
ValueSet makeEffectSet();
ValueSet makeEnchantmentSet(const ValueSetSources& sources);
ValueSet makeSubclassSet();
ValueSet makeDialogTypeSet();

} // namespace nox::script
