/*
 * Drives the converter with literal command lines and compares its exact log, its exit code and
 * recorded result, and the files on disk before and after. The tests follow the order in which a
 * run can end: usage text or an unknown option, a refusal before any work, an exception, then runs
 * that reach the export folder. Exit code 2 goes with the first two, where nothing is converted;
 * exit code 1 goes with the rest. Runs that get as far as the maps still end in kRunErrors, so
 * finding exactly those errors shows that the folder checks were passed. The maps environment
 * variable is shared by the whole process, so tests that change it leave it empty.
 */
#include "tools/vardun_conv/driver/converter_main.h"

#include <gtest/gtest.h>

#include <fstream>

#include "formats/bytes/files.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"
#include "tools/vardun_conv/driver/export_folder.h"

namespace {

namespace fs = std::filesystem;
using vd::test::LoggedRun;
using vd::test::RunFolders;
using vd::test::runLogged;
using vd::test::utf8;

// The fixture's Map01 has no objects: its exits can't be renamed, so the run ends with this error.
const std::string kMapError = "Map01: the exits could not be renamed (the map isn't written): map has no ObjectTOC section";
// ... and, its one map failed, the mod holds no map.
const std::vector<std::string> kRunErrors = {
    kMapError, "no map is in the mod: of the 1 maps given, 1 failed, 0 were not converted and 0 were skipped (see the "
               "map table) / 모드에 맵이 없습니다. 주어진 맵 1개 중 실패 1개, 변환하지 않음 0개, 건너뜀 0개입니다(맵 표 참고)"};

// The variable is emptied first, since maps named there would stand in for the missing arguments.
// `--out x` gives an option but no maps and so counts as no maps given. In the last list help wins
// over both a valid maps folder and an unknown option.
TEST(RunConverter, UsageTextAloneWhenNoMapsAreGiven) {
    RunFolders folders;
    vd::test::setEnvironment("NOX_VARDUN_MAPS", "");
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{}, {"--help"}, {"-h"}, {"/?"}, {"--out", "x"}, {utf8(folders.maps), "--help", "--bogus"}}) {
        // The log must equal the usage text exactly, so an extra line such as a complaint about
        // `--bogus` fails the case too. Asking for help gives the same exit code 2 as giving
        // nothing.
        const LoggedRun run = runLogged(words, folders.program);
        EXPECT_EQ(run.log, vd::kUsageText);
        EXPECT_EQ(run.result.exitCode, 2u);
        EXPECT_TRUE(run.result.fatalEnglish.empty() && run.result.fatalKorean.empty());
        EXPECT_TRUE(run.result.errors.empty() && run.result.outputFolder.empty());
    }
}

// Only the first unknown word is reported: with `--bogus --also-bogus` the second isn't mentioned.
// Options are case-sensitive, and a value option with no word after it is treated as unknown. In
// the last case the input literal is split before its `e`, because a C++ hex escape takes in every
// hex digit that follows it.
TEST(RunConverter, UnknownOptionsNameTheWord) {
    RunFolders folders;
    const struct {
        std::vector<std::string> words;
        std::string unknown;
    } cases[] = {
        {{"--bogus", "--also-bogus"}, "--bogus"},
        {{utf8(folders.maps), "--game-dir"}, "--game-dir"}, // a value option as the last word
        {{"--out", "a", "--function"}, "--function"},
        {{"--GAME-DIR", "x"}, "--GAME-DIR"},
        // The word as any shown text: its own line ends, controls, C1 and reordering marks escaped.
        {{"--a\tb\nc\rd\x1b[2J\x7f\xc2\x9b\xe2\x80\xae" "e\xff"},
         "--a\\tb\\nc\\rd\\x1b[2J\\x7f\\xc2\\x9b\\xe2\\x80\\xae" "e\\xff"},
    };
    for (const auto& c : cases) {
        const LoggedRun run = runLogged(c.words, folders.program);
        // The message and a blank line come before the usage text. The word stands on one line
        // even when it held line breaks, because these are printed as escapes.
        EXPECT_EQ(run.log, "unknown option " + c.unknown + "\n\n" + vd::kUsageText);
        EXPECT_EQ(run.result.exitCode, 2u);
        // A usage mistake is printed but not recorded as a fatal text, unlike the refusals below,
        // which fill in both languages.
        EXPECT_TRUE(run.result.fatalEnglish.empty());
    }
}

