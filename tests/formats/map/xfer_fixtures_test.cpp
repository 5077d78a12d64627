// Fixture xfer classes: doors, exits, triggers, holes, elevators, movers, glyphs, lights.
#include "formats/map/xfer_fixtures.h"

#include <gtest/gtest.h>

#include "tests/formats/map/xfer_test_util.h"

namespace {

using maptest::concat;
using maptest::expectSteps;
using maptest::formatErrorOf;
using maptest::hex;
using maptest::step;
using namespace nox::map;
using xfertest::decode;
using xfertest::encode;
using xfertest::RoundTrip;

// Takes 15 bytes when written: 2 for the version, 4 for the name length, 5 letters and 4 for the
// value. The sizes in the round-trip rows count on this.
const ScriptHandler kUse{1, "OnUse", 5};

TEST(FixtureXfer, EveryClassRoundTripsOverItsVersions) {
    TriggerXfer trigger;
    trigger.word1 = 1;
    trigger.bytesA = {1, 2, 3};
    trigger.bytesB = {4, 5, 6};
    trigger.handlers = {kUse, ScriptHandler{}, ScriptHandler{-1, "Off", 0}};
    trigger.byte2 = 9;
    // byte3, byte4 and word6 exist from version 61 on, so they are set on a copy; at 60 they would
    // be lost and the record read back would differ.
    TriggerXfer trigger61 = trigger;
    trigger61.byte3 = 7;
    trigger61.byte4 = 8;
    trigger61.word6 = 0x12345678;
    InvisibleLightXfer light;
    light.intensity = 0x3F800000;
    // The last elements of the arrays are set, so one that is cut short or shifted shows up.
    light.colours[47] = 0xFF;
    light.bytes2[15] = 1;
    light.word6 = 0xDEADBEEF;
    // The last column is the exact encoded size, worked out by hand. The version 60 trigger has 18
    // bytes up to word3, 15 + 10 + 13 for its handlers and 10 after them, which makes 66; version
    // 61 adds 6.
    const RoundTrip rows[] = {
        {"Rock1", 60, DefaultXfer{}, 0},
        {"SpellPagePedestal", 60, SpellPagePedestalXfer{7}, 4},
        {"Sign", 60, ReadableXfer{"Welcome"}, 11},
        {"Sign", 60, ReadableXfer{""}, 4},
        {"Exit", 60, ExitXfer{"war01a", 0x3F800000, 0xBF800000}, 18},
        {"WoodenDoor", 60, DoorXfer{{1, 2, 3}}, 12},
        {"PressurePlate", 60, trigger, 66},
        {"PressurePlate", 61, trigger61, 72},
        {"Pit", 60, HoleXfer{1, kUse, {2, 3}, 4, 5}, 33},
        {"Teleporter", 60, TransporterXfer{3}, 4},
        {"Elevator", 60, ElevatorXfer{1, 2, 0}, 8},
        {"Elevator", 61, ElevatorXfer{1, 2, 3}, 9},
        {"ElevatorShaft", 60, ElevatorShaftXfer{4}, 4},
        {"SpikeBlock", 60, MoverXfer{{1, 2, 3}, 4, {5, 6}, 7, 8}, 29},
        {"Glyph", 60, GlyphXfer{1, 2, 3, {"SPELL_FIREBALL", "", "SPELL_ANCHOR"}}, 10 + 15 + 1 + 13},
        {"Glyph", 60, GlyphXfer{}, 10},
        {"InvisibleLightBlueHigh", 60, light, 137},
        {"SentryGlobe", 60, SentryXfer{1, 2, 0}, 8},
        {"SentryGlobe", 61, SentryXfer{1, 2, 3}, 12},
        {"Obelisk", 60, ObeliskXfer{}, 0},
        {"Obelisk", 61, ObeliskXfer{5, 6}, 5},
        {"ToxicCloud", 60, ToxicCloudXfer{8}, 4},
        {"ToxicCloud", 61, ToxicCloudXfer{9}, 4},
    };
    for (const RoundTrip& row : rows) xfertest::expectRoundTrip(row);
}

TEST(FixtureXfer, TriggerLayoutByVersion) {
    const auto v60 = hex("01 00 00 00"  // word1
                         "02 00 00 00"  // word2
                         "0a 0b 0c"     // bytes A
                         "0d 0e 0f"     // bytes B
                         "03 00 00 00"  // word3
                         "01 00 02 00 00 00 4f 6e 07 00 00 00" // handler 1: "On", 7
                         "01 00 00 00 00 00 00 00 00 00"       // handler 2
                         "ff ff 00 00 00 00 00 00 00 00"       // handler 3: version -1
                         "04 00 00 00 05 00 00 00"             // word4, word5
                         "06 07");                             // byte1, byte2
    const auto v61 = concat({v60, hex("08 09" "0a 00 00 00")}); // byte3, byte4, word6
    const TriggerXfer t60 = std::get<TriggerXfer>(decode("PressurePlate", 60, v60));
    EXPECT_EQ(t60.handlers[0], (ScriptHandler{1, "On", 7}));
    // The version is a signed 16-bit value, so ff ff reads as -1.
    EXPECT_EQ(t60.handlers[2].version, -1);
    EXPECT_EQ(t60.bytesB, (std::array<uint8_t, 3>{0x0D, 0x0E, 0x0F}));
    // Version 60 has no bytes for byte3, so the field keeps its default.
    EXPECT_EQ(t60.byte3, 0);
    const TriggerXfer t61 = std::get<TriggerXfer>(decode("PressurePlate", 61, v61));
    EXPECT_EQ(t61.word6, 10u);
    EXPECT_EQ(encode("PressurePlate", 60, t60), v60);
    EXPECT_EQ(encode("PressurePlate", 61, t61), v61);
    EXPECT_EQ(v61.size() - v60.size(), 6u);
    // Bytes A and B are a step per byte.
    nox::ByteWriter w;
    // Must be set before writing, as the checksum builds up while the steps are appended.
    w.crcOn = true;
    writeClassData(w, t60, 60, XferInfo{});
    std::vector<maptest::Step> steps = {step("01 00 00 00"), step("02 00 00 00"), step("0a"), step("0b"), step("0c"),
                                        step("0d"), step("0e"), step("0f"), step("03 00 00 00"),
                                        step("01 00"), step("02 00 00 00"), step("4f 6e"), step("07 00 00 00"),
                                        step("01 00"), step("00 00 00 00"), step("00 00 00 00"),
                                        step("ff ff"), step("00 00 00 00"), step("00 00 00 00"),
                                        step("04 00 00 00"), step("05 00 00 00"), step("06"), step("07")};
    // Compares one number for the whole sequence: replayCrc works from the expected steps, so the
    // cut into steps is checked along with the bytes.
    EXPECT_EQ(w.crc, maptest::replayCrc(steps));
}

TEST(FixtureXfer, ExitKeepsTheBytesAfterTheNameNul) {
    // The length stored in front, 50 hex, is 80: six letters, the NUL and the 73 bytes after it.
    std::vector<uint8_t> destination = concat({hex("77 61 72 30 31 61" "00")}); // "war01a", NUL
    for (int i = 0; i < 73; ++i) destination.push_back(static_cast<uint8_t>(0xC0 + i % 7));
    const auto bytes = concat({hex("50 00 00 00"), destination, hex("00 00 80 3f" "00 00 00 c0")});
    const ExitXfer exit = std::get<ExitXfer>(decode("Exit", 60, bytes));
    // Handled as a C string, the destination would end after 6 characters and the bytes behind the
    // NUL would be lost on writing.
    EXPECT_EQ(exit.destination.size(), 80u);
    EXPECT_EQ(exit.destination.substr(0, 6), "war01a");
    EXPECT_EQ(exit.x, 0x3F800000u);
    expectSteps([&](nox::ByteWriter& w) { writeClassData(w, exit, 60, XferInfo{}); },
                {step("50 00 00 00"), step(destination), step("00 00 80 3f"), step("00 00 00 c0")});
}

TEST(FixtureXfer, HoleJoinsWordsTwoAndThreeInOneStep) {
    const HoleXfer hole{1, ScriptHandler{1, "", 0}, {2, 3}, 4, 5};
    // Two four-byte steps would give the same bytes, so a round trip wouldn't notice the
    // difference; this list does.
    expectSteps([&](nox::ByteWriter& w) { writeClassData(w, hole, 60, XferInfo{}); },
                {step("01 00 00 00"), step("01 00"), step("00 00 00 00"), step("00 00 00 00"),
                 step("02 00 00 00 03 00 00 00"), step("04 00 00 00"), step("05 00")});
}

TEST(FixtureXfer, GlyphSpellsAndTheirSteps) {
    const GlyphXfer glyph{1, 2, 3, {"AB", ""}};
    // An empty spell still gives an empty step after its zero length, so the two spells take four
    // steps.
    expectSteps([&](nox::ByteWriter& w) { writeClassData(w, glyph, 60, XferInfo{}); },
                {step("01"), step("02 00 00 00"), step("03 00 00 00"), step("02"), step("02"), step("41 42"), step("00"),
                 step("")});
    expectSteps([&](nox::ByteWriter& w) { writeClassData(w, GlyphXfer{}, 60, XferInfo{}); },
                {step("00"), step("00 00 00 00"), step("00 00 00 00"), step("00")});
    GlyphXfer many;
    // One more than the one-byte count can hold.
    many.spells.resize(256);
    nox::ByteWriter w;
    EXPECT_EQ(formatErrorOf([&] { writeClassData(w, many, 60, XferInfo{}); }), "glyph spells: too many entries (256)");
    GlyphXfer longName;
    longName.spells = {std::string(256, 'S')};
    EXPECT_EQ(formatErrorOf([&] { writeClassData(w, longName, 60, XferInfo{}); }),
              "string too long for a u8 length: " + std::string(32, 'S') + "...");
}

TEST(FixtureXfer, LightIsAlways137Bytes) {
    std::vector<uint8_t> bytes(137);
    // A byte's value is its own position, so a field shows where it was read: colour[0] comes from
    // offsets 16 to 19 in little-endian order, colours[0] from 38 and word6 from 133 to 136.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    const auto light = std::get<InvisibleLightXfer>(decode("InvisibleLightBlueHigh", 60, bytes));
    EXPECT_EQ(light.colour[0], 0x13121110u);
    EXPECT_EQ(light.colours[0], 38);
    EXPECT_EQ(light.word6, 0x88878685u);
    EXPECT_EQ(encode("InvisibleLightBlueHigh", 60, light), bytes);
    // With 136 bytes left, word6 still begins at 133 but finds three of its four bytes.
    bytes.pop_back();
    EXPECT_EQ(formatErrorOf([&] { decode("InvisibleLightBlueHigh", 60, bytes); }),
              "InvisibleLightXfer: unexpected end of data (need 4 bytes, have 3) at offset 133");
}

TEST(FixtureXfer, ReaderRefusals) {
    // At version 60 an Obelisk stores nothing, so even a single byte is left over.
    EXPECT_EQ(formatErrorOf([] { decode("Obelisk", 60, hex("00")); }), "ObeliskXfer: 1 unread trailing bytes at offset 0");
    // Offset 6 lies past the four bytes of the first word and the two of the handler version, so
    // the version is refused before the name length is needed.
    EXPECT_EQ(formatErrorOf([] { decode("Pit", 60, hex("00 00 00 00" "02 00")); }),
              "HoleXfer: unsupported script handler version 2 at offset 6");
    // The stored length 5 is held against the one byte that remains, and the offset is where the
    // text begins.
    EXPECT_EQ(formatErrorOf([] { decode("Sign", 60, hex("05 00 00 00 41")); }),
              "ReadableXfer: unexpected end of data (need 5 bytes, have 1) at offset 4");
    nox::ByteWriter w;
    HoleXfer hole;
    // The name has a limit too: 1024 characters get the same refusal as a bad handler version.
    hole.handler.name = std::string(1024, 'h');
    EXPECT_EQ(formatErrorOf([&] { writeClassData(w, hole, 60, XferInfo{}); }), "script handler the game can't load");
}

} // namespace
