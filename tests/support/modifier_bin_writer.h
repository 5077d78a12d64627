// A test-only modifier.bin maker (the system only reads the file): a text enciphered with the
// installed game keys' modifier.bin key (call installSyntheticGameKeys() first).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vd::test {

// The text padded with zero bytes to a multiple of 8, then enciphered.
std::vector<uint8_t> encipherModifierBin(std::string_view text);
void writeModifierBinFile(const std::filesystem::path& path, std::string_view text);

} // namespace vd::test
