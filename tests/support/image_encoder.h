// A test-only encoder for the picture forms that nox::decodeImage reads. For a picture whose
// pixels are representable in its type's colour forms, decodeImage(encodeImage(p), p.type)
// gives p back with bytesLeft 0.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/data/image_decoder.h"

namespace vd::test {

// Colour words from 8-bit channels (the low bits that the forms cannot hold are dropped).
uint16_t toRgb555(uint8_t r, uint8_t g, uint8_t b);
uint16_t toRgb565(uint8_t r, uint8_t g, uint8_t b);
uint16_t toRgba4444(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// The 17-byte header of types 2 to 8.
std::vector<uint8_t> spriteHeader(uint32_t width, uint32_t height, uint32_t word3 = 0, uint32_t word4 = 0, uint8_t byte = 0);

// Type 0: the diamond's pixels. Type 1: rows from the first to the last with a covered pixel,
// runs by edgeMask. Types 2 and 7: every pixel, alpha 0 as bit 15. Types 3 to 6: runs of
// transparent (alpha 0), grey (material set), colour (alpha 255) and RGBA4444 pixels. Type 8:
// transparent and RGB565 runs.
std::vector<uint8_t> encodeImage(const nox::DecodedImage& picture);

// A picture of that type with pixels of every form the type has, all representable; the
// same seed gives the same picture. Width and height are ignored for tiles (46 x 46).
nox::DecodedImage makeTestPicture(uint8_t type, int width, int height, uint32_t seed);

} // namespace vd::test
