// Helpers of the compiler tests: lex and parse a source, and print a syntax tree compactly so
// that tests compare it with a short golden text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script/ast.h"
#include "formats/script/compile_records.h"
#include "formats/script/lexer.h"
#include "formats/script/parser.h"

namespace vd::test {

// Holds what both steps leave behind. Lexer and parser messages share the one diagnostics list, in
// the order in which the steps ran.
struct Parsed {
    std::vector<nox::script::Decl> decls;
    std::vector<nox::script::Diagnostic> diagnostics;
    std::vector<nox::script::CompileFlag> flags;
    bool aborted = false;
};

// The whole source is lexed before the parser starts, so the lexer's messages stand ahead of the
// parser's. The tokens are moved into the parser and can't be used here afterwards.
inline Parsed parseSource(std::string_view source) {
    Parsed parsed;
    nox::script::Lexer lexer(source, parsed.diagnostics);
    std::vector<nox::script::Token> tokens = lexer.tokenize(parsed.flags);
    nox::script::Parser parser(std::move(tokens), parsed.diagnostics);
    parsed.decls = parser.parseProgram();
    // Asked only after parseProgram, because the parse is what decides it.
    parsed.aborted = parser.aborted();
    return parsed;
}

// "line:column: text" per diagnostic, joined by line feeds.
inline std::string diagnosticLines(const std::vector<nox::script::Diagnostic>& diagnostics) {
    std::string out;
    for (const auto& d : diagnostics) {
        // The separator goes in front of every entry but the first, so an empty list gives "" and
        // the text never ends in a line feed.
        if (!out.empty()) out += '\n';
        out += std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
               (d.warning ? "warning: " : "") + d.text;
    }
    return out;
}

// The order of the names has to match the numeric type values. A value of 5 or more prints "?"
// instead of reading past the table.
inline const char* typeText(std::uint8_t type) {
    static const char* const names[] = {"void", "int", "float", "string", "object"};
    return type < 5 ? names[type] : "?";
}

// Leaves return at once; the other kinds open a parenthesis and share the loop that adds the
// children and closes it. A Binary node with text "+" and the children 1 and x prints "(+ 1 x)".
inline std::string printExpr(const nox::script::Expr* e) {
    using nox::script::ExprKind;
    if (!e) return "_";
    std::string out;
    switch (e->kind) {
    case ExprKind::Int: return std::to_string(e->intValue);
    case ExprKind::Float: {
        char buffer[64];
        // %g keeps six significant digits, so floats that differ only beyond them print alike. The
        // f sets 2.0, printed "2f", apart from the integer 2.
        std::snprintf(buffer, sizeof buffer, "%gf", static_cast<double>(e->floatValue));
        return buffer;
    }
    case ExprKind::String: return "\"" + e->text + "\"";
    case ExprKind::Name: return e->text;
    case ExprKind::ObjectVar: return "object." + e->text;
    case ExprKind::Index: out = "(index"; break;
    // The quotes stay in the output so that a call by quoted name can be told from a plain one.
    case ExprKind::Call: out = e->quotedName ? "(call \"" + e->text + "\"" : "(call " + e->text; break;
    case ExprKind::Unary:
    case ExprKind::Binary:
    case ExprKind::Assign: out = "(" + e->text; break;
    }
    for (const auto& child : e->children) out += " " + printExpr(child.get());
    return out + ")";
}

inline std::string printStmt(const nox::script::Stmt* s) {
    using nox::script::StmtKind;
    if (!s) return "_";
    // Leaves its parenthesis open: each caller adds what follows and the closing one.
    auto withExpr = [&](const char* head) { return std::string("(") + head + " " + printExpr(s->expr.get()); };
    switch (s->kind) {
    case StmtKind::Block: {
        // A block that only groups declarations gets its own head, so a golden text tells it from
        // a block in braces.
        std::string out = s->name == nox::script::declsGroupName ? "decls{" : "{";
        for (const auto& child : s->children) out += " " + printStmt(child.get());
        return out + " }";
    }
    case StmtKind::Declaration: {
        std::string out = std::string("(decl ") + typeText(s->type) + " " + s->name;
        // Length 0 stands for no array and prints no brackets.
        if (s->arrayLength) out += "[" + std::to_string(s->arrayLength) + "]";
        if (s->expr) out += " = " + printExpr(s->expr.get());
        return out + ")";
    }
    case StmtKind::Expression: return withExpr("expr") + ")";
    case StmtKind::If:
        return withExpr("if") + " " + printStmt(s->first.get()) +
               (s->second ? " else " + printStmt(s->second.get()) : std::string()) + ")";
    case StmtKind::While: return withExpr("while") + " " + printStmt(s->first.get()) + ")";
    case StmtKind::For:
        // The four places are always printed, with "_" for a missing one, so a part can't be
        // mistaken for its neighbour.
        return "(for " + printStmt(s->first.get()) + " " + printExpr(s->expr.get()) + " " +
               printStmt(s->second.get()) + " " + printStmt(s->third.get()) + ")";
    case StmtKind::Switch: return withExpr("switch") + " " + printStmt(s->first.get()) + ")";
    case StmtKind::Case: return withExpr("case") + ")";
    case StmtKind::Default: return "default";
    case StmtKind::Break: return "break";
    case StmtKind::Continue: return "continue";
    // A return without a value prints as the bare word, not as "(return _)".
    case StmtKind::Return: return s->expr ? withExpr("return") + ")" : "return";
    case StmtKind::Goto: return "(goto " + s->name + ")";
    case StmtKind::Label: return "(label " + s->name + ")";
    // The condition comes first, then the label to jump to, as in "(goto_if x done)".
    case StmtKind::GotoIf: return withExpr("goto_if") + " " + s->name + ")";
    case StmtKind::GotoIfNot: return withExpr("goto_ifnot") + " " + s->name + ")";
    case StmtKind::Empty: return ";";
    }
    // The switch has no default, so a compiler can warn when a new kind isn't handled; only a
    // value outside the listed kinds gets here.
    return "?";
}

inline std::string printDecl(const nox::script::Decl& d) {
    using nox::script::DeclKind;
    const std::string name = d.quotedName ? "\"" + d.name + "\"" : d.name;
    std::string out;
    if (d.kind == DeclKind::Variable) {
        out = std::string(d.objectVar ? "(objvar " : "(var ") + typeText(d.type) + " " + name;
        if (d.arrayLength) out += "[" + std::to_string(d.arrayLength) + "]";
        if (d.init) out += " = " + printExpr(d.init.get());
        return out + ")";
    }
    // Every kind that is neither a variable nor a function prints as a prototype. The body is
    // added below whenever there is one, whatever the head says.
    out = std::string(d.kind == DeclKind::Function ? "(func " : "(proto ") + typeText(d.type) +
          " " + name + " (";
    for (std::size_t i = 0; i < d.params.size(); ++i) {
        if (i) out += ", ";
        out += std::string(typeText(d.params[i].type)) + " " + d.params[i].name;
    }
    out += ")";
    if (d.body) out += " " + printStmt(d.body.get());
    return out + ")";
}

// One declaration per line without a line feed at the end; an empty program gives "".
inline std::string printProgram(const std::vector<nox::script::Decl>& decls) {
    std::string out;
    for (const auto& d : decls) {
        if (!out.empty()) out += '\n';
        out += printDecl(d);
    }
    return out;
}

} // namespace vd::test
