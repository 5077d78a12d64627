#include "tools/vardun_conv/datadiff/data_patches.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"
#include "formats/data/text_kind.h"
#include "formats/data/text_routines.h"
#include "formats/data/thing_patch.h"
#include "formats/data/text_patch.h"
#include "formats/data/text_table.h"
#include "formats/data/thing_patch_apply.h"
#include "tools/vardun_conv/datadiff/compare_release.h"
#include "tools/vardun_conv/datadiff/section_diff.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace {

using nox::things::ThingPatchEntry;
using nox::things::ThingPatchLine;

std::string_view kindWord(DiffKind kind) {
    switch (kind) {
    case DiffKind::added: return "added";
    case DiffKind::changed: return "changed";
    case DiffKind::removed: return "removed";
    }
    return "?";
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool hasPlaceLine(const DiffRecord& r) { return !r.lines.empty() && startsWith(r.lines.front(), "place "); }

// The not-carried texts, each with what it is about.
class NotCarried {
public:
    explicit NotCarried(std::vector<std::string>& texts) : texts(texts) {}

    // About the whole record: the text is the label and the reason.
    void record(const std::string& label, std::string_view reason) { add(label, NotCarriedScope::Kind::record, {}, reason); }
    // About the record's number (its place or id).
    void number(const std::string& label, std::string_view reason) { add(label, NotCarriedScope::Kind::number, {}, reason); }
    // About one key: the label, ".", the key and the rest; spellings are every key it is about
    // (the key alone when empty).
    void key(const std::string& label, std::string_view key, std::string_view rest, std::vector<std::string> spellings = {}) {
        if (spellings.empty()) spellings.emplace_back(key);
        keys(label, std::move(spellings), "." + std::string(key) + std::string(rest));
    }
    // About those keys, the text the label and the rest.
    void keys(const std::string& label, std::vector<std::string> keys, std::string_view rest) {
        add(label, NotCarriedScope::Kind::keys, std::move(keys), rest);
    }

    std::vector<NotCarriedScope> scopes;

private:
    void add(const std::string& label, NotCarriedScope::Kind kind, std::vector<std::string> keys, std::string_view rest) {
        texts.push_back(label + std::string(rest));
        scopes.push_back(NotCarriedScope{label, kind, std::move(keys)});
    }

    std::vector<std::string>& texts;
};

// modifier.bin entries by section and name, and by their count among the entries of that name
// in their section (1 for the first; see keyOfName).
class EntryIndex {
public:
    explicit EntryIndex(const std::vector<ModifierEntry>& entries) : entries(entries) {
        first.reserve(entries.size());
        counts.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const Name name(entries[i].section, entries[i].name);
            if (first.try_emplace(name, i).second) {
                counts.push_back(1);
            } else {
                std::vector<size_t>& more = later[name];
                more.push_back(i);
                counts.push_back(static_cast<uint32_t>(more.size() + 1));
            }
        }
    }
    const ModifierEntry* find(std::string_view section, std::string_view name) const {
        const auto it = first.find(Name(section, name));
        return it == first.end() ? nullptr : &entries[it->second];
    }
    // The n-th entry of that name in that section.
    std::optional<size_t> place(std::string_view section, std::string_view name, uint32_t n) const {
        if (n == 1) {
            const auto it = first.find(Name(section, name));
            return it == first.end() ? std::nullopt : std::optional<size_t>(it->second);
        }
        const auto it = later.find(Name(section, name));
        if (it == later.end() || it->second.size() < n - 1) return std::nullopt;
        return it->second[n - 2];
    }
    uint32_t count(size_t i) const { return counts[i]; }

private:
    using Name = std::pair<std::string_view, std::string_view>;
    struct NameHash {
        size_t operator()(const Name& n) const {
            return std::hash<std::string_view>{}(n.first) * 31 ^ std::hash<std::string_view>{}(n.second);
        }
    };
    const std::vector<ModifierEntry>& entries;
    std::unordered_map<Name, size_t, NameHash> first;
    std::unordered_map<Name, std::vector<size_t>, NameHash> later;
    std::vector<uint32_t> counts;
};

bool allSame(const std::vector<std::string>& values) {
    for (const std::string& v : values) {
        if (v != values.front()) return false;
    }
    return true;
}

std::string upperKey(std::string_view key) {
    std::string upper(key);
    for (char& c : upper) c = nox::asciiUpper(c);
    return upper;
}

// The family whose entries' keys the text-patch applier knows in a section: weapons, armor, or
// the three modifier sections together.
int sectionFamily(std::string_view section) {
    if (section == "WEAPON_DEFINITIONS") return 0;
    if (section == "ARMOR_DEFINITIONS") return 1;
    return 2;
}

// A key as the game's reader has it: its lines trimmed, the empty ones dropped, joined by a blank.
std::string joinedKey(std::string_view key) {
    std::string out;
    size_t start = 0;
    while (start <= key.size()) {
        const size_t lf = std::min(key.find('\n', start), key.size());
        const std::string_view piece = modifierTrimmed(key.substr(start, lf - start));
        if (!piece.empty()) out += (out.empty() ? "" : " ") + std::string(piece);
        start = lf + 1;
    }
    return out;
}

// Why a statement about a key isn't written when the game's entry writes that key over several
// lines (see ApplierKeys).
constexpr std::string_view kSpansLines =
    ": the game's entry writes the key over more than one line, which the applier reads as another key (a "
    "patch's line can't address it)";

// Why a statement or an entry's name isn't written: "a patch can't state " + what + this.
constexpr std::string_view kCantStateWhy =
    " (read back through the patch's reader and the applier, it gives the game something else)";

// Whether a patch block of the entry, holding the statement when a key is given (a removal of
// the key, or a set of it to the value), reads back through the patch reader as that entry and
// statement, and sets the value the game's reader takes back: the applier's value normaliser
// drops ';', a blank before '#' opens a comment, a name of four words NEW .. LIKE .. adds an
// entry, a key that begins with '-' removes, and so on.
bool patchReadsBack(std::string_view section, std::string_view name, std::string_view key = {}, std::string_view value = {},
                    bool removal = false) {
    std::string statementKey = removal ? "-" + std::string(key) : std::string(key);
    if (!key.empty() && !removal &&
        (key.front() == '-' || nox::things::normalizeTextValue(nox::things::TextKind::Modifier, value) != value)) {
        return false;
    }
    std::string block = std::string(section) + "\n    " + std::string(name) + "\n";
    if (!key.empty()) block += "        " + statementKey + " = " + std::string(value) + ";\n";
    block += "    END\nEND\n";
    try {
        const nox::things::TextTable patch = nox::things::readTextPatch(nox::things::TextKind::Modifier, std::move(block));
        if (patch.records.size() != 1) return false;
        const nox::things::TextTable::Record& r = patch.records.front();
        if (r.section != section || r.name != name || !r.like.empty()) return false;
        if (key.empty()) return r.entries.empty();
        return r.entries.size() == 1 && r.entries.front().key == statementKey && r.entries.front().value == value;
    } catch (const std::exception&) {
        return false;
    }
}

// One key of an entry ignoring ASCII letter case, the way the text-patch applier addresses it:
// its exact spellings, each with its values in line order, in the order of their first lines.
struct KeyClass {
    std::vector<KeyValues> spellings;
};

// The entry's statements by key ignoring case, in the order of each key's first line.
std::vector<KeyClass> keyClasses(std::span<const std::string> lines, std::map<std::string, size_t>& byUpperKey) {
    std::vector<KeyClass> classes;
    for (KeyValues& group : groupStatements(lines)) {
        const auto [it, fresh] = byUpperKey.try_emplace(upperKey(group.key), classes.size());
        if (fresh) classes.emplace_back();
        classes[it->second].spellings.push_back(std::move(group));
    }
    return classes;
}

const KeyValues* spelledAs(const KeyClass* keyClass, std::string_view key) {
    if (!keyClass) return nullptr;
    for (const KeyValues& g : keyClass->spellings) {
        if (g.key == key) return &g;
    }
    return nullptr;
}

// The effect function a modifier's ...EFFECT line names, as the game's reader takes it: the
// value up to its first blank.
std::string_view effectFunction(std::string_view value) {
    value = value.substr(0, value.find(' '));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    return value;
}

// A key whose every line the game's reader keeps (each ...EFFECT line of a modifier adds its
// function), where any other key is read from its last line.
bool readsEveryLine(std::string_view section, std::string_view key) {
    return nox::things::isModifierSection(section) && key.size() >= 6 && key.substr(key.size() - 6) == "EFFECT";
}

// Whether the game reads two lines of a modifier into one field, so that the later one decides:
// DESC and PRIMARYDESC both set the description, and ...EFFECT lines naming one function set its
// number.
bool sameField(std::string_view section, std::string_view key, std::string_view value, std::string_view otherKey,
               std::string_view otherValue) {
    if (!nox::things::isModifierSection(section)) return false;
    const auto isDesc = [](std::string_view k) { return k == "DESC" || k == "PRIMARYDESC"; };
    if (isDesc(key) && isDesc(otherKey)) return true;
    return readsEveryLine(section, key) && readsEveryLine(section, otherKey) &&
           effectFunction(value) == effectFunction(otherValue);
}

