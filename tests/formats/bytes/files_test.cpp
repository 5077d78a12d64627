#include "formats/bytes/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed with the test.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / nox::format("vd-files-%08x%08x", rd(), rd());
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void put(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::string contents(const fs::path& p) {
    const auto bytes = nox::readFile(p);
    return std::string(bytes.begin(), bytes.end());
}

// Clears the files layer's test seams when a test leaves, also through a failed assertion.
struct SeamsCleared {
    ~SeamsCleared() {
        nox::setFileSetFaultHook(nullptr);
        nox::setFolderMadeHook(nullptr);
    }
};

// Windows renames, links and removes a name relative to the folder's handle wherever the folder
// has gone; Wine does it by the path the folder had when it was opened (only its opens and
// creates go by the handle).
bool changesFollowAMovedFolder() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
#else
    return true;
#endif
}

TEST(Files, ReadWholeFiles) {
    TempDir dir;
    put(dir.path() / "empty", "");
    EXPECT_TRUE(nox::readFile(dir.path() / "empty").empty());

    // One buffer of the file's size, filled once: its capacity is the size, whatever the size.
    for (size_t size : {size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(200000), size_t(10) << 20}) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        nox::writeFile(dir.path() / "data", bytes);
        const std::vector<uint8_t> read = nox::readFile(dir.path() / "data");
        EXPECT_EQ(read, bytes) << size;
        EXPECT_EQ(read.capacity(), size);
    }
    EXPECT_EQ(nox::readFile(dir.path() / "empty").capacity(), 0u);
#ifdef __linux__
    // A file whose size says 0 but that has bytes (as one that grew after its size was taken)
    // is still read whole.
    const std::vector<uint8_t> status = nox::readFile("/proc/self/status");
    EXPECT_NE(std::string(status.begin(), status.end()).find("Name:"), std::string::npos);
#endif
}

TEST(Files, MissingFilesAndFolders) {
    TempDir dir;
    const fs::path missing = dir.path() / "missing.bin";
    try {
        nox::readFile(missing);
        FAIL() << "read a missing file";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::error_code(ENOENT, std::generic_category()));
        // The system adds its own description after the stated text.
        EXPECT_EQ(std::string(e.what()).rfind("cannot open " + nox::pathToUtf8(missing), 0), 0u) << e.what();
    }
    const fs::path inMissingFolder = dir.path() / "no folder" / "x.bin";
    try {
        nox::writeFile(inMissingFolder, std::vector<uint8_t>{1});
        FAIL() << "wrote into a missing folder";
    } catch (const std::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cannot create " + nox::pathToUtf8(inMissingFolder), 0), 0u) << e.what();
    }
}

TEST(Files, ReplaceFile) {
    TempDir dir;
    const fs::path target = dir.path() / "x.map";
    put(target, "old");
    nox::replaceFile(target, nox::asBytes("new contents"), ".tmp");
    EXPECT_EQ(contents(target), "new contents");
    EXPECT_FALSE(fs::exists(dir.path() / "x.map.tmp"));

    // A folder in the target's place can't be replaced: it stays, and the temporary goes.
    const fs::path folder = dir.path() / "taken";
    fs::create_directories(folder / "inside");
    try {
        nox::replaceFile(folder, nox::asBytes("data"), ".tmp");
        FAIL() << "replaced a folder";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot replace the file"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), dir.path() / "taken.tmp");
        EXPECT_EQ(e.path2(), folder);
    }
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_FALSE(fs::exists(dir.path() / "taken.tmp"));

    // A temporary that can't be written leaves the target alone.
    EXPECT_THROW(nox::replaceFile(dir.path() / "missing" / "y.map", nox::asBytes("z"), ".tmp"),
                 std::system_error);
}

// Every failure point of a set replacement: afterwards each target is whole, and unless only
// the restore itself failed, the set is its old files again, with no side file left.
TEST(Files, ReplaceFilesLeavesEachTargetOldOrNewAtEveryFailure) {
    using Step = nox::FileSetStep;
    struct Case {
        Step step;
        size_t index;
        bool oldFilesExist;
    };
    const Case cases[] = {{Step::writeTemporary, 0, true}, {Step::writeTemporary, 1, true}, {Step::keepBackup, 0, true},
                          {Step::keepBackup, 1, true},     {Step::rename, 0, true},         {Step::rename, 1, true},
                          {Step::writeTemporary, 1, false}, {Step::rename, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(nox::format("step %d, index %zu, old files %d", int(c.step), c.index, int(c.oldFilesExist)));
        TempDir dir;
        const fs::path a = dir.path() / "m.map", b = dir.path() / "m.nxz";
        if (c.oldFilesExist) {
            put(a, "old a");
            put(b, "old b");
        }
        nox::setFileSetFaultHook([&](Step step, size_t index) {
            if (step == c.step && index == c.index) throw std::system_error(EIO, std::generic_category(), "injected");
        });
        const nox::FileReplacement set[] = {{"m.map", nox::asBytes("new a")}, {"m.nxz", nox::asBytes("new b")}};
        EXPECT_THROW(nox::Folder::open(dir.path()).replaceFiles(set), std::system_error);
        nox::setFileSetFaultHook(nullptr);
        if (c.oldFilesExist) {
            EXPECT_EQ(contents(a), "old a");
            EXPECT_EQ(contents(b), "old b");
        } else {
            EXPECT_FALSE(fs::exists(a));
            EXPECT_FALSE(fs::exists(b));
        }
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, c.oldFilesExist ? 2u : 0u);
    }

    // The restore fails too: the renamed target keeps its new bytes, whole, and its backup.
    TempDir dir;
    const fs::path a = dir.path() / "m.map", b = dir.path() / "m.nxz";
    put(a, "old a");
    put(b, "old b");
    nox::setFileSetFaultHook([](Step step, size_t index) {
        if ((step == Step::rename && index == 1) || step == Step::restore) {
            throw std::system_error(EIO, std::generic_category(), "injected");
        }
    });
    const nox::FileReplacement set[] = {{"m.map", nox::asBytes("new a")}, {"m.nxz", nox::asBytes("new b")}};
    const nox::Folder folder = nox::Folder::open(dir.path());
    EXPECT_THROW(folder.replaceFiles(set), std::system_error);
    nox::setFileSetFaultHook(nullptr);
    EXPECT_EQ(contents(a), "new a");
    EXPECT_EQ(contents(b), "old b");
    EXPECT_EQ(contents(dir.path() / "m.map.bak"), "old a");

    // The next write of the set clears what the failed or killed run left.
    put(dir.path() / "m.nxz.tmp", "half");
    folder.replaceFiles(set);
    EXPECT_EQ(contents(a), "new a");
    EXPECT_EQ(contents(b), "new b");
    EXPECT_FALSE(fs::exists(dir.path() / "m.map.bak"));
    EXPECT_FALSE(fs::exists(dir.path() / "m.nxz.tmp"));
}

