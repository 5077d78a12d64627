#include "formats/data/strings_patch.h"

#include <algorithm>
#include <optional>

#include "formats/bytes/text.h"
#include "formats/data/string_table.h"
#include "formats/data/text_routines.h"

namespace nox {

namespace {

constexpr size_t kMaxLabelBytes = 48;
constexpr size_t kMaxTextUnits = 10239;
constexpr size_t kMaxTexts = 255;
constexpr std::string_view kSpeechSuffix = ".speech";
constexpr std::u16string_view kConversionFlags = u"-+ #0123456789.*hlLIwz";

std::string conversionProblem(std::string_view label, const std::vector<std::string>& conversions,
                              const std::vector<std::string>& stockConversions);

std::string labelProblem(std::string_view label) {
    if (label.empty()) return "no label";
    if (label.size() > kMaxLabelBytes) {
        return format("a label is at most 48 characters (this one is %zu)", label.size());
    }
    for (char c : label) {
        if (static_cast<uint8_t>(c) < 0x21 || static_cast<uint8_t>(c) > 0x7E) {
            return "a label is printable ASCII without blanks";
        }
    }
    return {};
}

CsfText plainText(std::u16string_view text) {
    CsfText t;
    t.tag = kCsfTagPlain;
    t.setText(text);
    return t;
}

// The plain tag of the same case as a speech tag.
uint32_t withoutSpeech(uint32_t tag) {
    if (tag == kCsfTagPlainSpeech) return kCsfTagPlain;
    if (tag == kCsfTagInvertedSpeech) return kCsfTagInverted;
    return tag;
}

uint32_t withSpeech(uint32_t tag) {
    if (tag == kCsfTagPlain) return kCsfTagPlainSpeech;
    if (tag == kCsfTagInverted) return kCsfTagInvertedSpeech;
    return tag;
}

// The applier's view of the file's labels, kept across the patch. Removed labels stay in place
// (marked) until the end and room for every label the patch may add is reserved up front, so
// positions stay valid; each line is one hashed look-up of its name (open addressing over one
// flat array, keys compared with the label names they point at) instead of a scan of the file.
class PatchedFile {
public:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    struct NameEntry {
        uint64_t hash = 0;
        size_t key = 0;             // a position whose label holds the name until the end
        size_t stockFirst = kNone;  // the first label of the name when the patch began
        size_t first = kNone;       // the first live label
        std::vector<size_t> more;   // the later live labels, ascending
        bool touched = false;       // set by a set line or made new in this patch
        std::optional<std::vector<std::string>> stockConversions;
    };

    PatchedFile(CsfFile& file, size_t maxAdded) : file(file) {
        const size_t most = file.labels.size() + maxAdded;
        file.labels.reserve(most);
        entries.reserve(most);  // entry pointers stay valid while lines are applied
        removed.assign(file.labels.size(), false);
        resize(file.labels.size());
        for (size_t i = 0; i < file.labels.size(); ++i) {
            const uint64_t hash = labelHash(file.labels[i].name);
            const size_t slot = probe(file.labels[i].name, hash);
            if (slots[slot] == kNone) {
                NameEntry& entry = insert(slot, hash, i);
                entry.stockFirst = i;
                entry.first = i;
            } else {
                entries[slots[slot]].more.push_back(i);
            }
        }
    }

    ~PatchedFile() {
        // Drops the removed labels, keeping the others' order.
        size_t out = 0;
        for (size_t i = 0; i < file.labels.size(); ++i) {
            if (removed[i]) continue;
            if (out != i) file.labels[out] = std::move(file.labels[i]);
            ++out;
        }
        file.labels.resize(out);
    }

    // The entry of a name met before (in the file or in this patch), or null.
    NameEntry* lookUp(std::string_view name) {
        const size_t slot = probe(name, labelHash(name));
        return slots[slot] == kNone ? nullptr : &entries[slots[slot]];
    }

    CsfLabel* firstLive(const NameEntry* entry) {
        return entry == nullptr || entry->first == kNone ? nullptr : &file.labels[entry->first];
    }

    // The conversions of the first text of the first label of that name when the patch began.
    // Every line that changes a label's texts asks for them first, so they are taken before
    // any change.
    const std::vector<std::string>& stockConversions(NameEntry* entry) {
        static const std::vector<std::string> kNoConversions;
        if (entry == nullptr || entry->stockFirst == kNone) return kNoConversions;
        if (!entry->stockConversions) {
            const CsfLabel& stock = file.labels[entry->stockFirst];
            entry->stockConversions = stock.texts.empty() ? std::vector<std::string>()
                                                          : printfConversions(stock.texts.front().text());
        }
        return *entry->stockConversions;
    }

