#include "tools/vardun_conv/driver/handler_check.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>
#include <system_error>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/read_file.h"
#include "tools/vardun_conv/driver/tree_walk.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

constexpr size_t npos = std::string_view::npos;
// "nox.onMapCall''", the shortest text that registers a name.
constexpr size_t kShortestRegistration = 15;

// The white space of Luau's lexer.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned hexValue(char c) {
    return static_cast<unsigned>(isDigit(c) ? c - '0' : (c >= 'a' ? c - 'a' : c - 'A') + 10);
}

enum class Kind { Name, Dot, Colon, Open, Close, Comma, String, Other };

struct Token {
    Kind kind = Kind::Other;
    std::string_view text;  // a name's letters; a string's bytes between its quotes
    bool plain = false;     // a string whose value the scan knows
    bool escaped = false;   // a string with an escape: its value is text decoded (Lexer::decode)
    size_t end = 0;         // the offset after it
};

// A byte that is no part of any token of Luau's: outside strings and comments Luau refuses the
// script for it ("Expected identifier ... got ..."). Every byte from 0x80 (a UTF-8 character's,
// U+00A0 and U+FEFF too, or one that isn't UTF-8), the control bytes other than Luau's white
// space, DEL, '$', '!', '\\' and a '~' not followed by '='. (A zero byte ends the text instead.)
bool refusedByte(std::string_view text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80 || c == 0x7F || (c < 0x20 && c != 0)) return true;
    if (c == '~') return at + 1 >= text.size() || text[at + 1] != '=';
    return c == '$' || c == '!' || c == '\\';
}

// Luau's lexer, as far as the scan needs it: names, the punctuation of a call, strings (quoted,
// long-bracket, interpolated) and comments (line and long-bracket) skipped as that lexer skips
// them, and the values of quoted strings with their escapes worked out as Luau's parser works
// them out. A text the lexer refuses (a string or comment left open, a line break in a quoted
// string, an invalid long bracket), or one with a number, an escape or a byte outside strings
// and comments that its parser refuses, is a script Luau doesn't load: failed is set.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text(text) {}

    bool failed = false;

    // The value of a string's bytes between its quotes, the lexer having taken them: each escape
    // as Luau's parser reads it (see escape).
    static std::string decode(std::string_view body) {
        Lexer lexer(body);
        std::string value;
        while (lexer.at < body.size()) {
            if (body[lexer.at] == '\\') {
                lexer.escape(&value);
            } else {
                value += body[lexer.at++];
            }
        }
        return value;
    }

    // The next token, or none at the end (or on failure).
    std::optional<Token> next() {
        std::optional<Token> token = read();
        if (token) token->end = at;
        return token;
    }

