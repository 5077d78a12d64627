/*
 * Checks the last steps of writing a map. packMap turns the serialised bytes into an enciphered
 * .map and a compressed .nxz, and writeMapFolder puts the pair into a folder that shares their
 * name. The first tests undo those steps and compare the bytes. The rest guard the folder: which
 * names it accepts, that links on the way aren't followed, and that a failed write leaves the
 * earlier files alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/bytes/file_names.h"
#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"
#include "formats/map/map_crc.h"
#include "formats/map/map_output.h"
#include "tests/formats/map/output_test_util.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/nxz_decoder.h"

namespace fs = std::filesystem;

namespace {

// Installs the cipher keys before each test, since packing and reading maps use them. The
// directory is named after the test, so tests running side by side don't share one, and it is
// cleared first in case an earlier run stopped before TearDown.
class MapOutput : public ::testing::Test {
protected:
    void SetUp() override {
        vd::test::installSyntheticGameKeys();
        dir = fs::temp_directory_path() /
              ("vd_map_output_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Every file below dir, as paths relative to it, sorted.
    std::vector<std::string> filesBelow() const {
        std::vector<std::string> out;
        // The iterator would throw on a missing path, and one test expects that nothing was
        // created at all.
        if (!fs::exists(dir)) return out;
        // Folders are listed as well as files. generic_string gives forward slashes on each
        // platform, so the expected lists can be plain literals.
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            out.push_back(fs::relative(e.path(), dir).generic_string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
};

// Changing header8 gives maps whose packed bytes differ, so a test can tell the old files from the
// new ones.
nox::map::MapFiles packedFullMap(uint32_t header8 = 2) {
    nox::map::MapFile map = outtest::fullMap().map();
    map.header8 = header8;
    return nox::map::packMap(nox::map::serializeMap(map, outtest::db()));
}

} // namespace

TEST_F(MapOutput, PackMapEnciphersAndCompressesBehindTheLength) {
    const std::vector<uint8_t> plain = nox::map::serializeMap(outtest::fullMap().map(), outtest::db());
    const nox::map::MapFiles files = nox::map::packMap(std::vector<uint8_t>(plain));
    ASSERT_EQ(files.map.size(), plain.size());
    EXPECT_NE(files.map, plain);
    std::vector<uint8_t> deciphered = files.map;
    nox::gameCipherFor(nox::GameFileKind::Map).decrypt(deciphered);
    EXPECT_EQ(deciphered, plain);

    // The .nxz starts with the unpacked length in 4 bytes. The rest decodes to the enciphered
    // bytes, not the plain ones, so enciphering has to come before compressing.
    ASSERT_GE(files.nxz.size(), 4u);
    EXPECT_EQ(nox::loadU32(files.nxz.data()), files.map.size());
    const vd::test::NxzDecoded decoded =
        vd::test::decodeNxz(std::span<const uint8_t>(files.nxz).subspan(4), files.map.size());
    EXPECT_EQ(decoded.bytes, files.map);

    EXPECT_THROW(nox::map::packMap(std::vector<uint8_t>(12, 0)), std::invalid_argument);
}

TEST_F(MapOutput, WritesBothFilesAndReplacesThemCleanly) {
    const fs::path mapsDir = dir / "not" / "yet";
    const nox::map::MapFiles first = packedFullMap(2);
    const fs::path written = nox::map::writeMapFolder(mapsDir, "Wiz01a", first);
    EXPECT_EQ(written, mapsDir / "Wiz01a" / "Wiz01a.map");
    EXPECT_EQ(nox::readFile(written), first.map);
    EXPECT_EQ(nox::readFile(mapsDir / "Wiz01a" / "Wiz01a.nxz"), first.nxz);

    const nox::map::MapFiles second = packedFullMap(7);
    // If both maps packed alike, the checks below couldn't show that the files were replaced.
    ASSERT_NE(second.map, first.map);
    nox::map::writeMapFolder(mapsDir, "Wiz01a", second);
    EXPECT_EQ(nox::readFile(written), second.map);
    EXPECT_EQ(nox::readFile(mapsDir / "Wiz01a" / "Wiz01a.nxz"), second.nxz);
    // The exact list also shows that no temporary file stays behind.
    EXPECT_EQ(filesBelow(), (std::vector<std::string>{"not", "not/yet", "not/yet/Wiz01a", "not/yet/Wiz01a/Wiz01a.map",
                                                      "not/yet/Wiz01a/Wiz01a.nxz"}));
    // The written .map reads back as the map that was packed.
    EXPECT_EQ(nox::map::readMapFile(written).header8, 7u);
}

// Regression: a name from the rules such as "../x" wrote outside the maps folder.
TEST_F(MapOutput, AcceptsOnlyAPlainFileName) {
    const nox::map::MapFiles files = packedFullMap();
    // Covers path parts, drive prefixes, control characters, Windows device names in either case
    // and with an extension, trailing dots and spaces, and characters such as wildcards.
    const char* refused[] = {"",     ".",       "..",      "../up",  "a/b",     "a\\b",     "C:map",  "/root",
                             "\\\\server", "tab\there", "nul\x7f", "CON",   "con.map", "Lpt1",    "COM9.txt", "aux .x",
                             "conin$", "name.",   "name ",   "a?b",    "a*b",     "a<b",      "a|b",    "a\"b"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(nox::isPlainFileName(name));
        EXPECT_EQ(maptest::formatErrorOf([&] { nox::map::writeMapFolder(dir / "maps", name, files); }),
                  std::string("map folder name is not a plain file name: ") + name);
    }
    // A refusal comes before anything is made on disk, even the maps folder.
    EXPECT_TRUE(filesBelow().empty());
    // These only resemble refused names: CONSOLE and LPT10 go on past a device name, COM lacks its
    // digit, and "..a" doesn't end in a dot.
    for (const char* name : {"Map01", "a.b", "..a", "CONSOLE", "COM", "LPT10", "Caf\xc3\xa9"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(nox::isPlainFileName(name));
    }
    EXPECT_NO_THROW(nox::map::writeMapFolder(dir / "maps", "Caf\xc3\xa9", files));
}

// Regression: the map's folder was made with a call that follows links, so a link standing at
// it (or at a folder between the export and it) led the pair outside.
TEST_F(MapOutput, NeverWritesThroughALinkAtTheMapsFolders) {
    const fs::path outside = dir / "outside", exportDir = dir / "export";
    fs::create_directories(outside);
    const nox::map::MapFiles files = packedFullMap();
    const struct {
        fs::path maps, link;
        bool held; // the maps folder opened below the export, not by its path
    } cases[] = {
        {exportDir / "maps", exportDir / "maps" / "Pair", false},
        {fs::path("maps"), exportDir / "maps" / "Pair", true},
        {fs::path("mods") / "maps", exportDir / "mods", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.string());
        // remove_all deletes a link without following it, so outside survives from one case to the
        // next.
        fs::remove_all(exportDir);
        fs::create_directories(c.link.parent_path());
        std::error_code ec;
        fs::create_directory_symlink(outside, c.link, ec);
        // Making a link can need a right the user lacks, as on Windows, so the test is skipped
        // there instead of failing.
        if (ec) GTEST_SKIP() << "links refused here";
        try {
            if (c.held) {
                nox::map::writeMapFolder(nox::Folder::open(exportDir).makeFolder(c.maps), "Pair", files);
            } else {
                nox::map::writeMapFolder(c.maps, "Pair", files);
            }
            ADD_FAILURE() << "wrote through the link";
        } catch (const fs::filesystem_error& e) {
            // The error has to name the link itself, so a failure for some other reason doesn't
            // pass.
            EXPECT_EQ(e.path1(), c.link) << e.what();
        }
        EXPECT_TRUE(fs::is_empty(outside));
    }
}

// Regression: a failure between the two files left a new .map beside the old .nxz.
TEST_F(MapOutput, AFailedNxzLeavesTheOldPairInPlace) {
    const fs::path folder = dir / "Pair";
    fs::create_directories(folder / "Pair.nxz" / "blocker"); // the .nxz can't be replaced
    const nox::map::MapFiles old = packedFullMap(2);
    nox::writeFile(folder / "Pair.map", old.map);
    EXPECT_ANY_THROW(nox::map::writeMapFolder(dir, "Pair", packedFullMap(7)));
    EXPECT_EQ(nox::readFile(folder / "Pair.map"), old.map);
    EXPECT_EQ(filesBelow(), (std::vector<std::string>{"Pair", "Pair/Pair.map", "Pair/Pair.nxz", "Pair/Pair.nxz/blocker"}));

    // With no earlier .map to keep, a failed write must leave none, since a new .map alone would
    // be half a pair.
    fs::remove(folder / "Pair.map");
    EXPECT_ANY_THROW(nox::map::writeMapFolder(dir, "Pair", packedFullMap(7)));
    EXPECT_FALSE(fs::exists(folder / "Pair.map"));
}
