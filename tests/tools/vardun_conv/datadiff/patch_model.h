// A model of the modifier.bin text-patch applier, written from the rules of the text patches
// apart from the library's applier: a file is its records and their lines, a patch's records
// are applied one by one (NEW <name> LIKE <record> copies a record to its section's end, a set
// changes the key's last line in any letter case or adds one at the record's end, a removal
// takes every line of the key in any case, each only for a key some record of the family has
// exactly). The lines keep the key as the applier reads it (a key over two lines keeps its line
// break) beside the key the game's reader takes, so that the result, written out, reads as the
// game would read the patched file.
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/tools/vardun_conv/datadiff/modifier_oracle.h"

namespace vd::test {

struct ModelLine {
    std::string key;     // as the applier reads it: the text before '=', trimmed (a '-' first: a removal)
    std::string gameKey; // as the game's reader takes it: its lines trimmed, joined by one blank
    std::string value;
};

struct ModelRecord {
    std::string section;
    std::string name;
    std::string like; // a patch's NEW record: the record it is made like
    std::vector<ModelLine> lines;
};

using ModelFile = std::vector<ModelRecord>;

namespace model {

constexpr bool trimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; }

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && trimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && trimmed(s.back())) s.remove_suffix(1);
    return s;
}

inline bool cWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool sameNoCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// A text's lines, each trimmed, joined by one blank; the empty ones left out.
inline std::string joinedLines(std::string_view text) {
    std::string out;
    for (size_t start = 0; start <= text.size();) {
        const size_t lf = std::min(text.find('\n', start), text.size());
        const std::string_view piece = trim(text.substr(start, lf - start));
        if (!piece.empty()) out += (out.empty() ? "" : " ") + std::string(piece);
        start = lf + 1;
    }
    return out;
}

inline int family(std::string_view section) {
    if (section == "WEAPON_DEFINITIONS") return 0;
    if (section == "ARMOR_DEFINITIONS") return 1;
    return 2;
}

inline bool modifierSection(std::string_view s) { return s == "EFFECTIVENESS" || s == "MATERIAL" || s == "ENCHANTMENT"; }

} // namespace model

