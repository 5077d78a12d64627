// The four enciphered text data files of the game. The values are stored (content packs list
// the kinds they patch) and are frozen.
#pragma once

#include <cstdint>
#include <string>

namespace nox::things {

enum class TextKind : uint8_t { Gamedata = 0, Monster = 1, Soundset = 2, Modifier = 3 };

// "gamedata.bin", "monster.bin", "soundset.bin", "modifier.bin"; "?" for any other value.
const char* textKindName(TextKind kind);

// The name of a kind's patch file: its file name up to the first '.', then ".patch".
std::string patchFileName(TextKind kind);

} // namespace nox::things
