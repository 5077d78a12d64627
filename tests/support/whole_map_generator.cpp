/*
 * Builds random script programs from a seed together with the rule files that say how each routine
 * is to be converted, and judges the converter on them. Generator::make() writes two sources side
 * by side: the one put into the map, and the intended one in which the call sites named by site
 * rows are already corrected. judgeWholeMap() compiles both, writes the map and its rules to disk,
 * converts the map, then runs the intended script and the written one on two machines for each of
 * three languages. The runs share one way of answering engine calls, so their recorded lines and
 * final variables can be compared directly. The first disagreement becomes the verdict, and
 * knownFaultCauses() sorts such verdicts by the features the generator noted while building.
 */
#include "tests/support/whole_map_generator.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <random>

#include "formats/data/thing_db.h"
#include "formats/script/builtins.h"
#include "formats/script/compiler.h"
#include "tests/support/global_variants.h"
#include "tests/support/map_builder.h"
#include "tests/support/rules_folder.h"
#include "tests/support/script_machine.h"
#include "tools/vardun_conv/convert/map_conversion.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace vd::test {

namespace {

// Turns a type letter into the script's type word. The letter 'v' has no case of its own and
// reaches void through the default.
const char* typeWord(char t) {
    switch (t) {
    case 'i': return "int";
    case 'f': return "float";
    case 's': return "string";
    case 'o': return "object";
    default: return "void";
    }
}

// The map's text routines and the engine text calls their rows name: the positions (in the
// order the routine declares its parameters) that carry texts, and whether the call sets a
// lasting text.
struct TextTarget {
    // The name the script source declares, which runOriginal() hooks.
    const char* routine;
    // The engine call that the library row names and that the converted script makes instead.
    const char* target;
    // Type letters in declared order. In the converted call argument 0 is the engine name, so
    // parameter i is found at argument 1 + i.
    std::vector<char> params;
    // Zero-based positions within params. StoryLine has {0, 1}, so both of its strings are
    // compared as texts.
    std::vector<size_t> textArgs;
    // When true, only the last text for each set of other values counts, not every call made on
    // the way.
    bool lasting;
};
// make() declares these routines and writes their rows from this table, and both runs look their
// calls up in it, so a new entry reaches all three.
const TextTarget kTextTargets[] = {
    {"PrintAll", "VdPrintAll", {'s'}, {0}, false},
    {"PrintTo", "VdPrint", {'i', 's'}, {1}, false},
    {"StoryLine", "VdStory", {'s', 's'}, {0, 1}, false},
    {"Journal", "VdJournal", {'i', 's'}, {1}, true},
};

// Must keep the order of the declarations at the start of make(): resolveGlobalMarks() finds a
// global's number by its position here, counted from the end of GLOBAL's symbols.
const char* const kGlobals[] = {"gSetUp", "gBump", "gI0", "gI1", "gI2", "gF0", "gF1", "gS0", "gS1",
                                "gO0",    "gO1",   "gKeep", "gDisp", "gCs", "gArr", "gFa"};
// Sizes of the arrays among them.
uint32_t globalElements(const std::string& name) { return name == "gArr" ? 4 : name == "gFa" ? 3 : 1; }

// Good for one program: every draw comes from one random stream and program gathers the results as
// the text is written. Adding, removing or moving a draw changes what the later draws give, so an
// old seed then yields another program.
class Generator {
public:
    explicit Generator(uint64_t seed) : random(seed) { program.seed = seed; }

