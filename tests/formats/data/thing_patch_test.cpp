/*
 * Checks the text form of a patch in both directions: reading it into entries with a list of
 * problems, and writing entries back as text. Tables pin the exact results and messages, and two
 * randomized tests then join the two directions. Entries within the text form's limits must come
 * back equal, and arbitrary entries must be refused by the writer, read back equal, or produce a
 * problem when read. EntryGenerator feeds both from fixed seeds.
 */
#include "formats/data/thing_patch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace nox::things {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// ThingPatchEntry. Without it a failed comparison would print the entry as raw bytes.
void PrintTo(const ThingPatchEntry& e, std::ostream* os) {
    *os << "{name \"" << e.name << "\" like \"" << e.like << "\"";
    // Shows both flags, as two lines may differ in nothing else. A removal written "-SPEED = 3"
    // prints as [-"SPEED" = "3"], and without its '=' it prints as [-"SPEED" "3"].
    for (const ThingPatchLine& line : e.lines) {
        *os << " [" << (line.remove ? "-" : "") << "\"" << line.key << "\"" << (line.hasEquals ? " = " : " ") << "\"" << line.value << "\"]";
    }
    *os << "}";
}

} // namespace nox::things

namespace {

using namespace nox::things;

ThingPatchLine set(std::string key, std::string value) { return {std::move(key), std::move(value), true, false}; }
// The defaults fit a plain "-KEY". Reading "-SPEED = 3" keeps the value and the '=', so rows for
// that form pass all three arguments.
ThingPatchLine removal(std::string key, std::string value = {}, bool hasEquals = false) {
    return {std::move(key), std::move(value), hasEquals, true};
}

// A text to read with all the entries and problems it should give, in order.
struct ReadCase {
    const char* what;
    std::string text;
    std::vector<ThingPatchEntry> entries;
    std::vector<std::string> problems;
};

// Reading goes on after a problem, so each row expects the entries found as well as the messages.
TEST(ThingPatchRead, EntriesAndProblemsWithTheirLineNumbers) {
    const std::vector<ReadCase> cases = {
        {"empty", "", {}, {}},
        {"only comments", "# one\n  // two\n\n", {}, {}},
        {"only a byte-order mark", "\xEF\xBB\xBF", {}, {}},
        {"mark, CRLF, comments and blanks",
         "\xEF\xBB\xBF# head\r\nGhost\r\n\r\n  SPEED = 5 # faster\r\n  // note\r\n  HEALTH = 5#6\r\n  KEY=a=b\r\nend\r\n",
         {{"Ghost", {set("SPEED", "5"), set("HEALTH", "5#6"), set("KEY", "a=b")}, ""}},
         {}},
        {"new type, blanks collapsed and words in any case",
         "  NEW   Ghost_2  like  Ghost  \n  -MENUICON\n  -SPEED = 3\nEND\n",
         {{"Ghost_2", {removal("MENUICON"), removal("SPEED", "3", true)}, "Ghost"}},
         {}},
        {"a header of two words opens a block all the same",
         "NEW Ghost_2\n  SPEED = 1\nEND\n",
         {{"NEW Ghost_2", {set("SPEED", "1")}, ""}},
         {"thing.patch line 1: \"NEW Ghost_2\" is neither a type's name nor NEW <name> LIKE <type>"}},
        {"a key line before any header",
         "\nSPEED = 5\nEND\nSPEED=5\nEND\n",
         {{"SPEED = 5", {}, ""}, {"SPEED=5", {}, ""}},
         {"thing.patch line 2: \"SPEED = 5\" is neither a type's name nor NEW <name> LIKE <type>"}},
        {"lines without a key or an '='",
         "Ghost\n  -\n  = 5\n  ENDING\n  END = 1\nEND",
         {{"Ghost", {set("END", "1")}, ""}},
         {"thing.patch line 2: no key", "thing.patch line 3: no key",
          "thing.patch line 4: \"ENDING\" in Ghost has no '=' (END missing?)"}},
        {"a block left open keeps its lines",
         "# c\nGhost\n  SPEED = 2\n",
         {{"Ghost", {set("SPEED", "2")}, ""}},
         {"thing.patch: Ghost has no END"}},
        {"a second END opens a block named END",
         "Ghost\nEND\nEND\n",
         {{"Ghost", {}, ""}, {"END", {}, ""}},
         {"thing.patch: END has no END"}},
        {"a VT inside a line is part of a word; a comment needs a blank before it",
         "Gho\vst\n  DESCRIPTION = a#b #c\nEND\n",
         {{"Gho\vst", {set("DESCRIPTION", "a#b")}, ""}},
         {}},
    };
    for (const ReadCase& c : cases) {
        std::vector<std::string> problems;
        EXPECT_EQ(parseThingPatch(c.text, &problems), c.entries) << c.what;
        EXPECT_EQ(problems, c.problems) << c.what;
        // The problem list is optional, and leaving it out must not change which entries are read.
        EXPECT_EQ(parseThingPatch(c.text, nullptr), c.entries) << c.what << " (no problem list)";
    }
}

TEST(ThingPatchRead, SplitWordsSeparatesAtSpacesAndTabsOnly) {
    // A carriage return and a vertical tab are ordinary bytes here, so "c\rd\v" stays one word. A
    // split based on isspace would cut it.
    EXPECT_EQ(splitWords("  a\t\tb  c\rd\v "), (std::vector<std::string_view>{"a", "b", "c\rd\v"}));
    EXPECT_TRUE(splitWords(" \t ").empty());
}

TEST(ThingPatchWrite, WritesBlocksAfterTheHeader) {
    const std::vector<ThingPatchEntry> entries = {
        {"Ghost", {set("SPEED", "5"), removal("MENUICON"), removal("HEALTH", "3", true), {"FOO", "x", false, false}}, ""},
        {"Ghost_2", {set("DESCRIPTION", "a ghost")}, "Ghost"},
    };
    // The header comes once, before the first block. A removal loses its value, so the 3 of HEALTH
    // is gone, and a key without '=' is written alone, which drops its "x".
    EXPECT_EQ(writeThingPatch(entries, "# made by hand\n"),
              "# made by hand\n"
              "Ghost\n    SPEED = 5\n    -MENUICON\n    -HEALTH\n    FOO\nEND\n"
              "NEW Ghost_2 LIKE Ghost\n    DESCRIPTION = a ghost\nEND\n");
    // With no entries the result is empty, header included.
    EXPECT_EQ(writeThingPatch({}, "# header\n"), "");
    // The header puts a byte-order mark in front, so the name's own leading mark bytes are no
    // longer at the start of the text. With an empty header the same name is refused, as the table
    // of refused entries shows.
    EXPECT_EQ(writeThingPatch({{"\xEF\xBB\xBFGhost", {}, ""}}, "\xEF\xBB\xBF"), "\xEF\xBB\xBF\xEF\xBB\xBFGhost\nEND\n");

    // The bare key comes back as a problem, not as something else.
    std::vector<std::string> problems;
    parseThingPatch(writeThingPatch({{"Ghost", {{"FOO", "", false, false}}, ""}}, ""), &problems);
    EXPECT_EQ(problems, (std::vector<std::string>{"thing.patch line 2: \"FOO\" in Ghost has no '=' (END missing?)"}));
}

// The writer must throw rather than produce text that reads back as something different, such as a
// key turned into a comment, a removal or the end of a block.
TEST(ThingPatchWrite, RefusesEntriesThatWouldReadBackAsOtherLines) {
    const std::vector<ThingPatchEntry> refused = {
        {"Gho\nst", {}, ""},
        {"Ghost", {set("SPEED", "5\r")}, ""},
        {"Ghost", {}, "Gh\rost"},
        {"#Ghost", {}, ""},
        {"//Ghost", {}, ""},
        {"Ghost", {set("#SPEED", "5")}, ""},
        {"Ghost", {removal("//SPEED")}, ""},
        {"Ghost", {set("-SPEED", "5")}, ""},
        {"Ghost", {removal("-SPEED")}, ""},
        {"Ghost", {set("SP=EED", "5")}, ""},
        {"Ghost", {removal("SP=EED")}, ""},
        {"Ghost", {set("DESCRIPTION", "big #1")}, ""},
        {"Ghost", {set("DESCRIPTION", "big\t#1")}, ""},
        {"Ghost", {set("DESCRIPTION", "#1")}, ""},  // the blank of " = " comes before it
        {"Ghost", {set("SPEED", " 5")}, ""},
        {"Ghost", {set(" SPEED", "5")}, ""},
        {"Ghost ", {}, ""},
        {"", {removal("SPEED")}, ""},
        {"NEW Ghost_2 LIKE Ghost", {}, ""},  // would read as a new type
        {"Ghost #2", {}, ""},
        {"Ghost_2", {}, "Ghost #old"},
        {"Ghost", {{"END", "", false, false}}, ""},  // would close the block
        {"\xEF\xBB\xBFGhost", {}, ""},               // would lose its first bytes as a byte-order mark
    };
    for (const ThingPatchEntry& e : refused) {
        try {
            // Each entry is written alone with an empty header, which puts its name at the very
            // start of the text. The byte-order mark row depends on that.
            writeThingPatch({e}, "");
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "written: " << e.name;
        } catch (const std::invalid_argument& error) {
            // The message has to name the entry, so that a caller with many entries can tell which
            // one was refused.
            EXPECT_NE(std::string(error.what()).find("can't write the entry " + e.name), std::string::npos) << error.what();
        }
    }
}

// Entries drawn from a small alphabet that holds every byte the text form gives a meaning.
class EntryGenerator {
public:
    explicit EntryGenerator(uint32_t seed) : rng(seed) {}

