// thing.patch reading and applying over a database of 10,000 types, with patches of 100, 1,000
// and 10,000 lines: half of them change existing types, half make new types, some of those
// like new types made earlier in the same patch.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/data/thing_patch.h"
#include "formats/data/thing_patch_apply.h"
#include "tests/support/thing_bin_writer.h"

namespace {

using namespace nox::things;

ThingDb typesDb(int typeCount) {
    ThingDb db;
    for (int i = 0; i < typeCount; ++i) {
        const std::string n = std::to_string(i);
        db.types.push_back(vd::test::makeType("Type" + n, {"CLASS = MONSTER", "SUBCLASS = SMALL_MONSTER + HAS_SOUL",
                                                            "FLAGS = SHADOW + ENABLED", "XFER = MonsterXfer", "HEALTH = " + n,
                                                            "SPEED = 3", "WEIGHT = 10", "MATERIAL = FLESH"}));
    }
    db.reindex();
    return db;
}

// Blocks of two lines each: a change of an existing type, then a new type (every fourth made
// like the new type before it).
std::string patchText(int lineCount, int typeCount) {
    std::string text = "# benchmark patch\n";
    for (int block = 0; block * 2 < lineCount; ++block) {
        const std::string n = std::to_string(block);
        if (block % 2 == 0) {
            text += "Type" + std::to_string((block * 7) % typeCount) + "\n    speed = " + n + "\n    HEALTH = 5\nEND\n";
        } else {
            const std::string like = block % 4 == 3 ? "New" + std::to_string(block - 2) : "Type" + std::to_string(block % typeCount);
            text += "NEW New" + n + " LIKE " + like + "\n    DESCRIPTION = thing.db:New" + n + "\n    subclass = large_monster\nEND\n";
        }
    }
    return text;
}

void BM_ParseAndApplyThingPatch(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const ThingDb base = typesDb(10000);
    const std::string text = patchText(lines, 10000);
    std::optional<ThingDb> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = base;  // the old copy goes outside the timed part too
        ThingDb& db = *copy;
        state.ResumeTiming();
        std::vector<std::string> problems;
        const auto entries = parseThingPatch(text, &problems);
        const ThingPatchResult result = applyThingPatch(db, entries, false);
        if (!problems.empty() || !result.problems.empty()) state.SkipWithError("the patch has problems");
        benchmark::DoNotOptimize(db.types.data());
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ParseAndApplyThingPatch)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The fixed part of every application above: the one reindex of the 10,000-type database that
// ends it.
void BM_ReindexTypes(benchmark::State& state) {
    ThingDb db = typesDb(10000);
    for (auto _ : state) {
        db.reindex();
        benchmark::DoNotOptimize(db.typeIndex.size());
    }
}
BENCHMARK(BM_ReindexTypes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