private:
    std::optional<Token> read() {
        while (!failed && skipSpaceAndComments()) {
            Token token;
            const char c = text[at];
            if (refusedByte(text, at)) return fail();
            if (c == '"' || c == '\'') return quoted(token, c);
            if (c == '`') {
                ++at;
                return interpolated(token);
            }
            if (c == '[') {
                const long level = longBracketLevel();
                if (level == -2) return fail();
                if (level >= 0) return longString(token, static_cast<size_t>(level));
            }
            if (isAlpha(c)) {
                const size_t begin = at;
                while (at < text.size() && (isAlpha(text[at]) || isDigit(text[at]))) ++at;
                token.kind = Kind::Name;
                token.text = text.substr(begin, at - begin);
                return token;
            }
            if (isDigit(c) || (c == '.' && at + 1 < text.size() && isDigit(text[at + 1]))) {
                if (!number()) return fail(); // "Malformed number"
                return token;
            }
            ++at;
            switch (c) {
            case '.':
                if (at < text.size() && text[at] == '.') { // ".." or "..."
                    ++at;
                    if (at < text.size() && text[at] == '.') ++at;
                    return token;
                }
                token.kind = Kind::Dot;
                return token;
            case ':': token.kind = Kind::Colon; return token;
            case '(': token.kind = Kind::Open; return token;
            case ')': token.kind = Kind::Close; return token;
            case ',': token.kind = Kind::Comma; return token;
            case '{': braces.push_back(false); return token;
            case '}':
                if (!braces.empty() && braces.back()) {
                    braces.pop_back();
                    return interpolated(token); // the interpolated string goes on
                }
                if (!braces.empty()) braces.pop_back();
                return token;
            default: return token;
            }
        }
        if (!failed && !braces.empty() && std::find(braces.begin(), braces.end(), true) != braces.end()) failed = true;
        return std::nullopt;
    }

    std::string_view text;
    size_t at = 0;
    std::vector<bool> braces; // open braces, innermost last: true for an interpolated string's

    std::optional<Token> fail() {
        failed = true;
        return std::nullopt;
    }

    void step() { ++at; }

    // Skips white space and comments; false at the end of the text or on failure.
    bool skipSpaceAndComments() {
        for (;;) {
            while (at < text.size() && isSpace(text[at])) step();
            if (at < text.size() && text[at] == '\0') return false; // Luau's lexer ends the text at a zero byte
            if (at + 1 >= text.size() || text[at] != '-' || text[at + 1] != '-') return at < text.size();
            at += 2;
            if (at < text.size() && text[at] == '[') {
                const long level = longBracketLevel();
                if (level >= 0) {
                    if (!skipLongBracket(static_cast<size_t>(level))) {
                        failed = true;
                        return false;
                    }
                    continue;
                }
            }
            // A line comment ends at LF, CR or a zero byte.
            while (at < text.size() && text[at] != '\n' && text[at] != '\r' && text[at] != '\0') ++at;
        }
    }

    // At a '[': the level of the long bracket that opens here ('[', n '=', '['), -1 for a '['
    // that opens none, -2 for '[' and '=' without the second '[' (which Luau refuses).
    long longBracketLevel() const {
        size_t i = at + 1;
        while (i < text.size() && text[i] == '=') ++i;
        if (i < text.size() && text[i] == '[') return static_cast<long>(i - at - 1);
        return i == at + 1 ? -1 : -2;
    }

    // At a long bracket's opening of the level: past its closing ']', n '=', ']'; false when the
    // text (or Luau's, at a zero byte) ends first. Each ']' is followed by as many '=' as match,
    // so every byte is looked at a bounded number of times.
    bool skipLongBracket(size_t level) {
        at += level + 2;
        while (at < text.size() && text[at] != '\0') {
            if (text[at] != ']') {
                step();
                continue;
            }
            size_t i = at + 1;
            while (i < text.size() && text[i] == '=' && i - at - 1 < level) ++i;
            if (i - at - 1 == level && i < text.size() && text[i] == ']') {
                at = i + 1;
                return true;
            }
            at = i;
        }
        return false;
    }

    std::optional<Token> longString(Token& token, size_t level) {
        const size_t begin = at + level + 2;
        if (!skipLongBracket(level)) return fail();
        token.kind = Kind::String;
        token.text = text.substr(begin, at - level - 2 - begin);
        // Luau drops a line break right after the opening: a value spread over lines isn't taken.
        token.plain = token.text.find_first_of("\r\n") == npos;
        return token;
    }

    // After a backslash in a string: past the escape, as Luau's lexer skips it, its character (or
    // characters) appended to value, when given, as Luau's parser reads it; false where Luau
    // refuses the script: the text ends there or a zero byte follows (a string left open), or the
    // escape is malformed ("String literal contains malformed escape sequence"). Luau takes every
    // escape but these: \a \b \f \n \r \t \v the control characters; a line break (LF, CR or
    // CR LF) a line feed; \z skips the white space after it; \x and exactly two hex digits; \ and
    // one to three decimal digits up to 255; \u{...} of one to sixteen hex digits, summed in 32
    // bits as Luau sums them (so \u{100000041} is "A"), up to 10FFFF; any other byte stands for
    // itself (\q is "q", \\ a backslash, \` and \{ their characters in every kind of string).
    bool escape(std::string* value) {
        std::string ignored;
        std::string& out = value != nullptr ? *value : ignored;
        ++at;
        if (at >= text.size() || text[at] == '\0') return false;
        const char c = text[at++];
        switch (c) {
        case '\r':
            if (at < text.size() && text[at] == '\n') step();
            out += '\n';
            return true;
        case 'z':
            while (at < text.size() && isSpace(text[at])) step();
            return true;
        case 'a': out += '\a'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'v': out += '\v'; return true;
        case 'x':
            if (at + 1 >= text.size() || !isHexDigit(text[at]) || !isHexDigit(text[at + 1])) return false;
            out += static_cast<char>(hexValue(text[at]) * 16 + hexValue(text[at + 1]));
            at += 2;
            return true;
        case 'u': {
            if (at >= text.size() || text[at] != '{') return false;
            const size_t digits = ++at;
            uint32_t code = 0; // Luau's unsigned int: a longer run wraps as it does there
            while (at < text.size() && isHexDigit(text[at]) && at - digits < 16) {
                code = code * 16 + hexValue(text[at]);
                step();
            }
            if (at == digits || at >= text.size() || text[at] != '}' || code > 0x10FFFF) return false;
            ++at;
            nox::appendUtf8(out, code);
            return true;
        }
        default: {
            if (!isDigit(c)) {
                out += c;
                return true;
            }
            unsigned code = static_cast<unsigned>(c - '0');
            for (int more = 0; more < 2 && at < text.size() && isDigit(text[at]); ++more) {
                code = code * 10 + static_cast<unsigned>(text[at] - '0');
                step();
            }
            if (code > 255) return false;
            out += static_cast<char>(code);
            return true;
        }
        }
    }

    std::optional<Token> quoted(Token& token, char quote) {
        const size_t begin = ++at;
        while (at < text.size() && text[at] != quote) {
            const char c = text[at];
            if (c == '\0' || c == '\r' || c == '\n') return fail(); // a broken string
            if (c == '\\') {
                token.escaped = true;
                if (!escape(nullptr)) return fail();
            } else {
                ++at;
            }
        }
        if (at >= text.size()) return fail();
        token.kind = Kind::String;
        token.text = text.substr(begin, at - begin);
        token.plain = true;
        ++at;
        return token;
    }

    // Inside an interpolated string, after its '`' or the '}' of an expression: up to its closing
    // '`' (then a string) or the '{' of its next expression (then the expression's tokens follow).
    std::optional<Token> interpolated(Token& token) {
        const size_t begin = at;
        const bool whole = at > 0 && text[at - 1] == '`';
        while (at < text.size() && text[at] != '`') {
            const char c = text[at];
            if (c == '\0' || c == '\r' || c == '\n') return fail();
            if (c == '\\') {
                token.escaped = true;
                if (!escape(nullptr)) return fail();
            } else if (c == '{') {
                if (at + 1 < text.size() && text[at + 1] == '{') return fail(); // Luau refuses "{{"
                ++at;
                braces.push_back(true);
                return token; // Other: a string with expressions has no value the scan takes
            } else {
                ++at;
            }
        }
        if (at >= text.size()) return fail();
        token.kind = Kind::String;
        token.text = text.substr(begin, at - begin);
        token.plain = whole;
        ++at;
        return token;
    }

    // A number as Luau's lexer takes it: digits, '.' and '_'; then an exponent mark 'e' or 'E'
    // with an optional sign right after them; then every letter, digit and '_' (so "0x1E-1" is
    // 0x1E minus 1: a hex number has no exponent). Luau then refuses the script for a number that
    // isn't one (its '_' removed): hex "0x" and binary "0b" digits, or a decimal with an optional
    // fraction and exponent, whole.
    bool number() {
        const size_t begin = at;
        do {
            ++at;
        } while (at < text.size() && (isDigit(text[at]) || text[at] == '.' || text[at] == '_'));
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        }
        while (at < text.size() && (isAlpha(text[at]) || isDigit(text[at]))) ++at;
        std::string digits;
        for (const char c : text.substr(begin, at - begin)) {
            if (c != '_') digits += c;
        }
        return wellFormedNumber(digits);
    }

    static bool wellFormedNumber(std::string_view s) {
        const auto all = [](std::string_view part, auto digit) {
            return !part.empty() && std::all_of(part.begin(), part.end(), digit);
        };
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return all(s.substr(2), isHexDigit);
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
            return all(s.substr(2), [](char c) { return c == '0' || c == '1'; });
        }
        size_t i = 0, mantissa = 0;
        for (; i < s.size() && isDigit(s[i]); ++i) ++mantissa;
        if (i < s.size() && s[i] == '.') {
            for (++i; i < s.size() && isDigit(s[i]); ++i) ++mantissa;
        }
        if (mantissa == 0) return false;
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            if (!all(s.substr(i), isDigit)) return false;
            i = s.size();
        }
        return i == s.size();
    }
};

} // namespace

