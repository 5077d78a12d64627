// CSF string tables: the look-up reader (every label it read is found again) and the as-stored
// reader, whose writer must give back exactly the bytes it read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/data/csf_file.h"
#include "formats/data/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const nox::StringTable table = nox::StringTable::parse({data, size});
        for (const nox::StringTable::Label& label : table.labels) {
            if (table.find(label.name) == nullptr) __builtin_trap();
        }
    } catch (const nox::FormatError&) {
    }
    try {
        const std::vector<uint8_t> written = nox::CsfFile::read({data, size}).write();
        if (written != std::vector<uint8_t>(data, data + size)) __builtin_trap();
    } catch (const nox::FormatError&) {
    }
    return 0;
}