TEST(Files, ReplaceFilesWritesNewAndReplacesOld) {
    TempDir dir;
    const fs::path a = dir.path() / "a.bin", b = dir.path() / "b.bin";
    put(b, "old b");
    const nox::FileReplacement set[] = {{"a.bin", nox::asBytes("A")}, {"b.bin", nox::asBytes("")}};
    nox::Folder::open(dir.path()).replaceFiles(set);
    EXPECT_EQ(contents(a), "A");
    EXPECT_EQ(contents(b), "");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST(Files, RemoveIfRegularFile) {
    TempDir dir;
    put(dir.path() / "f", "x");
    fs::create_directories(dir.path() / "d");
    nox::removeIfRegularFile(dir.path() / "f");
    nox::removeIfRegularFile(dir.path() / "d");
    nox::removeIfRegularFile(dir.path() / "nothing");
    EXPECT_FALSE(fs::exists(dir.path() / "f"));
    EXPECT_TRUE(fs::exists(dir.path() / "d"));
}

TEST(Files, Utf8Paths) {
    TempDir dir;
    const fs::path name = nox::utf8ToPath("맵 \xC3\xA9t\xC3\xA9.map");
    put(dir.path() / name, "x");
    EXPECT_EQ(contents(dir.path() / name), "x");
    EXPECT_EQ(nox::pathToUtf8(name), "맵 \xC3\xA9t\xC3\xA9.map");
}

TEST(Files, ResolvePathNoCase) {
    TempDir dir;
    const fs::path base = dir.path();
    fs::create_directories(base / "data");
    put(base / "data" / "thing.bin", "t");
    // Whether this file system tells letter case apart decides which spelling comes back.
    const bool foldsCase = fs::exists(base / "DATA" / "THING.BIN");

    const fs::path found = nox::resolvePathNoCase(base, "Data/THING.bin");
    EXPECT_EQ(contents(found), "t");
    if (!foldsCase) {
        EXPECT_EQ(found, base / "data" / "thing.bin");
    } else {
        EXPECT_EQ(found, base / "Data" / "THING.bin");
    }

    fs::create_directories(base / "other");
    put(base / "other" / "Thing2.bin", "2");
    EXPECT_EQ(nox::resolvePathNoCase(base, "Other/THING.bin"),
              foldsCase ? base / "Other" / "THING.bin" : base / "other" / "THING.bin");
    EXPECT_EQ(nox::resolvePathNoCase(base, "nothing/here.bin"), base / "nothing" / "here.bin");

    if (!foldsCase) {
        // An element that exists as given keeps its spelling, though another spelling exists too.
        fs::create_directories(base / "Data");
        put(base / "Data" / "thing.bin", "T");
        EXPECT_EQ(nox::resolvePathNoCase(base, "Data/thing.bin"), base / "Data" / "thing.bin");
    }
}

} // namespace

namespace {

// What may stand at a temporary's or backup's name before a write: each is removed as itself
// or passed over, never written through.
enum class Planted { leftoverFile, linkToSentinel, linkToFolder, danglingLink, emptyFolder, fullFolder };

// Plants the thing at name; false when the system refuses links (as Wine may).
bool plant(Planted what, const fs::path& name, const fs::path& sentinel) {
    std::error_code ec;
    switch (what) {
    case Planted::leftoverFile: put(name, "left by a killed run"); return true;
    case Planted::linkToSentinel: fs::create_symlink(sentinel, name, ec); return !ec;
    case Planted::linkToFolder: fs::create_directory_symlink(sentinel.parent_path(), name, ec); return !ec;
    case Planted::danglingLink: fs::create_symlink(sentinel.parent_path() / "none", name, ec); return !ec;
    case Planted::emptyFolder: return fs::create_directory(name);
    case Planted::fullFolder: fs::create_directories(name / "inside"); return true;
    }
    return false;
}

} // namespace

