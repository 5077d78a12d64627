// The .map container: a small header and a list of named sections, the whole enciphered with
// the game's file cipher under the map key. Section bodies are kept as stored; the section
// codecs (info_sections.h, list_sections.h, object_data.h, wall_sections.h) decode them.
//
// Plain container (after deciphering; little-endian; offsets from the start of the file):
//   magic 0xFADEFACE (the header carries a CRC):
//     0  u32 magic   4  u32 0   8  u32 crc   12  u32 0   16  u32 header8   20  u32 header12
//   magic 0xFADEBEEF (no CRC):
//     0  u32 magic   4  u32 header8   8  u32 header12
//   per section:
//     u8 L           the name's length plus one (1 to 255)
//     L bytes        the name and one NUL, the only zero byte among the L
//     0-7 zeros      so that the length starts at a multiple of 8
//     u64 length     low 32 bits first
//     length bytes   the body, followed directly by the next section's L
//   u8 0             the end marker, then zeros up to a multiple of 8, and nothing more
// A written container is a multiple of 8 bytes long, as the cipher needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/map/info_sections.h"

namespace nox::map {

inline constexpr uint32_t kMapMagicWithCrc = 0xFADEFACE;
inline constexpr uint32_t kMapMagicNoCrc = 0xFADEBEEF;

struct MapSection {
    std::string name; // without its NUL; 0 to 254 bytes
    std::vector<uint8_t> bytes;

    bool operator==(const MapSection&) const = default;
};

struct MapFile {
    uint32_t magic = kMapMagicWithCrc;
    uint32_t crc = 0;      // as stored; 0 for 0xFADEBEEF maps; set by the map writer
    uint32_t header8 = 0;  // the two header words after the magic (and the CRC), kept unchanged
    uint32_t header12 = 0;
    std::vector<MapSection> sections; // in file order; a name may occur more than once

    // The first section of that name (byte for byte), or null.
    const MapSection* find(std::string_view name) const;

    bool operator==(const MapFile&) const = default;
};

// Reads and deciphers a .map. A size that is not a multiple of 8 fails
// "<path>: size is not a multiple of the cipher block" before anything is deciphered.
MapFile readMapFile(const std::filesystem::path& path);

// Parses plain container bytes. Failures read "map header: <message> at offset <n>".
MapFile parseMapContainer(std::span<const uint8_t> plain);

// The plain container bytes of the record, crc written as it is. Refuses what the parser would
// refuse: a magic other than the two above, a section name of 255 bytes or more ("map section
// name too long: <name>") or one that holds a NUL.
std::vector<uint8_t> writeMapContainer(const MapFile& map);

// The decoded ScriptObject section; "map has no ScriptObject section" when there is none.
ScriptObject scriptObjectOf(const MapFile& map);

} // namespace nox::map
