// Version-1 migration over any bytes: the rewrite only moves argument texts, so the result
// holds the same bytes in another order; with nothing rewritten it is the input itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/script/migration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    nox::script::MigrationRequest request;
    request.goAhead = [&] { return size % 2 == 1; };  // odd sizes recompile
    request.accept = [](const nox::script::ScriptFile&) { return true; };
    const nox::script::MigrationResult result = nox::script::migrateLegacySource(source, request);
    if (result.source.size() != source.size()) __builtin_trap();
    if (result.rewrittenCalls == 0 && result.source != source) __builtin_trap();
    std::string a = source, b = result.source;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) __builtin_trap();
    return 0;
}
