/*
 * Checks the script parser by printing its tree and its diagnostics as text and comparing both
 * with tables of expected results. The tables also record what survives an error, so a change in
 * recovery shows up here. Node positions and argument spans, which the printed tree leaves out,
 * are read from the nodes. A second route feeds the parser from the lexer while it runs and must
 * agree with the parse of the whole token list, for generated programs, broken copies and very
 * deep nesting. The final test pins the tables that pair operators with precedences and opcodes.
 */
#include <gtest/gtest.h>

#include <string>

#include "compiler_test_util.h"
#include "formats/script/parser.h"
#include "tests/support/compile_steps.h"
#include "tests/support/nesting.h"
#include "tests/support/program_generator.h"

namespace {

using vd::test::diagnosticLines;
using vd::test::parseSource;
using vd::test::printProgram;

// The tree is in printProgram's bracketed form, one top-level declaration after another, and
// diagnostics holds one line:column message per line. An empty string means that nothing is
// expected there.
struct Case {
    std::string source;
    std::string tree;
    std::string diagnostics;
};

void checkCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Both outputs are compared even for sources with errors, and with EXPECT, so a failing
        // row doesn't hide the rows after it.
        const vd::test::Parsed parsed = parseSource(c.source);
        EXPECT_EQ(printProgram(parsed.decls), c.tree) << c.source;
        EXPECT_EQ(diagnosticLines(parsed.diagnostics), c.diagnostics) << c.source;
    }
}

// A statement list inside "void f() { ... }", printed as the function's body.
std::string body(const std::string& tree) { return "(func void f () { " + tree + " })"; }

TEST(Parser, Declarations) {
    // A body makes a func and a semicolon a proto, and both () and (void) mean no parameters. One
    // list may mix plain and object variables: in "int a, object.b, c[4];" just the middle name
    // becomes an objvar. The minus isn't part of a number, so -1.5 is a unary node over 1.5.
    checkCases({
        {"", "", ""},
        {"int a, b = 2, c[3];", "(var int a)\n(var int b = 2)\n(var int c[3])", ""},
        {"int a, object.b, c[4];", "(var int a)\n(objvar int b)\n(var int c[4])", ""},
        {"string s = \"x\" + \"y\"; float f = -1.5;",
         "(var string s = (+ \"x\" \"y\"))\n(var float f = (- 1.5f))", ""},
        {"object o;", "(var object o)", ""},
        {"int self;", "(var int self)", ""},
        {"void f(void);", "(proto void f ())", ""},
        {"int g();", "(proto int g ())", ""},
        {"int h(int a, float b, string c, object d) { }",
         "(func int h (int a, float b, string c, object d) { })", ""},
        {"void \"My Func\"() { }", "(func void \"My Func\" () { })", ""},
        {"int object.hp;", "(objvar int hp)", ""},
    });
}

