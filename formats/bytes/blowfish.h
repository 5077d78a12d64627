// Blowfish in ECB mode: the cipher of the game's data files and maps.
#pragma once

#include <cstdint>
#include <span>

namespace nox {

// The expanded key. Holds no other state: one instance ciphers any number of buffers.
class Blowfish {
public:
    // Throws std::invalid_argument unless the key has 1 to 56 bytes.
    explicit Blowfish(std::span<const uint8_t> key);

    // In place, 8-byte blocks read as two big-endian halves; the size must be a multiple of 8
    // (std::invalid_argument otherwise, before the buffer is touched).
    void encrypt(std::span<uint8_t> data) const;
    void decrypt(std::span<uint8_t> data) const;

    void encryptBlock(uint32_t& left, uint32_t& right) const;
    void decryptBlock(uint32_t& left, uint32_t& right) const;

private:
    uint32_t f(uint32_t x) const;

    uint32_t P[18];
    uint32_t S[4][256];
};

} // namespace nox
