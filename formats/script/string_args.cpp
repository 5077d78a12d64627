/*
 * Checks a string literal passed to a builtin against the names the game knows and words the
 * warning for a miss. checkStringArgument asks argumentKind what the argument names, looks the
 * value up in that kind's set and, if it is absent, joins a problem text with close names from
 * ValueSet::suggestNames. The suggestions are ranked by editDistanceWithin, which gives up as soon
 * as a name is too far off. The lookup map and the message entries are function-local statics,
 * built on first use; the wording is read through `current` each time a message is made.
 */
#include "formats/script/string_args.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "formats/bytes/text.h"
#include "formats/script/builtins.h"
#include "formats/script/text_catalog.h"

namespace nox::script {

namespace {

// A builtin with several checked arguments has one row for each: TellStory has a Sound at position
// 0 and a TextKey at 1.
struct ArgumentRow {
    std::string_view builtin;
    std::uint64_t position;
    ValueKind kind;
};

// Which builtin argument names what. Generated from the builtin argument table.
constexpr std::array<ArgumentRow, 37> kArgumentKinds = {{
    {"AudioEvent", 0, ValueKind::Sound},
    {"Print", 0, ValueKind::TextKey},
    {"PrintToAll", 0, ValueKind::TextKey},
    {"Chat", 1, ValueKind::TextKey},
    {"CreateObject", 0, ValueKind::ThingType},
    {"AwardSpell", 1, ValueKind::Spell},
    {"GroupAwardSpell", 1, ValueKind::Spell},
    {"Enchant", 1, ValueKind::Enchantment},
    {"GroupEnchant", 1, ValueKind::Enchantment},
    {"Object", 0, ValueKind::Object},
    {"HasClass", 1, ValueKind::Class},
    {"HasEnchant", 1, ValueKind::Enchantment},
    {"EnchantOff", 1, ValueKind::Enchantment},
    {"Unused5e", 0, ValueKind::TextKey},
    {"Effect", 0, ValueKind::Effect},
    {"Waypoint", 0, ValueKind::Waypoint},
    {"WaypointGroup", 0, ValueKind::WaypointGroup},
    {"ObjectGroup", 0, ValueKind::ObjectGroup},
    {"WallGroup", 0, ValueKind::WallGroup},
    {"ChatTimerSeconds", 1, ValueKind::TextKey},
    {"ChatTimer", 1, ValueKind::TextKey},
    {"SetDialog", 1, ValueKind::DialogType},
    {"StoryPic", 1, ValueKind::Portrait},
    {"TellStory", 0, ValueKind::Sound},
    {"TellStory", 1, ValueKind::TextKey},
    {"CastSpellObjectObject", 0, ValueKind::Spell},
    {"CastSpellObjectLocation", 0, ValueKind::Spell},
    {"CastSpellLocationObject", 0, ValueKind::Spell},
    {"CastSpellLocationLocation", 0, ValueKind::Spell},
    {"JournalEntry", 1, ValueKind::JournalEntry},
    {"JournalDelete", 1, ValueKind::JournalEntry},
    {"JournalEdit", 1, ValueKind::JournalEntry},
    {"HasSubclass", 1, ValueKind::Subclass},
    {"TrapSpells", 1, ValueKind::TrapSpell},
    {"TrapSpells", 2, ValueKind::TrapSpell},
    {"TrapSpells", 3, ValueKind::TrapSpell},
    {"SetShopkeeperText", 1, ValueKind::TextKey},
}};

using ArgumentKey = std::pair<std::uint32_t, std::uint64_t>;

// Resolves the table's builtin names to numbers once, on the first call. A row whose name
// findBuiltin doesn't know is left out without an error, so its argument goes unchecked: spell new
// rows exactly as the builtin is named.
const std::map<ArgumentKey, ValueKind>& argumentKindMap() {
    static const std::map<ArgumentKey, ValueKind> map = [] {
        std::map<ArgumentKey, ValueKind> kinds;
        for (const ArgumentRow& row : kArgumentKinds) {
            if (const auto number = findBuiltin(row.builtin)) {
                kinds[{*number, row.position}] = row.kind;
            }
        }
        return kinds;
    }();
    return map;
}

// What the game does with an unknown name, by kind.
const TextEntry* problemText(ValueKind kind) {
    // The kind itself is the index, so the texts must stand in the order of ValueKind's
    // enumerators. A new kind needs its text at the matching place; a missing one at the end would
    // leave a null pointer that checkStringArgument dereferences.
    static const std::array<const TextEntry*, valueKindCount> texts = {
        registerText("editor.script.args.problem_effect",
                     "no effect is named {name}, so nothing shows"),
        registerText("editor.script.args.problem_sound",
                     "no sound is named {name}, so nothing plays"),
        registerText("editor.script.args.problem_thing",
                     "no thing type is named {name} (case counts), so nothing is made"),
        registerText("editor.script.args.problem_spell",
                     "no spell is named {name} (case counts), so nothing happens"),
        registerText("editor.script.args.problem_trap_spell",
                     "no spell is named {name} (case counts): the slot stays empty"),
        registerText("editor.script.args.problem_enchant",
                     "no enchantment is named {name} (case counts), so nothing happens"),
        registerText("editor.script.args.problem_class",
                     "no class is named {name} (case counts): HasClass then returns nothing at "
                     "all (an original bug)"),
        registerText("editor.script.args.problem_subclass",
                     "no subclass is named {name} (case counts): HasSubclass then returns "
                     "nothing at all (an original bug)"),
        registerText("editor.script.args.problem_dialog",
                     "no dialog type is named {name} (case counts): it counts as NORMAL"),
        registerText("editor.script.args.problem_text",
                     "the string table (nox.csf) has no text named {name}: the game shows "
                     "MISSING:'{name}' instead"),
        registerText("editor.script.args.problem_journal",
                     "the string table (nox.csf) has no journal text Journal:{name}: the entry "
                     "shows as missing text"),
        registerText("editor.script.args.problem_portrait",
                     "no portrait image is named {name} (case counts): the dialog shows no "
                     "picture"),
        registerText("editor.script.args.problem_object", "no object on the map is named {name}"),
        registerText("editor.script.args.problem_waypoint",
                     "no waypoint on the map is named {name}"),
        registerText("editor.script.args.problem_object_group",
                     "no object group on the map is named {name}"),
        registerText("editor.script.args.problem_waypoint_group",
                     "no waypoint group on the map is named {name}"),
        registerText("editor.script.args.problem_wall_group",
                     "no wall group on the map is named {name}"),
    };
    return texts[static_cast<std::size_t>(kind)];
}

// "a", "a or b", "a, b or c".
std::string joinAlternatives(const std::vector<std::string>& names) {
    // The static keeps the entry, not its wording, so each call reads the current text.
    static const TextEntry* const listOr = registerText("editor.script.args.list_or", " or ");
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With three names, i = 1 puts ", " before the second and i = 2 puts " or " before the
        // last. The view lets both arms share a type without copying a string.
        if (i > 0) list += i + 1 == names.size() ? std::string_view(listOr->current) : ", ";
        list += names[i];
    }
    return list;
}

} // namespace