// Rows with a second declaration show where parsing resumes. After "x = 1;" it goes on behind the
// semicolon, and in "int f(int) { } int k;" the broken function is skipped with its body, so y and
// k survive. A quoted name is an error for a variable, although a function may have one.
TEST(Parser, DeclarationErrors) {
    // The parser builds what it can after an error. A missing expression becomes 0, and an array
    // length below 2 becomes 2, so a[1] and a[0] both print as a[2]. In "int a[x]; int b;" the
    // recovery from x runs past the semicolon, hence the second message at column 11, where 'int'
    // stands, and b is lost.
    checkCases({
        {"x = 1; int y;", "(var int y)",
         "1:1: expected a declaration (a type: int, float, string, object or void) but found 'x'"},
        {"void f(void x) { }", "(func void f () { })",
         "1:8: expected a parameter's type but found 'void'"},
        {"void \"My Func\";", "", "1:6: expected a name but found a string"},
        {"int object.hp = 1;", "(objvar int hp = 1)",
         "1:12: an object variable can't have an initialiser: every object's start at 0"},
        {"void object.f() {} int z;", "(var int z)", "1:13: a function can't be named object.f"},
        {"int a[1];", "(var int a[2])", "1:6: an array's length must be more than 1"},
        {"int a[0] = 5;", "(var int a[2] = 5)",
         "1:6: an array's length must be more than 1\n1:5: an array can't have an initialiser"},
        {"int a[x]; int b;", "(var int a)",
         "1:7: an array's length must be a number\n1:11: expected ';' but found 'int'"},
        {"int if;", "", "1:5: expected a name but found 'if'"},
        {"int f(int) { } int k;", "(var int k)", "1:10: expected a name but found ')'"},
        {"} int k;", "(var int k)",
         "1:1: expected a declaration (a type: int, float, string, object or void) but found "
         "'}'"},
        {"int a", "(var int a)", "1:6: expected ';' but found the end of the file"},
        {"void v;", "(var void v)", "1:6: a variable can't be void"},
        {"int f(int a[3]);", "(proto int f (int a))", "1:12: a parameter can't be an array"},
        {"int f() int", "", "1:9: expected '{' or ';' after the function's parameters but found 'int'"},
        {"int f(int a b);", "", "1:13: expected ',' but found 'b'"},
        {"float 3;", "", "1:7: expected a name but found the number 3"},
        {"int a = ;", "(var int a = 0)", "1:9: expected an expression but found ';'"},
        {"int a = 1 = 2;", "(var int a = 1)", "1:11: expected ';' but found '='"},
        // A broken function is skipped up to the brace that closes it.
        // An error inside a body still sets off the top-level recovery after the function,
        // which takes the next declaration with it.
        {"void f() { { x = ; } } int lost; int after;",
         "(func void f () { { (expr (= x 0)) } })\n(var int after)",
         "1:18: expected an expression but found ';'"},
        {"int 5 { { } } int after;", "(var int after)", "1:5: expected a name but found the number 5"},
    });
}

// Assignments group to the right, so c <<= 2 is the innermost node of a = b += c <<= 2. Whether a
// return suits its function isn't the parser's concern: a bare return in an int function gives no
// message.
TEST(Parser, Statements) {
    // An underscore marks an omitted part of a for, whose parts print as start, condition, step
    // and body. Several names after one type print as a decls group, a single one as a plain decl.
    // An else belongs to the nearest if, here the one that tests b. Case labels aren't parents of
    // what follows them: "case 1: y(); break;" gives three siblings in the switch's block.
    checkCases({
        {"void f() { }", "(func void f () { })", ""},
        {"void f() { ; }", body(";"), ""},
        {"void f() { int a, b; int c = 1; float d[3]; }",
         body("decls{ (decl int a) (decl int b) } (decl int c = 1) (decl float d[3])"), ""},
        {"void f() { object o; object.x = 1; }", body("(decl object o) (expr (= object.x 1))"), ""},
        {"void f() { if (a) if (b) x(); else y(); }",
         body("(if a (if b (expr (call x)) else (expr (call y))))"), ""},
        {"void f() { while (i < 3) { i += 1; } }", body("(while (< i 3) { (expr (+= i 1)) })"), ""},
        {"void f() { for (;;) {} }", body("(for _ _ _ { })"), ""},
        {"void f() { for (i = 0; i < 3; i = i + 1) x(i); }",
         body("(for (expr (= i 0)) (< i 3) (expr (= i (+ i 1))) (expr (call x i)))"), ""},
        {"void f() { switch (x) { case 1: y(); break; default: return; } }",
         body("(switch x { (case 1) (expr (call y)) break default return })"), ""},
        {"void f() { while (1) { continue; } }", body("(while 1 { continue })"), ""},
        {"void f() { L: goto L; }", body("(label L) (goto L)"), ""},
        {"void f() { __goto_ifnot(x < 3, L); __goto_if(y, M); }",
         body("(goto_ifnot (< x 3) L) (goto_if y M)"), ""},
        {"int f() { return; return a + 1; }", "(func int f () { return (return (+ a 1)) })", ""},
        {"void f() { x = y = 1; if ((a = b) != 0) {} }",
         body("(expr (= x (= y 1))) (if (!= (= a b) 0) { })"), ""},
        {"void f() { a = b += c <<= 2; }", body("(expr (= a (+= b (<<= c 2))))"), ""},
    });
}

