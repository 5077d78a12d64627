// Convert's checks of the folder fields and the converter's argument list.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vd::gui {

struct ConversionPlan {
    // The texts of a failed check, each after "▶ "; empty when the fields passed.
    std::string checkEnglish;
    std::string checkKorean;
    std::vector<std::string> arguments; // for vd::runConverter, when the checks passed

    bool accepted() const { return checkEnglish.empty(); }
};

// The game field must name a folder with a regular file thing.bin; then the maps field must
// name something that exists. The output field is left to the converter, which checks it
// itself. Fields are trimmed UTF-8 texts (game, maps, out); passThrough follows the output.
ConversionPlan planConversion(const std::array<std::string, 3>& fields, const std::vector<std::string>& passThrough);

} // namespace vd::gui
