// The .nxz compressor: the body of a map's .nxz file (the file puts the length of the
// enciphered map in front as a u32). The stream is fixed to the bit and so are the encoder's
// choices, so the same input always gives the same bytes.
//
// LZ77 matches over a 64 KB window, coded together with the literal bytes in one alphabet of
// 274 symbols:
//   0-255     the literal byte
//   256-263   a match of length 4-11 (symbol - 252), then the distance
//   264-271   a match of a longer length class, then the length's extra bits, then the distance
//   272       code change, then the new group widths
//   273       end of data, then zero bits up to the byte boundary
//
// Length classes (the extra bits hold length - 4 - base):
//   symbol  264  265  266  267  268  269  270  271
//   extra     1    2    3    4    5    6    7    8
//   base      8   10   14   22   38   70  134  262    (lengths 12 to 521)
//
// Distance classes (3-bit class field, then distance - base in the offset bits); the ranges
// overlap, and the writer takes the first class whose base + 2^bits exceeds the distance:
//   class   0    1     2     3     4
//   bits    9   10    11    13    17
//   base    0  512  1024  1536  2048                (distances 1 to 65535)
//
// Bits are written most significant first, filling each byte from its top bit. A symbol is
// coded by rank under an adaptive code: 4 bits of group g, then rank - base_g in width_g bits,
// where 16 groups of widths 0-9 cover the ranks in order (base_0 = 0, base_(i+1) = base_i +
// 2^width_i). Each symbol coded adds one to its count. A code change codes 272, sorts the
// symbols by count (decreasing, ties by decreasing symbol), halves every count and writes the
// 16 non-decreasing widths, each as (width_i - width_(i-1)) zero bits and one 1 bit.
//
// Initial code: ranks 0-15 hold symbols 256-271, ranks 16-19 hold 0, 32, 48, 255, and ranks
// 20-273 the other symbols in increasing order; widths 2 3 3 4 4 4 4 4 4 4 4 4 4 5 5 5.
//
// The writer makes a code change after 512 literals and matches, then after each 1024, 2048
// and from then on 4096. Widths are chosen to minimise the bits the new code would spend on
// the halved counts. Matches of 4 bytes or more are searched along a hash chain (the 4 bytes
// as a little-endian u32, times 0x9E3779B1 modulo 2^32, top 15 bits; at most 64 candidates,
// nearest first, the first of the longest wins) and taken when they cost no more bits than the
// same bytes as literals.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nox::map {

// Positions are signed 32-bit: inputs of 2^31 bytes or more are refused with a FormatError.
std::vector<uint8_t> compressNxz(std::span<const uint8_t> data);

} // namespace nox::map
