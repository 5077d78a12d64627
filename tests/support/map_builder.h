// Builds test maps from section records through the system's own section writers and container
// writer, and enciphers them with the synthetic map key, so that any test can make a .map.
//
//   auto bytes = vd::test::MapBuilder()
//                    .add(nox::map::MapInfo{})
//                    .add(nox::map::ScriptObject{1, code})
//                    .raw("Odd", {1, 2, 3})
//                    .enciphered();
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/map/list_sections.h"
#include "formats/map/map_container.h"
#include "formats/map/object_data.h"
#include "formats/map/section_codecs.h"
#include "formats/map/wall_sections.h"

namespace vd::test {

// The body of each section record through its writer (CRC off), and the section name it is
// stored under.
#define VD_MAP_SECTION_RECORD(Type)                            \
    std::vector<uint8_t> sectionBody(const nox::map::Type& r); \
    const char* sectionNameOf(const nox::map::Type& r);
NOX_MAP_SECTION_RECORDS(VD_MAP_SECTION_RECORD)
#undef VD_MAP_SECTION_RECORD

// Enciphers plain container bytes with the map key (installs the synthetic keys first).
std::vector<uint8_t> encipherMap(std::vector<uint8_t> plain);

class MapBuilder {
public:
    MapBuilder& magic(uint32_t value);
    MapBuilder& crc(uint32_t value);
    MapBuilder& header(uint32_t header8, uint32_t header12);

    // A section with the given body as is (any name, any bytes).
    MapBuilder& raw(std::string name, std::vector<uint8_t> body);
    // A section encoded from its record, under the record's own section name.
    template <class Record>
    MapBuilder& add(const Record& record) {
        return raw(sectionNameOf(record), sectionBody(record));
    }
    // A ScriptObject section of version 1 holding the given compiled script bytes.
    MapBuilder& script(std::vector<uint8_t> code);

    const nox::map::MapFile& map() const { return file; }
    std::vector<uint8_t> plain() const;
    std::vector<uint8_t> enciphered() const;
    // Writes the enciphered map to path; returns path.
    std::filesystem::path writeTo(const std::filesystem::path& path) const;

private:
    nox::map::MapFile file;
};

} // namespace vd::test
