/*
 * Supplies the window's texts: fixed ones from a two-language table, and composed ones for the
 * banner, the details and the closing line. An exit code first becomes a banner state through
 * bannerStateFor; statusText and detailsText then both choose by that state, so the three must
 * agree on its numbers. The banner and details carry both languages together, while the table
 * lookups, finishedText and linkText use the one asked for.
 */
#include "tools/vardun_conv/gui/gui_texts.h"

#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/report_address.h"
#include "tools/vardun_conv/driver/sink.h"

namespace vd::gui {

namespace {

struct TextPair {
    const char* english;
    const char* korean;
};

// A row's position is its index. The functions below fetch rows 19 to 24 by number, so a row
// inserted before them shifts those lookups. Row 24 is a format string: both languages must keep
// exactly two %s.
constexpr TextPair kTextTable[kTextCount] = {
    {"Vardun Skarl → Orvane converter", "Vardun Skarl → Orvane 변환 도구"},
    {"Nox game folder:", "Nox 게임 폴더:"},
    {"Your maps folder:", "맵 폴더:"},
    {"Output folder:", "출력 폴더:"},
    {"Browse...", "찾아보기..."},
    {"The folder with thing.bin (only read).", "thing.bin이 있는 폴더 (읽기만 합니다)."},
    {"thing.bin found (only read).", "thing.bin을 찾았습니다 (읽기만 합니다)."},
    {"No thing.bin here: choose the Nox game folder.", "여기에 thing.bin이 없습니다. Nox 게임 폴더를 고르세요."},
    {"The folder with your .map files (sub-folders too). Only read.",
     ".map 파일이 있는 폴더 (하위 폴더 포함). 읽기만 합니다."},
    {"Empty: a new export_<date>_<time> folder beside this program. An earlier export is replaced.",
     "비워 두면 이 프로그램 옆에 새 export_<날짜>_<시간> 폴더를 만듭니다. 이전 출력 폴더는 새로 덮어씁니다."},
    {"Convert", "변환"},
    {"Converting...", "변환 중..."},
    {"Log:", "로그:"},
    {"Open report", "보고서 열기"},
    {"Open output folder", "출력 폴더 열기"},
    {"Copy log", "로그 복사"},
    {"Save log...", "로그 저장..."},
    {"The log is copied.", "로그를 복사했습니다."},
    {"The log is saved.", "로그를 저장했습니다."},
    {"Finished", "완료"},
    {"exit code 0: done", "종료 코드 0: 완료"},
    {"exit code 1: errors", "종료 코드 1: 오류"},
    {"exit code 2: nothing done", "종료 코드 2: 아무 작업도 하지 않음"},
    {"exit code 3: new custom code", "종료 코드 3: 새로운 맵 전용 코드"},
    {"Send the report (REPORT.html and the report folder, zipped) through <a href=\"%s\">%s</a>, or to whoever "
     "gave you this tool.",
     "보고서(REPORT.html과 report 폴더를 압축한 파일)를 <a href=\"%s\">%s</a> 를 통해 보내 주시거나, 이 도구를 "
     "전해 드린 사람에게 보내 주세요."},
    {"Choose the Nox game folder (the one with thing.bin)", "Nox 게임 폴더(thing.bin이 있는 폴더)를 고르세요"},
    {"Choose your maps folder", "맵 폴더를 고르세요"},
    {"Choose the output folder (new or empty)", "출력 폴더를 고르세요 (새 폴더나 빈 폴더)"},
    {"A conversion is running. Close anyway? Its output folder will be left incomplete.",
     "변환이 진행 중입니다. 그래도 닫을까요? 출력 폴더가 불완전하게 남습니다."},
};

// Removes every occurrence of `what` from text.
void eraseAll(std::string& text, std::string_view what) {
    // The search resumes at the place of the erasure, so text that closes up there is examined
    // too. An empty what would match forever without removing anything.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

} // namespace

// An index outside the table gives an empty text, so callers needn't check for null.
const char* guiText(int index, bool korean) {
    if (index < 0 || index >= kTextCount) return "";
    const TextPair& pair = kTextTable[index];
    // An empty Korean text falls back to the English one.
    return korean && pair.korean[0] != '\0' ? pair.korean : pair.english;
}

// The states are not the exit codes: 0 gives 1, 3 gives 2, 2 gives 4, and 1 or any unknown code
// gives 3, the error banner. State 0 is not returned here, and statusText and detailsText answer
// it with empty text.
int bannerStateFor(uint32_t exitCode) {
    switch (exitCode) {
    case 0: return 1;
    case 3: return 2;
    case 2: return 4;
    default: return 3;
    }
}

// n is passed twice because the English and the Korean sentence each hold a %zu; an edit to either
// must keep the arguments in step.
std::string newCodeWarningText(size_t n) {
    return "WARNING: NEW CUSTOM MAP CODE - IT WILL NOT WORK IN ORVANE YET\n"
           "경고: 새로운 맵 전용 코드 - 아직 Orvane에서 작동하지 않습니다\n" +
           nox::format("%zu new item(s), listed below: this code will NOT work in Orvane until it gets a rule or an "
                       "override. Each is stubbed out (it does nothing), so it can't half-work.\n아래 새 항목 "
                       "%zu개: 이 코드는 규칙이나 오버라이드가 추가되기 전까지 Orvane에서 작동하지 않습니다. 모두 "
                       "스텁으로 대체되어 아무 동작도 하지 않으므로, 일부만 작동하는 일은 없습니다.",
                       n, n);
}

std::string statusText(int bannerState, const RunResult& result) {
    switch (bannerState) {
    case 1: {
        // The cast matches the count to %zu, which reads a size_t.
        const size_t n = static_cast<size_t>(result.converted);
        return nox::format("DONE: %zu map(s) converted. No new custom code.\n완료: 맵 %zu개를 변환했습니다. 새로운 맵 "
                           "전용 코드가 없습니다.",
                           n, n);
    }
    case 2: return newCodeWarningText(result.newItems.size());
    case 3: {
        const size_t n = result.errors.size();
        std::string text = nox::format("ERRORS: %zu error(s), listed below. The maps that converted were written; "
                                       "please send us the report.\n오류: 아래 오류 %zu개. 변환된 맵은 저장했습니다. "
                                       "보고서를 보내 주세요.",
                                       n, n);
        // A run with errors may have found new code too, and the error state would hide it. With 2
        // errors and 1 new item the banner shows the error text and then the full warning for 1
        // item.
        if (!result.newItems.empty()) text += "\n" + newCodeWarningText(result.newItems.size());
        return text;
    }
    case 4: return "NOTHING WAS DONE (the reason is below)\n아무 작업도 하지 않았습니다 (이유는 아래에)";
    default: return {};
    }
}

// Appends to out rather than replacing it, so detailsText can put the items after the error lines.
// The two reasons go in as they are, while map, function and hash pass through tsvField. The line
// with the hash is left out when there is none.
void newItemsText(std::string& out, const RunResult& result) {
    for (const NewItem& item : result.newItems) {
        out += "▶ " + tsvField(item.map) + "    " + tsvField(item.function) + "\r\n";
        out += "      " + item.reasonEnglish + "\r\n";
        out += "      " + item.reasonKorean + "\r\n";
        if (!item.hash.empty()) out += "      (" + tsvField(item.hash) + ")\r\n";
    }
}

// Builds the text that goes with the banner for the same state. States 2 and 3 list items, state 4
// gives one reason, and any other state, success included, gives an empty text. Line breaks at the
// end are trimmed, so the last entry leaves no blank line.
std::string detailsText(int bannerState, const RunResult& result, const std::string& checkEnglish,
                        const std::string& checkKorean) {
    std::string text;
    if (bannerState == 2) {
        newItemsText(text, result);
    } else if (bannerState == 3) {
        for (const std::string& error : result.errors) text += "▶ " + tsvField(error) + "\r\n";
        newItemsText(text, result);
    } else if (bannerState == 4) {
        // The sources are tried from the most specific: a failed field check, then the run's fatal
        // message, then its errors. Only the first one present is shown.
        if (!checkEnglish.empty()) {
            text = checkEnglish + "\r\n" + checkKorean;
        } else if (!result.fatalEnglish.empty()) {
            text = result.fatalEnglish + "\r\n" + result.fatalKorean;
        } else {
            for (const std::string& error : result.errors) text += tsvField(error) + "\r\n";
            // Reached with no reason at hand; it keeps the details from being blank under a banner
            // that promises a reason.
            if (text.empty()) text = "(see the log / 로그 참고)";
        }
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // The refusals quote folders as the run or the user gave them: shown as the log shows text.
    return nox::shownLines(text);
}

std::string finishedText(uint32_t exitCode, bool korean) {
    // Rows 20 to 23 hold the texts of codes 0 to 3 in order, so code 2 reads row 22: "Finished
    // (exit code 2: nothing done)". The range test precedes the cast, so a large code can't turn
    // into a wrong index.
    const char* code = exitCode <= 3 ? guiText(20 + static_cast<int>(exitCode), korean) : "?";
    return std::string(guiText(19, korean)) + " (" + code + ")";
}

std::string linkText(bool korean, bool linkIsEdit) {
    // The address fills both places of the row, the link's target and its visible text.
    std::string text = nox::format(guiText(24, korean), kReportAddress, kReportAddress);
    // For an edit control the markup has to go, since it would show as plain characters. The
    // target disappears with its opening tag, and the copy between the tags remains, so the
    // address is still there once.
    if (linkIsEdit) {
        eraseAll(text, "</a>");
        for (size_t at = text.find("<a "); at != std::string::npos; at = text.find("<a ", at)) {
            const size_t close = text.find('>', at);
            // The + 1 takes the '>' as well. A tag without '>' is cut to the end of the text,
            // which also lets the loop finish.
            text.erase(at, close == std::string::npos ? std::string::npos : close - at + 1);
        }
    }
    return text;
}

} // namespace vd::gui
