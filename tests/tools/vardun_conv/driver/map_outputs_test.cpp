#include "tools/vardun_conv/driver/map_outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/png.h"
#include "formats/bytes/text.h"
#include "formats/map/info_sections.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/map_builder.h"
#include "tests/support/rules_folder.h"
#include "tests/support/thing_bin_writer.h"
#include "tools/vardun_conv/driver/export_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

const nox::things::ThingDb& db() {
    static const nox::things::ThingDb things = vd::test::fixtureThingDb();
    return things;
}

vd::MapResult result(const std::string& output) {
    vd::test::installSyntheticGameKeys();
    vd::MapResult r;
    r.source = "Src";
    r.output = output;
    r.map = vd::test::MapBuilder().add(nox::map::MapInfo{}).map();
    return r;
}

vd::Portrait portrait(std::string asset, std::vector<uint8_t> pixels) {
    vd::Portrait p;
    p.asset = std::move(asset);
    p.width = 1;
    p.height = 1;
    p.pixels = std::move(pixels);
    return p;
}

std::string readText(const fs::path& path) {
    const std::vector<uint8_t> bytes = nox::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A converted map with a file of every kind: Luau texts and names, a creature profile, a
// portrait, the round trip's source.
vd::MapResult withEveryFile(const std::string& output) {
    vd::MapResult r = result(output);
    r.conversion.emplace();
    r.conversion->tally.stubNames = {{4, "Todo"}};
    r.conversion->tally.creatureProfiles.resize(1);
    r.conversion->tally.portraits = {portrait("portraits/Face", {0x11, 0x22, 0x33, 0x44})};
    r.roundTrip.emplace();
    r.roundTrip->source = "void F()\n{\n}\n";
    return r;
}

struct Export {
    Export() { layout.folder = &open; }
    vd::test::TempFolder folder{"vd_outputs"};
    nox::Folder open = nox::Folder::open(folder.path());
    vd::ModLayout layout = vd::modLayout(folder.path(), "vardun_skarl");
    vd::RunOutputs run{db()};
};

TEST(MapOutputs, APlainMapGetsItsMapRecordAndNoScriptFiles) {
    Export e;
    vd::MapResult r = result("outP");
    r.keptPlain = true;
    EXPECT_EQ(vd::writeMapOutputs(r, db(), e.layout, e.run), "");
    EXPECT_TRUE(fs::is_regular_file(e.layout.maps / "outP" / "outP.map"));
    EXPECT_TRUE(fs::is_regular_file(e.layout.maps / "outP" / "outP.nxz"));
    EXPECT_NE(readText(e.layout.report / "outP.conv.json").find("\n  \"functions\": 0,\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(e.layout.names / "outP.luau"));
    EXPECT_FALSE(fs::exists(e.layout.texts / "keys.luau"));
    EXPECT_FALSE(fs::exists(e.layout.texts / "outP.luau"));
    EXPECT_FALSE(fs::exists(e.layout.report / "outP.bq"));

    r.output = "outT";
    r.texts = {{"Key", "ko", "", ""}};
    vd::writeMapOutputs(r, db(), e.layout, e.run);
    EXPECT_NE(readText(e.layout.texts / "outT.luau").find("\n\tkeys = {\n\t\t[\"Key\"] = { ko = \"ko\" },\n"),
              std::string::npos);
}

// A map that isn't written, for each reason, puts nothing of its own into the mod (no folder, no
// Luau file, no portrait, and keys.luau not on its account); its report files are still
// written, the record naming each reason once.
TEST(MapOutputs, AMapNotWrittenLeavesNothingInTheMod) {
    using vd::FailureKind;
    struct Case {
        const char* what;
        std::string exits, model, rebuild;
        std::vector<vd::MapFault> reasons;
    };
    const Case cases[] = {
        {"exits", "no ObjectTOC", "", "",
         {{"the exits could not be renamed (the map isn't written): no ObjectTOC", FailureKind::Map}}},
        {"model", "", "two walls at one cell", "",
         {{"the game can't load the map (the map isn't written): two walls at one cell", FailureKind::Map}}},
        {"exits and model for one reason", "bad data", "bad data", "",
         {{"the game can't load the map (the map isn't written): bad data", FailureKind::Map}}},
        {"exits and model for two reasons", "no ObjectTOC", "bad data", "",
         {{"the exits could not be renamed (the map isn't written): no ObjectTOC", FailureKind::Map},
          {"the game can't load the map (the map isn't written): bad data", FailureKind::Map}}},
        {"rebuild", "", "", "a global's initialiser uses string 3",
         {{"the converted script can't be rebuilt whole (the map isn't written): a global's initialiser uses string 3",
           FailureKind::ScriptLacks}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Export e;
        vd::MapResult r = withEveryFile("outC");
        r.exitsError = c.exits;
        r.modelError = c.model;
        r.rebuildError = c.rebuild;
        r.rebuildKind = c.rebuild.empty() ? FailureKind::None : FailureKind::ScriptLacks;
        EXPECT_EQ(vd::notWrittenReasons(r), c.reasons);
        EXPECT_EQ(vd::writeMapOutputs(r, db(), e.layout, e.run), "");
        EXPECT_FALSE(fs::exists(e.layout.maps / "outC"));
        for (const fs::path& folder : {e.layout.texts, e.layout.names, e.layout.creatures, e.layout.assets})
            EXPECT_FALSE(fs::exists(folder)) << folder;
        std::string listed;
        for (const vd::MapFault& reason : c.reasons) listed += (listed.empty() ? "\"" : ", \"") + reason.text + "\"";
        EXPECT_NE(readText(e.layout.report / "outC.conv.json").find("\"exitWarnings\": [" + listed + "]"),
                  std::string::npos);
        EXPECT_EQ(readText(e.layout.report / "outC.bq"), r.roundTrip->source);
        EXPECT_EQ(readText(e.layout.report / "outC.compile.txt"), "");
        // The next map written still writes keys.luau.
        vd::MapResult next = result("outD");
        next.conversion.emplace();
        EXPECT_EQ(vd::writeMapOutputs(next, db(), e.layout, e.run), "");
        EXPECT_EQ(readText(e.layout.texts / "keys.luau"), e.run.keysText());
    }
}

// keys.luau is the same for every map: the first converted map of the run writes it, no later
// one touches it again (a kill during a later map can't cost it).
TEST(MapOutputs, KeysAreWrittenOncePerRun) {
    Export e;
    vd::MapResult first = result("outA");
    first.conversion.emplace();
    vd::writeMapOutputs(first, db(), e.layout, e.run);
    EXPECT_EQ(readText(e.layout.texts / "keys.luau"), e.run.keysText());
    e.folder.write("mods/vardun_skarl/server/text/keys.luau", "not rewritten");
    vd::MapResult second = result("outB");
    second.conversion.emplace();
    vd::writeMapOutputs(second, db(), e.layout, e.run);
    EXPECT_TRUE(fs::is_regular_file(e.layout.names / "outB.luau"));
    EXPECT_EQ(readText(e.layout.texts / "keys.luau"), "not rewritten");
}

TEST(MapOutputs, APortraitNameIsTheFirstMapsOnly) {
    Export e;
    vd::MapResult first = result("outA");
    first.conversion.emplace();
    first.conversion->tally.portraits = {portrait("portraits/Face", {0x11, 0x22, 0x33, 0x44})};
    vd::MapResult same = result("outB");
    same.conversion.emplace();
    same.conversion->tally.portraits = {portrait("portraits/Face", {0x11, 0x22, 0x33, 0x44})};
    vd::MapResult other = result("outC");
    other.conversion.emplace();
    other.conversion->tally.portraits = {portrait("portraits/FACE", {0x99, 0x22, 0x33, 0x44})};
    vd::writeMapOutputs(first, db(), e.layout, e.run);
    vd::writeMapOutputs(same, db(), e.layout, e.run);
    EXPECT_TRUE(e.run.takeConflicts().empty());
    vd::writeMapOutputs(other, db(), e.layout, e.run);
    EXPECT_EQ(e.run.takeConflicts(), std::vector<std::string>{"portrait portraits/FACE is another map's (outA) with "
                                                              "other pixels: the first image kept"});
    // The bytes go to the encoder red first: one value 0x44332211.
    EXPECT_EQ(nox::readFile(e.layout.assets / "portraits" / "Face.png"), vd::encodePng(1, 1, {0x44332211u}));
    EXPECT_FALSE(fs::exists(e.layout.assets / "portraits" / "FACE.png") &&
                 !fs::equivalent(e.layout.assets / "portraits" / "FACE.png", e.layout.assets / "portraits" / "Face.png"));
}

TEST(MapOutputs, FailuresOfTheFilesAreReported) {
    Export e;
    const fs::path folder = e.folder.makeFolder("taken");
    try {
        vd::writeOutputFile(folder, {1, 2, 3}, e.open);
        ADD_FAILURE() << "a folder was written as a file";
    } catch (const std::runtime_error& error) {
        const std::string what = error.what(), prefix = "can't write " + nox::pathToUtf8(folder) + ": ";
        EXPECT_TRUE(what.starts_with(prefix) && what.size() > prefix.size()) << what; // then the system's reason
    }
    // The map writer refuses a name that is no plain file name: the text comes back, the record
    // still names it.
    vd::MapResult r = result("bad|name");
#ifndef _WIN32
    const std::string failure = vd::writeMapOutputs(r, db(), e.layout, e.run);
    EXPECT_EQ(failure, "map folder name is not a plain file name: bad|name");
    EXPECT_NE(readText(e.layout.report / "bad|name.conv.json").find("the map could not be written: " + failure),
              std::string::npos);
#endif
    EXPECT_EQ(vd::mapWarnings(r, "x"), std::vector<std::string>{"the map could not be written: x"});
}

// A pair that a full disk keeps from being written is said as every file of the export says it:
// "can't write", the map's own name (not the temporaries), the reason; its report files follow.
TEST(MapOutputs, APairThatCantBeWrittenNamesTheMap) {
    Export e;
    const vd::MapResult r = result("outF");
    bool failed = false;
    nox::setFileSetFaultHook([&](nox::FileSetStep step, size_t) {
        if (step == nox::FileSetStep::partWritten && !failed) {
            failed = true;
            throw std::system_error(std::make_error_code(std::errc::no_space_on_device),
                                    "cannot write " + nox::pathToUtf8(e.layout.maps / "outF" / "outF.map.tmp"));
        }
    });
    const std::string failure = vd::writeMapOutputs(r, db(), e.layout, e.run);
    nox::setFileSetFaultHook(nullptr);
    EXPECT_EQ(failure, "can't write " + nox::pathToUtf8(e.layout.maps / "outF" / "outF.map") +
                           " and its .nxz: No space left on device");
    // Nothing of the map stays in the mod: not its folder, not its Luau files.
    EXPECT_FALSE(fs::exists(e.layout.maps / "outF"));
    EXPECT_FALSE(fs::exists(e.layout.names / "outF.luau"));
    // The record quotes it as JSON (a Windows path's separators escaped).
    const std::string record = readText(e.layout.report / "outF.conv.json");
    EXPECT_NE(record.find("the map could not be written: can't write "), std::string::npos) << record;
    EXPECT_NE(record.find("outF.map and its .nxz: No space left on device"), std::string::npos) << record;
}

// A create that fails (a full disk) at each of a map's files in turn: its Luau files, keys.luau,
// its portrait, the .map/.nxz pair, its .bq, .compile.txt and .conv.json. The map's files are one
// unit: none of its mod files stays, the failure comes back, and a record written after it says
// the map could not be written.
TEST(MapOutputs, AFailingCreateAtAnyOfAMapsFilesLeavesNoneOfThemInTheMod) {
    const auto whole = [] { return withEveryFile("outU"); };
    std::vector<fs::path> created; // the files of a whole write, in the order their creates come
    {
        Export e;
        nox::setFileSetFaultHook([&](nox::FileSetStep step, size_t) {
            if (step == nox::FileSetStep::writeTemporary) created.emplace_back();
        });
        EXPECT_EQ(vd::writeMapOutputs(whole(), db(), e.layout, e.run), "");
        nox::setFileSetFaultHook(nullptr);
        EXPECT_TRUE(fs::exists(e.layout.maps / "outU" / "outU.map"));
        EXPECT_TRUE(fs::exists(e.layout.assets / "portraits" / "Face.png"));
    }
    ASSERT_GE(created.size(), 10u); // texts, names, keys, creatures, portrait, .map, .nxz, .bq, .compile.txt, .conv.json
    for (size_t k = 0; k < created.size(); ++k) {
        SCOPED_TRACE("the create that fails: " + std::to_string(k));
        Export e;
        size_t seen = 0;
        nox::setFileSetFaultHook([&](nox::FileSetStep step, size_t) {
            if (step == nox::FileSetStep::writeTemporary && seen++ == k)
                throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "cannot create");
        });
        const std::string failure = vd::writeMapOutputs(whole(), db(), e.layout, e.run);
        nox::setFileSetFaultHook(nullptr);
        EXPECT_FALSE(failure.empty());
        for (const fs::path& file : {e.layout.maps / "outU", e.layout.texts / "outU.luau", e.layout.names / "outU.luau",
                                     e.layout.creatures / "outU.luau", e.layout.assets / "portraits" / "Face.png"})
            EXPECT_FALSE(fs::exists(file)) << file;
        const fs::path record = e.layout.report / "outU.conv.json";
        if (fs::exists(record)) {
            EXPECT_NE(readText(record).find("the map could not be written: "), std::string::npos);
        }
        // The portrait's name is free again: the next map of the run that has it writes it.
        vd::MapResult next = whole();
        next.output = "outV";
        EXPECT_EQ(vd::writeMapOutputs(next, db(), e.layout, e.run), "");
        EXPECT_TRUE(fs::exists(e.layout.assets / "portraits" / "Face.png"));
        EXPECT_TRUE(fs::exists(e.layout.texts / "keys.luau"));
    }
}

// The mod template's own image at the portrait's name: a failing create at each of the map's
// files (before and after the portrait replaced it) leaves the template's image as it was, byte
// for byte, and nothing else of the map; a whole write has the map's image there.
TEST(MapOutputs, AFailingCreateAtAnyOfAMapsFilesPutsBackTheFileItsPortraitReplaced) {
    const std::vector<uint8_t> templateImage = {'t', 'e', 'm', 'p', 'l', 'a', 't', 'e'};
    const auto plantTemplate = [&](const Export& e) {
        fs::create_directories(e.layout.assets / "portraits");
        nox::writeFile(e.layout.assets / "portraits" / "Face.png", templateImage);
    };
    size_t creates = 0;
    {
        Export e;
        plantTemplate(e);
        nox::setFileSetFaultHook([&](nox::FileSetStep step, size_t) {
            if (step == nox::FileSetStep::writeTemporary) ++creates;
        });
        EXPECT_EQ(vd::writeMapOutputs(withEveryFile("outU"), db(), e.layout, e.run), "");
        nox::setFileSetFaultHook(nullptr);
        EXPECT_EQ(nox::readFile(e.layout.assets / "portraits" / "Face.png"), vd::encodePng(1, 1, {0x44332211u}));
    }
    ASSERT_GE(creates, 10u);
    for (size_t k = 0; k < creates; ++k) {
        SCOPED_TRACE("the create that fails: " + std::to_string(k));
        Export e;
        plantTemplate(e);
        size_t seen = 0;
        nox::setFileSetFaultHook([&](nox::FileSetStep step, size_t) {
            if (step == nox::FileSetStep::writeTemporary && seen++ == k)
                throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "cannot create");
        });
        const std::string failure = vd::writeMapOutputs(withEveryFile("outU"), db(), e.layout, e.run);
        nox::setFileSetFaultHook(nullptr);
        EXPECT_FALSE(failure.empty());
        EXPECT_EQ(failure.find("stays in the mod"), std::string::npos) << failure;
        EXPECT_EQ(nox::readFile(e.layout.assets / "portraits" / "Face.png"), templateImage);
        for (const fs::path& file : {e.layout.maps / "outU", e.layout.texts / "outU.luau", e.layout.names / "outU.luau",
                                     e.layout.creatures / "outU.luau"})
            EXPECT_FALSE(fs::exists(file)) << file;
        // Only what the folder held before: no temporaries or backups beside the image.
        size_t entries = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(e.layout.assets / "portraits")) {
            ++entries;
            EXPECT_EQ(entry.path().filename(), "Face.png");
        }
        EXPECT_EQ(entries, 1u);
    }
}

#ifndef _WIN32
// A removal the file system refuses (a file made immutable before the map's files are taken
// out): the map's failure names that file with the system's reason, and the report's record
// says it too; every other file of the map goes.
TEST(MapOutputs, ARemovalThatFailsNamesTheFileAndTheSystemsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "an immutable file needs root";
    Export e;
    const fs::path stuck = e.layout.names / "outU.luau";
    const auto setImmutable = [&](bool on) {
        const int fd = open(stuck.c_str(), O_RDONLY);
        int flags = 0;
        bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) close(fd);
        return done;
    };
    bool immutable = false, unsupported = false;
    nox::setFileSetFaultHook([&](nox::FileSetStep step, size_t) {
        // The pair's create fails (a full disk); the first removal of the take-out finds the
        // names file immutable.
        if (step == nox::FileSetStep::writeTemporary && fs::exists(e.layout.assets / "portraits" / "Face.png") &&
            !fs::exists(e.layout.maps / "outU" / "outU.map"))
            throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "cannot create");
        if (step == nox::FileSetStep::remove && !immutable && !unsupported) {
            immutable = setImmutable(true);
            unsupported = !immutable;
        }
    });
    const std::string failure = vd::writeMapOutputs(withEveryFile("outU"), db(), e.layout, e.run);
    nox::setFileSetFaultHook(nullptr);
    if (immutable) setImmutable(false);
    if (unsupported) GTEST_SKIP() << "no immutable files here";
    const std::string says = nox::pathToUtf8(stuck) + " stays in the mod (cannot remove: " +
                             std::error_code(EPERM, std::generic_category()).message();
    EXPECT_NE(failure.find(says), std::string::npos) << failure;
    EXPECT_TRUE(fs::exists(stuck));
    for (const fs::path& file : {e.layout.maps / "outU", e.layout.texts / "outU.luau", e.layout.creatures / "outU.luau",
                                 e.layout.assets / "portraits" / "Face.png"})
        EXPECT_FALSE(fs::exists(file)) << file;
    // The record of the map says it as JSON (its '/' as they are).
    const std::string record = readText(e.layout.report / "outU.conv.json");
    EXPECT_NE(record.find("stays in the mod (cannot remove: Operation not permitted"), std::string::npos) << record;
}
#endif

} // namespace
