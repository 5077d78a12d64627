// References past the input's tables over generated scripts: strings, functions, function
// values and variables that the input names and lacks, planted among sound statements of map
// functions, MapInitialize and GLOBAL, beside the calls of a dispatcher, of GetHost and of the
// engine's item-use call that make the converter append VdDispatch0 and VdHost and intern their
// strings; some GLOBALs don't decode (a jump into an instruction's operand), so that the converter
// keeps them as read. The generator records where each planted reference stands and what it names; the
// reports after the conversion are judged against that record alone: the code check tells of
// each as before, named as far past the end of the converted script's table as the input's was
// past the end of its own, and only the converter's own code names its strings and functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>

#include "formats/data/image_decoder.h"
#include "tests/support/assembler.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/round_trip.h"

namespace {

using vd::LibraryKind;
using vd::test::row;

constexpr uint32_t kDispatcher = 2;
constexpr uint32_t kOnUse = 3;
constexpr uint32_t kFirstMapFunction = 4;
constexpr uint32_t kObjectSymbols = 3; // function 0: its own slot and two object variables

enum class Kind { String, Function, Value, Global, Local, ObjectVar };

// One planted reference: the function that holds it and the word it begins at, in the input
// and after the conversion, and how far past the end of its table it names.
struct Planted {
    Kind kind = Kind::String;
    uint32_t function = 0;
    uint32_t word = 0;
    uint32_t wordAfter = 0;
    uint32_t distance = 0;
    uint32_t index = 0; // what it names in the input
};

// Code words that don't decode are picture data when the first word counts the bytes of the
// rest, whose first two words are sides of 1 to 1024 and which the game's image decoder reads as a
// sprite (type 3, else 2) with at most 4 bytes left over: "picture data, W x H (L bytes)".
std::optional<std::string> pictureOf(const std::vector<uint32_t>& words) {
    if (words.size() < 2 || words[0] <= 16 || (uint64_t{words[0]} + 3) / 4 != words.size() - 1)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(words[i] >> (8 * b)));
    bytes.resize(words[0]);
    const auto width = static_cast<int32_t>(words[1]), height = static_cast<int32_t>(words[2]);
    if (width <= 0 || width > 1024 || height <= 0 || height > 1024)
        return std::nullopt;
    for (const uint8_t type : {uint8_t{3}, uint8_t{2}}) {
        try {
            if (nox::decodeImage(bytes, type).bytesLeft <= 4)
                return "picture data, " + std::to_string(width) + " x " + std::to_string(height) + " (" +
                       std::to_string(words[0]) + " bytes)";
        } catch (const std::runtime_error&) {
        }
    }
    return std::nullopt;
}

struct Generated {
    std::string text;
    uint32_t functions = 0;
    uint32_t strings = 0;
    uint32_t globals = 0;
    std::vector<Planted> planted;
    uint32_t dispatchCalls = 0; // each becomes one call of VdDispatch0
    uint32_t hostCalls = 0;     // each becomes one call of VdHost
    uint32_t stringUses = 0;    // sound PushStrings, each an entry of the converted strings
    uint32_t movedWords = 0;    // GLOBAL's sound set-up statements and the stores after the first,
                                // moved to MapInitialize's start
    bool undecodableGlobal = false; // GLOBAL is kept as read: nothing moves, nothing is rewritten
};

class Generator {
public:
    explicit Generator(uint64_t seed) : random(seed) {}

