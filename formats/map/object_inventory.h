// The objects an object carries are the records right after it in ObjectData: its header's
// inventoryCount says how many, and each of them may carry further records the same way (a
// record without details carries nothing). The records an owner carries, with everything they
// carry in turn, follow it contiguously. A top-level record is at level 0; a record at level 64
// may exist but carry nothing.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "formats/map/object_xfer.h"

namespace nox::map {

struct InventoryNode {
    size_t index = 0;                    // position in the flat list
    std::vector<InventoryNode> children; // the records it carries, in file order
    bool operator==(const InventoryNode&) const = default;
};

// The top-level records with what they carry, in file order. Fails "ObjectData: inventory count
// runs past the last object" (checked first) and "ObjectData: inventories nested too deep".
std::vector<InventoryNode> buildInventoryTree(std::span<const ObjectXfer> objects);

} // namespace nox::map
