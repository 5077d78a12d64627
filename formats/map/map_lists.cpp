/*
 * Flattens the editable model's walls and floor tiles into lists and measures the area they cover.
 * Both list builders work in two passes over a bitmap with one flag per cell: the first follows
 * the remembered order and flags what it settles, the second adds the cells still unflagged. Floor
 * bounds are gathered directly from the pair callback, while wall bounds go through a built list.
 */
#include "formats/map/map_lists.h"

#include <algorithm>
#include <functional>
#include <map>

#include "formats/bytes/byte_io.h"

namespace nox::map {

std::vector<Wall> wallList(const EditableMap& model) {
    std::vector<Wall> out;
    out.reserve(model.walls.size());
    std::vector<bool> emitted(256 * 256, false);
    // Row by row: x 3, y 2 gives 2 * 256 + 3 = 515.
    const auto indexOf = [](GridCell c) { return size_t{c.y} * 256 + c.x; };
    for (GridCell cell : model.wallOrder) {
        const auto it = model.walls.find(cell);
        // The order can still name a wall that has since left the model, or name a cell twice;
        // either is passed over here.
        if (it == model.walls.end() || emitted[indexOf(cell)]) continue;
        out.push_back(it->second);
        emitted[indexOf(cell)] = true;
    }
    for (const auto& [cell, wall] : model.walls) {
        if (!emitted[indexOf(cell)]) out.push_back(wall);
    }
    return out;
}

void forEachFloorPair(const EditableMap& model, const std::function<void(const TilePair&)>& onPair) {
    std::vector<bool> marked(kFloorGridSide * kFloorGridSide, false);
    std::map<GridCell, ByteReader> keptLeft; // each kept cell's stored pairs not listed yet
    const auto indexOf = [](GridCell c) { return size_t{c.y} * kFloorGridSide + c.x; };
    for (GridCell cell : model.floorOrder) {
        // Cells outside the grid would index past marked, so they are dropped before any lookup.
        if (cell.x >= kFloorGridSide || cell.y >= kFloorGridSide) continue;
        const FloorCell& grid = model.floorAt(cell);
        const auto kept = model.keptPairs.find(cell);
        // Compared by value, so a cell edited and then set back counts as unchanged and gives its
        // stored pairs again.
        if (kept != model.keptPairs.end() && grid.first == kept->second.first && grid.second == kept->second.second) {
            // The reader is created on the first visit and keeps its place between visits. A cell
            // with two stored pairs, named at positions 3 and 9 of floorOrder, gives its first
            // pair at 3 and its second at 9.
            ByteReader& left = keptLeft.try_emplace(cell, kept->second.stored, "FloorMap").first->second;
            if (left.remaining() != 0) onPair(*readTilePair(left));
            // Set even when no pair was left to give, or the final sweep would list the cell again
            // from the grid.
            marked[indexOf(cell)] = true;
        } else if ((grid.first || grid.second) && !marked[indexOf(cell)]) {
            onPair(TilePair{cell.x, cell.y, grid.first, grid.second});
            marked[indexOf(cell)] = true;
        }
    }
    for (uint8_t y = 0; y < kFloorGridSide; ++y) {
        for (uint8_t x = 0; x < kFloorGridSide; ++x) {
            const GridCell cell{x, y};
            const FloorCell& grid = model.floorAt(cell);
            if ((grid.first || grid.second) && !marked[indexOf(cell)]) onPair(TilePair{x, y, grid.first, grid.second});
        }
    }
}

std::vector<TilePair> floorList(const EditableMap& model) {
    std::vector<TilePair> out;
    forEachFloorPair(model, [&](const TilePair& pair) { out.push_back(pair); });
    return out;
}

namespace {

// The smallest box around cells given one at a time.
struct BoxAround {
    // The minimums start high and the maximums at zero, so the first cell sets all four; this
    // relies on coordinates of at most 255.
    uint32_t minX = 255, minY = 255, maxX = 0, maxY = 0;
    bool any = false;

    void add(uint32_t x, uint32_t y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        any = true;
    }
    std::optional<MapBox> box() const {
        if (!any) return std::nullopt;
        // Both edges are included: x from 10 to 14 gives an extent of 5.
        return MapBox{minX, minY, maxX - minX + 1, maxY - minY + 1};
    }
};

template <class Entries>
std::optional<MapBox> boxOf(const Entries& entries) {
    BoxAround around;
    for (const auto& e : entries) around.add(e.x, e.y);
    return around.box();
}

} // namespace

std::optional<MapBox> boxAround(const std::vector<Wall>& walls) { return boxOf(walls); }
std::optional<MapBox> boxAround(const std::vector<TilePair>& pairs) { return boxOf(pairs); }
std::optional<MapBox> wallBounds(const EditableMap& model) { return boxAround(wallList(model)); }
std::optional<MapBox> floorBounds(const EditableMap& model) {
    BoxAround around;
    forEachFloorPair(model, [&](const TilePair& pair) { around.add(pair.x, pair.y); });
    return around.box();
}

// Order doesn't matter for a minimum, so this reads the wall map directly. Walls at (10, 40) and
// (30, 5) give (10, 5), a cell that may hold no wall.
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
