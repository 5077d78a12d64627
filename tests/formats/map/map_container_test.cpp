// The .map container: both header forms, padding, names, the end marker, enciphered files.
#include "formats/map/map_container.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tests/formats/map/map_test_util.h"
#include "tests/support/map_builder.h"

namespace {

using maptest::concat;
using maptest::formatErrorOf;
using maptest::hex;
using namespace nox::map;

// Fixes the container's byte layout with two hand-made files, one for each header form, and then
// feeds the parser and writer changed, malformed and built maps. Padding is counted from the start
// of the file and must be zero, and parsed files have to be written back byte for byte. The writer
// in turn must refuse a map that the parser couldn't read. The last test adds the cipher and the
// file system, which the others leave out by working on plain bytes.
const std::vector<uint8_t> kFaceMap = hex("ce fa de fa | 00 00 00 00"   // magic, padding
                                          "78 56 34 12 | 00 00 00 00"   // crc, padding
                                          "01 00 00 00 | 02 00 00 00"   // header8, header12
                                          "04 41 62 63 00 | 00 00 00"   // L, \"Abc\" NUL, padding to 32
                                          "03 00 00 00 00 00 00 00"     // body length
                                          "aa bb cc"                    // body
                                          "00 | 00 00 00 00");          // end marker, padding to 48

// This form has no CRC and no padding after the magic, so the first name length is at offset 12.
// Name lengths include the NUL, which makes an empty name 1 and leaves 0 free to mark the end.
const std::vector<uint8_t> kBeefMap = hex("ef be de fa | 09 00 00 00 | 0a 00 00 00"  // magic, header8, header12
                                          "01 | 00 00 00"                             // L = 1: empty name, padding to 16
                                          "00 00 00 00 00 00 00 00"                   // body length 0
                                          "00 | 00 00 00 00 00 00 00");                // end marker, padding to 32

TEST(MapContainer, BothHeaderFormsParseAndWriteBack) {
    const MapFile face = parseMapContainer(kFaceMap);
    EXPECT_EQ(face.magic, 0xFADEFACEu);
    EXPECT_EQ(face.crc, 0x12345678u);
    EXPECT_EQ(face.header8, 1u);
    EXPECT_EQ(face.header12, 2u);
    ASSERT_EQ(face.sections.size(), 1u);
    EXPECT_EQ(face.sections[0], (MapSection{"Abc", {0xAA, 0xBB, 0xCC}}));
    EXPECT_EQ(writeMapContainer(face), kFaceMap);

    const MapFile beef = parseMapContainer(kBeefMap);
    EXPECT_EQ(beef.magic, 0xFADEBEEFu);
    // With no CRC stored, the field reads as 0.
    EXPECT_EQ(beef.crc, 0u);
    EXPECT_EQ(beef.header8, 9u);
    ASSERT_EQ(beef.sections.size(), 1u);
    EXPECT_EQ(beef.sections[0], (MapSection{"", {}}));
    EXPECT_EQ(writeMapContainer(beef), kBeefMap);

    // A 0xFADEBEEF map stores no CRC.
    MapFile withCrc = beef;
    // The writer drops this value without an error, so the map read back equals beef with its CRC
    // of 0.
    withCrc.crc = 5;
    EXPECT_EQ(parseMapContainer(writeMapContainer(withCrc)), beef);
}

TEST(MapContainer, EndWithoutPaddingAndDuplicateNames) {
    // The end marker at offset 31 needs no padding after it.
    const std::vector<uint8_t> tight = hex("ef be de fa | 00 00 00 00 | 00 00 00 00 | 01 | 00 | 00 00"
                                           "07 00 00 00 00 00 00 00 | 01 02 03 04 05 06 07 | 00");
    const MapFile map = parseMapContainer(tight);
    ASSERT_EQ(map.sections.size(), 1u);
    EXPECT_EQ(writeMapContainer(map), tight);

    MapFile twice;
    // Both sections survive in order. The container is a list and not a lookup table, so names may
    // repeat.
    twice.sections = {{"ScriptData", {1}}, {"ScriptData", {2}}};
    const MapFile back = parseMapContainer(writeMapContainer(twice));
    EXPECT_EQ(back, twice);
    ASSERT_NE(back.find("ScriptData"), nullptr);
    // With repeated names, find gives the first one in file order.
    EXPECT_EQ(back.find("ScriptData")->bytes, std::vector<uint8_t>{1});
    EXPECT_EQ(back.find("ScriptDat"), nullptr);
    EXPECT_EQ(back.find("scriptdata"), nullptr);
}

TEST(MapContainer, MalformedContainersFailWithOffset) {
    struct Case {
        std::vector<uint8_t> plain;
        const char* error;
    };
    std::vector<uint8_t> nonZeroPad = kFaceMap;
    // Each changed byte lies in a different run of padding. The offset in the message is where the
    // padding ends, not where the bad byte is: a fault at 5 is reported at 8, and one at 47 at 48.
    nonZeroPad[5] = 1;
    std::vector<uint8_t> nonZeroCrcPad = kFaceMap;
    nonZeroCrcPad[15] = 1;
    std::vector<uint8_t> nonZeroNamePad = kFaceMap;
    nonZeroNamePad[31] = 1;
    std::vector<uint8_t> nonZeroEndPad = kFaceMap;
    nonZeroEndPad[47] = 1;
    // Offsets are the reader's position once the faulty field is consumed. For the name 4d 61 70
    // 00 49 6e 66 6f 00, the length is at 12 and the nine bytes end at 22; it fails for its inner
    // NUL, while 41 42 fails for having none at the end. A body length of all ff must be refused
    // like the modest 9, which a check that adds it to the offset could miss by wrapping around.
    const Case cases[] = {
        {nonZeroPad, "map header: non-zero alignment padding at offset 8"},
        {nonZeroCrcPad, "map header: non-zero alignment padding at offset 16"},
        {nonZeroNamePad, "map header: non-zero alignment padding at offset 32"},
        {nonZeroEndPad, "map header: non-zero alignment padding at offset 48"},
        {concat({kBeefMap, hex("00 00 00 00 00 00 00 00")}), "map header: data after the end marker at offset 32"},
        {hex("00 00 00 00"), "map header: unknown map magic at offset 4"},
        {hex("ef be de fa 00 00 00 00 00 00 00 00 | 09 4d 61 70 00 49 6e 66 6f 00"),
         "map header: malformed section name at offset 22"},
        {hex("ef be de fa 00 00 00 00 00 00 00 00 | 02 41 42"), "map header: malformed section name at offset 15"},
        {hex("ef be de fa 00 00 00 00 00 00 00 00 | 02 41 00 | 00 | ff ff ff ff ff ff ff ff | 00"),
         "map header: section 'A' is larger than the file at offset 24"},
        {hex("ef be de fa 00 00 00 00 00 00 00 00 | 02 41 00 | 00 | 09 00 00 00 00 00 00 00 | 00"),
         "map header: section 'A' is larger than the file at offset 24"},
        {hex("ef be de fa 00 00 00 00 00 00 00 00"), "map header: unexpected end of data (need 1 bytes, have 0) at offset 12"},
        {hex("ce fa de fa 00 00 00 00 00 00"), "map header: unexpected end of data (need 4 bytes, have 2) at offset 8"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatErrorOf([&] { parseMapContainer(c.plain); }), c.error);
}

TEST(MapContainer, WriterRefusesWhatTheParserRejects) {
    // With its NUL this name needs a length of 256, one more than the length byte can hold.
    const std::string name255(255, 'n');
    // The name with an inner NUL is built with an explicit size of 8, as the literal alone would
    // end at "Map". The message shows the NUL as the two characters \0, so it stays readable.
    const struct {
        MapFile map;
        std::string error;
    } cases[] = {
        {MapFile{.sections = {{name255, {}}}}, "map section name too long: " + name255},
        {MapFile{.sections = {{std::string("Map\0Info", 8), {}}}}, "map section name holds a NUL: Map\\0Info"},
        {MapFile{.magic = 0x12345678}, "unknown map magic 0x12345678: can only write 0xFADEFACE and 0xFADEBEEF"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatErrorOf([&] { writeMapContainer(c.map); }), c.error);

    // 254 bytes is the longest name.
    MapFile longest{.sections = {{std::string(254, 'n'), {1, 2}}}};
    // 254 characters and the NUL give 255, which just fits the length byte.
    EXPECT_EQ(parseMapContainer(writeMapContainer(longest)), longest);
}

TEST(MapContainer, BuiltMapsRoundTripThroughTheCipher) {
    const auto dir = std::filesystem::temp_directory_path() / nox::format("vd_map_container_%d", ::testing::UnitTest::GetInstance()->random_seed());
    std::filesystem::create_directories(dir);

    vd::test::MapBuilder builder;
    // "Extra" is added as raw bytes under a name of its own: the container carries a section
    // without needing a codec for it.
    builder.header(3, 4).add(MapInfo{}).script({0x41, 0x42}).add(ObjectTOC{.entries = {{1, "Lamp"}}}).raw("Extra", {1, 2, 3});
    const auto path = builder.writeTo(dir / "built.map");
    const MapFile read = readMapFile(path);
    EXPECT_EQ(read, builder.map());
    EXPECT_EQ(writeMapContainer(read), builder.plain());
    // Without this check, a builder and a reader that both left out the cipher would pass the
    // comparisons above.
    EXPECT_NE(nox::readFile(path), builder.plain()); // it is enciphered
    EXPECT_EQ(scriptObjectOf(read), (ScriptObject{.version = 1, .code = {0x41, 0x42}}));

    MapFile noScript = read;
    // Index 1 is the ScriptObject section, because script() was the second call on the builder.
    // Moving that call would erase another section.
    noScript.sections.erase(noScript.sections.begin() + 1);
    EXPECT_EQ(formatErrorOf([&] { scriptObjectOf(noScript); }), "map has no ScriptObject section");

    const auto odd = dir / "odd.map";
    // Twenty bytes don't make up whole cipher blocks. The expected message begins with the file's
    // path, unlike the parser's errors, which begin with "map header".
    nox::writeFile(odd, std::vector<uint8_t>(20, 0));
    EXPECT_EQ(formatErrorOf([&] { readMapFile(odd); }), nox::pathToUtf8(odd) + ": size is not a multiple of the cipher block");
    // The checks above are EXPECTs, which don't leave the test, so the directory is removed even
    // after a failed comparison.
    std::filesystem::remove_all(dir);
}

} // namespace
