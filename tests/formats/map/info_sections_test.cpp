// MapInfo, MapIntro, AmbientData, DebugData, ScriptData and ScriptObject: decoded values, the
// writers' cut into CRC steps, and what the writers refuse.
#include "formats/map/info_sections.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/formats/map/map_test_util.h"

namespace {

using maptest::expectSteps;
using maptest::formatErrorOf;
using maptest::hex;
using maptest::raw;
using maptest::step;
using namespace nox::map;

// Checks the codecs of the map's small sections in both directions. Hex fixtures go through the
// readers and are compared field by field, while the writers run under expectSteps, which joins
// the expected steps and compares both the bytes and the running CRC. Because each counted append
// replaces the CRC by crc32(value, piece), the same bytes appended in other pieces can fail a
// test, so a writer's append boundaries are as much a part of the format as its byte order.
TEST(SectionNames, KnownNamesMatchByteForByte) {
    // The set drops duplicates, so a name listed twice in place of another would leave fewer than
    // 16.
    EXPECT_EQ(std::set<std::string_view>(sectionNames.begin(), sectionNames.end()).size(), 16u);
    EXPECT_EQ(sectionNames.front(), "MapInfo");
    EXPECT_EQ(sectionNames.back(), "ObjectData");
    for (std::string_view name : sectionNames) EXPECT_TRUE(isKnownSection(name)) << name;
    // Near misses in case, length, a trailing blank and spelling show that the lookup is an exact
    // comparison.
    for (std::string_view name : {"mapinfo", "MAPINFO", "MapInfO", "MapInf", "MapInfo ", "DestructibleWalls", ""}) {
        EXPECT_FALSE(isKnownSection(name)) << name;
    }
}

TEST(MapInfo, VersionsSelectTheirFields) {
    EXPECT_EQ(readMapInfo(hex("00 00")), MapInfo{.version = 0});

    // One buffer serves versions 2 and 3. The version and fixed fields take 1398 bytes; the last
    // two are byteA and byteB in version 2, but two zero text lengths in version 3.
    std::vector<uint8_t> body(1400, 0);
    body[0] = 3;
    body[2] = 'T';
    body[4] = 'x'; // after the title's NUL: kept
    MapInfo v3 = readMapInfo(body);
    EXPECT_EQ(v3.byteA, 2); // defaults: version 3 stores no byteA/byteB
    EXPECT_EQ(v3.byteB, 16);
    EXPECT_EQ(fixedFieldText(v3.title), "T");
    EXPECT_EQ(v3.title[2], 'x');
    EXPECT_TRUE(v3.textA.empty() && v3.textB.empty());

    body[0] = 2;
    body[1398] = 5;
    body[1399] = 6;
    MapInfo v2 = readMapInfo(body);
    EXPECT_EQ(v2.byteA, 5);
    EXPECT_EQ(v2.byteB, 6);
}

TEST(MapInfo, WriterCutsEachFieldIntoOneStep) {
    MapInfo info;
    info.version = 3;
    info.title[0] = 'A';
    // A mark in the last of the 32 bytes shows that the date is written as a whole field and not
    // cut at its first NUL.
    info.date[31] = 'z';
    info.infoWord = 0x01020304;
    info.textA = "hi";
    std::vector<uint8_t> title(64, 0), date(32, 0);
    title[0] = 'A';
    date[31] = 'z';
    // Each text takes two steps, its length byte and then its characters. The empty textB still
    // gets both: step("00") and an empty step.
    expectSteps([&](nox::ByteWriter& w) { writeMapInfo(info, w); },
                {step("03 00"), step(title), step(std::vector<uint8_t>(512)), step(std::vector<uint8_t>(16)),
                 step(std::vector<uint8_t>(64)), step(std::vector<uint8_t>(64)), step(std::vector<uint8_t>(128)),
                 step(std::vector<uint8_t>(128)), step(std::vector<uint8_t>(256)), step(std::vector<uint8_t>(128)),
                 step(date), step("04 03 02 01"), step("02"), step("68 69"), step("00"), step("")});
    // Version 0 is the version alone.
    expectSteps([&](nox::ByteWriter& w) { writeMapInfo(MapInfo{.version = 0}, w); }, {step("00 00")});
}

TEST(MapInfo, WriterRefusesWhatTheReaderRejects) {
    nox::ByteWriter w;
    EXPECT_EQ(formatErrorOf([&] { writeMapInfo(MapInfo{.version = 4}, w); }), "MapInfo: can only write versions 0 to 3");
    MapInfo longText;
    longText.version = 3;
    // 255 is the largest length a u8 can hold, so 256 is the first one refused.
    longText.textB = std::string(256, 'b');
    EXPECT_EQ(formatErrorOf([&] { writeMapInfo(longText, w); }),
              "string too long for a u8 length: " + std::string(32, 'b') + "...");
    // Both refused calls shared this writer, so the versions and lengths are checked before the
    // first append. A partly written section would otherwise be left in the output.
    EXPECT_TRUE(w.bytes.empty());
    // Other versions don't store the texts, so their length doesn't matter.
    longText.version = 2;
    // The writer is still empty here, so the size below is this record's alone: 1398 bytes plus
    // byteA and byteB.
    writeMapInfo(longText, w);
    EXPECT_EQ(w.bytes.size(), 1400u);
}

TEST(MapIntro, EmptyLengthIsKeptAndTextIsOneStepPerByte) {
    // The stored length ff ff ff ff reads as -1 and no text follows. It is kept in emptyLength
    // because the empty text alone can't tell -1 from 0.
    const MapIntro none = readMapIntro(hex("01 00 ff ff ff ff"));
    EXPECT_TRUE(none.text.empty());
    EXPECT_EQ(none.emptyLength, -1);

    MapIntro cleared;
    // A stored length of 5 with no text would announce five bytes that don't follow, so the writer
    // puts 0 instead.
    cleared.emptyLength = 5;
    expectSteps([&](nox::ByteWriter& w) { writeMapIntro(cleared, w); }, {step("01 00"), step("00 00 00 00")});

    MapIntro text;
    text.text = "ab";
    expectSteps([&](nox::ByteWriter& w) { writeMapIntro(text, w); },
                {step("01 00"), step("02 00 00 00"), step("61"), step("62")});
}

TEST(AmbientData, FourSteps) {
    // The values differ from each other so that two swapped fields would change the bytes.
    const AmbientData ambient{.version = 1, .value1 = 2, .value2 = 3, .value3 = 4};
    expectSteps([&](nox::ByteWriter& w) { writeAmbientData(ambient, w); },
                {step("01 00"), step("02 00 00 00"), step("03 00 00 00"), step("04 00 00 00")});
}

// Stored lengths count the closing NUL: 61 62 00 has length 3 and reads as "ab". One NUL is taken
// off the end on reading and put back on writing, while those inside the string stay.
TEST(DebugData, StringsKeepInnerNulsAndWriteLengthThenTextWithNul) {
    const DebugData debug = readDebugData(hex("01 00 | 01 00 00 00 | 03 00 00 00 61 62 00 | 03 00 00 00 00 63 00"));
    ASSERT_EQ(debug.entries.size(), 1u);
    EXPECT_EQ(debug.entries[0].first, "ab");
    // The explicit length is needed: built from the literal alone, the string would end at its
    // leading NUL and be empty.
    EXPECT_EQ(debug.entries[0].second, std::string("\0c", 2));
    expectSteps([&](nox::ByteWriter& w) { writeDebugData(debug, w); },
                {step("01 00"), step("01 00 00 00"), step("03 00 00 00"), step("61 62 00"), step("03 00 00 00"),
                 step("00 63 00")});
}

// A table takes 10 + 20n bytes, which is 30 for n = 1. With the 4 bytes before it, it starts at
// offset 4 and ends exactly at 34.
std::vector<uint8_t> scriptDataWithTable() {
    // 4 bytes before the table, then {u16 1; u32 0x11; u32 n = 1; 5 x u32}: 34 bytes.
    return hex("aa bb cc dd | 01 00 | 11 00 00 00 | 01 00 00 00"
               "| 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00");
}

TEST(ScriptData, TrailingTableIsWrittenWordByWord) {
    ScriptData script{.version = 1, .hasData = 1, .data = scriptDataWithTable()};
    expectSteps([&](nox::ByteWriter& w) { writeScriptData(script, w); },
                {step("01 00"), step("01"), step("aa bb cc dd"), step("01 00"), step("11 00 00 00"), step("01 00 00 00"),
                 step("01 00 00 00"), step("02 00 00 00"), step("03 00 00 00"), step("04 00 00 00"),
                 step("05 00 00 00")});

    // A table right at the start still takes an (empty) step for what precedes it.
    script.data = hex("01 00 | 00 00 00 00 | 00 00 00 00");
    // With n = 0 the table is its 10 header bytes alone, which is the whole data here, so no words
    // follow the count.
    expectSteps([&](nox::ByteWriter& w) { writeScriptData(script, w); },
                {step("01 00"), step("01"), step(""), step("01 00"), step("00 00 00 00"), step("00 00 00 00")});
}

TEST(ScriptData, DataWithoutATableIsOneStep) {
    // Nine bytes are one short of the smallest table, so the leading 01 00 must not be taken for
    // the start of one.
    ScriptData script{.version = 1, .hasData = 1, .data = hex("01 00 00 00 00 00 00 00 00")}; // 9 bytes
    expectSteps([&](nox::ByteWriter& w) { writeScriptData(script, w); },
                {step("01 00"), step("01"), step("01 00 00 00 00 00 00 00 00")});

    // The table must end exactly at the end of the data.
    script.data = scriptDataWithTable();
    // The table would now end at byte 34 of 35. Nothing is split off, not even the part that still
    // looks like a table.
    script.data.push_back(0);
    expectSteps([&](nox::ByteWriter& w) { writeScriptData(script, w); }, {step("01 00"), step("01"), step(script.data)});

    // No data is written while hasData is 0.
    script.hasData = 0;
    // The 35 bytes are still in script.data, so it is the flag and not an empty vector that
    // decides what is written.
    expectSteps([&](nox::ByteWriter& w) { writeScriptData(script, w); }, {step("01 00"), step("00")});
}

// Regression: the table test is done in 64 bits. With n = 214748366, 10 + 20n wraps in 32 bits
// to 34, the data's length, and a 32-bit test takes 34 bytes for a table of a billion words.
TEST(ScriptData, TableSizeDoesNotWrap) {
    ScriptData script{.version = 1, .hasData = 1, .data = hex("01 00 | 00 00 00 00 | ce cc cc 0c")};
    // The length has to be 34 for this test to mean anything: at another length the wrapped size
    // wouldn't match either, and 32-bit arithmetic would pass unnoticed.
    script.data.resize(34, 0);
    expectSteps([&](nox::ByteWriter& w) { writeScriptData(script, w); }, {step("01 00"), step("01"), step(script.data)});
}

TEST(ScriptObject, LengthThenOneStepPerCodeByte) {
    // The length counts code bytes without a terminator: 2 for 41 42. The length is one step of
    // four bytes, but the code is cut into single bytes.
    const ScriptObject script{.version = 1, .code = hex("41 42")};
    EXPECT_EQ(encodeScriptObject(script), hex("01 00 02 00 00 00 41 42"));
    EXPECT_EQ(readScriptObject(encodeScriptObject(script)), script);
    expectSteps([&](nox::ByteWriter& w) { writeScriptObject(script, w); },
                {step("01 00"), step("02 00 00 00"), step("41"), step("42")});
}

} // namespace
