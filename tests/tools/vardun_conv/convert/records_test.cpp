/*
 * Pins the values that freshly made result, context, round-trip and profile records start with, so
 * a changed default shows up here first.
 */
#include "tools/vardun_conv/convert/records.h"

#include <gtest/gtest.h>

namespace {

TEST(ConversionRecords, DefaultsAreEmptyAndSafe) {
    const vd::MapResult result;
    EXPECT_EQ(result.map.magic, 0xFADEFACEu);
    EXPECT_TRUE(result.map.sections.empty());
    EXPECT_FALSE(result.inputScript || result.conversion || result.roundTrip);
    EXPECT_FALSE(result.converted || result.keptPlain || result.unlisted);

    const vd::MapContext context;
    // Unlike the other flags tested here, this one starts true.
    EXPECT_TRUE(context.ownTexts);
    EXPECT_EQ(context.textIdBase, 0);
    EXPECT_FALSE(context.handlersUnreadable);

    const vd::RoundTrip roundTrip;
    const vd::CheckResult& checks = roundTrip.checks;
    EXPECT_FALSE(checks.noMemoryBuiltins || checks.indicesKept || checks.checkClean || checks.recompileIdentical);
    EXPECT_FALSE(roundTrip.recompiled);
    EXPECT_EQ(roundTrip.gotoFunctions, 0u);

    // -1 keeps a profile without a health value apart from one whose health is 0.
    EXPECT_EQ(vd::CreatureProfile{}.health, -1);
}

} // namespace
