/*
 * Checks the instruction list that conversion passes edit, from raw words and back. Decoding gives
 * each instruction an id and turns jump offsets into the ids of their targets, so that runs can be
 * replaced without recomputing offsets; encoding turns the ids back into word offsets. Between the
 * two, a tree built by simulating the stack tells which instructions feed which, and splicing
 * replaces whole spans while jumps follow. Small hand-made cases pin the edge rules, and generated
 * programs then check that the steps together lose nothing.
 */
#include "tools/vardun_conv/convert/code_model.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "tests/tools/vardun_conv/convert/convert_test_util.h"

namespace {

using vd::Code;
using vd::Ins;

nox::script::Function functionOf(std::vector<uint32_t> words) {
    nox::script::Function f;
    f.name = "F";
    f.code = std::move(words);
    return f;
}

// A view of a function with the given symbol sizes, in a script of no functions.
vd::FunctionView viewWith(const std::vector<uint32_t>* sizes) {
    vd::FunctionView view;
    // The view keeps a pointer to the sizes, so the caller's vector must outlive it.
    view.sizes = sizes;
    return view;
}

TEST(DecodeCode, FailuresNameTheirCause) {
    struct Case {
        std::vector<uint32_t> words;
        std::string error;
    };
    // Positions in the messages are word offsets, not instruction counts: in the third case
    // PushInt takes words 0 and 1, Return0 word 2, and the unknown opcode stands at 3. The jump
    // targets are printed unsigned, so a word of all ones isn't shown as -1.
    const std::vector<Case> cases = {
        {{4}, "code cut short"},                                      // PushInt without its operand
        {{0, 1}, "code cut short"},                                   // LoadVarInt with one of two operands
        {{4, 1, 71, 74}, "unknown opcode 74 at 3"},                   // PushInt 1; Return0; 74
        {{71, 71, 4, 9, 4, 5, 19, 5}, "a jump to 5, not an instruction"}, // Jump into PushInt 5's operand
        {{19, 9}, "a jump to 9, not an instruction"},                 // past the end
        {{19, 0xFFFFFFFFu}, "a jump to 4294967295, not an instruction"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(vd::decodeCode(functionOf(c.words), error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(DecodeCode, JumpsNameInstructionsAndTheEndBecomesAReturn) {
    struct Case {
        std::vector<uint32_t> words;
        std::vector<Ins> ins;
        std::vector<uint32_t> encoded;
    };
    // Each instruction is written as opcode, two operands and id. A jump's operand becomes its
    // target's id: in the second case offset 4 is the end of the code, so the jump takes id 3,
    // that of the appended Return, and encoding gives offset 4 again.
    const std::vector<Case> cases = {
        {{}, {}, {}},
        // PushInt 1; JumpIf <end>: the end gains a Return that the jump names.
        {{4, 1, 20, 4}, {{4, 1, 0, 1}, {20, 3, 0, 2}, {72, 0, 0, 3}}, {4, 1, 20, 4, 72}},
        // PushInt 1; JumpIf 0: no jump to the end, nothing appended.
        {{4, 1, 20, 0}, {{4, 1, 0, 1}, {20, 1, 0, 2}}, {4, 1, 20, 0}},
        // Jump <end>; Return: the jump names the final Return, one word earlier.
        {{19, 3, 72}, {{19, 2, 0, 1}, {72, 0, 0, 2}}, {19, 2, 72}},
        // LoadVarInt 1 -2 keeps both operand words.
        {{0, 1, 0xFFFFFFFEu, 71}, {{0, 1, -2, 1}, {71, 0, 0, 2}}, {0, 1, 0xFFFFFFFEu, 71}},
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<Code> code = vd::decodeCode(functionOf(c.words), error);
        ASSERT_TRUE(code) << error;
        EXPECT_EQ(code->ins, c.ins);
        // Ids run from 1 without gaps, an appended Return included, so three instructions leave 4
        // as the next id.
        EXPECT_EQ(code->nextId, static_cast<int32_t>(c.ins.size()) + 1);
        EXPECT_EQ(vd::encodeCode(*code), c.encoded);
    }
}

TEST(EncodeCode, ADanglingJumpIsAnInternalFault) {
    Code code;
    // The one instruction here has id 1, so nothing carries the id 99 that the jump names and no
    // offset can be written for it.
    code.ins.push_back(code.make(19, 99));
    EXPECT_THROW(vd::encodeCode(code), std::logic_error);
}

TEST(CodeModel, SmallHelpers) {
    Code code;
    // Starting close to the limit shows that ids run out with an exception: the first make takes
    // INT32_MAX - 1, and the next one throws rather than let the counter overflow.
    code.nextId = INT32_MAX - 1;
    EXPECT_EQ(code.make(4, 1).id, INT32_MAX - 1);
    EXPECT_THROW(code.make(4, 1), std::logic_error);

    // The depth counts from the top of the stack, which is the vector's end; a depth beyond the
    // bottom gives -1 instead of reading out of range.
    EXPECT_EQ(vd::stackPeek({1, 2, 3}, 0), 3);
    EXPECT_EQ(vd::stackPeek({1, 2, 3}, 2), 1);
    EXPECT_EQ(vd::stackPeek({1, 2, 3}, 3), -1);
    EXPECT_EQ(vd::stackPeek({}, 0), -1);

    EXPECT_EQ(vd::builtinNumber("GetHost"), *nox::script::findBuiltin("GetHost"));
    EXPECT_THROW(vd::builtinNumber("LuauCall"), std::logic_error); // not a game builtin
    EXPECT_THROW(vd::builtinNumber("NoSuchBuiltin"), std::logic_error);

    // These are accepted numbers next to gaps: 210 is known and 211 isn't, and 1034 is known while
    // 1033 and 1035 aren't. Both readings of a word of all ones, -1 and 4294967295, must be
    // refused.
    for (int64_t n : {0LL, 210LL, 1034LL, 1051LL})
        EXPECT_TRUE(vd::isKnownBuiltin(n)) << n;
    for (int64_t n : {-1LL, 211LL, 1033LL, 1035LL, 4294967295LL})
        EXPECT_FALSE(vd::isKnownBuiltin(n)) << n;
}

TEST(BuildTree, AnArrayAddressFeedsOneWholeIndex) {
    const std::vector<uint32_t> sizes = {4, 1};
    Code code;
    // The address load leaves three values and PushInt one, and the index takes all four. Its
    // operand list still names node 0 once, because operands are the nodes that gave the values,
    // not the values themselves.
    code.ins = {code.make(2, 0, 0), code.make(4, 2), code.make(66), code.make(0, 0, 1), code.make(7)};
    vd::Tree tree = vd::buildTree(code, viewWith(&sizes));
    const vd::TreeNode& index = tree.nodes[2];
    EXPECT_EQ(index.operands, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(index.whole);
    // A node's span runs from first to its own index, so the index covers instructions 0 to 2 and
    // the sum below covers 0 to 4.
    EXPECT_EQ(index.first, 0);
    EXPECT_EQ(index.parent, 4);
    EXPECT_EQ(tree.nodes[0].results, 3);
    const vd::TreeNode& add = tree.nodes[4];
    EXPECT_EQ(add.operands, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(add.first, 0);
    EXPECT_TRUE(add.whole);
    EXPECT_EQ(add.parent, -1);
}

TEST(BuildTree, WholenessIsLostByUnknownEffectsShortStacksAndSplitValues) {
    const std::vector<uint32_t> sizes = {4};
    Code code;
    // PushInt 1; PushInt 2; IntAdd; CallBuiltin 300; PushInt 3; BoolNot
    code.ins = {code.make(4, 1), code.make(4, 2), code.make(7), code.make(69, 300), code.make(4, 3), code.make(62)};
    vd::Tree tree = vd::buildTree(code, viewWith(&sizes));
    EXPECT_TRUE(tree.nodes[2].whole);
    // After a call of unknown effect the depth of the stack isn't known, so even a plain PushInt
    // behind it isn't whole. The sum before the call keeps its wholeness.
    for (size_t k = 3; k < code.ins.size(); ++k)
        EXPECT_FALSE(tree.nodes[k].whole) << k;

    // IntAdd with one value on the stack; IndexInt over only two of LoadVarPtr's three values.
    Code shortStack;
    shortStack.ins = {shortStack.make(4, 1), shortStack.make(7)};
    EXPECT_FALSE(vd::buildTree(shortStack, viewWith(&sizes)).nodes[1].whole);
    Code split;
    // The first sum takes two of the address's three values, which splits node 0. The second takes
    // the pushed 1 and the result of the first, and so inherits the loss.
    split.ins = {split.make(2, 0, 0), split.make(7), split.make(4, 1), split.make(7)};
    vd::Tree splitTree = vd::buildTree(split, viewWith(&sizes));
    EXPECT_FALSE(splitTree.nodes[1].whole); // takes 2 of the pointer's 3 values
    EXPECT_FALSE(splitTree.nodes[3].whole); // its first operand is not whole
}

TEST(SpliceCode, JumpsFollowAReplacedRun) {
    // 0 PushInt 1; 1 JumpIfNot ->3; 2 Jump ->3; 3 PushInt 5; 4 PushInt 6; 5 IntAdd
    Code code;
    // A braced list is evaluated left to right, so the ids run 1 to 6 and the jumps' operand 4
    // names the instruction at index 3. The replacement is made afterwards and gets id 7, which
    // both jumps must name after the splice.
    code.ins = {code.make(4, 1), code.make(21, 4), code.make(19, 4), code.make(4, 5), code.make(4, 6), code.make(7)};
    std::vector<vd::Edit> edits = {{3, 5, {code.make(4, 11)}}};
    const int32_t newId = edits[0].replacement[0].id;
    vd::spliceCode(code, edits);
    ASSERT_EQ(code.ins.size(), 4u);
    EXPECT_EQ(code.ins[1].argument, newId);
    EXPECT_EQ(code.ins[2].argument, newId);
    EXPECT_EQ(vd::encodeCode(code), (std::vector<uint32_t>{4, 1, 21, 6, 19, 6, 4, 11}));
}

TEST(SpliceCode, AnEmptiedTargetMovesToWhatFollowsOrToANewReturn) {
    // 0 PushInt 0; 1 JumpIf ->3; 2 Jump ->4; 3 PushInt 1; 4 PushInt 2
    Code code;
    code.ins = {code.make(4, 0), code.make(20, 4), code.make(19, 5), code.make(4, 1), code.make(4, 2)};
    // Both targets emptied: the lower run's next instruction is itself emptied, so both jumps
    // end at the Return made for the end.
    std::vector<vd::Edit> edits = {{4, 4, {}}, {3, 3, {}}};
    vd::spliceCode(code, edits);
    ASSERT_EQ(code.ins.size(), 4u);
    EXPECT_EQ(code.ins.back().opcode, 72);
    EXPECT_EQ(code.ins[1].argument, code.ins.back().id);
    EXPECT_EQ(code.ins[2].argument, code.ins.back().id);

    Code middle;
    middle.ins = {middle.make(19, 2), middle.make(4, 1), middle.make(71)};
    std::vector<vd::Edit> one = {{1, 1, {}}};
    vd::spliceCode(middle, one);
    EXPECT_EQ(vd::encodeCode(middle), (std::vector<uint32_t>{19, 2, 71}));
}

TEST(SpliceCode, OverlappingEditsAreRefused) {
    Code code;
    code.ins = {code.make(4, 1), code.make(4, 2), code.make(7)};
    // The second run lies inside the first, and instruction 1 can't be replaced by both.
    std::vector<vd::Edit> edits = {{0, 2, {}}, {1, 1, {}}};
    EXPECT_THROW(vd::spliceCode(code, edits), std::logic_error);
}

// Over generated programs: a tree built one instruction at a time, with any whole node's span
// cut back and built again, or with its operands' nodes adopted in place, is buildTree's.
TEST(TreeBuilder, CutBackAndAdoptGiveBuildTreesNodes) {
    auto same = [](const vd::TreeNode& a, const vd::TreeNode& b) {
        return a.first == b.first && a.results == b.results && a.operands == b.operands && a.parent == b.parent &&
               a.whole == b.whole;
    };
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        const nox::script::ScriptFile script = vd::test::generatedScript(seed, 80);
        // Functions 0 and 1 are the GLOBAL ones, so the script's own functions start at 2.
        for (size_t f = 2; f < script.functions.size(); ++f) {
            std::string error;
            const Code code = *vd::decodeCode(script.functions[f], error);
            const vd::FunctionView view = vd::scriptFunctionView(script, f);
            const vd::Tree whole = vd::buildTree(code, view);
            for (size_t k = 0; k < code.ins.size(); ++k) {
                // A node without operands has nothing to adopt or build again.
                if (!whole.nodes[k].whole || whole.nodes[k].operands.empty())
                    continue;
                vd::TreeBuilder built(view);
                for (size_t i = 0; i <= k; ++i)
                    built.append(code.ins[i]);
                const size_t first = static_cast<size_t>(whole.nodes[k].first);
                // The operands' nodes are copied out before cutBack, which removes them from the
                // tree together with the node itself. Each copy spans from the operand's first
                // instruction to the operand.
                std::vector<std::vector<vd::TreeNode>> operands;
                for (int32_t o : built.tree.nodes[k].operands) {
                    auto from = built.tree.nodes.begin() + built.tree.nodes[static_cast<size_t>(o)].first;
                    operands.emplace_back(from, built.tree.nodes.begin() + o + 1);
                }
                built.cutBack();
                ASSERT_EQ(built.tree.nodes.size(), first);
                // Even positions put the saved nodes back and odd ones append the instructions
                // again, so one walk covers both ways. Node k itself is appended after either,
                // which has to restore the parents of its operands too.
                const bool adopt = k % 2 == 0;
                if (adopt)
                    for (std::vector<vd::TreeNode>& nodes : operands)
                        built.adopt(std::move(nodes), 0);
                else
                    for (size_t i = first; i < k; ++i)
                        built.append(code.ins[i]);
                for (size_t i = k; i < code.ins.size(); ++i)
                    built.append(code.ins[i]);
                ASSERT_EQ(built.tree.nodes.size(), whole.nodes.size());
                for (size_t i = 0; i < whole.nodes.size(); ++i)
                    ASSERT_TRUE(same(built.tree.nodes[i], whole.nodes[i]))
                        << "seed " << seed << " function " << f << " node " << k << " at " << i << (adopt ? " adopted" : "");
            }
        }
    }
}

// Over generated programs: decoding and encoding give the words back, every node is whole, and
// replacing each statement by a fresh-id copy of itself changes no word.
TEST(CodeModel, GeneratedProgramsSurviveDecodeTreeAndSplice) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        // The length cycles through 110, 160, 210, 260 and 60 lines as the seed grows.
        const nox::script::ScriptFile script = vd::test::generatedScript(seed, 60 + static_cast<uint32_t>(seed % 5) * 50);
        for (size_t f = 0; f < script.functions.size(); ++f) {
            const nox::script::Function& function = script.functions[f];
            std::string error;
            std::optional<Code> code = vd::decodeCode(function, error);
            ASSERT_TRUE(code) << "seed " << seed << " " << function.name << ": " << error;
            ASSERT_EQ(vd::encodeCode(*code), function.code) << "seed " << seed << " " << function.name;

            vd::FunctionView view;
            view.script = &script;
            view.function = f;
            view.sizes = &function.symbolSizes;
            // Function 1 holds the global symbols, so its sizes serve for loads of globals in each
            // function.
            view.globalSizes = &script.functions[1].symbolSizes;
            view.resultFlag = function.resultFlag;
            const vd::Tree tree = vd::buildTree(*code, view);
            const std::set<int32_t> targets = vd::jumpTargets(*code);
            std::vector<vd::Edit> edits;
            for (size_t k = 0; k < code->ins.size(); ++k) {
                const vd::TreeNode& node = tree.nodes[k];
                EXPECT_TRUE(node.whole) << "seed " << seed << " " << function.name << " at " << k;
                if (node.parent != -1)
                    continue;
                // A jump to the first instruction of a span can follow the replacement, but one
                // into its middle would have no place to go, so such statements are left as they
                // are.
                bool inner = false;
                for (size_t i = static_cast<size_t>(node.first) + 1; i <= k; ++i)
                    inner = inner || targets.count(code->ins[i].id);
                if (inner)
                    continue;
                std::vector<Ins> copy = vd::nodeSpan(*code, tree, static_cast<int>(k));
                // make is called just for a new id. Jumps inside the copies still carry old ids,
                // which spliceCode must translate as well for the words to come out equal.
                for (Ins& ins : copy)
                    ins.id = code->make(0).id;
                edits.push_back({node.first, static_cast<int32_t>(k), copy});
            }
            // A jump to a statement follows it to its copy.
            vd::spliceCode(*code, edits);
            EXPECT_EQ(vd::encodeCode(*code), function.code) << "seed " << seed << " " << function.name;
        }
    }
}

} // namespace