// A call placed behind the error, such as y() or z(), shows whether parsing has resumed. A switch
// without a block loses "case 1: y();" as its first statement but keeps z(). The do row keeps its
// block and its while as two separate statements.
TEST(Parser, StatementErrors) {
    // In the for row "i < 3;" is skipped, "i = i + 1" is read as a statement of its own, and its
    // semicolon is missed at the ')' in column 44. The for itself ends up with 0 in its three
    // parts and the declaration as its body. A condition stops before a bare '=', so in "if (a =
    // b)" the body starts at the '=' with 0 on its left.
    checkCases({
        {"void f() { int object.x; y(); }", body("(expr (call y))"),
         "1:16: object variables are declared at the top level, outside functions"},
        {"void f() { int a[2] = 1; }", body("(decl int a[2] = 1)"),
         "1:16: an array can't have an initialiser"},
        {"void f() { void v; }", body("(decl void v)"), "1:12: a variable can't be void"},
        {"void f() { for (int i = 0; i < 3; i = i + 1) {} }",
         body("(for (expr 0) 0 (expr 0) (decl int i = 0)) (expr (= i (+ i 1))) { }"),
         "1:17: no declarations in a for's first part (declare the variable before the loop)\n"
         "1:44: expected ';' but found ')'"},
        {"void f() { switch (x) case 1: y(); z(); }", body("(expr (call z))"),
         "1:23: a switch needs a { block }"},
        {"void f() { else x(); y(); }", body("(expr (call y))"), "1:12: 'else' without an 'if'"},
        {"void f() { do { } while (x); }", body("{ } (while x ;)"),
         "1:12: do ... while isn't part of the language (use while)"},
        {"void f() { return a = 1; }", body("(return a)"), "1:21: expected ';' but found '='"},
        {"void f() { if (a = b) x(); }", body("(if a (expr (= 0 b)))"),
         "1:18: expected ')' but found '='\n1:21: expected ';' but found ')'"},
        {"void f() { x = 1 +; }", body("(expr (= x (+ 1 0)))"),
         "1:19: expected an expression but found ';'"},
        {"void f() { f(a,); }", body("(expr (call f a 0))"),
         "1:16: expected an expression but found ')'"},
        // The parser's messages at the '?' are dropped, so no recovery skips the rest.
        {"void f() { a ? b : c; }", body("(expr a) (expr 0) (label b) (expr c)"),
         "1:14: unexpected character '?'"},
        {"void f() { x = 1 }", body("(expr (= x 1))"), "1:18: expected ';' but found '}'"},
        {"void f() { goto 5; }", body("(goto )"), "1:17: expected a name but found the number 5"},
        {"void f() { __goto_if(x L); }", body("(goto_if x L)"), "1:24: expected ',' but found 'L'"},
        {"void f() { x(); ", body("(expr (call x))"), "1:17: expected '}' but found the end of the file"},
        {"void f() { int; }", "(func void f () { })", "1:15: expected a name but found ';'"},
        {"void f() { (1; }", body("(expr 1)"), "1:14: expected ')' but found ';'"},
        {"void f() { a[1; }", body("(expr (index a 1))"), "1:15: expected ']' but found ';'"},
        {"void f() { int = 2; x(); }", body("(expr (call x))"), "1:16: expected a name but found '='"},
    });
}

// Binary operators of equal precedence group to the left, so b - c - d is (b - c) - d. As in C, &
// binds more loosely than ==, which makes b & c == d compare first.
TEST(Parser, Expressions) {
    // -2147483648 is a minus over the literal 2147483648, so that literal has to pass although it
    // is one more than the largest signed 32-bit number. '~' is a prefix operator, so behind -y it
    // ends the expression and the missing ';' is reported there. A string followed by '(' is a
    // call by quoted name, otherwise a plain string. An assignment inside an initialiser needs
    // parentheses: (b = 1) passes, while "int a = 1 = 2;" is an error in the declaration tests.
    checkCases({
        {"int a = b - c - d;", "(var int a = (- (- b c) d))", ""},
        {"int a = b + c * d;", "(var int a = (+ b (* c d)))", ""},
        {"int a = b < c == d;", "(var int a = (== (< b c) d))", ""},
        {"int a = b & c == d;", "(var int a = (& b (== c d)))", ""},
        {"int a = b || c && d | e ^ f & g;", "(var int a = (|| b (&& c (| d (^ e (& f g))))))", ""},
        {"int a = 1 << 2 + 3 >> 4 % 5;", "(var int a = (>> (<< 1 (+ 2 3)) (% 4 5)))", ""},
        {"int a = b != c >= d <= e > f;", "(var int a = (!= b (> (<= (>= c d) e) f)))", ""},
        {"int a = - - x + !-y ~ z;", "(var int a = (+ (- (- x)) (! (- y))))",
         "1:21: expected ';' but found '~'"},
        {"int a = ~+x / (y);", "(var int a = (/ (~ (+ x)) y))", ""},
        {"int a = -2147483648;", "(var int a = (- 2147483648))", ""},
        {"int a = b[1][2];", "(var int a = (index (index b 1) 2))", ""},
        {"int a = object.hp[2] + f(g(1), \"s\");",
         "(var int a = (+ (index object.hp 2) (call f (call g 1) \"s\")))", ""},
        {"int a = \"My Func\"(1);", "(var int a = (call \"My Func\" 1))", ""},
        {"string a = \"My Func\";", "(var string a = \"My Func\")", ""},
        {"int a = object.;", "(var int a = object.)", "1:16: expected a name but found ';'"},
        {"int a = (b = 1);", "(var int a = (= b 1))", ""},
    });
}

