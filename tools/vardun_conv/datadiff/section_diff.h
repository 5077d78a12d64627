// The keyed diff of two versions of a game data file's records, the game's (old) and the
// release's (new), into DiffRecords; and the line-level pieces that the patch maker shares.
//
// A record's key is its name; the second and later records of one name in a list get "#2",
// "#3", ..., and every record of a name holding '#' gets its count ("#1" for the first). A
// section gives its added and changed records in the new list's order, then its removed ones in
// the old list's order. A record's text is compared as a multiset of lines
// (order ignored; CLASS and SUBCLASS lines by the bits the game reads from them, MATERIAL lines
// as sorted, upper-cased flag lists, FLAGS lines as sorted lists of names in their own letter
// case).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/data/thing_db.h"
#include "tools/vardun_conv/datadiff/data_diff.h"
#include "tools/vardun_conv/datadiff/record_texts.h"

namespace vd {

// One entry of a modifier.bin text: the section it stands in, its name line and its
// statements, each "<key> = <value>".
struct ModifierEntry {
    std::string section;
    std::string name;
    std::vector<std::string> lines;

    bool operator==(const ModifierEntry&) const = default;
};

// The lines of one key of a record, in line order; key and hasEquals as its first line has them.
struct KeyValues {
    std::string key;
    bool hasEquals = false;
    std::vector<std::string> values;

