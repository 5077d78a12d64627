/*
 * Turns the bytes of a CSF string table into labels with decoded, tidied texts, and answers
 * look-ups by label name. Parsing gathers the raw units of the whole file first, because a
 * majority vote over them decides how the tags are to be read; only then are the texts decoded,
 * their blanks tidied and the name index built. Hashing and comparing names share one ASCII case
 * fold, so the index and a plain scan agree on what matches. Look-ups return pointers and views
 * into the table's own storage, not copies.
 */
#include "formats/data/string_table.h"

#include <algorithm>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/data/content_packs.h"
#include "formats/data/csf_records.h"
#include "formats/data/text_routines.h"

namespace nox {

namespace {

constexpr char16_t kBlank = u' ';

constexpr bool startsLine(char16_t c) { return c == u'\t' || c == u'\n'; }

// decodeCsfText over the string's own storage.
void decodeInPlace(std::u16string& text, bool invert) {
    size_t n = 0;
    if (invert) {
        for (; n < text.size(); ++n) {
            const char16_t c = static_cast<char16_t>(~text[n]);
            // The stored unit is tested as well as its complement, because a stored 0 would turn
            // into U+FFFF and run on past the end. Stored 0xFFBE becomes 0x0041 ('A'); stored
            // 0xFFFF becomes 0 and ends the text.
            if (text[n] == 0 || c == 0) break;
            text[n] = c;
        }
    } else {
        while (n < text.size() && text[n] != 0) ++n;
    }
    text.resize(n);
}

// normalizeSpaces over the string's own storage: the result is never longer.
void normalizeInPlace(std::u16string& text) {
    size_t out = 0;
    bool atLineStart = true;
    bool pendingBlank = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == kBlank) {
            // A blank is only remembered here and written once an ordinary character follows, so
            // blanks before TAB, LF or the end vanish. " a  \n b" becomes "a\nb".
            pendingBlank = !atLineStart;
            continue;
        }
        if (startsLine(c)) {
            atLineStart = true;
        } else {
            // This extra write can't overtake the reading position: a pending blank means at least
            // one unit was read and not written.
            if (pendingBlank) text[out++] = kBlank;
            atLineStart = false;
        }
        pendingBlank = false;
        text[out++] = c;
    }
    text.resize(out);
}

// How one raw text votes: 0 when it decodes to nothing, 2 when every decoded unit is U+F800 or
// above (what plain text looks like inverted), else 1. Works on the raw units, copying nothing.
int inversionVote(std::u16string_view raw, bool invert) {
    size_t n = 0;
    bool allHigh = true;
    for (; n < raw.size(); ++n) {
        const char16_t c = invert ? static_cast<char16_t>(~raw[n]) : raw[n];
        if (raw[n] == 0 || c == 0) break;
        // 0xF800 is the complement of 0x07FF, so inverted Latin, Greek or Cyrillic text passes
        // this test on every unit. One lower unit is enough to fail it.
        allHigh = allHigh && c >= 0xF800;
    }
    if (n == 0) return 0;
    return allHigh ? 2 : 1;
}

// U units of a text. A count longer than the data fails exactly where reading the units one by
// one would, without allocating for it.
std::u16string readUnits(ByteReader& r, uint32_t count) {
    const size_t left = r.remaining();
    // Dividing what is left, instead of doubling count, keeps the comparison free of overflow.
    // With 7 bytes left and a count of 5, 6 bytes are taken and the read of the next unit fails on
    // the single byte remaining.
    if (count > left / 2) {
        r.take(left - left % 2);
        r.readU16();  // fails: the reader's end-of-data message
    }
    const auto bytes = r.take(size_t{count} * 2);
    std::u16string units(count, u'\0');
    for (size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(loadU16(bytes.data() + 2 * i));
    return units;
}

} // namespace

uint64_t labelHash(std::string_view label) {
    things::Fnv1a64 h;
    // This fold has to stay the same as LabelEqual's: an unordered_map needs keys that compare
    // equal to hash equal.
    for (char c : label) h.add(static_cast<uint8_t>(asciiLower(c)));
    return h.value;
}

namespace {

// Eight bytes with 'A'..'Z' folded to 'a'..'z', every other byte unchanged.
uint64_t foldAscii8(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    // Without their top bits, the bytes can't carry into each other in the sums below: the largest
    // is 0x7F + 0x3F = 0xBE.
    const uint64_t low7 = w & (0x7F * kOnes);
    const uint64_t fromA = low7 + (0x80 - 'A') * kOnes;      // high bit: byte >= 'A'
    const uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;  // high bit: byte > 'Z'
    // 'Z' (0x5A) gives 0x99 and 0x7F in the two sums, so it counts as upper case; '[' (0x5B) gives
    // 0x9A and 0x80 and doesn't. The ~w term leaves out bytes of 0x80 and above. Shifting the 0x80
    // mark right by 2 makes 0x20, the ASCII case bit.
    const uint64_t upper = fromA & ~pastZ & ~w & (0x80 * kOnes);
    return w | (upper >> 2);
}

uint64_t load8(const char* p) {
    uint64_t w = 0;
    // Assembling byte by byte puts no alignment demand on p, which may point anywhere in a name.
    // Eight readable bytes are required.
    for (int i = 0; i < 8; ++i) w |= uint64_t(static_cast<uint8_t>(p[i])) << (8 * i);
    return w;
}

} // namespace