    Generated make() {
        Generated g;
        const uint32_t mapFunctions = 2 + pick(5);
        mapInit = kFirstMapFunction + mapFunctions;
        g.functions = mapInit + 1;
        g.strings = 1 + pick(4);
        g.globals = 5 + pick(3);
        g.undecodableGlobal = pick(4) == 0;
        out = &g;

        std::string& t = g.text;
        for (uint32_t s = 0; s < g.strings; ++s)
            t += "string \"t" + std::to_string(s) + "\"\n";
        t += "func GLOBAL symbols=1,1\n    Return\nfunc GLOBAL symbols=1";
        for (uint32_t i = 1; i < g.globals; ++i)
            t += ",1";
        t += "\n" + body(1) + "func Dispatcher args=1 symbols=1\n    Return\nfunc OnUse args=2 symbols=1,1\n    Return\n";
        // The map's functions and MapInitialize, which calls every one of them: all are reached.
        for (uint32_t f = kFirstMapFunction; f <= mapInit; ++f) {
            word = 0;
            if (f == mapInit) {
                // GLOBAL's sound set-up statements move in front of MapInitialize's own code.
                shift = g.movedWords;
                t += "func MapInitialize symbols=1\n";
                for (uint32_t c = kFirstMapFunction; c < mapInit; ++c)
                    t += line("CallScript " + std::to_string(c), 2);
            } else {
                shift = 0;
                t += "func F" + std::to_string(f) + " symbols=1\n";
            }
            t += body(f);
        }
        return g;
    }

private:
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(random() % n); }

    // An instruction line; advances the word count of the function being written.
    std::string line(const std::string& text, uint32_t words) {
        word += words;
        return "    " + text + "\n";
    }

    uint32_t mapFunction() { return kFirstMapFunction + pick(mapInit - kFirstMapFunction); }

    uint32_t distance() {
        switch (pick(8)) {
        case 0:
            return 40 + pick(1000);
        case 1: // the last words of all: the converted script's index stops at the last one
            return 0xFFFFFFFFu - out->functions - pick(3);
        default:
            return pick(4); // at the end or just past it: where the converter's own ones go
        }
    }

    std::string plant(uint32_t f) {
        const bool global = f == 1;
        Planted p;
        p.function = f;
        p.kind = static_cast<Kind>(pick(6));
        if (p.kind == Kind::Local && global)
            p.kind = Kind::Global;
        p.distance = distance();
        if (p.kind != Kind::String && p.kind != Kind::Function && p.kind != Kind::Value)
            p.distance %= 4;
        if (p.kind == Kind::String && p.distance > 0xFFFFFFFFu - out->strings)
            p.distance = pick(4);
        p.word = word;
        p.wordAfter = global ? (out->undecodableGlobal ? word : stores) : word + shift;
        std::string code;
        switch (p.kind) {
        case Kind::String:
            p.index = out->strings + p.distance;
            code = line("PushString " + std::to_string(p.index), 2) + line("CallBuiltin PrintToAll", 2);
            break;
        case Kind::Function:
            p.index = out->functions + p.distance;
            code = line("CallScript " + std::to_string(p.index), 2);
            break;
        case Kind::Value: // a timer's function value, as a non-negative int
            p.distance %= 0x7FFFFFFFu - out->functions;
            p.index = out->functions + p.distance;
            code = line("PushInt 1", 2) + line("PushInt " + std::to_string(p.index), 2) +
                   line("CallBuiltin SecondTimer", 2);
            if (global && !out->undecodableGlobal) { // it names nothing the check looks for: it moves
                out->movedWords += 6;
                setUpSeen = true;
            }
            break;
        case Kind::Global:
            p.index = out->globals + p.distance;
            code = line("LoadVarInt 1 " + std::to_string(p.index), 3) + line("CallBuiltin ObjectOn", 2);
            break;
        case Kind::Local:
            p.index = 1 + p.distance;
            code = line("LoadVarInt 0 " + std::to_string(p.index), 3) + line("CallBuiltin ObjectOn", 2);
            break;
        case Kind::ObjectVar:
            p.index = kObjectSymbols + p.distance;
            code = line("LoadVarInt 0 -" + std::to_string(p.index), 3) + line("CallBuiltin ObjectOn", 2);
            break;
        }
        out->planted.push_back(p);
        return code;
    }

    // A sound statement; in GLOBAL a set-up statement that moves, or an initialiser.
    std::string statement(uint32_t f) {
        const uint32_t before = word;
        std::string code;
        bool setUp = true;
        // A GLOBAL kept as read calls neither the dispatcher, nor GetHost, nor the item-use
        // routine: the converter rewrites those calls only in code that decodes.
        const uint32_t kinds[] = {0, 1, 4, 6};
        switch (f == 1 && out->undecodableGlobal ? kinds[pick(4)] : pick(7)) {
        case 0:
            ++out->stringUses;
            code = line("PushString " + std::to_string(pick(out->strings)), 2) + line("CallBuiltin PrintToAll", 2);
            break;
        case 1:
            code = line("CallScript " + std::to_string(mapFunction()), 2);
            break;
        case 2:
            ++out->dispatchCalls;
            code = line("PushInt " + std::to_string(pick(3 * out->functions)), 2) +
                   line("CallScript " + std::to_string(kDispatcher), 2);
            break;
        case 3:
            ++out->hostCalls;
            code = line("CallBuiltin GetHost", 2);
            break;
        case 4:
            code = line("PushInt 1", 2) + line("PushInt " + std::to_string(mapFunction()), 2) +
                   line("CallBuiltin SecondTimer", 2);
            break;
        case 5:
            code = line("PushInt " + std::to_string(mapFunction()), 2) + line("LoadVarInt 0 0", 3) +
                   line("CallScript " + std::to_string(kOnUse), 2);
            break;
        default:
            setUp = false;
            code = line("LoadVarPtr 1 " + std::to_string(4 + pick(out->globals - 4)), 3) +
                   line("PushInt " + std::to_string(pick(100)), 2) + line("StoreInt", 1);
            break;
        }
        // From the first set-up statement that moves on, the initialisers move with it (as
        // assignments, in their order); those before it stay.
        if (f == 1 && !out->undecodableGlobal) {
            setUpSeen = setUpSeen || setUp;
            if (setUpSeen)
                out->movedWords += word - before;
            else
                stores += word - before;
        }
        return code;
    }

    std::string body(uint32_t f) {
        std::string code;
        const uint32_t count = pick(6);
        const uint32_t at = pick(2) == 0 ? count + 1 : pick(count + 1); // past the end: none
        stores = 0;
        setUpSeen = false;
        for (uint32_t s = 0; s <= count; ++s) {
            if (s == at)
                code += plant(f);
            if (s < count)
                code += statement(f);
        }
        if (f == 1 && out->undecodableGlobal) // a jump to its own operand: not an instruction
            code += line("Jump " + std::to_string(word + 1), 2);
        return code + "    Return\n";
    }

    std::mt19937_64 random;
    Generated* out = nullptr;
    uint32_t mapInit = 0;
    uint32_t word = 0;   // words so far of the function being written
    uint32_t shift = 0;  // words the conversion puts in front of them
    uint32_t stores = 0; // words of GLOBAL's initialisers so far that stay in it
    bool setUpSeen = false; // GLOBAL has had a set-up statement that moves
};

