/*
 * Compares two sets of game data and reports records as added, removed or changed. Modifier text
 * is first cut into entries, which are grouped by section and given unique keys; diffKeyedSection
 * then matches old and new keys, fetches the text of each record and hands differing texts to
 * diffRecordLines. That function compares normalised forms but reports the lines as they were
 * written. The grouping functions serve callers that need a record's keys and values rather than a
 * difference.
 */
#include "tools/vardun_conv/datadiff/section_diff.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "formats/bytes/text.h"
#include "formats/data/modifier_db.h"
#include "formats/data/text_routines.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace {

// Letter case counts here. normalisedValues and differsOnlyInKeyCase raise the key to upper case
// first, while normalisedLine tests it as written. The numeric MATERIAL and FLAGS lines of floors,
// edges and walls match too, but a single number passes through the list forms unchanged.
bool isFlagListKey(std::string_view key) {
    return key == "CLASS" || key == "SUBCLASS" || key == "FLAGS" || key == "MATERIAL";
}

// Tabs and zero bytes are not trimmed here, unlike in modifierTrimmed, so a piece that ends in a
// tab stays different from one that does not.
bool isPieceTrim(char c) { return c == ' ' || c == '\r' || c == '\n'; }

std::vector<std::string> prefixed(std::string_view prefix, const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const std::string& line : lines) {
        std::string l;
        l.reserve(prefix.size() + line.size());
        l += prefix;
        l += line;
        out.push_back(std::move(l));
    }
    return out;
}

} // namespace

// Line feeds are not trimmed, because modifierEntries has already cut the text at them. The result
// is a view into the given text and must not outlive it.
std::string_view modifierTrimmed(std::string_view text) {
    const auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; };
    while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
    return text;
}

// The first use of a plain name is its own key and the second "A" becomes "A#2". A name that
// itself holds '#' gets its count even the first time: a record named "A#2" becomes "A#2#1", so it
// can't collide with that second "A".
std::string keyOfName(std::string_view name, size_t count) {
    std::string key(name);
    if (count > 1 || name.find('#') != std::string_view::npos) key += "#" + std::to_string(count);
    return key;
}

// Undoes keyOfName by cutting at the last '#', so "A#2#1" gives the name "A#2" and count 1. When
// the tail is empty, is not all digits or doesn't fit a size_t, the whole key is taken as the name
// with count 1.
KeyName nameOfKey(std::string_view key) {
    const size_t hash = key.rfind('#');
    if (hash == std::string_view::npos) return {key, 1};
    const std::string_view digits = key.substr(hash + 1);
    size_t count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return {key, 1};
    return {key.substr(0, hash), count};
}

std::vector<std::string> keysOfNames(std::span<const std::string_view> names) {
    std::vector<std::string> keys;
    keys.reserve(names.size());
    // Only looked up, never walked: a hash map keeps a large section linear.
    std::unordered_map<std::string_view, size_t> seen;
    seen.reserve(names.size());
    // A name not seen before starts at zero and is counted before use, so its first count is 1:
    // the names A, B, A give the keys A, B, A#2.
    for (std::string_view name : names) keys.push_back(keyOfName(name, ++seen[name]));
    return keys;
}

// Makes order, letter case and blanks around the pieces irrelevant. Only '+' separates, so a blank
// inside a piece stays, and repeats are kept: " b + A ++ b" becomes "A+B+B", the empty piece being
// dropped.
std::string normaliseFlagList(std::string_view list) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t plus = list.find('+', start);
        std::string_view piece = list.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        while (!piece.empty() && isPieceTrim(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && isPieceTrim(piece.back())) piece.remove_suffix(1);
        if (!piece.empty()) {
            std::string upper(piece);
            for (char& c : upper) c = nox::asciiUpper(c);
            pieces.push_back(std::move(upper));
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    std::sort(pieces.begin(), pieces.end());
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += '+';
        out += pieces[i];
    }
    return out;
}

// Differs from normaliseFlagList in three ways: blanks and tabs separate as well as '+', letter
// case is kept, and repeated words count once. "B A+B" becomes "A+B".
std::string normaliseFlagWords(std::string_view list) {
    std::vector<std::string_view> words;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = start;
        while (end < list.size() && list[end] != '+' && list[end] != ' ' && list[end] != '\t') ++end;
        if (end > start) words.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    std::sort(words.begin(), words.end());
    // std::unique removes only neighbours that are equal, so the words must be sorted first.
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += '+';
        out += words[i];
    }
    return out;
}