    void removeFirst(NameEntry& entry) {
        removed[entry.first] = true;
        if (entry.more.empty()) {
            entry.first = kNone;
        } else {
            entry.first = entry.more.front();
            entry.more.erase(entry.more.begin());
        }
    }

    // A new label at the end; entry is the name's entry when it has one.
    void add(std::string name, std::u16string_view text, NameEntry* entry) {
        const CsfLabel& label = file.addLabel(std::move(name), text);
        const size_t at = file.labels.size() - 1;
        removed.push_back(false);
        if (entry == nullptr) {
            const uint64_t hash = labelHash(label.name);
            entry = &insert(probe(label.name, hash), hash, at);
        }
        if (entry->first == kNone) {
            entry->first = at;
        } else {
            entry->more.push_back(at);
        }
        entry->touched = true;
    }

private:
    // The slot that holds the name's entry, or the empty slot where it would go.
    size_t probe(std::string_view name, uint64_t hash) const {
        const size_t mask = slots.size() - 1;
        for (size_t at = home(hash);; at = (at + 1) & mask) {
            const size_t e = slots[at];
            if (e == kNone) return at;
            if (entries[e].hash == hash && LabelEqual()(file.labels[entries[e].key].name, name)) return at;
        }
    }

    NameEntry& insert(size_t slot, uint64_t hash, size_t key) {
        slots[slot] = entries.size();
        NameEntry& entry = entries.emplace_back();
        entry.hash = hash;
        entry.key = key;
        if (2 * entries.size() > slots.size()) resize(entries.size());
        return entry;
    }

    // At least twice as many slots as entries, refilled from the entries.
    void resize(size_t entryCount) {
        size_t capacity = 16;
        shift = 60;
        while (capacity < 4 * entryCount) {
            capacity *= 2;
            --shift;
        }
        slots.assign(capacity, kNone);
        const size_t mask = capacity - 1;
        for (size_t e = 0; e < entries.size(); ++e) {
            size_t at = home(entries[e].hash);
            while (slots[at] != kNone) at = (at + 1) & mask;
            slots[at] = e;
        }
    }

    // FNV-1a's low bits vary little between names that differ in their last characters: the
    // slot comes from the top bits of a Fibonacci multiply.
    size_t home(uint64_t hash) const { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift); }

    CsfFile& file;
    std::vector<bool> removed;
    std::vector<NameEntry> entries;
    std::vector<size_t> slots;  // entry numbers; a power of two, at most half full
    unsigned shift = 60;        // 64 - log2(slots.size())
};

void applyLine(PatchedFile& patched, const StringsPatchLine& line, StringsPatchResult& result) {
    const std::string& label = line.label;
    auto problem = [&](std::string_view text) { result.problems.push_back(label + ": " + std::string(text)); };
    if (const std::string bad = labelProblem(label); !bad.empty()) {
        problem(bad);
        return;
    }
    PatchedFile::NameEntry* entry = patched.lookUp(label);
    CsfLabel* found = patched.firstLive(entry);

    if (line.kind == StringsPatchLine::Remove) {
        if (found == nullptr) {
            problem("nothing to remove");
            return;
        }
        patched.removeFirst(*entry);
        result.changed.push_back("-" + label);
        return;
    }

    if (line.kind == StringsPatchLine::Speech) {
        if (found == nullptr || found->texts.empty()) {
            problem("no text to give a speech file");
            return;
        }
        const std::string name = utf16ToUtf8(line.text);
        if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
            problem("a speech file's name is plain ASCII");
            return;
        }
        CsfText& first = found->texts.front();
        first.tag = withSpeech(first.tag);
        first.speech = name;
        result.changed.push_back(label + ".speech");
        return;
    }

    // Set and append.
    if (line.text.size() > kMaxTextUnits) {
        problem(format("a text is at most 10,239 characters (this one is %zu)", line.text.size()));
        return;
    }
    if (found != nullptr && !found->texts.empty() && csfTagInverted(found->texts.front().tag) &&
        line.text.find(u'\xFFFF') != std::u16string::npos) {
        problem("this label's texts are stored inverted: U+FFFF would become the end of the text");
        return;
    }
    if (std::string conversions = conversionProblem(label, printfConversions(line.text), patched.stockConversions(entry));
        !conversions.empty()) {
        result.problems.push_back(std::move(conversions));
        return;
    }
    if (found == nullptr) {
        patched.add(label, line.text, entry);
        result.added.push_back(label);
        return;
    }
    if (line.kind == StringsPatchLine::Set && !entry->touched) {
        CsfText text = found->texts.empty() ? plainText(u"") : found->texts.front();
        text.setText(line.text);
        found->texts.assign(1, std::move(text));
        entry->touched = true;
        result.changed.push_back(label);
        return;
    }
    if (found->texts.size() >= kMaxTexts) {
        result.problems.push_back(format("%s: a label has at most %zu texts", label.c_str(), kMaxTexts));
        return;
    }
    CsfText text = found->texts.empty() ? plainText(u"") : found->texts.back();
    text.speech.clear();
    text.tag = withoutSpeech(text.tag);
    text.setText(line.text);
    found->texts.push_back(std::move(text));
    result.changed.push_back(label + " (+)");
}

} // namespace

