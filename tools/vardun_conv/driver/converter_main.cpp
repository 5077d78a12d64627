/*
 * Runs the converter from its command-line words to an exit code. runConverter is the outer shell,
 * which turns a thrown exception into a printed error, an entry in the result and exit code 1.
 * converterMain works through ordered steps, many of which can end the run: it settles the
 * folders, loads the rules and cipher keys, gathers the maps, serves the developer modes and reads
 * thing.bin. The export folder is checked and taken near the end, so a bad argument or a developer
 * mode returns before that, and runConversion does the rest.
 */
#include "tools/vardun_conv/driver/converter_main.h"

#include <cstdlib>
#include <set>
#include <stdexcept>
#include <system_error>

#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"
#include "formats/data/thing_db.h"
#include "tools/vardun_conv/driver/developer_modes.h"
#include "tools/vardun_conv/driver/export_folder.h"
#include "tools/vardun_conv/driver/map_loop.h"
#include "tools/vardun_conv/driver/map_inputs.h"
#include "tools/vardun_conv/driver/options.h"
#include "tools/vardun_conv/driver/source_maps.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// The maps folder from the environment, as the system gives it (wide on Windows).
fs::path mapsFromEnvironment() {
#ifdef _WIN32
    // An unset variable and an empty one both give an empty path, which converterMain answers with
    // the usage text.
    const wchar_t* value = _wgetenv(L"NOX_VARDUN_MAPS");
    return value == nullptr ? fs::path() : fs::path(value);
#else
    const char* value = std::getenv("NOX_VARDUN_MAPS");
    return value == nullptr ? fs::path() : fs::path(value);
#endif
}

// A missing file has the status not_found and so gives false; an error that leaves status without
// a file type is thrown and ends in runConverter's catch.
bool isRegularFile(const fs::path& path) { return fs::is_regular_file(fs::status(path)); }

} // namespace

RunResult runConverter(const std::vector<std::string>& words, const fs::path& programDir, const LogCallback& callback) {
    RunResult result;
    // The sink holds pointers to callback and to the local result, so it must not be kept beyond
    // this call.
    const Sink sink{&callback, &result};
    std::string error;
    try {
        result.exitCode = static_cast<uint32_t>(converterMain(words, programDir, sink));
        return result;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "an unknown exception";
    }
    // The error may quote a map's path or a function's name: kept on its line as tsvField writes it.
    sink.print("\nERROR / 오류: %s\n", tsvField(error).c_str());
    result.errors.push_back(error);
    result.exitCode = 1;
    return result;
}

