// The test seams of files.h (setFileSetFaultHook, setFolderMadeHook), called by the files layer's
// own sources.
#pragma once

#include <cstddef>
#include <filesystem>

#include "formats/bytes/files.h"

namespace nox {

// Calls the fault hook, when one is set, before the step.
void fileStep(FileSetStep step, size_t index);

// Calls the folder hook, when one is set, with a folder just reached.
void folderReached(const std::filesystem::path& folder);

} // namespace nox