// Every kind of thing planted at the temporaries' and backups' names of replaceFile and
// replaceFiles: the targets get their new bytes, the sentinel outside keeps its own, no link
// is left at a side name and a folder with contents stays as it was.
TEST(Files, WhatStandsAtASideNameIsNeverWrittenThrough) {
    const Planted kinds[] = {Planted::leftoverFile, Planted::linkToSentinel, Planted::linkToFolder,
                             Planted::danglingLink, Planted::emptyFolder,    Planted::fullFolder};
    for (const Planted kind : kinds) {
        SCOPED_TRACE("planted kind " + std::to_string(int(kind)));
        TempDir dir;
        fs::create_directories(dir.path() / "outside");
        const fs::path sentinel = dir.path() / "outside" / "sentinel.txt";
        put(sentinel, "sentinel");
        const fs::path one = dir.path() / "one.txt", a = dir.path() / "m.map", b = dir.path() / "m.nxz";
        put(one, "old one");
        put(a, "old a");
        const std::vector<fs::path> sideNames = {dir.path() / "one.txt.vdtmp", dir.path() / "m.map.tmp",
                                                 dir.path() / "m.map.bak", dir.path() / "m.nxz.tmp",
                                                 dir.path() / "m.nxz.bak"};
        bool planted = true;
        for (const fs::path& name : sideNames) planted = planted && plant(kind, name, sentinel);
        if (!planted) {
            std::cout << "links refused here: kind " << int(kind) << " not tried\n";
            continue;
        }
        nox::replaceFile(one, nox::asBytes("new one"), ".vdtmp");
        const nox::FileReplacement set[] = {{"m.map", nox::asBytes("new a")}, {"m.nxz", nox::asBytes("new b")}};
        nox::Folder::open(dir.path()).replaceFiles(set);
        EXPECT_EQ(contents(one), "new one");
        EXPECT_EQ(contents(a), "new a");
        EXPECT_EQ(contents(b), "new b");
        EXPECT_EQ(contents(sentinel), "sentinel");
        size_t outside = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path() / "outside")) ++outside;
        EXPECT_EQ(outside, 1u);
        for (const fs::path& name : sideNames) {
            const fs::file_status status = fs::symlink_status(name);
            if (kind == Planted::fullFolder) {
                EXPECT_TRUE(fs::is_directory(name / "inside")) << name;
            } else {
                EXPECT_FALSE(fs::exists(status)) << name;
            }
        }
    }
}

