#include "tools/vardun_conv/driver/handler_check.h"

#include <system_error>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/read_file.h"
#include "tools/vardun_conv/driver/tree_walk.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// The next occurrence of the registration at or after from. Candidates are found by the 'M'
// of "onMapCall", a byte that Luau code holds rarely, with memchr's speed.
size_t findRegistration(std::string_view text, size_t from) {
    constexpr size_t kAnchor = 6;
    static_assert(kMapCallRegistration[kAnchor] == 'M');
    const size_t length = kMapCallRegistration.size();
    for (size_t m = text.find('M', from + kAnchor); m != std::string_view::npos; m = text.find('M', m + 1)) {
        const size_t at = m - kAnchor;
        if (at + length <= text.size() && text.compare(at, length, kMapCallRegistration) == 0) return at;
    }
    return std::string_view::npos;
}

} // namespace

void collectMapCallHandlers(std::string_view text, std::set<std::string>& names) {
    constexpr size_t npos = std::string_view::npos;
    // Each byte is looked at a bounded number of times however the occurrences fall: the line
    // of an occurrence is searched back only as far as the one before it, and the closing
    // quote found for one occurrence serves the next ones before it.
    bool hasPrevious = false;
    bool previousLineHasComment = false; // "--" before the previous occurrence on its line
    size_t previous = 0;
    size_t quote = npos;
    bool quoteKnown = false;
    for (size_t at = findRegistration(text, 0); at != npos; at = findRegistration(text, at + 1)) {
        bool comment = false;
        bool lineStart = false;
        const size_t stop = hasPrevious ? previous : 0;
        for (size_t i = at; i > stop && !comment;) {
            --i;
            if (text[i] == '\n') {
                lineStart = true;
                break;
            }
            comment = text[i] == '-' && i + 1 < at && text[i + 1] == '-';
        }
        // Without a line feed since the previous occurrence, its line goes on here.
        if (!lineStart && hasPrevious) comment = comment || previousLineHasComment;
        hasPrevious = true;
        previousLineHasComment = comment;
        previous = at;
        if (comment) continue;
        const size_t nameStart = at + kMapCallRegistration.size();
        if (!quoteKnown || (quote != npos && quote < nameStart)) {
            quote = text.find('"', nameStart);
            quoteKnown = true;
        }
        if (quote == npos) continue;
        names.emplace(text.substr(nameStart, quote - nameStart));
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
            if (text.size() >= kMapCallRegistration.size()) collectMapCallHandlers(text, names);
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
