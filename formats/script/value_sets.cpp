/*
 * Builds the sets of known argument names and answers lookups in them. makeValueSets is the entry
 * point: it runs one builder per kind, and each builder collects name and description pairs and
 * hands them to the ValueSet constructor, which sorts and indexes them. The finished set is then
 * frozen behind a shared pointer to const. Builders that need the thing database or the string
 * table run only when that source is given, so the other slots stay null. The content catalogue is
 * shared by the class and thing type builders, and one vector of first labels by both label sets.
 */
#include "formats/script/value_sets.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "formats/bytes/text.h"
#include "formats/data/spell_sound_names.h"
#include "formats/data/string_table.h"
#include "formats/data/utf16.h"
#include "formats/data/thing_db.h"
#include "formats/data/thing_type.h"
#include "formats/script/content_catalog.h"
#include "formats/script/fixed_lists.h"
#include "formats/script/text_catalog.h"

namespace nox::script {

namespace {

constexpr std::uint32_t kFirstSound = 1;
// Both bounds are inclusive. Sound ids also index the SoundInfo array directly, so this must stay
// below soundInfoCount.
constexpr std::uint32_t kLastSound = 1022;
constexpr std::uint32_t kFirstSpell = 1;
constexpr std::uint32_t kLastSpell = 136;

// Freezes a finished set. Anything that changes a set, such as addInertName, has to happen before
// this call, as only const access is left afterwards.
std::shared_ptr<const ValueSet> share(ValueSet set) {
    return std::make_shared<const ValueSet>(std::move(set));
}

ValueSet makeSoundSet(const ValueSetSources& sources) {
    // The entries are registered once, on the first call, but their current text is read on each
    // call. A set keeps the wording that was current when it was built.
    static const TextEntry* const plain = registerText("editor.script.args.sound", "sound {id}");
    static const TextEntry* const ranged =
        registerText("editor.script.args.sound_range", "sound {id}, heard to {range} units");
    static const TextEntry* const silent = registerText(
        "editor.script.args.sound_silent", "sound {id}, no sound files: plays nothing");
    std::array<SoundInfo, soundInfoCount> info{};
    if (sources.things) info = soundInfo(*sources.things);

    std::vector<ValueEntry> entries;
    for (std::uint32_t id = kFirstSound; id <= kLastSound; ++id) {
        const std::string_view name = things::soundName(id);
        if (name.empty()) continue;
        std::string description;
        // This test has to come first: without the thing database info is all zeros, and the
        // fileCount test alone would describe every sound as silent.
        if (!sources.things) {
            description = formatText(plain->current, {{"id", std::to_string(id)}});
        } else if (info[id].fileCount > 0) {
            description = formatText(ranged->current, {{"id", std::to_string(id)},
                                                       {"range", std::to_string(info[id].range)}});
        } else {
            description = formatText(silent->current, {{"id", std::to_string(id)}});
        }
        entries.push_back({std::string(name), std::move(description)});
    }
    return ValueSet(ValueKind::Sound, caseFoldAscii, std::move(entries));
}

// Spell descriptions are the string table's texts; without one they stay empty.
std::vector<ValueEntry> spellEntries(const ValueSetSources& sources) {
    std::vector<ValueEntry> entries;
    for (std::uint32_t id = kFirstSpell; id <= kLastSpell; ++id) {
        const std::string_view name = things::spellName(id);
        if (!name.empty()) entries.push_back({std::string(name), spellText(sources, id)});
    }
    return entries;
}

ValueSet makeTrapSpellSet(const ValueSetSources& sources) {
    static const TextEntry* const emptySlot =
        registerText("editor.script.args.empty_slot", "an empty slot");
    std::vector<ValueEntry> entries = spellEntries(sources);
    // Its place here does not matter, since the constructor sorts it in among the spells. The set
    // is caseExact, so "NULL" is found and "null" is not.
    entries.push_back({"NULL", emptySlot->current});
    return ValueSet(ValueKind::TrapSpell, caseExact, std::move(entries));
}

// With a content catalogue each bit also counts the catalogue's types that have it.
ValueSet makeClassSet(const ContentCatalog* catalog) {
    static const TextEntry* const bitText =
        registerText("editor.script.args.class_bit", "class bit {bit}");
    static const TextEntry* const countedText =
        registerText("editor.script.args.class_bit_types", "class bit {bit}, {n} thing type",
                     "class bit {bit}, {n} thing types");
    std::array<std::int64_t, things::classNames.size()> counts{};
    if (catalog) {
        for (const ContentEntry& entry : catalog->entries) {
            const std::uint32_t bits = entry.classBits;
            for (std::size_t bit = 0; bit < counts.size(); ++bit) {
                // A type counts once for each bit it has: classBits 0x5 adds one to counts[0] and
                // one to counts[2]. The shift is on 32 bits, so classNames must not grow beyond 32
                // names.
                if (bits & (std::uint32_t{1} << bit)) ++counts[bit];
            }
        }
    }
    std::vector<ValueEntry> entries;
    entries.reserve(things::classNames.size());
    for (std::size_t bit = 0; bit < things::classNames.size(); ++bit) {
        std::string description =
            catalog ? formatText(countedText->textForCount(counts[bit]),
                            {{"bit", std::to_string(bit)}, {"n", std::to_string(counts[bit])}})
               : formatText(bitText->current, {{"bit", std::to_string(bit)}});
        entries.push_back({std::string(things::classNames[bit]), std::move(description)});
    }
    // The entries go in by bit number but come out sorted by name. After this the bit number
    // survives only in the description, so a position in the set must not be taken for a bit.
    return ValueSet(ValueKind::Class, caseExact, std::move(entries));
}

// "<word>Pic" with any number of trailing digits, or just "Pic".
bool isPortraitName(std::string_view name) {
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.remove_suffix(1);
    // For "AbcPic12" the loop leaves "AbcPic", which passes. "Pic2b" keeps its digit because it
    // does not end in one, and fails; a name of digits only becomes empty and fails too. The case
    // of "Pic" matters.
    return name.ends_with("Pic");
}

ValueSet makePortraitSet(const things::ThingDb& things) {
    static const TextEntry* const animated =
        registerText("editor.script.args.portrait_animated", "animated portrait");
    static const TextEntry* const still = registerText("editor.script.args.portrait", "portrait");
    std::vector<ValueEntry> entries;
    // Holds views of the names in the database's records, not copies, so the records must stay
    // unchanged during the loop.
    std::unordered_set<std::string_view> taken;
    for (const things::ImageRecord& image : things.images) {
        if (!isPortraitName(image.name)) continue;
        // The first record of a name wins, and it alone decides between the animated and the still
        // description.
        if (!taken.insert(image.name).second) continue;
        entries.push_back({image.name, image.animation ? animated->current : still->current});
    }
    return ValueSet(ValueKind::Portrait, caseExact, std::move(entries));
}

// Each type by its display name, or by its folder when it has none.
ValueSet makeThingTypeSet(const things::ThingDb& things, const ContentCatalog& catalog) {
    std::vector<ValueEntry> entries;
    entries.reserve(things.types.size());
    // The database's index holds the first type of each name while it is current.
    const bool indexed = things.typesIndexed == static_cast<std::int64_t>(things.types.size());
    // Filled only when the index is out of date; otherwise typeByName does the work and this set
    // stays empty.
    std::unordered_set<std::string_view> taken;
    for (std::size_t i = 0; i < things.types.size(); ++i) {
        const std::string& name = things.types[i].name;
        if (name.empty()) continue;
        // With the index, a type is first when the lookup of its name leads back to its own
        // address. If types 3 and 8 share a name, the lookup gives type 3 both times, so type 8 is
        // skipped.
        const bool first = indexed ? things.typeByName(name) == &things.types[i] : taken.insert(name).second;
        if (!first) continue;
        std::string description;
        // Catalogue entries are matched to types by position, so both lists must keep the same
        // order. A type beyond the end of the catalogue is still listed, with an empty
        // description.
        if (i < catalog.entries.size()) {
            const ContentEntry& entry = catalog.entries[i];
            description = entry.displayName.empty() ? entry.folder : entry.displayName;
        }
        entries.push_back({name, std::move(description)});
    }
    return ValueSet(ValueKind::ThingType, caseExact, std::move(entries));
}

// Per label of the table: whether it is the first label of its name after ASCII folding. The
// table's index holds exactly the first of each name while it is current; a table changed since
// is searched with a set of its own.
std::vector<bool> firstOfFoldedNames(const StringTable& strings) {
    std::vector<bool> first(strings.labels.size(), false);
    if (strings.labelsIndexed == strings.labels.size()) {
        for (const auto& [name, position] : strings.index) first[position] = true;
        return first;
    }
    std::unordered_set<std::string> taken;
    for (std::size_t i = 0; i < strings.labels.size(); ++i) {
        // The second member of the insert result is true only for a name not seen before: labels
        // "Abc", "ABC", "x" give true, false, true.
        first[i] = taken.insert(foldAscii(strings.labels[i].name)).second;
    }
    return first;
}

// The description of a label's first text: its first line only is converted.
std::string labelDescription(std::u16string_view text) {
    // The line is cut while still UTF-16, so a long text costs no more to convert than its first
    // line. Without a line break lineEnd is npos, and substr takes the whole text.
    const std::size_t lineEnd = text.find(u'\n');
    std::string line = utf16ToUtf8(text.substr(0, lineEnd));
    // The line break is put back so that shortenDescription can tell that more followed:
    // "Hello\nWorld" becomes "Hello\n" here and "Hello ..." in the result.
    if (lineEnd != std::u16string_view::npos) line += '\n';
    return shortenDescription(line);
}

// Text keys are the labels; journal entries the labels behind a "Journal:" prefix (any case),
// without it. The first label of a folded name wins: for journal entries too, as all their
// prefixes fold alike.
ValueSet makeLabelSet(const StringTable& strings, const std::vector<bool>& firstOfName, ValueKind kind) {
    static const TextEntry* const emptyText =
        registerText("editor.script.args.empty_text", "(empty text)");
    static const TextEntry* const variants =
        registerText("editor.script.args.variants", "({n} variants)");
    const bool journal = kind == ValueKind::JournalEntry;
    // The entry name of a label: for a journal entry without its prefix, or nothing.
    const auto entryName = [journal](std::string_view name) -> std::optional<std::string_view> {
        constexpr std::string_view prefix = "journal:";
        if (!journal) return name;
        // A label that is only the prefix is refused as well, so a journal name has at least one
        // character. "JOURNAL:Quest1" passes and gives "Quest1", with the case of the rest kept.
        // The result is a view into the label's name.
        if (name.size() <= prefix.size() || foldAscii(name.substr(0, prefix.size())) != prefix) {
            return std::nullopt;
        }
        return name.substr(prefix.size());
    };
    std::vector<ValueEntry> entries;
    // Reserved whole: the big allocations come before the many small ones.
    entries.reserve(static_cast<std::size_t>(std::count_if(
        strings.labels.begin(), strings.labels.end(),
        [&](const StringTable::Label& label) { return entryName(label.name).has_value(); })));
    for (std::size_t i = 0; i < strings.labels.size(); ++i) {
        const StringTable::Label& label = strings.labels[i];
        const std::optional<std::string_view> found = entryName(label.name);
        if (!found) continue;
        const std::string_view name = *found;
        // Duplicates are dropped here because the constructor would choose differently: it keeps
        // the first in sorted order, while this keeps the first in the table. The flag is looked
        // up by the label's position i, not by the entry's.
        if (name.empty() || !firstOfName[i]) continue;
        std::string description;
        if (label.texts.empty() || label.texts.front().text.empty()) {
            description = emptyText->current;
        } else {
            description = labelDescription(label.texts.front().text);
        }
        // Added after the shortening, so the count is never cut off, though the description can
        // then be longer than the usual limit. Three texts give the first one's line, two spaces
        // and "(3 variants)".
        if (label.texts.size() >= 2) {
            description += "  ";
            description += formatText(variants->current, {{"n", std::to_string(label.texts.size())}});
        }
        entries.push_back({std::string(name), std::move(description)});
    }
    return ValueSet(kind, caseFoldAscii, std::move(entries));
}

} // namespace

std::string_view valueSetName(ValueKind kind) {
    // The position in this list is the number of the kind, so the order must match ValueKind
    // exactly. A new kind needs its entry at the same place: a slot left out at the end would be a
    // null pointer, which the return below follows.
    static const std::array<const TextEntry*, valueKindCount> names = {
        registerText("editor.script.args.set_name.effect", "effect"),
        registerText("editor.script.args.set_name.sound", "sound"),
        registerText("editor.script.args.set_name.thing_type", "thing type"),
        registerText("editor.script.args.set_name.spell", "spell"),
        registerText("editor.script.args.set_name.trap_spell", "spell"),
        registerText("editor.script.args.set_name.enchant", "enchantment"),
        registerText("editor.script.args.set_name.class", "class"),
        registerText("editor.script.args.set_name.subclass", "subclass"),
        registerText("editor.script.args.set_name.dialog_type", "dialog type"),
        registerText("editor.script.args.set_name.text_key", "text key"),
        registerText("editor.script.args.set_name.journal_entry", "journal entry"),
        registerText("editor.script.args.set_name.portrait", "portrait"),
        registerText("editor.script.args.set_name.object", "object"),
        registerText("editor.script.args.set_name.waypoint", "waypoint"),
        registerText("editor.script.args.set_name.object_group", "object group"),
        registerText("editor.script.args.set_name.waypoint_group", "waypoint group"),
        registerText("editor.script.args.set_name.wall_group", "wall group"),
    };
    const auto slot = static_cast<std::size_t>(kind);
    // The result is a view of the entry's text, not a copy. A number outside the list gives an
    // empty view instead of reading past the array.
    return slot < names.size() ? std::string_view(names[slot]->current) : std::string_view();
}

std::string foldAscii(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = asciiLower(c);
    return folded;
}

ValueSet::ValueSet(ValueKind kind, std::uint8_t caseRule, std::vector<ValueEntry> entries)
    : kind(kind), caseRule(caseRule) {
    std::vector<std::string> folded;
    folded.reserve(entries.size());
    for (const ValueEntry& entry : entries) folded.push_back(foldAscii(entry.name));

    // std::string compares its bytes as unsigned char, a prefix first: the order wanted here.
    std::vector<std::size_t> order(entries.size());
    // Positions are sorted rather than the entries themselves, so that entries and folded names
    // can afterwards be put in the same order.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // The exact name decides only between names that fold alike: "abc", "ABC", "ab" become
        // "ab", "ABC", "abc", since "A" is a smaller byte than "a".
        if (const int c = folded[a].compare(folded[b]); c != 0) return c < 0;
        return entries[a].name < entries[b].name;
    });

    this->entries.reserve(entries.size());
    foldedNames.reserve(entries.size());
    // Each position occurs once in order, so each string is moved out once. From here on the
    // parameter holds only moved-from entries, and the code below must read the member through
    // this->.
    for (std::size_t from : order) {
        this->entries.push_back(std::move(entries[from]));
        foldedNames.push_back(std::move(folded[from]));
    }
    index.reserve(this->entries.size());
    for (std::size_t i = 0; i < this->entries.size(); ++i) {
        // Under caseFoldAscii "ABC" and "abc" share the key "abc", and the index keeps "ABC", the
        // earlier one. The index stores positions, so entries must not be reordered or removed
        // later.
        const std::string& key = caseRule == caseFoldAscii ? foldedNames[i] : this->entries[i].name;
        index.emplace(key, i);  // keeps the first of a key
    }
}