// The key of the first line after a new key's line in the release's entry that the game reads
// into the same field and that the game's entry has too: the patch's line lands at the entry's
// end, after it. Empty when there is none.
std::string_view fieldLineAfter(const ModifierEntry& newEntry, std::string_view key, std::string_view value,
                                const std::map<std::string, size_t>& oldByKey) {
    bool after = false;
    for (const std::string& line : newEntry.lines) {
        const auto [lineKey, lineValue] = keyAndValue(line);
        if (!after) {
            after = lineKey == key;
        } else if (sameField(newEntry.section, key, value, lineKey, lineValue) && oldByKey.contains(upperKey(lineKey))) {
            return lineKey;
        }
    }
    return {};
}

// The lines of the game's entry once the applier has taken the statements: a set changes the
// value of the key's last line in any letter case, or adds a line at the end; a removal takes
// every line of the key in any case.
std::vector<std::pair<std::string_view, std::string_view>> patchedLines(const ModifierEntry& oldEntry,
                                                                        const std::vector<std::string>& statements) {
    std::vector<std::pair<std::string_view, std::string_view>> lines;
    std::vector<char> removed;
    // Each key ignoring case: its lines still standing, in order.
    std::unordered_map<std::string, std::vector<size_t>> byKey;
    for (const std::string& line : oldEntry.lines) {
        lines.push_back(keyAndValue(line));
        removed.push_back(0);
        byKey[upperKey(lines.back().first)].push_back(lines.size() - 1);
    }
    for (const std::string& statement : statements) {
        const auto [key, value] = keyAndValue(std::string_view(statement).substr(0, statement.size() - 1)); // less its ';'
        if (key.starts_with('-')) {
            std::vector<size_t>& standing = byKey[upperKey(key.substr(1))];
            for (const size_t i : standing) removed[i] = 1;
            standing.clear();
            continue;
        }
        std::vector<size_t>& standing = byKey[upperKey(key)];
        if (standing.empty()) {
            lines.emplace_back(key, value);
            removed.push_back(0);
            standing.push_back(lines.size() - 1);
        } else {
            lines[standing.back()].second = value;
        }
    }
    std::vector<std::pair<std::string_view, std::string_view>> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (removed[i] == 0) kept.push_back(lines[i]);
    }
    return kept;
}

// What the game reads from an entry's lines, the later line winning: each key's last line (the
// key exactly as spelled), and in the modifier sections the description (DESC or PRIMARYDESC)
// and each effect function's number (...EFFECT lines), with the keys of the lines that name it.
struct ReadFields {
    std::map<std::string_view, std::string_view> keys;
    std::optional<std::string_view> desc;
    std::map<std::string_view, std::string_view> functions;
    std::map<std::string_view, std::set<std::string_view>> functionKeys;
};

ReadFields readFields(std::string_view section, std::span<const std::pair<std::string_view, std::string_view>> lines) {
    ReadFields out;
    const bool modifier = nox::things::isModifierSection(section);
    for (const auto& [key, value] : lines) {
        out.keys[key] = value;
        if (!modifier) continue;
        if (key == "DESC" || key == "PRIMARYDESC") out.desc = value;
        if (key.ends_with("EFFECT")) {
            out.functions[effectFunction(value)] = value;
            out.functionKeys[effectFunction(value)].insert(key);
        }
    }
    return out;
}

