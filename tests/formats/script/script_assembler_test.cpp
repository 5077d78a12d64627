// The test assembler and disassembler that other tests write their code shapes with.
#include "tests/support/assembler.h"

#include "formats/script/script_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>
#include <string>

namespace {

using nox::script::Function;
using nox::script::ScriptFile;
using vd::test::assembleCode;
using vd::test::assembleFunction;
using vd::test::assembleScript;
using vd::test::disassembleCode;
using vd::test::disassembleScript;

// Compares field by field, so that a failure shows the field and, through i, the function. Offsets
// and localsSize could be computed from the sizes, but comparing them checks the assembler's sums
// as well.
void expectSameScript(const ScriptFile& a, const ScriptFile& b) {
    EXPECT_EQ(a.strings, b.strings);
    // Has to be fatal, because the loop indexes b by a's count. It returns from this helper alone;
    // the calling test goes on.
    ASSERT_EQ(a.functions.size(), b.functions.size());
    for (size_t i = 0; i < a.functions.size(); ++i) {
        const Function& x = a.functions[i];
        const Function& y = b.functions[i];
        EXPECT_EQ(x.name, y.name) << i;
        EXPECT_EQ(x.resultFlag, y.resultFlag) << i;
        EXPECT_EQ(x.argumentCount, y.argumentCount) << i;
        EXPECT_EQ(x.symbUnused, y.symbUnused) << i;
        EXPECT_EQ(x.symbolSizes, y.symbolSizes) << i;
        EXPECT_EQ(x.symbolOffsets, y.symbolOffsets) << i;
        EXPECT_EQ(x.localsSize, y.localsSize) << i;
        EXPECT_EQ(x.code, y.code) << i;
    }
}

// The canonical text: what the disassembler writes for what this text assembles to.
constexpr const char* golden = R"(string "Hello, \"you\"\n"
string "caf\xE9"
func GLOBAL symbols=1,3
func GLOBAL symbols=1,1,1,1
    PushInt 0
    LoadVarInt 1 4
    StoreInt
    Return0
func Main result=1 args=1 unused=7 symbols=1,2
L0:
    LoadVarInt 0 0
    PushFloat 1.5
    PushFloat -0
    PushFloat 0x7FC00001
    JumpIfNot L15
    PushString "caf\xE9"
    CallBuiltin Print
L15:
    CallScript Main
    PushInt -2147483648
    Jump L0
    Jump 1
    Return
)";

