/*
 * Builds a pack on disk whose names and values carry control bytes and malformed UTF-8, for tests
 * of what a program prints about it. The member initialisers make the strings first and then the
 * base pack from two of them. The constructor body then adds Map02 to Map04 and one modifier.bin
 * each for the game and the release. After that, words gives the arguments for a run and names
 * gives the labelled strings.
 */
#include "tests/support/hostile_pack.h"

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/map/info_sections.h"
#include "tests/support/map_builder.h"
#include "tests/support/object_builder.h"
#include "tests/support/text_data_writer.h"

namespace vd::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kScript = "void MapInitialize()\n{\n}\n";

// The table lists Map01 to Map04, but only Map01 and mapName go into maps here; the constructor
// writes the other three itself.
PackSpec hostileSpec(const std::string& exitTo, const std::string& mapName) {
    PackSpec spec;
    spec.mapsTsv = "1\tMap01\tout01\n2\tMap02\tout02\n3\tMap03\tout03\n4\tMap04\tout04\n";
    spec.maps = {{"Map01", kScript, {exitTo}, ""}, {mapName, kScript, {}, ""}};
    return spec;
}

} // namespace

// Some literals are split after an escape because a hex escape takes in every hex digit that
// follows: unsplit, \xA6 and the F of FSI would be read as one escape.
std::string hostileName(const std::string& tag) {
    std::string name = tag + "\x1b]0;pwned\x07";
    for (int c = 1; c < 0x20; ++c) name += static_cast<char>(c);
    name += "\x7f\xC2\x80\xC2\x9B\x9B\xFF\xFE\xC0\xAF\xED\xA0\x80";
    // A right-to-left override, an isolate and two marks: a line holding them is displayed reordered.
    name += "\xE2\x80\xAE" "RLO\xE2\x81\xA6" "FSI\xD8\x9C" "ALM\xE2\x80\x8F" "RLM";
    return name;
}

// Members are initialised in the order of their declaration, so exitTo and mapName must stay
// declared above pack, which is built from them.
HostilePack::HostilePack(bool plainFileNames)
    : mapName(plainFileNames ? "Map05" : hostileName("M")),
      section(hostileName("S")),
      exitTo(hostileName("X")),
      folder(plainFileNames ? "Map03s" : hostileName("F")),
      function(hostileName("N")),
      script(hostileName("T")),
      value("V\x1b]0;pwned\x07\x01\x7f\xC2\x9B\xFF\xE2\x80\xAE" "RLO\xE2\x81\xA6" "FSI"),
      pack(hostileSpec(exitTo, mapName), "vd_hostile") {
    // Map02: the pack's sections and one more the game doesn't know.
    MapBuilder map02;
    map02.add(nox::map::MapInfo{});
    ObjectBuilder(pack.things).addTo(map02);
    map02.raw(section, {1, 2, 3});
    map02.script(compileScript(kScript).write());
    map02.writeTo(pack.maps / "Map02.map");
    // Map03: a file the reader refuses, in a folder of its own.
    fs::create_directories(pack.maps / nox::utf8ToPath(folder));
    nox::writeFile(pack.maps / nox::utf8ToPath(folder) / "Map03.map", std::vector<uint8_t>(13, 7));
    // Map04: a function and a string of its script renamed after compiling, past what a source holds.
    nox::script::ScriptFile code =
        compileScript("int Helper()\n{\n    PrintToAll(\"hello\");\n}\nvoid MapInitialize()\n{\n    Helper();\n}\n");
    for (nox::script::Function& f : code.functions) {
        if (f.name == "Helper") f.name = function;
    }
    for (std::string& text : code.strings) {
        if (text == "hello") text = script;
    }
    // The loops above change names and strings in place, so the index is rebuilt after both and
    // before write.
    code.rebuildIndex();
    MapBuilder map04;
    map04.add(nox::map::MapInfo{});
    ObjectBuilder(pack.things).addTo(map04);
    map04.script(code.write());
    map04.writeTo(pack.maps / "Map04.map");
    // The release's modifier.bin against the game's: one changed value.
    const auto modifiers = [](const std::string& durability) {
        // Both files come from this one text, so 10 against value is their sole difference.
        return encipherTextData(nox::things::TextKind::Modifier,
                                "WEAPON_DEFINITIONS\n  Sword\n    DURABILITY = " + durability + ";\n  END\nEND\n");
    };
    nox::writeFile(pack.game / "modifier.bin", modifiers("10"));
    release = pack.root.makeFolder("release");
    nox::writeFile(release / "modifier.bin", modifiers(value));
}

std::vector<std::string> HostilePack::words(const fs::path& out) const {
    std::vector<std::string> words = {"--release", nox::pathToUtf8(release)};
    const std::vector<std::string> rest = pack.words(out);
    words.insert(words.end(), rest.begin(), rest.end());
    return words;
}

std::vector<std::pair<std::string, std::string>> HostilePack::names() const {
    return {{"mapName", mapName}, {"section", section},   {"exitTo", exitTo}, {"folder", folder},
            {"function", function}, {"script", script}, {"value", value}};
}

} // namespace vd::test
