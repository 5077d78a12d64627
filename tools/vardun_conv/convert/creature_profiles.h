// Creature profiles: functions that write a live creature's speed, health and AI record, and
// the builders that fill the monster record the AI points to, read back as data.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vd {

// The 16 words from first (a missing word reads 0) as the text up to its first 0 byte; false
// when a character lies outside 33-126.
bool readRecordText(const std::map<uint32_t, int32_t>& words, uint32_t first, std::string& text);

// "f(0x%08X)" of the float's bits; finite is false when the exponent bits are all ones.
std::string floatText(uint32_t bits, bool& finite);

} // namespace vd
