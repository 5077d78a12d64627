#include "formats/data/content_packs.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "formats/data/item_aliases.h"
#include "formats/data/thing_db.h"
#include "tests/support/thing_bin_writer.h"

namespace {

using namespace nox::things;

// The registry is process-wide: every test leaves it without packs.
struct ContentPacks : ::testing::Test {
    void TearDown() override {
        clearContentPacks();
        setContentPackSink(nullptr);
    }
};

TEST_F(ContentPacks, WithoutPacksEverythingPassesThrough) {
    setItemAliases({{"Kept", "Sword"}});
    ThingDb db = vd::test::fixtureThingDb();
    const ThingDb before = db;
    std::vector<uint8_t> text = {'a', 'b'};
    EXPECT_FALSE(db.applyPackPatches());
    EXPECT_FALSE(applyPackTextPatches(TextKind::Modifier, text));
    EXPECT_FALSE(applyPackStrings(text));
    EXPECT_EQ(db, before);
    EXPECT_EQ(text, (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_NE(findItemAlias("Kept"), nullptr);  // aliases untouched
    setItemAliases({});
}

TEST_F(ContentPacks, PacksWithoutPatchesForTheData) {
    setItemAliases({{"Stale", "Sword"}});
    registerContentPack(ContentPack{"Plain", "packs/plain", "", {TextKind::Monster}, false, false});
    ThingDb db = vd::test::fixtureThingDb();
    const ThingDb before = db;
    EXPECT_FALSE(db.applyPackPatches());
    EXPECT_EQ(db, before);
    // The thing.bin step still clears the aliases and the type record.
    EXPECT_EQ(findItemAlias("Stale"), nullptr);
    const PackTypeAdditions added = contentPackTypeAdditions();
    EXPECT_EQ(added.addedTypeCount, 0u);
    EXPECT_TRUE(added.packsAddingTypes.empty() && added.newTypeBases.empty());

    std::vector<uint8_t> bytes = {1, 2, 3};
    EXPECT_FALSE(applyPackTextPatches(TextKind::Gamedata, bytes));
    EXPECT_FALSE(applyPackStrings(bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
}

// Patches that this build cannot apply leave the data as read, say so, and say it once.
TEST_F(ContentPacks, MessagesGoOutOncePerProcess) {
    std::vector<std::string> seen;
    setContentPackSink([&seen](const std::string& m) { seen.push_back(m); });
    registerContentPack(ContentPack{"PackOne", "p1", "", {TextKind::Soundset}, true, true});
    registerContentPack(ContentPack{"PackTwo", "p2", "", {}, true, false});

    ThingDb db = vd::test::fixtureThingDb();
    const ThingDb before = db;
    EXPECT_TRUE(db.applyPackPatches());
    EXPECT_TRUE(db.applyPackPatches());
    EXPECT_EQ(db, before);
    std::vector<uint8_t> bytes = {9};
    EXPECT_TRUE(applyPackTextPatches(TextKind::Soundset, bytes));
    EXPECT_TRUE(applyPackStrings(bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>{9});

    const std::string why = "not applied: content pack patches are not supported by this build";
    EXPECT_EQ(seen, (std::vector<std::string>{"PackOne/thing.patch: " + why, "PackTwo/thing.patch: " + why,
                                              "PackOne/soundset.patch: " + why,
                                              "nox.csf: the content packs' strings " + why}));

    // Without a sink, new texts wait in pending; texts already passed on stay quiet.
    setContentPackSink(nullptr);
    clearContentPacks();
    registerContentPack(ContentPack{"PackThree", "p3", "", {TextKind::Gamedata}, true, false});
    EXPECT_TRUE(db.applyPackPatches());
    EXPECT_TRUE(applyPackTextPatches(TextKind::Gamedata, bytes));
    EXPECT_TRUE(db.applyPackPatches());
    const std::vector<std::string> pending = pendingContentPackMessages();
    ASSERT_GE(pending.size(), 2u);
    EXPECT_EQ(pending[pending.size() - 2], "PackThree/thing.patch: " + why);
    EXPECT_EQ(pending.back(), "PackThree/gamedata.patch: " + why);
    EXPECT_EQ(seen.size(), 4u);
}

// Two threads loading at once each report; a text both make is passed on once.
TEST_F(ContentPacks, ConcurrentLoadsReportOnce) {
    std::vector<std::string> seen;
    setContentPackSink([&seen](const std::string& m) { seen.push_back(m); });
    registerContentPack(ContentPack{"Racer", "r", "", {}, true, false});
    auto load = [] {
        for (int i = 0; i < 50; ++i) {
            ThingDb db;
            db.applyPackPatches();
        }
    };
    std::thread a(load);
    std::thread b(load);
    a.join();
    b.join();
    EXPECT_EQ(seen, std::vector<std::string>{"Racer/thing.patch: not applied: content pack patches are not supported by this build"});
}

TEST(TextKind, NamesAndPatchFiles) {
    EXPECT_STREQ(textKindName(TextKind::Gamedata), "gamedata.bin");
    EXPECT_STREQ(textKindName(TextKind::Monster), "monster.bin");
    EXPECT_STREQ(textKindName(TextKind::Soundset), "soundset.bin");
    EXPECT_STREQ(textKindName(TextKind::Modifier), "modifier.bin");
    EXPECT_STREQ(textKindName(static_cast<TextKind>(4)), "?");
    EXPECT_EQ(patchFileName(TextKind::Modifier), "modifier.patch");
    EXPECT_EQ(patchFileName(TextKind::Gamedata), "gamedata.patch");
    // Stored values.
    EXPECT_EQ(static_cast<int>(TextKind::Gamedata), 0);
    EXPECT_EQ(static_cast<int>(TextKind::Monster), 1);
    EXPECT_EQ(static_cast<int>(TextKind::Soundset), 2);
    EXPECT_EQ(static_cast<int>(TextKind::Modifier), 3);
}

} // namespace
