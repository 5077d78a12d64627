// The compiler's front end run one step after another, the reference for compile(), whose parser
// takes its tokens as the lexer makes them; and broken copies of a program to compare them on.
// Header only, so that the fuzz targets can use it too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/script/compile_records.h"
#include "formats/script/lexer.h"
#include "formats/script/parser.h"

namespace vd::test {

// Lexes the whole source (its errors into the list), adds a warning for each compile flag the
// compiler doesn't know, then parses the whole token list; sorted stably by place. These are
// compile()'s diagnostics for a source with a lexer or parser error.
inline std::vector<nox::script::Diagnostic> frontEndInSteps(std::string_view source) {
    std::vector<nox::script::Diagnostic> diagnostics;
    std::vector<nox::script::CompileFlag> flags;
    nox::script::Lexer lexer(source, diagnostics);
    std::vector<nox::script::Token> tokens = lexer.tokenize(flags);
    for (const nox::script::CompileFlag& flag : flags) {
        if (flag.name != "ignore_object_type" && flag.name != "raw_object_vars" &&
            flag.name != "source_version 2") {
            diagnostics.push_back(
                {true, flag.line, flag.column, "unknown compile flag //@" + flag.name});
        }
    }
    nox::script::Parser parser(std::move(tokens), diagnostics);
    parser.parseProgram();
    std::stable_sort(diagnostics.begin(), diagnostics.end(),
                     [](const nox::script::Diagnostic& a, const nox::script::Diagnostic& b) {
                         return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
    return diagnostics;
}

struct BrokenCopy {
    std::string name;
    std::string source;
};

// Copies of a program with faults at three places spread over it and at a place a few tokens
// after each: one fault alone, and two at once, near each other (in one window of the parser's
// tokens) or a third of the program apart, in every pairing. A fault is a punctuation byte
// dropped (a parser error), a byte the lexer refuses before it, an unterminated string there, or
// an unknown compile flag on a line of its own there.
inline std::vector<BrokenCopy> brokenCopies(const std::string& program) {
    struct Fault {
        const char* name;
        std::size_t erase;
        const char* insert;
    };
    static constexpr Fault faults[] = {
        {"drop", 1, ""}, {"char", 0, "@"}, {"string", 0, "\""}, {"flag", 0, "\n//@bogus\n"}};
    constexpr std::string_view punctuation = ";(){},";
    std::vector<std::size_t> places;  // spread, near, spread, near, ...
    for (std::size_t quarter = 1; quarter <= 3; ++quarter) {
        const std::size_t spread = program.find_first_of(punctuation, program.size() * quarter / 4);
        if (spread == std::string::npos) break;
        const std::size_t near = program.find_first_of(punctuation, spread + 2);
        if (near == std::string::npos) break;
        places.push_back(spread);
        places.push_back(near);
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i + 1 < places.size(); i += 2) {
        pairs.emplace_back(places[i], places[i + 1]);
        if (i + 2 < places.size()) pairs.emplace_back(places[i], places[i + 2]);
    }
    const auto name = [](const Fault& fault, std::size_t at) {
        return std::string(fault.name) + "@" + std::to_string(at);
    };
    std::vector<BrokenCopy> copies;
    for (std::size_t at : places) {
        for (const Fault& fault : faults) {
            std::string source = program;
            source.replace(at, fault.erase, fault.insert);
            copies.push_back({name(fault, at), std::move(source)});
        }
    }
    for (const auto& [first, second] : pairs) {
        for (const Fault& a : faults) {
            for (const Fault& b : faults) {
                std::string source = program;
                source.replace(second, b.erase, b.insert);  // the later place first
                source.replace(first, a.erase, a.insert);
                copies.push_back({name(a, first) + " " + name(b, second), std::move(source)});
            }
        }
    }
    return copies;
}

} // namespace vd::test
