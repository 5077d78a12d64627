/*
 * Turns plain container bytes into the pair of map files and puts them in their folder. The bytes
 * are enciphered before they are compressed, so the order of steps in packMap fixes the content of
 * both files. The path overload only prepares the maps folder, then hands over to the one that
 * works on an open folder.
 */
#include "formats/map/map_output.h"

#include <string>
#include <system_error>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/file_names.h"
#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"
#include "formats/map/nxz.h"

namespace nox::map {

namespace fs = std::filesystem;

MapFiles packMap(std::vector<uint8_t>&& plain) {
    MapFiles files;
    // Takes over the caller's buffer, so enciphering needs no second copy.
    files.map = std::move(plain);
    gameCipherFor(GameFileKind::Map).encrypt(files.map);
    const uint32_t size = countToU32(files.map.size(), "enciphered map");
    const std::vector<uint8_t> packed = compressNxz(files.map);
    // Room for the length prefix: 1500 packed bytes make a 1504-byte file.
    files.nxz.resize(4);
    storeU32(files.nxz.data(), size);
    files.nxz.insert(files.nxz.end(), packed.begin(), packed.end());
    return files;
}

fs::path writeMapFolder(const Folder& mapsDir, std::string_view name, const MapFiles& files) {
    if (!isPlainFileName(name)) throw FormatError("map folder name is not a plain file name: " + std::string(name));
    const fs::path folderName = utf8ToPath(name);
    const Folder folder = mapsDir.makeFolder(folderName);
    // The suffix is appended to the text, so a name with a dot keeps it: a.b becomes a.b.map.
    const fs::path mapName = utf8ToPath(std::string(name) + ".map");
    const FileReplacement pair[] = {{mapName, files.map}, {utf8ToPath(std::string(name) + ".nxz"), files.nxz}};
    folder.replaceFiles(pair);
    return folder.path() / mapName;
}

fs::path writeMapFolder(const fs::path& mapsDir, std::string_view name, const MapFiles& files) {
    // Checked here too, because the maps folder would otherwise be created before the other
    // overload refuses the name.
    if (!isPlainFileName(name)) throw FormatError("map folder name is not a plain file name: " + std::string(name));
    fs::create_directories(mapsDir);
    return writeMapFolder(Folder::open(mapsDir), name, files);
}

} // namespace nox::map
