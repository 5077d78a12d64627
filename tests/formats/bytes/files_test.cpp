#include "formats/bytes/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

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
        const nox::FileReplacement set[] = {{a, nox::asBytes("new a")}, {b, nox::asBytes("new b")}};
        EXPECT_THROW(nox::replaceFiles(set), std::system_error);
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
    const nox::FileReplacement set[] = {{a, nox::asBytes("new a")}, {b, nox::asBytes("new b")}};
    EXPECT_THROW(nox::replaceFiles(set), std::system_error);
    nox::setFileSetFaultHook(nullptr);
    EXPECT_EQ(contents(a), "new a");
    EXPECT_EQ(contents(b), "old b");
    EXPECT_EQ(contents(dir.path() / "m.map.bak"), "old a");

    // The next write of the set clears what the failed or killed run left.
    put(dir.path() / "m.nxz.tmp", "half");
    nox::replaceFiles(set);
    EXPECT_EQ(contents(a), "new a");
    EXPECT_EQ(contents(b), "new b");
    EXPECT_FALSE(fs::exists(dir.path() / "m.map.bak"));
    EXPECT_FALSE(fs::exists(dir.path() / "m.nxz.tmp"));
}

TEST(Files, ReplaceFilesWritesNewAndReplacesOld) {
    TempDir dir;
    const fs::path a = dir.path() / "a.bin", b = dir.path() / "b.bin";
    put(b, "old b");
    const nox::FileReplacement set[] = {{a, nox::asBytes("A")}, {b, nox::asBytes("")}};
    nox::replaceFiles(set);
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
