// Script handlers, GroupData, WayPoints, Polygons and ObjectTOC: decoded values, the writers'
// cut into CRC steps, and what the writers refuse.
#include "formats/map/list_sections.h"

#include <gtest/gtest.h>

#include <bit>

#include "tests/formats/map/map_test_util.h"

namespace {

using maptest::expectSteps;
using maptest::formatErrorOf;
using maptest::hex;
using maptest::step;
using namespace nox::map;

// Checks the codecs of the sections that hold counted lists, and of the script handler record that
// polygons embed. Readers get hex fixtures, and writers are replayed step by step through
// expectSteps, so where each append starts and ends matters as well as the bytes. The last test
// turns to failure: a writer must look through its whole record, nested parts included, before it
// appends anything. Names are stored differently from section to section, so what holds for one
// codec's NUL or empty name can't be carried over to another.
ScriptHandler handlerFrom(const std::vector<uint8_t>& bytes) {
    nox::ByteReader r(bytes, "test");
    ScriptHandler handler = readScriptHandler(r);
    // Bytes left over in a fixture would mean the reader stopped early, so they must not pass
    // unnoticed.
    r.expectEnd();
    return handler;
}

TEST(ScriptHandler, VersionIsSignedAndNameIsLimited) {
    // ff ff is -1 as a signed 16-bit number and is accepted. Read as unsigned it would be 65535,
    // far above the version 2 that is refused below.
    EXPECT_EQ(handlerFrom(hex("ff ff | 00 00 00 00 | 07 00 00 00")),
              (ScriptHandler{.version = -1, .name = "", .value = 7}));
    EXPECT_EQ(formatErrorOf([] { handlerFrom(hex("02 00 | 00 00 00 00 | 00 00 00 00")); }),
              "test: unsupported script handler version 2 at offset 2");

    // ff 03 00 00 is 1023, the longest name accepted.
    std::vector<uint8_t> longest = hex("01 00 | ff 03 00 00");
    // The fill covers the 1023 name bytes and the 4 bytes of the value after them, so handlerFrom
    // finds the end where it expects it.
    longest.resize(longest.size() + 1023 + 4, 'f');
    EXPECT_EQ(handlerFrom(longest).name.size(), 1023u);
    // The length 1024 is refused at offset 6, right behind the length field. The fixture holds no
    // name bytes, so the limit has to be tested before they are read.
    EXPECT_EQ(formatErrorOf([] { handlerFrom(hex("01 00 | 00 04 00 00")); }), "test: script handler name too long at offset 6");
}

TEST(ScriptHandler, EmptyNameTakesNoStep) {
    // An empty handler name is skipped altogether, unlike the empty names in GroupData and
    // ObjectTOC, which take an empty step.
    expectSteps([](nox::ByteWriter& w) { writeScriptHandler(w, ScriptHandler{}); },
                {step("01 00"), step("00 00 00 00"), step("00 00 00 00")});
    expectSteps([](nox::ByteWriter& w) { writeScriptHandler(w, ScriptHandler{.version = 0, .name = "On", .value = 3}); },
                {step("00 00"), step("02 00 00 00"), step("4f 6e"), step("03 00 00 00")});
}

TEST(GroupData, NamesRememberTheirNul) {
    // The name's length byte includes the NUL where there is one: 03 61 62 00 and 02 61 62 both
    // read as "ab". The nulTerminated flag records which form was stored, without which the first
    // two groups couldn't be written back unchanged.
    const GroupData data = readGroupData(hex("03 00 | 03 00 00 00"
                                             "| 03 61 62 00 | 00 | 00 00 00 00 | 00 00 00 00"
                                             "| 02 61 62    | 00 | 00 00 00 00 | 00 00 00 00"
                                             "| 00          | 02 | 00 00 00 00 | 02 00 00 00 | 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00"));
    ASSERT_EQ(data.groups.size(), 3u);
    EXPECT_EQ(data.groups[0].name, "ab");
    EXPECT_TRUE(data.groups[0].nulTerminated);
    EXPECT_EQ(data.groups[1].name, "ab");
    EXPECT_FALSE(data.groups[1].nulTerminated);
    EXPECT_TRUE(data.groups[2].name.empty());
    EXPECT_FALSE(data.groups[2].nulTerminated);
    // For kind 2 the count is of cells, not words: a count of 2 is followed by four u32 values,
    // paired in order.
    EXPECT_EQ(data.groups[2].cells, (std::vector<WallCell>{{1, 2}, {3, 4}}));
}

TEST(GroupData, WriterSteps) {
    GroupData data;
    // nulTerminated is left at its default, so "g" is written with its NUL and a length of 2.
    data.groups.push_back(Group{.name = "g", .kind = 2, .id = 9, .cells = {{1, 2}}});
    // With neither characters nor a NUL the length is 0, yet the name still takes an empty step.
    // Kind 0 writes its one member as one word, where the cell above takes two.
    data.groups.push_back(Group{.name = "", .nulTerminated = false, .kind = 0, .id = 1, .members = {5}});
    expectSteps([&](nox::ByteWriter& w) { writeGroupData(data, w); },
                {step("03 00"), step("02 00 00 00"),
                 step("02"), step("67 00"), step("02"), step("09 00 00 00"), step("01 00 00 00"), step("01 00 00 00"), step("02 00 00 00"),
                 step("00"), step(""), step("00"), step("01 00 00 00"), step("01 00 00 00"), step("05 00 00 00")});
}

TEST(WayPoints, FloatsKeepTheirBitsAndStepsFollowTheFields) {
    // A NaN with a bit set in its payload. NaN never compares equal to itself and its payload may
    // change in float conversions, so x and y are held as raw 32-bit patterns and compared as
    // integers.
    const uint32_t nanBits = 0x7FC00001;
    const WayPoints points = readWayPoints(hex("04 00 | 01 00 00 00 | 03 00 00 00 | 00 00 80 3f | 01 00 c0 7f | 01 41 | 08 00 00 00"
                                               "| 01 | 09 00 00 00 0a"));
    ASSERT_EQ(points.wayPoints.size(), 1u);
    const WayPoint& p = points.wayPoints[0];
    EXPECT_EQ(std::bit_cast<float>(p.x), 1.0f);
    EXPECT_EQ(p.y, nanBits);
    EXPECT_EQ(p.links, (std::vector<WayPointLink>{{9, 10}}));
    expectSteps([&](nox::ByteWriter& w) { writeWayPoints(points, w); },
                {step("04 00"), step("01 00 00 00"), step("03 00 00 00"), step("00 00 80 3f"), step("01 00 c0 7f"),
                 step("01"), step("41"), step("08 00 00 00"), step("01"), step("09 00 00 00"), step("0a")});
}

TEST(Polygons, PointsAndIdListsAreSingleSteps) {
    Polygons data;
    data.version = 3;
    // The bits of 10.0f and -5.0f. Both coordinates go out in a single 8-byte step, while the id
    // before them has its own.
    data.points.push_back(PolygonPoint{.id = 7, .x = 0x41200000, .y = 0xC0A00000});
    // The enter handler is written before the leave handler. Here leave keeps its defaults, so its
    // empty name adds no step.
    data.polygons.push_back(Polygon{.name = "P", .colour = {1, 2, 3}, .extra = 4, .enter = {.name = "On"}});
    expectSteps([&](nox::ByteWriter& w) { writePolygons(data, w); },
                {step("03 00"), step("01 00 00 00"), step("07 00 00 00"), step("00 00 20 41 00 00 a0 c0"),
                 step("01 00 00 00"), step("01"), step("50"), step("01"), step("02"), step("03"), step("04"),
                 step("00 00"), step(""), // an empty id list still takes a step
                 step("01 00"), step("02 00 00 00"), step("4f 6e"), step("00 00 00 00"),
                 step("01 00"), step("00 00 00 00"), step("00 00 00 00")});

    // Version 4 stores extra4, which the version 3 steps above don't contain.
    data.version = 4;
    // There is no point with id 8 in the data. The round trip still has to succeed, so the codec
    // doesn't check ids against the points.
    data.polygons[0].pointIds = {7, 8};
    data.polygons[0].extra4 = 0xAABBCCDD;
    nox::ByteWriter w;
    writePolygons(data, w);
    EXPECT_EQ(readPolygons(w.bytes), data);
}

TEST(ObjectTOC, EntriesAreIdThenName) {
    // Names here are stored without a NUL: "Lamp" has length 4. The entry count and the ids take
    // two bytes each.
    const ObjectTOC toc{.version = 1, .entries = {{5, "Lamp"}, {6, ""}}};
    expectSteps([&](nox::ByteWriter& w) { writeObjectTOC(toc, w); },
                {step("01 00"), step("02 00"), step("05 00"), step("04"), step("4c 61 6d 70"), step("06 00"), step("00"), step("")});
}

// One refused write and the exact message it must give. The record is built inside the callable,
// so it exists just for that call.
struct Refusal {
    std::string expected;
    std::function<void(nox::ByteWriter&)> write;
};

TEST(ListSections, WritersRefuseWhatReadersRejectBeforeAppending) {
    const std::string long256(256, 'n');
    const std::string tooLong = "string too long for a u8 length: " + std::string(32, 'n') + "...";
    // Each case breaks one rule and leaves the other fields valid, so the message shows which
    // check fired. The group name has just 255 characters, but its default NUL makes 256 and
    // overflows the u8 length, where a waypoint or polygon name needs 256 of its own.
    const Refusal refusals[] = {
        {"script handler the game can't load", [](auto& w) { writeScriptHandler(w, {.version = 2}); }},
        {"script handler the game can't load", [](auto& w) { writeScriptHandler(w, {.name = std::string(1024, 'x')}); }},
        {"GroupData: can only write version 3", [](auto& w) { writeGroupData({.version = 2}, w); }},
        {"GroupData: unknown group kind 4", [](auto& w) { writeGroupData({.groups = {Group{.kind = 4}}}, w); }},
        {tooLong, [&](auto& w) { writeGroupData({.groups = {Group{.name = std::string(255, 'n')}}}, w); }}, // with its NUL
        {"WayPoints: can only write version 4", [](auto& w) { writeWayPoints({.version = 3}, w); }},
        {"waypoint links: too many entries (256)",
         [](auto& w) { writeWayPoints({.wayPoints = {WayPoint{.links = std::vector<WayPointLink>(256)}}}, w); }},
        {tooLong, [&](auto& w) { writeWayPoints({.wayPoints = {WayPoint{.name = long256}}}, w); }},
        {"Polygons: can only write versions 3 and 4", [](auto& w) { writePolygons({.version = 2}, w); }},
        {"polygon points: too many entries (65536)",
         [](auto& w) { writePolygons({.polygons = {Polygon{.pointIds = std::vector<uint32_t>(65536)}}}, w); }},
        {"script handler the game can't load",
         [](auto& w) { writePolygons({.polygons = {Polygon{.leave = {.version = 5}}}}, w); }},
        {tooLong, [&](auto& w) { writePolygons({.polygons = {Polygon{.name = long256}}}, w); }},
        {"ObjectTOC: too many entries (65536)",
         [](auto& w) { writeObjectTOC({.entries = std::vector<ObjectTocEntry>(65536)}, w); }},
        {tooLong, [&](auto& w) { writeObjectTOC({.entries = {{1, long256}}}, w); }},
    };
    for (const Refusal& r : refusals) {
        // A fresh writer for each case keeps the emptiness check below independent of the cases
        // before it.
        nox::ByteWriter w;
        EXPECT_EQ(formatErrorOf([&] { r.write(w); }), r.expected);
        // The polygon case has its fault in the leave handler, the last thing a polygon writes, so
        // checking each field just before appending it would fail here.
        EXPECT_TRUE(w.bytes.empty()) << r.expected;
    }
}

} // namespace
