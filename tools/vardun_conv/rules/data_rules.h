// The rules that feed the map converter's data lifting.
//
// csf.tsv:
//   file  <tab> path <tab> en|ru|ko|auto    a string table, relative to the release's folder
//   label <tab> map  <tab> label[*]         a label (or label prefix) the map's texts use
// creatures.tsv (the second column is a number: decimal, 0x hexadecimal or 0 octal):
//   word     <tab> 0-61   <tab> name <tab> int|float|status|damage|name|missile|function|skip
//   function <tab> value  <tab> name        (value not 0)
//   voice    <tab> number <tab> name        (a sound set)
// Each word, function value and sound set number appears once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// The way named exactly so, or none.
std::optional<CreatureWay> creatureWayNamed(std::string_view name);

void parseCsfLine(Rules& rules, std::string_view line, int number);
void parseCreaturesLine(Rules& rules, std::string_view line, int number);

// Whether the rule covers the label; the caller has lower-cased the label.
bool csfRuleMatches(std::string_view lowerLabel, const CsfRule& rule);

// Moves the note to the end of notes when notes is given; drops it otherwise.
void appendNote(std::vector<std::string>* notes, std::string note);

} // namespace vd
