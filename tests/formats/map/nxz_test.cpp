#include "formats/map/nxz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "tests/support/nxz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes randomBytes(size_t n, uint32_t seed) {
    Bytes out(n);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : out) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        b = static_cast<uint8_t>(x >> 56);
    }
    return out;
}

// --- References written from the format's description ----------------------------------

// The widths a code change must choose, computed as plainly as possible: a memoised search
// over (group, first rank, least width) that tries widths from small to large and keeps a
// width only when its total is strictly smaller.
std::array<int, 16> referenceWidths(const std::array<int, 274>& halvedCounts) {
    std::array<int64_t, 275> prefix{};
    for (int r = 0; r < 274; ++r) prefix[r + 1] = prefix[r] + halvedCounts[r];
    constexpr int64_t kNone = -1;
    std::vector<int64_t> memo(16 * 275 * 10, -2);
    std::vector<int> pick(16 * 275 * 10, -1);
    auto cost = [&](auto& self, int depth, int start, int least) -> int64_t {
        if (depth == 16) return start == 274 ? 0 : kNone;
        const size_t key = (size_t(depth) * 275 + size_t(start)) * 10 + size_t(least);
        if (memo[key] != -2) return memo[key];
        int64_t best = kNone;
        for (int w = least; w <= 9; ++w) {
            const int next = std::min(start + (1 << w), 274);
            const int64_t rest = self(self, depth + 1, next, w);
            if (rest == kNone) continue;
            const int64_t total = (w + 4) * (prefix[next] - prefix[start]) + rest;
            if (best == kNone || total < best) {
                best = total;
                pick[key] = w;
            }
        }
        return memo[key] = best;
    };
    EXPECT_NE(cost(cost, 0, 0, 0), kNone);
    std::array<int, 16> widths{};
    int start = 0;
    int least = 0;
    for (int depth = 0; depth < 16; ++depth) {
        widths[depth] = pick[(size_t(depth) * 275 + size_t(start)) * 10 + size_t(least)];
        start = std::min(start + (1 << widths[depth]), 274);
        least = widths[depth];
    }
    return widths;
}

// The compressor transcribed plainly from its description, with none of the product's shortcuts
// (a chain entry per input byte, every candidate compared, the width search above), to hold the
// product's output to the bit.
class PlainCompressor {
public:
    Bytes compress(const Bytes& data) {
        std::vector<bool> placed(274, false);
        std::vector<int> initial;
        for (int s = 256; s <= 271; ++s) initial.push_back(s);
        for (int s : {0, 32, 48, 255}) initial.push_back(s);
        for (int s : initial) placed[size_t(s)] = true;
        for (int s = 0; s < 274; ++s) {
            if (!placed[size_t(s)]) initial.push_back(s);
        }
        setOrder(initial);

        const int32_t n = static_cast<int32_t>(data.size());
        std::vector<int32_t> head(32768, -1);
        std::vector<int32_t> chain(data.size(), -1);
        auto hash = [&](int32_t p) {
            const uint32_t v = uint32_t(data[size_t(p)]) | uint32_t(data[size_t(p) + 1]) << 8 |
                               uint32_t(data[size_t(p) + 2]) << 16 | uint32_t(data[size_t(p) + 3]) << 24;
            return static_cast<uint32_t>(v * 0x9E3779B1u) >> 17;
        };
        auto enter = [&](int32_t p) {
            chain[size_t(p)] = head[hash(p)];
            head[hash(p)] = p;
        };
        int sinceChange = 0;
        int interval = 512;
        for (int32_t a = 0; a < n;) {
            int best = 0;
            int32_t bestDistance = 0;
            if (n - a >= 4) {
                const int maxLength = std::min<int32_t>(521, n - a);
                int visited = 0;
                for (int32_t c = head[hash(a)]; c != -1 && a - c <= 65535 && visited < 64; c = chain[size_t(c)]) {
                    ++visited;
                    if (best > 0 && data[size_t(c + best)] != data[size_t(a + best)]) continue;
                    int length = 0;
                    while (length < maxLength && data[size_t(c + length)] == data[size_t(a + length)]) ++length;
                    if (length > best) {
                        best = length;
                        bestDistance = a - c;
                        if (best == maxLength) break;
                    }
                }
            }
            if (best >= 4 && matchBits(best, bestDistance) <= literalBits(data, a, best)) {
                putMatch(best, bestDistance);
                for (int32_t p = a; p < a + best; ++p) {
                    if (p + 4 <= n) enter(p);
                }
                a += best;
            } else {
                putSymbol(data[size_t(a)]);
                if (a + 4 <= n) enter(a);
                ++a;
            }
            if (++sinceChange == interval) {
                change();
                sinceChange = 0;
                interval = std::min(interval * 2, 4096);
            }
        }
        putSymbol(273);
        return out;
    }

private:
    static constexpr int kLength[8][2] = {{1, 8}, {2, 10}, {3, 14}, {4, 22}, {5, 38}, {6, 70}, {7, 134}, {8, 262}};
    static constexpr int kDistance[5][2] = {{9, 0}, {10, 512}, {11, 1024}, {13, 1536}, {17, 2048}};