const ValueEntry* ValueSet::find(std::string_view value) const {
    // The folded temporary lives until the end of this whole statement, so the view of it is valid
    // during the search. The exact branch searches with the view itself and makes no string, which
    // the transparent hash and comparison allow.
    auto it = caseRule == caseFoldAscii ? index.find(std::string_view(foldAscii(value)))
                                        : index.find(value);
    // The pointer leads into entries and is good only while the set lives and that vector is
    // unchanged.
    return it == index.end() ? nullptr : &entries[it->second];
}

void ValueSet::addInertName(std::string name, std::string note) {
    // Folded whatever the set's case rule is, and inertNote folds its value likewise, so inert
    // names match in any ASCII case even in a caseExact set.
    inertNames.emplace_back(foldAscii(name), std::move(note));
}

const std::string* ValueSet::inertNote(std::string_view value) const {
    // Spares the folding for sets without inert names.
    if (inertNames.empty()) return nullptr;
    const std::string folded = foldAscii(value);
    for (const auto& [name, note] : inertNames) {
        if (name == folded) return &note;
    }
    return nullptr;
}

std::string spellText(const ValueSetSources& sources, std::uint32_t spellId) {
    if (!sources.things || !sources.strings) return std::string();
    const things::SpellRecord* record = sources.things->spellById(spellId);
    // A spell lacking a record or a title gives an empty text, just like one whose title label is
    // not found in the table.
    if (!record || record->title.empty()) return std::string();
    const std::optional<std::u16string_view> text = sources.strings->firstText(record->title);
    return text ? utf16ToUtf8(*text) : std::string();
}

