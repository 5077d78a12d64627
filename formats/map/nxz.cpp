#include "formats/map/nxz.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"

namespace nox::map {
namespace {

constexpr int kSymbolCount = 274;
constexpr int kGroupCount = 16;
constexpr int kMaxWidth = 9;
constexpr uint16_t kFirstShortMatch = 256;
constexpr uint16_t kFirstLongMatch = 264;
constexpr uint16_t kCodeChange = 272;
constexpr uint16_t kEndOfData = 273;

constexpr int kMinMatch = 4;
constexpr int kMaxMatch = 521;
constexpr int32_t kMaxDistance = 65535;
constexpr int kMaxCandidates = 64;
constexpr int kHashShift = 17; // 15-bit hash
constexpr uint32_t kHashMultiplier = 0x9E3779B1u;
// Candidates more than kMaxDistance back end the search, so the chain only needs the last
// 64 KB of positions: a ring indexed by the low 16 bits never hands out an overwritten slot.
constexpr int32_t kChainMask = 0xFFFF;

constexpr int kFirstInterval = 512;
constexpr int kMaxInterval = 4096;

struct LengthClass {
    int extraBits;
    int base;
};
constexpr std::array<LengthClass, 8> kLengthClasses{
    {{1, 8}, {2, 10}, {3, 14}, {4, 22}, {5, 38}, {6, 70}, {7, 134}, {8, 262}}};

struct DistanceClass {
    int offsetBits;
    int32_t base;
};
constexpr std::array<DistanceClass, 5> kDistanceClasses{
    {{9, 0}, {10, 512}, {11, 1024}, {13, 1536}, {17, 2048}}};

constexpr std::array<uint8_t, kGroupCount> kInitialWidths{2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5};

// Most significant bit first; bytes fill from their top bit.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out(out) {}

    // value holds exactly `bits` bits (0 to 32).
    void put(uint32_t value, int bits) {
        pending = (pending << bits) | value;
        pendingBits += bits;
        while (pendingBits >= 8) {
            pendingBits -= 8;
            out.push_back(static_cast<uint8_t>(pending >> pendingBits));
        }
    }

    void finish() {
        if (pendingBits > 0) out.push_back(static_cast<uint8_t>(pending << (8 - pendingBits)));
        pendingBits = 0;
    }

private:
    std::vector<uint8_t>& out;
    uint64_t pending = 0; // only the low pendingBits bits are live
    int pendingBits = 0;
};

// The 16 widths that code the halved counts (by rank) in the fewest bits; on equal totals the
// smallest width at each group. With cost(depth, start, least) = min over w >= least of
// (w + 4) * (counts of ranks start to start + 2^w - 1) + cost(depth + 1, start + 2^w, w), and a
// start at or past the last rank costing nothing, the widths follow cost(0, 0, 0).
//
// Computed bottom-up one depth at a time, for all starts at once per width, so the inner loop
// is a plain add, compare and select over contiguous arrays. Widths are visited from 9 down and
// a tie replaces the best, so the smallest width of the least total wins.
class WidthChooser {
public:
    std::array<uint8_t, kGroupCount> choose(const std::array<int32_t, kSymbolCount + 1>& prefix) {
        // groupCost[w][s]: the bits of a group of width w starting at rank s.
        for (int w = 0; w <= kMaxWidth; ++w) {
            for (int s = 0; s <= kSymbolCount; ++s) {
                const int end = std::min(s + (1 << w), kSymbolCount);
                groupCost[w][s] = (w + 4) * (prefix[end] - prefix[s]);
            }
        }
        // After the last group: nothing left costs 0, ranks left over make the choice impossible.
        // Starts past the last rank cost 0 at every depth; the loop below never writes them.
        auto* next = layers[0];
        auto* current = layers[1];
        for (int w = 0; w <= kMaxWidth; ++w) {
            for (int s = 0; s < kPadded; ++s) {
                next[w][s] = s >= kSymbolCount ? 0 : kImpossible;
                current[w][s] = 0;
            }
        }
        for (int depth = kGroupCount - 1; depth >= 0; --depth) {
            std::array<int32_t, kSymbolCount + 1> best;
            std::array<int32_t, kSymbolCount + 1> bestWidth;
            best.fill(kImpossible * 2);
            bestWidth.fill(kMaxWidth);
            for (int w = kMaxWidth; w >= 0; --w) {
                const int32_t* after = &next[w][1 << w];
                const int32_t* own = groupCost[w];
                int32_t* out = current[w];
                uint8_t* chosen = choice[depth][w];
                for (int s = 0; s <= kSymbolCount; ++s) {
                    const int32_t total = own[s] + after[s];
                    const bool better = total <= best[s];
                    best[s] = better ? total : best[s];
                    bestWidth[s] = better ? w : bestWidth[s];
                    out[s] = best[s];
                    chosen[s] = static_cast<uint8_t>(bestWidth[s]);
                }
            }
            std::swap(next, current);
        }
        std::array<uint8_t, kGroupCount> widths{};
        int start = 0;
        int least = 0;
        for (int depth = 0; depth < kGroupCount; ++depth) {
            const uint8_t w = choice[depth][least][start];
            widths[depth] = w;
            start = std::min(start + (1 << w), kSymbolCount);
            least = w;
        }
        return widths;
    }

private:
    // Real totals stay below 2^24 (274 halved counts of at most 4097, times 13 bits); an impossible
    // rest plus any group cost still fits in 32 bits.
    static constexpr int32_t kImpossible = int32_t(1) << 28;
    // Starts run to the last rank; a group of width 9 from there looks up to 512 past it.
    static constexpr int kPadded = kSymbolCount + (1 << kMaxWidth) + 1;

