// The one entry both programs call, and the converter's main: options, folder checks, the
// export folder, then the conversion.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/vardun_conv/driver/run_records.h"
#include "tools/vardun_conv/driver/sink.h"

namespace vd {

// Runs the converter's main over the words (UTF-8, without the program's name) and returns the
// filled result. Never throws: an escaping exception is printed as "\nERROR / 오류: <text>\n",
// added to the errors, and makes the exit code 1.
RunResult runConverter(const std::vector<std::string>& words, const std::filesystem::path& programDir,
                       const LogCallback& callback);

// The main itself; returns the exit code (0 done, 1 errors, 2 nothing done, 3 new custom code).
// Every refusal comes before anything is removed, made or written.
int converterMain(const std::vector<std::string>& words, const std::filesystem::path& programDir, const Sink& sink);

} // namespace vd
