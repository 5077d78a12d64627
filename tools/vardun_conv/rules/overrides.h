// Hand-written overrides of single functions of the pack's maps.
//
// Layout under the rules folder, nothing else allowed:
//   overrides/<Map>/<Function>.bq            <Map>: a maps.tsv source name (ignoring case)
//   overrides/<Map>/<Function>@<version>.bq  one version of it; <version> only tells files apart
// Marker lines inside a file (on a line of their own, after trimming; more may follow):
//   // vd-original-hash: <functionHash of the function it replaces>
//   // vd-if-present      apply only where the map has the function, silently skip elsewhere
// Versions of one function in one map are told apart by their recorded hashes: two files of
// one map (ignoring case) and one function (exactly) clash when either records no hash or
// both record the same one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// What an override's definition of its function looks like.
struct OverrideSignature {
    int arguments = 0;
    bool returnsValue = false;
};

// Reads the overrides folder into rules.overrides, in sorted path order; the maps must be
// loaded. Throws std::runtime_error naming the offending file or folder.
void loadOverrides(Rules& rules, const std::filesystem::path& overridesDir);

// The hash on the first "// vd-original-hash:" line, lower-cased; empty when there is none
// (or the first such line has nothing after the colon).
std::string recordedOriginalHash(std::string_view source);

// Whether a line, trimmed, begins "// vd-if-present".
bool hasIfPresentMarker(std::string_view source);

// The signature of the one definition of override.function in override.source, comments
// ignored. With no value, error says why: "defines no function <F>" or
// "defines <F> more than once".
std::optional<OverrideSignature> splitOverrideSource(const Override& override, std::string& error);

} // namespace vd