    int32_t groupCost[kMaxWidth + 1][kSymbolCount + 1];
    // cost(depth, start, least) by [least][start], for the depth being computed and the one
    // after it.
    int32_t layers[2][kMaxWidth + 1][kPadded];
    uint8_t choice[kGroupCount][kMaxWidth + 1][kSymbolCount + 1];
};

// The adaptive code as writer and reader keep it, plus each symbol's bits ready to emit.
class AdaptiveCode {
public:
    AdaptiveCode() {
        int rank = 0;
        for (int s = 256; s <= 271; ++s) order[rank++] = static_cast<uint16_t>(s);
        for (int s : {0, 32, 48, 255}) order[rank++] = static_cast<uint16_t>(s);
        for (int s = 1; s < kSymbolCount; ++s) {
            if (s == 32 || s == 48 || (s >= 255 && s <= 271)) continue;
            order[rank++] = static_cast<uint16_t>(s);
        }
        widths = kInitialWidths;
        rebuild();
    }

    // Total bits of a symbol: 4 group bits and the group's width.
    int length(uint16_t symbol) const { return codeLength[symbol]; }

    void put(BitWriter& out, uint16_t symbol) {
        out.put(codeBits[symbol], codeLength[symbol]);
        ++counts[symbol];
    }

    void change(BitWriter& out, WidthChooser& chooser) {
        put(out, kCodeChange);
        // Counts stay below 2^14, so count and symbol pack into one key; sorting the keys in
        // decreasing order sorts by count and, for equal counts, by symbol, both decreasing.
        std::array<uint32_t, kSymbolCount> keys;
        for (int s = 0; s < kSymbolCount; ++s) keys[s] = (uint32_t(counts[s]) << 9) | uint32_t(s);
        std::sort(keys.begin(), keys.end(), std::greater<>());
        for (int r = 0; r < kSymbolCount; ++r) order[r] = static_cast<uint16_t>(keys[r] & 0x1FF);
        for (int16_t& c : counts) c = static_cast<int16_t>(c >> 1);

        std::array<int32_t, kSymbolCount + 1> prefix;
        prefix[0] = 0;
        for (int r = 0; r < kSymbolCount; ++r) prefix[r + 1] = prefix[r] + counts[order[r]];
        widths = chooser.choose(prefix);

        int previous = 0;
        for (uint8_t w : widths) {
            out.put(1, w - previous + 1); // (w - previous) zero bits, then a 1
            previous = w;
        }
        rebuild();
    }

private:
    void rebuild() {
        std::array<uint8_t, kSymbolCount> groupOf;
        std::array<int, kGroupCount> bases;
        int base = 0;
        for (int g = 0; g < kGroupCount; ++g) {
            bases[g] = base;
            const int end = std::min(base + (1 << widths[g]), kSymbolCount);
            for (int r = base; r < end; ++r) groupOf[r] = static_cast<uint8_t>(g);
            base += 1 << widths[g];
        }
        for (int r = 0; r < kSymbolCount; ++r) {
            const int g = groupOf[r];
            const uint16_t s = order[r];
            codeBits[s] = (uint32_t(g) << widths[g]) | uint32_t(r - bases[g]);
            codeLength[s] = static_cast<uint8_t>(4 + widths[g]);
        }
    }