vd::Rules propertyRules() {
    vd::Rules rules;
    rules.libraryNames = {"Dispatcher", "OnUse"};
    rules.library = {row("Dispatcher", LibraryKind::Dispatch), row("OnUse", LibraryKind::Call, "VdOnUse")};
    return rules;
}

std::string functionName(uint32_t f, uint32_t mapInit) {
    return f == 1 ? "GLOBAL" : f == mapInit ? "MapInitialize" : "F" + std::to_string(f);
}

// What the code check says of a planted reference: the rule's text, with what it names in the
// script of that many strings and functions.
std::string report(const Planted& p, uint32_t mapInit, uint32_t strings, uint32_t functions, bool after) {
    const auto past = [&](uint32_t count, uint32_t original) {
        if (!after)
            return uint64_t{original};
        return std::min<uint64_t>(uint64_t{count} + p.distance, 0xFFFFFFFFu);
    };
    std::string what;
    switch (p.kind) {
    case Kind::String:
        what = "no string " + std::to_string(past(strings, p.index));
        break;
    case Kind::Function:
        what = "no function " + std::to_string(past(functions, p.index));
        break;
    case Kind::Global:
    case Kind::Local:
        what = "no variable " + std::to_string(p.index);
        break;
    case Kind::ObjectVar:
        what = "no variable -" + std::to_string(p.index);
        break;
    case Kind::Value:
        return "";
    }
    return functionName(p.function, mapInit) + " at " + std::to_string(after ? p.wordAfter : p.word) + ": " + what;
}

