/*
 * Checks the edit distance functions, the mapping from a builtin's argument position to a value
 * kind, the messages for unknown names, and the choice of suggestions. The message tests go mostly
 * through check, which turns a builtin's name into its number and hands a ValueSets to
 * checkStringArgument; std::nullopt means the value is accepted or isn't checked. The sets come
 * either from fixedSets, built once without sources, or from withSet, which fills a single slot
 * with made-up names. The random distance test compares the limited search with fullOsaDistance,
 * which fills the whole matrix.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script/builtins.h"
#include "formats/script/string_args.h"
#include "formats/script/value_sets.h"

namespace {

using namespace nox::script;

// A name that isn't found is reported as a failure and the test goes on with 0. As 0 is itself a
// builtin's number, later failures of that row concern the wrong builtin, and the first message is
// the one to read.
uint32_t number(std::string_view name) {
    const auto found = findBuiltin(name);
    EXPECT_TRUE(found) << name;
    return found.value_or(0);
}

std::optional<std::string> check(const ValueSets& sets, std::string_view builtin, uint64_t position,
                                 std::string_view value) {
    return checkStringArgument(sets, number(builtin), position, value);
}

// Built on first use and shared by the tests, so it is handed out as const. It holds only the sets
// that need no string table, thing database or other source.
const ValueSets& fixedSets() {
    static const ValueSets sets = makeValueSets({});
    return sets;
}

// Sets with one hand-made set in the slot of kind.
ValueSets withSet(ValueKind kind, uint8_t caseRule, std::vector<std::string> names) {
    std::vector<ValueEntry> entries;
    // names was taken by value, so its strings can be moved out.
    for (std::string& name : names) entries.push_back({std::move(name), ""});
    ValueSets sets;
    // The other slots stay empty, so a message can come only from the kind under test.
    sets[kind] = std::make_shared<const ValueSet>(kind, caseRule, std::move(entries));
    return sets;
}

TEST(EditDistance, IsTheOptimalStringAlignmentDistanceAfterFolding) {
    struct Case {
        std::string_view a, b;
        uint64_t distance;
    };
    // Distances count bytes. "abcdef" to "badcfe" is three swaps of neighbours at 1 each. "ca" to
    // "abc" costs 3 because a swapped pair can't be edited again, which rules out swapping to "ac"
    // and then inserting "b" in between. The two non-ASCII letters share their first byte and
    // differ in the second, hence 1.
    const std::vector<Case> cases = {
        {"", "", 0},
        {"abc", "", 3},
        {"", "abc", 3},
        {"ca", "abc", 3},  // full Damerau would give 2
        {"ab", "ba", 1},
        {"abcdef", "badcfe", 3},
        {"kitten", "sitting", 3},
        {"flaw", "lawn", 2},
        {"SPELL_FIREBALL", "spell_fireball", 0},
        {"Spell_Firebal", "SPELL_FIREBALL", 1},
        {"\xC3\x84", "\xC3\xA4", 1},  // only A-Z fold
        {"a", "b", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        // The distance must be the same both ways round, which also runs each pair with the longer
        // word on the other side.
        EXPECT_EQ(editDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

// The whole matrix of the textbook recurrence, without folding: the oracle of the banded
// search over lower-case strings.
uint64_t fullOsaDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i bytes of a and the first j bytes of b. Row 0 and
    // column 0 compare with the empty text, at one edit per byte.
    std::vector<std::vector<uint64_t>> d(a.size() + 1, std::vector<uint64_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            // Deletion, insertion and substitution, in that order; a substitution is free when the
            // bytes are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // A swap of neighbours: for "ab" and "ba" it gives d[0][0] + 1 = 1, where two
            // substitutions would cost 2. The tests of i and j come first to keep the indexes i -
            // 2 and j - 2 in range.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

TEST(EditDistance, WithinALimitAgreesWithTheWholeMatrix) {
    // The fixed seed gives the same words on every run, so a failure can be repeated.
    uint64_t state = 12345;
    auto word = [&state] {
        std::string text;
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of a generator of this type repeat after short periods, so higher ones are
        // used. Lengths run from 0 to 8, and empty words are part of the test.
        const size_t length = (state >> 33) % 9;
        for (size_t i = 0; i < length; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            text += static_cast<char>('a' + (state >> 33) % 3);  // few letters: many swaps and matches
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string a = word();
        const std::string b = word();
        const uint64_t exact = fullOsaDistance(a, b);
        EXPECT_EQ(editDistance(a, b), exact) << a << " / " << b;
        // A distance over the limit comes back as limit + 1: when the exact distance is 4, limit 2
        // gives 3 and limit 5 gives 4.
        for (uint64_t limit = 0; limit <= 5; ++limit) {
            EXPECT_EQ(editDistanceWithin(a, b, limit), std::min(exact, limit + 1)) << a << " / " << b << " " << limit;
        }
    }
}

TEST(ArgumentKinds, NameOnlyStringArgumentsOfTheTable) {
    size_t rows = 0;
    for (uint32_t builtinNumber = 0; builtinNumber < gameBuiltinCount; ++builtinNumber) {
        const Builtin& entry = builtin(builtinNumber);
        // Two positions past the last argument are asked for as well, and they must have no kind.
        for (uint64_t position = 0; position < entry.argumentTypes.size() + 2; ++position) {
            const auto kind = argumentKind(builtinNumber, position);
            if (!kind) continue;
            ++rows;
            // ASSERT, because the next line indexes argumentTypes with this position.
            ASSERT_LT(position, entry.argumentTypes.size()) << entry.name;
            EXPECT_EQ(typeName(entry.argumentTypes[position]), "string") << entry.name << " " << position;
            EXPECT_LT(static_cast<size_t>(*kind), valueKindCount);
        }
    }
    // Pins the number of checked arguments, so adding or removing one in the table means changing
    // this number too.
    EXPECT_EQ(rows, 37u);
    EXPECT_EQ(argumentKind(number("TrapSpells"), 0), std::nullopt);
    for (uint64_t position = 1; position <= 3; ++position) {
        EXPECT_EQ(argumentKind(number("TrapSpells"), position), ValueKind::TrapSpell);
    }
    EXPECT_EQ(argumentKind(number("TellStory"), 0), ValueKind::Sound);
    EXPECT_EQ(argumentKind(number("TellStory"), 1), ValueKind::TextKey);
    EXPECT_EQ(argumentKind(number("StoryPic"), 1), ValueKind::Portrait);
    EXPECT_EQ(argumentKind(number("Effect"), 0), ValueKind::Effect);
    // The low 32 bits of this position are zero. Were it cut to 32 bits, it would pass for
    // position 0, which does have a kind.
    EXPECT_EQ(argumentKind(number("Effect"), uint64_t{1} << 40), std::nullopt);
    EXPECT_EQ(argumentKind(luauCallNumber, 0), std::nullopt);
    // The largest number can't be below gameBuiltinCount, so it must be answered with no kind and
    // not used as an index.
    EXPECT_EQ(argumentKind(UINT32_MAX, 0), std::nullopt);
}

TEST(CheckStringArgument, AcceptsKnownNamesAndUncheckedArguments) {
    const ValueSets& sets = fixedSets();
    EXPECT_EQ(check(sets, "AwardSpell", 1, "SPELL_FIREBALL"), std::nullopt);
    EXPECT_EQ(check(sets, "AudioEvent", 0, "anchorcast"), std::nullopt);  // sounds fold case
    EXPECT_EQ(check(sets, "TellStory", 0, "ANCHORCAST"), std::nullopt);
    EXPECT_EQ(check(sets, "Effect", 0, "jiggle"), std::nullopt);
    EXPECT_EQ(check(sets, "HasSubclass", 1, "STAFF_OBLIVION_ORB"), std::nullopt);
    EXPECT_EQ(check(sets, "SetDialog", 1, "YESNONEXT"), std::nullopt);
    // NULL stands for an empty slot and is a valid name in each of the three spell positions.
    for (uint64_t position = 1; position <= 3; ++position) {
        EXPECT_EQ(check(sets, "TrapSpells", position, "NULL"), std::nullopt);
    }
    // No set for the kind: text keys, thing types, the map's own names.
    EXPECT_EQ(check(sets, "Print", 0, "no:such text"), std::nullopt);
    EXPECT_EQ(check(sets, "CreateObject", 0, "NoSuchThing"), std::nullopt);
    EXPECT_EQ(check(sets, "Object", 0, "NoSuchObject"), std::nullopt);
    EXPECT_EQ(check(sets, "WallGroup", 0, ""), std::nullopt);
    // Arguments that are not checked at all.
    EXPECT_EQ(check(sets, "TrapSpells", 0, "junk"), std::nullopt);
    EXPECT_EQ(check(sets, "AwardSpell", 0, "junk"), std::nullopt);
    EXPECT_EQ(checkStringArgument(sets, luauCallNumber, 0, "junk"), std::nullopt);
    // An empty set checks nothing.
    EXPECT_EQ(check(withSet(ValueKind::Spell, caseExact, {}), "AwardSpell", 1, "junk"),
              std::nullopt);
}

TEST(CheckStringArgument, ExplainsUnknownNames) {
    const ValueSets& sets = fixedSets();
    struct Case {
        std::string_view builtin;
        uint64_t position;
        std::string_view value;
        std::string_view message;
    };
    // An empty value gets a short text of its own with no suggestion. The value is quoted as
    // written, while a suggestion uses the set's spelling. Suggestions ignore case even where the
    // lookup counts it, so "null" is refused and NULL offered. Effect has separate texts for names
    // that exist but that it doesn't send, such as GREEN_BOLT.
    const std::vector<Case> cases = {
        {"AwardSpell", 1, "", R"(AwardSpell(""): an empty spell name matches nothing)"},
        {"TrapSpells", 2, "", R"(TrapSpells(""): an empty spell name matches nothing)"},
        {"AwardSpell", 1, "spell_fireball",
         R"(AwardSpell("spell_fireball"): no spell is named spell_fireball (case counts), so )"
         R"(nothing happens; did you mean SPELL_FIREBALL?)"},
        {"TrapSpells", 3, "null",
         R"(TrapSpells("null"): no spell is named null (case counts): the slot stays empty; )"
         R"(did you mean NULL?)"},
        {"Effect", 0, "GREEN_BOLT",
         R"(Effect("GREEN_BOLT"): Effect doesn't send GREEN_BOLT, so nothing shows (the )"
         R"(original sends it from leftover coordinates (OB-055); Orvane sends nothing))"},
        {"Effect", 0, "summon",
         R"(Effect("summon"): Effect doesn't send summon, so nothing shows (it is in the )"
         R"(game's list of effects, but Effect doesn't send it))"},
        {"Effect", 0, "JIGLE",
         R"(Effect("JIGLE"): no effect is named JIGLE, so nothing shows; did you mean JIGGLE?)"},
        {"HasClass", 1, "MIS",
         R"(HasClass("MIS"): no class is named MIS (case counts): HasClass then returns )"
         R"(nothing at all (an original bug); did you mean MISSILE?)"},
        {"HasClass", 1, "MI",
         R"(HasClass("MI"): no class is named MI (case counts): HasClass then returns nothing )"
         R"(at all (an original bug))"},
        {"SetDialog", 1, "YES_NO",
         R"(SetDialog("YES_NO"): no dialog type is named YES_NO (case counts): it counts as )"
         R"(NORMAL; did you mean YESNO?)"},
        {"Enchant", 1, "ENCHANT_HELDD",
         R"(Enchant("ENCHANT_HELDD"): no enchantment is named ENCHANT_HELDD (case counts), so )"
         R"(nothing happens; did you mean ENCHANT_HELD?)"},
        {"HasSubclass", 1, "qwertyuiop",
         R"(HasSubclass("qwertyuiop"): no subclass is named qwertyuiop (case counts): )"
         R"(HasSubclass then returns nothing at all (an original bug))"},
        {"AudioEvent", 0, "NoSuchSoundAtAllHere",
         R"(AudioEvent("NoSuchSoundAtAllHere"): no sound is named NoSuchSoundAtAllHere, so )"
         R"(nothing plays)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(sets, c.builtin, c.position, c.value), std::string(c.message));
    }
}

TEST(CheckStringArgument, ProblemTextsOfTheSourcedAndMapKinds) {
    struct Case {
        ValueKind kind;
        std::string_view builtin;
        uint64_t position;
        std::string_view message;
    };
    // The value is the same in each row, so the kind and the builtin alone decide the wording. The
    // journal message puts the prefix Journal: back, which the names in that set lack.
    const std::vector<Case> cases = {
        {ValueKind::ThingType, "CreateObject", 0,
         R"(CreateObject("Tok"): no thing type is named Tok (case counts), so nothing is made)"},
        {ValueKind::TextKey, "Chat", 1,
         R"(Chat("Tok"): the string table (nox.csf) has no text named Tok: the game shows )"
         R"(MISSING:'Tok' instead)"},
        {ValueKind::JournalEntry, "JournalEdit", 1,
         R"(JournalEdit("Tok"): the string table (nox.csf) has no journal text Journal:Tok: )"
         R"(the entry shows as missing text)"},
        {ValueKind::Portrait, "StoryPic", 1,
         R"(StoryPic("Tok"): no portrait image is named Tok (case counts): the dialog shows )"
         R"(no picture)"},
        {ValueKind::Object, "Object", 0, R"(Object("Tok"): no object on the map is named Tok)"},
        {ValueKind::Waypoint, "Waypoint", 0,
         R"(Waypoint("Tok"): no waypoint on the map is named Tok)"},
        {ValueKind::ObjectGroup, "ObjectGroup", 0,
         R"(ObjectGroup("Tok"): no object group on the map is named Tok)"},
        {ValueKind::WaypointGroup, "WaypointGroup", 0,
         R"(WaypointGroup("Tok"): no waypoint group on the map is named Tok)"},
        {ValueKind::WallGroup, "WallGroup", 0,
         R"(WallGroup("Tok"): no wall group on the map is named Tok)"},
    };
    for (const Case& c : cases) {
        // One far-off name: a set that is not empty and suggests nothing.
        const ValueSets sets = withSet(c.kind, caseExact, {"Zzzzzzzzzzzzzzzz"});
        EXPECT_EQ(check(sets, c.builtin, c.position, "Tok"), std::string(c.message));
    }
    // The empty-name text names the kind's set.
    EXPECT_EQ(check(withSet(ValueKind::JournalEntry, caseFoldAscii, {"Quest"}), "JournalEntry", 1, ""),
              R"(JournalEntry(""): an empty journal entry name matches nothing)");
}

// A name qualifies with an edit distance of at most T, a limit that depends on the value's length,
// or through a shared beginning, which scores T. Names scoring at most one more than the best are
// kept, ordered by score and then by their order in the set.
TEST(SuggestNames, ScoresByDistanceAndPrefixWithinTheBestScorePlusOne) {
    // Four names at the best score: the first three in set order, joined with ", " and " or ".
    EXPECT_EQ(check(withSet(ValueKind::Class, caseExact, {"ab4", "ab1", "ab3", "ab2"}), "HasClass",
                    1, "ab"),
              R"(HasClass("ab"): no class is named ab (case counts): HasClass then returns )"
              R"(nothing at all (an original bug); did you mean ab1, ab2 or ab3?)");

    struct Case {
        std::vector<std::string> names;
        std::string_view value;
        std::vector<std::string> expected;
    };
    // For "abcd", the name "ABCD" scores 0 after folding, "abce" scores 1 and "abef" scores 2.
    // With all three present "abef" is more than one behind the best and drops out; without "ABCD"
    // the best is 1 and it stays.
    const std::vector<Case> cases = {
        // Best 0: score 1 may follow, score 2 never.
        {{"abef", "abce", "ABCD"}, "abcd", {"ABCD", "abce"}},
        // Best 1: score 2 may follow.
        {{"abef", "abce"}, "abcd", {"abce", "abef"}},
        // A 3-byte value that begins a longer name scores T (1).
        {{"MISSILE", "MONSTER"}, "mis", {"MISSILE"}},
        // Two bytes are too few for a prefix suggestion.
        {{"MISSILE"}, "mi", {}},
        // A value that begins with a name of at least three bytes scores T too.
        {{"FIRE", "FI"}, "fireball_long", {"FIRE"}},
        // The same name twice is suggested once.
        {{"foo", "foo", "fob"}, "fo", {"fob", "foo"}},
        // Lengths further apart than T are not compared.
        {{"abcdefgh"}, "abcd", {"abcdefgh"}},  // prefix, T = 2
        {{"xbcdefgh"}, "abcd", {}},
    };
    for (const Case& c : cases) {
        // The constructor takes the whole list at once, so the entries are gathered in a lambda
        // that is called on the spot.
        ValueSet set(ValueKind::Class, caseExact, [&] {
            std::vector<ValueEntry> entries;
            for (const std::string& name : c.names) entries.push_back({name, ""});
            return entries;
        }());
        EXPECT_EQ(set.suggestNames(c.value, 3), c.expected) << c.value;
    }
    const ValueSet set(ValueKind::Class, caseExact, {{"abc", ""}, {"abd", ""}});
    // A limit of 0 gives an empty list. With a limit of 1, "abc" and "abd" tie at one substitution
    // and the order of the set picks "abc".
    EXPECT_EQ(set.suggestNames("abx", 0), std::vector<std::string>{});
    EXPECT_EQ(set.suggestNames("abx", 1), std::vector<std::string>{"abc"});
}

} // namespace