// With no words at all, the maps path comes from the environment. The path doesn't exist, so the
// run ends in a refusal that shows where the path came from, without needing a game folder or an
// export.
TEST(RunConverter, MapsFromTheEnvironment) {
    RunFolders folders;
    vd::test::setEnvironment("NOX_VARDUN_MAPS", utf8(folders.root.path() / "nowhere"));
    const LoggedRun run = runLogged({}, folders.program);
    // Emptied again straight after the run and before the checks, so that a later test in the same
    // process doesn't pick this path up as its maps.
    vd::test::setEnvironment("NOX_VARDUN_MAPS", "");
    const std::string missing = utf8(folders.root.path() / "nowhere");
    // The line naming the variable comes first, so a user who typed no path can see whose value is
    // wrong. The rest has the form of other refusals: a blank line, then the English and the
    // Korean text.
    EXPECT_EQ(run.log, "the maps: NOX_VARDUN_MAPS, \"" + missing + "\"\n\nERROR: \"" + missing +
                           "\" doesn't exist\n오류: \"" + missing + "\"이(가) 없습니다\n");
    EXPECT_EQ(run.result.exitCode, 2u);
}

struct Refusal {
    std::vector<std::string> words;
    std::string english, korean;
};

// Every refusal: exit code 2, its two texts printed and recorded, nothing on disk changed.
TEST(RunConverter, RefusalsInBothLanguagesTouchNothing) {
    // Everything the cases need is laid out before the first run, because the whole tree is
    // compared after each one. The folders differ in how they resemble an export: `fake` has the
    // marker's name with other content, `dirmarker` has a folder of that name, and `marked` has a
    // real marker.
    RunFolders folders;
    const fs::path root = folders.root.path();
    folders.root.makeFolder("empty");
    folders.root.write("nomaps/sub/readme.txt", "no maps here");
    folders.root.write("a_file", "x");
    folders.root.write("full/keep.txt", "mine");
    folders.root.write("fake/vardun_conv_export.txt", "Not an export of anything\n");
    folders.root.makeFolder("dirmarker/vardun_conv_export.txt");
    folders.root.write("marked/vardun_conv_export.txt", vd::exportMarkerText("2026-01-01 00:00"));
    folders.root.write("marked/mods/vardun_skarl/mode.json", "{}\n");
    // The content isn't a map and thing.bin is empty. The refusal that uses this pack is decided
    // from the paths alone, so neither needs to be valid.
    folders.root.write("pack/maps/Map01.map", "not read");
    folders.root.write("pack/thing.bin", "");
    folders.root.makeFolder("outside");

    const std::string game = utf8(folders.game), maps = utf8(folders.maps);
    // Messages about `--out` show the absolute path, so the expected texts are built through this.
    // Texts about other folders use the path as it was passed.
    const auto abs = [](const fs::path& p) { return utf8(fs::absolute(p)); };
    // Builds a full command line for an export to `out`, with the extra options placed in front of
    // the usual words.
    const auto run = [&](const fs::path& out, std::vector<std::string> more = {}) {
        std::vector<std::string> words = folders.words(out);
        words.insert(words.begin(), more.begin(), more.end());
        return words;
    };
    const auto rulesText = [](const std::string& f) {
        return std::pair<std::string, std::string>{
            "no converter rules in \"" + f + "\" (the rules folder beside the program, or --rules)",
            "\"" + f + "\"에 변환 규칙이 없습니다 (프로그램 옆의 rules 폴더, 또는 --rules)"};
    };
    // For an export folder that lies in a folder the tool reads from, as game/sub/export lies in
    // game. The game and rules folders themselves, given as `--out`, get this wording too.
    const auto inside = [&](const fs::path& out, const std::string& en, const std::string& ko) {
        const std::string o = abs(out);
        return std::pair<std::string, std::string>{"--out \"" + o + "\" is inside " + en + "; choose another folder",
                                                   "--out \"" + o + "\"이(가) " + ko + " 안에 있습니다. 다른 폴더를 지정하세요"};
    };
    // The opposite direction: the folder to be protected lies in the export folder, as game lies
    // in root. For the release folder, `--out` equal to it is also worded as holding it.
    const auto holds = [&](const fs::path& out, const std::string& en, const std::string& ko) {
        const std::string o = abs(out);
        return std::pair<std::string, std::string>{"--out \"" + o + "\" holds " + en + "; choose another folder",
                                                   "--out \"" + o + "\" 안에 " + ko + "이(가) 있습니다. 다른 폴더를 지정하세요"};
    };
    // One text serves both directions, the export below the maps and the maps below the export.
    // `m` is the maps argument as given and may be a single .map file.
    const auto overlap = [&](const fs::path& out, const std::string& m) {
        const std::string o = abs(out);
        return std::pair<std::string, std::string>{
            "--out \"" + o + "\" and the maps folder \"" + m + "\" overlap; choose an output folder outside it",
            "--out \"" + o + "\"과(와) 맵 폴더 \"" + m + "\"이(가) 겹칩니다. 그 밖의 출력 폴더를 지정하세요"};
    };
    // The answer for a folder with content that isn't recognised as an earlier export, and so must
    // not be cleared.
    const auto notEmpty = [&](const fs::path& out) {
        const std::string o = abs(out);
        return std::pair<std::string, std::string>{
            "--out \"" + o + "\" isn't empty (and isn't an earlier export of this tool); choose a new or empty folder",
            "--out \"" + o + "\" 폴더가 비어 있지 않습니다(이 도구로 만든 이전 출력도 아닙니다). 새 폴더나 빈 폴더를 지정하세요"};
    };
    // Expected for folders that would otherwise be accepted; only the locks taken further down
    // make them busy.
    const auto busy = [&](const fs::path& out) {
        const std::string o = abs(out);
        return std::pair<std::string, std::string>{
            "--out \"" + o + "\" is in use by another run of vardun_conv; wait until it ends or choose another folder",
            "--out \"" + o + "\" 폴더를 다른 vardun_conv 실행이 쓰고 있습니다. 그 실행이 끝날 때까지 기다리거나 다른 폴더를 "
            "지정하세요"};
    };
    // An empty marker temporary is what a run that has only just begun leaves. The folder
    // therefore isn't refused as non-empty, and its case gets as far as the lock.
    folders.root.write("beginning/vardun_conv_export.txt.vdtmp", "");
    // A user's notes at the marker temporary's name, beginning as the marker does: no leftover
    // of a run (the folder was taken and the notes replaced by the marker).
    std::string notes(vd::kExportMarkerStart);
    while (notes.size() < 4140) notes += "my own notes, line " + std::to_string(notes.size()) + "\n";
    // The file begins with the marker's own first words but runs on to at least 4140 bytes, so
    // neither the name nor the beginning is enough for it to pass as a leftover.
    folders.root.write("notes/vardun_conv_export.txt.vdtmp", notes);
    const std::string empty = utf8(root / "empty");
    // Pairs a command line with its English and Korean texts. Several lines break two rules at
    // once and so fix the order of the checks. `{maps, nowhere}` also lacks `--game-dir`, yet the
    // missing path is reported. The root folder holds both the game and the rules, and the game is
    // named. The `pack` folder is non-empty and unmarked, yet the overlap with the maps is
    // reported.
    std::vector<std::pair<std::vector<std::string>, std::pair<std::string, std::string>>> cases = {
        {run(root / "o", {"--rules", empty}), rulesText(empty)},
        // The rules come before the maps arguments.
        {{"--rules", empty, utf8(root / "nowhere")}, rulesText(empty)},
        {{maps, utf8(root / "nowhere")},
         {"\"" + utf8(root / "nowhere") + "\" doesn't exist", "\"" + utf8(root / "nowhere") + "\"이(가) 없습니다"}},
        {run(root / "o", {"--release", utf8(root / "a_file")}),
         {"the release folder \"" + utf8(root / "a_file") + "\" doesn't exist",
          "릴리스 폴더 \"" + utf8(root / "a_file") + "\"이(가) 없습니다"}},
        {{"--game-dir", game, utf8(root / "nomaps")},
         {"no .map files in the folders given", "지정한 폴더에 .map 파일이 없습니다"}},
        {{maps},
         {"give your Nox game folder with --game-dir \"<Nox folder>\" (thing.bin is read from it)",
          "--game-dir \"<Nox 폴더>\"로 Nox 게임 폴더를 지정하세요 (thing.bin을 읽습니다)"}},
        {{"--game-dir", empty, maps},
         {"no thing.bin in \"" + empty +
              "\": --game-dir must be the Nox game folder (the one with thing.bin and the maps folder)",
          "\"" + empty + "\"에 thing.bin이 없습니다. --game-dir에는 Nox 게임 폴더(thing.bin과 maps 폴더가 있는 폴더)를 지정하세요"}},
        {run(root / "o", {"--mod", empty}),
         {"no mod in \"" + empty + "\" (mod\\vardun_skarl beside the program, or --mod)",
          "\"" + empty + "\"에 모드가 없습니다 (프로그램 옆의 mod\\vardun_skarl, 또는 --mod)"}},
        {run(folders.game), inside(folders.game, "the game folder", "게임 폴더")},
        {run(folders.game / "sub" / "export"), inside(folders.game / "sub" / "export", "the game folder", "게임 폴더")},
        {run(root / "stock" / "x", {"--stock-maps", utf8(root / "stock")}),
         inside(root / "stock" / "x", "the stock maps folder", "기본 맵 폴더")},
        {run(folders.rules), inside(folders.rules, "the rules folder", "rules 폴더")},
        {run(folders.mod / "x"), inside(folders.mod / "x", "the tool's mod folder", "도구의 mod 폴더")},
        // Every folder's "is inside" comes before any "holds": here the export is inside the mod
        // folder and holds the stock maps folder.
        {run(folders.mod / "x", {"--stock-maps", utf8(folders.mod / "x" / "stock")}),
         inside(folders.mod / "x", "the tool's mod folder", "도구의 mod 폴더")},
        {run(root), holds(root, "the game folder", "게임 폴더")},
        {run(folders.program), holds(folders.program, "the rules folder", "rules 폴더")},
        // A template inside a marked export would be cleared with it.
        {run(root / "marked", {"--mod", utf8(root / "marked/mods/vardun_skarl")}),
         holds(root / "marked", "the tool's mod folder", "도구의 mod 폴더")},
        {run(root / "outside", {"--release", utf8(root / "outside")}), holds(root / "outside", "the release folder", "릴리스 폴더")},
        {run(folders.maps / "out"), overlap(folders.maps / "out", maps)},
        // A parent of the maps folder: the maps lie inside the export folder.
        {{"--game-dir", game, "--out", utf8(root / "pack"), utf8(root / "pack/maps/Map01.map")},
         overlap(root / "pack", utf8(root / "pack/maps/Map01.map"))},
        {run(root / "a_file"), {"--out \"" + abs(root / "a_file") + "\" is a file", "--out \"" + abs(root / "a_file") + "\"은(는) 파일입니다"}},
        {run(root / "full"), notEmpty(root / "full")},
        {run(root / "fake"), notEmpty(root / "fake")},
        {run(root / "dirmarker"), notEmpty(root / "dirmarker")},
        {run(root / "notes"), notEmpty(root / "notes")},
        // A note of more than one line would write rows of its own into the list.
        {{"--write-sources", utf8(root / "list.tsv"), "--sources-note", "made by me\nSkarl09\t77\t0000", maps},
         {"--sources-note must be one line: it holds a line break or a tab",
          "--sources-note는 한 줄이어야 합니다. 줄바꿈이나 탭이 들어 있습니다"}},
        {{"--write-sources", utf8(root / "list.tsv"), "--sources-note", "a\tb", maps},
         {"--sources-note must be one line: it holds a line break or a tab",
          "--sources-note는 한 줄이어야 합니다. 줄바꿈이나 탭이 들어 있습니다"}},
        // Another run holds the export: an earlier export, and one whose run has only begun.
        {run(root / "marked"), busy(root / "marked")},
        {run(root / "beginning"), busy(root / "beginning")},
    };
    // A dangling link as --out, or above it.
    if (vd::test::makeFolderLink(root / "nowhere", root / "dangling")) {
        // For `dangling/sub` the message shows the full path asked for but blames the link above
        // it, so `link` stays the same in both rounds. Where links can't be made, these two cases
        // are left out.
        for (const fs::path& out : {root / "dangling", root / "dangling" / "sub"}) {
            const std::string o = abs(out), link = abs(root / "dangling");
            cases.push_back({run(out),
                             {"--out \"" + o + "\": \"" + link +
                                  "\" is a link to something that doesn't exist; give an existing folder or a new name",
                              "--out \"" + o + "\": \"" + link +
                                  "\"은(는) 없는 대상을 가리키는 링크입니다. 있는 폴더나 새 이름을 지정하세요"}});
        }
    }
    // Keeps the locks alive until the test ends. A lock left in the loop's own optional would be
    // released at the end of its round, and the busy cases would then find the folders free.
    std::vector<nox::FileLock> held;
    for (const char* folder : {"marked", "beginning"}) {
        std::optional<nox::FileLock> lock = nox::FileLock::tryTake(nox::Folder::open(root / folder), vd::kExportLockName);
        ASSERT_TRUE(lock.has_value());
        held.push_back(std::move(*lock));
    }
    // Taken after the fixtures and the locks, so whatever those put on disk belongs to the
    // baseline and isn't mistaken for a change made by a run.
    const auto before = vd::test::manifest(root);
    for (const auto& [words, texts] : cases) {
        SCOPED_TRACE(texts.first);
        const LoggedRun run = runLogged(words, folders.program);
        EXPECT_EQ(run.result.exitCode, 2u);
        // An exact match: a refused run prints its two texts and nothing else, with no progress
        // line before them.
        EXPECT_EQ(run.log, "\nERROR: " + texts.first + "\n오류: " + texts.second + "\n");
        EXPECT_EQ(run.result.fatalEnglish, texts.first);
        EXPECT_EQ(run.result.fatalKorean, texts.second);
        EXPECT_TRUE(run.result.errors.empty() && run.result.newItems.empty() && run.result.outputFolder.empty());
        // Compared after every case and over the whole root, so a stray file such as `o` or
        // list.tsv is blamed on the command line that made it.
        EXPECT_EQ(vd::test::manifest(root), before);
    }
}

