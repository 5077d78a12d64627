/*
 * Pins how gamedata text turns into entries and how the lookups over them are built. Text goes
 * through parse to a GamedataDb, whose entries keep file order; byName maps a name to a slot, and
 * the slot's row leads to a modeTable row whose cells are entry indexes again. The last test
 * patches a text through the text view and reads the result back with the same parser, so both
 * readers have to agree on the format.
 */
#include "formats/data/gamedata_db.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "formats/data/text_kind.h"
#include "formats/data/text_patch.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/text_data_writer.h"

namespace {

using namespace nox::things;
using namespace std::string_literals;
using Row = std::array<int32_t, 4>;

GamedataDb parse(std::string_view text) {
    return parseGamedataBin(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(GamedataDb, EntriesMarkersAndNumbers) {
    // In the X=1 case a name runs to the next blank: X=1 is the name, 2; is used up in the place
    // of the equals sign, and Y, = and 3 become 0, 0 and 3. The s suffix on the last case keeps
    // its two zero bytes, which a plain literal would lose on conversion to std::string.
    const struct {
        std::string text;
        std::string name;
        uint32_t variant;
        std::vector<float> values;
    } cases[] = {
        {"SOLO MAX_HEALTH = 100 150;\n", "MAX_HEALTH", 1, {100, 150}},
        {"arena X = 1;\n", "X", 2, {1}},
        {"SOLO\n# note\nX = 1;\n", "X", 0, {1}},
        {"X = 1,2 3;\n", "X", 0, {1, 2, 3}},
        {"X = 1 // two;\n", "X", 0, {1, 0, 0}},  // comments only where a word is expected
        {"X=1 2; Y = 3;\n", "X=1", 0, {0, 0, 3}},
        {"X = 0x10 -0 1e40;\n", "X", 0, {16, -0.0f, INFINITY}},
        {"X = 5\n\0\0"s, "X", 0, {5}},  // no ';': the rest of the text
    };
    for (const auto& c : cases) {
        const GamedataDb db = parse(c.text);
        ASSERT_EQ(db.entries.size(), 1u) << c.text;
        EXPECT_EQ(db.entries[0].name, c.name);
        EXPECT_EQ(db.entries[0].variant, c.variant);
        EXPECT_EQ(db.entries[0].values, c.values) << c.text;
    }
    EXPECT_TRUE(parse("X =").entries.empty());  // cut off: dropped
    EXPECT_TRUE(parse("SOLO").entries.empty());
    // Offers 300 values, 0 to 299; the entry keeps the first 255, so the last one kept is 254.
    std::string many = "X =";
    for (int i = 0; i < 300; ++i) many += " " + std::to_string(i);
    const GamedataDb big = parse(many + ";\n");
    ASSERT_EQ(big.entries[0].values.size(), 255u);
    EXPECT_EQ(big.entries[0].values.back(), 254.0f);
}

TEST(GamedataDb, ModeTableAndNameIndex) {
    GamedataDb db = parse("X = 1;\nSOLO X = 2;\nARENA X = 3;\nmax = 1;\nSOLO Y = 1;\nMAX = 2;\n");
    ASSERT_EQ(db.modeTable.size(), 3u);
    // The cells are entry indexes: X has entry 0 unmarked, 1 for SOLO and 2 for ARENA, so column 1
    // picks 1 and column 2 picks 2. Y exists for SOLO alone, and -1 stands where a mode has no
    // entry.
    EXPECT_EQ(db.modeTable[db.byName.at("x").row], (Row{2, 1, 2, 2}));
    EXPECT_EQ(db.modeTable[db.byName.at("Y").row], (Row{4, 4, -1, -1}));
    const GamedataNameSlot& max = db.byName.at("Max");
    EXPECT_EQ(max.positions, (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(max.row, 1u);
    EXPECT_EQ(db.indexedCount, 6u);
    const uint32_t first = db.generation;
    db.reindex();
    EXPECT_GT(db.generation, first);
    const GamedataDb empty = parse("");
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_TRUE(empty.modeTable.empty());
    EXPECT_GT(empty.generation, 0u);
}

// Two views of one file: a patch written through the text view, read back by the database.
TEST(GamedataDb, ReadsWhatAPatchWrote) {
    vd::test::installSyntheticGameKeys();
    const std::string original = "MAX_HEALTH = 100;\nSPEED = 3;\n";
    TextTable table = readTextTable(TextKind::Gamedata, vd::test::encipherTextData(TextKind::Gamedata, original));
    const GamedataDb before = loadGamedataBin(vd::test::encipherTextData(TextKind::Gamedata, original), false);
    const TextPatchResult r = applyTextPatch(
        table, readTextPatch(TextKind::Gamedata, "SOLO MAX_HEALTH = 150;\nARENA SPEED = 9;\n"), false);
    EXPECT_TRUE(r.problems.empty());
    const GamedataDb after = parse(table.text);
    const Row& health = after.modeTable[after.byName.at("MAX_HEALTH").row];
    EXPECT_EQ(after.entries[health[1]].values, std::vector<float>{150});  // solo reads the new line
    EXPECT_EQ(after.entries[health[2]].values, std::vector<float>{100});  // arena the old one
    const Row& speedBefore = before.modeTable[before.byName.at("SPEED").row];
    const Row& speedAfter = after.modeTable[after.byName.at("SPEED").row];
    // Compares values, not indexes, because added lines can shift the entries behind them.
    EXPECT_EQ(after.entries[speedAfter[1]].values, before.entries[speedBefore[1]].values);
    EXPECT_EQ(after.entries[speedAfter[2]].values, std::vector<float>{9});
    EXPECT_EQ(speedAfter[2], speedAfter[3]);
    EXPECT_NE(speedAfter[2], speedBefore[2]);
}

} // namespace
