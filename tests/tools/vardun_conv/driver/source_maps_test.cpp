/*
 * Checks how given maps are told apart from a recorded list of sizes, digests and function hashes.
 * The helpers build small maps with known scripts and make list rows from the real files, so a
 * test decides the outcome by changing a file or a name afterwards. From there the tests follow
 * the list through its whole use: hashing a file, matching maps to rows, writing the list, loading
 * it again and counting the outcomes into a RunResult. Statuses are plain numbers here: 0 same, 1
 * changed, 2 new, 3 missing.
 */
#include "tools/vardun_conv/driver/source_maps.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "formats/bytes/files.h"
#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"
#include "formats/script/script_file.h"
#include "tests/support/map_builder.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"
#include "tests/support/rules_folder.h"
#include "tests/tools/vardun_conv/driver/list_names.h"
#include "tools/vardun_conv/driver/read_file.h"
#include "tools/vardun_conv/driver/report_details.h"
#include "tools/vardun_conv/driver/sink.h"
#include "tools/vardun_conv/rules/function_hash.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace {

namespace fs = std::filesystem;
using nox::script::Function;
using nox::script::ScriptFile;
using vd::test::TempFolder;
using vd::test::utf8;

#ifndef _WIN32
// Asks the system's own tool for the digest, as a second opinion independent of fileSha256. The
// tool prints the hex digits, then blanks and the path, so reading stops at the first blank. The
// path stands in single quotes for the shell and so must not contain one itself. If the pipe can't
// be opened the result is empty, and the comparison in the test fails.
std::string sha256sum(const fs::path& path) {
    std::string out;
    FILE* pipe = popen(("sha256sum '" + utf8(path) + "'").c_str(), "r");
    if (pipe == nullptr) return out;
    // The character is kept as an int because EOF must stay distinct from every byte value.
    for (int c; (c = std::fgetc(pipe)) != EOF && c != ' ';) out += static_cast<char>(c);
    pclose(pipe);
    return out;
}
#endif

