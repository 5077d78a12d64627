// Source to code: every expression form and operator, calls and their argument order, function
// values and the intrinsics.
#include <gtest/gtest.h>

#include <string>

#include "compiler_codegen_util.h"

namespace {

using vd::test::compileOk;
using vd::test::functionCode;

// Functions s3 = 2, s0 = 3, s1 = 4, r0 = 5, f = 6. Globals g 4, gf 5, gs 6, ga 7 (int[3]),
// go 8. Locals of f: a 0 (int), b 1 (float), c 2 (string), o 3 (object), then the body's own.
std::string program(const std::string& body) {
    return "int g; float gf; string gs; int ga[3]; object go;\n"
           "void s3(int x, string y, int z);\n"
           "void s0() {}\n"
           "void s1(int p) {}\n"
           "int r0() { return 1; }\n"
           "void f(int a, float b, string c, object o) {\n" +
           body +
           "\n}\n"
           "void s3(int x, string y, int z) {}\n";
}

// In a listing the first operand of a variable instruction is the scope, 0 for a local of f and 1
// for a global, and the second is the variable's index there.
struct CodeCase {
    // Pasted into f unchanged, so it may declare locals of its own; the first of them gets index
    // 4, behind the four parameters.
    const char* body;
    // Compared as one whole string, so an extra instruction or another order fails the row.
    const char* code;
};

// Takes a pointer range so that tables of different lengths share the loop; the options hold for
// the whole table.
void expectCodes(const CodeCase* begin, const CodeCase* end,
                 nox::script::CompileOptions options = {}) {
    for (const CodeCase* c = begin; c != end; ++c) {
        // Each row is a compile of its own, so string ids start again at 0; that is why PushString
        // 0 recurs with different literals.
        const auto result = compileOk(program(c->body), options);
        EXPECT_EQ(functionCode(result, "f"), c->code) << c->body;
    }
}

// Every assignment here pushes the target's address first, then the value, and ends in a store
// picked by the target's type.
TEST(CompilerCodegenExpr, LiteralsVariablesAndArrays) {
    // For ga[1] = 2 the array's address (1 7) and the index 1 are pushed, IndexPtr turns the two
    // into the element's address, and 2 is stored there. A read ends in IndexInt or IndexFloat
    // instead, which gives the value. 0xFFFFFFFF keeps its 32 bits and so shows as -1. self,
    // OTHER, true and FALSE are globals 0 to 3, which is why g starts at 4.
    const CodeCase cases[] = {
        {"a = 1;", "LoadVarPtr 0 0; PushInt 1; StoreInt"},
        {"a = 0xFFFFFFFF;", "LoadVarPtr 0 0; PushInt -1; StoreInt"},
        {"b = 1.5;", "LoadVarPtr 0 1; PushFloat 1.5; StoreFloat"},
        {"c = \"x\";", "LoadVarPtr 0 2; PushString 0; StoreString"},
        {"o = go;", "LoadVarPtr 0 3; LoadVarInt 1 8; StoreInt"},
        {"g = a;", "LoadVarPtr 1 4; LoadVarInt 0 0; StoreInt"},
        {"gf = b;", "LoadVarPtr 1 5; LoadVarFloat 0 1; StoreFloat"},
        // Strings and objects are ids, read as ints.
        {"gs = c;", "LoadVarPtr 1 6; LoadVarInt 0 2; StoreString"},
        {"a = self + OTHER + true + FALSE;",
         "LoadVarPtr 0 0; LoadVarInt 1 0; LoadVarInt 1 1; IntAdd; LoadVarInt 1 2; IntAdd; "
         "LoadVarInt 1 3; IntAdd; StoreInt"},
        {"ga[1] = 2;", "LoadVarPtr 1 7; PushInt 1; IndexPtr; PushInt 2; StoreInt"},
        {"a = ga[a];", "LoadVarPtr 0 0; LoadVarPtr 1 7; LoadVarInt 0 0; IndexInt; StoreInt"},
        {"float fa[4]; b = fa[1];",
         "LoadVarPtr 0 1; LoadVarPtr 0 4; PushInt 1; IndexFloat; StoreFloat"},
        {"string sa[2]; sa[0] = c;",
         "LoadVarPtr 0 4; PushInt 0; IndexPtr; LoadVarInt 0 2; StoreString"},
        // An assignment is a value: the inner one's code stands where the outer value goes.
        {"a = g = 0;", "LoadVarPtr 0 0; LoadVarPtr 1 4; PushInt 0; StoreInt; StoreInt"},
        {"a;", "LoadVarInt 0 0"},
        // A bare string literal is no code; in parentheses it is pushed.
        {"\"lit\";", ""},
        {"(\"lit\");", "PushString 0"},
        {"a = r0();", "LoadVarPtr 0 0; CallScript 5; StoreInt"},
    };
    expectCodes(std::begin(cases), std::end(cases));
}

// Each operator is tried on ints, floats, strings and objects. A type that it supports must give
// the exact listing, any other the diagnostic that names the operator and the type.
TEST(CompilerCodegenExpr, EveryBinaryOperatorPerOperandType) {
    struct Row {
        const char* op;
        const char* intOp;
        const char* floatOp;   // null: none
        const char* stringOp;  // null: none
        // A comparison gives an int whatever it compares, so its float and string forms must
        // assign to a with StoreInt.
        bool comparison;
    };
    const Row rows[] = {
        {"+", "IntAdd", "FloatAdd", "StringAdd", false},
        {"-", "IntSub", "FloatSub", nullptr, false},
        {"*", "IntMul", "FloatMul", nullptr, false},
        {"/", "IntDiv", "FloatDiv", nullptr, false},
        {"%", "IntMod", nullptr, nullptr, false},
        {"&", "IntAnd", nullptr, nullptr, false},
        {"|", "IntOr", nullptr, nullptr, false},
        {"^", "IntXor", nullptr, nullptr, false},
        {"<<", "IntLsh", nullptr, nullptr, false},
        {">>", "IntRsh", nullptr, nullptr, false},
        {"&&", "BoolAnd", nullptr, nullptr, false},
        {"||", "BoolOr", nullptr, nullptr, false},
        {"==", "IntEq", "FloatEq", "StringEq", true},
        {"!=", "IntNeq", "FloatNeq", "StringNeq", true},
        {"<", "IntLt", "FloatLt", "StringLt", true},
        {">", "IntGt", "FloatGt", "StringGt", true},
        {"<=", "IntLte", "FloatLte", "StringLte", true},
        {">=", "IntGte", "FloatGte", "StringGte", true},
    };
    for (const Row& row : rows) {
        const std::string op = row.op;
        // The int form exists for every operator, so it needs no null check. For "+" the source is
        // a = a + a; and the target's address comes before the two loads.
        auto result = compileOk(program("a = a " + op + " a;"));
        EXPECT_EQ(functionCode(result, "f"),
                  std::string("LoadVarPtr 0 0; LoadVarInt 0 0; LoadVarInt 0 0; ") + row.intOp +
                      "; StoreInt")
            << op;
        // With "<" the source becomes a = b < b; and must end in FloatLt; StoreInt. With "+" it is
        // b = b + b; ending in FloatAdd; StoreFloat. A fixed target would bring in an assignment
        // type error that hides the operator's own result.
        const std::string floatTarget = row.comparison ? "a" : "b";
        const std::string floatSource = floatTarget + " = b " + op + " b;";
        if (row.floatOp) {
            result = compileOk(program(floatSource));
            EXPECT_EQ(functionCode(result, "f"),
                      std::string("LoadVarPtr 0 ") + (row.comparison ? "0" : "1") +
                          "; LoadVarFloat 0 1; LoadVarFloat 0 1; " + row.floatOp +
                          (row.comparison ? "; StoreInt" : "; StoreFloat"))
                << op;
        } else {
            // A rejected operator is compiled directly, because here the diagnostics are the
            // result under test.
            const auto failed = nox::script::compile(program(floatSource), {});
            // Stops the test before element 0 of an empty list is read.
            ASSERT_FALSE(failed.diagnostics.empty()) << op;
            EXPECT_EQ(failed.diagnostics[0].text, "'" + op + "' doesn't work on floats");
        }
        // The same choice of target as for floats, with the string c in place of b: "+" gives c =
        // c + c; and "==" gives a = c == c;.
        const std::string stringTarget = row.comparison ? "a" : "c";
        const std::string stringSource = stringTarget + " = c " + op + " c;";
        if (row.stringOp) {
            result = compileOk(program(stringSource));
            // The operands load with LoadVarInt although they are strings; only the operator and
            // the store are string instructions.
            EXPECT_EQ(functionCode(result, "f"),
                      std::string("LoadVarPtr 0 ") + (row.comparison ? "0" : "2") +
                          "; LoadVarInt 0 2; LoadVarInt 0 2; " + row.stringOp +
                          (row.comparison ? "; StoreInt" : "; StoreString"))
                << op;
        } else {
            const auto failed = nox::script::compile(program(stringSource), {});
            ASSERT_FALSE(failed.diagnostics.empty()) << op;
            EXPECT_EQ(failed.diagnostics[0].text, "'" + op + "' doesn't work on strings");
        }
        // Objects compare for (in)equality only, as ints.
        const auto objects = nox::script::compile(program("a = o " + op + " o;"), {});
        // The target is the int a for every operator here. Equality reuses the row's int
        // instruction, so o == o loads local 3 twice and ends in IntEq; StoreInt.
        if (op == "==" || op == "!=") {
            ASSERT_TRUE(objects.script) << objects.diagnosticsText("src");
            EXPECT_EQ(functionCode(objects, "f"),
                      std::string("LoadVarPtr 0 0; LoadVarInt 0 3; LoadVarInt 0 3; ") + row.intOp +
                          "; StoreInt");
        } else {
            ASSERT_FALSE(objects.diagnostics.empty()) << op;
            // The operator's message must be the first one, ahead of anything that the failed
            // expression might cause later.
            EXPECT_EQ(objects.diagnostics[0].text, "'" + op + "' doesn't work on objects");
        }
    }
}

// A compound assignment doesn't load the old value: the store instruction itself combines it with
// the pushed one. So a += 7; is LoadVarPtr 0 0; PushInt 7; StoreIntAdd, one instruction shorter
// than a = a + 7; would be.
TEST(CompilerCodegenExpr, EveryAssignmentOperatorPerTargetType) {
    struct Row {
        const char* op;
        const char* intOp;
        // Null here and in stringOp means that the type has no such assignment and the compile
        // must report it.
        const char* floatOp;
        const char* stringOp;
    };
    const Row rows[] = {
        {"=", "StoreInt", "StoreFloat", "StoreString"},
        {"+=", "StoreIntAdd", "StoreFloatAdd", "StoreStringAdd"},
        {"-=", "StoreIntSub", "StoreFloatSub", nullptr},
        {"*=", "StoreIntMul", "StoreFloatMul", nullptr},
        {"/=", "StoreIntDiv", "StoreFloatDiv", nullptr},
        {"%=", "StoreIntMod", nullptr, nullptr},
        {"&=", "StoreIntAnd", nullptr, nullptr},
        {"|=", "StoreIntOr", nullptr, nullptr},
        {"^=", "StoreIntXor", nullptr, nullptr},
        {"<<=", "StoreIntLsh", nullptr, nullptr},
        {">>=", "StoreIntRsh", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        const std::string op = row.op;
        auto result = compileOk(program("a " + op + " 7;"));
        EXPECT_EQ(functionCode(result, "f"), std::string("LoadVarPtr 0 0; PushInt 7; ") + row.intOp)
            << op;
        // Compiled before the branch, since both outcomes start from the same source. The listing
        // prints 2.0 as 2.
        const auto floats = nox::script::compile(program("b " + op + " 2.0;"), {});
        if (row.floatOp) {
            EXPECT_EQ(functionCode(floats, "f"),
                      std::string("LoadVarPtr 0 1; PushFloat 2; ") + row.floatOp)
                << op;
        } else {
            ASSERT_FALSE(floats.diagnostics.empty()) << op;
            // The message quotes the whole assignment operator: '%=' here, not the '%' of the
            // binary test.
            EXPECT_EQ(floats.diagnostics[0].text, "'" + op + "' doesn't work on floats");
        }
        const auto strings = nox::script::compile(program("c " + op + " \"s\";"), {});
        if (row.stringOp) {
            EXPECT_EQ(functionCode(strings, "f"),
                      std::string("LoadVarPtr 0 2; PushString 0; ") + row.stringOp)
                << op;
        } else {
            ASSERT_FALSE(strings.diagnostics.empty()) << op;
            EXPECT_EQ(strings.diagnostics[0].text, "'" + op + "' doesn't work on strings");
        }
        const auto objects = nox::script::compile(program("o " + op + " go;"), {});
        // Objects take plain assignment alone, and it stores with StoreInt because an object is an
        // int id.
        if (op == "=") {
            EXPECT_EQ(functionCode(objects, "f"), "LoadVarPtr 0 3; LoadVarInt 1 8; StoreInt");
        } else {
            ASSERT_FALSE(objects.diagnostics.empty()) << op;
            EXPECT_EQ(objects.diagnostics[0].text, "'" + op + "' doesn't work on objects");
        }
    }
}

// Unary plus leaves no instruction behind, it only demands a number. In the last row 2147483648 is
// one past the largest int and wraps to -2147483648 when pushed; IntNeg then gives that same value
// again in 32 bits.
TEST(CompilerCodegenExpr, UnaryOperators) {
    const CodeCase cases[] = {
        {"a = -a;", "LoadVarPtr 0 0; LoadVarInt 0 0; IntNeg; StoreInt"},
        {"b = -b;", "LoadVarPtr 0 1; LoadVarFloat 0 1; FloatNeg; StoreFloat"},
        {"a = +a;", "LoadVarPtr 0 0; LoadVarInt 0 0; StoreInt"},
        {"b = +b;", "LoadVarPtr 0 1; LoadVarFloat 0 1; StoreFloat"},
        {"a = !a;", "LoadVarPtr 0 0; LoadVarInt 0 0; BoolNot; StoreInt"},
        {"a = ~a;", "LoadVarPtr 0 0; LoadVarInt 0 0; IntNot; StoreInt"},
        // A literal's sign is an instruction; the most negative int needs no special case.
        {"a = -2147483648;", "LoadVarPtr 0 0; PushInt -2147483648; IntNeg; StoreInt"},
    };
    expectCodes(std::begin(cases), std::end(cases));
}

TEST(CompilerCodegenExpr, CallsAndArgumentOrder) {
    // A function passed as an argument is pushed as its index, so s1 becomes PushInt 4 and s0
    // PushInt 3. In the s3 row the 3 is pushed first and the 1 last, which is the reverse of the
    // source.
    const CodeCase cases[] = {
        // Builtins: first to last; script functions: last to first.
        {"PrintToAll(\"x\");", "PushString 0; CallBuiltin PrintToAll"},
        {"s3(1, \"q\", 3);", "PushInt 3; PushString 0; PushInt 1; CallScript 2"},
        {"a = SecondTimerWithArg(1, 2, s1);",
         "LoadVarPtr 0 0; PushInt 1; PushInt 2; PushInt 4; CallBuiltin SecondTimerWithArg; StoreInt"},
        // Left-out arguments of a builtin are int 0; the rest of LuauCall goes unchecked.
        {"LuauCall(\"x\");",
         "PushString 0; PushInt 0; PushInt 0; PushInt 0; PushInt 0; CallBuiltin LuauCall"},
        {"LuauCall(\"x\", \"y\", 2);",
         "PushString 0; PushString 1; PushInt 2; PushInt 0; PushInt 0; CallBuiltin LuauCall"},
        // A function value: by name or by a string naming it.
        {"a = SecondTimer(30, s0);", "LoadVarPtr 0 0; PushInt 30; PushInt 3; CallBuiltin SecondTimer; StoreInt"},
        {"a = FrameTimer(1, \"s0\");", "LoadVarPtr 0 0; PushInt 1; PushInt 3; CallBuiltin FrameTimer; StoreInt"},
        // __bits and __bitsf reinterpret without an instruction.
        {"a = __bits(1.5);", "LoadVarPtr 0 0; PushFloat 1.5; StoreInt"},
        {"b = __bitsf(o);", "LoadVarPtr 0 1; LoadVarInt 0 3; StoreFloat"},
        {"\"s0\"();", "CallScript 3"},
    };
    expectCodes(std::begin(cases), std::end(cases));

    // With legacySource the same call to s3 pushes 1, "q", 3 in source order, so this option alone
    // turns the argument order around.
    nox::script::CompileOptions legacy;
    legacy.legacySource = true;
    const CodeCase legacyCases[] = {
        {"s3(1, \"q\", 3);", "PushInt 1; PushString 0; PushInt 3; CallScript 2"},
    };
    expectCodes(std::begin(legacyCases), std::end(legacyCases), legacy);
}

TEST(CompilerCodegenExpr, StringConstantsFollowTheOrderOfCompilation) {
    // The body has three literals, and the two equal ones keep an entry each: the table isn't
    // merged.
    const auto result = compileOk(program("s3(1, \"first\", 2); c = \"x\" + \"x\";"));
    ASSERT_TRUE(result.script);
    EXPECT_EQ(result.script->strings, (std::vector<std::string>{"first", "x", "x"}));
    ASSERT_EQ(result.info.strings.size(), 3u);
    // The first "x" stands in column 24 of the body's line, and the info list runs parallel to the
    // script's strings.
    EXPECT_EQ(result.info.strings[1].line, 7u);
    EXPECT_EQ(result.info.strings[1].column, 24u);

    // A script call's arguments compile last to first, and so do their literals.
    const auto swapped = compileOk("void two(string a, string b) {} void f() { two(\"a\", \"b\"); }");
    ASSERT_TRUE(swapped.script);
    // "b" is compiled first and takes id 0, so the ids run against the reading order.
    EXPECT_EQ(swapped.script->strings, (std::vector<std::string>{"b", "a"}));
}

TEST(CompilerCodegenExpr, AssertAddsItsMessage) {
    // A condition that isn't 0 jumps over the print. The label matches a count of one word per
    // opcode and operand: 3 + 2 + 2 + 2 = 9.
    auto result = compileOk(program("assert(a);"));
    EXPECT_EQ(functionCode(result, "f"),
              "LoadVarInt 0 0; JumpIf L9; PushString 0; CallBuiltin PrintToAll; L9:");
    EXPECT_EQ(result.script->strings[0], "ASSERT line 7: assertion failed");
    result = compileOk(program("\n\n\n\n\nassert(a > 1, \"too small\");"));
    EXPECT_EQ(result.script->strings[0], "ASSERT line 12: too small");
    // A script's own assert is an ordinary function.
    result = compileOk("void assert(int x) {} void f() { assert(1); }");
    EXPECT_EQ(functionCode(result, "f"), "PushInt 1; CallScript 2");
}

TEST(CompilerCodegenExpr, ObjectVariables) {
    nox::script::CompileOptions options;
    options.allowObjectVars = true;
    const std::string source =
        "int object.hp; int object.arr[3];\n"
        "void f() { int a; a = object.hp; a = object.arr[1]; object.hp = 2; object.arr[2] = a; }";
    auto result = compileOk(source, options);
    // An object variable is addressed as a local with a negative index: hp is 2 and arr 3, because
    // 1 is reserved. The read of arr[1] takes the element's address and adds 0 to it with
    // StoreIntAdd; a store leaves its value behind, so this yields the element without IndexInt.
    EXPECT_EQ(functionCode(result, "f"),
              "LoadVarPtr 0 0; LoadVarInt 0 -2; StoreInt; "
              "LoadVarPtr 0 0; LoadVarPtr 0 -3; PushInt 1; IndexPtr; PushInt 0; StoreIntAdd; StoreInt; "
              "LoadVarPtr 0 -2; PushInt 2; StoreInt; "
              "LoadVarPtr 0 -3; PushInt 2; IndexPtr; LoadVarInt 0 0; StoreInt");
    // Entries 2 and 3 are the sizes of hp and arr, so an index in the code and in the info is also
    // a position in this list.
    EXPECT_EQ(result.script->functions[0].symbolSizes, (std::vector<std::uint32_t>{0, 1, 1, 3}));
    ASSERT_EQ(result.info.objectVars.size(), 3u);
    EXPECT_EQ(result.info.objectVars[0].name, "");
    EXPECT_EQ(result.info.objectVars[1].index, 2u);

    // Without the reserved slot the first variable is 1; an array read there uses IndexInt.
    result = compileOk("//@raw_object_vars\n" + source, options);
    EXPECT_EQ(functionCode(result, "f"),
              "LoadVarPtr 0 0; LoadVarInt 0 -1; StoreInt; "
              "LoadVarPtr 0 0; LoadVarPtr 0 -2; PushInt 1; IndexInt; StoreInt; "
              "LoadVarPtr 0 -1; PushInt 2; StoreInt; "
              "LoadVarPtr 0 -2; PushInt 2; IndexPtr; LoadVarInt 0 0; StoreInt");
    EXPECT_EQ(result.script->functions[0].symbolSizes, (std::vector<std::uint32_t>{0, 1, 3}));
    // The general warning comes once, at the first declaration, although two variables are
    // declared. The other two mark the element read and the store to hp, which is hazardous only
    // as the first variable.
    EXPECT_EQ(vd::test::diagnosticLines(result.diagnostics),
              "2:12: warning: object variables work only in Orvane: GAME.EXE never gives objects "
              "their storage, so a script that reads or writes one crashes the game there "
              "(docs/original_bugs.md)\n"
              "3:48: warning: reading an element of object.arr with //@raw_object_vars: the VM's "
              "IndexInt reads below the object's variables there, so this reads 0 (drop the flag "
              "to read it)\n"
              "3:53: warning: a store to object.hp goes to the function's own first local, not the "
              "object: it is at offset 0 of the object's variables and the VM negates that offset "
              "to 0 (declare it after another, or drop //@raw_object_vars)");
}

TEST(CompilerCodegenExpr, IgnoreObjectTypeCountsObjectsAsInts) {
    const std::string source = "void take(object x) {} void f(int a) { take(a); }";
    // Passing the int a to an object parameter is an error without the flag; the second compile
    // differs in the flag line alone.
    EXPECT_FALSE(nox::script::compile(source, {}).script);
    const auto result = compileOk("//@ignore_object_type\n" + source);
    EXPECT_EQ(functionCode(result, "f"), "LoadVarInt 0 0; CallScript 2");
}

} // namespace
