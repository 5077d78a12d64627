/*
 * Checks the map CRC by comparing computeMapCrc with a CRC replayed from a hand-written list of
 * pieces, in which step pieces count and raw pieces don't. The small rock map is the common
 * starting point: tests copy it, alter one section or header field, and expect an unchanged CRC, a
 * different one or a given error. The last test follows the CRC into serializeMap, which stores it
 * in the output and must leave the other bytes as they were parsed.
 */
#include <gtest/gtest.h>

#include "formats/map/map_crc.h"
#include "formats/map/object_data.h"
#include "tests/formats/map/output_test_util.h"
#include "tests/support/game_keys_fixture.h"

using maptest::formatErrorOf;
using maptest::hex;
using maptest::raw;
using maptest::step;

namespace {

nox::map::MapFile emptyMap(uint32_t magic = nox::map::kMapMagicWithCrc) {
    nox::map::MapFile map;
    map.magic = magic;
    return map;
}

std::vector<uint8_t> textBytes(std::string_view s) { return {s.begin(), s.end()}; }

// A section name with its NUL, as one step.
std::vector<uint8_t> nameStep(std::string_view s) {
    std::vector<uint8_t> out = textBytes(s);
    out.push_back(0);
    return out;
}

// A rock without details: the smallest object record the walk re-encodes field by field.
vd::test::PlacedObject plainRock() {
    // These values reappear little-endian in the expected steps: 60 as 3c00, version 61 as 3d00,
    // word1 as 44332211 and x as 0000c842. A change here has to be carried into both tests that
    // spell out the record.
    vd::test::PlacedObject rock = vd::test::placed("Rock1", nox::map::DefaultXfer{}, 60);
    rock.xfer.header.version = 61;
    rock.xfer.header.word1 = 0x11223344;
    rock.xfer.header.x = 0x42C80000;
    // The zero flag is counted as a single 00, and with the details gone the end of the record
    // list follows it directly.
    rock.xfer.header.detailsFlag = 0;
    rock.xfer.header.details.reset();
    // Nonzero, yet absent from the expected steps, so a walk that counted this word would give
    // another CRC.
    rock.high = 0xABCD;
    return rock;
}

// AmbientData has to stay first, because a later test changes it as sections[0]. The object
// builder adds the table, giving Rock1 the id 1, and then the records that use that id.
nox::map::MapFile rockMap() {
    vd::test::MapBuilder builder;
    builder.add(nox::map::AmbientData{1, 5, 6, 7});
    vd::test::ObjectBuilder objects(outtest::db());
    objects.place(plainRock());
    objects.addTo(builder);
    return builder.map();
}

} // namespace

TEST(MapCrc, EmptyMapHasTheGamesValue) {
    EXPECT_EQ(nox::map::computeMapCrc(emptyMap(), outtest::db()), 0x115ED4D7u);
    // Replaying to the same constant also checks the replay helper that the later tests use for
    // their expected values. The last 00 stands where the next section's name length would be and
    // ends the list.
    EXPECT_EQ(maptest::replayCrc({step("cefadefa"), step("00000000"), step("00000000"), step("00")}), 0x115ED4D7u);
}

// The running CRC replayed from the appends the game makes, piece by piece.
TEST(MapCrc, CountsTheContainerAndObjectRecordsStepByStep) {
    // A section name's length byte includes the NUL: AmbientData has 11 letters, so 0c. Names
    // inside ObjectTOC are counted without one, so Rock1 has length 05.
    const uint32_t expected = maptest::replayCrc({
        step("cefadefa"), raw("00000000"), raw("0000000000000000"), step("00000000"), step("00000000"),
        // AmbientData
        step("0c"), step(nameStep("AmbientData")),
        step("0100"), step("05000000"), step("06000000"), step("07000000"),
        // ObjectTOC: version, count, id 1 "Rock1"
        step("0a"), step(nameStep("ObjectTOC")),
        step("0100"), step("0100"), step("0100"), step("05"), step(textBytes("Rock1")),
        // ObjectData: version, type id, (padding, size, high raw), xfer version, header, end
        step("0b"), step(nameStep("ObjectData")),
        step("0100"), step("0100"), step("3c00"), step("3d00"), step("44332211"), step("00000000"), step("0000c842"),
        step("00000000"), step("00"), step("0000"),
        step("00"),
    });
    EXPECT_EQ(nox::map::computeMapCrc(rockMap(), outtest::db()), expected);
}