void collectMapCallHandlers(std::string_view text, std::set<std::string>& names) {
    // The tokens nox . onMapCall ( <string> followed by ',' or ')', with "nox" not a field of
    // something (no '.' or ':' before it): a registration the scan sees, its name the string's value.
    // A zero byte where a token could begin ends the text, as it ends Luau's.
    // The '(' must stand on the line where onMapCall does: Luau refuses a call whose '(' begins
    // a later line (ambiguous syntax), and so the whole script. A script Luau refuses registers
    // nothing.
    Lexer lexer(text);
    std::vector<std::string> found;
    Token window[7]; // the last tokens, the newest last; Other before the first
    while (const std::optional<Token> token = lexer.next()) {
        std::move(window + 1, window + 7, window);
        window[6] = *token;
        // window[at] is "nox", then ". onMapCall (", window[at - 1] the token before it.
        const auto call = [&](size_t at) {
            return window[at].kind == Kind::Name && window[at].text == "nox" && window[at + 1].kind == Kind::Dot &&
                   window[at + 2].kind == Kind::Name && window[at + 2].text == kMapCallFunction &&
                   window[at + 3].kind == Kind::Open && window[at - 1].kind != Kind::Dot &&
                   window[at - 1].kind != Kind::Colon;
        };
        // Luau counts lines at LF alone: a CR there leaves the '(' on the line, and the call stands.
        if (token->kind == Kind::Open && call(3) &&
            text.substr(window[5].end, window[6].end - 1 - window[5].end).find('\n') != npos) {
            return; // refused
        }
        if ((token->kind == Kind::Comma || token->kind == Kind::Close) && call(1) && window[5].kind == Kind::String &&
            window[5].plain) {
            found.push_back(window[5].escaped ? Lexer::decode(window[5].text) : std::string(window[5].text));
        }
    }
    if (lexer.failed) return;
    names.insert(found.begin(), found.end());
}

