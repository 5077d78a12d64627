/*
 * Encodes 32-bit pixels as a PNG without compressing them. The rows are laid out with their filter
 * bytes, wrapped in a zlib stream of stored blocks, and written as one IDAT chunk between IHDR and
 * IEND. Sizes are checked in 64 bits before anything is allocated.
 */
#include "formats/bytes/png.h"

#include <algorithm>
#include <stdexcept>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"

namespace vd {

void appendU32BE(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void writePngChunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
    if (data.size() > 0x7FFFFFFFu) throw std::invalid_argument("PNG chunk too large");
    appendU32BE(out, static_cast<uint32_t>(data.size()));
    // An offset, not a pointer, because the inserts may reallocate out. The checksum covers type
    // and data but not the length.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendU32BE(out, nox::crc32(0xFFFFFFFF, std::span<const uint8_t>(out.data() + typeAt, 4 + data.size())));
}

std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
    const uint64_t count = uint64_t(width) * height;
    if (pixels.size() != count) {
        throw std::invalid_argument(nox::format("PNG: %zu pixel values for a %ux%u image", pixels.size(), width, height));
    }
    const uint64_t rowBytes = uint64_t(width) * 4 + 1;
    const uint64_t rawSize = rowBytes * height;
    // The single IDAT chunk's length is a 31-bit number.
    if (rawSize + rawSize / 65535 * 5 + 32 > 0x7FFFFFFFu) throw std::invalid_argument("PNG: image too large");

    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(rawSize));
    for (uint32_t y = 0; y < height; ++y) {
        // Each row starts with filter type 0, meaning its bytes are unfiltered.
        raw.push_back(0);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = pixels[size_t(y) * width + x];
            // The lowest byte goes first, so a pixel holds red in bits 0 to 7 and alpha in bits 24
            // to 31.
            for (int i = 0; i < 4; ++i) raw.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }

    std::vector<uint8_t> z;
    z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
    z.push_back(0x78);
    z.push_back(0x01);
    size_t at = 0;
    // A stored block holds at most 65535 bytes: 70000 raw bytes become blocks of 65535 and 4465,
    // the second flagged as last. Testing at the end still emits one final, empty block when there
    // are no rows.
    do {
        const size_t len = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + len == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(len));
        z.push_back(static_cast<uint8_t>(len >> 8));
        // The length is repeated inverted, low byte first, as the deflate format requires.
        z.push_back(static_cast<uint8_t>(~len));
        z.push_back(static_cast<uint8_t>(~len >> 8));
        z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + len));
        at += len;
    } while (at < raw.size());
    // Adler-32; 5552 bytes is the longest run whose sums can't overflow 32 bits.
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < raw.size();) {
        const size_t end = std::min(raw.size(), i + 5552);
        for (; i < end; ++i) {
            a += raw[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    appendU32BE(z, (b << 16) | a);

    std::vector<uint8_t> out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    appendU32BE(header, width);
    appendU32BE(header, height);
    // Bit depth 8, colour type 6 (RGBA), then default compression and filtering, no interlacing.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    writePngChunk(out, "IHDR", header);
    writePngChunk(out, "IDAT", z);
    writePngChunk(out, "IEND", {});
    return out;
}

} // namespace vd
