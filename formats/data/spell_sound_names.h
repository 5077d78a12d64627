// The game's fixed spell and sound numbering: 137 spells (ids 0-136) and 1023 sounds
// (ids 0-1022). Spell names match exactly; sound names match without regard to ASCII case.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nox::things {

inline constexpr uint32_t kSpellCount = 137;
inline constexpr uint32_t kSoundCount = 1023;

// The spell's name ("SPELL_INVALID" for 0); empty (null data) above 136.
std::string_view spellName(uint32_t id);
// The id whose name equals name byte for byte.
std::optional<uint32_t> spellIdByName(std::string_view name);

// The sound's name ("NULL" for 0); empty above 1022.
std::string_view soundName(uint32_t id);
// The id whose name equals name ignoring ASCII case. The first call sorts an index of the
// names once; every later call only reads it, from any thread.
std::optional<uint32_t> soundIdByName(std::string_view name);

} // namespace nox::things