TEST(AbsentReferencesProperty, EveryOneIsReportedAfterTheConversionAsBefore) {
    const uint32_t seeds = vd::test::propertySeeds("VD_ABSENT_PROPERTY_SEEDS", 1500);
    uint64_t planted = 0, inGlobal = 0, values = 0, reported = 0, lost = 0, ownNamed = 0, cleanAfter = 0;
    uint64_t faultyBefore = 0, otherTables = 0, otherNotes = 0, undecodable = 0, pictures = 0;
    std::string firstProblems;
    auto problem = [&](uint64_t seed, const std::string& what) {
        if (firstProblems.size() < 3000)
            firstProblems += "seed " + std::to_string(seed) + ": " + what + "\n";
    };
    const vd::Rules rules = propertyRules();
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
        const Generated g = Generator(seed).make();
        const nox::script::ScriptFile script = vd::test::assembleScript(g.text);
        ASSERT_EQ(script.functions.size(), g.functions) << g.text;
        const uint32_t mapInit = g.functions - 1;

        std::map<uint32_t, std::string> before; // function -> the rule's report
        for (const Planted& p : g.planted) {
            ++planted;
            inGlobal += p.function == 1;
            values += p.kind == Kind::Value;
            if (p.kind == Kind::Value)
                continue;
            before[p.function] = report(p, mapInit, g.strings, g.functions, false);
            ASSERT_EQ(nox::script::checkFunctionCode(script, p.function), before[p.function]) << g.text;
        }
        faultyBefore += !before.empty();

        const vd::ScriptConversion conversion = vd::test::convert(script, rules);
        const nox::script::ScriptFile& out = conversion.script;
        // The converted tables: VdStub, then VdDispatch0 and VdHost when called; one string per
        // sound use, VdStub's two, VdHost's and the item-use wrapper's engine call name.
        const uint32_t functions = g.functions + 1 + (g.dispatchCalls > 0) + (g.hostCalls > 0);
        const uint32_t strings = g.stringUses + 2 + (g.hostCalls > 0) + 1;
        if (out.functions.size() != functions || out.strings.size() != strings) {
            ++otherTables;
            problem(seed, std::to_string(out.functions.size()) + " functions and " +
                              std::to_string(out.strings.size()) + " strings, the rule " + std::to_string(functions) +
                              " and " + std::to_string(strings));
        }

        const vd::CheckResult checks = vd::convertChecks(script, out);
        std::vector<std::string> expected;
        for (const Planted& p : g.planted)
            if (p.kind != Kind::Value)
                expected.push_back("check: " + report(p, mapInit, strings, functions, true));
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> found = checks.checkProblems;
        std::sort(found.begin(), found.end());
        cleanAfter += !before.empty() && checks.checkClean;
        if (found != expected) {
            ++lost;
            problem(seed, "the checks say " + ::testing::PrintToString(found) + ", the rule " +
                              ::testing::PrintToString(expected));
        } else {
            reported += expected.size();
        }

        // Only the converter's own code names its strings and functions: VdStub's texts only
        // VdStub, VdStub only a stub (none here), VdDispatch0 and VdHost once for each call that
        // the map makes of the dispatcher and of GetHost, and no function value any of them.
        const uint32_t stub = g.functions;
        const uint32_t dispatch = g.dispatchCalls > 0 ? stub + 1 : 0;
        const uint32_t host = g.hostCalls > 0 ? functions - 1 : 0;
        uint32_t dispatchCalls = 0, hostCalls = 0;
        std::vector<uint32_t> pastEndValues;
        bool own = false;
        for (uint32_t f = 0; f < out.functions.size(); ++f) {
            const std::vector<uint32_t>& w = out.functions[f].code;
            for (size_t k = 0; k + 1 < w.size(); k += 1 + nox::script::operandCount(w[k])) {
                const uint32_t operand = w[k + 1];
                if (w[k] == 6 && operand < out.strings.size() && f != stub &&
                    (out.strings[operand] == "VdDead" || out.strings[operand] == "VdTodo"))
                    own = true;
                if (w[k] == 70 && operand == stub)
                    own = true;
                dispatchCalls += w[k] == 70 && dispatch != 0 && operand == dispatch;
                hostCalls += w[k] == 70 && host != 0 && operand == host;
                // A timer's function value: the PushInt right before the builtin call.
                if (w[k] == 4 && k + 3 < w.size() && w[k + 2] == 69 &&
                    w[k + 3] == *nox::script::findBuiltin("SecondTimer") && operand >= g.functions) {
                    if (operand < functions)
                        own = true;
                    else
                        pastEndValues.push_back(operand);
                }
            }
        }
        std::vector<uint32_t> expectedValues;
        std::vector<vd::Note> expectedNotes; // what the reasons say of GLOBAL's kept code
        const std::optional<std::string> picture =
            g.undecodableGlobal ? pictureOf(script.functions[1].code) : std::nullopt;
        if (picture)
            expectedNotes.push_back({"GLOBAL", "doesn't decode: " + *picture + ", not made a portrait"});
        else if (g.undecodableGlobal)
            expectedNotes.push_back({"GLOBAL", "doesn't decode: a jump to " +
                                                   std::to_string(script.functions[1].code.size() - 2) +
                                                   ", not an instruction"});
        for (const Planted& p : g.planted) {
            if (p.kind != Kind::Value)
                continue;
            expectedValues.push_back(functions + p.distance);
            if (p.function == 1 && g.undecodableGlobal && !picture)
                expectedNotes.push_back({"GLOBAL", "at " + std::to_string(p.word + 2) +
                                                       ": a function value that names no function, " +
                                                       std::to_string(functions + p.distance)});
        }
        std::vector<vd::Note> notes;
        for (const vd::Note& note : conversion.tally.warnings)
            if (note.function == "GLOBAL" && !note.what.starts_with("set-up calls"))
                notes.push_back(note);
        if (notes != expectedNotes) {
            ++otherNotes;
            problem(seed, "GLOBAL's notes " + ::testing::PrintToString(notes) + ", the rule " +
                              ::testing::PrintToString(expectedNotes));
        }
        undecodable += g.undecodableGlobal;
        pictures += picture.has_value();
        std::sort(pastEndValues.begin(), pastEndValues.end());
        std::sort(expectedValues.begin(), expectedValues.end());
        if (own || dispatchCalls != g.dispatchCalls || hostCalls != g.hostCalls || pastEndValues != expectedValues) {
            ++ownNamed;
            problem(seed, "the converter's own names are named otherwise: " + std::to_string(dispatchCalls) +
                              " calls of VdDispatch0 for " + std::to_string(g.dispatchCalls) + ", " +
                              std::to_string(hostCalls) + " of VdHost for " + std::to_string(g.hostCalls) +
                              ", values " + ::testing::PrintToString(pastEndValues) + " for " +
                              ::testing::PrintToString(expectedValues) + (own ? ", and VdStub or its texts" : ""));
        }
    }
    const std::string counts = std::to_string(seeds) + " scripts, " + std::to_string(faultyBefore) +
                               " failing the code check; " + std::to_string(planted) + " planted references (" +
                               std::to_string(inGlobal) + " in GLOBAL, " + std::to_string(values) +
                               " function values), " + std::to_string(reported) + " reported after as the rule says; " +
                               std::to_string(lost) + " scripts whose reports differ (" + std::to_string(cleanAfter) +
                               " clean after), " + std::to_string(ownNamed) +
                               " naming the converter's own otherwise, " + std::to_string(otherTables) +
                               " with other tables, " + std::to_string(otherNotes) + " with other notes of GLOBAL (" +
                               std::to_string(undecodable) + " GLOBALs that don't decode, " + std::to_string(pictures) +
                               " of them picture data)";
    if (std::getenv("VD_ABSENT_PROPERTY_SEEDS"))
        std::printf("%s\n", counts.c_str());
    EXPECT_EQ(lost, 0u) << counts << "\n" << firstProblems;
    EXPECT_EQ(ownNamed, 0u) << counts << "\n" << firstProblems;
    EXPECT_EQ(otherTables, 0u) << counts << "\n" << firstProblems;
    EXPECT_EQ(otherNotes, 0u) << counts << "\n" << firstProblems;
}

} // namespace
