// Whole runs of the demo pack against what can go wrong around the export: links planted at the
// names of a run's temporaries and backups, a run killed at each write, two runs into one
// export, three default exports started in one second, and another process swapping the
// export's folders for links while runs go.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <iostream>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tests/demo/demo_pack.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"
#include "tools/vardun_conv/driver/export_folder.h"

namespace {

namespace fs = std::filesystem;
using vd::test::LoggedRun;
using vd::test::runLogged;
using vd::test::utf8;

constexpr uint32_t kDemoExit = 3; // the demo's run: done, with its one NEW item

struct DemoPack {
    explicit DemoPack(int extraMaps = 0) {
        vd::demo::writeDemoPack(pack, extraMaps);
        program = root.makeFolder("program");
    }
    vd::test::TempFolder root{"vd_export_safety"};
    fs::path pack = root.path() / "pack";
    fs::path program;

    std::vector<std::string> common() const {
        return {"--game-dir", utf8(pack / "game"), "--rules", utf8(pack / "rules"), "--mod",
                utf8(pack / "mod" / "vardun_skarl")};
    }
    // A conversion of the pack's maps (or of the one map file given) into out.
    std::vector<std::string> words(const fs::path& out, const fs::path& maps = {}) const {
        std::vector<std::string> words = common();
        words.insert(words.end(), {"--out", utf8(out), utf8(maps.empty() ? pack / "release" / "maps" : maps)});
        return words;
    }
};

// Relative path -> the file's text with every "YYYY-MM-DD HH:MM" made "DATE" (runs a minute
// apart write the same), "folder", or "link".
std::map<std::string, std::string> exportContents(const fs::path& root) {
    static const std::regex date("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}");
    std::map<std::string, std::string> contents;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(root).generic_string();
        const fs::file_status status = fs::symlink_status(it->path());
        if (fs::is_symlink(status)) {
            contents[relative] = "link";
        } else if (fs::is_directory(status)) {
            contents[relative] = "folder";
        } else {
            const std::vector<uint8_t> bytes = nox::readFile(it->path());
            contents[relative] = std::regex_replace(std::string(bytes.begin(), bytes.end()), date, "DATE");
        }
    }
    return contents;
}

// A run into out that makes the whole export, as every run that follows a killed, refused or
// misled one must: the export's contents afterwards (the first run's are the reference).
std::map<std::string, std::string> runWholeExport(const DemoPack& demo, const fs::path& out) {
    const LoggedRun run = runLogged(demo.words(out), demo.program);
    EXPECT_EQ(run.result.exitCode, kDemoExit) << run.log;
    return exportContents(out);
}

// The names of the temporaries and backups a run writes beside each file of its export.
std::vector<std::string> temporaryNames(const std::map<std::string, std::string>& contents) {
    std::vector<std::string> names = {vd::kExportLockName};
    for (const auto& [relative, text] : contents) {
        if (text == "folder") continue;
        const std::string extension = fs::path(relative).extension().string();
        if (extension == ".map" || extension == ".nxz") {
            names.push_back(relative + ".tmp");
            names.push_back(relative + ".bak");
        } else if (relative != vd::kExportLockName) {
            names.push_back(relative + ".vdtmp");
        }
    }
    return names;
}

bool makeFileLink(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    fs::remove(link, ec); // the lock file of the earlier run
    fs::create_symlink(target, link, ec);
    return !ec;
}

