/*
 * Builds a throwaway directory of game data files for tests and deletes it together with the
 * object. Text content is enciphered by the kind its file name maps to, then stored under a name
 * in another letter case; raw bytes skip both steps. The constructor installs the synthetic keys,
 * so they are in place before a write method can run.
 */
#include "tests/support/game_folder.h"

#include <random>
#include <stdexcept>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/data/text_kind.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/text_data_writer.h"
#include "tests/support/thing_bin_writer.h"

namespace vd::test {

const std::string_view kGameGamedata =
    "// tuning values\n"
    "MaxHealth = 100;\n"
    "SOLO Speed = 3 4;\n";

const std::string_view kGameMonster =
    "Imp\n"
    "  HEALTH 50\n"
    "  SPEED 3\n"
    "END\n"
    "Bat\n"
    "  HEALTH 10\n"
    "END\n";

const std::string_view kGameSoundset =
    "ImpSounds\n"
    "  DIE_SOUND ImpDie\n"
    "END\n";

const std::string_view kGameModifier =
    "WEAPON_DEFINITIONS\n"
    "Sword\n"
    "  DESC = SwordDesc;\n"
    "END\n"
    "END\n"
    "ARMOR_DEFINITIONS\n"
    "Helm\n"
    "  DESC = HelmDesc;\n"
    "END\n"
    "END\n"
    "EFFECTIVENESS\n"
    "Plus1\n"
    "  IDENTIFYDESC = Plus1Id;\n"
    "END\n"
    "END\n"
    "MATERIAL\n"
    "Steel\n"
    "  IDENTIFYDESC = SteelId;\n"
    "END\n"
    "END\n"
    "ENCHANTMENT\n"
    "Fire1\n"
    "  IDENTIFYDESC = Fire1Id;\n"
    "END\n"
    "END\n";

namespace {

struct StoredName {
    std::string_view fileName;
    std::string_view stored;
};
constexpr StoredName kStoredNames[] = {
    {"thing.bin", "Thing.BIN"},       {"modifier.bin", "Modifier.Bin"}, {"gamedata.bin", "GAMEDATA.bin"},
    {"monster.bin", "Monster.Bin"},   {"soundset.bin", "SoundSet.BIN"},
};

// Compares the name exactly with that of each kind, so the mixed-case "Monster.Bin" throws.
nox::things::TextKind textKindNamed(std::string_view fileName) {
    for (auto kind : {nox::things::TextKind::Gamedata, nox::things::TextKind::Monster, nox::things::TextKind::Soundset,
                      nox::things::TextKind::Modifier}) {
        if (fileName == nox::things::textKindName(kind)) return kind;
    }
    throw std::logic_error("not a text data file: " + std::string(fileName));
}

} // namespace

GameFolder::GameFolder() {
    std::random_device rd;
    // Two random words give 16 hex digits, which keeps test processes running side by side out of
    // each other's folders.
    dir = std::filesystem::temp_directory_path() / nox::format("vd-game-%08x%08x", rd(), rd());
    std::filesystem::create_directories(dir);
    installSyntheticGameKeys();
}

GameFolder::~GameFolder() {
    // The error_code overload doesn't throw on a failed removal, since an exception leaving a
    // destructor would end the process; the folder then just stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::filesystem::path GameFolder::storedPath(std::string_view fileName) const {
    for (const StoredName& n : kStoredNames) {
        if (n.fileName == fileName) return dir / nox::utf8ToPath(n.stored);
    }
    // A name without an entry in the table keeps its spelling.
    return dir / nox::utf8ToPath(fileName);
}

void GameFolder::writeThing(const nox::things::ThingDb& db) { writeThingBinFile(storedPath("thing.bin"), db); }

void GameFolder::writeText(std::string_view fileName, std::string_view text) {
    // The kind is looked up before the file is opened, so an unknown name throws and leaves
    // nothing on disk.
    nox::writeFile(storedPath(fileName), encipherTextData(textKindNamed(fileName), text));
}

void GameFolder::writeRaw(std::string_view storedName, std::string_view bytes) {
    // The name isn't mapped: on a case-sensitive file system, "monster.bin" written here lies
    // beside the "Monster.Bin" from writeText instead of replacing it.
    nox::writeFile(dir / nox::utf8ToPath(storedName), {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

void GameFolder::writeAll() {
    writeThing(fixtureThingDb());
    writeText("gamedata.bin", kGameGamedata);
    writeText("monster.bin", kGameMonster);
    writeText("soundset.bin", kGameSoundset);
    writeText("modifier.bin", kGameModifier);
}

} // namespace vd::test