// Whatever stands at a folder's name below the open folder, before the call or planted right
// after its parent is opened, is never passed: only a real folder there is used, everything else
// throws naming it, and nothing appears outside.
TEST(Files, MakeFolderNeverPassesALink) {
    const SeamsCleared cleared;
    TempDir dir;
    const fs::path outside = dir.path() / "outside", sentinel = outside / "sentinel.txt";
    fs::create_directories(outside);
    put(sentinel, "sentinel");
    const fs::path base = dir.path() / "base", folder = base / "a" / "b" / "c";
    fs::create_directories(base);

    EXPECT_EQ(nox::Folder::open(base).makeFolder("a/b/c").path(), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    nox::Folder::open(base).makeFolder("a/b/c"); // all there: nothing to do
    EXPECT_EQ(nox::Folder::open(base).makeFolder("").path(), base);
    for (const fs::path& leading : {fs::path("..") / "x", fs::path("a/../../x"), dir.path() / "elsewhere"}) {
        EXPECT_THROW(nox::Folder::open(base).makeFolder(leading), std::invalid_argument) << leading;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
    EXPECT_FALSE(fs::exists(dir.path() / "x"));

    const Planted kinds[] = {Planted::leftoverFile, Planted::linkToSentinel, Planted::linkToFolder,
                             Planted::danglingLink};
    for (const bool duringTheCall : {false, true}) {
        for (const Planted kind : kinds) {
            for (const char* at : {"a", "a/b", "a/b/c"}) {
                SCOPED_TRACE(std::string(duringTheCall ? "planted during the call" : "planted before") + ", kind " +
                             std::to_string(int(kind)) + " at " + at);
                fs::remove_all(base);
                fs::create_directories(base);
                const fs::path name = base / at;
                bool planted = false;
                if (duringTheCall) {
                    nox::setFolderMadeHook([&](const fs::path& made) {
                        if (made == name.parent_path() && !fs::exists(fs::symlink_status(name))) {
                            planted = plant(kind, name, sentinel);
                        }
                    });
                } else {
                    fs::create_directories(name.parent_path());
                    planted = plant(kind, name, sentinel);
                }
                try {
                    nox::Folder::open(base).makeFolder("a/b/c");
                    if (planted) ADD_FAILURE() << "passed what stands at " << at;
                } catch (const fs::filesystem_error& e) {
                    EXPECT_TRUE(planted) << e.what();
                    EXPECT_EQ(e.path1(), name);
                    EXPECT_NE(std::string(e.what()).find("a link or a file stands where a folder is made"),
                              std::string::npos);
                }
                nox::setFolderMadeHook(nullptr);
                if (!planted) std::cout << "links refused here: kind " << int(kind) << " not tried\n";
                EXPECT_EQ(contents(sentinel), "sentinel");
                size_t entries = 0;
                for ([[maybe_unused]] const auto& e : fs::directory_iterator(outside)) ++entries;
                EXPECT_EQ(entries, 1u);
            }
        }
    }

    // The opened folder itself is taken as it is, a link included.
    const fs::path alias = dir.path() / "alias";
    std::error_code ec;
    fs::create_directory_symlink(outside, alias, ec);
    if (!ec) {
        nox::Folder::open(alias).makeFolder("new");
        EXPECT_TRUE(fs::is_directory(outside / "new"));
    }
}

namespace {

// Relative path -> the file's text, "folder" or "link", below root.
std::map<std::string, std::string> treeText(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::file_status status = fs::symlink_status(it->path());
        tree[it->path().lexically_relative(root).generic_string()] =
            fs::is_directory(status) ? "folder" : fs::is_symlink(status) ? "link" : contents(it->path());
    }
    return tree;
}

} // namespace

// The set's folder, held open, moved away (and a link to a folder outside, or a file, put at its
// name) before each step of a set replacement, the undo's steps included: every step acts in
// the moved folder, which then holds the new pair whole (or, when the last rename fails, the old
// one), with no side file left; the folder outside, which holds files of the set's names, and
// the link or file at the old name are never touched.
TEST(Files, ReplaceFilesActsInItsFolderWhereverItIsMoved) {
    if (!changesFollowAMovedFolder()) GTEST_SKIP() << "renames here don't follow a moved folder (Wine)";
    using Step = nox::FileSetStep;
    const SeamsCleared cleared;
    for (const bool failLastRename : {false, true}) {
        for (const bool link : {true, false}) {
            TempDir dir;
            const fs::path folder = dir.path() / "export" / "maps" / "m", outside = dir.path() / "outside",
                           moved = dir.path() / "moved";
            fs::create_directories(outside);
            for (const char* name : {"m.map", "m.nxz", "m.map.tmp", "m.map.bak", "m.nxz.tmp", "m.nxz.bak"}) {
                put(outside / name, std::string("outside ") + name);
            }
            const auto outsideBefore = treeText(outside);
            const nox::FileReplacement set[] = {{"m.map", nox::asBytes("new a")}, {"m.nxz", nox::asBytes("new b")}};
            const auto reset = [&] {
                fs::remove_all(dir.path() / "export");
                fs::remove_all(moved);
                fs::create_directories(folder);
                put(folder / "m.map", "old a");
                put(folder / "m.nxz", "old b");
            };
            const auto replace = [&](const nox::Folder& at) {
                if (failLastRename) {
                    EXPECT_THROW(at.replaceFiles(set), std::system_error);
                } else {
                    at.replaceFiles(set);
                }
            };
            // The last rename fails as a folder standing at the target's name makes it fail.
            const auto failing = [&](Step step, size_t index) {
                if (failLastRename && step == Step::rename && index == 1) {
                    throw std::system_error(EISDIR, std::generic_category(), "injected");
                }
            };
            reset();
            std::vector<std::pair<Step, size_t>> steps;
            nox::setFileSetFaultHook([&](Step step, size_t index) {
                steps.emplace_back(step, index);
                failing(step, index);
            });
            replace(nox::Folder::open(folder));
            nox::setFileSetFaultHook(nullptr);
            ASSERT_GT(steps.size(), 8u);
            for (size_t k = 0; k < steps.size(); ++k) {
                SCOPED_TRACE(nox::format("%s, %s before step %zu (%d, %zu)", failLastRename ? "undone" : "done",
                                         link ? "a link" : "a file", k, int(steps[k].first), steps[k].second));
                reset();
                const nox::Folder open = nox::Folder::open(folder);
                size_t at = 0;
                bool refused = false;
                nox::setFileSetFaultHook([&](Step step, size_t index) {
                    if (at++ == k) {
                        fs::rename(folder, moved);
                        std::error_code ec;
                        if (link) fs::create_directory_symlink(outside, folder, ec);
                        else put(folder, "a file");
                        refused = bool(ec);
                    }
                    failing(step, index);
                });
                replace(open);
                nox::setFileSetFaultHook(nullptr);
                if (refused) {
                    std::cout << "links refused here: not tried\n";
                    break;
                }
                EXPECT_EQ(treeText(outside), outsideBefore);
                if (link) {
                    EXPECT_EQ(fs::read_symlink(folder), outside);
                } else {
                    EXPECT_EQ(contents(folder), "a file");
                }
                const std::map<std::string, std::string> pair =
                    failLastRename ? std::map<std::string, std::string>{{"m.map", "old a"}, {"m.nxz", "old b"}}
                                   : std::map<std::string, std::string>{{"m.map", "new a"}, {"m.nxz", "new b"}};
                EXPECT_EQ(treeText(moved), pair);
            }
        }
    }
}

// writeNewFile makes a new file: at the name when it is free or freed, else at the first free
// name after it; it never writes into what stands there.
TEST(Files, WriteNewFileTakesAFreeName) {
    TempDir dir;
    const nox::Folder folder = nox::Folder::open(dir.path());
    const fs::path name = "x.tmp";
    EXPECT_EQ(folder.writeNewFile(name, nox::asBytes("first")), name);
    EXPECT_EQ(contents(dir.path() / name), "first");
    EXPECT_EQ(folder.writeNewFile(name, nox::asBytes("second")), name); // the leftover goes
    EXPECT_EQ(contents(dir.path() / name), "second");
    fs::remove(dir.path() / name);
    fs::create_directories(dir.path() / name / "kept");
    put(dir.path() / "x.tmp.2", "taken too");
    EXPECT_EQ(folder.writeNewFile(name, nox::asBytes("third")), "x.tmp.3");
    EXPECT_EQ(contents(dir.path() / "x.tmp.3"), "third");
    EXPECT_EQ(contents(dir.path() / "x.tmp.2"), "taken too");
    EXPECT_TRUE(fs::is_directory(dir.path() / name / "kept"));

#ifndef _WIN32
    // The open folder removed meanwhile: nothing can be made in it, and nothing is made at its
    // name. (Windows keeps a removed folder until its last handle is closed.)
    fs::create_directories(dir.path() / "gone");
    const nox::Folder gone = nox::Folder::open(dir.path() / "gone");
    fs::remove(dir.path() / "gone");
    try {
        gone.writeNewFile("y", nox::asBytes("z"));
        ADD_FAILURE() << "wrote into a removed folder";
    } catch (const std::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cannot create " + nox::pathToUtf8(dir.path() / "gone" / "y"), 0), 0u)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
#endif
}

// A throw half way through a temporary's bytes (where a killed process would stop) leaves the
// target as it was and no temporary.
TEST(Files, ReplaceFileStoppedHalfWayLeavesTheOldFile) {
    TempDir dir;
    const fs::path target = dir.path() / "r.txt";
    put(target, "old");
    for (const nox::FileSetStep stop : {nox::FileSetStep::writeTemporary, nox::FileSetStep::partWritten,
                                        nox::FileSetStep::rename}) {
        nox::setFileSetFaultHook([stop](nox::FileSetStep step, size_t) {
            if (step == stop) throw std::system_error(EIO, std::generic_category(), "injected");
        });
        EXPECT_THROW(nox::replaceFile(target, nox::asBytes("new bytes"), ".vdtmp"), std::system_error);
        nox::setFileSetFaultHook(nullptr);
        EXPECT_EQ(contents(target), "old");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "r.txt.vdtmp")));
    }
}

