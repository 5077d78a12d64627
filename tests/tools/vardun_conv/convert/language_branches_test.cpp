/*
 * Checks how chains of language tests in a map script, with one branch per language, are merged
 * into engine text calls that take a text id. The tests compile or assemble a small script, run
 * the converter and read its tally: chains merged, chains left with their reasons, and the text
 * records made. Many then run the original and the converted script once per language and compare
 * what the player is told. That comparison holds for merged chains and for chains left alone, so a
 * shape may stay unconverted but may not change its wording.
 */
#include <gtest/gtest.h>

#include "formats/script/opcodes.h"
#include "tests/support/assembler.h"
#include "tools/vardun_conv/convert/round_trip.h"
#include "tests/tools/vardun_conv/convert/language_fixture.h"

namespace {

using namespace vd::test;

// Keeps the original script beside its conversion, because the comparisons per language run both.
struct Converted {
    nox::script::ScriptFile script;
    vd::ScriptConversion conversion;
};

Converted convertWith(const std::string& body, const vd::Rules& rules = languageRules(), bool ownTexts = true,
                const std::string& globals = "") {
    // The language routines go first and the globals next, so that the body can use both.
    // Everything under test sits in MapInitialize, the function that the listings and notes below
    // are read for.
    Converted run;
    run.script = compileSource(kLanguageRoutines + globals + "void MapInitialize() {\n" + body + "}\n");
    vd::MapContext context;
    // Ids are handed out from the number after the base, so the first text of a converted script
    // is 30001.
    context.textIdBase = 30000;
    context.ownTexts = ownTexts;
    vd::applyConverter(rules, run.conversion, run.script, context, 1);
    return run;
}

TEST(LanguagePass, AMergedChainIsTheEngineCallWithItsTextId) {
    const Converted run = convertWith(chain("PrintAll(\"ko\");", "PrintAll(\"ru\");", "PrintAll(\"en\");"));
    // The expected code is compiled from source and compared as a listing of one function. That is
    // why the expected script can do without the language routines, whose presence would not show
    // in MapInitialize.
    EXPECT_EQ(listing(run.conversion.script, "MapInitialize"),
              listing(compileSource("void MapInitialize() { LuauCall(\"VdPrintAll\", 30001, 0, 0, 0); }"),
                      "MapInitialize"));
    ASSERT_EQ(run.conversion.tally.languageTexts.size(), 1u);
    // The texts stand in the record as Korean, Russian, English, the order in which chain takes
    // its branches.
    EXPECT_EQ(run.conversion.tally.languageTexts[0], (vd::TextRecord{30001, "ko", "ru", "en", "", 0, false}));
    EXPECT_EQ(run.conversion.tally.languageMerged, 1u);
}

// Every chain, converted, says in each language what the original says, in the same order.
TEST(LanguagePass, ConvertedChainsSayWhatTheOriginalSaysInEveryLanguage) {
    struct Case {
        const char* name;
        std::string globals;
        std::string body;
        // Decides what becomes of a call that some languages make and others don't. With true it
        // is turned into a text of its own and counted in own; with false it is kept per language
        // and counted in partial. The two Journal cases below show both.
        bool ownTexts;
        // The counts expected in the tally: chains merged through a stored text, chains merged
        // with calls kept per language, and calls made into own texts.
        uint64_t stored;
        uint64_t partial;
        uint64_t own = 0;
    };
    // With n = 7 and m = 9 the Korean text of the joined case reads "k 7982!" and the English one
    // "2 e 798". The values differ in place as well as in wording, so one shared order of values
    // would garble one of them.
    const std::string joined = "    int n = 7; int m = 9;\n";
    // Every shape here must merge. Three kinds are covered: branches with the same code and other
    // literals, branches with other numbers of text calls, and branches that store texts in
    // variables which are read later. In the stored cases the variable ends up holding a text id,
    // so the calls that read it have to change along with the chain. The case with n and m joins
    // four values, within the limit of six that the test of chains left behind goes past.
    const Case cases[] = {
        {"same code, two texts", "",
         chain("PrintTo(3, \"k1\"); StoryLine(\"k2\", \"k3\");", "PrintTo(3, \"r1\"); StoryLine(\"r2\", \"r3\");",
               "PrintTo(3, \"e1\"); StoryLine(\"e2\", \"e3\");"),
         true, 0, 0},
        {"joined values, four of them", "",
         joined + chain("PrintAll(\"k \" + IntToString(n) + IntToString(m) + IntToString(n + 1) + IntToString(2) + \"!\");",
                        "PrintAll(\"r \" + IntToString(n) + IntToString(m) + IntToString(n + 1) + IntToString(2));",
                        "PrintAll(IntToString(2) + \" e \" + IntToString(n) + IntToString(m) + IntToString(n + 1));"),
         true, 0, 0},
        {"text calls of other counts", "",
         chain("PrintAll(\"A k\"); PrintAll(\"B k\");", "PrintAll(\"A r\");",
               "PrintAll(\"A e\"); PrintAll(\"B e\"); PrintTo(2, \"C e\");"),
         true, 0, 0},
        {"Russian and English only", "",
         "    if (CheckGameRusLanguage()) { PrintAll(\"ru\"); } else { PrintAll(\"en\"); }\n", true, 0, 0},
        {"a stored text read after the chain", "",
         "    string s;\n" + chain("s = \"ko\";", "s = \"ru\";", "s = \"en\";") + "    PrintTo(1, s);\n", true, 1, 0},
        {"stored texts joined after the chain", "",
         "    string a; string b;\n" + chain("a = \"k1\"; b = \"k2\";", "a = \"r1\"; b = \"r2\";", "a = \"e1\"; b = \"e2\";") +
             "    PrintAll(a + b);\n    PrintAll(\"end\");\n",
         true, 1, 0},
        {"an overlay call of one language, kept per language", "",
         chain("Journal(1, \"jk\"); PrintAll(\"k\");", "PrintAll(\"r\");", "PrintAll(\"e\");"), false, 0, 1},
        {"an overlay call of one language as an own text", "",
         chain("Journal(1, \"jk\"); Journal(1, \"jk2\"); PrintAll(\"k\");", "PrintAll(\"r\");", "PrintAll(\"e\");"),
         true, 0, 0, 1},
        {"two chains in a row", "",
         chain("PrintAll(\"k1\");", "PrintAll(\"r1\");", "PrintAll(\"e1\");") +
             chain("PrintAll(\"k2\");", "PrintAll(\"r2\");", "PrintAll(\"e2\");"),
         true, 0, 0},
        // A text id stored by one chain and given alike at a text parameter in the next: the
        // variable stays as it is (it holds the id), the literal that differs becomes a text id.
        {"a stored text id alike beside a text that differs", "",
         "    string t;\n" + chain("t = \"kt\";", "t = \"rt\";", "t = \"et\";") +
             chain("StoryLine(t, \"kb\");", "StoryLine(t, \"rb\");", "StoryLine(t, \"eb\");"),
         true, 1, 0},
        {"a text stored in the chain and given alike beside a text that differs", "",
         "    string s;\n" +
             chain("s = \"ks\"; StoryLine(s, \"kb\");", "s = \"rs\"; StoryLine(s, \"rb\");",
                   "s = \"es\"; StoryLine(s, \"eb\");"),
         true, 1, 0},
    };
    const vd::Rules rules = languageRules();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted run = convertWith(c.body, rules, c.ownTexts, c.globals);
        const vd::ConversionTally& tally = run.conversion.tally;
        // Checked first, with the reasons printed, as a chain that was left explains the other
        // counts that then fail.
        EXPECT_EQ(tally.languageFallback, 0u) << notes(tally.languageFallbacks);
        // At least one and not exactly one, because some cases hold two chains.
        EXPECT_GE(tally.languageMerged, 1u);
        EXPECT_EQ(tally.languageStored, c.stored);
        EXPECT_EQ(tally.languagePartial, c.partial) << notes(tally.languagePartials);
        EXPECT_EQ(tally.languageOwn, c.own);
        const std::string converted = listing(run.conversion.script, "MapInitialize");
        // No language test may remain in the function, even where a call was kept per language:
        // the choice of language has moved out of the map's code.
        EXPECT_EQ(converted.find("CheckGame"), std::string::npos) << converted;
        // The converted script decompiles and compiles back to the same bytes.
        const vd::RoundTrip trip = vd::roundTripCheck(run.script, run.conversion.script, {});
        EXPECT_TRUE(trip.checks.recompileIdentical) << trip.source;
        EXPECT_TRUE(trip.checks.checkClean);
        for (int language = 0; language < 3; ++language) {
            SCOPED_TRACE(language);
            const std::vector<std::string> before = sayOriginal(run.script, rules, "MapInitialize", language);
            // An empty result would equal another empty result, so the comparison below counts
            // only if the original says something.
            EXPECT_FALSE(before.empty());
            // Compared as an ordered list, so a text that is missing, doubled or moved fails just
            // as a wrong wording does.
            EXPECT_EQ(sayConverted(run.conversion, rules, "MapInitialize", language), before) << converted;
        }
    }
}

