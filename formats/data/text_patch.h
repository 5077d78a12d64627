// .patch texts of the four text data files: written in their data file's grammar, they set
// keys, remove keys (a key written with a leading '-') and add records. A patch is read into a
// TextTable in patch mode and applied to the data file's TextTable line by line; every edit
// changes the data file's text in place (a value inside its own bytes, a new line in the style of
// its neighbours, a removed line with its own line break), so the patched text is the same byte
// for byte wherever it is made.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "formats/data/text_table.h"

namespace nox::things {

struct TextPatchResult {
    std::vector<std::string> changes;   // the location of every key line set
    std::vector<std::string> added;     // every record added: modifier.bin "<section>/<name>", else the name
    std::vector<std::string> removed;   // the location of every key removed (the bare key)
    std::vector<std::string> problems;  // one text per patch line or record refused
};

// A patch text made into a document in patch mode: a leading UTF-8 byte-order mark is dropped
// and comments ("//" opening a line, '#' opening a word) are blanked to spaces, so no other
// byte moves. Throws FormatError only for a modifier.bin patch that breaks its grammar.
TextTable readTextPatch(TextKind kind, std::string text);

// Applies every record of the patch to the table in order. allowNew lets a modifier.bin patch
// add records with NEW <name> LIKE <record>. Never throws for bad input: refused lines become
// problems and the rest is applied.
TextPatchResult applyTextPatch(TextTable& table, const TextTable& patch, bool allowNew);
// What a modifier.bin patch means over a table that may already read, in part, as the patch
// says: applied as applyTextPatch applies it with new records allowed, but a removal that finds
// nothing to remove, or of a key no record of the family has, is passed over, and a set of a key
// no record of the family has writes it all the same. Every other refusal is a problem as there.
// passedOver, when given, gets each removal passed over (the patch's record and line indexes);
// setUnknown whether a set wrote a key no record of the family had.
TextPatchResult applyTextPatchLeniently(TextTable& table, const TextTable& patch,
                                        std::vector<std::pair<size_t, size_t>>* passedOver = nullptr,
                                        bool* setUnknown = nullptr);

// Where a modifier.bin patch's reading, as the game's reader reads its lines, is left open at the
// text's end: the section still open and the line that opened it, the record still open in it
// (empty when none) and its line, and the first line of the statement that took in an END line
// of this section's (or is still pending at the end; 0 when none). Nothing when the reading ends
// between sections, and nothing for a text the reader refuses for a line between sections that
// names no section. The text is prepared as readTextPatch prepares it (mark and comments).
struct OpenModifierPatch {
    std::string section;
    size_t sectionLine = 0;
    std::string record;
    size_t recordLine = 0;
    size_t statementLine = 0;
    // That statement's last line that isn't empty before the END it took in (or before the
    // text's end): the line whose ';' is missing.
    size_t unendedLine = 0;
};
std::optional<OpenModifierPatch> openModifierPatch(std::string text);

// The form in which a value is written into a data file; nothing when the game could not read
// it back (monster.bin and soundset.bin: two words, or nothing at all).
std::optional<std::string> normalizeTextValue(TextKind kind, std::string_view value);

// Adds a modifier.bin record made like another (the patch record's `like`) at the end of its
// section; its index, or nothing with one problem added.
std::optional<size_t> addLikeRecord(TextTable& table, const TextTable::Record& patchRecord, bool allowNew,
                                    std::vector<std::string>& problems);

// A patch line's location: "<record>." (left out for an unnamed record), "SOLO "/"ARENA " for a
// variant line, then the key as written.
std::string textLocation(const TextTable::Record& patchRecord, const TextTable::Entry& entry);
// "<kind> takes no key <key> there (refused: ...)".
std::string noKeyText(TextKind kind, std::string_view key);

} // namespace nox::things
