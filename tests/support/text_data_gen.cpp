/*
 * Produces text tables and patches for tests, either from a random generator or, for benchmarks,
 * in a fixed layout. The random functions wrap the caller's generator in a Gen and draw each
 * choice from it, so one build gives the same text for the same seed and the generator moves on
 * with each call. A patch is usually made from a table text: it is parsed first, so that most
 * edits hit records which exist. Gamedata patches skip that step, as their keys come from a fixed
 * list.
 */
#include "tests/support/text_data_gen.h"

#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/data/text_table.h"

namespace vd::test {

namespace {

using nox::things::TextKind;

// Holds a reference, not a copy: draws made here advance the caller's generator, so successive
// calls give different texts.
struct Gen {
    std::mt19937& rng;

    // A number from 0 to n - 1. n must be at least 1, because 0 - 1 wraps to the largest size_t;
    // pick and pickView therefore need a non-empty list.
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
    // below(100) gives 0 to 99, so chance(30) is true for the 30 values 0 to 29, chance(0) never
    // and chance(100) always.
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[below(v.size())];
    }
    std::string pickView(std::span<const std::string_view> v) { return std::string(v[below(v.size())]); }

    std::string indent() {
        static const std::vector<std::string> kIndents = {"", "  ", "    ", "\t", " \t"};
        return pick(kIndents);
    }
    std::string gap() {
        // The single space is listed twice to make it twice as likely as each other gap.
        static const std::vector<std::string> kGaps = {" ", " ", "  ", "\t", " \t "};
        return pick(kGaps);
    }
    std::string number() {
        static const std::vector<std::string> kNumbers = {"0", "1", "25", "-3", "0.5", "100", "7", "1e3", "+2"};
        return pick(kNumbers);
    }
    std::string name() {
        // Eight names, two of them differing only in case, so longer tables repeat names and have
        // near-duplicates.
        static const std::vector<std::string> kNames = {"Imp", "Bat", "Rat", "Ogre", "imp", "Wolf", "Bear", "Ghost"};
        return pick(kNames);
    }
    std::string marker() {
        static const std::vector<std::string> kMarkers = {"SOLO", "ARENA", "solo", "Arena"};
        return pick(kMarkers);
    }
};

const std::vector<std::string> kGamedataKeys = {"MAX_HEALTH", "SPEED", "ManaCost", "X", "ARMOR_BONUS", "Y_2"};
const std::vector<std::string> kModifierKeys = {"DESC", "COLOR", "WORTH", "ATTACKEFFECT", "RANGE", "DURABILITY"};
const std::vector<std::string> kSections = {"WEAPON_DEFINITIONS", "ARMOR_DEFINITIONS", "EFFECTIVENESS", "MATERIAL",
                                            "ENCHANTMENT"};

std::string monsterTable(Gen& g, size_t records, const std::string& nl) {
    std::string out;
    for (size_t r = 0; r < records; ++r) {
        // Records 0, 3, 6 and so on have the name on its own line; the others run straight into
        // their first line of keys.
        out += g.name() + (r % 3 == 0 ? nl : std::string(" "));
        const size_t lines = 1 + g.below(5);
        for (size_t l = 0; l < lines; ++l) {
            if (g.chance(10)) {
                out += g.indent() + g.marker() + nl;  // a lone marker governs nothing
                continue;
            }
            out += g.indent();
            if (g.chance(30)) out += g.marker() + g.gap();
            const size_t keys = g.chance(20) ? 2 : 1;
            for (size_t k = 0; k < keys; ++k) {
                if (k) out += g.gap();
                out += g.chance(5) ? std::string("BOGUS") : g.pickView(nox::things::monsterKeys);
                out += g.gap() + g.number();
            }
            out += nl;
        }
        if (g.chance(10)) {
            out += " end" + nl;
        } else {
            // Reached in 90% of records, so about 13.5% end without a line break and the next name
            // follows on the same line.
            out += g.chance(15) ? std::string("END ") : "END" + nl;  // records may share a line
        }
    }
    return out;
}

std::string soundsetTable(Gen& g, size_t records, const std::string& nl) {
    std::string out;
    for (size_t r = 0; r < records; ++r) {
        out += g.name() + nl;
        const size_t lines = 1 + g.below(4);
        for (size_t l = 0; l < lines; ++l) {
            out += g.indent() + (g.chance(4) ? std::string("BOGUS_SOUND") : g.pickView(nox::things::soundsetKeys));
            out += g.gap() + (g.chance(50) ? std::string("SoundA") : std::string("Sound_B"));
            if (g.chance(10)) out += " // note";
            out += nl;
        }
        out += std::string("END") + nl;
    }
    return out;
}

// Here lines counts turns, not statements: a # comment uses up a turn, a // note adds a line to
// one, and a turn may hold two statements, as in "SOLO SPEED = 25 7; X = 1;".
std::string gamedataTable(Gen& g, size_t lines, const std::string& nl) {
    std::string out;
    for (size_t l = 0; l < lines; ++l) {
        if (g.chance(10)) {
            out += "# a comment" + nl;
            continue;
        }
        if (g.chance(5)) out += "// note" + nl;
        out += g.indent();
        if (g.chance(30)) out += g.marker() + g.gap();
        out += g.pick(kGamedataKeys) + g.gap() + "=" + g.gap() + g.number();
        if (g.chance(30)) out += g.gap() + g.number();
        out += ";";
        if (g.chance(10)) out += " " + g.pick(kGamedataKeys) + " = " + g.number() + ";";
        out += nl;
    }
    return out;
}

std::string modifierTable(Gen& g, size_t records, const std::string& nl) {
    std::string out;
    size_t r = 0;
    size_t serial = 0;
    while (r < records) {
        out += g.pick(kSections) + nl;
        const size_t count = 1 + g.below(3);
        // Both loops share r, so the total is exact even when a section is cut short: with 4
        // records and section sizes drawn as 3 and 2, the second section gets one.
        for (size_t i = 0; i < count && r < records; ++i, ++r) {
            // The serial number keeps names apart even when the same base name is drawn again:
            // Imp0, Bat1, Imp2.
            out += "  " + g.name() + std::to_string(serial++) + nl;
            const size_t lines = 1 + g.below(4);
            for (size_t l = 0; l < lines; ++l) {
                out += "    " + g.pick(kModifierKeys) + " = " + g.number();
                // Continues the value on a new line; the statement still ends only at the ';' that
                // follows.
                if (g.chance(15)) out += nl + "      " + g.number();
                out += ";" + nl;
            }
            out += "  END" + nl;
        }
        out += "END" + nl;
    }
    return out;
}

} // namespace

