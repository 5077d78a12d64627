// Random text data files and patches of the four kinds, for property tests and benchmarks:
// realistic layouts (indentation, tabs, CR LF, comments, SOLO/ARENA lines, keys sharing a line,
// trailing zero bytes) with a sprinkling of the odd (unknown keys, lower-case markers, records
// on one line, cut-off ends).
#pragma once

#include <cstddef>
#include <random>
#include <string>

#include "formats/data/text_kind.h"

namespace vd::test {

// A data file's deciphered text with about `records` records (gamedata.bin: lines).
std::string randomTextTable(nox::things::TextKind kind, std::mt19937& rng, size_t records);

// A patch for a table text: about `lines` lines setting and removing keys of its records (and
// now and then of records it lacks, NEW ... LIKE records for modifier.bin).
std::string randomTextPatch(nox::things::TextKind kind, std::mt19937& rng, const std::string& tableText,
                            size_t lines);

// A clean data file of about `bytes` bytes in the game's own layout (benchmarks).
std::string cleanTextTable(nox::things::TextKind kind, size_t bytes);

} // namespace vd::test
