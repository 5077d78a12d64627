/*
 * Turns the text of monster.bin into one MonsterRecord per creature name, for either the solo or
 * the arena game. The loader deciphers and optionally patches the bytes, then the parse pulls
 * words from MonsterWords and pairs a key with the word after it. fieldOf tells which member a key
 * fills and how its value is read. Input such as an unknown key adds a line to the problem list
 * and the reading goes on. The name index is built last, once the records have their final places.
 */
#include "formats/data/monster_db.h"

#include <algorithm>
#include <optional>

#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"
#include "formats/data/content_packs.h"
#include "formats/data/text_numbers.h"
#include "formats/data/text_routines.h"
#include "formats/data/text_table.h"

namespace nox::things {

// The place of a name is its bit number, so "unused" must stay to keep CAN_CAST_SPELLS on bit 5
// and the later names on theirs.
const std::array<std::string_view, 22> monsterStatusNames = {
    "DESTROY_WHEN_DEAD", "CHECK", "CAN_BLOCK", "CAN_DODGE", "unused", "CAN_CAST_SPELLS", "HOLD_YOUR_GROUND",
    "SUMMONED", "ALERT", "INJURED", "CAN_SEE_FRIENDS", "CAN_HEAL_SELF", "CAN_HEAL_OTHERS", "CAN_RUN", "RUNNING",
    "ALWAYS_RUN", "NEVER_RUN", "BOT", "MORPHED", "ON_FIRE", "STAY_DEAD", "FRUSTRATED"};

// The place in this list is the number stored in a record: BLADE gives 0, which is also the
// field's default, and CRUSH gives 2.
const std::array<std::string_view, 18> monsterDamageTypes = {
    "BLADE", "FLAME", "CRUSH", "IMPALE", "DRAIN", "POISON", "DISPEL_UNDEAD", "EXPLOSION", "BITE",
    "ELECTRIC", "CLAW", "IMPACT", "LAVA", "DEATH_MAGIC", "PLASMA", "MANA_BOMB", "ZAP_RAY", "AIRBORNE_ELECTRIC"};

const std::array<std::string_view, 11> monsterStrikeFunctions = {
    "OgreStrike", "ScorpionStrike", "VileZombieStrike", "StoneGolemStrike", "MechGolemStrike", "WaspStrike",
    "SpiderStrike", "SpittingSpiderStrike", "GhostStrike", "BomberStrike", "MonsterStrike"};
const std::array<std::string_view, 5> monsterDieFunctions = {"ArcherDie", "OgreDie", "SwordsmanDie", "UrchinShamanDie",
                                                             "OgreWarlordDie"};
const std::array<std::string_view, 10> monsterDeadFunctions = {
    "EmberDemonDead", "DemonDead", "ImpDead", "MechGolemDead", "GolemDead",
    "BomberDead", "SpiderDead", "SkeletonDead", "SkeletonLordDead", "TrollDead"};

// Must fold case as MonsterNameEqual does; otherwise names that compare equal could hash apart and
// lookups would miss them.
size_t MonsterNameHash::operator()(std::string_view s) const {
    Fnv1a64 h;
    for (char c : s) h.add(static_cast<uint8_t>(asciiLower(c)));
    return static_cast<size_t>(h.value);
}

bool MonsterNameEqual::operator()(std::string_view a, std::string_view b) const { return equalsNoCase(a, b); }

// The list's own size decides: 0 to 99 takes the text, 100 takes the closing line, and 101 takes
// nothing more. line_ must be set before the call.
void MonsterDb::addProblem(std::string_view context, std::string text) {
    if (problems.size() < 100) {
        problems.push_back("monster.bin line " + std::to_string(line_) + ", " + std::string(context) + ": " + text);
    } else if (problems.size() == 100) {
        problems.push_back("monster.bin: more problems, not listed");
    }
}

// Has to run again after records are added, removed or renamed, because the index holds positions.
// For a repeated name emplace would keep the first; the parse leaves no repeats.
void MonsterDb::reindex() {
    byName.clear();
    byName.max_load_factor(1.0f);
    byName.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) byName.emplace(records[i].name, i);
    indexedCount = records.size();
}

