// Code decoding over arbitrary words: a decode either fails with a reason or encodes to words
// that decode again to the same instructions.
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
    return 0;
}
