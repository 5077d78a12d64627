// The known names of the game's builtin string arguments, one set per kind of argument.
//
// Many builtins take a string that names one of the game's things (a sound, an effect, a spell,
// a class...). The game resolves the string only at run time and does nothing, or the wrong
// thing, with an unknown name, so the compiler warns about a name that is in none of the known
// names of its kind (string_args.h checks one argument).
//
// makeValueSets builds every set at once: the sets whose names are fixed in the program always,
// the sets that need the game's data files only when those are given. An empty slot of
// ValueSets means that arguments of that kind are not checked; the map's own names (kinds 12 to
// 16) never get a set.
//
// Names compare byte for byte or, under case rule 1, after folding the ASCII letters A-Z only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nox {
class StringTable;
}
namespace nox::things {
struct ThingDb;
struct ModifierDb;
}

namespace nox::script {

// The kind of a builtin string argument; its number is the slot of its set in ValueSets.
// The numbers are frozen: the argument table and the set order depend on them.
enum class ValueKind : std::uint8_t {
    Effect = 0,
    Sound = 1,
    ThingType = 2,
    Spell = 3,
    TrapSpell = 4,  // a spell or "NULL"
    Enchantment = 5,
    Class = 6,
    Subclass = 7,
    DialogType = 8,
    TextKey = 9,
    JournalEntry = 10,  // a string-table label without its "Journal:" prefix
    Portrait = 11,
    Object = 12,  // 12 to 16: the map's own names; no builder
    Waypoint = 13,
    ObjectGroup = 14,
    WaypointGroup = 15,
    WallGroup = 16,
};
inline constexpr std::size_t valueKindCount = 17;

// Case rules of a set.
inline constexpr std::uint8_t caseExact = 0;
inline constexpr std::uint8_t caseFoldAscii = 1;

// The catalogue text ("effect", "sound", "thing type"...) that messages put in for {kind};
// empty for a number outside the enumeration.
std::string_view valueSetName(ValueKind kind);

// The name folded to ASCII lower case; every other byte is kept.
std::string foldAscii(std::string_view name);

struct ValueEntry {
    std::string name;         // as the game spells it
    std::string description;  // one line for display beside the name; may be empty
};

class ValueSet {
public:
    // Orders the entries stably by folded name, then by exact name (bytes compared unsigned,
    // a prefix first), and indexes each entry's lookup key; of entries with the same key the
    // first in that order is the one found.
    ValueSet(ValueKind kind, std::uint8_t caseRule, std::vector<ValueEntry> entries);

    ValueKind kind;
    std::uint8_t caseRule;
    std::vector<ValueEntry> entries;        // in the set's order
    std::vector<std::string> foldedNames;   // foldAscii of each entry's name, same order
    // Lookup key (the name under caseExact, its folded form under caseFoldAscii) to position.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index;
    // Names the game knows for this kind but on which the builtin does nothing: (folded name,
    // the reason shown in the message), in the order added.
    std::vector<std::pair<std::string, std::string>> inertNames;

    // The entry that value names, or null.
    const ValueEntry* find(std::string_view value) const;

    // Only while the set is being built.
    void addInertName(std::string name, std::string note);
    // The note of the first inert name equal to the folded value, or null.
    const std::string* inertNote(std::string_view value) const;

    // Up to maximum names of the set closest to value, best first (string_args.cpp).
    std::vector<std::string> suggestNames(std::string_view value, std::size_t maximum) const;
};

// One read-only set per kind; a null slot means that kind is not checked. Cheap to copy.
struct ValueSets {
    std::array<std::shared_ptr<const ValueSet>, valueKindCount> sets;

    const std::shared_ptr<const ValueSet>& operator[](ValueKind kind) const {
        return sets[static_cast<std::size_t>(kind)];
    }
    std::shared_ptr<const ValueSet>& operator[](ValueKind kind) {
        return sets[static_cast<std::size_t>(kind)];
    }
};

// What makeValueSets reads besides the program's own tables; borrowed for the call, each may
// be null.
struct ValueSetSources {
    const things::ThingDb* things = nullptr;        // thing.bin
    const StringTable* strings = nullptr;           // the CSF string table
    const things::ModifierDb* modifiers = nullptr;  // modifier.bin
};

// Builds every set the sources allow, in a fixed order: effects, sounds, spells, trap spells,
// enchantments, classes, subclasses, dialog types, then, with thing.bin, thing types and
// portraits, and with a string table, text keys and journal entries. With thing.bin the sounds
// are described by their range, the class bits by their type counts over the content
// catalogue and each thing type by its display name or folder (content_catalog.h); with both
// thing.bin and a string table, spells and enchantments by the spells' texts.
ValueSets makeValueSets(const ValueSetSources& sources);

// The string-table text of a spell (the first text of its spell record's title label), as
// UTF-8; empty unless thing.bin and a string table are given and both have it.
std::string spellText(const ValueSetSources& sources, std::uint32_t spellId);

// The first line of text for a description: trimmed, cut to at most limit bytes on a UTF-8
// boundary with "..." appended, or followed by " ..." when more lines were dropped.
std::string shortenDescription(std::string_view text, std::size_t limit = 90);

} // namespace nox::script
