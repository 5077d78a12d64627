// Checks shared by the section codecs of this folder (not part of the library's interface).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "formats/bytes/byte_io.h"

namespace nox::map::detail {

// The refusal of ByteWriter::putStringU8, made before a writer appends anything of its record.
inline void requireStringU8(const std::string& s) {
    if (s.size() >= 256) throw FormatError("string too long for a u8 length: " + s.substr(0, 32) + "...");
}

// How much to reserve for count stored entries of at least entryBytes each: never more than
// what is left could hold, so a damaged count can't make a large allocation.
inline size_t reserveFor(uint64_t count, const ByteReader& r, size_t entryBytes) {
    return static_cast<size_t>(std::min<uint64_t>(count, r.remaining() / entryBytes));
}

} // namespace nox::map::detail
