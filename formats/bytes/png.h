// PNG writer for 8-bit RGBA pictures. The image data is a zlib stream of stored
// (uncompressed) deflate blocks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vd {

// One value per pixel, rows from the top; a value's bytes from the lowest are red, green,
// blue and alpha. Throws std::invalid_argument unless pixels holds width * height values.
std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels);

// Appends a chunk: length, type, data, CRC-32 of type and data.
void writePngChunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data);

void appendU32BE(std::vector<uint8_t>& out, uint32_t value);

} // namespace vd
