// The picture reader over any words: no exception, and a picture it gives has its pixels.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/vardun_conv/convert/converter_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> words(size / 4);
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * 4);
    if (!words.empty() && size % 4 == 1) // let the byte count often fit the words that follow
        words[0] = static_cast<uint32_t>((words.size() - 1) * 4 - (data[size - 1] % 4));
    std::string error;
    const std::optional<nox::DecodedImage> picture = vd::readPicture(words, error);
    if (picture && picture->pixels.size() != size_t(picture->width) * size_t(picture->height) * 4)
        std::abort();
    if (!picture && error.empty())
        std::abort();
    return 0;
}
