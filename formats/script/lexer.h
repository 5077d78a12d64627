// The script compiler's lexer: source bytes to tokens, and the "//@" compile flags on the way.
//
// The source is bytes; character classes are plain ASCII (a byte of 0x80 or above is neither a
// letter, a digit nor printable, so outside strings and comments it is an unexpected character).
// Every lexical problem is an error Diagnostic and lexing goes on, so one pass reports them all;
// the token list is always complete and ends in exactly one End token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script/compile_records.h"

namespace nox::script {

enum class TokenKind : std::uint8_t {
    End = 0,         // the end of the source; exactly one, always last
    Identifier = 1,  // a name or a reserved word
    Int = 2,         // decimal, octal or hexadecimal
    Float = 3,
    String = 4,
    Punct = 5,  // an operator or punctuation; "?" for an unexpected character
};

struct Token {
    TokenKind kind = TokenKind::End;
    // Identifier: the name. Int, Float: the literal as written. String: the decoded contents.
    // Punct: the operator. End: empty.
    std::string text;
    std::uint32_t intValue = 0;
    float floatValue = 0.0f;
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    std::uint32_t begin = 0;  // byte offset of the first byte
    std::uint32_t end = 0;    // byte offset after the last byte (and after a refused suffix)
};

// A "//@name" line comment, trimmed; the position is the comment's first '/'.
struct CompileFlag {
    std::string name;
    std::uint32_t line = 1;
    std::uint32_t column = 1;
};

class Lexer {
public:
    // The source must stay alive while the lexer runs; errors are appended to diagnostics.
    Lexer(std::string_view source, std::vector<Diagnostic>& diagnostics);

    // Lexes the whole source once; flags are appended in source order.
    std::vector<Token> tokenize(std::vector<CompileFlag>& flags);

    // The next token, for a reader that takes them as it goes; after the End token every call
    // gives End again.
    Token next(std::vector<CompileFlag>& flags);

    // The errors reported so far. Each is reported by the call that passes over its place, so
    // they come in source order.
    std::uint64_t errorCount() const { return errorCount_; }

private:
    bool atEnd() const { return pos_ >= source_.size(); }
    char peek(std::size_t ahead = 0) const;
    void advance();  // passes one byte, counting lines and columns

    void skipSpaceAndComments(std::vector<CompileFlag>& flags);
    void lexNumber(Token& token);
    void checkNumberSuffix(const Token& token);
    void lexString(Token& token);
    void lexPunct(Token& token);
    void error(std::uint32_t line, std::uint32_t column, std::string text);

    std::string_view source_;
    std::vector<Diagnostic>& diagnostics_;
    std::size_t pos_ = 0;
    // Unsigned so that no source, however long, overflows them.
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 1;
    std::uint64_t errorCount_ = 0;
};

} // namespace nox::script