    bool operator==(const KeyValues&) const = default;
};

// The key of the count-th record (from 1) of a name in its list: the name alone for the first
// record of a name without '#', else "<name>#<count>". So a key holding '#' ends in its count
// after the last '#', and no two records share a key (names compare exactly).
std::string keyOfName(std::string_view name, size_t count);
// A key's record: its name and its count among the records of that name (1 for the first).
struct KeyName {
    std::string_view name;
    size_t count = 1;
};
// The inverse of keyOfName; a text keyOfName doesn't make is a first record's name.
KeyName nameOfKey(std::string_view key);
// The keys of records named so, in order.
std::vector<std::string> keysOfNames(std::span<const std::string_view> names);

template <class Record>
std::vector<std::string> sectionKeys(std::span<const Record> records) {
    std::vector<std::string_view> names;
    names.reserve(records.size());
    for (const Record& r : records) names.push_back(r.name);
    return keysOfNames(names);
}

// The diff lines of two texts of one record: "- " for each old line in surplus, then "+ " for
// each new line in surplus, each as written, in their text's order.
std::vector<std::string> diffRecordLines(std::span<const std::string> oldLines, std::span<const std::string> newLines);

// The comparable form of a line whose key (in upper case, exactly) is CLASS, SUBCLASS, FLAGS or
// MATERIAL: CLASS and SUBCLASS as the bits the game reads from the value (a line that is the key
// alone has an empty value), FLAGS by normaliseFlagWords, MATERIAL by
// normaliseFlagList; any other line as it is.
std::string normalisedLine(std::string_view line);
// The values of a key (any case) in comparable form.
std::vector<std::string> normalisedValues(std::string_view key, std::span<const std::string> values);
// '+'-separated names: each trimmed of blanks, CR and LF, upper-cased, sorted by bytes, the
// empty ones dropped, joined by '+'. For MATERIAL, whose names the game takes in any letter case.
std::string normaliseFlagList(std::string_view list);
// The bits the game reads from a CLASS or SUBCLASS value (key in upper case).
uint32_t bitsOfValue(std::string_view upperKey, std::string_view value);
// The pieces of such a value that the game reads as names, trimmed, in their order, joined by
// '+'; "NULL" when it reads none: a value of the same bits that the thing.patch applier takes.
std::string namesTheGameReads(std::string_view upperKey, std::string_view value);
// A FLAGS value's names as the game tells them apart: split at '+', blanks and tabs, letter case
// kept (it decides the bits), sorted by bytes, each once, joined by '+'.
std::string normaliseFlagWords(std::string_view list);

// Whether a changed record's lines differ only in the letter case of their keys (the text
// before " = "), which the game ignores: no place line, and its "- " and "+ " lines are the
// same multiset once each key is upper-cased.
bool differsOnlyInKeyCase(const DiffRecord& record);

// The generic section diff over keys; textOf(fromNew, index) gives a record's text and is called
// at most once per record.
void diffKeyedSection(std::string_view file, std::string_view section, std::span<const std::string> oldKeys,
                      std::span<const std::string> newKeys, bool moves,
                      const std::function<std::vector<std::string>(bool fromNew, size_t index)>& textOf,
                      std::vector<DiffRecord>& out);

// The record texts by type, for diffSection.
inline std::vector<std::string> recordText(const nox::things::FloorRecord& r) { return floorText(r); }
inline std::vector<std::string> recordText(const nox::things::EdgeRecord& r) { return edgeText(r); }
inline std::vector<std::string> recordText(const nox::things::WallRecord& r) { return wallText(r); }
inline std::vector<std::string> recordText(const nox::things::AudioRecord& r) { return audioText(r); }
inline std::vector<std::string> recordText(const nox::things::AudioEventRecord& r) { return audioEventText(r); }
inline std::vector<std::string> recordText(const nox::things::SpellRecord& r) { return spellText(r); }
inline std::vector<std::string> recordText(const nox::things::AbilityRecord& r) { return abilityText(r); }
inline std::vector<std::string> recordText(const nox::things::ImageRecord& r) { return imageText(r); }
inline std::vector<std::string> recordText(const nox::things::ThingType& r) { return thingTypeText(r); }
inline std::vector<std::string> recordText(const ModifierEntry& r) { return r.lines; }

template <class Record>
void diffSection(std::string_view file, std::string_view section, std::span<const Record> oldList,
                 std::span<const Record> newList, bool moves, std::vector<DiffRecord>& out) {
    const std::vector<std::string> oldKeys = sectionKeys(oldList);
    const std::vector<std::string> newKeys = sectionKeys(newList);
    diffKeyedSection(file, section, oldKeys, newKeys, moves,
                     [&](bool fromNew, size_t index) { return recordText(fromNew ? newList[index] : oldList[index]); },
                     out);
}

// The nine sections of thing.bin in file order, game's first: FLOR EDGE WALL AUD AVNT SPEL ABIL
// IMAG THNG; moves are reported in FLOR, EDGE, WALL, ABIL and THNG.
std::vector<DiffRecord> diffThingDb(const nox::things::ThingDb& game, const nox::things::ThingDb& release);

// A line, a key or a value as the game's modifier.bin reader has it: blanks, tabs, CRs and zero
// bytes trimmed from both ends.
std::string_view modifierTrimmed(std::string_view text);

// The entries of a deciphered modifier.bin text (see the state machine in the source).
std::vector<ModifierEntry> modifierEntries(std::string_view text);

// The modifier.bin sections whose entries are numbered by their place.
bool modifierSectionHasMoves(std::string_view section);

// The entries diffed section by section, in byte order of the section names; moves are
// reported in EFFECTIVENESS, MATERIAL and ENCHANTMENT.
std::vector<DiffRecord> diffModifierEntries(std::span<const ModifierEntry> game, std::span<const ModifierEntry> release);
// Throws the modifier.bin reader's format error when the game's reader refuses the text.
void requireModifierReadable(std::string_view text);
// Both texts are first read by the modifier.bin reader, whose format error ends the comparison;
// then section by section in byte order of the names, moves reported in EFFECTIVENESS,
// MATERIAL and ENCHANTMENT.
std::vector<DiffRecord> diffModifierText(std::string_view gameText, std::string_view releaseText);

// An object type's raw lines grouped by key (ASCII case ignored), in order of first line.
std::vector<KeyValues> parseKeyLines(const nox::things::ThingType& type);
// Statement lines ("<key> = <value>") grouped by exact key, in order of first line.
std::vector<KeyValues> groupStatements(std::span<const std::string> lines);
// A statement's key and value ("<key> = <value>"; a line without " = " is all key).
std::pair<std::string_view, std::string_view> keyAndValue(std::string_view line);

} // namespace vd
