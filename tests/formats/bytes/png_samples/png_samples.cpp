// Writes PNG samples for an independent decoder to check (scripts/check_png.py).
// Pixel (x, y) of a w x h sample is value(x, y, w) below; the checker computes the same.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/png.h"
#include "formats/bytes/text.h"

namespace {

uint32_t value(uint32_t x, uint32_t y, uint32_t w) {
    const uint32_t i = y * w + x;
    return (i * 2654435761u) ^ (y << 8) ^ x;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: png_samples <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = nox::utf8ToPath(argv[1]);
    std::filesystem::create_directories(folder);
    const uint32_t sizes[][2] = {{1, 1}, {3, 2}, {128, 128}, {200, 100}, {1, 20000}};
    for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        std::vector<uint32_t> pixels(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) pixels[size_t(y) * w + x] = value(x, y, w);
        }
        nox::writeFile(folder / nox::format("sample_%ux%u.png", w, h), vd::encodePng(w, h, pixels));
    }
    return 0;
}
