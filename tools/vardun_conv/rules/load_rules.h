// Reading the whole rules folder (see rules.h for its files) in one fixed order:
//   1. sites.tsv and needs.tsv read when they exist
//   2. maps.tsv, library.tsv, library_names.txt read (required)
//   3. parsed: library_names.txt, library.tsv, maps.tsv (then indexed: Rules::indexMaps),
//      needs.tsv, sites.tsv
//      (all required files are read before any file is parsed, and maps.tsv before every
//      file that names maps)
//   4. csf.tsv, creatures.tsv (word rows then sorted by word)
//   5. each body row's file in bodies/
//   6. the overrides folder
//   7. known_stubs.tsv, source_maps.tsv, modifiers.patch
//   8. game_keys.txt: kept in gameKeys, or gameKeysProblem says why not (never an error here)
// Each file's text is checked just before it is parsed (checkRulesText: a table, or a body, an
// override or modifiers.patch as a source), so a file in another encoding or with CR line ends
// is refused by name before anything is read from it.
// The first problem ends the load: "can't read <path>", "<file>: saved as UTF-16; ...",
// "<file> line <n>: <text>", an override's own text, or the file system's error. Nothing
// global is changed.
#pragma once

#include <filesystem>

#include "tools/vardun_conv/rules/rules.h"

namespace vd {

Rules loadRules(const std::filesystem::path& rulesDir);

} // namespace vd
