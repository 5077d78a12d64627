// Small text helpers shared by every layer: printf-style formatting, UTF-8 <-> path, and
// strict parsing of numbers into fixed-width types.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace nox {

// printf-style formatting into a std::string (C99 conversions, also %zu and %lld on Windows,
// where the C++ runtime uses the standard-conforming printf family).
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string format(const char* fmt, ...);

// A path's native text as UTF-8, and UTF-8 text as a path (wide on Windows). The only two
// conversions between the two kinds of text.
std::string pathToUtf8(const std::filesystem::path& path);
std::filesystem::path utf8ToPath(std::string_view utf8);

// Parses the whole of text as a number of type T in the given base: no blanks, no leading
// '+', a '-' only for signed types, every character a digit, the value within T's range.
// Anything else gives no value.
template <class T>
std::optional<T> parseNumber(std::string_view text, int base = 10) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if (text.empty()) return std::nullopt;
    if constexpr (std::is_unsigned_v<T>) {
        if (text.front() == '-') return std::nullopt;
    }
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The text with each zero byte written as "\\0": an exception's text, and a C string, end at the
// first zero byte, so a message quoting outside bytes escapes them. nox::FormatError escapes its
// whole text with it; other exceptions quoting outside bytes call it themselves.
std::string zeroBytesEscaped(std::string_view text);

// The code point of the well-formed UTF-8 sequence of length bytes (1 to 4) at text[at].
char32_t utf8CodePoint(std::string_view text, size_t at, size_t length);

// Appends the UTF-8 form of a code point up to 10FFFF (D800-DFFF included, as three bytes, as
// Luau writes a \u{...} escape).
void appendUtf8(std::string& out, uint32_t code);

// The characters that reorder how a line is displayed: the bidirectional embeddings, overrides
// and isolates (U+202A to U+202E, U+2066 to U+2069) and the marks U+200E, U+200F and U+061C.
bool isBidiControl(char32_t code);

// Text from outside (a name from a map, a path, a message quoting them) as a person is shown it,
// whole, visible and harmless: every control byte (C0, DEL, and C1 written as UTF-8, U+0080 to
// U+009F), every bidirectional control (isBidiControl) and every byte of a sequence that is not
// well-formed UTF-8 escaped, zero as "\\0", TAB, LF and CR as "\\t", "\\n" and "\\r", any other
// byte as "\\x" and two lowercase hex digits ("\\x1b"; U+202E, E2 80 AE, as "\\xe2\\x80\\xae");
// the rest (well-formed UTF-8 of U+0020 and above) as it is. The result is valid UTF-8 and holds
// no control byte and no bidirectional control. shownText escapes TAB, LF and CR too, for a
// name or a field kept on its line; shownLines keeps them, for a text whose lines the program
// wrote itself.
std::string shownText(std::string_view text);
std::string shownLines(std::string_view text);

// The length of text's longest beginning that is well-formed UTF-8 (the Unicode standard's
// definition: no overlong form, no encoded surrogate, nothing above U+10FFFF); text.size()
// when the whole text is.
size_t utf8Length(std::string_view text);

// Why a configuration text (a rules folder's file, without its UTF-8 mark) is not UTF-8 text
// at all, as the end of a message that begins with the file's name; empty when none of these:
//   ": saved as UTF-32; rules files are UTF-8 (save it as UTF-8)"  a UTF-32 mark (FF FE 00 00 or
//       00 00 FE FF), or four-byte units of which the same two bytes are always zero
//   ": saved as UTF-16; rules files are UTF-8 (save it as UTF-8)"  a UTF-16 mark (FF FE or
//       FE FF), or zero bytes only at odd or only at even offsets, in a quarter of the units or more
//   " line <n>: holds a zero byte, which no text holds; rules files are UTF-8 text"  any other
//       zero byte, n its line (counted at LF from 1)
std::string otherEncodingText(std::string_view text);

// text without the UTF-8 byte-order mark an editor may put at its start.
constexpr std::string_view withoutByteOrderMark(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

// The refusals of a configuration text (the rules folder's files) in another encoding or with
// line ends of another system, after "<file> line <n>: ".
inline constexpr std::string_view kNotUtf8Text = "not UTF-8 text; rules files are UTF-8";
inline constexpr std::string_view kCrInsideLineText =
    "a CR inside a line (text follows it on the same line); rules files have LF or CRLF line ends";

// The offset of the first CR that stays in its line once the line (split at LF) is trimmed of
// LF, CR and blank (not tab) at both ends, or npos. A CR there splits no line a reader that
// splits at LF reads: the line ends of a CR-only file, or a CR stranded in a row. CRs at a
// line's ends (CRLF, CR CR LF, LF CR, a CR at the text's end) are trimmed with the line and are
// line ends.
size_t findCrInsideLine(std::string_view text);

// The number of the line (counted at LF from 1) that holds the byte at offset.
size_t lineAt(std::string_view text, size_t offset);

// ASCII-only case folding, independent of the C locale.
constexpr char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace nox
