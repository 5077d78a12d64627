// The release data comparison: whole enciphered thing.bin pairs (read, compared, patched and
// checked), and the modifier.bin diff with its patch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "formats/data/thing_db.h"
#include "tests/support/game_keys_fixture.h"
#include "formats/bytes/files.h"
#include "tests/support/rules_folder.h"
#include "tests/support/text_data_writer.h"
#include "tests/support/thing_bin_writer.h"
#include "tools/vardun_conv/datadiff/compare_release.h"
#include "tools/vardun_conv/datadiff/data_patches.h"
#include "tools/vardun_conv/datadiff/section_diff.h"

namespace {

using namespace nox::things;

// typeCount object types of fifteen lines, four images per type, a floor tile per ten types.
ThingDb releaseShapedDb(int typeCount) {
    ThingDb db;
    for (int i = 0; i < typeCount; ++i) {
        const std::string n = std::to_string(i);
        db.types.push_back(vd::test::typicalType(i));
        for (int k = 0; k < 4; ++k) {
            ImageRecord img;
            img.name = "Image" + n + "_" + std::to_string(k);
            img.image = vd::test::imageIndex(4 * i + k);
            db.images.push_back(std::move(img));
        }
        if (i % 10 == 0) {
            FloorRecord f;
            f.name = "Floor" + n;
            f.sizeX = 1;
            f.sizeY = 1;
            f.frameCount = 1;
            f.images = {vd::test::imageIndex(i)};
            db.floors.push_back(std::move(f));
        }
    }
    db.reindex();
    return db;
}

// Arg 0: types; arg 1: 0 = ten types changed, 1 = one type inserted at the start of FLOR and THNG.
void BM_CompareReleaseData(benchmark::State& state) {
    vd::test::installSyntheticGameKeys();
    const int types = static_cast<int>(state.range(0));
    const vd::test::TempFolder temp("vd_bench_datadiff");
    const ThingDb game = releaseShapedDb(types);
    ThingDb release = game;
    if (state.range(1) == 0) {
        for (int i = 0; i < 10; ++i) release.types[static_cast<size_t>(i) * types / 10].lines.push_back("WORTH = 5");
    } else {
        release.types.insert(release.types.begin(), vd::test::makeType("Inserted", {"SPEED = 1"}));
        FloorRecord f;
        f.name = "InsertedFloor";
        release.floors.insert(release.floors.begin(), f);
    }
    release.reindex();
    std::filesystem::create_directories(temp.path() / "game");
    std::filesystem::create_directories(temp.path() / "release");
    vd::test::writeThingBinFile(temp.path() / "game" / "thing.bin", game);
    vd::test::writeThingBinFile(temp.path() / "release" / "thing.bin", release);
    size_t records = 0;
    for (auto _ : state) {
        const vd::DataDiff diff = vd::compareReleaseData(temp.path() / "release", temp.path() / "game", {});
        records = diff.records.size();
        benchmark::DoNotOptimize(diff.thingPatch.data());
    }
    state.counters["differing"] = static_cast<double>(records);
    // Records of both files: types, images and floors.
    state.SetItemsProcessed(state.iterations() * (game.types.size() + game.images.size() + game.floors.size()) * 2);
}
BENCHMARK(BM_CompareReleaseData)
    ->ArgsProduct({{500, 5000, 50000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A modifier.bin text of `entries` weapon entries of six statements; every tenth entry of the
// release changed in one statement, and one new entry.
std::string modifierText(int entries, bool release) {
    std::string text = "WEAPON_DEFINITIONS\n";
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        text += "  Weapon" + n + "\n";
        text += "    DAMAGE = " + std::to_string(release && i % 10 == 0 ? i + 1 : i) + ";\n";
        text += "    DAMAGE_TYPE = DAMAGE_BLADE;\n    RANGE = 40;\n    WEIGHT = 12;\n";
        text += "    QUALITY = Effect" + n + ";\n    DESCRIPTION = modifier.db:Weapon" + n + ";\n";
        text += "  END\n";
    }
    if (release) text += "  NewWeapon\n    DAMAGE = 3;\n  END\n";
    text += "END\n";
    return text;
}

void BM_ModifierDiffAndPatch(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const std::string game = modifierText(entries, false);
    const std::string release = modifierText(entries, true);
    const ThingDb none;
    for (auto _ : state) {
        vd::DataDiff diff;
        diff.records = vd::diffModifierText(game, release);
        vd::makeDataPatches(diff, none, none, game, release);
        benchmark::DoNotOptimize(diff.modifierPatch.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(game.size() + release.size()));
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_ModifierDiffAndPatch)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole comparison of two enciphered modifier.bin files of that shape: read, diffed, patched
// and checked (the patch applied over the game's file and read back). Arg 1: 1 = a rules text
// follows the patch, so the comparison's own part is applied and read a second time.
void BM_CompareReleaseModifier(benchmark::State& state) {
    vd::test::installSyntheticGameKeys();
    const int entries = static_cast<int>(state.range(0));
    const vd::test::TempFolder temp("vd_bench_datadiff_modifier");
    const std::string game = modifierText(entries, false);
    const std::string release = modifierText(entries, true);
    std::filesystem::create_directories(temp.path() / "game");
    std::filesystem::create_directories(temp.path() / "release");
    nox::writeFile(temp.path() / "game" / "modifier.bin", vd::test::encipherTextData(TextKind::Modifier, game));
    nox::writeFile(temp.path() / "release" / "modifier.bin", vd::test::encipherTextData(TextKind::Modifier, release));
    const std::string rules = state.range(1) == 0 ? "" : "WEAPON_DEFINITIONS\n  Weapon1\n    RANGE = 41;\n  END\nEND\n";
    for (auto _ : state) {
        const vd::DataDiff diff = vd::compareReleaseData(temp.path() / "release", temp.path() / "game", rules);
        if (!diff.errors.empty() || !diff.applyError.empty()) state.SkipWithError("the comparison reported a problem");
        benchmark::DoNotOptimize(diff.modifierPatch.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(game.size() + release.size()));
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_CompareReleaseModifier)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);

// A modifier.bin text over all five sections, `entries` entries spread evenly, with values of
// varied length. The release changes two values of every thirteenth entry (one to a value of
// another length), drops a key from every twenty-ninth and drops every fiftieth weapon entry (the
// patch stays below the loader's 1 MB at 100,000 entries).
// longValues: every entry also has a description of some 60 to 100 bytes, the same in both files
// (a file some 1.6 times as long for as many entries), and the changed DESC keeps its length.
// wide: the values run up to 120 bytes (a description of 16 to 120, the long one of 41 to 120).
std::string mixedModifierText(int entries, bool release, bool longValues = false, bool wide = false) {
    static constexpr const char* sections[] = {"WEAPON_DEFINITIONS", "ARMOR_DEFINITIONS", "EFFECTIVENESS", "MATERIAL",
                                               "ENCHANTMENT"};
    std::string text;
    for (int s = 0; s < 5; ++s) {
        text += std::string(sections[s]) + "\n";
        for (int i = s; i < entries; i += 5) {
            if (release && s == 0 && i % 50 == 0) continue;
            const std::string n = std::to_string(i);
            const bool changed = release && i % 13 == 0;
            const bool dropped = release && i % 29 == 0;
            // A description whose length varies from entry to entry, and between the two files.
            std::string desc =
                "modifier.db:Entry" + n + std::string(static_cast<size_t>((i * 7 + (changed && !longValues ? 13 : 0)) % 41), 'x');
            if (wide) desc = desc.substr(0, 16) + std::string(static_cast<size_t>(i * 7 % 105), 'w');
            text += "  Entry" + n + "\n";
            text += "    DESC = " + desc + ";\n";
            if (longValues) {
                std::string words = "A long description of entry " + n + ", as the game's files write them";
                if (wide) words.resize(static_cast<size_t>(41 + i * 11 % 80 - i % 41), 'z'); // 41 to 120 with its tail
                text += (s < 2 ? "    CLASSUSE = WARRIOR+WIZARD; # " : "    SECONDARYDESC = ") + words +
                        std::string(static_cast<size_t>(i % 41), 'y') + ";\n";
            }
            if (s < 2) {
                text += "    DURABILITY = " + std::to_string(changed ? i * 1000 + 7 : i % 97) + ";\n";
                text += std::string(s == 0 ? "    RANGE = " : "    ARMOR_VALUE = ") + std::to_string(i % 13) + ".5;\n";
                if (!dropped) text += "    COLOR1 = 10 20 30;\n";
            } else {
                text += "    COLOR = " + std::to_string(i % 256) + " 1 2;\n";
                text += "    ATTACKEFFECT = StunEffect " + std::to_string(changed ? i % 9 + 100 : i % 9) + ";\n";
                if (!dropped) text += "    WORTH = " + std::to_string(i) + ";\n";
            }
            text += "  END\n";
        }
        text += "END\n";
    }
    return text;
}

// The whole comparison of two enciphered modifier.bin files of five sections (see
// mixedModifierText): read, diffed, patched and checked.
void compareMixed(benchmark::State& state, bool longValues, bool wide = false) {
    vd::test::installSyntheticGameKeys();
    const int entries = static_cast<int>(state.range(0));
    const vd::test::TempFolder temp("vd_bench_datadiff_mixed");
    std::string game = mixedModifierText(entries, false, longValues, wide);
    std::string release = mixedModifierText(entries, true, longValues, wide);
    std::filesystem::create_directories(temp.path() / "game");
    std::filesystem::create_directories(temp.path() / "release");
    nox::writeFile(temp.path() / "game" / "modifier.bin", vd::test::encipherTextData(TextKind::Modifier, game));
    nox::writeFile(temp.path() / "release" / "modifier.bin", vd::test::encipherTextData(TextKind::Modifier, release));
    // The comparison's own memory is measured: the texts go once written.
    const size_t gameBytes = game.size();
    const size_t releaseBytes = release.size();
    std::string().swap(game);
    std::string().swap(release);
    size_t carried = 0;
    size_t patchBytes = 0;
    for (auto _ : state) {
        const vd::DataDiff diff = vd::compareReleaseData(temp.path() / "release", temp.path() / "game", {});
        patchBytes = diff.modifierPatch.size();
        if (!diff.errors.empty() || !diff.applyError.empty()) {
            const std::string what = diff.applyError.empty() ? diff.errors.front() : diff.applyError;
            state.SkipWithError(("the comparison reported a problem: " + what.substr(0, 300)).c_str());
        }
        carried = diff.modifierPatchCount;
        benchmark::DoNotOptimize(diff.modifierPatch.data());
    }
    state.counters["carried"] = static_cast<double>(carried);
    state.counters["patch_bytes"] = static_cast<double>(patchBytes);
    state.counters["file_bytes"] = static_cast<double>(gameBytes);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gameBytes + releaseBytes));
    state.SetItemsProcessed(state.iterations() * entries);
}
void BM_CompareReleaseModifierMixed(benchmark::State& state) { compareMixed(state, false); }
BENCHMARK(BM_CompareReleaseModifierMixed)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The same with long descriptions.
void BM_CompareReleaseModifierLong(benchmark::State& state) { compareMixed(state, true); }
BENCHMARK(BM_CompareReleaseModifierLong)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The same with values up to 120 bytes.
void BM_CompareReleaseModifierWide(benchmark::State& state) { compareMixed(state, true, true); }
BENCHMARK(BM_CompareReleaseModifierWide)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole comparison's peak memory over the wide texts (values up to 120 bytes), alone and with
// a rules text of two records joined to its patch (arg 1: 0 none, 1 one that joins as it stands,
// 2 one that sets a key the release took from every entry of its family, which the join makes
// entry by entry): each run in a child process of its own, whose peak resident size is peak_MB.
// The files are written before, and the texts freed, so that the child starts small.
void BM_CompareReleaseModifierPeak(benchmark::State& state) {
#ifndef _WIN32
    vd::test::installSyntheticGameKeys();
    const int entries = static_cast<int>(state.range(0));
    const vd::test::TempFolder temp("vd_bench_datadiff_peak");
    {
        std::string game = mixedModifierText(entries, false, true, true);
        std::string release = mixedModifierText(entries, true, true, true);
        if (state.range(1) == 2) {
            // The release takes DAMAGE_MIN from the only two entries that have it.
            for (const char* name : {"  Entry5\n", "  Entry10\n"}) {
                game.insert(game.find(name) + std::string_view(name).size(), "    DAMAGE_MIN = 3;\n");
            }
        }
        std::filesystem::create_directories(temp.path() / "game");
        std::filesystem::create_directories(temp.path() / "release");
        nox::writeFile(temp.path() / "game" / "modifier.bin", vd::test::encipherTextData(TextKind::Modifier, game));
        nox::writeFile(temp.path() / "release" / "modifier.bin", vd::test::encipherTextData(TextKind::Modifier, release));
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    const char* const rulesTexts[] = {
        "",
        "WEAPON_DEFINITIONS\n  Entry5\n    RANGE = 41;\n  END\n  NEW Xtra LIKE Entry10\n    DESC = x;\n  END\nEND\n",
        "WEAPON_DEFINITIONS\n  Entry5\n    DAMAGE_MIN = 4;\n  END\n  NEW Xtra LIKE Entry10\n    DAMAGE_MIN = 5;\n  END\nEND\n"};
    const std::string rules = rulesTexts[state.range(1)];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // VD_BENCH_PEAK_IN_PROCESS=1 runs the comparison in this process (for a heap profiler).
        const pid_t child = std::getenv("VD_BENCH_PEAK_IN_PROCESS") ? 0 : fork();
        if (child == 0) {
            const vd::DataDiff diff = vd::compareReleaseData(temp.path() / "release", temp.path() / "game", rules);
            if (!diff.errors.empty() || !diff.applyError.empty()) {
                const std::string what = diff.applyError.empty() ? diff.errors.front() : diff.applyError;
                std::fprintf(stderr, "%s\n", what.substr(0, 400).c_str());
                _exit(1);
            }
            if (std::getenv("VD_BENCH_PEAK_IN_PROCESS")) continue;
            _exit(0);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the comparison reported a problem");
        state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
#else
    for (auto _ : state) state.SkipWithError("needs fork");
#endif
}
BENCHMARK(BM_CompareReleaseModifierPeak)
    ->ArgsProduct({{10000, 30000, 100000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
