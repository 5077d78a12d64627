// Runs generated whole maps (tests/support/whole_map_generator.h) through the converter and the
// test interpreter: one line per program (seed, outcome, reason), then the totals by outcome
// and by reason, so that two builds can be compared over many programs.
//
//   vd_whole_maps [count] [first seed] [work folder] [--source]
//
// --source also prints each program that isn't written whole, with its rules and the fault.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/rules_folder.h"
#include "tests/support/whole_map_generator.h"

// Takes each seed in turn through generating, judging, printing and counting, so a single program
// can be rerun alone by its seed: "1 204" repeats just seed 204. The exit status is 0 even when
// programs aren't written whole; the result is in the printed lines.
int main(int argc, char** argv) {
    uint64_t count = 1000, first = 1;
    // Lives until main returns, because the default work folder lies inside it.
    const vd::test::TempFolder work("vd_whole_maps");
    std::string folder = (work.path() / "map").string();
    bool source = false;
    int position = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Taken out before positions are counted, so the flag may stand anywhere: "--source 50 7"
        // still means count 50 and first seed 7.
        if (arg == "--source") {
            source = true;
            continue;
        }
        switch (position++) {
        case 0: count = std::strtoull(argv[i], nullptr, 10); break;
        case 1: first = std::strtoull(argv[i], nullptr, 10); break;
        case 2: folder = arg; break;
        default: std::fprintf(stderr, "usage: vd_whole_maps [count] [first seed] [work folder] [--source]\n"); return 2;
        }
    }
    // Ordered maps print their keys sorted, which keeps the totals of two builds comparable line
    // by line. outcomes counts every program, the other three just those not written whole.
    std::map<std::string, uint64_t> outcomes, reasons;
    std::map<std::string, uint64_t> firstSeed, byCause;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        const vd::test::WholeMapProgram program = vd::test::generateWholeMap(seed);
        const vd::test::WholeMapVerdict verdict = vd::test::judgeWholeMap(program, folder);
        std::string features;
        for (const std::string& f : program.features)
            features += (features.empty() ? "" : ", ") + f;
        // The statements of the function a fault names.
        if (!verdict.ok())
            for (const auto& [function, held] : program.functionFeatures)
                if (verdict.detail.rfind(function + " ", 0) == 0 || verdict.detail.rfind(function + ":", 0) == 0) {
                    // The space or colon tested after the name keeps a function from matching a
                    // longer name: a detail that begins with "f12:" doesn't pick f1.
                    features += "; " + function + " holds:";
                    for (const std::string& f : held)
                        features += " {" + f + "}";
                }
        std::printf("seed %llu: %s [%s]\n", static_cast<unsigned long long>(seed), verdict.line().c_str(),
                    features.c_str());
        if (source && !verdict.ok())
            std::printf("%s\n--- library.tsv\n%s--- sites.tsv\n%s--- GLOBAL set-up %s\n--- %s\n\n",
                        program.source.c_str(), program.libraryTsv.c_str(), program.sitesTsv.c_str(),
                        program.globalSetUp.c_str(), verdict.detail.c_str());
        ++outcomes[verdict.outcome];
        std::string causes;
        // Several causes join into one key such as "a+b", so a program is counted once under its
        // combination and the byCause counts add up to the programs not written whole.
        for (const std::string& cause : vd::test::knownFaultCauses(program, verdict))
            causes += (causes.empty() ? "" : "+") + cause;
        if (!verdict.ok())
            ++byCause[causes.empty() ? "(none of issue 80's)" : causes];
        if (!verdict.ok()) {
            const std::string key = verdict.outcome + ": " + verdict.reason;
            // The old count is 0 just the first time a key is met, and seeds rise, so this keeps
            // the lowest seed of the run with that fault.
            if (!reasons[key]++)
                firstSeed[key] = seed;
        }
    }
    std::printf("totals: %llu programs\n", static_cast<unsigned long long>(count));
    for (const auto& [outcome, n] : outcomes)
        std::printf("  %-10s %llu\n", outcome.c_str(), static_cast<unsigned long long>(n));
    for (const auto& [reason, n] : reasons)
        std::printf("  %6llu  %s (first seed %llu)\n", static_cast<unsigned long long>(n), reason.c_str(),
                    static_cast<unsigned long long>(firstSeed[reason]));
    std::printf("not written whole, by the known causes a program holds:\n");
    for (const auto& [cause, n] : byCause)
        std::printf("  %6llu  %s\n", static_cast<unsigned long long>(n), cause.c_str());
    // With an error_code, a failed removal doesn't throw and can't spoil a finished run. Just the
    // "whole_map" entry goes; the rest of a folder given by the user stays.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder) / "whole_map", ignored);
    return 0;
}
