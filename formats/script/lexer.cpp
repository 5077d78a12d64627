/*
 * Walks the source once, byte by byte, and cuts it into tokens. Each call of next() skips blanks
 * and comments, collecting compile flags, then picks a lexing method from the first byte or two.
 * Those methods share the position, line and column, which move only through advance(), so the
 * counts can't drift from the bytes read. A lexical error is recorded and the offending text is
 * passed over, so a token still comes out and the caller can carry on.
 */
#include "formats/script/lexer.h"

#include <charconv>
#include <system_error>

#include "formats/script/text_catalog.h"

namespace nox::script {
namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Gives 0 to 15, or -1 for any other byte, so one call serves both as the test and as the
// conversion.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Makes a byte readable inside an error message: printable ASCII stays as it is, and byte 0xE9
// becomes the four characters \xE9. The cast to unsigned matters where char is signed, since a
// negative value would give a negative index into digits.
std::string displayByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E) return std::string(1, c);
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string{'\\', 'x', digits[byte >> 4], digits[byte & 0x0F]};
}

} // namespace

Lexer::Lexer(std::string_view source, std::vector<Diagnostic>& diagnostics)
    : source_(source), diagnostics_(diagnostics) {}

// Looking past the end gives '\0', so callers can look ahead without a bounds check. A real zero
// byte in the source looks the same, which is why loops ask atEnd() for the end.
char Lexer::peek(std::size_t ahead) const {
    const std::size_t at = pos_ + ahead;
    return at < source_.size() ? source_[at] : '\0';
}

// Must not be called at the end of the source, as it reads the current byte unchecked. A tab or a
// '\r' counts as one column, and so does each byte of a multi-byte character.
void Lexer::advance() {
    if (source_[pos_] == '\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
    ++pos_;
}

void Lexer::error(std::uint32_t line, std::uint32_t column, std::string text) {
    ++errorCount_;
    diagnostics_.push_back(Diagnostic{false, line, column, std::move(text)});
}

std::vector<Token> Lexer::tokenize(std::vector<CompileFlag>& flags) {
    std::vector<Token> tokens;
    // The loop body runs before the test, so even an empty source gives its one End token.
    do {
        tokens.push_back(next(flags));
    } while (tokens.back().kind != TokenKind::End);
    return tokens;
}

Token Lexer::next(std::vector<CompileFlag>& flags) {
    skipSpaceAndComments(flags);
    Token token;
    // Taken after the skipping, so the position is that of the token's own first byte.
    token.line = line_;
    token.column = column_;
    token.begin = static_cast<std::uint32_t>(pos_);
    if (atEnd()) {
        token.kind = TokenKind::End;
        token.end = token.begin;
        return token;
    }
    const char c = peek();
    if (isLetter(c) || c == '_') {
        token.kind = TokenKind::Identifier;
        const std::size_t start = pos_;
        while (!atEnd() && isWordChar(peek())) advance();
        token.text = source_.substr(start, pos_ - start);
    } else if (isDigit(c) || (c == '.' && isDigit(peek(1)))) {
        lexNumber(token);
    } else if (c == '"') {
        lexString(token);
    } else {
        lexPunct(token);
    }
    token.end = static_cast<std::uint32_t>(pos_);
    return token;
}

void Lexer::skipSpaceAndComments(std::vector<CompileFlag>& flags) {
    // Loops because blanks and comments may follow each other in any order; it stops at the first
    // byte that belongs to neither.
    while (!atEnd()) {
        const char c = peek();
        if (isSpace(c)) {
            advance();
        } else if (c == '/' && peek(1) == '/') {
            const std::uint32_t line = line_;
            const std::uint32_t column = column_;
            const std::size_t start = pos_;
            while (!atEnd() && peek() != '\n') advance();
            const std::string_view comment = source_.substr(start, pos_ - start);
            // Needs at least one byte after the '@', so a bare "//@" is an ordinary comment.
            if (comment.size() > 3 && comment[2] == '@') {
                std::string_view name = comment.substr(3);
                while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
                while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) {
                    name.remove_prefix(1);
                }
                // Trimming at the back also removes the '\r' of a CRLF line end, so a flag has the
                // same name with either kind of line end.
                flags.push_back(CompileFlag{std::string(name), line, column});
            }
        } else if (c == '/' && peek(1) == '*') {
            const std::uint32_t line = line_;
            const std::uint32_t column = column_;
            advance();
            advance();
            bool closed = false;
            while (!atEnd()) {
                if (peek() == '*' && peek(1) == '/') {
                    advance();
                    advance();
                    closed = true;
                    break;
                }
                advance();
            }
            if (!closed) {
                static const TextEntry* const text = registerText(
                    "editor.script.compile.unterminated_comment", "unterminated /* comment");
                // Reported where the comment opens, although the lexer has by now read to the end
                // of the source.
                error(line, column, text->current);
            }
        } else {
            return;
        }
    }
}

