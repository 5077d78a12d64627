/*
 * Checks the table of script builtins and its lookups: number to row, name to number, number to
 * alias and type code to name. The tests share no state of their own; they read the same table.
 * General rules are checked row by row, a sample of rows is written out by hand, and a CRC-32 over
 * the rendered table covers the rest, so the sample shows which row changed while the digest shows
 * that something did. The lookup tests fix the edges: neighbours of valid numbers, letter case and
 * unknown type codes.
 */
#include "formats/script/builtins.h"

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace {

using nox::script::builtin;
using nox::script::builtinAlias;
using nox::script::findBuiltin;
using nox::script::isOverridableBuiltinName;

// The script type codes.
constexpr uint8_t typeVoid = 0, typeInt = 1, typeFloat = 2, typeString = 3, typeObject = 4, typeFunction = 5;

// Returns the exception's text, copied into a string before the exception goes away, or a marker
// that matches no expected text when builtin() accepts the number. An exception of another type
// isn't caught and fails the test.
std::string outOfRangeText(uint32_t number) {
    try {
        builtin(number);
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "(no error)";
}

// Invariants of the generated table: every number 0-210 and the two engine numbers, distinct
// names that find their own number, aliases that spell their number in hexadecimal.
TEST(Builtins, TableInvariants) {
    // Shared by the three loops below, so a name used twice is caught even when one use is a game
    // builtin and the other an engine builtin or an alias.
    std::set<std::string_view> names;
    for (uint32_t n = 0; n < nox::script::gameBuiltinCount; ++n) {
        const auto& b = builtin(n);
        // Compares addresses: builtin() must hand out the table's own row, not a copy.
        EXPECT_EQ(&b, &nox::script::gameBuiltins[n]);
        EXPECT_FALSE(b.name.empty()) << n;
        // insert().second is false when the name was already there.
        EXPECT_TRUE(names.insert(b.name).second) << b.name << " twice";
        EXPECT_EQ(findBuiltin(b.name), n) << b.name;
        EXPECT_EQ(b.minArguments, 255) << b.name;
        EXPECT_EQ(b.checkedArguments, 255) << b.name;
        EXPECT_LE(b.resultType, typeObject) << b.name;  // no function results
        for (uint8_t t : b.argumentTypes) EXPECT_LE(t, typeFunction) << b.name;
        EXPECT_TRUE(nox::script::isBuiltinNumber(n));
    }
    // The engine numbers differ from the game's rows in having 1 for both argument counts where
    // those have 255.
    for (uint32_t n : {1034u, 1051u}) {
        const auto& b = builtin(n);
        EXPECT_TRUE(names.insert(b.name).second) << b.name << " twice";
        EXPECT_EQ(findBuiltin(b.name), n);
        EXPECT_EQ(b.minArguments, 1);
        EXPECT_EQ(b.checkedArguments, 1);
        EXPECT_EQ(b.argumentTypes,
                  (std::vector<uint8_t>{typeString, typeInt, typeInt,
                                        typeInt, typeInt}));
        EXPECT_TRUE(isOverridableBuiltinName(b.name));
        EXPECT_TRUE(nox::script::isBuiltinNumber(n));
    }
    for (const auto& [number, alias] : nox::script::builtinAliases) {
        // %x gives lower-case digits without padding: 184 is b8, so its alias is Unknownb8.
        EXPECT_EQ(alias, nox::format("Unknown%x", number));
        EXPECT_TRUE(names.insert(alias).second) << alias << " is also a table name";
        EXPECT_EQ(findBuiltin(alias), number);
        EXPECT_EQ(builtinAlias(number), alias);
        // For an aliased number the table name may be overridden, but the alias itself may not.
        EXPECT_TRUE(isOverridableBuiltinName(builtin(number).name));
        EXPECT_FALSE(isOverridableBuiltinName(alias));
    }
    // 211 game names, 2 engine names and the aliases, which leaves exactly 3 for those. Adding a
    // builtin or an alias means changing this total.
    EXPECT_EQ(names.size(), 216u);
}

// A sample of rows against the game's table, one of each shape.
TEST(Builtins, SampleRows) {
    using nox::script::Builtin;
    // Leaves out the two argument counts, which TableInvariants and the digest cover.
    struct Row {
        uint32_t number;
        const char* name;
        uint8_t result;
        std::vector<uint8_t> arguments;
    };
    const Row rows[] = {
        {0, "Wall", typeObject, {typeInt, typeInt}},
        {9, "SecondTimer", typeInt, {typeInt, typeFunction}},
        {34, "AudioEvent", typeVoid, {typeString, typeObject}},
        {38, "StopScript", typeVoid, {}},
        {44, "RandomFloat", typeFloat, {typeFloat, typeFloat}},
        {48, "IntToString", typeString, {typeInt}},
        {60, "Object", typeInt, {typeString}},
        {94, "Unused5e", typeInt, {typeString}},
        {126, "SetDialog", typeVoid, {typeInt, typeString, typeFunction, typeFunction}},
        {139, "CreatureGuard", typeVoid, {typeInt, typeFloat, typeFloat, typeFloat, typeFloat, typeFloat}},
        {184, "IsFriendly", typeInt, {typeInt}},
        {185, "IsPet", typeInt, {typeInt}},
        {190, "SetCallback", typeVoid, {typeInt, typeInt, typeFunction}},
        {196, "ImmediateUnBlind", typeVoid, {}},
        {210, "GetScore", typeInt, {typeInt}},
        {1034, "LuauCall", typeVoid, {typeString, typeInt, typeInt, typeInt, typeInt}},
        {1051, "LuauCallReturn", typeInt, {typeString, typeInt, typeInt, typeInt, typeInt}},
    };
    for (const Row& r : rows) {
        const Builtin& b = builtin(r.number);
        EXPECT_EQ(b.name, r.name) << r.number;
        EXPECT_EQ(b.resultType, r.result) << r.name;
        EXPECT_EQ(b.argumentTypes, r.arguments) << r.name;
    }
}

// The whole table rendered one row a line, "<number> <name> <result> (<arguments>) <min>
// <checked>", against the CRC-32 of the same text taken from the game's table.
TEST(Builtins, WholeTableMatchesTheGamesTableDigest) {
    std::string rows;
    // Number 0 gives "0 Wall object (int,int) 255 255", and number 38, which has no arguments,
    // gives "38 StopScript void () 255 255". Any change to spacing or separators changes the
    // digest.
    auto render = [&](uint32_t number) {
        const auto& b = builtin(number);
        // %.*s takes the length as an int, hence the casts; with it the text needs no terminating
        // NUL.
        rows += nox::format("%u %.*s %.*s (", number, static_cast<int>(b.name.size()), b.name.data(),
                            static_cast<int>(nox::script::typeName(b.resultType).size()),
                            nox::script::typeName(b.resultType).data());
        for (size_t i = 0; i < b.argumentTypes.size(); ++i) {
            if (i > 0) rows += ',';
            rows += nox::script::typeName(b.argumentTypes[i]);
        }
        rows += nox::format(") %u %u\n", b.minArguments, b.checkedArguments);
    };
    // The order is part of the digest: rising game numbers, then 1034, then 1051.
    for (uint32_t n = 0; n < nox::script::gameBuiltinCount; ++n) render(n);
    render(1034);
    render(1051);
    // Checked apart from the digest, so that a missing or longer row shows up as a difference in
    // length.
    EXPECT_EQ(rows.size(), 8459u);
    EXPECT_EQ(nox::crc32(0xFFFFFFFF, nox::asBytes(rows)), 0x6ECE4E29u);
}

TEST(Builtins, LookUps) {
    // Alias and table name lead to the same number, while builtinAlias gives nullopt for a number
    // without an alias, such as 183 or 1034.
    EXPECT_EQ(findBuiltin("Unknownb8"), 184u);
    EXPECT_EQ(findBuiltin("IsFriendly"), 184u);
    EXPECT_EQ(findBuiltin("Unknownc4"), 196u);
    EXPECT_EQ(builtinAlias(184), "Unknownb8");
    EXPECT_EQ(builtinAlias(196), "Unknownc4");
    EXPECT_EQ(builtinAlias(183), std::nullopt);
    EXPECT_EQ(builtinAlias(1034), std::nullopt);
    EXPECT_EQ(findBuiltin("LuauCall"), 1034u);
    // Names must match exactly: no folding of case, no trimming of blanks, and an empty name finds
    // nothing.
    EXPECT_EQ(findBuiltin("luaucall"), std::nullopt);
    EXPECT_EQ(findBuiltin(""), std::nullopt);
    EXPECT_EQ(findBuiltin("Wall "), std::nullopt);

    EXPECT_EQ(builtin(210).name, "GetScore");
    // Tries the numbers next to the valid ones: 211 follows the last game builtin, 1033 precedes
    // the first engine number and 1052 follows the second. The largest value must print as
    // unsigned, not as -1.
    EXPECT_EQ(outOfRangeText(211), "no builtin 211");
    EXPECT_EQ(outOfRangeText(1033), "no builtin 1033");
    EXPECT_EQ(outOfRangeText(1052), "no builtin 1052");
    EXPECT_EQ(outOfRangeText(UINT32_MAX), "no builtin 4294967295");
    EXPECT_FALSE(nox::script::isBuiltinNumber(211));
    EXPECT_FALSE(nox::script::isBuiltinNumber(1500));

    // ImmediateUnBlind is number 196, which has the alias Unknownc4, and LuauCallReturn is an
    // engine builtin. Wall is neither, and isfriendly fails on its case.
    EXPECT_TRUE(isOverridableBuiltinName("ImmediateUnBlind"));
    EXPECT_TRUE(isOverridableBuiltinName("LuauCallReturn"));
    EXPECT_FALSE(isOverridableBuiltinName("Unknownc4"));
    EXPECT_FALSE(isOverridableBuiltinName("Wall"));
    EXPECT_FALSE(isOverridableBuiltinName("ImmediateBlind"));
    EXPECT_FALSE(isOverridableBuiltinName("isfriendly"));
}

TEST(Builtins, TypeNames) {
    // The position in the array is the type code, so the order must stay as it is.
    const char* const names[] = {"void", "int", "float", "string", "object", "function"};
    for (uint8_t t = 0; t < 6; ++t) EXPECT_EQ(nox::script::typeName(t), names[t]);
    // Codes past 5 give "?" and don't throw, up to 255, the largest a uint8_t holds.
    EXPECT_EQ(nox::script::typeName(6), "?");
    EXPECT_EQ(nox::script::typeName(255), "?");
}

} // namespace
