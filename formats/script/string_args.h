// The check of a builtin's string-literal argument against the game's known names.
//
// A fixed table says which argument of which builtin names what kind of thing (the sound of
// AudioEvent, the spell of AwardSpell, the three spells of TrapSpells...). An argument whose
// value is in the kind's set is accepted; otherwise the check gives one English message that
// says what the game will do with the unknown name and, where close names exist, suggests up
// to three of them. The compiler shows it as a warning: an unknown name never stops a compile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/script/value_sets.h"

namespace nox::script {

// The kind of argument position (0 for the first) of builtin number; nothing when the
// argument is not checked.
std::optional<ValueKind> argumentKind(std::uint32_t builtin, std::uint64_t position);

// The message about value as argument position of builtin, or nothing when it is accepted: the
// argument is not checked, its kind has no set or an empty one, or the set knows the value.
//   AwardSpell("SPELL_FIREBAL"): no spell is named SPELL_FIREBAL (case counts), so nothing
//   happens; did you mean SPELL_FIREBALL?
std::optional<std::string> checkStringArgument(const ValueSets& sets, std::uint32_t builtin,
                                               std::uint64_t position, std::string_view value);

// Optimal string alignment distance after ASCII folding: insertions, deletions, substitutions
// and swaps of two adjacent bytes cost 1 each, and no byte is edited twice ("ca" to "abc" is 3).
std::uint64_t editDistance(std::string_view a, std::string_view b);
// The same distance when it is at most limit, else limit + 1; only the cells within limit of
// the diagonal are computed, and the search stops at a row that is above limit throughout.
std::uint64_t editDistanceWithin(std::string_view a, std::string_view b, std::uint64_t limit);

} // namespace nox::script
