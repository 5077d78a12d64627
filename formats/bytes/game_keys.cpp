/*
 * Turns the text of a key file into a checked table and one key number per file kind, then hands
 * out ciphers cut from that table. Parsing touches no shared state: parseGameKeys returns a plain
 * value, and only the two install functions change the process-wide holder, under its mutex.
 * Readers take a shared snapshot of the keys through currentKeys, which throws the recorded
 * problem until keys are installed. Loading and installing are therefore separate steps, and both
 * must precede the first request for a cipher.
 */
#include "formats/bytes/game_keys.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"

namespace nox {

namespace {

// Indexed by GameFileKind's numeric value, so the order must match the enum. The parser uses the
// same index for seen and keyNumbers.
constexpr std::array<std::string_view, kGameFileKindCount> kKindWords = {
    "thing.bin", "modifier.bin", "gamedata.bin", "monster.bin", "soundset.bin", "map"};

// A null keys pointer means nothing is installed, and only then is problem reported. The lock
// guards both fields.
struct Installed {
    std::mutex lock;
    std::shared_ptr<const GameKeys> keys;
    std::string problem = "the game's cipher keys are not configured (no key file was loaded)";
};

Installed& installed() {
    // Never destroyed: a worker thread may still read files while the process ends.
    static Installed* state = new Installed;
    return *state;
}

// Returns a shared owner, not a reference, so a caller's table stays alive after the lock is
// released even if another thread installs new keys.
std::shared_ptr<const GameKeys> currentKeys() {
    Installed& state = installed();
    std::lock_guard guard(state.lock);
    if (!state.keys) throw std::runtime_error(state.problem);
    return state.keys;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = asciiLower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::string_view gameFileKindWord(GameFileKind kind) { return kKindWords[static_cast<size_t>(kind)]; }

GameKeys parseGameKeys(std::string_view text, std::string_view fileName) {
    GameKeys keys;
    std::array<bool, kGameFileKindCount> seen{};
    size_t tableBytes = 0;
    size_t lineNo = 0;
    auto lineError = [&](const std::string& problem) {
        return FormatError(format("%.*s line %zu: %s", static_cast<int>(fileName.size()), fileName.data(), lineNo,
                                  problem.c_str()));
    };
    text = withoutByteOrderMark(text);
    // A file an editor saved in another encoding says so, rather than failing on its first line.
    if (const std::string other = otherEncodingText(text); !other.empty()) throw FormatError(std::string(fileName) + other);
    // This runs before the line loop, so lineNo has to be set from the offset for the message to
    // name the right line.
    if (const size_t cr = findCrInsideLine(text); cr != std::string_view::npos) {
        lineNo = lineAt(text, cr);
        throw lineError(std::string(kCrInsideLineText));
    }
    while (!text.empty()) {
        ++lineNo;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline gives npos; everything is then consumed, which ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Checked before the comment is cut off, so bad bytes inside a comment are reported too.
        if (utf8Length(line) != line.size()) throw lineError(std::string(kNotUtf8Text));
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trimBlanks(line);
        if (line.empty()) continue;
        size_t split = 0;
        while (split < line.size() && !isBlank(line[split])) ++split;
        const std::string_view word = line.substr(0, split);
        const std::string_view value = trimBlanks(line.substr(split));
        if (word == "table") {
            // Holds the first digit of a pair, or -1 between bytes. "4F" stores 4 * 16 + 15 = 79,
            // while "4 F" and "4F3" are errors. It restarts on each table line, so a byte can't be
            // split across lines.
            int high = -1;
            for (char c : value) {
                if (isBlank(c)) {
                    if (high >= 0) throw lineError("a hexadecimal byte needs two digits");
                    continue;
                }
                const int digit = hexValue(c);
                if (digit < 0) throw lineError(format("'%c' is not a hexadecimal digit", c));
                if (high < 0) {
                    high = digit;
                    continue;
                }
                // tableBytes runs on across table lines, and this test comes before the store, so
                // an overlong table throws instead of writing past the array.
                if (tableBytes == kGameKeyTableSize) {
                    throw lineError(format("the key table has more than %zu bytes", kGameKeyTableSize));
                }
                keys.table[tableBytes++] = static_cast<uint8_t>(high * 16 + digit);
                high = -1;
            }
            if (high >= 0) throw lineError("a hexadecimal byte needs two digits");
            continue;
        }
        size_t kind = 0;
        while (kind < kKindWords.size() && kKindWords[kind] != word) ++kind;
        if (kind == kKindWords.size()) {
            throw lineError("unknown entry '" + std::string(word) +
                            "' (expected thing.bin, modifier.bin, gamedata.bin, monster.bin, soundset.bin, map or table)");
        }
        // A separate flag is needed because 0 is a valid key number and can't mark a missing
        // entry.
        if (seen[kind]) throw lineError("'" + std::string(word) + "' is given twice");
        const auto number = parseNumber<int>(value);
        if (!number || *number < 0 || *number >= kGameKeyCount) {
            throw lineError("'" + std::string(value) + "' is not a key number from 0 to 30");
        }
        seen[kind] = true;
        keys.keyNumbers[kind] = *number;
    }
    const std::string name(fileName);
    // What is absent is known only after the last line, so these errors name the file without a
    // line number.
    for (size_t kind = 0; kind < kKindWords.size(); ++kind) {
        if (!seen[kind]) throw FormatError(name + ": no key number for " + std::string(kKindWords[kind]));
    }
    if (tableBytes != kGameKeyTableSize) {
        throw FormatError(format("%s: the key table has %zu bytes, needs %zu", name.c_str(), tableBytes,
                                 kGameKeyTableSize));
    }
    return keys;
}

GameKeys loadGameKeys(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = readFile(path);
    } catch (const std::system_error& e) {
        throw FormatError("cannot read the game's cipher keys: " + pathToUtf8(path) + " (" + e.code().message() + ")");
    }
    return parseGameKeys(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                         pathToUtf8(path));
}

void installGameKeys(const GameKeys& keys) {
    // Copied before the lock is taken, so a failed allocation leaves the installed keys as they
    // were.
    auto copy = std::make_shared<const GameKeys>(keys);
    Installed& state = installed();
    std::lock_guard guard(state.lock);
    state.keys = std::move(copy);
}

void installGameKeysProblem(std::string problem) {
    Installed& state = installed();
    std::lock_guard guard(state.lock);
    // Drops only the holder's share; a snapshot already taken by a reader stays valid.
    state.keys.reset();
    state.problem = std::move(problem);
}

bool gameKeysInstalled() {
    Installed& state = installed();
    std::lock_guard guard(state.lock);
    return state.keys != nullptr;
}

int gameKeyNumber(GameFileKind kind) { return currentKeys()->keyNumbers[static_cast<size_t>(kind)]; }

Blowfish gameCipher(int keyIndex) {
    // The unsigned cast turns a negative index into a huge value, so one comparison rejects both
    // ends.
    if (static_cast<unsigned>(keyIndex) >= static_cast<unsigned>(kGameKeyCount)) {
        throw std::out_of_range(format("Nox key index out of range: %d", keyIndex));
    }
    // The local snapshot keeps the table alive while the cipher's constructor reads the span. Key
    // 2 covers bytes 56 to 111, sharing half with each neighbour; key 30 ends at 28 * 30 + 56 =
    // 896, exactly the table's end.
    const auto keys = currentKeys();
    return Blowfish(std::span<const uint8_t>(keys->table.data() + 28 * static_cast<size_t>(keyIndex), 56));
}

Blowfish gameCipherFor(GameFileKind kind) { return gameCipher(gameKeyNumber(kind)); }

} // namespace nox