// The names whose values differ between the two, or that only one of them has, in order.
std::vector<std::string_view> differing(const std::map<std::string_view, std::string_view>& a,
                                        const std::map<std::string_view, std::string_view>& b) {
    std::vector<std::string_view> out;
    for (const auto& [name, value] : a) {
        const auto other = b.find(name);
        if (other == b.end() || other->second != value) out.push_back(name);
    }
    for (const auto& [name, value] : b) {
        if (!a.contains(name)) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Whether the game reads a field of the entry from more than one of its lines: a key repeated,
// or in the modifier sections DESC beside PRIMARYDESC or two ...EFFECT lines.
bool hasSharedFields(const ModifierEntry& entry) {
    const bool modifier = nox::things::isModifierSection(entry.section);
    int descs = 0;
    int effects = 0;
    std::unordered_set<std::string_view> seen;
    seen.reserve(entry.lines.size());
    for (const std::string& line : entry.lines) {
        const std::string_view key = keyAndValue(line).first;
        if (!seen.insert(key).second) return true;
        if (!modifier) continue;
        descs += key == "DESC" || key == "PRIMARYDESC" ? 1 : 0;
        effects += key.ends_with("EFFECT") ? 1 : 0;
    }
    return descs > 1 || effects > 1;
}

// The fields of the patched entry checked against the release's once the statements are taken: a
// patch sets a line in its place, so where the release has lines that the game reads into one
// field in another order than the game's entry, the patched entry reads another line last. A
// field that a text about one of its keys explains already is left alone.
void fieldOrder(const std::string& label, const ModifierEntry& newEntry, const ModifierEntry& oldEntry,
                const std::vector<std::string>& statements, size_t firstScope, NotCarried& notCarried) {
    // Every other field is set by one line on each side, which the statements carry.
    if (!hasSharedFields(newEntry) && !hasSharedFields(oldEntry)) return;
    std::set<std::string, std::less<>> named;
    for (size_t i = firstScope; i < notCarried.scopes.size(); ++i) {
        named.insert(notCarried.scopes[i].keys.begin(), notCarried.scopes[i].keys.end());
    }
    std::vector<std::pair<std::string_view, std::string_view>> released;
    for (const std::string& line : newEntry.lines) released.push_back(keyAndValue(line));
    const ReadFields patched = readFields(newEntry.section, patchedLines(oldEntry, statements));
    const ReadFields wanted = readFields(newEntry.section, released);
    const std::string why = ": lines that the game reads into one field stand in another order in the release's entry (a "
                            "patch's line sets a line in its place, and the later line wins)";
    for (std::string_view key : differing(patched.keys, wanted.keys)) {
        if (named.contains(key)) continue;
        notCarried.key(label, key, why);
        named.emplace(key);
    }
    if (patched.desc != wanted.desc && !named.contains("DESC") && !named.contains("PRIMARYDESC")) {
        notCarried.keys(label, {"DESC", "PRIMARYDESC"}, ".DESC" + why);
    }
    // Each effect function's number is its last line's: a text explains a function read otherwise
    // only when it is about a key whose lines name that function.
    for (std::string_view function : differing(patched.functions, wanted.functions)) {
        // Every key of either entry whose lines name the function may be the one read last.
        std::set<std::string, std::less<>> effectKeys;
        for (const auto* side : {&patched, &wanted}) {
            if (const auto k = side->functionKeys.find(function); k != side->functionKeys.end()) {
                effectKeys.insert(k->second.begin(), k->second.end());
            }
        }
        if (std::any_of(effectKeys.begin(), effectKeys.end(), [&](const std::string& key) { return named.contains(key); })) {
            continue;
        }
        notCarried.keys(label, std::vector<std::string>(effectKeys.begin(), effectKeys.end()),
                        "." + *effectKeys.begin() + why);
        named.insert(effectKeys.begin(), effectKeys.end());
    }
}

// The statements that turn the game's entry into the release's; refusals go to notCarried.
// A patch's line addresses a key ignoring letter case: a set changes the value of the key's last
// line in any case (keeping that line's spelling) or adds a line, and a removal takes every line
// of the key in any case. The game's reader takes keys in their exact case.
std::vector<std::string> modifierStatements(const std::string& label, const ModifierEntry& newEntry,
                                            const ModifierEntry& oldEntry, const ApplierKeys& applierKeys,
                                            NotCarried& notCarried) {
    const size_t firstScope = notCarried.scopes.size();
    std::map<std::string, size_t> newByKey;
    std::map<std::string, size_t> oldByKey;
    const std::vector<KeyClass> newClasses = keyClasses(newEntry.lines, newByKey);
    const std::vector<KeyClass> oldClasses = keyClasses(oldEntry.lines, oldByKey);

    std::vector<std::string> statements;
    for (const KeyClass& keyClass : newClasses) {
        const auto oldFound = oldByKey.find(upperKey(keyClass.spellings.front().key));
        const KeyClass* oldClass = oldFound == oldByKey.end() ? nullptr : &oldClasses[oldFound->second];
        // Unchanged when every spelling has the same values on both sides.
        bool unchanged = oldClass && oldClass->spellings.size() == keyClass.spellings.size();
        for (const KeyValues& g : keyClass.spellings) {
            const KeyValues* old = spelledAs(oldClass, g.key);
            unchanged = unchanged && old && old->values == g.values;
        }
        if (unchanged) continue;

        const KeyValues& group = keyClass.spellings.front();
        std::vector<std::string_view> spellings;
        for (const KeyValues& g : keyClass.spellings) spellings.push_back(g.key);
        if (oldClass) {
            for (const KeyValues& g : oldClass->spellings) {
                if (!spelledAs(&keyClass, g.key)) spellings.push_back(g.key);
            }
        }
        if (spellings.size() > 1) {
            std::string written;
            for (std::string_view spelling : spellings) written += (written.empty() ? "" : ", ") + std::string(spelling);
            notCarried.key(label, group.key,
                           ": written in two letter cases (" + written +
                               "): a patch's line sets or removes its lines in any case, and the game reads only the "
                               "exact one",
                           std::vector<std::string>(spellings.begin(), spellings.end()));
            continue;
        }
        if (applierKeys.spansLines(oldEntry.section, oldEntry.name, group.key)) {
            notCarried.key(label, group.key, kSpansLines);
            continue;
        }
        if (!applierKeys.known(newEntry.section, group.key)) {
            notCarried.key(label, group.key, ": a key no entry of the game's file has in this section (a patch can't add it)");
            continue;
        }
        if (!allSame(group.values)) {
            notCarried.key(label, group.key, ": lines of different values (a patch's line sets every line of its key)");
            continue;
        }
        // Setting a key changes its lines (or adds one) but never their number.
        const std::vector<std::string>* oldValues = oldClass ? &oldClass->spellings.front().values : nullptr;
        const size_t linesAfter = oldValues ? oldValues->size() : 1;
        if (group.values.size() != linesAfter) {
            notCarried.key(label, group.key,
                           ": " + std::to_string(group.values.size()) + " lines where the patched entry would have " +
                               std::to_string(linesAfter) + " (a patch's line sets every line of its key)");
            continue;
        }
        const std::string& value = group.values.front();
        // A key new to the entry gets its line at the entry's end.
        if (!oldValues) {
            if (const std::string_view later = fieldLineAfter(newEntry, group.key, value, oldByKey); !later.empty()) {
                notCarried.key(label, group.key,
                               ": a line a patch adds goes at the entry's end, after the " + std::string(later) +
                                   " line that the release has after it (the game reads both into one field, the "
                                   "later line winning)");
                continue;
            }
        }
        // Only the last line takes the value; the earlier ones keep the game's.
        if (oldValues && readsEveryLine(newEntry.section, group.key)) {
            const std::string_view function = effectFunction(value);
            bool kept = true;
            for (size_t i = 0; i + 1 < oldValues->size(); ++i) kept = kept && effectFunction((*oldValues)[i]) == function;
            if (!kept) {
                notCarried.key(label, group.key,
                               ": repeated lines, of which a patch's line sets only the last (the game keeps the "
                               "function of every " + group.key + " line)");
                continue;
            }
        }
        if (patchReadsBack(newEntry.section, newEntry.name, group.key, value)) {
            statements.push_back(group.key + " = " + value + ";");
        } else {
            notCarried.key(label, group.key, " = " + value + ": a patch can't state it" + std::string(kCantStateWhy));
        }
    }
    // A key the release dropped: the removal takes its lines in every case.
    for (const KeyClass& keyClass : oldClasses) {
        const std::string& key = keyClass.spellings.front().key;
        if (newByKey.contains(upperKey(key))) continue;
        if (applierKeys.spansLines(oldEntry.section, oldEntry.name, key)) {
            // One text per spelling, so that each key the game reads is named.
            for (const KeyValues& g : keyClass.spellings) notCarried.key(label, g.key, kSpansLines);
            continue;
        }
        if (patchReadsBack(newEntry.section, newEntry.name, key, {}, true)) {
            statements.push_back("-" + key + " = ;");
        } else {
            std::vector<std::string> spellings;
            for (const KeyValues& g : keyClass.spellings) spellings.push_back(g.key);
            notCarried.key(label, key, ": a patch can't state its removal" + std::string(kCantStateWhy),
                           std::move(spellings));
        }
    }
    fieldOrder(label, newEntry, oldEntry, statements, firstScope, notCarried);
    return statements;
}

// The key as the game's key tables spell it, else as given.
std::string gameSpelling(std::string_view key) {
    const auto spelled = nox::things::gameKeyName(key);
    return spelled ? std::string(*spelled) : std::string(key);
}

// Whether a patch can state the line under that type name: the writer writes it, and the
// patch's reader takes it back, without a problem, as that block and line (the writer leaves to
// the reader a header or a line it would refuse).
bool patchCanState(const std::string& name, const ThingPatchLine& line) {
    const ThingPatchEntry entry{name, {line}, {}};
    try {
        std::vector<std::string> problems;
        const auto back = nox::things::parseThingPatch(nox::things::writeThingPatch({entry}, kThingPatchHeader), &problems);
        return problems.empty() && back.size() == 1 && back.front().name == name && back.front().like.empty() &&
               back.front().lines.size() == 1 && back.front().lines.front().key == line.key &&
               back.front().lines.front().remove == line.remove &&
               (line.remove || (back.front().lines.front().hasEquals == line.hasEquals &&
                                back.front().lines.front().value == line.value));
    } catch (const std::invalid_argument&) {
        return false;
    }
}

// Why the thing.patch applier refuses the line over the game's type (as the data set loader
// applies a patch, fixed keys allowed), empty when it takes it; patched, when given, gets the
// type with the line applied. Each line of a type's entry names another key, so each is asked
// over the game's type alone.
std::string applierRefusal(const nox::things::ThingType& gameType, const ThingPatchLine& line,
                           nox::things::ThingType* patched = nullptr) {
    nox::things::ThingType type = gameType;
    nox::things::ThingPatchResult result;
    if (type.applyLine(line, false, result, true)) {
        if (patched) *patched = std::move(type);
        return {};
    }
    // The problem is the place (the type's name, '.', the key as the applier spells it) and ": ".
    const std::string& problem = result.problems.front();
    const std::string place = gameType.name + "." + gameSpelling(line.key) + ": ";
    return problem.starts_with(place) ? problem.substr(place.size()) : problem;
}

// The lines of one changed object type's thing.patch entry; refusals go to notCarried.
std::vector<ThingPatchLine> typeLines(const std::string& name, const std::string& label,
                                      const nox::things::ThingType& oldType, const nox::things::ThingType& newType,
                                      NotCarried& notCarried) {
    std::vector<ThingPatchLine> lines;
    auto add = [&](ThingPatchLine line) {
        if (!patchCanState(name, line)) {
            notCarried.key(label, line.key, " = " + line.value + ": a patch can't state it");
        } else if (const std::string why = applierRefusal(oldType, line); !why.empty()) {
            notCarried.key(label, line.key, (line.remove ? std::string() : " = " + line.value) + ": " + why);
        } else {
            lines.push_back(std::move(line));
        }
    };

    const std::vector<KeyValues> oldGroups = parseKeyLines(oldType);
    const std::vector<KeyValues> newGroups = parseKeyLines(newType);
    std::map<std::string, const KeyValues*, std::less<>> oldByKey;
    for (const KeyValues& g : oldGroups) oldByKey.try_emplace(toLower(g.key), &g);
    std::map<std::string, bool, std::less<>> newKeys;
    for (const KeyValues& g : newGroups) newKeys.try_emplace(toLower(g.key), true);

    for (const KeyValues& group : newGroups) {
        if (gameReadsFirstLine(group.key)) continue; // by the bits, below
        const auto found = oldByKey.find(toLower(group.key));
        const KeyValues* old = found == oldByKey.end() ? nullptr : found->second;
        const std::string& value = group.values.back();
        if (old && old->hasEquals == group.hasEquals &&
            normalisedValues(group.key, std::span(&value, 1)) ==
                normalisedValues(group.key, std::span(&old->values.back(), 1))) {
            continue;
        }
        const std::string key = gameSpelling(group.key);
        if (!group.hasEquals) {
            // The patch's reader refuses a key line that is neither a setting nor a removal.
            notCarried.key(label, key, ": a line without '=', which a patch can't write (its reader takes a key line only "
                                       "with '=', or as a removal)");
            continue;
        }
        // The check may respell a name-valued value; the line keeps the release's text.
        std::string checked = value;
        const std::string problem = nox::things::checkPatchValue(key, checked, old ? old->values.back() : std::string());
        if (!problem.empty()) {
            notCarried.key(label, key, " = " + value + ": " + problem);
            continue;
        }
        // The applier writes the names of a FLAGS value as its name table spells them, and the
        // game tells FLAGS names apart by their letter case.
        if (key == "FLAGS" && normaliseFlagWords(checked) != normaliseFlagWords(value)) {
            notCarried.key(label, key,
                           " = " + value + ": the applier writes it as " + checked +
                               ", and the game reads FLAGS names only in their own letter case (a patch can't change "
                               "it so)");
            continue;
        }
        add(ThingPatchLine{key, value, true, false});
    }
    for (const KeyValues& group : oldGroups) {
        if (gameReadsFirstLine(group.key)) continue;
        if (!newKeys.contains(toLower(group.key))) add(ThingPatchLine{gameSpelling(group.key), {}, false, true});
    }
    // CLASS and SUBCLASS: the game reads the bits of the first line's value, and a patch's line
    // sets every line of the key (or removes them all). A key both types have is written when the
    // bits differ, one that only one of them has always. The release's value is written when the
    // applier takes it and the type then reads as the release's bits; else the names in it that
    // the game reads, which the applier takes.
    for (const std::string_view key : {std::string_view("CLASS"), std::string_view("SUBCLASS")}) {
        const std::optional<std::string_view> released = newType.firstValue(key);
        const std::optional<std::string_view> had = oldType.firstValue(key);
        const uint32_t wanted = bitsOfValue(key, released.value_or(""));
        if (released.has_value() == had.has_value() && bitsOfValue(key, had.value_or("")) == wanted) continue;
        if (!released) {
            add(ThingPatchLine{std::string(key), {}, false, true});
            continue;
        }
        std::string why;
        bool written = false;
        for (std::string value : {std::string(*released), namesTheGameReads(key, *released)}) {
            const ThingPatchLine line{std::string(key), std::move(value), true, false};
            nox::things::ThingType patched;
            std::string refusal = patchCanState(name, line) ? applierRefusal(oldType, line, &patched)
                                                            : "a patch can't state it";
            if (refusal.empty()) {
                if (bitsOfValue(key, patched.firstValue(key).value_or("")) == wanted) {
                    lines.push_back(line);
                    written = true;
                    break;
                }
                refusal = "the applier writes it so that the game reads other bits";
            }
            if (why.empty()) why = refusal;
        }
        if (!written) notCarried.key(label, key, " = " + std::string(*released) + ": " + why);
    }
    if (oldType.hasDraw != newType.hasDraw ||
        (oldType.hasDraw && (oldType.drawName != newType.drawName || oldType.drawData != newType.drawData))) {
        notCarried.keys(label, {"DRAW"}, ": its DRAW (the animation data isn't patched)");
    }
    for (const char* key : {"MENUICON", "PRETTYIMAGE"}) {
        const auto oldValue = nox::things::imageValueText(oldType, key);
        const auto newValue = nox::things::imageValueText(newType, key);
        if (oldValue == newValue) continue;
        const std::optional<nox::things::ImageRef>& image = key == std::string_view("MENUICON") ? newType.menuIcon
                                                                                                : newType.prettyImage;
        if (image && image->index < 0) {
            // The applier takes a video.bag index alone and refuses the whole patch otherwise.
            notCarried.key(label, key, " = " + *newValue + ": a patch gives an image only by its video.bag index");
        } else if (newValue) {
            add(ThingPatchLine{key, *newValue, true, false});
        } else {
            add(ThingPatchLine{key, {}, false, true});
        }
    }
    return lines;
}

// The patch text of the kept entries: one block per section, the sections in the order they first
// stand among the release's entries. The applier sets a key only when some entry of the section's
// family has it at that moment, and a removal takes the key's lines in every letter case: a
// removal of a key that some entry of the family sets (a key the release moved from one entry to
// another) goes into a second series of blocks, after every set. Blocks given as between go
// between the two series.
std::string modifierPatchText(const std::vector<ModifierEntry>& kept, const std::vector<std::string>& sectionOrder,
                              std::span<const ModifierEntry> between = {}) {
    const auto placeOf = [&](const ModifierEntry& e) {
        return static_cast<size_t>(std::find(sectionOrder.begin(), sectionOrder.end(), e.section) - sectionOrder.begin());
    };
    std::vector<const ModifierEntry*> ordered;
    for (const ModifierEntry& e : kept) ordered.push_back(&e);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const ModifierEntry* a, const ModifierEntry* b) { return placeOf(*a) < placeOf(*b); });

    const auto keyOf = [](std::string_view statement) { return keyAndValue(statement).first; };
    std::set<std::pair<int, std::string>> setKeys;
    for (const ModifierEntry* e : ordered) {
        for (const std::string& statement : e->lines) {
            if (statement.front() != '-') setKeys.emplace(sectionFamily(e->section), upperKey(keyOf(statement)));
        }
    }
    std::vector<ModifierEntry> first;
    std::vector<ModifierEntry> after;
    for (const ModifierEntry* e : ordered) {
        for (auto* list : {&first, &after}) list->push_back(ModifierEntry{e->section, e->name, {}});
        for (const std::string& statement : e->lines) {
            const bool removal = statement.front() == '-';
            const bool later = removal && setKeys.contains({sectionFamily(e->section), upperKey(keyOf(statement).substr(1))});
            (later ? after : first).back().lines.push_back(statement);
        }
    }
    for (auto* list : {&first, &after}) {
        std::erase_if(*list, [](const ModifierEntry& e) { return e.lines.empty(); });
    }
    return std::string(kModifierPatchHeader) + modifierBlocks(first) + modifierBlocks(between) + modifierBlocks(after);
}