    // Assembles head (globals, routines, small helpers), body (the callers) and MapInitialize.
    // Both sources hold the same functions in the same order and differ only inside Site, so
    // function numbers agree between them.
    WholeMapProgram make() {
        WholeMapProgram& p = program;
        std::string head;
        // Function 2, the first without arguments: GLOBAL's set-up letter c calls it and v hands
        // it to a timer.
        head += "int gSetUp;\nint gBump;\nint gI0;\nint gI1;\nint gI2;\nfloat gF0;\nfloat gF1;\nstring gS0;\n"
                "string gS1;\nobject gO0;\nobject gO1;\nint gKeep;\nint gDisp;\nint gCs;\nint gArr[4];\nfloat gFa[3];\n";
        p.globals.assign(std::begin(kGlobals), std::end(kGlobals));
        head += "void SetUp() { gSetUp = gSetUp + 1; }\n";
        // The argument that acts: each evaluation raises gBump and returns another number, so an
        // evaluation lost or repeated by the conversion shows in gBump and in the values passed.
        head += "int Bump() { gBump = gBump + 1; return gBump; }\n";
        // Both answer 0 in the source itself. The judge's runs replace them through hookLanguage()
        // to choose the language.
        head += "int CheckGameKorLanguage() { return 0; }\nint CheckGameRusLanguage() { return 0; }\n";
        // The bodies stay empty because what matters is the engine call named by the row. The
        // Korean, Russian and English texts come later, from the Talk functions.
        for (const TextTarget& t : kTextTargets) {
            head += std::string("void ") + t.routine + "(";
            for (size_t i = 0; i < t.params.size(); ++i)
                head += std::string(i ? ", " : "") + typeWord(t.params[i]) + " p" + std::to_string(i);
            head += ") { }\n";
            libraryRow(t.routine, "call\t" + std::string(t.target));
        }
        head += "int UOperatorGetValueint(int b, int w, int e) { return 0; }\n"
                "float UOperatorGetValuefloat(int b, int w, int e) { return 0.0; }\n";
        // One starred row covers both routines. libraryRow() doesn't list a name ending in a star,
        // so the two real names are added to libraryNames by hand.
        libraryRow("UOperator*", "lower");
        p.libraryNames += "UOperatorGetValueint\nUOperatorGetValuefloat\n";
        // Places for a value to go: each passes its argument into a global, so a wrong value
        // handed to a map function shows when variables are compared.
        head += "void TakeI(int x) { gI2 = gI2 + x; }\nvoid TakeF(float x) { gF1 = gF1 + x; }\n"
                "void TakeS(string x) { gS1 = x; }\nvoid TakeO(object x) { gO1 = x; }\n";
        // Each Hop leaves a trace that depends on order. From gDisp 0, Hop0 then Hop1 gives 1 and
        // then 1 * 3 + 2 = 5, while Hop1 then Hop0 gives 2 and then 2 * 3 + 1 = 7.
        const int hops = 1 + pick(3);
        for (int h = 0; h < hops; ++h)
            head += "void Hop" + std::to_string(h) + "() { gDisp = gDisp * 3 + " + std::to_string(h + 1) + "; }\n";

        std::string body; // the functions after the routines
        std::string calls; // MapInitialize's calls of them
        std::string intendedBody;

        // The routines and the functions that use them.
        const int routines = 3 + pick(6);
        // All routines are drawn before any of their definitions or uses is written, so a Use
        // function can call any of them.
        for (int r = 0; r < routines; ++r)
            p.routines.push_back(routine(r));
        for (const WholeMapRoutine& r : p.routines)
            head += definition(r);
        // One to four callers, each with one to four statements. A caller may use the same routine
        // several times, and its features are gathered under its name.
        const int uses = 1 + pick(4);
        for (int u = 0; u < uses; ++u) {
            const std::string name = "Use" + std::to_string(u);
            std::string text = "void " + name + "() {\n";
            const int statements = 1 + pick(4);
            for (int s = 0; s < statements; ++s)
                text += "    " + useStatement(p.routines[static_cast<size_t>(pick(static_cast<int>(p.routines.size())))],
                                              name, hops) + "\n";
            text += "}\n";
            body += text;
            calls += "    " + name + "();\n";
        }
        // Up to here the two sources are the same. From now on every addition has to go to both
        // strings, with only the Site function differing.
        intendedBody = body;

        // Language chains.
        const int talks = pick(4);
        bool plainJournal = false;
        for (int t = 0; t < talks; ++t) {
            const std::string text = talk(t, plainJournal);
            body += text;
            intendedBody += text;
            calls += "    Talk" + std::to_string(t) + "();\n";
        }

        // Reads through the memory routines.
        if (pick(3) != 0) {
            // The $W: marks stand for the word at which a global starts, which isn't known until
            // the source has been compiled. judgeWholeMap() fills them in. The third form takes
            // its offset from the local i, which holds 2, instead of a literal.
            p.features.insert("memory reads");
            std::string text = "void Mem() {\n    int i;\n    i = 2;\n";
            const int reads = 1 + pick(3);
            for (int r = 0; r < reads; ++r) {
                switch (pick(4)) {
                case 0: text += "    gI0 = gI0 + UOperatorGetValueint(1, $W:gI1$, 0);\n"; break;
                case 1: text += "    gI0 = gI0 + UOperatorGetValueint(1, $W:gArr$, 2);\n"; break;
                case 2: text += "    gI0 = gI0 + UOperatorGetValueint(1, $W:gArr$, i);\n"; break;
                default: text += "    gF0 = gF0 + UOperatorGetValuefloat(1, $W:gFa$, 1);\n"; break;
                }
            }
            text += "}\n";
            body += text;
            intendedBody += text;
            calls += "    Mem();\n";
        }

        // Call sites that rows of sites.tsv rewrite.
        if (pick(2) == 0) {
            std::string site = "void Site() {\n";
            std::string fixed = site;
            // Half the programs use the star, a quarter each the two spellings of the map's name.
            // The intended source is corrected in all three cases, so the judge expects the row to
            // apply whichever is drawn.
            const std::string mapColumn = pick(2) ? "*" : pick(2) ? "Vardun01" : "VARDUN01";
            // Remembers whether a correction was drawn, so that a Site function has at least one:
            // the last branch is taken when the first two weren't.
            bool any = false;
            if (pick(2)) {
                head += "void Tell(string s) { }\n";
                libraryRow("Tell", "call\tVdTell");
                // Tell, like Pay below, joins the routines only now. Earlier it could have been
                // drawn by a Use function and would have been defined a second time by
                // definition().
                p.routines.push_back({"Tell", "call", "VdTell", {}, 'v', {'s'}, false});
                // The second call must come through unchanged: the row names the old string, so
                // only the call with "Helo" is to be rewritten.
                site += "    Tell(\"Helo\");\n    Tell(\"Other\");\n";
                fixed += "    Tell(\"Hello\");\n    Tell(\"Other\");\n";
                p.sitesTsv += mapColumn + "\tSite\tstringArg\tTell\t0\t\"Helo\"\t\"Hello\"\n";
                p.features.insert("site stringArg");
                any = true;
            }
            if (pick(2)) {
                // As written this compares and drops the result, leaving gCs alone. The corrected
                // form stores 3, so a row that wasn't applied shows as a different gCs.
                site += "    gCs == 3;\n";
                fixed += "    gCs = 3;\n";
                // The row names the global by number. If GLOBAL held 20 symbols, the 16 named
                // globals would start at 4 and gCs, at position 13, would become g17.
                p.sitesTsv += mapColumn + "\tSite\tcompareStore\tg$G:gCs$\n";
                p.features.insert("site compareStore");
                any = true;
            }
            if (pick(2) || !any) {
                head += "void Pay(int who) { }\n";
                libraryRow("Pay", "call\tVdPay");
                p.routines.push_back({"Pay", "call", "VdPay", {}, 'v', {'i'}, false});
                // The judge answers 7001 for the host and 7002 for the caller, so the recorded
                // call tells whether the argument was changed.
                site += "    Pay(GetHost());\n";
                fixed += "    Pay(GetCaller());\n";
                p.sitesTsv += mapColumn + "\tSite\thostOther\tPay\n";
                p.features.insert("site hostOther");
            }
            body += site + "}\n";
            intendedBody += fixed + "}\n";
            calls += "    Site();\n";
        }

        // The starting values are set before the generated functions are called. The elements
        // assigned here differ from one another, so a read that lands on the wrong one of them
        // gives another sum.
        std::string init = "void MapInitialize() {\n    gArr[1] = 11;\n    gArr[2] = 12;\n    gArr[3] = 13;\n"
                           "    gFa[1] = 2.5;\n    gI1 = 21;\n    gS1 = \"s1\";\n";
        // Timers aren't run by the judge. They are recorded as builtin calls with their values, so
        // the delay and the function given must be the same in both scripts.
        for (int h = 0; h < hops; ++h)
            init += "    SecondTimer(" + std::to_string(5 + h) + ", Hop" + std::to_string(h) + ");\n";
        // Said before the Talk functions run. Journal is lasting, so a later Journal(GetHost(),
        // ...) replaces this text in the record and only the final one is compared.
        if (plainJournal)
            init += "    Journal(GetHost(), \"plain\");\n";
        init += calls + "}\n";
        // Both share head and init. The map is built from source, while the machine that sets the
        // standard runs intended.
        p.source = head + body + init;
        p.intended = head + intendedBody + init;

        // GLOBAL's set-up statements: a builtin call, a call of SetUp, a timer given SetUp.
        if (pick(2)) {
            // One to three letters, repeats allowed. They are no part of either source:
            // judgeWholeMap() applies them to each compiled script with applyGlobalVariant().
            const int letters = 1 + pick(3);
            for (int l = 0; l < letters; ++l)
                p.globalSetUp += "bcv"[pick(3)];
            p.features.insert("GLOBAL set-up");
        }
        return p;
    }

private:
    // Gives 0 to n - 1 and takes exactly one number from the stream. n must be above zero.
    int pick(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }
    char resultType() { return "vifso"[pick(5)]; }
    char valueType() { return "ifso"[pick(4)]; }