std::string randomTextTable(TextKind kind, std::mt19937& rng, size_t records) {
    Gen g{rng};
    // Drawn once, so a text never mixes the two kinds of line break.
    const std::string nl = g.chance(25) ? "\r\n" : "\n";
    std::string out;
    switch (kind) {
    case TextKind::Gamedata:
        out = gamedataTable(g, records, nl);
        if (g.chance(15)) out += "TAIL = 7" + nl;  // no ';': the value runs to the end
        break;
    case TextKind::Monster: out = monsterTable(g, records, nl); break;
    case TextKind::Soundset: out = soundsetTable(g, records, nl); break;
    case TextKind::Modifier: out = modifierTable(g, records, nl); break;
    }
    // Removes as many characters as a line break has, whatever they are: a CR LF monster table
    // that ends in "END " is left with "EN". The size test keeps the subtraction from wrapping on
    // an empty text.
    if (g.chance(20) && out.size() > nl.size()) out.resize(out.size() - nl.size());  // no last line break
    // 0 to 7 zero bytes, added after the cut above so that the cut works on text and not on
    // padding.
    if (g.chance(40)) out.append(g.below(8), '\0');
    return out;
}

std::string randomTextPatch(TextKind kind, std::mt19937& rng, const std::string& tableText, size_t lines) {
    Gen g{rng};
    std::string out;
    // Now and then a value of several words or with a plus sign, in place of a plain number.
    const auto value = [&] {
        if (g.chance(5)) return std::string("a b");
        if (g.chance(5)) return std::string("a + b");
        return g.number();
    };
    if (kind == TextKind::Gamedata) {
        for (size_t l = 0; l < lines; ++l) {
            if (g.chance(30)) out += g.marker() + " ";
            // A line with the '-' of a removal still carries a value, and a line without it may
            // have an empty one.
            out += (g.chance(20) ? "-" : "") + g.pick(kGamedataKeys) + " = " + (g.chance(5) ? "" : value()) + ";\n";
        }
        return out;
    }
    std::vector<nox::things::TextTable::Record> records;
    // The random table may be one the parser rejects. records then stays empty and the code below
    // falls back to names from the fixed lists.
    try {
        records = nox::things::TextTable(kind, tableText).records;
    } catch (const std::exception&) {
    }
    // Later records of a patch also edit records that earlier ones added.
    std::vector<std::string> written;
    const auto recordName = [&] {
        if (!written.empty() && g.chance(20)) return g.pick(written);
        // 15% of these names are drawn without looking at the table, so a patch can also address a
        // record that isn't there.
        written.push_back(records.empty() || g.chance(15) ? g.name() : g.pick(records).name);
        return written.back();
    };
    if (kind == TextKind::Modifier) {
        std::vector<std::pair<std::string, std::string>> added;  // section, name
        for (size_t l = 0; l < lines;) {
            const bool haveRecord = !records.empty();
            // One arm of the choice is a temporary, so model is a copy of the record, kept alive
            // by the reference until the end of this turn.
            const auto& model = haveRecord ? g.pick(records) : nox::things::TextTable::Record{};
            std::string section = haveRecord ? model.section : g.pick(kSections);
            std::string name = haveRecord && !g.chance(10) ? model.name : g.name();
            const bool addsOne = haveRecord && g.chance(25);
            // Section and name are replaced together, since an added record can only be found
            // under the section it was added to.
            if (!addsOne && !added.empty() && g.chance(25)) std::tie(section, name) = g.pick(added);
            out += section + "\n";
            if (addsOne) {
                // l grows by at least one each turn, so the names never repeat within a patch, and
                // the closing x keeps them apart from modifierTable's names, which end in a digit:
                // Imp4x against Imp4.
                added.emplace_back(section, g.name() + std::to_string(l) + "x");
                out += "  NEW " + added.back().second + " LIKE " + model.name + "\n";
            } else {
                out += "  " + name + "\n";
            }
            const size_t n = 1 + g.below(3);
            // The inner loop advances l for the outer one, so only key lines count and a patch can
            // run over by up to two: with lines = 4, two records of 3 give 6.
            for (size_t i = 0; i < n; ++i, ++l) out += "    " + g.pick(kModifierKeys) + " = " + value() + ";\n";
            out += "  END\nEND\n";
        }
        return out;
    }
    for (size_t l = 0; l < lines;) {
        out += recordName() + "\n";
        const size_t n = 1 + g.below(3);
        for (size_t i = 0; i < n; ++i, ++l) {
            out += "  ";
            if (kind == TextKind::Monster && g.chance(30)) out += g.marker() + " ";
            if (g.chance(20)) out += "-";
            if (kind == TextKind::Monster) {
                out += g.chance(5) ? std::string("BOGUS") : g.pickView(nox::things::monsterKeys);
            } else {
                out += g.chance(5) ? std::string("BOGUS_SOUND") : g.pickView(nox::things::soundsetKeys);
            }
            // The value is drawn without regard to the kind, so monster keys also get a sound name
            // and soundset keys a number.
            out += " " + (g.chance(50) ? g.number() : std::string("Sound_B")) + "\n";
        }
        out += "END\n";
    }
    return out;
}

