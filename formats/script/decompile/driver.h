// The decompile driver's test hook: the rounds started with chosen printing levels.
#pragma once

#include <vector>

#include "formats/script/decompile/decompiler.h"

namespace nox::script {

// decompile, with each function k starting at level startLevels[k] (0 structured, 1 the goto
// form, 2 the stub body) instead of 0; entries past the list, and those of the two GLOBAL
// functions, are ignored. For tests that prove each level on its own.
DecompileResult decompileAtLevels(const ScriptFile& script, const DecompileOptions& options,
                                  const std::vector<int>& startLevels);

} // namespace nox::script
