// A test-only reader of .nxz streams (the bodies that nox::map::compressNxz writes), kept apart
// from the compressor so that a round trip checks one against the other. Besides the bytes it
// records what the stream did, so tests can check the writer's choices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vd::test {

struct NxzMatch {
    uint64_t position = 0; // where the copy starts in the output
    uint32_t length = 0;
    uint32_t distance = 0;
    int distanceClass = 0;
};

struct NxzCodeChange {
    uint64_t symbolsBefore = 0;           // literals and matches since the start of the stream
    std::array<int, 16> widths{};         // as read
    std::array<int, 274> halvedCounts{};  // by rank of the new order
};

struct NxzDecoded {
    std::vector<uint8_t> bytes;
    uint64_t literals = 0;
    std::vector<NxzMatch> matches;
    std::vector<NxzCodeChange> changes;
};

// Decodes a whole stream: it must end with the end symbol, zero padding and nothing after.
// A malformed stream or an output above maxOutput throws std::runtime_error with the bit
// position.
NxzDecoded decodeNxz(std::span<const uint8_t> stream, size_t maxOutput = size_t(1) << 31);

// Input for the compressor's tests and benchmark: `size` bytes (a multiple of 8) of plain
// map-like records (a tile grid mostly of one tile, wall records, object records with many zero
// words and float positions, texts, script code words), made from the seed and enciphered with
// the synthetic map key. As in real maps, repeats survive only as repeated 8-byte blocks.
std::vector<uint8_t> makeEncipheredMapLike(size_t size, uint32_t seed);

} // namespace vd::test
