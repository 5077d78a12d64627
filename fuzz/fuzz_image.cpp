// The game image decoder: the first byte picks the image type, the rest is the picture.
#include <cstddef>
#include <cstdint>

#include "formats/bytes/byte_io.h"
#include "formats/data/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    try {
        const nox::DecodedImage img = nox::decodeImage({data + 1, size - 1}, static_cast<uint8_t>(data[0] % 10));
        const size_t pixels = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
        if (img.pixels.size() != pixels * 4 || img.bytesLeft > size - 1) __builtin_trap();
        if (!img.material.empty() && img.material.size() != pixels) __builtin_trap();
    } catch (const nox::FormatError&) {
    }
    return 0;
}