std::set<std::string> scanMapCallHandlers(const fs::path& modTemplate) {
    std::set<std::string> names;
    const fs::path server = modTemplate / "server";
    if (treeEntryKind(server) != TreeEntryKind::Folder) return names;
    std::string bytes;
    walkTree(server, [&](const fs::path& path, const fs::path::string_type&, TreeEntryKind kind) {
        if (kind == TreeEntryKind::File && nox::pathToUtf8(path.extension()) == ".luau") {
            readWholeFile(path, bytes);
            // A byte-order mark stays: Luau's compiler refuses a script that begins with one.
            if (bytes.size() >= kShortestRegistration) collectMapCallHandlers(bytes, names);
        }
        return kind == TreeEntryKind::Folder;
    });
    return names;
}

HandlerCheck checkMapCallHandlers(const std::map<std::string, uint64_t>& called, const std::set<std::string>& handled,
                                  const Rules& rules) {
    HandlerCheck check;
    for (const auto& [name, count] : called) {
        if (rules.needs.count(name) == 0 && handled.count(name) == 0) check.withoutHandler.push_back(name);
    }
    for (const auto& [name, need] : rules.needs) {
        if (need.interim && handled.count(name) == 0) check.withoutInterim.push_back(name);
    }
    return check;
}

} // namespace vd
