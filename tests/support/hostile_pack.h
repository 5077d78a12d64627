// A pack whose names hold what a terminal or a line's display acts on: every C0 byte but zero,
// ESC ] 0 ; ... BEL, DEL, C1 controls as UTF-8 and as lone bytes, bytes that are not UTF-8, and
// the characters that reorder a line (a right-to-left override, an isolate, two marks). Each
// name reaches another place of a run's output:
//   mapName   the file name of a map the rules don't list
//   section   a section of Map02 the game doesn't know (the model refuses the map)
//   exitTo    the destination of Map01's exit (its renaming's note)
//   folder    the folder of Map03, a file the map reader refuses
//   function  a function of Map04's script that never returns a value (a compiler message)
//   script    a string of Map04's script
//   value     a value of the release's modifier.bin that the game's has otherwise (data_diff.txt);
//             without a line end, tab or ';'
// With plainFileNames the map file and folder names are plain ("Map05", "Map03s"), for a
// program that sees the pack through another system's file names (the Windows program under
// wine); everything inside the files is the same.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_pack.h"

namespace vd::test {

// The tag, then the bytes listed above.
std::string hostileName(const std::string& tag);

struct HostilePack {
    explicit HostilePack(bool plainFileNames = false);

    // --release, then the pack's words with out as --out.
    std::vector<std::string> words(const std::filesystem::path& out) const;

    // Each name above with its label, in the order above.
    std::vector<std::pair<std::string, std::string>> names() const;

    std::string mapName, section, exitTo, folder, function, script, value;
    TestPack pack;
    std::filesystem::path release;
};

} // namespace vd::test
