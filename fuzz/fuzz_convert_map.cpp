// The map converter over any plain container bytes, enciphered and written as a listed map:
// the only way out is an exception of the library's own kinds, never a crash; and a converted
// map that is to be written (its script rebuilt whole) holds every function of its converted
// script with that function's code.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"
#include "formats/map/map_container.h"
#include "formats/script/script_file.h"
#include "tools/vardun_conv/convert/map_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path path = [] {
        nox::GameKeys keys;
        for (size_t i = 0; i < keys.table.size(); ++i)
            keys.table[i] = static_cast<uint8_t>(i * 37 + 11);
        keys.keyNumbers = {1, 5, 9, 13, 17, 21};
        nox::installGameKeys(keys);
        const auto folder = std::filesystem::temp_directory_path() / "vd_fuzz_convert_map";
        std::filesystem::create_directories(folder);
        return folder / "Fuzz01.map";
    }();
    static const vd::Rules rules = [] {
        vd::Rules r;
        r.maps = {{1, "Fuzz01", "out01", false, false}, {2, "Other", "out02", false, false}};
        return r;
    }();
    static const nox::things::ThingDb things;
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize((size + 7) / 8 * 8);
    nox::gameCipherFor(nox::GameFileKind::Map).encrypt(bytes);
    nox::writeFile(path, bytes);
    try {
        const vd::MapResult result = vd::convertMap(path, things, rules);
        if (result.conversion && result.roundTrip && result.rebuildError.empty()) {
            const nox::script::ScriptFile written =
                nox::script::readScriptFile(nox::map::scriptObjectOf(result.map).code);
            const nox::script::ScriptFile& converted = result.conversion->script;
            if (written.functions.size() != converted.functions.size()) std::abort();
            for (size_t f = 0; f < written.functions.size(); ++f)
                if (written.functions[f].name != converted.functions[f].name ||
                    written.functions[f].code != converted.functions[f].code)
                    std::abort();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
