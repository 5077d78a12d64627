/*
 * Collects handler names from a map's objects and polygons into one list, then sorts it and
 * removes duplicates.
 */
#include "formats/script/handler_functions.h"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace nox::map {

std::vector<std::string> handlerFunctions(const EditableMap& map) {
    std::vector<std::string> names;
    // Drops empty names in one place, so the callers below can pass every handler slot without
    // testing it.
    const auto take = [&names](const ScriptHandler& handler) {
        if (!handler.name.empty()) names.push_back(handler.name);
    };
    for (const auto& [id, object] : map.objects) {
        if (object.header.details && object.header.details->handler) take(*object.header.details->handler);
        // Classes that match no branch add nothing here. The branches must be "if constexpr",
        // because those classes need not have a handlers member to compile.
        std::visit(
            [&take](const auto& held) {
                // The type is decayed below because data is a const reference, which would never
                // equal a plain class type.
                const auto& data = unboxed(held);
                using T = std::decay_t<decltype(data)>;
                if constexpr (std::is_same_v<T, TriggerXfer> || std::is_same_v<T, MonsterGeneratorXfer>) {
                    for (const ScriptHandler& h : data.handlers) take(h);
                } else if constexpr (std::is_same_v<T, HoleXfer>) {
                    take(data.handler);
                } else if constexpr (std::is_same_v<T, MonsterXfer> || std::is_same_v<T, NPCXfer>) {
                    for (const ScriptHandler& h : data.handlers.handlers) take(h);
                }
            },
            object.classData);
    }
    for (const Polygon& polygon : map.polygons.polygons) {
        take(polygon.enter);
        take(polygon.leave);
    }
    std::sort(names.begin(), names.end());
    // unique only removes neighbours that are equal, so it depends on the sort before it.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace nox::map