    // Adds a row to library.tsv and lists the name in library_names.txt, except for a pattern
    // ending in a star, which isn't a routine's name. name must not be empty.
    void libraryRow(const std::string& name, const std::string& columns) {
        program.libraryTsv += name + "\t" + columns + "\n";
        if (name.back() != '*')
            program.libraryNames += name + "\n";
    }

    // Draws a routine's rule, signature and fixed values and writes its library row. Its index
    // makes both its name and its engine target unique, for example R3 and VdR3, which lets
    // runConverted() find the routine by target.
    WholeMapRoutine routine(int index) {
        WholeMapRoutine r;
        r.name = "R" + std::to_string(index);
        static const char* const kinds[] = {"call", "callFixed", "drop", "dispatch", "keep", "identity", "none"};
        std::string kind = kinds[pick(7)];
        // A dispatch routine takes one int, the number of the function to run, and gives nothing
        // back.
        if (kind == "dispatch") {
            r.kind = "dispatch";
            r.result = 'v';
            r.params = {'i'};
        } else if (kind == "identity") {
            // The result has the parameter's type, and valueType() can't give void, so there is
            // always a value to hand through.
            r.kind = "identity";
            r.result = valueType();
            r.params = {r.result};
        } else {
            r.kind = kind == "callFixed" ? "call" : kind;
            r.result = resultType();
            // Parameters and fixed values together stay within four. With fixed values there are 0
            // to 2 parameters and then 1 to 4 - params values: two parameters leave room for one
            // or two. Other kinds have 0 to 3 parameters.
            const int params = pick(kind == "callFixed" ? 3 : 4);
            for (int i = 0; i < params; ++i)
                r.params.push_back(valueType());
            if (kind == "callFixed") {
                const int values = 1 + pick(4 - params);
                // Fixed values run from -2 to 6, so negative numbers and zero get into the rows
                // too.
                for (int v = 0; v < values; ++v)
                    r.values.push_back(pick(9) - 2);
            }
        }
        std::string features = r.kind + (r.values.empty() ? "" : " with fixed values") + " of " + typeWord(r.result);
        program.features.insert(r.kind == "none" ? std::string("no rule of ") + typeWord(r.result) : features);
        if (r.kind == "call") {
            r.target = "Vd" + r.name;
            std::string column = "call\t" + r.target;
            // The first value follows a colon and the others commas: R3 with the values 2 and -1
            // gets the column call, a tab, then VdR3:2,-1.
            for (size_t v = 0; v < r.values.size(); ++v)
                column += (v ? "," : ":") + std::to_string(r.values[v]);
            libraryRow(r.name, column);
        } else if (r.kind == "none") {
            // Listed as a library name but given no row, so the conversion is expected to leave it
            // as a to-do stub. The judge accepts such a stub only for this kind.
            program.libraryNames += r.name + "\n";
        } else {
            libraryRow(r.name, r.kind);
        }
        return r;
    }

    // The routine's own code: it counts its runs and gives a value of its type.
    static std::string definition(const WholeMapRoutine& r) {
        // The body counts in gKeep, which matters for the kind "keep": runOriginal() hooks no such
        // routine, so its code really runs and gKeep must match. The other kinds are answered by
        // hooks, and their bodies don't run there.
        std::string text = std::string(typeWord(r.result)) + " " + r.name + "(";
        for (size_t i = 0; i < r.params.size(); ++i)
            text += std::string(i ? ", " : "") + typeWord(r.params[i]) + " a" + std::to_string(i);
        text += ") {\n    gKeep = gKeep + 1;\n";
        if (r.kind == "identity") {
            text += "    return a0;\n";
        } else {
            switch (r.result) {
            case 'i': text += "    return gKeep * 2;\n"; break;
            case 'f': text += "    return 0.25 + gF1;\n"; break;
            case 's': text += "    return \"kept\";\n"; break;
            case 'o': text += "    return gO1;\n"; break;
            default: break;
            }
        }
        return text + "}\n";
    }

    // Draws an argument of the given type. acts is only ever set, never cleared, so after a call's
    // arguments are built it tells whether any of them was Bump().
    std::string argument(char type, bool& acts) {
        switch (type) {
        case 'i':
            switch (pick(3)) {
            case 0: return std::to_string(pick(50));
            case 1: return pick(2) ? "gI1" : "GetHost()";
            default: acts = true; return "Bump()";
            }
        case 'f': return pick(2) ? "1.5" : "gF1";
        case 's': return pick(2) ? "\"w" + std::to_string(pick(9)) + "\"" : "gS1";
        default: return "gO1";
        }
    }

