// The process-wide catalogue of the user-visible texts of the script tools.
//
// Every text lives under a dotted key ("editor.script.compile.<name>", "editor.script.args.<name>",
// "editor.script.decompile.<name>", "editor.content.folder.<name>") with its English default, which
// the call site supplies the first time it uses the key. A call site keeps the entry pointer in a
// function-local static and reads `current` (or `textForCount`) every time it makes the message:
//
//     static const nox::TextEntry* const entry =
//         nox::registerText("editor.script.compile.unterminated_string", "unterminated string");
//     report(nox::formatText(entry->current, {{"name", name}}));
//
// Entries are never removed or moved, so these cached pointers stay valid for the whole process.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nox {

// Plural categories, the index of TextEntry::forms.
enum class PluralCategory : std::uint8_t { One = 0, Few = 1, Many = 2, Other = 3 };

struct TextEntry {
    std::string key;
    std::string text;        // English default; the singular when the entry has a plural
    std::string pluralText;  // English plural; empty for an entry without plural
    bool hasPlural = false;
    // FNV-1a 32 over text, then 0x1F and pluralText when there is one; a translation made
    // for other English texts carries another hash and is not applied.
    std::uint32_t sourceHash = 0;
    std::string current;           // the text to show
    std::string label;             // stableLabel(current, text)
    std::array<std::string, 4> forms;  // by PluralCategory; entries with plural only
    bool translated = false;

    // The wording for a count: the plural form of the current language's category. A form left
    // empty falls back to `Other`, and an empty `Other` to the singular, so a counted message
    // never comes out blank.
    const std::string& textForCount(std::int64_t count) const;
};

struct TextTranslation {
    std::optional<std::uint32_t> sourceHash;  // stale when it differs from the entry's
    std::string text;
    std::array<std::string, 4> forms;
    bool plural = false;
};

// One named value for formatText.
struct TextArg {
    std::string_view name;
    std::string value;
};

// One row of a static text table: key and English text.
struct TextRow {
    const char* key;
    const char* english;
};

class TextCatalog {
public:
    // The one catalogue. Built on first use and deliberately never destroyed: a worker thread may
    // still format a message while the process is exiting, and every cached entry pointer must
    // stay valid until the very end.
    static TextCatalog& instance();

    // Registers a key once; a later registration of the same key returns the first entry
    // unchanged, whatever texts it passes.
    const TextEntry* add(std::string_view key, std::string_view text, std::string_view plural,
                         bool hasPlural);

    const std::string& language() const { return language_; }

    TextCatalog(const TextCatalog&) = delete;
    TextCatalog& operator=(const TextCatalog&) = delete;

private:
    TextCatalog() = default;
    void applyLanguage(TextEntry& entry) const;

    std::mutex mutex_;
    std::deque<TextEntry> entries_;
    std::unordered_map<std::string_view, TextEntry*> index_;  // views into entries_' keys
    std::string language_ = "en";
    std::unordered_map<std::string, TextTranslation> translations_;
};

const TextEntry* registerText(std::string_view key, std::string_view text);
const TextEntry* registerText(std::string_view key, std::string_view singular,
                              std::string_view plural);
const std::string& catalogText(const TextRow& row);

// Fills "{name}" placeholders (a lower-case ASCII letter or '_', then lower-case letters, '_' or
// digits) from args, the first argument of a name winning. Everything else, unknown placeholders
// included, is copied as written; inserted values are not scanned again.
std::string formatText(std::string_view text, std::span<const TextArg> args);
std::string formatText(std::string_view text, std::initializer_list<TextArg> args = {});

// The plural category of a count in a two-letter language.
PluralCategory pluralCategory(std::string_view language, std::int64_t count);

// A label that stays unique across languages: "current###english" for a translated text.
std::string stableLabel(std::string_view current, std::string_view english);

} // namespace nox
