/*
 * Drives decodeImage over byte strings built by hand and checks the RGBA pixels, the side layers
 * and the exact error texts. The image type picks the layout: 0 is a floor tile and 1 an edge tile
 * with a mask, both without a header, 2 and 7 are plain bitmaps, and 3 to 6 and 8 are sprites made
 * of runs. Input beyond the picture is no error but is counted in bytesLeft. The last test goes
 * the other way, encoding generated pictures and decoding them back.
 */
#include "formats/data/image_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "tests/support/image_encoder.h"

namespace {

using nox::decodeImage;
using nox::DecodedImage;
using vd::test::spriteHeader;

using Bytes = std::vector<uint8_t>;

// Returns the message, so that the tests can pin the reported offset as well as the kind of
// failure. Other exception types are not caught here and fail the test through gtest.
std::string failureOf(const Bytes& data, uint8_t type) {
    try {
        decodeImage(data, type);
    } catch (const nox::FormatError& e) {
        return e.what();
    }
    return "(no error)";
}

// Four bytes per pixel, row after row without padding: in a tile 46 wide, (23, 45) starts at (45 *
// 46 + 23) * 4 = 8372. There is no range check, so x and y must lie inside the picture.
std::array<uint8_t, 4> pixelAt(const DecodedImage& img, int x, int y) {
    const uint8_t* p = img.pixels.data() + (size_t(y) * size_t(img.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using Px = std::array<uint8_t, 4>;

TEST(DecodeImage, FloorTile) {
    Bytes data;
    // 1058 words fill half of the 46 * 46 = 2116 cells, the tile's diamond; the cells outside it
    // stay transparent. Words are stored low byte first.
    for (int i = 0; i < 1058; ++i) {
        const uint16_t w = i == 0 ? 0x7C00 : 0x001F;  // the first word red, the rest blue
        data.push_back(uint8_t(w));
        data.push_back(uint8_t(w >> 8));
    }
    ASSERT_EQ(data.size(), 2116u);
    const DecodedImage img = decodeImage(data, 0);
    EXPECT_EQ(img.bytesLeft, 0u);
    EXPECT_EQ(img.width, 46);
    EXPECT_EQ(img.height, 46);
    EXPECT_EQ(pixelAt(img, 23, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(img, 22, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(img, 1, 22), (Px{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(img, 45, 23), (Px{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(img, 23, 45), (Px{0, 0, 255, 255}));
    for (int y = 0; y < 46; ++y) EXPECT_EQ(pixelAt(img, 0, y), (Px{0, 0, 0, 0})) << y;
    EXPECT_TRUE(img.material.empty() && img.edgeMask.empty());

    data.push_back(0xEE);
    EXPECT_EQ(decodeImage(data, 0).bytesLeft, 1u);
    // Cuts into the last word, which starts at 2114 and now has one byte.
    data.resize(2115);
    EXPECT_EQ(failureOf(data, 0), "image: unexpected end of data (need 2 bytes, have 1) at offset 2114");
}

TEST(DecodeImage, EdgeTile) {
    // Row 1 holds three pixels from column 22: op 2 writes one, op 3 marks one, op 1 skips one.
    const Bytes data = {
        1, 1,           // first and last row
        2, 1, 0xE0, 0x03,  // one colour pixel: green
        3, 1,           // one pixel of the other layer
        9, 0,           // an empty run passes whatever its op
        1, 1,           // one untouched pixel
        0xAA,           // left over
    };
    const DecodedImage img = decodeImage(data, 1);
    EXPECT_EQ(img.bytesLeft, 1u);
    ASSERT_EQ(img.edgeMask.size(), 46u * 46u);
    EXPECT_EQ(pixelAt(img, 22, 1), (Px{0, 255, 0, 255}));
    // The mask tells apart what the pixels can't: 1 is a written pixel, 2 one marked for the other
    // layer, 0 an untouched one. The last two both leave the pixel transparent.
    EXPECT_EQ(img.edgeMask[46 + 22], 1);
    EXPECT_EQ(img.edgeMask[46 + 23], 2);
    EXPECT_EQ(img.edgeMask[46 + 24], 0);
    EXPECT_EQ(pixelAt(img, 23, 1), (Px{0, 0, 0, 0}));

    // A first row greater than the last means no rows at all, so these two bytes are a complete
    // tile.
    const DecodedImage empty = decodeImage(Bytes{5, 4}, 1);
    EXPECT_EQ(empty.bytesLeft, 0u);
    EXPECT_EQ(empty.edgeMask, Bytes(46 * 46, 0));

    EXPECT_EQ(failureOf({0, 46}, 1), "image: edge rows out of range at offset 2");
    EXPECT_EQ(failureOf({0, 0, 9, 1}, 1), "image: invalid edge op 9 at offset 4");
    // Row 1 holds three pixels, so a run of 4 crosses its end; the offset is the one just after
    // the op and count bytes.
    EXPECT_EQ(failureOf({1, 1, 1, 4}, 1), "image: edge run crosses the end of a row at offset 4");
    EXPECT_EQ(failureOf({1, 1, 2, 3, 0, 0}, 1), "image: unexpected end of data (need 2 bytes, have 0) at offset 6");
}

TEST(DecodeImage, PlainBitmaps) {
    for (uint8_t type : {2, 7}) {
        const Bytes data = spriteHeader(2, 1, 0x11111111, 0x22222222, 0x33) + Bytes{0x00, 0x80, 0xFF, 0x7F};
        const DecodedImage img = decodeImage(data, type);
        EXPECT_EQ(img.type, type);
        EXPECT_EQ(img.headerWord3, 0x11111111u);
        EXPECT_EQ(img.headerWord4, 0x22222222u);
        EXPECT_EQ(img.headerByte, 0x33);
        EXPECT_EQ(pixelAt(img, 0, 0), (Px{0, 0, 0, 0}));  // 0x8000: black, transparent
        EXPECT_EQ(pixelAt(img, 1, 0), (Px{255, 255, 255, 255}));
    }
}

TEST(DecodeImage, RunSprites) {
    // Colour runs: RGB555 with alpha 255 whatever bit 15 holds; RGB565 for type 8.
    const Bytes colour = spriteHeader(2, 1) + Bytes{0x12, 2, 0x00, 0x80, 0xE0, 0x07};
    EXPECT_EQ(pixelAt(decodeImage(colour, 3), 0, 0), (Px{0, 0, 0, 255}));
    // 0x07E0 read as RGB555 has red 1, widened to 8, and green 31, widened to 255. The same word
    // read as RGB565 below has red 0 and green 63, hence pure green.
    EXPECT_EQ(pixelAt(decodeImage(colour, 3), 1, 0), (Px{8, 255, 0, 255}));
    const Bytes rgb565 = spriteHeader(2, 1) + Bytes{2, 2, 0xFF, 0xFF, 0xE0, 0x07};
    EXPECT_EQ(pixelAt(decodeImage(rgb565, 8), 0, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(decodeImage(rgb565, 8), 1, 0), (Px{0, 255, 0, 255}));

    // A skip, a grey run of material 4 (op 0x34), an RGBA4444 pixel.
    const Bytes mixed = spriteHeader(5, 1) + Bytes{0x06, 1, 0x34, 3, 10, 20, 30, 0x05, 1, 0x48, 0x1F};
    const DecodedImage img = decodeImage(mixed, 4);
    EXPECT_EQ(pixelAt(img, 0, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(img, 2, 0), (Px{20, 20, 20, 255}));
    // The bytes 0x48 0x1F form the word 0x1F48: from the top, its nibbles are red 1, green 15,
    // blue 4 and alpha 8, and multiplying by 17 widens them to 8 bits.
    EXPECT_EQ(pixelAt(img, 4, 0), (Px{17, 255, 68, 136}));
    EXPECT_EQ(img.material, (Bytes{0, 4, 4, 4, 0}));
    EXPECT_TRUE(decodeImage(colour, 3).material.empty());

    // Regression: an empty grey run before any material pointed into a layer not yet made.
    const DecodedImage noGrey = decodeImage(spriteHeader(1, 1) + Bytes{0x04, 0, 0x02, 1, 0, 0}, 5);
    EXPECT_TRUE(noGrey.material.empty());
    EXPECT_EQ(pixelAt(noGrey, 0, 0), (Px{0, 0, 0, 255}));

    // A side of 1024 is still accepted, where Errors has 1025 refused, and a side of 0 is a legal
    // picture without pixels.
    EXPECT_EQ(decodeImage(spriteHeader(1024, 0), 5).pixels.size(), 0u);
    EXPECT_EQ(decodeImage(spriteHeader(0, 3), 6).bytesLeft, 0u);
}

TEST(DecodeImage, Errors) {
    struct Case {
        Bytes data;
        uint8_t type;
        const char* error;
    };
    // The sprite header takes 17 bytes, so offset 19 is just after the first op and count. The
    // size is refused at offset 8, right behind its two words, and is shown as signed numbers:
    // 0xFFFFFFFF comes out as -1. Unlike in an edge tile, an empty run with a bad op still fails.
    const Case cases[] = {
        {{}, 9, "unsupported image type 9"},
        {spriteHeader(1025, 7), 3, "image: invalid image size 1025x7 at offset 8"},
        {spriteHeader(5, 0xFFFFFFFF), 2, "image: invalid image size 5x-1 at offset 8"},
        {spriteHeader(4, 1025), 8, "image: invalid image size 4x1025 at offset 8"},
        {spriteHeader(2, 1) + Bytes{0x13, 1}, 3, "image: invalid run op 19 at offset 19"},
        {spriteHeader(2, 1) + Bytes{0x00, 0}, 3, "image: invalid run op 0 at offset 19"},
        // The row's end is passed even though the run would only skip.
        {spriteHeader(2, 1) + Bytes{0x01, 3}, 6, "image: run crosses the end of a row at offset 19"},
        {spriteHeader(2, 1) + Bytes{0x04, 0}, 8, "image: material run in an RGB565 sprite at offset 19"},
        {spriteHeader(2, 1) + Bytes{0x05, 0}, 8, "image: RGBA4444 run in an RGB565 sprite at offset 19"},
        {spriteHeader(2, 1) + Bytes{0x02, 2, 1, 0, 2}, 3, "image: unexpected end of data (need 2 bytes, have 1) at offset 21"},
        {spriteHeader(2, 1) + Bytes{0x01, 1}, 3, "image: unexpected end of data (need 1 bytes, have 0) at offset 19"},
        {Bytes{1, 0, 0}, 4, "image: unexpected end of data (need 4 bytes, have 3) at offset 0"},
        {spriteHeader(3, 2) + Bytes(11, 0), 2, "image: unexpected end of data (need 2 bytes, have 1) at offset 27"},
    };
    for (const Case& c : cases) EXPECT_EQ(failureOf(c.data, c.type), c.error) << c.error;
}

// Every type's picture, encoded by the test encoder, decodes back to itself.
TEST(DecodeImage, EncoderRoundTrips) {
    for (uint8_t type = 0; type <= 8; ++type) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            const DecodedImage picture = vd::test::makeTestPicture(type, 37 + int(seed), 19, seed);
            Bytes data = vd::test::encodeImage(picture);
            EXPECT_EQ(decodeImage(data, type), picture) << int(type) << " seed " << seed;
            data.push_back(0);
            EXPECT_EQ(decodeImage(data, type).bytesLeft, 1u);
        }
    }
    // The test pictures hold every pixel form of their type.
    const DecodedImage sprite = vd::test::makeTestPicture(4, 64, 64, 9);
    EXPECT_FALSE(sprite.material.empty());
}

} // namespace