    // Writes one statement calling r and notes under caller what it tries. The statement's form
    // decides whether the result is used, which decides in turn whether a dropped call may turn
    // the caller into a stub.
    std::string useStatement(const WholeMapRoutine& r, const std::string& caller, int hops) {
        bool acts = false;
        std::string call = r.name + "(";
        if (r.kind == "dispatch") {
            // The mark becomes the function's number once the source has been compiled, so the
            // routine receives a plain number and not a function name.
            call += "$F:Hop" + std::to_string(pick(hops)) + "$";
        } else {
            for (size_t i = 0; i < r.params.size(); ++i)
                call += std::string(i ? ", " : "") + argument(r.params[i], acts);
        }
        call += ")";
        std::string statement;
        bool used = true;
        switch (r.result) {
        case 'i': {
            const int form = pick(4);
            // Forms 0 to 2 store the value, pass it on or add to it. Form 3 is the bare call, the
            // only int form that leaves the value unused.
            statement = form == 0 ? "gI0 = " + call + ";" : form == 1 ? "TakeI(" + call + ");"
                      : form == 2 ? "gI1 = " + call + " + 1;" : call + ";";
            used = form != 3;
            break;
        }
        case 'f': {
            const int form = pick(3);
            statement = form == 0 ? "gF0 = " + call + ";" : form == 1 ? "TakeF(" + call + ");" : "gF0 = " + call + " + 0.5;";
            break;
        }
        case 's': {
            const int form = pick(3);
            statement = form == 0 ? "gS0 = " + call + ";" : form == 1 ? "TakeS(" + call + ");" : "PrintAll(" + call + ");";
            if (form == 1)
                program.features.insert("string value into a map function");
            break;
        }
        case 'o': statement = pick(2) ? "gO0 = " + call + ";" : "TakeO(" + call + ");"; break;
        default: statement = call + ";"; used = false; break;
        }
        {
            // Told from the statement's text, the start first. The test for " + " can rely on the
            // statement's form alone, because argument() never writes a plus sign.
            std::string use = !used ? "as a statement"
                              : statement.rfind("Take", 0) == 0 ? "into a map function"
                              : statement.rfind("PrintAll", 0) == 0 ? "into a text call"
                              : statement.find(" + ") != std::string::npos ? "in a sum" : "stored";
            std::string kind = r.kind == "none" ? "no rule" : r.kind == "call" && !r.values.empty() ? "call with fixed values" : r.kind;
            // knownFaultCauses() searches these strings by their wording, so the two must change
            // together. A dropped int call stored in gI0 with the host as argument reads "drop of
            // int stored, GetHost() among the arguments".
            program.functionFeatures[caller].insert(kind + " of " + typeWord(r.result) + " " + use +
                                                    (acts ? ", arguments that act" : "") +
                                                    (call.find("GetHost") != std::string::npos ? ", GetHost() among the arguments" : ""));
        }
        // A dropped call has no value to give. If its value is used and an argument acts, the
        // judge accepts a stub in place of the whole caller. A dropped call whose value isn't used
        // gives no such leave.
        if (r.kind == "drop" && used) {
            program.features.insert(std::string("dropped used value of ") + typeWord(r.result));
            if (acts)
                program.mayStub.insert(caller);
        }
        return statement;
    }

    // A language chain: texts said in each branch, or stored in a local that a statement after
    // the chain says (beside GetHost() in a journal call, say).
    std::string talk(int index, bool& plainJournal) {
        const std::string name = "Talk" + std::to_string(index);
        const std::string n = std::to_string(index);
        // In the order of the branches below: Korean, Russian, else English. Talk1 therefore says
        // "k1", "r1" or "e1", and the words tell which branch was taken.
        const char languages[3] = {'k', 'r', 'e'};
        std::string branch[3];
        std::string text = "void " + name + "() {\n";
        std::string after;
        if (pick(2)) {
            program.features.insert("language chain");
            const int kind = pick(3);
            for (int l = 0; l < 3; ++l) {
                const std::string words = "\"" + std::string(1, languages[l]) + n + "\"";
                branch[l] = kind == 0   ? "PrintAll(" + words + ");"
                            : kind == 1 ? "PrintTo(2, " + words + ");"
                                        : "StoryLine(\"t" + n + "\", " + words + ");";
            }
        } else {
            program.features.insert("stored text");
            // In such a function the local holds a string in one script and a text id in the
            // other, so its variables can't be compared. Only what it says is.
            program.storedTextFunctions.insert(name);
            text += "    string a;\n";
            for (int l = 0; l < 3; ++l)
                branch[l] = "a = \"" + std::string(1, languages[l]) + n + "\";";
            switch (pick(4)) {
            case 0: after = "    PrintAll(a);\n"; break;
            case 1: after = "    PrintTo(1, a);\n"; break;
            case 2: after = "    StoryLine(a, \"lit\");\n"; break;
            default:
                after = "    Journal(GetHost(), a);\n";
                program.features.insert("stored text beside GetHost()");
                if (pick(2)) {
                    // Read by make() after all the Talk functions are written. It adds one plain
                    // Journal call to MapInitialize, however many of them ask for it.
                    plainJournal = true;
                    program.features.insert("stored text beside GetHost() and a plain string");
                }
                break;
            }
        }
        text += "    if (CheckGameKorLanguage()) {\n        " + branch[0] + "\n    } else if (CheckGameRusLanguage()) {\n        " +
                branch[1] + "\n    } else {\n        " + branch[2] + "\n    }\n" + after + "}\n";
        return text;
    }

    std::mt19937_64 random;
    WholeMapProgram program;
};

// ---- the judge ----

using Value = MachineValue;

// Writes a value with a letter for its kind, so that the int 1 (i1) and the float 1 (f1) never
// compare equal. Floats keep the six significant digits of %g, so smaller differences don't count.
std::string render(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Int: return "i" + std::to_string(static_cast<int32_t>(v.bits));
    case Value::Kind::Float: {
        char text[32];
        std::snprintf(text, sizeof text, "f%g", static_cast<double>(v.asFloat()));
        return text;
    }
    case Value::Kind::String: return "s\"" + v.text + "\"";
    default: return "a" + std::to_string(v.block) + ":" + std::to_string(v.bits);
    }
}

// The engine's answer to a call of target with these values: the same for the same values. The
// engine's call gives the map a number, never a text: a routine of a string result that a call
// row hands to the engine gives the map the empty text.
Value engineValue(const std::string& target, const std::vector<std::string>& values, char type) {
    // Hashes the target and the rendered values, so a wrong name, value or order will most likely
    // give another answer and spread into the variables that use it. The arithmetic is unsigned
    // and wraps by design.
    uint32_t h = 2166136261u;
    auto mix = [&h](const std::string& s) {
        for (unsigned char c : s)
            h = (h ^ c) * 16777619u;
        // Closes each part with a separator, so that "ab", "c" and "a", "bc" are hashed as
        // different input.
        h = (h ^ 0x7c) * 16777619u;
    };
    mix(target);
    for (const std::string& v : values)
        mix(v);
    // The ranges stay small: ints 0 to 999, objects 5000 to 5099, and floats 0 to 24.75 in quarter
    // steps, which a float holds exactly.
    switch (type) {
    case 'i': return Value::integer(static_cast<int32_t>(h % 1000));
    case 'f': return Value::real(static_cast<float>(h % 100) / 4.0f);
    case 's': return Value::string("");
    case 'o': return Value::integer(static_cast<int32_t>(5000 + h % 100));
    default: return Value::integer(0);
    }
}