    void bit(int b) {
        if (bitCount % 8 == 0) out.push_back(0);
        if (b) out.back() = static_cast<uint8_t>(out.back() | (0x80 >> (bitCount % 8)));
        ++bitCount;
    }
    void field(uint32_t v, int width) {
        for (int i = width - 1; i >= 0; --i) bit(int((v >> i) & 1));
    }

    void setOrder(const std::vector<int>& order) {
        for (size_t r = 0; r < order.size(); ++r) rankOf[size_t(order[r])] = int(r);
    }
    // Group and first rank of the group that holds rank r.
    std::pair<int, int> groupOf(int r) const {
        int base = 0;
        for (int g = 0; g < 16; ++g) {
            if (r < base + (1 << widths[size_t(g)])) return {g, base};
            base += 1 << widths[size_t(g)];
        }
        ADD_FAILURE() << "rank outside every group";
        return {15, base};
    }
    int widthOf(int symbol) const { return widths[size_t(groupOf(rankOf[size_t(symbol)]).first)]; }
    void putSymbol(int symbol) {
        const auto [g, base] = groupOf(rankOf[size_t(symbol)]);
        field(uint32_t(g), 4);
        field(uint32_t(rankOf[size_t(symbol)] - base), widths[size_t(g)]);
        ++counts[size_t(symbol)];
    }

    static int lengthSymbol(int length) {
        if (length - 4 < 8) return length + 252;
        for (int c = 0; c < 8; ++c) {
            if (length - 4 - kLength[c][1] < (1 << kLength[c][0])) return 264 + c;
        }
        return -1;
    }
    static int distanceClass(int32_t d) {
        for (int c = 0; c < 5; ++c) {
            if (kDistance[c][1] + (1 << kDistance[c][0]) > d) return c;
        }
        return -1;
    }
    int matchBits(int length, int32_t d) const {
        const int s = lengthSymbol(length);
        return 16 + (s >= 264 ? kLength[s - 264][0] : 0) + (kDistance[distanceClass(d)][0] - 9) + widthOf(s);
    }
    int literalBits(const Bytes& data, int32_t a, int length) const {
        int total = 0;
        for (int i = 0; i < length; ++i) total += 4 + widthOf(data[size_t(a + i)]);
        return total;
    }
    void putMatch(int length, int32_t d) {
        const int s = lengthSymbol(length);
        putSymbol(s);
        if (s >= 264) field(uint32_t(length - 4 - kLength[s - 264][1]), kLength[s - 264][0]);
        const int c = distanceClass(d);
        field(uint32_t(c), 3);
        field(uint32_t(d - kDistance[c][1]), kDistance[c][0]);
    }

    void change() {
        putSymbol(272);
        std::vector<std::pair<int, int>> pairs;
        for (int s = 0; s < 274; ++s) pairs.emplace_back(counts[size_t(s)], s);
        std::sort(pairs.begin(), pairs.end(), std::greater<>());
        std::vector<int> order;
        for (const auto& pr : pairs) order.push_back(pr.second);
        for (int& c : counts) c >>= 1;
        std::array<int, 274> halved{};
        for (int r = 0; r < 274; ++r) halved[size_t(r)] = counts[size_t(order[size_t(r)])];
        const std::array<int, 16> chosen = referenceWidths(halved);
        int previous = 0;
        for (int g = 0; g < 16; ++g) {
            for (int z = previous; z < chosen[size_t(g)]; ++z) bit(0);
            bit(1);
            previous = chosen[size_t(g)];
        }
        widths = chosen;
        setOrder(order);
    }

    Bytes out;
    int bitCount = 0;
    std::array<int, 274> rankOf{};
    std::array<int, 274> counts{};
    std::array<int, 16> widths{2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5};
};

// --- Helpers --------------------------------------------------------------------------------

