// Checks arbitrary strings as builtin arguments: no exception, a message that starts with the
// builtin's call as written, and a symmetric edit distance bounded by the longer length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/script/builtins.h"
#include "formats/script/string_args.h"
#include "formats/script/value_sets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const nox::script::ValueSets sets = nox::script::makeValueSets({});
    if (size < 2) return 0;
    const uint32_t number = data[0] % nox::script::gameBuiltinCount;
    const uint64_t position = data[1] % 5;
    const std::string_view value(reinterpret_cast<const char*>(data + 2), size - 2);

    const auto message = nox::script::checkStringArgument(sets, number, position, value);
    if (message && !message->starts_with(nox::script::builtin(number).name)) __builtin_trap();

    const std::string_view a = value.substr(0, value.size() / 2);
    const std::string_view b = value.substr(value.size() / 2);
    const uint64_t distance = nox::script::editDistance(a, b);
    if (distance != nox::script::editDistance(b, a) || distance > std::max(a.size(), b.size())) {
        __builtin_trap();
    }
    return 0;
}
