// SHA-256 (FIPS 180-4), incremental. The driver names files by their digest.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vd {

class Sha256 {
public:
    Sha256();
    void update(std::span<const uint8_t> data);
    // Pads and returns the digest; the object is then spent.
    std::array<uint8_t, 32> finish();
    void compress(const uint8_t* block);

private:
    uint32_t h[8];
    uint8_t block[64];
    uint64_t blockLen = 0;
    uint64_t bitCount = 0;
};

// The digest as 64 lower-case hexadecimal digits.
std::string toHex(std::span<const uint8_t> bytes);

} // namespace vd