// golden is a raw string literal, so its backslashes reach the assembler as written and decoding
// the escapes is part of what is tested.
TEST(Assembler, AssemblesToTheGamesWordsAndDisassemblesToTheSameText) {
    const ScriptFile script = assembleScript(golden);
    ASSERT_EQ(script.functions.size(), 3u);
    // Main's PushString "caf\xE9" finds the existing entry 1 and adds no third string.
    EXPECT_EQ(script.strings, (std::vector<std::string>{"Hello, \"you\"\n", "caf\xE9"}));
    // Function 0 gets an implicit symbol of size 0 in front, so symbols=1,3 becomes three entries.
    // An offset is the sum of the sizes before it: 0, 0, 0+1; the total of 4 is localsSize.
    EXPECT_EQ(script.functions[0].symbolSizes, (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(script.functions[0].symbolOffsets, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(script.functions[0].localsSize, 4u);
    const Function& main = script.functions[2];
    EXPECT_EQ(main.resultFlag, 1u);
    EXPECT_EQ(main.argumentCount, 1u);
    EXPECT_EQ(main.symbUnused, 7u);
    EXPECT_EQ(main.symbolOffsets, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(main.localsSize, 3u);
    // Labels turn into word offsets: the seven instructions before L15 take 3+2+2+2+2+2+2 = 15
    // words. CallScript Main becomes 2, the function's position with the two GLOBALs counted.
    EXPECT_EQ(main.code, (std::vector<uint32_t>{
                             0, 0, 0,                      // LoadVarInt 0 0
                             5, 0x3FC00000,                // PushFloat 1.5
                             5, 0x80000000,                // PushFloat -0
                             5, 0x7FC00001,                // PushFloat NaN bits
                             21, 15,                       // JumpIfNot L15
                             6, 1,                         // PushString "caf\xE9"
                             69, 35,                       // CallBuiltin Print
                             70, 2,                        // L15: CallScript Main
                             4, 0x80000000,                // PushInt -2147483648
                             19, 0,                        // Jump L0
                             19, 1,                        // Jump 1 (inside an instruction)
                             72,                           // Return
                         }));
    // Jump 1 has to stay a number, as word 1 is an operand of LoadVarInt where no label can stand.
    EXPECT_EQ(disassembleScript(script), golden);
}

// Shapes the compiler never makes come back from their text unchanged.
TEST(Assembler, OddScriptsSurviveDisassemblyAndAssembly) {
    ScriptFile odd;
    // The explicit length keeps the bytes after the first NUL. The literal spells eight bytes, so
    // length 9 takes in its terminator too and the string ends in a NUL.
    odd.strings = {"dup", "dup", "", std::string("nul\0x\x01\x7F\x80", 9)};
    // Fills in offsets and localsSize as running sums, the way the assembler does, so that the
    // comparison at the end can match.
    auto add = [&](std::string name, std::vector<uint32_t> sizes, std::vector<uint32_t> code) {
        Function f;
        f.name = std::move(name);
        f.symbolSizes = std::move(sizes);
        uint32_t sum = 0;
        for (uint32_t s : f.symbolSizes) {
            f.symbolOffsets.push_back(sum);
            sum += s;
        }
        f.localsSize = sum;
        f.code = std::move(code);
        odd.functions.push_back(std::move(f));
    };
    // The size 0 is the implicit symbol that the assembler gives function 0; without it the result
    // would have one symbol more than odd.
    add("GLOBAL", {0}, {});
    // Calls functions 1, 2 and 3. The last two are both named Dup, so the name alone can't tell
    // them apart.
    add("with space", {}, {70, 1, 70, 2, 70, 3});
    // Strings 0 and 1 have the same text but must keep their numbers, and 9 lies beyond the four
    // strings.
    add("Dup", {5}, {6, 1, 6, 0, 6, 2, 6, 3, 6, 9});
    // Mixes an unknown opcode, a builtin number that doesn't exist and jumps into their own
    // operands: the first JumpIf sits at words 8-9 and targets 9.
    add("Dup", {}, {74, 0xFFFFFFFF, 69, 211, 69, 184, 69, 1034, 20, 9, 20, 11, 4});  // cut short
    add("12", {}, {19, 0, 0, 5});  // cut-short LoadVarInt after a self jump
    // An empty name, an infinity and a signalling NaN, whose bits could change if they passed
    // through a floating-point conversion.
    add("", {}, {2, 0xFFFFFFFF, 0x80000000, 5, 0x7F800000, 5, 0xFF800001});
    odd.rebuildIndex();

    const std::string text = disassembleScript(odd);
    expectSameScript(assembleScript(text), odd);
    // The other direction: the text is already in canonical form, so another pass must not alter
    // it.
    EXPECT_EQ(disassembleScript(assembleScript(text)), text);
}

TEST(Assembler, CodeAndFunctionForms) {
    // PushInt takes words 0-1, so loop is word 2 and Jump loop becomes 19, 2. Comments and blank
    // lines add no words.
    EXPECT_EQ(assembleCode("PushInt 0x10 ; sixteen\n\nloop: IntNeg\nJump loop\n.word 1 2"),
              (std::vector<uint32_t>{4, 16, 64, 19, 2, 1, 2}));
    // Label names aren't stored in the code, so loop comes back as L2, after its word offset.
    EXPECT_EQ(disassembleCode({4, 16, 64, 19, 2, 1, 2}), "PushInt 16\nL2:\nIntNeg\nJump L2\n.word 1 2\n");
    // 1051 has a name to print; 500 has none and stays a number.
    EXPECT_EQ(disassembleCode({71, 69, 1051, 69, 500}), "Return0\nCallBuiltin LuauCallReturn\nCallBuiltin 500\n");

    const Function f = assembleFunction("func \"Two words\" args=2 symbols=1,1\n    Return0\n");
    EXPECT_EQ(f.name, "Two words");
    EXPECT_EQ(f.argumentCount, 2u);
    EXPECT_EQ(f.symbolSizes, (std::vector<uint32_t>{1, 1}));  // not function 0: no implicit symbol
    EXPECT_EQ(f.code, std::vector<uint32_t>{71});
}

TEST(Assembler, RefusesBadTextNamingTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The two bad integers are each one step outside 32 bits: 4294967296 is one above the largest
    // unsigned value, -2147483649 one below the smallest signed one.
    const Case scriptCases[] = {
        {"PushInt 1", "line 1: code outside a function"},
        {"func F\n  Pushint 1", "line 2: unknown instruction Pushint"},
        {"func F\n  PushInt", "line 2: PushInt takes 1 operands, got 0"},
        {"func F\n  IntAdd 1", "line 2: IntAdd takes 0 operands, got 1"},
        {"func F\n  PushInt 4294967296", "line 2: bad number 4294967296"},
        {"func F\n  PushInt -2147483649", "line 2: bad number -2147483649"},
        {"func F\n  PushFloat one", "line 2: bad float one"},
        {"func F\n\n  Jump nowhere", "line 3: no label nowhere"},
        {"func F\n  a:\n  a: Return0", "line 3: label a twice"},
        {"func F\n  CallBuiltin Nothing", "line 2: no builtin Nothing"},
        {"func F\n  CallScript G", "line 2: no function G"},
        {"string \"open", "line 1: unterminated text"},
        {"string \"\\q\"", "line 1: bad escape \\q"},
        {"func F size=1", "line 1: unknown key size"},
    };
    for (const Case& c : scriptCases) {
        try {
            assembleScript(c.text);
            ADD_FAILURE() << c.text << ": no error";
        } catch (const std::invalid_argument& e) {
            // Compares characters; EXPECT_EQ on two const char* would compare addresses.
            EXPECT_STREQ(e.what(), c.error) << c.text;
        }
    }
    // Bare code has no string table and no function names to resolve against, so text and name
    // operands are refused, as is a func line.
    EXPECT_THROW(assembleCode("PushString \"text\""), std::invalid_argument);
    EXPECT_THROW(assembleCode("CallScript Main"), std::invalid_argument);
    EXPECT_THROW(assembleCode("func F"), std::invalid_argument);
    // assembleFunction returns a single Function, so a second func line is an error.
    EXPECT_THROW(assembleFunction("func A\nfunc B"), std::invalid_argument);
}

} // namespace
