// Writes a Lua program whose string literals are made by quoteLuau from the texts below and
// which prints each literal's bytes back, length first; check_luau.py runs it with the
// reference interpreter and compares the bytes with its own copy of the texts.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/vardun_conv/convert/luau_literals.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: luau_probe <output.lua>\n";
        return 2;
    }
    // The same list as texts() in check_luau.py.
    std::vector<std::string> texts;
    for (int b = 0; b < 256; ++b)
        texts.emplace_back(1, static_cast<char>(b));
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    texts.push_back(all);
    for (int b = 0; b < 256; ++b)
        texts.push_back(std::string(1, static_cast<char>(b)) + "7");
    texts.emplace_back();
    texts.emplace_back("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xed\x95\x9c\xea\xb5\xad\xec\x96\xb4");
    texts.emplace_back("ends in a backslash\\");

    std::ofstream out(argv[1], std::ios::binary);
    out << "local texts = {\n";
    for (const std::string& text : texts)
        out << "    " << vd::quoteLuau(text) << ",\n";
    out << "}\nfor _, t in ipairs(texts) do io.write(#t, \":\", t) end\n";
    return out ? 0 : 1;
}
