// vd_demo_pack [--maps N] [--edit <edit>] [--global-variants <list>] <folder>: writes the
// synthetic demo pack (see demo_pack.h), with N further maps of realistic size for measuring,
// with one map edited (editDemoPack; --edit list prints the edits), and with one map per GLOBAL
// variant of the comma-separated list, where an item "random:<count>:<seed>" stands for that
// many random variants (writeGlobalVariants; each map's name and variant printed as a line
// "<name> <variant>").
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/text.h"
#include "tests/demo/demo_pack.h"
#include "tests/support/global_variants.h"

int main(int argc, char** argv) {
    int extraMaps = 0;
    std::string folder;
    std::string edit;
    std::string globalVariants;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--maps" && i + 1 < argc) {
            const auto count = nox::parseNumber<int>(argv[++i]);
            if (!count || *count < 0 || *count > 100000) {
                std::fprintf(stderr, "vd_demo_pack: --maps takes a number from 0 to 100000\n");
                return 2;
            }
            extraMaps = *count;
        } else if (word == "--edit" && i + 1 < argc) {
            edit = argv[++i];
            if (edit == "list") {
                for (const std::string& name : vd::demo::demoEdits()) std::printf("%s\n", name.c_str());
                return 0;
            }
        } else if (word == "--global-variants" && i + 1 < argc) {
            globalVariants = argv[++i];
        } else if (folder.empty() && !word.starts_with("--")) {
            folder = argv[i];
        } else {
            folder.clear();
            break;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: vd_demo_pack [--maps N] [--edit <edit>] [--global-variants <list>] <folder>\n");
        return 2;
    }
    try {
        vd::demo::writeDemoPack(nox::utf8ToPath(folder), extraMaps);
        if (!edit.empty()) vd::demo::editDemoPack(nox::utf8ToPath(folder), edit);
        if (!globalVariants.empty()) {
            std::vector<std::string> variants;
            for (size_t at = 0; at <= globalVariants.size();) {
                const size_t comma = std::min(globalVariants.find(',', at), globalVariants.size());
                const std::string item = globalVariants.substr(at, comma - at);
                at = comma + 1;
                if (!item.starts_with("random:")) {
                    variants.push_back(item);
                    continue;
                }
                const size_t colon = item.find(':', 7);
                const auto count = nox::parseNumber<uint32_t>(item.substr(7, colon - 7));
                const auto seed = nox::parseNumber<uint32_t>(colon == std::string::npos ? "" : item.substr(colon + 1));
                if (!count || !seed || *count > 900) {
                    std::fprintf(stderr, "vd_demo_pack: random:<count up to 900>:<seed>\n");
                    return 2;
                }
                const std::vector<std::string> drawn = vd::test::randomGlobalVariants(*count, *seed);
                variants.insert(variants.end(), drawn.begin(), drawn.end());
            }
            const std::vector<std::string> names = vd::demo::writeGlobalVariants(nox::utf8ToPath(folder), variants);
            for (size_t i = 0; i < names.size(); ++i) std::printf("%s %s\n", names[i].c_str(), variants[i].c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vd_demo_pack: %s\n", e.what());
        return 1;
    }
    return 0;
}
