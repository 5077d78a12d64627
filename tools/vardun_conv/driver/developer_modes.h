// The rules makers' modes of the converter's main: --write-sources and --write-known write the
// rules' own lists, --hashes, --conflicts and --survey only print. Each ends the run with 0
// without an export folder; failures throw (exit code 1). The printed map and function names
// stand as tsvField writes them, one line each however they are spelt.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "formats/data/thing_db.h"
#include "formats/script/script_file.h"
#include "tools/vardun_conv/driver/run_records.h"
#include "tools/vardun_conv/driver/sink.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// The header of the known-stubs list --write-known writes.
extern const std::string_view kKnownStubsHeader;

// Returns 0, or the refusal's 2 when the list would lie in a maps folder.
int writeSourcesMode(const Options& options, const std::vector<std::filesystem::path>& mapFiles, const Sink& sink);
void hashesMode(const Options& options, const Rules& rules, const std::vector<std::filesystem::path>& mapFiles,
                const Sink& sink);
void conflictsMode(const Rules& rules, const nox::things::ThingDb& things,
                   const std::vector<std::filesystem::path>& mapFiles, const Sink& sink);
void surveyMode(const Rules& rules, const nox::things::ThingDb& things,
                const std::vector<std::filesystem::path>& mapFiles, const Sink& sink);
void writeKnownMode(const Options& options, const Rules& rules, const nox::things::ThingDb& things,
                    const std::vector<std::filesystem::path>& mapFiles, const Sink& sink);

// A copy of the script in which every map function (index 2 up to mapFunctions - 1) other than
// keepA and keepB has an empty body: PushInt 0, Return0, Return with a result, Return alone
// without, and one symbol word per argument.
nox::script::ScriptFile stripOtherFunctions(const nox::script::ScriptFile& script, size_t mapFunctions, size_t keepA,
                                            size_t keepB);

} // namespace vd
