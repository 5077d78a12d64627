#include "formats/map/map_lists.h"

#include <algorithm>

namespace nox::map {

std::vector<Wall> wallList(const EditableMap& model) {
    std::vector<Wall> out;
    out.reserve(model.walls.size());
    std::vector<bool> emitted(256 * 256, false);
    const auto indexOf = [](GridCell c) { return size_t{c.y} * 256 + c.x; };
    for (GridCell cell : model.wallOrder) {
        const auto it = model.walls.find(cell);
        if (it == model.walls.end() || emitted[indexOf(cell)]) continue;
        out.push_back(it->second);
        emitted[indexOf(cell)] = true;
    }
    for (const auto& [cell, wall] : model.walls) {
        if (!emitted[indexOf(cell)]) out.push_back(wall);
    }
    return out;
}

std::vector<TilePair> floorList(const EditableMap& model) {
    std::vector<TilePair> out;
    std::vector<bool> marked(kFloorGridSide * kFloorGridSide, false);
    std::map<GridCell, size_t> timesSeen;
    const auto indexOf = [](GridCell c) { return size_t{c.y} * kFloorGridSide + c.x; };
    for (GridCell cell : model.floorOrder) {
        if (cell.x >= kFloorGridSide || cell.y >= kFloorGridSide) continue;
        const FloorCell& grid = model.floorAt(cell);
        const auto kept = model.keptPairs.find(cell);
        if (kept != model.keptPairs.end() && grid.first == kept->second.first && grid.second == kept->second.second) {
            size_t& times = timesSeen[cell];
            if (times < kept->second.pairs.size()) out.push_back(kept->second.pairs[times]);
            ++times;
            marked[indexOf(cell)] = true;
        } else if ((grid.first || grid.second) && !marked[indexOf(cell)]) {
            out.push_back(TilePair{cell.x, cell.y, grid.first, grid.second});
            marked[indexOf(cell)] = true;
        }
    }
    for (uint8_t y = 0; y < kFloorGridSide; ++y) {
        for (uint8_t x = 0; x < kFloorGridSide; ++x) {
            const GridCell cell{x, y};
            const FloorCell& grid = model.floorAt(cell);
            if ((grid.first || grid.second) && !marked[indexOf(cell)]) out.push_back(TilePair{x, y, grid.first, grid.second});
        }
    }
    return out;
}

namespace {

template <class Entries>
std::optional<MapBox> boxOf(const Entries& entries) {
    if (entries.empty()) return std::nullopt;
    uint32_t minX = 255, minY = 255, maxX = 0, maxY = 0;
    for (const auto& e : entries) {
        minX = std::min<uint32_t>(minX, e.x);
        minY = std::min<uint32_t>(minY, e.y);
        maxX = std::max<uint32_t>(maxX, e.x);
        maxY = std::max<uint32_t>(maxY, e.y);
    }
    return MapBox{minX, minY, maxX - minX + 1, maxY - minY + 1};
}

} // namespace

std::optional<MapBox> boxAround(const std::vector<Wall>& walls) { return boxOf(walls); }
std::optional<MapBox> boxAround(const std::vector<TilePair>& pairs) { return boxOf(pairs); }
std::optional<MapBox> wallBounds(const EditableMap& model) { return boxAround(wallList(model)); }
std::optional<MapBox> floorBounds(const EditableMap& model) { return boxAround(floorList(model)); }

std::optional<MapOrigin> wallOrigin(const EditableMap& model) {
    if (model.walls.empty()) return std::nullopt;
    MapOrigin origin{255, 255};
    for (const auto& [cell, wall] : model.walls) {
        origin.x = std::min<uint32_t>(origin.x, wall.x);
        origin.y = std::min<uint32_t>(origin.y, wall.y);
    }
    return origin;
}

} // namespace nox::map
