/*
 * Decodes an nxz bit stream into bytes plus a log of its matches and code changes, and makes
 * enciphered map-like input to compress. decodeNxz pulls symbols from Code, which reads them
 * through Bits: below 256 is a literal, 256 to 271 starts a match, 272 rebuilds the code and 273
 * ends the stream. Bits holds the read position, Code the symbol order and counts, so the fields
 * must be read exactly in stream order. The input maker is separate: MapLikeWriter appends
 * sections until the wanted size is reached.
 */
#include "tests/support/nxz_decoder.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <stdexcept>
#include <string>

#include "formats/bytes/game_keys.h"
#include "tests/support/game_keys_fixture.h"

namespace vd::test {
namespace {

// Symbols 264 to 271: {extra bits, base}; the extra bits hold length - 4 - base.
constexpr int kLongLength[8][2] = {{1, 8}, {2, 10}, {3, 14}, {4, 22}, {5, 38}, {6, 70}, {7, 134}, {8, 262}};
// Distance classes 0 to 4: {offset bits, base}; distance = base + offset.
constexpr int kDistance[5][2] = {{9, 0}, {10, 512}, {11, 1024}, {13, 1536}, {17, 2048}};

class Bits {
public:
    explicit Bits(std::span<const uint8_t> s) : stream(s) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("nxz stream: " + what + " at bit " + std::to_string(bit));
    }

    int one() {
        if (bit >= stream.size() * 8) fail("unexpected end");
        // Most significant bit first: bit 0 is the 0x80 bit of byte 0, bit 9 the 0x40 bit of byte
        // 1.
        const int b = (stream[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return b;
    }

    uint32_t read(int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) v = (v << 1) | uint32_t(one());
        return v;
    }

    // After the end symbol: zero bits to the byte boundary, then nothing more.
    void finish() {
        while (bit % 8 != 0) {
            if (one() != 0) fail("padding bit is not zero");
        }
        if (bit != stream.size() * 8) fail("bytes after the end of the stream");
    }

private:
    std::span<const uint8_t> stream;
    size_t bit = 0;
};

struct Code {
    std::vector<int> order;  // symbol at each rank
    std::vector<int> counts; // by symbol
    // A group's width is the number of rank bits that follow its 4-bit number. These starting
    // widths cover 4 + 8 + 8 + 10 x 16 + 3 x 32 = 276 ranks, two more than the 274 symbols.
    std::array<int, 16> widths{2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5};

    Code() : counts(274, 0) {
        for (int s = 256; s < 272; ++s) order.push_back(s);
        order.insert(order.end(), {0, 32, 48, 255});
        for (int s = 1; s < 255; ++s) {
            if (s != 32 && s != 48) order.push_back(s);
        }
        order.push_back(272);
        order.push_back(273);
    }

    // The group's first rank is the sum of the sizes of the groups before it. With the starting
    // widths, group 3 begins at 4 + 8 + 8 = 20, so bits 0011 0000 give rank 20, symbol 1. Each
    // symbol read is counted, 272 and 273 included.
    int readSymbol(Bits& in) {
        const int group = static_cast<int>(in.read(4));
        int base = 0;
        for (int g = 0; g < group; ++g) base += 1 << widths[g];
        const int rank = base + static_cast<int>(in.read(widths[group]));
        if (rank >= 274) in.fail("rank " + std::to_string(rank) + " is beyond the alphabet");
        const int symbol = order[rank];
        ++counts[symbol];
        return symbol;
    }