// Korean, Russian and English players each hear in MapInitialize what the original says to them.
void expectEveryLanguageHearsTheOriginal(const Converted& run, const vd::Rules& rules) {
    // Nothing is assumed about merging, so the check also fits chains that were left. The listing
    // is printed on a mismatch to show the code that gave the wrong text.
    for (int language = 0; language < 3; ++language) {
        SCOPED_TRACE(language);
        EXPECT_EQ(sayConverted(run.conversion, rules, "MapInitialize", language),
                  sayOriginal(run.script, rules, "MapInitialize", language))
            << listing(run.conversion.script, "MapInitialize");
    }
}

} // namespace

namespace {

// Pins the exact reason for each shape that can't be merged. The converter tries more than one way
// to merge a chain, and a reason is the list of what stopped it, joined by "; ". Where two ways
// fail for the same cause, the same words appear twice, as in the cases with braces.
TEST(LanguagePass, ChainsLeftWithTheirReasons) {
    const std::string n = "    int n = 4;\n";
    // Builds "k" followed by IntToString(n + 0) up to IntToString(n + 6), seven values where a
    // joined text may have six. The English branch below adds one more literal, so the branches
    // differ in length too and the chain can't merge as the same code either.
    std::string seven = "\"k\"";
    for (int v = 0; v < 7; ++v)
        seven += " + IntToString(n + " + std::to_string(v) + ")";
    // Small differences matter here. Wait(3) against Wait(5) is enough to make the code differ,
    // and since Wait is no text call the branches can't be merged as text calls alone either. The
    // branches that store b before a are refused although they set the same two variables, because
    // stores are matched in their order. The store of a before the chain is refused because the
    // variable would then hold plain text on one path and a text id on another.
    const struct {
        std::string body;
        std::string reason;
    } cases[] = {
        {"    if (CheckGameKorLanguage()) { PrintAll(\"a\"); } else if (CheckGameKorLanguage()) { PrintAll(\"b\"); } "
         "else { PrintAll(\"c\"); }\n",
         "a language twice"},
        {chain("Wait(5); PrintAll(\"k\");", "Wait(5); PrintAll(\"r\");", "Wait(3); PrintAll(\"e\");"),
         "the branches' code differs; not text calls alone (Wait)"},
        {chain("ObjectOn(1); PrintAll(\"k\");", "ObjectOn(2); PrintAll(\"r\");", "ObjectOn(1); PrintAll(\"e\");"),
         "the branches' code differs; not text calls alone (ObjectOn)"},
        {n + chain("PrintAll(" + seven + ");", "PrintAll(" + seven + ");", "PrintAll(" + seven + " + \"e\");"),
         "branches of different lengths; a joined text of more than 6 values"},
        {n + chain("Sign(1, \"k\" + IntToString(n));", "Sign(1, \"r\" + IntToString(n));",
                   "Sign(1, \"e\" + IntToString(n));"),
         "a joined text with values given to Sign; a joined text with values given to Sign"},
        {n + chain("PrintAll(\"{k}\" + IntToString(n));", "PrintAll(\"r\" + IntToString(n));",
                   "PrintAll(\"e\" + IntToString(n));"),
         "a joined text with a brace of its own; a joined text with a brace of its own"},
        {chain("PrintAll(\"k\" + Name());", "PrintAll(\"r\" + Name());", "PrintAll(\"e\" + Name());"),
         "a joined text's part Name isn't a literal or a plain value; a joined text's part Name isn't a literal or a "
         "plain value"},
        {n + chain("PrintAll(\"k\" + IntToString(n / 2));", "PrintAll(\"r\" + IntToString(n / 2));",
                   "PrintAll(\"e\" + IntToString(n / 2));"),
         "a joined text's value has an effect; a joined text's value has an effect"},
        {"    string a; string b;\n" + chain("a = \"k\"; b = \"k2\";", "a = \"r\"; b = \"r2\";", "a = \"e\"; a = \"e2\";") +
             "    PrintAll(a + b);\n",
         "the branches' code differs; not text calls alone (StoreString); a variable stored twice"},
        {"    string a; string b;\n" + chain("b = \"k2\"; a = \"k\";", "a = \"r\"; b = \"r2\";", "a = \"e\"; b = \"e2\";") +
             "    PrintAll(a + b);\n",
         "the branches' code differs; not text calls alone (StoreString); the branches store other variables"},
        {"    string a; string b;\n    a = \"x\";\n" +
             chain("a = \"k\"; b = \"k2\";", "a = \"r\"; b = \"r2\";", "a = \"e\"; b = \"e2\";") +
             "    PrintAll(a + b);\n",
         "a stored text's variable (v0) is set outside the language test; not text calls alone (StoreString); a stored "
         "text's variable set or used elsewhere in the function"},
        {chain("Print(\"k\");", "Print(\"r\");", "Print(\"e\");"),
         "a text given to CallBuiltin, which the table doesn't replace; not text calls alone (Print)"},
        {"    string s;\n" + chain("s = \"k\"; PrintAll(\"k\");", "s = \"r\"; PrintAll(\"r\");", "s = \"e\"; PrintAll(\"e\");") +
             "    Print(s);\n",
         "a stored text's variable (v0) is read otherwise (CallBuiltin); not text calls alone (StoreString)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Converted run = convertWith(c.body);
        EXPECT_EQ(run.conversion.tally.languageMerged, 0u);
        // The full text of the notes is compared, so a further fallback or a changed order of
        // reasons fails too. Each note is printed as the function, a colon, the reason and a line
        // break.
        EXPECT_EQ(notes(run.conversion.tally.languageFallbacks), "MapInitialize: " + c.reason + "\n");
        // A chain that is given up leaves no record behind, even if some of its texts could have
        // been converted before the obstacle was met.
        EXPECT_TRUE(run.conversion.tally.languageTexts.empty());
        // A chain left is the map's code as it was.
        EXPECT_NE(listing(run.conversion.script, "MapInitialize").find("CheckGame"), std::string::npos);
    }
}

// Wait(3) in the English branch against Wait(5) in the others is the difference that keeps this
// chain from merging in the test above. A rules row that names the function, the routine, the
// parameter and both values turns the 3 into 5 first; the branches then differ in their texts
// alone and merge.
TEST(LanguagePass, BranchArgRowsMakeTheEnglishValueTheOthers) {
    const std::string body = chain("Wait(5); PrintAll(\"k\");", "Wait(5); PrintAll(\"r\");", "Wait(3); PrintAll(\"e\");");
    const std::string expected = "void MapInitialize() { Wait(5); LuauCall(\"VdPrintAll\", 30001, 0, 0, 0); }";
    struct Case {
        std::string map;
        int32_t english;
        bool fixed;
    };
    // "*" fits any map, and "vardun01" fits the map name "Vardun01", so letter case is ignored. A
    // row that expects 4 finds no such value, as the branch gives 3, and changes nothing. A row
    // for "Other" isn't applied, though its value would fit.
    for (const Case& c : {Case{"*", 3, true}, Case{"vardun01", 3, true}, Case{"*", 4, false}, Case{"Other", 3, false}}) {
        SCOPED_TRACE(c.map + " " + std::to_string(c.english));
        vd::Rules rules = languageRules();
        vd::SiteRule row;
        row.map = c.map;
        row.function = "MapInitialize";
        row.kind = vd::SiteKind::BranchArg;
        row.routine = "Wait";
        // The index of the parameter, counted from 0: the first argument of Wait.
        row.number = 0;
        row.englishValue = c.english;
        row.otherValue = 5;
        // Replaces the fixture's site rows with this one, so the rewrites and warnings checked
        // below can come from no other row.
        rules.sites = {row};
        // Built by hand because convertWith leaves the map name unset, and the row is matched
        // against that name.
        Converted run;
        run.script = compileSource(kLanguageRoutines + "void MapInitialize() {\n" + body + "}\n");
        vd::MapContext context;
        context.textIdBase = 30000;
        context.mapName = "Vardun01";
        vd::applyConverter(rules, run.conversion, run.script, context, 1);
        const vd::ConversionTally& tally = run.conversion.tally;
        const std::string warning =
            "MapInitialize: a rules/sites.tsv rewrite found nothing to rewrite (no such function, unreachable, or no site)\n";
        // A fixed chain must show up in three places: the merged code, the count of rewritten
        // sites, and a note telling which value was replaced. The note matters because the English
        // game now behaves differently from the original, waiting 5 instead of 3.
        if (c.fixed) {
            EXPECT_EQ(tally.languageMerged, 1u);
            EXPECT_EQ(listing(run.conversion.script, "MapInitialize"),
                      listing(compileSource(kLanguageRoutines + expected), "MapInitialize"));
            EXPECT_EQ(notes(tally.siteRewrites), "MapInitialize: branchArg Wait: 1 sites\n");
            EXPECT_EQ(notes(tally.slipsFixed), "MapInitialize: the English branch's Wait gave 3 (parameter 0) where "
                                               "every other language gives 5: made 5 (1 sites; rules/sites.tsv)\n");
            EXPECT_EQ(notes(tally.warnings).find(warning), std::string::npos);
        } else {
            EXPECT_EQ(tally.languageMerged, 0u);
            EXPECT_TRUE(tally.siteRewrites.empty());
            // A row of another map is no concern of this one; a row that found nothing warns.
            EXPECT_EQ(notes(tally.warnings).find(warning) != std::string::npos, c.map == "*");
        }
    }
}

} // namespace

namespace {

// Written in assembler because the jump goes into the middle of a branch, which structured source
// can't say. Merging would remove the code at that label and leave the jump without a target. A
// jump to the first test is harmless, as it runs the chain from its start and can be led to the
// merged call.
TEST(LanguagePass, AJumpIntoAChainLeavesItAndItsInnerTestIsNotTriedAgain) {
    // The loop at the end jumps into the Korean branch; one to the first test would be fine.
    const std::string head = "func GLOBAL\n    Return\nfunc GLOBAL\n    Return\n"
                             "func CheckGameKorLanguage result=1\n    PushInt 0\n    Return\n"
                             "func CheckGameRusLanguage result=1\n    PushInt 0\n    Return\n"
                             "func PrintAll args=1 symbols=1\n    Return\n"
                             "func MapInitialize\n"
                             "start:\n    CallScript CheckGameKorLanguage\n    JumpIfNot ru\n"
                             "    PushString \"a\"\n    CallScript PrintAll\nmiddle:\n    PushString \"b\"\n"
                             "    CallScript PrintAll\n    Jump done\n"
                             "ru:\n    CallScript CheckGameRusLanguage\n    JumpIfNot en\n"
                             "    PushString \"c\"\n    CallScript PrintAll\n    PushString \"d\"\n    CallScript PrintAll\n"
                             "    Jump done\nen:\n    PushString \"e\"\n    CallScript PrintAll\n    PushString \"f\"\n"
                             "    CallScript PrintAll\ndone:\n    PushInt 0\n";
    // "middle" lies between the two calls of the Korean branch, "start" at the first language
    // test.
    for (const char* target : {"middle", "start"}) {
        SCOPED_TRACE(target);
        // The 0 pushed at the end of head is what the jump tests, so it isn't taken when the
        // script runs. It still counts as a way into the chain, since the converter judges the
        // code and not the values.
        const nox::script::ScriptFile script =
            vd::test::assembleScript(head + "    JumpIf " + target + "\n    Return\n");
        vd::MapContext context;
        vd::ScriptConversion conversion;
        vd::applyConverter(languageRules(), conversion, script, context, 1);
        // Exactly one note is expected for "middle". If the Russian test inside the chain were
        // tried again as a chain of its own, it would be merged or add a second note, although the
        // code around it has to stay as it is.
        if (std::string(target) == "middle")
            EXPECT_EQ(notes(conversion.tally.languageFallbacks), "MapInitialize: a jump into the chain\n");
        else
            EXPECT_EQ(conversion.tally.languageMerged, 1u) << notes(conversion.tally.languageFallbacks);
    }
}

} // namespace

namespace {

// The shapes that once gave a player the wrong text, through the converter and the interpreter
// for each language: what every player hears is what the original says, and where a chain has
// to stay, its reason.
TEST(LanguagePass, ShapesThatGaveAPlayerTheWrongText) {
    // Put before each body, so a case may join n into a text; the cases that don't use it are
    // unaffected.
    const std::string n = "    int n = 7;\n";
    struct Case {
        const char* name;
        std::string body;
        bool ownTexts;
        std::string left; // the reason the chain stays; empty: merged
    };
    // Several cases come in pairs that mark a border. A speaker's name that differs merges when
    // Say stands alone, since the calls can be kept one per language, but not beside a Wait. The
    // mark {1} in a map's own text is refused when a value is joined to it, as it could be taken
    // for the place of that value, yet passes in a text without values. A sign that only the
    // English branch makes is tried both as an own text and kept per language.
    const Case cases[] = {
        {"an empty wording", chain("PrintAll(\"\");", "PrintAll(\"r\");", "PrintAll(\"e\");"), true, ""},
        {"an empty wording in calls of other counts",
         chain("PrintAll(\"\"); PrintAll(\"k2\");", "PrintAll(\"r\");", "PrintAll(\"e\"); PrintAll(\"e2\");"), false, ""},
        {"a sign only English makes, no Korean test, own texts",
         "    if (CheckGameRusLanguage()) { PrintAll(\"r\"); } else { PrintAll(\"e\"); Sign(1, \"e-sign\"); }\n", true,
         ""},
        {"a sign only English makes, no Korean test, per language",
         "    if (CheckGameRusLanguage()) { PrintAll(\"r\"); } else { PrintAll(\"e\"); Sign(1, \"e-sign\"); }\n", false,
         ""},
        {"a sign only English makes, no Russian test, own texts",
         "    if (CheckGameKorLanguage()) { PrintAll(\"k\"); } else { Sign(1, \"e-sign\"); PrintAll(\"e\"); }\n", true,
         ""},
        {"a row with a fixed value, same code", chain("SayAll(\"k\");", "SayAll(\"r\");", "SayAll(\"e\");"), true, ""},
        {"a row with a fixed value, calls of other counts",
         chain("SayAll(\"k\"); SayAll(\"k2\");", "SayAll(\"r\");", "SayAll(\"e\"); PrintAll(\"e2\");"), true, ""},
        {"a target that takes no text", chain("PlayFx(\"fx_ko\");", "PlayFx(\"fx_ru\");", "PlayFx(\"fx_en\");"), true,
         "a text given to PlayFx, which takes no text id; not text calls alone (PlayFx)"},
        // The speaker's name stays a literal: the calls merge as three, one for each language.
        {"a speaker's name per language", chain("Say(\"ko-name\", \"k\");", "Say(\"ru-name\", \"r\");", "Say(\"en-name\", \"e\");"),
         true, ""},
        {"a speaker's name per language beside another call",
         chain("Say(\"ko-name\", \"k\"); Wait(1);", "Say(\"ru-name\", \"r\"); Wait(1);", "Say(\"en-name\", \"e\"); Wait(1);"),
         true, "a text given to Say where it takes no text; not text calls alone (Wait)"},
        {"a text alike in every branch beside one that differs",
         chain("StoryLine(\"same\", \"k\");", "StoryLine(\"same\", \"r\");", "StoryLine(\"same\", \"e\");"), true, ""},
        {"a map's own placeholder mark beside a value",
         chain("PrintAll(\"k{1}=\" + IntToString(n));", "PrintAll(\"r{1}=\" + IntToString(n));",
                   "PrintAll(\"e{1}=\" + IntToString(n));"),
         true, "a joined text with a brace of its own; a joined text with a brace of its own"},
        {"a map's own placeholder mark without values",
         chain("PrintAll(\"k{1}\");", "PrintAll(\"r{1}\");", "PrintAll(\"e{1}\");"), true, ""},
    };
    const vd::Rules rules = languageRules();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted run = convertWith(n + c.body, rules, c.ownTexts);
        const vd::ConversionTally& tally = run.conversion.tally;
        // Cases that merge expect one merge; cases that stay are checked by their whole reason,
        // which also proves that no other chain was reported.
        if (c.left.empty())
            EXPECT_EQ(tally.languageMerged, 1u) << notes(tally.languageFallbacks);
        else
            EXPECT_EQ(notes(tally.languageFallbacks), "MapInitialize: " + c.left + "\n");
        // Runs for chains that stayed as well: the code around them may have been touched, and the
        // wording must still be that of the original.
        expectEveryLanguageHearsTheOriginal(run, rules);
    }
}

// A title given alike in every branch that is neither a literal nor a text id (a global, a
// routine's result): the engine text call would get the map's raw text where it takes a text id,
// so the chain stays, and every player still hears the original.
TEST(LanguagePass, AnAlikeTitleThatIsNoTextIdLeavesTheChain) {
    // Both titles are the same in all branches, so there is no difference to convert. The second
    // text does differ and would turn the call into an engine text call, which then needs a text
    // id for the title too. A literal could be given one, but the value of g or Name() isn't known
    // when the map is converted.
    const struct {
        const char* name;
        std::string globals;
        std::string title;
    } cases[] = {{"a global string", "string g;\n", "g"}, {"a routine's result", "", "Name()"}};
    const vd::Rules rules = languageRules();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The global is set before the chain so that the interpreter has a title to show. The case
        // with Name() needs no such line.
        const std::string body = (c.globals.empty() ? "" : "    g = \"title\";\n") +
                                 chain("StoryLine(" + c.title + ", \"kb\");", "StoryLine(" + c.title + ", \"rb\");",
                                       "StoryLine(" + c.title + ", \"eb\");");
        const Converted run = convertWith(body, rules, true, c.globals);
        const vd::ConversionTally& tally = run.conversion.tally;
        EXPECT_EQ(tally.languageMerged, 0u);
        // The last part of the reason names the instruction or routine that produced the value:
        // reading the global shows as LoadVarInt even though it is a string, and the routine shows
        // by its own name.
        EXPECT_EQ(notes(tally.languageFallbacks),
                  "MapInitialize: a text given alike to StoryLine that is neither a literal nor a text id; "
                  "a joined text's part " + std::string(c.globals.empty() ? "Name" : "LoadVarInt") +
                      " isn't a literal or a plain value\n");
        expectEveryLanguageHearsTheOriginal(run, rules);
    }
}

