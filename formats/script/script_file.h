// A map's compiled script: the SCRIPT03 byte stream of the map's ScriptObject section and its
// in-memory model.
//
// Stream layout (every integer a little-endian u32; tags are 4 ASCII bytes, the magic 8; no
// terminators, no padding):
//
//   "SCRIPT03"
//   "STRG"  count n      n x { u32 byte length, that many bytes of text }
//   "CODE"  count m      m x function block:
//       "FUNC"  u32 name length, the name's bytes
//               u32 resultFlag, u32 argumentCount
//       "SYMB"  u32 stored symbol count k, u32 symbUnused, k x u32 symbol size (in words)
//       "DATA"  u32 code length in bytes L, L bytes of code (little-endian words)
//   "DONE"
//
// Texts are raw bytes in the game's code page; they are cut at their first NUL when read.
// Function 0 has one symbol more than it stores: an implicit symbol 0 of size 0.
//
// By convention functions 0 and 1 are both named GLOBAL: function 0 holds the layout of the
// object variables, function 1 the four language globals and the script's globals, and its
// code is the global initialisers. Nothing here checks that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nox::script {

// Limits of the reader. They are thrown as plain std::runtime_error, not FormatError.
inline constexpr size_t maxFunctionNameBytes = 1023;
inline constexpr uint64_t maxFunctionLocals = 0x400000;  // words of one function's symbols
inline constexpr uint64_t maxScriptLocals = 0x1000000;   // words of all functions' symbols

struct Function {
    std::string name;             // at most 1023 bytes, never a NUL
    uint32_t resultFlag = 0;      // non-zero when the function returns a value; kept as stored
    uint32_t argumentCount = 0;   // how many of the first symbols are arguments
    uint32_t symbUnused = 0;      // the word after the stored symbol count, carried unchanged
    std::vector<uint32_t> symbolSizes;    // words per symbol (an array takes its length)
    std::vector<uint32_t> symbolOffsets;  // sum of the sizes before each symbol
    uint32_t localsSize = 0;              // sum of all symbol sizes
    std::vector<uint32_t> code;           // opcodes and operand words (see opcodes.h)

    // Takes the sizes and derives the offsets (running sums from 0) and the locals size.
    // Function 0's sizes include its implicit symbol 0. The sums wrap at 32 bits: the callers
    // keep them within the reader's limits.
    void setSymbols(std::vector<uint32_t> sizes);
};

struct ScriptFile {
    std::vector<std::string> strings;  // PushString operands index these
    std::vector<Function> functions;   // a function's index is its position
    // Function name to the lowest index of that name; built for indexedCount functions.
    std::unordered_map<std::string, uint32_t> nameIndex;
    size_t indexedCount = SIZE_MAX;  // SIZE_MAX: no index built

    // The SCRIPT03 bytes; empty when there are neither strings nor functions. The stored
    // symbol counts, offsets and locals sizes are derived again by the reader; no limit is
    // checked here.
    std::vector<uint8_t> write() const;

    // The index of the first function named exactly name (bytes, case-sensitive). The hashed
    // index is used while it covers every function; a hit is confirmed against the function's
    // name, and a miss or a wrong hit falls back to a scan, so edits made without
    // rebuildIndex never give a wrong answer.
    std::optional<size_t> findFunction(std::string_view name) const;

    // Rebuilds nameIndex from functions; call after adding, removing, renaming or reordering.
    void rebuildIndex();
};

// Reads a SCRIPT03 stream. Empty input gives an empty ScriptFile. Malformed input throws
// nox::FormatError "script: ... at offset N" (or "script: expected TAG at N"); a name over
// 1023 bytes and symbol sums over the limits above throw std::runtime_error. Bytes after DONE
// are ignored.
ScriptFile readScriptFile(std::span<const uint8_t> bytes);

} // namespace nox::script
