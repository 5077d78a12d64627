// Code decoding over arbitrary words: a decode either fails with a reason or encodes to words
// that decode again to the same instructions. The absent form of the references past a
// script's tables (of a few strings and functions, by the input's length) keeps how far past
// the end each named, and changes nothing else.
#include "tools/vardun_conv/convert/code_model.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nox::script::Function function;
    function.code.resize(size / 4);
    if (!function.code.empty())
        std::memcpy(function.code.data(), data, function.code.size() * 4);
    std::string error;
    std::optional<vd::Code> code = vd::decodeCode(function, error);
    if (!code)
        return error.empty() ? (std::abort(), 0) : 0;
    nox::script::Function again;
    again.code = vd::encodeCode(*code);
    std::optional<vd::Code> second = vd::decodeCode(again, error);
    if (!second || second->ins != code->ins)
        std::abort();

    const size_t strings = size % 5;
    const size_t functions = size / 5 % 9;
    vd::Code marked = *code;
    vd::markAbsentReferences(marked, strings, functions);
    for (size_t i = 0; i < code->ins.size(); ++i) {
        const vd::Ins& was = code->ins[i];
        const vd::Ins& now = marked.ins[i];
        const bool reference = was.opcode == vd::op::PushString || was.opcode == vd::op::CallScript;
        const size_t count = was.opcode == vd::op::PushString ? strings : functions;
        const auto operand = static_cast<uint32_t>(was.argument);
        if (!reference || operand < count) {
            if (now != was)
                std::abort();
            continue;
        }
        if (now.argument != vd::kAbsent || now.opcode != was.opcode || now.id != was.id ||
            vd::pastEnd(count, static_cast<uint32_t>(now.argument2)) != operand)
            std::abort();
    }
    // The absent form encodes as kAbsent, past the end of any table, and nothing else moves.
    const std::vector<uint32_t> words = vd::encodeCode(marked);
    if (words.size() != again.code.size())
        std::abort();
    for (size_t p = 0; p < words.size(); p += 1 + nox::script::operandCount(words[p])) {
        if (words[p] != again.code[p])
            std::abort();
        for (size_t k = 1; k <= nox::script::operandCount(words[p]); ++k)
            if (words[p + k] != again.code[p + k] &&
                !(k == 1 && words[p + k] == static_cast<uint32_t>(vd::kAbsent) &&
                  (words[p] == static_cast<uint32_t>(vd::op::PushString) ||
                   words[p] == static_cast<uint32_t>(vd::op::CallScript))))
                std::abort();
    }
    return 0;
}
