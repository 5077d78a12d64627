/*
 * Decodes the records of thing.bin other than object types, field by field in file order. Small
 * readers for strings, counts and image refs do the low-level work, and the record readers chain
 * them. The only shared state is the position of the ByteReader: each call starts where the last
 * one stopped, so even fields without a known meaning must be read, and in this order. Section
 * tags are not consumed here. Floor, edge and wall records are framed by a header and an END tag,
 * which exposes a misread early; the other records have no such check.
 */
#include "formats/data/thing_records.h"

#include <algorithm>

#include "formats/bytes/text.h"

namespace nox::things {

namespace {

void readRecordHeader(ByteReader& r) {
    if (r.readU32() != 1) r.fail("record header is not 1");
}

// Limits a reservation to what the bytes left could hold, so a large count in a damaged file can't
// demand the memory up front. A count of 1000 with 40 bytes left and 4-byte entries reserves 10.
// It refuses nothing; the reading loop still runs to the full count.
size_t reserveFor(const ByteReader& r, uint64_t count, size_t minEntryBytes) {
    return static_cast<size_t>(std::min<uint64_t>(count, r.remaining() / minEntryBytes));
}

} // namespace

std::string readShortString(ByteReader& r) { return r.readString(r.readU8()); }

std::string readLongString(ByteReader& r) { return r.readString(r.readU16()); }

// The empty string that ends the list is consumed too, so the reader then stands on the next
// field. A list that starts with a zero length byte comes back empty.
std::vector<std::string> readStringList(ByteReader& r) {
    std::vector<std::string> list;
    for (;;) {
        std::string s = readShortString(r);
        if (s.empty()) return list;
        list.push_back(std::move(s));
    }
}

uint64_t readAlignedCount(ByteReader& r, size_t minEntryBytes) {
    r.align(8);
    const uint64_t count = r.readU64();
    // The bytes left are measured after the count itself has been read. Dividing them, rather than
    // multiplying the count, can't overflow for a huge u64. With 100 bytes left and 48-byte
    // entries, 2 passes and 3 is refused. minEntryBytes must not be 0.
    if (count > r.remaining() / minEntryBytes) r.fail(format("implausible count %llu", static_cast<unsigned long long>(count)));
    return count;
}

void readEndTag(ByteReader& r) {
    auto tag = r.take(4);
    if (!(tag[0] == ' ' && tag[1] == 'D' && tag[2] == 'N' && tag[3] == 'E')) r.fail("expected END tag");
}

ImageRef readImageRef(ByteReader& r) {
    ImageRef ref;
    const uint32_t index = r.readU32();
    ref.index = static_cast<int32_t>(index);
    // Tested on the unsigned value, because other indexes above 0x7FFFFFFF also turn negative in
    // the cast but have no name behind them.
    if (index == 0xFFFFFFFFu) {
        ref.nameByte = r.readU8();
        ref.name = readShortString(r);
    }
    return ref;
}

std::vector<ImageRef> readImageRefs(ByteReader& r, uint64_t count) {
    std::vector<ImageRef> refs;
    refs.reserve(reserveFor(r, count, 4));
    for (uint64_t i = 0; i < count; ++i) refs.push_back(readImageRef(r));
    return refs;
}

FloorRecord readFloorRecord(ByteReader& r) {
    readRecordHeader(r);
    FloorRecord f;
    f.name = readShortString(r);
    auto color = r.take(3);
    std::copy(color.begin(), color.end(), f.minimapColor.begin());
    f.material = r.readU32();
    f.flags = r.readU32();
    f.unused = r.readU8();
    f.sizeX = r.readU8();
    f.sizeY = r.readU8();
    f.frameCount = r.readU8();
    f.delay = r.readU8();
    // Sizes of 2 by 3 with 4 frames mean 24 refs. The product can reach 255 * 255 * 255 = 16581375
    // and is not checked against the bytes left, hence the capped reservation in readImageRefs.
    f.images = readImageRefs(r, uint64_t(f.sizeY) * f.sizeX * f.frameCount);
    readEndTag(r);
    return f;
}

EdgeRecord readEdgeRecord(ByteReader& r) {
    readRecordHeader(r);
    EdgeRecord e;
    e.name = readShortString(r);
    e.material = r.readU32();
    e.flags = r.readU32();
    e.unused = r.readU8();
    // Here the frame count and delay come before the sizes, the reverse of a floor record.
    e.frameCount = r.readU8();
    e.delay = r.readU8();
    e.unknown = r.readU8();
    e.sizeX = r.readU8();
    e.sizeY = r.readU8();
    // The sizes are added, not multiplied: 2 and 3 with 4 frames give (2 + 3) * 4 * 2 = 40 refs.
    e.images = readImageRefs(r, (uint64_t(e.sizeX) + e.sizeY) * e.frameCount * 2);
    readEndTag(r);
    return e;
}

WallRecord readWallRecord(ByteReader& r) {
    readRecordHeader(r);
    WallRecord w;
    w.name = readShortString(r);
    w.flags = r.readU32();
    w.material = static_cast<int32_t>(r.readU32());
    w.unused = static_cast<int32_t>(r.readU32());
    w.unusedByte = r.readU8();
    w.health = r.readU8();
    // The minimum of 1 is the length byte that even an empty string takes.
    const uint64_t debrisCount = readAlignedCount(r, 1);
    for (uint64_t i = 0; i < debrisCount; ++i) w.debris.push_back(readShortString(r));
    w.openSound = readShortString(r);
    w.closeSound = readShortString(r);
    w.breakSound = readShortString(r);
    w.variations = r.readU8();
    for (auto& direction : w.directions) {
        // 48 is the smallest element: four pictures of two offsets and an index, 4 bytes each.
        // Each group aligns anew from where the previous one ended, so the padding varies. The
        // check also bounds the reservation below.
        const uint64_t count = readAlignedCount(r, 48);
        direction.reserve(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i) {
            WallElement element;
            for (WallImage& entry : element) {
                entry.offsetX = static_cast<int32_t>(r.readU32());
                entry.offsetY = static_cast<int32_t>(r.readU32());
                entry.image = readImageRef(r);
            }
            direction.push_back(std::move(element));
        }
    }
    readEndTag(r);
    return w;
}

AudioRecord readAudioRecord(ByteReader& r) {
    AudioRecord a;
    a.name = readShortString(r);
    // The casts keep the bit pattern and reinterpret the sign, so 0xFFFF becomes -1.
    a.hearing = static_cast<int16_t>(r.readU16());
    a.volume = r.readU8();
    a.range = static_cast<int16_t>(r.readU16());
    a.mostInstances = static_cast<int8_t>(r.readU8());
    a.pitch[0] = static_cast<int8_t>(r.readU8());
    a.pitch[1] = static_cast<int8_t>(r.readU8());
    a.priority = static_cast<int8_t>(r.readU8());
    a.files = readStringList(r);
    return a;
}

AudioEventRecord readAudioEventRecord(ByteReader& r) {
    AudioEventRecord e;
    e.name = readShortString(r);
    for (;;) {
        const uint8_t type = r.readU8();
        switch (type) {
        case 0: return e;
        case 1: e.priority = r.readU8(); break;
        case 2: e.flags = r.readU8(); break;
        case 3: e.volume = r.readU8(); break;
        case 4: e.mostInstances = r.readU8(); break;
        case 5: e.loops = r.readU8(); break;
        case 6: {
            const int8_t low = static_cast<int8_t>(r.readU8());
            const int8_t high = static_cast<int8_t>(r.readU8());
            e.pitch = std::array<int8_t, 2>{low, high};
            break;
        }
        // An item 7 with no strings leaves files set but empty, which compares unequal to a record
        // without the item.
        case 7: e.files = readStringList(r); break;
        case 8: {
            const uint32_t first = r.readU32();
            const uint32_t second = r.readU32();
            e.delay = std::array<uint32_t, 2>{first, second};
            break;
        }
        case 9: e.range = static_cast<int16_t>(r.readU16()); break;
        case 10: e.hearing = static_cast<int16_t>(r.readU16()); break;
        // Items carry no length, so an unknown type can't be skipped: where the next item starts
        // is not known.
        default: r.fail(format("unknown AVNT record type %u", unsigned(type)));
        }
    }
}

SpellRecord readSpellRecord(ByteReader& r) {
    SpellRecord s;
    s.name = readShortString(r);
    s.manaCost = r.readU8();
    s.price = r.readU16();
    const uint8_t phonemeCount = r.readU8();
    for (uint8_t i = 0; i < phonemeCount; ++i) {
        const uint8_t p = r.readU8();
        if (p > 8) r.fail(format("invalid phoneme %u", unsigned(p)));
        s.phonemes.push_back(p);
    }
    s.icon = readImageRef(r);
    s.enabledIcon = readImageRef(r);
    s.flags = r.readU32();
    s.title = readShortString(r);
    // The description has a two-byte length, unlike the strings around it; reading it as a short
    // string would shift every later field.
    s.description = readLongString(r);
    s.castSound = readShortString(r);
    s.onSound = readShortString(r);
    s.offSound = readShortString(r);
    return s;
}

AbilityRecord readAbilityRecord(ByteReader& r) {
    AbilityRecord a;
    a.name = readShortString(r);
    a.unknown = r.readU8();
    for (ImageRef& image : a.images) image = readImageRef(r);
    a.title = readShortString(r);
    a.tooltip = readLongString(r);
    for (std::string& sound : a.sounds) sound = readShortString(r);
    return a;
}

// The code is the position in the table plus one, so the order of the names matters: "Loop" is at
// index 2 and gives 3. The comparison is case-sensitive, and "loop" gives 0.
uint8_t animationModeCode(std::string_view modeName) {
    static constexpr std::string_view kModes[] = {"OneShot", "OneShotRemove", "Loop", "LoopAndFade", "Random", "Slave"};
    for (size_t i = 0; i < std::size(kModes); ++i) {
        if (kModes[i] == modeName) return static_cast<uint8_t>(i + 1);
    }
    return 0;
}

ImageRecord readImageRecord(ByteReader& r) {
    ImageRecord img;
    img.name = readShortString(r);
    const uint8_t form = r.readU8();
    if (form == 1) {
        img.image = readImageRef(r);
    } else if (form == 2) {
        ImageAnimation anim;
        // Held in a local because the mode name lies between the count and the frames; afterwards
        // the size of frames carries it.
        const uint8_t frameCount = r.readU8();
        anim.unknown = r.readU8();
        anim.modeName = readShortString(r);
        anim.mode = animationModeCode(anim.modeName);
        anim.frames = readImageRefs(r, frameCount);
        img.animation = std::move(anim);
    } else {
        r.fail(format("invalid image type %u", unsigned(form)));
    }
    return img;
}

} // namespace nox::things
