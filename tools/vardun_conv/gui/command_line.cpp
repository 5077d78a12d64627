/*
 * Turns the program's words into a GuiCommandLine and converts the settings between file text and
 * values. Both readers are lenient: what they don't recognise is passed over without an error.
 * formatSettings writes the keys that parseSettings looks for, so the two must change together.
 */
#include "tools/vardun_conv/gui/command_line.h"

namespace vd::gui {

GuiCommandLine parseGuiCommandLine(const std::vector<std::string>& words) {
    GuiCommandLine line;
    auto setFields = [&](size_t first) {
        for (size_t k = 0; k < 3; ++k)
            if (!words[first + k].empty()) line.fill[k] = words[first + k];
    };
    size_t i = 0;
    while (i < words.size()) {
        const std::string& word = words[i];
        // Each option tests this count before it indexes words, which keeps words[i + 1] and
        // further inside the list. The subtraction can't wrap because i < size here.
        const size_t after = words.size() - i - 1; // words that follow this one
        // A value is taken whatever it looks like: "--lang --fill" consumes both words and sets
        // korean to false.
        if (word == "--lang" && after >= 1) {
            line.korean = words[i + 1] == "ko";
            i += 2;
        } else if (word == "--screenshot" && after >= 1) {
            line.screenshotMode = true;
            line.screenshotPath = words[i + 1];
            i += 2;
        } else if (word == "--fill" && after >= 3) {
            setFields(i + 1);
            i += 4;
        } else if (word == "--gui-selftest" && after >= 4) {
            line.screenshotMode = true;
            line.selfTest = true;
            setFields(i + 1);
            line.screenshotPath = words[i + 4];
            i += 5;
        } else if ((word == "--rules" || word == "--mod" || word == "--stock-maps") && after >= 1) {
            line.passThrough.push_back(word);
            line.passThrough.push_back(words[i + 1]);
            i += 2;
        } else {
            // Just this one word is skipped. After a "--fill" with two words left, those two are
            // still examined as options themselves.
            ++i;
        }
    }
    return line;
}

GuiSettings parseSettings(std::string_view bytes) {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    static constexpr std::string_view kKeys[3] = {"game", "maps", "out"};
    GuiSettings settings;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        // For a last line without LF this goes one past the size, which ends the loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > 2 && line.starts_with(kBom)) line.remove_prefix(kBom.size());
        const size_t eq = line.find('=');
        // This also passes over the heading that formatSettings writes, as it holds no '='.
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        // Later '=' signs belong to the value: "out=C:\a=b" gives "C:\a=b".
        const std::string_view value = line.substr(eq + 1);
        for (size_t k = 0; k < 3; ++k)
            if (key == kKeys[k]) settings.fields[k] = std::string(value);
        if (key == "lang") settings.korean = value == "ko";
    }
    return settings;
}

std::string formatSettings(const std::array<std::string, 3>& fields, bool korean) {
    std::string text = "# vardun_conv_gui: the last folders\r\n";
    text += "game=" + fields[kGameField] + "\r\n";
    text += "maps=" + fields[kMapsField] + "\r\n";
    text += "out=" + fields[kOutField] + "\r\n";
    text += korean ? "lang=ko\r\n" : "lang=en\r\n";
    return text;
}

} // namespace vd::gui
