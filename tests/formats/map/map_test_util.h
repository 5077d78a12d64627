// Small helpers of the map tests: hex fixtures, expected failures, and the running CRC
// replayed from a list of append steps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/byte_io.h"

// The tests build records with designated initializers and leave the other fields at their
// defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace maptest {

// "01 00 ff" -> {0x01, 0x00, 0xFF}; blanks, commas and '|' separate nothing and are skipped.
inline std::vector<uint8_t> hex(std::string_view text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    EXPECT_LT(high, 0) << "odd number of hex digits in " << text;
    return out;
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The text of the FormatError that f throws, or a note that it threw none.
inline std::string formatErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const nox::FormatError& e) {
        return e.what();
    }
    return "<no FormatError>";
}

// One append of a writer: counted appends feed the running CRC, raw ones don't.
struct Step {
    std::vector<uint8_t> bytes;
    bool counted = true;
};

inline Step step(std::string_view hexText) { return {hex(hexText), true}; }
inline Step step(std::vector<uint8_t> bytes) { return {std::move(bytes), true}; }
inline Step raw(std::string_view hexText) { return {hex(hexText), false}; }

// The running CRC of a writer that made exactly these appends, computed directly from the
// chaining rule: each counted step replaces the value by crc32(value, piece).
inline uint32_t replayCrc(const std::vector<Step>& steps) {
    uint32_t crc = 0xFFFFFFFF;
    for (const Step& s : steps) {
        if (s.counted) crc = nox::crc32(crc, s.bytes);
    }
    return crc;
}

// Writes with the CRC on and checks the bytes and the running CRC against the expected steps.
template <class Write>
void expectSteps(Write&& write, const std::vector<Step>& steps) {
    nox::ByteWriter w;
    w.crcOn = true;
    write(w);
    std::vector<uint8_t> joined;
    for (const Step& s : steps) joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
    EXPECT_EQ(w.bytes, joined);
    EXPECT_EQ(w.crc, replayCrc(steps)) << "appends cut differently than expected";
}

} // namespace maptest