// What a dropped call or a stub gives back. Int, object and void all share the integer 0.
Value defaultOf(char type) {
    switch (type) {
    case 'f': return Value::real(0.0f);
    case 's': return Value::string("");
    default: return Value::integer(0);
    }
}

// Accepts the routine's name as well as the engine's. Null means that the call carries no texts of
// this table.
const TextTarget* textTarget(std::string_view name) {
    for (const TextTarget& t : kTextTargets)
        if (name == t.target || name == t.routine)
            return &t;
    return nullptr;
}

// What one run of GLOBAL and MapInitialize did: calls in order, and lasting texts by their
// final state.
struct Heard {
    std::vector<std::string> calls;
    std::map<std::string, std::string> lasting;
    // parts[0] must be the call's name, with the values after it. Both runs build their parts in
    // this order, so the joined lines can be compared as strings.
    void add(const TextTarget* text, const std::vector<std::string>& parts) {
        std::string line;
        for (const std::string& part : parts)
            line += (line.empty() ? "" : "|") + part;
        if (text && text->lasting) {
            // Keyed by the call and its values that aren't texts.
            std::string key = parts[0];
            // Value i of parts is parameter i - 1. VdJournal, i7001, "text k0" gives the key
            // VdJournal|i7001, since parameter 1 is the text, and a second entry for the same host
            // overwrites the first.
            for (size_t i = 1; i < parts.size(); ++i)
                if (std::find(text->textArgs.begin(), text->textArgs.end(), i - 1) == text->textArgs.end())
                    key += "|" + parts[i];
            lasting[key] = line;
        } else {
            calls.push_back(line);
        }
    }
    // Calls keep their order, and lasting texts follow sorted by key. The moment at which a
    // lasting text was set, relative to other calls, is therefore not compared.
    std::vector<std::string> lines() const {
        std::vector<std::string> all = calls;
        for (const auto& [key, line] : lasting)
            all.push_back(line);
        return all;
    }
};

// The result is dereferenced unchecked, so the name must be one that findBuiltin() knows.
uint32_t builtin(const char* name) { return *nox::script::findBuiltin(name); }

// The builtins both runs share: the host and the caller, numbers to text, and everything else
// recorded with its values.
std::optional<Value> commonBuiltin(uint32_t number, const std::vector<Value>& arguments, Heard& heard) {
    // Looked up once, on the first call. The numbers stay the same for all later runs.
    static const uint32_t host = builtin("GetHost"), caller = builtin("GetCaller"), toText = builtin("IntToString");
    if (number == host)
        return Value::integer(7001);
    if (number == caller)
        return Value::integer(7002);
    if (number == toText && arguments.size() == 1)
        return Value::string(std::to_string(static_cast<int32_t>(arguments[0].bits)));
    // Empty for the two engine call numbers only: runConverted() takes these calls apart itself.
    // Everything else is answered here.
    if (number == nox::script::luauCallNumber || number == nox::script::luauCallReturnNumber)
        return std::nullopt;
    std::vector<std::string> parts = {"builtin " + std::to_string(number)};
    for (const Value& v : arguments)
        parts.push_back(render(v));
    heard.add(nullptr, parts);
    return Value::integer(0);
}

// Language 0 is Korean and 1 Russian. With 2 both checks answer 0, so a chain falls through to its
// English branch.
void hookLanguage(ScriptMachine& machine, int language) {
    machine.routines["CheckGameKorLanguage"] = [language](ScriptMachine&, const std::vector<Value>&) {
        return Value::integer(language == 0);
    };
    machine.routines["CheckGameRusLanguage"] = [language](ScriptMachine&, const std::vector<Value>&) {
        return Value::integer(language == 1);
    };
}

// The original (with the site rows' fixes made) as the rules say the engine runs it.
Heard runOriginal(const nox::script::ScriptFile& script, const WholeMapProgram& program,
                  const std::set<std::string>& stubbed, int language, ScriptMachine& machine) {
    Heard heard;
    hookLanguage(machine, language);
    for (const TextTarget& t : kTextTargets) {
        const TextTarget* text = &t;
        machine.routines[t.routine] = [&heard, text](ScriptMachine&, const std::vector<Value>& arguments) {
            std::vector<std::string> parts = {text->target};
            for (size_t i = 0; i < arguments.size(); ++i) {
                // A string in a text position is written as "text ..." and not rendered with
                // quotes, the same form runConverted() gives a text it has looked up by id.
                const bool isText = std::count(text->textArgs.begin(), text->textArgs.end(), i) != 0;
                parts.push_back(isText && arguments[i].kind == Value::Kind::String ? "text " + arguments[i].text
                                                                                   : render(arguments[i]));
            }
            heard.add(text, parts);
            return Value::integer(0);
        };
    }
    for (const WholeMapRoutine& r : program.routines) {
        const WholeMapRoutine* routine = &r;
        if (r.kind == "call") {
            machine.routines[r.name] = [&heard, routine](ScriptMachine&, const std::vector<Value>& arguments) {
                std::vector<std::string> parts = {routine->target};
                // Fixed values come before the script's own arguments, the order in which
                // runConverted() reads them. Both the recorded line and the hashed answer depend
                // on it.
                for (int v : routine->values)
                    parts.push_back(render(Value::integer(v)));
                for (const Value& v : arguments)
                    parts.push_back(render(v));
                heard.add(nullptr, parts);
                return engineValue(routine->target, {parts.begin() + 1, parts.end()}, routine->result);
            };
        } else if (r.kind == "drop") {
            // Records nothing and gives the default of the result's type.
            machine.routines[r.name] = [routine](ScriptMachine&, const std::vector<Value>&) {
                return defaultOf(routine->result);
            };
        } else if (r.kind == "identity") {
            machine.routines[r.name] = [](ScriptMachine&, const std::vector<Value>& arguments) { return arguments.at(0); };
        } else if (r.kind == "dispatch") {
            machine.routines[r.name] = [](ScriptMachine& m, const std::vector<Value>& arguments) {
                const size_t index = arguments.at(0).bits;
                // Numbers 0 and 1 are passed over, the latter being GLOBAL, as are numbers past
                // the end and functions that take arguments. Such a dispatch does nothing.
                if (index > 1 && index < m.script().functions.size() && m.script().functions[index].argumentCount == 0)
                    m.call(index);
                return Value::integer(0);
            };
        }
    }
    // Routines no rule covers, and the callers whose used value of a dropped call made them
    // to-do stubs: stubs that tell the engine of themselves and give the default of their type.
    std::set<std::string> stubs = stubbed;
    for (const WholeMapRoutine& r : program.routines)
        if (r.kind == "none")
            stubs.insert(r.name);
    // Set after the rule hooks, so a stub takes precedence over them. A caller turned into a stub
    // isn't among the routines, so it keeps type 'i' and gives 0.
    for (const std::string& name : stubs) {
        const std::optional<size_t> index = script.findFunction(name);
        if (!index)
            continue;
        char type = 'i';
        for (const WholeMapRoutine& r : program.routines)
            if (r.name == name)
                type = r.result;
        machine.routines[name] = [&heard, name, type](ScriptMachine&, const std::vector<Value>&) {
            heard.add(nullptr, {"todo " + name});
            return defaultOf(type);
        };
    }
    machine.builtins = [&heard](uint32_t number, const std::vector<Value>& arguments) {
        return commonBuiltin(number, arguments, heard).value_or(Value::integer(0));
    };
    // GLOBAL runs first because the set-up statements belong to it. runConverted() keeps the same
    // order, or the records would differ at once.
    machine.call(1);
    machine.call("MapInitialize");
    return heard;
}

