/*
 * Turns one row of sites.tsv into a SiteRule appended to rules.sites. The third column picks a
 * SiteKind from a fixed word table, and that kind decides how the remaining columns are read and
 * which SiteRule fields they fill. Every refusal goes through rulesLineError, which throws, so
 * code after a check may rely on it. The maps must be loaded into rules first, because a row
 * naming a map is looked up there.
 */
#include "tools/vardun_conv/rules/site_rules.h"

#include <array>
#include <utility>

#include "tools/vardun_conv/rules/rules_columns.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace {

using detail::column;

constexpr std::string_view kSites = "sites.tsv";

// The array size must equal the number of entries: a spare slot would hold an empty word, which an
// empty rewrite column would then match. A new word also needs its own case in parseSitesLine, or
// its rows are stored without their columns.
constexpr std::array<std::pair<std::string_view, SiteKind>, 7> kSiteKinds = {{
    {"deathSelf", SiteKind::DeathSelf},
    {"dropCreate", SiteKind::DropCreate},
    {"branchArg", SiteKind::BranchArg},
    {"stringArg", SiteKind::StringArg},
    {"compareStore", SiteKind::CompareStore},
    {"hostOther", SiteKind::HostOther},
    {"hostUser", SiteKind::HostUser},
}};

bool isDecimalDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

} // namespace

std::optional<SiteKind> siteKindNamed(std::string_view name) {
    for (const auto& [word, kind] : kSiteKinds) {
        if (word == name) return kind;
    }
    return std::nullopt;
}

std::string readQuotedText(std::string_view text, int number) {
    text = trim(text);
    // The length test refuses a lone quote, which is both front and back. "" gives an empty text,
    // and quotes further in are kept: "a"b" becomes a"b.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        rulesLineError(kSites, number, "stringArg's texts are in double quotes (a space in them counts)");
    }
    return std::string(text.substr(1, text.size() - 2));
}

void parseSitesLine(Rules& rules, std::string_view line, int number) {
    const auto columns = splitTabs(line);
    if (columns.size() < 3) rulesLineError(kSites, number, "needs map, function and rewrite");
    SiteRule row;
    row.map = column(columns, 0);
    row.function = column(columns, 1);
    const std::string_view rewrite = column(columns, 2);
    const auto kind = siteKindNamed(rewrite);
    if (!kind) rulesLineError(kSites, number, "unknown rewrite " + std::string(rewrite));
    row.kind = *kind;
    // Read before the kind is considered, though a deathSelf row may end at column three; the
    // cases below take an empty fourth as absent.
    const std::string_view fourth = column(columns, 3);
    switch (row.kind) {
    case SiteKind::DeathSelf:
        break;
    case SiteKind::DropCreate:
        if (fourth.empty()) rulesLineError(kSites, number, "dropCreate names the thing type");
        row.routine = fourth;
        break;
    case SiteKind::BranchArg: {
        if (columns.size() < 7 || fourth.empty()) {
            rulesLineError(kSites, number, "branchArg names the routine, its parameter, the English branch's value and the others'");
        }
        row.routine = fourth;
        const auto parameter = detail::readLeadingNumber<uint32_t>(column(columns, 4));
        const auto english = detail::readLeadingNumber<int32_t>(column(columns, 5));
        const auto other = detail::readLeadingNumber<int32_t>(column(columns, 6));
        if (!parameter || !english || !other) rulesLineError(kSites, number, "branchArg's parameter and values are numbers");
        row.number = *parameter;
        row.englishValue = *english;
        row.otherValue = *other;
        break;
    }
    case SiteKind::StringArg: {
        if (columns.size() < 7 || fourth.empty()) {
            rulesLineError(kSites, number, "stringArg names the routine, its parameter, the map's text and the text it becomes");
        }
        row.routine = fourth;
        const auto parameter = detail::readLeadingNumber<uint32_t>(column(columns, 4));
        if (!parameter) rulesLineError(kSites, number, "stringArg's parameter is a number");
        row.number = *parameter;
        // Passed raw, since readQuotedText trims outside the quotes itself; blanks inside them
        // survive.
        row.mapText = readQuotedText(columns[5], number);
        row.newText = readQuotedText(columns[6], number);
        if (row.mapText == row.newText) rulesLineError(kSites, number, "stringArg's two texts are the same");
        break;
    }
    case SiteKind::CompareStore: {
        // substr(1) throws on an empty view, hence the guard. The digit test covers the whole
        // rest, so g12 gives 12 while g, 12 and g12x are refused.
        const std::string_view digits = fourth.empty() ? fourth : fourth.substr(1);
        const auto global = detail::readLeadingNumber<uint32_t>(digits);
        if (fourth.size() < 2 || fourth.front() != 'g' || !isDecimalDigits(digits) || !global) {
            rulesLineError(kSites, number, "compareStore names the global as g<n>");
        }
        row.number = *global;
        break;
    }
    case SiteKind::HostOther:
        row.extra = fourth;
        break;
    case SiteKind::HostUser:
        if (fourth.empty()) rulesLineError(kSites, number, "hostUser names the use function");
        row.routine = fourth;
        row.extra = column(columns, 4);
        break;
    }
    // Last check before the push, so a refused row leaves rules.sites unchanged.
    if (row.map != "*" && !rules.findMap(row.map)) rulesLineError(kSites, number, row.map + " isn't in maps.tsv");
    rules.sites.push_back(std::move(row));
}

} // namespace vd
