/*
 * Translates between the game's spell and sound names and their numeric ids. Going from id to name
 * is a bounds-checked table access; going from name to id is a binary search. Spells are searched
 * in a table already held in name order, sounds through an index of ids that soundIndex sorts on
 * first use. The comparison used for a search must match the order of its table, or names present
 * would be missed.
 */
#include "formats/data/spell_sound_names.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/bytes/text.h"
#include "formats/data/text_routines.h"

namespace nox::things {

namespace {

struct SpellByName {
    std::string_view name;
    uint32_t id;
};

#include "formats/data/spell_sound_names.inc"

// Unsigned bytes compared over the shorter length, then the shorter first (string_view's own
// order is this one, since char_traits<char> compares as unsigned char).
bool lessNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(asciiLower(a[i]));
        const auto cb = static_cast<unsigned char>(asciiLower(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

// Sorts ids in place of names, so an entry found is already the answer. The static local is
// initialised once, even when several threads make the first call together; ids up to 1022 fit in
// uint16_t.
const std::array<uint16_t, kSoundCount>& soundIndex() {
    static const std::array<uint16_t, kSoundCount> index = [] {
        std::array<uint16_t, kSoundCount> ids{};
        for (uint32_t i = 0; i < kSoundCount; ++i) ids[i] = static_cast<uint16_t>(i);
        std::sort(ids.begin(), ids.end(),
                  [](uint16_t a, uint16_t b) { return lessNoCase(kSoundNames[a], kSoundNames[b]); });
        return ids;
    }();
    return index;
}

} // namespace

std::string_view spellName(uint32_t id) { return id < kSpellCount ? kSpellNames[id] : std::string_view(); }

std::optional<uint32_t> spellIdByName(std::string_view name) {
    // lower_bound gives the first entry not less than the name, which may be a different one or
    // the end, hence the check that follows.
    auto it = std::lower_bound(kSpellsByName.begin(), kSpellsByName.end(), name,
                               [](const SpellByName& e, std::string_view n) { return e.name < n; });
    if (it != kSpellsByName.end() && it->name == name) return it->id;
    return std::nullopt;
}

std::string_view soundName(uint32_t id) { return id < kSoundCount ? kSoundNames[id] : std::string_view(); }

std::optional<uint32_t> soundIdByName(std::string_view name) {
    const auto& index = soundIndex();
    auto it = std::lower_bound(index.begin(), index.end(), name,
                               [](uint16_t id, std::string_view n) { return lessNoCase(kSoundNames[id], n); });
    // The end is ruled out before *it is read, and the equality ignores case just as the sort
    // order does.
    if (it != index.end() && equalsNoCase(kSoundNames[*it], name)) return *it;
    return std::nullopt;
}

} // namespace nox::things