// Links at every temporary's and backup's name of a second run, and of the developer modes'
// lists, lead to sentinels outside the export: the runs remove them as links, write nothing
// through them, and make what they make without them.
TEST(ExportSafety, LinksAtTemporaryNamesAreNeverWrittenThrough) {
    DemoPack demo;
    const fs::path root = demo.root.path(), out = root / "out";
    const LoggedRun first = runLogged(demo.words(out), demo.program);
    ASSERT_EQ(first.result.exitCode, kDemoExit) << first.log;
    const auto made = exportContents(out);
    ASSERT_GT(made.count("mods/vardun_skarl/server/text/keys.luau"), 0u);

    demo.root.write("sentinel/file.txt", "sentinel");
    demo.root.makeFolder("sentinel/folder");
    const std::vector<std::string> names = temporaryNames(made);
    for (size_t i = 0; i < names.size(); ++i) {
        // Every third one leads to a folder, every third one nowhere.
        const fs::path target = i % 3 == 0 ? root / "sentinel/file.txt" : i % 3 == 1 ? root / "sentinel/folder" : root / "sentinel/none";
        if (!makeFileLink(target, out / names[i])) GTEST_SKIP() << "no links here";
    }
    const auto sentinels = vd::test::manifest(root / "sentinel");
    const LoggedRun again = runLogged(demo.words(out), demo.program);
    EXPECT_EQ(again.result.exitCode, kDemoExit) << again.log;
    EXPECT_EQ(vd::test::manifest(root / "sentinel"), sentinels);
    EXPECT_FALSE(fs::exists(root / "sentinel/none"));
    EXPECT_EQ(exportContents(out), made); // no link left, nothing missing

    // The developer modes' lists.
    const fs::path known = root / "lists/known.tsv", sources = root / "lists/sources.tsv";
    ASSERT_TRUE(makeFileLink(root / "sentinel/file.txt", root / "lists/known.tsv.vdtmp"));
    ASSERT_TRUE(makeFileLink(root / "sentinel/file.txt", root / "lists/sources.tsv.vdtmp"));
    std::vector<std::string> writeKnown = demo.common(), writeSources = demo.common();
    writeKnown.insert(writeKnown.end(), {"--write-known", utf8(known), utf8(demo.pack / "release/maps")});
    writeSources.insert(writeSources.end(), {"--write-sources", utf8(sources), utf8(demo.pack / "release/maps")});
    for (const auto& words : {writeKnown, writeSources}) {
        const LoggedRun run = runLogged(words, demo.program);
        EXPECT_EQ(run.result.exitCode, 0u) << run.log;
    }
    EXPECT_EQ(vd::test::manifest(root / "sentinel"), sentinels);
    EXPECT_EQ(vd::test::manifest(root / "lists").size(), 2u); // the two lists, no link left
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(known)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sources)));
}

