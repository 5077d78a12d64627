// File names as the systems the mod is played on take them: which names one folder can hold, and
// when two names are the same file there.
#pragma once

#include <string>
#include <string_view>

namespace nox {

// Whether name can be used as one file or folder name inside another folder, on Windows as on
// other systems: not empty, not "." or "..", no separator, drive colon or other character that
// Windows refuses in names (< > : " / \ | ? *), no control character, no trailing dot or blank,
// and no Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 and COM or LPT with a
// superscript 1, 2 or 3, CONIN$, CONOUT$, with or without an extension, in any case).
bool isPlainFileName(std::string_view name);

// The UTF-8 name with every letter whose case Windows ignores in file names put in upper case,
// each by Unicode's simple (one character to one) mapping, in the Basic Multilingual Plane only,
// and only where the upper case lowers back to the letter (the micro sign, final sigma, dotless
// i, long s and the title-case digraphs stay as they are), as Windows compares names: two names
// are one file there when their folded forms are equal.
// Nothing else is changed (no normalisation: a precomposed letter and its decomposed form stay
// two names); bytes that are not UTF-8 are kept as they are.
std::string foldFileName(std::string_view name);

// Whether the two UTF-8 names are one file on Windows (foldFileName of both equal).
bool sameFileName(std::string_view a, std::string_view b);

} // namespace nox
