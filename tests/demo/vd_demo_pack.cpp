// vd_demo_pack [--maps N] [--edit <edit>] <folder>: writes the synthetic demo pack (see
// demo_pack.h), with N further maps of realistic size for measuring, and with one map edited
// (editDemoPack; --edit list prints the edits).
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "formats/bytes/text.h"
#include "tests/demo/demo_pack.h"

int main(int argc, char** argv) {
    int extraMaps = 0;
    std::string folder;
    std::string edit;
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
        } else if (folder.empty() && !word.starts_with("--")) {
            folder = argv[i];
        } else {
            folder.clear();
            break;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: vd_demo_pack [--maps N] [--edit <edit>] <folder>\n");
        return 2;
    }
    try {
        vd::demo::writeDemoPack(nox::utf8ToPath(folder), extraMaps);
        if (!edit.empty()) vd::demo::editDemoPack(nox::utf8ToPath(folder), edit);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vd_demo_pack: %s\n", e.what());
        return 1;
    }
    return 0;
}
