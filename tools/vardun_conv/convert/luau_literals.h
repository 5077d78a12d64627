// Texts written into generated Luau files as string literals.
#pragma once

#include <string>
#include <string_view>

namespace vd {

// The text as a double-quoted Luau literal that reads back as the same bytes: tab, line feed
// and carriage return as \t \n \r, other control bytes and 0x7F as a three-digit decimal escape,
// '"' and '\' escaped, every other byte (0x80-0xFF too) as it is.
std::string quoteLuau(std::string_view text);

} // namespace vd
