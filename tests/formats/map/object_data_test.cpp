// The record framing of ObjectData.
#include "formats/map/object_data.h"

#include <gtest/gtest.h>

#include "tests/formats/map/map_test_util.h"

namespace {

using maptest::expectSteps;
using maptest::formatErrorOf;
using maptest::hex;
using maptest::raw;
using maptest::step;
using namespace nox::map;

// The type id ends at offset 4, so four padding bytes bring the size to offset 8, the next
// multiple of 8. The closing 00 00 stands where another record's type id would, which is why id 0
// can't name a record.
const std::vector<uint8_t> kOneRecord = hex("01 00"          // version
                                            "05 00"          // typeId
                                            "00 00 00 00"    // padding to offset 8
                                            "02 00 00 00"    // size
                                            "00 00 00 00"    // high
                                            "aa bb"          // data
                                            "00 00");        // end of the list

TEST(ObjectData, OneRecordReadsAndEncodesBack) {
    const ObjectData objects = readObjectData(kOneRecord);
    ASSERT_EQ(objects.records.size(), 1u);
    EXPECT_EQ(objects.records[0],
              (ObjectRecord{.typeId = 5, .padding = {0, 0, 0, 0}, .size = 2, .high = 0, .data = {0xAA, 0xBB}}));
    EXPECT_EQ(encodeObjectData(objects), kOneRecord);

    // Padding of the wrong length is replaced by zeros of the right one.
    ObjectData changed = objects;
    changed.records[0].padding = {9, 9, 9};
    EXPECT_EQ(encodeObjectData(changed), kOneRecord);

    // Version 1 followed at once by type id 0: the list ends before its first record.
    EXPECT_TRUE(readObjectData(hex("01 00 00 00")).records.empty());
}

TEST(ObjectData, FramingIsRawAroundCountedData) {
    ObjectData objects;
    // The type id again ends at offset 4, so these four padding bytes have the right length and
    // are kept as given.
    objects.records.push_back(ObjectRecord{.typeId = 5, .padding = {1, 2, 3, 4}, .size = 3, .high = 0x12345678, .data = {7, 8, 9}});
    // No padding is set here, so the writer has to supply the zeros itself. With size 0 the data
    // is still expected as a step of its own, an empty one.
    objects.records.push_back(ObjectRecord{.typeId = 6, .size = 0});
    expectSteps([&](nox::ByteWriter& w) { writeObjectData(objects, w); },
                {step("01 00"), step("05 00"), raw("01 02 03 04"), raw("03 00 00 00"), raw("78 56 34 12"), step("07 08 09"),
                 // the second record's typeId ends at offset 21: three bytes of padding
                 step("06 00"), raw("00 00 00"), raw("00 00 00 00"), raw("00 00 00 00"), step(""), step("00 00")});
}

TEST(ObjectData, WriterRefusesRecordsItCannotFrame) {
    const ObjectRecord sizeMismatch{.typeId = 5, .size = 3, .data = {1, 2}};
    const ObjectRecord idZero{.typeId = 0};
    for (const ObjectRecord& bad : {sizeMismatch, idZero}) {
        nox::ByteWriter w;
        ObjectData objects;
        // The valid record goes first on purpose: a writer that checked each record only on
        // reaching it would already have put out the version and this record when it met the bad
        // one.
        objects.records = {ObjectRecord{.typeId = 1}, bad};
        EXPECT_EQ(formatErrorOf([&] { writeObjectData(objects, w); }),
                  "ObjectData: record with id 0 or a size that doesn't match its data");
        EXPECT_TRUE(w.bytes.empty());
    }
    nox::ByteWriter w;
    EXPECT_EQ(formatErrorOf([&] { writeObjectData({.version = 2}, w); }), "ObjectData: can only write versions 0 and 1");
}

} // namespace
