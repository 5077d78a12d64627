// Runs the string-table code on files made by an independent Python model and prints what it
// found, for scripts/check_csf.py to compare.
//   csf_probe dump <csf>            the parsed table as JSON
//   csf_probe u16to8 <in> <out>     UTF-16LE bytes to UTF-8
//   csf_probe u8to16 <in> <out>     UTF-8 to UTF-16LE bytes
//   csf_probe rewrite <csf> <out>   CsfFile read, then written back
//   csf_probe cp1251                U+0080..U+00FF after fixCyrillic with shift 0, as JSON
//   csf_probe shift <file>          bestCyrillicShift of each line of 64 counts
//   csf_probe repair <csf>          guessEncoding's verdict and the table after fixCyrillic
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/data/csf_file.h"
#include "formats/data/string_table.h"
#include "formats/data/string_table_guess.h"

namespace {

// Each char goes through uint8_t first, because a negative char would widen to a large unsigned
// and print as ffffffe9 instead of e9. Names and speech are printed this way so that quotes,
// backslashes and bytes that aren't UTF-8 can't break the JSON.
std::string hex(std::string_view bytes) {
    std::string out;
    for (char c : bytes) out += nox::format("%02x", static_cast<unsigned>(static_cast<uint8_t>(c)));
    return out;
}

// Prints the code units as decimal numbers, so zeros and unpaired surrogates come through
// unchanged; u"AB" gives [65,66] and an empty text gives [].
std::string units(std::u16string_view text) {
    std::string out = "[";
    for (size_t i = 0; i < text.size(); ++i) out += nox::format(i == 0 ? "%u" : ",%u", static_cast<unsigned>(text[i]));
    return out + "]";
}

std::string changeCase(std::string s, bool upper) {
    for (char& c : s) c = upper ? nox::asciiUpper(c) : nox::asciiLower(c);
    return s;
}

// The label must point into this same table's labels, since its index comes from pointer
// subtraction. A null label becomes -1.
long long position(const nox::StringTable& table, const nox::StringTable::Label* label) {
    return label == nullptr ? -1 : static_cast<long long>(label - table.labels.data());
}

std::string dump(const nox::StringTable& t) {
    std::string out = nox::format(
        "{\"version\":%u,\"language\":%u,\"inverted\":%s,\"headerLabelCount\":%u,\"headerTextCount\":%u,"
        "\"textsRead\":%llu,\"labels\":[",
        t.version, t.language, t.inverted ? "true" : "false", t.headerLabelCount, t.headerTextCount,
        static_cast<unsigned long long>(t.textsRead));
    for (size_t i = 0; i < t.labels.size(); ++i) {
        const auto& label = t.labels[i];
        // Looks the name up in both cases and prints the index found. An index other than i shows
        // that the lookup settled on another label, as it can when two names are the same but for
        // case.
        out += nox::format("%s{\"name\":\"%s\",\"findUpper\":%lld,\"findLower\":%lld,\"texts\":[", i ? "," : "",
                           hex(label.name).c_str(), position(t, t.find(changeCase(label.name, true))),
                           position(t, t.find(changeCase(label.name, false))));
        for (size_t j = 0; j < label.texts.size(); ++j) {
            out += nox::format("%s{\"text\":%s,\"speech\":\"%s\"}", j ? "," : "", units(label.texts[j].text).c_str(),
                               hex(label.texts[j].speech).c_str());
        }
        out += "]}";
    }
    return out + "]}";
}

void writeText(const char* path, std::string_view text) {
    nox::writeFile(path, nox::asBytes(text));
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "dump" && argc == 3) {
            const auto bytes = nox::readFile(argv[2]);
            std::puts(dump(nox::StringTable::parse(bytes)).c_str());
            return 0;
        }
        if (mode == "u16to8" && argc == 4) {
            const auto bytes = nox::readFile(argv[2]);
            // An odd last byte is dropped: 5 bytes give 2 units.
            std::u16string text(bytes.size() / 2, u'\0');
            // Low byte first: the bytes 41 04 give 0x41 | 0x0400 = 0x0441.
            for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            writeText(argv[3], nox::utf16ToUtf8(text));
            return 0;
        }
        if (mode == "u8to16" && argc == 4) {
            const auto bytes = nox::readFile(argv[2]);
            // The length is passed along with the pointer, so zero bytes in the file don't end the
            // text.
            const std::u16string text = nox::utf8ToUtf16({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
            std::string out;
            for (char16_t c : text) {
                out += static_cast<char>(c & 0xFF);
                out += static_cast<char>(c >> 8);
            }
            writeText(argv[3], out);
            return 0;
        }
        if (mode == "rewrite" && argc == 4) {
            const auto bytes = nox::readFile(argv[2]);
            // The read and the rewrite both finish before writeFile is called, so a file that
            // fails to parse leaves no output behind.
            nox::writeFile(argv[3], nox::CsfFile::read(bytes).write());
            return 0;
        }
        if (mode == "cp1251" && argc == 2) {
            nox::StringTable t;
            std::u16string all;
            // The counter is 16 bits wide, so it can reach 0x100 and end the loop after 128 units.
            for (char16_t c = 0x80; c <= 0xFF; ++c) all += c;
            t.labels.push_back({"all", {{all, ""}}});
            t.fixCyrillic(true, 0);
            std::puts(units(t.labels[0].texts[0].text).c_str());
            return 0;
        }
        if (mode == "shift" && argc == 3) {
            const auto bytes = nox::readFile(argv[2]);
            std::istringstream in(std::string(bytes.begin(), bytes.end()));
            std::array<uint64_t, 64> counts;
            while (true) {
                // Numbers are split at any whitespace, so it's the count of 64 that ends a group,
                // not the line break. A group cut short sets the stream's fail state and is
                // dropped without a result.
                for (uint64_t& c : counts) in >> c;
                if (!in) break;
                std::printf("%u\n", static_cast<unsigned>(nox::bestCyrillicShift(counts)));
            }
            return 0;
        }
        if (mode == "repair" && argc == 3) {
            const auto bytes = nox::readFile(argv[2]);
            nox::StringTable t = nox::StringTable::parse(bytes);
            // The guess has to come before fixCyrillic, which changes the table it is made from.
            // The dump below therefore shows the repaired texts beside the verdict on the stored
            // ones.
            const nox::EncodingGuess g = nox::guessEncoding(t);
            t.fixCyrillic(g.misencoded, g.shift);
            std::printf("{\"misencoded\":%s,\"shift\":%u,\"table\":%s}\n", g.misencoded ? "true" : "false",
                        static_cast<unsigned>(g.shift), dump(t).c_str());
            return 0;
        }
        std::fprintf(stderr, "usage: csf_probe dump|repair <csf> | rewrite|u16to8|u8to16 <in> <out> | cp1251 | shift <file>\n");
        return 2;
    } catch (const std::exception& e) {
        // A failure is a result to compare like the others: it goes to stdout as JSON with exit
        // code 0. Wrong usage is what returns 2, with its message on stderr.
        std::printf("{\"error\":\"%s\"}\n", e.what());
        return 0;
    }
}
