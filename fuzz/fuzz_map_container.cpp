// The plain (deciphered) .map container: every input either fails with FormatError or writes
// back to exactly the bytes that were parsed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/map/map_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nox::map::MapFile map;
    try {
        map = nox::map::parseMapContainer({data, size});
    } catch (const nox::FormatError&) {
        return 0;
    }
    const std::vector<uint8_t> written = nox::map::writeMapContainer(map);
    if (written.size() != size || (size != 0 && std::memcmp(written.data(), data, size) != 0)) std::abort();
    return 0;
}
