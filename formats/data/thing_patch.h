// The thing.patch text: blocks that change object types of thing.bin, or add new types made
// like existing ones, without rewriting the file.
//
//   # comment                 // comment      (whole lines, after trimming)
//   Ghost                     a block that changes the type Ghost
//       SPEED = 5             sets every SPEED line (or appends one)
//       -MENUICON             a removal
//   END
//   NEW Ghost_2 LIKE Ghost    a block that adds a type, a copy of Ghost
//       HEALTH = 30 # hardier a trailing comment begins at a '#' after a space or tab
//   END
//
// The reader only cuts the text into blocks and lines; whether a name, key or value may be
// used is decided when the patch is applied (thing_patch_apply.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nox::things {

struct ThingPatchLine {
    std::string key;    // blanks around it removed; never empty in parsed output
    std::string value;  // the text after the first '=', trimmed; empty without one
    bool hasEquals = false;
    bool remove = false;  // the line began with '-'

    bool operator==(const ThingPatchLine&) const = default;
};

struct ThingPatchEntry {
    std::string name;  // the type changed, or the new type's name
    std::vector<ThingPatchLine> lines;
    std::string like;  // not empty: a new type made like this one

    bool operator==(const ThingPatchEntry&) const = default;
};

// Reads the text in one pass. Problems ("thing.patch line N: ...") are appended to *problems
// when it is not null; the reader never stops early and the entries come back all the same.
std::vector<ThingPatchEntry> parseThingPatch(std::string_view text, std::vector<std::string>* problems);

// The text of the entries after the header (the caller's own lines, copied as they are); the
// empty text, header included, when there are no entries. LF line ends, no byte-order mark.
// An entry that the reader would take back as something else without a problem (a line break
// anywhere, a name or key starting with '#' or "//", a key starting with '-' or holding
// '=', a value holding a blank before '#') is refused with std::invalid_argument naming it.
std::string writeThingPatch(const std::vector<ThingPatchEntry>& entries, std::string_view header);

// The words of text, separated by runs of spaces and tabs; no empty words.
std::vector<std::string_view> splitWords(std::string_view text);

} // namespace nox::things
