/*
 * Checks how the outcome of one map's conversion becomes a list of issues, the TSV rows for its
 * stubs and the reader's text for new items. A hand-built result, whose tally names refused
 * overrides and library and memory stubs, goes into vd::mapIssues with the rules, which decide
 * whether a stub is known already. The same result goes into vd::mapTodoText, whose rows must come
 * back through the rules loader. Issues pass on to vd::isNewItem and vd::makeNewItem, which gives
 * the English and Korean reasons. Order, kinds and texts are spelled out in full, so fixture and
 * expectations have to change together.
 */
#include "tools/vardun_conv/driver/map_issues.h"

#include <gtest/gtest.h>

#include "tests/support/rules_folder.h"
#include "tests/tools/vardun_conv/driver/list_names.h"
#include "tools/vardun_conv/rules/rules_text.h"
#include "tools/vardun_conv/rules/function_hash.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace {

using nox::script::Function;
using nox::script::ScriptFile;

// The positions matter, because the tests pass indexes to vd::functionHash: with the two GLOBAL
// entries in front, LibA is 2, MemB 3, Both 4 and Refused 5. A function added before these shifts
// the expected hashes.
ScriptFile inputScript() {
    ScriptFile script;
    for (const char* name : {"GLOBAL", "GLOBAL", "LibA", "MemB", "Both", "Refused"}) {
        Function f;
        f.name = name;
        f.code = {72};
        if (std::string(name) == "MemB") f.code = {71};
        script.functions.push_back(f);
    }
    script.functions[0].symbolSizes = {0};
    script.rebuildIndex();
    return script;
}

// The lists overlap. Both stands in the library and the memory list and gives two issues and two
// rows; Refused stands among the refusals and in the library list and gives only its refusal.
// Absent is no function of inputScript(), so there is no hash for it.
vd::MapResult converted() {
    vd::MapResult result;
    result.source = "Map01";
    result.inputScript = inputScript();
    result.conversion.emplace();
    vd::ConversionTally& tally = result.conversion->tally;
    tally.overridesRefused.push_back({"Refused", "overrides/Map01/Refused.bq", vd::RefusalWhy::NoFunction, "gone"});
    tally.todoLibrary = {"LibA", "Both", "Refused", "Absent"};
    tally.todoMemory = {{"MemB", "a memory table"}, {"Both", "memory too"}};
    return result;
}

TEST(MapIssues, UnlistedMapsByTheirLibrary) {
    vd::MapResult result;
    result.source = "Other";
    result.unlisted = true;
    result.error = "not in maps.tsv";
    // The counts sit on either side of a limit: a libraryNamed of 19 gives kind 4, which isn't a
    // new item, and 20 gives kind 2, which makeNewItem describes as a new map.
    for (const auto& [count, kind] : {std::pair<uint64_t, uint8_t>{19, 4}, {20, 2}}) {
        result.libraryNamed = count;
        const auto issues = vd::mapIssues(result, {});
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].kind, kind);
        EXPECT_EQ(issues[0].detail, "not in maps.tsv");
        EXPECT_TRUE(issues[0].function.empty());
    }
    // A map kept plain: nothing.
    vd::MapResult plain;
    plain.keptPlain = true;
    plain.inputScript = inputScript();
    EXPECT_TRUE(vd::mapIssues(plain, {}).empty());
    EXPECT_TRUE(vd::mapTodoText(plain).empty());
}

