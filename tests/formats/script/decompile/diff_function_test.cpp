// The first difference between a function and its recompiled form, in the order of precedence.
#include <gtest/gtest.h>

#include "formats/script/decompile/decompiler.h"

namespace {

using nox::script::Function;

// The baseline for every case: two symbols and four code words, which the counts in the expected
// messages refer to.
Function sample() {
    Function f;
    f.name = "Main";
    f.resultFlag = 1;
    f.argumentCount = 1;
    f.symbUnused = 0;
    f.setSymbols({1, 4});
    f.code = {4, 7, 71, 72};
    return f;
}

TEST(DiffFunction, NamesTheFirstDifferenceInOrderOfPrecedence) {
    struct Case {
        const char* what;
        // A plain function pointer suffices because the lambdas capture nothing.
        void (*change)(Function&);
        const char* expected;
    };
    // Where one code is a prefix of the other, the reported word is the shorter length: 3 after
    // dropping a word, 4 after adding one.
    const Case cases[] = {
        {"identical", [](Function&) {}, ""},
        {"name hides everything after it",
         [](Function& f) {
             f.name = "Other";
             f.argumentCount = 3;
             f.code.clear();
         },
         "named Other, not Main"},
        {"a name differing only in length", [](Function& f) { f.name = "Main2"; },
         "named Main2, not Main"},
        {"argument count hides the code",
         [](Function& f) {
             // Both the argument count and a code word change, so the expected message shows which
             // is reported first.
             f.argumentCount = 0;
             f.code[1] = 8;
         },
         "arguments or result differ"},
        {"result flag", [](Function& f) { f.resultFlag = 0; }, "arguments or result differ"},
        {"one symbol of another size keeps the count on both sides",
         [](Function& f) { f.setSymbols({1, 5}); }, "symbols differ (2 vs 2)"},
        {"a symbol more", [](Function& f) { f.setSymbols({1, 4, 1}); }, "symbols differ (2 vs 3)"},
        {"SYMB's unused word", [](Function& f) { f.symbUnused = 9; },
         "SYMB's unused word differs"},
        {"a word inside the code", [](Function& f) { f.code[1] = 8; },
         "code differs at word 1 (4 vs 4 words)"},
        {"one word more at the end", [](Function& f) { f.code.push_back(72); },
         "code differs at word 4 (4 vs 5 words)"},
        {"a word less", [](Function& f) { f.code.pop_back(); },
         "code differs at word 3 (4 vs 3 words)"},
        {"offsets and locals size are not compared",
         [](Function& f) {
             f.symbolOffsets = {7, 7};
             f.localsSize = 99;
         },
         ""},
    };
    const Function expected = sample();
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one change from leaking into the next.
        Function actual = sample();
        c.change(actual);
        // The argument order matters: the counts read expected vs actual, as in "2 vs 3" for an
        // added symbol, while the name message gives the actual name first.
        EXPECT_EQ(nox::script::diffFunction(expected, actual), c.expected) << c.what;
    }
}

} // namespace
