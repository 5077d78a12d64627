// Generated language chains, original against converted in the test interpreter: every player
// hears in their language what the original says, with ownTexts on and off. The chains mix the
// three tests or leave one out, give the same code or text calls of other counts per branch, and
// use empty wordings, a routine whose row fixes a value, one that takes no text, one with a
// speaker's name beside its text, literals with braces of their own beside joined values, texts
// stored in locals that statements after the chain print or join, and (in programs of their own)
// a title given alike in every branch beside a text that differs: a literal, a text joined of
// literals and values, a local the chain stores into, or a local an earlier chain made a text id;
// stored texts copied into the branches beside a title an earlier chain made a text id; and, in a
// loop, a chain that reads a stored text standing before the chain that stores it; and (in
// programs of their own) a stored text read beside a text that only what comes after the storing
// chain decides: a joined text in a later chain that may merge or stay, a local that later
// statements (no chain) set to texts that differ, or one a later chain stores that may stay.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "tests/tools/vardun_conv/convert/language_fixture.h"

namespace {

using namespace vd::test;

enum Feature {
    kPlain,
    kEmpty,
    kMissingTest,
    kFixedRow,
    kNonText,
    kBraces,
    kStored,
    kAlike,
    kJoinedTitle,
    kCopiedBesideId,
    kReadBeforeStored,
    kLaterDecides,
    kFeatures
};
const char* const kFeatureNames[kFeatures] = {"plain",          "empty wording",      "missing test",
                                              "fixed-value row", "non-text parameter", "literal braces",
                                              "stored texts",   "alike title",        "joined alike title",
                                              "copied beside id", "read before stored", "later decides"};

struct Program {
    std::string body;
    bool has[kFeatures] = {};
};

struct Generator {
    std::mt19937 random;
    Program program;
    bool alike = false; // the statements include alike titles
    bool ordered = false; // programs of chains that an earlier or a later chain decides
    bool later = false;   // programs of a stored text read beside a text that what follows decides

