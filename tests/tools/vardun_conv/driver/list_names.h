// Names of every byte class, for the lists the program writes for the rules folder
// (known_stubs.tsv and source_maps.tsv in their form): what each list must read back through the
// loader as the very bytes it lists, or refuse by name when it is written.
#pragma once

#include <string>
#include <vector>

namespace vd::test {

struct ListName {
    const char* what;
    std::string name;
    bool windowsFileName; // Windows can name a file so (no control byte below 0x20, UTF-16 only)
};

inline std::vector<ListName> listNames() {
    return {
        {"ASCII", "Skarl01", true},
        {"UTF-8", "Sk\xC3\xA4rl \xEC\xB9\xB4\xEB\xA5\xB4", true},
        {"DEL", "Sk\x7F" "arl01", true},
        {"C1 (U+0085)", "Sk\xC2\x85" "arl01", true},
        {"C0 (ESC)", "Sk\x1B" "arl01", false},
        {"TAB", "Sk\tarl01", false},
        {"LF", "Sk\narl01", false},
        {"CR", "Sk\rarl01", false},
        {"CR at the end", "Skarl01\r", false},
        {"not UTF-8 (Latin-1)", "Sk\xE4rl01", false},
        {"not UTF-8 (a lone continuation byte)", "Sk\x85" "arl01", false},
        {"a blank inside", "Sk arl01", true},
        {"a blank first", " Skarl01", true},
        {"a blank last", "Skarl01 ", false},
        {"# inside", "Sk#arl01", true},
        {"# first", "#Skarl01", true},
    };
}

} // namespace vd::test
