/*
 * Turns decoded pictures back into their stored bytes and makes seeded pictures to feed that
 * encoder. encodeImage picks the layout by type: bare diamond pixels, edge tile runs, or a header
 * followed by plain pixels or sprite runs. makeTestPicture draws only colours that survive the
 * trip through the narrower colour words, so a decoded copy can be compared exactly. The two must
 * agree on the pixel forms of each type: a form added to one needs its counterpart in the other.
 */
#include "tests/support/image_encoder.h"

#include <stdexcept>

#include "formats/bytes/byte_io.h"

namespace vd::test {

namespace {

// Pixels are stored row by row, four bytes each: in a picture 46 wide, x 3 and y 2 give (2 * 46 +
// 3) * 4 = 380. Nothing checks the range, so x and y must lie inside the picture.
const uint8_t* pixel(const nox::DecodedImage& p, int x, int y) {
    return p.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 4;
}

uint8_t* pixel(nox::DecodedImage& p, int x, int y) {
    return p.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 4;
}

// The run class of a sprite pixel: 0 skip, 1 colour, 2 RGBA4444, 0x100 + material for grey.
int runClass(const nox::DecodedImage& p, int x, int y) {
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x);
    // Material is tested before alpha, so a grey pixel stays grey whatever its alpha. Its number
    // is part of the class, which makes a change of material end the run.
    if (!p.material.empty() && p.material[i] != 0) return 0x100 + p.material[i];
    const uint8_t alpha = pixel(p, x, y)[3];
    if (alpha == 0) return 0;
    // Type 8 has no RGBA4444 form, so there any alpha but 0 counts as colour.
    if (alpha == 255 || p.type == 8) return 1;
    return 2;
}

// Writes each run as an op byte, a length byte and its pixels. Runs end with the row and at 255
// pixels, the most the length byte holds: a plain row of 300 becomes runs of 255 and 45.
void encodeSpriteRuns(const nox::DecodedImage& p, nox::ByteWriter& w) {
    for (int y = 0; y < p.height; ++y) {
        int x = 0;
        while (x < p.width) {
            const int cls = runClass(p, x, y);
            int n = 1;
            while (x + n < p.width && n < 255 && runClass(p, x + n, y) == cls) ++n;
            if (cls >= 0x100) {
                // The high four bits hold the material less one: material 3 has class 0x103 and
                // gives 0x24. Materials 1 to 16 fit; 17 would lose its top bit in the cast and
                // come out like 1.
                w.putU8(static_cast<uint8_t>(((cls - 0x101) << 4) | 4));
            } else {
                w.putU8(cls == 0 ? 1 : cls == 1 ? 2 : 5);
            }
            w.putU8(static_cast<uint8_t>(n));
            for (int i = 0; i < n; ++i) {
                const uint8_t* px = pixel(p, x + i, y);
                if (cls >= 0x100) {
                    // Grey stores the red byte alone, so the three channels must be equal for the
                    // pixel to come back the same.
                    w.putU8(px[0]);
                } else if (cls == 1) {
                    w.putU16(p.type == 8 ? toRgb565(px[0], px[1], px[2]) : toRgb555(px[0], px[1], px[2]));
                } else if (cls == 2) {
                    w.putU16(toRgba4444(px[0], px[1], px[2], px[3]));
                }
            }
            x += n;
        }
    }
}

void encodeEdgeTile(const nox::DecodedImage& p, nox::ByteWriter& w) {
    int first = -1;
    int last = -1;
    for (int row = 0; row < nox::kTileSize; ++row) {
        for (int i = 0; i < nox::diamondRowCount(row); ++i) {
            if (p.edgeMask[static_cast<size_t>(row) * nox::kTileSize + static_cast<size_t>(nox::diamondRowStart(row) + i)] != 0) {
                if (first < 0) first = row;
                last = row;
            }
        }
    }
    // With no covered pixel the first row is written as 1 and the last as 0, a range that holds no
    // rows.
    if (first < 0) {
        w.putU8(1);
        w.putU8(0);
        return;
    }
    w.putU8(static_cast<uint8_t>(first));
    w.putU8(static_cast<uint8_t>(last));
    for (int row = first; row <= last; ++row) {
        const int start = nox::diamondRowStart(row);
        const int count = nox::diamondRowCount(row);
        const uint8_t* mask = p.edgeMask.data() + static_cast<size_t>(row) * nox::kTileSize + static_cast<size_t>(start);
        int i = 0;
        while (i < count) {
            int n = 1;
            while (i + n < count && mask[i + n] == mask[i]) ++n;
            // Mask values 0, 1 and 2 become ops 1, 2 and 3. Only op 2 is followed by colours; the
            // other two are complete after their length.
            w.putU8(static_cast<uint8_t>(mask[i] + 1));
            w.putU8(static_cast<uint8_t>(n));
            if (mask[i] == 1) {
                for (int k = 0; k < n; ++k) {
                    const uint8_t* px = pixel(p, start + i + k, row);
                    w.putU16(toRgb555(px[0], px[1], px[2]));
                }
            }
            i += n;
        }
    }
}

// A linear congruential generator. The low eight bits of the state are dropped because they repeat
// after short periods, so next gives 24-bit values.
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint8_t byte() { return static_cast<uint8_t>(next()); }
};

