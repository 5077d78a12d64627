/*
 * Finds the folder that holds a release's string tables and collects from them the texts one map
 * needs, as one record per label with a slot each for Korean, Russian and English. Both the folder
 * search and the reading go through joinReleasePath, so a table found by the first is found the
 * same way by the second. An empty folder, which is how the search reports failure, gives no
 * texts. Tables are read in the order of the rules' rows, and that order decides which text wins
 * when two tables give the same label in one language.
 */
#include "tools/vardun_conv/convert/string_tables.h"

#include <map>
#include <system_error>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/data/string_table.h"
#include "formats/data/string_table_guess.h"
#include "formats/data/utf16.h"
#include "tools/vardun_conv/rules/data_rules.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDrive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

bool isRegularFile(const fs::path& path) {
    // The error_code overload doesn't throw: a path that can't be queried counts as not being a
    // file.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

} // namespace

fs::path joinReleasePath(const fs::path& folder, std::string_view path) {
    fs::path base = folder;
    std::string_view rest = path;
    if (isDrive(rest)) {
        // The folder is dropped here. "C:\x\y.csf" gives the base "C:/" and leaves "\x\y.csf" to
        // be split into x and y.csf.
        base = nox::utf8ToPath(std::string(rest.substr(0, 2)) + "/");
        rest.remove_prefix(2);
    } else if (!rest.empty() && isSeparator(rest.front())) {
        // The leading separator stays in rest; the loop's first pass sees it as an empty element
        // and drops it.
        base = fs::path("/");
    }
    fs::path relative;
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        // Doubled or trailing separators give empty elements, which add nothing to the path.
        if (end > 0)
            relative /= nox::utf8ToPath(rest.substr(0, end));
        // The last element has no separator after it, and removing end + 1 characters there would
        // run past the end of the view.
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    return nox::resolvePathNoCase(base, relative);
}

fs::path stringTableFolder(const fs::path& map, const Rules& rules) {
    if (rules.csfFiles.empty())
        return {};
    if (!rules.releaseDir.empty())
        return rules.releaseDir;
    std::error_code ec;
    // Made absolute first, so that a map given by its bare file name still has parent folders to
    // climb.
    fs::path folder = fs::absolute(map, ec);
    if (ec)
        return {};
    folder = folder.parent_path();
    // For /r/x/y/maps/a.map the folders tried are /r/x/y/maps, /r/x/y, /r/x and /r, nearest first.
    for (int examined = 0; examined < 4 && !folder.empty(); ++examined) {
        for (const CsfFile& row : rules.csfFiles)
            if (isRegularFile(joinReleasePath(folder, row.path)))
                return folder;
        fs::path parent = folder.parent_path();
        // A root folder is its own parent, so the climb ends there.
        if (parent == folder)
            break;
        folder = std::move(parent);
    }
    return {};
}

std::vector<ReleaseText> readStringTables(std::string_view mapName, const fs::path& folder, const Rules& rules,
                                          std::vector<std::string>* notes) {
    std::vector<ReleaseText> result;
    const std::string lowerMap = toLower(mapName);
    std::vector<const CsfRule*> selected;
    for (const CsfRule& row : rules.csfLabels)
        if (toLower(row.map) == lowerMap)
            selected.push_back(&row);
    // A map with no label rows returns before a file is touched and without a note.
    if (selected.empty() || folder.empty())
        return result;

    // Lower-case label to its place in result. An index is kept because push_back may move the
    // records and leave pointers dangling.
    std::map<std::string, size_t> found;
    for (const CsfFile& row : rules.csfFiles) {
        const fs::path file = joinReleasePath(folder, row.path);
        if (!isRegularFile(file)) {
            appendNote(notes, "csf: " + row.path + " isn't in the release");
            continue;
        }
        std::error_code ec;
        const uintmax_t size = fs::file_size(file, ec);
        if (ec || size > kStringTableMaxBytes) {
            appendNote(notes, "csf: " + row.path + " is too large to be a string table: not read");
            continue;
        }
        nox::StringTable table;
        try {
            table = nox::StringTable::load(file);
        } catch (const std::exception& e) {
            appendNote(notes, "csf: " + row.path + " couldn't be read (" + e.what() + ")");
            continue;
        }
        const nox::EncodingGuess encoding = nox::guessEncoding(table);
        // Done before the language guess and before texts are copied out, so that both work on the
        // table as it stands after this call.
        table.fixCyrillic(encoding.misencoded, encoding.shift);
        std::string language = row.language;
        if (language == "auto")
            language = nox::guessLanguage(table, encoding.misencoded).code;
        // Points at the member for this table's language, so the loop below is the same for all
        // three.
        std::string ReleaseText::*slot = nullptr;
        if (language == "ko")
            slot = &ReleaseText::ko;
        else if (language == "ru")
            slot = &ReleaseText::ru;
        else if (language == "en")
            slot = &ReleaseText::en;
        else {
            appendNote(notes, "csf: " + row.path + " reads as \"" + language + "\", not en, ru or ko: not used");
            continue;
        }

        uint64_t count = 0;
        for (const nox::StringTable::Label& label : table.labels) {
            // Such a label has no front() to read. It isn't entered in found either, so it can
            // still be noted as missing at the end.
            if (label.texts.empty())
                continue;
            std::string lower = toLower(label.name);
            bool wanted = false;
            for (const CsfRule* rule : selected)
                if (csfRuleMatches(lower, *rule)) {
                    wanted = true;
                    break;
                }
            if (!wanted)
                continue;
            // result.size() is the index a new record will get, so the push_back has to follow
            // before result changes. The record keeps the label's spelling from its first finding.
            auto [at, added] = found.try_emplace(std::move(lower), result.size());
            if (added)
                result.push_back(ReleaseText{label.name, "", "", ""});
            std::string& text = result[at->second].*slot;
            // The first table to give a text in this language keeps it; later tables of the same
            // language fill in slots that are still empty.
            if (text.empty()) {
                text = nox::utf16ToUtf8(label.texts.front().text);
                ++count;
            }
        }
        std::string how = language;
        if (encoding.misencoded)
            how += ", Windows-1251 shifted " + std::to_string(encoding.shift);
        appendNote(notes, "csf: " + row.path + " (" + how + "): " + std::to_string(count) + " texts");
    }

    // A prefix row names no single label, so there is nothing definite to report as missing for
    // it.
    for (const CsfRule* rule : selected)
        if (!rule->prefix && !found.contains(toLower(rule->label)))
            appendNote(notes, "csf: " + rule->label + " is in none of the release's string tables");
    return result;
}

} // namespace vd
