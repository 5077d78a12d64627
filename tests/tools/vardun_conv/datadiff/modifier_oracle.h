// An oracle for the modifier patch, written apart from the comparison: the patch applied over the
// game's text by the text-patch applier, both texts read by the game's modifier.bin reader, and
// every field that differs checked against the not-carried texts as a reader of the report takes
// them (a text belongs to the longest entry label it begins with).
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/data/modifier_db.h"
#include "formats/data/text_patch.h"

namespace vd::test {

// One field as the game reads it, and the keys whose lines set it ("#": the entry's number). An
// effect function's number is a field of its own, set by the ...EFFECT lines that name it.
struct OracleField {
    std::string name;
    std::string value;
    std::vector<std::string> keys;
};

// An entry as the game's reader tells it apart: its section, its name and its count among the
// entries of that name in the section (1 for the first).
using OracleId = std::tuple<std::string, std::string, int>;

// An entry's label in the report: "modifier.bin", the section and the key, which is the name for
// the first entry of a name without '#', else the name, "#" and the count.
struct OracleEntry {
    std::string label;
    std::vector<OracleField> fields;
};

// A key as the game's reader has it: the statement's lines are trimmed of blanks, tabs, CR and
// zero bytes and joined by one blank (the applier keeps a key's line breaks).
inline std::string oracleGameKey(std::string_view key) {
    const auto trim = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; };
    std::string out;
    for (size_t start = 0; start <= key.size();) {
        const size_t lf = std::min(key.find('\n', start), key.size());
        std::string_view piece = key.substr(start, lf - start);
        while (!piece.empty() && trim(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && trim(piece.back())) piece.remove_suffix(1);
        if (!piece.empty()) out += (out.empty() ? "" : " ") + std::string(piece);
        start = lf + 1;
    }
    return out;
}

// The ...EFFECT keys of each entry by the function their lines name, from the text's lines.
inline std::map<OracleId, std::map<std::string, std::vector<std::string>>> oracleEffectKeys(const std::string& text) {
    const nox::things::TextTable table(nox::things::TextKind::Modifier, text);
    std::map<OracleId, std::map<std::string, std::vector<std::string>>> out;
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const auto& record : table.records) {
        auto& functions = out[{record.section, record.name, ++seen[{record.section, record.name}]}];
        for (const auto& entry : record.entries) {
            const std::string key = oracleGameKey(entry.key);
            if (key.size() < 6 || !key.ends_with("EFFECT")) continue;
            std::string function = entry.value.substr(0, entry.value.find(' '));
            while (!function.empty() && (function.back() == '\t' || function.back() == '\r' || function.back() == '\0')) {
                function.pop_back();
            }
            functions[function].push_back(key);
        }
    }
    return out;
}

inline std::map<OracleId, OracleEntry> oracleFields(const std::string& text) {
    const nox::things::ModifierDb db = nox::things::parseModifierBin(nox::asBytes(text));
    const auto effectKeys = oracleEffectKeys(text);
    std::map<OracleId, OracleEntry> out;
    std::map<std::pair<std::string, std::string>, int> seen;
    auto add = [&](const std::string& section, const std::string& name, std::vector<OracleField> fields) {
        const int n = ++seen[{section, name}];
        if (const auto keys = effectKeys.find({section, name, n}); keys != effectKeys.end()) {
            for (OracleField& field : fields) {
                if (field.name.starts_with("function ")) field.keys = keys->second.at(field.name.substr(9));
            }
        }
        const bool counted = n > 1 || name.find('#') != std::string::npos;
        out[{section, name, n}] = {"modifier.bin " + section + " " + name + (counted ? "#" + std::to_string(n) : ""),
                                   std::move(fields)};
    };
    for (const auto* list : {&db.weapons, &db.armor}) {
        for (const auto& w : *list) {
            add(list == &db.weapons ? "WEAPON_DEFINITIONS" : "ARMOR_DEFINITIONS", w.name,
                {{"DESC", w.desc, {"DESC"}},
                 {"RANGE", std::to_string(w.range), {"RANGE"}},
                 {"DURABILITY", std::to_string(w.durability), {"DURABILITY"}},
                 {"ARMOR_VALUE", std::to_string(w.armorValue), {"ARMOR_VALUE"}}});
        }
    }
    for (const auto& m : db.modifiers) {
        std::vector<OracleField> fields = {{"id", std::to_string(m.id), {"#"}},
                                           {"desc", m.desc, {"DESC", "PRIMARYDESC"}},
                                           {"SECONDARYDESC", m.secondaryDesc, {"SECONDARYDESC"}},
                                           {"WORTH", std::to_string(m.worth), {"WORTH"}}};
        for (const auto& [function, number] : m.effectValues) {
            fields.push_back({"function " + function, std::to_string(number), {}});
        }
        for (size_t i = 0; i < m.slots.size(); ++i) {
            const auto& slot = m.slots[i];
            fields.push_back({std::string(nox::things::effectSlotKeys[i]),
                              slot.function + " " + std::to_string(slot.number) + " " + std::to_string(slot.integer),
                              {std::string(nox::things::effectSlotKeys[i])}});
        }
        add(m.section, m.name, std::move(fields));
    }
    return out;
}