// The ordinal `x` in maps.tsv isn't a number, so reading the rules throws. This differs from a
// refusal: exit code 1 instead of 2, and the text goes into `errors` while the two fatal texts
// stay empty.
TEST(RunConverter, AnEscapingExceptionEndsTheRunWithItsText) {
    RunFolders folders;
    folders.root.write("program/rules/maps.tsv", "x\tMap01\tout01\n");
    const LoggedRun run = runLogged(folders.words(folders.root.path() / "o"), folders.program);
    EXPECT_EQ(run.result.exitCode, 1u);
    ASSERT_EQ(run.result.errors.size(), 1u);
    EXPECT_NE(run.result.errors[0].find("maps.tsv line 1"), std::string::npos) << run.result.errors[0];
    // The exception has a single text, so one line carries both language labels instead of a line
    // for each.
    EXPECT_EQ(run.log, "\nERROR / 오류: " + run.result.errors[0] + "\n");
    EXPECT_TRUE(run.result.fatalEnglish.empty() && run.result.fatalKorean.empty());
    // The failure comes before the export folder is made, so no half-made export is left for the
    // next run to judge.
    EXPECT_FALSE(fs::exists(folders.root.path() / "o"));
}

// A map that fails doesn't stop the export: the folder is created, marked and given the mod
// template even though the exit code is 1. A later run can then recognise the folder by its marker
// and replace it.
TEST(RunConverter, MakesMarksAndFillsTheExportFolder) {
    RunFolders folders;
    // maps2 beside maps starts with the maps folder's name but is not inside it.
    const fs::path out = folders.root.path() / "maps2";
    const auto gameBefore = vd::test::manifest(folders.root.path() / "game");
    const LoggedRun run = runLogged(folders.words(out), folders.program);
    EXPECT_EQ(run.result.exitCode, 1u);
    EXPECT_EQ(run.result.errors, kRunErrors);
    EXPECT_EQ(run.result.outputFolder, fs::absolute(out));
    EXPECT_TRUE(vd::holdsExportMarker(out));
    EXPECT_TRUE(fs::is_regular_file(out / "mods/vardun_skarl/mode.json"));
    EXPECT_TRUE(fs::is_regular_file(out / "mods/vardun_skarl/server/main.luau"));
    EXPECT_FALSE(fs::exists(out / "mods/vardun_skarl/maps/old.map")); // the template's maps are left out
    // The game folder is only read from; its manifest is the same after a run that went all the
    // way through.
    EXPECT_EQ(vd::test::manifest(folders.root.path() / "game"), gameBefore);
}