TEST(FileSha256, AgreesWithSha256sum) {
    TempFolder folder("vd_sha");
    // Sizes around the 64 KiB read blocks and the 64-byte SHA-256 blocks.
    for (size_t size : {size_t{0}, size_t{1}, size_t{55}, size_t{64}, size_t{65535}, size_t{65536}, size_t{200003}}) {
        std::vector<uint8_t> bytes(size);
        // With i * 131 alone the bytes would repeat every 256, and all full blocks would be equal.
        // Adding i / 7 stretches the period to 1792 bytes, which doesn't divide 65536, so
        // neighbouring 64 KiB blocks differ and a block read twice or left out changes the digest.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 7);
        const fs::path file = folder.path() / ("f" + std::to_string(size));
        nox::writeFile(file, bytes);
#ifndef _WIN32
        EXPECT_EQ(vd::fileSha256(file), sha256sum(file)) << size;
#endif
    }
    // The published digest of "abc".
    nox::writeFile(folder.path() / "abc", nox::asBytes("abc"));
    EXPECT_EQ(vd::fileSha256(folder.path() / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_THROW(vd::fileSha256(folder.path() / "missing"), std::runtime_error);
}

Function function(std::string name, std::vector<uint32_t> code) {
    Function f;
    f.name = std::move(name);
    f.code = std::move(code);
    return f;
}

// Puts two functions named GLOBAL in front of the given ones, so a hash list of such a script also
// has a GLOBAL entry, one for both since the hashes are keyed by name. The index is rebuilt after
// the last function is added and before the script is written.
std::vector<uint8_t> scriptBytes(std::vector<Function> functions) {
    ScriptFile script;
    script.functions.push_back(function("GLOBAL", {}));
    script.functions.back().symbolSizes = {0};
    script.functions.push_back(function("GLOBAL", {}));
    for (Function& f : functions) script.functions.push_back(std::move(f));
    script.rebuildIndex();
    return script.write();
}

// Takes size and digest from a real file, which need not bear the row's name: a row "b" made from
// A.map describes a b.map with A.map's bytes. The file must exist and be readable at this point.
// Tests that want a data row set its flag afterwards.
vd::SourceMap row(std::string name, const fs::path& file, std::map<std::string, std::string> functions = {}) {
    vd::SourceMap r;
    r.name = std::move(name);
    r.size = fs::file_size(file);
    r.sha256 = vd::fileSha256(file);
    r.functions = std::move(functions);
    return r;
}

TEST(MatchSourceMaps, SameChangedNewMissing) {
    TempFolder folder("vd_match");
    folder.makeFolder("original");
    folder.makeFolder("maps");
    const fs::path original = vd::test::MapBuilder()
                                  .script(scriptBytes({function("Kept", {72}), function("Edited", {71}), function("Gone", {})}))
                                  .writeTo(folder.path() / "original/A.map");
    auto hashes = vd::readMapFunctionHashes(original);
    // All rows record the bytes of original/A.map, the data rows included. The row "Gone" is a map
    // without a file here and has nothing to do with the function of that name inside the script.
    std::vector<vd::SourceMap> rows = {row("a", original, hashes), row("b", original, hashes), row("Gone", original)};
    rows.push_back(row("thing.bin", original));
    rows.back().data = true;
    rows.push_back(row("modifier.bin", original));
    rows.back().data = true;

    // The file is A.map and the row is "a": names match without regard to letter case, and the
    // result shows the file's spelling.
    const fs::path same = folder.path() / "maps/A.map";
    fs::create_directories(same.parent_path());
    fs::copy_file(original, same);
    // b: other functions, so another size.
    const fs::path changed = vd::test::MapBuilder()
                                 .script(scriptBytes({function("Kept", {72}), function("Edited", {7, 72}), function("Added", {})}))
                                 .writeTo(folder.path() / "maps/b.map");
    // This copy has exactly the bytes that row b records. If it were taken in place of maps/b.map,
    // b would come out as the same, so the status 1 below also shows that the first map of a name
    // counts.
    const fs::path twin = folder.path() / "maps/sub/B.map";
    fs::create_directories(twin.parent_path());
    fs::copy_file(original, twin);
    const fs::path unlisted = vd::test::MapBuilder().raw("MapInfo", {}).writeTo(folder.path() / "maps/new.map");
    folder.write("release/THING.BIN", "other bytes");

    // Results come in a fixed order: the given maps as passed, then map rows without a file, then
    // data rows in list order. Here that is A, b and new, then Gone, then thing.bin and
    // modifier.bin, six in all.
    const auto result =
        vd::matchSourceMaps({same, changed, twin, unlisted}, rows, {folder.path() / "release/THING.BIN"});
    ASSERT_EQ(result.size(), 6u);
    EXPECT_EQ(result[0].name, "A");
    EXPECT_EQ(result[0].status, 0); // same bytes: no function lists, though the row has hashes
    EXPECT_TRUE(result[0].changedFunctions.empty() && result[0].addedFunctions.empty());
    EXPECT_EQ(result[1].name, "b");
    EXPECT_EQ(result[1].status, 1);
    // Kept has the same code in both scripts and is in none of the lists; Edited went from {71} to
    // {7, 72}.
    EXPECT_EQ(result[1].changedFunctions, std::vector<std::string>{"Edited"});
    EXPECT_EQ(result[1].addedFunctions, std::vector<std::string>{"Added"});
    EXPECT_EQ(result[1].removedFunctions, std::vector<std::string>{"Gone"});
    EXPECT_EQ(result[1].recordedSize, rows[1].size);
    EXPECT_EQ(result[2].name, "new"); // the twin B.map of b is passed over
    EXPECT_EQ(result[2].status, 2);
    EXPECT_EQ(result[2].recordedSize, 0u);
    EXPECT_EQ(result[3].name, "Gone");
    EXPECT_EQ(result[3].status, 3);
    EXPECT_EQ(result[3].size, 0);
    EXPECT_TRUE(result[3].path.empty());
    EXPECT_EQ(result[4].name, "thing.bin");
    EXPECT_TRUE(result[4].isData);
    EXPECT_EQ(result[4].status, 1);
    // The 11 bytes are those of "other bytes"; the row's size belongs to the original map, so the
    // two differ.
    EXPECT_EQ(result[4].size, 11);
    EXPECT_EQ(result[5].name, "modifier.bin"); // the release lacks it
    EXPECT_EQ(result[5].status, 3);
    EXPECT_TRUE(result[5].isData);

    // Without data files both data rows are missing; same size, other bytes is changed.
    std::vector<uint8_t> bytes = nox::readFile(original);
    // Flipping one bit is certain to change the byte while the length stays, so the size alone
    // can't reveal the change and the digest has to.
    bytes.back() ^= 1;
    nox::writeFile(same, bytes);
    const auto again = vd::matchSourceMaps({same}, rows, {});
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[0].status, 1);
    EXPECT_EQ(again[3].name, "thing.bin");
    EXPECT_EQ(again[3].status, 3);
    EXPECT_TRUE(again[4].isData);
}

// A listed map that can't be read or whose script doesn't parse is "changed" with empty lists;
// the comparison goes on.
TEST(MatchSourceMaps, UnreadableMapsAreChangedWithoutLists) {
    TempFolder folder("vd_match_bad");
    const fs::path good = vd::test::MapBuilder().script(scriptBytes({function("F", {72})})).writeTo(folder.path() / "x.map");
    std::vector<uint8_t> script = scriptBytes({function("F", {72})});
    // The cut is made before the map is built around the script, so the map file itself is whole
    // and has a size; it is the script inside that ends too early.
    script.resize(script.size() - 6);
    const fs::path bad = vd::test::MapBuilder().script(script).writeTo(folder.path() / "bad.map");
    const std::vector<vd::SourceMap> rows = {row("bad", good, vd::readMapFunctionHashes(good)),
                                             row("gone", good, vd::readMapFunctionHashes(good))};
    // The second path was never written. Since it was given, its row counts as changed and not as
    // missing, and the size -1 marks it as unreadable, where a missing map has size 0.
    const auto result = vd::matchSourceMaps({bad, folder.path() / "gone.map"}, rows, {});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].status, 1);
    EXPECT_TRUE(result[0].removedFunctions.empty() && result[0].addedFunctions.empty());
    EXPECT_EQ(result[1].status, 1);
    EXPECT_EQ(result[1].size, -1);
}