TEST(Files, FileLockIsExclusiveAndNeverFollowsALink) {
    TempDir dir;
    const fs::path file = dir.path() / "run.lock";
    const nox::Folder folder = nox::Folder::open(dir.path());
    const auto take = [&] { return nox::FileLock::tryTake(folder, "run.lock"); };
    EXPECT_FALSE(nox::FileLock::heldElsewhere(file));
    EXPECT_FALSE(fs::exists(file)); // the probe makes nothing
    {
        std::optional<nox::FileLock> first = take();
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(take().has_value());
        EXPECT_TRUE(nox::FileLock::heldElsewhere(file));
        nox::FileLock moved = std::move(*first);
        first.reset(); // a moved-from lock lets go of nothing
        EXPECT_TRUE(nox::FileLock::heldElsewhere(file));
    }
    EXPECT_FALSE(nox::FileLock::heldElsewhere(file));
    EXPECT_TRUE(take().has_value());

    // A link at the lock's name goes as a link, whatever it leads to; the lock is taken on a file
    // of its own, and nothing is made where a link leading nowhere leads.
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    put(outside / "sentinel", "sentinel");
    for (const fs::path& target : {outside / "sentinel", outside, outside / "none"}) {
        SCOPED_TRACE(target.string());
        fs::remove(file);
        std::error_code ec;
        fs::create_symlink(target, file, ec);
        if (ec) GTEST_SKIP() << "no links here";
        const std::optional<nox::FileLock> lock = take();
        ASSERT_TRUE(lock.has_value());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(treeText(outside), (std::map<std::string, std::string>{{"sentinel", "sentinel"}}));
        EXPECT_FALSE(nox::FileLock::heldElsewhere(outside / "sentinel"));
    }
}

