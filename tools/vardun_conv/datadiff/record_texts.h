// The text of one thing.bin record as the data comparison prints it: one "KEY = value" line per
// field, in a fixed order, without the record's name (that is the record's key). The lines are
// both what is compared and what data_diff.txt shows.
//
// Value forms: numbers in plain decimal (signed fields with '-', unsigned ones as unsigned);
// a picture as its index when it is 0 or more, else "\"<name>\"/<number byte>"; lists separated
// by one blank; a missing optional value "-".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/thing_records.h"
#include "formats/data/thing_type.h"

namespace vd {

std::string pictureRefText(const nox::things::ImageRef& ref);
std::string pictureListText(std::span<const nox::things::ImageRef> refs);

std::vector<std::string> floorText(const nox::things::FloorRecord& floor);
std::vector<std::string> edgeText(const nox::things::EdgeRecord& edge);
std::vector<std::string> wallText(const nox::things::WallRecord& wall);
std::vector<std::string> audioText(const nox::things::AudioRecord& audio);
std::vector<std::string> audioEventText(const nox::things::AudioEventRecord& event);
std::vector<std::string> spellText(const nox::things::SpellRecord& spell);
std::vector<std::string> abilityText(const nox::things::AbilityRecord& ability);
std::vector<std::string> imageText(const nox::things::ImageRecord& image);
// The type's raw lines with one blank on each side of the '=', each key (ASCII case ignored)
// once, in the place of its first line, with the value the game reads: the first line's for
// CLASS and SUBCLASS, the last line's for every other key; then DRAW (name, length and
// fingerprint), MENUICON and PRETTYIMAGE when the type has them.
std::vector<std::string> thingTypeText(const nox::things::ThingType& type);

// Whether the game reads a type's key from its first line (CLASS and SUBCLASS, in any letter
// case) rather than from its last.
bool gameReadsFirstLine(std::string_view key);
// The key or the value of a type's line as the game reads it, and the comparison prints, groups
// and compares it: ASCII white space trimmed at both ends, a zero byte kept (it is part of the
// key or value the game reads).
std::string_view thingLineText(std::string_view text);

// The fingerprint printed for a type's DRAW data: FNV-1a 64 from the system's own basis.
std::uint64_t drawFingerprint(std::span<const std::uint8_t> data);

} // namespace vd
