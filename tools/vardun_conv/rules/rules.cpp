/*
 * Looks up maps, library routines and known stubs in the loaded rules. Map lookups go through two
 * hash indexes made by indexMaps, and fall back to scanning the rows when the row count differs
 * from the indexed one. The pointers returned lead into the rules' own containers, so they last
 * only while those stay unchanged.
 */
#include "tools/vardun_conv/rules/rules.h"

#include <utility>

#include "formats/bytes/file_names.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

void Rules::indexMaps(std::unordered_map<std::string, size_t>* byOutput) {
    mapsBySource.clear();
    mapsBySource.reserve(maps.size());
    // try_emplace keeps the first row of a repeated source, the same one the scan in findMap
    // returns.
    for (size_t i = 0; i < maps.size(); ++i) mapsBySource.try_emplace(toLower(maps[i].source), i);
    if (byOutput != nullptr) {
        mapsByOutput = std::move(*byOutput);
    } else {
        mapsByOutput.clear();
        mapsByOutput.reserve(maps.size());
        for (size_t i = 0; i < maps.size(); ++i) mapsByOutput.try_emplace(nox::foldFileName(maps[i].output), i);
    }
    // The count is all the lookups compare, so after rows are edited in place indexMaps must be
    // called again.
    indexedMaps = maps.size();
}

const MapRule* Rules::findMap(std::string_view name) const {
    const std::string wanted = toLower(name);
    if (indexedMaps != maps.size()) {
        for (const MapRule& row : maps) {
            if (toLower(row.source) == wanted) return &row;
        }
        return nullptr;
    }
    const auto found = mapsBySource.find(wanted);
    return found == mapsBySource.end() ? nullptr : &maps[found->second];
}

const MapRule* Rules::findOutput(std::string_view name) const {
    if (indexedMaps != maps.size()) {
        for (const MapRule& row : maps) {
            if (row.output == name) return &row;
        }
        return nullptr;
    }
    // The loader refuses two outputs that fold equal, so the folded name finds the one candidate.
    const auto found = mapsByOutput.find(nox::foldFileName(name));
    // Folding ignores case but the result must match exactly: asking for "town" reaches the row
    // "Town" and still gives null.
    return found == mapsByOutput.end() || maps[found->second].output != name ? nullptr : &maps[found->second];
}

const LibraryRule* Rules::findRoutine(std::string_view name) const {
    const LibraryRule* firstPrefix = nullptr;
    for (const LibraryRule& row : library) {
        if (!row.prefix) {
            if (row.name == name) return &row;
        } else if (!firstPrefix && name.substr(0, row.name.size()) == row.name) {
            // The search goes on after a prefix match, since an exact row further down wins. With
            // "Foo*" before "FooBar", the name FooBar gets the second row and FooBaz the first.
            firstPrefix = &row;
        }
    }
    return firstPrefix;
}

const std::set<std::string>* Rules::findKnownStub(std::string_view map, std::string_view function) const {
    std::string key = toLower(map);
    key += '/';
    key += function;
    const auto it = knownStubs.find(key);
    // Null means the stub isn't listed; an empty set means it is listed without a hash.
    return it == knownStubs.end() ? nullptr : &it->second;
}

} // namespace vd
