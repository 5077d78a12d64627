// Variants of a script's GLOBAL (function 1, the global initialisers): statements of the shapes
// maps put there, appended before its final Return, one letter each:
//   s  an initialiser of global 4        t  an initialiser of global 5 (after s: "st"; "ss" sets 4 twice)
//   l  a store into language global 0    f  a float stored into int global 4
//   c  a call of a script function       b  a builtin call (ObjectOn 3)
//   v  a timer given a function constant w  a timer given a function read from global 4
//   m  a builtin past the game's (211)   j  a jump to the next instruction
//   r  a call of the first user function of one argument (a library routine in the demo pack)
//   x  a call of a function the script lacks
//   y  a string the script lacks, printed
//   z  a timer given a function value the script lacks
//   g  a call of VarGlobals, appended to the script: global 5 = global 5 * 3 + global 4, then
//      global 4 = global 4 + 2 (a call that reads and writes the globals the stores set)
//   i  a call of MapInitialize itself         a  a call of VarAgain, appended: it calls MapInitialize
//   h  a timer given MapInitialize
//   k  a store into a variable read with a global flag of 2 (not drawn by randomGlobalVariants)
// A variant beginning with '-' also renames MapInitialize, so that the script has none (i, a and h
// then name the renamed function).
// Header-only (the fuzz targets use it too); needs a script with globals 4 and 5 and a user
// function without arguments other than MapInitialize (and for r one of one argument).
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script/builtins.h"
#include "formats/script/script_file.h"

namespace vd::test {

inline constexpr std::string_view kGlobalShapeLetters = "stlfcbvwmjrxyzgiah";

// Applies the variant to script; throws std::invalid_argument for an unknown letter or a script
// without what the letters need.
inline void applyGlobalVariant(nox::script::ScriptFile& script, std::string_view variant) {
    if (script.functions.size() < 3 || script.functions[1].code.empty())
        throw std::invalid_argument("a GLOBAL variant needs a script with GLOBAL and a user function");
    if (script.functions[1].symbolSizes.size() < 6)
        throw std::invalid_argument("a GLOBAL variant needs globals 4 and 5");
    if (variant.starts_with('-')) {
        variant.remove_prefix(1);
        if (const std::optional<size_t> init = script.findFunction("MapInitialize"))
            script.functions[*init].name = "MapInitialise";
    }
    uint32_t plain = 0; // a user function without arguments
    for (size_t f = 2; f < script.functions.size() && plain == 0; ++f)
        if (script.functions[f].argumentCount == 0 && script.functions[f].name != "MapInitialize")
            plain = static_cast<uint32_t>(f);
    if (plain == 0) throw std::invalid_argument("a GLOBAL variant needs a user function without arguments");
    uint32_t one = 0; // a user function of one argument, when the script has one
    for (size_t f = 2; f < script.functions.size() && one == 0; ++f)
        if (script.functions[f].argumentCount == 1) one = static_cast<uint32_t>(f);
    const auto builtin = [](const char* name) {
        const std::optional<uint32_t> number = nox::script::findBuiltin(name);
        if (!number) throw std::invalid_argument(std::string("no builtin ") + name);
        return *number;
    };
    // MapInitialize, or the function renamed from it; 0 for neither.
    uint32_t init = 0;
    for (const char* name : {"MapInitialize", "MapInitialise"})
        if (const std::optional<size_t> found = script.findFunction(name); found && init == 0)
            init = static_cast<uint32_t>(*found);
    auto append = [&](const char* name, std::vector<uint32_t> body) {
        nox::script::Function added;
        added.name = name;
        added.setSymbols({});
        added.code = std::move(body);
        script.functions.push_back(std::move(added));
        script.indexedCount = SIZE_MAX;
        return static_cast<uint32_t>(script.functions.size() - 1);
    };
    uint32_t varGlobals = 0;
    uint32_t varAgain = 0;
    if (variant.find('g') != std::string_view::npos)
        varGlobals = append("VarGlobals", {2, 1, 5, 0, 1, 5, 4, 3, 11, 0, 1, 4, 7, 22, 2, 1, 4, 0, 1, 4, 4, 2, 7, 22, 72});
    if (variant.find_first_of("iah") != std::string_view::npos && init == 0)
        throw std::invalid_argument("a GLOBAL variant's i, a and h need a MapInitialize");
    if (variant.find('a') != std::string_view::npos)
        varAgain = append("VarAgain", {70, init, 72});
    const uint32_t functions = static_cast<uint32_t>(script.functions.size());
    const uint32_t strings = static_cast<uint32_t>(script.strings.size());
    std::vector<uint32_t>& code = script.functions[1].code;
    std::vector<uint32_t> words;
    const auto at = [&] { return static_cast<uint32_t>(code.size() - 1 + words.size()); };
    for (const char letter : variant) {
        std::vector<uint32_t> add;
        switch (letter) {
        case 's': add = {2, 1, 4, 4, 7, 22}; break;
        case 't': add = {2, 1, 5, 4, 9, 22}; break;
        case 'l': add = {2, 1, 0, 4, 1, 22}; break;
        case 'f': add = {2, 1, 4, 5, 0x3f800000u, 23}; break;
        case 'c': add = {70, plain}; break;
        case 'b': add = {4, 3, 69, builtin("ObjectOn")}; break;
        case 'v': add = {4, 1, 4, plain, 69, builtin("SecondTimer")}; break;
        case 'w': add = {4, 1, 0, 1, 4, 69, builtin("SecondTimer")}; break;
        case 'm': add = {4, 5, 69, 211}; break;
        case 'j': add = {19, at() + 2}; break;
        case 'r':
            if (one == 0) throw std::invalid_argument("a GLOBAL variant's r needs a function of one argument");
            add = {4, 7, 70, one};
            break;
        case 'x': add = {70, functions}; break;
        case 'y': add = {6, strings, 69, builtin("PrintToAll")}; break;
        case 'z': add = {4, 1, 4, functions, 69, builtin("SecondTimer")}; break;
        case 'g': add = {70, varGlobals}; break;
        case 'i': add = {70, init}; break;
        case 'a': add = {70, varAgain}; break;
        case 'h': add = {4, 1, 4, init, 69, builtin("SecondTimer")}; break;
        case 'k': add = {2, 2, 1000, 4, 1, 22}; break;
        default: throw std::invalid_argument(std::string("no GLOBAL shape ") + letter);
        }
        words.insert(words.end(), add.begin(), add.end());
    }
    code.insert(code.end() - 1, words.begin(), words.end());
}

// The variant the bytes spell: the first byte's low bit drops MapInitialize, each byte after it
// (at most 8) is a letter.
inline std::string globalVariantOf(std::span<const uint8_t> bytes) {
    std::string variant;
    if (bytes.empty()) return variant;
    if (bytes[0] & 1) variant += '-';
    for (size_t i = 1; i < bytes.size() && i <= 8; ++i)
        variant += kGlobalShapeLetters[bytes[i] % kGlobalShapeLetters.size()];
    return variant;
}

// count random variants of 1 to 5 letters, a quarter of them without MapInitialize; the same
// list for the same seed on every platform (the draws are taken from the engine's raw words).
inline std::vector<std::string> randomGlobalVariants(size_t count, uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<std::string> variants;
    for (size_t i = 0; i < count; ++i) {
        std::string variant = engine() % 4 == 0 ? "-" : "";
        const size_t letters = 1 + engine() % 5;
        for (size_t k = 0; k < letters; ++k) variant += kGlobalShapeLetters[engine() % kGlobalShapeLetters.size()];
        variants.push_back(std::move(variant));
    }
    return variants;
}

} // namespace vd::test