void setRgb555(uint8_t* px, uint16_t w, uint8_t alpha) {
    // Widens five bits to eight by repeating the top bits below: 16 becomes 132 and 31 becomes
    // 255. toRgb555 shifts the added bits out again, so 132 gives back 16.
    auto e5 = [](uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
    px[0] = e5((w >> 10) & 31);
    px[1] = e5((w >> 5) & 31);
    px[2] = e5(w & 31);
    px[3] = alpha;
}

} // namespace

// Bit 15 stays clear, which leaves it free for the transparency mark that encodeImage sets in
// types 2 and 7.
uint16_t toRgb555(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

uint16_t toRgb565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

uint16_t toRgba4444(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return static_cast<uint16_t>(((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4));
}

std::vector<uint8_t> spriteHeader(uint32_t width, uint32_t height, uint32_t word3, uint32_t word4, uint8_t byte) {
    nox::ByteWriter w;
    w.putU32(width);
    w.putU32(height);
    w.putU32(word3);
    w.putU32(word4);
    w.putU8(byte);
    return w.bytes;
}

std::vector<uint8_t> encodeImage(const nox::DecodedImage& p) {
    nox::ByteWriter w;
    switch (p.type) {
    case 0:
        for (int row = 0; row < nox::kTileSize; ++row) {
            for (int i = 0; i < nox::diamondRowCount(row); ++i) {
                const uint8_t* px = pixel(p, nox::diamondRowStart(row) + i, row);
                w.putU16(toRgb555(px[0], px[1], px[2]));
            }
        }
        break;
    case 1: encodeEdgeTile(p, w); break;
    default:
        // Types 0 and 1 are handled above and carry no header; from here on the header comes first
        // and the pixels are appended to it.
        if (p.type > 8) throw std::invalid_argument("no such image type");
        w.bytes = spriteHeader(static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height), p.headerWord3, p.headerWord4, p.headerByte);
        if (p.type == 2 || p.type == 7) {
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const uint8_t* px = pixel(p, x, y);
                    // The colour is kept even under alpha 0. An alpha between 1 and 255 is not
                    // stored, only that it isn't 0.
                    w.putU16(static_cast<uint16_t>(toRgb555(px[0], px[1], px[2]) | (px[3] == 0 ? 0x8000 : 0)));
                }
            }
        } else {
            encodeSpriteRuns(p, w);
        }
    }
    return w.bytes;
}

