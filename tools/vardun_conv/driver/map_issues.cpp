/*
 * Turns one map's conversion result into what the report says about it. mapIssues makes the issue
 * records, isNewItem picks those that belong in the big warning, and makeNewItem words them in
 * English and Korean. mapTodoText goes over the same two lists of uncovered routines, but writes
 * them as tab-separated stub lines. Both leave out functions whose override was refused, so such a
 * function shows up as a refused override and not as an uncovered routine as well.
 */
#include "tools/vardun_conv/driver/map_issues.h"

#include <stdexcept>

#include "tools/vardun_conv/driver/sink.h"
#include "tools/vardun_conv/rules/function_hash.h"

namespace vd {

namespace {

// The pack's script library shows in a map that defines at least this many of its routines.
constexpr uint64_t kPackLibraryFunctions = 20;

// One function can have several refusals; the set holds its name once and gives the quick lookup
// that noteUncoveredRoutine and addKnownStubLine make for each routine.
std::set<std::string> refusedFunctions(const ScriptConversion& conversion) {
    std::set<std::string> refused;
    for (const Refusal& refusal : conversion.tally.overridesRefused) refused.insert(refusal.function);
    return refused;
}

// The function's hash in the script as read, or empty when it has no function of that name.
std::string inputHash(const MapResult& result, const std::string& function) {
    if (!result.inputScript) return {};
    const auto index = result.inputScript->findFunction(function);
    return index ? functionHash(*result.inputScript, *index) : std::string();
}

// One problem in both report languages. The texts have no closing full stop, because makeNewItem
// joins the words about the stub to them.
struct ProblemText {
    const char* english;
    const char* korean;
};

// Indexed by MapIssue::overrideProblem, which mapIssues casts from Refusal::why, so the rows must
// stay in the order of that enum's values. A value added there needs its row here, or the warning
// loses its first half.
constexpr ProblemText kOverrideProblems[] = {
    {"this function has CHANGED since its override was written: the override is NOT applied and needs updating",
     "오버라이드를 작성한 뒤 이 함수가 바뀌었습니다. 오버라이드는 적용되지 않았으며 갱신이 필요합니다"},
    {"its override records no hash of the original function: the override is NOT applied",
     "오버라이드에 원본 함수의 해시가 기록되어 있지 않아 적용하지 않았습니다"},
    {"the map no longer has this function: its override is NOT applied and needs updating",
     "맵에 이 함수가 더 이상 없습니다. 오버라이드는 적용되지 않았으며 갱신이 필요합니다"},
    {"its override no longer fits the map: the override is NOT applied and needs updating",
     "오버라이드가 더 이상 맵과 맞지 않습니다. 오버라이드는 적용되지 않았으며 갱신이 필요합니다"},
};

} // namespace

std::vector<MapIssue> mapIssues(const MapResult& result, const Rules& rules) {
    std::vector<MapIssue> issues;
    if (result.unlisted) {
        MapIssue issue;
        // 19 of the library's routines give kind 4, and 20 give kind 2, which isNewItem counts as
        // new. The map loop may still change this kind and its detail.
        issue.kind = result.libraryNamed >= kPackLibraryFunctions ? 2 : 4;
        issue.map = result.source;
        issue.detail = result.error;
        issues.push_back(std::move(issue));
        return issues;
    }
    // A map that was kept as it is, or that failed before there was a conversion, has no tally to
    // read.
    if (!result.conversion) return issues;
    const ConversionTally& tally = result.conversion->tally;
    const std::set<std::string> refused = refusedFunctions(*result.conversion);
    for (const Refusal& refusal : tally.overridesRefused) {
        MapIssue issue;
        issue.kind = 1;
        issue.map = result.source;
        issue.function = refusal.function;
        issue.detail = refusal.file + ": " + refusal.detail;
        issue.overrideProblem = static_cast<uint8_t>(refusal.why);
        issues.push_back(std::move(issue));
    }
    for (const std::string& name : tally.todoLibrary) {
        noteUncoveredRoutine(issues, refused, result, rules, name, "a library routine no rule covers", true);
    }
    for (const Note& note : tally.todoMemory) {
        noteUncoveredRoutine(issues, refused, result, rules, note.function, note.what, false);
    }
    return issues;
}

void noteUncoveredRoutine(std::vector<MapIssue>& issues, const std::set<std::string>& refused, const MapResult& result,
                          const Rules& rules, const std::string& function, const std::string& what, bool library) {
    if (refused.count(function) != 0) return;
    MapIssue issue;
    issue.kind = 0;
    issue.map = result.source;
    issue.function = function;
    issue.detail = what;
    issue.library = library;
    // A body row the converter tried and refused (one for another version of the routine, by its
    // hash, is not tried: the routine is uncovered).
    const LibraryRule* row = library ? nullptr : rules.findRoutine(function);
    issue.body = row != nullptr && row->kind == LibraryKind::Body;
    // A stub already on the known list becomes kind 3, which is above isNewItem's limit and so
    // raises no warning.
    if (const std::set<std::string>* hashes = rules.findKnownStub(result.source, function)) {
        issue.kind = 3;
        // A change can be told only when the list gives hashes and the script still has the
        // function. With the hashes A and B listed, a function that now hashes to C is marked as
        // changed, but its kind stays 3.
        if (!hashes->empty() && result.inputScript && result.inputScript->findFunction(function)) {
            issue.changedSinceList = hashes->count(inputHash(result, function)) == 0;
        }
    }
    issues.push_back(std::move(issue));
}

std::string mapTodoText(const MapResult& result, std::vector<std::string>* unlisted) {
    std::string text;
    if (!result.conversion || !result.inputScript) return text;
    const std::set<std::string> refused = refusedFunctions(*result.conversion);
    for (const std::string& name : result.conversion->tally.todoLibrary) {
        addKnownStubLine(text, refused, result, name, "library", unlisted);
    }
    for (const Note& note : result.conversion->tally.todoMemory) {
        addKnownStubLine(text, refused, result, note.function, "memory", unlisted);
    }
    return text;
}

void addKnownStubLine(std::string& text, const std::set<std::string>& refused, const MapResult& result,
                      const std::string& function, std::string_view kind, std::vector<std::string>* unlisted) {
    if (refused.count(function) != 0) return;
    // The list is read back by the loader (as known_stubs.tsv): the names as they stand, or none.
    std::string line;
    // The names are put together in a separate string, so a refusal by listField leaves no
    // half-written line in the text. With a list given the refusal goes there and the caller
    // carries on with the next function; without one it ends the whole text.
    try {
        line = listField(result.source, true, "the map name", "a stub list (known_stubs.tsv's form)") + "\t" +
               listField(function, false, "the function name", "a stub list (known_stubs.tsv's form)");
    } catch (const std::runtime_error& e) {
        if (unlisted == nullptr) throw;
        unlisted->push_back(e.what());
        return;
    }
    text += line;
    text += '\t';
    text += kind;
    text += '\t';
    // The hash comes from the script as read, not from the converted one, the same source that
    // noteUncoveredRoutine compares with the listed hashes. It is empty when the script lacks the
    // function, and the line then ends in a tab.
    text += inputHash(result, function);
    text += '\n';
}

NewItem makeNewItem(const MapIssue& issue) {
    NewItem item;
    item.map = issue.map;
    // An unlisted map's issue names no function, as it stands for the map as a whole.
    item.function = issue.function.empty() ? "(the whole map / 맵 전체)" : issue.function;
    // This field takes the issue's detail text: for a refused override, its file and the reason.
    // Kind 2 clears it again below.
    item.hash = issue.detail;
    switch (issue.kind) {
    case 0:
        // noteUncoveredRoutine sets body only for routines from the memory notes, so it and
        // library are never both set there.
        if (issue.body) {
            // The body's own problem, not the map's code: the rules' makers mend the body.
            item.reasonEnglish = "its body in rules/bodies can't be used (below): stubbed out";
            item.reasonKorean = "rules/bodies의 본문을 쓸 수 없습니다(아래 참고). 스텁으로 대체했습니다";
        } else if (issue.library) {
            item.reasonEnglish = "a library routine that no rule covers: stubbed out";
            item.reasonKorean = "규칙이 없는 라이브러리 루틴입니다. 스텁으로 대체했습니다";
        } else {
            item.reasonEnglish = "new map-specific memory code: stubbed out";
            item.reasonKorean = "새로운 맵 전용 메모리 코드입니다. 스텁으로 대체했습니다";
        }
        break;
    case 1: {
        // The number is checked against the table's four rows before it is used: 3 is the last
        // that finds a text, and 4 or more gives an empty one instead of a read past the end.
        const bool known = issue.overrideProblem < std::size(kOverrideProblems);
        item.reasonEnglish = std::string(known ? kOverrideProblems[issue.overrideProblem].english : "") +
                             "; the function is stubbed out";
        item.reasonKorean = std::string(known ? kOverrideProblems[issue.overrideProblem].korean : "") +
                            ". 함수는 스텁으로 대체했습니다";
        break;
    }
    case 2:
        item.reasonEnglish = "a NEW map, not in the pack's map list (rules/maps.tsv): NOT converted";
        item.reasonKorean = "새 맵입니다. 팩의 맵 목록(rules/maps.tsv)에 없어 변환하지 않았습니다";
        item.hash.clear();
        break;
    default:
        break;
    }
    return item;
}

// The order of the kind numbers matters: a kind that shouldn't raise the warning has to be above
// 2.
bool isNewItem(const MapIssue& issue) { return issue.kind <= 2; }

} // namespace vd
