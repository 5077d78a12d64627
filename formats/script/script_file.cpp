/*
 * Converts a compiled script between its tagged byte form and a ScriptFile. Reading and writing
 * share one fixed order: the magic, the strings, then the functions with their symbols and code
 * words, then a closing tag. Function 0 carries an extra symbol 0 in memory that the bytes don't
 * hold, so the reader adds it and the writer drops it. The reader ends by building the name index;
 * lookups check it against the live function list and fall back to a scan.
 */
#include "formats/script/script_file.h"

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace nox::script {

namespace {

// Reads as many bytes as the tag has, cuts them at the first NUL and compares.
void expectTag(ByteReader& in, std::string_view tag) {
    // Taken before the read, so the error gives where the tag starts.
    const uint64_t at = in.position();
    std::span<const uint8_t> got = in.take(tag.size());
    auto nul = std::find(got.begin(), got.end(), uint8_t{0});
    std::string_view seen(reinterpret_cast<const char*>(got.data()),
                          static_cast<size_t>(nul - got.begin()));
    if (seen != tag) {
        throw FormatError(nox::format("script: expected %.*s at %llu", static_cast<int>(tag.size()),
                                      tag.data(), static_cast<unsigned long long>(at)));
    }
}

// Reads n bytes as a string cut at its first NUL.
std::string readCutString(ByteReader& in, size_t n) {
    // All n bytes are consumed even when the text ends early: "ab", a NUL and three more bytes
    // give "ab", and reading goes on after the sixth byte.
    std::string text = in.readString(n);
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

} // namespace

ScriptFile readScriptFile(std::span<const uint8_t> bytes) {
    ScriptFile script;
    // Counterpart of write(), which gives no bytes for a script without strings and functions.
    if (bytes.empty()) return script;

    ByteReader in(bytes, "script");
    expectTag(in, "SCRIPT03");
    expectTag(in, "STRG");
    const uint32_t stringCount = in.readU32();
    // A string takes at least its 4-byte length. The check must precede the reserve, whose size
    // comes from the input.
    in.checkCount(stringCount, 4);
    script.strings.reserve(stringCount);
    for (uint32_t i = 0; i < stringCount; ++i) {
        const uint32_t length = in.readU32();
        script.strings.push_back(readCutString(in, length));
    }

    expectTag(in, "CODE");
    // Not count-checked: each block is read before the next, so the input bounds the loop.
    const uint32_t functionCount = in.readU32();
    uint64_t scriptLocals = 0;
    for (uint32_t index = 0; index < functionCount; ++index) {
        Function f;
        expectTag(in, "FUNC");
        const uint32_t nameLength = in.readU32();
        f.name = readCutString(in, nameLength);
        // Applies to the cut name, so a longer stored field with an early NUL can pass.
        if (f.name.size() > maxFunctionNameBytes) {
            throw std::runtime_error("script: a function's name is over 1023 bytes");
        }
        f.resultFlag = in.readU32();
        f.argumentCount = in.readU32();

        expectTag(in, "SYMB");
        const uint32_t stored = in.readU32();
        f.symbUnused = in.readU32();
        in.checkCount(stored, 4);
        // With 2 stored sizes, function 0 gets 3 entries; entry 0 keeps size 0 and offset 0, and
        // the loop below fills 1 and 2.
        const size_t first = index == 0 ? 1 : 0;  // function 0's implicit symbol 0
        f.symbolSizes.assign(size_t{stored} + first, 0);
        f.symbolOffsets.assign(size_t{stored} + first, 0);
        // Summed in 64 bits: a 32-bit sum could wrap and slip under the limit.
        uint64_t sum = 0;
        for (size_t s = first; s < f.symbolSizes.size(); ++s) {
            const uint32_t size = in.readU32();
            f.symbolSizes[s] = size;
            // The offset is the sum of the sizes before it: 4, 8, 4 give offsets 0, 4, 12 and a
            // localsSize of 16.
            f.symbolOffsets[s] = static_cast<uint32_t>(sum);
            sum += size;
            if (sum > maxFunctionLocals) {
                throw std::runtime_error(nox::format("script: function %u's locals are too big", index));
            }
        }
        f.localsSize = static_cast<uint32_t>(sum);
        scriptLocals += sum;
        if (scriptLocals > maxScriptLocals) {
            throw std::runtime_error("script: its functions' locals are too big in all");
        }

        expectTag(in, "DATA");
        const uint32_t codeBytes = in.readU32();
        std::span<const uint8_t> code = in.take(codeBytes);
        // Rounds up to whole words: 10 bytes make 3 words, 2 of them whole, and the last 2 bytes
        // go into the third. write() then stores 12 as the length.
        f.code.resize((size_t{codeBytes} + 3) / 4);
        const size_t whole = codeBytes / 4;
        for (size_t w = 0; w < whole; ++w) f.code[w] = loadU32(code.data() + w * 4);
        if (whole < f.code.size()) {  // a last, partial word: padded with zero bytes
            uint8_t last[4] = {0, 0, 0, 0};
            std::memcpy(last, code.data() + whole * 4, codeBytes % 4);
            f.code[whole] = loadU32(last);
        }
        script.functions.push_back(std::move(f));
    }
    expectTag(in, "DONE");

    script.rebuildIndex();
    return script;
}

// Recomputes offsets and localsSize so that they match the sizes. For function 0 the list must
// start with the implicit symbol 0, because write() leaves its first entry out.
void Function::setSymbols(std::vector<uint32_t> sizes) {
    symbolSizes = std::move(sizes);
    symbolOffsets.assign(symbolSizes.size(), 0);
    uint64_t sum = 0;
    for (size_t s = 0; s < symbolSizes.size(); ++s) {
        symbolOffsets[s] = static_cast<uint32_t>(sum);
        sum += symbolSizes[s];
    }
    localsSize = static_cast<uint32_t>(sum);
}

std::vector<uint8_t> ScriptFile::write() const {
    if (strings.empty() && functions.empty()) return {};
    ByteWriter out;
    uint64_t total = 8 + 8 + 8 + 4;  // magic, STRG and CODE with their counts, DONE
    for (const std::string& t : strings) total += 4 + t.size();
    for (const Function& f : functions) {
        // Per function: tag and name length, name, flag and argument count, symbol header, sizes,
        // code header, words. Function 0's unwritten symbol is counted too, which only makes the
        // reserve 4 bytes larger.
        total += 8 + f.name.size() + 8 + 12 + 4 * uint64_t{f.symbolSizes.size()} + 8 + 4 * uint64_t{f.code.size()};
    }
    out.bytes.reserve(total);
    auto tag = [&](std::string_view t) { out.putBytes(asBytes(t)); };
    auto text = [&](const std::string& s) {
        out.putU32(countToU32(s.size(), "script text"));
        out.putBytes(asBytes(s));
    };

    tag("SCRIPT03");
    tag("STRG");
    out.putU32(countToU32(strings.size(), "script strings"));
    for (const std::string& s : strings) text(s);

    tag("CODE");
    out.putU32(countToU32(functions.size(), "script functions"));
    for (size_t index = 0; index < functions.size(); ++index) {
        const Function& f = functions[index];
        tag("FUNC");
        text(f.name);
        out.putU32(f.resultFlag);
        out.putU32(f.argumentCount);
        tag("SYMB");
        // The empty test keeps the subtraction below from wrapping when function 0 has no symbols.
        const size_t first = (index == 0 && !f.symbolSizes.empty()) ? 1 : 0;
        out.putU32(countToU32(f.symbolSizes.size() - first, "script symbols"));
        out.putU32(f.symbUnused);
        out.putU32Array(std::span<const uint32_t>(f.symbolSizes).subspan(first));
        tag("DATA");
        out.putU32(countToU32(f.code.size() * 4, "script code bytes"));
        out.putU32Array(f.code);
    }
    tag("DONE");
    return std::move(out.bytes);
}

std::optional<size_t> ScriptFile::findFunction(std::string_view name) const {
    // A differing count means functions were added or removed since the last rebuild, so the index
    // is skipped.
    if (indexedCount == functions.size()) {
        auto hit = nameIndex.find(std::string(name));
        if (hit != nameIndex.end() && hit->second < functions.size() &&
            functions[hit->second].name == name) {
            return hit->second;
        }
        // A miss or a wrong hit means the index may be stale (renamed functions): scan.
    }
    for (size_t i = 0; i < functions.size(); ++i) {
        if (functions[i].name == name) return i;
    }
    return std::nullopt;
}

// If functions 2 and 5 share a name, the index gives 2, as the scan in findFunction would.
void ScriptFile::rebuildIndex() {
    nameIndex.clear();
    nameIndex.reserve(functions.size());
    for (size_t i = 0; i < functions.size(); ++i) {
        nameIndex.emplace(functions[i].name, static_cast<uint32_t>(i));  // the first keeps it
    }
    indexedCount = functions.size();
}

} // namespace nox::script
