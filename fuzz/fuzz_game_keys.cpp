// The cipher key file is outside input: any text either parses or gives a FormatError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/game_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const nox::GameKeys keys =
            nox::parseGameKeys(std::string_view(reinterpret_cast<const char*>(data), size), "game_keys.txt");
        for (int number : keys.keyNumbers) {
            if (number < 0 || number > 30) __builtin_trap();
        }
    } catch (const nox::FormatError&) {
    }
    return 0;
}