// Any key other than CLASS is read as SUBCLASS, so callers must pass one of these two, in upper
// case.
uint32_t bitsOfValue(std::string_view upperKey, std::string_view value) {
    return upperKey == "CLASS" ? nox::things::classBitsOf(value) : nox::things::subclassBitsOf(value);
}

// Drops the pieces that give no bit by themselves and keeps the rest in their written order and
// spelling. A value that gives no bits as a whole yields "NULL".
std::string namesTheGameReads(std::string_view upperKey, std::string_view value) {
    if (bitsOfValue(upperKey, value) == 0) return "NULL";
    std::string out;
    size_t start = 0;
    while (start <= value.size()) {
        // Without another '+' the end of the value is used instead, so the last piece is still
        // read; start then lies beyond the size and the loop ends.
        const size_t plus = std::min(value.find('+', start), value.size());
        // A piece read alone gives its name's bit, or none (one that begins with NULL too).
        const std::string_view piece = nox::things::trimSpaces(value.substr(start, plus - start));
        if (bitsOfValue(upperKey, piece) != 0) out += (out.empty() ? "" : "+") + std::string(piece);
        start = plus + 1;
    }
    return out;
}

namespace {

// The comparable form of a value of a flag-list key (key in upper case).
std::string normalisedFlagValue(std::string_view upperKey, std::string_view value) {
    // Class values compare by the bits they give, so two texts with the same bits are equal
    // however they are written.
    if (upperKey == "CLASS" || upperKey == "SUBCLASS") return std::to_string(bitsOfValue(upperKey, value));
    return upperKey == "FLAGS" ? normaliseFlagWords(value) : normaliseFlagList(value);
}

} // namespace

// Gives the form used for comparing, not for printing. Only the part after the first " = " of a
// flag-list key changes, so lines with different keys stay different: "MATERIAL = wood+Iron"
// becomes "MATERIAL = IRON+WOOD". A bare CLASS gets the same form as "CLASS = " with nothing after
// it.
std::string normalisedLine(std::string_view line) {
    // A line that is the key alone has an empty value.
    if (line == "CLASS" || line == "SUBCLASS") return std::string(line) + " = " + normalisedFlagValue(line, {});
    if (line.size() > 2) {
        const size_t eq = line.find(" = ");
        if (eq != std::string_view::npos && isFlagListKey(line.substr(0, eq))) {
            return std::string(line.substr(0, eq + 3)) + normalisedFlagValue(line.substr(0, eq), line.substr(eq + 3));
        }
    }
    return std::string(line);
}

// Returns one form for each value, in the same order, so callers can pair results with the values
// they passed. The key may be in any letter case.
std::vector<std::string> normalisedValues(std::string_view key, std::span<const std::string> values) {
    std::string upper(key);
    for (char& c : upper) c = nox::asciiUpper(c);
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const std::string& value : values) {
        out.push_back(isFlagListKey(upper) ? normalisedFlagValue(upper, value) : value);
    }
    return out;
}

// Compares the lines as a multiset of normalised forms, so a mere change of order gives no output
// and repeats are counted. Old lines A, A, B against new lines A, C give "- A", "- B", "+ C": one
// A is matched and the other is surplus.
std::vector<std::string> diffRecordLines(std::span<const std::string> oldLines, std::span<const std::string> newLines) {
    std::vector<std::string> oldForms;
    std::vector<std::string> newForms;
    oldForms.reserve(oldLines.size());
    newForms.reserve(newLines.size());
    // The keys view the strings in oldForms and newForms, so both vectors must be filled before
    // the counting starts and left alone after it.
    std::map<std::string_view, long long> balance;
    for (const std::string& line : oldLines) oldForms.push_back(normalisedLine(line));
    for (const std::string& line : newLines) newForms.push_back(normalisedLine(line));
    for (const std::string& form : oldForms) ++balance[form];
    for (const std::string& form : newForms) --balance[form];
    std::vector<std::string> out;
    for (size_t i = 0; i < oldLines.size(); ++i) {
        // A positive balance is the number of old copies without a new partner. It is used up from
        // the front, so the earliest copies are the ones reported; negative balances do the same
        // for new lines below.
        long long& b = balance[oldForms[i]];
        if (b > 0) {
            --b;
            out.push_back("- " + oldLines[i]);
        }
    }
    for (size_t i = 0; i < newLines.size(); ++i) {
        long long& b = balance[newForms[i]];
        if (b < 0) {
            ++b;
            out.push_back("+ " + newLines[i]);
        }
    }
    return out;
}

