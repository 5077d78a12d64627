/*
 * Turns constant tables of effects, enchantments, subclasses and dialog types into ValueSets, and
 * gathers a range and file count per sound from a ThingDb. Each set builder reads its table
 * through the accessor above it, pairs every name with a description and hands the entries over in
 * table order. Descriptions are copied into strings while a set is built, so a finished set keeps
 * the texts that were current at that moment. The sound table is separate: it starts from
 * defaults, then applies the plain audio records, then the event records, and that order decides
 * which range wins.
 */
#include "formats/script/fixed_lists.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "formats/data/spell_sound_names.h"
#include "formats/data/thing_db.h"
#include "formats/data/thing_type.h"
#include "formats/script/text_catalog.h"

namespace nox::script {

namespace {

// One row of the effect table. The name keeps its full prefix here; effectMessages() strips it
// before anything else reads the row.
struct NetworkMessage {
    std::uint8_t id;
    std::string_view name;
    EffectShape shape;
};

// Short names for the shapes, so that the rows of the table below stay narrow enough to compare by
// eye.
constexpr EffectShape kNot = EffectShape::NotSent;
constexpr EffectShape kPoint = EffectShape::Point;
constexpr EffectShape kRay = EffectShape::Ray;
constexpr EffectShape kBurst = EffectShape::Burst;
constexpr EffectShape kQuake = EffectShape::Quake;

// The game's network messages 126-154, the effects. Generated from the game's message list.
constexpr std::array<NetworkMessage, 29> kEffectNetworkMessages = {{
    {126, "MSG_FX_SUMMON", kNot},
    {127, "MSG_FX_SUMMON_CANCEL", kNot},
    {128, "MSG_FX_SHIELD", kNot},
    {129, "MSG_FX_BLUE_SPARKS", kPoint},
    {130, "MSG_FX_YELLOW_SPARKS", kPoint},
    {131, "MSG_FX_CYAN_SPARKS", kPoint},
    {132, "MSG_FX_VIOLET_SPARKS", kPoint},
    {133, "MSG_FX_EXPLOSION", kPoint},
    {134, "MSG_FX_LESSER_EXPLOSION", kPoint},
    {135, "MSG_FX_COUNTERSPELL_EXPLOSION", kPoint},
    {136, "MSG_FX_THIN_EXPLOSION", kPoint},
    {137, "MSG_FX_TELEPORT", kPoint},
    {138, "MSG_FX_SMOKE_BLAST", kPoint},
    {139, "MSG_FX_DAMAGE_POOF", kPoint},
    {140, "MSG_FX_LIGHTNING", kRay},
    {141, "MSG_FX_ENERGY_BOLT", kNot},
    {142, "MSG_FX_CHAIN_LIGHTNING_BOLT", kNot},
    {143, "MSG_FX_DRAIN_MANA", kRay},
    {144, "MSG_FX_CHARM", kRay},
    {145, "MSG_FX_GREATER_HEAL", kRay},
    {146, "MSG_FX_MAGIC", kNot},
    {147, "MSG_FX_SPARK_EXPLOSION", kBurst},
    {148, "MSG_FX_DEATH_RAY", kRay},
    {149, "MSG_FX_SENTRY_RAY", kRay},
    {150, "MSG_FX_RICOCHET", kPoint},
    {151, "MSG_FX_JIGGLE", kQuake},
    {152, "MSG_FX_GREEN_BOLT", kNot},
    {153, "MSG_FX_GREEN_EXPLOSION", kNot},
    {154, "MSG_FX_WHITE_FLASH", kPoint},
}};

// Cut from the front of each message name, so "MSG_FX_JIGGLE" is offered to scripts as "JIGGLE".
constexpr std::string_view kEffectPrefix = "MSG_FX_";
// The original sends this one from coordinates left over from an earlier message.
constexpr std::uint8_t kLeftoverEffectId = 152;

// Indexed by enchantment number, so the position of a row is its meaning: index 27, the reflective
// shield, holds 67. A 0 means that no spell gives the enchantment. Rows left out would not stop
// the build, because an array fills missing elements with 0, and every row after the gap would
// silently belong to the wrong enchantment.
constexpr std::array<std::uint32_t, enchantmentCount> kEnchantmentSpells = {
    39,   // ENCHANT_INVISIBLE: SPELL_INVISIBILITY
    54,   // ENCHANT_MOONGLOW: SPELL_MOONGLOW
    3,    // ENCHANT_BLINDED: SPELL_BLIND
    12,   // ENCHANT_CONFUSED: SPELL_CONFUSE
    72,   // ENCHANT_SLOWED: SPELL_SLOW
    74,   // ENCHANT_HELD: SPELL_STUN
    0,    // ENCHANT_DETECTING
    0,    // ENCHANT_ETHEREAL
    70,   // ENCHANT_RUN: SPELL_RUN
    36,   // ENCHANT_HASTED: SPELL_HASTE
    131,  // ENCHANT_VILLAIN: SPELL_VILLAIN
    26,   // ENCHANT_AFRAID: SPELL_FEAR
    0,    // ENCHANT_BURNING
    130,  // ENCHANT_VAMPIRISM: SPELL_VAMPIRISM
    1,    // ENCHANT_ANCHORED: SPELL_ANCHOR
    42,   // ENCHANT_LIGHT: SPELL_LIGHT
    15,   // ENCHANT_DEATH: SPELL_DEATH
    62,   // ENCHANT_PROTECT_FROM_FIRE: SPELL_PROTECTION_FROM_FIRE
    64,   // ENCHANT_PROTECT_FROM_POISON: SPELL_PROTECTION_FROM_POISON
    63,   // ENCHANT_PROTECT_FROM_MAGIC: SPELL_PROTECTION_FROM_MAGIC
    61,   // ENCHANT_PROTECT_FROM_ELECTRICITY: SPELL_PROTECTION_FROM_ELECTRICITY
    37,   // ENCHANT_INFRAVISION: SPELL_INFRAVISION
    71,   // ENCHANT_SHOCK: SPELL_SHOCK
    40,   // ENCHANT_INVULNERABLE: SPELL_INVULNERABILITY
    127,  // ENCHANT_TELEKINESIS: SPELL_TELEKINESIS
    32,   // ENCHANT_FREEZE: SPELL_FREEZE
    51,   // ENCHANT_SHIELD: SPELL_SHIELD
    67,   // ENCHANT_REFLECTIVE_SHIELD: SPELL_OVAL_SHIELD
    9,    // ENCHANT_CHARMING: SPELL_CHARM
    55,   // ENCHANT_ANTI_MAGIC: SPELL_NULLIFY
    0,    // ENCHANT_CROWN
    0,    // ENCHANT_SNEAK
};

// The descriptions are plain constants that never pass through registerText, unlike the texts of
// the other three sets.
constexpr std::array<DialogType, 4> kDialogTypes = {{
    {"NORMAL", "Replay and Done buttons"},
    {"YESNO", "Yes and No buttons; GetAnswer gives the answer"},
    {"NEXT", "Replay and Next buttons"},
    {"YESNONEXT", "Yes, No and Next buttons; GetAnswer gives 0"},
}};

// A sound range in thing.bin counts in steps of 15 game units.
constexpr std::int32_t kRangeUnit = 15;

} // namespace

// Builds the list on the first call and returns the same vector from then on, so references to it
// stay valid. The names are views into the string literals of the table, which live as long as the
// program, so nothing is copied.
const std::vector<EffectMessage>& effectMessages() {
    static const std::vector<EffectMessage> list = [] {
        std::vector<EffectMessage> messages;
        for (const NetworkMessage& message : kEffectNetworkMessages) {
            // Guards the substr below, which would cut seven characters off any name, prefixed or
            // not.
            if (!message.name.starts_with(kEffectPrefix)) continue;
            messages.push_back({message.name.substr(kEffectPrefix.size()), message.id, message.shape});
        }
        return messages;
    }();
    return list;
}

// All four texts are registered on the first call, whatever shape is asked for. The current text
// is read again on each call instead of being stored, and the result is a view, which
// makeEffectSet copies into a string.
std::string_view effectShapeText(EffectShape shape) {
    static const TextEntry* const point =
        registerText("editor.script.args.effect_point", "point at (x1, y1)");
    static const TextEntry* const ray =
        registerText("editor.script.args.effect_ray", "ray from (x1, y1) to (x2, y2)");
    static const TextEntry* const burst =
        registerText("editor.script.args.effect_burst", "burst at (x1, y1); x2 its size");
    static const TextEntry* const quake = registerText(
        "editor.script.args.effect_quake", "screen shake round (x1, y1); x2 its strength");
    switch (shape) {
    case EffectShape::Point: return point->current;
    case EffectShape::Ray: return ray->current;
    case EffectShape::Burst: return burst->current;
    case EffectShape::Quake: return quake->current;
    case EffectShape::NotSent: break;
    }
    // Reached for NotSent and for a value outside the enum; both give an empty view.
    return {};
}

// The bounds check makes an index of 32 or more give 0, the same answer as an enchantment without
// a spell, so callers need not check first.
std::uint32_t enchantmentSpell(std::uint32_t index) {
    return index < enchantmentCount ? kEnchantmentSpells[index] : 0;
}

const std::array<SubclassGroup, 9>& subclassGroups() {
    // Words and lists are paired purely by position: the word "food" describes list 3. If the
    // order of things::subclassNameLists changes, these rows must change with it, as nothing here
    // compares the two.
    static const std::array<SubclassGroup, 9> groups = {{
        {"armour", things::subclassNameLists[0]},
        {"weapon", things::subclassNameLists[1]},
        {"monster", things::subclassNameLists[2]},
        {"food", things::subclassNameLists[3]},
        {"other", things::subclassNameLists[4]},
        {"book", things::subclassNameLists[5]},
        {"missile", things::subclassNameLists[6]},
        {"generator", things::subclassNameLists[7]},
        {"exit", things::subclassNameLists[8]},
    }};
    return groups;
}

const std::array<DialogType, 4>& dialogTypes() { return kDialogTypes; }

// Returns a full table, so a sound without records still has the defaults of SoundInfo: range 600
// and no files. Several records for one sound add up their files, while the last range that
// applies replaces the earlier ones.
std::array<SoundInfo, soundInfoCount> soundInfo(const things::ThingDb& db) {
    std::array<SoundInfo, soundInfoCount> info{};
    // Counts are summed in 64 bits and clamped: a crafted thing.bin may list more files than
    // an int32 holds across its records.
    auto addFiles = [](SoundInfo& sound, std::size_t files) {
        // Both operands are at most INT32_MAX, so the 64-bit sum can't overflow. With a count
        // already at INT32_MAX, 5 more files give a larger sum, which the next line brings back to
        // INT32_MAX.
        const std::int64_t sum = static_cast<std::int64_t>(sound.fileCount) +
                                 static_cast<std::int64_t>(std::min<std::size_t>(files, INT32_MAX));
        sound.fileCount = static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
    };
    for (const things::AudioRecord& record : db.audio) {
        const auto id = things::soundIdByName(record.name);
        if (!id) continue;
        // The id is used as an index without a check, so the ids from soundIdByName must stay
        // below soundInfoCount.
        SoundInfo& sound = info[*id];
        // A range of 40 becomes 600 game units, the same as the default. A range of 0 or less
        // leaves the value that is already there.
        if (record.range > 0) sound.range = record.range * kRangeUnit;
        addFiles(sound, record.files.size());
    }
    // Must run after the loop above, so that an event record's range overrides the one from an
    // audio record.
    for (const things::AudioEventRecord& record : db.audioEvents) {
        const auto id = things::soundIdByName(record.name);
        if (!id) continue;
        SoundInfo& sound = info[*id];
        // Tests whether the record has a range, not whether it is above 0: a stored 0 does set the
        // range to 0. File counts, in contrast, are added to those of the first loop.
        if (record.range) sound.range = *record.range * kRangeUnit;
        if (record.files) addFiles(sound, record.files->size());
    }
    return info;
}

// Splits the effects in two: the 21 that Effect sends become entries, and the other 8 become inert
// names that carry a note saying why they have no effect.
ValueSet makeEffectSet() {
    std::vector<ValueEntry> entries;
    for (const EffectMessage& message : effectMessages()) {
        if (message.shape == EffectShape::NotSent) continue;
        entries.push_back({std::string(message.name), std::string(effectShapeText(message.shape))});
    }
    ValueSet set(ValueKind::Effect, caseFoldAscii, std::move(entries));

    static const TextEntry* const leftover = registerText(
        "editor.script.args.effect_leftover",
        "the original sends it from leftover coordinates (OB-055); Orvane sends nothing");
    static const TextEntry* const notSent =
        registerText("editor.script.args.effect_not_sent",
                     "it is in the game's list of effects, but Effect doesn't send it");
    // The set has to exist before inert names can be added, hence a second pass over the same
    // list. Message 152 gets the leftover note and the other seven get the general one.
    for (const EffectMessage& message : effectMessages()) {
        if (message.shape != EffectShape::NotSent) continue;
        const TextEntry* note = message.id == kLeftoverEffectId ? leftover : notSent;
        set.addInertName(std::string(message.name), note->current);
    }
    return set;
}

// Entries are added in index order, so an entry's position equals its enchantment number.
ValueSet makeEnchantmentSet(const ValueSetSources& sources) {
    static const TextEntry* const from =
        registerText("editor.script.args.enchant_from", "from {spell}");
    static const TextEntry* const noSpell =
        registerText("editor.script.args.enchant_no_spell", "no spell gives it");
    std::vector<ValueEntry> entries;
    entries.reserve(enchantmentCount);
    for (std::uint32_t index = 0; index < enchantmentCount; ++index) {
        const std::uint32_t spell = enchantmentSpell(index);
        // The spell's string-table text when there is one, else its name.
        std::string description;
        // For example, index 6 has spell 0 and gets the "no spell" text, while index 0 has spell
        // 39 and gets "from" with that spell's text.
        if (spell == 0) {
            description = noSpell->current;
        } else {
            std::string text = spellText(sources, spell);
            if (text.empty()) text = things::spellName(spell);
            description = formatText(from->current, {{"spell", text}});
        }
        entries.push_back({std::string(enchantmentNames[index]), std::move(description)});
    }
    return ValueSet(ValueKind::Enchantment, caseExact, std::move(entries));
}

// Flattens the nine lists into one set in which each name occurs once, described by its group's
// word and its bit.
ValueSet makeSubclassSet() {
    static const TextEntry* const bitText =
        registerText("editor.script.args.subclass_bit", "{what} subclass, bit {bit}");
    std::vector<ValueEntry> entries;
    std::vector<std::string_view> taken;
    for (const SubclassGroup& group : subclassGroups()) {
        for (std::size_t bit = 0; bit < group.names.size(); ++bit) {
            const std::string_view name = group.names[bit];
            // A repeated name keeps the description of the first group that has it. The bit still
            // counts on over skipped names, so the names after them keep their true position.
            if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
            taken.push_back(name);
            entries.push_back({std::string(name),
                               formatText(bitText->current, {{"what", std::string(group.word)},
                                                             {"bit", std::to_string(bit)}})});
        }
    }
    return ValueSet(ValueKind::Subclass, caseExact, std::move(entries));
}

ValueSet makeDialogTypeSet() {
    std::vector<ValueEntry> entries;
    for (const DialogType& type : dialogTypes()) {
        entries.push_back({std::string(type.name), std::string(type.description)});
    }
    return ValueSet(ValueKind::DialogType, caseExact, std::move(entries));
}

} // namespace nox::script