// The list is searched with exact case, so for a strike function "null" quietly gives "", while
// "ogrestrike" gives "" and a problem.
std::string checkMonsterFunction(MonsterDb& db, std::string_view key, std::string_view value,
                                 std::string_view recordName, std::span<const std::string_view> functions) {
    if (equalsNoCase(value, "NULL")) return {};
    if (std::find(functions.begin(), functions.end(), value) != functions.end()) return std::string(value);
    db.addProblem(recordName, std::string(key) + " " + std::string(value) + " is no function of the game's: none");
    return {};
}

namespace {

constexpr bool isBlankOrZero(char c) { return isAsciiSpace(c) || c == '\0'; }

struct Word {
    std::string_view text;
    bool cut = false;  // a "//" followed the word directly
};

// The reader of the parse: words, "//" comments, and the line of its position counted as it
// moves on.
class MonsterWords {
public:
    explicit MonsterWords(std::string_view text) : text(text) {}

    // Skips blanks and whole comments, then takes characters up to a blank, a zero byte or "//".
    // For "12//x" it returns "12" with cut set and stands at the line's end. The word is a view
    // into the text, which must outlive it.
    std::optional<Word> next() {
        for (;;) {
            while (pos < text.size() && isBlankOrZero(text[pos])) ++pos;
            if (!startsComment(pos)) break;
            toLineFeed();
        }
        if (pos >= text.size()) return std::nullopt;
        const size_t start = pos;
        while (pos < text.size() && !isBlankOrZero(text[pos]) && !startsComment(pos)) ++pos;
        Word w{text.substr(start, pos - start), false};
        if (startsComment(pos)) {
            w.cut = true;
            toLineFeed();
        }
        return w;
    }

    // Stops on the LF and not after it, so line() still gives the line just left; next() later
    // skips the LF as a blank.
    void toLineFeed() {
        const size_t lf = text.find('\n', pos);
        pos = lf == std::string_view::npos ? text.size() : lf;
    }

    // 1 plus the LF bytes before the position.
    size_t line() {
        // Counting resumes where the last call stopped, so the text is counted through once at
        // most. This relies on pos never moving back.
        for (; counted < pos; ++counted) lines += text[counted] == '\n' ? 1 : 0;
        return lines;
    }

private:
    bool startsComment(size_t at) const { return at + 1 < text.size() && text[at] == '/' && text[at + 1] == '/'; }

