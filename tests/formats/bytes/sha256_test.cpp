/*
 * Hashes messages with the vd::Sha256 hasher and compares the digests, first with known hex
 * strings and then with each other. A hasher takes update calls in message order and one finish at
 * the end, and each digest here comes from a fresh one.
 */
#include "formats/bytes/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"

namespace {

std::string digestOf(std::string_view message) {
    vd::Sha256 h;
    h.update(nox::asBytes(message));
    return vd::toHex(h.finish());
}

// FIPS 180-4 example messages.
TEST(Sha256, PublishedVectors) {
    EXPECT_EQ(digestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(digestOf("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    // One million bytes is exactly 15625 blocks of 64, so the padding gets a block to itself.
    EXPECT_EQ(digestOf(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Lengths around the block and padding boundaries, added whole and in random pieces.
TEST(Sha256, PiecesGiveTheSameDigestAsTheWhole) {
    std::mt19937 rng(11);
    // Padding adds at least 9 bytes: 55 + 9 = 64 still fits one block, while 56 needs a second.
    // 119 and 120 repeat this one block later.
    for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
        std::vector<uint8_t> message(length);
        for (auto& b : message) b = static_cast<uint8_t>(rng());
        vd::Sha256 whole;
        whole.update(message);
        const auto expected = whole.finish();
        for (int trial = 0; trial < 5; ++trial) {
            vd::Sha256 pieces;
            size_t at = 0;
            while (at < length) {
                // A draw is 0 to 69, so a piece can be empty or longer than a block.
                const size_t n = std::min<size_t>(length - at, rng() % 70);
                pieces.update(std::span<const uint8_t>(message.data() + at, n));
                at += n;
            }
            EXPECT_EQ(pieces.finish(), expected) << "length " << length;
        }
    }
}

} // namespace
