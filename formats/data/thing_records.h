// The records of thing.bin other than object types, kept field by field so that two
// databases can be compared. Only the fields with a stated meaning are read by the system.
//
// Encoding rules of the whole file (little-endian):
//   short string   u8 length n, then n bytes (NUL bytes kept, no code-page conversion)
//   long string    u16 length n, then n bytes
//   aligned count  0-7 skipped bytes up to a multiple of 8 counted from the first byte of the
//                  deciphered file, then a u64 (low word first); refused ("implausible count N")
//                  unless count <= bytes left after it / the entry's minimum size
//   END tag        the bytes " DNE" ("END " stored last-first, like every section tag)
//   string list    short strings ended by an empty one (which is not kept)
//   image ref      u32 index; when it is 0xFFFFFFFF a u8 and a short string follow
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/bytes/byte_io.h"

namespace nox::things {

// A picture of the game: an index into video.bag, or -1 and a name.
struct ImageRef {
    int32_t index = 0;
    uint8_t nameByte = 0;  // the byte after -1; 0 otherwise
    std::string name;      // empty unless index is -1

    bool operator==(const ImageRef&) const = default;
};

// FLOR: u32 header (1), short name, 3 bytes, u32 material, u32 flags, 5 bytes, then
// sizeY * sizeX * frameCount image refs and END.
struct FloorRecord {
    std::string name;
    std::array<uint8_t, 3> minimapColor{};
    uint32_t material = 0;
    uint32_t flags = 0;
    uint8_t unused = 0;
    uint8_t sizeX = 0;
    uint8_t sizeY = 0;
    uint8_t frameCount = 0;
    uint8_t delay = 0;
    std::vector<ImageRef> images;

    bool operator==(const FloorRecord&) const = default;
};

// EDGE: u32 header (1), short name, u32 material, u32 flags, 6 bytes, then
// (sizeX + sizeY) * frameCount * 2 image refs and END.
struct EdgeRecord {
    std::string name;
    uint32_t material = 0;
    uint32_t flags = 0;
    uint8_t unused = 0;
    uint8_t frameCount = 0;
    uint8_t delay = 0;
    uint8_t unknown = 0;
    uint8_t sizeX = 0;
    uint8_t sizeY = 0;
    std::vector<ImageRef> images;

    bool operator==(const EdgeRecord&) const = default;
};

// One picture of a wall direction: two offsets and the picture.
struct WallImage {
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    ImageRef image;

    bool operator==(const WallImage&) const = default;
};
using WallElement = std::array<WallImage, 4>;

// WALL: u32 header (1), short name, u32 flags, i32 material, i32 unused, u8 unused, u8 health,
// aligned count (min 1) of short strings (debris), three short strings (open, close, break
// sounds), u8 variations, 15 direction groups of an aligned count (min 48) of elements of four
// {u32, u32, image ref}, END.
struct WallRecord {
    std::string name;
    uint32_t flags = 0;
    int32_t material = 0;
    int32_t unused = 0;
    uint8_t unusedByte = 0;
    uint8_t health = 0;
    std::vector<std::string> debris;
    std::string openSound;
    std::string closeSound;
    std::string breakSound;
    uint8_t variations = 0;
    std::array<std::vector<WallElement>, 15> directions;

    bool operator==(const WallRecord&) const = default;
};

// One of the records after "AUD ": short name, i16, u8, i16, i8, i8, i8, i8, string list.
struct AudioRecord {
    std::string name;
    int16_t hearing = 0;
    uint8_t volume = 0;
    int16_t range = 0;
    int8_t mostInstances = 0;
    std::array<int8_t, 2> pitch{};
    int8_t priority = 0;
    std::vector<std::string> files;

    bool operator==(const AudioRecord&) const = default;
};

// AVNT: short name, then items (u8 type and its value) up to type 0. Every field is absent
// until its item is read; a repeated item replaces the earlier value.
//   1-5 u8 (priority, flags, volume, mostInstances, loops), 6 two i8 (pitch),
//   7 string list (files), 8 two u32 (delay), 9 i16 (range), 10 i16 (hearing)
struct AudioEventRecord {
    std::string name;
    std::optional<uint8_t> priority;
    std::optional<uint8_t> flags;
    std::optional<uint8_t> volume;
    std::optional<uint8_t> mostInstances;
    std::optional<uint8_t> loops;
    std::optional<std::array<int8_t, 2>> pitch;
    std::optional<std::vector<std::string>> files;
    std::optional<std::array<uint32_t, 2>> delay;
    std::optional<int16_t> range;
    std::optional<int16_t> hearing;

    bool operator==(const AudioEventRecord&) const = default;
};

// One of the records after SPEL: short name, u8, u16, u8 count of phoneme bytes (each 0-8),
// two image refs, u32, short title (a string-table key), long description, three short sounds.
struct SpellRecord {
    std::string name;
    uint8_t manaCost = 0;
    uint16_t price = 0;
    std::vector<uint8_t> phonemes;
    ImageRef icon;
    ImageRef enabledIcon;
    uint32_t flags = 0;
    std::string title;
    std::string description;
    std::string castSound;
    std::string onSound;
    std::string offSound;

    bool operator==(const SpellRecord&) const = default;
};

// One of the records after ABIL: short name, u8, three image refs, short title, long tooltip
// (both string-table keys), three short sound names.
struct AbilityRecord {
    std::string name;
    uint8_t unknown = 0;
    std::array<ImageRef, 3> images;
    std::string title;
    std::string tooltip;
    std::array<std::string, 3> sounds;

    bool operator==(const AbilityRecord&) const = default;
};

// An animation of IMAG form 2: u8 frame count, u8, short mode name, the frames.
struct ImageAnimation {
    uint8_t unknown = 0;
    std::string modeName;
    // "OneShot" 1, "OneShotRemove" 2, "Loop" 3, "LoopAndFade" 4, "Random" 5, "Slave" 6;
    // any other name (exact comparison) 0.
    uint8_t mode = 0;
    std::vector<ImageRef> frames;

    bool operator==(const ImageAnimation&) const = default;
};

// One of the records after IMAG: short name, u8 form, then one image ref (form 1) or an
// animation (form 2). Exactly one of the two is set.
struct ImageRecord {
    std::string name;
    std::optional<ImageRef> image;
    std::optional<ImageAnimation> animation;

    bool operator==(const ImageRecord&) const = default;
};

uint8_t animationModeCode(std::string_view modeName);

// Readers over a reader that runs over the whole deciphered file (aligned counts are counted
// from its first byte). Failures go through ByteReader::fail.
std::string readShortString(ByteReader& r);
std::string readLongString(ByteReader& r);
std::vector<std::string> readStringList(ByteReader& r);
uint64_t readAlignedCount(ByteReader& r, size_t minEntryBytes);
void readEndTag(ByteReader& r);
ImageRef readImageRef(ByteReader& r);
std::vector<ImageRef> readImageRefs(ByteReader& r, uint64_t count);

FloorRecord readFloorRecord(ByteReader& r);
EdgeRecord readEdgeRecord(ByteReader& r);
WallRecord readWallRecord(ByteReader& r);
AudioRecord readAudioRecord(ByteReader& r);
AudioEventRecord readAudioEventRecord(ByteReader& r);
SpellRecord readSpellRecord(ByteReader& r);
AbilityRecord readAbilityRecord(ByteReader& r);
ImageRecord readImageRecord(ByteReader& r);

} // namespace nox::things