// A link planted at the name of each folder a run makes, right after the folder's parent is
// made, leads to a sentinel folder outside the export: the run never writes through it (it
// fails, naming the link), and the next run into the export makes the whole export again. A
// file planted there instead (where links can't be made too) is refused the same way and left
// as it is.
TEST(ExportSafety, FoldersTheRunMakesNeverFollowALinkPlantedAtTheirName) {
    DemoPack demo;
    const fs::path out = demo.root.path() / "out";
    const auto made = runWholeExport(demo, out);
    std::vector<fs::path> folders;
    for (const auto& [relative, text] : made) {
        if (text == "folder") folders.push_back(nox::utf8ToPath(relative));
    }
    ASSERT_GE(folders.size(), 10u);
    const fs::path sentinel = demo.root.makeFolder("sentinel");
    demo.root.write("sentinel/keys.luau", "sentinel");
    const auto sentinels = vd::test::manifest(sentinel);
    bool linksMade = true;
    for (const bool link : {true, false}) {
        for (const fs::path& folder : folders) {
            SCOPED_TRACE(std::string(link ? "a link at " : "a file at ") + folder.generic_string());
            fs::remove_all(out);
            const fs::path name = out / folder;
            bool planted = false;
            nox::setFolderMadeHook([&](const fs::path& reached) {
                if (planted || reached != name.parent_path()) return;
                if (link) {
                    planted = vd::test::makeFolderLink(sentinel, name);
                } else {
                    nox::writeFile(name, nox::asBytes("mine"));
                    planted = true;
                }
                if (!planted) throw std::runtime_error("nothing planted");
            });
            const LoggedRun run = runLogged(demo.words(out), demo.program);
            nox::setFolderMadeHook(nullptr);
            if (!planted) {
                linksMade = false;
                break;
            }
            EXPECT_EQ(vd::test::manifest(sentinel), sentinels);
            EXPECT_NE(run.result.exitCode, kDemoExit) << run.log;
            EXPECT_NE(run.log.find("a link or a file stands where a folder is made"), std::string::npos) << run.log;
            EXPECT_NE(run.log.find(utf8(name.lexically_normal())), std::string::npos) << run.log;
            if (link) {
                EXPECT_TRUE(runWholeExport(demo, out) == made);
                EXPECT_EQ(vd::test::manifest(sentinel), sentinels);
            } else {
                EXPECT_EQ(nox::readFile(name), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
            }
        }
    }
    if (!linksMade) std::cout << "links refused here: only files planted\n";
}

// Each map's folder swapped for a link to a folder outside right after the run checked it,
// while the map is serialised: the pair is never written through the link, the run ends with
// an error naming the folder, and the next run into the export makes the whole export.
TEST(ExportSafety, AMapFolderSwappedForALinkAfterItsCheckIsNeverWrittenThrough) {
    DemoPack demo;
    const fs::path out = demo.root.path() / "out";
    const auto made = runWholeExport(demo, out);
    std::vector<fs::path> mapFolders;
    for (const auto& [relative, text] : made) {
        const fs::path path = nox::utf8ToPath(relative);
        if (text == "folder" && path.parent_path() == "mods/vardun_skarl/maps") mapFolders.push_back(path);
    }
    ASSERT_GE(mapFolders.size(), 3u);
    const fs::path sentinel = demo.root.makeFolder("sentinel");
    demo.root.write("sentinel/keep.txt", "sentinel");
    const auto sentinels = vd::test::manifest(sentinel);
    for (const fs::path& folder : mapFolders) {
        SCOPED_TRACE(folder.generic_string());
        const fs::path name = out / folder;
        bool swapped = false, refused = false;
        nox::setFolderMadeHook([&](const fs::path& reached) {
            if (swapped || reached != name) return;
            swapped = true;
            fs::remove(name); // made just now, empty
            refused = !vd::test::makeFolderLink(sentinel, name);
        });
        const LoggedRun run = runLogged(demo.words(out), demo.program);
        nox::setFolderMadeHook(nullptr);
        if (refused) GTEST_SKIP() << "links refused here";
        ASSERT_TRUE(swapped);
        EXPECT_EQ(vd::test::manifest(sentinel), sentinels);
        EXPECT_EQ(run.result.exitCode, 1u) << run.log;
        EXPECT_NE(run.log.find("a link or a file stands where a folder is made"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find(utf8(name)), std::string::npos) << run.log;
        EXPECT_TRUE(runWholeExport(demo, out) == made);
        EXPECT_EQ(vd::test::manifest(sentinel), sentinels);
    }
}

#ifndef _WIN32
void copyTree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

// Forks a child that runs the words and ends with the run's exit code; before, it calls
// prepare (which may end it early). Returns the child's pid.
template <typename Prepare>
pid_t startRun(const std::vector<std::string>& words, const fs::path& program, Prepare prepare) {
    const pid_t pid = fork();
    if (pid == 0) {
        prepare();
        const LoggedRun run = runLogged(words, program);
        _exit(static_cast<int>(run.result.exitCode));
    }
    return pid;
}

int exitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A run killed at each write step (before a temporary is written, with half of a file written,
// before a backup, before a rename) and at moments spread over a run: every file of the export
// is its old or its new whole file, and the next run makes the whole new export.
TEST(ExportSafety, AKillAtAnyWriteLeavesEachFileOldOrNew) {
    DemoPack demo;
    const fs::path root = demo.root.path(), work = root / "out", old = root / "old";
    // The old export: one map only, so most of its files differ from the new one's.
    const LoggedRun earlier = runLogged(demo.words(work, demo.pack / "release/maps/Skarl02.map"), demo.program);
    ASSERT_LE(earlier.result.exitCode, 3u) << earlier.log;
    const auto oldContents = exportContents(work);
    copyTree(work, old);

    size_t steps = 0;
    nox::setFileSetFaultHook([&](nox::FileSetStep, size_t) { ++steps; });
    const LoggedRun whole = runLogged(demo.words(work), demo.program);
    nox::setFileSetFaultHook(nullptr);
    ASSERT_EQ(whole.result.exitCode, kDemoExit) << whole.log;
    const auto newContents = exportContents(work);
    ASSERT_GT(steps, 20u);

    // Every file at a name the run uses for its own is the old export's or the new one's, and
    // the next run makes the new export whole.
    const auto checkLeftExport = [&] {
        for (const auto& [relative, text] : exportContents(work)) {
            const auto before = oldContents.find(relative);
            const auto after = newContents.find(relative);
            const bool isOld = before != oldContents.end() && before->second == text;
            const bool isNew = after != newContents.end() && after->second == text;
            const std::string extension = fs::path(relative).extension().string();
            const bool sideFile = extension == ".vdtmp" || extension == ".tmp" || extension == ".bak";
            EXPECT_TRUE(isOld || isNew || sideFile) << relative;
        }
        EXPECT_TRUE(runWholeExport(demo, work) == newContents);
    };
    constexpr int kKilled = 99;
    for (size_t kill = 1; kill <= steps; ++kill) {
        SCOPED_TRACE("killed at write step " + std::to_string(kill));
        copyTree(old, work);
        const pid_t child = startRun(demo.words(work), demo.program, [kill] {
            nox::setFileSetFaultHook([step = size_t{0}, kill](nox::FileSetStep, size_t) mutable {
                if (++step == kill) _exit(kKilled);
            });
        });
        ASSERT_EQ(exitCodeOf(child), kKilled);
        checkLeftExport();
    }
    // Killed from outside at moments spread over a run: also in the middle of a write.
    const auto started = std::chrono::steady_clock::now();
    const pid_t timed = startRun(demo.words(work), demo.program, [] {});
    ASSERT_EQ(exitCodeOf(timed), static_cast<int>(kDemoExit));
    const auto runTime = std::chrono::steady_clock::now() - started;
    constexpr int kMoments = 12;
    for (int moment = 1; moment < kMoments; ++moment) {
        SCOPED_TRACE("killed after " + std::to_string(moment) + "/" + std::to_string(kMoments) + " of a run");
        copyTree(old, work);
        const pid_t child = startRun(demo.words(work), demo.program, [] {});
        std::this_thread::sleep_for(runTime * moment / kMoments);
        kill(child, SIGKILL);
        const int code = exitCodeOf(child);
        EXPECT_TRUE(code == -1 || code == static_cast<int>(kDemoExit)) << code;
        checkLeftExport();
    }
}

// A run into a new folder killed at each step of writing its marker (before its temporary, with
// half of it written, before the rename) leaves the lock and the temporary: the next run takes
// the folder as an empty one and makes the whole export.
TEST(ExportSafety, AKillWhileTheMarkerIsWrittenLeavesAFolderTheNextRunTakes) {
    DemoPack demo;
    const fs::path out = demo.root.path() / "out";
    const auto expected = runWholeExport(demo, out);
    const std::string temporary = std::string(vd::kExportMarkerName) + ".vdtmp";
    constexpr int kKilled = 99;
    const nox::FileSetStep steps[] = {nox::FileSetStep::writeTemporary, nox::FileSetStep::partWritten,
                                      nox::FileSetStep::rename};
    for (const nox::FileSetStep step : steps) {
        SCOPED_TRACE("killed at step " + std::to_string(int(step)) + " of the marker");
        fs::remove_all(out);
        const pid_t child = startRun(demo.words(out), demo.program, [step] {
            nox::setFileSetFaultHook([step](nox::FileSetStep at, size_t) {
                if (at == step) _exit(kKilled);
            });
        });
        ASSERT_EQ(exitCodeOf(child), kKilled);
        std::set<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(out)) left.insert(utf8(entry.path().filename()));
        std::set<std::string> leftover = {vd::kExportLockName};
        if (step != nox::FileSetStep::writeTemporary) leftover.insert(temporary);
        EXPECT_EQ(left, leftover);
        EXPECT_TRUE(runWholeExport(demo, out) == expected);
    }
}

// Two runs into one export: while one holds it, the other is refused (exit 2) and the export
// is what the first alone makes; started at the same instant, neither fails and the export is
// still one run's.
TEST(ExportSafety, TwoRunsNeverShareAnExport) {
    DemoPack demo;
    const fs::path out = demo.root.path() / "out";
    const LoggedRun alone = runLogged(demo.words(out), demo.program);
    ASSERT_EQ(alone.result.exitCode, kDemoExit) << alone.log;
    const auto expected = exportContents(out);

    // The first run stops at its first write until the second has ended.
    for (const bool exportExists : {true, false}) {
        SCOPED_TRACE(exportExists ? "into an earlier export" : "into a new folder");
        if (!exportExists) fs::remove_all(out);
        int writing[2], goOn[2];
        ASSERT_EQ(pipe(writing), 0);
        ASSERT_EQ(pipe(goOn), 0);
        const pid_t first = startRun(demo.words(out), demo.program, [&] {
            nox::setFileSetFaultHook([&](nox::FileSetStep, size_t) {
                static bool told = false;
                if (told) return;
                told = true;
                char c = 1;
                if (write(writing[1], &c, 1) != 1 || read(goOn[0], &c, 1) != 1) _exit(98);
            });
        });
        char c = 0;
        ASSERT_EQ(read(writing[0], &c, 1), 1);
        const LoggedRun second = runLogged(demo.words(out), demo.program);
        EXPECT_EQ(second.result.exitCode, 2u) << second.log;
        EXPECT_NE(second.result.fatalEnglish.find("is in use by another run"), std::string::npos) << second.log;
        ASSERT_EQ(write(goOn[1], &c, 1), 1);
        EXPECT_EQ(exitCodeOf(first), static_cast<int>(kDemoExit));
        EXPECT_TRUE(exportContents(out) == expected);
        for (int fd : {writing[0], writing[1], goOn[0], goOn[1]}) close(fd);
    }

    // Started together: each run either has the export alone or is refused.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 2 == 1) fs::remove_all(out);
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> runs;
        for (int i = 0; i < 2; ++i) {
            runs.push_back(startRun(demo.words(out), demo.program, [&] {
                char c = 0;
                if (read(start[0], &c, 1) != 1) _exit(98);
            }));
        }
        const char go[2] = {1, 1};
        ASSERT_EQ(write(start[1], go, 2), 2);
        for (pid_t run : runs) {
            const int code = exitCodeOf(run);
            EXPECT_TRUE(code == static_cast<int>(kDemoExit) || code == 2) << code;
        }
        EXPECT_TRUE(exportContents(out) == expected);
        close(start[0]);
        close(start[1]);
    }
}

// Three runs without --out started in one second: three export folders.
TEST(ExportSafety, DefaultExportsStartedTogetherGetTheirOwnFolders) {
    DemoPack demo;
    std::vector<std::string> words = demo.common();
    words.push_back(utf8(demo.pack / "release/maps"));
    for (int round = 0; round < 2; ++round) {
        const fs::path program = demo.root.makeFolder("program" + std::to_string(round));
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> runs;
        for (int i = 0; i < 3; ++i) {
            runs.push_back(startRun(words, program, [&] {
                char c = 0;
                if (read(start[0], &c, 1) != 1) _exit(98);
            }));
        }
        const char go[3] = {1, 1, 1};
        ASSERT_EQ(write(start[1], go, 3), 3);
        for (pid_t run : runs) EXPECT_EQ(exitCodeOf(run), static_cast<int>(kDemoExit));
        close(start[0]);
        close(start[1]);
        size_t exports = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(program)) {
            ++exports;
            EXPECT_TRUE(vd::holdsExportMarker(entry.path())) << entry.path();
            EXPECT_TRUE(fs::is_regular_file(entry.path() / "REPORT.html")) << entry.path();
        }
        EXPECT_EQ(exports, 3u);
    }
}