#ifndef _WIN32
// The system lets go of a killed holder's lock.
TEST(Files, AKilledHoldersLockIsReleased) {
    TempDir dir;
    const fs::path file = dir.path() / "run.lock";
    const nox::Folder folder = nox::Folder::open(dir.path());
    const auto take = [&] { return nox::FileLock::tryTake(folder, "run.lock"); };
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        const std::optional<nox::FileLock> lock = take();
        const char c = lock ? 1 : 0;
        if (write(ready[1], &c, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    EXPECT_TRUE(nox::FileLock::heldElsewhere(file));
    EXPECT_FALSE(take().has_value());
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(take().has_value());
    close(ready[0]);
    close(ready[1]);
}
#endif

// The open folder moved to another name while held: every operation through it makes, renames,
// reads, links and removes its names in the folder where it now is, and nothing appears at the
// name it had. (Where renames and removals don't follow a moved folder, only the rest is tried.)
TEST(Files, FolderOperationsFollowTheOpenFolder) {
    TempDir dir;
    const fs::path before = dir.path() / "before", after = dir.path() / "after";
    fs::create_directories(before);
    put(before / "old.txt", "old");
    const nox::Folder folder = nox::Folder::open(before);
    fs::rename(before, after);

    EXPECT_EQ(folder.writeNewFile("new.txt", nox::asBytes("new")), "new.txt");
    EXPECT_EQ(folder.readFile("old.txt", 2), std::vector<uint8_t>({'o', 'l'}));
    const nox::Folder deeper = folder.makeFolder("sub/deeper");
    EXPECT_EQ(deeper.path(), before / "sub" / "deeper"); // the names it was opened by
    deeper.writeNewFile("inside.txt", nox::asBytes("inside"));
    EXPECT_TRUE(nox::FileLock::tryTake(folder, "run.lock").has_value());
    std::map<std::string, std::string> expected = {{"new.txt", "new"},           {"old.txt", "old"},
                                                   {"run.lock", ""},             {"sub", "folder"},
                                                   {"sub/deeper", "folder"},     {"sub/deeper/inside.txt", "inside"}};
    EXPECT_EQ(treeText(after), expected);
    if (changesFollowAMovedFolder()) {
        folder.replaceFile("old.txt", nox::asBytes("replaced"), ".vdtmp");
        const nox::FileReplacement pair[] = {{"p.map", nox::asBytes("map")}, {"p.nxz", nox::asBytes("nxz")}};
        folder.replaceFiles(pair);
        folder.replaceFiles(pair); // over the first pair: a backup linked and removed
        EXPECT_TRUE(folder.removeAsItself("new.txt"));
        folder.removeTree("sub");
        expected = {{"old.txt", "replaced"}, {"p.map", "map"}, {"p.nxz", "nxz"}, {"run.lock", ""}};
        EXPECT_EQ(treeText(after), expected);
    }
    EXPECT_FALSE(fs::exists(before));
}

// A tree removed through folder handles: its files, folders and links go (a link as the link),
// what the links lead to stays; names on the way are never passed through a link.
TEST(Files, RemoveTreeRemovesLinksAsLinks) {
    TempDir dir;
    const fs::path outside = dir.path() / "outside", base = dir.path() / "export";
    fs::create_directories(outside / "folder");
    put(outside / "file.txt", "outside");
    put(outside / "folder" / "kept.txt", "kept");
    const auto outsideBefore = treeText(outside);
    fs::create_directories(base / "t" / "a" / "b");
    fs::create_directories(base / "t" / "empty");
    put(base / "t" / "a" / "b" / "c.txt", "c");
    put(base / "t" / "e.txt", "e");
    put(base / "keep.txt", "keep");
    const nox::Folder folder = nox::Folder::open(base);
    std::error_code ec;
    fs::create_directory_symlink(outside / "folder", base / "t" / "a" / "link", ec);
    const bool links = !ec;
    if (links) {
        fs::create_symlink(outside / "file.txt", base / "t" / "flink", ec);
        fs::create_directory_symlink(outside, base / "mods", ec);
    }
    // Every link here goes as itself: the check before a removal passes them all.
    EXPECT_NO_THROW(folder.checkTreeRemovable("t"));
    if (links) EXPECT_NO_THROW(folder.checkTreeRemovable("mods/vardun_skarl"));
    folder.removeTree("t");
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "t")));
    folder.removeTree("t"); // nothing there: nothing happens
    folder.removeTree("missing/below");
    if (links) {
        folder.removeTree("mods/vardun_skarl"); // a link on the way goes as the link
        EXPECT_FALSE(fs::exists(fs::symlink_status(base / "mods")));
    }
    put(base / "mods", "a file");
    folder.removeTree("mods/vardun_skarl"); // a file on the way stays
    EXPECT_EQ(treeText(base), (std::map<std::string, std::string>{{"keep.txt", "keep"}, {"mods", "a file"}}));
    EXPECT_EQ(treeText(outside), outsideBefore);
    for (const fs::path& wrong : {fs::path(), fs::path(".."), fs::path("a/../../b"), dir.path()}) {
        EXPECT_THROW(folder.removeTree(wrong), std::invalid_argument) << wrong;
    }
    if (!links) std::cout << "links refused here: only files and folders removed\n";

    // One name removed as itself: a link goes, what it leads to stays; a missing name is nothing;
    // a real folder stays and is named.
    fs::create_directories(base / "f");
    if (links) {
        fs::create_symlink(outside / "file.txt", base / "flink", ec);
        EXPECT_NO_THROW(folder.removeFile("flink"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(base / "flink")));
    }
    EXPECT_NO_THROW(folder.removeFile("flink"));
    try {
        folder.removeFile("f");
        ADD_FAILURE() << "a folder removed as a file";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::is_a_directory);
        EXPECT_EQ(e.path1(), base / "f");
    }
    EXPECT_TRUE(fs::is_directory(base / "f"));
    EXPECT_EQ(treeText(outside), outsideBefore);
}

