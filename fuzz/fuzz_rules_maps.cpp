// Feeds arbitrary text through the maps.tsv row parser, line by line, as the loader does.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/rules_fuzz.h"
#include "tools/vardun_conv/rules/pack_rules.h"
#include "tools/vardun_conv/rules/rules_columns.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace {

// The output as Windows compares it, by a second model: decoded by the C library in its UTF-8
// locale and upper-cased by its towupper where towlower takes it back (code points of the first
// plane only; bytes that don't decode kept as they are).
std::u32string foldedOutput(std::string_view text) {
    static const bool locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    if (!locale) __builtin_trap();
    std::u32string out;
    std::mbstate_t state{};
    for (size_t i = 0; i < text.size();) {
        wchar_t c = 0;
        const size_t n = std::mbrtowc(&c, text.data() + i, text.size() - i, &state);
        if (n == 0 || n > text.size() - i) {
            out += static_cast<char32_t>(0x110000 + static_cast<unsigned char>(text[i])); // kept as a byte
            state = {};
            ++i;
            continue;
        }
        const auto cp = static_cast<uint32_t>(c);
        auto upper = cp < 0x10000 ? static_cast<uint32_t>(std::towupper(static_cast<wint_t>(cp))) : cp;
        if (static_cast<uint32_t>(std::towlower(static_cast<wint_t>(upper))) != cp) upper = cp; // upper case of another letter
        out += static_cast<char32_t>(upper);
        i += n;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vd::MapList list;
    vd::parseMapsLine(list, "1\tMap01\tout01", 1);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vd::forEachTableLine("maps.tsv", text, [&](std::string_view line, int number) { vd::parseMapsLine(list, line, number); });
    } catch (const std::runtime_error&) {
    }
    // Accepted rows never name a file outside their folder or the converter's own keys file, and
    // no two are one file on Windows.
    std::set<std::u32string> outputs;
    for (const vd::MapRule& row : list.rows) {
        const std::u32string folded = foldedOutput(row.output);
        if (!vd::isMapOutputName(row.output) || folded == U"KEYS" || !outputs.insert(folded).second) __builtin_trap();
    }
    if (list.byOutput.size() != list.rows.size()) __builtin_trap();
    vd::fuzz::expectTableRowsChecked(text, list.rows.size() - 1);
    return 0;
}
