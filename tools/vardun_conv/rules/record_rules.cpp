/*
 * Parses single lines of known_stubs.tsv and source_maps.tsv. Map names are lower-cased to make
 * keys and hashes are lower-cased before they are stored, while function names keep their case.
 * Lines of source_maps.tsv must arrive in file order, because a function row is attached to a map
 * row already in the list.
 */
#include "tools/vardun_conv/rules/record_rules.h"

#include <utility>

#include "tools/vardun_conv/rules/rules_columns.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace {

using detail::column;

constexpr std::string_view kKnownStubs = "known_stubs.tsv";
constexpr std::string_view kSourceMaps = "source_maps.tsv";

} // namespace

void parseKnownStubsLine(Rules& rules, std::string_view line, int number) {
    const auto columns = splitTabs(line);
    const std::string_view map = column(columns, 0);
    const std::string_view function = column(columns, 1);
    if (columns.size() < 2 || map.empty() || function.empty()) rulesLineError(kKnownStubs, number, "needs map and function");
    // "Town" and "Init" give the key "town/Init". Rules::findKnownStub builds its key the same
    // way, so the two must change together.
    std::string key = toLower(map);
    key += '/';
    key += function;
    // operator[] makes the entry even when the row has no hash, which lets a lookup tell a listed
    // stub without hashes from an unlisted one.
    auto& hashes = rules.knownStubs[key];
    if (const std::string_view hash = column(columns, 3); !hash.empty()) hashes.insert(toLower(hash));
}

// Data rows are left out so that a release file sharing a map's name is not taken for the map.
bool sourceMapNamed(std::string_view name, const SourceMap& row) {
    return !row.data && toLower(row.name) == toLower(name);
}

void parseSourceMapsLine(SourceMapList& list, std::string_view line, int number) {
    const auto columns = splitTabs(line);
    if (columns.size() >= 4 && column(columns, 1) == "function") {
        const auto found = list.firstMapRow.find(toLower(column(columns, 0)));
        const std::string_view function = column(columns, 2);
        const std::string_view hash = column(columns, 3);
        if (found == list.firstMapRow.end() || function.empty() || hash.empty()) {
            rulesLineError(kSourceMaps, number, "a function row needs its map's row before it, a name and a hash");
        }
        // A later row for the same map and function replaces the earlier hash.
        list.rows[found->second].functions[std::string(function)] = toLower(hash);
        return;
    }
    // The column count matters: a map that is itself named "data" has three columns and still
    // reads as a map row.
    const bool data = columns.size() >= 4 && column(columns, 0) == "data";
    const size_t first = data ? 1 : 0;
    SourceMap row;
    row.data = data;
    row.name = column(columns, first);
    const std::string_view sha256 = column(columns, first + 2);
    const auto size = detail::readLeadingNumber<uint64_t>(column(columns, first + 1));
    // The count can be checked this late because column gives an empty view for a column that
    // isn't there.
    if (columns.size() < first + 3 || row.name.empty() || sha256.size() != 64 || !size) {
        rulesLineError(kSourceMaps, number, "needs name, size and SHA-256");
    }
    row.size = *size;
    row.sha256 = toLower(sha256);
    // emplace keeps the first row of a repeated name, and the index is taken before push_back,
    // when it equals the new row's position.
    if (!data) list.firstMapRow.emplace(toLower(row.name), list.rows.size());
    list.rows.push_back(std::move(row));
}

} // namespace vd