ValueSets makeValueSets(const ValueSetSources& sources) {
    std::optional<ContentCatalog> catalog;
    if (sources.things) {
        catalog = buildContentCatalog(*sources.things);
        // The display names must be filled in before makeThingTypeSet reads them; a type left
        // without one is shown by its folder.
        fillDisplayNames(*catalog, *sources.things, sources.strings, sources.modifiers);
    }
    ValueSets sets;
    sets[ValueKind::Effect] = share(makeEffectSet());
    sets[ValueKind::Sound] = share(makeSoundSet(sources));
    sets[ValueKind::Spell] = share(ValueSet(ValueKind::Spell, caseExact, spellEntries(sources)));
    sets[ValueKind::TrapSpell] = share(makeTrapSpellSet(sources));
    sets[ValueKind::Enchantment] = share(makeEnchantmentSet(sources));
    // Without the catalogue the builder gets null and describes the bits by number alone.
    sets[ValueKind::Class] = share(makeClassSet(catalog ? &*catalog : nullptr));
    sets[ValueKind::Subclass] = share(makeSubclassSet());
    sets[ValueKind::DialogType] = share(makeDialogTypeSet());
    if (sources.things) {
        sets[ValueKind::ThingType] = share(makeThingTypeSet(*sources.things, *catalog));
        // Safe to drop because the sets hold their own copies of the folder and display name
        // strings.
        catalog.reset();  // not needed any more: its memory goes before the label sets are made
        sets[ValueKind::Portrait] = share(makePortraitSet(*sources.things));
    }
    if (sources.strings) {
        // Computed once and passed to both builders, so the labels are not searched for duplicates
        // twice.
        const std::vector<bool> firstOfName = firstOfFoldedNames(*sources.strings);
        sets[ValueKind::TextKey] = share(makeLabelSet(*sources.strings, firstOfName, ValueKind::TextKey));
        sets[ValueKind::JournalEntry] =
            share(makeLabelSet(*sources.strings, firstOfName, ValueKind::JournalEntry));
    }
    return sets;
}

std::string shortenDescription(std::string_view text, std::size_t limit) {
    const std::size_t lineEnd = text.find('\n');
    const bool moreLines = lineEnd != std::string_view::npos;
    std::string_view line = text.substr(0, lineEnd);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The carriage return is trimmed too, so a text with CRLF line ends leaves none behind.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.size() > limit) {
        std::size_t cut = limit;
        for (std::size_t steps = 0; steps < limit && cut > 0; ++steps) {
            // Looks at the first byte that would be dropped. A continuation byte (0x80 to 0xBF)
            // means the cut falls inside a character, so it moves back to that character's first
            // byte. With limit 90 and a two-byte character at 89 and 90, cut goes from 90 to 89
            // and the character is dropped whole. The read is in range because the line is longer
            // than limit.
            const auto byte = static_cast<unsigned char>(line[cut]);
            if (byte < 0x80 || byte > 0xBF) break;
            --cut;
        }
        std::string out(line.substr(0, cut));
        // The dots come on top of the limit, so the result can have limit + 3 bytes. A line cut
        // here gets no second mark for further lines.
        out += "...";
        return out;
    }
    std::string out(line);
    if (moreLines) out += " ...";
    return out;
}

} // namespace nox::script
