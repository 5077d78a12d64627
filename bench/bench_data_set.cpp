// The game data set: each patch kind proven over a game folder (a 10,000-type thing.bin, text
// data files of about 1 MB), side by side with the loader of the same file alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/data/data_set.h"
#include "tests/support/game_folder.h"
#include "tests/support/thing_bin_writer.h"

namespace {

using namespace nox::things;

constexpr size_t kTextSize = 1000000;

// Builds a text of just under kTextSize for one kind of file. Entries are numbered from 0, and
// patchText names some of them, so the name patterns here and there must agree.
std::string bigText(DataKind kind) {
    std::string text;
    if (kind == DataKind::ModifierBin) {
        // Modifier ids are one byte: 200 enchantments, then weapons up to the size.
        text = "ENCHANTMENT\n";
        for (int i = 0; i < 200; ++i) text += "Fire" + std::to_string(i) + "\n  IDENTIFYDESC = Fire" + std::to_string(i) + "Id;\nEND\n";
        // The first END closes the enchantments. The weapon section opened here stays open through
        // the loop below and is closed after it.
        text += "END\nWEAPON_DEFINITIONS\n";
    }
    // Stops within 100 bytes of the target. An entry is under 50 bytes, so the last one and the
    // modifier text's closing END still fit below kTextSize.
    for (int i = 0; text.size() < kTextSize - 100; ++i) {
        const std::string n = std::to_string(i);
        switch (kind) {
        case DataKind::GamedataBin: text += "Value" + n + " = " + n + " 2.5;\n"; break;
        case DataKind::MonsterBin: text += "Monster" + n + "\n  HEALTH 50\n  SPEED 3\nEND\n"; break;
        case DataKind::SoundsetBin: text += "Set" + n + "\n  DIE_SOUND ImpDie\nEND\n"; break;
        // The weapon entries of the modifier text, which land in the section opened above.
        default: text += "Sword" + n + "\n  DESC = Sword" + n + "Desc;\nEND\n"; break;
        }
    }
    if (kind == DataKind::ModifierBin) text += "END\n";
    return text;
}

ThingDb bigThingDb() {
    ThingDb db = vd::test::fixtureThingDb();
    for (int i = 0; i < 10000; ++i) {
        // Type0 to Type9999. The thing patch changes Type5000 and copies Type10, so a count of
        // 5000 or less would leave it without its target.
        db.types.push_back(vd::test::makeType("Type" + std::to_string(i), {"CLASS = MONSTER", "SUBCLASS = SMALL_MONSTER",
                                                                           "XFER = MonsterXfer", "HEALTH = 5", "SPEED = 3"}));
    }
    db.reindex();
    return db;
}

// Writes all five game files when constructed. BM_LoaderAlone finds them again through
// dataKindName, so the names used here have to match it.
struct Folder {
    vd::test::GameFolder game;
    Folder() {
        game.writeThing(bigThingDb());
        game.writeText("gamedata.bin", bigText(DataKind::GamedataBin));
        game.writeText("monster.bin", bigText(DataKind::MonsterBin));
        game.writeText("soundset.bin", bigText(DataKind::SoundsetBin));
        game.writeText("modifier.bin", bigText(DataKind::ModifierBin));
    }
};

Folder& folder() {
    // Built on the first call and kept until the program exits, so both benchmarks share one set
    // of files instead of writing them for each run.
    static Folder f;
    return f;
}

// Each patch changes one entry that the generated files hold; the thing and modifier patches also
// add an entry made from another. The default case is the sound set patch.
const char* patchText(DataKind patchKind) {
    switch (patchKind) {
    case DataKind::ThingPatch: return "Type5000\n    SPEED = 9\nEND\nNEW Extra LIKE Type10\n    HEALTH = 7\nEND\n";
    case DataKind::ModifierPatch: return "ENCHANTMENT\nFire100\n  IDENTIFYDESC = Changed;\nEND\nNEW Extra LIKE Fire5\nEND\nEND\n";
    case DataKind::GamedataPatch: return "Value500 = 7 2.5;\n";
    case DataKind::MonsterPatch: return "Monster500\n  HEALTH 70\nEND\n";
    default: return "Set500\n  DIE_SOUND ImpHurt\nEND\n";
    }
}

// The loader of the game's file alone, from its bytes on disk.
void BM_LoaderAlone(benchmark::State& state) {
    const auto kind = static_cast<DataKind>(state.range(0));
    // Read once before the loop, so the timing covers parsing from memory and no disk access.
    const std::vector<uint8_t> bytes = nox::readFile(folder().game.storedPath(dataKindName(kind)));
    for (auto _ : state) {
        DataSet set;
        // An empty string means success; other text is reported as the run's error.
        const std::string problem = parseDataFile(kind, bytes, false, set);
        if (!problem.empty()) state.SkipWithError(problem.c_str());
        benchmark::DoNotOptimize(set);
    }
    state.SetLabel(std::string(dataKindName(kind)));
}

// A patch of the same file proven with loadDataSet: read, apply, parse, store.
void BM_LoadDataSetPatch(benchmark::State& state) {
    // Relies on the order of DataKind: values 0 to 4 are the game's files, and each one's patch
    // kind stands five places later.
    const auto kind = static_cast<DataKind>(state.range(0) + 5);
    const std::string text = patchText(kind);
    const std::vector<DataFile> files = {{kind, {text.begin(), text.end()}, 0}};
    for (auto _ : state) {
        // Gets the game folder's path, not its bytes, so reading the game's file is timed here,
        // unlike in BM_LoaderAlone.
        DataSet set = loadDataSet(files, false, folder().game.path(), false);
        benchmark::DoNotOptimize(set);
    }
    state.SetLabel(std::string(dataKindName(kind)));
}

// DenseRange includes both ends, so 0 to 4 gives five runs, and the same argument in both
// benchmarks means the same game file.
BENCHMARK(BM_LoaderAlone)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDataSetPatch)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
