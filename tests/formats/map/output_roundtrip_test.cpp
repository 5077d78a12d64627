/*
 * Holds one end-to-end test on real files in a temporary directory, where the map edited in memory
 * is the measure for the one read back from disk. The .nxz is decoded and compared with the
 * written .map. At the end the result is loaded as an editable model, which shows the edits in the
 * decoded objects as well as in the raw sections.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "formats/bytes/files.h"
#include "formats/map/editable_map.h"
#include "formats/map/map_crc.h"
#include "formats/map/map_edits.h"
#include "formats/map/map_output.h"
#include "tests/formats/map/output_test_util.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/nxz_decoder.h"

namespace fs = std::filesystem;

// A map of realistic size through the converter's road: read, exits renamed, script replaced,
// CRC, pack, write; then read back.
TEST(MapRoundTrip, ReadEditWriteAndReadBack) {
    vd::test::installSyntheticGameKeys();
    const fs::path dir = fs::temp_directory_path() / "vd_map_roundtrip";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path source = outtest::fullMap(3000, 400).writeTo(dir / "source.map");

    nox::map::MapFile map = nox::map::readMapFile(source);
    const size_t renamed = nox::map::renameExits(map, outtest::db(), [](std::string_view name) -> std::optional<std::string> {
        if (name == "MapA") return "Wiz01A";
        if (name == "MapB") return "Wiz02";
        if (name == "war02a") return "War02B";
        return std::nullopt;
    });
    // MapA and MapB occur once each. The other two are exits to war02a that come with
    // placeEveryXferClass.
    EXPECT_EQ(renamed, 4u);
    const std::vector<uint8_t> code(5000, 0x5A);
    nox::map::setScriptObject(map, code, 0);

    const nox::map::MapFiles files = nox::map::packMap(nox::map::serializeMap(map, outtest::db()));
    const fs::path written = nox::map::writeMapFolder(dir / "maps", "Wiz01", files);

    const nox::map::MapFile back = nox::map::readMapFile(written);
    EXPECT_EQ(back.sections, map.sections);
    EXPECT_EQ(back.header8, map.header8);
    EXPECT_EQ(back.crc, nox::map::computeMapCrc(map, outtest::db()));
    EXPECT_EQ(back.crc, nox::map::computeMapCrc(back, outtest::db()));
    // The two equalities above would also hold if each CRC came out as 0.
    EXPECT_NE(back.crc, 0u);

    const std::vector<uint8_t> nxz = nox::readFile(dir / "maps" / "Wiz01" / "Wiz01.nxz");
    const std::vector<uint8_t> mapBytes = nox::readFile(written);
    ASSERT_GE(nxz.size(), 4u);
    EXPECT_EQ(nox::loadU32(nxz.data()), mapBytes.size());
    EXPECT_EQ(vd::test::decodeNxz(std::span<const uint8_t>(nxz).subspan(4), mapBytes.size()).bytes, mapBytes);

    const nox::map::EditableMap model = nox::map::loadEditableMap(back, outtest::db());
    EXPECT_EQ(model.scriptObject.code, code);
    // A multiset, because two exits end up with the same destination and both must be counted.
    std::multiset<std::string> destinations;
    for (const auto& [id, object] : model.objects) {
        if (const auto* exit = std::get_if<nox::map::ExitXfer>(&object.classData)) destinations.insert(exit->destination);
    }
    // The lengths are needed because these strings go on after a NUL: Wiz02, the NUL and tail make
    // 5 + 1 + 4 = 10 bytes.
    EXPECT_EQ(destinations, (std::multiset<std::string>{"Wiz01A", std::string("Wiz02\0tail", 10), std::string("War02B\0tail", 11),
                                                      std::string("War02B\0tail", 11)}));
    // The extra walls start at column and row 10, clear of the three fixed ones, so none is lost
    // to a shared cell.
    EXPECT_GE(model.walls.size(), 3000u);
    EXPECT_FALSE(model.wallBoxMismatch);
    fs::remove_all(dir);
}
