// Creature xfer classes: monsters with their type-dependent parts, and NPCs.
#include "formats/map/xfer_creatures.h"

#include <gtest/gtest.h>

#include "tests/formats/map/xfer_test_util.h"

namespace {

using maptest::concat;
using maptest::expectSteps;
using maptest::formatErrorOf;
using maptest::hex;
using maptest::step;
using namespace nox::map;
using xfertest::decode;
using xfertest::encode;

// Fills the AI block's body, which a default ActionData lacks, so the records from monster() and
// npc() both cover the long form. Two waypoints stay below the 17 that WriterRefusals shows to be
// too many.
ActionData someAi() {
    ActionData ai;
    ai.version = 3;
    ai.bodyFlag = 1;
    ai.body.emplace();
    ai.body->waypoints = {1, 2};
    ai.body->actions = {AiAction{"ACTION_GUARD", {{0, 0x1122334455667788}, {3, 90}}, 7}};
    ai.body->text1 = "guard";
    return ai;
}

// Sets the optional parts by the type's subclass bits and the version, because writeClassData
// refuses a record whose parts don't fit them. A new case needs the same pairing here, or its
// round trip ends in a FormatError.
MonsterXfer monster(std::string_view type, uint16_t version) {
    const XferInfo info = xfertest::infoOf(type);
    MonsterXfer m;
    m.words12 = {1, 2};
    m.handlers.handlers[0] = ScriptHandler{1, "BatDies", 3};
    m.handlers.short1 = 4;
    m.text1 = "bat";
    m.spells = {{"SPELL_FIREBALL", 1}, {"", 2}};
    m.shorts[9] = 5;
    m.texts2 = {"a", "", "c"};
    m.ai = someAi();
    m.bytes = {1, 2, 3, 4};
    if (info.subclassBits & kShopkeeperSubclassBit) {
        // Version 60 has no bytes for the second word, so it must stay 0 there: an 8 would be lost
        // in writing and the record read back would differ.
        m.shop = Shop{7, version >= 61 ? 8u : 0u, "shop", {ShopItem{1, "Sword", "", {"", "Fire", "", ""}}}};
    }
    if (info.subclassBits & kFemaleNpcSubclassBit) {
        m.triples = Triples{{{1, 2, 3}, {}, {}, {}, {}, {4, 5, 6}}};
        m.femaleNpcText = "maiden";
    }
    if (version >= 62) m.buffs = Buffs{2, {{"ENCHANT_SHIELD", 1, 2, 3}, {"ENCHANT_HASTED", 4, 5, 0}}};
    // Present but empty is not the same as absent: the empty text still costs its length byte from
    // version 63 on, while at 62 the writer refuses a record that has it.
    if (version >= 63 && (info.subclassBits & kWoundedNpcSubclassBit)) m.woundedNpcText = "";
    if (version == 64) m.byte3 = 6;
    return m;
}

// NPC records take in buffs at version 61, one version earlier than monsters. Buff version 1 has
// no shield word, so the last value of the entry is 0.
NPCXfer npc(uint16_t version) {
    NPCXfer n;
    n.words12 = {1, 2};
    n.handlers.handlers[9] = ScriptHandler{0, "Talk", 1};
    n.triples[2] = {7, 8, 9};
    n.text1 = "npc";
    n.spells = {{"SPELL_ANCHOR", 3}};
    n.ai = someAi();
    n.word17 = 17;
    if (version >= 61) n.buffs = Buffs{1, {{"ENCHANT_SHIELD", 1, 2, 0}}};
    if (version == 62) n.byte4 = 4;
    return n;
}

TEST(CreatureXfer, EveryClassRoundTripsOverItsVersions) {
    for (const char* type : {"Bat", "Shopkeeper", "Maiden", "WoundedApprentice"}) {
        std::vector<size_t> sizes;
        for (uint16_t v = 60; v <= 64; ++v) {
            const MonsterXfer m = monster(type, v);
            xfertest::expectRoundTrip({type, v, m, encode(type, v, m).size()});
            // From scratch too.
            MonsterXfer blank;
            // With all else left at its default, the sizes differ only by what a version adds. The
            // optional parts still come from m, so that they fit the type.
            blank.shop = m.shop;
            blank.triples = m.triples;
            blank.femaleNpcText = m.femaleNpcText;
            blank.woundedNpcText = m.woundedNpcText;
            xfertest::expectRoundTrip({type, v, blank, encode(type, v, blank).size()});
            // Index 0 holds version 60 and index 4 version 64, so each difference below is the
            // growth from one version to the next.
            sizes.push_back(encode(type, v, blank).size());
        }
        const bool wounded = std::string_view(type) == "WoundedApprentice";
        const bool shop = std::string_view(type) == "Shopkeeper";
        EXPECT_EQ(sizes[1] - sizes[0], shop ? 4u : 0u) << type;    // the shop's second word
        // An empty buff list is a two-byte version and a one-byte count.
        EXPECT_EQ(sizes[2] - sizes[1], 3u) << type;                // buffs
        EXPECT_EQ(sizes[3] - sizes[2], wounded ? 1u : 0u) << type; // the WOUNDED_NPC text
        EXPECT_EQ(sizes[4] - sizes[3], 1u) << type;                // byte3
    }
    for (uint16_t v = 60; v <= 62; ++v) {
        xfertest::expectRoundTrip({"NPC", v, npc(v), encode("NPC", v, npc(v)).size()});
        xfertest::expectRoundTrip({"NPC", v, NPCXfer{}, v == 60 ? 228u : v == 61 ? 231u : 232u});
    }
}

TEST(CreatureXfer, MonsterOfAFemaleTypeAppendsAsTheGameCutsIt) {
    MonsterXfer m;
    m.triples = Triples{};
    m.femaleNpcText.emplace();
    const std::string z4 = "00 00 00 00";
    std::vector<maptest::Step> steps = {step("00 00 00 00 00 00 00 00")}; // words 1 and 2 in one step
    // A default handler takes ten bytes in three steps: a two-byte version, a four-byte name
    // length and a four-byte value.
    auto handler = [&] {
        steps.push_back(step("01 00"));
        steps.push_back(step(z4));
        steps.push_back(step(z4)); // no name step for an empty name
    };
    handler();
    handler();
    steps.push_back(step("00 00"));
    for (int i = 0; i < 8; ++i) handler();
    steps.push_back(step(z4));
    steps.push_back(step("00"));
    for (int i = 0; i < 6; ++i) steps.push_back(step(z4));
    steps.push_back(step("00")); // text1: its length, then the empty text step
    steps.push_back(step(""));
    steps.push_back(step(z4)); // no spells
    for (int i = 0; i < 10; ++i) steps.push_back(step("00 00"));
    for (int i = 0; i < 3; ++i) steps.push_back(step(z4));
    // These texts leave a second, empty step after a zero length, while handler names and the
    // FEMALE_NPC text don't. One shared way of writing them would keep the bytes alike but change
    // the steps.
    for (int i = 0; i < 4; ++i) {
        steps.push_back(step("00"));
        steps.push_back(step(""));
    }
    steps.push_back(step("04 00")); // ActionData from scratch: version 4, no body
    steps.push_back(step("00"));
    steps.push_back(step("00")); // byte2
    steps.push_back(step(z4));
    steps.push_back(step(z4));
    steps.push_back(step("00 00"));
    for (int i = 0; i < 4; ++i) steps.push_back(step("00"));
    for (int i = 0; i < 6; ++i) steps.push_back(step("00 00 00"));
    steps.push_back(step("00")); // the empty FEMALE_NPC text: one step
    expectSteps([&](nox::ByteWriter& w) { writeClassData(w, m, 60, xfertest::infoOf("Maiden")); }, steps);
}

TEST(CreatureXfer, OptionalPartsMustMatchTheType) {
    const MonsterXfer shopkeeper = monster("Shopkeeper", 64);
    const MonsterXfer maiden = monster("Maiden", 64);
    const MonsterXfer wounded = monster("WoundedApprentice", 64);
    struct Case {
        const MonsterXfer* record;
        const char* type;
        uint16_t version;
    };
    // The first three records carry a part that a Bat has no bit for. The last has the right type,
    // but its text exists only from version 63, so 62 must refuse it.
    const Case cases[] = {
        {&shopkeeper, "Bat", 64}, {&maiden, "Bat", 64}, {&wounded, "Bat", 64}, {&wounded, "WoundedApprentice", 62},
    };
    for (const Case& c : cases) {
        nox::ByteWriter w;
        EXPECT_EQ(formatErrorOf([&] { writeClassData(w, *c.record, c.version, xfertest::infoOf(c.type)); }),
                  "MonsterXfer: optional parts don't match the type")
            << c.type;
        // A refused record leaves nothing behind, which holds only while the check comes before
        // the first append.
        EXPECT_TRUE(w.bytes.empty());
    }
    // A shopkeeper reads its shop after byte 2.
    const auto bytes = encode("Shopkeeper", 64, shopkeeper);
    EXPECT_EQ(std::get<OutOfLine<MonsterXfer>>(decode("Shopkeeper", 64, bytes))->shop, shopkeeper.shop);
    // Read as a Bat, the shop's bytes fall on other fields. Which error results is left open; the
    // marker is what formatErrorOf returns when nothing is thrown.
    EXPECT_NE(formatErrorOf([&] { decode("Bat", 64, bytes); }), "<no FormatError>");
}

TEST(CreatureXfer, BuffsAndTheShieldWord) {
    // Takes a version 60 record, which ends where the buffs would begin, and appends the version
    // 61 and 62 parts. The entries passed in start with their count byte.
    auto buffs = [](const char* versionHex, const std::vector<uint8_t>& entries) {
        NPCXfer n;
        auto bytes = encode("NPC", 60, n);
        bytes = concat({bytes, hex(versionHex), entries, hex("00")}); // buffs (v61), byte4 (v62)
        return bytes;
    };
    const auto shield = hex("0e 45 4e 43 48 41 4e 54 5f 53 48 49 45 4c 44"); // "ENCHANT_SHIELD"
    const auto v2 = buffs("02 00", concat({hex("01"), shield, hex("05" "06 00 00 00" "07 00 00 00")}));
    const NPCXfer read2 = *std::get<OutOfLine<NPCXfer>>(decode("NPC", 62, v2));
    ASSERT_EQ(read2.buffs.entries.size(), 1u);
    EXPECT_EQ(read2.buffs.entries[0].shieldWord, 7u);
    EXPECT_EQ(encode("NPC", 62, read2), v2);
    // Buff version 1 stops after the word 6, so the shield word reads as 0 and is not written
    // back.
    const auto v1 = buffs("01 00", concat({hex("01"), shield, hex("05" "06 00 00 00")}));
    const NPCXfer read1 = *std::get<OutOfLine<NPCXfer>>(decode("NPC", 62, v1));
    EXPECT_EQ(read1.buffs.entries[0].shieldWord, 0u);
    EXPECT_EQ(encode("NPC", 62, read1), v1);

    // The stored length is 15: the 14 letters without their old length byte, then one more letter.
    // A match on the first 14 letters alone would accept this name.
    const auto longer = buffs("02 00", concat({hex("01 0f"), std::vector<uint8_t>(shield.begin() + 1, shield.end()),
                                              hex("58 05 06 00 00 00")}));
    const std::string readerText = formatErrorOf([&] { decode("NPC", 62, longer); });
    EXPECT_EQ(readerText.substr(0, readerText.find(" at offset")), "NPCXfer: unknown enchantment ENCHANT_SHIELDX");
    const std::string badVersion = formatErrorOf([&] { decode("NPC", 62, buffs("03 00", hex("00"))); });
    EXPECT_EQ(badVersion.substr(0, badVersion.find(" at offset")), "NPCXfer: unsupported buff version");

    // The encoder refuses what the decoder refuses.
    NPCXfer bad = npc(62);
    bad.buffs.entries[0].name = "ENCHANT_NAP";
    EXPECT_EQ(formatErrorOf([&] { encode("NPC", 62, bad); }), "unknown enchantment ENCHANT_NAP");
    bad = npc(62);
    bad.buffs.version = 3;
    EXPECT_EQ(formatErrorOf([&] { encode("NPC", 62, bad); }), "unsupported buff version");
    bad = npc(62);
    // 256 is one more than the count byte can hold. The added entries have a known name, so the
    // count is what fails.
    bad.buffs.entries.resize(256, Buff{"ENCHANT_RUN"});
    EXPECT_EQ(formatErrorOf([&] { encode("NPC", 62, bad); }), "buffs: too many entries (256)");
    EXPECT_EQ(enchantmentNames.size(), 32u);
    EXPECT_EQ(enchantmentNames[0], "ENCHANT_INVISIBLE");
    EXPECT_EQ(enchantmentNames[31], "ENCHANT_SNEAK");
}

TEST(CreatureXfer, MonsterSpellsUpToWhatExists) {
    MonsterXfer m;
    m.spells.assign(137, MonsterSpell{"S", 1});
    const auto bytes = encode("Bat", 60, m);
    EXPECT_EQ(std::get<OutOfLine<MonsterXfer>>(decode("Bat", 60, bytes))->spells.size(), 137u);
    // 138 stored: the count sits after 8 + 10 handlers + 2 + 4 + 1 + 24 + 1 bytes.
    auto over = bytes;
    // The sum is 140 and holds because the handler names and text1 are empty: 8 for the two words,
    // 100 for the handlers, then 2, 4, 1, 24 and one length byte.
    const size_t countAt = 8 + 10 * 10 + 2 + 4 + 1 + 24 + 1;
    ASSERT_EQ(nox::loadU32(over.data() + countAt), 137u);
    nox::storeU32(over.data() + countAt, 138);
    // The error is at 144, just past the count, so the count is refused before the spells are read
    // and the missing 138th entry doesn't matter.
    EXPECT_EQ(formatErrorOf([&] { decode("Bat", 60, over); }),
              "MonsterXfer: more monster spells than exist at offset " + std::to_string(countAt + 4));
    m.spells.push_back(MonsterSpell{"S", 1});
    EXPECT_EQ(formatErrorOf([&] { encode("Bat", 60, m); }), "monster spells: more entries than exist");
}

TEST(CreatureXfer, WriterRefusals) {
    MonsterXfer shop = monster("Shopkeeper", 62);
    shop.shop->items.resize(256);
    EXPECT_EQ(formatErrorOf([&] { encode("Shopkeeper", 62, shop); }), "shop items: too many entries (256)");
    NPCXfer n = npc(62);
    // Handler versions 0 and 1 round-trip above, but 2 is refused.
    n.handlers.handlers[3].version = 2;
    EXPECT_EQ(formatErrorOf([&] { encode("NPC", 62, n); }), "script handler the game can't load");
    n = npc(62);
    n.ai.body->waypoints.resize(17);
    EXPECT_EQ(formatErrorOf([&] { encode("NPC", 62, n); }), "ActionData waypoints: more entries than the game's buffer holds");
    n = npc(62);
    // 255 is the longest text a one-byte length allows. The message quotes just the first 32
    // characters.
    n.text5 = std::string(256, 't');
    EXPECT_EQ(formatErrorOf([&] { encode("NPC", 62, n); }),
              "string too long for a u8 length: " + std::string(32, 't') + "...");
}

} // namespace
