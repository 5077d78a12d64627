// Every map section codec: the first byte picks the section, the rest is its body. Every input
// either fails with FormatError or re-encodes to exactly the body that was read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/map/info_sections.h"
#include "formats/map/section_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view name = nox::map::sectionNames[data[0] % nox::map::sectionNames.size()];
    const std::span<const uint8_t> body(data + 1, size - 1);
    nox::ByteWriter w;
    w.crcOn = true;
    try {
        nox::map::recodeSection(name, body, w);
    } catch (const nox::FormatError& e) {
        // Only the reader may refuse: its texts name the section and end with the offset. A
        // writer refusing what its reader accepted is a fault.
        const std::string_view text = e.what();
        if (text.substr(0, name.size() + 2) != std::string(name) + ": " || text.find(" at offset ") == text.npos) {
            std::abort();
        }
        return 0;
    }
    if (w.bytes.size() != body.size() || (!body.empty() && std::memcmp(w.bytes.data(), body.data(), body.size()) != 0)) {
        std::abort();
    }
    return 0;
}
