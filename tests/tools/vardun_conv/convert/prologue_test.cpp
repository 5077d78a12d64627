#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/assembler.h"
#include "tests/support/global_variants.h"
#include "tests/support/script_machine.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/overrides.h"
#include "tools/vardun_conv/convert/round_trip.h"

namespace {

using vd::LibraryKind;
using vd::Note;
using vd::test::listing;
using vd::test::Prepared;
using vd::test::row;

// Functions 2 and 3 take no arguments; F (4) holds the code under test.
std::string prologueScript(const std::string& code) {
    return "func GLOBAL\n    Return\nfunc GLOBAL symbols=1\n    Return\nfunc A\n    Return\nfunc B\n    Return\n"
           "func F symbols=1,1\n" +
           code + "\n    Return\nfunc MapInitialize\n    CallScript F\n    Return\n";
}

const std::string kPrologue = "    PushInt 0x4B4E494C\n    LoadVarPtr 0 1\n    PushInt 4\n    StoreInt\n";

TEST(ProloguePass, RemovesTheShapeAfterArgumentlessCallsOrExplainsWhyNot) {
    struct Case {
        std::string code;
        bool removed;
        std::string after; // F's code afterwards
        std::vector<Note> warnings;
    };
    const Case cases[] = {
        {"    CallScript A\n    CallScript B\n" + kPrologue + "    PushInt 1", true,
         "CallScript A\nCallScript B\nPushInt 1\nReturn\n", {}},
        // A jump to the function's first instruction follows it past the removed prologue.
        {"top:\n" + kPrologue + "    PushInt 1\n    JumpIf top", true, "PushInt 1\nJumpIf 0\nReturn\n", {}},
        {"    PushInt 0x4B4E494C\n    LoadVarPtr 0 1\n    PushInt 3\n    StoreInt", false, "",
         {{"F", "prologue names index 3, not its own"}}},
        {"    PushInt 0x4B4E494C\n    LoadVarPtr 0 1\n    PushInt -1\n    StoreInt", false, "",
         {{"F", "prologue names index 4294967295, not its own"}}},
        {"    PushInt 0x4B4E494C\nin:\n    LoadVarPtr 0 1\n    PushInt 4\n    StoreInt\n    PushInt 1\n    JumpIf in",
         false, "", {{"F", "a jump into the prologue"}}},
        // Other shapes are left without a note: another mark, a global, a call with arguments first.
        {"    PushInt 0x4B4E494D\n    LoadVarPtr 0 1\n    PushInt 4\n    StoreInt", false, "", {}},
        {"    PushInt 0x4B4E494C\n    LoadVarPtr 1 0\n    PushInt 4\n    StoreInt", false, "", {}},
        {"    PushInt 0\n    CallScript MapInitialize\n" + kPrologue, false, "", {}},
    };
    for (const Case& c : cases) {
        const nox::script::ScriptFile script = vd::test::assembleScript(prologueScript(c.code));
        vd::Rules rules;
        Prepared p(script, rules);
        const std::string before = p.codeOf(4);
        EXPECT_EQ(p.converter.prologuePass(4), c.removed) << c.code;
        EXPECT_EQ(p.converter.tally.warnings, c.warnings) << c.code;
        EXPECT_EQ(p.converter.prologueVar[4], c.removed ? 1 : -1) << c.code;
        EXPECT_EQ(p.converter.tally.prologuesRemoved, c.removed ? 1u : 0u) << c.code;
        EXPECT_EQ(p.converter.edited.has(4), c.removed) << c.code;
        const std::string after = p.codeOf(4);
        EXPECT_EQ(after, c.removed ? "args 0 result 0\n" + c.after : before) << c.code;
    }
}

// Scan1 and Scan2 hand items of type 1234 a use function when their thing id matches.
std::string scanFunction(const std::string& name, const std::string& test, const std::string& use, bool lastItem) {
    return "func " + name + " symbols=1\n" +
           (lastItem ? "    LoadVarPtr 0 0\n    PushInt 0\n    CallBuiltin GetLastItem\n    StoreInt\n" : "") + test +
           "    JumpIfNot end\n    PushInt " + use + "\n    LoadVarInt 0 0\n    CallScript OnUse\nend:\n    Return\n";
}
const std::string kIdFirst = "    LoadVarInt 0 0\n    CallScript ThingId\n    PushInt 1234\n    IntEq\n";
const std::string kTypeFirst = "    PushInt 1234\n    LoadVarInt 0 0\n    CallScript ThingId\n    IntEq\n";

// Functions: 2 OnUse, 3 ThingId, 4 UseA (sets global 0 to 7), 5 UseB; the scans follow.
const std::string kUseHead = "func GLOBAL\n    Return\nfunc GLOBAL symbols=1\n    Return\n"
                             "func OnUse args=2 symbols=1,1\n    Return\n"
                             "func ThingId result=1 args=1 symbols=1\n    PushInt 0\n    Return0\n    Return\n"
                             "func UseA\n    LoadVarPtr 1 0\n    PushInt 7\n    StoreInt\n    Return\n"
                             "func UseB\n    Return\n";

vd::Rules useRules() {
    vd::Rules rules;
    rules.libraryNames = {"OnUse", "ThingId"};
    rules.library = {row("OnUse", LibraryKind::Call, "VdOnUse"), row("ThingId", LibraryKind::Call, "VdThingId")};
    return rules;
}

// Runs the function the uses table names for type 1234 in the machine over the converted script;
// gives the engine calls it made, by name.
std::vector<std::string> runUseFunction(vd::test::ScriptMachine& machine, const vd::ScriptConversion& conversion) {
    std::vector<std::string> engineCalls;
    machine.builtins = [&](uint32_t, const std::vector<vd::test::MachineValue>& arguments) {
        engineCalls.push_back(arguments.empty() ? "" : arguments[0].text);
        return vd::test::MachineValue{};
    };
    machine.call(static_cast<size_t>(conversion.tally.itemUses.at(1234)));
    machine.builtins = nullptr;
    return engineCalls;
}

TEST(UseScans, ScansGiveTypeToUseFunctionPairsAndTheFirstStays) {
    struct Case {
        std::string scans; // scan functions, called from MapInitialize in order
        std::vector<std::string> names;
        std::map<int32_t, int32_t> uses;
        std::vector<Note> notes;
        std::vector<Note> warnings;
    };
    const Case cases[] = {
        {scanFunction("Scan1", kIdFirst, "4", true), {"Scan1"}, {{1234, 4}}, {{"Scan1", "type 1234: UseA"}}, {}},
        {scanFunction("Scan1", kTypeFirst, "5", true), {"Scan1"}, {{1234, 5}}, {{"Scan1", "type 1234: UseB"}}, {}},
        {scanFunction("Scan1", kIdFirst, "4", true) + scanFunction("Scan2", kTypeFirst, "5", true) +
             scanFunction("Scan3", kTypeFirst, "4", true),
         {"Scan1", "Scan2", "Scan3"},
         {{1234, 4}},
         {{"Scan1", "type 1234: UseA"}},
         {{"Scan2", "type 1234's use function is UseA in one scan and UseB in another: the first kept"}}},
        // Without a GetLastItem call the function isn't scanned.
        {scanFunction("Scan1", kIdFirst, "4", false), {"Scan1"}, {}, {}, {}},
        // A comparison with another variable's thing id is no scan.
        {scanFunction("Scan1", "    LoadVarInt 1 0\n    CallScript ThingId\n    PushInt 1234\n    IntEq\n", "4", true),
         {"Scan1"}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        std::string text = kUseHead + c.scans + "func MapInitialize\n";
        for (const std::string& name : c.names)
            text += "    CallScript " + name + "\n";
        text += "    Return\n";
        const nox::script::ScriptFile script = vd::test::assembleScript(text);
        const vd::ScriptConversion conversion = vd::test::convert(script, useRules());
        EXPECT_EQ(conversion.tally.itemUses, c.uses) << c.scans;
        EXPECT_EQ(conversion.tally.useScans, c.notes) << c.scans;
        EXPECT_EQ(conversion.tally.warnings, c.warnings) << c.scans;
    }
}

TEST(UseScans, TheUseFunctionAScanRecordsStaysMapCode) {
    const std::string text = kUseHead + scanFunction("Scan1", kIdFirst, "4", true) +
                             "func MapInitialize\n    CallScript Scan1\n    Return\n";
    const nox::script::ScriptFile script = vd::test::assembleScript(text);
    const vd::ScriptConversion conversion = vd::test::convert(script, useRules());
    ASSERT_EQ(conversion.tally.itemUses, (std::map<int32_t, int32_t>{{1234, 4}}));
    EXPECT_EQ(listing(conversion.script, "UseA"), listing(script, "UseA"));
    // UseB, named by nothing, is the only stub.
    EXPECT_EQ(conversion.tally.stubNames, (std::map<int32_t, std::string>{{5, "UseB"}}));
    EXPECT_EQ(conversion.tally.deadStubs, std::vector<std::string>{"UseB"});

    // The host runs the function the uses table names for the type: its body, not a stub's log.
    vd::test::ScriptMachine machine(conversion.script);
    EXPECT_EQ(runUseFunction(machine, conversion), std::vector<std::string>{});
    EXPECT_EQ(machine.variable(1, 0).bits, 7u);
}

// The scan of the map that handed items its use function through an identity routine, in
// source: functions 2 OnUse, 3 ThingId, 4 Ident, 5 Used (sets g to 7), 6 Gone, 7 a memory
// routine, then Scanner with the extra statement, the test and the call given.
std::string identityScanSource(const std::string& extra, const std::string& test, const std::string& use,
                               const std::string& usedMore = "") {
    return "int g;\n"
           "void OnUse(int item, int f) { }\n"
           "int ThingId(int item) { return 0; }\n"
           "int Ident(int x) { return x; }\n"
           "void Used() { g = 7; " + usedMore + "}\n"
           "int Gone() { return 0; }\n"
           "int UOperatorGetValueint(int block, int word, int element) { return 0; }\n"
           "void Scanner() {\n    int item;\n    item = GetLastItem(GetHost());\n    " + extra +
           "\n    if (" + test + ") { " + use + "; }\n}\n"
           "void MapInitialize() { Scanner(); }\n";
}

vd::Rules identityRules() {
    vd::Rules rules = useRules();
    rules.libraryNames.insert({"Ident", "Gone", "UOperatorGetValueint"});
    rules.library.push_back(row("Ident", LibraryKind::Identity));
    rules.library.push_back(row("Gone", LibraryKind::Drop));
    rules.library.push_back(row("UOperator*", LibraryKind::Memory));
    return rules;
}

TEST(UseScans, AUseFunctionHandedThroughIdentityRoutinesIsReachedAndConverted) {
    struct Case {
        const char* test;
        const char* use;
    };
    const Case cases[] = {
        {"ThingId(item) == 1234", "OnUse(item, Ident(5))"},
        {"ThingId(item) == 1234", "OnUse(item, Ident(Ident(5)))"},
        {"Ident(1234) == ThingId(Ident(item))", "OnUse(Ident(item), Ident(5))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use);
        const nox::script::ScriptFile script = vd::test::compileSource(identityScanSource("", c.test, c.use));
        ASSERT_EQ(*script.findFunction("Used"), 5u);
        const vd::ScriptConversion conversion = vd::test::convert(script, identityRules());
        EXPECT_EQ(conversion.tally.itemUses, (std::map<int32_t, int32_t>{{1234, 5}}));
        EXPECT_EQ(conversion.tally.useScans, (std::vector<Note>{{"Scanner", "type 1234: Used"}}));
        EXPECT_EQ(conversion.tally.warnings, std::vector<Note>{});
        EXPECT_EQ(conversion.tally.stubNames.count(5), 0u);
        EXPECT_EQ(listing(conversion.script, "Used"), listing(script, "Used"));

        // The function the uses table names runs the map's code, not a stub's log.
        vd::test::ScriptMachine machine(conversion.script);
        EXPECT_EQ(runUseFunction(machine, conversion), std::vector<std::string>{});
        EXPECT_EQ(machine.variable(1, 4).bits, 7u); // g, after the four language globals
    }
}

TEST(UseScans, AUseFunctionThatIsNoConvertedMapCodeGivesAWarningAndNoPair) {
    struct Case {
        const char* what;
        std::string extra; // a statement in Scanner before the scan
        std::string use;
        std::set<std::string> libraryNames; // more than identityRules' own
        std::string warning;
    };
    const Case cases[] = {
        {"a library routine without a row", "", "OnUse(item, Ident(5))", {"Used"},
         "type 1234's use function Used isn't converted map code (a to-do stub): no use recorded"},
        // The scanner's memory use can't be lowered: it becomes a to-do stub, and Used, reached
        // only from it, a dead one.
        {"reached only from a stub", "g = UOperatorGetValueint(1, 999, 0);", "OnUse(item, Ident(5))", {"Used"},
         "type 1234's use function Used isn't converted map code (a dead stub): no use recorded"},
        // A dropped call's value is 0: told as that, not by function 0's name.
        {"a dropped call's value", "", "OnUse(item, Gone())", {},
         "type 1234's use function is 0, no function (what a dropped routine's call leaves): no use recorded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const nox::script::ScriptFile script =
            vd::test::compileSource(identityScanSource(c.extra, "ThingId(item) == 1234", c.use));
        vd::Rules rules = identityRules();
        rules.libraryNames.insert(c.libraryNames.begin(), c.libraryNames.end());
        const vd::ScriptConversion conversion = vd::test::convert(script, rules);
        EXPECT_EQ(conversion.tally.itemUses, (std::map<int32_t, int32_t>{}));
        EXPECT_EQ(conversion.tally.useScans, std::vector<Note>{});
        EXPECT_EQ(conversion.tally.warnings, (std::vector<Note>{{"Scanner", c.warning}}));
    }
}

// The engine calls the use function the uses table names, also when the scan that found it
// became a stub: a to-do stub that only the use function calls stays a to-do stub.
TEST(UseScans, AToDoStubCalledByAUseFunctionStaysToDo) {
    // Helper, named like a library routine without a row, becomes a to-do stub; Used calls it.
    const nox::script::ScriptFile script = vd::test::compileSource(
        "void Helper() { }\n" + identityScanSource("g = UOperatorGetValueint(1, 999, 0);", "ThingId(item) == 1234",
                                                   "OnUse(item, Ident(6))", "Helper(); "));
    const size_t used = *script.findFunction("Used");
    vd::Rules rules = identityRules();
    rules.libraryNames.insert("Helper");
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    ASSERT_EQ(conversion.tally.itemUses, (std::map<int32_t, int32_t>{{1234, static_cast<int32_t>(used)}}));
    // The scanner, whose memory use isn't lowered, is the to-do stub of a memory user.
    ASSERT_EQ(conversion.tally.todoMemory.size(), 1u);
    EXPECT_EQ(conversion.tally.todoMemory[0].function, "Scanner");
    EXPECT_EQ(conversion.tally.todoLibrary, std::vector<std::string>{"Helper"});
    // The memory routine, called only by the scanner's stub, is the one dead stub.
    EXPECT_EQ(conversion.tally.deadStubs, std::vector<std::string>{"UOperatorGetValueint"});

    // The use function runs the map's code and reaches Helper's stub, which logs the work to do.
    vd::test::ScriptMachine machine(conversion.script);
    EXPECT_EQ(runUseFunction(machine, conversion), std::vector<std::string>{"VdTodo"});
    EXPECT_EQ(machine.variable(1, 4).bits, 7u);
}

std::string initScript(const std::string& global, const std::string& init) {
    return "func GLOBAL\n    Return\nfunc GLOBAL symbols=1,1,1,1,1,1,1\n" + global +
           "    Return\nfunc Setup args=1 symbols=1\n    LoadVarPtr 1 6\n    LoadVarInt 0 0\n    StoreIntAdd\n"
           "    Return\n" +
           init;
}

const std::string kLoopingInit = "func MapInitialize\n"
                                 "top:\n    LoadVarPtr 1 5\n    PushInt 1\n    StoreIntAdd\n"
                                 "    LoadVarInt 1 5\n    PushInt 3\n    IntLt\n    JumpIf top\n    Return\n";

TEST(MapInitializePass, SetUpCallsMoveToTheStartOfMapInitializeOnce) {
    // Global 4 is set by an initialiser; the call reads it as GLOBAL's own variable.
    const std::string global = "    LoadVarPtr 0 4\n    PushInt 9\n    StoreInt\n"
                               "    LoadVarInt 0 4\n    CallScript Setup\n"
                               "    PushInt 5\n    CallBuiltin ObjectOn\n";
    const nox::script::ScriptFile script = vd::test::assembleScript(initScript(global, kLoopingInit));
    vd::Rules rules;
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    EXPECT_EQ(conversion.tally.warnings,
              (std::vector<Note>{{"GLOBAL", "set-up calls moved to MapInitialize's start, after the initialisers: "
                                            "Setup, CallBuiltin"}}));
    const nox::script::ScriptFile expectedGlobal = vd::test::assembleScript(
        initScript("    LoadVarPtr 0 4\n    PushInt 9\n    StoreInt\n", "func MapInitialize\n    Return\n"));
    EXPECT_EQ(conversion.script.functions[1].code, expectedGlobal.functions[1].code);
    const std::string init = listing(conversion.script, "MapInitialize");
    // The moved code takes 9 words: the loop still jumps to the old first instruction.
    EXPECT_EQ(init, "args 0 result 0\nLoadVarInt 1 4\nCallScript Setup\nPushInt 5\nCallBuiltin 15\nLoadVarPtr 1 5\n"
                    "PushInt 1\nStoreIntAdd\nLoadVarInt 1 5\nPushInt 3\nIntLt\nJumpIf 9\nReturn\n");

    // Both scripts run GLOBAL and then MapInitialize: the set-up runs once, with the
    // initialised global, and the loop back to the start doesn't repeat it.
    vd::test::ScriptMachine before(script);
    vd::test::ScriptMachine after(conversion.script);
    for (vd::test::ScriptMachine* m : {&before, &after}) {
        m->builtins = [](uint32_t, const std::vector<vd::test::MachineValue>&) { return vd::test::MachineValue{}; };
        m->call(size_t{1});
        m->call("MapInitialize");
    }
    EXPECT_EQ(vd::test::compareVariables(before, after), std::vector<std::string>{});
    EXPECT_EQ(after.variable(1, 6).bits, 9u);
    EXPECT_EQ(after.variable(1, 5).bits, 3u);
    EXPECT_EQ(after.builtinCalls.size(), 1u);
}

TEST(MapInitializePass, WhatStaysInGlobal) {
    struct Case {
        std::string global;
        std::string init;
        std::vector<Note> warnings;
    };
    const Case cases[] = {
        {"    LoadVarPtr 0 4\n    PushInt 9\n    StoreInt\n", kLoopingInit, {}},
        {"    LoadVarInt 0 4\n    CallScript Setup\n    PushInt 1\n    JumpIfNot end\n    PushInt 2\n"
         "    CallScript Setup\nend:\n",
         kLoopingInit,
         {{"GLOBAL", "a statement that isn't an initialiser and can't be moved"}}},
        {"    PushInt 1\n    CallScript Setup\n", "func Other\n    Return\n",
         {{"GLOBAL", "set-up calls but no MapInitialize to move them to"}}},
        // Statements the code check faults: no global 7, no string 9, no function 99.
        {"    LoadVarPtr 1 7\n", kLoopingInit, {}},
        {"    PushString 9\n    CallBuiltin ObjectOn\n", kLoopingInit, {}},
        {"    CallScript 99\n", kLoopingInit, {}},
    };
    for (const Case& c : cases) {
        const nox::script::ScriptFile script = vd::test::assembleScript(initScript(c.global, c.init));
        vd::Rules rules;
        Prepared p(script, rules);
        const std::vector<vd::Ins> global = p.converter.codes[1].ins;
        p.converter.mapInitializePass();
        EXPECT_EQ(p.converter.tally.warnings, c.warnings) << c.global;
        EXPECT_EQ(p.converter.codes[1].ins, global) << c.global;
        EXPECT_FALSE(p.converter.edited.has(1)) << c.global;
    }
}

// A faulty statement stays in GLOBAL, where the check tells of it as before; the sound set-up
// call after it moves, also with its call of a runtime function, and MapInitialize passes the
// check as it did.
TEST(MapInitializePass, AStatementTheCodeCheckFaultsStaysInGlobal) {
    const std::string global = "    LoadVarPtr 1 7\n    CallBuiltin GetHost\n    CallScript Setup\n";
    const nox::script::ScriptFile script = vd::test::assembleScript(initScript(global, kLoopingInit));
    const std::optional<std::string> globalProblem = nox::script::checkFunctionCode(script, 1);
    ASSERT_EQ(globalProblem, "GLOBAL at 0: no variable 7");
    ASSERT_EQ(nox::script::checkFunctionCode(script, 3), std::nullopt);
    vd::Rules rules;
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    EXPECT_EQ(conversion.tally.warnings,
              (std::vector<Note>{{"GLOBAL", "set-up calls moved to MapInitialize's start, after the initialisers: "
                                            "Setup"}}));
    EXPECT_EQ(nox::script::checkFunctionCode(conversion.script, 1), globalProblem);
    EXPECT_EQ(nox::script::checkFunctionCode(conversion.script, 3), std::nullopt);
    EXPECT_EQ(conversion.script.functions[1].code, vd::test::assembleCode("LoadVarPtr 1 7\nReturn\n"));
    EXPECT_EQ(listing(conversion.script, "MapInitialize").substr(0, 51),
              "args 0 result 0\nCallScript VdHost\nCallScript Setup\n");
}

// A set-up statement that makes MapInitialize a stub (a function value that isn't a constant,
// through UOperatorLoadFunction without a row; a call of a memory routine) can't stay in GLOBAL,
// whose source holds only initialisers: it moves as every set-up statement does, noted with its
// reason, and MapInitialize becomes the stub that reports it. A MapInitialize that is a stub on
// its own takes them without the notes.
TEST(MapInitializePass, AStatementThatCostsMapInitializeItsCodeStillMoves) {
    const std::string routines = "func UOperatorLoadFunction result=1 args=1 symbols=1\n    LoadVarInt 0 0\n"
                                 "    Return\nfunc MemRead args=1 symbols=1\n    Return\n";
    const std::string global = "    PushInt 2\n    PushInt 3\n    CallScript UOperatorLoadFunction\n"
                               "    CallBuiltin SecondTimer\n"
                               "    PushInt 7\n    CallScript MemRead\n"
                               "    PushInt 1\n    CallScript Setup\n";
    vd::Rules rules;
    rules.libraryNames = {"MemRead"};
    rules.library = {row("MemRead", vd::LibraryKind::Memory)};
    struct Case {
        const char* what;
        std::string init;
        std::vector<Note> warnings; // of GLOBAL
        std::string initStart;      // MapInitialize's listing begins so
    };
    const Note moved = {"GLOBAL", "set-up calls moved to MapInitialize's start, after the initialisers: CallBuiltin, "
                                  "MemRead, Setup"};
    const Case cases[] = {
        {"a sound MapInitialize", kLoopingInit,
         {{"GLOBAL", "set-up call CallBuiltin makes MapInitialize a stub (a function value that isn't a constant "
                     "given to SecondTimer (no source form)): it can't stay in GLOBAL, whose source holds only "
                     "initialisers"},
          {"GLOBAL", "set-up call MemRead makes MapInitialize a stub (calls MemRead): it can't stay in GLOBAL, whose "
                     "source holds only initialisers"},
          moved},
         "args 0 result 0\nPushInt 5\nPushInt 2\nCallScript VdStub\n"},
        {"a MapInitialize that is a stub on its own", "func MapInitialize\n    PushInt 4\n    CallScript MemRead\n    Return\n",
         {moved},
         "args 0 result 0\nPushInt 5\nPushInt 2\nCallScript VdStub\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const nox::script::ScriptFile script = vd::test::assembleScript(initScript(global, routines + c.init));
        const vd::ScriptConversion conversion = vd::test::convert(script, rules);
        std::vector<Note> notes;
        for (const Note& note : conversion.tally.warnings)
            if (note.function == "GLOBAL")
                notes.push_back(note);
        EXPECT_EQ(notes, c.warnings);
        const std::string init = listing(conversion.script, "MapInitialize");
        EXPECT_EQ(init.substr(0, c.initStart.size()), c.initStart) << init;
    }
}

// The whole program over GLOBAL variants (tests/support/global_variants.h) of a small map: the
// converter, its round trip, and when the map would be written, GLOBAL and then MapInitialize
// run in the test interpreter, original against converted. gA, gB and gSeen are globals 4, 5
// and 6; Setup (the variants' c) reads gA and writes gB and gSeen, and MapInitialize reads them
// all, so a call or a store seen in another order leaves other values.
constexpr const char* kVariantSource = R"(int gA;
int gB;
int gSeen;
void Setup()
{
    gB = gB + 1;
    gSeen = gSeen * 10 + gA;
}
void Mem(int a)
{
    gA = a;
}
int Helper(int a)
{
    return a + gA;
}
void MapInitialize()
{
    gSeen = gSeen * 100 + gA * 3 + gB;
    Setup();
    if (Helper(2) > 0)
    {
        PrintToAll("on");
    }
}
)";

enum class VariantOutcome { Same, Wrong, NotWritten, InitStub, NotRun };

struct VariantRun {
    VariantOutcome outcome = VariantOutcome::NotRun;
    std::string detail; // why it isn't written, how it went wrong, the stub's reason
    vd::ScriptConversion conversion;
};

// Runs GLOBAL and then MapInitialize, as the engine does at load; gives the builtin calls.
std::vector<std::string> runLoad(vd::test::ScriptMachine& machine) {
    machine.builtins = [](uint32_t, const std::vector<vd::test::MachineValue>&) { return vd::test::MachineValue{}; };
    machine.stepLimit = 100000;
    machine.call(size_t{1});
    machine.call("MapInitialize");
    std::vector<std::string> calls;
    for (const auto& [number, arguments] : machine.builtinCalls) {
        std::string line = std::to_string(number);
        for (const vd::test::MachineValue& value : arguments)
            line += " " + value.describe();
        calls.push_back(line);
    }
    return calls;
}

VariantRun runVariant(const std::string& variant) {
    static const nox::script::ScriptFile base = vd::test::compileSource(kVariantSource);
    VariantRun run;
    nox::script::ScriptFile script = base;
    vd::test::applyGlobalVariant(script, variant);
    vd::MapContext context;
    context.mapName = "Variant01";
    vd::Rules rules;
    try {
        vd::convertScript(run.conversion, script, rules, context);
    } catch (const std::runtime_error& e) {
        run.outcome = VariantOutcome::NotWritten;
        run.detail = e.what();
        return run;
    }
    const vd::RoundTrip trip = vd::roundTripCheck(script, run.conversion.script, context.handlers);
    if (!trip.rebuildProblem.empty() || !trip.checks.checkClean || !trip.checks.noMemoryBuiltins) {
        run.outcome = VariantOutcome::NotWritten;
        run.detail = !trip.rebuildProblem.empty()          ? trip.rebuildProblem
                     : trip.checks.checkProblems.empty() ? "checks"
                                                         : trip.checks.checkProblems.front();
        return run;
    }
    const vd::ScriptConversion& c = run.conversion;
    const size_t init = *c.script.findFunction("MapInitialize");
    if (c.tally.stubNames.count(static_cast<int32_t>(init))) {
        run.outcome = VariantOutcome::InitStub;
        for (const vd::Note& note : c.tally.todoMemory)
            if (note.function == "MapInitialize")
                run.detail = note.what;
        return run;
    }
    vd::test::ScriptMachine before(script);
    vd::test::ScriptMachine after(*trip.recompiled);
    std::vector<std::string> said;
    try {
        said = runLoad(before);
    } catch (const vd::test::MachineError&) {
        return run; // the original doesn't run in the interpreter (raw memory, say)
    }
    try {
        const std::vector<std::string> heard = runLoad(after);
        const std::vector<std::string> differences = vd::test::compareVariables(before, after);
        run.outcome = heard == said && differences.empty() ? VariantOutcome::Same : VariantOutcome::Wrong;
        if (!differences.empty())
            run.detail = differences.front();
        else if (heard != said)
            run.detail = "other builtin calls";
    } catch (const vd::test::MachineError& e) {
        run.outcome = VariantOutcome::Wrong;
        run.detail = e.what();
    }
    return run;
}

// GLOBAL's orders by hand: calls before, between and after stores of the globals they read and
// write, and calls that reach MapInitialize directly, through another function or as a timer's
// function.
TEST(MapInitializePass, GlobalOrdersBehaveAsTheOriginalOrLeaveMapInitializeAReportedStub) {
    struct Case {
        const char* variant;
        VariantOutcome outcome;
        std::string global; // GLOBAL's listing afterwards; empty: not checked
    };
    const std::string ret = "Return\n";
    const Case cases[] = {
        {"sc", VariantOutcome::Same, "LoadVarPtr 1 4\nPushInt 7\nStoreInt\n"},
        {"cs", VariantOutcome::Same, ""},
        {"ct", VariantOutcome::Same, ""},
        {"cst", VariantOutcome::Same, ""},
        {"ctc", VariantOutcome::Same, ""},
        {"sct", VariantOutcome::Same, "LoadVarPtr 1 4\nPushInt 7\nStoreInt\n"},
        // A global set before and after a call: the first store stays its initialiser.
        {"scs", VariantOutcome::Same, "LoadVarPtr 1 4\nPushInt 7\nStoreInt\n"},
        {"gs", VariantOutcome::Same, ""},
        {"sgt", VariantOutcome::Same, ""},
        {"tgsg", VariantOutcome::Same, "LoadVarPtr 1 5\nPushInt 9\nStoreInt\n"},
        {"cgbst", VariantOutcome::Same, ""},
        {"svt", VariantOutcome::Same, ""},
        {"sbt", VariantOutcome::Same, ""},
        {"i", VariantOutcome::InitStub, ""},
        {"si", VariantOutcome::InitStub, "LoadVarPtr 1 4\nPushInt 7\nStoreInt\n"},
        {"cas", VariantOutcome::InitStub, "LoadVarPtr 1 4\nPushInt 7\nStoreInt\n"},
        {"ha", VariantOutcome::InitStub, ""},
        {"sh", VariantOutcome::InitStub, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const VariantRun run = runVariant(c.variant);
        EXPECT_EQ(run.outcome, c.outcome) << run.detail;
        if (!c.global.empty()) {
            EXPECT_EQ(run.conversion.script.functions[1].code, vd::test::assembleCode(c.global + ret));
        }
        if (c.outcome != VariantOutcome::InitStub)
            continue;
        // The to-do stub tells why, in the report's words; GLOBAL's note says the same.
        const std::string variant = c.variant;
        const char firstCall = variant[variant.find_first_of("iah")];
        const std::string how = firstCall == 'a'   ? "VarAgain reaches MapInitialize (VarAgain -> MapInitialize)"
                                : firstCall == 'h' ? "CallBuiltin hands MapInitialize on as a value"
                                                   : "MapInitialize calls MapInitialize";
        EXPECT_EQ(run.detail, "GLOBAL's set-up call " + how +
                                  ": moved to its start, the call would make MapInitialize call itself");
        bool noted = false;
        for (const Note& note : run.conversion.tally.warnings)
            noted = noted || note == Note{"GLOBAL", "set-up call " + how +
                                                        ": moved to MapInitialize's start it would make "
                                                        "MapInitialize call itself, so MapInitialize is left a to-do "
                                                        "stub"};
        EXPECT_TRUE(noted);
        // Loaded, the converted map runs its initialisers and the stub's report, and ends.
        vd::test::ScriptMachine machine(run.conversion.script);
        std::vector<std::string> engineCalls;
        machine.builtins = [&](uint32_t, const std::vector<vd::test::MachineValue>& arguments) {
            engineCalls.push_back(arguments.empty() ? "" : arguments[0].text);
            return vd::test::MachineValue{};
        };
        machine.call(size_t{1});
        machine.call("MapInitialize");
        EXPECT_EQ(engineCalls, std::vector<std::string>{"VdTodo"});
        EXPECT_EQ(machine.variable(1, 4).bits, variant.find('s') != std::string::npos ? 7u : 0u);
    }
}

// Random GLOBAL variants through the whole program: every map that is written loads as the
// original does, or has MapInitialize a to-do stub that says why. VD_GLOBAL_VARIANTS asks for
// another count; VD_GLOBAL_VARIANTS_LOG names a file that gets a line per variant.
TEST(MapInitializePass, RandomGlobalVariantsLoadAsTheOriginal) {
    const uint32_t count = vd::test::propertySeeds("VD_GLOBAL_VARIANTS", 1200);
    const std::vector<std::string> variants = vd::test::randomGlobalVariants(count, 81);
    FILE* log = std::getenv("VD_GLOBAL_VARIANTS_LOG") ? std::fopen(std::getenv("VD_GLOBAL_VARIANTS_LOG"), "w") : nullptr;
    const char* const outcomeNames[] = {"same", "wrong", "not-written", "init-stub", "not-run"};
    size_t tally[5] = {};
    std::string first;
    for (const std::string& variant : variants) {
        const VariantRun run = runVariant(variant);
        ++tally[static_cast<int>(run.outcome)];
        if (log)
            std::fprintf(log, "%s %s %s\n", variant.c_str(), outcomeNames[static_cast<int>(run.outcome)],
                         run.detail.c_str());
        if (run.outcome == VariantOutcome::Wrong && first.empty())
            first = variant + ": " + run.detail;
        if (run.outcome == VariantOutcome::InitStub) {
            EXPECT_FALSE(run.detail.empty()) << variant;
        }
    }
    if (log)
        std::fclose(log);
    std::printf("GLOBAL variants: %u:", count);
    for (int k = 0; k < 5; ++k)
        std::printf(" %zu %s", tally[k], outcomeNames[k]);
    std::printf("\n");
    EXPECT_TRUE(first.empty()) << first;
    // The variants reach every outcome but the wrong one.
    EXPECT_GT(tally[static_cast<int>(VariantOutcome::Same)], count / 20);
    EXPECT_GT(tally[static_cast<int>(VariantOutcome::InitStub)], 0u);
    EXPECT_GT(tally[static_cast<int>(VariantOutcome::NotWritten)], 0u);
}

} // namespace
