// vd_hostile_pack [--plain-file-names] <folder>: writes the hostile-name pack (see
// tests/support/hostile_pack.h) as <folder>/program (rules, mod), game, maps and release, and
// <folder>/names.txt with one line per name: its label, a blank, its bytes in hexadecimal.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tests/support/hostile_pack.h"

// Parses the command line, builds the pack as a temporary object, copies its tree to the folder
// and then adds the name list. Exit codes part the failures: 2 for a wrong command line, 1 for an
// exception while writing. A failure midway leaves what was already copied.
int main(int argc, char** argv) {
    bool plainFileNames = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--plain-file-names") {
            plainFileNames = true;
        } else if (folder.empty() && !word.starts_with("--")) {
            folder = argv[i];
        } else {
            // An unknown option or second folder lands here; emptying the folder sends "a b" to
            // the usage text instead of writing to "a".
            folder.clear();
            break;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: vd_hostile_pack [--plain-file-names] <folder>\n");
        return 2;
    }
    try {
        namespace fs = std::filesystem;
        const fs::path target = nox::utf8ToPath(folder);
        // Checked before building, so old files never mix with the new tree.
        if (fs::exists(target)) throw std::runtime_error(folder + " exists already");
        const vd::test::HostilePack hostile(plainFileNames);
        fs::copy(hostile.pack.root.path(), target, fs::copy_options::recursive);
        std::string names;
        for (const auto& [label, name] : hostile.names()) {
            names += label + " ";
            // The cast stops a signed char from sign-extending: byte 0xE9 gives "e9", not
            // "ffffffe9".
            for (const char c : name) names += nox::format("%02x", static_cast<unsigned char>(c));
            names += "\n";
        }
        // Comes after the copy, which creates the target folder.
        nox::writeFile(target / "names.txt",
                       std::span(reinterpret_cast<const uint8_t*>(names.data()), names.size()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vd_hostile_pack: %s\n", nox::shownText(e.what()).c_str());
        return 1;
    }
    return 0;
}