// at() throws when there is no declaration i, but init is dereferenced unchecked, so that
// declaration must have an initialiser. The result refers into parsed and is valid no longer than
// parsed is.
const nox::script::Expr& initOf(const vd::test::Parsed& parsed, std::size_t i = 0) {
    return *parsed.decls.at(i).init;
}

TEST(Parser, NodeFieldsAndPositions) {
    const auto parsed = parseSource("void f(int p)\n{\n  int a, b;\n  x[1] = -(y) + \"s\"(2, b + 1);\n}");
    // The ASSERTs come before the indexing that relies on them, so a wrong shape ends the test
    // instead of reading out of range.
    ASSERT_TRUE(parsed.diagnostics.empty()) << diagnosticLines(parsed.diagnostics);
    ASSERT_EQ(parsed.decls.size(), 1u);
    const nox::script::Decl& f = parsed.decls[0];
    EXPECT_EQ(f.kind, nox::script::DeclKind::Function);
    // A declaration is placed at its name, f in column 6, not at its return type. The parameter
    // below is likewise placed at p, not at its int.
    EXPECT_EQ(f.line, 1u);
    EXPECT_EQ(f.column, 6u);
    ASSERT_EQ(f.params.size(), 1u);
    EXPECT_EQ(f.params[0].line, 1u);
    EXPECT_EQ(f.params[0].column, 12u);
    const nox::script::Stmt& block = *f.body;
    EXPECT_EQ(block.line, 2u);
    EXPECT_EQ(block.column, 1u);
    ASSERT_EQ(block.children.size(), 2u);
    // This Block has no braces in the source. It wraps the two names declared after one type, and
    // the name "decls" marks it as such a group.
    const nox::script::Stmt& group = *block.children[0];
    EXPECT_EQ(group.kind, nox::script::StmtKind::Block);
    EXPECT_EQ(group.name, "decls");
    EXPECT_EQ(group.column, 3u);  // the type word
    EXPECT_EQ(group.children[1]->column, 10u);  // b's name
    EXPECT_EQ(group.children[1]->type, nox::script::typeInt);

    const nox::script::Stmt& statement = *block.children[1];
    EXPECT_EQ(statement.kind, nox::script::StmtKind::Expression);
    EXPECT_EQ(statement.type, 1u);
    EXPECT_EQ(statement.line, 4u);
    EXPECT_EQ(statement.column, 3u);
    const nox::script::Expr& assign = *statement.expr;
    EXPECT_EQ(assign.kind, nox::script::ExprKind::Assign);
    EXPECT_EQ(assign.column, 8u);  // the operator
    const nox::script::Expr& index = *assign.children[0];
    EXPECT_EQ(index.kind, nox::script::ExprKind::Index);
    EXPECT_EQ(index.column, 4u);  // the "["
    // A binary node is placed at its operator, the '+' in column 15, not at the start of its left
    // operand in column 10.
    const nox::script::Expr& sum = *assign.children[1];
    EXPECT_EQ(sum.column, 15u);
    const nox::script::Expr& negated = *sum.children[0];
    EXPECT_EQ(negated.kind, nox::script::ExprKind::Unary);
    EXPECT_EQ(negated.column, 10u);
    // The flag sits on what the parentheses enclose, here y, and not on the minus in front of
    // them.
    EXPECT_TRUE(negated.children[0]->parenthesized);
    EXPECT_FALSE(negated.parenthesized);
    const nox::script::Expr& call = *sum.children[1];
    EXPECT_EQ(call.kind, nox::script::ExprKind::Call);
    EXPECT_TRUE(call.quotedName);
    EXPECT_EQ(call.text, "s");
    // A call is placed where its name starts, which for a quoted name is the opening quote.
    EXPECT_EQ(call.column, 17u);
    // Argument spans are byte offsets of each argument's source text.
    const std::string source = "void f(int p)\n{\n  int a, b;\n  x[1] = -(y) + \"s\"(2, b + 1);\n}";
    // Spans are half-open, so end minus begin is the length, and they leave out the comma and the
    // blank behind it. They count from the start of the whole source, not of the line, so the text
    // cut here has to equal the text that was parsed.
    ASSERT_EQ(call.argSpans.size(), 2u);
    EXPECT_EQ(source.substr(call.argSpans[0].first, call.argSpans[0].second - call.argSpans[0].first), "2");
    EXPECT_EQ(source.substr(call.argSpans[1].first, call.argSpans[1].second - call.argSpans[1].first), "b + 1");
}