// The converter program the race tests run as a process of its own: VD_RACE_CONVERTER when set
// (to run the same tests against another build), else this build's.
fs::path converterProgram() {
    const char* chosen = std::getenv("VD_RACE_CONVERTER");
    return chosen != nullptr && *chosen != '\0' ? fs::path(chosen) : fs::path(VD_CONVERTER_PROGRAM);
}

// Starts the converter program on the words, its input empty, its output (both streams) into
// log. Returns its pid.
pid_t startConverter(const std::vector<std::string>& words, const fs::path& log) {
    std::string program = converterProgram().string();
    std::vector<std::string> arguments = words;
    std::vector<char*> argv = {program.data()};
    for (std::string& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

// The lines of a run's log that report errors: an error that ended the run, and the summary's
// list of the run's errors.
std::vector<std::string> errorLines(const std::string& log) {
    std::vector<std::string> lines;
    bool inList = false;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("ERROR / ") || line.starts_with("ERROR: ")) lines.push_back(line);
        if (line.starts_with("ERRORS (")) {
            inList = true;
        } else if (inList && line.starts_with("  - ")) {
            lines.push_back(line);
        } else {
            inList = false;
        }
    }
    return lines;
}

// The text names the folder, or something below it.
bool namesFolder(const std::string& text, const fs::path& folder) {
    const std::string name = utf8(folder);
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const size_t after = at + name.size();
        if (after < text.size() && (text[after] == ']' || text[after] == '/')) return true;
    }
    return false;
}

