// monster.bin as a database, read for one game mode: one record per creature type with its 29
// values, and the problems met on the way (names outside the game's lists, unknown keys,
// missing values, repeated records), each tied to its line. The reading never fails.
//
//   <name>
//     <KEY> <value>          keys ignoring ASCII case; the next word is the value, whatever it is
//     SOLO <KEY> <value>     a line for one mode: the other mode's marker hides the rest of its line
//   END                      any case
// "//" starts a comment to the end of its line, also inside a word (whose letters before it are
// kept, with a problem).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nox::things {

struct MonsterRecord {
    std::string name;
    int32_t experience = 0;
    int32_t health = 0;
    int32_t questHealth = 0;
    int32_t speed = 0;
    float retreatRatio = 0;
    float resumeRatio = 0;
    float fleeRange = 0;
    uint16_t status = 0;
    float runMultiplier = 0;
    int32_t moveSoundFrameA = 0;
    int32_t moveSoundFrameB = 0;
    int32_t meleeAttackFrame = 0;
    float meleeAttackRange = 0;
    int32_t meleeAttackDamage = 0;
    float meleeAttackImpact = 0;
    int32_t meleeAttackDamageType = 0;
    int32_t meleeAttackMinDelay = 0;
    int32_t meleeAttackMaxDelay = 0;
    int32_t meleeAttackPoisonChance = 0;
    int32_t meleeAttackPoisonStrength = 0;
    int32_t meleeAttackPoisonMax = 0;
    std::string missileName;
    float missileAttackRange = 0;
    int32_t missileAttackFrame = 0;
    int32_t missileAttackMinDelay = 0;
    int32_t missileAttackMaxDelay = 0;
    std::string dieFunction;
    std::string deadFunction;
    std::string meleeStrikeFunction;
};

// STATUS names, bit j for the name at place j (the field keeps 16 bits: places 16 on set nothing).
extern const std::array<std::string_view, 22> monsterStatusNames;
// MELEE_ATTACK_DAMAGE_TYPE names, numbered from 0.
extern const std::array<std::string_view, 18> monsterDamageTypes;
// The game's functions the three function keys may name (exact names).
extern const std::array<std::string_view, 11> monsterStrikeFunctions;
extern const std::array<std::string_view, 5> monsterDieFunctions;
extern const std::array<std::string_view, 10> monsterDeadFunctions;

// Name maps of monster.bin: FNV-1a 64 over the bytes with A to Z lower-cased, and equality after
// lower-casing.
struct MonsterNameHash {
    size_t operator()(std::string_view s) const;
};
struct MonsterNameEqual {
    bool operator()(std::string_view a, std::string_view b) const;
};

struct MonsterDb {
    std::vector<MonsterRecord> records;  // file order; a repeated name replaces the earlier record in place
    std::vector<std::string> problems;   // at most 100, then one closing line
    std::unordered_map<std::string, size_t, MonsterNameHash, MonsterNameEqual> byName{8};
    size_t indexedCount = SIZE_MAX;

    // "monster.bin line <N>, <context>: <text>" while fewer than 100 are held; then one "more
    // problems" line; then nothing. N is the line the reading is on.
    void addProblem(std::string_view context, std::string text);
    void reindex();

private:
    friend MonsterDb parseMonsterBin(std::span<const uint8_t> text, bool solo);
    size_t line_ = 1;  // the line addProblem stamps, kept current by the parse
};

// The enciphered file (consumed; its length must be a multiple of 8), the content packs'
// patches applied when asked, then parsed for one mode: solo reads the SOLO lines and skips the
// ARENA lines, !solo the other way round.
MonsterDb loadMonsterBin(std::vector<uint8_t> fileBytes, bool solo, bool applyPacks);
MonsterDb parseMonsterBin(std::span<const uint8_t> text, bool solo);

// A function key's value: "" for NULL (any case); the value when `functions` holds it exactly;
// otherwise "" and the problem "<key> <value> is no function of the game's: none".
std::string checkMonsterFunction(MonsterDb& db, std::string_view key, std::string_view value,
                                 std::string_view recordName, std::span<const std::string_view> functions);

} // namespace nox::things
