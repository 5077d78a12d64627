// A test-only writer of the four enciphered text data files (the system only reads them): a
// text padded with zero bytes to a whole number of 8-byte blocks and enciphered with the key
// of the kind's file (call installSyntheticGameKeys() first).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/data/text_kind.h"

namespace vd::test {

std::vector<uint8_t> encipherTextData(nox::things::TextKind kind, std::string_view text);

} // namespace vd::test