TEST(Parser, LiteralValuesAndCallSpans) {
    const auto parsed = parseSource("int a = 0x10; float b = 2.5; int c = f(); int d = f(a,);");
    // The node holds the converted number, so 0x10 reads as 16.
    EXPECT_EQ(initOf(parsed, 0).intValue, 16u);
    EXPECT_EQ(initOf(parsed, 1).floatValue, 2.5f);
    EXPECT_TRUE(initOf(parsed, 2).children.empty());
    EXPECT_TRUE(initOf(parsed, 2).argSpans.empty());
    // An argument list with an error keeps its arguments but no spans.
    EXPECT_EQ(initOf(parsed, 3).children.size(), 2u);
    // Children without spans therefore mark a call whose argument list had an error; f() above has
    // neither. The migration relies on the spans and leaves such a call as written.
    EXPECT_TRUE(initOf(parsed, 3).argSpans.empty());
}

TEST(Parser, CrlfSource) {
    const auto parsed = parseSource("int a;\r\nvoid f()\r\n{\r\n  x = ;\r\n}\r\n");
    EXPECT_EQ(printProgram(parsed.decls), "(var int a)\n(func void f () { (expr (= x 0)) })");
    EXPECT_EQ(diagnosticLines(parsed.diagnostics), "4:7: expected an expression but found ';'");
}

TEST(Parser, RepeatedMessagesAtOnePositionAreDropped) {
    // expected_name at ')' and then expected_body at the same ')': one message.
    auto parsed = parseSource("int f(int) { }");
    EXPECT_EQ(diagnosticLines(parsed.diagnostics), "1:10: expected a name but found ')'");
    // A parser error at the position of the lexer's last error is dropped too.
    parsed = parseSource("int a = 12abc;");
    EXPECT_EQ(diagnosticLines(parsed.diagnostics), "1:9: bad suffix on the number 12");
    parsed = parseSource("int a = 0x;");
    // The bad number reads as 0, so the declaration stays in the tree.
    EXPECT_EQ(printProgram(parsed.decls), "(var int a = 0)");
}

TEST(Parser, TokenHelpers) {
    // Case matters, so "If" is an ordinary name, and so is self, which the declaration tests use
    // for a variable. "do" is a keyword although the language has no do loop.
    EXPECT_TRUE(nox::script::isKeyword("__goto_ifnot"));
    EXPECT_TRUE(nox::script::isKeyword("do"));
    EXPECT_FALSE(nox::script::isKeyword("self"));
    EXPECT_FALSE(nox::script::isKeyword("If"));
    int count = 0;
    for (const char* word : {"if", "else", "while", "for", "switch", "case", "default", "break",
                             "continue", "return", "goto", "int", "float", "string", "object",
                             "void", "__goto_if", "__goto_ifnot", "do"}) {
        // Adds the bool, so a word that isn't recognised lowers the total below 19.
        count += nox::script::isKeyword(word);
    }
    EXPECT_EQ(count, 19);
    nox::script::Token token;
    // A type word arrives as an identifier token, so the kind decides as well as the text: the
    // same text in a string token is no type.
    token.kind = nox::script::TokenKind::Identifier;
    token.text = "string";
    EXPECT_EQ(nox::script::typeWord(token), nox::script::typeString);
    token.kind = nox::script::TokenKind::String;
    EXPECT_EQ(nox::script::typeWord(token), std::nullopt);
    EXPECT_EQ(nox::script::describeToken(token), "a string");
}

