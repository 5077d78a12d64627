/*
 * Tests where an export may be written and what is put there. Path containment comes first, as
 * text and then on real folders, followed by the copying of the mod template with its exclusions
 * and its error message. The rest concerns the export folder itself: its layout, its default
 * names, and which leftovers of a killed run still let it count as empty. That last rule is
 * checked twice, by a table of cases through checkExportFolder and by generated texts that compare
 * isMarkerTextBeginning with an independent pattern.
 */
#include "tools/vardun_conv/driver/export_folder.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <system_error>

#include "tests/tools/vardun_conv/driver/driver_test_util.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/tree_walk.h"

namespace {

namespace fs = std::filesystem;
using vd::test::utf8;

// The text form uses backslashes only, and a prefix counts only where a component ends. \x\maps2
// begins with \x\maps, but the next character is 2 and not a backslash, so it is outside. For the
// same reason c:\x is inside c: while c:x isn't. A folder is inside itself, and an empty path is
// inside nothing named here.
TEST(IsInside, ComparesWholeComponents) {
    const struct {
        const char* a;
        const char* b;
        bool inside;
    } cases[] = {
        {"\\x\\maps", "\\x\\maps", true},     {"\\x\\maps\\a.map", "\\x\\maps", true},
        {"\\x\\maps2", "\\x\\maps", false},   {"\\x\\map", "\\x\\maps", false},
        {"\\x", "\\x\\maps", false},          {"\\anything", "\\", true},
        {"\\", "\\", true},                   {"c:\\x", "c:", true},
        {"c:x", "c:", false},                 {"", "\\x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(vd::isInsideText(c.a, c.b), c.inside) << c.a << " in " << c.b;
}

TEST(IsInside, PathsOfOneFolderCompareEqual) {
    vd::test::TempFolder folder("vd_inside");
    const fs::path maps = folder.makeFolder("Maps");
    folder.makeFolder("maps2");
    // Neither x nor a.map exists: the dots must be resolved without the path being on disk.
    EXPECT_TRUE(vd::isInside(maps / "x" / ".." / "a.map", maps));
    EXPECT_TRUE(vd::isInside(folder.path() / "MAPS" / "sub", maps)); // letter case
    EXPECT_TRUE(vd::isInside(nox::utf8ToPath(utf8(maps) + "/"), maps));
    EXPECT_FALSE(vd::isInside(folder.path() / "maps2", maps));
    EXPECT_TRUE(vd::isInside(maps, fs::path(maps.root_path()))); // everything is inside a root
    EXPECT_EQ(vd::comparablePath(maps).find('/'), std::string::npos);
    if (vd::test::makeFolderLink(maps, folder.path() / "alias")) {
        // Only alias exists; new and out don't yet. The link must still be followed for the part
        // that exists, as an output folder is normally checked before it is made. The next line
        // tests the opposite direction, with the link as the container.
        EXPECT_TRUE(vd::isInside(folder.path() / "alias" / "new" / "out", maps));
        EXPECT_TRUE(vd::isInside(maps / "out", folder.path() / "alias"));
    }
}

// The names left out are tied to their place: maps, saves and data at the top, and text, names and
// creatures under server. The same names elsewhere stay, as in assets/maps, and so do files that
// merely resemble them, such as server/text.luau and datafile. The .gitignore file is dropped in
// any letter case.
TEST(CopyModFolder, LeavesOutGeneratedFoldersInAnyCase) {
    vd::test::TempFolder folder("vd_copy");
    for (const char* file : {"mode.json", "Maps/a.map", "saves/s", "DATA/d", "server/Text/t.luau", "server/names/n.luau",
                             "server/creatures/c.luau", ".GitIgnore", "server/main.luau", "assets/maps/kept.png",
                             "server/text.luau", "datafile"}) {
        // Each file's content is its own path, so a copy that mixed up two files would show as a
        // wrong hash in the manifest.
        folder.write(std::string("template/") + file, file);
    }
    const fs::path out = folder.makeFolder("out");
    vd::copyModFolder(folder.path() / "template", out / "mod", nox::Folder::open(out));
    // The values come from the template's manifest, so equality proves the contents as well as the
    // names. Excluded folders must not even appear empty.
    const std::map<std::string, std::string> expected = {
        {"assets", "folder"},
        {"assets/maps", "folder"},
        {"assets/maps/kept.png", vd::test::manifest(folder.path() / "template")["assets/maps/kept.png"]},
        {"datafile", vd::test::manifest(folder.path() / "template")["datafile"]},
        {"mode.json", vd::test::manifest(folder.path() / "template")["mode.json"]},
        {"server", "folder"},
        {"server/main.luau", vd::test::manifest(folder.path() / "template")["server/main.luau"]},
        {"server/text.luau", vd::test::manifest(folder.path() / "template")["server/text.luau"]},
    };
    EXPECT_EQ(vd::test::manifest(folder.path() / "out" / "mod"), expected);
}

// A copy that fails as a full disk makes it fail is said as every file of the export says it:
// "can't write", the copy's own name (not the temporary it is written through), the reason.
TEST(CopyModFolder, AFailedCopyNamesTheCopy) {
    vd::test::TempFolder folder("vd_copy");
    folder.write("template/server/main.luau", "nox.onMapCall(\"VdDead\", function() end)\n");
    const fs::path copy = folder.path() / "out" / "mod" / "server" / "main.luau";
    // The hook throws once part of a file has been written, with a message that names the
    // temporary, so the test can tell whether copyModFolder replaces that name with the copy's
    // own.
    nox::setFileSetFaultHook([&](nox::FileSetStep step, size_t) {
        if (step == nox::FileSetStep::partWritten) {
            throw std::system_error(std::make_error_code(std::errc::no_space_on_device),
                                    "cannot write " + utf8(copy) + ".vdtmp");
        }
    });
    std::string error;
    try {
        vd::copyModFolder(folder.path() / "template", folder.path() / "out" / "mod",
                          nox::Folder::open(folder.makeFolder("out")));
    } catch (const std::exception& e) {
        error = e.what();
    }
    // The hook is global and refers to a local of this test, so it must be removed before the test
    // ends; catching the exception above makes sure this line is reached.
    nox::setFileSetFaultHook(nullptr);
    EXPECT_EQ(error, "can't write " + utf8(copy) + ": No space left on device");
    EXPECT_TRUE(fs::is_empty(copy.parent_path())); // nothing half-written, no temporary left
}

TEST(ExportFolder, LayoutAndMarker) {
    const vd::ModLayout layout = vd::modLayout("E", "m");
    EXPECT_EQ(layout.maps, fs::path("E/mods/m/maps"));
    EXPECT_EQ(layout.report, fs::path("E/report"));
    EXPECT_EQ(layout.texts, fs::path("E/mods/m/server/text"));
    EXPECT_EQ(layout.names, fs::path("E/mods/m/server/names"));
    EXPECT_EQ(layout.creatures, fs::path("E/mods/m/server/creatures"));
    EXPECT_EQ(layout.assets, fs::path("E/mods/m/assets"));
    EXPECT_EQ(vd::exportMarkerText("2026-12-17 23:00"),
              "An export of vardun_conv (2026-12-17 23:00): mods\\vardun_skarl is the mod pack, REPORT.html the report.\n"
              "Running the tool again with this --out folder replaces mods\\vardun_skarl, report\\ and REPORT.*.\n");
}

// Two runs in one second get two folders.
TEST(ExportFolder, DefaultFolderNamesNeverCollide) {
    vd::test::TempFolder folder("vd_default_out");
    for (int attempt = 0; attempt < 3; ++attempt) {
        const fs::path first = vd::chooseExportFolder({}, folder.path());
        // The folder is created at once so that its name is taken when the next one is chosen.
        fs::create_directories(first);
        const fs::path second = vd::chooseExportFolder({}, folder.path());
        fs::create_directories(second);
        const fs::path third = vd::chooseExportFolder({}, folder.path());
        EXPECT_NE(first, second);
        EXPECT_NE(second, third);
        const std::string a = utf8(first.filename()), b = utf8(second.filename());
        EXPECT_EQ(a.rfind("export_", 0), 0u);
        // A longer second name means that a suffix was added. If the clock moved on between the
        // two choices, the names differ without one and this attempt proves nothing, so the loop
        // tries again.
        if (b.size() > a.size()) { // the same second
            EXPECT_EQ(b, a + "_2");
            // The second may still change before the third choice, so the suffix _3 is required
            // only if the third name begins with the same time.
            if (utf8(third.filename()).rfind(a, 0) == 0) {
                EXPECT_EQ(utf8(third.filename()), a + "_3");
            }
            return;
        }
    }
    ADD_FAILURE() << "three seconds changed while the names were chosen";
}

// What a run killed before its marker stood leaves (the lock file, the marker's temporary with
// none, part or all of the marker's text) counts as empty; anything else keeps the folder a
// stranger's, a look-alike temporary included, and is left as it is.
TEST(ExportFolder, OnlyARunsOwnLeftoversCountAsEmpty) {
    const std::string marker = vd::exportMarkerText("2026-12-17 23:00");
    const std::string temporary = std::string(vd::kExportMarkerName) + ".vdtmp";
    std::string notes(vd::kExportMarkerStart); // a user's file of that name, beginning so
    while (notes.size() < 4140) notes += "my notes\n";
    std::string wrongByte = marker.substr(0, 70);
    // Byte 60 lies past the time, in the fixed text: it is the r of vardun_skarl. The mistake can
    // therefore be found only by comparing beyond the time.
    wrongByte[60] = 'X';
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // name, text ("/" ends a folder)
        bool empty;
    } cases[] = {
        {"nothing", {}, true},
        {"the lock", {{vd::kExportLockName, ""}}, true},
        {"the lock and the whole temporary", {{vd::kExportLockName, ""}, {temporary, marker}}, true},
        {"half the marker's text", {{vd::kExportLockName, ""}, {temporary, marker.substr(0, marker.size() / 2)}}, true},
        {"a few bytes of it", {{temporary, marker.substr(0, 5)}}, true},
        {"an empty temporary", {{vd::kExportLockName, ""}, {temporary, ""}}, true},
        {"the marker of another time", {{temporary, vd::exportMarkerText("1999-01-31 07:45")}}, true},
        {"a beginning that ends inside the time", {{temporary, marker.substr(0, 33)}}, true},
        {"a longer file beginning as the marker", {{temporary, notes}}, false},
        {"the marker's text with other text after it", {{vd::kExportLockName, ""}, {temporary, marker + "mine\n"}}, false},
        {"the marker's text and one byte more", {{temporary, marker + "\n"}}, false},
        {"a beginning of the marker with a wrong byte", {{temporary, wrongByte}}, false},
        {"a beginning with a letter where a time digit stands", {{temporary, "An export of vardun_conv (2026-1x"}}, false},
        {"a beginning with another separator in the time", {{temporary, "An export of vardun_conv (2026/12"}}, false},
        {"another text at the temporary's name", {{vd::kExportLockName, ""}, {temporary, "An export of mine"}}, false},
        {"a folder at the temporary's name", {{temporary + "/", ""}}, false},
        {"another temporary name", {{temporary + ".2", marker}}, false},
        {"the marker's temporary of another file", {{"REPORT.txt.vdtmp", marker}}, false},
        {"another file beside the lock", {{vd::kExportLockName, ""}, {"notes.txt", ""}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, so no leftovers carry over from the one before.
        vd::test::TempFolder folder("vd_leftovers");
        const fs::path out = folder.makeFolder("out");
        for (const auto& [name, text] : c.files) {
            if (name.ends_with("/")) folder.makeFolder("out/" + name);
            else folder.write("out/" + name, text);
        }
        // The manifest is compared for accepted folders too: the check only judges, and must
        // neither clear leftovers away nor create anything.
        const auto before = vd::test::manifest(out);
        vd::RunResult result;
        // There is no log callback; the result alone receives the error text that is examined
        // below.
        const vd::Sink sink{nullptr, &result};
        EXPECT_EQ(vd::checkExportFolder(out, {}, {}, {}, sink), c.empty ? 0 : 2) << result.fatalEnglish;
        EXPECT_EQ(vd::test::manifest(out), before);
        if (!c.empty) {
            EXPECT_NE(result.fatalEnglish.find("isn't empty"), std::string::npos) << result.fatalEnglish;
        }
    }
    // A link at the temporary's name to a file with the marker's text is no run's own.
    vd::test::TempFolder folder("vd_leftovers");
    const fs::path out = folder.makeFolder("out");
    // The target lies outside the out folder, so the link is the only entry there and the only
    // possible reason for the refusal.
    const fs::path text = folder.write("text.txt", marker);
    std::error_code ec;
    fs::create_symlink(text, out / temporary, ec);
    // Where the system won't make links, this last check is skipped without failing the test.
    if (!ec) {
        EXPECT_EQ(vd::checkExportFolder(out, {}, {}, {}, vd::Sink{}), 2);
    }
}

// A killed run's marker temporary holds a beginning of some marker's text: that text, completed
// by the rest of a marker of any time, is a whole marker (a pattern written from the marker's
// form, its time as digits). Generated texts: beginnings of markers of random times, alone or
// with a byte changed, inserted or dropped, or text after a whole marker, and random bytes.
TEST(ExportFolder, MarkerTextBeginningsAgreeWithTheMarkersForm) {
    // The pattern is written out by hand and not built from the code under test, so a mistake in
    // one isn't repeated in the other. The time needs only digits in the right places; a month of
    // 99 passes.
    static const std::regex wholeMarker(
        R"(An export of vardun_conv \(\d{4}-\d{2}-\d{2} \d{2}:\d{2}\): mods\\vardun_skarl is the mod pack, )"
        R"(REPORT\.html the report\.\nRunning the tool again with this --out folder replaces mods\\vardun_skarl, )"
        R"(report\\ and REPORT\.\*\.\n)");
    const std::string completion = vd::exportMarkerText("2000-01-01 00:00");
    // Every marker has the same length, so a beginning of n bytes can be completed with the bytes
    // of another marker from n on. A text that stops after 2026-12 has 33 bytes and gains "-01
    // 00:00): mods" and so on, which makes a whole marker. A wrong byte stays in the joined text
    // and spoils the match. A text longer than a marker gets nothing added and can't match.
    const auto model = [&](const std::string& text) {
        const std::string rest = text.size() <= completion.size() ? completion.substr(text.size()) : "";
        return std::regex_match(text + rest, wholeMarker);
    };
    // The fixed seed keeps the engine's sequence the same from run to run, so a failure can be
    // repeated.
    std::mt19937 random(50);
    // Gives 0 to n - 1, so n must be at least 1: with 0 the upper bound would wrap round. That is
    // why changing and dropping a byte are skipped for an empty text.
    const auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    size_t taken = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string time = "0000-00-00 00:00";
        // Only the zeros become random digits; the separators stay where they are.
        for (char& c : time) c = c == '0' ? char('0' + below(10)) : c;
        const std::string marker = vd::exportMarkerText(time);
        // The added 1 lets the cut fall after the last byte, so both the empty text and the whole
        // marker can occur.
        std::string text = marker.substr(0, below(marker.size() + 1));
        const char byte = char(below(256));
        // The branch taken doesn't settle the answer. A time digit replaced by another digit still
        // leaves a valid beginning, and so may a byte inserted at the end, so the expected value
        // is always asked of the model.
        switch (below(6)) {
        case 0: break;
        case 1: if (!text.empty()) text[below(text.size())] = byte; break;
        case 2: text.insert(text.begin() + ptrdiff_t(below(text.size() + 1)), byte); break;
        case 3: if (!text.empty()) text.erase(below(text.size()), 1); break;
        case 4: text = marker + std::string(1 + below(40), byte); break;
        default: text.resize(below(300)); for (char& c : text) c = char(below(256)); break;
        }
        const bool own = model(text);
        (own ? taken : refused) += 1;
        ASSERT_EQ(vd::isMarkerTextBeginning(text), own) << text.size() << ": " << text;
    }
    // These two counts guard against a generator that produces only one kind of text. About one
    // text in six is an untouched beginning and one in six has bytes after a whole marker, roughly
    // 3333 of each in 20000, so 1000 leaves ample room.
    EXPECT_GT(taken, 1000u);
    EXPECT_GT(refused, 1000u);
}

} // namespace
