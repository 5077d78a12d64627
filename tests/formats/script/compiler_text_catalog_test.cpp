/*
 * Exercises the text catalogue: keyed registration, the source hash, singular or plural choice,
 * placeholder filling, plural categories by language and label building. Registering a text gives
 * a pointer to an entry, and the tests read that entry's fields directly. Entries stay registered
 * after the test that made them, so each test uses keys of its own under "test.catalog."; a reused
 * key would return the earlier text. The formatting and category tests run tables of cases, and
 * the last test registers the same keys from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "formats/script/text_catalog.h"

namespace {

using nox::PluralCategory;

TEST(TextCatalog, FirstRegistrationOfAKeyWins) {
    const nox::TextEntry* first = nox::registerText("test.catalog.first", "first text");
    const nox::TextEntry* again = nox::registerText("test.catalog.first", "other text");
    // Offering a plural for a known key doesn't add one to the entry: hasPlural is still false
    // below.
    const nox::TextEntry* plural = nox::registerText("test.catalog.first", "x", "xs");
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, plural);
    EXPECT_EQ(first->text, "first text");
    EXPECT_EQ(first->current, "first text");
    EXPECT_EQ(first->label, "first text");
    EXPECT_FALSE(first->hasPlural);
    EXPECT_FALSE(first->translated);
    // Comparing addresses shows that the lookup returns a reference to the entry's own current
    // string, not a copy of it.
    EXPECT_EQ(&nox::catalogText({"test.catalog.first", "ignored"}), &first->current);
}

// The joined literal is written in two pieces because a hex escape takes in every hex digit after
// it, and the b and a of "bar" are hex digits.
TEST(TextCatalog, SourceHashIsFnv1aOverTextAndPlural) {
    // Published FNV-1a 32 vectors: "" -> 811c9dc5, "a" -> e40c292c, "foobar" -> bf9cf968.
    EXPECT_EQ(nox::registerText("test.catalog.hash.empty", "")->sourceHash, 0x811C9DC5u);
    EXPECT_EQ(nox::registerText("test.catalog.hash.a", "a")->sourceHash, 0xE40C292Cu);
    EXPECT_EQ(nox::registerText("test.catalog.hash.foobar", "foobar")->sourceHash, 0xBF9CF968u);
    // With a plural the hash runs on over 0x1F and the plural: the same bytes as "foo\x1Fbar".
    EXPECT_EQ(nox::registerText("test.catalog.hash.split", "foo", "bar")->sourceHash,
              nox::registerText("test.catalog.hash.joined", std::string("foo\x1F" "bar"))->sourceHash);
    // An empty plural adds nothing, not even the separator.
    EXPECT_EQ(nox::registerText("test.catalog.hash.noplural", "foobar", "")->sourceHash,
              0xBF9CF968u);
}

TEST(TextCatalog, CountedTextPicksSingularOrPlural) {
    const nox::TextEntry* entry =
        nox::registerText("test.catalog.counted", "{n} argument", "{n} arguments");
    EXPECT_TRUE(entry->hasPlural);
    for (std::int64_t count : {1, -1}) EXPECT_EQ(entry->textForCount(count), "{n} argument");
    // The magnitude decides, so -2 is plural as 2 is. INT64_MIN has no positive counterpart in 64
    // bits, so plain negation would overflow on it.
    for (std::int64_t count : {std::int64_t{0}, std::int64_t{2}, std::int64_t{-2}, INT64_MIN, INT64_MAX}) {
        EXPECT_EQ(entry->textForCount(count), "{n} arguments") << count;
    }
    const nox::TextEntry* plain = nox::registerText("test.catalog.plain", "always");
    EXPECT_EQ(plain->textForCount(7), "always");
}

// Regression: a counted text registered with an empty plural came out blank for every count
// other than 1; it falls back to its singular.
TEST(TextCatalog, EmptyPluralFallsBackToSingular) {
    const nox::TextEntry* entry = nox::registerText("test.catalog.emptyplural", "one thing", "");
    // Passing a plural sets the flag even when it is empty, so hasPlural alone doesn't say that
    // there is a plural text to show.
    EXPECT_TRUE(entry->hasPlural);
    EXPECT_EQ(entry->pluralText, "");
    for (std::int64_t count : {0, 1, 2, -5}) EXPECT_EQ(entry->textForCount(count), "one thing");
}

TEST(TextCatalog, FormatTextFillsKnownPlaceholdersOnly) {
    struct Case {
        const char* text;
        std::vector<nox::TextArg> args;
        const char* expected;
    };
    // The malformed names Name and 1a are given values on purpose: the text staying unchanged then
    // shows that their spelling rules them out, not a missing argument.
    const Case cases[] = {
        {"{name} takes {n} arguments, not {got}", {{"name", "f"}, {"n", "2"}, {"got", "3"}},
         "f takes 2 arguments, not 3"},
        {"{name} takes {n} arguments, not {got}", {{"name", "f"}, {"n", "2"}},
         "f takes 2 arguments, not {got}"},
        // Inserted values are not scanned again.
        {"<{a}>", {{"a", "{a}"}}, "<{a}>"},
        {"<{a}>", {{"a", "{b}"}, {"b", "no"}}, "<{b}>"},
        // Not placeholders: empty, upper case, hyphen, leading digit, unclosed.
        {"{} {Name} {a-b} {1a} {a", {{"a", "X"}, {"Name", "X"}, {"1a", "X"}}, "{} {Name} {a-b} {1a} {a"},
        {"{", {{"a", "X"}}, "{"},
        {"{_x9}{a}", {{"_x9", "1"}, {"a", "2"}}, "12"},
        // The first argument of a name wins.
        {"{x}", {{"x", "first"}, {"x", "second"}}, "first"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nox::formatText(c.text, c.args), c.expected) << c.text;
    }
    EXPECT_EQ(nox::formatText("{x}{x}", {{"x", "ab"}}), "abab");
}

TEST(TextCatalog, PluralCategories) {
    struct Case {
        const char* language;
        std::int64_t count;
        PluralCategory expected;
    };
    // For ru the last digits count: 21 is One, but 11 and 111 are Many. For pl only 1 itself is
    // One, so 21 is Many, and for cs 22 is Other although 3 is Few. INT64_MIN ends in 8, hence
    // Many. "rus" shows that a code must match whole, not by its first letters.
    const Case cases[] = {
        {"ru", 1, PluralCategory::One},   {"ru", 21, PluralCategory::One},
        {"ru", 2, PluralCategory::Few},   {"ru", 23, PluralCategory::Few},
        {"ru", 5, PluralCategory::Many},  {"ru", 11, PluralCategory::Many},
        {"ru", 12, PluralCategory::Many}, {"ru", 111, PluralCategory::Many},
        {"ru", -21, PluralCategory::One}, {"uk", 0, PluralCategory::Many},
        {"be", 104, PluralCategory::Few},
        {"pl", 1, PluralCategory::One},   {"pl", 21, PluralCategory::Many},
        {"pl", 22, PluralCategory::Few},  {"pl", 12, PluralCategory::Many},
        {"cs", 1, PluralCategory::One},   {"cs", 3, PluralCategory::Few},
        {"sk", 5, PluralCategory::Other}, {"cs", 22, PluralCategory::Other},
        {"fr", 0, PluralCategory::One},   {"fr", 1, PluralCategory::One},
        {"fr", 2, PluralCategory::Other},
        {"ja", 1, PluralCategory::Other}, {"ko", 0, PluralCategory::Other},
        {"zh", 2, PluralCategory::Other},
        {"en", 1, PluralCategory::One},   {"en", 0, PluralCategory::Other},
        {"rus", 21, PluralCategory::Other}, {"", 1, PluralCategory::One},
        {"ru", INT64_MIN, PluralCategory::Many},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nox::pluralCategory(c.language, c.count), c.expected)
            << c.language << " " << c.count;
    }
}

TEST(TextCatalog, StableLabel) {
    EXPECT_EQ(nox::stableLabel("Datei", "File"), "Datei###File");
    EXPECT_EQ(nox::stableLabel("File", "File"), "File");
    // A second argument that already holds the ### separator is not appended, while an empty one
    // still leaves the separator behind.
    EXPECT_EQ(nox::stableLabel("Datei", "a###b"), "Datei");
    EXPECT_EQ(nox::stableLabel("xy", ""), "xy###");
}

TEST(TextCatalog, ConcurrentRegistrationGivesOneEntryPerKey) {
    constexpr int threads = 8;
    constexpr int keys = 200;
    // Sized before any thread starts, so the outer vector never reallocates and each worker
    // appends only to its own inner vector without a lock.
    std::vector<std::vector<const nox::TextEntry*>> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the workers run.
        workers.emplace_back([t, &seen] {
            for (int k = 0; k < keys; ++k) {
                const std::string key = "test.catalog.threads." + std::to_string(k);
                const nox::TextEntry* entry =
                    nox::registerText(key, "text " + std::to_string(k) + " by " + std::to_string(t));
                // Reading a registered entry takes no lock.
                EXPECT_EQ(entry->key, key);
                EXPECT_EQ(entry->current, entry->text);
                seen[t].push_back(entry);
            }
        });
    }
    // Joining comes before the comparison, so that all writes to seen are finished and visible.
    for (std::thread& worker : workers) worker.join();
    for (int t = 1; t < threads; ++t) EXPECT_EQ(seen[t], seen[0]);
}

} // namespace