// A map of the listed size whose bytes can't be read (the tests run as root, so through the
// seam) is unreadable, as one whose size can't be read: not "the same size, other bytes".
TEST(MatchSourceMaps, AMapOfTheListedSizeThatCantBeReadIsUnreadable) {
    TempFolder folder("vd_match_unreadable");
    const fs::path map = vd::test::MapBuilder().script(scriptBytes({function("F", {72})})).writeTo(folder.path() / "x.map");
    const std::vector<vd::SourceMap> rows = {row("x", map, vd::readMapFunctionHashes(map))};
    // The rows are made before the hook is set because row and readMapFunctionHashes have to read
    // this same map. The hook picks it by its path and is taken off right after the call, before
    // any check can end the test.
    vd::setOpenForReadingFaultHook([&](const fs::path& path) { return path == map; });
    const auto result = vd::matchSourceMaps({map}, rows, {});
    vd::setOpenForReadingFaultHook(nullptr);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].status, 1);
    EXPECT_EQ(result[0].size, -1);
    const std::string line = vd::sourceMapLine(result[0], 12);
    EXPECT_NE(line.find("(" + vd::withThousands(rows[0].size) + " -> unreadable bytes)"), std::string::npos) << line;
    EXPECT_EQ(line.find("the same size"), std::string::npos) << line;
}

// Names with a tab or a line break are written escaped, so each stays in its row and the
// rules loader reads the list.
// The list is read back by the loader: a map's stem and a function's name of every byte class
// come back as the very bytes (and the map compares as the same), or the list is refused naming
// it; a refused name is one that the loader, given the row as it stands, would not read back.
TEST(WriteSourcesList, EveryNameReadsBackOrIsRefusedByName) {
    // The loader takes a whole rules folder, so the minimal rules are put there first and the list
    // under test goes in beside them.
    const auto loadList = [](const TempFolder& folder, const std::string& list) {
        vd::test::writeMinimalRules(folder);
        folder.write("source_maps.tsv", list);
        return vd::loadRules(folder.path());
    };
    // Every name is tried in two places, as a map's stem and as a function's name, while the other
    // place holds a plain name. A failure can thus be put down to one name in one place, which the
    // text in where spells out.
    for (const bool asMap : {true, false}) {
        for (const auto& c : vd::test::listNames()) {
#ifdef _WIN32
            if (asMap && !c.windowsFileName) continue;
#endif
            const std::string where = std::string(asMap ? "map " : "function ") + c.what;
            TempFolder folder("vd_sources_names");
            const std::string stem = asMap ? c.name : "Map01", fn = asMap ? "F" : c.name;
            const fs::path map = vd::test::MapBuilder().script(scriptBytes({function(fn, {72})}))
                                     .writeTo(folder.path() / nox::utf8ToPath(stem + ".map"));
            if (asMap && !fs::exists(map)) continue; // a name this file system can't hold
            std::string list, refusal;
            try {
                list = vd::writeSourcesList({map}, "", {});
            } catch (const std::runtime_error& e) {
                refusal = e.what();
            }
            // An accepted name must survive the way through the loader and still match its map. A
            // refused one takes the second half of the loop, which proves that refusing it was
            // necessary.
            if (refusal.empty()) {
                const vd::Rules rules = loadList(folder, list);
                ASSERT_EQ(rules.sourceMaps.size(), 1u) << where;
                EXPECT_EQ(rules.sourceMaps[0].name, stem) << where;
                EXPECT_EQ(rules.sourceMaps[0].functions.count(fn), 1u) << where;
                const auto status = vd::matchSourceMaps({map}, rules.sourceMaps, {});
                ASSERT_EQ(status.size(), 1u) << where;
                EXPECT_EQ(status[0].status, 0) << where; // same
                continue;
            }
            // The refusal shows the name in its escaped form, so the expected text goes through
            // tsvField too.
            EXPECT_NE(refusal.find("\"" + vd::tsvField(c.name) + "\""), std::string::npos) << where << ": " << refusal;
            // The name goes in unescaped, while the other fields are well formed: a size, 64 hex
            // digits for the digest and 16 for the function hash. If the loader fails or returns
            // something else, the name is the cause.
            const std::string raw = stem + "\t10\t" + std::string(64, 'a') + "\n" + stem + "\tfunction\t" + fn +
                                    "\t0123456789abcdef\n";
            bool readsBack = false;
            try {
                const vd::Rules rules = loadList(folder, raw);
                readsBack = rules.sourceMaps.size() == 1 && rules.sourceMaps[0].name == stem &&
                            rules.sourceMaps[0].functions.count(fn) == 1;
            } catch (const std::exception&) {
            }
            EXPECT_FALSE(readsBack) << where << " is refused, but reads back";
        }
    }
}

