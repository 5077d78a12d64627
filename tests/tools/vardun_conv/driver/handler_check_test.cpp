#include "tools/vardun_conv/driver/handler_check.h"

#include <gtest/gtest.h>

#include "tests/tools/vardun_conv/driver/driver_test_util.h"

namespace {

TEST(CollectMapCallHandlers, CommentsQuotesAndLines) {
    const struct {
        const char* text;
        std::set<std::string> names;
    } cases[] = {
        {"nox.onMapCall(\"VdA\", f) -- a comment", {"VdA"}},
        {"-- nox.onMapCall(\"VdA\", f)", {}},
        {"x = 1 -- note\nnox.onMapCall(\"VdB\", f)", {"VdB"}},   // the comment ends with its line
        {"local s = '--' nox.onMapCall(\"VdC\")", {}},            // "--" anywhere before it on the line
        {"nox.onMapCall(\"VdD", {}},                               // no closing quote
        {"nox.onMapCall(\"\")", {""}},
        {"nox.onMapCall(\"nox.onMapCall(\"X\")", {"nox.onMapCall(", "X"}}, // searches overlap
        {"a\r\nnox.onMapCall(\"E\")\nnox.onMapCall(\"F\") --\n-- nox.onMapCall(\"G\")\nnox.onMapCall(\"H\")",
         {"E", "F", "H"}},
        // The forms Luau allows: either quote, blanks between the parts, the call split over lines.
        {"nox.onMapCall('VdDead', f)", {"VdDead"}},
        {"nox.onMapCall( \"VdTodo\", f)", {"VdTodo"}},
        {"nox . onMapCall\t(\t'VdTab' , f)", {"VdTab"}},
        {"nox.onMapCall(\n    \"VdNext\",\n    f)", {"VdNext"}},
        {"nox\n.onMapCall(\"VdDot\")", {"VdDot"}},
        {"nox.onMapCall ('it\"s')", {"it\"s"}},                  // each quote closes only itself
        {"nox.onMapCall(\"a'b\")", {"a'b"}},
        {"-- x\nnox.onMapCall(\n'VdAfter')", {"VdAfter"}},     // the comment's line is not the call's
        {"nox.onMapCall(\n-- x\n'VdC')", {}},                  // a comment between the parts isn't read
        // Not the registration: another table or function, no bracket, a string over a line end.
        {"mynox.onMapCall('A') t.nox.onMapCall('B') nox.onMapCalls('C') nox:onMapCall('D')", {}},
        {"nox.onMapCall 'E' nox.onMapCall[[F]]", {}},
        {"nox.onMapCall('G\n') nox.onMapCall(\"H\r\")", {}},
        {"nox_x.onMapCall('I') _nox.onMapCall('J') (nox).onMapCall('K') 1nox.onMapCall('L')", {}},
        {"(nox.onMapCall('M'))", {"M"}},
    };
    for (const auto& c : cases) {
        std::set<std::string> names;
        vd::collectMapCallHandlers(c.text, names);
        EXPECT_EQ(names, c.names) << c.text;
    }
}

TEST(ScanMapCallHandlers, EveryLuauFileBelowServer) {
    vd::test::TempFolder folder("vd_handlers");
    const auto mod = folder.makeFolder("mod");
    EXPECT_TRUE(vd::scanMapCallHandlers(mod).empty()); // no server folder
    folder.write("mod/server/a.luau", "\xEF\xBB\xBFnox.onMapCall(\"Top\", f)\n");
    folder.write("mod/server/x/y/z/deep.luau", "nox.onMapCall(\"Deep\", f)\n");
    folder.write("mod/server/other.lua", "nox.onMapCall(\"NotLuau\", f)\n");
    folder.write("mod/server/UPPER.LUAU", "nox.onMapCall(\"Upper\", f)\n");
    folder.write("mod/client/c.luau", "nox.onMapCall(\"Client\", f)\n");
    EXPECT_EQ(vd::scanMapCallHandlers(mod), (std::set<std::string>{"Deep", "Top"}));
    folder.write("mod2/server", "a file");
    EXPECT_TRUE(vd::scanMapCallHandlers(folder.path() / "mod2").empty());
}

TEST(CheckMapCallHandlers, NeedsAndHandlers) {
    vd::Rules rules;
    rules.needs["VdInterimHandled"] = {"G1", true, ""};
    rules.needs["VdInterimMissing"] = {"G2", true, ""};
    rules.needs["VdMissingWay"] = {"G3", false, ""};
    const std::map<std::string, uint64_t> called = {
        {"VdHandled", 2}, {"VdNoHandler", 1}, {"VdMissingWay", 4}, {"VdAnother", 1}, {"VdInterimMissing", 1}};
    const std::set<std::string> handled = {"VdHandled", "VdInterimHandled"};
    const vd::HandlerCheck check = vd::checkMapCallHandlers(called, handled, rules);
    EXPECT_EQ(check.withoutHandler, (std::vector<std::string>{"VdAnother", "VdNoHandler"}));
    EXPECT_EQ(check.withoutInterim, std::vector<std::string>{"VdInterimMissing"});
    const vd::HandlerCheck none = vd::checkMapCallHandlers(called, {}, rules);
    EXPECT_EQ(none.withoutHandler, (std::vector<std::string>{"VdAnother", "VdHandled", "VdNoHandler"}));
    EXPECT_EQ(none.withoutInterim, (std::vector<std::string>{"VdInterimHandled", "VdInterimMissing"}));
}

} // namespace