bool LabelEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        if (foldAscii8(load8(a.data() + i)) != foldAscii8(load8(b.data() + i))) return false;
    }
    for (; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

std::u16string decodeCsfText(std::u16string_view raw, bool invert) {
    std::u16string text(raw);
    decodeInPlace(text, invert);
    return text;
}

bool voteCsfInversion(std::span<const RawCsfText> texts) {
    uint64_t nonEmpty = 0;
    uint64_t invertedLooking = 0;
    for (const RawCsfText& raw : texts) {
        const int vote = inversionVote(raw.units, raw.tagInverted);
        nonEmpty += vote != 0;
        invertedLooking += vote == 2;
    }
    // Two of three non-empty texts give 4 > 3 and carry the vote; two of four give 4 > 4 and
    // don't. Without any non-empty text the tags are believed.
    return nonEmpty > 0 && 2 * invertedLooking > nonEmpty;
}

std::u16string normalizeSpaces(std::u16string_view text) {
    std::u16string out(text);
    normalizeInPlace(out);
    return out;
}

// Written by hand because std::atomic can't be moved. The overlay, its thread and its flag start
// at their defaults, and a member added to the class has to be added here and in the assignment
// too.
StringTable::StringTable(StringTable&& other) noexcept
    : fallback(std::move(other.fallback)),
      version(other.version),
      language(other.language),
      inverted(other.inverted),
      headerLabelCount(other.headerLabelCount),
      headerTextCount(other.headerTextCount),
      textsRead(other.textsRead),
      labels(std::move(other.labels)),
      index(std::move(other.index)),
      labelsIndexed(other.labelsIndexed) {}

StringTable& StringTable::operator=(StringTable&& other) noexcept {
    // Without this return, self-assignment would clear the overlay and move the containers onto
    // themselves.
    if (this == &other) return *this;
    overlay.clear();
    overlayActive.store(false);
    fallback = std::move(other.fallback);
    version = other.version;
    language = other.language;
    inverted = other.inverted;
    headerLabelCount = other.headerLabelCount;
    headerTextCount = other.headerTextCount;
    textsRead = other.textsRead;
    labels = std::move(other.labels);
    index = std::move(other.index);
    labelsIndexed = other.labelsIndexed;
    return *this;
}

StringTable StringTable::load(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes = readFile(path);
    // Patching comes before parsing, so whatever the packs change takes part in the vote and the
    // index.
    things::applyPackStrings(bytes);
    return parse(bytes);
}

StringTable StringTable::parse(std::span<const uint8_t> bytes) {
    ByteReader r(bytes, "csf");
    const csf::Header header = csf::readHeader(r);
    StringTable table;
    table.version = header.version;
    table.language = header.language;
    table.headerLabelCount = header.labelCount;
    table.headerTextCount = header.textCount;

    // Raw texts in one flat list, in file order, for the vote; they become the decoded texts.
    std::vector<RawCsfText> raw;
    // The header's counts only size the lists, never beyond what the data left can hold.
    table.labels.reserve(std::min<size_t>(header.labelCount, r.remaining() / 12));
    // A text record needs at least 8 bytes for its tag and unit count, so 800 bytes left reserve
    // room for at most 100 texts, whatever the header claims.
    raw.reserve(std::min<size_t>(header.textCount, r.remaining() / 8));
    csf::readLabels(
        r,
        [&](std::string name, uint32_t textCount, size_t reserve) {
            Label& label = table.labels.emplace_back();
            label.name = std::move(name);
            label.texts.reserve(reserve);
            table.textsRead += textCount;
        },
        [&](uint32_t tag, uint32_t unitCount) -> std::string& {
            // The units are read here through the shared reader. The returned speech string is a
            // reference into texts, valid only until the label's next text is added, since growth
            // may move it.
            raw.push_back(RawCsfText{readUnits(r, unitCount), csfTagInverted(tag)});
            return table.labels.back().texts.emplace_back().speech;
        });

    table.inverted = voteCsfInversion(raw);
    // Raw texts were appended in the order the labels received theirs, so one running position
    // pairs them. Both loops must keep file order.
    size_t next = 0;
    for (Label& label : table.labels) {
        for (Text& text : label.texts) {
            RawCsfText& source = raw[next++];
            text.text = std::move(source.units);
            // Unequal flags mean the units have to be complemented. In a table voted inverted,
            // 0xFFBE under a plain tag becomes 'A', while a text under an inverted tag is taken as
            // it stands.
            decodeInPlace(text.text, source.tagInverted != table.inverted);
            normalizeInPlace(text.text);
        }
    }

    table.index.reserve(table.labels.size());
    // try_emplace keeps the first position when names repeat, also when they differ only in ASCII
    // case. That is the label the scan in find would return.
    for (size_t i = 0; i < table.labels.size(); ++i) table.index.try_emplace(table.labels[i].name, i);
    table.labelsIndexed = table.labels.size();
    return table;
}

const StringTable::Label* StringTable::find(std::string_view label) const {
    if (overlayActive.load() && overlayThread == std::this_thread::get_id()) {
        if (auto it = overlay.find(label); it != overlay.end()) return &it->second;
    }
    // Only the size is compared. Code that renames or reorders labels without changing their
    // number has to rebuild index itself.
    if (labelsIndexed == labels.size()) {
        if (auto it = index.find(label); it != index.end()) return &labels[it->second];
    } else {
        const LabelEqual equal;
        for (const Label& entry : labels) {
            if (equal(entry.name, label)) return &entry;
        }
    }
    if (fallback) {
        if (auto it = fallback->labels.find(label); it != fallback->labels.end()) return &it->second;
    }
    return nullptr;
}

std::optional<std::u16string_view> StringTable::firstText(std::string_view label) const {
    const Label* entry = find(label);
    // A label without texts counts as missing here, while an existing but empty text gives an
    // empty view. An overlay label without texts still hides the table's label of that name.
    if (entry == nullptr || entry->texts.empty()) return std::nullopt;
    return std::u16string_view(entry->texts.front().text);
}

} // namespace nox
