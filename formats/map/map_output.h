// A converted map's two output files, in a folder of its own named after the map:
//   <name>/<name>.map   the plain container bytes enciphered with the map key
//   <name>/<name>.nxz   u32 length of the .map file, then compressNxz of the enciphered bytes
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "formats/bytes/files.h"

namespace nox::map {

struct MapFiles {
    std::vector<uint8_t> map; // the .map file
    std::vector<uint8_t> nxz; // the .nxz file
};

// Enciphers the plain container bytes (from serializeMap) in place and compresses them. A size
// that is not a multiple of 8 throws the cipher's std::invalid_argument.
MapFiles packMap(std::vector<uint8_t>&& plain);

// Writes <name>/<name>.map and .nxz in the maps folder held open and returns the .map's path
// (shown below the folder's). name comes from the rules, so anything but a plain file name
// fails with FormatError "map folder name is not a plain file name: <name>" before anything is
// made. The map's folder is opened (made when missing) relative to the maps folder, never
// through a link (a link or file at its name throws nox::Folder::makeFolder's error), and the
// pair is replaced together within it (nox::Folder::replaceFiles): each file is at every instant
// its old or its new complete file, and when any step fails the old pair is back (a new .map is
// removed again when there was none). File-system failures are passed on as
// std::filesystem::filesystem_error or std::system_error.
std::filesystem::path writeMapFolder(const Folder& mapsDir, std::string_view name, const MapFiles& files);

// The same into the maps folder at the path, made first with its parents when missing (a
// place the caller chose, outside an export).
std::filesystem::path writeMapFolder(const std::filesystem::path& mapsDir, std::string_view name, const MapFiles& files);

} // namespace nox::map