    std::string_view text;
    size_t pos = 0;
    size_t counted = 0;
    size_t lines = 1;
};

const char* const kCutWord = "a // comment inside a word: the letters before it kept";

enum class Form { Integer, Number, Status, DamageType, Missile, Strike, Die, Dead };

struct KeyField {
    Form form;
    int32_t MonsterRecord::*integer = nullptr;
    float MonsterRecord::*number = nullptr;
    std::string MonsterRecord::*text = nullptr;
};

// The field of each of the 29 keys, in the order of monsterKeys.
KeyField fieldOf(size_t key) {
    using R = MonsterRecord;
    // Only its place ties an entry to its key, so a change to the order of monsterKeys needs the
    // same change here. Status, DamageType and Missile have no pointer because the parse writes
    // those members itself.
    static const std::array<KeyField, 29> kFields = {{
        {Form::Integer, &R::experience},
        {Form::Integer, &R::health},
        {Form::Integer, &R::questHealth},
        {Form::Integer, &R::speed},
        {Form::Number, nullptr, &R::runMultiplier},
        {Form::Number, nullptr, &R::retreatRatio},
        {Form::Number, nullptr, &R::resumeRatio},
        {Form::Status},
        {Form::Integer, &R::moveSoundFrameA},
        {Form::Integer, &R::moveSoundFrameB},
        {Form::Number, nullptr, &R::fleeRange},
        {Form::Integer, &R::meleeAttackDamage},
        {Form::DamageType},
        {Form::Number, nullptr, &R::meleeAttackImpact},
        {Form::Number, nullptr, &R::meleeAttackRange},
        {Form::Integer, &R::meleeAttackFrame},
        {Form::Integer, &R::meleeAttackMinDelay},
        {Form::Integer, &R::meleeAttackMaxDelay},
        {Form::Integer, &R::meleeAttackPoisonChance},
        {Form::Integer, &R::meleeAttackPoisonStrength},
        {Form::Integer, &R::meleeAttackPoisonMax},
        {Form::Missile},
        {Form::Number, nullptr, &R::missileAttackRange},
        {Form::Integer, &R::missileAttackFrame},
        {Form::Integer, &R::missileAttackMinDelay},
        {Form::Integer, &R::missileAttackMaxDelay},
        {Form::Strike, nullptr, nullptr, &R::meleeStrikeFunction},
        {Form::Die, nullptr, nullptr, &R::dieFunction},
        {Form::Dead, nullptr, nullptr, &R::deadFunction},
    }};
    return kFields[key];
}

// Joins the bits of names separated by '+': "ALERT+CAN_RUN" gives bits 8 and 13, 256 + 8192 =
// 8448. Names that match nothing are dropped without a problem. The value is a single word, so
// from "ALERT + CAN_RUN" just ALERT gets here and the parse takes "+" for an unknown key.
uint16_t statusBits(std::string_view value) {
    uint16_t bits = 0;
    while (!value.empty()) {
        const size_t plus = value.find('+');
        const std::string_view part = value.substr(0, plus);
        // Ends at 16, the width of the field, so NEVER_RUN at place 16 matches nothing.
        for (size_t j = 0; j < 16; ++j) {
            if (equalsNoCase(part, monsterStatusNames[j])) bits = static_cast<uint16_t>(bits | (1u << j));
        }
        if (plus == std::string_view::npos) break;
        value.remove_prefix(plus + 1);
    }
    return bits;
}

} // namespace

MonsterDb loadMonsterBin(std::vector<uint8_t> fileBytes, bool solo, bool applyPacks) {
    // Patching and parsing work on the plain text, so deciphering has to come first.
    gameCipherFor(GameFileKind::Monster).decrypt(fileBytes);
    if (applyPacks) applyPackTextPatches(TextKind::Monster, fileBytes);
    return parseMonsterBin(fileBytes, solo);
}