bool differsOnlyInKeyCase(const DiffRecord& record) {
    if (record.kind != DiffKind::changed) return false;
    std::vector<std::string> removed;
    std::vector<std::string> added;
    for (const std::string& line : record.lines) {
        // A "place 3 -> 5" line has neither prefix, so a record that also moved is not a mere
        // change of key case.
        if (line.size() < 2 || (line[0] != '-' && line[0] != '+') || line[1] != ' ') return false;
        std::string text = line.substr(2);
        const size_t eq = text.find(" = ");
        // Only the key is raised, so a difference in the value still counts. Without " = " the
        // search gives npos and the whole line is treated as the key. This must come before
        // normalisedLine, which knows the flag-list keys in upper case only.
        for (size_t i = 0; i < std::min(eq, text.size()); ++i) text[i] = nox::asciiUpper(text[i]);
        (line[0] == '-' ? removed : added).push_back(normalisedLine(text));
    }
    // Sorted because the same statements may stand in a different order on the two sides.
    std::sort(removed.begin(), removed.end());
    std::sort(added.begin(), added.end());
    return removed == added;
}

// Appends the added and changed records in the order of the new keys, then the removed ones in the
// order of the old keys. textOf gets an index into the key list of the side it is asked for. Keys
// should be unique within each list, as keysOfNames makes them: of equal old keys only the first
// is matched.
void diffKeyedSection(std::string_view file, std::string_view section, std::span<const std::string> oldKeys,
                      std::span<const std::string> newKeys, bool moves,
                      const std::function<std::vector<std::string>(bool fromNew, size_t index)>& textOf,
                      std::vector<DiffRecord>& out) {
    std::unordered_map<std::string_view, size_t> oldPlace;
    oldPlace.reserve(oldKeys.size());
    for (size_t i = 0; i < oldKeys.size(); ++i) oldPlace.try_emplace(oldKeys[i], i);
    const std::unordered_set<std::string_view> newKeySet(newKeys.begin(), newKeys.end());

    auto record = [&](std::string_view key, DiffKind kind, std::vector<std::string> lines) {
        DiffRecord r;
        r.file = std::string(file);
        r.section = std::string(section);
        r.key = std::string(key);
        r.kind = kind;
        r.lines = std::move(lines);
        out.push_back(std::move(r));
    };

    for (size_t j = 0; j < newKeys.size(); ++j) {
        const auto found = oldPlace.find(newKeys[j]);
        if (found == oldPlace.end()) {
            record(newKeys[j], DiffKind::added, prefixed("+ ", textOf(true, j)));
            continue;
        }
        const size_t i = found->second;
        std::vector<std::string> lines;
        // Places are absolute, so one insertion shifts everything after it: with old keys A, B and
        // new keys X, A, B, the record A gets "place 0 -> 1" and is reported as changed even if
        // its text is the same.
        if (moves && i != j) lines.push_back("place " + std::to_string(i) + " -> " + std::to_string(j));
        const std::vector<std::string> oldText = textOf(false, i);
        const std::vector<std::string> newText = textOf(true, j);
        // Equal texts have no diff lines; most records of a release are unchanged.
        std::vector<std::string> diff = oldText == newText ? std::vector<std::string>() : diffRecordLines(oldText, newText);
        lines.insert(lines.end(), std::make_move_iterator(diff.begin()), std::make_move_iterator(diff.end()));
        // A record with equal text that has not moved, or whose moves don't count, leaves no trace
        // in the output.
        if (!lines.empty()) record(newKeys[j], DiffKind::changed, std::move(lines));
    }
    for (size_t i = 0; i < oldKeys.size(); ++i) {
        if (!newKeySet.contains(oldKeys[i])) record(oldKeys[i], DiffKind::removed, prefixed("- ", textOf(false, i)));
    }
}