// Compresses, requires the plain transcription's stream to the bit, decodes with the
// independent reader and requires the input back.
vd::test::NxzDecoded roundTrip(const Bytes& input) {
    const Bytes stream = nox::map::compressNxz(input);
    EXPECT_TRUE(stream == PlainCompressor().compress(input)) << "stream differs from the plain transcription";
    vd::test::NxzDecoded decoded = vd::test::decodeNxz(stream);
    EXPECT_EQ(decoded.bytes.size(), input.size());
    EXPECT_TRUE(decoded.bytes == input) << "decoded bytes differ from the input";
    return decoded;
}

const vd::test::NxzMatch* matchAt(const vd::test::NxzDecoded& d, uint64_t position) {
    for (const auto& m : d.matches) {
        if (m.position == position) return &m;
    }
    return nullptr;
}

// --- Streams known to the bit --------------------------------------------------------------

struct KnownStream {
    const char* name;
    Bytes input;
    Bytes stream;
};

TEST(Nxz, KnownStreams) {
    const KnownStream cases[] = {
        // The end symbol 273 under the initial code: group 15, offset 29 in 5 bits, padding.
        {"empty", {}, {0xFE, 0x80}},
        // Three literals in group 8/9 (4 group bits, 4 offset bits), then the end.
        {"abc", bytesOf("abc"), {0x8E, 0x8F, 0x90, 0xFE, 0x80}},
        // Three literals, one match of length 15 at distance 3 (symbol 265, extra 1, class 0).
        {"abc x6", bytesOf("abcabcabcabcabcabc"), {0x8E, 0x8F, 0x90, 0x1A, 0x80, 0x1F, 0xF4}},
        // The literal, then symbol 256 with class 0 and offset 1 overlapping itself, the end.
        {"xxxxx", bytesOf("xxxxx"), {0xA5, 0x00, 0x00, 0x7F, 0xA0}},
        // Byte 0 and byte 255 sit at ranks 16 and 19 (group 2, width 3, offsets 4 and 7).
        {"byte 0", {0x00}, {0x29, 0xFD}},
        {"byte 255", {0xFF}, {0x2F, 0xFD}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nox::map::compressNxz(c.input), c.stream);
        EXPECT_EQ(PlainCompressor().compress(c.input), c.stream);
        EXPECT_EQ(vd::test::decodeNxz(c.stream).bytes, c.input);
    }
}

// Every symbol of the initial code: each byte value alone, and each match length from a run
// (one literal, then one match at distance 1 of the run's remaining length).
TEST(Nxz, InitialCodeCoversEveryLiteralAndLength) {
    for (int v = 0; v < 256; ++v) {
        const auto d = roundTrip(Bytes{static_cast<uint8_t>(v)});
        EXPECT_EQ(d.literals, 1u) << v;
    }
    for (int length = 4; length <= 521; ++length) {
        SCOPED_TRACE(length);
        const auto d = roundTrip(Bytes(size_t(length) + 1, 'x'));
        ASSERT_EQ(d.literals, 1u);
        ASSERT_EQ(d.matches.size(), 1u);
        EXPECT_EQ(d.matches[0].length, uint32_t(length));
        EXPECT_EQ(d.matches[0].distance, 1u);
    }
}

TEST(Nxz, ShortInputsAreLiteralsAndLongRunsSplitAt521) {
    for (const auto& input : {bytesOf("q"), bytesOf("qq"), bytesOf("qqq"), bytesOf("qqqq")}) {
        const auto d = roundTrip(input);
        EXPECT_TRUE(d.matches.empty());
        EXPECT_EQ(d.literals, input.size());
    }
    // 1 + 521 + 521 + 3: two full-length matches, then three bytes too few to search.
    const auto d = roundTrip(Bytes(1 + 521 + 521 + 3, 0));
    ASSERT_EQ(d.matches.size(), 2u);
    EXPECT_EQ(d.matches[0].length, 521u);
    EXPECT_EQ(d.matches[1].length, 521u);
    EXPECT_EQ(d.literals, 4u);
}

// --- Distances -----------------------------------------------------------------------------

// A 32-byte copy of the start placed at distance d in random bytes is found, and its distance
// takes the first class whose range holds it.
TEST(Nxz, DistanceClassBoundaries) {
    struct Case {
        uint32_t distance;
        int distanceClass;
    };
    const Case cases[] = {{1, 0},    {511, 0},  {512, 1},  {1535, 1},  {1536, 2},
                          {3071, 2}, {3072, 3}, {9727, 3}, {9728, 4}, {65535, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        Bytes input = randomBytes(c.distance + 32, c.distance);
        if (c.distance == 1) std::fill(input.begin(), input.end(), 7);
        std::copy(input.begin(), input.begin() + 32, input.begin() + c.distance);
        const auto d = roundTrip(input);
        const auto* m = matchAt(d, c.distance == 1 ? 1 : c.distance);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->distance, c.distance);
        EXPECT_EQ(m->distanceClass, c.distanceClass);
    }
}