// The id the game's reader gives each entry of the three modifier sections: its place counted
// across those sections together, one byte.
std::vector<std::optional<uint8_t>> modifierIds(const std::vector<ModifierEntry>& entries) {
    std::vector<std::optional<uint8_t>> ids;
    ids.reserve(entries.size());
    uint8_t next = 0;
    for (const ModifierEntry& e : entries) {
        ids.push_back(nox::things::isModifierSection(e.section) ? std::optional<uint8_t>(next++) : std::nullopt);
    }
    return ids;
}

} // namespace

ApplierKeys::ApplierKeys(std::string& gameText) {
    if (gameText.empty()) return;
    // Only read, never edited: the table holds the text while it is asked, and gives it back.
    nox::things::TextTable table;
    table.kind = nox::things::TextKind::Modifier;
    table.text = std::move(gameText);
    struct GiveBack {
        nox::things::TextTable& table;
        std::string& text;
        ~GiveBack() { text = std::move(table.text); }
    } giveBack{table, gameText};
    try {
        table.parse();
    } catch (const std::exception&) {
        // A text the applier can't read has no entries to patch (its comparison failed).
        return;
    }
    for (const nox::things::TextTable::Record& r : table.records) {
        for (const nox::things::TextTable::Entry& e : r.entries) {
            auto& keys = knownKeys[static_cast<size_t>(sectionFamily(r.section))];
            if (!keys.contains(std::string_view(e.key))) keys.emplace(e.key);
        }
    }
    // A patch's block addresses the first record of its name in its section.
    std::vector<size_t> withSpanning;
    for (size_t i = 0; i < table.records.size(); ++i) {
        const auto& entries = table.records[i].entries;
        if (std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.key.find('\n') != std::string::npos; })) {
            withSpanning.push_back(i);
        }
    }
    for (const size_t i : withSpanning) {
        const nox::things::TextTable::Record& r = table.records[i];
        if (table.findRecord(r.name, r.section) != i) continue;
        std::set<std::string>& keys = spanning[{r.section, r.name}];
        for (const nox::things::TextTable::Entry& e : r.entries) {
            if (e.key.find('\n') != std::string::npos) keys.insert(upperKey(joinedKey(e.key)));
        }
    }
}

bool ApplierKeys::known(std::string_view section, std::string_view key) const {
    return knownKeys[static_cast<size_t>(sectionFamily(section))].contains(key);
}

bool ApplierKeys::spansLines(std::string_view section, std::string_view name, std::string_view key) const {
    const auto found = spanning.find({std::string(section), std::string(name)});
    return found != spanning.end() && found->second.contains(upperKey(key));
}

ModifierSides readModifierSides(std::string& gameText, std::string_view releaseText) {
    ModifierSides sides;
    sides.applierKeys = ApplierKeys(gameText);
    sides.release = modifierEntries(releaseText);
    sides.game = modifierEntries(gameText);
    return sides;
}

std::string modifierBlocks(std::span<const ModifierEntry> entries) {
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || entries[i].section != entries[i - 1].section) out += entries[i].section + "\n";
        out += "    " + entries[i].name + "\n";
        for (const std::string& statement : entries[i].lines) out += "        " + statement + "\n";
        out += "    END\n";
        if (i + 1 == entries.size() || entries[i + 1].section != entries[i].section) out += "END\n";
    }
    return out;
}

MadePatches makeDataPatches(DataDiff& diff, const nox::things::ThingDb& game, const nox::things::ThingDb& release,
                            std::string_view gameModifierText, std::string_view releaseModifierText) {
    std::string gameText(gameModifierText);
    return makeDataPatches(diff, game, release, readModifierSides(gameText, releaseModifierText));
}

