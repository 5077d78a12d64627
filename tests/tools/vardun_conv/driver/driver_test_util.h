// Fixtures shared by the driver tests: a whole run's folders, a run with its log collected,
// and a manifest of a folder tree to show that a run left it as it was.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/rules_folder.h"
#include "tools/vardun_conv/driver/converter_main.h"

namespace vd::test {

// root/program/rules (maps.tsv with Map01 and Map02, game_keys.txt), root/program/mod/
// vardun_skarl (mode.json, a server script, a maps folder), root/game/thing.bin,
// root/maps/Map01.map.
struct RunFolders {
    RunFolders();
    TempFolder root{"vd_driver"};
    std::filesystem::path program, rules, mod, game, maps;

    // The words of a run that passes every check, with --out.
    std::vector<std::string> words(const std::filesystem::path& out) const;
};

struct LoggedRun {
    RunResult result;
    std::string log;
};

LoggedRun runLogged(const std::vector<std::string>& words, const std::filesystem::path& programDir);

// Relative path -> "folder", "link -> <target>", or "file <size> <sha256>", for everything
// below root (links not followed).
std::map<std::string, std::string> manifest(const std::filesystem::path& root);

std::string utf8(const std::filesystem::path& path);

// Sets or (with an empty value) clears an environment variable.
void setEnvironment(const char* name, const std::string& value);

// Makes a symbolic link to a folder; false when the system refuses (as Wine may).
bool makeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);

} // namespace vd::test
