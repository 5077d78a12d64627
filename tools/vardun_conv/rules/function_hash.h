// The hash that names a function's code in the rules (overrides, bodies, known stubs, source
// maps). It must be the same on every run and system for the same code, and must not move
// when strings or functions are renumbered, so it is taken over a canonical text in which
// strings and callees stand by their texts and names.
//
// Canonical text of function f (numbers in plain decimal):
//   "vd1;" argumentCount ";" (resultFlag != 0 ? 1 : 0) ";"
//   each symbol size followed by ","   (function 0 includes its implicit symbol 0), then ";"
//   per instruction: the opcode, then " " and each operand present in the code, then LF
//     PushString operand   "s" <byte length> ":" <text>   (text "#<index>" when out of range)
//     CallScript operand   "f:" <callee's name>          ("#<index>" when out of range)
//     PushInt operand      "self" in the self-naming prologue
//                          PushInt 0x4B4E494C; LoadVarPtr 0 x; PushInt <f>
//     any other operand    its word as unsigned decimal
//   Opcodes above 73 take no operands; an instruction cut short by the end of the code writes
//   the operands it has.
// Hash: FNV-1a 64 of the text, as 16 lower-case hexadecimal digits.
// Left out, so they don't move the hash: the function's name and index, string and callee
// indexes, symbUnused, symbolOffsets, localsSize and resultFlag's value beyond zero/non-zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "formats/script/script_file.h"

namespace vd {

// FNV-1a 64 (offset basis 0xCBF29CE484222325, prime 0x100000001B3).
uint64_t fnv1a64(std::string_view bytes);

// The canonical text of function index of script. Throws std::out_of_range for an index
// outside the script.
std::string functionHashText(const nox::script::ScriptFile& script, size_t index);

// fnv1a64 of functionHashText, as 16 lower-case hexadecimal digits.
std::string functionHash(const nox::script::ScriptFile& script, size_t index);

// Function name -> functionHash for every function of the map's script (the first function
// of a name keeps its hash); empty when the map has no ScriptObject section. Throws what
// reading the map, its script section or the script throws.
std::map<std::string, std::string> readMapFunctionHashes(const std::filesystem::path& mapPath);

// readMapFunctionHashes, with every failure given as an empty map. Use readMapFunctionHashes
// where a map that can't be read must be told from a map without functions.
std::map<std::string, std::string> mapFunctionHashes(const std::filesystem::path& mapPath) noexcept;

} // namespace vd
