/*
 * Keeps the user-visible texts, chooses the wording for the current language and fills in their
 * values. registerText passes a key and its English text to the single catalogue, where add stores
 * and hashes them and applyLanguage lays a matching translation over the English. Callers keep the
 * returned entry and pass its `current` text, or the form textForCount picks through
 * pluralCategory, to formatText.
 */
#include "formats/script/text_catalog.h"

namespace nox {
namespace {

constexpr std::uint32_t fnvOffsetBasis = 0x811C9DC5u;
constexpr std::uint32_t fnvPrime = 0x01000193u;

// Takes the hash so far, so that several pieces can be chained. The unsigned char matters: a
// signed one would extend bytes above 0x7F and change the result, and translations made for the
// old hash would count as stale.
std::uint32_t fnv1a(std::uint32_t hash, std::string_view bytes) {
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= fnvPrime;
    }
    return hash;
}

std::size_t formIndex(PluralCategory category) { return static_cast<std::size_t>(category); }

// A digit can't come first and capitals don't count, so "{0}" and "{Name}" stay plain text.
bool isPlaceholderStart(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool isPlaceholderChar(char c) { return isPlaceholderStart(c) || (c >= '0' && c <= '9'); }

} // namespace

TextCatalog& TextCatalog::instance() {
    static TextCatalog* const catalog = new TextCatalog;  // never deleted, see the header
    return *catalog;
}

const TextEntry* TextCatalog::add(std::string_view key, std::string_view text,
                                  std::string_view plural, bool hasPlural) {
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(key); found != index_.end()) return found->second;

    // Growing a deque at its end doesn't move its elements, so the pointers handed out and the
    // index's views of the keys stay valid. A vector would break both.
    TextEntry& entry = entries_.emplace_back();
    entry.key = key;
    entry.text = text;
    entry.hasPlural = hasPlural;
    if (hasPlural) entry.pluralText = plural;
    entry.sourceHash = fnv1a(fnvOffsetBasis, entry.text);
    if (hasPlural && !entry.pluralText.empty()) {
        // The separator keeps "ab" with "c" from hashing like "a" with "bc".
        entry.sourceHash = fnv1a(entry.sourceHash, std::string_view("\x1F", 1));
        entry.sourceHash = fnv1a(entry.sourceHash, entry.pluralText);
    }
    // Must follow the hashing, since sourceHash decides whether a translation is applied.
    applyLanguage(entry);
    // The view must be of the entry's own key; the caller's text may not outlive the call.
    index_.emplace(entry.key, &entry);
    return &entry;
}

// Resets the entry to English first and then overlays the translation, so one that is absent,
// stale or of the wrong plural kind leaves the English wording in place.
void TextCatalog::applyLanguage(TextEntry& entry) const {
    entry.translated = false;
    entry.current = entry.text;
    if (entry.hasPlural) {
        for (std::string& form : entry.forms) form.clear();
        entry.forms[formIndex(PluralCategory::One)] = entry.text;
        entry.forms[formIndex(PluralCategory::Other)] = entry.pluralText;
    }
    if (language_ != "en") {
        auto found = translations_.find(entry.key);
        if (found != translations_.end()) {
            const TextTranslation& translation = found->second;
            // A translation without a hash is never stale.
            const bool stale =
                translation.sourceHash && *translation.sourceHash != entry.sourceHash;
            if (!stale && translation.plural == entry.hasPlural) {
                if (entry.hasPlural) {
                    const std::string& other = translation.forms[formIndex(PluralCategory::Other)];
                    // An empty form takes the translation's Other, so that one message doesn't mix
                    // languages; if Other is empty too, the form keeps its English value.
                    for (PluralCategory c :
                         {PluralCategory::One, PluralCategory::Few, PluralCategory::Many}) {
                        const std::string& form = translation.forms[formIndex(c)];
                        if (!form.empty()) {
                            entry.forms[formIndex(c)] = form;
                        } else if (!other.empty()) {
                            entry.forms[formIndex(c)] = other;
                        }
                    }
                    if (!other.empty()) entry.forms[formIndex(PluralCategory::Other)] = other;
                    entry.current = entry.forms[formIndex(PluralCategory::Other)];
                    entry.translated = true;
                } else if (!translation.text.empty()) {
                    entry.current = translation.text;
                    entry.translated = true;
                }
            }
        }
    }
    // Comes last because it needs the final wording.
    entry.label = stableLabel(entry.current, entry.text);
}

