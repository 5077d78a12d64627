// Hand-written overrides of single functions of a map, and the entry through which a map's
// script is converted. Overrides that apply are compiled against the decompiled source of a
// first Converter run made without the language merge; the final run converts the map's script
// with their code in place. Overrides that don't apply are refusals, and their functions become
// to-do stubs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/script/compile_records.h"
#include "formats/script/script_file.h"
#include "tools/vardun_conv/convert/records.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// Where one override's text stands in the assembled source.
struct OverridePlacement {
    const Override* override = nullptr;
    int32_t firstLine = 0; // 1-based line of the text's first line
    int32_t lineCount = 0; // line feeds in the inserted text
};

// Converts the map's script into out, with the overrides of context.mapName that apply. Throws
// std::runtime_error, naming the override's file, for an applicable override that doesn't fit,
// doesn't compile or needs memory tricks still; the caller then records the text as a refusal
// of every override of the map and calls again.
void convertScript(ScriptConversion& out, const nox::script::ScriptFile& script, const Rules& rules,
                   MapContext& context);

// The map's script with the overrides' code in their functions, compiled against the decompiled
// source of firstScript (the first run's output). Warnings of the overrides' lines go to
// warnings. Throws std::runtime_error for a problem of an override, std::logic_error when its
// compiled code doesn't decode.
nox::script::ScriptFile compileOverride(const nox::script::ScriptFile& script,
                                        const nox::script::ScriptFile& firstScript,
                                        const std::vector<const Override*>& overrides, const MapContext& context,
                                        std::vector<Note>& warnings);

// The diagnostic placed in the override whose lines hold it ("<file>:<line>:<column>: text"),
// or in the map's source.
std::string overrideDiagnosticText(const std::vector<OverridePlacement>& placements,
                                   const nox::script::Diagnostic& diagnostic);

// "1 argument and returns a value", "2 arguments and returns nothing", ...
std::string signatureText(uint32_t arguments, bool returns);

} // namespace vd
