/*
 * Checks the exact lines that the record text functions give for floors, edges, walls, sounds,
 * spells, abilities, images and thing types. Each test fills a record by hand, calls the function
 * for it and compares the whole list, so the order of the lines, their key words and their spacing
 * are all fixed here. Many values sit near the end of a range or below zero, so that a wrong
 * signedness shows in the text. Picture references are checked alone first, since floors, edges,
 * walls, spells, abilities, images and thing types all print them in that form.
 */
#include "tools/vardun_conv/datadiff/record_texts.h"

#include <gtest/gtest.h>

#include "tests/support/thing_bin_writer.h"

namespace vd {
namespace {

using nox::things::ImageRef;
using test::imageIndex;
using test::imageNamed;
using Lines = std::vector<std::string>;

// An index prints as a bare number, a named picture as its quoted name, a slash and its number.
// The quotes keep the two kinds apart: a picture named 12 cannot read like index 12.
TEST(PictureRefText, IndexOrQuotedNameWithNumber) {
    const struct {
        ImageRef ref;
        std::string text;
    } cases[] = {
        {imageIndex(12), "12"},
        {imageIndex(0), "0"},
        {imageNamed("Foo", 0), "\"Foo\"/0"},
        {imageNamed("FireballIcon", 3), "\"FireballIcon\"/3"},
        {imageNamed("Hi", 255), "\"Hi\"/255"},
    };
    for (const auto& c : cases) EXPECT_EQ(pictureRefText(c.ref), c.text);
    // List entries are joined by one blank with none at the end. An empty list gives an empty
    // string, which is why a record without pictures still ends in "IMAGES = " below.
    const std::vector<ImageRef> list = {imageIndex(1), imageNamed("A", 2), imageIndex(7)};
    EXPECT_EQ(pictureListText(list), "1 \"A\"/2 7");
    EXPECT_EQ(pictureListText({}), "");
}

// The two records share most key words but not their order: a floor prints SIZE before FRAMES, an
// edge prints it after UNKNOWN.
TEST(RecordTexts, FloorAndEdge) {
    nox::things::FloorRecord f;
    f.minimapColor = {1, 200, 255};
    // All bits set must print as 4294967295. A wall's material is signed instead, and there the
    // same bits print as -1.
    f.material = 0xFFFFFFFF;
    f.flags = 7;
    f.unused = 250;
    f.sizeX = 2;
    f.sizeY = 3;
    f.frameCount = 4;
    f.delay = 5;
    f.images = {imageIndex(10), imageNamed("Tile", 1)};
    EXPECT_EQ(floorText(f), (Lines{"MINIMAPCOLOR = 1 200 255", "MATERIAL = 4294967295", "FLAGS = 7", "UNUSED = 250",
                                   "SIZE = 2x3", "FRAMES = 4 delay 5", "IMAGES = 10 \"Tile\"/1"}));

    nox::things::EdgeRecord e;
    e.material = 0xFFFFFFFF;
    // Above 2147483647, so printing it as a signed 32-bit number would give a negative value.
    e.flags = 3000000000u;
    e.unused = 1;
    e.frameCount = 2;
    e.delay = 3;
    e.unknown = 200;
    e.sizeX = 5;
    e.sizeY = 6;
    EXPECT_EQ(edgeText(e), (Lines{"MATERIAL = 4294967295", "FLAGS = 3000000000", "UNUSED = 1", "FRAMES = 2 delay 3",
                                  "UNKNOWN = 200", "SIZE = 5x6", "IMAGES = "}));
}

// A wall prints all fifteen direction lines even when they hold nothing, so an element put into or
// taken out of a direction alters one line and shifts no others.
TEST(RecordTexts, WallPrintsEveryDirection) {
    nox::things::WallRecord w;
    w.flags = 9;
    w.material = -1;
    w.unused = -5;
    // Shares the UNUSED line with the field above it: -5 and 200 print as "UNUSED = -5 200".
    w.unusedByte = 200;
    w.health = 100;
    w.debris = {"Rock1", "Rock2"};
    w.openSound = "Open";
    w.closeSound = "Close";
    w.breakSound = "Break";
    w.variations = 3;
    // An element has four pieces, each two numbers and a picture. {1, -2, imageIndex(5)} prints as
    // "1,-2:5", and blanks separate the pieces.
    nox::things::WallElement element;
    element[0] = {1, -2, imageIndex(5)};
    element[1] = {0, 0, imageNamed("W", 4)};
    element[2] = {3, 4, imageIndex(6)};
    element[3] = {-7, 8, imageIndex(0)};
    w.directions[2].push_back(element);
    Lines expected = {"FLAGS = 9", "MATERIAL = -1", "UNUSED = -5 200", "HEALTH = 100", "OPENSOUND = Open",
                      "CLOSESOUND = Close", "BREAKSOUND = Break", "RANDOMVARIATIONS = 3", "DEBRIS = Rock1 Rock2"};
    // Only direction 2 was filled, so the other fourteen lines end right after "= ".
    for (int d = 0; d < 15; ++d) {
        expected.push_back("DIRECTION" + std::to_string(d) + " = " +
                           (d == 2 ? "1,-2:5 0,0:\"W\"/4 3,4:6 -7,8:0" : ""));
    }
    EXPECT_EQ(wallText(w), expected);
}

// The name is set but printed in no line. An audio record always has its values, while the fields
// of an audio event can each be unset.
TEST(RecordTexts, AudioAndAudioEvent) {
    nox::things::AudioRecord a;
    a.name = "Sound";
    a.hearing = -300;
    a.volume = 255;
    a.range = 1200;
    a.mostInstances = -1;
    a.pitch = {-3, 4};
    a.priority = 5;
    a.files = {"a.wav", "b.wav"};
    EXPECT_EQ(audioText(a), (Lines{"HEARING = -300", "VOLUME = 255", "RANGE = 1200", "MAXINSTANCES = -1",
                                   "PITCH = -3 4", "PRIORITY = 5", "FILES = a.wav b.wav"}));

    // Nothing is set, so each key prints "-". That keeps an unset field apart from one that is set
    // to zero.
    nox::things::AudioEventRecord none;
    EXPECT_EQ(audioEventText(none), (Lines{"PRIORITY = -", "FLAGS = -", "VOLUME = -", "MAXINSTANCES = -", "LOOPS = -",
                                           "PITCH = -", "FILES = -", "DELAY = -", "RANGE = -", "HEARING = -"}));
    nox::things::AudioEventRecord all;
    all.priority = 1;
    all.flags = 2;
    all.volume = 200;
    all.mostInstances = 4;
    all.loops = 5;
    all.pitch = std::array<int8_t, 2>{-1, 2};
    // A list that is set but empty prints "FILES = " with nothing after it, not the "-" of an
    // unset one.
    all.files = std::vector<std::string>{};
    all.delay = std::array<uint32_t, 2>{4000000000u, 7};
    all.range = -2;
    all.hearing = 300;
    EXPECT_EQ(audioEventText(all), (Lines{"PRIORITY = 1", "FLAGS = 2", "VOLUME = 200", "MAXINSTANCES = 4", "LOOPS = 5",
                                          "PITCH = -1 2", "FILES = ", "DELAY = 4000000000 7", "RANGE = -2",
                                          "HEARING = 300"}));
}

// Covers the three kinds of record that carry icons. Title, description and sound names print as
// they stand, without quotes; only picture names are quoted.
TEST(RecordTexts, SpellAbilityImage) {
    nox::things::SpellRecord s;
    s.manaCost = 30;
    s.price = 65535;
    s.phonemes = {0, 8, 3};
    s.icon = imageIndex(100);
    s.enabledIcon = imageNamed("On", 2);
    s.flags = 4294967295u;
    s.title = "SPELL:Title";
    s.description = "SPELL:Desc";
    s.castSound = "Cast";
    // An empty sound name keeps its line as "ONSOUND = ", so a spell gives eleven lines here
    // whether or not its sounds are named.
    s.onSound = "";
    s.offSound = "Off";
    EXPECT_EQ(spellText(s), (Lines{"MANACOST = 30", "PRICE = 65535", "PHONEMES = 0 8 3", "ICON = 100",
                                   "ICONENABLED = \"On\"/2", "FLAGS = 4294967295", "TITLE = SPELL:Title",
                                   "DESCRIPTION = SPELL:Desc", "CASTSOUND = Cast", "ONSOUND = ", "OFFSOUND = Off"}));

    // The three images share the ICONS line and the three sounds the SOUNDS line, in array order.
    // The tooltip prints under DESCRIPTION.
    nox::things::AbilityRecord ab;
    ab.unknown = 9;
    ab.images = {imageIndex(1), imageIndex(2), imageNamed("X", 0)};
    ab.title = "T";
    ab.tooltip = "D";
    ab.sounds = {"s1", "s2", "s3"};
    EXPECT_EQ(abilityText(ab), (Lines{"UNKNOWN = 9", "ICONS = 1 2 \"X\"/0", "TITLE = T", "DESCRIPTION = D",
                                      "SOUNDS = s1 s2 s3"}));

    // Without a picture the IMAGE line stays and holds "-". The ANIMATION line is there only when
    // an animation is set, as the third check shows.
    nox::things::ImageRecord image;
    EXPECT_EQ(imageText(image), (Lines{"IMAGE = -"}));
    image.image = imageIndex(42);
    EXPECT_EQ(imageText(image), (Lines{"IMAGE = 42"}));
    nox::things::ImageRecord anim;
    // The third member, 3, has no place in the expected line: only 7, the name and the two
    // pictures are printed.
    anim.animation = nox::things::ImageAnimation{7, "Loop", 3, {imageIndex(1), imageIndex(2)}};
    EXPECT_EQ(imageText(anim), (Lines{"IMAGE = -", "ANIMATION = 7 Loop 1 2"}));
}

TEST(RecordTexts, ThingTypeLines) {
    // Strings with zero bytes need their length spelled out, since a plain literal would end at
    // the first one. "A = b" and two zero bytes make 7. The SUBCLASS line grows from 16 to 17
    // because a blank is put before its '='.
    const struct {
        std::vector<std::string> raw;
        Lines text;
    } cases[] = {
        // The last value of a key wins in the first line's place.
        {{"SPEED = 1", "MASS = 3", "speed = 2"}, {"speed = 2", "MASS = 3"}},
        // Blanks around '=' become one on each side; a bare word stays alone.
        {{"  HEALTH\t=   40 \r", "LOOSE", "KEY=", "=x"}, {"HEALTH = 40", "LOOSE", "KEY = ", " = x"}},
        // Zero bytes are part of the value the game reads (it trims white space only).
        {{std::string("A = b\0\0", 7), std::string("\0B = c", 6)}, {std::string("A = b\0\0", 7), std::string("\0B = c", 6)}},
        // A bare word and a key line of the same word share a place.
        {{"WORD", "word = 1"}, {"word = 1"}},
        // The game reads CLASS and SUBCLASS from their first line, in any letter case.
        {{"CLASS = MONSTER", "SPEED = 1", "class = IMMOBILE", "Subclass = SWORD", "SUBCLASS = AXE"},
         {"CLASS = MONSTER", "SPEED = 1", "Subclass = SWORD"}},
        // Their keys as the game trims them: a zero byte stays (the game reads no SUBCLASS there),
        // a vertical tab goes.
        {{std::string("SUBCLASS\0= SWORD", 16), "\vCLASS = MONSTER", "CLASS = IMMOBILE"},
         {std::string("SUBCLASS\0 = SWORD", 17), "CLASS = MONSTER"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thingTypeText(test::makeType("T", c.raw)), c.text);
    }
}

// Draw data appears as its byte count and a 64-bit hash, so changed bytes show up without being
// printed.
TEST(RecordTexts, ThingTypeDrawAndPictures) {
    nox::things::ThingType t = test::makeType("T", {"CLASS = DOOR"});
    t.hasDraw = true;
    t.drawName = "AnimateDraw";
    // No bytes have been hashed yet, so the hash shown is its starting value.
    EXPECT_EQ(thingTypeText(t), (Lines{"CLASS = DOOR", "DRAW = AnimateDraw (0 bytes, 9e3779b97f4a7c15)"}));
    // FNV-1a 64 of "abc" from the same basis, computed independently.
    t.drawData = {'a', 'b', 'c'};
    // MENUICON and PRETTYIMAGE lines appear only once their pictures are set; the check above has
    // neither.
    t.menuIcon = imageIndex(12);
    t.prettyImage = imageNamed("Pretty", 1);
    EXPECT_EQ(thingTypeText(t), (Lines{"CLASS = DOOR", "DRAW = AnimateDraw (3 bytes, 09e0885c0c03d09b)",
                                       "MENUICON = 12", "PRETTYIMAGE = \"Pretty\"/1"}));
}

} // namespace
} // namespace vd
