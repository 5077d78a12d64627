/*
 * Checks the texts the window shows once a run has ended, built from its exit code and its result
 * in both languages. An exit code gives a banner state; that state and the run's result give the
 * headline, and together with the texts of a failed check they give the details. The tests pass
 * the state in directly, so each text function is checked apart from the mapping of exit codes.
 * The link text depends only on the language and on whether it may hold markup.
 */
#include "tools/vardun_conv/gui/gui_texts.h"

#include <gtest/gtest.h>

#include "tools/vardun_conv/driver/report_address.h"

namespace vd::gui {
namespace {

// Sets only the fields most cases vary. The count of converted maps and the two fatal texts keep
// their defaults, so a test that needs them sets them on the returned value.
RunResult resultWith(uint32_t exitCode, std::vector<std::string> errors, std::vector<NewItem> items) {
    RunResult result;
    result.exitCode = exitCode;
    result.errors = std::move(errors);
    result.newItems = std::move(items);
    return result;
}

// The last field is what the details print in brackets on an item's last line. It is empty in the
// second item, which must then have no such line at all rather than an empty pair of brackets.
const NewItem kStubbed{"Skarl01", "SkarlNewTrick", "new code", "새 코드", "a1b2c3"};
const NewItem kNewMap{"Skarl09", "(the whole map / 맵 전체)", "a NEW map", "새 맵", ""};

TEST(Outcome, ExitCodesGiveStatesAndFinishedTexts) {
    struct Case {
        uint32_t exitCode;
        int state;
        const char* english;
        const char* korean;
    };
    // The state numbers do not follow the exit codes: 1 gives 3, 2 gives 4 and 3 gives 2. Exit
    // code 7 stands for one without a text of its own: it must show as an error, state 3, with a
    // question mark.
    const Case cases[] = {
        {0, 1, "Finished (exit code 0: done)", "완료 (종료 코드 0: 완료)"},
        {1, 3, "Finished (exit code 1: errors)", "완료 (종료 코드 1: 오류)"},
        {2, 4, "Finished (exit code 2: nothing done)", "완료 (종료 코드 2: 아무 작업도 하지 않음)"},
        {3, 2, "Finished (exit code 3: new custom code)", "완료 (종료 코드 3: 새로운 맵 전용 코드)"},
        {7, 3, "Finished (?)", "완료 (?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitCode);
        EXPECT_EQ(bannerStateFor(c.exitCode), c.state);
        EXPECT_EQ(finishedText(c.exitCode, false), c.english);
        EXPECT_EQ(finishedText(c.exitCode, true), c.korean);
    }
}

TEST(Outcome, HeadlinesCountWhatTheRunFound) {
    RunResult done = resultWith(0, {}, {});
    done.converted = 12;
    EXPECT_EQ(statusText(1, done), "DONE: 12 map(s) converted. No new custom code.\n완료: 맵 12개를 변환했습니다. 새로운 맵 "
                                   "전용 코드가 없습니다.");

    const std::string newCode = statusText(2, resultWith(3, {}, {kStubbed, kNewMap}));
    EXPECT_TRUE(newCode.starts_with("WARNING: NEW CUSTOM MAP CODE - IT WILL NOT WORK IN ORVANE YET\n경고: "));
    EXPECT_NE(newCode.find("\n2 new item(s), listed below"), std::string::npos);
    EXPECT_NE(newCode.find("\n아래 새 항목 2개"), std::string::npos);

    // Three errors and one item, so that swapped counts would show. New code found by a run with
    // errors must still be announced, on a line after the errors; without items the word must not
    // appear.
    const std::string errors = statusText(3, resultWith(1, {"a", "b", "c"}, {kStubbed}));
    EXPECT_TRUE(errors.starts_with("ERRORS: 3 error(s), listed below."));
    EXPECT_NE(errors.find("오류: 아래 오류 3개."), std::string::npos);
    EXPECT_NE(errors.find("\nWARNING: NEW CUSTOM MAP CODE"), std::string::npos);
    EXPECT_NE(errors.find("1 new item(s)"), std::string::npos);
    EXPECT_EQ(statusText(3, resultWith(1, {"a"}, {})).find("WARNING"), std::string::npos);

    EXPECT_EQ(statusText(4, RunResult{}), "NOTHING WAS DONE (the reason is below)\n아무 작업도 하지 않았습니다 (이유는 아래에)");
    // State 0 has no headline, even when the result passed in holds a finished run.
    EXPECT_EQ(statusText(0, done), "");
}

TEST(Outcome, DetailsListErrorsItemsOrTheReason) {
    // Holds an error beside its fatal texts, so the state 4 rows can tell which of the two is
    // shown.
    RunResult fatal = resultWith(2, {"ignored"}, {});
    fatal.fatalEnglish = "no mod";
    fatal.fatalKorean = "모드 없음";
    struct Case {
        const char* what;
        int state;
        RunResult result;
        std::string checkEnglish;
        std::string checkKorean;
        std::string details;
    };
    // The state 4 rows fix an order: the check's texts, then the fatal texts, then the errors,
    // then the pointer to the log. Lines are parted by CR LF with none after the last, so a line
    // break inside a name must be escaped or it would look like a new entry. Escaping goes byte by
    // byte: C2 9B is valid UTF-8 but a control character, so both its bytes are written out, while
    // Hangul stays as it is.
    const Case cases[] = {
        {"errors, then the items; a whole NEW map has no hash line",
         3, resultWith(1, {"e1", "e2", "e3"}, {kStubbed, kNewMap}), "", "",
         "▶ e1\r\n▶ e2\r\n▶ e3\r\n"
         "▶ Skarl01    SkarlNewTrick\r\n      new code\r\n      새 코드\r\n      (a1b2c3)\r\n"
         "▶ Skarl09    (the whole map / 맵 전체)\r\n      a NEW map\r\n      새 맵"},
        {"new code lists only the items", 2, resultWith(3, {}, {kStubbed}), "", "",
         "▶ Skarl01    SkarlNewTrick\r\n      new code\r\n      새 코드\r\n      (a1b2c3)"},
        {"a failed check wins over everything", 4, fatal, "▶ check", "▶ 확인", "▶ check\r\n▶ 확인"},
        {"the driver's own failure", 4, fatal, "", "", "no mod\r\n모드 없음"},
        {"errors when there is no failure text", 4, resultWith(2, {"x", "y"}, {}), "", "", "x\r\ny"},
        {"nothing at all", 4, resultWith(2, {}, {}), "", "", "(see the log / 로그 참고)"},
        {"done shows no details", 1, resultWith(0, {"x"}, {kStubbed}), "", "", ""},
        {"a name, hash or error holding a tab or a line break stays on its line, as the log prints it", 3,
         resultWith(1, {"Sk\n01: a\rb"}, {{"Sk\r01", "On\nDoor", "new code", "새 코드", "h\t1"}}), "", "",
         "▶ Sk\\n01: a\\rb\r\n"
         "▶ Sk\\r01    On\\nDoor\r\n      new code\r\n      새 코드\r\n      (h\\t1)"},
        {"so do the errors of a run that did nothing", 4, resultWith(2, {"x\ny", "z"}, {}), "", "", "x\\ny\r\nz"},
        {"control bytes and bytes that are not UTF-8 shown escaped, in an error, an item and a refusal", 3,
         resultWith(1, {"M\x1b]0;t\x07"}, {{"S\xC2\x9B", "F\xFF\x7f", "new code", "새 코드", ""}}), "", "",
         "▶ M\\x1b]0;t\\x07\r\n▶ S\\xc2\\x9b    F\\xff\\x7f\r\n      new code\r\n      새 코드"},
        {"a failed check quoting such a folder", 4, fatal, "▶ \"bad\xFE\x1b[2J\"", "▶ 확인", "▶ \"bad\\xfe\\x1b[2J\"\r\n▶ 확인"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(detailsText(c.state, c.result, c.checkEnglish, c.checkKorean), c.details);
    }
}

TEST(Outcome, LinkCarriesTheReportAddressWithOrWithoutMarkup) {
    const std::string address = kReportAddress;
    const std::string link = linkText(false, false);
    EXPECT_NE(link.find("<a href=\"" + address + "\">" + address + "</a>"), std::string::npos);
    for (bool korean : {false, true}) {
        const std::string plain = linkText(korean, true);
        EXPECT_EQ(plain.find('<'), std::string::npos) << plain;
        EXPECT_EQ(plain.find('>'), std::string::npos) << plain;
        // The space before the address is part of the check: the address must stand as a word of
        // its own when no markup sets it apart.
        EXPECT_NE(plain.find(" " + address), std::string::npos) << plain;
    }
    EXPECT_EQ(linkText(false, true),
              "Send the report (REPORT.html and the report folder, zipped) through " + address +
                  ", or to whoever gave you this tool.");
}

} // namespace
} // namespace vd::gui
