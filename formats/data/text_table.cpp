/*
 * Turns deciphered text into an index of records and entries and answers look-ups on it.
 * readTextTable cuts the bytes to whole blocks, deciphers them and hands the text to the
 * constructor, which notes the line-break style and calls parse. parse has TextGrammar fill the
 * records, then rebuilds the key counts that isKnownKey consults for modifier.bin. Look-ups follow
 * the matching rule of the table's kind, so letter case matters in some files and not in others.
 */
#include "formats/data/text_table.h"

#include <algorithm>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"
#include "formats/data/text_grammar.h"
#include "formats/data/text_routines.h"

namespace nox::things {

namespace {

GameFileKind gameFileKindOf(TextKind kind) {
    switch (kind) {
    case TextKind::Gamedata: return GameFileKind::Gamedata;
    case TextKind::Monster: return GameFileKind::Monster;
    case TextKind::Soundset: return GameFileKind::Soundset;
    case TextKind::Modifier: return GameFileKind::Modifier;
    }
    throw std::invalid_argument("unknown text data file kind");
}

bool holdsCrlf(const std::string& text) { return text.find("\r\n") != std::string::npos; }

} // namespace

std::optional<size_t> TextTable::Record::lastEntryFor(std::string_view key, uint8_t variant) const {
    // Going backwards makes the first match the governing one. With a plain HEALTH at index 0 and
    // a SOLO one at 1, solo gets 1 and arena gets 0; with the plain line last, both would get the
    // plain line.
    for (size_t i = entries.size(); i-- > 0;) {
        const Entry& e = entries[i];
        if ((e.variant == kVariantPlain || e.variant == variant) && equalsNoCase(e.key, key)) return i;
    }
    return std::nullopt;
}

TextTable::TextTable(TextKind kind, std::string text) : kind(kind), text(std::move(text)) {
    // The parameter has been moved from by now, so the member must be named through this->.
    crlf = holdsCrlf(this->text);
    parse();
}

void TextTable::parse() {
    // Held text must be back before anything is measured: contentEnd and the grammar both work on
    // the whole text.
    releaseHeld();
    records.clear();
    carried_.clear();
    contentEnd = text.size();
    while (contentEnd > 0 && text[contentEnd - 1] == '\0') --contentEnd;
    const TextGrammar grammar(*this);
    grammar.parseAll(records, carried_);
    ++recordsGeneration_;
    keyCounts_.clear();
    for (const Record& r : records) countKeys(r, true);
    // Positions just read from the text are exact, so no record has a shift outstanding: one zero
    // for each record.
    if (pending_.active) pending_.tree.assign(records.size(), 0);
}

std::optional<size_t> TextTable::findRecord(std::string_view name, std::string_view section) const {
    switch (kind) {
    case TextKind::Gamedata:
        if (!records.empty()) return 0;
        return std::nullopt;
    case TextKind::Monster:
        for (size_t i = 0; i < records.size(); ++i) {
            if (equalsNoCase(records[i].name, name)) return i;
        }
        return std::nullopt;
    case TextKind::Soundset:
        for (size_t i = records.size(); i-- > 0;) {
            if (records[i].name == name) return i;
        }
        return std::nullopt;
    case TextKind::Modifier:
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].name == name && (section.empty() || records[i].section == section)) return i;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// The weapon section and the armor section are families of their own; the three modifier
// sections share one.
int modifierFamily(std::string_view section) {
    if (section == "WEAPON_DEFINITIONS") return 0;
    if (section == "ARMOR_DEFINITIONS") return 1;
    // Any other section name, known or not, also lands in this family.
    return 2;
}

// The key of keyCounts_: the family's number, then the key.
std::string familyKey(std::string_view section, std::string_view key) {
    // The family takes exactly one character, so two different pairs never share a key: HEALTH
    // under ARMOR_DEFINITIONS is counted as "1HEALTH".
    std::string out(1, static_cast<char>('0' + modifierFamily(section)));
    out += key;
    return out;
}

} // namespace

// Taking a record out must see the same section and entries that were counted in, so it has to
// happen before the record is overwritten.
void TextTable::countKeys(const Record& r, bool add) {
    if (kind != TextKind::Modifier) return;
    for (const Entry& e : r.entries) {
        const std::string k = familyKey(r.section, e.key);
        if (add) {
            ++keyCounts_[k];
        } else if (const auto it = keyCounts_.find(k); it != keyCounts_.end() && --it->second == 0) {
            // isKnownKey tests only whether the key is present, so a count that falls to zero has
            // to leave the map.
            keyCounts_.erase(it);
        }
    }
}

bool TextTable::isKnownKey(std::string_view section, std::string_view key) const {
    switch (kind) {
    case TextKind::Gamedata: return true;
    case TextKind::Monster:
        return std::any_of(monsterKeys.begin(), monsterKeys.end(),
                           [&](std::string_view k) { return equalsNoCase(k, key); });
    case TextKind::Soundset:
        return std::find(soundsetKeys.begin(), soundsetKeys.end(), key) != soundsetKeys.end();
    case TextKind::Modifier: return keyCounts_.contains(familyKey(section, key));
    }
    return false;
}

TextTable readTextTable(TextKind kind, std::span<const uint8_t> fileBytes) {
    return readTextTable(kind, std::string(fileBytes.begin(), fileBytes.begin() + (fileBytes.size() / 8) * 8));
}

TextTable readTextTable(TextKind kind, std::string fileBytes) {
    // Integer division rounds down to whole blocks: 21 bytes become 16.
    fileBytes.resize(fileBytes.size() / 8 * 8);
    gameCipherFor(gameFileKindOf(kind)).decrypt(std::span(reinterpret_cast<uint8_t*>(fileBytes.data()), fileBytes.size()));
    return TextTable(kind, std::move(fileBytes));
}

bool isModifierSection(std::string_view section) {
    return section == "EFFECTIVENESS" || section == "MATERIAL" || section == "ENCHANTMENT";
}

size_t nextLineStart(const std::string& text, size_t pos) {
    if (pos >= text.size()) return text.size();
    const size_t lf = text.find('\n', pos);
    return lf == std::string::npos ? text.size() : lf + 1;
}

std::optional<std::string_view> soundsetWord(std::string_view text, size_t& pos) {
    const auto blankOrZero = [](char c) { return isAsciiSpace(c) || c == '\0'; };
    for (;;) {
        while (pos < text.size() && blankOrZero(text[pos])) ++pos;
        const size_t start = pos;
        bool comment = false;
        while (pos < text.size() && !blankOrZero(text[pos])) {
            if (text[pos] == '/' && pos > start && text[pos - 1] == '/') {
                comment = true;
                break;
            }
            ++pos;
        }
        if (comment) {
            const size_t lf = text.find('\n', pos);
            pos = lf == std::string_view::npos ? text.size() : lf + 1;
            continue;
        }
        // A word that touches the text's end counts as cut off, but one followed by a zero byte is
        // returned, since zero bytes end words here.
        if (pos >= text.size()) return std::nullopt;
        // The result points into the caller's text and lasts only as long as that text is
        // unchanged; pos rests on the byte that ended the word.
        return text.substr(start, pos - start);
    }
}

} // namespace nox::things
