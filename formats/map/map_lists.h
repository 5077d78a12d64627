// The editable model's walls and floor tiles as the lists WallMap and FloorMap store: entries
// in their stored order first, so that an unchanged model gives back exactly the stored lists,
// then anything new or changed in ascending cell order (y, then x).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "formats/map/editable_map.h"
#include "formats/map/wall_sections.h"

namespace nox::map {

std::vector<Wall> wallList(const EditableMap& model);
// A kept cell whose tiles are unchanged gives its stored pairs at their stored positions; a
// changed one is listed once, from the grid, at its first position; a cell without tiles is
// not listed.
std::vector<TilePair> floorList(const EditableMap& model);
// The pairs floorList gives, one at a time, without holding the list.
void forEachFloorPair(const EditableMap& model, const std::function<void(const TilePair&)>& onPair);

// The smallest box around the entries' cells; absent for an empty list. Pairs without tiles
// count like any other.
std::optional<MapBox> boxAround(const std::vector<Wall>& walls);
std::optional<MapBox> boxAround(const std::vector<TilePair>& pairs);
std::optional<MapBox> wallBounds(const EditableMap& model);
std::optional<MapBox> floorBounds(const EditableMap& model);

struct MapOrigin {
    uint32_t x = 0;
    uint32_t y = 0;
    bool operator==(const MapOrigin&) const = default;
};

// The smallest x and the smallest y over all walls, each on its own; absent without walls.
std::optional<MapOrigin> wallOrigin(const EditableMap& model);

} // namespace nox::map
