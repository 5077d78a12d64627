// The two text conversions used around string tables: UTF-16 units to UTF-8 bytes and back.
#pragma once

#include <string>
#include <string_view>

namespace nox {

// A high surrogate followed by a low one is one code point; any other surrogate unit (a high one
// last or before a non-low unit, a low one on its own) becomes U+FFFD. Output is standard UTF-8.
std::string utf16ToUtf8(std::u16string_view text);

// Byte by byte: an invalid lead byte (10xxxxxx, 11111xxx), a form cut short by the end or a
// wrong continuation byte gives one U+FFFD and decoding goes on at the byte after the lead.
// Overlong forms and encoded surrogates are taken as decoded; a 4-byte form above U+10FFFF
// becomes one U+FFFD. Values from U+10000 become a surrogate pair.
std::u16string utf8ToUtf16(std::string_view text);

} // namespace nox