// Copies 65536 bytes back lie outside the window: they go out as literals.
TEST(Nxz, WindowEndsAt65535Bytes) {
    Bytes input = randomBytes(65536 + 64, 99);
    std::copy(input.begin(), input.begin() + 64, input.begin() + 65536);
    const auto d = roundTrip(input);
    for (const auto& m : d.matches) {
        EXPECT_FALSE(m.position + m.length > 65536 && m.position < 65536 + 64)
            << "match at " << m.position << " distance " << m.distance;
    }
}

// --- Match search --------------------------------------------------------------------------

// Between candidates of the same length the nearest wins; a longer one wins even when farther.
TEST(Nxz, MatchSearchPrefersLongestThenNearest) {
    const Bytes noiseA = randomBytes(40, 1);
    const Bytes noiseB = randomBytes(40, 2);
    const Bytes noiseC = randomBytes(40, 3);
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    {
        const Bytes input = join({bytesOf("KEYWORD1"), noiseA, bytesOf("KEYWORD1"), noiseB, bytesOf("KEYWORD1"), noiseC});
        const auto d = roundTrip(input);
        const auto* m = matchAt(d, 96);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->length, 8u);
        EXPECT_EQ(m->distance, 48u);
    }
    {
        const Bytes input = join({bytesOf("KEYWORD1+long"), noiseA, bytesOf("KEYWORD1"), noiseB, bytesOf("KEYWORD1+long"), noiseC});
        const auto d = roundTrip(input);
        const auto* m = matchAt(d, 101);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->length, 13u);
        EXPECT_EQ(m->distance, 101u);
    }
}

// The hash of the 4 bytes at a position: their little-endian value times 0x9E3779B1 modulo
// 2^32, top 15 bits.
uint32_t hashOf(uint32_t fourBytes) { return static_cast<uint32_t>(fourBytes * 0x9E3779B1u) >> 17; }

