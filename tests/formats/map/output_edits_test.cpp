/*
 * Checks edits made on a map that is still in its stored sections: new destinations for exits and
 * a new script. exitTypesOf works out from ObjectTOC and thing.bin which type ids are exits.
 * renameExits hands each exit's current name to a callback, which answers with a new name or with
 * nothing, and returns how many changed. setScriptObject swaps the code and lets a flag decide
 * what a missing section means. The tests compare with a copy taken beforehand to show that a
 * refused edit leaves the map as it was.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/map/map_edits.h"
#include "formats/map/object_data.h"
#include "tests/formats/map/output_test_util.h"

using maptest::formatErrorOf;

namespace {

// A map with a rock, then one exit per destination, and a script.
nox::map::MapFile exitMap(const std::vector<std::string>& destinations, uint16_t xferVersion = 60) {
    vd::test::MapBuilder builder;
    // The script goes in first: SetScriptObject writes to sections[0] and expects the ScriptObject
    // there.
    builder.script({1, 2, 3});
    vd::test::ObjectBuilder objects(outtest::db());
    // The rock takes record 0, so the exits start at record 1, where the rename test looks for
    // them.
    objects.place(vd::test::placed("Rock1", nox::map::DefaultXfer{}, 60));
    for (const std::string& d : destinations) objects.place(vd::test::placed("Exit", outtest::exitTo(d), xferVersion));
    objects.addTo(builder);
    return builder.map();
}

const nox::map::MapSection& section(const nox::map::MapFile& map, std::string_view name) {
    const nox::map::MapSection* s = map.find(name);
    EXPECT_NE(s, nullptr) << name;
    return *s;
}

// Answers with the same name whatever it is asked. The lambda holds its own copy, so it can
// outlive the argument.
nox::map::ExitRename renameTo(std::string name) {
    return [name](std::string_view) { return std::optional<std::string>(name); };
}

} // namespace

TEST(MapEdits, ExitTypesComeFromTheTocAndThingBin) {
    vd::test::MapBuilder builder;
    // Id 3 is listed twice and its first entry, Exit, counts, as in the map loader. If the later
    // Rock1 won, id 3 would be missing from the result.
    builder.add(nox::map::ObjectTOC{1, {{3, "Exit"}, {1, "Rock1"}, {3, "Rock1"}, {5, "QuestExit"}}});
    const nox::map::ExitTypes exits = nox::map::exitTypesOf(builder.map(), outtest::db());
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_EQ(exits.at(3).name, "Exit");
    EXPECT_EQ(exits.at(5).name, "QuestExit");
    EXPECT_EQ(exits.at(5).info.xferClass, "ExitXfer");

    vd::test::MapBuilder unknown;
    // Unlike the map loader, this fails on an unknown type even though no record uses it.
    unknown.add(nox::map::ObjectTOC{1, {{1, "Exit"}, {2, "Nothing"}}});
    EXPECT_EQ(formatErrorOf([&] { nox::map::exitTypesOf(unknown.map(), outtest::db()); }),
              "map exits: object type Nothing is not in thing.bin");
}

TEST(MapEdits, RenamesTheNameAndKeepsTheTailAndPrefix) {
    // The literal is split so that \0 isn't read together with the digits as the octal escape
    // \012. The 15 bytes are MapA, the NUL and a tail of ten.
    nox::map::MapFile map = exitMap({std::string("MapA\0" "0123456789", 15), "Other"});
    const nox::map::ObjectData before = nox::map::readObjectData(section(map, "ObjectData").bytes);
    std::vector<std::string> asked;
    const size_t count = nox::map::renameExits(map, outtest::db(), [&](std::string_view name) -> std::optional<std::string> {
        asked.emplace_back(name);
        if (name == "MapA") return "MapB01";
        return std::nullopt;
    });
    EXPECT_EQ(count, 1u);
    // The callback sees the name only up to the NUL and is asked once per exit, in record order.
    // The rock isn't offered.
    EXPECT_EQ(asked, (std::vector<std::string>{"MapA", "Other"}));
    const nox::map::ObjectData after = nox::map::readObjectData(section(map, "ObjectData").bytes);
    ASSERT_EQ(after.records.size(), 3u);
    EXPECT_EQ(after.records[0], before.records[0]);
    // The last record moves by 2 bytes, so only its padding may change.
    EXPECT_EQ(after.records[2].data, before.records[2].data);
    EXPECT_EQ(after.records[2].high, before.records[2].high);
    const nox::map::ObjectRecord& old = before.records[1];
    const nox::map::ObjectRecord& now = after.records[1];
    // MapB01 is 2 bytes longer than MapA and the record grows by just that, because the tail moves
    // along whole: 15 bytes become 17.
    EXPECT_EQ(now.size, old.size + 2);
    EXPECT_EQ(now.high, old.high);
    EXPECT_EQ(now.typeId, old.typeId);
    const auto decoded = nox::map::decodeExit(now, outtest::infoOf("Exit"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->exit.destination, std::string("MapB01\0" "0123456789", 17));
    EXPECT_TRUE(std::equal(old.data.begin(), old.data.begin() + decoded->prefixLength, now.data.begin()));
}

TEST(MapEdits, NameLengthLimits) {
    struct Case {
        std::string destination;
        std::string newName;
        bool accepted;
        // Can default to newName because members are initialised in the order they are declared.
        // The last case sets it, since the message shows a NUL as a backslash and a 0.
        std::string shown = newName; // in the message
    };
    // Six bytes of name, the NUL and 73 bytes of tail make 80. The limit of 79 doesn't count the
    // NUL: Name07 gives 6 + 73 = 79 and fits, Name007 gives 80 and doesn't.
    const std::string eighty = "Name06" + std::string(1, '\0') + std::string(73, 'x');
    const Case cases[] = {
        {eighty, "Name007", false},
        {eighty, "Name07", true},
        {"Old", std::string(79, 'n'), true},
        {"Old", std::string(80, 'n'), false},
        {"Old", std::string("a\0b", 3), false, "a\\0b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newName);
        nox::map::MapFile map = exitMap({c.destination});
        const nox::map::MapFile before = map;
        if (c.accepted) {
            EXPECT_EQ(nox::map::renameExits(map, outtest::db(), renameTo(c.newName)), 1u);
        } else {
            EXPECT_EQ(formatErrorOf([&] { nox::map::renameExits(map, outtest::db(), renameTo(c.newName)); }),
                      "map exits: the name " + c.shown +
                          " is longer than 79 bytes with what the exit stores after its name, or holds a NUL");
            EXPECT_EQ(map, before);
        }
    }
}

TEST(MapEdits, UnchangedNamesOldRecordsAndMissingSectionsLeaveTheMap) {
    nox::map::MapFile map = exitMap({"MapA", "MapB"});
    const nox::map::MapFile before = map;
    EXPECT_EQ(nox::map::renameExits(map, outtest::db(), [](std::string_view) { return std::nullopt; }), 0u);
    // Giving back the same name counts as no rename, just like giving none.
    EXPECT_EQ(nox::map::renameExits(map, outtest::db(), [](std::string_view n) { return std::string(n); }), 0u);
    EXPECT_EQ(map, before);

    // Below version 60 the class data isn't parsed, so the exit is never renamed.
    vd::test::MapBuilder old;
    vd::test::ObjectBuilder objects(outtest::db());
    objects.place(vd::test::placed("Exit", nox::map::RawXferData{{4, 0, 0, 0, 'M', 'a', 'p', 'A', 0, 0, 0, 0, 0, 0, 0, 0}}, 59));
    objects.addTo(old);
    nox::map::MapFile oldMap = old.map();
    EXPECT_EQ(nox::map::renameExits(oldMap, outtest::db(), renameTo("New")), 0u);
    EXPECT_EQ(oldMap, old.map());

    nox::map::MapFile noToc = exitMap({"MapA"});
    // This removes ObjectTOC and ObjectData together, and the error names the TOC. The next case
    // removes ObjectData alone.
    std::erase_if(noToc.sections, [](const auto& s) { return s.name.starts_with("Object"); });
    EXPECT_EQ(formatErrorOf([&] { nox::map::renameExits(noToc, outtest::db(), renameTo("X")); }),
              "map has no ObjectTOC section");
    nox::map::MapFile noData = exitMap({"MapA"});
    std::erase_if(noData.sections, [](const auto& s) { return s.name == "ObjectData"; });
    EXPECT_EQ(formatErrorOf([&] { nox::map::renameExits(noData, outtest::db(), renameTo("X")); }),
              "map has no ObjectData section");
}

TEST(MapEdits, SetScriptObject) {
    const std::vector<uint8_t> code = {9, 8, 7, 6};
    nox::map::MapFile map = exitMap({});
    // A newly added section gets version 1, so starting from version 3 shows that a replacement
    // keeps the stored version.
    map.sections[0].bytes = vd::test::sectionBody(nox::map::ScriptObject{3, {1, 2}});
    nox::map::setScriptObject(map, code, 0);
    EXPECT_EQ(nox::map::scriptObjectOf(map), (nox::map::ScriptObject{3, code}));
    EXPECT_EQ(map.sections[0].name, "ScriptObject");

    std::erase_if(map.sections, [](const auto& s) { return s.name == "ScriptObject"; });
    const nox::map::MapFile without = map;
    // With the section gone the flag decides: kScriptObjectKeepMap does nothing, 0 is an error
    // that changes nothing, and kScriptObjectAdd appends a section at the end.
    nox::map::setScriptObject(map, code, nox::map::kScriptObjectKeepMap);
    EXPECT_EQ(map, without);
    EXPECT_EQ(formatErrorOf([&] { nox::map::setScriptObject(map, code, 0); }), "map has no ScriptObject section");
    EXPECT_EQ(map, without);
    nox::map::setScriptObject(map, code, nox::map::kScriptObjectAdd);
    ASSERT_EQ(map.sections.size(), without.sections.size() + 1);
    EXPECT_EQ(map.sections.back().name, "ScriptObject");
    EXPECT_EQ(nox::map::scriptObjectOf(map), (nox::map::ScriptObject{1, code}));
}
