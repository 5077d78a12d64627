// A map script that keeps pictures as function words and swaps them in through the pack's
// picture routines, for the portrait tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/data/thing_records.h"
#include "tests/support/assembler.h"
#include "tests/support/image_encoder.h"

namespace vd::test {

// The code words of a picture function: the byte count, then the bytes packed little-endian.
inline std::string pictureWords(const nox::DecodedImage& picture) {
    const std::vector<uint8_t> bytes = encodeImage(picture);
    std::string text = "    .word " + std::to_string(bytes.size()) + "\n";
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word = 0;
        for (size_t b = 0; b < 4 && i + b < bytes.size(); ++b)
            word |= uint32_t(bytes[i + b]) << (8 * b);
        text += "    .word " + std::to_string(word) + "\n";
    }
    return text;
}

struct PortraitPicture {
    std::string function; // the picture function's name
    nox::DecodedImage picture;
    int32_t image = 0;    // the image number it is swapped into
};

// The index of the first picture function in portraitScript's scripts.
inline constexpr size_t kFirstPicture = 6;

// GLOBAL's one word holds the image vector; MapInitialize makes it, swaps every picture in,
// starts the handler and then runs extra (code lines).
inline std::string portraitScript(const std::vector<PortraitPicture>& pictures, const std::string& extra) {
    std::string text = "func GLOBAL\n    Return\nfunc GLOBAL symbols=1\n    Return\n"
                       "func GetScrCodeField args=1 result=1 symbols=1\n    PushInt 0\n    Return\n"
                       "func CreateImageVector args=1 result=1 symbols=1\n    PushInt 0\n    Return\n"
                       "func AddImageFromResource args=4 symbols=1,1,1,1\n    Return\n"
                       "func InitializeImageHandlerProcedure args=1 symbols=1\n    Return\n";
    for (const PortraitPicture& p : pictures)
        text += "func " + p.function + "\n" + pictureWords(p.picture);
    text += "func MapInitialize\n    LoadVarPtr 1 0\n    PushInt 8\n    CallScript CreateImageVector\n    StoreInt\n";
    for (size_t i = 0; i < pictures.size(); ++i)
        text += "    LoadVarInt 1 0\n    PushInt " + std::to_string(kFirstPicture + i) +
                "\n    CallScript GetScrCodeField\n    PushInt 4\n    IntAdd\n    PushInt " +
                std::to_string(pictures[i].image) + "\n    PushInt 0\n    CallScript AddImageFromResource\n";
    text += "    LoadVarInt 1 0\n    CallScript InitializeImageHandlerProcedure\n" + extra + "    Return\n";
    return text;
}

} // namespace vd::test