TEST(MapCrc, RefusesWhatItCantCount) {
    nox::map::MapFile odd = emptyMap();
    odd.sections.push_back({"Odd", {1, 2}});
    EXPECT_EQ(formatErrorOf([&] { nox::map::computeMapCrc(odd, outtest::db()); }), "map CRC: unknown section Odd");

    nox::map::MapFile noToc = rockMap();
    std::erase_if(noToc.sections, [](const auto& s) { return s.name == "ObjectTOC"; });
    EXPECT_EQ(formatErrorOf([&] { nox::map::computeMapCrc(noToc, outtest::db()); }), "map has no ObjectTOC section");
    // With the object records gone as well, nothing needs the table, so its absence is no error.
    // The prefix removes both ObjectTOC and ObjectData and leaves AmbientData.
    nox::map::MapFile noObjects = rockMap();
    std::erase_if(noObjects.sections, [](const auto& s) { return s.name.starts_with("Object"); });
    EXPECT_NO_THROW(nox::map::computeMapCrc(noObjects, outtest::db()));

    nox::map::MapFile unknownType = rockMap();
    for (auto& s : unknownType.sections) {
        // No record uses id 9, but the map is still refused: the names in the table are looked up
        // whether or not a record refers to them.
        if (s.name == "ObjectTOC") s.bytes = vd::test::sectionBody(nox::map::ObjectTOC{1, {{1, "Rock1"}, {9, "Nothing"}}});
    }
    EXPECT_EQ(formatErrorOf([&] { nox::map::computeMapCrc(unknownType, outtest::db()); }),
              "map CRC: object type Nothing is not in thing.bin");

    nox::map::MapFile unknownId = rockMap();
    for (auto& s : unknownId.sections) {
        // The type is known, but the table now binds it to id 2 while the record still carries id
        // 1.
        if (s.name == "ObjectTOC") s.bytes = vd::test::sectionBody(nox::map::ObjectTOC{1, {{2, "Rock1"}}});
    }
    EXPECT_EQ(formatErrorOf([&] { nox::map::computeMapCrc(unknownId, outtest::db()); }),
              "map CRC: object record with unknown type id 1");
}

// The table is resolved once per walk: every ObjectData section, also one before it, is walked
// record by record against the first ObjectTOC; a later table is only re-encoded.
TEST(MapCrc, EveryObjectDataSectionIsWalkedAgainstTheFirstTable) {
    vd::test::ObjectBuilder objects(outtest::db());
    objects.place(plainRock());
    const nox::map::ObjectData rocks = objects.objects();
    vd::test::MapBuilder builder;
    // Both record sections stand before the table, so a walk that picked up the table only on
    // reaching it would fail on the first record.
    builder.header(0, 0).add(rocks).add(rocks).add(nox::map::ObjectTOC{1, {{1, "Rock1"}}});
    // This table gives id 1 to a type that thing.bin lacks. Resolving it would throw, so a result
    // without an error shows that only the first table is looked up.
    builder.add(nox::map::ObjectTOC{1, {{1, "Nothing"}}});
    std::vector<maptest::Step> steps = {step("cefadefa"), raw("00000000"), raw("0000000000000000"), step("00000000"),
                                        step("00000000")};
    // The two sections hold the same records and so add the same pieces. Padding, size and high
    // word are left out of the list because they don't count.
    for (int section = 0; section < 2; ++section) {
        for (const maptest::Step& s : {step("0b"), step(nameStep("ObjectData")), step("0100"), step("0100"), step("3c00"),
                                       step("3d00"), step("44332211"), step("00000000"), step("0000c842"),
                                       step("00000000"), step("00"), step("0000")}) {
            steps.push_back(s);
        }
    }
    // The tables come after the records here: pieces follow the order of the sections in the map,
    // even though the first table is resolved ahead of them. The name lengths are 5 and 7.
    for (const char* name : {"Rock1", "Nothing"}) {
        for (const maptest::Step& s : {step("0a"), step(nameStep("ObjectTOC")), step("0100"), step("0100"), step("0100"),
                                       step(std::vector<uint8_t>{uint8_t(std::string_view(name).size())}),
                                       step(textBytes(name))}) {
            steps.push_back(s);
        }
    }
    steps.push_back(step("00"));
    EXPECT_EQ(nox::map::computeMapCrc(builder.map(), outtest::db()), maptest::replayCrc(steps));

    // A record of the second section whose id the table lacks fails as in the first.
    nox::map::ObjectData stray = rocks;
    stray.records[0].typeId = 2;
    vd::test::MapBuilder second;
    second.add(rocks).add(stray).add(nox::map::ObjectTOC{1, {{1, "Rock1"}}});
    EXPECT_EQ(formatErrorOf([&] { nox::map::computeMapCrc(second.map(), outtest::db()); }),
              "map CRC: object record with unknown type id 2");
}

