/*
 * Expands a key into the tables P and S, then ciphers buffers with them block by block. The
 * constructor already runs encryptBlock on the half-built tables, so the order in which it fills
 * them is part of the algorithm. Afterwards the tables are only read, and encrypt and decrypt
 * differ just in the order in which they use P.
 */
#include "formats/bytes/blowfish.h"

#include <cstring>
#include <stdexcept>

namespace nox {

namespace {
#include "formats/bytes/blowfish_init.inc"

void checkBlockSize(size_t size) {
    if (size % 8 != 0) throw std::invalid_argument("Blowfish: data size is not a multiple of the block size");
}

// Each byte is widened to unsigned before the shift; as a promoted int, a high first byte would be
// shifted into the sign bit.
uint32_t loadBE(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void storeBE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
} // namespace

Blowfish::Blowfish(std::span<const uint8_t> key) {
    if (key.empty() || key.size() > 56) throw std::invalid_argument("Blowfish: key must be 1 to 56 bytes");
    std::memcpy(P, kInitP, sizeof P);
    std::memcpy(S, kInitS, sizeof S);
    size_t k = 0;
    // The 18 words take 72 key bytes, so every permitted key wraps around. A 3-byte key gives
    // bytes 0 1 2 0, then 1 2 0 1.
    for (uint32_t& p : P) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | key[k];
            k = (k + 1) % key.size();
        }
        p ^= word;
    }
    // Each output is the next input and replaces two table entries that the following call already
    // uses. P must therefore be finished before S, and S filled in order.
    uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        encryptBlock(left, right);
        P[i] = left;
        P[i + 1] = right;
    }
    for (auto& box : S) {
        for (int i = 0; i < 256; i += 2) {
            encryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

inline uint32_t Blowfish::f(uint32_t x) const {
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
}

// Two rounds a pass, with the halves trading roles instead of being swapped; the crossed
// assignment at the end makes up for it.
void Blowfish::encryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= P[i];
        r ^= f(l);
        r ^= P[i + 1];
        l ^= f(r);
    }
    left = r ^ P[17];
    right = l ^ P[16];
}

void Blowfish::decryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= P[i];
        r ^= f(l);
        r ^= P[i - 1];
        l ^= f(r);
    }
    left = r ^ P[0];
    right = l ^ P[1];
}

void Blowfish::encrypt(std::span<uint8_t> data) const {
    checkBlockSize(data.size());
    for (size_t i = 0; i < data.size(); i += 8) {
        uint32_t l = loadBE(&data[i]), r = loadBE(&data[i + 4]);
        encryptBlock(l, r);
        storeBE(&data[i], l);
        storeBE(&data[i + 4], r);
    }
}

void Blowfish::decrypt(std::span<uint8_t> data) const {
    checkBlockSize(data.size());
    for (size_t i = 0; i < data.size(); i += 8) {
        uint32_t l = loadBE(&data[i]), r = loadBE(&data[i + 4]);
        decryptBlock(l, r);
        storeBE(&data[i], l);
        storeBE(&data[i + 4], r);
    }
}

} // namespace nox