    Generator(uint32_t seed, bool alike, bool ordered = false, bool later = false)
        : random(seed), alike(alike), ordered(ordered), later(later) {}
    int pick(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    // A literal of language (k, r, e) for the statement's slot.
    std::string text(char language, int slot, bool joined) {
        if (chance(12)) {
            program.has[kEmpty] = true;
            return "\"\"";
        }
        std::string words = std::string(1, language) + std::to_string(slot);
        if (joined && chance(30)) {
            program.has[kBraces] = true;
            words += chance(50) ? "{1}=" : "{x}";
        }
        return "\"" + words + "\"";
    }
    // The branches (Korean, Russian, English) under every test (tests 0), the Russian test alone
    // (1, so Korean runs the English branch) or the Korean test alone (2).
    static std::string languageChain(const std::string (&bodies)[3], int tests) {
        if (tests == 0) return vd::test::chain(bodies[0], bodies[1], bodies[2]);
        if (tests == 1) return "    if (CheckGameRusLanguage()) {" + bodies[1] + " } else {" + bodies[2] + " }\n";
        return "    if (CheckGameKorLanguage()) {" + bodies[0] + " } else {" + bodies[2] + " }\n";
    }
    // One statement of kind kind, its texts in language.
    std::string statement(int kind, char language, int slot, const std::string& speaker) {
        switch (kind) {
        case 0: return "PrintAll(" + text(language, slot, false) + ");";
        case 1: return "PrintTo(3, " + text(language, slot, false) + ");";
        case 2: return "StoryLine(" + text(language, slot, false) + ", " + text(language, slot + 50, false) + ");";
        case 3: return "Journal(1, " + text(language, slot, false) + ");";
        case 4: return "Sign(1, " + text(language, slot, false) + ");";
        case 5: program.has[kFixedRow] = true; return "SayAll(" + text(language, slot, false) + ");";
        case 6: program.has[kNonText] = true; return "PlayFx(" + text(language, slot, false) + ");";
        case 7: program.has[kNonText] = true; return "Say(\"" + speaker + "\", " + text(language, slot, false) + ");";
        case 9: program.has[kAlike] = true; return "StoryLine(\"same\", " + text(language, slot, false) + ");";
        case 10:
            program.has[kAlike] = true;
            return "t = " + text(language, slot, false) + "; StoryLine(t, " + text(language, slot + 50, false) + ");";
        case 11:
            program.has[kAlike] = program.has[kJoinedTitle] = true;
            return "StoryLine(\"Gold: \" + IntToString(n), " + text(language, slot, false) + ");";
        case 12:
            program.has[kAlike] = program.has[kJoinedTitle] = true;
            return "StoryLine(\"a\" + \"b\", " + text(language, slot, false) + ");";
        case 13:
            program.has[kAlike] = program.has[kJoinedTitle] = true;
            return "StoryLine(\"Hi \" + g, " + text(language, slot, false) + ");";
        default: return "PrintAll(" + text(language, slot, true) + " + IntToString(n));";
        }
    }
    Program make() {
        const int tests = pick(100) < 60 ? 0 : 1 + pick(2); // 0 both, 1 Russian only, 2 Korean only
        program.has[kMissingTest] = tests != 0;
        if (later)
            return laterDecides(tests);
        if (ordered) {
            const int shape = pick(3);
            if (shape == 1)
                return copiedBesideId(tests);
            if (shape == 2)
                return readBeforeStored(tests);
        }
        if (chance(alike ? 40 : 15))
            return stored(tests);
        const bool sameCode = chance(50);
        const char languages[3] = {'k', 'r', 'e'};
        std::vector<int> kinds(static_cast<size_t>(1 + pick(3)));
        const int kindCount = ordered ? 14 : alike ? 11 : 9;
        for (int& kind : kinds)
            kind = pick(kindCount);
        std::string bodies[3];
        for (int l = 0; l < 3; ++l) {
            if (!sameCode) {
                kinds.assign(static_cast<size_t>(pick(4)), 0);
                for (int& kind : kinds)
                    kind = pick(kindCount);
            }
            const std::string speaker = chance(50) ? "guard" : std::string(1, languages[l]) + "-guard";
            for (size_t k = 0; k < kinds.size(); ++k)
                bodies[l] += " " + statement(kinds[k], languages[l], static_cast<int>(k), speaker);
        }
        const std::string chain = languageChain(bodies, tests);
        program.body = std::string(alike ? "    int n = 7; string t;\n" : "    int n = 7;\n") + chain +
                       "    PrintAll(\"after\");\n";
        if (ordered)
            program.body = "    g = \"Bob\";\n" + program.body;
        return finished();
    }
    // A first chain stores a title that later calls read (a text id once it merges); a second
    // chain stores texts that a statement after it joins or passes beside that title.
    Program copiedBesideId(int tests) {
        program.has[kStored] = program.has[kCopiedBesideId] = true;
        const char languages[3] = {'k', 'r', 'e'};
        std::string titles[3];
        std::string stores[3];
        const bool two = chance(60);
        for (int l = 0; l < 3; ++l) {
            titles[l] = " t = " + text(languages[l], 0, false) + ";";
            stores[l] = " a = " + text(languages[l], 1, false) + ";";
            if (two)
                stores[l] += " b = " + text(languages[l], 2, false) + ";";
        }
        const std::string joined = two ? "a + b" : chance(50) ? "a + \"!\"" : "a";
        std::string read;
        switch (pick(4)) {
        case 0: read = "    StoryLine(" + joined + ", t);\n"; break;
        case 1: read = "    StoryLine(t, " + joined + ");\n"; break;
        case 2: read = "    StoryLine(" + joined + ", \"lit\");\n"; break;
        default: read = "    PrintTo(1, " + joined + "); StoryLine(t, t);\n"; break;
        }
        program.body = "    int n = 7; string a; string b; string t;\n" + languageChain(titles, tests) +
                       (chance(70) ? "    PrintAll(t);\n" : "") + languageChain(stores, pick(3)) + read +
                       "    PrintAll(\"end\");\n";
        return finished();
    }
    // In a loop, a chain that reads a stored text (from the second round on) stands before the
    // chain that stores it; the storing chain may be one that can't merge.
    Program readBeforeStored(int tests) {
        program.has[kStored] = program.has[kReadBeforeStored] = true;
        const char languages[3] = {'k', 'r', 'e'};
        std::string readers[3];
        std::string stores[3];
        const int reader = pick(4);
        const bool wait = chance(70);
        for (int l = 0; l < 3; ++l) {
            switch (reader) {
            case 0: readers[l] = " StoryLine(s, " + text(languages[l], 0, false) + ");"; break;
            case 1: readers[l] = " StoryLine(" + text(languages[l], 0, false) + ", s);"; break;
            case 2: readers[l] = " PrintTo(1, s); PrintAll(" + text(languages[l], 0, false) + ");"; break;
            default: readers[l] = " StoryLine(s, \"{k}\" + IntToString(n)); PrintAll(" + text(languages[l], 0, false) + ");"; break;
            }
            if (wait)
                readers[l] += " Wait(1);";
            stores[l] = " s = " + text(languages[l], 1, false) + ";";
        }
        // Other reads of the stored text after the storing chain: one the merge takes, or one
        // it refuses (so the stored text stays the map's own).
        const int after = pick(3);
        const std::string read = after == 0 ? "    PrintAll(s);\n" : after == 1 ? "    PrintTo(2, s);\n" : "    Print(s);\n";
        program.body = "    int n = 7; string s; int i;\n    i = 0;\n    while (i < 2) {\n    i = i + 1;\n"
                       "    if (i > 1) {\n" +
                       languageChain(readers, tests) + "    }\n" + languageChain(stores, pick(3)) + read + "    }\n" +
                       "    PrintAll(\"end\");\n";
        return finished();
    }
    // A chain stores a; a text call after it reads a beside a text that only what follows the
    // chain decides: a joined text in a later chain (which stays when one of its branches gives
    // a text where a routine takes none), a local b that later statements, no chain, set to
    // texts that differ, or b stored by a later chain that may stay in the same way.
    Program laterDecides(int tests) {
        program.has[kStored] = program.has[kLaterDecides] = true;
        const char languages[3] = {'k', 'r', 'e'};
        std::string stores[3];
        for (int l = 0; l < 3; ++l)
            stores[l] = " a = " + text(languages[l], 0, false) + ";";
        const bool titleFirst = chance(50);
        auto beside = [&](const std::string& other) {
            return titleFirst ? "StoryLine(a, " + other + ");" : "StoryLine(" + other + ", a);";
        };
        // A statement that keeps a chain from merging, in some of the programs.
        const bool blocked = chance(50);
        auto blocker = [&](int l) {
            return blocked ? " PlayFx(" + text(languages[l], 9, false) + ");" : std::string();
        };
        std::string rest;
        switch (pick(3)) {
        case 0: {
            std::string reads[3];
            for (int l = 0; l < 3; ++l)
                reads[l] = " " + beside("\"" + std::string(1, languages[l]) + "1: \" + IntToString(n)") + blocker(l);
            rest = languageChain(reads, pick(3));
            break;
        }
        case 1: {
            rest = "    b = " + text('x', 1, false) + ";\n    if (n > " + std::to_string(pick(10)) + ") { b = " +
                   text('y', 1, false) + "; }\n";
            if (chance(50))
                rest += "    PrintAll(b);\n";
            rest += "    " + beside("b") + "\n";
            break;
        }
        default: {
            std::string more[3];
            for (int l = 0; l < 3; ++l)
                more[l] = " b = " + text(languages[l], 1, false) + ";" + blocker(l);
            rest = languageChain(more, pick(3)) + "    " + beside("b") + "\n";
            break;
        }
        }
        program.body = "    int n = 7; string a; string b;\n" + languageChain(stores, tests) +
                       (chance(40) ? "    PrintAll(a);\n" : "") + rest + "    PrintAll(\"end\");\n";
        return finished();
    }
    // Each branch stores its texts in one or two locals; after the chain a text call reads them,
    // alone or joined, and a second chain may follow.
    Program stored(int tests) {
        program.has[kStored] = true;
        const bool two = chance(50);
        const char languages[3] = {'k', 'r', 'e'};
        std::string bodies[3];
        for (int l = 0; l < 3; ++l) {
            bodies[l] = " a = " + text(languages[l], 0, false) + ";";
            if (two)
                bodies[l] += " b = " + text(languages[l], 1, false) + ";";
        }
        const std::string chain = languageChain(bodies, tests);
        std::string read;
        switch (pick(3)) {
        case 0: read = two ? "    PrintTo(1, a); SayAll(b);\n" : "    PrintTo(1, a);\n"; break;
        case 1: read = two ? "    PrintAll(a + b);\n" : "    PrintAll(a + \"!\");\n"; break;
        default: read = "    Say(a, \"x\");\n"; break;
        }
        program.body = "    int n = 7; string a; string b;\n" + chain + read + "    PrintAll(\"after\");\n" +
                       (chance(50) ? vd::test::chain(" PrintAll(\"k9\");", " PrintAll(\"r9\");", " PrintAll(\"e9\");") : "");
        // A later chain gives the stored text id alike, as a title beside a text of its own (the
        // English one never empty, so that the branches differ).
        if (alike) {
            program.has[kAlike] = true;
            program.body += vd::test::chain(" StoryLine(a, " + text('k', 2, false) + ");",
                                            " StoryLine(a, " + text('r', 2, false) + ");", " StoryLine(a, \"e2\");");
        }
        return finished();
    }
    Program finished() {
        bool any = false;
        for (int f = 1; f < kFeatures; ++f)
            any = any || program.has[f];
        program.has[kPlain] = !any;
        return program;
    }
};

std::string lines(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& line : list)
        text += "  " + line + "\n";
    return text;
}

struct Counts {
    uint64_t runs[kFeatures] = {};
    uint64_t wrong[kFeatures] = {};
    uint64_t merged = 0;
    uint64_t stored = 0;
    uint64_t programs = 0;
};

TEST(LanguageProperty, EveryPlayerHearsWhatTheOriginalSaysInTheirLanguage) {
    const vd::Rules rules = languageRules();
    Counts counts;
    std::string first;
    // The first programs as they always were; those after them with alike titles too, then
    // programs whose chains an earlier or a later chain decides. VD_LANGUAGE_PROPERTY_SEEDS asks
    // for another number of programs, shared out alike.
    const uint32_t total = propertySeeds("VD_LANGUAGE_PROPERTY_SEEDS", 5000);
    const uint32_t programs = total * 3 / 5;
    const uint32_t alikePrograms = total / 5;
    // Then as many again as a fifth of them whose stored text's neighbour what follows decides.
    const uint32_t laterPrograms = total / 5;
    // VD_LANGUAGE_PROPERTY_LOG names a file that gets one line per program and ownTexts, for
    // comparing the programs of two trees.
    FILE* log = std::getenv("VD_LANGUAGE_PROPERTY_LOG") ? std::fopen(std::getenv("VD_LANGUAGE_PROPERTY_LOG"), "w") : nullptr;
    for (uint32_t seed = 1; seed <= total + laterPrograms; ++seed) {
        const bool later = seed > total;
        const bool ordered = seed > programs + alikePrograms && !later;
        Generator generator(seed, seed > programs, ordered, later);
        const Program program = generator.make();
        const nox::script::ScriptFile script = compileSource(kLanguageRoutines + (ordered ? "string g;\n" : "") +
                                                             "void MapInitialize() {\n" + program.body + "}\n");
        ++counts.programs;
        for (bool ownTexts : {true, false}) {
            vd::MapContext context;
            context.textIdBase = 30000;
            context.ownTexts = ownTexts;
            vd::ScriptConversion conversion;
            vd::applyConverter(rules, conversion, script, context, 1);
            counts.merged += conversion.tally.languageMerged;
            counts.stored += conversion.tally.languageStored;
            std::string wrongLanguages;
            for (int language = 0; language < 3; ++language) {
                const std::vector<std::string> heard = sayConverted(conversion, rules, "MapInitialize", language);
                const std::vector<std::string> said = sayOriginal(script, rules, "MapInitialize", language);
                const bool same = heard == said;
                if (!same)
                    wrongLanguages += std::to_string(language);
                for (int f = 0; f < kFeatures; ++f)
                    if (program.has[f]) {
                        ++counts.runs[f];
                        counts.wrong[f] += same ? 0 : 1;
                    }
                if (!same && first.empty())
                    first = "seed " + std::to_string(seed) + ", ownTexts " + std::to_string(ownTexts) + ", language " +
                            std::to_string(language) + ":\n" + program.body + "said:\n" + lines(said) +
                            "heard:\n" + lines(heard) +
                            listing(conversion.script, "MapInitialize") + notes(conversion.tally.languageFallbacks);
            }
            if (log) {
                std::string features;
                for (int f = 0; f < kFeatures; ++f)
                    if (program.has[f])
                        features += std::string(features.empty() ? "" : ",") + kFeatureNames[f];
                std::string reasons;
                for (const vd::Note& note : conversion.tally.languageFallbacks)
                    reasons += " [" + note.what + "]";
                std::fprintf(log, "seed %u own %d merged %llu left %llu wrong %s features %s reasons%s\n", seed,
                             ownTexts ? 1 : 0, static_cast<unsigned long long>(conversion.tally.languageMerged),
                             static_cast<unsigned long long>(conversion.tally.languageFallback),
                             wrongLanguages.empty() ? "-" : wrongLanguages.c_str(), features.c_str(), reasons.c_str());
            }
        }
    }
    if (log)
        std::fclose(log);
    // The counts, for comparing trees: runs heard wrong of the runs with each feature.
    std::printf("language property: %llu programs, %llu chains merged (%llu of stored texts)\n",
                static_cast<unsigned long long>(counts.programs), static_cast<unsigned long long>(counts.merged),
                static_cast<unsigned long long>(counts.stored));
    for (int f = 0; f < kFeatures; ++f)
        std::printf("  %-20s %6llu wrong of %6llu runs\n", kFeatureNames[f],
                    static_cast<unsigned long long>(counts.wrong[f]), static_cast<unsigned long long>(counts.runs[f]));
    for (int f = 0; f < kFeatures; ++f)
        EXPECT_EQ(counts.wrong[f], 0u) << kFeatureNames[f];
    EXPECT_TRUE(first.empty()) << first;
    // The generator reaches merges, not only chains left as they are, stored texts among them.
    EXPECT_GT(counts.merged, counts.programs);
    EXPECT_GT(counts.stored, 0u);
}

} // namespace