// Chains that an earlier or a later chain decides: a title an earlier chain made a text id beside
// stored texts copied into the branches, a joined title given alike, in a loop a chain that
// reads a stored text before the chain that stores it in code order, and stored texts read beside
// texts that only what follows the chain could make text ids. Every player hears the original;
// a chain merges only where what it depends on is a text id or a literal when it merges, else it
// stays with its reasons and the map's own texts.
TEST(LanguagePass, ChainsThatAnotherChainDecides) {
    const std::string n = "    int n = 7;\n";
    // The reasons below name variables by their slot: with this line a is v0, b is v1 and t is v2.
    // A case that declares n first moves the others up by one, which is why one loop case speaks
    // of v1 for s.
    const std::string three = "    string a; string b; string t;\n";
    // The first chain stores the title and PrintAll reads it, which alone would merge. What keeps
    // it from merging is added by the cases, through a later call that reads t beside other stored
    // texts.
    const std::string titled = three + chain("t = \"kt\";", "t = \"rt\";", "t = \"et\";") + "    PrintAll(t);\n";
    // Two stored texts in one chain. Joined later as a + b they have to become one text, so the
    // statements that read them are copied into each branch before the merge is tried.
    const std::string stores = chain("a = \"k1\"; b = \"k2\";", "a = \"r1\"; b = \"r2\";", "a = \"e1\"; b = \"e2\";");
    // Puts the reader before the storing chain in code order but after it in time. On the first
    // pass i becomes 1, the reader is skipped and s is stored; on the second i is 2 and the reader
    // finds the value of the first pass. The converter therefore can't settle the chains by
    // walking the code once from top to bottom.
    auto loop = [](const std::string& reader, const std::string& after) {
        return "    string s; int i;\n    i = 0;\n    while (i < 2) {\n    i = i + 1;\n    if (i > 1) {\n" + reader +
               "    }\n" + chain("s = \"ko\";", "s = \"ru\";", "s = \"en\";") + after + "    }\n    PrintAll(\"end\");\n";
    };
    struct Case {
        const char* name;
        std::string globals;
        std::string body;
        // How many chains merge in the whole script. A case may expect one merged and one left, so
        // this and the reasons are checked together.
        uint64_t merged;
        std::string left; // the reasons of the chains that stay
    };
    // The cases show what a merge may rely on. StoryLine(a + b, "lit") lets both chains merge,
    // because the literal can get a text id of its own; with t in its place each chain waits for
    // the other and both stay. In the loops, PrintAll(s) after the storing chain gives two merges,
    // while Print(s), which takes no text id, stops the storing chain and with it the chain that
    // reads s, so none merge. A change that merges more here has to prove that each text beside a
    // stored one is an id when the call runs.
    const Case cases[] = {
        // The title's chain would merge only once the stored texts beside its read are a text
        // id, and theirs only once the title is: neither merge is proved, and both stay.
        {"stored texts beside a title that waits on their own merge", "",
         titled + stores + "    StoryLine(a + b, t);\n    PrintAll(\"end\");\n", 0,
         "MapInitialize: a stored text's variable (v2) is read beside a text that is no text id (StoryLine); not text "
         "calls alone (StoreString); a jump among the statements that read the stored texts\n"
         "MapInitialize: a stored text's variable (v0) is read otherwise (StringAdd); not text calls alone "
         "(StoreString); the stored texts' statements copied into each branch: a text given alike to StoryLine "
         "that is neither a literal nor a text id\n"},
        {"the same with the title first", "", titled + stores + "    StoryLine(t, a + \"!\");\n    PrintAll(\"end\");\n", 0,
         "MapInitialize: a stored text's variable (v2) is read beside a text that is no text id (StoryLine); not text "
         "calls alone (StoreString); a jump among the statements that read the stored texts\n"
         "MapInitialize: a stored text's variable (v0) is read otherwise (StringAdd); not text calls alone "
         "(StoreString); the stored texts' statements copied into each branch: a text given alike to StoryLine "
         "that is neither a literal nor a text id\n"},
        {"the same beside a literal", "", titled + stores + "    StoryLine(a + b, \"lit\");\n    PrintAll(\"end\");\n", 2,
         ""},
        {"a title joined of a literal and a value, given alike", "",
         n + chain("StoryLine(\"Gold: \" + IntToString(n), \"k\"); Wait(1);",
                   "StoryLine(\"Gold: \" + IntToString(n), \"r\"); Wait(1);",
                   "StoryLine(\"Gold: \" + IntToString(n), \"e\"); Wait(1);"),
         1, ""},
        {"a title joined of two literals, given alike", "",
         chain("StoryLine(\"a\" + \"b\", \"k\"); Wait(1);", "StoryLine(\"a\" + \"b\", \"r\"); Wait(1);",
               "StoryLine(\"a\" + \"b\", \"e\"); Wait(1);"),
         1, ""},
        {"a joined title alike beside a joined text that differs", "",
         n + chain("StoryLine(\"Gold: \" + IntToString(n), \"k\" + IntToString(n)); Wait(1);",
                   "StoryLine(\"Gold: \" + IntToString(n), \"r\" + IntToString(n)); Wait(1);",
                   "StoryLine(\"Gold: \" + IntToString(n), \"e\" + IntToString(n)); Wait(1);"),
         1, ""},
        {"a joined title alike that holds a global", "string g;\n",
         "    g = \"Bob\";\n" + chain("StoryLine(\"Hi \" + g, \"k\"); Wait(1);", "StoryLine(\"Hi \" + g, \"r\"); Wait(1);",
                                    "StoryLine(\"Hi \" + g, \"e\"); Wait(1);"),
         0,
         "MapInitialize: a joined text's part LoadVarInt isn't a literal or a plain value; not text calls alone "
         "(Wait)\n"},
        {"in a loop, a chain reading a stored text before the chain that stores it", "",
         loop(chain("StoryLine(s, \"k\"); Wait(1);", "StoryLine(s, \"r\"); Wait(1);", "StoryLine(s, \"e\"); Wait(1);"),
              "    PrintAll(s);\n"),
         2, ""},
        {"the same, the stored text at the second text parameter", "",
         loop(chain("StoryLine(\"k\", s); Wait(1);", "StoryLine(\"r\", s); Wait(1);", "StoryLine(\"e\", s); Wait(1);"),
              "    PrintTo(2, s);\n"),
         2, ""},
        {"the same with a storing chain that can't merge", "",
         loop(chain("StoryLine(s, \"k\"); Wait(1);", "StoryLine(s, \"r\"); Wait(1);", "StoryLine(s, \"e\"); Wait(1);"),
              "    Print(s);\n"),
         0,
         "MapInitialize: a text given alike to StoryLine that is neither a literal nor a text id; not text calls alone "
         "(Wait)\nMapInitialize: a stored text's variable (v0) is read otherwise (CallBuiltin); not text calls alone "
         "(StoreString); a stored text's variable set or used elsewhere in the function\n"},
        // A stored text a merge makes a text id, read where the engine text call gets it beside
        // another text: a literal there gets a record of its own; anything that no merge makes a
        // text id leaves the storing chain.
        {"a stored text read after the chain beside a literal", "",
         "    string s;\n" + chain("s = \"ko\";", "s = \"ru\";", "s = \"en\";") + "    StoryLine(s, \"lit\");\n", 1, ""},
        {"a stored text read after the chain beside a global", "string g;\n",
         "    string s;\n    g = \"title\";\n" + chain("s = \"ko\";", "s = \"ru\";", "s = \"en\";") +
             "    StoryLine(g, s);\n",
         0,
         "MapInitialize: a stored text's variable (v0) is read beside a text that is no text id (StoryLine); not text "
         "calls alone (StoreString); the stored texts' statements copied into each branch: a text given alike to "
         "StoryLine that is neither a literal nor a text id\n"},
        {"a stored text read in the chain beside a literal", "",
         "    string s;\n" + chain("s = \"ko\"; StoryLine(s, \"lit\");", "s = \"ru\"; StoryLine(s, \"lit\");",
                                 "s = \"en\"; StoryLine(s, \"lit\");"),
         1, ""},
        {"a stored text read in the chain beside a global", "string g;\n",
         "    string s;\n    g = \"t\";\n" +
             chain("s = \"ko\"; StoryLine(g, s);", "s = \"ru\"; StoryLine(g, s);", "s = \"en\"; StoryLine(g, s);"),
         0,
         "MapInitialize: a stored text's variable (v0) is read beside a text that is no text id (StoryLine); not text "
         "calls alone (StoreString)\n"},
        {"a stored text beside the literals of a chain left as it is", "",
         "    string s;\n" + chain("s = \"ko\";", "s = \"ru\";", "s = \"en\";") + "    PrintAll(s);\n" +
             chain("StoryLine(s, \"k\"); StoryLine(s, \"k2\");", "StoryLine(s, \"r\");",
                   "StoryLine(s, \"e\"); StoryLine(s, \"e2\");"),
         1, "MapInitialize: branches of different lengths; a joined text's part LoadVarInt isn't a literal or a plain value\n"},
        // The same between a storing chain and a later chain of joined texts beside its read.
        {"a stored text beside joined texts that differ in a later chain", "",
         "    string s;\n" + n + chain("s = \"ko\";", "s = \"ru\";", "s = \"en\";") + "    PrintAll(s);\n" +
             chain("StoryLine(s, \"k\" + IntToString(n)); Wait(1);", "StoryLine(s, \"r\" + IntToString(n)); Wait(1);",
                   "StoryLine(s, \"e\" + IntToString(n)); Wait(1);"),
         0,
         "MapInitialize: a stored text's variable (v0) is read beside a text that is no text id (StoryLine); not text "
         "calls alone (StoreString); a jump among the statements that read the stored texts\nMapInitialize: a text "
         "given alike to StoryLine that is neither a literal nor a text id; not text calls alone (Wait)\n"},
        // A text beside the stored text's read that only what follows the chain decides leaves the
        // storing chain: a later chain that stays, statements that are no chain.
        {"a stored text beside joined texts of a later chain that stays", "",
         "    string s;\n" + n + chain("s = \"ko\";", "s = \"ru\";", "s = \"en\";") + "    PrintAll(s);\n" +
             chain("StoryLine(s, \"k\" + IntToString(n)); PlayFx(\"kf\");",
                   "StoryLine(s, \"r\" + IntToString(n)); PlayFx(\"rf\");",
                   "StoryLine(s, \"e\" + IntToString(n)); PlayFx(\"ef\");"),
         0,
         "MapInitialize: a stored text's variable (v0) is read beside a text that is no text id (StoryLine); not text "
         "calls alone (StoreString); a jump among the statements that read the stored texts\nMapInitialize: a text "
         "given to PlayFx, which takes no text id; not text calls alone (PlayFx)\n"},
        // In the chain, a joined text beside the stored text's read that every branch gives alike
        // is made a text id by the merge only when the call gets a text id of its own there.
        {"a stored text read in the chain beside a joined text given alike", "",
         "    string s;\n" + n +
             chain("s = \"ko\"; StoryLine(s, \"x\" + IntToString(n));", "s = \"ru\"; StoryLine(s, \"x\" + IntToString(n));",
                   "s = \"en\"; StoryLine(s, \"x\" + IntToString(n));"),
         0,
         "MapInitialize: a stored text's variable (v0) is read beside a text that is no text id (StoryLine); not text "
         "calls alone (StoreString)\n"},
        {"a stored text beside a local that later statements set to texts that differ", "",
         "    string s; string b;\n" + n + chain("s = \"ko\";", "s = \"ru\";", "s = \"en\";") +
             "    b = \"x\";\n    if (n > 3) { b = \"y\"; }\n    StoryLine(s, b);\n",
         0,
         "MapInitialize: a stored text's variable (v0) is read beside a text that is no text id (StoryLine); not text "
         "calls alone (StoreString); a jump among the statements that read the stored texts\n"},
        {"a stored text beside a variable an alike store sets after the chain", "",
         "    string a; string t;\n" + chain("t = \"kt\";", "t = \"rt\";", "t = \"et\";") +
             "    if (CheckGameKorLanguage()) { a = \"x\"; } else { a = \"x\"; }\n    StoryLine(a, t);\n",
         1,
         "MapInitialize: a stored text's variable (v1) is read beside a text that is no text id (StoryLine); not text "
         "calls alone (StoreString); a jump among the statements that read the stored texts\n"},
        {"in a loop, a call reading a stored text before the chain that stores it, beside a literal", "",
         loop("    StoryLine(s, \"lit\");\n", "    PrintAll(s);\n"), 1, ""},
        {"in a loop, a chain reading a stored text beside a joined text before the chain that stores it", "",
         "    int n = 7;\n" + loop(chain("StoryLine(s, \"{k}\" + IntToString(n)); PrintAll(\"k\");",
                                      "StoryLine(s, \"{k}\" + IntToString(n)); PrintAll(\"r\");",
                                      "StoryLine(s, \"{k}\" + IntToString(n)); PrintAll(\"e\");"),
                                "    PrintAll(s);\n"),
         1,
         "MapInitialize: a stored text's variable (v1) is read beside a text that is no text id (StoryLine); not text "
         "calls alone (StoreString); a stored text's variable set or used elsewhere in the function\n"},
    };
    const vd::Rules rules = languageRules();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Own texts are allowed in all cases, so a chain that stays does so because of what it
        // depends on and not because of that setting.
        const Converted run = convertWith(c.body, rules, true, c.globals);
        const vd::ConversionTally& tally = run.conversion.tally;
        EXPECT_EQ(tally.languageMerged, c.merged) << notes(tally.languageFallbacks);
        // Holds one line for each chain left, in code order, and is empty when all of them merged.
        EXPECT_EQ(notes(tally.languageFallbacks), c.left);
        const vd::RoundTrip trip = vd::roundTripCheck(run.script, run.conversion.script, {});
        // Checked even where nothing merged, since copying statements into branches and then
        // giving up must not leave altered code that fails to compile back.
        EXPECT_TRUE(trip.checks.recompileIdentical) << trip.source;
        // The strongest check of the test: where one chain merged and its neighbour didn't, a
        // variable could hold an id in one place and be shown as plain text in another. The counts
        // alone would not reveal that, but the player's text would.
        expectEveryLanguageHearsTheOriginal(run, rules);
    }
}

