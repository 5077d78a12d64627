// The four text data-file databases over deciphered bytes, and their look-ups.
#include <cfenv>
#include <cstddef>
#include <cstdint>

#include "formats/bytes/byte_io.h"
#include "formats/data/gamedata_db.h"
#include "formats/data/modifier_db.h"
#include "formats/data/monster_db.h"
#include "formats/data/soundset_db.h"

// Feeds the same bytes to four parsers in turn and checks their name look-ups against what was
// parsed. Only the modifier parser may refuse its input with FormatError; an exception from the
// others escapes as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const nox::things::GamedataDb gamedata = nox::things::parseGamedataBin(bytes);
    if (gamedata.modeTable.size() != gamedata.byName.size()) __builtin_trap();
    for (const bool solo : {false, true}) {
        const nox::things::MonsterDb monster = nox::things::parseMonsterBin(bytes, solo);
        if (monster.problems.size() > 101) __builtin_trap();
        // at throws std::out_of_range for a record missing from the index, and nothing here
        // catches it.
        for (const auto& r : monster.records) (void)monster.byName.at(r.name);
    }
    const nox::things::SoundsetDb sounds = nox::things::parseSoundsetBin(bytes);
    for (const auto& s : sounds.sets) (void)sounds.byName.at(s.name);
    try {
        const nox::things::ModifierDb modifiers = nox::things::parseModifierBin(bytes);
        for (const auto& w : modifiers.weapons) {
            if (modifiers.weaponByName(w.name) == nullptr) __builtin_trap();
        }
        // The counter is wider than the id because a uint8_t would wrap from 255 to 0 and never
        // reach 256.
        for (unsigned id = 0; id < 256; ++id) (void)modifiers.modifierById(static_cast<uint8_t>(id));
    } catch (const nox::FormatError&) {
    }
    // Also reached after a caught FormatError, so the rounding mode must be back to nearest even
    // when parsing throws.
    if (std::fegetround() != FE_TONEAREST) __builtin_trap();
    return 0;
}
