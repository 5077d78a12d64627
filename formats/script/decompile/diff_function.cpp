// The first difference between a function and its recompiled form.
#include "formats/script/decompile/decompiler.h"

#include <algorithm>

namespace nox::script {

// Compares the name, signature, symbols and SYMB word before the code and returns at the first
// mismatch, so the text names one difference even when several exist; the driver's rounds take an
// empty text as a match.
std::string diffFunction(const Function& expected, const Function& actual) {
    if (expected.name != actual.name) {
        return "named " + actual.name + ", not " + expected.name;
    }
    if (expected.argumentCount != actual.argumentCount ||
        expected.resultFlag != actual.resultFlag) {
        return "arguments or result differ";
    }
    if (expected.symbolSizes != actual.symbolSizes) {
        // Only the counts are printed, so two lists of three symbols that differ in one size read
        // "3 vs 3".
        return "symbols differ (" + std::to_string(expected.symbolSizes.size()) + " vs " +
               std::to_string(actual.symbolSizes.size()) + ")";
    }
    if (expected.symbUnused != actual.symbUnused) return "SYMB's unused word differs";
    if (expected.code != actual.code) {
        const std::size_t shorter = std::min(expected.code.size(), actual.code.size());
        // This form of std::mismatch doesn't check the second range's end, so the first is cut to
        // the shorter length.
        const auto firstDifference =
            std::mismatch(expected.code.begin(), expected.code.begin() + shorter,
                          actual.code.begin());
        // When one code is a prefix of the other, this is the shorter length: 10 words against 12
        // give word 10.
        const auto at = static_cast<std::size_t>(firstDifference.first - expected.code.begin());
        return "code differs at word " + std::to_string(at) + " (" +
               std::to_string(expected.code.size()) + " vs " +
               std::to_string(actual.code.size()) + " words)";
    }
    return {};
}

} // namespace nox::script