// Handles hexadecimal first and returns; otherwise it reads the longest decimal or float form and
// decides the kind afterwards. A number that gets an error still yields a token.
void Lexer::lexNumber(Token& token) {
    const std::size_t start = pos_;
    token.kind = TokenKind::Int;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
        advance();
        advance();
        std::uint64_t value = 0;
        bool tooBig = false;
        std::size_t digits = 0;
        while (!atEnd() && hexValue(peek()) >= 0) {
            value = value * 16 + static_cast<std::uint64_t>(hexValue(peek()));
            // The flag is set once and stays set. With enough digits the 64-bit value itself wraps
            // round and may look small again, so a test after the loop would miss it.
            if (value > 0xFFFFFFFFu) tooBig = true;
            ++digits;
            advance();
        }
        // Normalizes the prefix: "0XFF" gets the text "0xFF".
        token.text = "0x";
        token.text += source_.substr(start + 2, pos_ - start - 2);
        if (digits == 0) {
            static const TextEntry* const text = registerText(
                "editor.script.compile.hex_no_digits", "a hex number needs digits after 0x");
            error(token.line, token.column, text->current);
        } else if (tooBig) {
            static const TextEntry* const text = registerText(
                "editor.script.compile.hex_too_big", "the number is too big for 32 bits");
            error(token.line, token.column, text->current);
        }
        token.intValue = static_cast<std::uint32_t>(value);
        checkNumberSuffix(token);
        return;
    }

    bool isFloat = false;
    while (!atEnd() && isDigit(peek())) advance();
    if (peek() == '.') {
        isFloat = true;
        advance();
        while (!atEnd() && isDigit(peek())) advance();
    }
    // An 'e' belongs to the number only if digits follow, with or without a sign. "1e+5" is one
    // Float, but in "1e" the 'e' stays behind and checkNumberSuffix refuses it.
    if ((peek() == 'e' || peek() == 'E') &&
        (isDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && isDigit(peek(2))))) {
        isFloat = true;
        advance();
        if (peek() == '+' || peek() == '-') advance();
        while (!atEnd() && isDigit(peek())) advance();
    }
    token.text = source_.substr(start, pos_ - start);

    if (isFloat) {
        token.kind = TokenKind::Float;
        std::string digits = token.text;
        // Only the copy that is parsed gets the leading zero, so ".5" is read as "0.5" while the
        // token's text stays as written.
        if (digits.front() == '.') digits.insert(digits.begin(), '0');
        float value = 0.0f;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                               value, std::chars_format::general);
        // The parse must succeed and use every character. A literal such as 1e39 is above the
        // largest float, so it is reported and its value is set to 0.
        if (ec == std::errc() && end == digits.data() + digits.size()) {
            token.floatValue = value;
        } else {
            static const TextEntry* const text = registerText(
                "editor.script.compile.float_range", "the float {text} is out of range");
            error(token.line, token.column, formatText(text->current, {{"text", token.text}}));
            token.floatValue = 0.0f;
        }
    } else {
        // A single "0" counts as decimal. From two digits on, a leading 0 means octal: "010" is 8.
        const bool octal = token.text.size() >= 2 && token.text.front() == '0';
        const std::uint64_t base = octal ? 8 : 10;
        std::uint64_t value = 0;
        bool tooBig = false;
        for (char digit : token.text) {
            if (octal && (digit == '8' || digit == '9')) {
                static const TextEntry* const text = registerText(
                    "editor.script.compile.octal_digit", "bad digit in the octal number {text}");
                error(token.line, token.column,
                      formatText(text->current, {{"text", token.text}}));
                // Stops at the bad digit and so reports it once; "0178" keeps the 15 of its valid
                // digits "017".
                break;
            }
            value = value * base + static_cast<std::uint64_t>(digit - '0');
            if (value > 0xFFFFFFFFu) tooBig = true;
        }
        if (tooBig) {
            static const TextEntry* const text =
                registerText("editor.script.compile.number_too_big",
                             "the number {text} is too big for 32 bits");
            error(token.line, token.column, formatText(text->current, {{"text", token.text}}));
        }
        // Keeps the low 32 bits: 4294967295 is the largest number that fits, and 4294967296 is
        // reported and becomes 0.
        token.intValue = static_cast<std::uint32_t>(value);
    }
    checkNumberSuffix(token);
}

// Passes over the whole suffix, so "12abc" gives one error and the Int 12 instead of a number
// followed by a stray identifier.
void Lexer::checkNumberSuffix(const Token& token) {
    if (atEnd() || !isWordChar(peek())) return;
    static const TextEntry* const text = registerText("editor.script.compile.number_suffix",
                                                      "bad suffix on the number {text}");
    error(token.line, token.column, formatText(text->current, {{"text", token.text}}));
    while (!atEnd() && isWordChar(peek())) advance();
}

