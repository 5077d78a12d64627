/*
 * Builds SCRIPT03 byte streams by hand, reads them with readScriptFile and checks the resulting
 * ScriptFile, the bytes that write() gives back and the exact error texts of malformed input.
 * Stream and function() form a writing side of their own, so a mistake shared by the reader and
 * write() can't cancel itself out. canonicalStream() serves both the round trip and the truncation
 * sweep, while failureOf() turns an exception into text for the table of bad streams. The tests of
 * the in-memory model and of findFunction start from assembled text instead.
 */
#include "formats/script/script_file.h"

#include "formats/bytes/byte_io.h"
#include "tests/support/assembler.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nox::script::Function;
using nox::script::ScriptFile;
using nox::script::readScriptFile;

// A SCRIPT03 stream written field by field, so that each fixture reads like the format.
struct Stream {
    std::vector<uint8_t> bytes;

    // Magic and section tags go in bare, with no length and no terminator. Each writer returns the
    // same Stream, so chained calls follow the order of the bytes.
    Stream& tag(std::string_view t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    // Little-endian whatever the host: the low byte goes first, so 0x012A becomes 2A 01 00 00.
    Stream& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Stream& text(std::string_view t) {  // u32 length, then the bytes
        u32(static_cast<uint32_t>(t.size()));
        return tag(t);
    }
    // For bytes that a plain literal can't carry through tag(), such as an embedded NUL, or for a
    // word cut in half.
    Stream& raw(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    size_t size() const { return bytes.size(); }
};

// A function block with the given stored symbol sizes and code words.
Stream& function(Stream& s, std::string_view name, uint32_t result, uint32_t args,
                 std::vector<uint32_t> symbols, std::vector<uint32_t> code, uint32_t unused = 0) {
    s.tag("FUNC").text(name);
    s.u32(result).u32(args);
    // The sizes come after both the count and the unused word, so a count that is too large is
    // reported at the offset behind the unused word.
    s.tag("SYMB").u32(static_cast<uint32_t>(symbols.size())).u32(unused);
    for (uint32_t size : symbols) s.u32(size);
    // DATA stores its length in bytes, not words: Main's seven words are written as 28. A block
    // with a one-letter name, no symbols and no code takes 37 bytes, which helps when working out
    // the offsets expected below.
    s.tag("DATA").u32(static_cast<uint32_t>(code.size() * 4));
    for (uint32_t w : code) s.u32(w);
    return s;
}

// What the reader throws for bytes, as "<exception kind>: <text>".
std::string failureOf(const std::vector<uint8_t>& bytes) {
    // FormatError is caught first so that it keeps its own label even where it is also a
    // std::runtime_error.
    try {
        readScriptFile(bytes);
    } catch (const nox::FormatError& e) {
        return std::string("FormatError: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    return "(no error)";
}

// The canonical three-function script that several tests start from.
Stream canonicalStream() {
    Stream s;
    s.tag("SCRIPT03");
    s.tag("STRG").u32(2);
    s.text("Hello");
    // An empty string must survive as an entry of its own, stored as a zero length and nothing
    // else.
    s.text("");
    s.tag("CODE").u32(3);
    function(s, "GLOBAL", 0, 0, {1, 3}, {}, 7);                     // object variables
    function(s, "GLOBAL", 0, 0, {1, 1, 1, 1}, {4, 0, 0, 1, 0, 3, 22, 71});
    // By the opcode numbers this is PushString 1, CallBuiltin 35, PushInt -1 and Return. The word
    // 0xFFFFFFFF checks that an operand keeps its 32 bits.
    function(s, "Main", 1, 1, {1, 2}, {6, 1, 69, 35, 4, 0xFFFFFFFF, 72});
    s.tag("DONE");
    return s;
}

TEST(ScriptFile, CanonicalStreamReadsIntoTheModelAndWritesBackByteForByte) {
    const Stream s = canonicalStream();
    const ScriptFile script = readScriptFile(s.bytes);

    EXPECT_EQ(script.strings, (std::vector<std::string>{"Hello", ""}));
    // Stops the test here if functions are missing, since the lines below index up to
    // functions[2].
    ASSERT_EQ(script.functions.size(), 3u);
    const Function& objects = script.functions[0];
    EXPECT_EQ(objects.name, "GLOBAL");
    EXPECT_EQ(objects.symbUnused, 7u);
    EXPECT_EQ(objects.symbolSizes, (std::vector<uint32_t>{0, 1, 3}));  // implicit symbol 0
    // An offset is the sum of the sizes before it: sizes 0, 1, 3 give 0, 0, 1, and localsSize is
    // the full sum, 4.
    EXPECT_EQ(objects.symbolOffsets, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(objects.localsSize, 4u);
    const Function& main = script.functions[2];
    EXPECT_EQ(main.name, "Main");
    EXPECT_EQ(main.resultFlag, 1u);
    EXPECT_EQ(main.argumentCount, 1u);
    EXPECT_EQ(main.symbolSizes, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(main.symbolOffsets, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(main.localsSize, 3u);
    EXPECT_EQ(main.code, (std::vector<uint32_t>{6, 1, 69, 35, 4, 0xFFFFFFFF, 72}));
    EXPECT_EQ(script.indexedCount, 3u);

    EXPECT_EQ(script.write(), s.bytes);
}

// A script without strings or functions has two readable forms, no bytes at all and a 28-byte
// skeleton. write() gives the first, so the skeleton doesn't come back as it was.
TEST(ScriptFile, EmptyForms) {
    const ScriptFile empty = readScriptFile({});
    EXPECT_TRUE(empty.strings.empty());
    EXPECT_TRUE(empty.functions.empty());
    // No real function count reaches SIZE_MAX, so an index that was not built can't be mistaken
    // for one that covers the functions.
    EXPECT_EQ(empty.indexedCount, SIZE_MAX);
    EXPECT_TRUE(ScriptFile{}.write().empty());

    Stream minimal;
    minimal.tag("SCRIPT03").tag("STRG").u32(0).tag("CODE").u32(0).tag("DONE");
    // 8 bytes of magic, 8 for STRG and its count, 8 for CODE and its count, 4 for DONE.
    ASSERT_EQ(minimal.size(), 28u);
    const ScriptFile read = readScriptFile(minimal.bytes);
    EXPECT_TRUE(read.strings.empty());
    EXPECT_TRUE(read.functions.empty());
    EXPECT_TRUE(read.write().empty());

    // One empty string is enough to be written.
    ScriptFile oneString;
    oneString.strings.push_back("");
    Stream expected;
    expected.tag("SCRIPT03").tag("STRG").u32(1).u32(0).tag("CODE").u32(0).tag("DONE");
    EXPECT_EQ(oneString.write(), expected.bytes);
}

// The forms that don't survive a round trip byte for byte, and what they become.
TEST(ScriptFile, NonCanonicalFormsAreNormalisedWhereTheyDiffer) {
    Stream s;
    s.tag("SCRIPT03");
    s.tag("STRG").u32(1);
    // The stored length still decides how far the reader moves on: 5 bytes are consumed though
    // only "ab" is kept, otherwise CODE would not be found.
    s.u32(5).raw({'a', 'b', 0, 'c', 'd'});  // text cut at its NUL
    s.tag("CODE").u32(1);
    s.tag("FUNC").u32(6).raw({'F', 'n', 0, 'x', 'y', 'z'});  // name cut at its NUL
    s.u32(0).u32(0);
    s.tag("SYMB").u32(0).u32(0);
    // The spare bytes 2A 01 become the low half of a second word whose high half is zero,
    // 0x0000012A. Written back, the length is 8 instead of 6.
    s.tag("DATA").u32(6).raw({0x04, 0x00, 0x00, 0x00, 0x2A, 0x01});  // half a word
    s.tag("DONE");
    s.raw({0xDE, 0xAD});  // after DONE: dropped

    const ScriptFile script = readScriptFile(s.bytes);
    EXPECT_EQ(script.strings, std::vector<std::string>{"ab"});
    ASSERT_EQ(script.functions.size(), 1u);
    EXPECT_EQ(script.functions[0].name, "Fn");
    EXPECT_EQ(script.functions[0].code, (std::vector<uint32_t>{4, 0x012A}));
    // Function 0 has its implicit symbol even when none is stored. write() leaves it out again, so
    // the expected block has an empty symbol list.
    EXPECT_EQ(script.functions[0].symbolSizes, std::vector<uint32_t>{0});

    Stream expected;
    expected.tag("SCRIPT03");
    expected.tag("STRG").u32(1).text("ab");
    expected.tag("CODE").u32(1);
    function(expected, "Fn", 0, 0, {}, {4, 0x012A});
    expected.tag("DONE");
    EXPECT_EQ(script.write(), expected.bytes);
}

// Both functions store the same name and sizes, so the difference in what is read can come only
// from their position.
TEST(ScriptFile, FunctionZeroCarriesAnImplicitFirstSymbol) {
    Stream s;
    s.tag("SCRIPT03").tag("STRG").u32(0).tag("CODE").u32(2);
    function(s, "GLOBAL", 0, 0, {1, 1, 2}, {});
    function(s, "GLOBAL", 0, 0, {1, 1, 2}, {});
    s.tag("DONE");
    const ScriptFile script = readScriptFile(s.bytes);
    EXPECT_EQ(script.functions[0].symbolSizes, (std::vector<uint32_t>{0, 1, 1, 2}));
    // The implicit symbol has size 0: it moves the stored symbols up by one index but leaves their
    // offsets at 0, 1, 2 and the total at 4.
    EXPECT_EQ(script.functions[0].symbolOffsets, (std::vector<uint32_t>{0, 0, 1, 2}));
    EXPECT_EQ(script.functions[0].localsSize, 4u);
    EXPECT_EQ(script.functions[1].symbolSizes, (std::vector<uint32_t>{1, 1, 2}));
    EXPECT_EQ(script.functions[1].symbolOffsets, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(script.functions[1].localsSize, 4u);
    EXPECT_EQ(script.write(), s.bytes);
}

// A script as the compiler would build it in memory reads back equal to itself.
TEST(ScriptFile, ModelSurvivesWriteAndRead) {
    // In a raw literal the compiler leaves \xE9 alone, so the assembler receives it as four
    // characters.
    const ScriptFile built = vd::test::assembleScript(R"(
string "a"
string "caf\xE9"
func GLOBAL symbols=2 unused=9
func GLOBAL symbols=1,1,1,1
    PushInt 0
func Main result=1 args=2 symbols=1,1,10
    LoadVarInt 0 2
    PushString "caf\xE9"
    CallScript Main
    Return
)");
    const ScriptFile back = readScriptFile(built.write());
    EXPECT_EQ(back.strings, built.strings);
    ASSERT_EQ(back.functions.size(), built.functions.size());
    for (size_t i = 0; i < built.functions.size(); ++i) {
        const Function& a = built.functions[i];
        const Function& b = back.functions[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.resultFlag, b.resultFlag);
        EXPECT_EQ(a.argumentCount, b.argumentCount);
        EXPECT_EQ(a.symbUnused, b.symbUnused);
        EXPECT_EQ(a.symbolSizes, b.symbolSizes);
        EXPECT_EQ(a.symbolOffsets, b.symbolOffsets);
        EXPECT_EQ(a.localsSize, b.localsSize);
        EXPECT_EQ(a.code, b.code);
    }
    EXPECT_EQ(back.findFunction("Main"), 2u);
}

TEST(ScriptFile, MalformedStreamsFailWithTheirTexts) {
    struct Case {
        const char* what;
        // The lambdas return a Stream by value. Stream().tag(...) is a reference to a temporary,
        // and the deduced return type copies it before the temporary dies; a lambda declared to
        // return a reference would leave it dangling.
        std::function<Stream()> make;
        std::string failure;
    };
    const std::string nameOf1024(1024, 'n');
    const std::string nameOf1023(1023, 'n');
    // Everything before the function count, 20 bytes. The case writes the count itself, so the
    // first function starts at offset 24.
    auto header = [] {
        Stream s;
        s.tag("SCRIPT03").tag("STRG").u32(0).tag("CODE");
        return s;
    };
    // Counts are checked against the bytes left before an entry is read: 3 strings need at least
    // 12 bytes for their lengths and only 8 follow, hence the error at 16. A wrong tag is reported
    // at its first byte, a short read at the start of the field that doesn't fit.
    const Case cases[] = {
        {"wrong magic", [] { return Stream().tag("SCRIPT02"); }, "FormatError: script: expected SCRIPT03 at 0"},
        {"magic alone", [] { return Stream().tag("SCRIPT03"); },
         "FormatError: script: unexpected end of data (need 4 bytes, have 0) at offset 8"},
        {"tag cut at a NUL", [] { return Stream().tag("SCRIPT03").raw({'S', 'T', 'R', 0}); },
         "FormatError: script: expected STRG at 8"},
        {"string count past the end", [] { return Stream().tag("SCRIPT03").tag("STRG").u32(3).u32(0).u32(0); },
         "FormatError: script: count 3 runs past the end of the data at offset 16"},
        {"string cut short", [] { return Stream().tag("SCRIPT03").tag("STRG").u32(1).u32(9).tag("abc"); },
         "FormatError: script: unexpected end of data (need 9 bytes, have 3) at offset 20"},
        {"wrong section tag", [] { return Stream().tag("SCRIPT03").tag("STRG").u32(0).tag("CODX"); },
         "FormatError: script: expected CODE at 16"},
        {"symbol count past the end",
         [&] {
             // Two sizes need 8 bytes and 4 follow. Offset 53 is 24 to the first function, 17 for
             // FUNC, name and two words, and 12 for SYMB, count and unused word.
             Stream s = header();
             s.u32(1).tag("FUNC").text("F").u32(0).u32(0).tag("SYMB").u32(2).u32(0).u32(1);
             return s;
         },
         "FormatError: script: count 2 runs past the end of the data at offset 53"},
        {"code length past the end",
         [&] {
             Stream s = header();
             s.u32(1).tag("FUNC").text("F").u32(0).u32(0).tag("SYMB").u32(0).u32(0);
             s.tag("DATA").u32(8).u32(4);
             return s;
         },
         "FormatError: script: unexpected end of data (need 8 bytes, have 4) at offset 61"},
        {"cut inside the last function",
         [&] {
             // Function A is whole and fills offsets 24 to 65. B's tag, name and result word end
             // at 78, where the next word is wanted.
             Stream s = header();
             s.u32(2);
             function(s, "A", 0, 0, {}, {71});
             s.tag("FUNC").text("B").u32(0);  // argumentCount missing
             return s;
         },
         "FormatError: script: unexpected end of data (need 4 bytes, have 0) at offset 78"},
        {"no DONE",
         [&] {
             Stream s = header();
             s.u32(0);
             return s;
         },
         "FormatError: script: unexpected end of data (need 4 bytes, have 0) at offset 24"},
        {"DONE misspelt",
         [&] {
             Stream s = header();
             s.u32(0).tag("DONF");
             return s;
         },
         "FormatError: script: expected DONE at 24"},
        {"name of 1024 bytes",
         [&] {
             Stream s = header();
             s.u32(1);
             function(s, nameOf1024, 0, 0, {}, {});
             return s.tag("DONE");
         },
         "runtime_error: script: a function's name is over 1023 bytes"},
        {"one function's locals over the limit",
         [&] {
             Stream s = header();
             s.u32(2);
             // Puts F at index 1, so the message is seen to name the function that is too big.
             function(s, "GLOBAL", 0, 0, {}, {});
             // 0x3FFFFF + 1 + 1 is 0x400001, one over the limit for a single function.
             function(s, "F", 0, 0, {0x3FFFFF, 1, 1}, {});
             return s.tag("DONE");
         },
         "runtime_error: script: function 1's locals are too big"},
        {"a symbol size that would wrap a 32-bit sum",
         [&] {
             Stream s = header();
             s.u32(1);
             // In 32 bits 1 + 0xFFFFFFFF is 0, which would slip under the limit.
             function(s, "F", 0, 0, {1, 0xFFFFFFFF}, {});
             return s.tag("DONE");
         },
         "runtime_error: script: function 0's locals are too big"},
        {"all functions' locals over the limit",
         [&] {
             Stream s = header();
             s.u32(5);
             // Four functions at their own limit add up to 0x1000000, just what is allowed for the
             // whole script. The single word of G goes over it.
             for (int i = 0; i < 4; ++i) function(s, "F", 0, 0, {0x400000}, {});
             function(s, "G", 0, 0, {1}, {});
             return s.tag("DONE");
         },
         "runtime_error: script: its functions' locals are too big in all"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf(c.make().bytes), c.failure) << c.what;
    }

    // The limits themselves are accepted.
    Stream atLimits = header();
    atLimits.u32(4);
    function(atLimits, nameOf1023, 0, 0, {0x3FFFFF, 1}, {});
    for (int i = 0; i < 3; ++i) function(atLimits, "F", 0, 0, {0x400000}, {});
    atLimits.tag("DONE");
    const ScriptFile script = readScriptFile(atLimits.bytes);
    EXPECT_EQ(script.functions[0].name.size(), 1023u);
    EXPECT_EQ(script.functions[0].localsSize, 0x400000u);
    EXPECT_EQ(script.write(), atLimits.bytes);
}

// Every cut of a valid stream fails cleanly, never reads past the end.
TEST(ScriptFile, EveryTruncationFailsWithAFormatError) {
    const Stream s = canonicalStream();
    // Starts at 1 because no bytes at all is a valid empty script, and stops short of the full
    // size, which is valid too.
    for (size_t n = 1; n < s.size(); ++n) {
        std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_THROW(readScriptFile(cut), nox::FormatError) << n << " bytes";
    }
}

TEST(ScriptFile, FindFunctionGivesTheFirstOfEqualNamesAndNeverAStaleAnswer) {
    ScriptFile script = vd::test::assembleScript(R"(
func GLOBAL
func GLOBAL
func Twice
func Other
func Twice
)");
    // Positions are 0 and 1 for GLOBAL, 2 and 4 for Twice, 3 for Other. The lowest one wins, both
    // before and after rebuildIndex().
    EXPECT_EQ(script.findFunction("GLOBAL"), 0u);
    EXPECT_EQ(script.findFunction("Twice"), 2u);
    EXPECT_EQ(script.findFunction("twice"), std::nullopt);
    script.rebuildIndex();
    EXPECT_EQ(script.findFunction("Twice"), 2u);

    // Added without a rebuild: the index no longer covers every function.
    Function added;
    added.name = "Added";
    script.functions.push_back(added);
    EXPECT_EQ(script.findFunction("Added"), 5u);
    EXPECT_EQ(script.findFunction("Twice"), 2u);

    // Renamed and reordered with the count unchanged: the index looks current but isn't.
    script.rebuildIndex();
    // The index still says that Twice is at 2. The lookup has to notice the new name there and go
    // on to 4.
    script.functions[2].name = "Renamed";
    EXPECT_EQ(script.findFunction("Renamed"), 2u);
    EXPECT_EQ(script.findFunction("Twice"), 4u);
    // Exchanges Other at 3 with Added at 5, so both indexed positions are wrong while the count
    // stays at 6.
    std::swap(script.functions[3], script.functions[5]);
    EXPECT_EQ(script.findFunction("Other"), 5u);
    EXPECT_EQ(script.findFunction("Added"), 3u);

    // Removed below the count the index was built for.
    script.rebuildIndex();
    // Only the two GLOBAL functions remain, while the index holds positions up to 5 that now lie
    // past the end.
    script.functions.resize(2);
    EXPECT_EQ(script.findFunction("Twice"), std::nullopt);
    EXPECT_EQ(script.findFunction("GLOBAL"), 0u);
}

} // namespace