// Uses no randomness: equal arguments give equal text. Size is tested before each record, so the
// last one is finished whole and may pass the requested size.
std::string cleanTextTable(TextKind kind, size_t bytes) {
    std::string out;
    size_t serial = 0;
    switch (kind) {
    case TextKind::Gamedata:
        while (out.size() < bytes) {
            const std::string n = std::to_string(serial++);
            out += "KEY_" + n + " = " + n + " 1.5;\n";
            // serial has already moved on, but n still holds the key just written: after KEY_4
            // serial is 5 and the extra line is SOLO KEY_4.
            if (serial % 5 == 0) out += "SOLO KEY_" + n + " = 2;\n# a comment line\n";
        }
        break;
    case TextKind::Monster:
        while (out.size() < bytes) {
            out += "Monster" + std::to_string(serial++) + "\n";
            for (size_t i = 0; i < nox::things::monsterKeys.size(); ++i) {
                out += "    " + std::string(nox::things::monsterKeys[i]) + "\t" + std::to_string(i * 3 + 1) + "\n";
            }
            out += "    SOLO HEALTH 40\n    ARENA HEALTH 60\nEND\n";
        }
        break;
    case TextKind::Soundset:
        while (out.size() < bytes) {
            out += "Set" + std::to_string(serial++) + "\n";
            for (std::string_view k : nox::things::soundsetKeys) out += "  " + std::string(k) + " SomeSound\n";
            out += "END\n";
        }
        break;
    case TextKind::Modifier:
        out += "WEAPON_DEFINITIONS\n";
        // Weapons fill the first third and materials the rest: for 9000 bytes the switch comes at
        // about 3000. serial runs on across both sections.
        while (out.size() < bytes / 3) {
            out += "  Weapon" + std::to_string(serial++) + "\n    COLOR1 = 10 20 30;\n    EFFECTIVENESS = COLOR2;\n"
                   "    CLASSUSE = WARRIOR+WIZARD;\n    DESC = Weapon:Desc;\n    DURABILITY = 100;\n"
                   "    DAMAGE_MIN = 5;\n    DAMAGE_COEFFICIENT = 0.25;\n    RANGE = 40;\n  END\n";
        }
        out += "END\nMATERIAL\n";
        while (out.size() < bytes) {
            out += "  Material" + std::to_string(serial++) + "\n    DESC = Mat:Desc;\n    COLOR = 1 2 3;\n"
                   "    ATTACKEFFECT = FireEffect 2.5;\n    ALLOWED_WEAPONS = ALL_WEAPONS - STAFF;\n"
                   "    ALLOWED_ARMOR = ALL_ARMOR;\n    ALLOWED_POSITION = PRIMARY+SECONDARY;\n    WORTH = 30;\n  END\n";
        }
        out += "END\n";
        break;
    }
    // Adds 1 to 8 zero bytes, never none: 21 bytes get 3, and 16 bytes get 8. The result is a
    // whole number of 8-byte blocks that ends in a zero.
    out.append(8 - out.size() % 8, '\0');
    return out;
}

} // namespace vd::test