// For an untranslated entry under "ru", a count of 3 asks for Few, which English leaves empty, and
// so gets Other, the English plural.
const std::string& TextEntry::textForCount(std::int64_t count) const {
    if (!hasPlural) return current;
    const std::string& language = TextCatalog::instance().language();
    const std::string& form = forms[formIndex(pluralCategory(language, count))];
    if (!form.empty()) return form;
    const std::string& other = forms[formIndex(PluralCategory::Other)];
    return other.empty() ? current : other;
}

const TextEntry* registerText(std::string_view key, std::string_view text) {
    return TextCatalog::instance().add(key, text, {}, false);
}

const TextEntry* registerText(std::string_view key, std::string_view singular,
                              std::string_view plural) {
    return TextCatalog::instance().add(key, singular, plural, true);
}

// A null pointer must not reach the string_view constructor, so it is replaced by an empty text.
const std::string& catalogText(const TextRow& row) {
    return registerText(row.key ? row.key : "", row.english ? row.english : "")->current;
}

std::string formatText(std::string_view text, std::span<const TextArg> args) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '{' && i + 1 < text.size() && isPlaceholderStart(text[i + 1])) {
            std::size_t end = i + 2;
            while (end < text.size() && isPlaceholderChar(text[end])) ++end;
            if (end < text.size() && text[end] == '}') {
                const std::string_view name = text.substr(i + 1, end - i - 1);
                const TextArg* match = nullptr;
                for (const TextArg& arg : args) {
                    if (arg.name == name) {
                        match = &arg;
                        break;
                    }
                }
                // Without a match only the '{' is copied below, and the scan goes on behind it, so
                // the placeholder comes out as written.
                if (match) {
                    out += match->value;
                    i = end + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

std::string formatText(std::string_view text, std::initializer_list<TextArg> args) {
    return formatText(text, std::span<const TextArg>(args.begin(), args.size()));
}

PluralCategory pluralCategory(std::string_view language, std::int64_t count) {
    // Negated as unsigned because the lowest int64 has no positive counterpart; this way it gives
    // 2^63.
    const std::uint64_t n = count < 0 ? 0 - static_cast<std::uint64_t>(count)
                                      : static_cast<std::uint64_t>(count);
    const std::uint64_t mod10 = n % 10;
    const std::uint64_t mod100 = n % 100;
    // True for 2, 23 and 104, but not for 12 to 14 or 112.
    const bool fewEnding = mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14);
    // 1 and 21 give One, 3 and 22 Few, 5, 11 and 12 Many.
    if (language == "ru" || language == "uk" || language == "be") {
        if (mod10 == 1 && mod100 != 11) return PluralCategory::One;
        return fewEnding ? PluralCategory::Few : PluralCategory::Many;
    }
    // Only 1 itself is One, so 21 gives Many here.
    if (language == "pl") {
        if (n == 1) return PluralCategory::One;
        return fewEnding ? PluralCategory::Few : PluralCategory::Many;
    }
    // Goes by the whole number, not its last digit: 3 is Few, 23 is Other.
    if (language == "cs" || language == "sk") {
        if (n == 1) return PluralCategory::One;
        return (n >= 2 && n <= 4) ? PluralCategory::Few : PluralCategory::Other;
    }
    if (language == "fr") return n <= 1 ? PluralCategory::One : PluralCategory::Other;
    if (language == "ja" || language == "ko" || language == "zh") return PluralCategory::Other;
    return n == 1 ? PluralCategory::One : PluralCategory::Other;
}

std::string stableLabel(std::string_view current, std::string_view english) {
    // "Datei" for "File" gives "Datei###File". An English text that already contains "###" gets
    // nothing appended.
    if (current != english && english.find("###") == std::string_view::npos) {
        std::string label;
        label.reserve(current.size() + 3 + english.size());
        label.append(current).append("###").append(english);
        return label;
    }
    return std::string(current);
}

} // namespace nox