MadePatches makeDataPatches(DataDiff& diff, const nox::things::ThingDb& game, const nox::things::ThingDb& release,
                            const ModifierSides& modifier) {
    const std::vector<ModifierEntry>& oldEntries = modifier.game;
    const std::vector<ModifierEntry>& newEntries = modifier.release;
    const EntryIndex oldIndex(oldEntries);
    const EntryIndex newIndex(newEntries);
    const ApplierKeys& applierKeys = modifier.applierKeys;
    std::vector<ThingPatchEntry> thingEntries;
    std::vector<ModifierEntry> modifierKept;
    NotCarried notCarried(diff.notCarried);

    for (const DiffRecord& record : diff.records) {
        const std::string label = record.file + " " + record.section + " " + record.key;
        if (record.file != "thing.bin") {
            if (record.kind == DiffKind::removed) {
                notCarried.record(label, ": gone from the release (no patch removes an entry)");
                continue;
            }
            const KeyName key = nameOfKey(record.key);
            if (key.count > 1) {
                notCarried.record(label, ": a second entry of that name (a patch names the first)");
                continue;
            }
            const ModifierEntry* newEntry = newIndex.find(record.section, key.name);
            if (!newEntry) continue;
            if (modifierSectionHasMoves(record.section) && hasPlaceLine(record)) {
                notCarried.number(label, ": its " + record.lines.front() + " (an entry's number is its place)");
            }
            // A patch's block changes an entry of the game's file; one that names no such entry
            // makes the whole patch fail to apply. Only NEW <name> LIKE <entry> adds one.
            const ModifierEntry* oldEntry =
                record.kind == DiffKind::changed ? oldIndex.find(record.section, key.name) : nullptr;
            if (!oldEntry) {
                notCarried.record(label, ": a new entry, with no entry it's made like (NEW <Name> LIKE <Entry>)");
                continue;
            }
            if (!patchReadsBack(record.section, key.name)) {
                notCarried.record(label, ": a patch can't state its name" + std::string(kCantStateWhy));
                continue;
            }
            std::vector<std::string> statements = modifierStatements(label, *newEntry, *oldEntry, applierKeys, notCarried);
            if (!statements.empty()) {
                modifierKept.push_back(ModifierEntry{record.section, std::string(key.name), std::move(statements)});
            }
            continue;
        }

        if (record.section != "THNG") {
            notCarried.record(label, " (" + std::string(kindWord(record.kind)) + "): only object types (THNG) can be patched");
            continue;
        }
        if (record.kind == DiffKind::added) {
            notCarried.record(label, ": a new type, with no type it's made like (NEW <Name> LIKE <Type>)");
            continue;
        }
        if (record.kind == DiffKind::removed) {
            notCarried.record(label, ": gone from the release (no patch removes a type)");
            continue;
        }
        const KeyName key = nameOfKey(record.key);
        if (key.count > 1) {
            notCarried.record(label, ": a second type of that name (a patch names the first)");
            continue;
        }
        const std::string name(key.name);
        const nox::things::ThingType* oldType = game.typeByName(name);
        const nox::things::ThingType* newType = release.typeByName(name);
        if (!oldType || !newType) continue;
        if (hasPlaceLine(record)) {
            notCarried.number(label, ": its " + record.lines.front() + " (a type's number is its place)");
        }
        std::vector<ThingPatchLine> lines = typeLines(name, label, *oldType, *newType, notCarried);
        if (!lines.empty()) thingEntries.push_back(ThingPatchEntry{name, std::move(lines), {}});
    }

    diff.thingPatchCount = thingEntries.size();
    diff.thingPatch = nox::things::writeThingPatch(thingEntries, kThingPatchHeader);
    diff.modifierPatchCount = modifierKept.size();
    MadePatches made;
    for (const ModifierEntry& e : newEntries) {
        if (std::find(made.sectionOrder.begin(), made.sectionOrder.end(), e.section) == made.sectionOrder.end()) {
            made.sectionOrder.push_back(e.section);
        }
    }
    if (!modifierKept.empty()) diff.modifierPatch = modifierPatchText(modifierKept, made.sectionOrder);
    made.modifierKept = std::move(modifierKept);

    // Each section is compared on its own, but a modifier's id counts the entries of all three
    // before it: a release that adds an entry to an earlier section, or puts the sections in
    // another order, changes the ids of entries that have no record. And the record text of an
    // entry ignores the order of its lines, which decides the fields several keys set.
    std::unordered_set<std::string> numbered; // a text names the place or the whole entry
    std::unordered_set<std::string> recorded; // the entry has a record
    for (const NotCarriedScope& scope : notCarried.scopes) {
        if (scope.kind != NotCarriedScope::Kind::keys) numbered.insert(scope.label);
    }
    for (const DiffRecord& record : diff.records) {
        if (record.file != "thing.bin") recorded.insert(record.file + " " + record.section + " " + record.key);
    }
    const std::vector<std::optional<uint8_t>> oldIds = modifierIds(oldEntries);
    const std::vector<std::optional<uint8_t>> newIds = modifierIds(newEntries);
    for (size_t i = 0; i < newEntries.size(); ++i) {
        const uint32_t nth = newIndex.count(i);
        const std::optional<size_t> found = oldIndex.place(newEntries[i].section, newEntries[i].name, nth);
        if (!found) continue;
        const size_t o = *found;
        const std::optional<uint8_t> oldId = oldIds[o];
        const std::optional<uint8_t> newId = newIds[i];
        const bool idChanged = oldId && newId && *oldId != *newId;
        const bool linesDiffer = newEntries[i].lines != oldEntries[o].lines;
        if (!idChanged && !linesDiffer) continue;
        const std::string label = "modifier.bin " + newEntries[i].section + " " + keyOfName(newEntries[i].name, nth);
        if (idChanged && !numbered.contains(label)) {
            notCarried.number(label, ": its id " + std::to_string(*oldId) + " -> " + std::to_string(*newId) +
                                         " (a modifier's id is its place among the entries of the three modifier "
                                         "sections)");
        }
        if (linesDiffer && !recorded.contains(label)) {
            fieldOrder(label, newEntries[i], oldEntries[o], {}, notCarried.scopes.size(), notCarried);
        }
    }
    made.scopes = std::move(notCarried.scopes);
    return made;
}

std::string rulesTextLeftOpen(std::string_view rulesText) {
    const std::optional<nox::things::OpenModifierPatch> open = nox::things::openModifierPatch(std::string(rulesText));
    if (!open) return {};
    std::string text = "the rules' modifiers.patch leaves the ";
    text += open->record.empty() ? "section " + open->section
                                 : "record " + open->record + " of the section " + open->section;
    text += " open (";
    if (open->statementLine != 0) {
        text += "a ';' missing before line " + std::to_string(open->unendedLine + 1) + "?)";
    } else {
        text += "no END closes it; it begins on line " +
                std::to_string(open->record.empty() ? open->sectionLine : open->recordLine) + ")";
    }
    return nox::zeroBytesEscaped(text);
}

std::string joinRefusal(std::string_view why) {
    return nox::zeroBytesEscaped("the rules' modifiers.patch can't be joined to the comparison's modifier.patch: " +
                                 std::string(why));
}