TEST(MapIssues, RefusalsStubsAndKnownStubs) {
    const vd::MapResult result = converted();
    const ScriptFile script = inputScript();
    vd::Rules rules;
    // The keys hold the map's name in lower case although the result's source is Map01, so the
    // lookup has to ignore the case of the map's name.
    rules.knownStubs["map01/LibA"] = {vd::functionHash(script, 2)};    // listed, unchanged
    rules.knownStubs["map01/MemB"] = {"0000000000000000"};             // listed, changed since
    rules.knownStubs["map01/Absent"] = {"0000000000000000"};           // the script lacks it
    rules.knownStubs["map01/Both"] = {};                               // listed without hashes
    const auto issues = vd::mapIssues(result, rules);
    // Refusals come first, then the library list, then the memory list, each in the tally's order.
    // Of the four listed stubs just MemB counts as changed, as its hash isn't among those
    // recorded. Absent has no hash to compare and Both has none recorded; neither is taken for a
    // change.
    const struct {
        uint8_t kind;
        const char* function;
        const char* detail;
        bool library, changed;
    } expected[] = {
        {1, "Refused", "overrides/Map01/Refused.bq: gone", false, false},
        {3, "LibA", "a library routine no rule covers", true, false},
        {3, "Both", "a library routine no rule covers", true, false},
        {3, "Absent", "a library routine no rule covers", true, false},
        {3, "MemB", "a memory table", false, true},
        {3, "Both", "memory too", false, false},
    };
    // Must stop the test on a mismatch, since the loop below indexes expected by the position in
    // issues.
    ASSERT_EQ(issues.size(), std::size(expected));
    for (size_t i = 0; i < issues.size(); ++i) {
        EXPECT_EQ(issues[i].kind, expected[i].kind) << i;
        EXPECT_EQ(issues[i].map, "Map01");
        EXPECT_EQ(issues[i].function, expected[i].function) << i;
        EXPECT_EQ(issues[i].detail, expected[i].detail) << i;
        EXPECT_EQ(issues[i].library, expected[i].library) << i;
        EXPECT_EQ(issues[i].changedSinceList, expected[i].changed) << i;
    }
    EXPECT_EQ(issues[0].overrideProblem, 2);
    // Unknown to the list, the same stubs are NEW (kind 0).
    for (const vd::MapIssue& issue : vd::mapIssues(result, {})) {
        EXPECT_EQ(issue.kind, issue.function == "Refused" ? 1 : 0);
        EXPECT_TRUE(vd::isNewItem(issue));
    }
}

TEST(MapTodoText, StubLinesWithTheInputHashes) {
    const ScriptFile script = inputScript();
    // Library rows come before memory rows, and Refused gets none. Absent keeps its last tab with
    // nothing after it, so each row has four fields.
    EXPECT_EQ(vd::mapTodoText(converted()),
              "Map01\tLibA\tlibrary\t" + vd::functionHash(script, 2) + "\n" + "Map01\tBoth\tlibrary\t" +
                  vd::functionHash(script, 4) + "\n" + "Map01\tAbsent\tlibrary\t\n" + "Map01\tMemB\tmemory\t" +
                  vd::functionHash(script, 3) + "\n" + "Map01\tBoth\tmemory\t" + vd::functionHash(script, 4) + "\n");
    vd::MapResult noInput = converted();
    noInput.inputScript.reset();
    EXPECT_TRUE(vd::mapTodoText(noInput).empty());
}

// A tab or line break in a map's or a function's name can't split a stub row: the names are
// written escaped, and the rules loader reads the list (the form of known_stubs.tsv) row by row.
// The stub lines are read back by the loader as known_stubs.tsv: a map's and a function's name
// of every byte class either comes back as the very bytes (the stub is found by them), or is
// refused by name and never written in another form; and each refused one is a name that the
// loader, given the line as it stands, would not find.
TEST(MapTodoText, EveryNameReadsBackOrIsRefusedByName) {
    // Runs the text through the real loader, then looks the stub up by its original bytes. An
    // exception from the loader counts as not found, so a row that breaks the file and a row that
    // reads back as another name give the same answer.
    const auto foundAfterLoad = [](const std::string& text, const std::string& map, const std::string& function) {
        vd::test::TempFolder rules("vd_stub_rows");
        vd::test::writeMinimalRules(rules);
        rules.write("known_stubs.tsv", "# header\n" + text);
        try {
            return vd::loadRules(rules.path()).findKnownStub(map, function) != nullptr;
        } catch (const std::exception&) {
            return false;
        }
    };
    for (const bool asMap : {true, false}) {
        for (const auto& c : vd::test::listNames()) {
            vd::MapResult result = converted();
            // One library stub and no memory stubs leave a single row, so a refusal can only be
            // about that row's names.
            result.conversion->tally.todoLibrary = {"LibA"};
            result.conversion->tally.todoMemory.clear();
            (asMap ? result.source : result.conversion->tally.todoLibrary[0]) = c.name;
            const std::string& map = result.source;
            const std::string& function = result.conversion->tally.todoLibrary[0];
            const std::string raw = map + "\t" + function + "\tlibrary\t\n";
            std::string text, refusal;
            try {
                text = vd::mapTodoText(result);
            } catch (const std::runtime_error& e) {
                refusal = e.what();
            }
            const std::string where = std::string(asMap ? "map " : "function ") + c.what;
            if (refusal.empty()) {
                // Without its line break, raw is a prefix that ends at the tab before the hash;
                // LibA has a hash there when the map's name is the one varied. An accepted name is
                // therefore written byte for byte.
                EXPECT_TRUE(text.starts_with(raw.substr(0, raw.size() - 1))) << where << ": " << text;
                EXPECT_TRUE(foundAfterLoad(text, map, function)) << where;
            } else {
                EXPECT_TRUE(text.empty()) << where;
                EXPECT_NE(refusal.find("\"" + vd::tsvField(c.name) + "\""), std::string::npos) << where << ": " << refusal;
                // The other half of the rule: a name may be refused only if its untouched row
                // fails to load or to match, which keeps the check from growing too strict.
                EXPECT_FALSE(foundAfterLoad(raw, map, function)) << where << " is refused, but reads back";
                // With a list of refusals (stubs.tsv), the line is left out and the refusal listed.
                std::vector<std::string> unlisted;
                EXPECT_EQ(vd::mapTodoText(result, &unlisted), "") << where;
                EXPECT_EQ(unlisted, std::vector<std::string>{refusal}) << where;
            }
        }
    }
}