// The written script as the engine runs it: engine calls answered as the original's rows are,
// text ids said in the player's language.
Heard runConverted(const nox::script::ScriptFile& script, const WholeMapProgram& program,
                   const std::vector<TextRecord>& texts, int language, ScriptMachine& machine) {
    Heard heard;
    hookLanguage(machine, language);
    // By text id, the values most recently handed over to fill that text's numbered marks.
    std::map<int32_t, std::vector<Value>> valuesOf;
    machine.builtins = [&](uint32_t number, const std::vector<Value>& arguments) -> Value {
        if (std::optional<Value> common = commonBuiltin(number, arguments, heard))
            return *common;
        if (arguments.empty() || arguments[0].kind != Value::Kind::String) {
            heard.add(nullptr, {"engine call without a name"});
            return Value::integer(0);
        }
        const std::string name = arguments[0].text;
        // A value the call doesn't carry reads as the integer 0, so a short call gives a differing
        // line and not an out-of-range access.
        const auto at = [&](size_t i) { return i < arguments.size() ? arguments[i] : Value::integer(0); };
        if (name == "VdTodo" || name == "VdDead") {
            const uint32_t f = at(1).bits;
            heard.add(nullptr, {(name == "VdTodo" ? "todo " : "dead ") +
                                (f < script.functions.size() ? script.functions[f].name : std::to_string(f))});
            return Value::integer(0);
        }
        // The script numbers languages from 1: Korean 1, Russian 2, English 3. The answer is 1
        // only for the language of this run.
        if (name == "VdLang")
            return Value::integer(static_cast<int32_t>(at(1).bits) == language + 1);
        if (name == "VdTextArgs" || name == "VdTextMore") {
            // VdTextArgs starts the list afresh and VdTextMore adds to it. After VdTextArgs with
            // id 5 and a, b, then VdTextMore with id 5 and c, text 5 has a, b, c.
            std::vector<Value>& values = valuesOf[static_cast<int32_t>(at(1).bits)];
            if (name == "VdTextArgs")
                values.clear();
            values.insert(values.end(), arguments.begin() + std::min<size_t>(2, arguments.size()), arguments.end());
            return Value::integer(0);
        }
        if (const TextTarget* text = textTarget(name)) {
            std::vector<std::string> parts = {name};
            for (size_t i = 0; i < text->params.size(); ++i) {
                const Value v = at(1 + i);
                const bool isText = std::count(text->textArgs.begin(), text->textArgs.end(), i) != 0;
                if (!isText) {
                    parts.push_back(render(v));
                } else if (v.kind == Value::Kind::String) {
                    parts.push_back("text " + v.text);
                } else {
                    // A text id: the texts file's wording in the player's language, the English
                    // one where the language has none of its own.
                    const TextRecord* record = nullptr;
                    for (const TextRecord& r : texts)
                        if (r.id == static_cast<int32_t>(v.bits))
                            record = &r;
                    if (!record) {
                        parts.push_back("no text of id " + render(v));
                        continue;
                    }
                    std::string words = language == 0 ? record->ko : language == 1 ? record->ru : record->en;
                    // A set bit means that the empty wording is to stay. With untold = 2, Russian
                    // (bit 1) says nothing, whereas Korean without words gets the English ones.
                    if (words.empty() && !(record->untold & (1u << language)))
                        words = record->en;
                    const std::vector<Value>& values = valuesOf[record->id];
                    for (size_t k = 0; k < record->values.size(); ++k) {
                        // The marks count from 1, so values[0] fills {1}. A value that was never
                        // handed over becomes "?", which then shows as a difference.
                        const std::string mark = "{" + std::to_string(k + 1) + "}";
                        const std::string value = k < values.size() ? (values[k].kind == Value::Kind::String
                                                                           ? values[k].text
                                                                           : std::to_string(static_cast<int32_t>(values[k].bits)))
                                                                    : "?";
                        // The search goes on behind the inserted value. A value that itself
                        // contained the mark would otherwise be replaced again without end.
                        for (size_t p = words.find(mark); p != std::string::npos; p = words.find(mark, p + value.size()))
                            words.replace(p, mark.size(), value);
                    }
                    parts.push_back("text " + words);
                }
            }
            heard.add(text, parts);
            return Value::integer(0);
        }
        for (const WholeMapRoutine& r : program.routines) {
            if (r.kind != "call" || r.target != name)
                continue;
            std::vector<std::string> parts = {name};
            // Reads as many values as the row and the routine's parameters call for, fixed ones
            // first. The answer is then hashed from the same strings as in runOriginal().
            for (size_t i = 0; i < r.values.size() + r.params.size(); ++i)
                parts.push_back(render(at(1 + i)));
            heard.add(nullptr, parts);
            return engineValue(name, {parts.begin() + 1, parts.end()}, r.result);
        }
        // Recorded so that a call no rule accounts for makes the runs differ and isn't passed over
        // in silence.
        heard.add(nullptr, {"unknown engine call " + name});
        return Value::integer(0);
    };
    machine.call(1);
    machine.call("MapInitialize");
    return heard;
}

