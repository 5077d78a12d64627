// The game's stored pictures, decoded into 8-bit RGBA.
//
// Types:
//   0     floor tile: 46 x 46 diamond of RGB555 words
//   1     edge tile: u8 firstRow, u8 lastRow (<= 45), then per row of the diamond runs of
//         {u8 op, u8 n}: op 1 skip, op 2 n RGB555 words, op 3 n pixels of the other layer
//   2, 7  sprite header, then width * height RGB555 words, bit 15 set = transparent
//   3-6   sprite header, then run-length rows of {u8 op, u8 n} by the op's low four bits:
//         1/6 skip n, 2/7 n RGB555 words, 4 n grey bytes of material (op >> 4) + 1,
//         5 n RGBA4444 words
//   8     as 3-6 with RGB565 colour words, and neither grey nor RGBA4444 runs
// Sprite header: u32 width (<= 1024), i32 height (0-1024), u32, u32, u8: 17 bytes.
//
// The diamond: row r < 23 holds 2r + 1 pixels from column 23 - r, row r >= 23 holds 91 - 2r
// pixels from column r - 22 (1058 pixels; column 0 is never written).
//
// Failures are FormatError "image: <message> at offset <n>", except "unsupported image type <t>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nox {

inline constexpr int kTileSize = 46;
inline constexpr int kMaxImageSide = 1024;

struct DecodedImage {
    uint8_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t headerWord3 = 0;  // sprite header words kept as read; 0 for tiles
    uint32_t headerWord4 = 0;
    uint8_t headerByte = 0;
    std::vector<uint8_t> pixels;    // width * height * 4: R, G, B, A; unwritten pixels 0, 0, 0, 0
    std::vector<uint8_t> material;  // empty, or width * height: 0 none, 1-16 from a grey run
    std::vector<uint8_t> edgeMask;  // type 1 only, 46 * 46: 0 not covered, 1 colour, 2 op 3
    size_t bytesLeft = 0;           // unread bytes after the picture

    bool operator==(const DecodedImage&) const = default;
};

// Decodes one picture of the given type. The data may hold more than the picture: a caller
// that does not know the type can try types and judge them by bytesLeft.
DecodedImage decodeImage(std::span<const uint8_t> data, uint8_t type);

// The diamond row r of a tile: first column and pixel count.
constexpr int diamondRowStart(int r) { return r < 23 ? 23 - r : r - 22; }
constexpr int diamondRowCount(int r) { return r < 23 ? 2 * r + 1 : 91 - 2 * r; }

} // namespace nox
