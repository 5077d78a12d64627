// The script functions that a map names outside its script: the event handlers of its objects
// and polygons. The game calls them although no script code does, so the compiler must not
// call them unused.
#pragma once

#include <string>
#include <vector>

#include "formats/map/editable_map.h"

namespace nox::map {

// The distinct, non-empty handler names, sorted by bytes. Per object: the handler of its
// header's details (any class), then its class data's: TriggerXfer pressed, released,
// collided; HoleXfer stepped on; MonsterXfer and NPCXfer their ten creature handlers;
// MonsterGeneratorXfer hurt, die, collide, spawn. Per polygon: entering, then leaving.
std::vector<std::string> handlerFunctions(const EditableMap& map);

} // namespace nox::map