// A text's class: numbers and the generated functions' numbers left out, so that faults of one
// kind count together.
std::string classOf(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (out.empty() || out.back() != 'N')
                out += 'N';
            while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
                ++i;
        } else if (c == '\n' || c == '\t') {
            out += ' ';
        } else {
            out += c;
        }
    }
    if (out.size() > 160)
        out.resize(160);
    return out;
}

// why is written only when the compile fails. After a success it still holds whatever was there
// before.
std::optional<nox::script::ScriptFile> compiled(const std::string& source, std::string& why) {
    nox::script::CompileResult result = nox::script::compile(source, nox::script::CompileOptions{});
    if (!result.script)
        why = result.diagnosticsText("source");
    return result.script;
}

// The words become part of the verdict's reason, so changing one changes how failures are grouped.
const char* kindName(FailureKind kind) {
    switch (kind) {
    case FailureKind::None: return "none";
    case FailureKind::Conversion: return "conversion";
    case FailureKind::Rules: return "rules";
    case FailureKind::ScriptLacks: return "script lacks";
    case FailureKind::Rebuild: return "rebuild";
    case FailureKind::Map: return "map";
    }
    return "?";
}

} // namespace

WholeMapProgram generateWholeMap(uint64_t seed) { return Generator(seed).make(); }

// Names the known causes a failed verdict could have, judging by the program's features. A cause
// listed is a possibility, not a proof. It relies on the wording of useStatement()'s features and
// on the "stubbed: " start of judgeWholeMap()'s reasons.
std::set<std::string> knownFaultCauses(const WholeMapProgram& program, const WholeMapVerdict& verdict) {
    std::set<std::string> causes;
    if (verdict.ok())
        return causes;
    const bool stubbed = verdict.reason.rfind("stubbed: ", 0) == 0;
    for (const auto& [function, held] : program.functionFeatures)
        for (const std::string& f : held) {
            // A string result from any kind of routine whose own code isn't kept. It counts only
            // where the value is used, not in a bare call.
            const bool made = f.rfind("call of string", 0) == 0 || f.rfind("call with fixed values of string", 0) == 0 ||
                              f.rfind("drop of string", 0) == 0 || f.rfind("no rule of string", 0) == 0;
            if (!stubbed && made && f.find("as a statement") == std::string::npos)
                causes.insert("typed-defaults");
            // The judge starts a stubbed caller's detail with its name and a colon, so only that
            // function's features are considered and not those of the whole program.
            if (stubbed && verdict.detail.rfind(function + ":", 0) == 0 && f.rfind("drop of ", 0) == 0 &&
                f.find("GetHost() among the arguments") != std::string::npos &&
                f.find("arguments that act") == std::string::npos && f.find("as a statement") == std::string::npos)
                causes.insert("read-only-builtins");
        }
    if (!stubbed && program.features.count("stored text beside GetHost()"))
        causes.insert("text-ids");
    return causes;
}

std::string WholeMapVerdict::line() const { return reason.empty() ? outcome : outcome + ": " + reason; }

// $G: marks become a global's symbol number and $W: marks the word where it starts, the sum of all
// sizes before it. With four one-word symbols ahead, gArr is number 18 at word 18, but gFa is
// number 19 at word 22, because gArr takes four words. $F: marks are left alone.
std::string resolveGlobalMarks(const std::string& text, const WholeMapProgram& program,
                               const std::vector<uint32_t>& globalSizes) {
    // The source's globals are the last symbols of GLOBAL, in declaration order.
    const size_t first = globalSizes.size() >= program.globals.size() ? globalSizes.size() - program.globals.size() : 0;
    std::string out = text;
    for (size_t g = 0; g < program.globals.size(); ++g) {
        uint32_t word = 0;
        for (size_t s = 0; s < first + g && s < globalSizes.size(); ++s)
            word += globalSizes[s];
        for (const char kind : {'G', 'W'}) {
            const std::string mark = std::string("$") + kind + ":" + program.globals[g] + "$";
            const std::string value = std::to_string(kind == 'G' ? first + g : word);
            for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at))
                out.replace(at, mark.size(), value);
        }
    }
    return out;
}

