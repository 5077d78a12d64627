/*
 * Turns script tokens into declarations, statements and expression trees by recursive descent.
 * parseProgram calls parseTopLevel for each declaration; function bodies go through parseBlock and
 * parseStatement, and expressions descend from parseExpression through parseBinary, parseUnary and
 * parsePostfix to parsePrimary. The rules share a cursor over a window of tokens, which fill tops
 * up from the lexer when one is attached, and a nesting depth that ends the parse for good once it
 * passes the limit. A rule that meets a wrong token reports it and goes on or returns, and
 * parseBlock and parseProgram then skip ahead.
 */
#include "formats/script/parser.h"

#include <array>
#include <utility>

#include "formats/script/text_catalog.h"

// Message paths and the less common statements are kept out of the recursive rules, so that
// the frames on a deep chain of statements or expressions stay small.
#if defined(__GNUC__)
#define VD_PARSER_COLD __attribute__((noinline, cold))
#define VD_PARSER_NOINLINE __attribute__((noinline))
#else
#define VD_PARSER_COLD
#define VD_PARSER_NOINLINE
#endif

namespace nox::script {
namespace {

// Tokens held at a time when the parser takes them from the lexer, and how many it can look
// past the current one.
constexpr std::size_t tokenWindow = 256;
// advance refills the window when fewer than this many tokens are left past the current one, so a
// rule may test the next token without asking for more.
constexpr std::size_t lookAhead = 2;
constexpr std::size_t callArgumentsRoom = 4;

} // namespace

// The parser's messages, in the order of messageRows.
enum class ParseMessage : std::uint8_t {
    // Each value is an index into messageRows, so a message added or moved here needs the same
    // change there. The first three are not whole messages but descriptions that describeToken
    // supplies for {found}.
    FoundEnd,
    FoundString,
    FoundNumber,
    ExpectedPunct,
    ExpectedName,
    ExpectedDeclaration,
    FunctionObjectName,
    ExpectedBody,
    VoidVariable,
    ObjectVarInit,
    ArrayInit,
    ArrayLengthNumber,
    ArrayLengthMin,
    ExpectedParamType,
    ParamArray,
    TooDeep,
    ExpectedExpression,
    ObjectVarInFunction,
    ForDeclaration,
    SwitchBlock,
    ElseWithoutIf,
    DoWhile,
};

namespace {

// The words in braces are filled by formatText and must match the names passed where the message
// is reported, such as what and found in reportExpected.
constexpr std::array<TextRow, 22> messageRows = {{
    {"editor.script.compile.found_end", "the end of the file"},
    {"editor.script.compile.found_string", "a string"},
    {"editor.script.compile.found_number", "the number {text}"},
    {"editor.script.compile.expected_punct", "expected '{what}' but found {found}"},
    {"editor.script.compile.expected_name", "expected a name but found {found}"},
    {"editor.script.compile.expected_declaration",
     "expected a declaration (a type: int, float, string, object or void) but found {found}"},
    {"editor.script.compile.function_object_name", "a function can't be named object.{name}"},
    {"editor.script.compile.expected_body",
     "expected '{' or ';' after the function's parameters but found {found}"},
    {"editor.script.compile.void_variable", "a variable can't be void"},
    {"editor.script.compile.object_var_init",
     "an object variable can't have an initialiser: every object's start at 0"},
    {"editor.script.compile.array_init", "an array can't have an initialiser"},
    {"editor.script.compile.array_length_number", "an array's length must be a number"},
    {"editor.script.compile.array_length_min", "an array's length must be more than 1"},
    {"editor.script.compile.expected_param_type", "expected a parameter's type but found {found}"},
    {"editor.script.compile.param_array", "a parameter can't be an array"},
    {"editor.script.compile.too_deep",
     "nested too deeply (more than {n} levels of statements and expressions)"},
    {"editor.script.compile.expected_expression", "expected an expression but found {found}"},
    {"editor.script.compile.object_var_in_function",
     "object variables are declared at the top level, outside functions"},
    {"editor.script.compile.for_declaration",
     "no declarations in a for's first part (declare the variable before the loop)"},
    {"editor.script.compile.switch_block", "a switch needs a { block }"},
    {"editor.script.compile.else_without_if", "'else' without an 'if'"},
    {"editor.script.compile.do_while", "do ... while isn't part of the language (use while)"},
}};

// The catalogue entries of the parser's messages, registered together on first use.
const std::string& messageText(ParseMessage message) {
    // A function-local static is initialised once, so the rows are registered at the first message
    // and kept. current is read through the entry at every call, so the text is whatever the entry
    // holds at that moment.
    static const std::array<const TextEntry*, messageRows.size()> entries = [] {
        std::array<const TextEntry*, messageRows.size()> registered{};
        for (std::size_t i = 0; i < messageRows.size(); ++i) {
            registered[i] = registerText(messageRows[i].key, messageRows[i].english);
        }
        return registered;
    }();
    return entries[static_cast<std::size_t>(message)]->current;
}

// Words parseName refuses as names. The type words are among them, and so is do, which
// parseWordStatement only reports.
constexpr std::array<std::string_view, 19> keywords = {
    "if",     "else",     "while",  "for",  "switch", "case",      "default",
    "break",  "continue", "return", "goto", "int",    "float",     "string",
    "object", "void",     "__goto_if", "__goto_ifnot", "do"};

} // namespace

bool isKeyword(std::string_view word) {
    for (std::string_view keyword : keywords) {
        if (keyword == word) return true;
    }
    return false;
}

// object is a type word here even when it starts an object variable such as object.x, so rules
// that could meet either one also test atObjectVar.
std::optional<std::uint8_t> typeWord(const Token& token) {
    if (token.kind != TokenKind::Identifier) return std::nullopt;
    if (token.text == "void") return typeVoid;
    if (token.text == "int") return typeInt;
    if (token.text == "float") return typeFloat;
    if (token.text == "string") return typeString;
    if (token.text == "object") return typeObject;
    return std::nullopt;
}

std::string describeToken(const Token& token) {
    switch (token.kind) {
    case TokenKind::End: {
        return messageText(ParseMessage::FoundEnd);
    }
    case TokenKind::String: {
        return messageText(ParseMessage::FoundString);
    }
    case TokenKind::Int:
    case TokenKind::Float: {
        return formatText(messageText(ParseMessage::FoundNumber), {{"text", token.text}});
    }
    case TokenKind::Identifier:
    case TokenKind::Punct:
        break;
    }
    return "'" + token.text + "'";
}

// One level of the nesting guard for the length of a rule; given back however the rule ends.
class Parser::NestingLevel {
public:
    // enterNesting counts the level even when it answers no, so the destructor gives it back in
    // both cases. A rule must test ok() before it recurses and, when it is false, return
    // zeroAtCurrent(), or null for a statement.
    explicit NestingLevel(Parser& parser) : parser_(parser), ok_(parser.enterNesting()) {}
    ~NestingLevel() { parser_.leaveNesting(); }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    bool ok() const { return ok_; }

private:
    Parser& parser_;
    bool ok_;
};

Parser::Parser(std::vector<Token> tokens, std::vector<Diagnostic>& diagnostics)
    : tokens_(std::move(tokens)), diagnostics_(diagnostics) {
    // The rest of the parser relies on the list ending in an End token: tokenAt clamps to it and
    // advance stays on it. A list without one gets an End that takes its line and column from the
    // last token, so a message there has a position.
    if (tokens_.empty() || tokens_.back().kind != TokenKind::End) {
        Token end;
        if (!tokens_.empty()) {
            end.line = tokens_.back().line;
            end.column = tokens_.back().column;
            end.begin = end.end = tokens_.back().end;
        }
        tokens_.push_back(std::move(end));
    }
    // Errors already in the list, such as the lexer's, are counted so that errorDiagnostics_
    // starts in step with it. The recovery loops compare this counter before and after a rule.
    for (const Diagnostic& diagnostic : diagnostics_) {
        if (!diagnostic.warning) ++errorDiagnostics_;
    }
}

Parser::Parser(Lexer& lexer, std::vector<CompileFlag>& flags,
               std::vector<Diagnostic>& diagnostics,
               std::function<const Diagnostic*()> finishAhead)
    : lexer_(&lexer), flags_(&flags), finishAhead_(std::move(finishAhead)),
      diagnostics_(diagnostics) {
    tokens_.reserve(tokenWindow);
    fill();
    for (const Diagnostic& diagnostic : diagnostics_) {
        if (!diagnostic.warning) ++errorDiagnostics_;
    }
}

// ---- Token access ----

const Token& Parser::tokenAt(std::size_t k) const {
    // cursor_ never passes the last token, so last - cursor_ cannot wrap below zero. With 5 tokens
    // and cursor_ 3, k = 0 gives token 3 and k = 1 or more gives token 4.
    const std::size_t last = tokens_.size() - 1;
    return tokens_[k >= last - cursor_ ? last : cursor_ + k];
}

// Returns the token just passed. The reference holds only until the next advance, since fill may
// erase and append tokens; the rules copy what they need from it first.
const Token& Parser::advance() {
    if (cursor_ + 1 >= tokens_.size()) return tokens_[cursor_];  // the End token
    previousEnd_ = tokens_[cursor_].end;
    ++cursor_;
    if (lexer_ != nullptr && cursor_ + lookAhead >= tokens_.size()) fill();
    return tokens_[cursor_ - 1];
}

// Drops the tokens before the one just passed and lexes up to a window's worth; all the rest
// once the lexer has reported an error. At the lexer's end, learns the last message ahead.
void Parser::fill() {
    // The token before the cursor stays because advance is about to return it. passed_ grows by
    // what cursor_ loses, so their sum still tells how many tokens were passed. With cursor_ at
    // 254, 253 tokens go and cursor_ becomes 1.
    const std::size_t drop = cursor_ > 0 ? cursor_ - 1 : 0;
    tokens_.erase(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(drop));
    passed_ += drop;
    cursor_ -= drop;
    // After a lexer error the loop no longer stops at a full window but reads on to End, where
    // lexer_ is cleared so that no further call is made.
    while (lexer_ != nullptr && (tokens_.size() < tokenWindow || lexer_->errorCount() > 0)) {
        tokens_.push_back(lexer_->next(*flags_));
        if (tokens_.back().kind == TokenKind::End) lexer_ = nullptr;
    }
    // Runs once, when the last token has been lexed, and then drops the callback. What it returns
    // is kept only as a position, which error() compares with while diagnostics_ is empty.
    if (lexer_ == nullptr && finishAhead_) {
        if (const Diagnostic* last = finishAhead_()) {
            messageAhead_ = true;
            aheadLine_ = last->line;
            aheadColumn_ = last->column;
        }
        finishAhead_ = nullptr;
    }
}

bool Parser::isPunctAt(std::string_view punct, std::size_t k) const {
    const Token& token = tokenAt(k);
    return token.kind == TokenKind::Punct && token.text == punct;
}

bool Parser::isWordAt(std::string_view word, std::size_t k) const {
    const Token& token = tokenAt(k);
    return token.kind == TokenKind::Identifier && token.text == word;
}

bool Parser::accept(std::string_view punct) {
    if (!isPunctAt(punct)) return false;
    advance();
    return true;
}

// expect ')'  (reports and takes nothing when the token is another)
bool Parser::expect(std::string_view punct) {
    if (accept(punct)) return true;
    reportExpected(punct);
    return false;
}

VD_PARSER_COLD void Parser::reportExpected(std::string_view punct) {
    errorAtCurrent(formatText(messageText(ParseMessage::ExpectedPunct),
                              {{"what", std::string(punct)}, {"found", describeToken(current())}}));
}

VD_PARSER_COLD void Parser::report(ParseMessage message, std::uint32_t line,
                                   std::uint32_t column) {
    error(line, column, messageText(message));
}

VD_PARSER_COLD void Parser::reportAtCurrent(ParseMessage message) {
    errorAtCurrent(messageText(message));
}

VD_PARSER_COLD void Parser::reportFound(ParseMessage message) {
    errorAtCurrent(formatText(messageText(message), {{"found", describeToken(current())}}));
}

VD_PARSER_COLD void Parser::error(std::uint32_t line, std::uint32_t column, std::string message) {
    // errorCount_ counts every report, errorDiagnostics_ only the ones added to the list.
    // parseCallArguments needs the first, as a dropped report still means a broken argument.
    ++errorCount_;
    // A second report at the position of the last entry is dropped, so one wrong token gives one
    // message even when several rules fail on it in turn. With the list still empty, the position
    // learned in fill takes the place of the last entry's.
    if (diagnostics_.empty() ? messageAhead_ && aheadLine_ == line && aheadColumn_ == column
                             : diagnostics_.back().line == line &&
                                   diagnostics_.back().column == column) {
        return;
    }
    diagnostics_.push_back(Diagnostic{false, line, column, std::move(message)});
    ++errorDiagnostics_;
}

VD_PARSER_COLD void Parser::errorAtCurrent(std::string message) {
    error(current().line, current().column, std::move(message));
}

bool Parser::enterNesting() {
    // Counts the level whether or not it is granted, so each call must be matched by one
    // leaveNesting. Once aborted_ is set it refuses every later level, even after the depth has
    // dropped again, which makes the whole descent unwind.
    ++depth_;
    if (depth_ > maxNestingDepth && !aborted_) reportTooDeep();
    return !aborted_;
}

VD_PARSER_COLD void Parser::reportTooDeep() {
    aborted_ = true;
    errorAtCurrent(formatText(messageText(ParseMessage::TooDeep),
                              {{"n", std::to_string(maxNestingDepth)}}));
}

// ---- Declarations ----

// program: { declaration }
std::vector<Decl> Parser::parseProgram() {
    std::vector<Decl> decls;
    while (!atEnd() && !aborted_) {
        const std::size_t mark = position();
        const std::uint64_t errorsBefore = errorDiagnostics_;
        parseTopLevel(decls);
        if (aborted_) break;
        if (errorDiagnostics_ > errorsBefore) recoverTopLevel();
        // A rule that took no token and whose report was dropped as a repeat gets no recovery
        // above; passing one token by force keeps the loop from staying on it for ever.
        if (position() == mark) advance();
    }
    return decls;
}

// Skips the rest of a broken declaration: up to a ';' outside braces, or the '}' that closes
// the outermost brace.
void Parser::recoverTopLevel() {
    // In { a; { b; } } the count goes 1, 2, 1, 0 and only the last } ends the skip; the semicolons
    // inside are passed. A } met before any { takes the count to -1 and ends it too.
    std::int64_t braces = 0;
    while (!atEnd()) {
        if (isPunctAt("{")) {
            ++braces;
        } else if (isPunctAt("}")) {
            advance();
            if (--braces <= 0) return;
            continue;
        } else if (isPunctAt(";") && braces == 0) {
            advance();
            return;
        }
        advance();
    }
}

// declaration: type ( name | string ) '(' parameters ')' ( ';' | block )
//            | type declarator [ '[' int ']' ] [ '=' binary ] { ',' declarator ... } ';'
void Parser::parseTopLevel(std::vector<Decl>& decls) {
    const std::optional<std::uint8_t> type = typeWord(current());
    if (!type) {
        reportFound(ParseMessage::ExpectedDeclaration);
        return;
    }
    advance();

    std::string name;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool objectVar = false;
    bool quotedName = false;
    // A quoted name is taken only when ( follows, so it can name a function but not a variable.
    if (current().kind == TokenKind::String && isPunctAt("(", 1)) {
        const Token& token = advance();
        name = token.text;
        line = token.line;
        column = token.column;
        quotedName = true;
    } else if (!parseDeclarator(name, line, column, objectVar)) {
        return;
    }

    if (isPunctAt("(")) {
        if (objectVar) {
            error(line, column,
                  formatText(messageText(ParseMessage::FunctionObjectName), {{"name", name}}));
            return;
        }
        advance();
        Decl decl;
        decl.type = *type;
        decl.name = std::move(name);
        decl.line = line;
        decl.column = column;
        decl.quotedName = quotedName;
        parseParameters(decl.params);
        if (accept(";")) {
            decl.kind = DeclKind::Prototype;
        } else if (isPunctAt("{")) {
            decl.kind = DeclKind::Function;
            decl.body = parseBlock();
        } else {
            reportFound(ParseMessage::ExpectedBody);
            return;
        }
        decls.push_back(std::move(decl));
        return;
    }

    if (*type == typeVoid) {
        report(ParseMessage::VoidVariable, line, column);
    }
    for (;;) {
        Decl decl;
        decl.kind = DeclKind::Variable;
        decl.type = *type;
        decl.line = line;
        decl.column = column;
        decl.objectVar = objectVar;
        parseArraySuffix(decl.arrayLength);
        if (accept("=")) {
            // The initialiser is parsed even when it is not allowed, so the parser ends up past it
            // and the rest of the list can be read.
            if (objectVar) {
                report(ParseMessage::ObjectVarInit, line, column);
            } else if (decl.arrayLength != 0) {
                report(ParseMessage::ArrayInit, line, column);
            }
            decl.init = parseBinary(0);
        }
        decl.name = std::move(name);
        decls.push_back(std::move(decl));
        if (!isPunctAt(",")) {
            expect(";");
            return;
        }
        advance();
        // The object prefix belongs to one declarator, so it is looked for afresh after each
        // comma: in int object.a, b; only a is an object variable.
        objectVar = false;
        if (atObjectVar()) {
            advance();
            advance();
            objectVar = true;
        }
        name.clear();
        if (!parseName(name, line, column)) return;
    }
}

// parameters: ')' | 'void' ')' | type name { ',' type name } ')'
void Parser::parseParameters(std::vector<Param>& params) {
    if (isPunctAt(")")) {
        advance();
        return;
    }
    // void counts as an empty list only when ) follows it directly; anywhere else it fails the
    // type test in the loop below.
    if (isWordAt("void") && isPunctAt(")", 1)) {
        advance();
        advance();
        return;
    }
    for (;;) {
        const std::optional<std::uint8_t> type = typeWord(current());
        if (!type || *type == typeVoid) {
            reportFound(ParseMessage::ExpectedParamType);
            skipToStatementEnd();
            return;
        }
        advance();
        Param param;
        param.type = *type;
        if (!parseName(param.name, param.line, param.column)) return;
        // The suffix is read and its length thrown away, so the parameter stays in the list as a
        // plain one and those after it keep their places.
        if (isPunctAt("[")) {
            reportAtCurrent(ParseMessage::ParamArray);
            std::uint32_t ignored = 0;
            parseArraySuffix(ignored);
        }
        params.push_back(std::move(param));
        if (isPunctAt(")")) {
            advance();
            return;
        }
        if (!expect(",")) return;
    }
}

// declarator: [ 'object' '.' ] name
bool Parser::parseDeclarator(std::string& name, std::uint32_t& line, std::uint32_t& column,
                             bool& objectVar) {
    objectVar = atObjectVar();
    if (objectVar) {
        advance();
        advance();
    }
    return parseName(name, line, column);
}

// name: an identifier that is no reserved word
bool Parser::parseName(std::string& name, std::uint32_t& line, std::uint32_t& column) {
    // On failure nothing is taken and the outputs keep their values, so callers that ignore the
    // result, such as the goto rules, are left with an empty name.
    const Token& token = current();
    if (token.kind == TokenKind::Identifier && !isKeyword(token.text)) {
        name = token.text;
        line = token.line;
        column = token.column;
        advance();
        return true;
    }
    reportFound(ParseMessage::ExpectedName);
    return false;
}

// array suffix: '[' int ']'
void Parser::parseArraySuffix(std::uint32_t& length) {
    if (!isPunctAt("[")) return;
    const std::uint32_t openLine = current().line;
    const std::uint32_t openColumn = current().column;
    advance();
    if (current().kind != TokenKind::Int) {
        reportAtCurrent(ParseMessage::ArrayLengthNumber);
        skipToStatementEnd();
        return;
    }
    length = advance().intValue;
    // A length of 0 or 1 is raised to 2 after the report, so that the length stays non-zero: the
    // declaration rules take 0 to mean that the variable is no array.
    if (length <= 1) {
        report(ParseMessage::ArrayLengthMin, openLine, openColumn);
        length = 2;
    }
    expect("]");
}

// Braces are left for the caller, because they have to stay paired: parseBlock reads a { as a
// nested block and a } as its own end.
void Parser::skipToStatementEnd() {
    while (!atEnd() && !isPunctAt(";") && !isPunctAt("}") && !isPunctAt("{")) advance();
    accept(";");
}

// ---- Statements ----

std::unique_ptr<Stmt> Parser::makeStmt(StmtKind kind, const Token& at) const {
    auto stmt = std::make_unique<Stmt>();
    stmt->kind = kind;
    stmt->line = at.line;
    stmt->column = at.column;
    return stmt;
}

// block: '{' { statement } '}'
std::unique_ptr<Stmt> Parser::parseBlock() {
    auto block = makeStmt(StmtKind::Block, current());
    expect("{");
    while (!isPunctAt("}") && !atEnd() && !aborted_) {
        const std::size_t mark = position();
        const std::uint64_t errorsBefore = errorDiagnostics_;
        std::unique_ptr<Stmt> stmt = parseStatement();
        if (errorDiagnostics_ > errorsBefore) skipToStatementEnd();
        // A null statement means the rule gave up; it is left out, so children holds no null
        // pointers.
        if (stmt) block->children.push_back(std::move(stmt));
        if (position() == mark) advance();
    }
    expect("}");
    return block;
}

// statement: block | ';' | declaration | if | while | for | switch | case | default | break
//          | continue | return | goto | __goto_if | __goto_ifnot | label ':' | expression ';'
std::unique_ptr<Stmt> Parser::parseStatement() {
    NestingLevel level(*this);
    if (!level.ok()) return nullptr;

    if (isPunctAt("{")) return parseBlock();
    if (isPunctAt(";")) {
        auto empty = makeStmt(StmtKind::Empty, current());
        advance();
        return empty;
    }
    // object.x = 1; starts with a type word too but is an expression, hence the second test.
    if (typeWord(current()) && !atObjectVar()) return parseDeclarationStatement();

    if (current().kind == TokenKind::Identifier) {
        bool handled = false;
        std::unique_ptr<Stmt> stmt = parseWordStatement(handled);
        if (handled) return stmt;
    }

    auto stmt = parseExpressionStatement();
    expect(";");
    return stmt;
}

// The statements that begin with a word: keywords and labels. handled is false for a word
// that starts an expression statement.
VD_PARSER_NOINLINE std::unique_ptr<Stmt> Parser::parseWordStatement(bool& handled) {
    // word views the current token's text and is good only until the token is passed; each branch
    // that calls advance returns without reading it again.
    const std::string_view word = current().text;
    // handled stays true when null is returned for a stray else or do: the word was dealt with,
    // and parseStatement must not read on as an expression.
    handled = true;
    if (word == "if") return parseIf();
    if (word == "while") return parseWhile();
    if (word == "for") return parseFor();
    if (word == "switch") return parseSwitch();
    if (word == "case") {
        auto stmt = makeStmt(StmtKind::Case, advance());
        stmt->expr = parseBinary(0);
        expect(":");
        return stmt;
    }
    if (word == "default") {
        auto stmt = makeStmt(StmtKind::Default, advance());
        expect(":");
        return stmt;
    }
    if (word == "break") return parseSimpleKeyword(StmtKind::Break);
    if (word == "continue") return parseSimpleKeyword(StmtKind::Continue);
    if (word == "return") {
        auto stmt = makeStmt(StmtKind::Return, advance());
        if (!isPunctAt(";")) stmt->expr = parseBinary(0);
        expect(";");
        return stmt;
    }
    if (word == "goto") {
        auto stmt = makeStmt(StmtKind::Goto, advance());
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        parseName(stmt->name, line, column);
        expect(";");
        return stmt;
    }
    if (word == "__goto_if") return parseConditionalGoto(StmtKind::GotoIf);
    if (word == "__goto_ifnot") return parseConditionalGoto(StmtKind::GotoIfNot);
    if (word == "else") {
        reportAtCurrent(ParseMessage::ElseWithoutIf);
        advance();
        return nullptr;
    }
    if (word == "do") {
        reportAtCurrent(ParseMessage::DoWhile);
        advance();
        return nullptr;
    }
    if (!isKeyword(word) && isPunctAt(":", 1)) {
        auto label = makeStmt(StmtKind::Label, current());
        label->name = advance().text;
        advance();
        return label;
    }
    handled = false;
    return nullptr;
}

// break ';'  |  continue ';'
VD_PARSER_NOINLINE std::unique_ptr<Stmt> Parser::parseSimpleKeyword(StmtKind kind) {
    auto stmt = makeStmt(kind, advance());
    expect(";");
    return stmt;
}

// if '(' binary ')' statement [ else statement ]
VD_PARSER_NOINLINE std::unique_ptr<Stmt> Parser::parseIf() {
    auto stmt = makeStmt(StmtKind::If, advance());
    expect("(");
    stmt->expr = parseBinary(0);
    expect(")");
    // An inner if takes an else before control returns here, so in if (a) if (b) x; else y; the
    // else belongs to b.
    stmt->first = parseStatement();
    if (isWordAt("else")) {
        advance();
        stmt->second = parseStatement();
    }
    return stmt;
}

// while '(' binary ')' statement
VD_PARSER_NOINLINE std::unique_ptr<Stmt> Parser::parseWhile() {
    auto stmt = makeStmt(StmtKind::While, advance());
    expect("(");
    stmt->expr = parseBinary(0);
    expect(")");
    stmt->first = parseStatement();
    return stmt;
}

// for '(' [ expression ] ';' [ binary ] ';' [ expression ] ')' statement
VD_PARSER_NOINLINE std::unique_ptr<Stmt> Parser::parseFor() {
    // The four parts are spread over the node: first is the initial expression, expr the
    // condition, second the step and third the body. A part that is left out stays null.
    auto stmt = makeStmt(StmtKind::For, advance());
    expect("(");
    if (!isPunctAt(";")) {
        if (typeWord(current()) && !atObjectVar()) {
            // Parsing goes on into the expression, which fails on the same type word; error()
            // drops that second report because it has the same position.
            reportAtCurrent(ParseMessage::ForDeclaration);
        }
        stmt->first = parseExpressionStatement();
    }
    expect(";");
    if (!isPunctAt(";")) stmt->expr = parseBinary(0);
    expect(";");
    if (!isPunctAt(")")) stmt->second = parseExpressionStatement();
    expect(")");
    stmt->third = parseStatement();
    return stmt;
}

// switch '(' expression ')' block
VD_PARSER_NOINLINE std::unique_ptr<Stmt> Parser::parseSwitch() {
    auto stmt = makeStmt(StmtKind::Switch, advance());
    expect("(");
    stmt->expr = parseExpression();
    expect(")");
    if (!isPunctAt("{")) {
        reportAtCurrent(ParseMessage::SwitchBlock);
        return nullptr;
    }
    stmt->first = parseBlock();
    return stmt;
}

// __goto_if '(' binary ',' name ')' ';'  |  __goto_ifnot '(' binary ',' name ')' ';'
VD_PARSER_NOINLINE std::unique_ptr<Stmt> Parser::parseConditionalGoto(StmtKind kind) {
    auto stmt = makeStmt(kind, advance());
    expect("(");
    stmt->expr = parseBinary(0);
    expect(",");
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    parseName(stmt->name, line, column);
    expect(")");
    expect(";");
    return stmt;
}

// declaration: type name [ '[' int ']' ] [ '=' binary ] { ',' name ... } ';'
VD_PARSER_NOINLINE std::unique_ptr<Stmt> Parser::parseDeclarationStatement() {
    const std::uint32_t typeLine = current().line;
    const std::uint32_t typeColumn = current().column;
    // The caller has checked that a type word is current, so the optional holds a value.
    const std::uint8_t type = *typeWord(advance());
    if (type == typeVoid) report(ParseMessage::VoidVariable, typeLine, typeColumn);
    std::vector<std::unique_ptr<Stmt>> decls;
    for (;;) {
        if (atObjectVar()) {
            reportAtCurrent(ParseMessage::ObjectVarInFunction);
            return nullptr;
        }
        auto decl = makeStmt(StmtKind::Declaration, current());
        decl->type = type;
        if (!parseName(decl->name, decl->line, decl->column)) return nullptr;
        parseArraySuffix(decl->arrayLength);
        if (accept("=")) {
            if (decl->arrayLength != 0) {
                report(ParseMessage::ArrayInit, decl->line, decl->column);
            }
            decl->expr = parseBinary(0);
        }
        decls.push_back(std::move(decl));
        if (!accept(",")) {
            expect(";");
            break;
        }
    }
    // int a, b; yields a Block named declsGroupName with two declarations, int a; just the
    // declaration. The name sets the group apart from a block in braces, which parseBlock leaves
    // unnamed.
    if (decls.size() == 1) return std::move(decls.front());
    auto group = std::make_unique<Stmt>();
    group->kind = StmtKind::Block;
    group->line = typeLine;
    group->column = typeColumn;
    group->name = declsGroupName;
    group->children = std::move(decls);
    return group;
}

// expression statement: expression (the caller expects the ';')
std::unique_ptr<Stmt> Parser::parseExpressionStatement() {
    auto stmt = makeStmt(StmtKind::Expression, current());
    stmt->expr = parseExpression();
    return stmt;
}

// ---- Expressions ----

std::unique_ptr<Expr> Parser::makeExpr(ExprKind kind, const Token& at) const {
    auto expr = std::make_unique<Expr>();
    expr->kind = kind;
    expr->line = at.line;
    expr->column = at.column;
    // Two operands, in one allocation rather than a grown one.
    if (kind == ExprKind::Binary || kind == ExprKind::Assign || kind == ExprKind::Index) {
        expr->children.reserve(2);
    }
    return expr;
}

// Returned where no expression could be read, so a caller can link its operand without a null
// test.
std::unique_ptr<Expr> Parser::zeroAtCurrent() const { return makeExpr(ExprKind::Int, current()); }

// expression: binary [ assignment-operator expression ]
std::unique_ptr<Expr> Parser::parseExpression() {
    NestingLevel level(*this);
    if (!level.ok()) return zeroAtCurrent();
    std::unique_ptr<Expr> left = parseBinary(0);
    // The right side recurses into this rule, so a = b = c groups as a = (b = c). The left side is
    // taken as any binary expression; whether it can be assigned to is not tested here.
    if (current().kind == TokenKind::Punct && findAssignOperator(current().text)) {
        auto assign = makeExpr(ExprKind::Assign, current());
        assign->text = advance().text;
        assign->children.push_back(std::move(left));
        assign->children.push_back(parseExpression());
        return assign;
    }
    return left;
}

// binary: unary { operator binary }, by precedence climbing
std::unique_ptr<Expr> Parser::parseBinary(std::int32_t minPrecedence) {
    NestingLevel level(*this);
    if (!level.ok()) return zeroAtCurrent();
    std::unique_ptr<Expr> left = parseUnary();
    std::int32_t chainLevels = 0;
    while (current().kind == TokenKind::Punct) {
        const BinaryOperator* row = findBinaryOperator(current().text);
        if (!row || static_cast<std::int32_t>(row->precedence) < minPrecedence) break;
        // Each turn puts the tree so far one level deeper as a left child without recursion here,
        // so the level is counted by hand: a chain of 100 operators makes a tree 100 deep, which
        // code that walks it recursively, such as CallCollector, has to descend. The count comes
        // before enterNesting, as a refused level has to be given back too.
        ++chainLevels;
        if (!enterNesting()) break;
        auto binary = makeExpr(ExprKind::Binary, current());
        binary->text = advance().text;
        binary->children.push_back(std::move(left));
        // The right operand accepts only operators that bind tighter than this one, so in a - b -
        // c the inner call stops at the second - and the loop takes it, giving (a - b) - c.
        binary->children.push_back(parseBinary(static_cast<std::int32_t>(row->precedence) + 1));
        left = std::move(binary);
    }
    for (; chainLevels > 0; --chainLevels) leaveNesting();
    return left;
}

// unary: ( '-' | '!' | '~' | '+' ) unary | postfix
std::unique_ptr<Expr> Parser::parseUnary() {
    const Token& token = current();
    const bool prefix = token.kind == TokenKind::Punct &&
                        (token.text == "-" || token.text == "!" || token.text == "~" ||
                         token.text == "+");
    if (!prefix) return parsePostfix();
    // Taken only for a prefix operator, so a plain operand costs no level here, while !!!x takes
    // three.
    NestingLevel level(*this);
    if (!level.ok()) return zeroAtCurrent();
    auto unary = makeExpr(ExprKind::Unary, token);
    unary->text = advance().text;
    unary->children.push_back(parseUnary());
    return unary;
}

// postfix: primary { '[' binary ']' }
std::unique_ptr<Expr> Parser::parsePostfix() {
    std::unique_ptr<Expr> base = parsePrimary();
    std::int32_t levels = 0;
    while (isPunctAt("[")) {
        // Same accounting as in parseBinary: in a[1][2] the base a[1] sinks one level below the
        // second index.
        ++levels;
        if (!enterNesting()) break;
        auto index = makeExpr(ExprKind::Index, advance());
        index->children.push_back(std::move(base));
        index->children.push_back(parseBinary(0));
        expect("]");
        base = std::move(index);
    }
    for (; levels > 0; --levels) leaveNesting();
    return base;
}

// primary: 'object' '.' name | name [ call ] | int | float | string [ call ] | '(' expression ')'
std::unique_ptr<Expr> Parser::parsePrimary() {
    const Token& token = current();
    // Comes before the switch because object is a keyword, which the Identifier case refuses.
    if (atObjectVar()) {
        auto objectVar = makeExpr(ExprKind::ObjectVar, token);
        advance();
        advance();
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        parseName(objectVar->text, line, column);
        return objectVar;
    }
    switch (token.kind) {
    case TokenKind::Identifier:
        if (!isKeyword(token.text)) {
            auto name = makeExpr(ExprKind::Name, token);
            name->text = advance().text;
            if (isPunctAt("(")) parseCallArguments(*name);
            return name;
        }
        break;
    case TokenKind::Int: {
        auto literal = makeExpr(ExprKind::Int, token);
        literal->intValue = advance().intValue;
        return literal;
    }
    case TokenKind::Float: {
        auto literal = makeExpr(ExprKind::Float, token);
        literal->floatValue = advance().floatValue;
        return literal;
    }
    case TokenKind::String: {
        auto literal = makeExpr(ExprKind::String, token);
        literal->text = advance().text;
        // A string directly before ( is a call by quoted name; parseCallArguments then turns the
        // String node into a Call, and text serves as the function's name.
        if (isPunctAt("(")) {
            literal->quotedName = true;
            parseCallArguments(*literal);
        }
        return literal;
    }
    case TokenKind::Punct:
        if (token.text == "(") {
            advance();
            // Parentheses take the full expression rule, so (a = b) may stand where parseBinary
            // alone would stop at the assignment. No node is made for them; only the flag
            // remembers.
            std::unique_ptr<Expr> inner = parseExpression();
            inner->parenthesized = true;
            expect(")");
            return inner;
        }
        break;
    case TokenKind::End:
        break;
    }
    reportFound(ParseMessage::ExpectedExpression);
    return zeroAtCurrent();
}

// call: '(' [ binary { ',' binary } ] ')'
VD_PARSER_NOINLINE void Parser::parseCallArguments(Expr& call) {
    call.kind = ExprKind::Call;
    advance();  // '('
    if (accept(")")) return;
    // Most calls take a few arguments: room for them at once rather than growing.
    call.children.reserve(callArgumentsRoom);
    call.argSpans.reserve(callArgumentsRoom);
    const std::uint64_t errorsBefore = errorCount_;
    for (;;) {
        const std::size_t mark = position();
        const std::uint32_t begin = current().begin;
        call.children.push_back(parseBinary(0));
        // previousEnd_ is the end of the last token the argument took, so blanks before the comma
        // stay out and parentheses stay in: in f(a, (b + 1)) the ranges are {2, 3} and {5, 12}. An
        // argument that took no token gets an empty range at begin, since previousEnd_ then still
        // belongs to the ( or comma before it.
        const std::uint32_t end = position() > mark ? previousEnd_ : begin;
        call.argSpans.emplace_back(begin, end);
        if (accept(")")) break;
        if (!expect(",")) break;
    }
    // After any report the ranges cannot be relied on, so the call loses all of them, while
    // children keeps the arguments. CallCollector then finds the two sizes different and leaves
    // the call as written.
    if (errorCount_ != errorsBefore) call.argSpans.clear();
}

} // namespace nox::script