int converterMain(const std::vector<std::string>& words, const fs::path& programDir, const Sink& sink) {
    // 1. The command line.
    ParsedOptions parsed = parseOptions(words);
    if (parsed.outcome == ParsedOptions::Outcome::Help) return sink.printUsage();
    if (parsed.outcome == ParsedOptions::Outcome::Unknown) {
        sink.print("unknown option %s\n\n", tsvField(parsed.unknownWord).c_str());
        return sink.printUsage();
    }
    Options& options = parsed.options;

    // 2. The maps from the environment when none were given.
    if (options.mapsFolders.empty()) {
        // Read when the command line named no maps, so a folder given there wins over the
        // variable.
        const fs::path fromEnvironment = mapsFromEnvironment();
        if (fromEnvironment.empty()) return sink.printUsage();
        options.mapsFolders.push_back(fromEnvironment);
        sink.print("the maps: NOX_VARDUN_MAPS, \"%s\"\n", tsvField(nox::pathToUtf8(fromEnvironment)).c_str());
    }

    // 3-6. The rules folder, the maps arguments and the release folder must exist.
    if (options.rulesDir.empty()) options.rulesDir = programDir / "rules";
    // One file stands for the whole folder: testing it before loadRules gives a wrong folder a
    // message in both languages that names it.
    if (!isRegularFile(nox::resolvePathNoCase(options.rulesDir, "library.tsv"))) {
        const std::string rules = tsvField(nox::pathToUtf8(options.rulesDir));
        return sink.fail("no converter rules in \"" + rules + "\" (the rules folder beside the program, or --rules)",
                         "\"" + rules + "\"에 변환 규칙이 없습니다 (프로그램 옆의 rules 폴더, 또는 --rules)");
    }
    for (const fs::path& argument : options.mapsFolders) {
        // The test is for existence, not for a folder, so the path of a single file passes too.
        if (!fs::exists(fs::status(argument))) {
            const std::string text = tsvField(nox::pathToUtf8(argument));
            return sink.fail("\"" + text + "\" doesn't exist", "\"" + text + "\"이(가) 없습니다");
        }
    }
    if (!options.releaseDir.empty() && !fs::is_directory(fs::status(options.releaseDir))) {
        const std::string release = tsvField(nox::pathToUtf8(options.releaseDir));
        return sink.fail("the release folder \"" + release + "\" doesn't exist",
                         "릴리스 폴더 \"" + release + "\"이(가) 없습니다");
    }

    // 7. The rules, the game's cipher keys and the release folder the map converter reads.
    Rules rules = loadRules(options.rulesDir);
    // Missing keys don't end the run here: the reason is handed over in their place. Either call
    // comes before the maps are gathered and thing.bin is read.
    if (rules.gameKeys) {
        nox::installGameKeys(*rules.gameKeys);
    } else {
        nox::installGameKeysProblem(rules.gameKeysProblem);
    }
    rules.releaseDir = options.releaseDir;

    // 8-9. The map files.
    if (options.stockMaps.empty() && !options.gameDir.empty()) options.stockMaps = options.gameDir / "maps";
    std::vector<fs::path> mapFiles;
    std::set<std::string> missingStockMaps;
    // One list and one set pass through all the arguments, so the emptiness test below judges the
    // total: a folder without maps is no failure while another gives some.
    for (const fs::path& argument : options.mapsFolders) {
        collectMapFiles(argument, options.stockMaps, rules, mapFiles, missingStockMaps);
    }
    if (mapFiles.empty()) {
        return sink.fail("no .map files in the folders given", "지정한 폴더에 .map 파일이 없습니다");
    }

    // 10-11. The developer modes that need no game folder.
    if (!options.writeSources.empty()) return writeSourcesMode(options, mapFiles, sink);
    if (options.hashes) {
        hashesMode(options, rules, mapFiles, sink);
        return 0;
    }

    // 12. The game folder's thing.bin.
    if (options.gameDir.empty()) {
        return sink.fail("give your Nox game folder with --game-dir \"<Nox folder>\" (thing.bin is read from it)",
                         "--game-dir \"<Nox 폴더>\"로 Nox 게임 폴더를 지정하세요 (thing.bin을 읽습니다)");
    }
    const fs::path thingBin = nox::resolvePathNoCase(options.gameDir, "thing.bin");
    if (!isRegularFile(thingBin)) {
        const std::string game = tsvField(nox::pathToUtf8(options.gameDir));
        return sink.fail("no thing.bin in \"" + game +
                             "\": --game-dir must be the Nox game folder (the one with thing.bin and the maps folder)",
                         "\"" + game +
                             "\"에 thing.bin이 없습니다. --game-dir에는 Nox 게임 폴더(thing.bin과 maps 폴더가 있는 "
                             "폴더)를 지정하세요");
    }
    const nox::things::ThingDb things = nox::things::readThingDb(thingBin);

    // 13. The developer modes that need the object types.
    if (options.conflicts) {
        conflictsMode(rules, things, mapFiles, sink);
        return 0;
    }
    // Tested after conflicts, so with both options set the survey doesn't run.
    if (options.survey) {
        surveyMode(rules, things, mapFiles, sink);
        return 0;
    }
    if (!options.writeKnown.empty()) {
        writeKnownMode(options, rules, things, mapFiles, sink);
        return 0;
    }

    // 14. The mod template.
    if (options.modDir.empty()) {
        options.modDir = programDir / "mod" / kModName;
        // With the program in A/conv, the first place is A/conv/mod and the second A/mods, each
        // with kModName below it. The second is taken when it has a mode.json and the first has
        // none; if both lack it, the message below names the first.
        const fs::path beside = programDir.parent_path() / "mods" / kModName;
        if (!isRegularFile(nox::resolvePathNoCase(options.modDir, "mode.json")) &&
            isRegularFile(nox::resolvePathNoCase(beside, "mode.json"))) {
            options.modDir = beside;
        }
    }
    if (!isRegularFile(nox::resolvePathNoCase(options.modDir, "mode.json"))) {
        const std::string mod = tsvField(nox::pathToUtf8(options.modDir));
        return sink.fail("no mod in \"" + mod + "\" (mod\\vardun_skarl beside the program, or --mod)",
                         "\"" + mod + "\"에 모드가 없습니다 (프로그램 옆의 mod\\vardun_skarl, 또는 --mod)");
    }

    // 15. The export folder.
    const fs::path release = releaseFolder(options);
    fs::path exportFolder = chooseExportFolder(options, programDir);
    // A result other than 0 becomes the run's exit code. The last argument tells the check whether
    // the command line left the output folder open.
    const int refused = checkExportFolder(exportFolder, exportFolderRoles(options), release, options.mapsFolders, sink,
                                          options.outDir.empty());
    if (refused != 0) return refused;
    // Held until the run returns; the system lets go of them when the process ends any other way.
    std::optional<nox::Folder> folder;
    // Declared after folder and so destroyed before it: the lock is let go while the folder is
    // still held.
    std::optional<nox::FileLock> lock;
    // Must come before makeExportFolder, whose call dereferences folder: a result of 0 has to mean
    // that folder is filled.
    if (const int busy = takeExportFolder(exportFolder, options, programDir, folder, lock, sink); busy != 0) return busy;
    const ModLayout layout = makeExportFolder(*folder, options.modDir, sink);

    // 16. The conversion: the maps against the pack's source maps, the map loop, the run's end.
    return runConversion(options, programDir, rules, things, mapFiles, missingStockMaps, options.modDir, layout, sink);
}

} // namespace vd
