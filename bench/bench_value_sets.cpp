// Value sets from thing.bin, a string table and modifier.bin at x1, x10 and x100 (1k/10k/100k
// object types, 2k/20k/200k labels, 100/1k/10k weapon records); the check of an unknown text
// key against the largest set; and the version-1 migration beside the compile of the same
// generated source (1k/10k/100k lines).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/data/modifier_db.h"
#include "formats/data/string_table.h"
#include "formats/data/thing_db.h"
#include "formats/script/builtins.h"
#include "formats/script/compiler.h"
#include "formats/script/migration.h"
#include "formats/script/string_args.h"
#include "formats/script/value_sets.h"
#include "tests/support/csf_writer.h"
#include "tests/support/program_generator.h"
#include "tests/support/thing_bin_writer.h"

namespace {

// The benchmarks put the addresses of these members into a ValueSetSources, so a Sources has to
// stay alive and in place for as long as they run.
struct Sources {
    nox::things::ThingDb things;
    nox::StringTable strings;
    nox::things::ModifierDb modifiers;
};

// Names, labels and records all follow from the loop index. Scale 1 gives 1,000 types, two labels
// for each of them and 100 weapon records.
std::unique_ptr<Sources> makeSources(int scale) {
    auto s = std::make_unique<Sources>();
    const int types = 1000 * scale;
    std::vector<vd::test::CsfEntry> labels;
    labels.reserve(static_cast<std::size_t>(2 * types));
    for (int i = 0; i < types; ++i) {
        s->things.types.push_back(vd::test::typicalType(i));
        const std::string n = std::to_string(i);
        labels.push_back({"thing.db:Type" + n, {u"A fairly ordinary thing, number " + std::u16string(n.begin(), n.end())}});
        // The first three of every four indexes after a multiple of 4 fall under Con01 and the
        // multiples themselves under Journal: 5 gives Con01:Line5, 4 gives Journal:Entry4.
        labels.push_back({(i % 4 ? "Con01:Line" : "Journal:Entry") + n,
                          {u"Spoken words\nover two lines", u"and a variant"}});
    }
    // The types were pushed straight into the vector, so the index is built once, after the last
    // of them.
    s->things.reindex();
    s->strings = vd::test::makeStringTable(labels);
    for (int i = 0; i < 100 * scale; ++i) {
        nox::things::WeaponRecord record;
        // Indexes 0, 1 and 2 name Type1, Type11 and Type21. The last record at scale 1 is Type991,
        // still below the 1,000 types made above.
        record.name = "Type" + std::to_string(i * 10 + 1);  // the WEAPON + WAND types
        // There are ten times as many types as records, so each description key has a label in the
        // string table.
        record.desc = "thing.db:Type" + std::to_string(i);
        s->modifiers.weapons.push_back(record);
    }
    s->modifiers.reindex();
    return s;
}

// Built on first use and kept until the program ends, so that repeated runs of a benchmark share
// one set of inputs. The scale indexes the array directly and must lie between 0 and 100.
const Sources& sourcesAt(int scale) {
    static std::unique_ptr<Sources> cached[101];
    if (!cached[scale]) cached[scale] = makeSources(scale);
    return *cached[scale];
}

// The inputs are ready before the loop starts. Each pass times the making of the sets and also
// their destruction, which happens at the end of the loop body.
void BM_MakeValueSets(benchmark::State& state) {
    const Sources& s = sourcesAt(static_cast<int>(state.range(0)));
    nox::script::ValueSetSources sources;
    sources.things = &s.things;
    sources.strings = &s.strings;
    sources.modifiers = &s.modifiers;
    for (auto _ : state) {
        nox::script::ValueSets sets = nox::script::makeValueSets(sources);
        benchmark::DoNotOptimize(sets);
    }
    state.counters["types"] = static_cast<double>(s.things.types.size());
}

// Only the string table is supplied, at the largest scale, and the sets are made once outside the
// timed loop.
void BM_CheckUnknownTextKey(benchmark::State& state) {
    const Sources& s = sourcesAt(100);
    nox::script::ValueSetSources sources;
    sources.strings = &s.strings;
    const nox::script::ValueSets sets = nox::script::makeValueSets(sources);
    // The result is dereferenced at once, so Print has to be a known builtin.
    const std::uint32_t print = *nox::script::findBuiltin("Print");
    for (auto _ : state) {
        // Type12345 has a label at this scale; the swapped letters and the final x make the key a
        // near miss. A returned message means that the key was refused.
        auto message = nox::script::checkStringArgument(sets, print, 0, "thing.db:Tpye12345x");
        if (!message) state.SkipWithError("the unknown key was accepted");
        benchmark::DoNotOptimize(message);
    }
}

// The seed is fixed, so both benchmarks below get the same program for the same line count.
std::string migrationSource(std::int64_t lines) {
    vd::test::ProgramShape shape;
    shape.seed = 11;
    shape.lines = static_cast<std::uint32_t>(lines);
    shape.maxDepth = 3;
    shape.manyArgumentCalls = true;
    return vd::test::generateProgram(shape);
}

void BM_Migrate(benchmark::State& state) {
    const std::string text = migrationSource(state.range(0));
    nox::script::MigrationRequest request;
    request.goAhead = [] { return true; };
    request.accept = [](const nox::script::ScriptFile&) { return true; };
    for (auto _ : state) {
        nox::script::MigrationResult result = nox::script::migrateLegacySource(text, request);
        // Any status other than 1 marks the run as failed, so that no time is reported for a
        // migration that gave up early.
        if (result.status != 1) state.SkipWithError("the migrated source didn't compile");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The migration and the compile of the same text taken in turns, so that both see the same
// machine: the time is the compile's, the counter the migration's time over it.
void BM_CompileBesideMigrate(benchmark::State& state) {
    const std::string text = migrationSource(state.range(0));
    nox::script::CompileOptions options;
    options.legacySource = true;
    nox::script::MigrationRequest request;
    request.goAhead = [] { return true; };
    request.accept = [](const nox::script::ScriptFile&) { return true; };
    double migrateSeconds = 0;
    double compileSeconds = 0;
    for (auto _ : state) {
        // These clock readings are separate from the library's timer, which is stopped during the
        // migration and so can't supply both halves of the ratio.
        const auto start = std::chrono::steady_clock::now();
        nox::script::CompileResult result = nox::script::compile(text, options);
        const auto compiled = std::chrono::steady_clock::now();
        if (!result.script) state.SkipWithError("the generated source didn't compile");
        benchmark::DoNotOptimize(result);
        // Keeps the migration out of the reported time. Both results are destroyed after timing
        // resumes, so their destruction counts in the reported time but in neither of the two
        // sums.
        state.PauseTiming();
        const auto migrating = std::chrono::steady_clock::now();
        nox::script::MigrationResult migrated = nox::script::migrateLegacySource(text, request);
        benchmark::DoNotOptimize(migrated);
        migrateSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - migrating).count();
        compileSeconds += std::chrono::duration<double>(compiled - start).count();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    // A ratio of sums over all iterations: 3 seconds of migration against 2 of compiling gives
    // 1.5. Zero stands in when no compile time was gathered.
    state.counters["migrate_over_compile"] = compileSeconds > 0 ? migrateSeconds / compileSeconds : 0;
}

// The argument is the scale, and 100 is the last slot of the cache in sourcesAt.
BENCHMARK(BM_MakeValueSets)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckUnknownTextKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Migrate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileBesideMigrate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

// Stands outside the namespaces because it defines main, which must be global.
BENCHMARK_MAIN();
