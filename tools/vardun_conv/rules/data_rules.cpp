/*
 * Turns one row of csf.tsv or creatures.tsv at a time into an entry of a shared Rules object. Each
 * parser splits the row at tabs, picks a branch by the first column, checks the values and stores
 * the result as its last step, so a refused row leaves nothing behind. The code after a failed
 * check relies on rulesLineError not returning. Label rows look their map up in Rules, so the maps
 * have to be loaded first. The label matcher applies the prefix flag that the label branch sets.
 */
#include "tools/vardun_conv/rules/data_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "tools/vardun_conv/rules/rules_columns.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace {

using detail::column;

constexpr std::string_view kCsf = "csf.tsv";
constexpr std::string_view kCreatures = "creatures.tsv";

// The word count of a monster.bin creature record.
constexpr uint32_t kCreatureWords = 62;

// The refusal text in parseCreaturesLine spells these words out again, so a new way has to be
// added in both places.
constexpr std::array<std::pair<std::string_view, CreatureWay>, 8> kCreatureWays = {{
    {"int", CreatureWay::Int},
    {"float", CreatureWay::Float},
    {"status", CreatureWay::Status},
    {"damage", CreatureWay::Damage},
    {"name", CreatureWay::Name},
    {"missile", CreatureWay::Missile},
    {"function", CreatureWay::Function},
    {"skip", CreatureWay::Skip},
}};

} // namespace

std::optional<CreatureWay> creatureWayNamed(std::string_view name) {
    for (const auto& [word, way] : kCreatureWays) {
        if (word == name) return way;
    }
    return std::nullopt;
}

void parseCsfLine(Rules& rules, std::string_view line, int number) {
    const auto columns = splitTabs(line);
    if (columns.size() < 3 || column(columns, 1).empty() || column(columns, 2).empty()) {
        rulesLineError(kCsf, number, "needs a kind (file or label) and two values");
    }
    const std::string_view kind = column(columns, 0);
    if (kind == "file") {
        CsfFile row;
        row.path = column(columns, 1);
        row.language = column(columns, 2);
        if (row.language != "en" && row.language != "ru" && row.language != "ko" && row.language != "auto") {
            rulesLineError(kCsf, number, "a file's language is en, ru, ko or auto");
        }
        // Two dots anywhere are refused as well as a ".." element: the rows are hand-written
        // and a name like a..b.csf is more likely a slip than a table.
        if (!detail::isPathInside(row.path) || row.path.find("..") != std::string::npos) {
            rulesLineError(kCsf, number, "a file is a path inside the release's folder");
        }
        rules.csfFiles.push_back(std::move(row));
    } else if (kind == "label") {
        CsfRule row;
        row.map = column(columns, 1);
        std::string_view label = column(columns, 2);
        // The column check above makes back() valid here. One star is taken off: "abc*" becomes
        // the prefix "abc", while "abc**" becomes the prefix "abc*".
        if (label.back() == '*') {
            label.remove_suffix(1);
            row.prefix = true;
        }
        // A lone "*" ends up here. Kept as an empty prefix, it would match every label in
        // csfRuleMatches.
        if (label.empty()) rulesLineError(kCsf, number, "an empty label");
        row.label = label;
        if (!rules.findMap(row.map)) rulesLineError(kCsf, number, row.map + " isn't in maps.tsv");
        rules.csfLabels.push_back(std::move(row));
    } else {
        rulesLineError(kCsf, number, "unknown kind " + std::string(kind));
    }
}

void parseCreaturesLine(Rules& rules, std::string_view line, int number) {
    const auto columns = splitTabs(line);
    if (columns.size() < 3) rulesLineError(kCreatures, number, "needs a kind (word, function or voice) and its values");
    const std::string_view kind = column(columns, 0);
    const auto value = detail::readLeadingNumber<uint32_t>(column(columns, 1), 0);
    if (!value) rulesLineError(kCreatures, number, "its second column is a number");
    const std::string_view text = column(columns, 2);
    if (kind == "word") {
        const auto way = creatureWayNamed(column(columns, 3));
        if (columns.size() < 4 || !way) {
            rulesLineError(kCreatures, number, "a word's way is int, float, status, damage, name, missile, function or skip");
        }
        // A linear search, because the rows are still in file order at this point; loadRules sorts
        // them after the last one.
        const bool seen = std::any_of(rules.creatureWords.begin(), rules.creatureWords.end(),
                                      [&](const CreatureRule& earlier) { return earlier.word == *value; });
        // Word 61 is accepted and 62 refused, as words count from 0.
        if (*value >= kCreatureWords || seen) rulesLineError(kCreatures, number, "a word of the record (0-61), once");
        CreatureRule row;
        row.word = *value;
        row.way = *way;
        // A skipped word keeps no name, so whatever its third column holds is dropped without an
        // error.
        if (row.way != CreatureWay::Skip) row.name = text;
        rules.creatureWords.push_back(std::move(row));
    } else if (kind == "function") {
        if (*value == 0 || rules.creatureFunctions.count(*value) != 0) {
            rulesLineError(kCreatures, number, "a function's value, once");
        }
        rules.creatureFunctions.emplace(*value, std::string(text));
    } else if (kind == "voice") {
        // The result of emplace doubles as the duplicate test, and an earlier row's name stays as
        // it was. Unlike a function's value, 0 is accepted here.
        if (!rules.voices.emplace(*value, std::string(text)).second) {
            rulesLineError(kCreatures, number, "a sound set's number, once");
        }
    } else {
        rulesLineError(kCreatures, number, "unknown kind " + std::string(kind));
    }
}

bool csfRuleMatches(std::string_view lowerLabel, const CsfRule& rule) {
    // Only the rule's side is lower-cased here. With the prefix "Abc", the label "abcdef" matches,
    // and so does "abc" itself; without the prefix flag only "abc" does.
    const std::string label = toLower(rule.label);
    if (rule.prefix) return lowerLabel.size() >= label.size() && lowerLabel.substr(0, label.size()) == label;
    return lowerLabel == label;
}

void appendNote(std::vector<std::string>* notes, std::string note) {
    if (notes) notes->push_back(std::move(note));
}

} // namespace vd