// Reads a modifier.bin text (a patch when `patch`: one byte-order mark dropped at its start,
// comments blanked, NEW <name> LIKE <record> lines) by the line grammar: lines trimmed of
// blanks, TABs, CRs and zero bytes, sections, records, statements up to a line ending in ';'
// (END inside a statement is part of it). Nothing when the reader refuses it or leaves a section
// open.
inline std::optional<ModelFile> modelRead(std::string text, bool patch) {
    if (patch) {
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
        for (size_t start = 0; start < text.size();) {
            const size_t lf = std::min(text.find('\n', start), text.size());
            size_t p = start;
            while (p < lf && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) ++p;
            size_t comment = std::string::npos;
            if (lf - p >= 2 && text[p] == '/' && text[p + 1] == '/') comment = p;
            for (size_t q = p; comment == std::string::npos && q < lf; ++q) {
                if (text[q] == '#' && (q == p || text[q - 1] == ' ' || text[q - 1] == '\t' || text[q - 1] == '\r')) comment = q;
            }
            if (comment != std::string::npos) {
                const size_t end = lf > comment && text[lf - 1] == '\r' ? lf - 1 : lf;
                std::fill(text.begin() + static_cast<long>(comment), text.begin() + static_cast<long>(end), ' ');
            }
            start = lf + 1;
        }
    }
    static constexpr std::array<std::string_view, 5> kSections = {"WEAPON_DEFINITIONS", "ARMOR_DEFINITIONS", "EFFECTIVENESS",
                                                                  "MATERIAL", "ENCHANTMENT"};
    ModelFile file;
    enum { between, inSection, inRecord } state = between;
    std::string section;
    std::string pending; // the statement's text from its first byte, line breaks kept
    for (size_t start = 0; start <= text.size();) {
        const size_t lf = std::min(text.find('\n', start), text.size());
        const std::string_view raw = std::string_view(text).substr(start, lf - start);
        const std::string_view line = model::trim(raw);
        start = lf + 1;
        if (line.empty()) continue;
        if (state == between) {
            if (std::find(kSections.begin(), kSections.end(), line) == kSections.end()) return std::nullopt;
            section = std::string(line);
            state = inSection;
        } else if (state == inSection) {
            if (line == "END") {
                state = between;
                continue;
            }
            ModelRecord r{section, std::string(line), {}, {}};
            std::vector<std::string_view> words;
            for (size_t p = 0; p < line.size();) {
                while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) ++p;
                const size_t w = p;
                while (p < line.size() && line[p] != ' ' && line[p] != '\t' && line[p] != '\r') ++p;
                if (p > w) words.push_back(line.substr(w, p - w));
            }
            if (patch && words.size() == 4 && model::sameNoCase(words[0], "NEW") && model::sameNoCase(words[2], "LIKE")) {
                r.name = std::string(words[1]);
                r.like = std::string(words[3]);
            }
            file.push_back(std::move(r));
            state = inRecord;
        } else {
            if (pending.empty() && line == "END") {
                state = inSection;
                continue;
            }
            // The statement's bytes as the text holds them, from its first line's first byte.
            if (pending.empty()) {
                pending = std::string(raw.substr(static_cast<size_t>(line.data() - raw.data())));
            } else {
                pending += "\n" + std::string(raw);
            }
            if (line.back() != ';') continue;
            const size_t eq = pending.find('=');
            const size_t semicolon = pending.rfind(';');
            if (eq == std::string::npos || eq > semicolon) return std::nullopt;
            const std::string_view whole = pending;
            const std::string_view key = model::trim(whole.substr(0, eq));
            const std::string_view value = whole.substr(eq + 1, semicolon - eq - 1);
            file.back().lines.push_back({std::string(key), model::joinedLines(key), model::joinedLines(value)});
            pending.clear();
        }
    }
    if (state != between) return std::nullopt;
    return file;
}

// The file written out for the game's reader: each line its game key, " = ", its value and ';'.
inline std::string modelText(const ModelFile& file) {
    std::string out;
    for (const ModelRecord& r : file) {
        out += r.section + "\n  " + r.name + "\n";
        for (const ModelLine& l : r.lines) out += "    " + l.gameKey + " = " + l.value + ";\n";
        out += "  END\nEND\n";
    }
    return out;
}

// The value a set writes: C white space trimmed, each ';' dropped, white space and zero bytes made
// blanks, trimmed again.
inline std::string modelValue(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == ';') continue;
        out += model::cWhite(c) || c == '\0' ? ' ' : c;
    }
    const size_t b = out.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : out.substr(b, out.find_last_not_of(' ') - b + 1);
}