TEST(WriteSourcesList, TheListForm) {
    TempFolder folder("vd_sources");
    folder.makeFolder("maps");
    const fs::path b = vd::test::MapBuilder().script(scriptBytes({function("Zed", {72}), function("Abc", {})}))
                           .writeTo(folder.path() / "maps/b.map");
    const fs::path a = vd::test::MapBuilder().raw("MapInfo", {}).writeTo(folder.path() / "maps/A.map");
    const fs::path twin = folder.path() / "other/a.map";
    fs::create_directories(twin.parent_path());
    fs::copy_file(b, twin);
    const fs::path thing = folder.write("rel/Thing.bin", "thing");
    const auto hashes = vd::readMapFunctionHashes(b);
    const std::string header =
        "# The original maps this pack was converted from (vardun_conv --write-sources): name, size in bytes, SHA-256;\n"
        "# after each map its script's functions (\"function\", name, functionHash); \"data\" rows: the release's own\n"
        "# thing.bin and modifier.bin. Hashes only: the maps and files themselves aren't here. vardun_conv compares\n"
        "# each map it is given against this list (same, CHANGED and the functions that changed, NEW, missing) at the\n"
        "# top of its output and its report.\n";
    // The maps come out sorted by name although b was given first, and so do the functions. A has
    // no script and gets no function rows. The later a.map is passed over as a second A, even
    // though its bytes are b's. Thing.bin is listed in small letters with its 5 bytes.
    const std::string expected =
        header + "# a note\n" + "A\t" + std::to_string(fs::file_size(a)) + "\t" + vd::fileSha256(a) + "\n" + "b\t" +
        std::to_string(fs::file_size(b)) + "\t" + vd::fileSha256(b) + "\n" + "b\tfunction\tAbc\t" + hashes.at("Abc") +
        "\n" + "b\tfunction\tGLOBAL\t" + hashes.at("GLOBAL") + "\n" + "b\tfunction\tZed\t" + hashes.at("Zed") + "\n" +
        "data\tthing.bin\t5\t" + vd::fileSha256(thing) + "\n";
    EXPECT_EQ(vd::writeSourcesList({b, a, twin}, "a note", {thing}), expected);
    // An empty note adds no line at all, not an empty "# " line.
    EXPECT_EQ(vd::writeSourcesList({}, "", {}), header);
}

TEST(CompareSourceMaps, CountsIntoTheResult) {
    TempFolder folder("vd_compare");
    const fs::path a = vd::test::MapBuilder().raw("MapInfo", {}).writeTo(folder.path() / "a.map");
    folder.write("rel/thing.bin", "t");
    vd::Rules rules;
    vd::RunResult result;
    // Without a list in the rules nothing is compared: no rows come back and the flag stays false,
    // which tells this case apart from a comparison that found nothing.
    EXPECT_TRUE(vd::compareSourceMaps(rules, {a}, folder.path() / "rel", result).empty());
    EXPECT_FALSE(result.sourceMapsCompared);
    rules.hasSourceMaps = true;
    rules.sourceMaps = {row("a", a), row("b", a), row("c", a)};
    rules.sourceMaps.push_back(row("thing.bin", a));
    rules.sourceMaps.back().data = true;
    // new.map is never written, yet it counts as new because no row has its name. The five rows
    // are a (same), new, b and c (missing) and thing.bin. The data file differs from its row but
    // is counted by itself, so sourceChanged stays 0.
    const auto rows = vd::compareSourceMaps(rules, {a, folder.path() / "new.map"}, folder.path() / "rel", result);
    EXPECT_EQ(rows.size(), 5u);
    EXPECT_TRUE(result.sourceMapsCompared);
    EXPECT_EQ(result.sourceSame, 1u);
    EXPECT_EQ(result.sourceChanged, 0u);
    EXPECT_EQ(result.sourceNew, 1u);
    EXPECT_EQ(result.sourceMissing, 2u);
    EXPECT_EQ(result.sourceDataDiffers, 1u);
}

} // namespace