// What the not-carried texts say of one entry.
struct OracleScope {
    bool whole = false;
    bool number = false;
    std::set<std::string> keys;
};

inline std::map<std::string, OracleScope> oracleScopes(const std::vector<std::string>& notCarried,
                                                       const std::set<std::string>& labels) {
    std::map<std::string, OracleScope> out;
    for (const std::string& text : notCarried) {
        std::string label;
        for (const std::string& l : labels) {
            if (l.size() <= label.size() || text.rfind(l, 0) != 0) continue;
            const std::string rest = text.substr(l.size());
            if (rest.starts_with(":") || rest.starts_with(".") || rest.starts_with(" (")) label = l;
        }
        if (label.empty()) continue;
        OracleScope& scope = out[label];
        const std::string rest = text.substr(label.size());
        if (rest.starts_with(".")) {
            const size_t end = std::min(rest.find(':'), rest.find(" = "));
            scope.keys.insert(rest.substr(1, end - 1));
            // A key written in two letter cases: the text lists every spelling.
            const std::string cases = ": written in two letter cases (";
            if (const size_t at = rest.find(cases); at != std::string::npos) {
                std::string list = rest.substr(at + cases.size());
                list = list.substr(0, list.find(')'));
                for (size_t start = 0; start <= list.size();) {
                    const size_t comma = std::min(list.find(", ", start), list.size());
                    scope.keys.insert(list.substr(start, comma - start));
                    start = comma + 2;
                }
            }
        } else if (rest.starts_with(": its place ") || rest.starts_with(": its id ")) {
            scope.number = true;
        } else {
            scope.whole = true;
        }
    }
    return out;
}

// Two sides' fields by name, each value "(none)" on a side that lacks the field (an effect
// function may stand on one side alone), with the keys of both sides.
struct OracleFieldPair {
    std::string first = "(none)";
    std::string second = "(none)";
    std::set<std::string> keys;
};
inline std::map<std::string, OracleFieldPair> oracleFieldPairs(const std::vector<OracleField>& a,
                                                               const std::vector<OracleField>& b) {
    std::map<std::string, OracleFieldPair> out;
    for (const OracleField& field : a) {
        OracleFieldPair& pair = out[field.name];
        pair.first = field.value;
        pair.keys.insert(field.keys.begin(), field.keys.end());
    }
    for (const OracleField& field : b) {
        OracleFieldPair& pair = out[field.name];
        pair.second = field.value;
        pair.keys.insert(field.keys.begin(), field.keys.end());
    }
    return out;
}

// The differences between the patched game text and the release's that no not-carried text
// names, one text each; the applier's problems first. Empty: the report may say they apply.
inline std::vector<std::string> unexplainedDifferences(const std::string& gameText, const std::string& patch,
                                                       const std::string& releaseText,
                                                       const std::vector<std::string>& notCarried) {
    std::vector<std::string> out;
    nox::things::TextTable table(nox::things::TextKind::Modifier, gameText);
    if (!patch.empty()) {
        const auto applied = nox::things::applyTextPatch(
            table, nox::things::readTextPatch(nox::things::TextKind::Modifier, patch), true);
        for (const std::string& problem : applied.problems) out.push_back("applier: " + problem);
    }
    const auto patched = oracleFields(table.text);
    const auto wanted = oracleFields(releaseText);
    std::map<OracleId, std::string> entries;
    std::set<std::string> labels;
    for (const auto& side : {patched, wanted, oracleFields(gameText)}) {
        for (const auto& [id, entry] : side) {
            entries.emplace(id, entry.label);
            labels.insert(entry.label);
        }
    }
    const auto scopes = oracleScopes(notCarried, labels);
    for (const auto& [id, label] : entries) {
        const auto scope = scopes.find(label);
        if (scope != scopes.end() && scope->second.whole) continue;
        const auto p = patched.find(id);
        const auto w = wanted.find(id);
        if (p == patched.end() || w == wanted.end()) {
            if ((p == patched.end()) != (w == wanted.end())) out.push_back(label + ": only one side has it");
            continue;
        }
        for (const auto& [name, pair] : oracleFieldPairs(p->second.fields, w->second.fields)) {
            if (pair.first == pair.second) continue;
            const bool named = scope != scopes.end() && std::any_of(pair.keys.begin(), pair.keys.end(), [&](const std::string& k) {
                return k == "#" ? scope->second.number : scope->second.keys.contains(k);
            });
            if (!named) out.push_back(label + ": " + name + " \"" + pair.first + "\" against \"" + pair.second + "\"");
        }
    }
    return out;
}

} // namespace vd::test
