// vd_map_functions <map>...: for each map file (read with the synthetic game keys of the demo
// pack), one line "<file stem> <function count> <name>:<code words>:<FNV-1a of the code>..." for
// its script, or "<file stem> none" without one; for comparing what two builds wrote.
#include <cstdio>
#include <exception>
#include <string>

#include "formats/bytes/text.h"
#include "formats/map/map_container.h"
#include "formats/script/script_file.h"
#include "tests/support/game_keys_fixture.h"

int main(int argc, char** argv) {
    vd::test::installSyntheticGameKeys();
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = nox::utf8ToPath(argv[i]);
        std::string line = nox::pathToUtf8(path.stem());
        try {
            const nox::map::MapFile map = nox::map::readMapFile(path);
            if (map.find("ScriptObject") == nullptr) {
                line += " none";
            } else {
                const nox::script::ScriptFile script = nox::script::readScriptFile(nox::map::scriptObjectOf(map).code);
                line += " " + std::to_string(script.functions.size());
                for (const nox::script::Function& f : script.functions) {
                    uint32_t hash = 2166136261u;
                    for (const uint32_t word : f.code) {
                        for (int b = 0; b < 4; ++b) hash = (hash ^ ((word >> (8 * b)) & 0xff)) * 16777619u;
                    }
                    line += " " + f.name + ":" + std::to_string(f.code.size()) + ":" + std::to_string(hash);
                }
            }
        } catch (const std::exception& e) {
            line += std::string(" unreadable: ") + e.what();
            status = 1;
        }
        std::printf("%s\n", line.c_str());
    }
    return status;
}