    std::array<uint16_t, kSymbolCount> order{}; // symbol at each rank
    std::array<int16_t, kSymbolCount> counts{};
    std::array<uint8_t, kGroupCount> widths{};
    std::array<uint32_t, kSymbolCount> codeBits{};
    std::array<uint8_t, kSymbolCount> codeLength{};
};

int distanceClassOf(int32_t distance) {
    int c = 0;
    while (kDistanceClasses[c].base + (int32_t(1) << kDistanceClasses[c].offsetBits) <= distance) ++c;
    return c;
}

// Symbol, extra bits and extra value of a match length (4 to 521).
struct LengthCode {
    uint16_t symbol;
    int extraBits;
    uint32_t extra;
};

LengthCode lengthCodeOf(int length) {
    const int v = length - kMinMatch;
    if (v < 8) return {static_cast<uint16_t>(kFirstShortMatch + v), 0, 0};
    int c = 0;
    while (v >= kLengthClasses[c].base + (1 << kLengthClasses[c].extraBits)) ++c;
    return {static_cast<uint16_t>(kFirstLongMatch + c), kLengthClasses[c].extraBits,
            uint32_t(v - kLengthClasses[c].base)};
}

// A cache hint only; compilers without it just wait for the load.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

uint32_t hashOf(uint32_t fourBytes) {
    return static_cast<uint32_t>(fourBytes * kHashMultiplier) >> kHashShift;
}

// Common length of a and b, up to limit bytes.
int commonLength(const uint8_t* a, const uint8_t* b, int limit) {
    int n = 0;
    while (n + 8 <= limit) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            while (a[n] == b[n]) ++n;
            return n;
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

class Encoder {
public:
    Encoder(std::span<const uint8_t> data, std::vector<uint8_t>& out)
        : data(data.data()), size(static_cast<int32_t>(data.size())), bits(out),
          chain(new Position[size_t(kChainMask) + 1]) {}

    void run() {
        int32_t a = 0;
        while (a < size) {
            int length = 0;
            int32_t distance = 0;
            if (size - a >= kMinMatch) {
                // The next position's bucket and first link, fetched while this one is searched.
                if (size - a > kMinMatch) {
                    const Position& following = head[hashOf(loadU32(data + a + 1))];
                    prefetch(&following);
                    if (following.position >= 0) prefetch(&chain[following.position & kChainMask]);
                }
                findMatch(a, length, distance);
            }
            if (length >= kMinMatch && matchPays(a, length, distance)) {
                putMatch(length, distance);
                const int32_t hashed = std::min(a + length, size - kMinMatch + 1);
                for (int32_t p = a; p < hashed; ++p) insert(p);
                a += length;
            } else {
                code.put(bits, data[a]);
                if (size - a >= kMinMatch) insert(a);
                ++a;
            }
            if (++symbolsSinceChange == interval) {
                code.change(bits, chooser);
                symbolsSinceChange = 0;
                interval = std::min(interval * 2, kMaxInterval);
            }
        }
        code.put(bits, kEndOfData);
        bits.finish();
    }

private:
    void insert(int32_t p) {
        const uint32_t fourBytes = loadU32(data + p);
        const uint32_t h = hashOf(fourBytes);
        chain[p & kChainMask] = head[h];
        head[h] = {p, fourBytes};
    }

    void findMatch(int32_t a, int& bestLength, int32_t& bestDistance) const {
        const int maxLength = static_cast<int>(std::min<int32_t>(kMaxMatch, size - a));
        const uint32_t fourBytes = loadU32(data + a);
        Position candidate = head[hashOf(fourBytes)];
        for (int visited = 0; visited < kMaxCandidates; ++visited) {
            const int32_t at = candidate.position;
            if (at < 0 || a - at > kMaxDistance) return;
            // A candidate shorter than 4 bytes is never coded, and one that differs at the best
            // length so far can't be longer: both are passed over, but count as visited.
            if (candidate.fourBytes == fourBytes && data[at + bestLength] == data[a + bestLength]) {
                const int length = commonLength(data + at, data + a, maxLength);
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = a - at;
                    if (length == maxLength) return;
                }
            }
            candidate = chain[at & kChainMask];
        }
    }

    // A match is taken when it costs no more bits than the same bytes as literals.
    bool matchPays(int32_t a, int length, int32_t distance) const {
        const LengthCode lc = lengthCodeOf(length);
        const int matchCost = 16 + lc.extraBits +
                              (kDistanceClasses[distanceClassOf(distance)].offsetBits - 9) +
                              (code.length(lc.symbol) - 4);
        int literalCost = 0;
        for (int i = 0; i < length && literalCost < matchCost; ++i) literalCost += code.length(data[a + i]);
        return matchCost <= literalCost;
    }

    void putMatch(int length, int32_t distance) {
        const LengthCode lc = lengthCodeOf(length);
        code.put(bits, lc.symbol);
        bits.put(lc.extra, lc.extraBits);
        const int c = distanceClassOf(distance);
        bits.put(uint32_t(c), 3);
        bits.put(uint32_t(distance - kDistanceClasses[c].base), kDistanceClasses[c].offsetBits);
    }

    const uint8_t* data;
    int32_t size;
    BitWriter bits;
    AdaptiveCode code;
    WidthChooser chooser;
    // A hashed position with its first 4 bytes, which most candidates fail on without a look
    // at the input.
    struct Position {
        int32_t position;
        uint32_t fourBytes;
    };
    std::vector<Position> head = std::vector<Position>(size_t(1) << (32 - kHashShift), Position{-1, 0});
    // Left uninitialised: a slot is only read for a position that was entered, which wrote it.
    std::unique_ptr<Position[]> chain;
    int symbolsSinceChange = 0;
    int interval = kFirstInterval;
};

} // namespace

std::vector<uint8_t> compressNxz(std::span<const uint8_t> data) {
    if (data.size() > size_t(std::numeric_limits<int32_t>::max())) {
        throw FormatError(format("nxz: input of %llu bytes is too large (at most %d bytes)",
                                 static_cast<unsigned long long>(data.size()),
                                 std::numeric_limits<int32_t>::max()));
    }
    std::vector<uint8_t> out;
    out.reserve(data.size() / 2 + 64);
    // The width chooser's tables are a few hundred KB: kept off the stack.
    auto encoder = std::make_unique<Encoder>(data, out);
    encoder->run();
    return out;
}

} // namespace nox::map
