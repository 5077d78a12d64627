// Converts a script with picture functions of both picture types and writes each portrait as
// the mod's PNG, beside the raw RGBA pixels the pictures were encoded from, for an independent
// decoder to compare (scripts/check_portraits.py).
#include <cstdio>
#include <filesystem>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/png.h"
#include "formats/bytes/text.h"
#include "tests/tools/vardun_conv/convert/portrait_fixture.h"
#include "tools/vardun_conv/convert/converter_frame.h"

// Exits with 2 on wrong usage and with 1 if the converter lost or added a portrait.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: portrait_samples <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = nox::utf8ToPath(argv[1]);
    std::filesystem::create_directories(folder);
    const std::vector<vd::test::PortraitPicture> pictures = {
        {"ImageGuard", vd::test::makeTestPicture(3, 33, 17, 11), 7},
        {"Mage", vd::test::makeTestPicture(2, 16, 40, 12), 9},
        {"ImageWide", vd::test::makeTestPicture(3, 300, 2, 13), 10},
    };
    // The context keeps pointers to these records, so they must live as long as it does.
    static const nox::things::ImageRecord guard{"GuardPic", {}, {}};
    static const nox::things::ImageRecord mage{"MagePic", {}, {}};
    static const nox::things::ImageRecord wide{"WidePic", {}, {}};
    vd::MapContext context;
    // The keys must match the image numbers given to the pictures above, since a portrait is tied
    // to its record by that number.
    context.imagesByIndex = {{7, {&guard}}, {9, {&mage}}, {10, {&wide}}};
    const nox::script::ScriptFile script = vd::test::assembleScript(vd::test::portraitScript(pictures, ""));
    vd::ScriptConversion conversion;
    vd::applyConverter(vd::Rules{}, conversion, script, context, 1);
    // The loop below pairs portraits and pictures by position, which needs equal counts.
    if (conversion.tally.portraits.size() != pictures.size()) {
        std::fprintf(stderr, "%zu portraits made of %zu pictures\n", conversion.tally.portraits.size(), pictures.size());
        return 1;
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        const vd::Portrait& portrait = conversion.tally.portraits[i];
        // Packs four bytes per pixel with the first one lowest, so the bytes 1, 2, 3, 4 become
        // 0x04030201.
        std::vector<uint32_t> values(portrait.pixels.size() / 4);
        for (size_t p = 0; p < values.size(); ++p)
            for (size_t b = 0; b < 4; ++b)
                values[p] |= uint32_t(portrait.pixels[p * 4 + b]) << (8 * b);
        // Keeps what follows the first slash. Without a slash, find returns npos, adding 1 wraps
        // to 0, and the whole name is kept.
        const std::string name = portrait.asset.substr(portrait.asset.find('/') + 1);
        nox::writeFile(folder / nox::format("%s_%dx%d.png", name.c_str(), portrait.width, portrait.height),
                       vd::encodePng(static_cast<uint32_t>(portrait.width), static_cast<uint32_t>(portrait.height),
                                     values));
        // Written from the source picture and not from the portrait, so a conversion error shows
        // as a difference between the two files.
        nox::writeFile(folder / (name + ".rgba"), pictures[i].picture.pixels);
    }
    return 0;
}