// The texts file's view of the shapes: an empty wording is written as "" (told), a language
// without a branch is left out, and an own text the English branch sets is given to a language
// without a test of its own.
TEST(LanguagePass, RecordsTellEmptyWordingsAndGiveTheEnglishOwnTextToALanguageWithoutATest) {
    // The Korean branch does say something, namely an empty text. The record must keep that apart
    // from having no Korean branch, or Korean players would be given another language's wording.
    const Converted empty = convertWith(chain("PrintAll(\"\");", "PrintAll(\"r\");", "PrintAll(\"e\");"));
    ASSERT_EQ(empty.conversion.tally.languageTexts.size(), 1u);
    // The 1 near the end tells that the empty Korean text is meant. In the first record of the
    // next script the Korean text is empty too, but with 0, as that chain has no Korean test.
    EXPECT_EQ(empty.conversion.tally.languageTexts[0], (vd::TextRecord{30001, "", "r", "e", "", 1, false}));

    const Converted sign = convertWith(
        "    if (CheckGameRusLanguage()) { PrintAll(\"r\"); } else { PrintAll(\"e\"); Sign(1, \"e-sign\"); }\n");
    // A Korean player falls into the else branch of this chain and so sees the English sign. The
    // second record therefore repeats "e-sign" as the Korean text, while the Russian one stays
    // empty because the Russian branch makes no sign. The true at its end marks it as an own text,
    // which the count below confirms.
    const std::vector<vd::TextRecord> expected = {{30001, "", "r", "e", "", 0, false},
                                                  {30002, "e-sign", "", "e-sign", "", 0, true}};
    EXPECT_EQ(sign.conversion.tally.languageTexts, expected);
    EXPECT_EQ(sign.conversion.tally.languageOwn, 1u);
}