TEST(Parser, TokenListWithoutEndTokenIsCompleted) {
    // Both parsers write to this list, so the single message at the end also shows that the empty
    // token list gave none.
    std::vector<nox::script::Diagnostic> diagnostics;
    nox::script::Parser empty({}, diagnostics);
    EXPECT_TRUE(empty.parseProgram().empty());
    nox::script::Token word;
    // A lone type word with no End token behind it. The parser has to report the end of the file
    // there rather than read past the list.
    word.kind = nox::script::TokenKind::Identifier;
    word.text = "int";
    nox::script::Parser cut({word}, diagnostics);
    EXPECT_TRUE(cut.parseProgram().empty());
    EXPECT_EQ(diagnosticLines(diagnostics), "1:1: expected a name but found the end of the file");
}

// Every node's position and every call's argument spans, which the printed tree leaves out.
void addPositions(const nox::script::Expr* e, std::string& out) {
    // An absent node adds nothing here. A missing child shows in the printed tree, which
    // expectSameParse compares as well.
    if (e == nullptr) return;
    out += std::to_string(e->line) + ":" + std::to_string(e->column) + " ";
    for (const auto& [begin, end] : e->argSpans) {
        out += "[" + std::to_string(begin) + "," + std::to_string(end) + ") ";
    }
    for (const auto& child : e->children) addPositions(child.get(), out);
}

// Walks in one fixed order: the node, its expression, its children, then first, second and third.
// Equal trees thus give equal strings, and a shifted position shows as a difference.
void addPositions(const nox::script::Stmt* s, std::string& out) {
    if (s == nullptr) return;
    out += std::to_string(s->line) + ":" + std::to_string(s->column) + " ";
    addPositions(s->expr.get(), out);
    for (const auto& child : s->children) addPositions(child.get(), out);
    for (const auto* sub : {s->first.get(), s->second.get(), s->third.get()}) addPositions(sub, out);
}

// Puts each declaration on a line of its own, so a mismatch can be traced to the declaration it
// lies in.
std::string positions(const std::vector<nox::script::Decl>& decls) {
    std::string out;
    for (const auto& d : decls) {
        out += std::to_string(d.line) + ":" + std::to_string(d.column) + " ";
        for (const auto& param : d.params) {
            out += std::to_string(param.line) + ":" + std::to_string(param.column) + " ";
        }
        addPositions(d.init.get(), out);
        addPositions(d.body.get(), out);
        out += '\n';
    }
    return out;
}

// The parser fed by the lexer as it goes, its messages behind the lexer's errors; then the rest
// of the source is lexed for its flags.
vd::test::Parsed parseAsLexed(std::string_view source) {
    vd::test::Parsed parsed;
    // Kept apart from parsed.diagnostics, which the parser writes, until both are joined at the
    // end.
    std::vector<nox::script::Diagnostic> lexerMessages;
    nox::script::Lexer lexer(source, lexerMessages);
    int asked = 0;
    // The parser pulls tokens from the lexer as it needs them and asks the callback for the
    // lexer's latest error, since a message of its own at that position is dropped. The pointer
    // leads into the vector and may dangle as soon as the lexer adds another error.
    nox::script::Parser parser(lexer, parsed.flags, parsed.diagnostics,
                               [&]() -> const nox::script::Diagnostic* {
                                   ++asked;
                                   return lexerMessages.empty() ? nullptr : &lexerMessages.back();
                               });
    parsed.decls = parser.parseProgram();
    parsed.aborted = parser.aborted();
    // At the nesting limit the parse ends with tokens unread. Reading on to End collects the flags
    // and lexer errors behind that point. Where the parse has already reached the end, the lexer
    // has to answer End again or this wouldn't stop.
    while (lexer.next(parsed.flags).kind != nox::script::TokenKind::End) {
    }
    // One answer has to last for the whole parse, however many messages the parser makes.
    EXPECT_LE(asked, 1) << source;
    // Has to follow the loop above, which can still add lexer errors. They go in front to match
    // the order in which parseSource lists them.
    parsed.diagnostics.insert(parsed.diagnostics.begin(), lexerMessages.begin(), lexerMessages.end());
    return parsed;
}