// Ends at the first problem. "error" means that the test itself failed or the conversion threw,
// "refused" that no script was written, "differs" that the written script was stubbed where it
// shouldn't be or behaves differently, and "written" that all three languages agree.
WholeMapVerdict judgeWholeMap(const WholeMapProgram& program, const std::string& folderText) {
    namespace fs = std::filesystem;
    WholeMapVerdict verdict;
    const auto fail = [&verdict](const char* outcome, std::string reason, std::string detail) {
        verdict.outcome = outcome;
        verdict.reason = std::move(reason);
        verdict.detail = std::move(detail);
        return verdict;
    };
    // The two sources, their marks filled in: global numbers and words from a first compile,
    // function numbers from the script that compile gives.
    std::string why;
    auto resolve = [&](const std::string& text) -> std::optional<nox::script::ScriptFile> {
        std::string draft = text;
        // For the draft every mark becomes 0, which is enough to compile. Another number in its
        // place doesn't change the globals or the order of functions, so the layout holds for the
        // final text too.
        for (size_t at = draft.find('$'); at != std::string::npos; at = draft.find('$', at)) {
            const size_t end = draft.find('$', at + 1);
            draft.replace(at, end - at + 1, "0");
        }
        const std::optional<nox::script::ScriptFile> layout = compiled(draft, why);
        if (!layout)
            return std::nullopt;
        std::string full = resolveGlobalMarks(text, program, layout->functions[1].symbolSizes);
        // In $F:Hop0$ the name begins three characters after the first dollar sign. A name that
        // isn't found becomes 0, a number that dispatch ignores.
        for (size_t at = full.find("$F:"); at != std::string::npos; at = full.find("$F:", at)) {
            const size_t end = full.find('$', at + 1);
            const std::optional<size_t> f = layout->findFunction(full.substr(at + 3, end - at - 3));
            full.replace(at, end - at + 1, std::to_string(f ? *f : 0));
        }
        std::optional<nox::script::ScriptFile> script = compiled(full, why);
        // The set-up letters are applied to the compiled script, and to both scripts alike, so the
        // intended one runs the same GLOBAL.
        if (script)
            applyGlobalVariant(*script, program.globalSetUp);
        return script;
    };
    const std::optional<nox::script::ScriptFile> original = resolve(program.source);
    const std::optional<nox::script::ScriptFile> intended = original ? resolve(program.intended) : std::nullopt;
    if (!original || !intended)
        return fail("error", "the generated source doesn't compile", why);

    // The map and its rules go into a folder of their own below the one given, made anew.
    const fs::path folder = fs::path(folderText) / "whole_map";
    std::error_code ignored;
    // Whatever an earlier run left is deleted, so two runs mustn't share folderText at the same
    // time.
    fs::remove_all(folder, ignored);
    fs::create_directories(folder / "rules");
    const auto write = [&](const fs::path& path, const std::string& text) {
        FILE* file = std::fopen(path.string().c_str(), "wb");
        if (!file)
            return false;
        // Opened in binary so that line ends are kept as given. The file is closed even after a
        // short write, and a failed close counts as failure too.
        const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        return std::fclose(file) == 0 && ok;
    };
    std::string sites;
    {
        const std::optional<nox::script::ScriptFile> layout = original;
        // Site rows name globals by number, so they need the sizes of the script that goes into
        // the map.
        sites = resolveGlobalMarks(program.sitesTsv, program, layout->functions[1].symbolSizes);
    }
    if (!write(folder / "rules" / "maps.tsv", "1\tVardun01\tVS_Map01\n") ||
        !write(folder / "rules" / "library.tsv", program.libraryTsv) ||
        !write(folder / "rules" / "library_names.txt", program.libraryNames) ||
        !write(folder / "rules" / "sites.tsv", sites))
        return fail("error", "can't write the rules", folder.string());
    // The map gets the original and not the intended script: applying the site rows is the
    // converter's part. The file's name matches the row in maps.tsv.
    const fs::path map = MapBuilder().script(original->write()).writeTo(folder / "Vardun01.map");

    MapResult result;
    try {
        const Rules rules = loadRules(folder / "rules");
        const nox::things::ThingDb things;
        result = convertMap(map, things, rules);
    } catch (const std::exception& e) {
        return fail("error", "the conversion threw: " + classOf(e.what()), e.what());
    }
    if (!result.error.empty()) {
        const FailureKind kind = result.errorKind;
        return fail("refused", std::string(kindName(kind)) + ": " + classOf(result.error), result.error);
    }
    if (!result.rebuildError.empty())
        return fail("refused", std::string(kindName(result.rebuildKind)) + ": " + classOf(result.rebuildError),
                    result.rebuildError);
    if (!result.conversion || !result.roundTrip || !result.roundTrip->recompiled)
        return fail("refused", "no converted script", "");
    // A reference into result, as is tally below. Both are good for as long as result lives, to
    // the end of this function.
    const nox::script::ScriptFile& written = *result.roundTrip->recompiled;
    const ConversionTally& tally = result.conversion->tally;

    // Only what the script itself holds makes a to-do stub: a routine no rule covers, and a
    // caller whose dropped call's used value has arguments that act.
    std::set<std::string> stubbed;
    for (const std::string& name : tally.todoLibrary) {
        bool uncovered = false;
        for (const WholeMapRoutine& r : program.routines)
            uncovered = uncovered || (r.name == name && r.kind == "none");
        if (!uncovered)
            return fail("differs", "stubbed: a library name with a row", name);
    }
    for (const Note& note : tally.todoMemory) {
        // mayStub was filled while the statements were written. A stubbed caller outside it is
        // reported at once, and an allowed one is stubbed in the original's run as well, so that
        // the two can agree.
        if (!program.mayStub.count(note.function))
            return fail("differs", "stubbed: " + classOf(note.what), note.function + ": " + note.what);
        stubbed.insert(note.function);
    }

    // Every symbol of a routine the rules replace, of a stub and of a function holding stored
    // texts (which become text ids) is passed over; globals and the rest must agree.
    std::set<std::pair<size_t, uint32_t>> skip;
    // Marks all symbols of a function as pairs of function and symbol number, counted in the
    // intended script, which is the one the first machine runs. A name it doesn't hold is ignored.
    auto skipFunction = [&](const std::string& name) {
        if (const std::optional<size_t> f = intended->findFunction(name))
            for (uint32_t s = 0; s < intended->functions[*f].symbolSizes.size(); ++s)
                skip.insert({*f, s});
    };
    for (const WholeMapRoutine& r : program.routines)
        skipFunction(r.name);
    for (const TextTarget& t : kTextTargets)
        skipFunction(t.routine);
    for (const char* name : {"UOperatorGetValueint", "UOperatorGetValuefloat", "CheckGameKorLanguage", "CheckGameRusLanguage"})
        skipFunction(name);
    for (const std::string& name : program.storedTextFunctions)
        skipFunction(name);
    for (const std::string& name : stubbed)
        skipFunction(name);

    for (int language = 0; language < 3; ++language) {
        // New machines for each language, so variables start afresh and nothing said in one
        // language carries over to the next.
        ScriptMachine before(*intended);
        ScriptMachine after(written);
        Heard said, heard;
        try {
            said = runOriginal(*intended, program, stubbed, language, before);
        } catch (const MachineError& e) {
            // A failure here lies in the generated program or its hooks, not in the conversion, so
            // it counts as "error". The same failure in the written script counts as "differs".
            return fail("error", "the original doesn't run: " + classOf(e.what()), e.what());
        }
        try {
            heard = runConverted(written, program, tally.languageTexts, language, after);
        } catch (const MachineError& e) {
            return fail("differs", "the written script doesn't run: " + classOf(e.what()), e.what());
        }
        const std::vector<std::string> a = said.lines(), b = heard.lines();
        if (a != b) {
            size_t i = 0;
            // Stops at the first line that differs. If one list is just the start of the other,
            // the shorter one shows "(nothing)" there.
            while (i < a.size() && i < b.size() && a[i] == b[i])
                ++i;
            const std::string x = i < a.size() ? a[i] : "(nothing)", y = i < b.size() ? b[i] : "(nothing)";
            // The reason keeps only the call's name from the original's line, so that failures
            // group together. The detail holds both lines in full.
            return fail("differs", "said: " + classOf(x.substr(0, x.find('|'))) + " / " + classOf(y),
                        "language " + std::to_string(language) + ": original " + x + ", written " + y);
        }
        // Compared after the calls agree, to catch a wrong value that was stored but never said.
        const std::vector<std::string> variables = compareVariables(before, after, skip);
        if (!variables.empty())
            return fail("differs", "variables: " + classOf(variables[0]), variables[0]);
    }
    verdict.outcome = "written";
    return verdict;
}

} // namespace vd::test