// The search visits at most 64 candidates, counting positions whose 4 bytes differ but hash
// alike: a long match behind 63 others is found, behind 64 it is not.
TEST(Nxz, MatchSearchVisitsAtMost64Candidates) {
    const Bytes key = {0x11, 0x22, 0x33, 0x44};
    const uint32_t keyHash = hashOf(nox::loadU32(key.data()));
    auto firstAfterKey = [&](auto&& accept) {
        uint32_t v = nox::loadU32(key.data()) + 1;
        while (!accept(hashOf(v))) ++v;
        return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    const Bytes collidingKey = firstAfterKey([&](uint32_t h) { return h == keyHash; });
    // Differs from the key's hash only in its lowest bit: a 14-bit hash would collide.
    const Bytes nearKey = firstAfterKey([&](uint32_t h) { return h == (keyHash ^ 1); });
    const Bytes tail = randomBytes(40, 5);

    struct Case {
        int decoys;
        int colliding; // how many of the decoys start with collidingKey instead of key
        bool found;
        bool near = false; // the colliding decoys start with nearKey instead
    };
    for (const Case c : {Case{63, 0, true}, Case{64, 0, false}, Case{64, 1, false}, Case{63, 1, true},
                         Case{64, 1, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.decoys << " decoys, " << c.colliding << (c.near ? " near" : " colliding"));
        Bytes input = key;
        input.insert(input.end(), tail.begin(), tail.end());
        for (int i = 0; i < c.decoys; ++i) {
            Bytes decoy = randomBytes(12, 100 + i);
            if (decoy[0] == tail[0]) decoy[0] ^= 0x80;
            const Bytes& start = i >= c.colliding ? key : c.near ? nearKey : collidingKey;
            input.insert(input.end(), start.begin(), start.end());
            input.insert(input.end(), decoy.begin(), decoy.end());
        }
        const uint64_t last = input.size();
        input.insert(input.end(), key.begin(), key.end());
        input.insert(input.end(), tail.begin(), tail.end());
        const auto d = roundTrip(input);
        const auto* m = matchAt(d, last);
        if (c.found) {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->length, 44u);
            EXPECT_EQ(m->distance, last);
        } else {
            EXPECT_TRUE(m == nullptr || m->length < 44u);
        }
    }
}

// --- Code changes --------------------------------------------------------------------------

void expectBestWidths(const vd::test::NxzDecoded& d) {
    for (size_t i = 0; i < d.changes.size(); ++i) {
        EXPECT_EQ(d.changes[i].widths, referenceWidths(d.changes[i].halvedCounts)) << "code change " << i;
    }
}

// Changes after 512 literals and matches, then 1024, 2048 and 4096 from then on; inputs of
// random bytes (all literals) end just before, at and just after each change.
TEST(Nxz, CodeChangeIntervals) {
    const uint64_t expectedAt[] = {512, 1536, 3584, 7680, 11776, 15872};
    for (const auto& c : expectedAt) {
        for (uint64_t size : {c - 1, c, c + 1}) {
            SCOPED_TRACE(size);
            const auto d = roundTrip(randomBytes(size, static_cast<uint32_t>(size)));
            const uint64_t symbols = d.literals + d.matches.size();
            size_t expectedChanges = 0;
            for (uint64_t at : expectedAt) expectedChanges += at <= symbols ? 1 : 0;
            ASSERT_EQ(d.changes.size(), expectedChanges);
            for (size_t i = 0; i < d.changes.size(); ++i) EXPECT_EQ(d.changes[i].symbolsBefore, expectedAt[i]);
            expectBestWidths(d);
        }
    }
}

// --- Round trips over inputs of every kind -------------------------------------------------

Bytes repeatedText(size_t n) {
    const std::string line = "ObjectData Torch 1024.5 2048.5 flags=0x0010 ";
    Bytes out;
    for (size_t i = 0; out.size() < n; ++i) {
        const std::string piece = line + std::to_string(i % 97) + "\n";
        out.insert(out.end(), piece.begin(), piece.end());
    }
    out.resize(n);
    return out;
}

Bytes mixedRuns(size_t n) {
    Bytes out;
    const Bytes noise = randomBytes(n, 7);
    for (size_t i = 0; out.size() < n; ++i) {
        out.insert(out.end(), 1 + (i * 37) % 700, static_cast<uint8_t>(i * 13));
        out.insert(out.end(), noise.begin() + static_cast<long>(i % 1000), noise.begin() + static_cast<long>(i % 1000) + 5);
    }
    out.resize(n);
    return out;
}

TEST(Nxz, RoundTrips) {
    struct Case {
        const char* name;
        Bytes input;
    };
    const Case cases[] = {
        {"random 200 KB", randomBytes(200 * 1024, 11)},
        {"enciphered map-like 300 KB", vd::test::makeEncipheredMapLike(300 * 1024, 1)},
        {"enciphered map-like 64 KB + 8", vd::test::makeEncipheredMapLike(65536 + 8, 2)},
        {"zeros 1 MB", Bytes(1 << 20, 0)},
        {"repeated text 300 KB", repeatedText(300 * 1024)},
        {"runs and noise 200 KB", mixedRuns(200 * 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectBestWidths(roundTrip(c.input));
    }
}

// Highly repetitive input shrinks to a small fraction; random bytes grow only a little (about
// eight bits per literal, plus the code changes).
TEST(Nxz, SizeOnRepetitiveAndRandomInput) {
    EXPECT_LT(nox::map::compressNxz(Bytes(1 << 20, 0)).size(), 8000u);
    EXPECT_LT(nox::map::compressNxz(repeatedText(300 * 1024)).size(), 300u * 1024 / 8);
    const Bytes random = randomBytes(256 * 1024, 3);
    EXPECT_LT(nox::map::compressNxz(random).size(), random.size() + random.size() / 16);
}

// The compressor's positions are signed 32-bit: an input of 2^31 bytes is refused before any
// byte is read (the span's size is all it looks at).
TEST(Nxz, RefusesInputsBeyondSigned32BitPositions) {
    const uint8_t byte = 0;
    const std::span<const uint8_t> huge(&byte, size_t(1) << 31);
    EXPECT_THROW(nox::map::compressNxz(huge), nox::FormatError);
}

// --- The test reader refuses broken streams ------------------------------------------------

TEST(NxzReader, RefusesBrokenStreams) {
    const Bytes cases[] = {
        {},                       // no end symbol
        {0xFE},                   // cut inside the end symbol
        {0xFE, 0x81},             // padding bit set
        {0xFE, 0x80, 0x00},       // bytes after the end
        {0x00, 0x00, 0x7F, 0xA0}, // a match before any byte was written
        {0xFF, 0xC0},             // group 15, rank 244 + 30 = 274: beyond the alphabet
    };
    for (const auto& stream : cases) {
        EXPECT_THROW(vd::test::decodeNxz(stream), std::runtime_error);
    }
}

} // namespace