// Chains one after another in one function with jumps aimed at their first tests: each jump
// lands on its chain's merged code, and every chain is merged.
TEST(LanguagePass, JumpsToTheFirstTestsOfManyChainsLandOnTheirMergedCode) {
    // The assembler text lets jumps aim at exact labels. The same head opens both the input and
    // the expected script, so the functions keep their numbers and the two listings can be
    // compared.
    std::string head = "func GLOBAL\n    Return\nfunc GLOBAL\n    Return\n"
                       "func CheckGameKorLanguage result=1\n    PushInt 0\n    Return\n"
                       "func CheckGameRusLanguage result=1\n    PushInt 0\n    Return\n"
                       "func PrintAll args=1 symbols=1\n    Return\n"
                       "func MapInitialize\n";
    std::string expected = head;
    std::string body;
    // Enough chains for errors in moved positions to add up: each merge takes twelve instructions
    // down to six, so a target that isn't adjusted for the chains before it is off by more and
    // more.
    const int chains = 40;
    for (int c = 0; c < chains; ++c) {
        const std::string id = std::to_string(c);
        // One chain in three parts: the Korean test with its branch at c, the Russian one at r,
        // and the English branch at e. The first two jump to d, which is also where the next chain
        // begins.
        body += "c" + id + ":\n    CallScript CheckGameKorLanguage\n    JumpIfNot r" + id + "\n    PushString \"k" + id +
                "\"\n    CallScript PrintAll\n    Jump d" + id + "\nr" + id +
                ":\n    CallScript CheckGameRusLanguage\n    JumpIfNot e" + id + "\n    PushString \"r" + id +
                "\"\n    CallScript PrintAll\n    Jump d" + id + "\ne" + id + ":\n    PushString \"e" + id +
                "\"\n    CallScript PrintAll\nd" + id + ":\n";
        // The label c stays at the start of the merged call, so the same jump lines can be added
        // to both scripts. Ids follow the order of the code: chain 0 gets 30001 and chain 39 gets
        // 30040.
        expected += "c" + id + ":\n    PushString \"VdPrintAll\"\n    PushInt " + std::to_string(30001 + c) +
                    "\n    PushInt 0\n    PushInt 0\n    PushInt 0\n    CallBuiltin 1034\n";
    }
    // Jumps back to every fifth chain, after them all.
    std::string jumps = "    PushInt 0\n";
    // Gives eight jumps, to chains 0, 5 and so on up to 35. They aim at first tests, which doesn't
    // stop a merge, and they stand after all the chains, so each crosses merged code whose length
    // has changed.
    for (int c = 0; c < chains; c += 5)
        jumps += "    PushInt 0\n    JumpIf c" + std::to_string(c) + "\n";
    jumps += "    Return\n";
    const nox::script::ScriptFile script = vd::test::assembleScript(head.substr(head.find("func GLOBAL")) + body + jumps);
    vd::MapContext context;
    context.textIdBase = 30000;
    vd::ScriptConversion conversion;
    vd::applyConverter(languageRules(), conversion, script, context, 1);
    // All 40 must merge. A chain left behind would also shift the later text ids, so the reasons
    // are printed here, before the long listings are compared.
    EXPECT_EQ(conversion.tally.languageMerged, static_cast<uint64_t>(chains)) << notes(conversion.tally.languageFallbacks);
    const nox::script::ScriptFile want = vd::test::assembleScript(expected + jumps);
    // The converted script interns "VdPrintAll" after the map's strings; listings compare texts.
    EXPECT_EQ(listing(conversion.script, "MapInitialize"), listing(want, "MapInitialize"));
}

} // namespace
