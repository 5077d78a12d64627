// The mod's data patches: thing.patch (changed object types, key by key) and modifier.patch
// (changed or new modifier.bin entries, statement by statement), made from a comparison's
// records; every difference a patch can't state exactly goes into notCarried with its reason.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/data/thing_db.h"
#include "tools/vardun_conv/datadiff/data_diff.h"
#include "tools/vardun_conv/datadiff/section_diff.h"

namespace vd {

// What one not-carried text is about, so that the patch checks let it explain that and nothing
// else: the whole record, some of its keys (every spelling the text is about), or its number (a
// moved type's or entry's place, an entry's id).
struct NotCarriedScope {
    enum class Kind : std::uint8_t { record, keys, number };
    std::string label; // the record's: file, section and key joined by blanks
    Kind kind = Kind::record;
    std::vector<std::string> keys;

    bool operator==(const NotCarriedScope&) const = default;
};

// What the text-patch applier takes over the game's modifier.bin, asked of the applier's own
// reading of the game's text once and kept without it: whether a patch may set a key in a
// section (a key some entry of the section's family has), and which keys an entry writes over
// more than one line (the applier reads such a key with its line breaks, the game's reader with
// a blank between its lines: a patch's line never addresses it).
class ApplierKeys {
public:
    ApplierKeys() = default; // no game text: no key may be set
    // The text is read in place and given back as it was; a text the applier can't read has no
    // keys.
    explicit ApplierKeys(std::string& gameText);
    // Whether a patch may set the key in the section.
    bool known(std::string_view section, std::string_view key) const;
    // Whether the game's first entry of that name in that section writes a line of the key (as
    // the game's reader has it, any letter case) over more than one line.
    bool spansLines(std::string_view section, std::string_view name, std::string_view key) const;

private:
    std::array<std::set<std::string, std::less<>>, 3> knownKeys;                  // by family
    std::map<std::pair<std::string, std::string>, std::set<std::string>> spanning; // section, name: upper keys
};

// Both modifier.bin texts as the patch maker reads them: each text's entries, read once, and the
// applier's keys over the game's text.
struct ModifierSides {
    std::vector<ModifierEntry> game;
    std::vector<ModifierEntry> release;
    ApplierKeys applierKeys;
};
// Reads them so that the applier's reading of the game's text (over the text itself, which it
// gives back) is held before either text's entries. An empty text has no entries.
ModifierSides readModifierSides(std::string& gameText, std::string_view releaseText);

// What makeDataPatches made besides the DataDiff's fields.
struct MadePatches {
    // The scope of each text added to notCarried, in the same order.
    std::vector<NotCarriedScope> scopes;
    // modifierPatch's entries, each with its statements, in the order made (the patch puts them
    // in the order of sectionOrder, the sections in the order they first stand among the
    // release's entries).
    std::vector<ModifierEntry> modifierKept;
    std::vector<std::string> sectionOrder;
};

// Reads diff.records; writes thingPatch, modifierPatch, both counts and notCarried. A database or
// text that wasn't read is passed empty. Raises nothing of its own.
MadePatches makeDataPatches(DataDiff& diff, const nox::things::ThingDb& game, const nox::things::ThingDb& release,
                            const ModifierSides& modifier);
// The same over the two deciphered texts (read by readModifierSides).
MadePatches makeDataPatches(DataDiff& diff, const nox::things::ThingDb& game, const nox::things::ThingDb& release,
                            std::string_view gameModifierText, std::string_view releaseModifierText);

// Why a rules text isn't joined: "the rules' modifiers.patch can't be joined to the comparison's
// modifier.patch: " and the reason, zero bytes escaped.
std::string joinRefusal(std::string_view why);

// The modifier patch with the rules' own modifiers.patch text joined to it: a patch that means the
// release's data with the rules' text applied over it, made from that meaning. The game's text
// with the comparison's patch applied (the release's data as far as a patch carries it) takes the
// rules' text by the lenient applier (a removal of what is gone already, or a set of a key the
// release took from the family, means what it says); the patch then holds, from the game's
// entries, a NEW record for each the rules make (made like the game's entry the chain of LIKE
// records begins at, before anything else), the statements to each entry the rules name (in the
// place of the comparison's own for it), the comparison's own statements for every other entry,
// and last the keys whose lines must stand elsewhere for the game's reader to read them as meant
// (each removed and set again at the entry's end). Where the comparison's own statements can't
// give an entry the rules make or name (lines of one key a set can't give their number, of
// different values, in two letter cases, a line that must stand after another of its field), its
// keys are written again: set in place, or removed whole and set at the entry's end in the order
// the game reads them. It is proved over the game's text (which the join takes): applied, it
// reads field by field as the meaning. A rules text is refused, and the patch stands alone, when
// its reading doesn't end between sections (see rulesTextLeftOpen), when the patch reader refuses
// it, when it doesn't apply over the patched game text, and when the meaning can't be stated or
// proved: the refusal names why, and where the meaning of an entry can't be stated, the entry and
// the key as the rules' text writes them. An empty patch gives the rules' text as it stands.
struct JoinedModifierPatch {
    std::string text;     // the patch to write
    std::string refusal;  // why the rules' text was refused (an error of the rules); empty where it joined
};
JoinedModifierPatch withRulesModifierPatch(const ApplierKeys& applierKeys, std::string gameText, std::string_view patch,
                                           const MadePatches& made, std::string_view rulesText);
// The same with the game's text read by gameText wherever the join needs it (twice at most), so
// that the caller need not hold it.
JoinedModifierPatch withRulesModifierPatch(const ApplierKeys& applierKeys, const std::function<std::string()>& gameText,
                                           std::string_view patch, const MadePatches& made, std::string_view rulesText);

// Why the rules' modifiers.patch text can't be joined to a patch: read as the game's reader reads
// it, it leaves a section or a record open at its end, so that whatever follows would be read
// into it ("the rules' modifiers.patch leaves the section S open (a ';' missing before line N?)").
// Empty when it ends between sections.
std::string rulesTextLeftOpen(std::string_view rulesText);

// The blocks of a modifier patch: one per run of entries of one section, in order; each entry
// its name, its statements and END.
std::string modifierBlocks(std::span<const ModifierEntry> entries);

// The first line of each patch, ended by LF.
inline constexpr std::string_view kThingPatchHeader =
    "# The release's own thing.bin over the game's: the object types it changes, each key that differs (made by\n"
    "# tools/vardun_conv from the release's file against the game folder's; don't edit).\n";
inline constexpr std::string_view kModifierPatchHeader =
    "# The release's own modifier.bin over the game's: the entries it changes or adds, each statement that differs\n"
    "# (made by tools/vardun_conv from the release's file against the game folder's; don't edit).\n";

} // namespace vd
