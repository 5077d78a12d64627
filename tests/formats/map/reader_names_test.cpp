// Names taken from a file are quoted whole in every reader's message: a zero byte shows as \0
// instead of ending the text (the message's tail, and its offset, were lost at the first one).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formats/map/editable_map.h"
#include "formats/map/map_crc.h"
#include "formats/map/map_edits.h"
#include "tests/formats/map/output_test_util.h"

using maptest::formatErrorOf;

namespace {

std::string withZero(const char* text, size_t size) { return std::string(text, size); }

// A Rock1 record whose ObjectTOC entry names the type as given.
vd::test::MapBuilder rockNamed(const std::string& name) {
    vd::test::ObjectBuilder objects(outtest::db());
    objects.place(vd::test::placed("Rock1", nox::map::DefaultXfer{}, 60));
    return vd::test::MapBuilder().add(nox::map::ObjectTOC{1, {{1, name}}}).add(objects.objects());
}

// A generator whose first template names its type as given.
vd::test::MapBuilder generatorWithTemplate(const std::string& name) {
    vd::test::ObjectBuilder objects(outtest::db());
    vd::test::PlacedObject generator = vd::test::sampleObject(objects, "BatGenerator", 63);
    std::get<nox::map::OutOfLine<nox::map::MonsterGeneratorXfer>>(generator.data)->groups.at(0).at(0).name = name;
    objects.place(generator);
    vd::test::MapBuilder map;
    return objects.addTo(map);
}

// The class data of a sample Bat with one byte of a name it holds set to zero, and where that
// name ends in the class data (the reader refuses the name there).
struct Damaged {
    std::vector<uint8_t> classData;
    size_t nameEnd = 0;
};

Damaged batWithZeroIn(std::string_view name, size_t at) {
    vd::test::ObjectBuilder objects(outtest::db());
    const vd::test::PlacedObject bat = vd::test::sampleObject(objects, "Bat", 64);
    Damaged d{nox::map::encodeXferDataBytes(bat.data, 64, outtest::infoOf("Bat"), 0), 0};
    const auto found = std::search(d.classData.begin(), d.classData.end(), name.begin(), name.end());
    EXPECT_NE(found, d.classData.end()) << name;
    if (found == d.classData.end()) return d;
    found[static_cast<ptrdiff_t>(at)] = 0;
    d.nameEnd = static_cast<size_t>(found - d.classData.begin()) + name.size();
    return d;
}

std::string decodeBat(const Damaged& d) {
    return formatErrorOf([&] { nox::map::decodeXferData("MonsterXfer", 64, d.classData, outtest::infoOf("Bat"), 0); });
}

} // namespace

TEST(ReaderMessages, NamesWithZeroBytesAreQuotedWhole) {
    const nox::map::MapFile rock = rockNamed(withZero("Rock1\0x", 7)).map();
    const nox::map::MapFile generator = generatorWithTemplate(withZero("Bat\0x", 5)).map();

    // A type whose XFER value holds a zero byte (thing.bin is read from a file too).
    nox::things::ThingDb oddDb = outtest::db();
    nox::things::ThingType odd;
    odd.name = "Odd";
    odd.lines.push_back(withZero("XFER = Door\0Xfer", 16));
    oddDb.types.push_back(odd);
    oddDb.reindex();
    const nox::map::MapFile oddMap = rockNamed("Odd").map();

    nox::map::MapFile oddSection;
    oddSection.sections.push_back({withZero("Odd\0Name", 8), {}});

    const Damaged enchantment = batWithZeroIn("ENCHANT_HASTED", 7);
    const Damaged action = batWithZeroIn("ACTION_GUARD", 6);

    struct Case {
        const char* reader;
        std::function<void()> read;
        std::string message;
    };
    const nox::map::ExitRename keep = [](std::string_view) { return std::nullopt; };
    const Case cases[] = {
        {"map CRC, ObjectTOC entry", [&] { nox::map::computeMapCrc(rock, outtest::db()); },
         "map CRC: object type Rock1\\0x is not in thing.bin"},
        {"map CRC, generator template", [&] { nox::map::computeMapCrc(generator, outtest::db()); },
         "map CRC: generator template type Bat\\0x is not in thing.bin"},
        {"map CRC, xfer class", [&] { nox::map::computeMapCrc(oddMap, oddDb); }, "unknown xfer Door\\0Xfer"},
        {"map CRC, section name", [&] { nox::map::computeMapCrc(oddSection, outtest::db()); },
         "map CRC: unknown section Odd\\0Name"},
        {"exit renaming, ObjectTOC entry", [&] {
             nox::map::MapFile copy = rock;
             nox::map::renameExits(copy, outtest::db(), keep);
         },
         "map exits: object type Rock1\\0x is not in thing.bin"},
        {"editable model, ObjectTOC entry", [&] { nox::map::loadEditableMap(rock, outtest::db()); },
         "map editor: object type Rock1\\0x is not in thing.bin"},
        {"editable model, xfer class", [&] { nox::map::loadEditableMap(oddMap, oddDb); }, "unknown xfer Door\\0Xfer"},
        {"container writer, section name", [&] { nox::map::writeMapContainer(oddSection); },
         "map section name holds a NUL: Odd\\0Name"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatErrorOf(c.read), c.message) << c.reader;

    // The creature readers: the whole name, then the offset right after it.
    EXPECT_EQ(decodeBat(enchantment),
              "MonsterXfer: unknown enchantment ENCHANT\\0HASTED at offset " + std::to_string(enchantment.nameEnd));
    EXPECT_EQ(decodeBat(action),
              "MonsterXfer: unknown AI action ACTION\\0GUARD at offset " + std::to_string(action.nameEnd));
}

// Through a whole map the creature reader's text arrives as it left: the editable model and the
// map CRC pass it on whole.
TEST(ReaderMessages, ACreaturesNameReachesTheMapsReadersWhole) {
    vd::test::ObjectBuilder objects(outtest::db());
    objects.place(vd::test::sampleObject(objects, "Bat", 64));
    nox::map::ObjectData data = objects.objects();
    // The encoder refuses an unknown enchantment, so the stored name is changed in the bytes.
    std::vector<uint8_t>& record = data.records.at(0).data;
    const std::string good = "\x0e" "ENCHANT_HASTED";
    const std::string bad = withZero("\x10" "ENCHANT_HASTED\0x", 17);
    const auto at = std::search(record.begin(), record.end(), good.begin(), good.end());
    ASSERT_NE(at, record.end());
    const auto start = at - record.begin();
    record.erase(at, at + static_cast<ptrdiff_t>(good.size()));
    record.insert(record.begin() + start, bad.begin(), bad.end());
    data.records.at(0).size = static_cast<uint32_t>(record.size());
    const nox::map::MapFile map = vd::test::MapBuilder().add(objects.toc()).add(data).map();

    const size_t nameEnd =
        static_cast<size_t>(start) + bad.size() - nox::map::objectXferHeaderSize(nox::map::readObjectXfer(record));
    const std::string message =
        "MonsterXfer: unknown enchantment ENCHANT_HASTED\\0x at offset " + std::to_string(nameEnd);
    EXPECT_EQ(formatErrorOf([&] { nox::map::loadEditableMap(map, outtest::db()); }), message);
    EXPECT_EQ(formatErrorOf([&] { nox::map::computeMapCrc(map, outtest::db()); }), message);
}
