/*
 * Turns a plain text into the bytes of an enciphered data file, matching each text kind to the
 * cipher of its file and rejecting an unknown kind.
 */
#include "tests/support/text_data_writer.h"

#include <stdexcept>

#include "formats/bytes/game_keys.h"

namespace vd::test {

std::vector<uint8_t> encipherTextData(nox::things::TextKind kind, std::string_view text) {
    using nox::things::TextKind;
    nox::GameFileKind fileKind = nox::GameFileKind::Gamedata;
    switch (kind) {
    case TextKind::Gamedata: fileKind = nox::GameFileKind::Gamedata; break;
    case TextKind::Monster: fileKind = nox::GameFileKind::Monster; break;
    case TextKind::Soundset: fileKind = nox::GameFileKind::Soundset; break;
    case TextKind::Modifier: fileKind = nox::GameFileKind::Modifier; break;
    default: throw std::invalid_argument("unknown text data file kind");
    }
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Rounds up to whole blocks: 13 bytes become 16, while 16 stay 16 and an empty text stays
    // empty.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    nox::gameCipherFor(fileKind).encrypt(bytes);
    return bytes;
}

} // namespace vd::test
