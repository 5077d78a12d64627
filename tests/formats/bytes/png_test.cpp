#include "formats/bytes/png.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "formats/bytes/byte_io.h"

namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Offsets into a PNG from encodePng: signature (8), IHDR chunk (25), then IDAT.
constexpr size_t kIdatLength = 33, kZlib = 41;

TEST(Png, OneRedPixel) {
    const auto png = vd::encodePng(1, 1, {0xFF0000FF});
    const std::vector<uint8_t> expectedStart = {
        0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,  // signature
        0, 0, 0, 13, 'I', 'H', 'D', 'R',              // IHDR, 13 bytes
        0, 0, 0, 1, 0, 0, 0, 1,                       // width 1, height 1
        8, 6, 0, 0, 0,                                // 8-bit RGBA, no interlace
    };
    ASSERT_GT(png.size(), expectedStart.size());
    EXPECT_TRUE(std::equal(expectedStart.begin(), expectedStart.end(), png.begin()));
    EXPECT_EQ(be32(png, 29), nox::crc32(0xFFFFFFFF, std::span<const uint8_t>(png.data() + 12, 17)));
    const std::vector<uint8_t> zlib = {
        0x78, 0x01,                    // zlib header
        0x01, 0x05, 0x00, 0xFA, 0xFF,  // last stored block, LEN 5, NLEN
        0x00, 0xFF, 0x00, 0x00, 0xFF,  // filter 0, red, green, blue, alpha
        0x05, 0x00, 0x01, 0xFF,        // Adler-32 (big-endian)
    };
    EXPECT_EQ(be32(png, kIdatLength), zlib.size());
    EXPECT_TRUE(std::equal(zlib.begin(), zlib.end(), png.begin() + kZlib));
    // IEND: length 0, type, CRC of the type alone.
    const std::vector<uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(iend.begin(), iend.end(), png.end() - 12));
}

TEST(Png, StoredBlocksSplitAt65535) {
    // Width 0 and height 65536: one filter byte a row, 65536 bytes of filtered data.
    const auto png = vd::encodePng(0, 65536, {});
    const size_t first = kZlib + 2;
    EXPECT_EQ(png[first], 0);  // not last
    EXPECT_EQ(png[first + 1] | (png[first + 2] << 8), 65535);
    EXPECT_EQ(png[first + 3] | (png[first + 4] << 8), 0);
    const size_t second = first + 5 + 65535;
    EXPECT_EQ(png[second], 1);  // last
    EXPECT_EQ(png[second + 1] | (png[second + 2] << 8), 1);
    EXPECT_EQ(png[second + 3] | (png[second + 4] << 8), 0xFFFE);
    EXPECT_EQ(be32(png, kIdatLength), 2 + 5 + 65535 + 5 + 1 + 4);
}

TEST(Png, ZeroHeightHasOneEmptyLastBlock) {
    const auto png = vd::encodePng(4, 0, {});
    const std::vector<uint8_t> zlib = {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(be32(png, kIdatLength), zlib.size());
    EXPECT_TRUE(std::equal(zlib.begin(), zlib.end(), png.begin() + kZlib));
}

// Regression: a pixel vector of the wrong size was read past its end.
TEST(Png, RefusesAPixelCountThatIsNotWidthTimesHeight) {
    EXPECT_THROW(vd::encodePng(2, 2, std::vector<uint32_t>(3)), std::invalid_argument);
    EXPECT_THROW(vd::encodePng(2, 2, std::vector<uint32_t>(5)), std::invalid_argument);
    EXPECT_THROW(vd::encodePng(0x10000, 0x10000, {}), std::invalid_argument);
}

} // namespace
