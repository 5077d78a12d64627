/*
 * Checks how picture swaps in a map script turn into portrait assets. convertPictures assembles a
 * script from picture functions and extra MapInitialize code, runs the converter over it with a
 * small table of image records, and hands back the result. The tests then compare the tally's
 * portraits, its notes and the listing of MapInitialize. The conversion is all or nothing: one
 * problem leaves the swaps in place and records no portrait. One test drives the Converter itself
 * to look at its working code, and the last feeds word lists straight to readPicture.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tests/tools/vardun_conv/convert/portrait_fixture.h"

namespace {

using namespace vd::test;

struct Pictured {
    vd::ScriptConversion conversion;
    nox::script::ScriptFile script;
};

// Image records named after the numbers they carry: 7 is "GuardPic" and "GuardPic2", 9 "MagePic".
Pictured convertPictures(const std::vector<PortraitPicture>& pictures, const std::string& extra) {
    // The records are static because the context stores their addresses, which so stay valid after
    // this function returns.
    static const nox::things::ImageRecord guard{"GuardPic", {}, {}};
    static const nox::things::ImageRecord guard2{"GuardPic2", {}, {}};
    static const nox::things::ImageRecord mage{"MagePic", {}, {}};
    Pictured out;
    out.script = assembleScript(portraitScript(pictures, extra));
    vd::MapContext context;
    // Number 7 carries two records, so a picture can be named either way; number 8 is left out,
    // which the "no image record" case relies on.
    context.imagesByIndex = {{7, {&guard, &guard2}}, {9, {&mage}}};
    vd::Rules rules;
    vd::applyConverter(rules, out.conversion, out.script, context, 1);
    return out;
}

// Each note ends in a newline, so comparing the whole text also fails on a surplus or missing
// note. Notes on the pass as a whole are filed under "portraits", those on one picture under its
// picture function.
std::string notesOf(const std::vector<vd::Note>& list, const std::string& function) {
    std::string text;
    for (const vd::Note& n : list)
        if (n.function == function)
            text += n.what + "\n";
    return text;
}

// The first call uses GuardPic2, the second name of number 7, so the rewrite has to match every
// name of the number and not just the first.
const std::string kStoryPics = "    PushInt 1\n    PushString \"GuardPic2\"\n    CallBuiltin StoryPic\n"
                               "    PushInt 2\n    PushString \"MagePic\"\n    CallBuiltin StoryPic\n";

TEST(Portraits, SwappedPicturesBecomeAssetsAndTheirSwapsGo) {
    const nox::DecodedImage guard = makeTestPicture(3, 20, 12, 1);
    const nox::DecodedImage mage = makeTestPicture(2, 7, 5, 2);
    const Pictured run = convertPictures({{"ImageGuardPortrait", guard, 7}, {"Mage_2", mage, 9}}, kStoryPics);
    const vd::ConversionTally& tally = run.conversion.tally;
    // An assertion, since the lines below index both entries; on failure it prints the reason the
    // pass gave.
    ASSERT_EQ(tally.portraits.size(), 2u) << notesOf(tally.warnings, "portraits");
    // The asset name drops the leading "Image" and is lower-cased: ImageGuardPortrait gives
    // guardportrait, while Mage_2 gives mage_2. The image is listed as GuardPic, the first record
    // of number 7, although the script says GuardPic2.
    EXPECT_EQ(tally.portraits[0], (vd::Portrait{"portraits/guardportrait", "ImageGuardPortrait", "MapInitialize",
                                                "GuardPic", 7, 20, 12, guard.pixels, 1}));
    EXPECT_EQ(tally.portraits[1], (vd::Portrait{"portraits/mage_2", "Mage_2", "MapInitialize", "MagePic", 9, 7, 5,
                                                mage.pixels, 1}));
    EXPECT_EQ(notesOf(tally.warnings, "ImageGuardPortrait"),
              "picture data, 20 x 12: made the mod's portrait portraits/guardportrait (assets/portraits/"
              "guardportrait.png); MapInitialize's swap of GuardPic (#7) dropped; 1 StoryPic(..., \"GuardPic\") now "
              "name it\n");
    // The expected body holds the two StoryPic calls and nothing else, so equal listings also show
    // that the vector's set-up and the swap calls are gone.
    const nox::script::ScriptFile expected = assembleScript(
        "func GLOBAL\n    Return\nfunc GLOBAL symbols=1\n    Return\nfunc MapInitialize\n"
        "    PushInt 1\n    PushString \"portraits/guardportrait\"\n    CallBuiltin StoryPic\n"
        "    PushInt 2\n    PushString \"portraits/mage_2\"\n    CallBuiltin StoryPic\n    Return\n");
    EXPECT_EQ(listing(run.conversion.script, "MapInitialize"), listing(expected, "MapInitialize"));
}

TEST(Portraits, AnyProblemLeavesEverySwap) {
    const nox::DecodedImage a = makeTestPicture(3, 9, 9, 3);
    const nox::DecodedImage b = makeTestPicture(2, 4, 6, 4);
    const std::string prefix = "not made (the picture swap stays a memory user): MapInitialize: ";
    // Each case breaks one condition. The computed picture is the sum 2 + 3, so no name can be
    // matched to it. ImageGuard and Guard both reduce to portraits/guard. Guard-1 fails on its
    // hyphen; the limit of 31 letters includes the 10 of "portraits/", which leaves 21 for the
    // name. The last case loads global 0, the vector's variable, from MapInitialize's own code.
    const struct {
        const char* name;
        std::vector<PortraitPicture> pictures;
        std::string extra;
        std::string problem;
    } cases[] = {
        {"a StoryPic of a computed picture", {{"Guard", a, 7}},
         "    PushInt 1\n    PushInt 2\n    PushInt 3\n    IntAdd\n    CallBuiltin StoryPic\n",
         "a StoryPic whose picture isn't a literal"},
        {"one asset name for two pictures", {{"ImageGuard", a, 7}, {"Guard", b, 9}}, kStoryPics,
         "the picture functions ImageGuard and Guard give one asset name, portraits/guard"},
        {"one image for two pictures", {{"Guard", a, 7}, {"Other", b, 7}}, kStoryPics,
         "GuardPic is swapped for two pictures"},
        {"no image record", {{"Guard", a, 8}}, kStoryPics, "picture #8 is none of thing.bin's named pictures"},
        {"no asset name", {{"Guard-1", a, 7}}, kStoryPics,
         "the picture function Guard-1 gives no asset name (a-z, 0-9 and _, 31 letters with \"portraits/\")"},
        {"the vector read elsewhere", {{"Guard", a, 7}}, "    LoadVarInt 1 0\n    PushInt 1\n    CallBuiltin StoryPic\n",
         "CreateImageVector's variable is used outside the picture routines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pictured run = convertPictures(c.pictures, c.extra);
        const vd::ConversionTally& tally = run.conversion.tally;
        EXPECT_TRUE(tally.portraits.empty());
        // The newline in the search text makes the problem the end of its note, so a longer reason
        // wouldn't match.
        EXPECT_NE(notesOf(tally.warnings, "portraits").find(prefix + c.problem + "\n"), std::string::npos)
            << notesOf(tally.warnings, "portraits");
        // The swaps stay, and so do the set-up's notes of the picture functions.
        EXPECT_NE(listing(run.conversion.script, "MapInitialize").find("AddImageFromResource"), std::string::npos);
        // rfind with position 0 can match only at the start, so this tests how the notes begin.
        EXPECT_EQ(notesOf(tally.warnings, c.pictures[0].function).rfind("doesn't decode: picture data", 0), 0u);
    }
}

TEST(Portraits, AFunctionThatStillUsesMemoryKeepsEverySwap) {
    const nox::DecodedImage a = makeTestPicture(3, 9, 9, 3);
    // MapInitialize also calls a memory routine of its own: removing the swaps leaves it a memory
    // user all the same, so they stay.
    const size_t getMemory = kFirstPicture + 2;
    // With one picture, GetMemory comes two places after kFirstPicture; a second picture would
    // shift it and this call would reach another function.
    std::string text = portraitScript({{"Guard", a, 7}},
                                      "    PushInt 3\n    CallScript " + std::to_string(getMemory) + "\n" + kStoryPics);
    text += "func GetMemory args=1 result=1 symbols=1\n    PushInt 0\n    Return\n";
    const nox::script::ScriptFile script = assembleScript(text);
    static const nox::things::ImageRecord guard{"GuardPic", {}, {}};
    vd::MapContext context;
    context.imagesByIndex = {{7, {&guard}}};
    vd::Rules rules;
    // The Memory row is what makes the call of GetMemory count as a memory use.
    rules.library = {row("GetMemory", vd::LibraryKind::Memory)};
    rules.libraryNames = {"GetMemory"};
    // The converter is run directly here because its codes are read below.
    vd::Converter converter(script, rules, context);
    converter.run();
    EXPECT_TRUE(converter.tally.portraits.empty());
    EXPECT_EQ(notesOf(converter.tally.warnings, "portraits"),
              "not made (the picture swap stays a memory user): MapInitialize still calls GetMemory\n");
    // The function's code is as before the pass (it is a stub in the script for its memory use).
    const vd::Code& code = converter.codes[*script.findFunction("MapInitialize")];
    // A CallScript instruction carries the number of the function it calls, so the name is
    // resolved to that number first.
    const int32_t add = static_cast<int32_t>(*script.findFunction("AddImageFromResource"));
    EXPECT_TRUE(std::any_of(code.ins.begin(), code.ins.end(),
                            [&](const vd::Ins& i) { return i.opcode == vd::op::CallScript && i.argument == add; }));
}

TEST(Pictures, WordsThatAreNoPicture) {
    const nox::DecodedImage picture = makeTestPicture(2, 3, 3, 5);
    const std::vector<uint8_t> bytes = encodeImage(picture);
    // Packs bytes into little-endian words behind a length word: 01 04 00 00 becomes 0x00000401. A
    // last group of fewer than four bytes is filled up with zeros. The length is passed
    // separately, so a case can state one that doesn't fit.
    auto words = [](const std::vector<uint8_t>& b, uint32_t length) {
        std::vector<uint32_t> w{length};
        for (size_t i = 0; i < b.size(); i += 4) {
            uint32_t word = 0;
            for (size_t k = 0; k < 4 && i + k < b.size(); ++k)
                word |= uint32_t(b[i + k]) << (8 * k);
            w.push_back(word);
        }
        return w;
    };
    std::string error;
    const std::vector<uint32_t> good = words(bytes, static_cast<uint32_t>(bytes.size()));
    const std::optional<nox::DecodedImage> read = vd::readPicture(good, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->pixels, picture.pixels);

    std::vector<uint8_t> wide = bytes;
    wide[0] = 0x01;
    wide[1] = 0x04; // 1025
    // In the length cases 11 words follow the first, 44 bytes, so both 0 and 40 are wrong. The
    // wide and the shortened picture state their true length, which gets them past that check to
    // the header and the pixel data.
    const struct {
        std::vector<uint32_t> words;
        const char* error;
    } cases[] = {
        {{40}, "too short to be a picture"},
        {std::vector<uint32_t>(12, 0), "its first word isn't the byte count of what follows"},
        {[] { std::vector<uint32_t> w(12, 0); w[0] = 40; return w; }(), "its first word isn't the byte count of what follows"},
        {words(wide, static_cast<uint32_t>(wide.size())), "its header's sides aren't a picture's"},
        {words(std::vector<uint8_t>(bytes.begin(), bytes.end() - 12), static_cast<uint32_t>(bytes.size() - 12)),
         "its bytes aren't a picture in the game's encoding"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vd::readPicture(c.words, error), std::nullopt);
        // The string is shared by all the cases, so readPicture has to replace the earlier text,
        // not add to it.
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
