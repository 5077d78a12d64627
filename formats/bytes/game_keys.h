// The game's file cipher keys. Every key is a 56-byte window of one 896-byte table: key
// number i starts at byte 28 * i. The table and the number of each file kind are the game's
// own values and are configuration, read from a text file (game_keys.txt in the rules
// folder) and installed once per process before any game file is read.
//
// Key file format (UTF-8 text, '#' starts a comment, blank lines ignored):
//   thing.bin     <key number 0-30>
//   modifier.bin  <key number>
//   gamedata.bin  <key number>
//   monster.bin   <key number>
//   soundset.bin  <key number>
//   map           <key number>
//   table         <hexadecimal bytes>     (repeated; the lines' bytes join in order to 896)
// Every kind appears exactly once; hex bytes may be separated by blanks.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "formats/bytes/blowfish.h"

namespace nox {

inline constexpr const char* kGameKeysFileName = "game_keys.txt";
inline constexpr size_t kGameKeyTableSize = 896;
inline constexpr int kGameKeyCount = 31;

enum class GameFileKind { Thing, Modifier, Gamedata, Monster, Soundset, Map };
inline constexpr int kGameFileKindCount = 6;

// The key file's word for a kind ("thing.bin", ..., "map").
std::string_view gameFileKindWord(GameFileKind kind);

struct GameKeys {
    std::array<uint8_t, kGameKeyTableSize> table{};
    std::array<int, kGameFileKindCount> keyNumbers{};
};

// Parses a key file's text. Throws FormatError "<fileName> line <n>: <problem>" or
// "<fileName>: <problem>" for what is missing at the end; a text in another encoding is
// "<fileName>: saved as UTF-16; ..." (a UTF-16 mark or a zero byte) or
// "<fileName> line <n>: not UTF-8 text; ...", as the rules files' check says it.
GameKeys parseGameKeys(std::string_view text, std::string_view fileName);
// Reads and parses a key file; a file that can't be read throws FormatError
// "cannot read the game's cipher keys: <path> (...)".
GameKeys loadGameKeys(const std::filesystem::path& path);

// Makes the keys the process's keys (replacing any earlier ones). Thread-safe.
void installGameKeys(const GameKeys& keys);
// Records why there are no keys (for example a missing key file); the text is the error of
// the first cipher asked for.
void installGameKeysProblem(std::string problem);
bool gameKeysInstalled();

// The key number of a file kind; throws std::runtime_error with the recorded problem when no
// keys are installed.
int gameKeyNumber(GameFileKind kind);
// The cipher keyed with key number keyIndex of the installed table. Throws std::out_of_range
// "Nox key index out of range: <n>" outside 0..30, std::runtime_error when no keys are installed.
Blowfish gameCipher(int keyIndex);
// gameCipher(gameKeyNumber(kind)).
Blowfish gameCipherFor(GameFileKind kind);

} // namespace nox