namespace {

using JoinKey = std::pair<std::string, std::string>; // section, name

// The statements that move the keys of the patched entry whose lines stand in another order than
// the meant entry's to the entry's end, in the meant order: each removed and set again, after
// every other statement of the patch (a set adds a line at the entry's end only where the entry
// has none of the key, and only of a key some other entry of the family still has then). Empty
// when the order is already the meant one or can't be made so.
std::vector<std::string> replacedKeys(const ModifierEntry& meant, const ModifierEntry& game,
                                      const std::vector<std::string>& statements,
                                      const std::function<bool(std::string_view)>& otherHas) {
    const auto patched = patchedLines(game, statements);
    std::vector<std::pair<std::string_view, std::string_view>> wanted;
    for (const std::string& line : meant.lines) wanted.push_back(keyAndValue(line));
    // The meant lines that stand in the patched entry's order stay; the others move.
    std::vector<std::pair<std::string_view, std::string_view>> moving;
    size_t at = 0;
    for (const auto& line : wanted) {
        size_t k = at;
        while (k < patched.size() && patched[k].first != line.first) ++k;
        if (k < patched.size()) {
            at = k + 1;
        } else {
            moving.push_back(line);
        }
    }
    if (moving.empty()) return {};
    std::vector<std::string> out;
    std::set<std::string> moved;
    std::vector<std::pair<std::string_view, std::string_view>> result;
    for (const auto& [key, value] : moving) {
        // A key of several lines can't be set again as one.
        if (!moved.insert(upperKey(key)).second || !otherHas(key)) return {};
        if (!patchReadsBack(meant.section, meant.name, key, {}, true) ||
            !patchReadsBack(meant.section, meant.name, key, value)) {
            return {};
        }
        out.push_back("-" + std::string(key) + " = ;");
        out.push_back(std::string(key) + " = " + std::string(value) + ";");
    }
    for (const auto& line : patched) {
        if (!moved.contains(upperKey(line.first))) result.push_back(line);
    }
    result.insert(result.end(), moving.begin(), moving.end());
    const ReadFields a = readFields(meant.section, result);
    const ReadFields b = readFields(meant.section, wanted);
    if (a.keys != b.keys || a.desc != b.desc || a.functions != b.functions) return {};
    return out;
}


// Whether the game's reader takes the key (exactly as spelled) into a field of an entry of the
// section: every other key it passes over.
bool gameReadsKey(std::string_view section, std::string_view key) {
    if (nox::things::isModifierSection(section)) {
        static constexpr std::array<std::string_view, 9> kKeys = {"IDENTIFYDESC",    "COLOR",         "DESC",
                                                                  "PRIMARYDESC",     "SECONDARYDESC", "ALLOWED_WEAPONS",
                                                                  "ALLOWED_ARMOR",   "ALLOWED_POSITION", "WORTH"};
        return (key.size() >= 6 && key.ends_with("EFFECT")) || std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
    }
    static constexpr std::array<std::string_view, 18> kKeys = {
        "COLOR1",   "COLOR2",        "COLOR3",      "COLOR4",     "COLOR5",           "COLOR6",
        "EFFECTIVENESS", "MATERIAL", "PRIMARYENCHANTMENT", "SECONDARYENCHANTMENT", "CLASSUSE", "DESC",
        "ARMOR_VALUE", "DAMAGE_COEFFICIENT", "RANGE", "DURABILITY", "DAMAGE_MIN", "REQUIRED_STRENGTH"};
    return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

// What the game reads from the lines: readFields less the keys it passes over, and in the
// modifier sections less the keys read only into a shared field (DESC and PRIMARYDESC into the
// description, an ...EFFECT key other than the slots' into its function's number).
ReadFields gameReading(std::string_view section, std::span<const std::pair<std::string_view, std::string_view>> lines) {
    ReadFields read = readFields(section, lines);
    const bool modifier = nox::things::isModifierSection(section);
    std::erase_if(read.keys, [&](const auto& k) {
        if (!gameReadsKey(section, k.first)) return true;
        if (!modifier) return false;
        if (k.first == "DESC" || k.first == "PRIMARYDESC") return true;
        return k.first.ends_with("EFFECT") && std::find(nox::things::effectSlotKeys.begin(), nox::things::effectSlotKeys.end(),
                                                        k.first) == nox::things::effectSlotKeys.end();
    });
    return read;
}

bool sameReading(const ReadFields& a, const ReadFields& b) {
    return a.keys == b.keys && a.desc == b.desc && a.functions == b.functions;
}

// The keys (in upper case) whose lines set a field that the two readings give differently.
std::set<std::string> keysOfDifferences(std::string_view section, const ReadFields& a, const ReadFields& b,
                                        std::span<const std::pair<std::string_view, std::string_view>> linesA,
                                        std::span<const std::pair<std::string_view, std::string_view>> linesB) {
    std::set<std::string> out;
    for (std::string_view key : differing(a.keys, b.keys)) out.insert(upperKey(key));
    const auto allLines = [&](const auto& visit) {
        for (const auto& line : linesA) visit(line);
        for (const auto& line : linesB) visit(line);
    };
    if (a.desc != b.desc) {
        allLines([&](const auto& line) {
            if (line.first == "DESC" || line.first == "PRIMARYDESC") out.insert(upperKey(line.first));
        });
    }
    for (std::string_view function : differing(a.functions, b.functions)) {
        allLines([&](const auto& line) {
            if (readsEveryLine(section, line.first) && effectFunction(line.second) == function) out.insert(upperKey(line.first));
        });
    }
    return out;
}

// The keys (in upper case) whose lines the game reads into one field with a line of a key of the
// set: DESC beside PRIMARYDESC, ...EFFECT lines naming one function.
std::set<std::string> withSharedFields(std::string_view section, std::set<std::string> keys,
                                       std::span<const std::pair<std::string_view, std::string_view>> linesA,
                                       std::span<const std::pair<std::string_view, std::string_view>> linesB) {
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto* lines : {&linesA, &linesB}) {
            for (const auto& line : *lines) {
                if (!keys.contains(upperKey(line.first))) continue;
                for (const auto* others : {&linesA, &linesB}) {
                    for (const auto& other : *others) {
                        if (sameField(section, line.first, line.second, other.first, other.second) &&
                            keys.insert(upperKey(other.first)).second) {
                            grown = true;
                        }
                    }
                }
            }
        }
    }
    return keys;
}

// Statements that turn the game's entry into one the game reads as the meant entry where the
// comparison's own statements can't (lines of one key that a set can't give their number, of
// different values, in two letter cases, or standing where the game reads another line of the
// field last): the own statements of the other keys, then each key to write again removed whole
// (in any letter case) and set once, to the meant entry's last line of the spelling the game
// reads, in the order of those lines (each set adds its line at the entry's end). The keys to
// write again are those whose fields the own statements leave read otherwise, then with every key
// that shares a field with them, then every key the game reads. mayAdd tells whether a set may
// add a line of the key there. Nothing when no such statements read as meant; failedKeys then
// gets the keys they can't write or leave read otherwise (as an entry spells them), the first the
// one the narrowest try couldn't write.
struct Rewritten {
    std::vector<std::string> own;   // the own statements kept
    std::vector<std::string> again; // the removals and the sets, after them
};
std::optional<Rewritten> rewrittenStatements(const ModifierEntry& meant, const ModifierEntry& game,
                                             const std::vector<std::string>& own, const ApplierKeys& applierKeys,
                                             const std::function<bool(std::string_view)>& mayAdd,
                                             std::vector<std::string>& failedKeys) {
    std::vector<std::pair<std::string_view, std::string_view>> wanted;
    for (const std::string& line : meant.lines) wanted.push_back(keyAndValue(line));
    const ReadFields meaning = gameReading(meant.section, wanted);
    const std::vector<std::pair<std::string_view, std::string_view>> ownPatched = patchedLines(game, own);
    const ReadFields ownReading = gameReading(meant.section, ownPatched);
    if (sameReading(ownReading, meaning)) return Rewritten{own, {}};
    const std::set<std::string> astray = keysOfDifferences(meant.section, ownReading, meaning, ownPatched, wanted);
    // The key the narrowest attempt couldn't write, else the first whose fields it left astray.
    std::optional<std::string> unwritten;
    const auto cantWrite = [&](std::string_view key) -> std::optional<Rewritten> {
        if (!unwritten) unwritten = std::string(key);
        return std::nullopt;
    };
    std::set<std::string> every;
    for (const auto* lines : {&ownPatched, static_cast<const decltype(wanted)*>(&wanted)}) {
        for (const auto& line : *lines) {
            if (gameReadsKey(meant.section, line.first)) every.insert(upperKey(line.first));
        }
    }
    const auto statementKey = [](const std::string& s) { return upperKey(keyAndValue(s).first.substr(s.front() == '-' ? 1 : 0)); };
    // The keys to write again of removed removed first (each set then adds a line at the end),
    // the others not (a set changes the key's last line where it has one).
    const auto attempt = [&](const std::set<std::string>& again, const std::set<std::string>& removed0) -> std::optional<Rewritten> {
        Rewritten out;
        for (const std::string& s : own) {
            if (!again.contains(statementKey(s))) out.own.push_back(s);
        }
        const auto kept = patchedLines(game, out.own);
        std::set<std::string> removed;
        std::set<std::string> standing;
        std::set<std::string, std::less<>> spelled; // the keys of those lines as spelled
        for (const auto& [key, value] : kept) {
            const std::string upper = upperKey(key);
            if (!again.contains(upper)) continue;
            // A line of the key over several lines of the game's text is another key to the applier.
            if (applierKeys.spansLines(game.section, game.name, key)) return cantWrite(key);
            standing.insert(upper);
            spelled.insert(std::string(key));
            if (!removed0.contains(upper) || !removed.insert(upper).second) continue;
            if (!applierKeys.known(meant.section, key) || !patchReadsBack(meant.section, meant.name, key, {}, true)) {
                return cantWrite(key);
            }
            out.again.push_back("-" + std::string(key) + " = ;");
        }
        // The meant entry's last line of each key to write again that the game reads.
        std::map<std::string, size_t> last;
        for (size_t i = 0; i < wanted.size(); ++i) {
            const std::string upper = upperKey(wanted[i].first);
            if (again.contains(upper) && gameReadsKey(meant.section, wanted[i].first)) last[upper] = i;
        }
        std::vector<size_t> order;
        for (const auto& [upper, i] : last) order.push_back(i);
        std::sort(order.begin(), order.end());
        for (const size_t i : order) {
            const auto [key, value] = wanted[i];
            // The applier sets a key only where the family has it as spelled: a set that changes a
            // line in place of that spelling has it in the entry itself.
            const bool adds = removed.contains(upperKey(key)) || !standing.contains(upperKey(key));
            // (A key the game's text has in no entry, as the applier reads it, is one no patch sets.)
            const bool known = applierKeys.known(meant.section, key) && ((!adds && spelled.contains(key)) || mayAdd(key));
            if (!known || !patchReadsBack(meant.section, meant.name, key, value)) return cantWrite(key);
            out.again.push_back(std::string(key) + " = " + std::string(value) + ";");
        }
        std::vector<std::string> all = out.own;
        all.insert(all.end(), out.again.begin(), out.again.end());
        if (!sameReading(gameReading(meant.section, patchedLines(game, all)), meaning)) return std::nullopt;
        return out;
    };
    for (const std::set<std::string>& again :
         {astray, withSharedFields(meant.section, astray, ownPatched, wanted), every}) {
        if (again.empty()) continue;
        // None removed, all, or one alone.
        std::vector<std::set<std::string>> removals = {{}, again};
        for (const std::string& key : again) removals.push_back({key});
        for (const std::set<std::string>& removed : removals) {
            if (auto made = attempt(again, removed)) return made;
        }
    }
    failedKeys.clear();
    if (unwritten) failedKeys.push_back(*unwritten);
    for (const std::string& key : astray) {
        if (unwritten && upperKey(*unwritten) == key) continue;
        // As one of the entries spells it.
        std::string spelled = key;
        for (const auto* lines : {&ownPatched, static_cast<const decltype(wanted)*>(&wanted)}) {
            for (const auto& line : *lines) {
                if (upperKey(line.first) == key) spelled = std::string(line.first);
            }
        }
        failedKeys.push_back(std::move(spelled));
    }
    return std::nullopt;
}

} // namespace

