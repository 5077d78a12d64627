// The Luau data files a converted map hands the mod's host: its texts (with its release
// string-table texts, polygons and item uses), its stub names, its creature profiles, and once
// per run the string-table keys of the item and ability texts. Each file is one chunk that
// opens with comment lines and returns one table; the keys and nesting are the host's
// interface.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/thing_db.h"
#include "tools/vardun_conv/convert/records.h"

namespace vd {

// Appends " name = <quoted text>" (", " instead of " " after the entry's first field) when the
// text is non-empty or force is set, then clears first; nothing otherwise.
void appendLuauField(std::string& entry, bool& first, std::string_view name, std::string_view text, bool force);

// A float as a Luau number expression that reads back as the same value: "%.9g" for finite
// values, "0/0" for NaN, "math.huge" and "-math.huge" for the infinities.
std::string luauNumber(float value);

// The text for a comment line: every byte below 0x20 and 0x7F left out, so that no name can
// end the comment and turn the rest into code.
std::string commentText(std::string_view text);

std::string writeTextsLuau(std::string_view output, std::string_view source, const std::vector<TextRecord>& records,
                           const std::vector<ReleaseText>& texts, const std::vector<std::vector<float>>& polygons,
                           const std::map<int32_t, int32_t>& itemUses);

std::string writeStubsLuau(std::string_view output, const std::map<int32_t, std::string>& stubNames);

// keys.luau: the same for every map of a run, so the run makes it once.
std::string writeNamesLuau(const nox::things::ThingDb& things);

std::string writeProfilesLuau(std::string_view output, std::string_view source,
                              const std::vector<CreatureProfile>& profiles);

} // namespace vd
