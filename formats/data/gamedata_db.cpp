/*
 * Parses deciphered gamedata text into entries and builds the index that tells which entry governs
 * a name in each game mode. parseGamedataBin moves one shared position through the text, by words
 * up to the name and by characters through the numbers, then calls reindex. The index holds
 * positions into entries, so a change to that list calls for another reindex.
 */
#include "formats/data/gamedata_db.h"

#include <atomic>

#include "formats/bytes/game_keys.h"
#include "formats/data/content_packs.h"
#include "formats/data/text_numbers.h"

namespace nox::things {

namespace {

// The first build gets 1, so generation 0 marks a database not yet indexed.
std::atomic<uint32_t> generationCounter{1};

constexpr bool isNumberSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '\0';
}

} // namespace

void GamedataDb::reindex() {
    byName.clear();
    byName.max_load_factor(1.0f);
    byName.reserve(entries.size());
    modeTable.clear();
    // Entries in file order: each one is the last so far of its name for every column it fits.
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto [it, inserted] = byName.try_emplace(entries[i].name);
        if (inserted) {
            it->second.row = static_cast<uint32_t>(modeTable.size());
            modeTable.push_back({-1, -1, -1, -1});
        }
        it->second.positions.push_back(static_cast<uint32_t>(i));
        std::array<int32_t, 4>& row = modeTable[it->second.row];
        const int32_t at = static_cast<int32_t>(i);
        const uint32_t variant = entries[i].variant;
        // For a name with an unmarked entry 0, a SOLO entry 1 and an ARENA entry 2 the row ends as
        // {2, 1, 2, 2}.
        row[0] = at;
        if (variant != 2) row[1] = at;
        if (variant != 1) row[2] = row[3] = at;
    }
    generation = generationCounter.fetch_add(1);
    indexedCount = entries.size();
}

GamedataDb loadGamedataBin(std::vector<uint8_t> fileBytes, bool applyPacks) {
    gameCipherFor(GameFileKind::Gamedata).decrypt(fileBytes);
    if (applyPacks) applyPackTextPatches(TextKind::Gamedata, fileBytes);
    return parseGamedataBin(fileBytes);
}

GamedataDb parseGamedataBin(std::span<const uint8_t> bytes) {
    const RoundToNearest rounding;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    GamedataDb db;
    size_t pos = 0;
    WordReader reader(text, pos);
    for (;;) {
        GamedataEntry entry;
        std::optional<std::string> word = reader.readWord();
        while (word) {
            // A comment also clears a mark read before it: SOLO, then a comment line, then NAME
            // gives variant 0. pos is shared with reader, so moving it skips the rest of the line.
            if (!word->empty() && word->front() == '#') {
                const size_t lf = text.find('\n', pos);
                pos = lf == std::string_view::npos ? text.size() : lf + 1;
                entry.variant = 0;
            } else if (equalsNoCase(*word, "SOLO")) {
                entry.variant = 1;
            } else if (equalsNoCase(*word, "ARENA")) {
                entry.variant = 2;
            } else {
                break;
            }
            word = reader.readWord();
        }
        // The word after the name, normally the equals sign, is consumed without being looked at.
        if (!word || !reader.readWord()) break;
        entry.name = std::move(*word);
        const size_t semi = text.find(';', pos);
        const size_t numbersEnd = semi == std::string_view::npos ? text.size() : semi;
        // Numbers past the 255th are not read; moving pos beyond the ';' afterwards skips them.
        for (size_t p = pos; p < numbersEnd && entry.values.size() < 255;) {
            while (p < numbersEnd && isNumberSeparator(text[p])) ++p;
            const size_t start = p;
            while (p < numbersEnd && !isNumberSeparator(text[p])) ++p;
            if (p > start) entry.values.push_back(readFloatPrefix(text.substr(start, p - start)));
        }
        pos = semi == std::string_view::npos ? text.size() : semi + 1;
        db.entries.push_back(std::move(entry));
    }
    db.reindex();
    return db;
}

} // namespace nox::things
