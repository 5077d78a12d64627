// Text data files: the document index, the four database parsers, and applying patches, on
// files of 10 KB, 100 KB and 1 MB.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/data/gamedata_db.h"
#include "formats/data/modifier_db.h"
#include "formats/data/monster_db.h"
#include "formats/data/soundset_db.h"
#include "formats/data/text_patch.h"
#include "tests/support/text_data_gen.h"

namespace {

using namespace nox::things;

// The span only points into the string, so the string has to outlive it. The callers pass a text
// that lives for the whole benchmark.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

template <TextKind kind>
void BM_TextTable(benchmark::State& state) {
    const std::string text = vd::test::cleanTextTable(kind, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // The table is built from the raw text in each pass, so building its index of records is
        // what is timed, along with freeing it.
        TextTable t(kind, text);
        benchmark::DoNotOptimize(t.records.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextTable<TextKind::Gamedata>)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_TextTable<TextKind::Monster>)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_TextTable<TextKind::Soundset>)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_TextTable<TextKind::Modifier>)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);

template <TextKind kind>
void BM_ParseDatabase(benchmark::State& state) {
    const std::string text = vd::test::cleanTextTable(kind, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // The kind is a template argument, so each instance runs a single parser. The parsers
        // return different types, so each case reads the size of its own list, which also keeps
        // the result in use.
        switch (kind) {
        case TextKind::Gamedata: benchmark::DoNotOptimize(parseGamedataBin(bytesOf(text)).entries.size()); break;
        case TextKind::Monster: benchmark::DoNotOptimize(parseMonsterBin(bytesOf(text), true).records.size()); break;
        case TextKind::Soundset: benchmark::DoNotOptimize(parseSoundsetBin(bytesOf(text)).sets.size()); break;
        case TextKind::Modifier: benchmark::DoNotOptimize(parseModifierBin(bytesOf(text)).modifiers.size()); break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDatabase<TextKind::Gamedata>)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_ParseDatabase<TextKind::Monster>)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_ParseDatabase<TextKind::Soundset>)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_ParseDatabase<TextKind::Modifier>)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);

// A patch setting `lines` keys spread evenly over the table's records (every key when lines is 0).
std::string spreadPatch(const TextTable& table, size_t lines) {
    std::string patch;
    const size_t n = table.records.size();
    // With 5,000 records and 1,000 lines the step is 5. With fewer records than lines the division
    // gives 0, and the maximum of 1 keeps the loop moving; the patch then ends with the records,
    // short of the count. Zero lines is handled apart, as it would divide by zero.
    const size_t step = lines == 0 ? 1 : std::max<size_t>(1, n / lines);
    size_t written = 0;
    std::string section;
    for (size_t i = 0; i < n && (lines == 0 || written < lines); i += step) {
        const TextTable::Record& r = table.records[i];
        if (table.kind == TextKind::Modifier) {
            // A modifier record stands inside its section, so each one opens a section of its own
            // and needs two END lines below; the other kinds need one.
            patch += r.section + "\n  " + r.name + "\n";
        } else {
            patch += r.name + "\n";
        }
        for (size_t e = 0; e < r.entries.size(); ++e) {
            const TextTable::Entry& entry = r.entries[e];
            // Counting up from 1000 gives each line a value of its own: 1000, 1001 and so on.
            const std::string value = std::to_string(1000 + written);
            if (table.kind == TextKind::Modifier) {
                // The colour keys take three numbers, the other keys a single one.
                patch += "    " + entry.key + " = " + (entry.key == "COLOR1" || entry.key == "COLOR" ? "1 2 3" : value) + ";\n";
            } else {
                // Variants 1 and 2 are written as a word before the key, any other variant without
                // one, so that the line reaches the same entry it was made from.
                patch += std::string(entry.variant == 1 ? "SOLO " : entry.variant == 2 ? "ARENA " : "") + entry.key + " " + value + "\n";
            }
            ++written;
            // With a limit, each record gives only its first key, which spreads the lines over the
            // table. Without one, all keys of each record are set.
            if (lines != 0) break;
        }
        patch += table.kind == TextKind::Modifier ? "  END\nEND\n" : "END\n";
    }
    return patch;
}

template <TextKind kind>
void BM_ApplyPatch(benchmark::State& state) {
    const TextTable table(kind, vd::test::cleanTextTable(kind, 1 << 20));
    // The patch is made from the table it is applied to, so its records and keys are ones the
    // table has.
    const TextTable patch = readTextPatch(kind, spreadPatch(table, static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        // Applying changes the table, so each pass works on a fresh copy, made while the clock
        // stands still.
        TextTable copy = table;
        state.ResumeTiming();
        const TextPatchResult r = applyTextPatch(copy, patch, false);
        benchmark::DoNotOptimize(r.changes.size());
    }
    state.counters["lines"] = static_cast<double>(patch.records.size());
}
BENCHMARK(BM_ApplyPatch<TextKind::Monster>)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyPatch<TextKind::Modifier>)->Arg(1000)->Unit(benchmark::kMillisecond);
// The argument 0 asks spreadPatch for every key of the table, the largest patch it can make.
BENCHMARK(BM_ApplyPatch<TextKind::Monster>)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same 1,000 edits through the public edits, each followed by a full re-read: the cost the
// patch avoids.
template <TextKind kind>
void BM_EditsWithFullReread(benchmark::State& state) {
    const TextTable table(kind, vd::test::cleanTextTable(kind, 1 << 20));
    // The limit of 1,000 is the one BM_ApplyPatch is given, so both benchmarks make the same edits
    // and their times can be compared.
    const TextTable patch = readTextPatch(kind, spreadPatch(table, 1000));
    for (auto _ : state) {
        TextTable copy = table;
        for (const TextTable::Record& p : patch.records) {
            // The patch was made from this very table, so the look-up finds a record and its
            // result can be dereferenced. The search is part of the time, as is the copy above.
            const auto target = copy.findRecord(p.name, p.section);
            for (const TextTable::Entry& e : p.entries) copy.setKey(*target, e.key, e.variant, e.value);
        }
        benchmark::DoNotOptimize(copy.text.size());
    }
}
BENCHMARK(BM_EditsWithFullReread<TextKind::Monster>)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EditsWithFullReread<TextKind::Modifier>)->Unit(benchmark::kMillisecond)->Iterations(1);

// Crafted monster.bin files of 1 MB against a clean one: every word a problem, or every record
// of one name.
void BM_MonsterCrafted(benchmark::State& state) {
    // The argument picks the record that is repeated: 0 the one full of problems, 1 the one whose
    // name is the same each time.
    static const char* const kRecords[] = {"Imp\n  BOGUS x// y\n  MISSILE_NAME null\n  DIE_FUNCTION Nope\nEND\n",
                                           "SameName\n  HEALTH 30\n  SPEED 3\n  EXPERIENCE 7\nEND\n"};
    std::string text;
    // The argument 2 means the clean file. It has to be handled before the branch below, which
    // uses the argument as an index into the two records.
    if (state.range(0) == 2) {
        text = vd::test::cleanTextTable(TextKind::Monster, 1 << 20);
    } else {
        while (text.size() < (1u << 20)) text += kRecords[state.range(0)];
    }
    for (auto _ : state) benchmark::DoNotOptimize(parseMonsterBin(bytesOf(text), false).records.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MonsterCrafted)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
