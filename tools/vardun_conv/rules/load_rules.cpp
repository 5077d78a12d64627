/*
 * Builds one complete Rules object from the rules folder. Texts pass from the file reader through
 * a line splitter to a row parser, which adds to the object; later steps then work on what earlier
 * ones stored, such as body files named by library rows and overrides checked against the maps.
 * Optional files are tested for existence first and simply leave their part empty. A throw
 * discards the local object, so a caller gets a whole set or an exception, with the game keys as
 * the one tolerated failure.
 */
#include "tools/vardun_conv/rules/load_rules.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"
#include "tools/vardun_conv/rules/data_rules.h"
#include "tools/vardun_conv/rules/overrides.h"
#include "tools/vardun_conv/rules/pack_rules.h"
#include "tools/vardun_conv/rules/record_rules.h"
#include "tools/vardun_conv/rules/rules_text.h"
#include "tools/vardun_conv/rules/site_rules.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// Absent (or a name the system calls invalid) is false; any other failure to learn the
// status is the file system's error.
bool fileExists(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
            error == std::errc::invalid_argument || error == std::errc::filename_too_long) {
            return false;
        }
        // A file that is there but can't be examined, for example for lack of permission, must not
        // pass for an absent one, or its rules would be dropped silently.
        throw fs::filesystem_error("exists", path, error);
    }
    // Covers a missing file that is reported through the status alone, with no error set.
    return fs::exists(status);
}

// Absent and empty look the same to the caller. Where the difference matters, as for
// source_maps.tsv, fileExists is called directly.
std::string readIfExists(const fs::path& path) { return fileExists(path) ? readTextFile(path) : std::string(); }

using RowParser = void (*)(Rules&, std::string_view, int);

// Fits parsers that write straight into Rules. Those for maps.tsv and source_maps.tsv fill a list
// of their own first and so pass their own lambda.
void parseText(Rules& rules, std::string_view name, std::string_view text, RowParser parser) {
    forEachTableLine(name, text, [&](std::string_view line, int number) { parser(rules, line, number); });
}

} // namespace

Rules loadRules(const fs::path& rulesDir) {
    const std::string sitesText = readIfExists(rulesDir / "sites.tsv");
    const std::string needsText = readIfExists(rulesDir / "needs.tsv");
    const std::string mapsText = readTextFile(rulesDir / "maps.tsv");
    const std::string libraryText = readTextFile(rulesDir / "library.tsv");
    const std::string libraryNamesText = readTextFile(rulesDir / "library_names.txt");

    Rules rules;
    forEachTableLine("library_names.txt", libraryNamesText,
                     [&](std::string_view line, int) { rules.libraryNames.emplace(line); });
    parseText(rules, "library.tsv", libraryText, parseLibraryLine);
    MapList maps;
    forEachTableLine("maps.tsv", mapsText, [&](std::string_view line, int number) { parseMapsLine(maps, line, number); });
    rules.maps = std::move(maps.rows);
    // Only the rows were moved out of maps, so byOutput is still intact when its address is handed
    // over.
    rules.indexMaps(&maps.byOutput);
    parseText(rules, "needs.tsv", needsText, parseNeedsLine);
    parseText(rules, "sites.tsv", sitesText, parseSitesLine);

    if (const fs::path csf = rulesDir / "csf.tsv"; fileExists(csf)) {
        parseText(rules, "csf.tsv", readTextFile(csf), parseCsfLine);
    }
    if (const fs::path creatures = rulesDir / "creatures.tsv"; fileExists(creatures)) {
        parseText(rules, "creatures.tsv", readTextFile(creatures), parseCreaturesLine);
        // parseCreaturesLine has refused repeated words, so no two rows compare equal and the
        // unstable sort still gives one fixed order.
        std::sort(rules.creatureWords.begin(), rules.creatureWords.end(),
                  [](const CreatureRule& a, const CreatureRule& b) { return a.word < b.word; });
    }

    for (LibraryRule& row : rules.library) {
        if (row.kind != LibraryKind::Body) continue;
        // Either separator names a sub-folder, on every system.
        std::string relative = row.target;
        // Works on a copy, so that row.target keeps its spelling for messages. A target "a\b"
        // becomes "a/b", and make_preferred then gives it the system's own separator.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        row.body = readTextFile(rulesDir / "bodies" / nox::utf8ToPath(relative).make_preferred());
        checkRulesText("bodies/" + row.target, row.body, RulesText::Source);
    }

    // An absent folder is skipped, and so is a plain file of that name.
    if (const fs::path overrides = rulesDir / "overrides"; fileExists(overrides) && fs::is_directory(overrides)) {
        loadOverrides(rules, overrides);
    }

    if (const fs::path stubs = rulesDir / "known_stubs.tsv"; fileExists(stubs)) {
        parseText(rules, "known_stubs.tsv", readTextFile(stubs), parseKnownStubsLine);
    }
    if (const fs::path sources = rulesDir / "source_maps.tsv"; fileExists(sources)) {
        SourceMapList list;
        forEachTableLine("source_maps.tsv", readTextFile(sources),
                         [&](std::string_view line, int number) { parseSourceMapsLine(list, line, number); });
        rules.sourceMaps = std::move(list.rows);
        // Set even when the table has no rows, so that an empty table can be told from a missing
        // one.
        rules.hasSourceMaps = true;
    }
    // An empty modifiersPatch stands for a missing file as well as an empty one.
    rules.modifiersPatch = readIfExists(rulesDir / "modifiers.patch");
    checkRulesText("modifiers.patch", rules.modifiersPatch, RulesText::Source);

    // Loading goes on without the keys: gameKeys stays as constructed and the reason is kept for
    // whoever needs them later.
    try {
        rules.gameKeys = nox::loadGameKeys(rulesDir / nox::kGameKeysFileName);
    } catch (const std::exception& e) {
        rules.gameKeysProblem = e.what();
    }
    return rules;
}

} // namespace vd
