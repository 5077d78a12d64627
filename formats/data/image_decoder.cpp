/*
 * Turns one stored picture into 8-bit RGBA. decodeImage checks the type, sizes a zeroed pixel
 * buffer (fixed for tiles, from the header for sprites) and passes one ByteReader on to the body
 * decoder for that type. The body decoders read strictly in data order and write only the pixels
 * the data gives a colour, so skipped ones stay transparent black. What the reader has left
 * afterwards becomes bytesLeft.
 */
#include "formats/data/image_decoder.h"

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"

namespace nox {

namespace {

// Repeats the top bits in the freed low bits so that the full range is reached: 31 gives 248 | 7 =
// 255, where a plain shift would stop at 248.
constexpr uint8_t expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
constexpr uint8_t expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Bit 15 is not looked at here; callers for which it has a meaning turn it into the alpha
// argument.
void putRgb555(uint8_t* px, uint16_t w, uint8_t alpha) {
    px[0] = expand5((w >> 10) & 31);
    px[1] = expand5((w >> 5) & 31);
    px[2] = expand5(w & 31);
    px[3] = alpha;
}

void putRgb565(uint8_t* px, uint16_t w) {
    px[0] = expand5((w >> 11) & 31);
    px[1] = expand6((w >> 5) & 63);
    px[2] = expand5(w & 31);
    px[3] = 255;
}

// Multiplying by 17 copies the four bits into both halves of the byte: 15 gives 255 and 8 gives
// 136 (0x88).
void putRgba4444(uint8_t* px, uint16_t w) {
    px[0] = static_cast<uint8_t>(((w >> 12) & 15) * 17);
    px[1] = static_cast<uint8_t>(((w >> 8) & 15) * 17);
    px[2] = static_cast<uint8_t>(((w >> 4) & 15) * 17);
    px[3] = static_cast<uint8_t>((w & 15) * 17);
}

// Takes n items of itemBytes each. Data that ends inside them is read item by item, so the
// short read is reported where the first missing item starts.
std::span<const uint8_t> takeItems(ByteReader& r, size_t n, size_t itemBytes) {
    // With 5 bytes left and n = 4 words, 5 / 2 = 2 is less than 4, so the loop runs; its third
    // take is the one that fails, and the take below is not reached.
    if (r.remaining() / itemBytes < n) {
        for (size_t i = 0; i < n; ++i) r.take(itemBytes);
    }
    return r.take(n * itemBytes);
}

// Does no range check: x and y must already lie inside the picture, which the run decoders ensure
// by testing the run length against the row.
uint8_t* pixelAt(DecodedImage& img, int x, int y) {
    return img.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4;
}

void decodeFloorTile(ByteReader& r, DecodedImage& img) {
    for (int row = 0; row < kTileSize; ++row) {
        const int count = diamondRowCount(row);
        auto words = takeItems(r, static_cast<size_t>(count), 2);
        uint8_t* px = pixelAt(img, diamondRowStart(row), row);
        for (int i = 0; i < count; ++i, px += 4) putRgb555(px, loadU16(words.data() + 2 * i), 255);
    }
}

void decodeEdgeTile(ByteReader& r, DecodedImage& img) {
    img.edgeMask.assign(static_cast<size_t>(kTileSize) * kTileSize, 0);
    const uint8_t firstRow = r.readU8();
    const uint8_t lastRow = r.readU8();
    // Checking lastRow alone is enough, because the loop only runs for rows from firstRow up to
    // it. A firstRow above lastRow gives a tile with nothing covered.
    if (lastRow >= kTileSize) r.fail("edge rows out of range");
    for (int row = firstRow; row <= lastRow; ++row) {
        const int start = diamondRowStart(row);
        const int count = diamondRowCount(row);
        int covered = 0;
        // covered counts from the start of the diamond row, not from column 0. In row 10 (start
        // 13, 21 pixels) a run after 4 covered pixels begins at x = 17.
        while (covered < count) {
            const uint8_t op = r.readU8();
            const uint8_t n = r.readU8();
            if (covered + n > count) r.fail("edge run crosses the end of a row");
            // A run of length 0 passes with whatever op it has; it uses up its two bytes and
            // covers nothing.
            if (n != 0 && (op < 1 || op > 3)) r.fail(format("invalid edge op %u", unsigned(op)));
            const int x = start + covered;
            uint8_t* mask = img.edgeMask.data() + static_cast<size_t>(row) * kTileSize + static_cast<size_t>(x);
            if (op == 2) {
                auto words = takeItems(r, n, 2);
                uint8_t* px = pixelAt(img, x, row);
                for (int i = 0; i < n; ++i, px += 4) {
                    putRgb555(px, loadU16(words.data() + 2 * i), 255);
                    mask[i] = 1;
                }
            } else if (op == 3) {
                // These runs carry no colour data, so the mask is the only thing that tells their
                // pixels from skipped ones.
                for (int i = 0; i < n; ++i) mask[i] = 2;
            }
            covered += n;
        }
    }
}

void readSpriteHeader(ByteReader& r, DecodedImage& img) {
    const uint32_t width = r.readU32();
    const auto height = static_cast<int32_t>(r.readU32());
    // width stays unsigned for the comparison, so a stored -1 is far above the limit and is
    // refused too. The check has to precede the allocation below, which it caps at 1024 * 1024 * 4
    // bytes.
    if (width > uint32_t(kMaxImageSide) || height < 0 || height > kMaxImageSide) {
        r.fail(format("invalid image size %dx%d", static_cast<int32_t>(width), height));
    }
    img.width = static_cast<int32_t>(width);
    img.height = height;
    img.headerWord3 = r.readU32();
    img.headerWord4 = r.readU32();
    img.headerByte = r.readU8();
    img.pixels.assign(static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4, 0);
}

void decodeBitmap(ByteReader& r, DecodedImage& img) {
    const size_t count = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
    auto words = takeItems(r, count, 2);
    uint8_t* px = img.pixels.data();
    for (size_t i = 0; i < count; ++i, px += 4) {
        const uint16_t w = loadU16(words.data() + 2 * i);
        // A transparent pixel keeps its colour channels and only gets alpha 0, unlike a skipped
        // pixel of a run sprite, which is zero throughout.
        putRgb555(px, w, (w & 0x8000) ? 0 : 255);
    }
}

void decodeRunSprite(ByteReader& r, DecodedImage& img) {
    const bool rgb565 = img.type == 8;
    for (int y = 0; y < img.height; ++y) {
        int x = 0;
        while (x < img.width) {
            const uint8_t op = r.readU8();
            const uint8_t n = r.readU8();
            if (x + n > img.width) r.fail("run crosses the end of a row");
            uint8_t* px = pixelAt(img, x, y);
            // The high four bits of op matter only to the material run; the other cases ignore
            // them.
            switch (op & 15) {
            case 1:
            case 6: break;
            case 2:
            case 7: {
                auto words = takeItems(r, n, 2);
                for (int i = 0; i < n; ++i, px += 4) {
                    const uint16_t w = loadU16(words.data() + 2 * i);
                    if (rgb565) {
                        putRgb565(px, w);
                    } else {
                        putRgb555(px, w, 255);
                    }
                }
                break;
            }
            case 4: {
                if (rgb565) r.fail("material run in an RGB565 sprite");
                // Leaves before the allocation below, so that an empty run does not create a
                // material plane.
                if (n == 0) break;
                auto greys = takeItems(r, n, 1);
                if (img.material.empty()) {
                    img.material.assign(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), 0);
                }
                // The added 1 keeps 0 free for "no material": op 0x24 is a material run with value
                // 2 + 1 = 3.
                const auto materialValue = static_cast<uint8_t>((op >> 4) + 1);
                uint8_t* mat = img.material.data() + static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x);
                for (int i = 0; i < n; ++i, px += 4) {
                    px[0] = px[1] = px[2] = greys[static_cast<size_t>(i)];
                    px[3] = 255;
                    mat[i] = materialValue;
                }
                break;
            }
            case 5: {
                if (rgb565) r.fail("RGBA4444 run in an RGB565 sprite");
                auto words = takeItems(r, n, 2);
                for (int i = 0; i < n; ++i, px += 4) putRgba4444(px, loadU16(words.data() + 2 * i));
                break;
            }
            default: r.fail(format("invalid run op %u", unsigned(op)));
            }
            x += n;
        }
    }
}

} // namespace

DecodedImage decodeImage(std::span<const uint8_t> data, uint8_t type) {
    // Thrown before a reader exists, hence the message without an offset. It also means that the
    // run decoder further down only gets types 3 to 6 and 8.
    if (type > 8) throw FormatError(format("unsupported image type %u", unsigned(type)));
    ByteReader r(data, "image");
    DecodedImage img;
    img.type = type;
    if (type <= 1) {
        img.width = img.height = kTileSize;
        img.pixels.assign(static_cast<size_t>(kTileSize) * kTileSize * 4, 0);
        if (type == 0) {
            decodeFloorTile(r, img);
        } else {
            decodeEdgeTile(r, img);
        }
    } else {
        readSpriteHeader(r, img);
        if (type == 2 || type == 7) {
            decodeBitmap(r, img);
        } else {
            decodeRunSprite(r, img);
        }
    }
    img.bytesLeft = r.remaining();
    return img;
}

} // namespace nox
