/*
 * Reduces a script function to a text that doesn't depend on how strings and functions are
 * numbered, and hashes that text. One template writes the text into a sink, which either keeps it
 * or folds it into a running hash, so the readable form and the hash can't drift apart. The map
 * readers at the end load a map's script and hash its functions by name, one passing failures on
 * and the other turning them into an empty result.
 */
#include "tools/vardun_conv/rules/function_hash.h"

#include <charconv>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "formats/map/map_container.h"
#include "formats/script/opcodes.h"

namespace vd {

namespace {

using nox::script::Opcode;
using nox::script::toWord;

// The word "LINK" read as a little-endian u32: the prologue's marker before a function
// stores its own index.
constexpr uint32_t kLinkMarker = 0x4B4E494C;

constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Where the canonical text goes: kept whole for functionHashText, or folded into the hash as
// it is made. A function that pushes a long string many times has a text far larger than the
// map it comes from, so functionHash never holds the text.
struct TextSink {
    std::string text;
    void put(std::string_view piece) { text += piece; }
};

struct HashSink {
    // The state before any byte, so empty input hashes to the offset basis itself. Bytes are
    // folded one by one, which means that the way the text is cut into pieces doesn't affect the
    // result.
    uint64_t hash = kFnvOffsetBasis;
    void put(std::string_view piece) {
        for (char c : piece) {
            // The cast keeps a byte above 0x7F from being sign-extended where char is signed,
            // which would flip the upper bits and give another hash on such systems. The xor comes
            // before the multiplication, as FNV-1a demands, and the product wraps modulo 2^64.
            hash ^= static_cast<uint8_t>(c);
            hash *= kFnvPrime;
        }
    }
};

// The longest 64-bit value has 20 digits, so the buffer always suffices and the error code needs
// no look. to_chars ignores the locale, which keeps the text the same on every system.
template <class Sink>
void putNumber(Sink& out, uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.put(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

struct Previous {
    uint32_t opcode = UINT32_MAX; // none
    uint32_t operand = 0;         // first operand, 0 when it has none or it lies past the end
};

template <class Sink>
void writeCanonicalText(const nox::script::ScriptFile& script, size_t index, Sink& out) {
    if (index >= script.functions.size()) {
        throw std::out_of_range("function index " + std::to_string(index) + " outside the script");
    }
    const nox::script::Function& function = script.functions[index];
    // Any change to what is written from here on changes the hashes that the rules files have
    // recorded. Two arguments, a non-zero result flag and symbol sizes 1 and 4 give
    // "vd1;2;1;1,4,;".
    out.put("vd1;");
    putNumber(out, function.argumentCount);
    out.put(function.resultFlag != 0 ? ";1;" : ";0;");
    for (uint32_t size : function.symbolSizes) {
        putNumber(out, size);
        out.put(",");
    }
    out.put(";");

    const std::vector<uint32_t>& code = function.code;
    Previous before;     // the instruction before the last
    Previous last;       // the last instruction
    for (size_t pos = 0; pos < code.size();) {
        const uint32_t opcode = code[pos];
        // An unknown opcode counts as having no operands, so the word after it is read as the next
        // opcode.
        const uint32_t count = opcode < nox::script::opcodeCount ? nox::script::operandCount(opcode) : 0;
        putNumber(out, opcode);
        for (uint32_t j = 1; j <= count && pos + j < code.size(); ++j) {
            const uint32_t operand = code[pos + j];
            out.put(" ");
            if (j == 1 && opcode == toWord(Opcode::PushString)) {
                std::string_view string;
                std::string missing;
                if (operand < script.strings.size()) {
                    string = script.strings[operand];
                } else {
                    // Held in a variable of its own because string is only a view and the text
                    // must live until it is put.
                    missing = "#" + std::to_string(operand);
                    string = missing;
                }
                out.put("s");
                // The length in front marks where the string ends even when it contains spaces or
                // line ends: "hi" becomes "s2:hi", and an index 7 outside the table becomes
                // "s2:#7".
                putNumber(out, string.size());
                out.put(":");
                out.put(string);
            } else if (j == 1 && opcode == toWord(Opcode::CallScript)) {
                out.put("f:");
                if (operand < script.functions.size()) {
                    out.put(script.functions[operand].name);
                } else {
                    out.put("#");
                    putNumber(out, operand);
                }
            } else if (j == 1 && opcode == toWord(Opcode::PushInt) && operand == index &&
                       last.opcode == toWord(Opcode::LoadVarPtr) && last.operand == 0 &&
                       before.opcode == toWord(Opcode::PushInt) && before.operand == kLinkMarker) {
                // Function 5 stores 5 in its prologue and would store 6 after moving one place;
                // both write "self". Outside this exact sequence a pushed 5 stays a number, since
                // there it may be plain data.
                out.put("self");
            } else {
                putNumber(out, operand);
            }
        }
        out.put("\n");
        // The shift has to come before last is overwritten, or the prologue test would see the
        // same instruction twice.
        before = last;
        last = {opcode, count >= 1 && pos + 1 < code.size() ? code[pos + 1] : 0};
        // Steps over the opcode and its full operand count. For an instruction cut short this
        // lands past the end, which finishes the loop.
        pos += static_cast<size_t>(count) + 1;
    }
}

} // namespace

uint64_t fnv1a64(std::string_view bytes) {
    HashSink sink;
    sink.put(bytes);
    return sink.hash;
}

std::string functionHashText(const nox::script::ScriptFile& script, size_t index) {
    TextSink sink;
    writeCanonicalText(script, index, sink);
    // A member of a local isn't moved implicitly on return, so without std::move the whole text
    // would be copied.
    return std::move(sink.text);
}

std::string functionHash(const nox::script::ScriptFile& script, size_t index) {
    HashSink sink;
    writeCanonicalText(script, index, sink);
    std::string out(16, '0');
    // Fills from the right, lowest four bits first, and so keeps leading zeros: 0xAB gives
    // fourteen zeros and then "ab".
    for (int i = 15, shift = 0; i >= 0; --i, shift += 4) out[static_cast<size_t>(i)] = "0123456789abcdef"[(sink.hash >> shift) & 0xF];
    return out;
}

std::map<std::string, std::string> readMapFunctionHashes(const std::filesystem::path& mapPath) {
    std::map<std::string, std::string> hashes;
    const nox::map::MapFile map = nox::map::readMapFile(mapPath);
    const nox::map::MapSection* section = map.find("ScriptObject");
    if (!section) return hashes;
    const nox::map::ScriptObject object = nox::map::readScriptObject(section->bytes);
    const nox::script::ScriptFile script = nox::script::readScriptFile(object.code);
    for (size_t i = 0; i < script.functions.size(); ++i) {
        const std::string& name = script.functions[i].name;
        // Functions are visited in index order, so the lowest index wins a shared name; testing
        // first also saves hashing the later ones.
        if (hashes.count(name) == 0) hashes.emplace(name, functionHash(script, i));
    }
    return hashes;
}

std::map<std::string, std::string> mapFunctionHashes(const std::filesystem::path& mapPath) noexcept {
    try {
        return readMapFunctionHashes(mapPath);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace vd
