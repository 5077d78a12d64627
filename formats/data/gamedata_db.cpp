#include "formats/data/gamedata_db.h"

#include <atomic>

#include "formats/bytes/game_keys.h"
#include "formats/data/content_packs.h"
#include "formats/data/text_numbers.h"

namespace nox::things {

namespace {

std::atomic<uint32_t> generationCounter{1};

constexpr bool isNumberSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '\0';
}

} // namespace

void GamedataDb::reindex() {
    byName.clear();
    byName.max_load_factor(1.0f);
    modeTable.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto [it, inserted] = byName.try_emplace(entries[i].name);
        if (inserted) {
            it->second.row = static_cast<uint32_t>(modeTable.size());
            modeTable.push_back({0, 0, 0, 0});
        }
        it->second.positions.push_back(static_cast<uint32_t>(i));
    }
    for (const auto& named : byName) {
        const GamedataNameSlot& slot = named.second;
        std::array<int32_t, 4>& row = modeTable[slot.row];
        const auto lastWhere = [&](auto admits) {
            for (size_t k = slot.positions.size(); k-- > 0;) {
                if (admits(entries[slot.positions[k]].variant)) return static_cast<int32_t>(slot.positions[k]);
            }
            return int32_t{-1};
        };
        row[0] = lastWhere([](uint32_t) { return true; });
        row[1] = lastWhere([](uint32_t v) { return v != 2; });
        row[2] = row[3] = lastWhere([](uint32_t v) { return v != 1; });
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
        if (!word || !reader.readWord()) break;
        entry.name = std::move(*word);
        const size_t semi = text.find(';', pos);
        const size_t numbersEnd = semi == std::string_view::npos ? text.size() : semi;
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
