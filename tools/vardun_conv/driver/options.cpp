/*
 * Turns the command line's words into one options record in a single left-to-right pass. Each word
 * is tried as an option with a value, then as a flag, then as a help word or unknown option, and
 * what is left counts as a maps path. The tables hold member pointers, so a new path option or
 * flag needs only a row there.
 */
#include "tools/vardun_conv/driver/options.h"

#include <filesystem>
#include <string_view>

#include "formats/bytes/text.h"

namespace vd {

namespace fs = std::filesystem;

ParsedOptions parseOptions(const std::vector<std::string>& words) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    const struct {
        std::string_view word;
        fs::path Options::*path;
    } pathOptions[] = {
        {"--game-dir", &Options::gameDir},       {"--out", &Options::outDir},
        {"--rules", &Options::rulesDir},         {"--mod", &Options::modDir},
        {"--stock-maps", &Options::stockMaps},   {"--release", &Options::releaseDir},
        {"--write-known", &Options::writeKnown}, {"--write-sources", &Options::writeSources},
    };
    const struct {
        std::string_view word;
        bool Options::*flag;
    } flags[] = {{"--survey", &Options::survey}, {"--conflicts", &Options::conflicts}, {"--hashes", &Options::hashes}};

    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool hasValue = i + 1 < words.size();
        bool taken = false;
        if (hasValue) {
            for (const auto& option : pathOptions) {
                if (word == option.word) {
                    // The next word is taken unseen: "--out --survey" names a folder "--survey"
                    // and sets no flag. The increment keeps the loop from reading the value again
                    // as a word, and a repeated path option keeps its last value.
                    o.*option.path = nox::utf8ToPath(words[++i]);
                    taken = true;
                    break;
                }
            }
            if (!taken && word == "--sources-note") {
                o.sourcesNote = words[++i];
                taken = true;
            } else if (!taken && word == "--function") {
                o.functions.push_back(words[++i]);
                taken = true;
            }
        }
        for (const auto& flag : flags) {
            if (!taken && word == flag.word) {
                o.*flag.flag = true;
                taken = true;
            }
        }
        if (taken) continue;
        if (word == "--help" || word == "-h" || word == "/?") {
            parsed.outcome = ParsedOptions::Outcome::Help;
            return parsed;
        }
        if (word.starts_with("--")) {
            // A value option standing last ends here too, since without a following word it was
            // not taken above.
            parsed.outcome = ParsedOptions::Outcome::Unknown;
            parsed.unknownWord = word;
            return parsed;
        }
        o.mapsFolders.push_back(nox::utf8ToPath(word));
    }
    return parsed;
}

} // namespace vd
