/*
 * Finds builtins by number and by name on top of the two tables. A game number indexes its table
 * directly, while an engine number is first searched in the number list and its position there
 * selects the row. Names go through one map, built on first use, that also holds the aliases.
 */
#include "formats/script/builtins.h"

#include "formats/bytes/text.h"

#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

namespace nox::script {

const std::array<std::pair<uint32_t, std::string_view>, 3> builtinAliases = {{
    {184, "Unknownb8"},
    {185, "Unknownb9"},
    {196, "Unknownc4"},
}};

std::string_view typeName(uint8_t type) {
    static constexpr std::string_view names[] = {"void", "int", "float", "string", "object", "function"};
    return type < std::size(names) ? names[type] : "?";
}

bool isBuiltinNumber(uint32_t number) {
    return number < gameBuiltinCount || number == engineBuiltinNumbers[0] ||
           number == engineBuiltinNumbers[1];
}

const Builtin& builtin(uint32_t number) {
    if (number < gameBuiltinCount) return gameBuiltinTable()[number];
    for (size_t i = 0; i < engineBuiltinNumbers.size(); ++i) {
        if (engineBuiltinNumbers[i] == number) return engineBuiltinTable()[i];
    }
    throw std::out_of_range(nox::format("no builtin %u", number));
}

// The map's keys are views, so the tables and aliases they point into must outlive it; all of them
// have static storage.
std::optional<uint32_t> findBuiltin(std::string_view name) {
    // Inserted without overwriting: game names, engine names, then aliases, so a name keeps
    // the first number it was given.
    static const std::map<std::string_view, uint32_t, std::less<>> byName = [] {
        std::map<std::string_view, uint32_t, std::less<>> names;
        for (uint32_t i = 0; i < gameBuiltinCount; ++i) names.emplace(gameBuiltinTable()[i].name, i);
        for (size_t i = 0; i < engineBuiltinTable().size(); ++i) {
            names.emplace(engineBuiltinTable()[i].name, engineBuiltinNumbers[i]);
        }
        // An alias leads to the number its table name already has: "IsPet" and "Unknownb9" both
        // give 185.
        for (const auto& [number, alias] : builtinAliases) names.emplace(alias, number);
        return names;
    }();
    auto it = byName.find(name);
    if (it == byName.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string_view> builtinAlias(uint32_t number) {
    for (const auto& [aliased, alias] : builtinAliases) {
        if (aliased == number) return alias;
    }
    return std::nullopt;
}

bool isOverridableBuiltinName(std::string_view name) {
    for (const auto& [number, alias] : builtinAliases) {
        // Each aliased number is used as a row index, so an alias may only be given to a game
        // builtin, below 211.
        if (gameBuiltinTable()[number].name == name) return true;
    }
    for (const Builtin& b : engineBuiltinTable()) {
        if (b.name == name) return true;
    }
    return false;
}

} // namespace nox::script
