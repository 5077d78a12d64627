/*
 * Builds on disk the folders a converter run needs, runs the converter inside the test process,
 * and describes folder trees so that two states can be compared. A test usually creates a
 * RunFolders, takes its words, adds or changes some, and hands them to runLogged with the program
 * folder. Calling manifest before and after a run then shows whether anything was touched. The
 * remaining helpers hide platform differences in environment variables and folder links, or run
 * shell commands where popen exists.
 */
#include "tests/tools/vardun_conv/driver/driver_test_util.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "formats/bytes/files.h"
#include "formats/bytes/sha256.h"
#include "formats/bytes/text.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/map_builder.h"
#include "tests/support/thing_bin_writer.h"

namespace vd::test {

namespace fs = std::filesystem;

RunFolders::RunFolders() {
    installSyntheticGameKeys();
    program = root.makeFolder("program");
    rules = root.makeFolder("program/rules");
    // Map02 has a row here but no file: only Map01.map is written below.
    root.write("program/rules/maps.tsv", "1\tMap01\tout01\n2\tMap02\tout02\n");
    root.write("program/rules/library.tsv", "Keep\tkeep\n");
    root.write("program/rules/library_names.txt", "Keep\n");
    fs::copy_file(testDataDir() / "game_keys.synthetic.txt", rules / "game_keys.txt");
    mod = root.makeFolder("program/mod/vardun_skarl");
    root.write("program/mod/vardun_skarl/mode.json", "{}\n");
    root.write("program/mod/vardun_skarl/server/main.luau", "nox.onMapCall(\"VdA\", f)\n");
    root.write("program/mod/vardun_skarl/maps/old.map", "x");
    game = root.makeFolder("game");
    writeThingBinFile(game / "thing.bin", fixtureThingDb());
    maps = root.makeFolder("maps");
    MapBuilder().raw("MapInfo", {}).writeTo(maps / "Map01.map");
}

std::vector<std::string> RunFolders::words(const fs::path& out) const {
    return {"--game-dir", utf8(game), "--out", utf8(out), utf8(maps)};
}

LoggedRun runLogged(const std::vector<std::string>& words, const fs::path& programDir) {
    LoggedRun run;
    // The callback holds a reference to run, so the log grows while the converter works and is
    // complete when the result is assigned.
    const LogCallback callback = [&run](std::string_view text) { run.log += text; };
    run.result = runConverter(words, programDir, callback);
    return run;
}

std::map<std::string, std::string> manifest(const fs::path& root) {
    std::map<std::string, std::string> entries;
    // The default iterator lists a link to a folder but doesn't enter it, so a link that points
    // back up the tree can't cause a loop.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string relative = path.lexically_relative(root).generic_string();
        // symlink_status looks at the link itself; a plain status would report the target, and
        // links would be listed as folders or files.
        const fs::file_status status = fs::symlink_status(path);
        if (fs::is_symlink(status)) {
            entries[relative] = "link -> " + fs::read_symlink(path).generic_string();
        } else if (fs::is_directory(status)) {
            entries[relative] = "folder";
        } else {
            const std::vector<uint8_t> bytes = nox::readFile(path);
            Sha256 sha;
            sha.update(bytes);
            const auto digest = sha.finish();
            entries[relative] = "file " + std::to_string(bytes.size()) + " " + toHex(digest);
        }
    }
    return entries;
}

std::string utf8(const fs::path& path) { return nox::pathToUtf8(path); }

#ifndef _WIN32
// A pipe that can't be opened gives the same empty string as a command that prints nothing, and
// the exit status isn't passed on.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    // c is an int so that a byte of 0xFF isn't taken for EOF.
    for (int c; (c = std::fgetc(pipe)) != EOF;) out += static_cast<char>(c);
    pclose(pipe);
    return out;
}

std::string shellQuote(const std::string& word) {
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added, and a new one opened: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

fs::path oracleDir() { return testDataDir().parent_path() / "tools" / "vardun_conv" / "driver" / "oracles"; }
#endif

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    // An empty value removes the variable here as well, which matches the unsetenv branch below.
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

bool makeFolderLink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
    // The standard library of this toolchain makes no links on Windows. Wine reports success
    // without making one, so the link is looked for afterwards (as a reparse point: a folder
    // removed while the run holds it open may still stand at the name).
    const DWORD flags = SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2; // ALLOW_UNPRIVILEGED_CREATE
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) == 0) return false;
    const DWORD attributes = GetFileAttributesW(link.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the reparse test, so it is ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    std::error_code ec;
    fs::create_directory_symlink(target, link, ec);
    return !ec;
#endif
}

} // namespace vd::test
