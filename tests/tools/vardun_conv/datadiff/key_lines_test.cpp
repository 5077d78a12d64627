/*
 * Checks the parsing beneath the record diffs: grouping a type's key lines, grouping an entry's
 * statements, and splitting modifier.bin text into entries. The two groupings give the same
 * KeyValues but differ in how they treat case and lines without a value.
 */
#include <gtest/gtest.h>

#include "tests/support/thing_bin_writer.h"
#include "tools/vardun_conv/datadiff/section_diff.h"

namespace vd {
namespace {

using Lines = std::vector<std::string>;

TEST(ParseKeyLines, GroupsByKeyIgnoringCase) {
    // The length 10 is given because the string would otherwise end before its zero byte: nine
    // characters and the zero. The first spelling names the group, so speed and Speed join SPEED.
    const auto groups = parseKeyLines(test::makeType(
        "T", {"SPEED = 1", " mass=2 ", "speed = 3\t", "LOOSE", std::string("Speed = 4\0", 10), "loose"}));
    // A zero byte at a value's end is part of the value the game reads; white space is not.
    EXPECT_EQ(groups, (std::vector<KeyValues>{{"SPEED", true, {"1", "3", std::string("4\0", 2)}},
                                              {"mass", true, {"2"}},
                                              {"LOOSE", false, {"", ""}}}));
}

TEST(GroupStatements, ExactKeysInFirstOrder) {
    // Only " = " splits a statement, so a lone = is a key with an empty value, as bare is.
    const Lines lines = {"A = 1", "B = 2", "A = 3", "a = 4", "bare", "C = ", "="};
    EXPECT_EQ(groupStatements(lines), (std::vector<KeyValues>{{"A", true, {"1", "3"}},
                                                              {"B", true, {"2"}},
                                                              {"a", true, {"4"}},
                                                              {"bare", true, {""}},
                                                              {"C", true, {""}},
                                                              {"=", true, {""}}}));
}

TEST(ModifierEntries, StateMachine) {
    // Broken never reaches its END, so it is dropped whole, pending statement included. Lines of
    // one statement are joined by a single space, and bare; keeps its semicolon as part of the
    // key.
    const std::string text =
        "WEAPON_DEFINITIONS\r\n"
        "  Sword\r\n"
        "\tDAMAGE = 1\r\n"
        "   + 2;  \r\n"
        "    NAME=Blade ;\n"
        "    bare;\n"
        "  END\n"
        "  Axe\n"
        "  END\n"
        "END\n"
        "\n"
        "ARMOR_DEFINITIONS\n"
        "  Helm\n"
        "    A = b\n"
        "    END;\n"
        "    B = 2;\n"
        "  END\n"
        "  Broken\n"
        "    PENDING = 1\n" +
        std::string("\0\0\0", 3);
    EXPECT_EQ(modifierEntries(text),
              (std::vector<ModifierEntry>{
                  {"WEAPON_DEFINITIONS", "Sword", {"DAMAGE = 1 + 2", "NAME = Blade", "bare; = "}},
                  {"WEAPON_DEFINITIONS", "Axe", {}},
                  // An END inside a pending statement is part of it.
                  {"ARMOR_DEFINITIONS", "Helm", {"A = b END", "B = 2"}},
              }));
}

} // namespace
} // namespace vd
