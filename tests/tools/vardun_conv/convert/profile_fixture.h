// A script with creature-profile functions and their record builder, and the creatures.tsv rows
// they are read with: shared by the profile tests and the Lua read-back probe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/vardun_conv/rules/rules.h"

namespace vd::test {

// The builder's record words (relative to the record), in the order it stores them.
inline std::vector<std::pair<uint32_t, uint32_t>> profileRecordWords() {
    return {
        {0, 0x6C6F7254},  // "Trol"
        {1, 0x0000006C},  // "l"
        {16, 0x20},       // STATUS
        {17, 0x41C80000}, // FLEE_RANGE 25.0
        {18, 0x3F000000}, // RETREAT_RATIO 0.5
        {19, 0x3F400000}, // RESUME_RATIO 0.75
        {20, 3},          // DAMAGE_TYPE
        {37, 5},          // ON_HIT
        {38, static_cast<uint32_t>(-7)}, // HEALTH_LEVEL
    };
}

inline Rules profileRules() {
    Rules rules;
    rules.creatureWords = {{0, "NAME", CreatureWay::Name},          {16, "STATUS", CreatureWay::Status},
                           {17, "FLEE_RANGE", CreatureWay::Float},  {18, "RETREAT_RATIO", CreatureWay::Float},
                           {19, "RESUME_RATIO", CreatureWay::Float}, {20, "DAMAGE_TYPE", CreatureWay::Damage},
                           {21, "MISSILE", CreatureWay::Missile},   {37, "ON_HIT", CreatureWay::Function},
                           {38, "HEALTH_LEVEL", CreatureWay::Int},  {39, "", CreatureWay::Skip}};
    rules.creatureFunctions = {{5, "Burn\"ing"}};
    rules.voices = {{7, "Ogre"}};
    return rules;
}

// A record word stored by the builder: 212(211(own, word, element), value).
inline std::string builderStore(uint32_t word, int64_t element, uint32_t value) {
    return "    LoadVarInt 0 0\n    PushInt " + std::to_string(word) + "\n    PushInt " + std::to_string(element) +
           "\n    CallBuiltin 211\n    PushInt " + std::to_string(value) + "\n    CallBuiltin 212\n";
}

// A word of a record the profile function writes: 212(214(own, word of the pointer, e), value).
inline std::string profileWrite(int pointerWord, int element, const std::string& value) {
    return "    LoadVarInt 0 1\n    PushInt " + std::to_string(pointerWord) + "\n    PushInt " +
           std::to_string(element) + "\n    CallBuiltin 214\n" + value + "    CallBuiltin 212\n";
}

// The profile function's statements after its prologue; words of p, h, a are 2, 3, 4.
// A health of -1 leaves the health block out.
inline std::string profileBody(uint32_t speedNow = 0x41200000, uint32_t speed = 0x42480000, int health = 300,
                               int mostHealth = 300, int voice = 7) {
    auto pointerOf = [](int word, int y) {
        return "    LoadVarInt 0 1\n    PushInt " + std::to_string(word) +
               "\n    PushInt 0\n    CallBuiltin 211\n    LoadVarInt 0 1\n    PushInt 2\n    PushInt " +
               std::to_string(y) + "\n    CallScript UOperatorGetPointerValueint\n    CallBuiltin 212\n";
    };
    auto constant = [](int64_t v) { return "    PushInt " + std::to_string(v) + "\n"; };
    return "    LoadVarInt 0 1\n    PushInt 2\n    PushInt 0\n    CallBuiltin 211\n    LoadVarInt 0 0\n"
           "    CallScript UnitToPtr\n    CallBuiltin 212\n"
           "    LoadVarInt 0 2\n    BoolNot\n    JumpIfNot guarded\n    Return\nguarded:\n" +
           (health < 0 ? "" : pointerOf(3, 139)) + pointerOf(4, 187) + profileWrite(2, 136, constant(speedNow)) +
           profileWrite(2, 137, constant(speed)) +
           (health < 0 ? "" : profileWrite(3, 0, constant(health)) + profileWrite(3, 1, constant(mostHealth))) +
           profileWrite(4, 121, "    CallScript OgreRecord\n") +
           profileWrite(4, 360, constant(0x20)) + profileWrite(4, 339, constant(0x41C80000)) +
           profileWrite(4, 334, constant(0x3F000000)) + profileWrite(4, 336, constant(0x3F400000)) +
           "    PushInt " + std::to_string(voice) + "\n    LoadVarInt 0 0\n    CallScript SetUnitVoice\n";
}

// The builder's statements after its prologue: the record address kept in variable 1, the
// record (variable 2) at word 2.
inline std::string builderBody() {
    std::string text = "    LoadVarInt 0 0\n    PushInt 1\n    PushInt 0\n    CallBuiltin 211\n"
                       "    PushInt 0\n    PushInt 2\n    LoadVarInt 0 0\n    CallScript UOperatorVOffsetToPtrint\n"
                       "    CallBuiltin 212\n";
    for (const auto& [word, value] : profileRecordWords())
        text += builderStore(2 + word, 0, value);
    return text + "    LoadVarInt 0 1\n    Return0\n";
}

// Functions: 2 OgreSubProcess, 3 OgreRecord, 4-7 the routines, 8 TrollSubProcess, 9
// MapInitialize (calls the profile functions that are given).
inline std::string profileScript(const std::string& profile = profileBody(), const std::string& builder = builderBody(),
                                 const std::string& troll = "", const std::string& recordSizes = "1,1,62") {
    auto prologue = [](int own, int index) {
        return "    PushInt 0x4B4E494C\n    LoadVarPtr 0 " + std::to_string(own) + "\n    PushInt " +
               std::to_string(index) + "\n    StoreInt\n";
    };
    return "func GLOBAL\n    Return\nfunc GLOBAL symbols=1\n    Return\n"
           "func OgreSubProcess args=1 symbols=1,1,1,1,1\n" +
           prologue(1, 2) + profile + "    Return\nfunc OgreRecord result=1 symbols=" + recordSizes + "\n" +
           prologue(0, 3) + builder +
           "    Return\n"
           "func UnitToPtr result=1 args=1 symbols=1\n    PushInt 0\n    Return0\n    Return\n"
           "func UOperatorGetPointerValueint result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n"
           "func UOperatorVOffsetToPtrint result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n"
           "func SetUnitVoice args=2 symbols=1,1\n    Return\n"
           "func TrollSubProcess args=1 symbols=1,1,1,1,1\n" +
           prologue(1, 8) + (troll.empty() ? std::string() : troll) +
           "    Return\nfunc MapInitialize\n    PushInt 0\n    CallScript OgreSubProcess\n" +
           (troll.empty() ? "" : "    PushInt 0\n    CallScript TrollSubProcess\n") + "    Return\n";
}

} // namespace vd::test