// Applies the patch's records in order over the file; the problems, one per line or record
// refused. Lenient: a removal that finds nothing, or a line of a key the family lacks, is no
// problem (a set then sets the key anyway), which is what the patch means over a file that
// already reads as it says.
inline std::vector<std::string> modelApply(ModelFile& file, const ModelFile& patch, bool lenient = false) {
    std::vector<std::string> problems;
    const auto find = [&](std::string_view name, std::string_view section) -> ModelRecord* {
        for (ModelRecord& r : file) {
            if (r.name == name && r.section == section) return &r;
        }
        return nullptr;
    };
    const auto known = [&](std::string_view section, std::string_view key) {
        return std::any_of(file.begin(), file.end(), [&](const ModelRecord& r) {
            return model::family(r.section) == model::family(section) &&
                   std::any_of(r.lines.begin(), r.lines.end(), [&](const ModelLine& l) { return l.key == key; });
        });
    };
    for (const ModelRecord& p : patch) {
        ModelRecord* target = nullptr;
        if (!p.like.empty()) {
            const ModelRecord* like = find(p.like, p.section);
            size_t modifiers = 0;
            bool taken = false;
            for (const ModelRecord& r : file) {
                modifiers += model::modifierSection(r.section) ? 1 : 0;
                taken = taken || (r.name == p.name && (r.section == p.section ||
                                                       (model::modifierSection(r.section) && model::modifierSection(p.section))));
            }
            if (p.name == "END" || !like || taken || (model::modifierSection(p.section) && modifiers >= 255)) {
                problems.push_back(p.section + "/NEW " + p.name + ": refused");
                continue;
            }
            ModelRecord copy = *like;
            copy.name = p.name;
            // At its section's end: after the file's last record, which the game reads last.
            file.push_back(std::move(copy));
            target = &file.back();
        } else {
            target = find(p.name, p.section);
        }
        if (!target) {
            problems.push_back(p.section + "/" + p.name + ": no such record");
            continue;
        }
        for (const ModelLine& e : p.lines) {
            const bool removal = e.key.starts_with('-');
            const std::string bare = removal ? e.key.substr(1) : e.key;
            const std::string where = p.name + "." + e.key;
            if (!known(p.section, bare)) {
                if (!lenient) {
                    problems.push_back(where + ": no such key in the family");
                    continue;
                }
                if (removal) continue;
            }
            if (removal) {
                const size_t before = target->lines.size();
                std::erase_if(target->lines, [&](const ModelLine& l) { return model::sameNoCase(l.key, bare); });
                if (before == target->lines.size() && !lenient) problems.push_back(where + ": nothing to remove");
                continue;
            }
            const std::string value = modelValue(e.value);
            auto last = std::find_if(target->lines.rbegin(), target->lines.rend(),
                                     [&](const ModelLine& l) { return model::sameNoCase(l.key, bare); });
            if (last != target->lines.rend()) {
                last->value = value;
            } else {
                target->lines.push_back({bare, model::joinedLines(bare), value});
            }
        }
    }
    return problems;
}

// What the game reads of each record, told apart by section, name and count: each key it takes
// (exact) with its last line's value.
inline std::map<OracleId, std::map<std::string, std::string>> modelKeys(const ModelFile& file) {
    std::map<OracleId, std::map<std::string, std::string>> out;
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const ModelRecord& r : file) {
        auto& keys = out[{r.section, r.name, ++seen[{r.section, r.name}]}];
        for (const ModelLine& l : r.lines) keys[l.gameKey] = l.value;
    }
    return out;
}

// The fields the game reads that differ between two files, one text each ("<label>: <field>
// <a> against <b>", or that only one side has the entry). skip: entries' keys (section, name,
// key in upper case) whose fields aren't compared.
inline std::vector<std::string> modelFieldDifferences(const ModelFile& a, const ModelFile& b,
                                                      const std::set<std::tuple<std::string, std::string, std::string>>& skip = {},
                                                      size_t* skipped = nullptr) {
    std::vector<std::string> out;
    const auto fa = oracleFields(modelText(a));
    const auto fb = oracleFields(modelText(b));
    std::set<OracleId> ids;
    for (const auto* side : {&fa, &fb}) {
        for (const auto& [id, entry] : *side) ids.insert(id);
    }
    const auto upper = [](std::string k) {
        for (char& c : k) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        return k;
    };
    for (const OracleId& id : ids) {
        const auto x = fa.find(id);
        const auto y = fb.find(id);
        if (x == fa.end() || y == fb.end()) {
            out.push_back((x == fa.end() ? y->second.label : x->second.label) + ": only one side has the entry");
            continue;
        }
        for (const auto& [name, pair] : oracleFieldPairs(x->second.fields, y->second.fields)) {
            if (pair.first == pair.second) continue;
            const bool skipField = std::any_of(pair.keys.begin(), pair.keys.end(), [&](const std::string& k) {
                return skip.contains({std::get<0>(id), std::get<1>(id), upper(k)});
            });
            if (skipField) {
                if (skipped) ++*skipped;
                continue;
            }
            out.push_back(x->second.label + ": " + name + " \"" + pair.first + "\" against \"" + pair.second + "\"");
        }
    }
    return out;
}

} // namespace vd::test
