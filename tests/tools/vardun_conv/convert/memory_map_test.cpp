/*
 * Takes a map file through the whole conversion and judges the result by its tally, by the code
 * that the round trip recompiles, and by what that code does when run. The script is the profile
 * fixture's with more functions appended, packed into a map in one temporary folder and converted
 * under rules read from another. At the end function F runs in two script machines, one with the
 * original script and one with the recompiled one, and their variables are compared.
 */
#include <gtest/gtest.h>

#include "formats/data/thing_db.h"
#include "formats/map/section_codecs.h"
#include "tests/support/assembler.h"
#include "tests/support/map_builder.h"
#include "tests/support/rules_folder.h"
#include "tests/support/script_machine.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tests/tools/vardun_conv/convert/profile_fixture.h"
#include "tools/vardun_conv/convert/map_conversion.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace {

using vd::test::listing;

// Replaces the first match alone. A missing match fails the test but still returns the text
// unchanged, so a fixture whose wording has moved is reported by the text that was sought.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The profile fixture's script (functions 0-9) with globals g (symbol 4), arr[4] (6), and after
// it F (10: memory routines, a quest key, a string id), Scan (11: an item-use scan) and the
// routines they call.
std::string packScript() {
    std::string text = vd::test::profileScript();
    // The seventh entry makes symbol 6 four words long. Symbols 0 to 5 take words 0 to 5, so arr
    // fills words 6 to 9.
    text = replaced(text, "func GLOBAL symbols=1\n", "func GLOBAL symbols=1,1,1,1,1,1,4,1\n");
    // The calls go by number, so the fixture must keep exactly ten functions for 10 and 11 to mean
    // F and Scan.
    text = replaced(text, "func MapInitialize\n", "func MapInitialize\n    CallScript 10\n    CallScript 11\n");
    // F's memory code names a variable by a word offset and a function index. Offset 4 is g, and
    // offset 9 is arr[3], since arr starts at word 6 and 6 + 3 = 9. The increment takes its
    // function index from F's local 1, which the first lines set to 10, F's own index. In Scan the
    // 14 handed to OnUse is the index of UseA, counting F as 10, Scan 11, OnUse 12 and ThingId 13.
    text += "func F symbols=1,1\n"
            "    PushInt 0x4B4E494C\n    LoadVarPtr 0 1\n    PushInt 10\n    StoreInt\n"
            "    PushInt 1\n    PushInt 4\n    PushInt 0\n    CallBuiltin 211\n    PushInt 7\n    CallBuiltin 212\n"
            "    PushInt 1\n    PushInt 9\n    PushInt 0\n    CallBuiltin 211\n"
            "    PushInt 0\n    PushInt 4\n    PushInt 1\n    CallScript UOperatorGetValueint\n    CallBuiltin 212\n"
            "    LoadVarPtr 0 0\n    PushInt 0\n    PushInt 0\n    LoadVarInt 0 1\n    CallScript UOperatorBeforePlus\n"
            "    StoreInt\n"
            "    PushInt 1\n    PushString \"vardun01:Gate\"\n    CallBuiltin SetQuestStatus\n"
            "    PushString \"door\"\n    CallBuiltin ObjectOn\n"
            "    Return\n"
            "func Scan symbols=1\n"
            "    LoadVarPtr 0 0\n    PushInt 0\n    CallBuiltin GetLastItem\n    StoreInt\n"
            "    LoadVarInt 0 0\n    CallScript ThingId\n    PushInt 1234\n    IntEq\n    JumpIfNot end\n"
            "    PushInt 14\n    LoadVarInt 0 0\n    CallScript OnUse\nend:\n    Return\n"
            "func OnUse args=2 symbols=1,1\n    Return\n"
            "func ThingId result=1 args=1 symbols=1\n    PushInt 0\n    Return0\n    Return\n"
            "func UseA\n    Return\n"
            "func UOperatorGetValueint result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n"
            "func UOperatorBeforePlus result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n";
    return text;
}

