// Type inference and naming: what the code says about each variable, the reruns the conflict
// counts call for, names with and without symbol information, and the printer's type queries.
#include <gtest/gtest.h>

#include "decompile_test_util.h"
#include "tests/support/nesting.h"

namespace {

using nox::script::Decompiler;
using nox::script::Node;
using nox::script::NodeKind;
using nox::script::Opcode;
using nox::script::toWord;
using vd::test::assembleScript;
using vd::test::DecompilerFixture;
using vd::test::withGlobals;

using Types = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

TEST(Types, FollowTheCodeAndRunAgainWhenConflictsCallForIt) {
    // The type codes in the rows are 0 void, 1 int, 2 float, 3 string and 4 object. A variable the
    // code says nothing about ends as int: the first row stores an int in global 4 and a float in
    // global 5 and leaves global 6 alone, which gives 1, 2, 1.
    const struct {
        const char* what;
        std::string text;
        Types globals;  // from index 4
        Types locals;   // of function 2
        std::uint8_t result;
        // Expected true where float and int evidence meet on one variable: LoadVarFloat and an
        // IntEq both use local 0 in that row, and the rerun settles on float.
        bool floatRetry;
        // Expected true where object evidence loses: WallOpen's argument makes local 0 an object,
        // IntLt makes it an int, and the final run leaves it as 1.
        bool ignoreObjectType;
    } cases[] = {
        {"stored from PushInt and tested; stored from PushFloat; untouched",
         withGlobals("func Main\n LoadVarPtr 1 4\n PushInt 1\n StoreInt\n LoadVarInt 1 4\n"
                     " JumpIf L22\n LoadVarPtr 1 5\n PushFloat 1.5\n StoreFloat\nL22: Return\n",
                     "", "1,1,1"),
         {1, 2, 1}, {}, 0, false, false},
        {"a builtin's object argument",
         withGlobals("func Main symbols=1\n LoadVarInt 0 0\n CallBuiltin WallOpen\n Return\n"),
         {}, {4}, 0, false, false},
        {"object and int at once: the last run ignores object types",
         withGlobals("func Main symbols=1\n LoadVarInt 0 0\n CallBuiltin WallOpen\n"
                     " LoadVarInt 0 0\n PushInt 1\n IntLt\n Return\n"),
         {}, {1}, 0, false, true},
        {"float and int at once: the analysis runs again with the prepass",
         withGlobals("func Main symbols=1\n LoadVarFloat 0 0\n LoadVarInt 0 0\n PushInt 1\n"
                     " IntEq\n Return\n"),
         {}, {2}, 0, true, false},
        {"string loads and string operators",
         withGlobals("func Main symbols=1,1\n LoadVarInt 0 0\n LoadVarInt 0 1\n StringAdd\n"
                     " PushString \"x\"\n StringEq\n Return\n"),
         {}, {3, 3}, 0, false, false},
        {"a result from a returned float; an argument typed by its caller",
         withGlobals("func Main\n PushFloat 2.5\n PushInt 0\n CallScript 3\n Return\n"
                     "func F result=1 args=2 symbols=1,1\n PushFloat 1\n Return0\n Return\n"),
         {}, {}, 0, false, false},
        {"an element read of a float array, its index int",
         withGlobals("func Main symbols=4,1\n LoadVarPtr 0 0\n LoadVarInt 0 1\n IndexFloat\n"
                     " Return\n"),
         {}, {2, 1}, 0, false, false},
        {"a whole function with a result returning an int",
         withGlobals("func Main result=1 symbols=1\n LoadVarPtr 0 0\n PushInt 3\n StoreIntAdd\n"
                     " Return0\n Return\n"),
         {}, {1}, 1, false, false},
    };
    for (const auto& c : cases) {
        DecompilerFixture fixture(assembleScript(c.text));
        ASSERT_EQ(fixture.validate(), "") << c.what;
        const Decompiler& d = *fixture.decompiler;
        // The slice starts after the four language globals self, other, true and false. Rows that
        // declare no globals of their own expect it to be empty.
        EXPECT_EQ(Types(d.globalTypes.begin() + 4, d.globalTypes.end()), c.globals) << c.what;
        // The four language globals stay int whatever the row's code does.
        EXPECT_EQ(Types(d.globalTypes.begin(), d.globalTypes.begin() + 4), Types(4, 1)) << c.what;
        EXPECT_EQ(d.localTypes[2], c.locals) << c.what;
        EXPECT_EQ(d.resultTypes[2], c.result) << c.what;
        EXPECT_EQ(d.floatRetry, c.floatRetry) << c.what;
        EXPECT_EQ(d.ignoreObjectType, c.ignoreObjectType) << c.what;
    }
    // The last value pushed is the first argument: the int goes to a0, the float to a1.
    DecompilerFixture call(assembleScript(cases[5].text));
    // The loop looks at function 2 alone, so the callee, function 3, is checked here. Row 5 is
    // picked by its position: a row inserted before it would shift the index.
    ASSERT_EQ(call.validate(), "");
    EXPECT_EQ(call->localTypes[3], (Types{1, 2}));
    // This comes from F's own PushFloat 1 before its Return0; Main does nothing with the result
    // that could type it.
    EXPECT_EQ(call->resultTypes[3], nox::script::typeFloat);
}

// Regression: each call of a function with very many arguments, made with nothing on the
// stack, must not cost the analysis one new type variable per argument.
TEST(Types, CallsOfAFunctionWithManyArgumentsCostWhatTheStackHolds) {
    // Main makes 2000 calls and pushes nothing for them. With 100000 parameters each, a new type
    // variable per argument would add up to 200,000,000.
    nox::script::ScriptFile script = assembleScript(withGlobals(
        "func Main\n" + vd::test::repeatText(" CallScript 3\n", 2000) + " Return\n"
        "func Wide\n Return\n"));
    // A reference into script, so the function must be widened before script is moved into the
    // fixture, and the reference isn't used after that.
    nox::script::Function& wide = script.functions[3];
    wide.argumentCount = 100000;
    // The arguments are the function's first symbols, so the symbol list has to grow along with
    // argumentCount: one size of 1 for each argument.
    wide.setSymbols(std::vector<std::uint32_t>(100000, 1));
    DecompilerFixture fixture(std::move(script));
    ASSERT_EQ(fixture.validate(), "");
    // The bound leaves room for the 100000 arguments' own type variables, made once, and lies far
    // below the 200,000,000 that a cost per call would reach.
    EXPECT_LT(fixture->typeParent.size(), 1000000u);
    // No call supplies a value for the last argument, so it falls back to int like any untouched
    // variable.
    EXPECT_EQ(fixture->localTypes[3][99999], nox::script::typeInt);
    // The goto form refuses such a call before making room for its arguments.
    fixture->currentFunction = 2;
    std::vector<nox::script::Statement> statements;
    // The very first call already finds the stack empty, so the failure comes at once.
    EXPECT_THROW(fixture->flatStatements(statements), nox::script::Failure);
}

// Both listings read element 0 of object variable 2, an array of four; they differ just in the
// instructions that do the reading.
TEST(Types, AnObjectVariableElementReadWithIndexIntBreaksTheStandardLayout) {
    const std::string indexed = withGlobals(
        "func Main\n LoadVarPtr 0 -2\n PushInt 0\n IndexInt\n Return\n", "1,4");
    DecompilerFixture broken(assembleScript(indexed));
    ASSERT_EQ(broken.validate(), "");
    // IndexInt fetches the element directly, where the standard form goes through IndexPtr,
    // PushInt 0 and StoreIntAdd. A single such read is enough to clear standardLayout and turn
    // rawObjectVars on.
    EXPECT_FALSE(broken->standardLayout);
    EXPECT_TRUE(broken->rawObjectVars);

    // The compiler's own read form keeps it.
    const std::string readForm = withGlobals(
        "func Main\n LoadVarPtr 0 -2\n PushInt 0\n IndexPtr\n PushInt 0\n StoreIntAdd\n Return\n",
        "1,4");
    DecompilerFixture kept(assembleScript(readForm));
    ASSERT_EQ(kept.validate(), "");
    // Adding 0 leaves the element unchanged and puts its value on the stack, so the StoreIntAdd
    // counts as a read and not as a change.
    EXPECT_TRUE(kept->standardLayout);
    EXPECT_FALSE(kept->rawObjectVars);
}

// Builds one entry of symbol information; index says which variable the name and type belong to,
// and the other fields keep their defaults.
nox::script::SymbolInfo symbol(std::string name, std::uint8_t type, std::uint32_t index) {
    nox::script::SymbolInfo s;
    s.name = std::move(name);
    s.type = type;
    s.index = index;
    return s;
}

// Made for collisions: function 3 is named g5, the very name global 5 would be given. The last two
// strings are the sizes of three object variables and of four globals, numbered from 4. The code
// touches global 4 alone, so the types of the other variables are open to hints.
const std::string namingScript = withGlobals(
    "func Main args=2 symbols=1,1,1,1,1\n LoadVarPtr 1 4\n PushInt 1\n StoreInt\n Return\n"
    "func g5 result=1\n PushInt 0\n Return0\n Return\n",
    "1,1,1", "1,1,1,1");

TEST(Names, WithoutSymbolInformationAreMadeFromSymbolNumbers) {
    DecompilerFixture fixture(assembleScript(namingScript));
    ASSERT_EQ(fixture.validate(), "");
    // Global 5 would be g5, but function 3 already has that name, so an underscore is added.
    EXPECT_EQ(fixture->globalNames,
              (Names{"self", "other", "true", "false", "g4", "g5_", "g6", "g7"}));
    // Entry 0 has no name: the three declared object variables are numbered from 1.
    EXPECT_EQ(fixture->objectVarNames, (Names{"", "ov1", "ov2", "ov3"}));
    // The two arguments get an a and the other locals a v, but the number is the symbol's own, so
    // the first local after a0 and a1 is v2.
    EXPECT_EQ(fixture->localNames[2], (Names{"a0", "a1", "v2", "v3", "v4"}));
    EXPECT_EQ(fixture->resultTypes[3], nox::script::typeInt);
}

TEST(Names, TakeUsableNamesAndHintsFromSymbolInformation) {
    nox::script::CompileInfo info;
    // Index 7 comes twice. The first entry gives it the name v3 and the type float; the second,
    // with a builtin's name, changes neither.
    info.globals = {symbol("x", 1, 4), symbol("x", 3, 5), symbol("self", 3, 6),
                    symbol("v3", 2, 7), symbol("Print", 1, 7)};
    // Variable 1 has an empty name and becomes ov1. Variable 2 takes hp, so variable 3 falls back
    // to ov3, yet it still takes the float from its entry.
    info.objectVars = {symbol("", 1, 1), symbol("hp", 4, 2), symbol("hp", 2, 3)};
    nox::script::FunctionInfo main;
    main.name = "Main";
    // Local 3 repeats count and would become v3, which global 7 holds, so it ends as v3_. Local 4
    // asks for v3 itself and ends as v4.
    main.locals = {symbol("if", 1, 0),   symbol("x", 1, 1),  symbol("count", 2, 2),
                   symbol("count", 1, 3), symbol("v3", 1, 4)};
    nox::script::FunctionInfo other;
    other.name = "g5";
    // Contradicts the code on purpose: g5 returns a pushed int.
    other.resultType = nox::script::typeObject;
    info.functions = {main, other};

    DecompilerFixture fixture(assembleScript(namingScript), &info);
    ASSERT_EQ(fixture.validate(), "");
    // Two globals named x; a language global's name and a builtin's are refused.
    EXPECT_EQ(fixture->globalNames,
              (Names{"self", "other", "true", "false", "x", "x_", "g6", "v3"}));
    // The hints narrow the untouched globals whatever their names (global 6's string).
    EXPECT_EQ(Types(fixture->globalTypes.begin() + 4, fixture->globalTypes.end()),
              (Types{1, 3, 3, 2}));
    EXPECT_EQ(fixture->objectVarNames, (Names{"", "ov1", "hp", "ov3"}));
    EXPECT_EQ(fixture->objectVarTypes, (Types{1, 1, 4, 2}));
    // A reserved word, a global's name and a repeat fall back to the made-up name; a made-up
    // name that a global has gets "_"; a given name a made-up one took falls back in turn.
    EXPECT_EQ(fixture->localNames[2], (Names{"a0", "a1", "count", "v3_", "v4"}));
    EXPECT_EQ(fixture->localTypes[2], (Types{1, 1, 2, 1, 1}));
    EXPECT_EQ(fixture->resultTypes[3], nox::script::typeInt);  // the code's int wins over object
}

TEST(Names, HintsThatNameNoValueTypeAreIgnored) {
    // void, function and an unknown code say nothing about a value: the code's types stand.
    for (const std::uint8_t code : {std::uint8_t{0}, std::uint8_t{5}, std::uint8_t{9}}) {
        // The cast makes the trace print a number; a std::uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(static_cast<int>(code));
        nox::script::CompileInfo info;
        info.globals = {symbol("x", code, 4)};
        info.objectVars = {symbol("hp", code, 2)};
        nox::script::FunctionInfo main;
        main.name = "Main";
        main.locals = {symbol("count", code, 0)};
        nox::script::FunctionInfo other;
        other.name = "g5";
        other.resultType = code;
        info.functions = {main, other};

        DecompilerFixture fixture(assembleScript(namingScript), &info);
        ASSERT_EQ(fixture.validate(), "");
        // Global 4 is int by its store and g5's result by its PushInt 0. Object variable 2 and
        // local 0 are untouched, so they show that an ignored hint leaves the default.
        EXPECT_EQ(fixture->globalTypes[4], nox::script::typeInt);
        EXPECT_EQ(fixture->objectVarTypes[2], nox::script::typeInt);
        EXPECT_EQ(fixture->localTypes[2][0], nox::script::typeInt);
        EXPECT_EQ(fixture->resultTypes[3], nox::script::typeInt);

        // Through the whole decompile: the function returning a value keeps a head that can.
        const nox::script::ScriptFile script = vd::test::compileSource(
            "float x; int f() { x = 1.5; return 2; }\nvoid g() { f(); }\n");
        nox::script::CompileInfo given;
        // Here the code makes x a float and f's result an int. Taking code 0 at its word would
        // give f a void head over a body that returns 2.
        given.globals = {symbol("x", code, 4)};
        nox::script::FunctionInfo f;
        f.name = "f";
        f.resultType = code;
        given.functions = {f};
        nox::script::DecompileOptions options;
        options.compileInfo = &given;
        const nox::script::DecompileResult result = nox::script::decompile(script, options);
        EXPECT_TRUE(result.roundTrips) << result.source;
        // The newlines on both sides tie the match to a whole line, so the head must read exactly
        // like this.
        EXPECT_NE(result.source.find("\nint f()\n"), std::string::npos) << result.source;
    }
}

TEST(Names, UsableNamesAreIdentifiersThatReadAsNothingElse) {
    // Spelling is matched exactly: self and SELF are refused, Self is free. The last byte of
    // caf\xE9 lies outside ASCII and doesn't count as a letter. ov2 is usable even though made-up
    // names look the same.
    const struct {
        const char* name;
        bool usable;
    } cases[] = {
        {"x", true},      {"_x1", true},     {"Self", true},     {"ov2", true},
        {"", false},      {"1x", false},     {"a-b", false},     {"caf\xE9", false},
        {"if", false},    {"__goto_if", false}, {"do", false},   {"object", false},
        {"GLOBAL", false}, {"__bits", false}, {"__bitsf", false}, {"Print", false},
        {"Unknownb8", false}, {"self", false}, {"other", false}, {"true", false},
        {"false", false}, {"SELF", false},   {"OTHER", false},   {"TRUE", false},
        {"FALSE", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nox::script::isUsableName(c.name), c.usable) << c.name;
    }
}

TEST(Types, ThePrintersQueriesFollowTheTreeAndTheFinalTypes) {
    // StoreFloat makes local 0 a float, while global 4 is never touched and stays int; the two
    // variable rows below rest on this.
    DecompilerFixture fixture(assembleScript(
        withGlobals("func Main symbols=1\n LoadVarPtr 0 0\n PushFloat 1\n StoreFloat\n Return\n",
                    "", "1")));
    ASSERT_EQ(fixture.validate(), "");
    // A local's node carries an index but no function, so the queries need currentFunction to find
    // its type.
    fixture->currentFunction = 2;
    const auto leaf = [](NodeKind kind, std::uint32_t value = 0) {
        auto node = std::make_shared<Node>();
        node->kind = kind;
        node->value = value;
        return std::shared_ptr<const Node>(node);
    };
    const auto op = [&](NodeKind kind, Opcode opcode) {
        auto node = std::make_shared<Node>();
        node->kind = kind;
        node->value = toWord(opcode);
        // Both operands are int literals, and the unary operators get two as well, so a float or
        // string answer can come from the opcode alone.
        node->children = {leaf(NodeKind::IntLiteral), leaf(NodeKind::IntLiteral)};
        return std::shared_ptr<const Node>(node);
    };
    // With index and global left at their defaults this stands for local 0, the float.
    const auto local = leaf(NodeKind::Variable);
    auto globalNode = std::make_shared<Node>(*local);
    globalNode->global = true;
    globalNode->index = 4;
    auto builtinCall = std::make_shared<Node>();
    builtinCall->kind = NodeKind::Call;
    // The result of findBuiltin is dereferenced at once, so the name must be a known builtin. The
    // node has no arguments: a call's type follows from the builtin.
    builtinCall->value = *nox::script::findBuiltin("RandomFloat");
    auto stringCall = std::make_shared<Node>(*builtinCall);
    stringCall->value = *nox::script::findBuiltin("IntToString");
    const struct {
        const char* what;
        std::shared_ptr<const Node> node;
        std::uint8_t type;
        // Expected for an object target as well as for int: an int expression fits both as it is,
        // a float one needs converting for both, and a string is never converted.
        bool convertForInt;
        bool convertForFloat;
    } cases[] = {
        {"int literal", leaf(NodeKind::IntLiteral), 1, false, true},
        {"float literal", leaf(NodeKind::FloatLiteral), 2, true, false},
        {"string literal", leaf(NodeKind::StringLiteral), 3, false, false},
        {"float local", local, 2, true, false},
        {"untouched global", globalNode, 1, false, true},
        {"float builtin", builtinCall, 2, true, false},
        {"string builtin", stringCall, 3, false, false},
        {"float negation", op(NodeKind::Unary, Opcode::FloatNeg), 2, true, false},
        {"int negation", op(NodeKind::Unary, Opcode::IntNeg), 1, false, true},
        {"float sum", op(NodeKind::Binary, Opcode::FloatAdd), 2, true, false},
        {"float comparison", op(NodeKind::Binary, Opcode::FloatLt), 1, false, true},
        {"string sum", op(NodeKind::Binary, Opcode::StringAdd), 3, false, false},
        {"string comparison", op(NodeKind::Binary, Opcode::StringEq), 1, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixture->expressionType(*c.node), c.type) << c.what;
        EXPECT_EQ(fixture->needsConversion(*c.node, nox::script::typeInt), c.convertForInt)
            << c.what;
        EXPECT_EQ(fixture->needsConversion(*c.node, nox::script::typeObject), c.convertForInt)
            << c.what;
        EXPECT_EQ(fixture->needsConversion(*c.node, nox::script::typeFloat), c.convertForFloat)
            << c.what;
        // Nothing is converted where a string is wanted, not even an int or a float expression.
        EXPECT_FALSE(fixture->needsConversion(*c.node, nox::script::typeString)) << c.what;
    }
}

} // namespace
