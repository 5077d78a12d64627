// Helpers shared by the rules tests.
#pragma once

#include <stdexcept>
#include <string>

#include "tools/vardun_conv/rules/rules.h"

namespace vd::test {

// The text of the std::runtime_error that call throws, or "" when it throws none.
template <class Call>
std::string errorOf(Call call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Rules whose map list holds Map01 and Map02.
inline Rules rulesWithMaps() {
    Rules rules;
    rules.maps.push_back({1, "Map01", "out01", false, false});
    rules.maps.push_back({2, "Map02", "out02", false, false});
    return rules;
}

} // namespace vd::test
