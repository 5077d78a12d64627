// Dumps what the gamedata.bin or soundset.bin database reads from a deciphered text, for the
// second reader in data_text_oracle.py to compare with. Names as hexadecimal bytes, numbers as
// their float bits.
//   data_text_dump gamedata|soundset <file>
#include <bit>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/data/gamedata_db.h"
#include "formats/data/soundset_db.h"

namespace {

// The unsigned char loop variable keeps a byte such as 0xE9 at two digits; a negative char would
// be widened and print as ffffffe9, which b can't hold. An empty name becomes "-", so a line split
// at blanks keeps its number of fields.
std::string hex(std::string_view s) {
    std::string out;
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out.empty() ? "-" : out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string kind = argv[1];
    if (kind == "gamedata") {
        const nox::things::GamedataDb db = nox::things::parseGamedataBin(bytes);
        for (const auto& e : db.entries) {
            std::printf("E %u %s %zu", e.variant, hex(e.name).c_str(), e.values.size());
            // The bit pattern lets the reader compare exactly, with no rounding from decimal
            // printing.
            for (float v : e.values) std::printf(" %08x", std::bit_cast<uint32_t>(v));
            std::printf("\n");
        }
        // The rows carry no names, so byName is turned round: slot.row says where each name goes.
        // A row that no name points to prints as "-".
        std::vector<std::string> rowNames(db.modeTable.size());
        for (const auto& [name, slot] : db.byName) rowNames[slot.row] = name;
        for (size_t r = 0; r < db.modeTable.size(); ++r) {
            const auto& row = db.modeTable[r];
            std::printf("R %s %d %d %d %d\n", hex(rowNames[r]).c_str(), row[0], row[1], row[2], row[3]);
        }
        return 0;
    }
    if (kind == "soundset") {
        const nox::things::SoundsetDb db = nox::things::parseSoundsetBin(bytes);
        for (const auto& s : db.sets) {
            std::printf("S %s", hex(s.name).c_str());
            for (int32_t id : s.sounds) std::printf(" %d", id);
            // N gives the index byName holds for the name, not this set's position. With two sets
            // called A at 0 and 1, both lines end in N 1.
            std::printf(" N %zu\n", db.byName.at(s.name));
        }
        return 0;
    }
    return 2;
}
