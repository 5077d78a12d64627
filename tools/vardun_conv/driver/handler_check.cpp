#include "tools/vardun_conv/driver/handler_check.h"

#include <optional>
#include <system_error>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/read_file.h"
#include "tools/vardun_conv/driver/tree_walk.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

constexpr size_t npos = std::string_view::npos;
// "nox.onMapCall''", the shortest text that registers a name.
constexpr size_t kShortestRegistration = 15;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The offset of the "nox" that the "." before the function at at belongs to, or npos.
size_t tableBefore(std::string_view text, size_t at) {
    size_t i = at;
    while (i > 0 && isBlank(text[i - 1])) --i;
    if (i == 0 || text[i - 1] != '.') return npos;
    --i;
    while (i > 0 && isBlank(text[i - 1])) --i;
    if (i < 3 || text.compare(i - 3, 3, "nox") != 0) return npos;
    const size_t start = i - 3;
    if (start > 0 && (isNameByte(text[start - 1]) || text[start - 1] == '.')) return npos;
    return start;
}

// The end of each quote's names: the first byte at or after from that is the quote or a line
// end. The last one found serves every later name that begins before it, so that names without
// a closing quote on one long line don't each search the rest of it.
class NameEnds {
public:
    size_t find(std::string_view text, char quote, size_t from) {
        Found& found = quote == '"' ? doubleQuote : singleQuote;
        if (!found.known || from > found.end) {
            found.end = from;
            while (found.end < text.size() && text[found.end] != quote && text[found.end] != '\n' &&
                   text[found.end] != '\r') {
                ++found.end;
            }
            found.known = true;
        }
        return found.end;
    }

private:
    struct Found {
        bool known = false;
        size_t end = 0;
    };
    Found doubleQuote, singleQuote;
};

// The name registered by the call whose function name ends at after, or no name: "(" and a
// quoted text on one line.
std::optional<std::string_view> nameAfter(std::string_view text, size_t after, NameEnds& ends) {
    size_t i = after;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i == text.size() || text[i] != '(') return std::nullopt;
    ++i;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i == text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
    const char quote = text[i];
    const size_t start = i + 1;
    const size_t end = ends.find(text, quote, start);
    if (end == text.size() || text[end] != quote) return std::nullopt;
    return text.substr(start, end - start);
}

} // namespace

void collectMapCallHandlers(std::string_view text, std::set<std::string>& names) {
    // One pass: the occurrences of the function come in text order, and so do the "nox" of each,
    // so one cursor walks the lines once, knowing whether "--" stands on the current line
    // before it. A name is read up to its line's end at the most, so each byte is looked at a
    // bounded number of times.
    size_t cursor = 0;
    bool comment = false;
    NameEnds ends;
    for (size_t at = text.find(kMapCallFunction); at != npos; at = text.find(kMapCallFunction, at + 1)) {
        const size_t table = tableBefore(text, at);
        if (table == npos) continue;
        for (; cursor < table; ++cursor) {
            if (text[cursor] == '\n') comment = false;
            else if (text[cursor] == '-' && cursor + 1 < table && text[cursor + 1] == '-') comment = true;
        }
        if (comment) continue;
        if (const auto name = nameAfter(text, at + kMapCallFunction.size(), ends)) names.emplace(*name);
    }
}

std::set<std::string> scanMapCallHandlers(const fs::path& modTemplate) {
    std::set<std::string> names;
    const fs::path server = modTemplate / "server";
    if (treeEntryKind(server) != TreeEntryKind::Folder) return names;
    std::string bytes;
    walkTree(server, [&](const fs::path& path, const fs::path::string_type&, TreeEntryKind kind) {
        if (kind == TreeEntryKind::File && nox::pathToUtf8(path.extension()) == ".luau") {
            readWholeFile(path, bytes);
            const std::string_view text = nox::withoutByteOrderMark(bytes);
            if (text.size() >= kShortestRegistration) collectMapCallHandlers(text, names);
        }
        return kind == TreeEntryKind::Folder;
    });
    return names;
}

HandlerCheck checkMapCallHandlers(const std::map<std::string, uint64_t>& called, const std::set<std::string>& handled,
                                  const Rules& rules) {
    HandlerCheck check;
    for (const auto& [name, count] : called) {
        if (rules.needs.count(name) == 0 && handled.count(name) == 0) check.withoutHandler.push_back(name);
    }
    for (const auto& [name, need] : rules.needs) {
        if (need.interim && handled.count(name) == 0) check.withoutInterim.push_back(name);
    }
    return check;
}

} // namespace vd
