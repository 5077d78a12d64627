/*
 * Checks the Blowfish cipher against known answers and round trips, then the game's use of it:
 * numbered ciphers cut from one key table, the text file that holds the table and key numbers, and
 * the installed keys. Failures are compared by their full text, since users read those messages.
 * The installed keys are state shared by the whole process, so a test that needs them installs
 * them itself, and the one that replaces them with a problem puts the synthetic keys back.
 */
#include "formats/bytes/blowfish.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"
#include "tests/support/game_keys_fixture.h"

namespace {

// One known answer: cipher is what the block plain becomes under key. The table below fills the
// fields in this order.
struct Vector {
    uint64_t key, plain, cipher;
};

// Published Blowfish test vectors (8-byte keys; key and blocks taken big-endian).
const Vector kVectors[] = {
    {0x0000000000000000, 0x0000000000000000, 0x4EF997456198DD78},
    {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
    {0x3000000000000000, 0x1000000000000001, 0x7D856F9A613063F2},
    {0x1111111111111111, 0x1111111111111111, 0x2466DD878B963C9D},
    {0x0123456789ABCDEF, 0x1111111111111111, 0x61F9C3802281B096},
    {0xFEDCBA9876543210, 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
    {0x7CA110454A1A6E57, 0x01A1D6D039776742, 0x59C68245EB05282B},
};

// Spells a number out as its eight bytes, highest first: 0x0123456789ABCDEF is shifted by 56 for
// out[0] = 0x01 and by 0 for out[7] = 0xEF.
std::vector<uint8_t> bigEndian(uint64_t v) {
    std::vector<uint8_t> out(8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return out;
}

TEST(Blowfish, PublishedVectors) {
    for (const Vector& v : kVectors) {
        const nox::Blowfish bf(bigEndian(v.key));
        // The left half is the high one: 0x0123456789ABCDEF gives l = 0x01234567 and r =
        // 0x89ABCDEF.
        uint32_t l = static_cast<uint32_t>(v.plain >> 32), r = static_cast<uint32_t>(v.plain);
        bf.encryptBlock(l, r);
        EXPECT_EQ((uint64_t(l) << 32) | r, v.cipher) << std::hex << v.key;
        // Works in place on the halves just encrypted, so l and r must come back to the plain
        // block.
        bf.decryptBlock(l, r);
        EXPECT_EQ((uint64_t(l) << 32) | r, v.plain);

        // The buffer form reads the same halves big-endian.
        std::vector<uint8_t> buffer = bigEndian(v.plain);
        bf.encrypt(buffer);
        EXPECT_EQ(buffer, bigEndian(v.cipher));
    }
}

TEST(Blowfish, BuffersRoundTripAndSizeChecks) {
    // A fixed seed gives the same key and data on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<uint8_t> key(56);
    for (auto& b : key) b = static_cast<uint8_t>(rng());
    const nox::Blowfish bf(key);
    for (size_t size : {0, 8, 64, 4096}) {
        std::vector<uint8_t> data(size);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        const auto original = data;
        bf.encrypt(data);
        // An empty buffer is valid and stays empty, so there it would equal the original.
        if (size != 0) {
            EXPECT_NE(data, original);
        }
        bf.decrypt(data);
        EXPECT_EQ(data, original);
    }
    // Twelve bytes are a block and a half. The size has to be refused before the first block is
    // changed, which the comparison with before checks.
    std::vector<uint8_t> odd(12, 0xAB);
    const auto before = odd;
    EXPECT_THROW(bf.encrypt(odd), std::invalid_argument);
    EXPECT_THROW(bf.decrypt(odd), std::invalid_argument);
    EXPECT_EQ(odd, before);
}

// Keys of 1 to 56 bytes are accepted; the lengths just outside, 0 and 57, throw.
TEST(Blowfish, KeyLengths) {
    EXPECT_THROW(nox::Blowfish(std::vector<uint8_t>{}), std::invalid_argument);
    EXPECT_THROW(nox::Blowfish(std::vector<uint8_t>(57, 1)), std::invalid_argument);
    EXPECT_NO_THROW(nox::Blowfish(std::vector<uint8_t>(1, 1)));
    EXPECT_NO_THROW(nox::Blowfish(std::vector<uint8_t>(56, 1)));
}

// Key n is the 56 bytes at 28 * n, so neighbouring keys share 28 bytes. Key 30 covers bytes 840 to
// 895, the end of the 896-byte table, which is why 31 is out of range.
TEST(GameCipher, KeyNumbersAreWindowsOfTheTable) {
    vd::test::installSyntheticGameKeys();
    const nox::GameKeys keys = nox::loadGameKeys(vd::test::testDataDir() / "game_keys.synthetic.txt");
    for (int index : {0, 1, 30}) {
        const nox::Blowfish expected(std::span<const uint8_t>(keys.table.data() + 28 * index, 56));
        uint32_t l1 = 1, r1 = 2, l2 = 1, r2 = 2;
        expected.encryptBlock(l1, r1);
        nox::gameCipher(index).encryptBlock(l2, r2);
        EXPECT_EQ(l1, l2);
        EXPECT_EQ(r1, r2);
    }
    EXPECT_EQ(nox::gameKeyNumber(nox::GameFileKind::Map), 21);
    // Returns the text so that the index in it can be compared; an exception of another type
    // escapes and fails the test.
    auto message = [](int index) {
        try {
            nox::gameCipher(index);
        } catch (const std::out_of_range& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(message(31), "Nox key index out of range: 31");
    EXPECT_EQ(message(-1), "Nox key index out of range: -1");
}

// Parses text under the name "keys.txt", which the expected messages begin with, and turns a
// FormatError into its message.
std::string keyFileError(const std::string& text) {
    try {
        nox::parseGameKeys(text, "keys.txt");
    } catch (const nox::FormatError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(GameKeys, KeyFileProblemsAreNamed) {
    const std::string kinds = "thing.bin 1\nmodifier.bin 2\ngamedata.bin 3\nmonster.bin 4\nsoundset.bin 5\nmap 6\n";
    // 1792 hexadecimal digits make exactly the 896 bytes the table needs.
    const std::string table = "table " + std::string(1792, 'a') + "\n";
    // A UTF-8 byte order mark, a comment line and a CRLF line end are all accepted.
    EXPECT_EQ(keyFileError("\xEF\xBB\xBF# keys\r\n" + kinds + table), "(no error)");
    // Table lines add up in order: 2 bytes from "aa bb" and 1788 / 2 = 894 from the next line make
    // 896. Spaces may stand between bytes, but not between the two digits of one.
    const nox::GameKeys keys = nox::parseGameKeys(kinds + "table aa bb\ntable " + std::string(1788, '0') + "\n", "k");
    EXPECT_EQ(keys.table[0], 0xAA);
    EXPECT_EQ(keys.table[1], 0xBB);
    EXPECT_EQ(keys.keyNumbers[static_cast<int>(nox::GameFileKind::Soundset)], 5);

    EXPECT_EQ(keyFileError(kinds), "keys.txt: the key table has 0 bytes, needs 896");
    EXPECT_EQ(keyFileError("thing.bin 1\n" + table), "keys.txt: no key number for modifier.bin");
    EXPECT_EQ(keyFileError("map 31\n"), "keys.txt line 1: '31' is not a key number from 0 to 30");
    EXPECT_EQ(keyFileError("map -1\n"), "keys.txt line 1: '-1' is not a key number from 0 to 30");
    EXPECT_EQ(keyFileError("map 1\nmap 2\n"), "keys.txt line 2: 'map' is given twice");
    EXPECT_EQ(keyFileError("\n\nwall.bin 1\n"),
              "keys.txt line 3: unknown entry 'wall.bin' (expected thing.bin, modifier.bin, gamedata.bin, "
              "monster.bin, soundset.bin, map or table)");
    EXPECT_EQ(keyFileError("table 0g\n"), "keys.txt line 1: 'g' is not a hexadecimal digit");
    EXPECT_EQ(keyFileError("table 0 1\n"), "keys.txt line 1: a hexadecimal byte needs two digits");
    EXPECT_EQ(keyFileError(kinds + table + "table 00\n"), "keys.txt line 8: the key table has more than 896 bytes");
    // Saved in another encoding: said so, before a line is read (a comment in Windows-1252 too).
    const std::string utf16 = "keys.txt: saved as UTF-16; rules files are UTF-8 (save it as UTF-8)";
    std::string littleEndian = "\xFF\xFE";
    // The braces make a string of two characters, c and a zero byte; parentheses would ask for c
    // copies of the zero byte.
    for (const char c : kinds) littleEndian += std::string{c, '\0'};
    EXPECT_EQ(keyFileError(littleEndian), utf16);
    // Without its byte order mark the text must still be recognised as UTF-16.
    EXPECT_EQ(keyFileError(littleEndian.substr(2)), utf16);
    EXPECT_EQ(keyFileError("\xFE\xFF" + std::string(1, '\0') + "m"), utf16);
    // 0xE9 would open a three-byte UTF-8 sequence, but the "t" after it can't continue one. Unlike
    // UTF-16, this is reported with its line.
    EXPECT_EQ(keyFileError(kinds + "# the game's table, copied " + "\xE9t\xE9\n" + table),
              "keys.txt line 7: not UTF-8 text; rules files are UTF-8");
}

TEST(GameKeys, MissingFileIsReportedWhenACipherIsNeeded) {
    const auto missing = vd::test::testDataDir() / "no such keys.txt";
    try {
        nox::loadGameKeys(missing);
        FAIL() << "loaded a missing file";
    } catch (const nox::FormatError& e) {
        // rfind from position 0 tests for a prefix, leaving the rest of the message open.
        EXPECT_EQ(std::string(e.what()).rfind("cannot read the game's cipher keys: " + nox::pathToUtf8(missing), 0), 0u)
            << e.what();
    }
    // Installing a problem throws nothing by itself; its text comes out when a cipher is asked
    // for.
    nox::installGameKeysProblem("rules/game_keys.txt is missing");
    EXPECT_FALSE(nox::gameKeysInstalled());
    try {
        nox::gameCipherFor(nox::GameFileKind::Thing);
        FAIL() << "a cipher without keys";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "rules/game_keys.txt is missing");
    }
    // Restores usable keys, or later tests in the same process would meet the problem installed
    // above.
    nox::installGameKeys(nox::loadGameKeys(vd::test::testDataDir() / "game_keys.synthetic.txt"));
    EXPECT_TRUE(nox::gameKeysInstalled());
}

} // namespace
