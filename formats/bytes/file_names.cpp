/*
 * Decides whether a name can serve as a single file name under Windows rules, and whether two
 * names mean the same file when case is ignored. isPlainFileName rejects bad characters and
 * endings first and leaves the reserved device names to isDeviceName. foldFileName turns a name
 * into a comparison key through the run table, and sameFileName compares two such keys.
 */
#include "formats/bytes/file_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "formats/bytes/text.h"

namespace nox {

namespace {

// Both ends belong to the run, and delta is added to a code point that folds. Runs must be sorted
// by first and must not overlap, because the search looks at one run only.
struct FoldRun {
    uint32_t first;
    uint32_t last;
    uint32_t stride; // 1, or 2 where upper and lower case alternate
    int32_t delta;
};

constexpr FoldRun kFoldRuns[] = {
#include "formats/bytes/case_fold_table.inc"
};

// The run just before the first one that starts beyond cp is the only candidate. Given a run from
// 257 to 303 with stride 2 and delta -1, 259 becomes 258, while 258 is off the stride and stays.
uint32_t foldCodePoint(uint32_t cp) {
    const auto after = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), cp,
                                        [](uint32_t value, const FoldRun& run) { return value < run.first; });
    if (after == std::begin(kFoldRuns)) return cp;
    const FoldRun& run = *std::prev(after);
    if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
    return static_cast<uint32_t>(static_cast<int64_t>(cp) + run.delta);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiUpper(x) == asciiUpper(y);
           });
}

bool isDeviceName(std::string_view name) {
    // Windows treats "CON.txt" and "con  .map" as the device too: the part before the first dot,
    // without trailing blanks, decides.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : plain) {
        if (equalsNoCase(stem, device)) return true;
    }
    // A numbered device needs three letters and at least one more byte. COM1 matches, but COM10
    // has a two-byte tail that is none of the superscripts and stays an ordinary name.
    if (stem.size() < 4) return false;
    const std::string_view head = stem.substr(0, 3);
    if (!equalsNoCase(head, "COM") && !equalsNoCase(head, "LPT")) return false;
    const std::string_view tail = stem.substr(3);
    // Digits 0-9 and the superscripts 1, 2 and 3 (UTF-8 C2 B9, C2 B2, C2 B3).
    return (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') || tail == "\xC2\xB9" || tail == "\xC2\xB2" ||
           tail == "\xC2\xB3";
}

} // namespace

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // refused as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
    }
    // Windows drops trailing dots and blanks, so such a name would end up as a different file.
    if (name.back() == '.' || name.back() == ' ') return false;
    return !isDeviceName(name);
}

std::string foldFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        const auto lead = static_cast<unsigned char>(name[i]);
        if (lead < 0x80) {
            out += asciiUpper(name[i]);
            ++i;
            continue;
        }
        // Two- and three-byte sequences reach every letter that folds; anything else, and any
        // sequence that isn't well-formed, is copied byte for byte.
        const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : 0;
        // The size test comes before the decoding, so a sequence cut off at the end of the name is
        // copied and never read past. Only one byte is copied, and the scan resumes at the next.
        if (length == 0 || i + length > name.size() || utf8Length(name.substr(i, length)) != length) {
            out += name[i];
            ++i;
            continue;
        }
        // The lead byte gives its low bits and each further byte six more: C3 A9 gives 3, then 3 *
        // 64 + 0x29 = 0xE9.
        uint32_t cp = length == 2 ? lead & 0x1Fu : lead & 0x0Fu;
        for (size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(name[i + k]) & 0x3Fu);
        appendUtf8(out, foldCodePoint(cp));
        i += length;
    }
    return out;
}

bool sameFileName(std::string_view a, std::string_view b) { return foldFileName(a) == foldFileName(b); }

} // namespace nox