// Read-only files (on Windows the read-only attribute, which blocks a removal) go as any others:
// in a tree's removal, as themselves, and where a new file is written over a leftover.
TEST(Files, ReadOnlyFilesAreRemovedAsOthers) {
    TempDir dir;
    const fs::path base = dir.path() / "export";
    fs::create_directories(base / "t" / "sub");
    for (const char* name : {"t/a.txt", "t/sub/b.txt", "single.txt", "leftover.txt"}) {
        put(base / name, name);
        fs::permissions(base / name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    const nox::Folder folder = nox::Folder::open(base);
    folder.removeTree("t");
    EXPECT_TRUE(folder.removeAsItself("single.txt"));
    EXPECT_EQ(folder.writeNewFile("leftover.txt", nox::asBytes("new")), fs::path("leftover.txt"));
    EXPECT_EQ(treeText(base), (std::map<std::string, std::string>{{"leftover.txt", "new"}}));
}

// Each folder of a tree moved away, and a link to a folder outside put at its name, before each
// step of the tree's removal: the folder outside never changes; the removal either ends or
// names the swapped folder, which it could not remove.
TEST(Files, RemoveTreeNeverReachesThroughASwappedFolder) {
    const SeamsCleared cleared;
    TempDir dir;
    const fs::path outside = dir.path() / "outside", base = dir.path() / "export", moved = dir.path() / "moved";
    fs::create_directories(outside / "s1");
    for (const char* name : {"s1/x.txt", "x.txt", "s1/deep.txt", "zz_thesis.docx"}) put(outside / name, name);
    const auto outsideBefore = treeText(outside);
    const auto reset = [&] {
        fs::remove_all(base);
        fs::remove_all(moved);
        for (const char* name : {"t/x.txt", "t/s1/x.txt", "t/s1/deep/d.txt", "t/s1/deep/e.txt", "t/s2/y.txt", "t/z.txt"}) {
            fs::create_directories((base / name).parent_path());
            put(base / name, name);
        }
    };
    reset();
    size_t steps = 0;
    nox::setFileSetFaultHook([&](nox::FileSetStep, size_t) { ++steps; });
    nox::Folder::open(base).removeTree("t");
    nox::setFileSetFaultHook(nullptr);
    ASSERT_EQ(steps, 11u); // t tried as itself, then six files and four folders
    for (const char* swappedName : {"t", "t/s1", "t/s1/deep", "t/s2"}) {
        size_t named = 0; // removals that ended naming the swapped folder
        for (size_t k = 0; k < steps; ++k) {
            SCOPED_TRACE(nox::format("%s swapped before step %zu", swappedName, k));
            reset();
            const fs::path swapped = base / swappedName;
            size_t at = 0;
            bool refused = false;
            nox::setFileSetFaultHook([&](nox::FileSetStep, size_t) {
                if (at++ != k || !fs::is_directory(fs::symlink_status(swapped))) return;
                fs::rename(swapped, moved);
                std::error_code ec;
                fs::create_directory_symlink(outside, swapped, ec);
                refused = bool(ec);
            });
            try {
                nox::Folder::open(base).removeTree("t");
            } catch (const fs::filesystem_error& e) {
                EXPECT_EQ(e.path1(), swapped) << e.what();
                EXPECT_NE(std::string(e.what()).find("cannot remove"), std::string::npos) << e.what();
                ++named;
            }
            nox::setFileSetFaultHook(nullptr);
            if (refused) GTEST_SKIP() << "links refused here";
            EXPECT_EQ(treeText(outside), outsideBefore);
        }
        // Swapped once it was open, it is emptied where it went and then can't be removed.
        EXPECT_GT(named, 0u) << swappedName;
    }
}

// The file operations take one name in the folder: a path through another folder, "." or ".."
// is refused before anything is made, so no name below the folder is looked up through a link.
TEST(Files, FileOperationsTakeOneName) {
    TempDir dir;
    fs::create_directories(dir.path() / "inside" / "sub");
    const nox::Folder folder = nox::Folder::open(dir.path() / "inside");
    const auto bytes = nox::asBytes("x");
    // A zero character ends a name early for the system: "..\0x" would be "..".
    const fs::path zero = nox::utf8ToPath(std::string("..\0x", 4));
    for (const fs::path& name : {fs::path("sub") / "x", fs::path(".."), fs::path("."), fs::path(), dir.path() / "x",
                                 fs::path("..") / "x", zero}) {
        SCOPED_TRACE(name.string());
        const nox::FileReplacement set[] = {{"ok", bytes}, {name, bytes}};
        EXPECT_THROW(folder.writeNewFile(name, bytes), std::invalid_argument);
        EXPECT_THROW(folder.replaceFile(name, bytes, ".tmp"), std::invalid_argument);
        EXPECT_THROW(folder.replaceFiles(set), std::invalid_argument);
        EXPECT_THROW(folder.removeAsItself(name), std::invalid_argument);
        EXPECT_THROW(folder.readFile(name), std::invalid_argument);
        EXPECT_THROW(nox::FileLock::tryTake(folder, name), std::invalid_argument);
    }
    EXPECT_THROW(folder.makeFolder(fs::path("sub") / zero), std::invalid_argument);
    EXPECT_THROW(folder.removeTree(zero), std::invalid_argument);
    EXPECT_THROW(folder.removeTree(fs::path("sub") / zero), std::invalid_argument);
    EXPECT_EQ(treeText(dir.path()), (std::map<std::string, std::string>{{"inside", "folder"}, {"inside/sub", "folder"}}));
}

// Names that end in dots or blanks (which the system's paths drop: Wine gives "notes." the final
// path ...\notes) are names like any others: written, read, locked, replaced and removed as
// themselves, beside a file of the shortened name, and never taken for links.
TEST(Files, NamesEndingInDotsOrBlanksAreNamesLikeOthers) {
    TempDir dir;
    fs::create_directories(dir.path() / "odd");
    // Removed through the folder's handle also when the test fails: the standard library's removal
    // goes by paths, which drop the names' ends.
    struct Cleared {
        const fs::path& root;
        ~Cleared() {
            try {
                nox::Folder::open(root).removeTree("odd");
            } catch (const std::exception&) {
            }
        }
    } cleared{dir.path()};
    const nox::Folder folder = nox::Folder::open(dir.path() / "odd");
    const std::vector<std::string> names = {"notes.", "notes ", "notes..", "notes. ", "dup.", "dup", ". ."};
    const auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    for (const std::string& name : names) EXPECT_EQ(folder.writeNewFile(name, nox::asBytes(name)), fs::path(name));
    for (const std::string& name : names) EXPECT_EQ(folder.readFile(name), bytesOf(name)) << name;
    EXPECT_THROW(folder.readFile("notes"), std::system_error); // none of them is "notes"
    folder.replaceFile("dup.", nox::asBytes("new"), ".vdtmp");
    EXPECT_EQ(folder.readFile("dup."), bytesOf("new"));
    EXPECT_EQ(folder.readFile("dup"), bytesOf("dup"));

    {
        // Closed before its removal: Windows removes a folder when its last handle closes.
        const nox::Folder deeper = folder.makeFolder(fs::path("sub.") / "deeper ");
        EXPECT_EQ(deeper.writeNewFile("inner ", nox::asBytes("inner")), fs::path("inner "));
        const nox::FileReplacement pair[] = {{"m.map.", nox::asBytes("map")}, {"m.nxz ", nox::asBytes("nxz")}};
        deeper.replaceFiles(pair);
        deeper.replaceFiles(pair); // over the first pair: a backup kept and removed
        EXPECT_EQ(deeper.readFile("m.map."), bytesOf("map"));
        EXPECT_TRUE(nox::FileLock::tryTake(deeper, "run.lock.").has_value());
    }
    EXPECT_EQ(folder.makeFolder(fs::path("sub.") / "deeper ").readFile("inner "), bytesOf("inner"));

    // A plain name in a folder whose name ends in a blank, a dot or both, at each level: its own
    // entry (Wine's final path of the folder drops the end, the file's keeps it), read, replaced and
    // removed as itself, never taken for a link.
    for (const std::string folderName : {"sub ", "sub . ", "sub. "}) {
        SCOPED_TRACE(folderName);
        {
            const nox::Folder sub = folder.makeFolder(folderName);
            const nox::Folder deeper = folder.makeFolder(fs::path(folderName) / "deeper ");
            EXPECT_EQ(sub.writeNewFile("inner.txt", nox::asBytes("in sub")), fs::path("inner.txt"));
            EXPECT_EQ(deeper.writeNewFile("inner.txt", nox::asBytes("in deeper")), fs::path("inner.txt"));
            EXPECT_EQ(sub.readFile("inner.txt"), bytesOf("in sub"));
            sub.replaceFile("inner.txt", nox::asBytes("again"), ".vdtmp");
            EXPECT_EQ(sub.readFile("inner.txt"), bytesOf("again"));
            EXPECT_NO_THROW(deeper.removeFile("inner.txt"));
            EXPECT_THROW(deeper.readFile("inner.txt"), std::system_error);
        }
        EXPECT_NO_THROW(folder.checkTreeRemovable(folderName));
        EXPECT_NO_THROW(folder.removeTree(folderName));
        EXPECT_THROW((void)folder.makeFolder(folderName).readFile("inner.txt"), std::system_error);
        EXPECT_NO_THROW(folder.removeTree(folderName));
    }

    EXPECT_NO_THROW(folder.removeTree("sub."));
    for (const std::string& name : names) EXPECT_TRUE(folder.removeAsItself(name)) << name;
    EXPECT_TRUE(fs::is_empty(dir.path() / "odd"));
}

#ifndef _WIN32
// A file that the system refuses to remove (another user's in a sticky folder, or an immutable
// one) is named with the system's reason, never taken for a folder; a new file takes the next
// free name beside it.
TEST(Files, AFileThatMayNotBeRemovedIsNamedWithTheSystemsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "making another user's file, or an immutable one, needs root";
    for (const bool sticky : {true, false}) {
        SCOPED_TRACE(sticky ? "another user's file in a sticky folder" : "an immutable file");
        TempDir dir;
        const fs::path base = dir.path() / "export", file = base / "t" / "theirs.txt";
        fs::create_directories(base / "t");
        put(file, "theirs");
        if (sticky) {
            ASSERT_EQ(chmod(base.c_str(), 01777), 0);
            ASSERT_EQ(chmod((base / "t").c_str(), 01777), 0);
        } else {
            const int fd = open(file.c_str(), O_RDONLY);
            int flags = 0;
            const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                             (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
            if (fd >= 0) close(fd);
            if (!set) {
                std::cout << "no immutable files here\n";
                continue;
            }
        }
        // What the remover saw: the error's number and path, the free name taken, and whether
        // the file could be removed as itself.
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        if (child == 0) {
            std::string seen;
            if (sticky && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
            try {
                const nox::Folder t = nox::Folder::open(base / "t");
                seen += t.removeAsItself("theirs.txt") ? "removed;" : "kept;";
                seen += t.writeNewFile("theirs.txt", nox::asBytes("new")).string() + ";";
                nox::Folder::open(base).removeTree("t");
                seen += "no error";
            } catch (const fs::filesystem_error& e) {
                seen += std::to_string(e.code().value()) + ";" + e.path1().string() + ";" + e.what();
            } catch (const std::exception& e) {
                seen += std::string("other: ") + e.what();
            }
            const ssize_t written = write(report[1], seen.data(), seen.size());
            _exit(written == static_cast<ssize_t>(seen.size()) ? 0 : 1);
        }
        close(report[1]);
        std::string seen;
        char buffer[4096];
        for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(got));
        close(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!sticky) {
            const int fd = open(file.c_str(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                (void)ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) close(fd);
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
        EXPECT_EQ(seen.substr(0, seen.find(';', seen.find(';', seen.find(';') + 1) + 1) + 1),
                  "kept;theirs.txt.2;" + std::to_string(EPERM) + ";")
            << seen;
        EXPECT_NE(seen.find(";" + file.string() + ";"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("Is a directory"), std::string::npos) << seen;
        EXPECT_EQ(contents(file), "theirs");
    }
}
#endif
