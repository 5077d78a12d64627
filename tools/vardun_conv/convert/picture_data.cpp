/*
 * Turns the words of a picture function back into a decoded image, checking the length and the
 * header before the decoder sees the bytes and reporting a failure as an error text with no image.
 */
#include <stdexcept>

#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

// A picture function's words: the picture's byte count, then the bytes packed little-endian
// into words. The picture starts with its width and height as int32.
std::optional<nox::DecodedImage> readPicture(std::span<const uint32_t> words, std::string& error) {
    if (words.size() < 2) {
        error = "too short to be a picture";
        return std::nullopt;
    }
    const uint64_t length = words[0];
    // A length of 21 needs (21 + 3) / 4 = 6 words after the first. More than 16 bytes also
    // guarantees the eight that the sides are read from.
    if (length <= 16 || (length + 3) / 4 != words.size() - 1) {
        error = "its first word isn't the byte count of what follows";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(length);
    for (size_t i = 0; i < length; ++i)
        bytes.push_back(static_cast<uint8_t>(words[1 + i / 4] >> (8 * (i % 4))));
    auto side = [&](size_t at) {
        return static_cast<int32_t>(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                                    uint32_t(bytes[at + 3]) << 24);
    };
    const int32_t width = side(0);
    const int32_t height = side(4);
    if (width <= 0 || width > nox::kMaxImageSide || height <= 0 || height > nox::kMaxImageSide) {
        error = "its header's sides aren't a picture's";
        return std::nullopt;
    }
    // Type 3 is tried before 2. An exception, or more than four bytes left over, counts as a wrong
    // guess and moves on to the next type.
    for (uint8_t type : {uint8_t{3}, uint8_t{2}}) {
        try {
            nox::DecodedImage image = nox::decodeImage(bytes, type);
            if (image.bytesLeft <= 4)
                return image;
        } catch (const std::runtime_error&) {
        }
    }
    error = "its bytes aren't a picture in the game's encoding";
    return std::nullopt;
}

} // namespace vd
