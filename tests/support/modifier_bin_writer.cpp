/*
 * Turns plain text into enciphered modifier.bin bytes, returned or written to a file.
 */
#include "tests/support/modifier_bin_writer.h"

#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"

namespace vd::test {

std::vector<uint8_t> encipherModifierBin(std::string_view text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Rounds up to a multiple of 8: 13 bytes become 16, 16 stay 16.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    nox::gameCipherFor(nox::GameFileKind::Modifier).encrypt(bytes);
    return bytes;
}

void writeModifierBinFile(const std::filesystem::path& path, std::string_view text) {
    nox::writeFile(path, encipherModifierBin(text));
}

} // namespace vd::test