    void change(Bits& in, NxzCodeChange& record) {
        std::vector<int> sorted(274);
        std::iota(sorted.rbegin(), sorted.rend(), 0); // 273 down to 0: ties keep the higher symbol first
        // Ranks the symbols by falling count. The sort must be stable to keep the tie order set
        // above, and must run before the halving, which would make counts such as 5 and 4 equal.
        std::stable_sort(sorted.begin(), sorted.end(), [&](int x, int y) { return counts[x] > counts[y]; });
        order = sorted;
        for (int& c : counts) c >>= 1;
        int width = 0;
        for (int i = 0; i < 16; ++i) {
            // Widths are sent as steps: a 0 bit widens by one, a 1 bit fixes the group's width, so
            // they never fall from group to group. Bits 001 1 01 give 2, 2, 3.
            while (in.one() == 0) {
                if (++width > 9) in.fail("group width above 9");
            }
            widths[i] = width;
        }
        record.widths = widths;
        for (int r = 0; r < 274; ++r) record.halvedCounts[r] = counts[order[r]];
    }
};

} // namespace

NxzDecoded decodeNxz(std::span<const uint8_t> stream, size_t maxOutput) {
    NxzDecoded result;
    Bits in(stream);
    Code code;
    uint64_t symbols = 0;
    for (;;) {
        const int symbol = code.readSymbol(in);
        if (symbol == 273) break;
        if (symbol == 272) {
            NxzCodeChange record;
            record.symbolsBefore = symbols;
            code.change(in, record);
            result.changes.push_back(record);
            continue;
        }
        ++symbols;
        if (symbol < 256) {
            if (result.bytes.size() >= maxOutput) in.fail("output above the limit");
            result.bytes.push_back(static_cast<uint8_t>(symbol));
            ++result.literals;
            continue;
        }
        NxzMatch match;
        // Symbols 256 to 263 stand for lengths 4 to 11 directly; symbol 264 adds one bit for 12 or
        // 13, and symbol 271 eight bits for 266 to 521.
        if (symbol < 264) {
            match.length = static_cast<uint32_t>(symbol - 252);
        } else {
            const auto& cls = kLongLength[symbol - 264];
            match.length = 4 + static_cast<uint32_t>(cls[1]) + in.read(cls[0]);
        }
        // The classes overlap: distance 1200 fits class 1 (512 to 1535) and class 2 (1024 to
        // 3071), so the class is recorded beside the distance. Class 4 reaches 133119, hence the
        // 65535 check below.
        match.distanceClass = static_cast<int>(in.read(3));
        if (match.distanceClass > 4) in.fail("distance class " + std::to_string(match.distanceClass));
        const auto& dc = kDistance[match.distanceClass];
        match.distance = static_cast<uint32_t>(dc[1]) + in.read(dc[0]);
        if (match.distance == 0 || match.distance > 65535 || match.distance > result.bytes.size()) {
            in.fail("distance " + std::to_string(match.distance) + " with " +
                    std::to_string(result.bytes.size()) + " bytes written");
        }
        if (result.bytes.size() + match.length > maxOutput) in.fail("output above the limit");
        match.position = result.bytes.size();
        // Byte by byte, since the source may run into bytes this copy has just written: distance 1
        // repeats the last byte length times.
        for (uint32_t i = 0; i < match.length; ++i) {
            const uint8_t byte = result.bytes[result.bytes.size() - match.distance];
            result.bytes.push_back(byte);
        }
        result.matches.push_back(match);
    }
    in.finish();
    return result;
}

namespace {

class MapLikeWriter {
public:
    // The final | 1 keeps the state nonzero, as xorshift would stay at zero forever.
    explicit MapLikeWriter(uint32_t seed) : state((seed * 2654435761u + 12345u) | 1u) {}

    uint32_t next() { // xorshift32 (never 0 from a nonzero state): any fixed sequence serves
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t below(uint32_t n) { return next() % n; }

    void u8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { u8(v); u8(v >> 8); }
    void u32(uint32_t v) { u16(v); u16(v >> 16); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void text(const std::string& t) {
        u32(static_cast<uint32_t>(t.size()));
        for (char c : t) u8(static_cast<uint8_t>(c));
    }
    void alignTo8() {
        while (out.size() % 8 != 0) u8(0);
    }

    // One round of the four kinds of section, each of a size a mid-sized map might hold.
    void section() {
        static const char* const kNames[] = {"Torch", "Barrel", "Chest", "Goblin", "Door", "Crate", "Lantern", "Skeleton"};
        static const char* const kWords[] = {"guard", "the", "gate", "key", "north", "door", "opens", "when", "lever", "is", "pulled"};
        text("FloorMap");
        alignTo8();
        const uint32_t tiles = 1024 + below(2048);
        for (uint32_t i = 0; i < tiles; ++i) {
            // 8-byte tile records, mostly the common tile, so aligned repeats are frequent.
            const bool common = below(8) != 0;
            u16(common ? 0x0012 : below(64));
            u16(common ? 0 : below(4));
            u32(common ? 0x00010001 : next());
        }
        text("WallMap");
        const uint32_t walls = 256 + below(512);
        for (uint32_t i = 0; i < walls; ++i) { // 7-byte wall records
            u8(below(256));
            u8(below(256));
            u8(below(16));
            u8(below(8));
            u8(below(4));
            u16(0);
        }
        text("ObjectData");
        // The 7-byte wall records can leave the position at any offset; realigning puts the object
        // records back on the 8-byte grid, where equal blocks encipher alike.
        alignTo8();
        const uint32_t objects = 128 + below(256);
        for (uint32_t i = 0; i < objects; ++i) {
            u16(1 + below(600));
            u16(0);
            u32(64);
            f32(static_cast<float>(below(5888)) + 0.5f);
            f32(static_cast<float>(below(5888)) + 0.5f);
            for (int w = 0; w < 12; ++w) u32(below(5) == 0 ? next() & 0xFF : 0);
            text(kNames[below(8)]);
            alignTo8();
        }
        text("ScriptObject");
        const uint32_t words = 256 + below(512);
        for (uint32_t i = 0; i < words; ++i) u32(below(3) == 0 ? below(80) : below(16));
        std::string sentence;
        for (int w = 0; w < 40; ++w) sentence += std::string(kWords[below(11)]) + " ";
        text(sentence);
        alignTo8();
    }

    std::vector<uint8_t> out;

private:
    uint32_t state;
};

} // namespace

std::vector<uint8_t> makeEncipheredMapLike(size_t size, uint32_t seed) {
    if (size % 8 != 0) throw std::invalid_argument("makeEncipheredMapLike: size must be a multiple of 8");
    MapLikeWriter w(seed);
    w.u32(0xFADEFACE);
    w.u32(0);
    w.u32(0);
    w.u32(0);
    while (w.out.size() < size) w.section();
    // Cuts the last section where the size falls, so the data may end inside a record.
    w.out.resize(size);
    // The keys must be in place before gameCipherFor is called.
    installSyntheticGameKeys();
    nox::gameCipherFor(nox::GameFileKind::Map).encrypt(w.out);
    return std::move(w.out);
}

} // namespace vd::test
