#include "formats/data/csf_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/data/string_table.h"

namespace {

using nox::CsfFile;
using nox::CsfText;

// Field by field: header (version 1, so no language), then two labels.
std::vector<uint8_t> storedFile() {
    nox::ByteWriter w;
    for (uint32_t v : {nox::kCsfMagic, 1u, 5u, 6u, 0xA5A5A5A5u}) w.putU32(v);  // magic, version, counts, reserved
    w.putU32(nox::kCsfLabelTag);
    w.putU32(2);  // texts
    w.putU32(3);
    w.putBytes(nox::asBytes("One"));
    w.putU32(nox::kCsfTagPlain);
    w.putU32(3);
    for (uint16_t u : {0x41, 0x00, 0x42}) w.putU16(u);  // A, end, a unit behind the end
    w.putU32(nox::kCsfTagInvertedSpeech);
    w.putU32(2);
    for (uint16_t u : {0xFFBD, 0xFFFF}) w.putU16(u);  // B inverted, then an inverted 0
    w.putU32(5);
    w.putBytes(nox::asBytes("b.wav"));
    w.putU32(nox::kCsfLabelTag);
    w.putU32(0);
    w.putU32(3);
    w.putBytes(nox::asBytes("one"));  // a duplicate but for case
    return w.bytes;
}

TEST(CsfFile, ReadKeepsEverythingAndWritesItBack) {
    const std::vector<uint8_t> bytes = storedFile();
    const CsfFile file = CsfFile::read(bytes);
    EXPECT_EQ(file.version, 1u);
    EXPECT_EQ(file.reserved, 0xA5A5A5A5u);
    EXPECT_EQ(file.labelsAtRead, 2u);
    EXPECT_EQ(file.textsAtRead, 2u);
    ASSERT_EQ(file.labels.size(), 2u);
    EXPECT_EQ(file.labels[0].texts[0].units, (std::vector<uint16_t>{0x41, 0, 0x42}));
    EXPECT_EQ(file.labels[0].texts[0].text(), u"A");
    EXPECT_EQ(file.labels[0].texts[1].text(), u"B");
    EXPECT_EQ(file.labels[0].texts[1].speech, "b.wav");
    EXPECT_EQ(file.write(), bytes);
}

TEST(CsfFile, ReadFailures) {
    const std::vector<uint8_t> good = storedFile();
    auto failure = [](std::vector<uint8_t> bytes) -> std::string {
        try {
            CsfFile::read(bytes);
        } catch (const nox::FormatError& e) {
            return e.what();
        }
        return "no error";
    };
    std::vector<uint8_t> badMagic = good;
    badMagic[3] = 0;
    std::vector<uint8_t> badTag = good;
    badTag[20 + 12 + 3] = 'x';  // the first text's tag
    std::vector<uint8_t> manyUnits = good;
    nox::storeU32(manyUnits.data() + 20 + 12 + 3 + 4, 0xFFFFFFFF);
    std::vector<uint8_t> manyTexts = good;
    nox::storeU32(manyTexts.data() + 20 + 4, 0xFFFFFFFF);
    std::vector<uint8_t> notLabel = good;
    notLabel.push_back(1);
    EXPECT_EQ(failure(badMagic), "csf: not a CSF file at offset 4");
    EXPECT_EQ(failure(badTag), "csf: unknown string tag at offset 39");
    // Counts no data backs are refused before anything is allocated for them.
    EXPECT_EQ(failure(manyUnits), "csf: count 4294967295 runs past the end of the data at offset 43");
    EXPECT_EQ(failure(manyTexts), "csf: unknown string tag at offset 74");  // the next label read as a text
    EXPECT_EQ(failure(notLabel), "csf: unexpected end of data (need 4 bytes, have 1) at offset 85");
}

TEST(CsfFile, HeaderCountsFollowTheChanges) {
    const auto counts = [](const CsfFile& file) {
        const std::vector<uint8_t> bytes = file.write();
        return std::pair(nox::loadU32(bytes.data() + 8), nox::loadU32(bytes.data() + 12));
    };
    CsfFile file = CsfFile::read(storedFile());  // counts 5 and 6 as stored
    file.addLabel("New", u"text");
    EXPECT_EQ(counts(file), std::pair(6u, 7u));
    file.labels.erase(file.labels.begin());  // two texts
    EXPECT_EQ(counts(file), std::pair(5u, 5u));

    file.headerLabelCount = 0;  // never below 0
    file.headerTextCount = 1;
    file.labels.clear();
    EXPECT_EQ(counts(file), std::pair(0u, 0u));

    // Held at the top of 32 bits instead of wrapping to 0.
    CsfFile full;
    full.version = 2;
    full.headerLabelCount = 0xFFFFFFFF;
    full.headerTextCount = 0xFFFFFFFE;
    full.addLabel("A", u"a");
    full.addLabel("B", u"b");
    EXPECT_EQ(counts(full), std::pair(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(full.write().size(), 24u + 2 * (12 + 1 + 8 + 2));  // version 2 writes the language
}

TEST(CsfFile, TextsByTheirTags) {
    CsfText inv{nox::kCsfTagInverted, {}, ""};
    inv.setText(std::u16string(u"ab\0c", 4));
    EXPECT_EQ(inv.units, (std::vector<uint16_t>{0xFF9E, 0xFF9D}));  // up to the 0, complemented
    EXPECT_EQ(inv.text(), u"ab");
    CsfText plain{nox::kCsfTagPlainSpeech, {}, "s"};
    plain.setText(u"ab");
    EXPECT_EQ(plain.units, (std::vector<uint16_t>{0x61, 0x62}));

    CsfFile file;
    const nox::CsfLabel& added = file.addLabel("L", u"x");
    EXPECT_EQ(added.texts.size(), 1u);
    EXPECT_EQ(added.texts[0].tag, nox::kCsfTagPlain);
    EXPECT_EQ(added.texts[0].text(), u"x");
}

// Tables written by CsfFile parse as StringTable: the two readers agree on the format.
TEST(CsfFile, WrittenTablesParse) {
    CsfFile file;
    file.version = 3;
    file.language = 2;
    file.addLabel("Gui:Hello", u"Hallo  Welt");
    const nox::StringTable table = nox::StringTable::parse(file.write());
    EXPECT_EQ(table.language, 2u);
    EXPECT_EQ(*table.firstText("GUI:HELLO"), u"Hallo Welt");
}

} // namespace
