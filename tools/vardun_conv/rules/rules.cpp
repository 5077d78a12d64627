#include "tools/vardun_conv/rules/rules.h"

#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

const MapRule* Rules::findMap(std::string_view name) const {
    const std::string wanted = toLower(name);
    for (const MapRule& row : maps) {
        if (toLower(row.source) == wanted) return &row;
    }
    return nullptr;
}

const LibraryRule* Rules::findRoutine(std::string_view name) const {
    const LibraryRule* firstPrefix = nullptr;
    for (const LibraryRule& row : library) {
        if (!row.prefix) {
            if (row.name == name) return &row;
        } else if (!firstPrefix && name.substr(0, row.name.size()) == row.name) {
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
    return it == knownStubs.end() ? nullptr : &it->second;
}

} // namespace vd