    // The length runs from 0 to maxLength, so empty texts turn up too. The blanks are only filler
    // and are all overwritten.
    std::string text(const std::string& alphabet, size_t maxLength) {
        std::string s(pick(maxLength + 1), ' ');
        for (char& c : s) c = alphabet[pick(alphabet.size())];
        return s;
    }

    // Anything at all.
    ThingPatchEntry wild() {
        // Besides blanks, line ends and markers, it holds the letters that can spell END, LIKE and
        // NEW.
        const std::string any = "aZ_9 \t#/-=\r\nENDLIKEWnew";
        ThingPatchEntry e;
        // One name in four is forced into the shape of a NEW header. Six random characters could
        // never spell one, as even the shortest form here is longer.
        e.name = pick(4) == 0 ? "NEW " + text(any, 3) + " LIKE x" : text(any, 6);
        e.like = pick(2) == 0 ? "" : text(any, 4);
        for (size_t i = pick(4); i > 0; --i) e.lines.push_back({text(any, 5), text(any, 6), pick(2) == 0, pick(3) == 0});
        return e;
    }

    // Within the text form's round-trip conditions.
    ThingPatchEntry clean() {
        // No blanks, since a blank inside a name would split the header into more words.
        const std::string word = "aZ_9-#/=";
        ThingPatchEntry e;
        // The leading letter keeps the name from being empty or starting like a comment with '#'
        // or "//".
        e.name = "N" + text(word, 5);
        // An empty text stands for a change to an existing type, so half of the entries are
        // changes and half are new types.
        e.like = pick(2) == 0 ? "" : "L" + text(word, 4);
        for (size_t i = pick(4); i > 0; --i) {
            // The key's alphabet leaves out '=', where the reader would end the key. The leading K
            // keeps a '-' or a comment marker from being the first character.
            ThingPatchLine line{"K" + text("aZ_9-#/", 4), {}, true, pick(3) == 0};
            if (!line.remove) {
                // Words of any bytes but blanks, none starting with '#', joined by one blank.
                for (size_t w = pick(3); w > 0; --w) {
                    // The blank goes only between words, so the value never starts or ends with
                    // one that trimming would remove. With no words the value stays empty, which
                    // is also a case to bring back.
                    if (!line.value.empty()) line.value += pick(2) == 0 ? " " : "\t";
                    line.value += "v" + text(word, 3);
                }
            } else {
                // A removal is written without its '=', so it must start that way to compare equal
                // afterwards.
                line.hasEquals = false;
            }
            e.lines.push_back(std::move(line));
        }
        return e;
    }

private:
    // Gives 0 to n - 1. n must be at least 1, because n - 1 wraps around to the largest size_t
    // when n is 0.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
    std::mt19937 rng;
};

// A removal's value is neither written nor read back.
std::vector<ThingPatchEntry> asWritten(std::vector<ThingPatchEntry> entries) {
    // Works on the parameter's own copy, so the caller's entries stay as they were for the failure
    // text.
    for (ThingPatchEntry& e : entries) {
        for (ThingPatchLine& line : e.lines) {
            // Only removals need this. A plain key without '=' loses its value as well, but it
            // reads back with a problem, and the caller compares only when there are none.
            if (line.remove) {
                line.value.clear();
                line.hasEquals = false;
            }
        }
    }
    return entries;
}

TEST(ThingPatchWrite, EntriesWithinTheConditionsComeBackAsWritten) {
    EntryGenerator gen(7);
    for (int round = 0; round < 2000; ++round) {
        // Three entries in one text also test the borders between blocks, where the END of one is
        // followed by the header of the next.
        const std::vector<ThingPatchEntry> entries = {gen.clean(), gen.clean(), gen.clean()};
        const std::string text = writeThingPatch(entries, "# header\n");
        std::vector<std::string> problems;
        EXPECT_EQ(parseThingPatch(text, &problems), entries) << text;
        EXPECT_TRUE(problems.empty()) << text;
    }
}

TEST(ThingPatchWrite, WhatTheWriterAcceptsNeverReadsBackAsSomethingElseQuietly) {
    EntryGenerator gen(11);
    int written = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::vector<ThingPatchEntry> entries = {gen.wild()};
        std::string text;
        try {
            text = writeThingPatch(entries, "");
        } catch (const std::invalid_argument&) {
            // A refusal is a fine outcome for an arbitrary entry; only text that was written is
            // examined further.
            continue;
        }
        ++written;
        std::vector<std::string> problems;
        const auto back = parseThingPatch(text, &problems);
        // A problem on reading is allowed, as it isn't quiet. Without one, the entry must be the
        // same apart from what removals lose.
        if (problems.empty()) EXPECT_EQ(back, asWritten(entries)) << text;
    }
    EXPECT_GT(written, 1000);  // the generator must reach the writer, not only its refusals
}

} // namespace
