// Helpers of the value set tests.
#pragma once

#include <string>
#include <vector>

#include "formats/script/value_sets.h"

namespace vd::test {

// The entries' names in the set's order.
inline std::vector<std::string> namesOf(const nox::script::ValueSet& set) {
    std::vector<std::string> names;
    for (const nox::script::ValueEntry& entry : set.entries) names.push_back(entry.name);
    return names;
}

} // namespace vd::test