// Parses one source by both routes and compares the results. Of the flags, just the names and
// their order are compared. The what text tells generated sources apart when one fails.
void expectSameParse(const std::string& source, const std::string& what) {
    const vd::test::Parsed whole = parseSource(source);
    const vd::test::Parsed streamed = parseAsLexed(source);
    EXPECT_EQ(printProgram(streamed.decls), printProgram(whole.decls)) << what;
    EXPECT_EQ(positions(streamed.decls), positions(whole.decls)) << what;
    EXPECT_EQ(diagnosticLines(streamed.diagnostics), diagnosticLines(whole.diagnostics)) << what;
    EXPECT_EQ(streamed.aborted, whole.aborted) << what;
    std::string wholeFlags;
    std::string streamedFlags;
    for (const auto& flag : whole.flags) wholeFlags += flag.name + ";";
    for (const auto& flag : streamed.flags) streamedFlags += flag.name + ";";
    EXPECT_EQ(streamedFlags, wholeFlags) << what;
}

// The parser that takes its tokens from the lexer a window at a time gives the tree, positions,
// spans and messages of the parser given the whole token list behind the lexer's errors: over
// many windows, with errors that make it skip and recover across window ends, with lexer errors
// where its first message falls or elsewhere, and when deep nesting ends the parse early (flags
// after that point are still found).
TEST(Parser, TakingTokensAsTheParseGoesChangesNothing) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        vd::test::ProgramShape shape;
        shape.seed = seed;
        shape.lines = 400;
        shape.objectVars = seed % 2 == 0;
        const std::string program = vd::test::generateProgram(shape);
        expectSameParse(program, "seed " + std::to_string(seed));
        // Broken copies: one punctuation byte dropped at a few places each.
        std::size_t dropped = 0;
        // Starts a seventh of the way in and moves on by a sixth, which spreads five cuts from
        // about 14% to 81% of the program. Each removes the next punctuation byte from there on,
        // and the search for places ends early when none is left.
        for (std::size_t at = program.size() / 7; at < program.size() && dropped < 5;
             at += program.size() / 6) {
            const std::size_t k = program.find_first_of(";(){},", at);
            if (k == std::string::npos) break;
            expectSameParse(program.substr(0, k) + program.substr(k + 1),
                            "seed " + std::to_string(seed) + " without byte " + std::to_string(k));
            ++dropped;
        }
        // Parser and lexer errors in either order, in one window and windows apart.
        shape.lines = 150;
        const std::string shorter = vd::test::generateProgram(shape);
        for (const vd::test::BrokenCopy& copy : vd::test::brokenCopies(shorter)) {
            expectSameParse(copy.source, "seed " + std::to_string(seed) + " " + copy.name);
        }
    }
    // 5000 levels go far beyond the limit of 256, so the parse ends inside the nesting and the
    // tail is read just by the lexer. That makes these sources a check of the read-on loop in
    // parseAsLexed.
    ASSERT_TRUE(vd::test::runWithStack(vd::test::kWorkerStack, [] {
        // The second tail has a lexer error that the lexer reaches only after the parse ended.
        for (const std::string tail : {" int after;\n//@raw_object_vars\n", " int after = @;\n"}) {
            expectSameParse("void f() { x = " + vd::test::repeatText("(", 5000) + "1" +
                                vd::test::repeatText(")", 5000) + "; }" + tail,
                            "deep parentheses");
            // The blocks are left open on purpose: the limit ends the parse before the missing
            // braces could matter.
            expectSameParse("void f() { " + vd::test::repeatText("{", 5000) + tail, "deep blocks");
        }
    }));
}

