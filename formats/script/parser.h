// The script compiler's parser: tokens to the syntax tree of a whole source (ast.h).
//
// Recursive descent with at most two tokens of look-ahead. Every problem is an error Diagnostic
// and the parse goes on: inside a declaration or statement by local rules, inside a block and at
// the top level by skipping to the end of the broken piece. A position gets at most one message
// in a row, so a chain of follow-up failures at one token reports once.
//
// Nesting limit: statements, expressions, prefix operators, indexes and each operator of a
// binary chain take one level each; more than maxNestingDepth levels report once and end the
// parse. This bounds the parser's own recursion, the depth of the tree and with it every pass
// that walks the tree recursively, all within a 1 MB thread stack.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script/ast.h"
#include "formats/script/compile_records.h"
#include "formats/script/lexer.h"

namespace nox::script {

enum class ParseMessage : std::uint8_t;

inline constexpr std::int32_t maxNestingDepth = 256;

// The 19 reserved words: the statement keywords, the type words, "__goto_if", "__goto_ifnot"
// and "do".
bool isKeyword(std::string_view text);

// The type code of a type word ("void" 0, "int" 1, "float" 2, "string" 3, "object" 4).
std::optional<std::uint8_t> typeWord(const Token& token);

// A token as the {found} of a message: 'x', ';', "a string", "the number 12", "the end of the
// file".
std::string describeToken(const Token& token);

class Parser {
public:
    // tokens should end in the lexer's End token; one is added when it is missing.
    Parser(std::vector<Token> tokens, std::vector<Diagnostic>& diagnostics);
    // Takes the tokens from the lexer as the parse goes, so that only a few are held at a time;
    // the lexer's flags are appended to flags. The lexer must outlive the parser.
    //
    // diagnostics gets the parser's messages only. Ahead of them in the caller's list stand the
    // lexer's errors and perhaps more messages at places where no token starts (the compile
    // flags' warnings); they are complete only when the lexer is at its end. The parser then
    // calls finishAhead, once, and compares its first message with what it gives: the last
    // message ahead, or null for none. Until the lexer reports an error, nothing ahead can stand
    // at a token the parser has; once it has, the parser lexes the rest of the source at once
    // (and holds those tokens), so that it knows the last message ahead before it reads on.
    Parser(Lexer& lexer, std::vector<CompileFlag>& flags, std::vector<Diagnostic>& diagnostics,
           std::function<const Diagnostic*()> finishAhead);

    // The whole source, in source order. A declaration that failed half-way is left out.
    std::vector<Decl> parseProgram();

    bool aborted() const { return aborted_; }
    std::uint64_t errorCount() const { return errorCount_; }  // dropped messages included

private:
    class NestingLevel;

    // Token access. The cursor never moves past the End token. A token reference stays valid
    // until the next advance().
    const Token& current() const { return tokens_[cursor_]; }
    const Token& tokenAt(std::size_t k) const;
    const Token& advance();
    bool accept(std::string_view punct);
    bool expect(std::string_view punct);
    bool isPunctAt(std::string_view text, std::size_t k = 0) const;
    bool isWordAt(std::string_view text, std::size_t k = 0) const;
    bool atEnd() const { return current().kind == TokenKind::End; }
    bool atObjectVar() const { return isWordAt("object") && isPunctAt(".", 1); }
    std::size_t position() const { return passed_ + cursor_; }  // tokens passed so far
    void fill();
    void error(std::uint32_t line, std::uint32_t column, std::string text);
    void errorAtCurrent(std::string text);
    void report(ParseMessage message, std::uint32_t line, std::uint32_t column);
    void reportAtCurrent(ParseMessage message);
    void reportFound(ParseMessage message);  // "... but found {found}" at the current token
    void reportExpected(std::string_view punct);
    void reportTooDeep();

    bool enterNesting();
    void leaveNesting() { --depth_; }

    // Declarations.
    void parseTopLevel(std::vector<Decl>& decls);
    void recoverTopLevel();
    void parseParameters(std::vector<Param>& params);
    bool parseDeclarator(std::string& name, std::uint32_t& line, std::uint32_t& column,
                         bool& objectVar);
    bool parseName(std::string& name, std::uint32_t& line, std::uint32_t& column);
    void parseArraySuffix(std::uint32_t& length);
    void skipToStatementEnd();

    // Statements.
    std::unique_ptr<Stmt> parseBlock();
    std::unique_ptr<Stmt> parseStatement();
    std::unique_ptr<Stmt> parseWordStatement(bool& handled);
    std::unique_ptr<Stmt> parseIf();
    std::unique_ptr<Stmt> parseWhile();
    std::unique_ptr<Stmt> parseFor();
    std::unique_ptr<Stmt> parseSwitch();
    std::unique_ptr<Stmt> parseConditionalGoto(StmtKind kind);
    std::unique_ptr<Stmt> parseSimpleKeyword(StmtKind kind);
    std::unique_ptr<Stmt> parseDeclarationStatement();
    std::unique_ptr<Stmt> parseExpressionStatement();
    std::unique_ptr<Stmt> makeStmt(StmtKind kind, const Token& at) const;

    // Expressions.
    std::unique_ptr<Expr> parseExpression();
    std::unique_ptr<Expr> parseBinary(std::int32_t minPrecedence);
    std::unique_ptr<Expr> parseUnary();
    std::unique_ptr<Expr> parsePostfix();
    std::unique_ptr<Expr> parsePrimary();
    void parseCallArguments(Expr& call);
    std::unique_ptr<Expr> makeExpr(ExprKind kind, const Token& at) const;
    std::unique_ptr<Expr> zeroAtCurrent() const;

    // The tokens from the one before the cursor on; all of them when no lexer feeds them.
    std::vector<Token> tokens_;
    std::size_t cursor_ = 0;
    std::size_t passed_ = 0;  // tokens dropped from the front of tokens_
    std::uint32_t previousEnd_ = 0;  // the end of the token before the cursor
    Lexer* lexer_ = nullptr;  // null once the End token is in tokens_
    std::vector<CompileFlag>* flags_ = nullptr;
    std::function<const Diagnostic*()> finishAhead_;  // empty once called
    std::vector<Diagnostic>& diagnostics_;
    // The place of the last message ahead of the parser's own in the caller's list, once known:
    // what the parser's first message is compared with.
    bool messageAhead_ = false;
    std::uint32_t aheadLine_ = 0;
    std::uint32_t aheadColumn_ = 0;
    std::int32_t depth_ = 0;
    bool aborted_ = false;
    std::uint64_t errorCount_ = 0;
    // Error Diagnostics in the list (the lexer's included): what the recoveries watch.
    std::uint64_t errorDiagnostics_ = 0;
};

} // namespace nox::script
