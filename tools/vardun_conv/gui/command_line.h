// The window program's plain-data parts that need no window: its command line, its settings
// file and the trimming of a folder field's text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::gui {

// The three folder fields, in their order on the window.
enum Field { kGameField = 0, kMapsField = 1, kOutField = 2 };

// What the window program's own words ask for.
struct GuiCommandLine {
    std::optional<bool> korean;     // --lang: true only for exactly "ko"
    bool screenshotMode = false;    // --screenshot or --gui-selftest
    bool selfTest = false;          // --gui-selftest
    std::string screenshotPath;     // UTF-8
    // Each non-empty value of --fill or --gui-selftest, by field; the last one given wins.
    std::array<std::optional<std::string>, 3> fill;
    std::vector<std::string> passThrough; // --rules, --mod, --stock-maps pairs, as typed
};

// Reads the words after the program's name (UTF-8). A word that matches no rule, or an option
// with too few words after it, is skipped; comparisons are exact.
GuiCommandLine parseGuiCommandLine(const std::vector<std::string>& words);

// The settings file's values; a key the file doesn't hold stays empty.
struct GuiSettings {
    std::array<std::optional<std::string>, 3> fields; // game, maps, out (UTF-8)
    std::optional<bool> korean;                        // lang: true only for exactly "ko"
};

// Reads the settings file's bytes: lines split at LF, one trailing CR dropped, a UTF-8
// byte-order mark dropped at the start of any line longer than 2 bytes, key before the first
// '='; a later line with the same key wins and unknown keys are ignored.
GuiSettings parseSettings(std::string_view bytes);

// The settings file's text: the heading and the four lines, CR LF after each.
std::string formatSettings(const std::array<std::string, 3>& fields, bool korean);

// The text without spaces, tabs and double quotes at both ends (a path pasted in quotes works).
template <class Char>
std::basic_string<Char> trimField(std::basic_string_view<Char> text) {
    auto blank = [](Char c) { return c == Char(' ') || c == Char('\t') || c == Char('"'); };
    size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    size_t start = 0;
    while (start < end && blank(text[start])) ++start;
    return std::basic_string<Char>(text.substr(start, end - start));
}

} // namespace vd::gui
