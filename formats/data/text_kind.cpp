/*
 * Maps a kind to its data file's name and builds the patch name from it.
 */
#include "formats/data/text_kind.h"

#include <string_view>

namespace nox::things {

const char* textKindName(TextKind kind) {
    switch (kind) {
    case TextKind::Gamedata: return "gamedata.bin";
    case TextKind::Monster: return "monster.bin";
    case TextKind::Soundset: return "soundset.bin";
    case TextKind::Modifier: return "modifier.bin";
    }
    return "?";
}

std::string patchFileName(TextKind kind) {
    const std::string_view name = textKindName(kind);
    // With no '.' in the name find gives npos and substr keeps it whole: "?" becomes "?.patch".
    return std::string(name.substr(0, name.find('.'))) + ".patch";
}

} // namespace nox::things