std::vector<DiffRecord> diffThingDb(const nox::things::ThingDb& game, const nox::things::ThingDb& release) {
    using namespace nox::things;
    // The sections share this one list, so the order of the calls below is the order in which they
    // are compared and collected.
    std::vector<DiffRecord> out;
    const std::string_view file = "thing.bin";
    diffSection<FloorRecord>(file, "FLOR", game.floors, release.floors, true, out);
    diffSection<EdgeRecord>(file, "EDGE", game.edges, release.edges, true, out);
    diffSection<WallRecord>(file, "WALL", game.walls, release.walls, true, out);
    diffSection<AudioRecord>(file, "AUD", game.audio, release.audio, false, out);
    diffSection<AudioEventRecord>(file, "AVNT", game.audioEvents, release.audioEvents, false, out);
    diffSection<SpellRecord>(file, "SPEL", game.spells, release.spells, false, out);
    diffSection<AbilityRecord>(file, "ABIL", game.abilities, release.abilities, true, out);
    diffSection<ImageRecord>(file, "IMAG", game.images, release.images, false, out);
    diffSection<ThingType>(file, "THNG", game.types, release.types, true, out);
    return out;
}

// Unlike thingTypeText, which keeps one line per key, this keeps the values of all lines, in line
// order, under the first spelling of the key: SIZE=1 and size=2 give one group SIZE with the
// values 1 and 2. A line without '=' contributes an empty value.
std::vector<KeyValues> parseKeyLines(const nox::things::ThingType& type) {
    std::vector<KeyValues> groups;
    std::map<std::string, size_t, std::less<>> byKey; // lower-cased key -> group
    for (const std::string& raw : type.lines) {
        const size_t eq = raw.find('=');
        const std::string_view whole(raw);
        const std::string_view key = thingLineText(eq == std::string::npos ? whole : whole.substr(0, eq));
        const std::string_view value = eq == std::string::npos ? std::string_view() : thingLineText(whole.substr(eq + 1));
        auto [it, fresh] = byKey.try_emplace(toLower(key), groups.size());
        if (fresh) {
            // Whether there was a '=' is recorded from the first line of the key only.
            groups.push_back(KeyValues{std::string(key), eq != std::string::npos, {std::string(value)}});
        } else {
            groups[it->second].values.emplace_back(value);
        }
    }
    return groups;
}

// Cuts at the first " = ", so a value may hold the separator itself: "A = 1 = 2" gives "A" and "1
// = 2". A line without it is all key, with an empty value. Both parts are views into the line.
std::pair<std::string_view, std::string_view> keyAndValue(std::string_view line) {
    const size_t eq = line.size() < 3 ? std::string_view::npos : line.find(" = ");
    if (eq == std::string_view::npos) return {line, {}};
    return {line.substr(0, eq), line.substr(eq + 3)};
}

// Groups lines already in "KEY = value" form. Keys must match in letter case here, while
// parseKeyLines ignores it.
std::vector<KeyValues> groupStatements(std::span<const std::string> lines) {
    std::vector<KeyValues> groups;
    std::map<std::string_view, size_t> byKey;
    for (const std::string& line : lines) {
        const auto [key, value] = keyAndValue(line);
        auto [it, fresh] = byKey.try_emplace(key, groups.size());
        if (fresh) {
            groups.push_back(KeyValues{std::string(key), true, {std::string(value)}});
        } else {
            groups[it->second].values.emplace_back(value);
        }
    }
    return groups;
}

