// CSF string tables (nox.csf and a release's own tables), decoded for look-ups.
//
// The file, all numbers little-endian u32 unless said:
//   header   " FSC" (0x43534620), version, label count, text count, reserved,
//            language (only when version >= 2). The two counts are kept, never trusted.
//   labels   one after another to the end of the data:
//            " LBL" (0x4C424C20), N texts, L, L name bytes, then N text records:
//   text     tag, U, U units (u16); after "WRTS"/"WrtS" also S and S speech-name bytes.
//            " RTS" 0x53545220 plain        "WRTS" 0x53545257 plain, with speech
//            " rtS" 0x53747220 inverted     "WrtS" 0x53747257 inverted, with speech
// Inverted units are stored XOR 0xFFFF. A text ends at its first unit 0 (for an inverted text
// also at its first unit that inverts to 0); units behind it belong to no text.
//
// StringTable does not trust the tags' inversion: a vote over the whole file decides whether
// the tags' meaning is flipped (some tools wrote every text inverted under plain tags). The
// byte-exact form that strings.patch edits is CsfFile (csf_file.h).
//
// Reader failures are FormatError "csf: <message> at offset <n>".
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "formats/data/utf16.h"

namespace nox {

inline constexpr uint32_t kCsfMagic = 0x43534620;     // " FSC"
inline constexpr uint32_t kCsfLabelTag = 0x4C424C20;  // " LBL"
inline constexpr uint32_t kCsfTagPlain = 0x53545220;         // " RTS"
inline constexpr uint32_t kCsfTagPlainSpeech = 0x53545257;   // "WRTS"
inline constexpr uint32_t kCsfTagInverted = 0x53747220;      // " rtS"
inline constexpr uint32_t kCsfTagInvertedSpeech = 0x53747257;  // "WrtS"

constexpr bool isCsfTextTag(uint32_t tag) {
    return tag == kCsfTagPlain || tag == kCsfTagPlainSpeech || tag == kCsfTagInverted || tag == kCsfTagInvertedSpeech;
}
constexpr bool csfTagHasSpeech(uint32_t tag) { return tag == kCsfTagPlainSpeech || tag == kCsfTagInvertedSpeech; }
constexpr bool csfTagInverted(uint32_t tag) { return tag == kCsfTagInverted || tag == kCsfTagInvertedSpeech; }

// FNV-1a 64 over the label's bytes with 'A'..'Z' folded to 'a'..'z' (no other byte folds).
uint64_t labelHash(std::string_view label);

// Label equality and hashing for the maps keyed by label: ASCII letters fold, nothing else.
struct LabelHasher {
    using is_transparent = void;
    size_t operator()(std::string_view label) const { return static_cast<size_t>(labelHash(label)); }
};
struct LabelEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// One text as stored, for the inversion vote.
struct RawCsfText {
    std::u16string units;
    bool tagInverted = false;  // " rtS" or "WrtS"
};

// Units up to the first 0; with invert, each unit is complemented first and a unit that becomes
// 0 also ends the text.
std::u16string decodeCsfText(std::u16string_view raw, bool invert);

// Decodes every text by its own tag; true when more than half of the non-empty results are all
// U+F800 and above (a tie is false). Such units are what plain text looks like when inverted.
bool voteCsfInversion(std::span<const RawCsfText> texts);

// Only U+0020 is a blank; TAB and LF start a line. Drops blanks at the start, after TAB/LF,
// before TAB/LF and at the end, and turns every other run of blanks into one.
std::u16string normalizeSpaces(std::u16string_view text);

class StringTable {
public:
    struct Text {
        std::u16string text;  // decoded and tidied
        std::string speech;   // the speech file name's bytes; empty for the plain tags
    };
    struct Label {
        std::string name;  // as stored
        std::vector<Text> texts;
    };
    using LabelMap = std::unordered_map<std::string, Label, LabelHasher, LabelEqual>;
    // A table looked up after this one's own labels.
    struct Fallback {
        LabelMap labels;
    };

    // Entries of the overlay win over the table for lookups made on overlayThread while
    // overlayActive is set. Nothing in the system fills the overlay or sets a fallback.
    LabelMap overlay;
    std::thread::id overlayThread;
    std::atomic<bool> overlayActive{false};
    std::shared_ptr<const Fallback> fallback;

    uint32_t version = 0;
    uint32_t language = 0;  // 0 when version < 2
    bool inverted = false;  // the outcome of the inversion vote
    uint32_t headerLabelCount = 0;
    uint32_t headerTextCount = 0;
    uint64_t textsRead = 0;
    std::vector<Label> labels;  // file order, duplicates kept
    std::unordered_map<std::string, size_t, LabelHasher, LabelEqual> index;  // first of a name
    // The size of labels when index was built: find uses the index only while labels still
    // has it, and searches labels otherwise.
    size_t labelsIndexed = 0;

    StringTable() = default;
    StringTable(StringTable&& other) noexcept;
    // Clears this table's overlay and deactivates it, takes the other's fallback, header,
    // labels and index.
    StringTable& operator=(StringTable&& other) noexcept;
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // Reads the file, lets the registered content packs patch its bytes, and parses them. File
    // errors pass on as the file reader throws them (they name the file); the parse's errors
    // are "csf: ..." and the caller names the file.
    static StringTable load(const std::filesystem::path& path);
    static StringTable parse(std::span<const uint8_t> bytes);

    // Case-insensitive (ASCII letters only): overlay (on its thread), the table, the fallback.
    const Label* find(std::string_view label) const;
    // The first text of find's entry; empty without an entry or texts. Valid while the table
    // lives unmoved and unchanged.
    std::optional<std::u16string_view> firstText(std::string_view label) const;

    // Rewrites every text from Latin-1-stored Windows-1251 to real Cyrillic, undoing an
    // alphabet rotation of shift (0..63); does nothing unless misencoded. See
    // string_table_guess.h.
    void fixCyrillic(bool misencoded, uint8_t shift);
};

} // namespace nox