// Decodes the escapes while reading, so the token's text can be shorter than its source range.
void Lexer::lexString(Token& token) {
    static const TextEntry* const unterminated =
        registerText("editor.script.compile.unterminated_string", "unterminated string");
    token.kind = TokenKind::String;
    advance();  // the opening quote
    for (;;) {
        // The newline is left unread and the text so far is kept, so one missing quote doesn't
        // swallow the lines that follow.
        if (atEnd() || peek() == '\n') {
            error(token.line, token.column, unterminated->current);
            return;
        }
        const char c = peek();
        if (c == '"') {
            advance();
            return;
        }
        if (c != '\\') {
            token.text += c;
            advance();
            continue;
        }
        // Errors in an escape point at its backslash, whereas an unterminated string is reported
        // at its opening quote.
        const std::uint32_t line = line_;
        const std::uint32_t column = column_;
        advance();
        if (atEnd()) {
            error(token.line, token.column, unterminated->current);
            return;
        }
        const char escape = peek();
        advance();
        switch (escape) {
        case '"': case '\'': case '?': case '\\': token.text += escape; break;
        case 'a': token.text += '\x07'; break;
        case 'b': token.text += '\x08'; break;
        case 'f': token.text += '\x0C'; break;
        case 'n': token.text += '\x0A'; break;
        case 'r': token.text += '\x0D'; break;
        case 't': token.text += '\x09'; break;
        case 'v': token.text += '\x0B'; break;
        case 'x': {
            int value = 0;
            int digits = 0;
            // Takes two digits at most, so "\x414" is the byte 0x41 followed by the character '4'.
            while (digits < 2 && !atEnd() && hexValue(peek()) >= 0) {
                value = value * 16 + hexValue(peek());
                ++digits;
                advance();
            }
            if (digits == 0) {
                static const TextEntry* const text =
                    registerText("editor.script.compile.escape_x_digits", "\\x needs hex digits");
                error(line, column, text->current);
            }
            token.text += static_cast<char>(value);
            break;
        }
        default:
            if (isOctalDigit(escape)) {
                int value = escape - '0';
                // The first digit is already consumed, so at most two more follow: "\101" is 65.
                // "\400" is 256, which is reported and cut to 0.
                for (int more = 0; more < 2 && !atEnd() && isOctalDigit(peek()); ++more) {
                    value = value * 8 + (peek() - '0');
                    advance();
                }
                if (value > 255) {
                    static const TextEntry* const text = registerText(
                        "editor.script.compile.escape_octal_range", "octal escape out of range");
                    error(line, column, text->current);
                }
                token.text += static_cast<char>(value & 0xFF);
            } else {
                static const TextEntry* const text =
                    registerText("editor.script.compile.escape_unknown", "unknown escape \\{c}");
                // Nothing is added to the text for an unknown escape; the string continues after
                // it.
                error(line, column, formatText(text->current, {{"c", std::string(1, escape)}}));
            }
            break;
        }
    }
}

// Tries the longest operators first. With the short ones first, "<<=" would fall apart into "<",
// "<" and "=".
void Lexer::lexPunct(Token& token) {
    static constexpr std::string_view threeByte[] = {"<<=", ">>="};
    static constexpr std::string_view twoByte[] = {"<<", ">>", "<=", ">=", "==", "!=",
                                                   "&&", "||", "+=", "-=", "*=", "/=",
                                                   "%=", "&=", "|=", "^="};
    static constexpr std::string_view oneByte = "+-*/%&|^!~=<>()[]{},;:.";
    token.kind = TokenKind::Punct;
    // Not empty here, since next() has already handled the end of the source, so rest.front()
    // below is valid.
    const std::string_view rest = source_.substr(pos_);
    auto take = [&](std::string_view op) {
        token.text = op;
        for (std::size_t i = 0; i < op.size(); ++i) advance();
    };
    for (std::string_view op : threeByte) {
        if (rest.starts_with(op)) return take(op);
    }
    for (std::string_view op : twoByte) {
        if (rest.starts_with(op)) return take(op);
    }
    if (oneByte.find(rest.front()) != std::string_view::npos) return take(rest.substr(0, 1));

    static const TextEntry* const text =
        registerText("editor.script.compile.unexpected_char", "unexpected character '{c}'");
    error(token.line, token.column, formatText(text->current, {{"c", displayByte(rest.front())}}));
    // Passing the byte is what lets lexing go on; without it, tokenize() would meet the same byte
    // forever. A character of two bytes gives two errors, one for each.
    advance();
    // '?' is not in any operator table above, so this text marks only an unexpected character.
    token.text = "?";
}

} // namespace nox::script