MonsterDb parseMonsterBin(std::span<const uint8_t> bytes, bool solo) {
    // Being a named object, it lasts until the function returns and so covers the reading of all
    // the numbers below.
    const RoundToNearest rounding;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string_view skipped = solo ? "ARENA" : "SOLO";
    const std::string_view read = solo ? "SOLO" : "ARENA";
    MonsterDb db;
    MonsterWords words(text);
    // Finds repeated names during the reading, since db.byName stays empty until the final
    // reindex.
    std::unordered_map<std::string, size_t, MonsterNameHash, MonsterNameEqual> stored;
    // Problems beyond the list's end are dropped before their text is made.
    const auto problem = [&](std::string_view context, auto&& makeText) {
        // With exactly 100 problems held the call still goes through, so that addProblem can add
        // its closing line.
        if (db.problems.size() > 100) return;
        db.line_ = words.line();
        db.addProblem(context, makeText());
    };
    bool more = true;
    while (more) {
        const std::optional<Word> name = words.next();
        if (!name) break;
        MonsterRecord r;
        r.name = std::string(name->text);
        if (name->cut) problem(r.name, [] { return std::string(kCutWord); });
        for (;;) {
            const std::optional<Word> word = words.next();
            // The text ended inside a record: what was read of it is still stored below, then the
            // outer loop stops.
            if (!word) {
                more = false;
                break;
            }
            // Tested before the cut check, so "END//x" closes the record without a problem. Right
            // after a key, END is taken as that key's value instead.
            if (equalsNoCase(word->text, "END")) break;
            if (word->cut) problem(r.name, [] { return std::string(kCutWord); });
            // The other mode's marker drops the rest of its line, while the marker of the mode
            // being read is merely stepped over, leaving a plain key and value.
            if (equalsNoCase(word->text, skipped)) {
                words.toLineFeed();
                continue;
            }
            if (equalsNoCase(word->text, read)) continue;
            const std::string_view key = word->text;
            const std::optional<Word> value = words.next();
            if (!value) {
                problem(r.name, [&] { return std::string(key) + " has no value: passed over"; });
                more = false;
                break;
            }
            if (value->cut) problem(r.name, [] { return std::string(kCutWord); });
            const std::string_view v = value->text;
            const auto known = std::find_if(monsterKeys.begin(), monsterKeys.end(),
                                            [&](std::string_view k) { return equalsNoCase(k, key); });
            // The value has already been taken, so the next word is a key again and the pairs stay
            // in step.
            if (known == monsterKeys.end()) {
                problem(r.name, [&] {
                    return "unknown key " + std::string(key) + " (its value " + std::string(v) + ") passed over";
                });
                continue;
            }
            const KeyField field = fieldOf(static_cast<size_t>(known - monsterKeys.begin()));
            switch (field.form) {
            case Form::Integer: r.*field.integer = readInt32Prefix(v); break;
            case Form::Number: r.*field.number = narrowToFloat(readDoublePrefix(v)); break;
            case Form::Status: r.status = statusBits(v); break;
            case Form::DamageType: {
                const auto type = std::find_if(monsterDamageTypes.begin(), monsterDamageTypes.end(),
                                               [&](std::string_view t) { return equalsNoCase(t, v); });
                if (type != monsterDamageTypes.end()) {
                    r.meleeAttackDamageType = static_cast<int32_t>(type - monsterDamageTypes.begin());
                } else {
                    // The member keeps its earlier number: 0, reported as BLADE, unless a previous
                    // line of the record set another.
                    problem(r.name, [&] {
                        const int32_t held = r.meleeAttackDamageType;
                        const std::string_view heldName =
                            held >= 0 && static_cast<size_t>(held) < monsterDamageTypes.size() ? monsterDamageTypes[held] : "?";
                        return "MELEE_ATTACK_DAMAGE_TYPE " + std::string(v) + " is no damage type: kept as " + std::string(heldName);
                    });
                }
                break;
            }
            case Form::Missile:
                if (equalsNoCase(v, "NULL")) {
                    r.missileName.clear();
                    if (v != "NULL") problem(r.name, [&] { return "MISSILE_NAME " + std::string(v) + ": none, as NULL"; });
                } else {
                    r.missileName = std::string(v);
                }
                break;
            case Form::Strike:
            case Form::Die:
            case Form::Dead: {
                const std::span<const std::string_view> list =
                    field.form == Form::Strike ? std::span<const std::string_view>(monsterStrikeFunctions)
                    : field.form == Form::Die  ? std::span<const std::string_view>(monsterDieFunctions)
                                               : std::span<const std::string_view>(monsterDeadFunctions);
                // checkMonsterFunction calls addProblem directly, past the lambda that sets line_,
                // so the line is set here. The condition mirrors its failing case, which spares
                // the count for good values.
                if (!equalsNoCase(v, "NULL") && std::find(list.begin(), list.end(), v) == list.end() &&
                    db.problems.size() <= 100) {
                    db.line_ = words.line();
                }
                r.*field.text = checkMonsterFunction(db, key, v, r.name, list);
                break;
            }
            }
        }
        // The place offered is the one push_back fills next; for a repeated name it is ignored and
        // it->second is the earlier record's place.
        const auto [it, inserted] = stored.try_emplace(r.name, db.records.size());
        if (inserted) {
            db.records.push_back(std::move(r));
        } else {
            // Reported before the move, which may empty r.name. The whole record is replaced, so
            // values given just in the first one are lost, not merged.
            problem(r.name, [] { return std::string("a second record of the name: it replaces the first"); });
            db.records[it->second] = std::move(r);
        }
    }
    db.reindex();
    return db;
}

} // namespace nox::things