// A run killed right after it locked a new folder leaves only the lock file: the folder still
// counts as empty, and the lock, released with the killed run, doesn't stand in the way.
TEST(RunConverter, AFolderHoldingOnlyALockFileIsEmpty) {
    RunFolders folders;
    const fs::path out = folders.root.path() / "o";
    folders.root.write("o/vardun_conv_export.lock", "");
    const LoggedRun run = runLogged(folders.words(out), folders.program);
    // These are the errors of a run that reached its map. A refusal would have left `errors`
    // empty.
    EXPECT_EQ(run.result.errors, kRunErrors);
    EXPECT_TRUE(vd::holdsExportMarker(out));
}

// What goes is the tool's own part: mods/vardun_skarl, the report folder and the two REPORT files.
// Another mod beside it and the user's notes stay.
TEST(RunConverter, AnEarlierExportIsReplacedAndNothingElse) {
    RunFolders folders;
    const fs::path out = folders.root.path() / "out";
    // The marker is what permits the replacement. Without it this folder, which holds other files,
    // would be refused as not empty.
    folders.root.write("out/vardun_conv_export.txt", vd::exportMarkerText("2020-01-01 00:00"));
    folders.root.write("out/mods/vardun_skarl/old.luau", "old");
    folders.root.write("out/mods/other/keep.luau", "keep");
    folders.root.write("out/report/a.conv.json", "{}");
    folders.root.write("out/REPORT.txt", "old");
    folders.root.write("out/REPORT.html", "old");
    folders.root.write("out/notes.txt", "mine");
    const LoggedRun run = runLogged(folders.words(out), folders.program);
    EXPECT_EQ(run.result.errors, kRunErrors);
    const auto after = vd::test::manifest(out);
    EXPECT_EQ(after.count("mods/vardun_skarl/old.luau"), 0u);
    EXPECT_EQ(after.count("report/a.conv.json"), 0u);
    // Both names exist again after the run, so their presence proves nothing; the content is
    // compared with the old text instead.
    for (const char* file : {"REPORT.txt", "REPORT.html"}) {
        const std::vector<uint8_t> bytes = nox::readFile(out / file);
        EXPECT_NE(std::string(bytes.begin(), bytes.end()), "old") << file; // written anew
    }
    EXPECT_EQ(after.count("mods/other/keep.luau"), 1u);
    EXPECT_EQ(after.count("notes.txt"), 1u);
    EXPECT_EQ(after.count("mods/vardun_skarl/mode.json"), 1u);
}

