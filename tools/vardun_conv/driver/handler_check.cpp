#include "tools/vardun_conv/driver/handler_check.h"

#include <system_error>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/tree_walk.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace fs = std::filesystem;

void collectMapCallHandlers(std::string_view text, std::set<std::string>& names) {
    constexpr size_t npos = std::string_view::npos;
    // Each byte is looked at a bounded number of times however the occurrences fall: the
    // line's comment search and the closing-quote search resume where they stopped.
    size_t lineStart = 0;
    size_t commentScanned = 0; // "--" was searched for in [lineStart, commentScanned)
    bool lineHasComment = false;
    size_t quote = 0; // the closing quote found for an earlier occurrence, or npos
    bool quoteKnown = false;
    size_t lastAt = 0;
    for (size_t at = text.find(kMapCallRegistration); at != npos; at = text.find(kMapCallRegistration, at + 1)) {
        const size_t newline = text.substr(lastAt, at - lastAt).rfind('\n');
        if (newline != npos) {
            lineStart = lastAt + newline + 1;
            commentScanned = lineStart;
            lineHasComment = false;
        }
        lastAt = at;
        while (!lineHasComment && commentScanned + 1 < at) {
            if (text[commentScanned] == '-' && text[commentScanned + 1] == '-') lineHasComment = true;
            ++commentScanned;
        }
        if (lineHasComment) continue;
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
    walkTree(server, [&](const fs::path& path, const fs::path&, TreeEntryKind kind) {
        if (kind == TreeEntryKind::File && nox::pathToUtf8(path.extension()) == ".luau") {
            const std::string text = readTextFile(path);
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