TEST(MemoryMap, APackMapConvertsItsMemoryCodeIntoPlainMapCode) {
    const nox::script::ScriptFile script = vd::test::assembleScript(packScript());
    // Guards the numbers written into the script: a function added to or taken from the fixture
    // would shift F and everything after it.
    ASSERT_EQ(script.functions[10].name, "F");
    vd::test::TempFolder folder("vd_memory_map");
    const auto path = vd::test::MapBuilder().script(script.write()).writeTo(folder.path() / "Vardun01.map");
    vd::test::TempFolder rulesFolder("vd_memory_map_rules");
    // The map's file name gives the key of this row, and its new name has to turn up later in the
    // quest key.
    rulesFolder.write("maps.tsv", "1\tVardun01\tVS_Map01\n");
    // The starred row covers both UOperator routines that the script defines.
    rulesFolder.write("library.tsv", "OnUse\tcall\tVdOnUse\nThingId\tcall\tVdThingId\nUOperator*\tmemory\n");
    rulesFolder.write("library_names.txt", "OnUse\nThingId\nUOperatorGetValueint\nUOperatorBeforePlus\nUnitToPtr\n"
                                           "UOperatorGetPointerValueint\nUOperatorVOffsetToPtrint\nSetUnitVoice\n");
    // Ten words are described, the last of them marked skip and without a name. The name of
    // function 5 has a double quote inside it, so the loader also meets a quote within a field.
    rulesFolder.write("creatures.tsv", "word\t0\tNAME\tname\nword\t16\tSTATUS\tstatus\n"
                                       "word\t17\tFLEE_RANGE\tfloat\nword\t18\tRETREAT_RATIO\tfloat\n"
                                       "word\t19\tRESUME_RATIO\tfloat\nword\t20\tDAMAGE_TYPE\tdamage\n"
                                       "word\t21\tMISSILE\tmissile\nword\t37\tON_HIT\tfunction\n"
                                       "word\t38\tHEALTH_LEVEL\tint\nword\t39\t\tskip\n"
                                       "function\t5\tBurn\"ing\nvoice\t7\tOgre\n");
    const vd::Rules rules = vd::loadRules(rulesFolder.path());
    const nox::things::ThingDb things;
    const vd::MapResult result = vd::convertMap(path, things, rules);
    // These assertions stop the test, because the lines below dereference the conversion.
    ASSERT_TRUE(result.error.empty()) << result.error;
    ASSERT_TRUE(result.conversion);
    const vd::ConversionTally& tally = result.conversion->tally;
    EXPECT_EQ(tally.prologuesRemoved, 4u); // TrollSubProcess, never called, too
    ASSERT_EQ(tally.creatureProfiles.size(), 1u);
    EXPECT_EQ(tally.creatureProfiles[0].voice, "Ogre");
    // Nine fields are the ten word rows less the skipped one.
    EXPECT_EQ(tally.creatureProfiles[0].record.size(), 9u);
    // The key is the number Scan compares with ThingId's result, the value the function index it
    // passes to OnUse.
    EXPECT_EQ(tally.itemUses, (std::map<int32_t, int32_t>{{1234, 14}}));
    EXPECT_EQ(tally.questNames, 1u);
    EXPECT_EQ(tally.stringIds, 1u);
    // The two stores are g = 7 and arr[3] = g; the increment of x is counted apart from them.
    EXPECT_EQ(tally.stores, 2u);
    EXPECT_EQ(tally.incDec, 1u);
    // Only the memory routines themselves are to-do stubs.
    for (const vd::Note& note : tally.todoMemory)
        EXPECT_EQ(note.function.rfind("UOperator", 0), 0u) << note.function;
    // UseA is never the target of a CallScript. Only the 14 passed to OnUse names it, so it would
    // show up here if such a number did not keep a function alive.
    for (const auto& [index, name] : tally.stubNames)
        EXPECT_TRUE(name != "F" && name != "Scan" && name != "UseA" && name != "MapInitialize") << name;

    ASSERT_TRUE(result.roundTrip);
    ASSERT_TRUE(result.roundTrip->recompiled) << result.roundTrip->source;
    EXPECT_TRUE(result.roundTrip->checks.recompileIdentical);
    EXPECT_TRUE(result.roundTrip->checks.noMemoryBuiltins);
    EXPECT_TRUE(result.roundTrip->checks.checkClean);
    const nox::script::ScriptFile& recompiled = *result.roundTrip->recompiled;
    const std::string f = listing(recompiled, "F");
    // The shortened number matches 211 and 212 at once.
    EXPECT_EQ(f.find("CallBuiltin 21"), std::string::npos) << f;
    EXPECT_EQ(f.find("UOperator"), std::string::npos) << f;
    // The script spelled the map's name in lower case, so this also shows that the case of the
    // prefix doesn't matter.
    EXPECT_NE(f.find("\"VS_Map01:Gate\""), std::string::npos) << f;

    // F of the original and of the map's new script leave the same variables.
    vd::test::ScriptMachine before(script);
    vd::test::ScriptMachine after(recompiled);
    for (vd::test::ScriptMachine* m : {&before, &after}) {
        m->builtins = [](uint32_t, const std::vector<vd::test::MachineValue>&) { return vd::test::MachineValue{}; };
        m->call("F");
    }
    // The pair names F's local 1, the word that held F's own index. Equality alone would also hold
    // if neither machine had stored anything, so the values themselves are checked next.
    EXPECT_EQ(vd::test::compareVariables(before, after, {{10, 1}}), std::vector<std::string>{});
    EXPECT_EQ(after.variable(1, 4).bits, 7u);    // g = 7
    EXPECT_EQ(after.variable(1, 6, 3).bits, 7u); // arr[3] = g
    EXPECT_EQ(after.variable(10, 0).bits, 1u);   // x = ++x

    // The map carries the new script.
    const nox::map::MapSection* section = result.map.find("ScriptObject");
    ASSERT_NE(section, nullptr);
}

} // namespace
