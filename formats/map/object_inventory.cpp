/*
 * Turns the flat object list into a tree in one forward pass. All calls share the cursor `next`,
 * which steps past a record as its node is made, so on success each record has exactly one node.
 */
#include "formats/map/object_inventory.h"

namespace nox::map {

namespace {

size_t inventoryCountOf(const ObjectXfer& x) {
    return x.header.details ? x.header.details->inventoryCount : 0;
}

// Fills node's children from the records at `next`, depth first; the depth is at most
// kMaxObjectNesting + 1 calls.
void readChildren(std::span<const ObjectXfer> objects, size_t& next, InventoryNode& node, size_t level) {
    const size_t count = inventoryCountOf(objects[node.index]);
    for (size_t i = 0; i < count; ++i) {
        if (next >= objects.size()) throw FormatError("ObjectData: inventory count runs past the last object");
        if (level >= kMaxObjectNesting) throw FormatError("ObjectData: inventories nested too deep");
        InventoryNode child{next++, {}};
        // The call moves `next` past everything the child carries, so the next sibling starts
        // there. With counts 2, 1, 0, 0, record 0 gets children 1 and 3, and record 2 goes under
        // 1.
        readChildren(objects, next, child, level + 1);
        node.children.push_back(std::move(child));
    }
}

} // namespace

std::vector<InventoryNode> buildInventoryTree(std::span<const ObjectXfer> objects) {
    std::vector<InventoryNode> top;
    size_t next = 0;
    while (next < objects.size()) {
        InventoryNode node{next++, {}};
        readChildren(objects, next, node, 0);
        top.push_back(std::move(node));
    }
    return top;
}

} // namespace nox::map