JoinedModifierPatch withRulesModifierPatch(const ApplierKeys& applierKeys, std::string gameText, std::string_view patch,
                                           const MadePatches& made, std::string_view rulesText) {
    const auto text = [&] { return std::string(gameText); };
    return withRulesModifierPatch(applierKeys, text, patch, made, rulesText);
}

JoinedModifierPatch withRulesModifierPatch(const ApplierKeys& applierKeys, const std::function<std::string()>& gameTextOf,
                                           std::string_view patch, const MadePatches& made, std::string_view rulesText) {
    // The game's text, read where it is needed: for the meaning, then for the entries and the
    // proof (one copy at a time).
    std::string gameText;
    if (rulesText.empty()) return {std::string(patch), {}};
    // Whatever followed a text left open would be read into it.
    if (std::string open = rulesTextLeftOpen(rulesText); !open.empty()) return {std::string(patch), std::move(open)};
    using nox::things::TextKind;
    using nox::things::TextTable;
    // Alone, the rules' text is a patch file's, whose reader drops one byte-order mark at its start;
    // one of no records (comments and blank lines) adds nothing. One the reader refuses is left to
    // the proof, which names it.
    if (patch.empty()) {
        try {
            if (nox::things::readTextPatch(TextKind::Modifier, std::string(rulesText)).records.empty()) return {std::string(patch), {}};
        } catch (const std::exception&) {
        }
        return {std::string(rulesText), {}};
    }
    // What the whole means, once known: the game's text with both parts applied.
    std::string meantText;
    // Why the patch, applied over the game's text by the applier and read by the game's reader,
    // doesn't read as the meaning field by field; empty when it does. The last to read either
    // text, it takes both: one parsed copy of a text is held at a time.
    const auto unproved = [&](const std::string& text) -> std::string {
        std::string patchedText;
        {
            TextTable proof(TextKind::Modifier, gameText.empty() ? gameTextOf() : std::move(gameText));
            const nox::things::TextPatchResult whole =
                nox::things::applyTextPatch(proof, nox::things::readTextPatch(TextKind::Modifier, text), true);
            if (!whole.problems.empty()) return "the joined patch doesn't apply (" + whole.problems.front() + ")";
            patchedText = std::move(proof.text);
        }
        returnFreedMemory();
        const nox::things::ModifierDb patchedDb = nox::things::parseModifierBin(nox::asBytes(patchedText));
        std::string().swap(patchedText);
        returnFreedMemory();
        const nox::things::ModifierDb meantDb = nox::things::parseModifierBin(nox::asBytes(meantText));
        std::string().swap(meantText);
        const std::vector<std::string> differences = compareModifierEntries(patchedDb, meantDb, NotCarriedIndex({}));
        return differences.empty() ? std::string() : differences.front();
    };
    const auto refused = [&](std::string_view why) { return JoinedModifierPatch{std::string(patch), joinRefusal(why)}; };
    // The records as a patch reads them, positions left out.
    const auto sameRecords = [](const TextTable::Record& a, const TextTable::Record& b) {
        return a.section == b.section && a.name == b.name && a.like == b.like && a.entries.size() == b.entries.size() &&
               std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), [](const auto& x, const auto& y) {
                   return x.key == y.key && x.value == y.value && x.variant == y.variant;
               });
    };
    try {
        const TextTable rules = nox::things::readTextPatch(TextKind::Modifier, std::string(rulesText));
        if (rules.records.empty()) return {std::string(patch), {}};
        // What the whole means: the game's text with the comparison's patch applied (the release's
        // data as far as a patch carries it), and the rules' text over that.
        TextTable meant(TextKind::Modifier, gameTextOf());
        if (!nox::things::applyTextPatch(meant, nox::things::readTextPatch(TextKind::Modifier, std::string(patch)), true)
                 .problems.empty()) {
            return refused("the comparison's own patch doesn't apply over the game's modifier.bin");
        }
        std::vector<std::pair<size_t, size_t>> passedOver;
        bool setUnknown = false;
        const nox::things::TextPatchResult applied =
            nox::things::applyTextPatchLeniently(meant, rules, &passedOver, &setUnknown);
        if (!applied.problems.empty()) return refused(applied.problems.front());
        // Where every line the lenient applier took is one the applier takes there, the rules'
        // text after the comparison's patch, less its removals of what is gone already (which
        // change nothing), is the meaning itself: the same applier makes the same edits in the
        // same order. It stands when it reads as the two parts' records one after the other.
        if (!setUnknown) {
            // The reader keeps every byte's place once the mark is dropped (a comment is blanked).
            std::string filtered(nox::withoutByteOrderMark(rulesText));
            for (const auto& [r, e] : passedOver) {
                const TextTable::Entry& line = rules.records[r].entries[e];
                for (size_t i = line.start; i < line.end && i < filtered.size(); ++i) {
                    if (filtered[i] != '\n' && filtered[i] != '\r') filtered[i] = ' ';
                }
            }
            std::string whole(patch);
            if (whole.back() != '\n') whole += '\n';
            whole += filtered;
            const TextTable own = nox::things::readTextPatch(TextKind::Modifier, std::string(patch));
            const TextTable rest = nox::things::readTextPatch(TextKind::Modifier, std::move(filtered));
            const TextTable read = nox::things::readTextPatch(TextKind::Modifier, whole);
            const bool parts = read.records.size() == own.records.size() + rest.records.size() &&
                               std::equal(own.records.begin(), own.records.end(), read.records.begin(), sameRecords) &&
                               std::equal(rest.records.begin(), rest.records.end(),
                                          read.records.begin() + static_cast<std::ptrdiff_t>(own.records.size()), sameRecords);
            if (parts) return {std::move(whole), {}};
        }
        // Else the patch is made from the meaning, entry by entry.
        meantText = std::move(meant.text);
        meant = TextTable();
        meantText.shrink_to_fit();
        returnFreedMemory();

        // The records the rules' text names, in its order; each NEW record with the game's entry
        // its chain of LIKE records begins at (the copy the whole makes it from).
        std::vector<JoinKey> named;
        std::map<JoinKey, std::string> roots; // NEW records: the game's entry made like
        std::vector<JoinKey> fresh;           // NEW records in order
        for (const TextTable::Record& r : rules.records) {
            const JoinKey key{r.section, r.name};
            if (!r.like.empty()) {
                const auto chained = roots.find(JoinKey{r.section, r.like});
                roots[key] = chained == roots.end() ? r.like : chained->second;
                fresh.push_back(key);
            } else if (!roots.contains(key) && std::find(named.begin(), named.end(), key) == named.end()) {
                named.push_back(key);
            }
        }
        // Of each text only the entries the rules' text makes or names (and the game's entries
        // the new ones are made like) are kept, each the first of its name in its section; and
        // of the meaning, how many entries of each family have each key (exactly).
        std::map<JoinKey, ModifierEntry> gameByName;
        std::map<JoinKey, ModifierEntry> meantByName;
        std::array<std::unordered_map<std::string, size_t>, 3> meantKeyCounts;
        std::array<std::unordered_map<std::string, size_t>, 3> gameKeyCounts; // of the game's text
        {
            std::set<JoinKey> gameNames(named.begin(), named.end());
            for (const auto& [key, root] : roots) gameNames.insert(JoinKey{key.first, root});
            std::set<JoinKey> meantNames(named.begin(), named.end());
            meantNames.insert(fresh.begin(), fresh.end());
            // Counts each family's entries that have each key, and keeps the entries named.
            auto countAndKeep = [](std::vector<ModifierEntry> entries, auto& keyCounts, const std::set<JoinKey>& names,
                                   auto& byName) {
                std::unordered_set<std::string_view> keys;
                for (ModifierEntry& e : entries) {
                    keys.clear();
                    for (const std::string& line : e.lines) keys.insert(keyAndValue(line).first);
                    auto& counts = keyCounts[static_cast<size_t>(sectionFamily(e.section))];
                    for (const std::string_view key : keys) ++counts[std::string(key)];
                    JoinKey name{e.section, e.name};
                    if (names.contains(name)) byName.try_emplace(std::move(name), std::move(e));
                }
            };
            countAndKeep(modifierEntries(meantText), meantKeyCounts, meantNames, meantByName);
            gameText = gameTextOf();
            countAndKeep(modifierEntries(gameText), gameKeyCounts, gameNames, gameByName);
        }
        returnFreedMemory();
        // Some entry of the family besides this one has the key (exactly) once the whole applied
        // (or in the game's text).
        const auto otherHasIn = [&](const std::array<std::unordered_map<std::string, size_t>, 3>& keyCounts,
                                    const ModifierEntry& entry) {
            return [&](std::string_view key) {
                const auto& counts = keyCounts[static_cast<size_t>(sectionFamily(entry.section))];
                const auto found = counts.find(std::string(key));
                if (found == counts.end()) return false;
                const bool own = std::any_of(entry.lines.begin(), entry.lines.end(),
                                             [&](const std::string& l) { return keyAndValue(l).first == key; });
                return found->second > (own ? 1u : 0u);
            };
        };
        const auto otherHas = [&](const ModifierEntry& entry) { return otherHasIn(meantKeyCounts, entry); };
        std::vector<std::string> texts;
        NotCarried notCarried(texts);
        // The keys a refusal may be about (see rewrittenStatements).
        std::vector<std::string> failedKeys;
        // The statements from the game's entry to the meant one, those of the entry's own block
        // and those after every other statement (the keys whose place moves, or that are written
        // again). A NEW record's block is the first to name it, before any other entry changes:
        // a set there may add a key the game's file has in the family.
        struct EntryStatements {
            std::vector<std::string> own;
            std::vector<std::string> again;
        };
        std::vector<ModifierEntry> moved; // the blocks after every other
        const auto statementsFor = [&](const JoinKey& key, const ModifierEntry& game, const ModifierEntry& wanted,
                                       bool fresh) -> std::optional<EntryStatements> {
            const std::string label = "modifier.bin " + key.first + " " + key.second;
            const size_t before = texts.size();
            std::vector<std::string> statements = modifierStatements(label, wanted, game, applierKeys, notCarried);
            bool onlyOrder = true;
            // A key that differs between the game's entry and the meant one, and that no statement
            // gives, leaves the meaning unstated, unless only its place differs.
            for (size_t i = before; i < texts.size(); ++i) {
                onlyOrder = onlyOrder &&
                            texts[i].find(": lines that the game reads into one field stand in another order") != std::string::npos;
            }
            if (texts.size() == before) return EntryStatements{std::move(statements), {}};
            if (onlyOrder) {
                std::vector<std::string> again = replacedKeys(wanted, game, statements, otherHas(wanted));
                if (!again.empty()) return EntryStatements{std::move(statements), std::move(again)};
            }
            // Else the keys the comparison's own statements can't give are written again.
            const auto known = [&](std::string_view k) { return applierKeys.known(key.first, k); };
            // An entry's own keys written again go after the other blocks, where a key some other
            // entry has then may be set; or before the removals, or before every other block, where
            // a key of the game's family may be (the proof tells which of them applies).
            const auto others = otherHas(wanted);
            const auto othersInGame = otherHasIn(gameKeyCounts, game);
            const std::function<bool(std::string_view)> mayAdd =
                fresh ? std::function<bool(std::string_view)>(known)
                      : std::function<bool(std::string_view)>([=](std::string_view k) { return others(k) || othersInGame(k); });
            failedKeys.clear();
            std::optional<Rewritten> rewritten = rewrittenStatements(wanted, game, statements, applierKeys, mayAdd, failedKeys);
            if (!rewritten) return std::nullopt;
            if (fresh) {
                rewritten->own.insert(rewritten->own.end(), rewritten->again.begin(), rewritten->again.end());
                rewritten->again.clear();
            }
            return EntryStatements{std::move(rewritten->own), std::move(rewritten->again)};
        };
        // The entry and the key as the rules' text writes them, then why the meaning isn't stated.
        const auto notCarriedWhy = [&](const JoinKey& key) {
            // The key: the rules' first line of a key left unstated (the one first found unwritten
            // before any other), else that key itself, else the first line of the entry's blocks.
            std::string place;
            std::string lineKey;
            size_t rank = failedKeys.size();
            std::string firstKey;
            for (const TextTable::Record& r : rules.records) {
                if (r.section != key.first || r.name != key.second) continue;
                if (place.empty()) place = r.like.empty() ? r.name : "NEW " + r.name + " LIKE " + r.like;
                for (const TextTable::Entry& e : r.entries) {
                    const std::string_view bare = std::string_view(e.key).substr(e.key.starts_with('-') ? 1 : 0);
                    if (firstKey.empty()) firstKey = e.key;
                    const size_t at = static_cast<size_t>(
                        std::find_if(failedKeys.begin(), failedKeys.end(),
                                     [&](const std::string& k) { return upperKey(k) == upperKey(bare); }) -
                        failedKeys.begin());
                    if (at < rank) {
                        rank = at;
                        lineKey = e.key;
                    }
                }
            }
            if (lineKey.empty()) lineKey = failedKeys.empty() ? firstKey : failedKeys.front();
            const std::string failedKey = rank < failedKeys.size()  ? failedKeys[rank]
                                          : failedKeys.empty() ? std::string()
                                                               : failedKeys.front();
            std::string why = texts.empty() ? std::string("a patch can't state it") : texts.back();
            if (!failedKey.empty()) {
                // The comparison's own text about that key, where there is one.
                why = "modifier.bin " + key.first + " " + key.second + "." + failedKey +
                      ": no patch's lines give what the game reads from it (the applier sets a key only where an "
                      "entry of the family has it, changing its last line or adding one at the entry's end)";
                for (const std::string& t : texts) {
                    if (t.starts_with("modifier.bin " + key.first + " " + key.second + ".")) {
                        const std::string_view rest = std::string_view(t).substr(key.first.size() + key.second.size() + 15);
                        if (upperKey(rest.substr(0, std::min(rest.find(':'), rest.find(" = ")))) == upperKey(failedKey)) why = t;
                    }
                }
            }
            return "the rules' " + key.first + " " + place + (lineKey.empty() ? std::string() : ", its " + lineKey) +
                   ": modifier.bin " + key.first + " " + key.second + " as the rules' text leaves it: " + why;
        };

        // The NEW records first, each made like the game's entry, so that it copies the game's
        // lines whatever the rest of the patch changes.
        std::vector<ModifierEntry> newBlocks;
        for (const JoinKey& key : fresh) {
            const auto game = gameByName.find(JoinKey{key.first, roots.at(key)});
            const auto wanted = meantByName.find(key);
            if (game == gameByName.end() || wanted == meantByName.end()) return refused("NEW " + key.second + " isn't read back");
            const std::string line = "NEW " + key.second + " LIKE " + game->second.name;
            const TextTable back =
                nox::things::readTextPatch(TextKind::Modifier, key.first + "\n    " + line + "\n    END\nEND\n");
            if (back.records.size() != 1 || back.records[0].name != key.second || back.records[0].like != game->second.name) {
                return refused("no patch line can give the new record " + key.second +
                               " its name (a record line is read trimmed: give it a plain name)");
            }
            auto statements = statementsFor(key, game->second, wanted->second, true);
            if (!statements) return refused(notCarriedWhy(key));
            if (!statements->again.empty()) moved.push_back(ModifierEntry{key.first, key.second, std::move(statements->again)});
            newBlocks.push_back(ModifierEntry{key.first, line, std::move(statements->own)});
        }
        // The entries the rules' text changes: their statements from the game's entry to what the
        // whole means; the others keep the comparison's own.
        std::vector<ModifierEntry> kept = made.modifierKept;
        for (const JoinKey& key : named) {
            const auto game = gameByName.find(key);
            const auto wanted = meantByName.find(key);
            if (game == gameByName.end() || wanted == meantByName.end()) return refused(key.second + " isn't read back");
            auto statements = statementsFor(key, game->second, wanted->second, false);
            if (!statements) return refused(notCarriedWhy(key));
            if (!statements->again.empty()) moved.push_back(ModifierEntry{key.first, key.second, std::move(statements->again)});
            const auto own = std::find_if(kept.begin(), kept.end(),
                                          [&](const ModifierEntry& e) { return e.section == key.first && e.name == key.second; });
            if (own != kept.end()) {
                own->lines = std::move(statements->own);
            } else if (!statements->own.empty()) {
                kept.push_back(ModifierEntry{key.first, key.second, std::move(statements->own)});
            }
        }
        std::erase_if(kept, [](const ModifierEntry& e) { return e.lines.empty(); });
        // Nothing left to change: no patch.
        if (kept.empty() && newBlocks.empty() && moved.empty()) return {};
        // The keys written again go after every other statement; or, where the applier then
        // lacks a key they set again (every other entry of the family drops it), after the sets
        // and before the removals of keys that some entry sets.
        enum class Place { last, beforeRemovals, first };
        const auto joinedText = [&](Place place) {
            std::string text = modifierPatchText(kept, made.sectionOrder,
                                                 place == Place::beforeRemovals ? std::span<const ModifierEntry>(moved)
                                                                                : std::span<const ModifierEntry>());
            text.insert(kModifierPatchHeader.size(),
                        modifierBlocks(newBlocks) + (place == Place::first ? modifierBlocks(moved) : std::string()));
            if (place == Place::last) text += modifierBlocks(moved);
            return text;
        };
        std::string text = joinedText(Place::last);

        // Proved as the comparison's patch is: applied over the game's text, read by the game's
        // reader, it is what the whole means, field by field.
        const std::string why = unproved(text);
        if (why.empty()) return {std::move(text), {}};
        // A whole that doesn't apply leaves the meaning unread: the other places are proved.
        for (const Place place : {Place::beforeRemovals, Place::first}) {
            if (moved.empty() || meantText.empty()) break;
            std::string other = joinedText(place);
            if (unproved(other).empty()) return {std::move(other), {}};
        }
        return refused(why);
    } catch (const nox::FormatError& e) {
        return refused(e.what());
    }
}

} // namespace vd
