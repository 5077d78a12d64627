/*
 * Reads the sound sets of soundset.bin into a list and an index by name. The loader deciphers,
 * optionally patches and then parses; the parse takes words in turn through one shared position
 * and resolves sound names to ids with soundIdByName. An unknown key or the end of the text stops
 * the reading, but the set in progress is still stored with the sounds it has.
 */
#include "formats/data/soundset_db.h"

#include <algorithm>
#include <optional>

#include "formats/bytes/game_keys.h"
#include "formats/data/content_packs.h"
#include "formats/data/spell_sound_names.h"
#include "formats/data/text_table.h"

namespace nox::things {

SoundsetDb loadSoundsetBin(std::vector<uint8_t> fileBytes, bool applyContentPacks) {
    gameCipherFor(GameFileKind::Soundset).decrypt(fileBytes);
    if (applyContentPacks) applyPackTextPatches(TextKind::Soundset, fileBytes);
    return parseSoundsetBin(fileBytes);
}

SoundsetDb parseSoundsetBin(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    SoundsetDb db;
    size_t pos = 0;
    bool reading = true;
    while (reading) {
        const std::optional<std::string_view> name = soundsetWord(text, pos);
        if (!name) break;
        SoundSet set;
        set.name = std::string(*name);
        for (;;) {
            const std::optional<std::string_view> key = soundsetWord(text, pos);
            if (!key) {
                reading = false;
                break;
            }
            if (*key == "END") break;
            const std::optional<std::string_view> value = soundsetWord(text, pos);
            if (!value) {
                reading = false;
                break;
            }
            const auto it = std::find(soundsetKeys.begin(), soundsetKeys.end(), *key);
            if (it == soundsetKeys.end()) {
                // The game stops reading the file at a key it does not know.
                reading = false;
                break;
            }
            const std::optional<uint32_t> id = soundIdByName(*value);
            // The key's place in soundsetKeys picks the slot. An unknown sound name gives 0,
            // overwriting what an earlier line with the same key stored.
            set.sounds[static_cast<size_t>(it - soundsetKeys.begin())] = id ? static_cast<int32_t>(*id) : 0;
        }
        db.sets.push_back(std::move(set));
    }
    db.byName.reserve(db.sets.size());
    // Assignment lets the later set win: with one name at places 2 and 7 the index gives 7, though
    // both stay in the list.
    for (size_t i = 0; i < db.sets.size(); ++i) db.byName[db.sets[i].name] = i;
    db.indexedCount = db.sets.size();
    return db;
}

} // namespace nox::things
