#include "formats/map/map_output.h"

#include <array>
#include <string>
#include <system_error>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"
#include "formats/map/nxz.h"

namespace nox::map {

namespace fs = std::filesystem;

MapFiles packMap(std::vector<uint8_t>&& plain) {
    MapFiles files;
    files.map = std::move(plain);
    gameCipherFor(GameFileKind::Map).encrypt(files.map);
    const uint32_t size = countToU32(files.map.size(), "enciphered map");
    const std::vector<uint8_t> packed = compressNxz(files.map);
    files.nxz.resize(4);
    storeU32(files.nxz.data(), size);
    files.nxz.insert(files.nxz.end(), packed.begin(), packed.end());
    return files;
}

namespace {

bool isDeviceName(std::string_view name) {
    // Windows treats "CON.txt" and "con  .map" as the device too: the part before the first dot,
    // without trailing blanks, decides.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string upper;
    for (char c : base) upper += asciiUpper(c);
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : plain) {
        if (upper == device) return true;
    }
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
           upper[3] <= '9';
}

} // namespace

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
    }
    if (name.back() == '.' || name.back() == ' ') return false;
    return !isDeviceName(name);
}

fs::path writeMapFolder(const Folder& mapsDir, std::string_view name, const MapFiles& files) {
    if (!isPlainFileName(name)) throw FormatError("map folder name is not a plain file name: " + std::string(name));
    const fs::path folderName = utf8ToPath(name);
    const Folder folder = mapsDir.makeFolder(folderName);
    const fs::path mapName = utf8ToPath(std::string(name) + ".map");
    const FileReplacement pair[] = {{mapName, files.map}, {utf8ToPath(std::string(name) + ".nxz"), files.nxz}};
    folder.replaceFiles(pair);
    return folder.path() / mapName;
}

fs::path writeMapFolder(const fs::path& mapsDir, std::string_view name, const MapFiles& files) {
    if (!isPlainFileName(name)) throw FormatError("map folder name is not a plain file name: " + std::string(name));
    fs::create_directories(mapsDir);
    return writeMapFolder(Folder::open(mapsDir), name, files);
}

} // namespace nox::map
