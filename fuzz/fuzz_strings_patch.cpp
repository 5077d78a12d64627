// strings.patch text parsed and applied to a small table; whatever the patch did, the file
// writes out as a table that both readers take back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/data/csf_file.h"
#include "formats/data/string_table.h"
#include "formats/data/strings_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nox::CsfFile file;
    file.version = 2;
    file.addLabel("Gui:Hello", u"Hello %s, %d left");
    file.addLabel("GUI:HELLO", u"shadowed");
    nox::CsfLabel& inverted = file.addLabel("Inv", u"");
    inverted.texts[0].tag = nox::kCsfTagInvertedSpeech;
    inverted.texts[0].setText(u"inverted");
    file.labels.push_back({"Empty", {}});

    std::vector<std::string> problems;
    const auto lines = nox::parseStringsPatch({data, size}, &problems);
    nox::applyStringsPatch(file, lines);
    const std::vector<uint8_t> bytes = file.write();
    if (nox::CsfFile::read(bytes).write() != bytes) __builtin_trap();
    (void)nox::StringTable::parse(bytes);
    return 0;
}
