// A synthetic game folder: thing.bin and the four text data files, enciphered with the synthetic
// keys and written under names in other letter cases ("Thing.BIN", "Monster.Bin", ...), as a
// folder copied from Windows may hold them.
//
//   vd::test::GameFolder game;                      // a fresh folder under the temp directory
//   game.writeAll();                                 // the files below
//   loadDataSet(files, false, game.path(), false);
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "formats/data/thing_db.h"

namespace vd::test {

// The deciphered texts of the folder's files, each ending in a line break.
extern const std::string_view kGameGamedata;
extern const std::string_view kGameMonster;
extern const std::string_view kGameSoundset;
extern const std::string_view kGameModifier;

class GameFolder {
public:
    GameFolder();
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    const std::filesystem::path& path() const { return dir; }

    // fixtureThingDb() as thing.bin and the four texts above.
    void writeAll();
    void writeThing(const nox::things::ThingDb& db);
    // fileName is the data file's own name ("monster.bin"); it is written in another case.
    void writeText(std::string_view fileName, std::string_view text);
    // The bytes as they stand, under the name given.
    void writeRaw(std::string_view storedName, std::string_view bytes);

    // Where a data file of that name is stored (its mis-cased name).
    std::filesystem::path storedPath(std::string_view fileName) const;

private:
    std::filesystem::path dir;
};

} // namespace vd::test