TEST(MakeNewItem, ReasonsByKind) {
    const auto item = [](uint8_t kind, bool library, uint8_t problem, const char* function = "F") {
        vd::MapIssue issue;
        issue.kind = kind;
        issue.map = "M";
        issue.function = function;
        issue.detail = "detail";
        issue.library = library;
        issue.overrideProblem = problem;
        return vd::makeNewItem(issue);
    };
    // For kind 1 the text is a sentence chosen by the problem number plus a fixed ending about the
    // stub. Number 9 has no sentence, so just the ending is left, with its semicolon in front.
    const struct {
        vd::NewItem got;
        const char* english;
        const char* korean;
    } cases[] = {
        {item(0, true, 0), "a library routine that no rule covers: stubbed out",
         "규칙이 없는 라이브러리 루틴입니다. 스텁으로 대체했습니다"},
        {item(0, false, 0), "new map-specific memory code: stubbed out",
         "새로운 맵 전용 메모리 코드입니다. 스텁으로 대체했습니다"},
        {item(1, false, 0),
         "this function has CHANGED since its override was written: the override is NOT applied and needs updating; "
         "the function is stubbed out",
         "오버라이드를 작성한 뒤 이 함수가 바뀌었습니다. 오버라이드는 적용되지 않았으며 갱신이 필요합니다. 함수는 스텁으로 "
         "대체했습니다"},
        {item(1, false, 1), "its override records no hash of the original function: the override is NOT applied; the function is stubbed out",
         "오버라이드에 원본 함수의 해시가 기록되어 있지 않아 적용하지 않았습니다. 함수는 스텁으로 대체했습니다"},
        {item(1, false, 3),
         "its override no longer fits the map: the override is NOT applied and needs updating; the function is stubbed out",
         "오버라이드가 더 이상 맵과 맞지 않습니다. 오버라이드는 적용되지 않았으며 갱신이 필요합니다. 함수는 스텁으로 대체했습니다"},
        {item(1, false, 9), "; the function is stubbed out", ". 함수는 스텁으로 대체했습니다"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.reasonEnglish, c.english);
        EXPECT_EQ(c.got.reasonKorean, c.korean);
        // The issue's detail is handed on as the item's hash for kinds 0 and 1, while the
        // whole-map item below drops it.
        EXPECT_EQ(c.got.hash, "detail");
        EXPECT_EQ(c.got.function, "F");
    }
    const vd::NewItem map = item(2, false, 0, "");
    EXPECT_EQ(map.function, "(the whole map / 맵 전체)");
    EXPECT_EQ(map.reasonEnglish, "a NEW map, not in the pack's map list (rules/maps.tsv): NOT converted");
    EXPECT_EQ(map.reasonKorean, "새 맵입니다. 팩의 맵 목록(rules/maps.tsv)에 없어 변환하지 않았습니다");
    EXPECT_TRUE(map.hash.empty());
    vd::MapIssue known;
    known.kind = 3;
    EXPECT_FALSE(vd::isNewItem(known));
    known.kind = 4;
    EXPECT_FALSE(vd::isNewItem(known));
}

} // namespace