// The picture depends on the order and number of the draws as well as on the seed, so an added or
// moved call to rnd changes what existing seeds give.
nox::DecodedImage makeTestPicture(uint8_t type, int width, int height, uint32_t seed) {
    Random rnd{seed * 2654435761u + type};
    nox::DecodedImage p;
    p.type = type;
    if (type <= 1) width = height = nox::kTileSize;
    p.width = width;
    p.height = height;
    // All pixels start as zero, which also serves as the transparent form and as the area outside
    // a tile's diamond.
    p.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    if (type >= 2) {
        p.headerWord3 = rnd.next();
        p.headerWord4 = rnd.next();
        p.headerByte = rnd.byte();
    }
    if (type <= 1) {
        if (type == 1) p.edgeMask.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        for (int row = 0; row < nox::kTileSize; ++row) {
            for (int i = 0; i < nox::diamondRowCount(row); ++i) {
                const int x = nox::diamondRowStart(row) + i;
                if (type == 1) {
                    // Bands of uncovered, colour and op-3 pixels, the rows at both ends bare.
                    const uint8_t m = (row < 3 || row > 40) ? 0 : static_cast<uint8_t>(((x + row) / 5) % 3);
                    p.edgeMask[static_cast<size_t>(row) * nox::kTileSize + static_cast<size_t>(x)] = m;
                    // Mask 0 and 2 pixels stay zero, since the encoder writes no colour for them.
                    if (m == 1) setRgb555(pixel(p, x, row), static_cast<uint16_t>(rnd.next() & 0x7FFF), 255);
                } else {
                    setRgb555(pixel(p, x, row), static_cast<uint16_t>(rnd.next() & 0x7FFF), 255);
                }
            }
        }
        return p;
    }
    if (type == 2 || type == 7) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t v = rnd.next();
                // Alpha comes from three bits above the 15 colour bits and is 0 for one value in
                // eight.
                setRgb555(pixel(p, x, y), static_cast<uint16_t>(v & 0x7FFF), (v & 0x70000) == 0 ? 0 : 255);
            }
        }
        return p;
    }
    // Run sprites: stretches of one pixel form, of random length.
    int form = 0;
    // The count carries over from row to row, so a stretch can pass a row's end; the encoder
    // splits it there.
    int left = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (left == 0) {
                form = static_cast<int>(rnd.next() % (type == 8 ? 2 : 4));
                left = 1 + static_cast<int>(rnd.next() % 40);
            }
            --left;
            uint8_t* px = pixel(p, x, y);
            const uint32_t v = rnd.next();
            switch (form) {
            case 0: break;  // transparent
            case 1:
                if (type == 8) {
                    const uint16_t w = static_cast<uint16_t>(v);
                    px[0] = static_cast<uint8_t>((((w >> 11) & 31) << 3) | (((w >> 11) & 31) >> 2));
                    px[1] = static_cast<uint8_t>((((w >> 5) & 63) << 2) | (((w >> 5) & 63) >> 4));
                    px[2] = static_cast<uint8_t>(((w & 31) << 3) | ((w & 31) >> 2));
                    px[3] = 255;
                } else {
                    setRgb555(px, static_cast<uint16_t>(v & 0x7FFF), 255);
                }
                break;
            case 2: {
                // RGBA4444 with an alpha that is neither 0 nor 255.
                const uint8_t a = static_cast<uint8_t>(1 + v % 14);
                // Multiplying by 17 repeats the four bits: 9 becomes 0x99, and toRgba4444 takes
                // the 9 back out. Alpha runs from 17 to 238, so runClass can't take the pixel for
                // a skip or a plain colour.
                px[0] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
                px[1] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
                px[2] = static_cast<uint8_t>(((v >> 12) & 15) * 17);
                px[3] = static_cast<uint8_t>(a * 17);
                break;
            }
            case 3: {
                // The material plane is made at the first grey pixel; a picture without one keeps
                // it empty, which runClass allows for.
                if (p.material.empty()) p.material.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
                px[0] = px[1] = px[2] = static_cast<uint8_t>(v);
                px[3] = 255;
                p.material[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                    static_cast<uint8_t>(1 + ((v >> 8) % 16));
                break;
            }
            }
        }
    }
    return p;
}

} // namespace vd::test