// The error names one of the folders below out (relative to it) that were swapped, or a folder
// holding one (which could not be removed once a swapped folder was put back in it).
bool namesASwappedFolder(const std::string& error, const fs::path& out, const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
            if (namesFolder(error, out / at)) return true;
        }
    }
    return false;
}

// Empty files f00000, f00001, ... and zz_thesis.docx: what someone who can write into an earlier
// export may have put into one of its folders.
void fillFolder(const fs::path& folder, int files) {
    for (int i = 0; i < files; ++i) {
        const std::string name = utf8(folder / nox::format("f%05d", i));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    nox::writeFile(folder / "zz_thesis.docx", nox::asBytes("the export's own"));
}

// The names whose entries differ between two manifests: "removed x", "added x", "changed x".
std::string manifestChanges(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after) {
    std::string changes;
    for (const auto& [name, entry] : before) {
        const auto now = after.find(name);
        if (now == after.end()) changes += "removed " + name + "\n";
        else if (now->second != entry) changes += "changed " + name + "\n";
    }
    for (const auto& [name, entry] : after) {
        if (!before.contains(name)) changes += "added " + name + "\n";
    }
    return changes;
}

// What one swapping process did while runs went.
struct Swapping {
    size_t runs = 0, swaps = 0, ended = 0, named = 0;
    std::string firstError; // for the summary
};

// Swaps the folders below out, one after another in a tight loop, for links to outside (each
// moved into a folder of its own in aside and put back when its turn comes again), until the
// converter ends; then puts back what is still away. Returns the converter's exit code.
int swapWhileRunning(pid_t converter, const fs::path& out, const std::vector<fs::path>& folders,
                     const fs::path& outside, const fs::path& aside, Swapping& swapping) {
    fs::create_directories(aside);
    // Where each folder is while it is away; a folder that could not be put back stays in aside
    // (the run may still write into it) until the run has ended.
    std::vector<fs::path> away(folders.size());
    const auto putBack = [&](size_t i) {
        const fs::path name = out / folders[i];
        // unlink only takes a link (or a file): a folder the run made at the name meanwhile stays,
        // and then so does the moved folder, outside the export.
        ::unlink(name.c_str());
        ::rename(away[i].c_str(), name.c_str());
        away[i].clear();
    };
    int status = 0;
    for (size_t turn = 0;; ++turn) {
        if (waitpid(converter, &status, WNOHANG) == converter) break;
        const size_t i = turn % folders.size();
        if (!away[i].empty()) {
            putBack(i);
            continue;
        }
        const fs::path name = out / folders[i], moved = aside / std::to_string(turn);
        if (::rename(name.c_str(), moved.c_str()) != 0) continue; // not there (yet, or any more)
        ::symlink(outside.c_str(), name.c_str());
        away[i] = moved;
        ++swapping.swaps;
    }
    for (size_t i = 0; i < folders.size(); ++i) {
        if (!away[i].empty()) putBack(i);
    }
    fs::remove_all(aside);
    ++swapping.runs;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runQuietly(const std::vector<std::string>& words, const fs::path& log) {
    const pid_t converter = startConverter(words, log);
    int status = 0;
    if (waitpid(converter, &status, 0) != converter || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string readLog(const fs::path& log) {
    const std::vector<uint8_t> bytes = nox::readFile(log);
    return std::string(bytes.begin(), bytes.end());
}

// A pack of demo maps and its whole export made once, the folders another process swaps, and a
// folder outside holding files of every name those folders hold (and of the filler's).
struct RaceSetup {
    explicit RaceSetup(int extraMaps) : demo(extraMaps) {
        const int code = runQuietly(demo.words(out), log);
        made = exportContents(out);
        ready = code == int(kDemoExit);
        for (const auto& [relative, text] : made) {
            const fs::path path = nox::utf8ToPath(relative);
            if (text == "folder" && path.parent_path() == "mods/vardun_skarl/maps") folders.push_back(path);
        }
        for (const char* folder : {"report", "mods/vardun_skarl/server/text", "mods/vardun_skarl"}) folders.push_back(folder);
        fs::create_directories(outside);
        outsideNames = {"zz_thesis.docx", "f00000", "f19999", "notes.txt"};
        for (const auto& [relative, text] : made) {
            if (text != "folder") outsideNames.insert(utf8(nox::utf8ToPath(relative).filename()));
        }
        writeOutside();
        outsideBefore = vd::test::manifest(outside);
    }

    // The folder outside as it was made (after a run that changed it, so that each run's verdict
    // is its own).
    void writeOutside() const {
        fs::remove_all(outside);
        fs::create_directories(outside);
        for (const std::string& name : outsideNames) nox::writeFile(outside / name, nox::asBytes("outside " + name));
    }


    // The run's verdict: the folder outside untouched; the run done (0 or 3), or failed with
    // errors that each name a swapped folder; then a quiet run makes the whole export again.
    void check(int code, const fs::path& runLog, Swapping& swapping) {
        const std::string text = readLog(runLog);
        const std::string changes = manifestChanges(outsideBefore, vd::test::manifest(outside));
        EXPECT_EQ(changes, "") << text;
        if (!changes.empty()) writeOutside();
        if (code == 0 || code == int(kDemoExit)) {
            ++swapping.ended;
        } else {
            EXPECT_EQ(code, 1) << text;
            const std::vector<std::string> errors = errorLines(text);
            EXPECT_FALSE(errors.empty()) << text;
            // Where every map failed so, the run also says that the mod holds none of them: that
            // line follows from the others, which must name the folders.
            size_t naming = 0;
            for (const std::string& error : errors) {
                if (error.starts_with("  - no map is in the mod: of the ")) continue;
                EXPECT_TRUE(namesASwappedFolder(error, out, folders)) << error;
                ++naming;
            }
            EXPECT_GT(naming, 0u) << text;
            if (swapping.firstError.empty() && !errors.empty()) swapping.firstError = errors.front();
            ++swapping.named;
        }
        const int quiet = runQuietly(demo.words(out), log);
        EXPECT_EQ(quiet, int(kDemoExit)) << readLog(log);
        EXPECT_TRUE(exportContents(out) == made);
        EXPECT_EQ(manifestChanges(outsideBefore, vd::test::manifest(outside)), "");
    }

    DemoPack demo;
    const fs::path out = demo.root.path() / "out", outside = demo.root.path() / "outside",
                   aside = demo.root.path() / "aside", log = demo.root.path() / "run.log";
    std::map<std::string, std::string> made;
    bool ready = false; // the first run made the export
    std::vector<fs::path> folders; // relative to out
    std::set<std::string> outsideNames;
    std::map<std::string, std::string> outsideBefore;
};

// Rounds of the race tests: VD_RACE_ROUNDS times the few that CI runs.
int raceScale() {
    const char* rounds = std::getenv("VD_RACE_ROUNDS");
    const auto scale = rounds != nullptr ? nox::parseNumber<int>(rounds) : std::nullopt;
    return scale && *scale > 0 ? *scale : 1;
}

// Another process swaps each map folder, report, server/text and the mod's folder for a link to
// a folder outside and back, in a tight loop, while runs go: fresh ones, and ones into an
// earlier export holding 20,000 filler files, on 3 and 30 maps. The folder outside never
// changes, each run ends 0/3 or with errors that name the swapped folders, and the next quiet
// run makes the whole export. The rounds take turns at swapping all those folders, only the map
// folders (so that runs get to the pairs and past them), and only report and server/text.
TEST(ExportSafety, FoldersSwappedForLinksByAnotherProcessNeverLeadARunOutside) {
    for (const auto& [extraMaps, rounds] : {std::pair{3, 3 * raceScale()}, std::pair{30, raceScale()}}) {
        RaceSetup race(extraMaps);
        ASSERT_TRUE(race.ready) << readLog(race.log);
        std::vector<fs::path> maps;
        for (const fs::path& folder : race.folders) {
            if (folder.parent_path() == "mods/vardun_skarl/maps") maps.push_back(folder);
        }
        const std::vector<fs::path> reportAndTexts = {"report", "mods/vardun_skarl/server/text"};
        const std::vector<fs::path>* const sets[] = {&race.folders, &maps, &reportAndTexts};
        Swapping swapping;
        for (const bool earlier : {false, true}) {
            for (int round = 0; round < rounds; ++round) {
                const size_t set = (size_t(round) + (earlier ? 1 : 0)) % 3;
                SCOPED_TRACE(nox::format("%d maps, %s, round %d, swap set %zu", extraMaps,
                                         earlier ? "earlier export" : "fresh", round, set));
                if (earlier) {
                    fillFolder(race.out / "mods/vardun_skarl/maps/vbulk001", 20000);
                } else {
                    fs::remove_all(race.out);
                }
                const pid_t converter = startConverter(race.demo.words(race.out), race.log);
                const int code = swapWhileRunning(converter, race.out, *sets[set], race.outside, race.aside, swapping);
                race.check(code, race.log, swapping);
            }
        }
        std::cout << extraMaps << " maps: " << swapping.runs << " runs under " << swapping.swaps << " swaps: "
                  << swapping.ended << " done, " << swapping.named << " failed naming a swapped folder (the first: "
                  << swapping.firstError << ")\n";
        EXPECT_GT(swapping.swaps, swapping.runs); // the folders were swapped while the runs went
    }
}

// An earlier export's map folder holding 20,000 files and zz_thesis.docx, swapped for a link to
// a folder of the user's right after the next run's clearing removed the first of them: the
// clearing goes on in the moved folder, the user's folder keeps every file, and the run ends
// naming the swapped folder (or done, had it cleared the folder before the swap).
TEST(ExportSafety, AMapFolderSwappedWhileItIsClearedTakesOnlyTheExportsOwnFilesAlong) {
    RaceSetup race(3);
    ASSERT_TRUE(race.ready) << readLog(race.log);
    const fs::path folder = race.out / "mods/vardun_skarl/maps/vbulk001", moved = race.aside / "vbulk001";
    Swapping swapping;
    for (int round = 0; round < 2 * raceScale(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fillFolder(folder, 20000);
        fs::create_directories(race.aside);
        const std::string first = utf8(folder / "f00000");
        const pid_t converter = startConverter(race.demo.words(race.out), race.log);
        int status = 0;
        bool ended = false;
        while (::access(first.c_str(), F_OK) == 0) {
            if (waitpid(converter, &status, WNOHANG) == converter) {
                ended = true;
                break;
            }
        }
        if (!ended && ::rename(folder.c_str(), moved.c_str()) == 0) {
            ::symlink(race.outside.c_str(), folder.c_str());
            ++swapping.swaps;
        }
        if (!ended) waitpid(converter, &status, 0);
        ++swapping.runs;
        race.check(WIFEXITED(status) ? WEXITSTATUS(status) : -1, race.log, swapping);
        fs::remove_all(race.aside);
    }
    std::cout << swapping.runs << " runs, " << swapping.swaps << " swapped while cleared: " << swapping.ended
              << " done, " << swapping.named << " failed naming a swapped folder (the first: " << swapping.firstError
              << ")\n";
}

// The export's folders (each map's, report, server/text, then the mod's) swapped for links to a
// folder outside by the run's own fault hook, right before each step the files layer takes in a
// run into an earlier export: each step of the clearing, of the marker, of the template's copy,
// of each map's pair and of every other file's write (the undo of a pair is swapped before each
// of its steps in Files.ReplaceFilesActsInItsFolderWhereverItIsMoved). The folder outside never
// changes, the run ends 0/3 or with errors naming a swapped folder, and a run without swaps
// (after every fourth step, and after the last) makes the whole export again.
TEST(ExportSafety, FoldersSwappedBeforeAnyStepOfARunNeverLeadItOutside) {
    DemoPack demo;
    const fs::path root = demo.root.path(), out = root / "out", saved = root / "saved", outside = root / "outside",
                   aside = root / "aside";
    const auto made = runWholeExport(demo, out);
    copyTree(out, saved);
    std::vector<fs::path> folders; // the deepest first, so that none is reached through another's link
    for (const auto& [relative, text] : made) {
        const fs::path path = nox::utf8ToPath(relative);
        if (text == "folder" && path.parent_path() == "mods/vardun_skarl/maps") folders.push_back(path);
    }
    for (const char* folder : {"mods/vardun_skarl/server/text", "report", "mods/vardun_skarl"}) folders.push_back(folder);
    fs::create_directories(outside);
    for (const auto& [relative, text] : made) {
        if (text != "folder") nox::writeFile(outside / nox::utf8ToPath(relative).filename(), nox::asBytes("outside"));
    }
    const auto outsideBefore = vd::test::manifest(outside);

    size_t steps = 0;
    nox::setFileSetFaultHook([&](nox::FileSetStep, size_t) { ++steps; });
    const LoggedRun counted = runLogged(demo.words(out), demo.program);
    nox::setFileSetFaultHook(nullptr);
    ASSERT_EQ(counted.result.exitCode, kDemoExit) << counted.log;
    size_t linksRefused = 0, failed = 0;
    for (size_t k = 0; k < steps; ++k) {
        SCOPED_TRACE("swapped before step " + std::to_string(k));
        copyTree(saved, out);
        fs::create_directories(aside);
        size_t at = 0;
        nox::setFileSetFaultHook([&](nox::FileSetStep, size_t) {
            if (at++ != k) return;
            for (size_t i = 0; i < folders.size(); ++i) {
                const fs::path name = out / folders[i];
                if (!fs::is_directory(fs::symlink_status(name))) continue;
                fs::rename(name, aside / std::to_string(i));
                if (!vd::test::makeFolderLink(outside, name)) ++linksRefused;
            }
        });
        const LoggedRun run = runLogged(demo.words(out), demo.program);
        nox::setFileSetFaultHook(nullptr);
        if (linksRefused > 0) GTEST_SKIP() << "links refused here";
        EXPECT_EQ(vd::test::manifest(outside), outsideBefore);
        if (run.result.exitCode != kDemoExit) {
            ++failed;
            EXPECT_EQ(run.result.exitCode, 1u) << run.log;
            EXPECT_FALSE(run.result.errors.empty()) << run.log;
            for (const std::string& error : run.result.errors) {
                EXPECT_TRUE(namesASwappedFolder(error, out, folders)) << error;
            }
        }
        if (k % 4 == 3 || k + 1 == steps) {
            EXPECT_TRUE(runWholeExport(demo, out) == made);
        }
        fs::remove_all(aside);
    }
    std::cout << steps << " steps, a swap before each: " << failed << " runs failed naming a swapped folder\n";
    EXPECT_GT(failed, steps / 2);
}
#endif

} // namespace
