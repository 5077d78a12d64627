/*
 * Collects header fields and sections in a MapFile and turns it into container bytes, plain or
 * enciphered. Records given to add are encoded by sectionBody and, like raw bodies, end up in raw,
 * so sections keep the order of the calls. The output methods leave the builder unchanged, so it
 * can be extended and written again.
 */
#include "tests/support/map_builder.h"

#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"
#include "tests/support/game_keys_fixture.h"

namespace vd::test {

// Defines one pair of overloads per record type, which add selects by its argument. The section
// name is the type's own name as text, so MapInfo is stored under "MapInfo".
#define VD_MAP_SECTION_RECORD(Type)                              \
    std::vector<uint8_t> sectionBody(const nox::map::Type& r) {  \
        nox::ByteWriter w;                                       \
        nox::map::write##Type(r, w);                             \
        return std::move(w.bytes);                               \
    }                                                            \
    const char* sectionNameOf(const nox::map::Type&) { return #Type; }
NOX_MAP_SECTION_RECORDS(VD_MAP_SECTION_RECORD)
#undef VD_MAP_SECTION_RECORD

std::vector<uint8_t> encipherMap(std::vector<uint8_t> plain) {
    // The keys must be in place before the cipher is asked for.
    installSyntheticGameKeys();
    nox::gameCipherFor(nox::GameFileKind::Map).encrypt(plain);
    return plain;
}

MapBuilder& MapBuilder::magic(uint32_t value) {
    file.magic = value;
    return *this;
}

MapBuilder& MapBuilder::crc(uint32_t value) {
    file.crc = value;
    return *this;
}

MapBuilder& MapBuilder::header(uint32_t header8, uint32_t header12) {
    file.header8 = header8;
    file.header12 = header12;
    return *this;
}

MapBuilder& MapBuilder::raw(std::string name, std::vector<uint8_t> body) {
    file.sections.push_back({std::move(name), std::move(body)});
    return *this;
}

MapBuilder& MapBuilder::script(std::vector<uint8_t> code) {
    nox::map::ScriptObject object;
    object.code = std::move(code);
    return add(object);
}

std::vector<uint8_t> MapBuilder::plain() const { return nox::map::writeMapContainer(file); }

std::vector<uint8_t> MapBuilder::enciphered() const { return encipherMap(plain()); }

std::filesystem::path MapBuilder::writeTo(const std::filesystem::path& path) const {
    nox::writeFile(path, enciphered());
    return path;
}

} // namespace vd::test