// An earlier export whose report folder, mods folder entries or mods folder itself are links:
// the links go, their targets stay byte for byte.
TEST(RunConverter, LinksInAnEarlierExportAreRemovedAsLinks) {
    // The link targets lie outside the export, so deleting through a link would show up as a
    // change in their manifest. `b` has a nested folder, to catch a deletion that goes down more
    // than one level.
    RunFolders folders;
    const fs::path root = folders.root.path();
    folders.root.write("sentinel/a/keep.txt", "sentinel a");
    folders.root.write("sentinel/b/deep/keep.txt", "sentinel b");
    folders.root.write("sentinel/c/keep.txt", "sentinel c");
    const fs::path out = root / "out";
    folders.root.write("out/vardun_conv_export.txt", vd::exportMarkerText("2020-01-01 00:00"));
    folders.root.makeFolder("out/mods/vardun_skarl");
    if (!vd::test::makeFolderLink(root / "sentinel/a", out / "report")) GTEST_SKIP() << "no folder links here";
    ASSERT_TRUE(vd::test::makeFolderLink(root / "sentinel/b", out / "mods/vardun_skarl/server"));
    // A link without a target looks absent to a plain existence test, so clearing has to look at
    // the link itself to remove it.
    ASSERT_TRUE(vd::test::makeFolderLink(root / "nowhere", out / "mods/vardun_skarl/dangling"));
    // This link points back to a folder above it. A clearing that followed links would come round
    // to the same folder again.
    ASSERT_TRUE(vd::test::makeFolderLink(out / "mods", out / "mods/vardun_skarl/loop"));
    const auto sentinels = vd::test::manifest(root / "sentinel");
    const LoggedRun run = runLogged(folders.words(out), folders.program);
    EXPECT_EQ(run.result.errors, kRunErrors);
    EXPECT_EQ(vd::test::manifest(root / "sentinel"), sentinels);
    EXPECT_FALSE(fs::is_symlink(out / "report")); // made anew as a folder
    EXPECT_FALSE(fs::is_symlink(out / "mods/vardun_skarl/server"));
    // Asks about the link itself and not its target, so a link left behind would be noticed
    // whatever it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "mods/vardun_skarl/loop")));

    // A "mods" that is itself a link to the template's parent: removed as a link, the
    // template stays whole.
    const auto modBefore = vd::test::manifest(folders.mod);
    // Clears what the first run wrote, so that the name is free for the link. The marker in `out`
    // stays, and the second run still sees an earlier export.
    fs::remove_all(out / "mods");
    // Through this link the template is reachable from inside the export. Following it while
    // clearing would delete the very files the new export is copied from, hence the manifest taken
    // beforehand.
    ASSERT_TRUE(vd::test::makeFolderLink(folders.mod.parent_path(), out / "mods"));
    const LoggedRun again = runLogged(folders.words(out), folders.program);
    EXPECT_EQ(again.result.errors, kRunErrors);
    EXPECT_EQ(vd::test::manifest(folders.mod), modBefore);
    // The new mod must lie in a real folder; written through a remaining link, it would land
    // beside or over the template.
    EXPECT_FALSE(fs::is_symlink(out / "mods"));
    EXPECT_EQ(vd::test::manifest(root / "sentinel"), sentinels);
}

} // namespace