std::optional<ValueKind> argumentKind(std::uint32_t builtin, std::uint64_t position) {
    const auto& map = argumentKindMap();
    const auto it = map.find({builtin, position});
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// The early returns mean "accepted" and run before any text is built. The parameter is called
// builtinNumber here because the name builtin would hide the function that supplies the builtin's
// name below.
std::optional<std::string> checkStringArgument(const ValueSets& sets, std::uint32_t builtinNumber,
                                               std::uint64_t position, std::string_view value) {
    const std::optional<ValueKind> kind = argumentKind(builtinNumber, position);
    if (!kind) return std::nullopt;
    const std::shared_ptr<const ValueSet>& set = sets[*kind];
    // Without known names there is nothing to compare with; going on would report every value as
    // unknown.
    if (!set || set->entries.empty()) return std::nullopt;
    if (set->find(value)) return std::nullopt;

    std::string message(builtin(builtinNumber).name);
    message += "(\"";
    message += value;
    message += "\"): ";

    // Handled apart because the general texts would show a blank name, and because suggestNames
    // would work with length 0 and tolerance 1 and so offer any one-byte name.
    if (value.empty()) {
        static const TextEntry* const emptyName =
            registerText("editor.script.args.empty_name", "an empty {kind} name matches nothing");
        message += formatText(emptyName->current, {{"kind", std::string(valueSetName(*kind))}});
        return message;
    }

    // A note gives the reason why this name does nothing. Only Effect has a wording that includes
    // the reason; the other kinds use their usual problem text.
    const std::string* inert = set->inertNote(value);
    if (inert && *kind == ValueKind::Effect) {
        static const TextEntry* const effectInert =
            registerText("editor.script.args.problem_effect_inert",
                         "Effect doesn't send {name}, so nothing shows ({why})");
        message += formatText(effectInert->current, {{"name", std::string(value)}, {"why", *inert}});
    } else {
        message += formatText(problemText(*kind)->current, {{"name", std::string(value)}});
    }
    // A name with a note was recognised, so it isn't treated as a misspelling and gets no
    // suggestions.
    if (inert) return message;

    const std::vector<std::string> suggestions = set->suggestNames(value, 3);
    if (!suggestions.empty()) {
        static const TextEntry* const didYouMean =
            registerText("editor.script.args.did_you_mean", "; did you mean {list}?");
        message += formatText(didYouMean->current, {{"list", joinAlternatives(suggestions)}});
    }
    return message;
}

// The distance can't exceed the longer length: substitute the bytes of the shorter text and insert
// the rest. With that limit the "over" result never occurs and the band covers the whole table.
std::uint64_t editDistance(std::string_view a, std::string_view b) {
    return editDistanceWithin(a, b, std::max(a.size(), b.size()));
}

// Row i holds the distances from the first i bytes of a to each prefix of b. Three rows are
// enough, since a swap looks back two. The limit must be small enough that limit + 1 and i + limit
// don't wrap.
std::uint64_t editDistanceWithin(std::string_view a, std::string_view b, std::uint64_t limit) {
    const std::uint64_t over = limit + 1;
    const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    // Only insertions and deletions change the length, by one each, so the gap is a lower bound:
    // lengths 3 and 6 with limit 2 return 3 at once.
    if (gap > limit) return over;
    // The suggestion search calls this for every name of a set: short names use rows on the
    // stack instead of three allocations each.
    constexpr std::size_t stackWidth = 64;
    // One column for each prefix of b, the empty one included, so a b of up to 63 bytes stays on
    // the stack. The length of a doesn't matter here.
    const std::size_t width = b.size() + 1;
    // Left uninitialised. The full first row, column 0 and the cells written on both sides of the
    // band ensure that only written cells are read.
    std::array<std::uint64_t, 3 * stackWidth> stackRows;
    std::vector<std::uint64_t> heapRows;
    std::uint64_t* rows = stackRows.data();
    if (width > stackWidth) {
        heapRows.resize(3 * width);
        rows = heapRows.data();
    }
    std::uint64_t* beforePrevious = rows;
    std::uint64_t* previous = rows + width;
    std::uint64_t* current = rows + 2 * width;

    // Only cells within limit of the diagonal can hold a distance up to limit; the cells next
    // to that band read as over, and a value above limit is kept as over.
    const auto clamp = [over](std::uint64_t v) { return v < over ? v : over; };
    for (std::size_t j = 0; j < width; ++j) previous[j] = clamp(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // With limit 2, row 5 covers columns 3 to 7, cut at the end of b.
        const std::size_t low = i > limit ? static_cast<std::size_t>(i - limit) : 1;
        const std::size_t high = static_cast<std::size_t>(std::min<std::uint64_t>(b.size(), i + limit));
        current[0] = clamp(i);
        // The first cell of the band reads this one as its left neighbour; without the write it
        // would see a value left from an older row, or none at all.
        if (low > 1) current[low - 1] = over;
        std::uint64_t rowBest = low == 1 ? current[0] : over;
        const char ai = asciiLower(a[i - 1]);
        for (std::size_t j = low; j <= high; ++j) {
            const char bj = asciiLower(b[j - 1]);
            // Dropping a byte of a comes from the row above, adding a byte of b from the cell to
            // the left; the next line takes the diagonal, free when the bytes match.
            std::uint64_t best = std::min(previous[j], current[j - 1]) + 1;
            best = std::min(best, previous[j - 1] + (ai == bj ? 0 : 1));
            // The last two bytes are crossed, so "ab" to "ba" costs 1 instead of two
            // substitutions. The i > 1 test also keeps beforePrevious from being read before it
            // holds a row.
            if (i > 1 && j > 1 && ai == asciiLower(b[j - 2]) && asciiLower(a[i - 2]) == bj) {
                best = std::min(best, beforePrevious[j - 2] + 1);
            }
            current[j] = clamp(best);
            rowBest = std::min(rowBest, current[j]);
        }
        // The next row reaches one column further and reads this cell as the one above it.
        if (high < b.size()) current[high + 1] = over;
        // A row above limit throughout cannot lead to a distance within it: a swap two rows
        // back costs no less than the diagonal step of this row.
        if (rowBest > limit) return over;
        // The rows rotate by pointer, and the oldest becomes the buffer for the next row.
        std::uint64_t* const oldest = beforePrevious;
        beforePrevious = previous;
        previous = current;
        current = oldest;
    }
    // The rotation has left the last finished row in previous. If a is empty the loop never ran,
    // and row 0 gives the length of b.
    return previous[b.size()];
}

// foldedNames and entries run in parallel: the comparison uses the folded name, the result the
// spelling in entries at the same position.
std::vector<std::string> ValueSet::suggestNames(std::string_view value, std::size_t maximum) const {
    const std::string folded = foldAscii(value);
    const std::size_t length = folded.size();
    // Up to 3 bytes allow 1 edit, 4 to 7 allow 2, and 8 or more allow 3, so short values don't
    // match unrelated names.
    const std::size_t tolerance = std::min<std::size_t>(length / 4 + 1, 3);

    struct Scored {
        std::uint64_t score;
        std::size_t position;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < foldedNames.size(); ++i) {
        const std::string& name = foldedNames[i];
        const std::size_t size = name.size();
        const std::size_t lengthGap = size > length ? size - length : length - size;
        // Differs at most in ASCII case, so it scores 0 and ranks first.
        if (name == folded) {
            scored.push_back({0, i});
            continue;
        }
        if (lengthGap <= tolerance) {
            const std::uint64_t distance = editDistanceWithin(name, folded, tolerance);
            if (distance <= tolerance) {
                scored.push_back({distance, i});
                continue;
            }
        }
        // Catches cut-off or extended names too far apart for the edit distance: "FIRE" and
        // "FIREBALL" differ by 4 with a tolerance of 2. They get the worst admitted score, and the
        // minimum of 3 bytes stops a tiny prefix from matching much of the set.
        if ((length >= 3 && std::string_view(name).starts_with(folded)) ||
            (size >= 3 && size <= length && std::string_view(folded).starts_with(name))) {
            scored.push_back({tolerance, i});
        }
    }
    // Stable, so names with equal scores keep the order of the set.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& x, const Scored& y) { return x.score < y.score; });

    std::vector<std::string> names;
    for (const Scored& candidate : scored) {
        // Drops names more than one step worse than the best: after a 0, a score of 2 ends the
        // list. Stopping here is right only because the scores are sorted.
        if (names.size() >= maximum || candidate.score > scored.front().score + 1) break;
        const std::string& name = entries[candidate.position].name;
        // Entries may repeat a name; a repeat is skipped and doesn't use up a place.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

} // namespace nox::script
