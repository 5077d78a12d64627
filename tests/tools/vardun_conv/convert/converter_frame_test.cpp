/*
 * Checks the converter's set-up, its rewrite engine and the helpers around them, one stage at a
 * time. Set-up matches functions to library rows and decodes code; reachability then settles which
 * functions are kept, and rewrite offers tree nodes to a callback that may return replacement
 * instructions. The engine is compared with a slow reference written here, over seeded programs of
 * nested expressions, and its trees with newly built ones. Tests that use Prepared have set-up and
 * reachability done before they touch the converter's code.
 */
#include "tools/vardun_conv/convert/converter_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "tests/support/assembler.h"
#include "tests/support/image_encoder.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/rules/function_hash.h"

namespace {

using vd::LibraryKind;
using vd::test::compileSource;
using vd::test::row;

// The variable belongs to the whole process, so a test that turns it on has to turn it off again
// for the tests after it.
void setTrace(bool on) {
#ifdef _WIN32
    // On Windows an empty value removes the variable from the environment, which matches unsetenv
    // in the other branch.
    _putenv_s("VD_TRACE", on ? "1" : "");
#else
    if (on)
        setenv("VD_TRACE", "1", 1);
    else
        unsetenv("VD_TRACE");
#endif
}

TEST(ConverterSetUp, TheLibraryRowIsTheFirstMatchAnExactRowBeatingAPrefix) {
    const nox::script::ScriptFile script = compileSource("void Foo() { }\nvoid MapInitialize() { Foo(); }\n");
    // The two GLOBAL functions come first, so Foo is function 2 and MapInitialize 3.
    const std::string hash = vd::functionHash(script, 2);
    struct Case {
        const char* what;
        std::vector<vd::LibraryRule> rows;
        bool named;      // Foo is in library_names.txt
        bool overridden; // an applied override replaces Foo
        int32_t expected;
    };
    auto hashed = [](vd::LibraryRule r, std::string h) {
        r.hash = std::move(h);
        return r;
    };
    // The expected number is the position of the chosen row, or -1 for none. An exact row wins
    // wherever it stands, and among equals the earlier one wins. A function not in the names list
    // takes the exact drop row but neither a keep row nor a prefix row, and a row with a hash
    // applies just to a function with that hash, so "another hash" falls through to row 1.
    const std::vector<Case> cases = {
        {"prefix then exact", {row("Fo*", LibraryKind::Keep), row("Foo", LibraryKind::Drop)}, true, false, 1},
        {"two exact rows", {row("Foo", LibraryKind::Drop), row("Foo", LibraryKind::Keep)}, true, false, 0},
        {"two prefix rows", {row("F*", LibraryKind::Drop), row("Fo*", LibraryKind::Keep)}, true, false, 0},
        {"overridden", {row("Foo", LibraryKind::Drop)}, true, true, -1},
        {"unnamed: keep row", {row("Foo", LibraryKind::Keep)}, false, false, -1},
        {"unnamed: prefix drop row", {row("Fo*", LibraryKind::Drop)}, false, false, -1},
        {"unnamed: exact drop row", {row("Foo", LibraryKind::Drop)}, false, false, 0},
        {"another hash", {hashed(row("Foo", LibraryKind::Body), "0123456789abcdef"), row("Foo", LibraryKind::Keep)},
         true, false, 1},
        {"its hash", {hashed(row("Foo", LibraryKind::Body), hash)}, true, false, 0},
    };
    for (const Case& c : cases) {
        vd::Rules rules;
        rules.library = c.rows;
        if (c.named)
            rules.libraryNames = {"Foo"};
        vd::MapContext context;
        if (c.overridden)
            context.overridden = {"Foo"};
        // Each case gets its own converter, because set-up writes the row choices into it.
        vd::Converter converter(script, rules, context);
        converter.setUp();
        EXPECT_EQ(converter.libraryRow[2], c.expected) << c.what;
        // No row here matches MapInitialize, so it must stay without one whatever Foo gets.
        EXPECT_EQ(converter.libraryRow[3], -1) << c.what;
    }
}

TEST(ConverterSetUp, UndecodableFunctionsAreNotedAndPicturesRecognised) {
    // Cut ends inside a PushInt and Odd holds an opcode that doesn't exist. They are functions 2
    // and 3, and the picture added below becomes 5.
    nox::script::ScriptFile script = vd::test::assembleScript(R"(
func GLOBAL
    Return
func GLOBAL
    Return
func Cut
    .word 4
func Odd
    .word 80
func MapInitialize
    Return
)");
    const nox::DecodedImage picture = vd::test::makeTestPicture(3, 5, 4, 7);
    std::vector<uint8_t> bytes = vd::test::encodeImage(picture);
    nox::script::Function pictureFunction;
    pictureFunction.name = "ImagePic";
    // A picture is stored as code: first its length in bytes, then the bytes packed four to a
    // word, lowest byte first.
    pictureFunction.code.push_back(static_cast<uint32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word = 0;
        // The length needn't be a multiple of four; the places left over in the last word stay
        // zero, and the byte count tells how many are real.
        for (size_t b = 0; b < 4 && i + b < bytes.size(); ++b)
            word |= static_cast<uint32_t>(bytes[i + b]) << (8 * b);
        pictureFunction.code.push_back(word);
    }
    script.functions.push_back(pictureFunction);
    // The function was added directly to the list, so the index has to be rebuilt before the
    // script is used.
    script.rebuildIndex();

    vd::Rules rules;
    vd::MapContext context;
    vd::Converter converter(script, rules, context);
    // The result equals the script's six functions, so the three that don't decode aren't
    // subtracted.
    EXPECT_EQ(converter.setUp(), 6u);
    const std::vector<vd::Note> notes = {
        {"Cut", "doesn't decode: code cut short"},
        {"Odd", "doesn't decode: unknown opcode 80 at 0"},
        {"ImagePic", "doesn't decode: picture data, 5 x 4 (" + std::to_string(bytes.size()) +
                         " bytes), not made a portrait"}};
    EXPECT_EQ(converter.tally.warnings, notes);
    // Pictures are keyed by function index. Recognising one doesn't make the function decoded
    // code, which is why it is noted among the warnings too.
    ASSERT_EQ(converter.pictures.count(5), 1u);
    EXPECT_EQ(converter.pictures.at(5).pixels, picture.pixels);
    EXPECT_FALSE(converter.decoded.has(2));
    EXPECT_TRUE(converter.decoded.has(3) == false && converter.decoded.has(0) && converter.decoded.has(1));
}

TEST(ReadPicture, WordsThatAreNoPictureSayWhy) {
    struct Case {
        std::vector<uint32_t> words;
        std::string error;
    };
    // The checks run in turn, and the later cases pass the earlier ones: the last three have a
    // count of 20 with five words behind it, sides of 0 or 2000 are refused, and 4 by 4 gets as
    // far as the decoder, which then fails on the bytes.
    const std::vector<Case> cases = {
        {{20}, "too short to be a picture"},
        {{16, 0, 0, 0, 0}, "its first word isn't the byte count of what follows"},
        {{20, 0, 0, 0, 0}, "its first word isn't the byte count of what follows"}, // 20 bytes need 5 words
        {{20, 0, 4, 0, 0, 0}, "its header's sides aren't a picture's"},
        {{20, 2000, 4, 0, 0, 0}, "its header's sides aren't a picture's"},
        {{20, 4, 4, 0, 0, 0}, "its bytes aren't a picture in the game's encoding"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(vd::readPicture(c.words, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Converter, KeepRuleNamingAndInterning) {
    // Lib is function 2, Own 3, Away 4 and MapInitialize 5. Away has no caller, and Lib is named
    // in the rules without a row, so each shows a different reason for not being kept.
    const nox::script::ScriptFile script =
        compileSource("void Lib() { }\nvoid Own() { }\nvoid Away() { }\nvoid MapInitialize() { Lib(); Own(); }\n");
    vd::Rules rules;
    rules.libraryNames = {"Lib"};
    vd::test::Prepared p(script, rules);
    vd::Converter& converter = p.converter;
    const size_t n = script.functions.size();
    EXPECT_EQ(converter.profileOf, std::vector<int32_t>(n, -1));
    EXPECT_FALSE(converter.keeps(0));
    EXPECT_TRUE(converter.keeps(1));
    EXPECT_FALSE(converter.keeps(2)); // library-named without a row
    EXPECT_TRUE(converter.keeps(3));
    EXPECT_FALSE(converter.keeps(4)); // not reached
    EXPECT_TRUE(converter.keeps(5));
    // Set by hand, since this map has no profiles: any index other than -1 should take the
    // function out of the kept ones.
    converter.profileOf[3] = 1;
    EXPECT_FALSE(converter.keeps(3)); // a creature profile

    EXPECT_EQ(converter.functionName(3), "Own");
    // The names past the map's six functions are those of the functions the converter can append,
    // at 6 and 7; an index with no function behind it is shown as a number.
    EXPECT_EQ(converter.functionName(6), "VdStub");
    EXPECT_EQ(converter.functionName(7), "VdDispatch0");
    EXPECT_EQ(converter.functionName(9), "#9");
    // VdHost can take the index VdDispatch0 would have had, and then the host name must win for
    // it.
    converter.hostCalled = true;
    converter.hostIndex = 7;
    EXPECT_EQ(converter.functionName(7), "VdHost");

    // A new text goes to the end of the output's strings, so its index is the old size. Asking
    // again must give the same index and not a second entry.
    const int32_t first = converter.internString("new text");
    EXPECT_EQ(first, static_cast<int32_t>(script.strings.size()));
    EXPECT_EQ(converter.internString("new text"), first);
    EXPECT_EQ(converter.out.strings.back(), "new text");
}

TEST(RewriteEngine, PassesRunUntilNothingChanges) {
    const nox::script::ScriptFile script = compileSource("int g;\nvoid MapInitialize() { g = 1 + 2; g = 3; }\n");
    vd::Rules rules;
    vd::test::Prepared p(script, rules);
    vd::Converter& converter = p.converter;
    const size_t f = 2;
    const std::vector<uint32_t> words = script.functions[f].code;

    size_t offered = 0;
    // The callback declines each node, so the engine has no reason for another walk: the number of
    // offers equals the number of instructions and the function isn't marked as edited.
    EXPECT_EQ(converter.rewrite(f, [&](vd::Code&, const vd::Tree&, int) {
        ++offered;
        return std::optional<std::vector<vd::Ins>>();
    }), 0u);
    EXPECT_EQ(offered, converter.codes[f].ins.size()); // one pass, every node whole
    EXPECT_FALSE(converter.edited.has(f));

    // Folds IntAdd of two constants: one edit in the first pass, none in the second.
    auto fold = [](vd::Code& code, const vd::Tree& tree, int k) -> std::optional<std::vector<vd::Ins>> {
        const vd::TreeNode& node = tree.nodes[static_cast<size_t>(k)];
        if (code.ins[static_cast<size_t>(k)].opcode != 7 || node.operands.size() != 2)
            return std::nullopt;
        const vd::Ins& a = code.ins[static_cast<size_t>(node.operands[0])];
        const vd::Ins& b = code.ins[static_cast<size_t>(node.operands[1])];
        if (a.opcode != 4 || b.opcode != 4)
            return std::nullopt;
        return std::vector<vd::Ins>{code.make(4, a.argument + b.argument)};
    };
    EXPECT_EQ(converter.rewrite(f, fold), 1u);
    EXPECT_TRUE(converter.edited.has(f));
    EXPECT_NE(vd::encodeCode(converter.codes[f]), words);
    EXPECT_TRUE(converter.tally.warnings.empty());
}

TEST(RewriteEngine, ARewriteThatNeverSettlesStopsWithAWarning) {
    const nox::script::ScriptFile script = compileSource("void MapInitialize() { }\n");
    vd::Rules rules;
    vd::test::Prepared p(script, rules);
    vd::Converter& converter = p.converter;
    // Each node is replaced by an instruction with the same opcode and a new id, so there is
    // something to edit in every pass. The engine has to give up by itself, here after 10000
    // edits, and say so in one warning that names the function.
    auto again = [](vd::Code& code, const vd::Tree&, int k) -> std::optional<std::vector<vd::Ins>> {
        return std::vector<vd::Ins>{code.make(code.ins[static_cast<size_t>(k)].opcode)};
    };
    EXPECT_EQ(converter.rewrite(2, again), 10000u);
    ASSERT_EQ(converter.tally.warnings.size(), 1u);
    EXPECT_EQ(converter.tally.warnings[0].function, "MapInitialize");
    EXPECT_NE(converter.tally.warnings[0].what.find("half rewritten"), std::string::npos);
}

// The engine as a pass once worked: it offers only the nodes after its last edit, splices them
// all and starts over, so a node whose operands it edited waits for the next pass.
size_t passByPass(vd::Converter& converter, size_t f, const vd::RewriteCallback& callback, size_t& passes) {
    vd::Code& code = converter.codes[f];
    size_t total = 0;
    // The count includes the final pass that finds nothing, so code with nothing to rewrite takes
    // one pass.
    for (passes = 1;; ++passes) {
        const vd::Tree tree = vd::buildTree(code, converter.view(f));
        const std::set<int32_t> targets = vd::jumpTargets(code);
        std::vector<vd::Edit> edits;
        // Spans that reach back to an edited node must wait, because the tree still describes the
        // old code. In Id(Id(1)) the first pass replaces the inner call at 1 and skips the outer
        // one at 2, whose span starts at 0; the second pass takes the outer call and the third
        // finds nothing.
        int32_t lastEdited = -1;
        for (size_t k = 0; k < code.ins.size(); ++k) {
            const vd::TreeNode& node = tree.nodes[k];
            // A jump into the middle of a span would lose its target if the span were replaced, so
            // such a node isn't offered.
            bool inner = false;
            for (int32_t i = node.first + 1; i <= static_cast<int32_t>(k); ++i)
                inner = inner || targets.count(code.ins[static_cast<size_t>(i)].id);
            if (!node.whole || node.first <= lastEdited || inner)
                continue;
            if (auto replacement = callback(code, tree, static_cast<int>(k))) {
                edits.push_back({node.first, static_cast<int32_t>(k), std::move(*replacement)});
                lastEdited = static_cast<int32_t>(k);
            }
        }
        if (edits.empty())
            return total;
        total += edits.size();
        // The splice waits until the walk is over, since it shifts positions and the tree's
        // indices would no longer fit the code.
        vd::spliceCode(code, edits);
    }
}

// A seeded program of nested expressions: sums, products and differences of constants and
// globals, calls of Id (one argument) and Two (two) in each other's arguments, as stores,
// statements, conditions of ifs and whiles, and returns.
std::string nestedProgram(uint64_t seed) {
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&](uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The higher bits are used because the low bits of such a generator repeat after short
        // periods.
        return static_cast<uint32_t>((state >> 33) % n);
    };
    std::function<std::string(int)> expression = [&](int depth) -> std::string {
        // At depth 0 the choice narrows to a constant or a global, which ends the recursion.
        const uint32_t pick = depth <= 0 ? next(2) : next(7);
        switch (pick) {
        case 0: return std::to_string(next(9));
        case 1: return next(2) ? "g" : "h";
        case 2: return "Id(" + expression(depth - 1) + ")";
        case 3: return "Two(" + expression(depth - 1) + ", " + expression(depth - 1) + ")";
        case 4: return "(" + expression(depth - 1) + " + " + expression(depth - 1) + ")";
        case 5: return "(" + expression(depth - 1) + " * " + expression(depth - 1) + ")";
        default: return "(" + expression(depth - 1) + " - " + expression(depth - 1) + ")";
        }
    };
    std::string body;
    for (int s = 0; s < 12; ++s) {
        const int depth = 2 + static_cast<int>(next(6));
        switch (next(5)) {
        case 0: body += "    if (" + expression(depth) + ") { g = " + expression(depth) + "; } else { h = 1; }\n"; break;
        // The loop need not end, as the programs are compiled and rewritten but not run. Its body
        // gives a small nested case: 1 + 2 folds to 3, and then Id(3) becomes 3.
        case 1: body += "    while (g < " + expression(depth) + ") { g = g + Id(1 + 2); }\n"; break;
        case 2: body += "    Id(" + expression(depth) + ");\n"; break;
        case 3: body += "    if (h) { return " + expression(depth) + "; }\n"; break;
        default: body += "    h = " + expression(depth) + ";\n"; break;
        }
    }
    // Work is function 4, after the two GLOBAL ones, Id and Two. Its closing return covers the
    // statements that don't return.
    return "int g;\nint h;\nint Id(int x) { return x; }\nint Two(int x, int y) { return y; }\n"
           "int Work() {\n" + body + "    return 0;\n}\nvoid MapInitialize() { Work(); }\n";
}

// Over programs of nested expressions: a callback that takes every call of Id for its argument
// and folds sums and products of two constants ends with the code the pass-by-pass engine ends
// with, after the same number of edits, in one pass that edits and one that finds nothing.
TEST(RewriteEngine, NestedRewritesTakeOnePassAndEndAsPassByPass) {
    size_t deepest = 0; // the most passes the pass-by-pass engine took
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        const nox::script::ScriptFile script = compileSource(nestedProgram(seed));
        vd::Rules rules;
        // Both engines change the code they work on, so each gets a converter of its own over the
        // same script.
        vd::test::Prepared engine(script, rules);
        vd::test::Prepared reference(script, rules);
        // Both engines run this same callback. It can ask the first converter about calls for
        // either, because both hold the same functions at the same indices.
        auto simplify = [&](vd::Code& code, const vd::Tree& tree, int k) -> std::optional<std::vector<vd::Ins>> {
            const vd::Ins& ins = code.ins[static_cast<size_t>(k)];
            const vd::TreeNode& node = tree.nodes[static_cast<size_t>(k)];
            if (engine.converter.isCallOf(ins, "Id") && node.operands.size() == 1)
                return vd::nodeSpan(code, tree, node.operands[0]);
            if ((ins.opcode != 7 && ins.opcode != 11) || node.operands.size() != 2)
                return std::nullopt;
            const int a = node.operands[0], b = node.operands[1];
            const vd::Ins& x = code.ins[static_cast<size_t>(a)];
            const vd::Ins& y = code.ins[static_cast<size_t>(b)];
            // Both operands must be single PushInt instructions, each its own whole span, since
            // the replacement discards everything they cover.
            if (x.opcode != vd::op::PushInt || y.opcode != vd::op::PushInt || tree.nodes[static_cast<size_t>(a)].first != a ||
                tree.nodes[static_cast<size_t>(b)].first != b)
                return std::nullopt;
            // Folded products can grow past the range of int. Unsigned arithmetic wraps around,
            // where signed overflow would be undefined.
            const uint32_t u = static_cast<uint32_t>(x.argument), v = static_cast<uint32_t>(y.argument);
            return std::vector<vd::Ins>{code.make(vd::op::PushInt, static_cast<int32_t>(ins.opcode == 7 ? u + v : u * v))};
        };
        // Function 1 is included as well; function 0 isn't kept by the converter and is left out.
        for (size_t f = 1; f < script.functions.size(); ++f) {
            size_t passes = 0, lastK = 0;
            auto counted = [&](vd::Code& code, const vd::Tree& tree, int k) {
                // The engine may also call back with a piece of code other than the function's
                // own, and those calls aren't part of a walk. A new pass shows as an index that
                // goes back: after 0, 1, 2 another 0 makes the count 2.
                if (&code == &engine.converter.codes[f]) { // a walk of the pass's own code
                    if (static_cast<size_t>(k) < lastK || passes == 0)
                        ++passes;
                    lastK = static_cast<size_t>(k);
                }
                return simplify(code, tree, k);
            };
            const size_t edits = engine.converter.rewrite(f, counted);
            size_t referencePasses = 0;
            // Equal code alone could hide a repeated or missed edit, so the number of edits is
            // compared too.
            EXPECT_EQ(edits, passByPass(reference.converter, f, simplify, referencePasses)) << seed << " " << f;
            EXPECT_EQ(vd::encodeCode(engine.converter.codes[f]), vd::encodeCode(reference.converter.codes[f]))
                << "seed " << seed << " function " << f;
            EXPECT_LE(passes, 2u) << "seed " << seed << " function " << f;
            deepest = std::max(deepest, referencePasses);
        }
    }
    // Without this the comparison could pass on programs too shallow to tell the engines apart.
    EXPECT_GE(deepest, 4u); // the programs do nest
}

// Trees compared node by node: the same spans, results, operands, consumers and wholeness.
::testing::AssertionResult sameTree(const vd::Tree& a, const vd::Tree& b) {
    // The sizes are compared first because the loop reads both lists by the length of the first.
    if (a.nodes.size() != b.nodes.size())
        return ::testing::AssertionFailure() << a.nodes.size() << " nodes against " << b.nodes.size();
    for (size_t k = 0; k < a.nodes.size(); ++k) {
        const vd::TreeNode& x = a.nodes[k];
        const vd::TreeNode& y = b.nodes[k];
        if (x.first != y.first || x.results != y.results || x.operands != y.operands || x.parent != y.parent ||
            x.whole != y.whole)
            return ::testing::AssertionFailure() << "node " << k << " differs";
    }
    return ::testing::AssertionSuccess();
}

// The tree a pass is given is that of the function's code as it stands: after a rewrite, after an
// edit made in place and after the view changed it is built again, and every node a rewrite
// offers of the function's own code comes with the tree of that code. A pass holding the tree of
// an earlier state keeps it whole while the code changes.
TEST(SharedTrees, APassSeesTheCodeAsItStands) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        const nox::script::ScriptFile script = compileSource(nestedProgram(seed));
        vd::Rules rules;
        vd::test::Prepared p(script, rules);
        vd::Converter& converter = p.converter;
        const size_t f = *script.findFunction("Work");
        // Builds a tree from the code and view of this moment, past whatever the converter has
        // stored, to serve as the reference.
        auto fresh = [&] { return vd::buildTree(converter.codes[f], converter.view(f)); };

        // This tree is held through the changes below, to show that a holder's copy isn't altered
        // or freed under it.
        const vd::SharedTree before = converter.treeOf(f);
        const size_t sizeBefore = converter.codes[f].ins.size();
        EXPECT_TRUE(sameTree(before, fresh())) << seed;
        // The same address means that asking twice without a change in between doesn't build the
        // tree twice.
        EXPECT_EQ(&converter.treeOf(f).tree(), &before.tree()) << seed; // one state, one build

        // Takes every call of Id for its argument, and checks each tree it is offered.
        size_t offered = 0;
        auto unwrap = [&](vd::Code& code, const vd::Tree& tree, int k) -> std::optional<std::vector<vd::Ins>> {
            // Code other than the function's own is skipped, as fresh() describes the function and
            // couldn't match it.
            if (&code == &converter.codes[f]) {
                ++offered;
                EXPECT_TRUE(sameTree(tree, fresh())) << seed << " node " << k;
            }
            const vd::TreeNode& node = tree.nodes[static_cast<size_t>(k)];
            if (converter.isCallOf(code.ins[static_cast<size_t>(k)], "Id") && node.operands.size() == 1)
                return vd::nodeSpan(code, tree, node.operands[0]);
            return std::nullopt;
        };
        ASSERT_GT(converter.rewrite(f, unwrap), 0u) << seed;
        EXPECT_GT(offered, 0u);
        // Taking a call for its argument removes at least the call instruction, so the length has
        // to differ.
        EXPECT_NE(converter.codes[f].ins.size(), sizeBefore) << seed;
        EXPECT_TRUE(sameTree(converter.treeOf(f), fresh())) << seed;
        EXPECT_EQ(before.nodes.size(), sizeBefore) << seed; // the holder's state is as it was

        // A rewrite that finds nothing is offered the tree of the rewritten code.
        offered = 0;
        EXPECT_EQ(converter.rewrite(f, unwrap), 0u) << seed;
        // With nothing to edit there is one walk, so the offers equal the instructions of the
        // shortened code.
        EXPECT_EQ(offered, converter.codes[f].ins.size()) << seed;

        // An edit made in place, of the same length: a call of Two (two values in, one out)
        // becomes a call of Id (one in, one out), which changes the tree.
        vd::Code& code = converter.codes[f];
        auto two = std::find_if(code.ins.begin(), code.ins.end(),
                                [&](const vd::Ins& ins) { return converter.isCallOf(ins, "Two"); });
        // A seed may leave no call of Two in the program, and then there is nothing to change.
        if (two != code.ins.end()) {
            const vd::SharedTree held = converter.treeOf(f);
            // The number of instructions stays the same, so a stored tree checked by length alone
            // would wrongly be taken as current. The tree held from before must differ, and the
            // one asked for next must fit.
            two->argument = static_cast<int32_t>(*script.findFunction("Id"));
            EXPECT_FALSE(sameTree(held, fresh())) << seed;
            EXPECT_TRUE(sameTree(converter.treeOf(f), fresh())) << seed;
        }
    }

    // The view: a call of the index VdHost takes when GetHost calls are made its calls is of unknown
    // effect until the converter appends VdHost, and then gives a value.
    const nox::script::ScriptFile script = compileSource("int g;\nvoid MapInitialize() { g = 1; }\n");
    vd::Rules rules;
    vd::test::Prepared p(script, rules);
    vd::Converter& converter = p.converter;
    const size_t f = 2;
    // The script has three functions, so the stub takes index 3. No dispatch function is needed
    // here, so VdHost shares index 4 with the place meant for it.
    converter.stubIndex = static_cast<int32_t>(script.functions.size());
    converter.dispatchIndex = converter.stubIndex + 1;
    converter.hostIndex = converter.dispatchIndex;
    vd::Code& code = converter.codes[f];
    // The comparison takes the call's value and the pushed 0. While the call's effect is unknown
    // it can't be whole; once the call is known to give one value, it is.
    code.ins.insert(code.ins.begin(), {code.make(vd::op::CallScript, converter.hostIndex), code.make(vd::op::PushInt, 0),
                                       code.make(vd::op::IntEq)});
    const vd::SharedTree without = converter.treeOf(f);
    EXPECT_TRUE(sameTree(without, vd::buildTree(code, converter.view(f))));
    // Only the view changes here and not the code, so the stored tree has to be given up for that
    // reason as well.
    converter.hostCalled = true;
    const vd::SharedTree with = converter.treeOf(f);
    EXPECT_TRUE(sameTree(with, vd::buildTree(code, converter.view(f))));
    EXPECT_EQ(with.nodes[0].results, 1);
    EXPECT_TRUE(with.nodes[2].whole);
    EXPECT_FALSE(without.nodes[2].whole);
}

// Jumps to the first instruction of a span that a pass edits, again and again as its nested
// reads are lowered, or empties, follow to what stands there after the pass.
TEST(RewriteEngine, JumpsFollowWhatTheirTargetBecame) {
    // The conditional jump leads to the first instruction of each case's code, which is the one
    // the rewrites move or remove.
    const std::string head = "func GLOBAL\n    Return\nfunc GLOBAL symbols=1,16\n    Return\nfunc Work\n"
                             "    LoadVarInt 1 0\n    JumpIfNot there\n    PushInt 9\nthere:\n";
    const std::string tail = "func UOperatorGetValueint result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n"
                             "    Return\nfunc Gone args=1 symbols=1\n    Return\nfunc MapInitialize\n    CallScript Work\n"
                             "    Return\n";
    // Each read takes the value already on the stack and the two pushed numbers, so three in a row
    // are nested: the result of one is the index for the next.
    const std::string read = "    PushInt 1\n    PushInt 1\n    CallScript UOperatorGetValueint\n";
    struct Case {
        std::string code;     // from the jump target on
        std::string lowered;
    };
    // In the first case the jump's target, PushInt 0, ends up behind three address loads and the
    // jump must lead to the first of them. In the second both dropped calls vanish with their
    // arguments, and the jump passes over two emptied spans to PushInt 5.
    const Case cases[] = {
        {"    PushInt 0\n" + read + read + read + "    Return\n",
         "    LoadVarPtr 1 1\n    LoadVarPtr 1 1\n    LoadVarPtr 1 1\n    PushInt 0\n    IndexInt\n    IndexInt\n"
         "    IndexInt\n    Return\n"},
        {"    PushInt 3\n    CallScript Gone\n    PushInt 4\n    CallScript Gone\n    PushInt 5\n    Return\n",
         "    PushInt 5\n    Return\n"},
        {"    PushInt 3\n    CallScript Gone\n", "    Return\n"}, // the code ends with the emptied call
    };
    vd::Rules rules;
    rules.libraryNames = {"Gone"};
    rules.library = {row("Gone", LibraryKind::Drop)};
    for (const Case& c : cases) {
        const nox::script::ScriptFile script = vd::test::assembleScript(head + c.code + tail);
        const vd::ScriptConversion conversion = vd::test::convert(script, rules);
        const nox::script::ScriptFile expected = vd::test::assembleScript(head + c.lowered + tail);
        // Jumps are listed by word offset, so a jump that followed to the wrong instruction shows
        // as a difference even when the instructions agree.
        EXPECT_EQ(vd::test::listing(conversion.script, "Work"), vd::test::listing(expected, "Work")) << c.code;
    }
}

TEST(RewriteEngine, TraceLinesOnlyWithTheVariableSet) {
    const nox::script::ScriptFile script = compileSource("void Gone() { }\nvoid MapInitialize() { Gone(); }\n");
    vd::Rules rules;
    rules.libraryNames = {"Gone"};
    rules.library = {row("Gone", LibraryKind::Drop)};
    // The run without the variable comes first and clears it explicitly, so a value set outside
    // the test doesn't matter.
    for (bool on : {false, true}) {
        setTrace(on);
        vd::MapContext context;
        vd::ScriptConversion conversion;
        testing::internal::CaptureStderr();
        vd::applyConverter(rules, conversion, script, context, 1);
        const std::string err = testing::internal::GetCapturedStderr();
        // Gone is a dropped library function and has no lines of its own. In MapInitialize just
        // the library pass edits something, one edit at instruction 0, and so it alone prints a
        // pass line.
        if (on)
            EXPECT_EQ(err, "  1 GLOBAL: lower\n    merge\n    library\n"
                           "  3 MapInitialize: lower\n    merge\n    library\n"
                           "      pass 0: 1 edits, 2 instructions; first at 0: CallScript\n");
        else
            EXPECT_EQ(err, "");
    }
    // Clears the variable for the tests that run later in the same process.
    setTrace(false);
}

TEST(LibraryPass, ADispatchCallWhoseValueIsUsedStays) {
    // D is function 2 and MapInitialize 3. The value of D(3) is stored in g, while nothing uses
    // that of D(4); only the second can go to VdDispatch0, which gives no value.
    const nox::script::ScriptFile script = compileSource(
        "int g;\nint D(int i) { return i; }\nvoid MapInitialize() { g = D(3); D(4); }\n");
    vd::Rules rules;
    rules.libraryNames = {"D"};
    rules.library = {row("D", LibraryKind::Dispatch)};
    vd::test::Prepared p(script, rules);
    vd::Converter& converter = p.converter;
    EXPECT_EQ(converter.rewrite(3, converter.libraryPass(3)), 1u);
    EXPECT_EQ(converter.tally.dispatch, 1u);
    std::vector<std::pair<int32_t, int32_t>> calls; // (opcode, argument) of the calls left
    for (const vd::Ins& ins : converter.codes[3].ins)
        if (ins.opcode == vd::op::CallScript)
            calls.emplace_back(ins.opcode, ins.argument);
    // The first call still names function 2, and the second now names the dispatch function's
    // index.
    EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{70, 2}, {70, converter.dispatchIndex}}));
    // The call that stayed is what memoryUse reports, and the text is the one a to-do stub carries
    // in its note.
    EXPECT_EQ(converter.memoryUse(3), "a call left of D");
}

TEST(EngineCallNames, NamesComeFromAPushedStringElseQuestionMark) {
    vd::ScriptConversion conversion;
    // The script is put into the conversion directly, without a converter run, because the count
    // reads just the finished code.
    conversion.script = vd::test::assembleScript(R"(
func GLOBAL
    Return
func GLOBAL
    Return
func F
    PushString "VdA"
    PushInt 0
    PushInt 0
    PushInt 0
    PushInt 0
    CallBuiltin LuauCall
    PushString "VdA"
    PushInt 0
    PushInt 0
    PushInt 0
    PushInt 0
    CallBuiltin LuauCallReturn
    PushInt 5
    PushInt 0
    PushInt 0
    PushInt 0
    PushInt 0
    CallBuiltin LuauCall
    Return
func Broken
    .word 99
)");
    // The name is the first of the call's five values. LuauCall and LuauCallReturn count together,
    // so VdA has 2; the call with a number in the name's place counts under the question mark, and
    // Broken, which can't be decoded, adds nothing.
    EXPECT_EQ(vd::engineCallNames(conversion), (std::map<std::string, uint64_t>{{"?", 1}, {"VdA", 2}}));
}

} // namespace
