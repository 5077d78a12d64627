// Property over generated game/release pairs: the patches apply over the game's data without a
// problem, and what the game still reads differently afterwards is named by notCarried.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <random>

#include <gtest/gtest.h>

#include "formats/bytes/text.h"
#include "formats/data/modifier_db.h"
#include "formats/data/text_patch.h"
#include "formats/data/text_routines.h"
#include "formats/bytes/byte_io.h"
#include "formats/data/thing_patch.h"
#include "formats/data/thing_patch_apply.h"
#include "formats/bytes/files.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/rules_folder.h"
#include "tests/support/text_data_writer.h"
#include "tests/support/thing_bin_writer.h"
#include "tools/vardun_conv/datadiff/compare_release.h"
#include "tools/vardun_conv/datadiff/data_patches.h"
#include "tools/vardun_conv/datadiff/section_diff.h"
#include "tests/tools/vardun_conv/datadiff/modifier_oracle.h"
#include "tests/tools/vardun_conv/datadiff/patch_model.h"

namespace vd {
namespace {

using nox::things::ThingDb;
using nox::things::ThingType;
using Rng = std::mt19937;

size_t pick(Rng& rng, size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
bool chance(Rng& rng, int percent) { return pick(rng, 100) < static_cast<size_t>(percent); }

void changeType(Rng& rng, ThingType& type) {
    static const char* const kNumberKeys[] = {"SPEED", "HEALTH", "WORTH", "WEIGHT"};
    switch (pick(rng, 9)) {
    case 0: // a number key set (appended or replacing the last line of that key)
        type.lines.push_back(std::string(kNumberKeys[pick(rng, 4)]) + " = " + std::to_string(pick(rng, 200)));
        break;
    case 1: // a line dropped
        if (!type.lines.empty()) type.lines.erase(type.lines.begin() + static_cast<long>(pick(rng, type.lines.size())));
        break;
    case 2: // lines reordered
        std::shuffle(type.lines.begin(), type.lines.end(), rng);
        break;
    case 3: // a flag list re-ordered and re-cased
        for (std::string& line : type.lines) {
            if (line.rfind("CLASS = ", 0) == 0 && line.find('+') != std::string::npos) {
                const size_t plus = line.find('+');
                std::string a = line.substr(8, plus - 8), b = line.substr(plus + 1);
                for (char& c : a) c = nox::asciiLower(c);
                line = "CLASS = " + b + " + " + a;
            }
        }
        break;
    case 4: // a key in another case
        type.lines.push_back("speed = " + std::to_string(pick(rng, 50)));
        break;
    case 5: // the menu icon changed or dropped
        if (chance(rng, 50)) {
            type.menuIcon = test::imageIndex(static_cast<int32_t>(pick(rng, 1000)));
        } else {
            type.menuIcon.reset();
        }
        break;
    case 6: // the DRAW changed
        type.hasDraw = true;
        type.drawName = "AnimateDraw";
        type.drawData.push_back(static_cast<uint8_t>(pick(rng, 256)));
        break;
    case 7: // a value that the value check refuses
        type.lines.push_back("SPEED = fast");
        break;
    default: // a FLAGS value with names in another letter case, or another FLAGS value
        for (std::string& line : type.lines) {
            if (line.rfind("FLAGS = ", 0) != 0) continue;
            if (chance(rng, 70)) {
                for (size_t i = 8; i < line.size(); ++i) line[i] = chance(rng, 50) ? nox::asciiLower(line[i]) : line[i];
            } else {
                line = chance(rng, 50) ? "FLAGS = ENABLED+SHADOW" : "FLAGS = shadow + " + line.substr(8);
            }
        }
        if (chance(rng, 30)) type.lines.push_back(chance(rng, 50) ? "FLAGS = enabled" : "FLAGS = ENABLED");
        break;
    }
}

ThingDb releaseOf(Rng& rng, const ThingDb& game) {
    ThingDb release = game;
    for (int n = static_cast<int>(pick(rng, 6)); n > 0; --n) changeType(rng, release.types[pick(rng, release.types.size())]);
    if (chance(rng, 20)) release.types.push_back(test::makeType("Fresh" + std::to_string(pick(rng, 3)), {"SPEED = 1"}));
    if (chance(rng, 20)) release.types.erase(release.types.begin() + static_cast<long>(pick(rng, release.types.size())));
    if (chance(rng, 20)) std::swap(release.types[pick(rng, release.types.size())], release.types[pick(rng, release.types.size())]);
    if (chance(rng, 15)) { // a type renamed to another's name and a count, or a second type of a name
        ThingType& type = release.types[pick(rng, release.types.size())];
        const std::string other = release.types[pick(rng, release.types.size())].name;
        if (chance(rng, 50)) {
            type.name = other + (chance(rng, 50) ? "#2" : "#1");
        } else {
            release.types.push_back(test::makeType(other, {"SPEED = 2"}));
        }
    }
    if (chance(rng, 20) && !release.images.empty()) release.images.back().image = test::imageIndex(77);
    release.reindex();
    return release;
}

const char* const kSections[] = {"WEAPON_DEFINITIONS", "ARMOR_DEFINITIONS", "EFFECTIVENESS", "MATERIAL"};
// Keys the game's reader takes and keys it passes over, by section family.
const char* const kItemKeys[] = {"DESC", "RANGE", "DURABILITY", "DAMAGE", "WEIGHT"};
const char* const kModifierKeys[] = {"DESC", "WORTH", "ATTACKEFFECT", "DEFENDEFFECT", "PRIMARYDESC", "ENGAGEEFFECT"};

std::span<const char* const> keysOf(std::string_view section) {
    if (section == "EFFECTIVENESS" || section == "MATERIAL") return kModifierKeys;
    return kItemKeys;
}

// The sections whose entries' keys the text-patch applier knows together.
int familyOf(std::string_view section) {
    if (section == "WEAPON_DEFINITIONS") return 0;
    if (section == "ARMOR_DEFINITIONS") return 1;
    return 2;
}

// A value of the key. The EFFECT keys share a function, and DESC and PRIMARYDESC set one field:
// where their lines stand decides what the game reads. Some values hold what a patch can't
// state: a ';' (the applier drops it) or a blank before '#' (a comment in a patch).
std::string valueOf(Rng& rng, std::string_view key) {
    static const char* const kFunctions[] = {"StunEffect", "FireEffect", "Foo"};
    static const char* const kJoins[] = {"", "", "", "", ";", " #", "#"};
    const std::string n = std::to_string(pick(rng, 9));
    if (key.ends_with("EFFECT")) return std::string(kFunctions[pick(rng, 3)]) + " " + n;
    if (key.ends_with("DESC")) return "d" + std::string(kJoins[pick(rng, 7)]) + n;
    return n;
}

// The key in another letter case (Desc for DESC), which the game's reader passes over.
std::string otherCase(std::string key) {
    for (size_t i = 1; i < key.size(); ++i) key[i] = nox::asciiLower(key[i]);
    return key;
}

struct Entry {
    std::string name;
    std::vector<std::pair<std::string, std::string>> statements;
};
using Sections = std::vector<std::pair<std::string, std::vector<Entry>>>;

// The text of the sections, laid out at random: line ends CR LF, LF, LF CR or CR CR LF (one for
// the whole text, or each line its own), now and then a stray CR or zero bytes at a line's start
// or end, and now and then a statement whose "=" stands on the line after its key. A key holding
// a line feed is written over two lines (the game's reader joins them with a blank).
std::string modifierText(Rng& rng, const Sections& sections) {
    static const char* const kBreaks[] = {"\r\n", "\n", "\n\r", "\r\r\n"};
    static const char* const kStarts[] = {"\r", "\0", "\0\0 ", "\r\0"};
    static const char* const kEnds[] = {"\r", "\0", " \0\0", "\0\r"};
    const int fixedBreak = chance(rng, 70) ? static_cast<int>(pick(rng, 4)) : -1;
    const int strays = chance(rng, 40) ? 15 : 0;
    const int split = chance(rng, 40) ? 10 : 0;
    std::string text;
    const auto lineBreak = [&] { return std::string(kBreaks[fixedBreak >= 0 ? static_cast<size_t>(fixedBreak) : pick(rng, 4)]); };
    const auto line = [&](std::string_view indent, std::string_view body) {
        if (chance(rng, strays)) text += std::string(kStarts[pick(rng, 4)]);
        text += indent;
        text += body;
        if (chance(rng, strays)) text += std::string(kEnds[pick(rng, 4)]);
        text += lineBreak();
    };
    for (const auto& [section, entries] : sections) {
        line("", section);
        for (const Entry& e : entries) {
            line("  ", e.name);
            for (const auto& [key, value] : e.statements) {
                std::string k = key;
                for (size_t lf = k.find('\n'); lf != std::string::npos; lf = k.find('\n', lf + 6)) k.replace(lf, 1, lineBreak() + "     ");
                if (chance(rng, split)) {
                    line("    ", k);
                    line("      ", "= " + value + ";");
                } else {
                    line("    ", k + " = " + value + ";");
                }
            }
            line("  ", "END");
        }
        line("", "END");
    }
    return text;
}

// Most keys once, some entries with a key repeated or also written in another case. Some names
// begin with another entry's name and a separator of the not-carried texts; some are repeated,
// or hold '#' (as the key of another name's second entry would, or with a blank before it).
Sections gameModifiers(Rng& rng) {
    static const char* const kSuffixes[] = {"", " (old)", ".b", "", "#2", "#1", " #1"};
    const size_t suffixes = chance(rng, 50) ? 7 : 4; // half of the files hold no '#' in a name
    Sections sections;
    for (const char* section : kSections) {
        std::vector<Entry> entries;
        for (int i = 0; i < 4; ++i) {
            const char* suffix = kSuffixes[i < 3 ? pick(rng, suffixes) : 3];
            Entry e{std::string(section).substr(0, 3) + std::to_string(i / 3) + suffix, {}};
            for (const char* key : keysOf(section)) {
                if (chance(rng, 75)) e.statements.emplace_back(key, valueOf(rng, key));
            }
            if (e.statements.empty()) e.statements.emplace_back("DESC", "d0");
            if (chance(rng, 40)) {
                const char* key = keysOf(section)[pick(rng, keysOf(section).size())];
                e.statements.insert(e.statements.begin() + static_cast<long>(pick(rng, e.statements.size())),
                                    {key, valueOf(rng, key)});
            }
            if (chance(rng, 20)) {
                const char* key = keysOf(section)[pick(rng, keysOf(section).size())];
                e.statements.insert(e.statements.begin() + static_cast<long>(pick(rng, e.statements.size())),
                                    {otherCase(key), valueOf(rng, key)});
            }
            if (chance(rng, 10)) { // a key over two lines, which the game reads as "eta <key>"
                const char* key = keysOf(section)[pick(rng, keysOf(section).size())];
                e.statements.insert(e.statements.begin() + static_cast<long>(pick(rng, e.statements.size())),
                                    {"eta\n" + std::string(key), valueOf(rng, key)});
            }
            entries.push_back(std::move(e));
        }
        sections.emplace_back(section, std::move(entries));
    }
    return sections;
}

Sections releaseModifiers(Rng& rng, Sections sections) {
    for (int n = static_cast<int>(pick(rng, 6)); n > 0; --n) {
        auto& [section, entries] = sections[pick(rng, sections.size())];
        Entry& e = entries[pick(rng, entries.size())];
        auto& statement = e.statements[pick(rng, e.statements.size())];
        switch (pick(rng, 19)) {
        case 0: statement.second = valueOf(rng, statement.first); break;
        case 1:
            if (chance(rng, 50)) {
                e.statements.erase(e.statements.begin() + static_cast<long>(pick(rng, e.statements.size())));
            } else { // a key dropped in every case
                const std::string upper = otherCase(statement.first);
                std::erase_if(e.statements, [&](const auto& line) { return otherCase(line.first) == upper; });
            }
            break;
        case 2: entries.push_back(Entry{"New" + std::to_string(pick(rng, 3)), {{"DESC", "1"}}}); break;
        case 3: entries.erase(entries.begin() + static_cast<long>(pick(rng, entries.size()))); break;
        case 4: std::swap(entries.front(), entries.back()); break;
        case 5: e.statements.push_back(e.statements.back()); break;
        case 6: e.statements.emplace_back("NOVELTY", "1"); break;
        case 7: e.statements.emplace_back(e.statements.front().first, valueOf(rng, e.statements.front().first)); break;
        case 8: statement.first = otherCase(statement.first); break;
        case 9: { // every line of a key set to one value, a repeated key of any entry when there is one
            std::vector<std::pair<Entry*, std::string>> repeated;
            for (auto& [name, list] : sections) {
                for (Entry& entry : list) {
                    std::map<std::string, int> lines;
                    for (const auto& line : entry.statements) {
                        if (++lines[line.first] == 2) repeated.emplace_back(&entry, line.first);
                    }
                }
            }
            // Half of the time a repeated EFFECT key, whose every line the game keeps.
            if (chance(rng, 50)) {
                std::vector<std::pair<Entry*, std::string>> effects;
                for (const auto& r : repeated) {
                    if (r.second.ends_with("EFFECT")) effects.push_back(r);
                }
                if (!effects.empty()) repeated = std::move(effects);
            }
            auto [target, key] = repeated.empty() ? std::pair(&e, statement.first) : repeated[pick(rng, repeated.size())];
            const std::string value = valueOf(rng, key);
            for (auto& [k, v] : target->statements) {
                if (k == key) v = value;
            }
            break;
        }
        case 10: { // a line of a key in another case
            const char* key = keysOf(section)[pick(rng, keysOf(section).size())];
            e.statements.emplace_back(otherCase(key), valueOf(rng, key));
            break;
        }
        case 11: { // a key moved to a later entry of the family: the next of its section or another section's
            std::vector<Entry*> later;
            bool after = false;
            for (auto& [name, list] : sections) {
                for (Entry& entry : list) {
                    if (after && familyOf(name) == familyOf(section)) later.push_back(&entry);
                    after = after || &entry == &e;
                }
            }
            if (later.empty()) break;
            Entry& target = *later[pick(rng, std::min<size_t>(later.size(), 3))];
            const auto moved = statement;
            std::erase_if(e.statements, [&](const auto& line) { return line.first == moved.first; });
            std::erase_if(target.statements, [&](const auto& line) { return line.first == moved.first; });
            target.statements.push_back(moved);
            break;
        }
        case 12: // a new entry before the others of its section
            entries.insert(entries.begin(), Entry{"Early" + std::to_string(pick(rng, 2)), {{"DESC", "e"}}});
            break;
        case 13: // two sections in the other order
            std::swap(sections[pick(rng, sections.size())], sections[pick(rng, sections.size())]);
            break;
        case 15: // an entry's lines in another order
            std::shuffle(e.statements.begin(), e.statements.end(), rng);
            break;
        case 14: { // a key refused (lines of different values) beside another key changed
            const auto changed = statement.first;
            const std::string other = keysOf(section)[pick(rng, keysOf(section).size())];
            e.statements.emplace_back(other, valueOf(rng, other));
            e.statements.emplace_back(other, valueOf(rng, other) + "0");
            for (auto& [k, v] : e.statements) {
                if (k == changed && k != other) v = valueOf(rng, k);
            }
            break;
        }
        case 16: // an entry renamed to another's name and a count
            e.name = entries[pick(rng, entries.size())].name + (chance(rng, 50) ? "#2" : "#1");
            break;
        case 17: // a key written over two lines, or a key over two lines set to another value
            if (statement.first.find('\n') == std::string::npos) {
                statement.first = "eta\n" + statement.first;
            } else {
                statement.second = valueOf(rng, statement.first.substr(4));
            }
            break;
        default: { // a line of a key anywhere in the entry, one the entry lacks when there is one
            std::vector<const char*> missing;
            for (const char* k : keysOf(section)) {
                if (std::none_of(e.statements.begin(), e.statements.end(), [&](const auto& l) { return l.first == k; })) {
                    missing.push_back(k);
                }
            }
            const char* key = missing.empty() ? keysOf(section)[pick(rng, keysOf(section).size())] : missing[pick(rng, missing.size())];
            e.statements.insert(e.statements.begin() + static_cast<long>(pick(rng, e.statements.size() + 1)),
                                {key, valueOf(rng, key)});
            break;
        }
        }
        // e may be gone: the fix-ups go over the whole section.
        if (entries.empty()) entries.push_back(Entry{"Only", {{"DESC", "1"}}});
        for (Entry& entry : entries) {
            if (entry.statements.empty()) entry.statements.emplace_back("DESC", "5");
        }
    }
    return sections;
}

// CLASS and SUBCLASS lines of the shapes the game reads in its own way: the first line counts, a
// value that begins with NULL (any case) gives no bits wherever NULL stands later, names in any
// case and with blanks around them, pieces that name nothing, a line without '='.
std::vector<std::string> classLines(Rng& rng) {
    static const char* const kPieces[] = {"MONSTER", "immobile", "NULL", "null", "FOO", " MONSTER ", "Nullish",
                                          "SWORD", "AXE", "shield", "QUIVER", ""};
    std::vector<std::string> lines;
    for (const char* key : {"CLASS", "SUBCLASS"}) {
        for (int n = static_cast<int>(pick(rng, 3)); n > 0; --n) {
            std::string line = chance(rng, 20) ? otherCase(key) : std::string(key);
            if (chance(rng, 10)) {
                lines.push_back(line);
                continue;
            }
            line += " = ";
            for (int p = static_cast<int>(pick(rng, 3)); p >= 0; --p) {
                line += kPieces[pick(rng, std::size(kPieces))];
                if (p > 0) line += chance(rng, 70) ? "+" : " + ";
            }
            lines.push_back(line);
        }
    }
    lines.insert(lines.begin() + static_cast<long>(pick(rng, lines.size() + 1)), "SPEED = " + std::to_string(pick(rng, 3)));
    return lines;
}

// A rules text of a few blocks over the game's entries: new entries made like one of its section
// (with lines that set a key, or remove one), and lines that set or remove a key of an entry; a
// NEW record may be named again later or copied by another NEW record (a chain), and a block may
// go on in the section block of the one before (one entry named in several blocks).
// Half of the blocks go to an entry the release changes or trims, and name a key the release
// drops there when it drops one. Some don't apply alone (a name of more than one word, a key the
// entry lacks, a value a patch can't hold), and now and then a statement loses its ';'.
std::string rulesText(Rng& rng, const Sections& game, const Sections& release) {
    // The entries the release changes, each with the keys it drops from it.
    std::vector<std::pair<const Entry*, std::vector<std::string>>> changed;
    for (size_t s = 0; s < game.size() && s < release.size(); ++s) {
        for (const Entry& g : game[s].second) {
            const auto r = std::find_if(release[s].second.begin(), release[s].second.end(),
                                        [&](const Entry& e) { return e.name == g.name; });
            if (r == release[s].second.end() || r->statements == g.statements) continue;
            std::vector<std::string> dropped;
            for (const auto& [key, value] : g.statements) {
                if (std::none_of(r->statements.begin(), r->statements.end(), [&](const auto& l) { return l.first == key; })) {
                    dropped.push_back(key);
                }
            }
            changed.emplace_back(&g, std::move(dropped));
        }
    }
    std::string text;
    // The NEW records made so far: section, name, the game's entry they copy, its dropped keys.
    struct Made {
        size_t section;
        std::string name;
        const Entry* root;
        std::vector<std::string> dropped;
    };
    std::vector<Made> made;
    size_t lastSection = game.size();
    for (int n = static_cast<int>(pick(rng, 5)) + 1; n > 0; --n) {
        const size_t s = pick(rng, game.size());
        const auto& [section, entries] = game[s];
        const Entry* entry = &entries[pick(rng, entries.size())];
        std::vector<std::string> dropped;
        if (chance(rng, 50)) {
            std::vector<size_t> here;
            for (size_t c = 0; c < changed.size(); ++c) {
                if (std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return &e == changed[c].first; })) {
                    here.push_back(c);
                }
            }
            if (!here.empty()) {
                const auto& picked = changed[here[pick(rng, here.size())]];
                entry = picked.first;
                dropped = picked.second;
            }
        }
        const bool fresh = chance(rng, 50);
        std::string like = entry->name;
        std::vector<const Made*> earlier;
        for (const Made& m : made) {
            if (m.section == s) earlier.push_back(&m);
        }
        // A NEW record named again, or made like another (a chain): it holds its root's keys.
        if (!earlier.empty() && chance(rng, 40)) {
            const Made& m = *earlier[pick(rng, earlier.size())];
            like = m.name;
            entry = m.root;
            dropped = m.dropped;
        }
        std::string line = like;
        if (fresh) {
            made.push_back(Made{s, "Xtra" + std::to_string(made.size() + 1), entry, dropped});
            line = "NEW " + made.back().name + " LIKE " + like;
        }
        // Now and then the block goes on in the section block before it.
        if (s == lastSection && chance(rng, 40)) {
            text.resize(text.size() - 4); // its "END\n"
        } else {
            text += section + "\n";
        }
        lastSection = s;
        text += "  " + line + "\n";
        for (int k = static_cast<int>(pick(rng, 3)); k > 0; --k) {
            const std::string end = chance(rng, 4) ? "\n" : ";\n";
            if (!dropped.empty() && chance(rng, 50)) {
                const std::string& key = dropped[pick(rng, dropped.size())];
                text += "    " + std::string(chance(rng, 40) ? "-" : "") + key + " = " + valueOf(rng, key) + end;
            } else if (chance(rng, 40) && !entry->statements.empty()) {
                text += "    -" + entry->statements[pick(rng, entry->statements.size())].first + " = " + end;
            } else {
                const char* key = keysOf(section)[pick(rng, keysOf(section).size())];
                text += "    " + std::string(key) + " = " + valueOf(rng, key) + end;
            }
        }
        text += "  END\nEND\n";
    }
    return text;
}

// The object types that only one of the databases has, each told apart by its name and its count
// among the types of that name, as the report labels it.
std::vector<std::string> typesOfOneSide(const ThingDb& a, const ThingDb& b) {
    const auto ids = [](const ThingDb& db) {
        std::map<std::string, int> seen;
        std::set<std::pair<std::string, int>> out;
        for (const ThingType& t : db.types) out.emplace(t.name, ++seen[t.name]);
        return out;
    };
    const auto inA = ids(a);
    const auto inB = ids(b);
    std::vector<std::pair<std::string, int>> only;
    std::set_symmetric_difference(inA.begin(), inA.end(), inB.begin(), inB.end(), std::back_inserter(only));
    std::vector<std::string> labels;
    for (const auto& [name, n] : only) {
        const bool counted = n > 1 || name.find('#') != std::string::npos;
        labels.push_back("thing.bin THNG " + name + (counted ? "#" + std::to_string(n) : ""));
    }
    return labels;
}

// What the game reads from the object types that both databases have, told apart as the report
// labels them, and that differs after the thing.patch is applied over the game's database (as
// the data set loader applies it) and no not-carried text names: the FLAGS and CLASS bits, and
// the last value of a few number keys. A text names a key when it is the label, '.' and the key
// (any letter case), and the whole type when it is the label and ':' or " (".
std::vector<std::string> unexplainedTypeDifferences(const ThingDb& game, const std::string& thingPatch,
                                                    const ThingDb& release, const std::vector<std::string>& notCarried) {
    std::vector<std::string> out;
    ThingDb patched = game;
    std::vector<std::string> problems;
    const auto entries = nox::things::parseThingPatch(thingPatch, &problems);
    const auto applied = nox::things::applyThingPatch(patched, entries, true);
    for (const std::string& p : problems) out.push_back("reader: " + p);
    for (const std::string& p : applied.problems) out.push_back("applier: " + p);
    const auto byLabel = [](const ThingDb& db) {
        std::map<std::string, const ThingType*> labels;
        std::map<std::string, int> seen;
        for (const ThingType& t : db.types) {
            const int n = ++seen[t.name];
            const bool counted = n > 1 || t.name.find('#') != std::string::npos;
            labels.emplace("thing.bin THNG " + t.name + (counted ? "#" + std::to_string(n) : ""), &t);
        }
        return labels;
    };
    const auto names = [&](const std::string& label, std::string_view key) {
        return std::any_of(notCarried.begin(), notCarried.end(), [&](const std::string& text) {
            if (!text.starts_with(label)) return false;
            const std::string rest = text.substr(label.size());
            if (rest.starts_with(": ") || rest.starts_with(" (")) return true;
            return rest.starts_with(".") && rest.size() > key.size() &&
                   nox::things::equalsNoCase(rest.substr(1, key.size()), key) && !std::isalnum(static_cast<unsigned char>(rest[key.size() + 1]));
        });
    };
    const auto wanted = byLabel(release);
    for (const auto& [label, type] : byLabel(patched)) {
        const auto other = wanted.find(label);
        if (other == wanted.end()) continue;
        const ThingType& r = *other->second;
        const auto check = [&](std::string_view key, const std::string& a, const std::string& b) {
            if (a != b && !names(label, key)) out.push_back(label + ": " + std::string(key) + " " + a + " against " + b);
        };
        check("FLAGS", std::to_string(type->computeFlagBits()), std::to_string(r.computeFlagBits()));
        check("CLASS", std::to_string(type->computeClassBits()), std::to_string(r.computeClassBits()));
        check("SUBCLASS", std::to_string(type->computeSubclassBits()), std::to_string(r.computeSubclassBits()));
        for (const char* key : {"SPEED", "HEALTH", "WORTH", "WEIGHT"}) {
            check(key, std::string(type->lastValue(key).value_or("(none)")), std::string(r.lastValue(key).value_or("(none)")));
        }
    }
    return out;
}

// The seeds of the property: 200 by default, VD_PATCH_PROPERTY_SEEDS asks for more, and
// VD_PATCH_PROPERTY_FIRST starts at another seed than 1.
unsigned envNumber(const char* name, unsigned fallback) {
    if (const char* text = std::getenv(name)) {
        const unsigned long value = std::strtoul(text, nullptr, 10);
        if (value > 0) return static_cast<unsigned>(value);
    }
    return fallback;
}

TEST(PatchProperty, AppliedPatchesLeaveOnlyWhatIsNotCarried) {
    test::installSyntheticGameKeys();
    // Besides the fixture's types, a name repeated and a name holding '#' that reads as the
    // repeated name's second.
    ThingDb fixture = test::fixtureThingDb();
    for (const char* name : {"Bolt", "Bolt", "Bolt#2"}) fixture.types.push_back(test::makeType(name, {"SPEED = 1"}));
    fixture.reindex();
    const test::TempFolder temp("vd_patch_property");
    const auto gameFolder = temp.makeFolder("game");
    const auto releaseFolder = temp.makeFolder("release");
    // Cases with a rules text: it applies alone, the comparison's own patch applies alone, both
    // do, and then the whole applies and proves.
    unsigned withRules = 0, rulesApply = 0, ownApplies = 0, bothApply = 0, wholeApplies = 0, leftOpen = 0, refusedUnstated = 0;
    std::vector<unsigned> failed;
    int partsBefore = 0;
    // VD_PATCH_PROPERTY_LOG names a file that gets one line per seed with a rules text.
    FILE* log = std::getenv("VD_PATCH_PROPERTY_LOG") ? std::fopen(std::getenv("VD_PATCH_PROPERTY_LOG"), "w") : nullptr;
    const unsigned first = envNumber("VD_PATCH_PROPERTY_FIRST", 1);
    const unsigned seeds = envNumber("VD_PATCH_PROPERTY_SEEDS", 200);
    for (unsigned seed = first, last = first - 1 + seeds; seed <= last; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        ThingDb game = fixture;
        ThingDb release = releaseOf(rng, game);
        const Sections gameSections = gameModifiers(rng);
        const std::string gameText = modifierText(rng, gameSections);
        Sections releaseSections = releaseModifiers(rng, gameSections);
        // Now and then the release takes a key from every entry of a family (in every letter
        // case): a rules line that sets it again is one the applier alone would refuse, and the
        // join is made entry by entry, over entries of repeated, differing, shared-field and
        // two-case lines.
        Rng familyDrop(seed ^ 0x5eed0004u);
        if (chance(familyDrop, 40)) {
            const size_t s = pick(familyDrop, releaseSections.size());
            const char* key = keysOf(releaseSections[s].first)[pick(familyDrop, keysOf(releaseSections[s].first).size())];
            for (auto& [section, entries] : releaseSections) {
                if (familyOf(section) != familyOf(releaseSections[s].first)) continue;
                for (Entry& entry : entries) {
                    std::erase_if(entry.statements, [&](const auto& line) { return otherCase(line.first) == otherCase(key); });
                    if (entry.statements.empty()) entry.statements.emplace_back(std::string(key) == "DESC" ? "WORTH" : "DESC", "5");
                }
            }
        }
        std::string releaseText = modifierText(rng, releaseSections);
        // Now and then a release that leaves modifier.bin as the game has it: the comparison then
        // makes no modifier patch, and the rules' text is the whole of it.
        Rng sameModifiers(seed ^ 0x5eed0003u);
        if (chance(sameModifiers, 15)) releaseText = gameText;
        // The CLASS and SUBCLASS shapes and the rules text draw from streams of their own, so
        // that a seed gives the pairs above whatever is added to them.
        Rng shapes(seed ^ 0x5eed0001u);
        if (chance(shapes, 50)) {
            game.types.push_back(test::makeType("Shaped", classLines(shapes)));
            release.types.push_back(test::makeType("Shaped", chance(shapes, 80) ? classLines(shapes) : game.types.back().lines));
            game.reindex();
            release.reindex();
        }
        Rng rulesRng(seed ^ 0x5eed0002u);
        const std::string rules = chance(rulesRng, 50) ? rulesText(rulesRng, gameSections, releaseSections) : std::string();
        test::writeThingBinFile(gameFolder / "thing.bin", game);
        test::writeThingBinFile(releaseFolder / "thing.bin", release);
        nox::writeFile(gameFolder / "modifier.bin", test::encipherTextData(nox::things::TextKind::Modifier, gameText));
        nox::writeFile(releaseFolder / "modifier.bin",
                       test::encipherTextData(nox::things::TextKind::Modifier, releaseText));

        // The comparison's own check applies both patches with the game's loader and compares
        // the patched thing.bin with the release's.
        const DataDiff diff = compareReleaseData(releaseFolder, gameFolder, {});
        EXPECT_EQ(diff.errors, std::vector<std::string>{}) << diff.thingPatch;
        EXPECT_EQ(diff.applyError, "") << diff.thingPatch << diff.modifierPatch;
        EXPECT_EQ(diff.filesCompared, (std::vector<std::string>{"thing.bin", "modifier.bin"}));

        // Read as the game reads it, the patched thing.bin is the release's but for what
        // notCarried names.
        EXPECT_EQ(unexplainedTypeDifferences(game, diff.thingPatch, release, diff.notCarried), std::vector<std::string>{})
            << diff.thingPatch;

        // A patch neither adds nor removes a type: one that only one side has is named as not
        // carried under its own label.
        for (const std::string& label : typesOfOneSide(game, release)) {
            EXPECT_TRUE(std::any_of(diff.notCarried.begin(), diff.notCarried.end(),
                                    [&](const std::string& text) { return text.starts_with(label + ": "); }))
                << label;
        }

        // The same for modifier.bin, applied here with the text-patch applier and read by the
        // game's reader: it reads as the release's but for what notCarried names.
        EXPECT_EQ(test::unexplainedDifferences(gameText, diff.modifierPatch, releaseText, diff.notCarried),
                  std::vector<std::string>{})
            << gameText << "\n" << releaseText << "\n" << diff.modifierPatch;

        // With the rules' own text: whenever it and the comparison's patch each apply alone over
        // the game's files, the whole applies, and the comparison's part proves as without it.
        if (!rules.empty()) {
            ++withRules;
            const DataDiff rulesOnly = compareReleaseData({}, gameFolder, rules);
            const bool rulesAlone = rulesOnly.applyError.empty() && rulesOnly.errors.empty();
            const bool ownAlone = diff.applyError.empty();
            rulesApply += rulesAlone ? 1 : 0;
            ownApplies += ownAlone ? 1 : 0;
            const DataDiff whole = compareReleaseData(releaseFolder, gameFolder, rules);
            // Whatever the rules' text, it costs no change of the release's: the whole applies
            // wherever the comparison's own patches do, carries the same thing.patch, and a text
            // refused leaves the comparison's own modifier patch.
            if (ownAlone) {
                EXPECT_EQ(whole.applyError, "") << rules << "\n" << whole.modifierPatch;
            }
            EXPECT_EQ(whole.thingPatch, diff.thingPatch);
            if (whole.errors.size() > diff.errors.size()) {
                EXPECT_EQ(whole.modifierPatch, diff.modifierPatch) << rules;
            }
            // A text left open is refused, and the comparison's own patch stands.
            if (!rulesTextLeftOpen(rules).empty()) {
                ++leftOpen;
                EXPECT_EQ(whole.modifierPatch, diff.modifierPatch);
                EXPECT_EQ(whole.applyError, diff.applyError);
                EXPECT_EQ(whole.errors.size(), diff.errors.size() + 1);
            }
            // A meaning no patch states (the model sets a key the family no longer has where the
            // applier refuses it, over a key written in two letter cases) is refused by name, and
            // the comparison's own patch stands.
            const bool unstated = whole.errors.size() == diff.errors.size() + 1 &&
                                  whole.errors.back().find(" as the rules' text leaves it: ") != std::string::npos;
            // One line per seed of what the join made, to compare two trees on the same seeds.
            std::string outcome = "joined";
            if (!whole.applyError.empty()) {
                outcome = "apply error";
            } else if (whole.errors.size() > diff.errors.size()) {
                outcome = "refused: " + whole.errors.back().substr(0, 140);
            }
            bool fieldsEqual = false;
            if (rulesAlone && ownAlone && unstated) {
                ++bothApply;
                ++refusedUnstated;
                EXPECT_EQ(whole.modifierPatch, diff.modifierPatch);
                EXPECT_EQ(whole.applyError, "");
                // The refusal names the entry and the key as the rules' text writes them.
                const std::string prefix = joinRefusal("the rules' ");
                EXPECT_TRUE(whole.errors.back().starts_with(prefix)) << whole.errors.back();
                const std::string named = whole.errors.back().substr(std::min(prefix.size(), whole.errors.back().size()));
                const auto rulesModel = test::modelRead(rules, true);
                ASSERT_TRUE(rulesModel.has_value());
                const bool namesARecordAndKey =
                    std::any_of(rulesModel->begin(), rulesModel->end(), [&](const test::ModelRecord& r) {
                        const std::string line = r.like.empty() ? r.name : "NEW " + r.name + " LIKE " + r.like;
                        return named.starts_with(r.section + " " + line + ", its ") ||
                               named.starts_with(r.section + " " + line + ": ");
                    });
                EXPECT_TRUE(namesARecordAndKey) << whole.errors.back() << "\n" << rules;
            } else if (rulesAlone && ownAlone) {
                ++bothApply;
                EXPECT_EQ(whole.applyError, "") << rules << "\n" << whole.modifierPatch;
                EXPECT_EQ(whole.errors, diff.errors);
                // What it means: over the game's file, the whole reads as the comparison's own
                // patch with the rules' text applied over it, field by field (the applier model
                // judges, and the comparison's own part is proved above).
                auto meaning = test::modelRead(gameText, false);
                auto patched = meaning;
                const auto own = test::modelRead(diff.modifierPatch, true);
                const auto rulesModel = test::modelRead(rules, true);
                const auto wholeModel = test::modelRead(whole.modifierPatch, true);
                ASSERT_TRUE(meaning && own && rulesModel && wholeModel) << whole.modifierPatch;
                EXPECT_EQ(test::modelApply(*meaning, *own), std::vector<std::string>{});
                test::modelApply(*meaning, *rulesModel, true);
                EXPECT_EQ(test::modelApply(*patched, *wholeModel), std::vector<std::string>{}) << whole.modifierPatch;
                const auto differences = test::modelFieldDifferences(*patched, *meaning);
                EXPECT_EQ(differences, std::vector<std::string>{}) << gameText << "\n" << rules << "\n" << whole.modifierPatch;
                fieldsEqual = differences.empty();
                wholeApplies += whole.applyError.empty() && whole.errors == diff.errors && differences.empty() ? 1 : 0;
            }
            // A whole joined where the rules' text alone doesn't apply (a set of a key the game's
            // family lacks, say) is judged the same way, for the log.
            if (log && outcome == "joined" && !(rulesAlone && ownAlone) && ownAlone) {
                auto meaning = test::modelRead(gameText, false);
                auto patched = meaning;
                const auto own = test::modelRead(diff.modifierPatch, true);
                const auto rulesModel = test::modelRead(rules, true);
                const auto wholeModel = test::modelRead(whole.modifierPatch, true);
                if (meaning && own && rulesModel && wholeModel && test::modelApply(*meaning, *own).empty()) {
                    test::modelApply(*meaning, *rulesModel, true);
                    fieldsEqual = test::modelApply(*patched, *wholeModel).empty() &&
                                  test::modelFieldDifferences(*patched, *meaning).empty();
                }
            }
            if (log) {
                std::fprintf(log, "%u\t%s\t%s\t%s\n", seed, rulesAlone && ownAlone ? "both apply" : "not both",
                             fieldsEqual ? "equal" : "-", outcome.c_str());
            }
        }
        // VD_PATCH_PROPERTY_ALL=1 goes on past a failing seed and names each one at the end (to
        // compare two trees on the same seeds).
        if (HasFailure() && !std::getenv("VD_PATCH_PROPERTY_ALL")) break;
        const int parts = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        if (parts > partsBefore) failed.push_back(seed);
        partsBefore = parts;
    }
    if (log) std::fclose(log);
    for (const unsigned seed : failed) std::printf("patch property: seed %u fails\n", seed);
    std::printf("patch property: %u seeds from %u; %u with a rules text, which applies alone in %u and is left open in "
                "%u; the comparison's own patch applies in %u of those, both in %u, and then the whole applies, proves and "
                "means the rules over the release in %u (refused as no patch states the meaning: %u)\n",
                seeds, first, withRules, rulesApply, leftOpen, ownApplies, bothApply, wholeApplies, refusedUnstated);
}

} // namespace
} // namespace vd