TEST(OperatorTables, RowsMatchTheirOpcodes) {
    using nox::script::Opcode;
    using nox::script::toWord;
    // The sizes come first because rows are read by fixed index below, up to 17 here and 10 in the
    // assignment table.
    ASSERT_EQ(nox::script::binaryOperators.size(), 18u);
    ASSERT_EQ(nox::script::assignOperators.size(), 11u);
    std::string texts;
    // "+" is the one exception in the comparison check: it has float and string opcodes as well,
    // but its result isn't a comparison.
    for (const auto& row : nox::script::binaryOperators) {
        texts += std::string(row.text) + ":" + std::to_string(row.precedence) + " ";
        // Comparisons are exactly the rows that give a value of every operand type.
        EXPECT_EQ(row.comparison, row.floatOpcode != nox::script::noOpcode &&
                                      row.stringOpcode != nox::script::noOpcode &&
                                      row.text != "+")
            << row.text;
        // An int form is required of each binary operator, while float and string forms may be
        // missing.
        EXPECT_NE(row.intOpcode, nox::script::noOpcode);
        // Each opcode names its own operation ("IntAdd", "FloatAdd", ...).
        const auto name = nox::script::opcodeName(row.intOpcode);
        // opcodeName gives an optional, so an opcode without a name has to stop the test before
        // the dereference.
        ASSERT_TRUE(name);
        EXPECT_TRUE(name->starts_with("Int") || name->starts_with("Bool")) << *name;
        if (row.floatOpcode != nox::script::noOpcode) {
            EXPECT_TRUE(nox::script::opcodeName(row.floatOpcode)->starts_with("Float"));
        }
        if (row.stringOpcode != nox::script::noOpcode) {
            EXPECT_TRUE(nox::script::opcodeName(row.stringOpcode)->starts_with("String"));
        }
    }
    // Pins the row order and the precedences together. A higher number binds tighter: * at 10 goes
    // before + at 9, and || at 1 comes last. Inserting a row in the middle would also shift the
    // indexes used below.
    EXPECT_EQ(texts, "+:9 -:9 *:10 /:10 %:10 &:5 |:3 ^:4 <<:8 >>:8 &&:2 ||:1 ==:6 !=:6 <:7 "
                     ">:7 <=:7 >=:7 ");
    EXPECT_EQ(nox::script::binaryOperators[0].intOpcode, toWord(Opcode::IntAdd));
    EXPECT_EQ(nox::script::binaryOperators[0].stringOpcode, toWord(Opcode::StringAdd));
    EXPECT_EQ(nox::script::binaryOperators[12].intOpcode, toWord(Opcode::IntEq));
    EXPECT_EQ(nox::script::binaryOperators[17].stringOpcode, toWord(Opcode::StringGte));

    std::string assigns;
    for (const auto& row : nox::script::assignOperators) {
        assigns += std::string(row.text) + " ";
        EXPECT_TRUE(nox::script::opcodeName(row.intOpcode)->starts_with("StoreInt")) << row.text;
        if (row.floatOpcode != nox::script::noOpcode) {
            EXPECT_TRUE(nox::script::opcodeName(row.floatOpcode)->starts_with("StoreFloat"));
        }
        if (row.stringOpcode != nox::script::noOpcode) {
            EXPECT_TRUE(nox::script::opcodeName(row.stringOpcode)->starts_with("StoreString"));
        }
    }
    // Just the order is pinned, as there is no precedence to compare: the statement tests show
    // that mixed assignments group to the right.
    EXPECT_EQ(assigns, "= += -= *= /= %= &= |= ^= <<= >>= ");
    EXPECT_EQ(nox::script::assignOperators[0].intOpcode, toWord(Opcode::StoreInt));
    EXPECT_EQ(nox::script::assignOperators[1].stringOpcode, toWord(Opcode::StoreStringAdd));
    EXPECT_EQ(nox::script::assignOperators[10].intOpcode, toWord(Opcode::StoreIntRsh));
    // The lookup returns the address of the table's own row, and it matches the whole text, so
    // "<<=" isn't mistaken for "<=" or "<<".
    EXPECT_EQ(nox::script::findAssignOperator("<<="), &nox::script::assignOperators[9]);
    // '=' has its row in the assignment table, and a text without a row gives null.
    EXPECT_EQ(nox::script::findBinaryOperator("="), nullptr);
}

} // namespace
