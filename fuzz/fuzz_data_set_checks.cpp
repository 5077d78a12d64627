// The data-set checks of a patch text: its records and their ENDs, for every patch kind.
#include <cstddef>
#include <cstdint>

#include "formats/data/data_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using nox::things::DataKind;
    for (uint8_t kind = 5; kind <= 9; ++kind) {
        (void)nox::things::checkDataFile(static_cast<DataKind>(kind), {data, size});
        (void)nox::things::checkPatchRecords(static_cast<DataKind>(kind), {data, size});
    }
    return 0;
}