TEST(MapCrc, StoredCrcAndHighWordsDontCountButEveryCountedByteDoes) {
    const nox::map::MapFile base = rockMap();
    const uint32_t crc = nox::map::computeMapCrc(base, outtest::db());

    nox::map::MapFile other = base;
    other.crc = 0x12345678;
    for (auto& s : other.sections) {
        if (s.name == "ObjectData") {
            // A section holds encoded bytes, so the record is decoded, given a new high word and
            // encoded again; the rest of the section stays the same.
            nox::map::ObjectData data = nox::map::readObjectData(s.bytes);
            data.records[0].high = 0xFFFFFFFF;
            s.bytes = nox::map::encodeObjectData(data);
        }
    }
    EXPECT_EQ(nox::map::computeMapCrc(other, outtest::db()), crc);

    nox::map::MapFile changed = base;
    // The two version bytes come first, so index 4 is the third byte of the value 5: 05 00 00 00
    // becomes 05 00 01 00, or 65541.
    changed.sections[0].bytes[4] ^= 1; // AmbientData value1
    EXPECT_NE(nox::map::computeMapCrc(changed, outtest::db()), crc);
    nox::map::MapFile header = base;
    header.header12 = 1;
    EXPECT_NE(nox::map::computeMapCrc(header, outtest::db()), crc);
}

TEST(MapCrc, SerializeMapKeepsEveryStoredByte) {
    vd::test::installSyntheticGameKeys();
    const std::vector<uint8_t> plain = outtest::fullMap().plain();
    const nox::map::MapFile parsed = nox::map::parseMapContainer(plain);
    const std::vector<uint8_t> out = nox::map::serializeMap(parsed, outtest::db());
    // Stops the test on a length mismatch, before the CRC is read at offset 8 of the output.
    ASSERT_EQ(out.size(), plain.size());
    const uint32_t crc = nox::map::computeMapCrc(parsed, outtest::db());
    EXPECT_EQ(nox::loadU32(out.data() + 8), crc);
    // Only the four bytes at offset 8 are replaced in the input, so the comparison fails if
    // serializeMap changes a byte anywhere else.
    std::vector<uint8_t> expected = plain;
    nox::storeU32(expected.data() + 8, crc);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(nox::map::parseMapContainer(out).crc, crc);

    // A map with this magic has no CRC to fill in, so the output must equal the container bytes
    // exactly, with nothing replaced at offset 8.
    nox::map::MapFile beef = parsed;
    beef.magic = nox::map::kMapMagicNoCrc;
    const std::vector<uint8_t> beefPlain = nox::map::writeMapContainer(beef);
    EXPECT_EQ(nox::map::serializeMap(nox::map::parseMapContainer(beefPlain), outtest::db()), beefPlain);
}
