// strings.patch: a content pack's edits to the game's string table, applied to a CsfFile.
//
// The text is UTF-8 (a leading byte-order mark is skipped), one edit a line; blank lines and
// lines starting with '#' are skipped, and every line is trimmed of ASCII white space:
//   LABEL = text          sets LABEL's texts to this one text (a second set of the same label
//                         in one patch appends instead)
//   LABEL+ = text         appends a text
//   LABEL.speech = name   names the speech file of LABEL's first text
//   -LABEL                removes LABEL (a line that starts with '-' and has no '=')
// One blank after the '=' is dropped. In the text, \\ \n \r \t are a backslash, LF, CR and TAB;
// any other backslash stays as written.
//
// Neither the parser nor the applier throws for bad input: they collect problem texts and skip
// the line. Whether a patch with problems is used is the caller's decision.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/csf_file.h"

namespace nox {

struct StringsPatchLine {
    enum Kind : uint8_t { Set = 0, Append = 1, Speech = 2, Remove = 3 };

    std::string label;  // as written
    uint8_t kind = Set;
    std::u16string text;  // empty for a removal
};

struct StringsPatchResult {
    std::vector<std::string> changed;
    std::vector<std::string> added;
    std::vector<std::string> problems;
};

// problems may be null: bad lines are then skipped silently.
std::vector<StringsPatchLine> parseStringsPatch(std::span<const uint8_t> text, std::vector<std::string>* problems);

std::u16string unescapePatchText(std::string_view text);

// Applies the lines in order, changing the file in place; a refused line changes nothing and
// never stops the lines after it.
StringsPatchResult applyStringsPatch(CsfFile& file, const std::vector<StringsPatchLine>& lines);

// The printf conversions of a text, in order: '%', its flag, width, precision and length
// characters, and its conversion character; "%%" is none.
std::vector<std::string> printfConversions(std::u16string_view text);

// Empty when the text may stand for the label, else the problem: a text keeps the conversions of
// the stock label's first text in order, a new or plain text has none, and %n is never allowed.
std::string checkConversions(std::string_view label, std::u16string_view text, const CsfLabel* stock);

} // namespace nox
