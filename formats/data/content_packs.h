// The content-pack registry: folders of patches to the game's data files (thing.patch, a
// <kind>.patch per text data file, strings.patch) held once per process. Every loader of those
// files hands what it has just read to one of the three operations below, which apply every
// registered pack's patch in registration order and pass what each pack did to the message
// sink, each distinct text once per process.
//
// With no pack registered (the programs of this system register none) every operation returns
// false at once and leaves the data and the item aliases untouched.
//
// Locking: the registry's mutex is held only to copy the pack list, to pass messages on (the
// sink runs under it, so a sink must not call back into the registry) and to store what the
// packs did to the object types. The patches run on the caller's own data without it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "formats/data/text_kind.h"

namespace nox::things {

struct ContentPack {
    std::string name;  // every message about the pack begins with it
    std::filesystem::path folder;
    std::string text;
    std::vector<TextKind> textKinds;  // the text data files the pack has a patch for
    bool patchesThing = false;
    bool patchesStrings = false;
    uint8_t extra1 = 0;
    uint8_t extra2 = 0;
    uint8_t extra3 = 0;
};

// What the last thing.patch application that found registered packs did to the object types.
struct PackTypeAdditions {
    uint32_t addedTypeCount = 0;
    uint64_t addedTypesFingerprint = 0;
    std::vector<std::string> packsAddingTypes;
    std::vector<std::pair<std::string, std::string>> newTypeBases;  // (new type, stock base)
};

// Applies the packs' patches to a text data file's deciphered bytes, replacing them.
bool applyPackTextPatches(TextKind kind, std::vector<uint8_t>& bytes);
// Applies the packs' strings.patch files to a string table file's bytes, replacing them.
bool applyPackStrings(std::vector<uint8_t>& bytes);
// (ThingDb::applyPackPatches is declared with ThingDb.)

// How packs and a sink come into the registry: nothing in the programs calls these.
void registerContentPack(ContentPack pack);
void clearContentPacks();
// Messages made while no sink is set wait in the pending list; setting a sink does not replay
// them.
void setContentPackSink(std::function<void(const std::string&)> sink);
std::vector<std::string> pendingContentPackMessages();
PackTypeAdditions contentPackTypeAdditions();

} // namespace nox::things