std::vector<StringsPatchLine> parseStringsPatch(std::span<const uint8_t> bytes, std::vector<std::string>* problems) {
    std::string_view text = withoutByteOrderMark({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    std::vector<StringsPatchLine> lines;
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = things::trimSpaces(line);
        if (line.empty() || line.front() == '#') continue;

        const size_t eq = line.find('=');
        if (line.front() == '-' && eq == std::string_view::npos) {
            lines.push_back({std::string(things::trimSpaces(line.substr(1))), StringsPatchLine::Remove, {}});
            continue;
        }
        if (eq == std::string_view::npos) {
            if (problems != nullptr) problems->push_back(format("strings.patch line %zu: expected LABEL = text", number));
            continue;
        }
        StringsPatchLine entry;
        const std::string_view key = things::trimSpaces(line.substr(0, eq));
        if (key.ends_with('+')) {
            entry.kind = StringsPatchLine::Append;
            entry.label = things::trimSpaces(key.substr(0, key.size() - 1));
        } else if (key.size() > kSpeechSuffix.size() &&
                   things::equalsNoCase(key.substr(key.size() - kSpeechSuffix.size()), kSpeechSuffix)) {
            entry.kind = StringsPatchLine::Speech;
            entry.label = key.substr(0, key.size() - kSpeechSuffix.size());
        } else {
            entry.kind = StringsPatchLine::Set;
            entry.label = key;
        }
        std::string_view value = line.substr(eq + 1);
        if (value.starts_with(' ')) value.remove_prefix(1);
        entry.text = unescapePatchText(value);
        lines.push_back(std::move(entry));
    }
    return lines;
}

std::u16string unescapePatchText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        switch (text[i + 1]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default:
            out += c;  // the backslash stays; the next character is taken on its own
            continue;
        }
        ++i;
    }
    return utf8ToUtf16(out);
}

StringsPatchResult applyStringsPatch(CsfFile& file, const std::vector<StringsPatchLine>& lines) {
    StringsPatchResult result;
    const size_t mayAdd = static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const StringsPatchLine& l) {
        return l.kind == StringsPatchLine::Set || l.kind == StringsPatchLine::Append;
    }));
    PatchedFile patched(file, mayAdd);
    for (const StringsPatchLine& line : lines) applyLine(patched, line, result);
    return result;
}

std::vector<std::string> printfConversions(std::u16string_view text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            ++i;
            continue;
        }
        std::string conversion = "%";
        size_t k = i + 1;
        while (k < text.size() && kConversionFlags.find(text[k]) != std::u16string_view::npos) {
            conversion += static_cast<char>(text[k++]);
        }
        if (k < text.size() && text[k] < 0x80) conversion += static_cast<char>(text[k++]);
        out.push_back(std::move(conversion));
        i = k - 1;
    }
    return out;
}

std::string checkConversions(std::string_view label, std::u16string_view text, const CsfLabel* stock) {
    std::vector<std::string> stockConversions;
    if (stock != nullptr && !stock->texts.empty()) stockConversions = printfConversions(stock->texts.front().text());
    return conversionProblem(label, printfConversions(text), stockConversions);
}

namespace {

std::string conversionProblem(std::string_view label, const std::vector<std::string>& conversions,
                              const std::vector<std::string>& stockConversions) {
    const std::string name(label);
    for (const std::string& c : conversions) {
        if (c.find('n') != std::string::npos) return name + ": %n isn't allowed in a text";
    }
    if (conversions == stockConversions) return {};
    if (stockConversions.empty()) return name + ": a new or plain text can't hold printf conversions (% other than %%)";
    std::string joined;
    for (const std::string& c : stockConversions) joined += (joined.empty() ? "" : " ") + c;
    return name + ": the text must keep the stock text's conversions in order (" + joined + ")";
}

} // namespace

} // namespace nox