// Reads nested blocks: a section name, then entries, each with a name, statements and END, then
// END for the section. A statement may span lines, which are joined by one blank: "A = 1" followed
// by "+ 2;" is stored as "A = 1 + 2".
std::vector<ModifierEntry> modifierEntries(std::string_view text) {
    enum class State { outside, section, entry };
    std::vector<ModifierEntry> entries;
    State state = State::outside;
    std::string section;
    ModifierEntry entry;
    std::string pending; // a statement not yet ended by ';' (lines are never empty)

    size_t start = 0;
    // The bound includes the size itself, and start is set beyond it after the last line, so a
    // last line without a line feed is still read.
    while (start <= text.size()) {
        const size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        start = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
        // Trimmed as the game's reader trims it: a line that begins with a carriage return (a
        // text whose lines end LF CR) or a zero byte still reads as its words.
        line = modifierTrimmed(line);
        if (line.empty()) continue;

        switch (state) {
        case State::outside:
            section = std::string(line);
            state = State::section;
            break;
        case State::section:
            if (line == "END") {
                state = State::outside;
            } else {
                entry = ModifierEntry{section, std::string(line), {}};
                state = State::entry;
            }
            break;
        case State::entry:
            // END closes the entry only between statements; while one is open it is taken as part
            // of that statement.
            if (pending.empty() && line == "END") {
                entries.push_back(std::move(entry));
                entry = ModifierEntry{};
                state = State::section;
                break;
            }
            if (!pending.empty()) pending += ' ';
            pending += line;
            // Only a ';' at the end of a line ends a statement. "A = 1; B = 2;" on one line is
            // therefore a single statement with the key A and the value "1; B = 2".
            if (pending.back() == ';') {
                const size_t eq = pending.find('=');
                if (eq == std::string::npos) {
                    entry.lines.push_back(std::string(modifierTrimmed(pending)) + " = ");
                } else {
                    const std::string_view whole(pending);
                    const std::string_view key = modifierTrimmed(whole.substr(0, eq));
                    std::string_view value = whole.substr(eq + 1);
                    // Drops the closing ';'. It lies after the '=', so value holds at least this
                    // one character and the removal is valid.
                    value.remove_suffix(1);
                    std::string statement(key);
                    statement += " = ";
                    statement += modifierTrimmed(value);
                    entry.lines.push_back(std::move(statement));
                }
                pending.clear();
            }
            break;
        }
    }
    // An entry is stored only when its END is read, so one still open at the end of the text is
    // not in the result.
    return entries;
}

// In these sections a changed place alone makes a record changed; in the others, reordered entries
// with equal text are not reported.
bool modifierSectionHasMoves(std::string_view section) {
    return section == "EFFECTIVENESS" || section == "MATERIAL" || section == "ENCHANTMENT";
}

std::vector<DiffRecord> diffModifierEntries(std::span<const ModifierEntry> game, std::span<const ModifierEntry> release) {
    // Section name -> the places of its entries, old and new, each in text order.
    std::map<std::string_view, std::pair<std::vector<size_t>, std::vector<size_t>>> sections;
    // Indexing creates the section on first sight from either side. A section found in one text
    // only thus has an empty list for the other, and its entries all come out as added or removed.
    // Blocks that repeat a section name are merged.
    for (size_t i = 0; i < game.size(); ++i) sections[game[i].section].first.push_back(i);
    for (size_t i = 0; i < release.size(); ++i) sections[release[i].section].second.push_back(i);
    auto keysOf = [](std::span<const ModifierEntry> entries, const std::vector<size_t>& places) {
        std::vector<std::string_view> names;
        names.reserve(places.size());
        for (size_t i : places) names.push_back(entries[i].name);
        return keysOfNames(names);
    };
    std::vector<DiffRecord> out;
    // The map is sorted, so sections are reported in order of name, not of the text.
    for (const auto& [name, places] : sections) {
        // Plain references: clang can't capture structured bindings in a lambda.
        const std::vector<size_t>& oldPlaces = places.first;
        const std::vector<size_t>& newPlaces = places.second;
        // Places and indexes count within the section, not within the whole text, so the callback
        // goes through newPlaces or oldPlaces to find the entry.
        diffKeyedSection("modifier.bin", name, keysOf(game, oldPlaces), keysOf(release, newPlaces),
                         modifierSectionHasMoves(name),
                         [&](bool fromNew, size_t index) {
                             return fromNew ? release[newPlaces[index]].lines : game[oldPlaces[index]].lines;
                         },
                         out);
    }
    return out;
}

// The parsed result is dropped; the call is made so that an exception from the parser reaches the
// caller before any comparison starts.
void requireModifierReadable(std::string_view text) {
    (void)nox::things::parseModifierBin(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::vector<DiffRecord> diffModifierText(std::string_view gameText, std::string_view releaseText) {
    // Both texts must be readable by the game's reader before they are compared.
    requireModifierReadable(gameText);
    requireModifierReadable(releaseText);
    return diffModifierEntries(modifierEntries(gameText), modifierEntries(releaseText));
}

} // namespace vd
