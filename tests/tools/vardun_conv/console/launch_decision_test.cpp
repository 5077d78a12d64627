#include <gtest/gtest.h>

#include "tools/vardun_conv/console/console_program.h"

namespace {

using vd::console::LaunchFacts;

TEST(LaunchDecision, StartsTheWindowOnlyWhenOpenedAloneWithoutArgumentsOrMapsFolder) {
    struct Case {
        const char* what;
        LaunchFacts facts;
        bool starts;
    };
    const Case cases[] = {
        {"double-clicked, window program beside", {false, "", 1, true}, true},
        {"arguments given", {true, "", 1, true}, false},
        {"maps folder in the environment", {false, "D:\\maps", 1, true}, false},
        {"started from a command prompt", {false, "", 2, true}, false},
        {"no console (a pipe, or not Windows)", {false, "", 0, true}, false},
        {"window program missing or not a file", {false, "", 1, false}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vd::console::shouldStartWindowProgram(c.facts), c.starts) << c.what;
    }
}

TEST(LaunchDecision, WaitsForEnterOnlyOnAConsoleOfItsOwn) {
    EXPECT_TRUE(vd::console::shouldWaitForEnter(1));
    EXPECT_FALSE(vd::console::shouldWaitForEnter(0));
    EXPECT_FALSE(vd::console::shouldWaitForEnter(2));
}

TEST(LaunchDecision, NeverStartsAnythingFromATestRun) {
    // A test runs with no console of its own (or a shared one), so even with the variable unset
    // and a file of the windowed program's name beside it nothing may start.
    EXPECT_NE(vd::console::consoleProcessCount(), 1u);
    EXPECT_FALSE(vd::console::launchWindowProgram(vd::console::programFolder()));
}

} // namespace
