// The decompile driver and the source file's layout: the rounds and their notes in the forms
// that the converter and the driver read, the frame around each function, GLOBAL's
// initialisers, the shapes refused by design, and the embedded-source path.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/decompile/driver.h"
#include "tests/formats/script/decompile/decompile_test_util.h"

namespace {

using nox::script::FunctionStatus;

nox::script::DecompileResult decompileSource(const std::string& source, bool objectVars = false) {
    return nox::script::decompile(vd::test::compileSource(source, objectVars), {});
}

// The compile of source with object variables allowed, with its symbol information.
nox::script::CompileResult compileWithObjectVars(const std::string& source) {
    nox::script::CompileOptions options;
    options.allowObjectVars = true;
    return nox::script::compile(source, options);
}

// The decompile of a compile whose symbol information gives the object variable of that name
// another type.
nox::script::DecompileResult decompileWithObjectVarHint(const nox::script::CompileResult& compiled,
                                                       const std::string& name, std::uint8_t hint) {
    nox::script::CompileInfo info = compiled.info;
    for (nox::script::SymbolInfo& symbol : info.objectVars) {
        if (symbol.name == name) symbol.type = hint;
    }
    nox::script::DecompileOptions options;
    options.compileInfo = &info;
    return nox::script::decompile(*compiled.script, options);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(DecompileDriver, ScriptsWithoutFunctions) {
    nox::script::ScriptFile empty;
    nox::script::DecompileResult result = nox::script::decompile(empty, {});
    EXPECT_EQ(result.source, "// (no script)\n");
    EXPECT_TRUE(result.compiles && result.roundTrips);

    empty.strings.push_back("left over");
    result = nox::script::decompile(empty, {});
    EXPECT_EQ(result.source, "// (no script)\n");
    EXPECT_FALSE(result.compiles || result.roundTrips);

    const nox::script::DecompileResult one =
        nox::script::decompile(vd::test::assembleScript("func GLOBAL\n    Return\n"), {});
    EXPECT_EQ(one.source, "");
    EXPECT_EQ(one.notes, std::vector<std::string>{"a script needs its two GLOBAL functions"});
    EXPECT_FALSE(one.compiles || one.roundTrips);
    EXPECT_TRUE(one.status.empty());
}

TEST(DecompileDriver, TheFrameAroundEachFunction) {
    const auto result = decompileSource("void a() { PrintToAll(\"x\"); }\nint b(int p) { return p; }\n");
    ASSERT_TRUE(result.roundTrips);
    EXPECT_EQ(result.source,
              "// Decompiled by Orvane.\n\n\n"
              "void a()\n{\n    PrintToAll(\"x\");\n}\n\n"
              "int b(int a0)\n{\n    return a0;\n}\n");
    EXPECT_EQ(result.status, (std::vector<FunctionStatus>{FunctionStatus::Clean, FunctionStatus::Clean}));
    EXPECT_TRUE(result.notes.empty());

    // lineMap gives each function's head line, in print order.
    const nox::script::ScriptFile script =
        vd::test::compileSource("void b();\nvoid a() { PrintToAll(\"x\"); }\nvoid b() { PrintToAll(\"y\"); }\n");
    vd::test::DecompilerFixture fixture(script);
    ASSERT_EQ(fixture.validate(), "");
    std::vector<int> level(script.functions.size(), 0);
    std::vector<std::string> reason(script.functions.size());
    const std::string text = fixture->sourceText(level, reason);
    const std::vector<std::string> source = lines(text);
    ASSERT_EQ(fixture->lineMap.size(), 2u);
    for (const auto& [line, function] : fixture->lineMap) {
        const std::string head = fixture->functionHead(function);
        EXPECT_EQ(source.at(line - 1), head);
        EXPECT_EQ(source.at(line), "{");
    }
    EXPECT_EQ(fixture->lineMap[0].second, 3u);  // a's strings come first: it prints first
    EXPECT_NE(text.find("\nvoid b();\nvoid a();\n"), std::string::npos) << text;
}

TEST(DecompileDriver, GlobalsInIndexOrderAndInitialisersWhereTheyRun) {
    const auto result = decompileSource(
        "int x; int y; int z = 1; int y = 2; float w[10]; string s = \"t\";\n"
        "void f() { x = y + z; w[1] = 1.5; PrintToAll(s); }\n");
    ASSERT_TRUE(result.roundTrips) << result.source;
    EXPECT_NE(result.source.find("\nint g4;\nint g5;\nint g6 = 1;\nint g5 = 2;\nfloat g7[10];\nstring g8 = \"t\";\n"),
              std::string::npos)
        << result.source;
}

TEST(DecompileDriver, AnInitialiserFollowsTheDeclarationsOfTheGlobalsItNames) {
    const struct {
        const char* source;
        const char* globals;  // the decompiled globals' section
    } cases[] = {
        {"int a; int b; int a = b + 1;\nvoid f() { PrintToAll(IntToString(a + b)); }\n",
         "\nint g4;\nint g5;\nint g4 = g5 + 1;\n\n"},
        {"int a; float b; int a = __bits((b = 1.5));\nvoid f() { b += 1.0; a += 1; }\n",
         "\nint g4;\nfloat g5;\nint g4 = __bits((g5 = 1.5));\n\n"},
        // Declared in index order; the globals below the highest one named come first.
        {"int a; int b = 3; int c; string d; int a = c; int e; string d = \"x\";\n"
         "void f() { e = a + b + c; PrintToAll(d); }\n",
         "\nint g4;\nint g5 = 3;\nint g6;\nint g4 = g6;\nstring g7 = \"x\";\nint g8;\n\n"},
    };
    for (const auto& c : cases) {
        const auto result = decompileSource(c.source);
        ASSERT_TRUE(result.roundTrips) << c.source << result.source;
        EXPECT_NE(result.source.find(c.globals), std::string::npos) << result.source;
    }
}

TEST(DecompileDriver, ObjectVariableElementsReadAsAnotherType) {
    // A float array first read as int through __bits, then stored as a float; an int array read
    // as a float; a string array and an object array typed only by their reads.
    const char* const sources[] = {
        "int object.hp;\nfloat object.speed[3];\nvoid f()\n{\n    int v4 = 0;\n"
        "    for (v4 = 1; __bits(object.speed[1]); object.hp += 1) {\n"
        "        object.speed[v4] /= 1e20;\n        return;\n    }\n}\n",
        "int object.n[2];\nvoid f() { float x = __bitsf(object.n[1]) * 2.0; object.n[0] = 3; "
        "PrintToAll(FloatToString(x)); }\n",
        "string object.names[2];\nvoid f() { PrintToAll(object.names[1]); }\n",
        "object object.walls[2];\nvoid f() { WallOpen(object.walls[1]); }\n",
    };
    for (const char* source : sources) {
        const auto result = decompileSource(source, true);
        ASSERT_TRUE(result.roundTrips) << source << result.source;
        ASSERT_EQ(result.status, std::vector<FunctionStatus>{FunctionStatus::Clean}) << result.source;
    }
}

// Sources whose reinterpretations (__bits and __bitsf emit no code) let an object's bits meet a
// float, in both orders; each comes back whole, with and without the compiler's own symbol
// information.
TEST(DecompileDriver, AnObjectsBitsReadAsAFloatInEitherOrder) {
    const struct {
        const char* what;
        const char* source;
        const char* declared = "";  // in the decompiled source, whatever the names
    } cases[] = {
        {"an object array read as a float, then as an object",
         "object object.a[2];\nvoid f()\n{\n    float x = __bitsf(object.a[0]);\n"
         "    WallOpen(object.a[1]);\n}\n",
         "\nobject object."},
        {"an object array read as an object, then as a float",
         "object object.a[2];\nvoid f()\n{\n    WallOpen(object.a[1]);\n"
         "    float x = __bitsf(object.a[0]);\n}\n",
         "\nobject object."},
        {"a float parameter fed an object's bits, then a float",
         "object g;\nvoid f0(float x)\n{\n}\nvoid f1()\n{\n    f0(__bitsf(g));\n    f0(1.5);\n"
         "    g == Wall(1, 2);\n}\n"},
        {"a float parameter fed a float, then an object's bits",
         "object g;\nvoid f0(float x)\n{\n}\nvoid f1()\n{\n    f0(1.5);\n    f0(__bitsf(g));\n"
         "    g == Wall(1, 2);\n}\n"},
        {"a float parameter fed an object's bits, then a switch's value",
         "object g;\nint k(float x)\n{\n    return 1;\n}\nvoid f()\n{\n    k(__bitsf(g));\n"
         "    switch (k(1.5)) {\n    case 1:\n        g == Wall(1, 2);\n    }\n}\n"},
        {"a float parameter fed a global object array's element",
         "object g[2];\nvoid f0(float x)\n{\n}\nvoid f1()\n{\n    f0(__bitsf(g[0]));\n"
         "    f0(1.5);\n    g[1] == Wall(1, 2);\n}\n"},
        {"a float parameter fed a local object array's element",
         "void f0(float x)\n{\n}\nvoid f1()\n{\n    object v[2];\n    f0(__bitsf(v[0]));\n"
         "    f0(1.5);\n    v[1] == Wall(1, 2);\n}\n"},
        {"a float result from an object's bits, then from a float",
         "object g;\nfloat r(int k)\n{\n    if (k)\n        return __bitsf(g);\n    return 1.5;\n}\n"
         "void f1()\n{\n    g == Wall(1, 2);\n}\n"},
        {"a float result from a float, then from an object's bits",
         "object g;\nfloat r(int k)\n{\n    if (k)\n        return 1.5;\n    return __bitsf(g);\n}\n"
         "void f1()\n{\n    g == Wall(1, 2);\n}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const nox::script::CompileResult compiled = compileWithObjectVars(c.source);
        ASSERT_TRUE(compiled.script) << compiled.diagnosticsText("test");
        for (const bool withInfo : {false, true}) {
            SCOPED_TRACE(withInfo ? "with symbol information" : "without symbol information");
            nox::script::DecompileOptions options;
            if (withInfo) options.compileInfo = &compiled.info;
            const auto result = nox::script::decompile(*compiled.script, options);
            EXPECT_TRUE(result.roundTrips) << result.source;
            EXPECT_EQ(result.status,
                      std::vector<FunctionStatus>(compiled.script->functions.size() - 2,
                                                  FunctionStatus::Clean))
                << result.source;
            EXPECT_TRUE(result.notes.empty()) << result.notes.front();
            EXPECT_NE(result.source.find(c.declared), std::string::npos) << result.source;
        }
    }
}

// An object variable array read as two types (__bits and __bitsf leave no code to tell which is
// its own) takes the type the compiler's symbol information gives it, whatever the order of the
// reads.
TEST(DecompileDriver, ElementsReadAsTwoTypesKeepTheDeclaredType) {
    const struct {
        const char* declared;
        const char* ownRead;
        const char* otherRead;
    } arrays[] = {
        {"float", "float y = object.a[1];", "int x = __bits(object.a[0]);"},
        {"int", "int x = object.a[1];", "float y = __bitsf(object.a[0]);"},
        {"object", "WallOpen(object.a[1]);", "float y = __bitsf(object.a[0]);"},
    };
    for (const auto& array : arrays) {
        for (const bool ownFirst : {true, false}) {
            const std::string first = ownFirst ? array.ownRead : array.otherRead;
            const std::string second = ownFirst ? array.otherRead : array.ownRead;
            const std::string source = std::string(array.declared) +
                                       " object.a[2];\nvoid f()\n{\n    " + first + "\n    " +
                                       second + "\n}\n";
            const nox::script::CompileResult compiled = compileWithObjectVars(source);
            ASSERT_TRUE(compiled.script) << compiled.diagnosticsText("test");
            nox::script::DecompileOptions options;
            options.compileInfo = &compiled.info;
            const auto result = nox::script::decompile(*compiled.script, options);
            EXPECT_TRUE(result.roundTrips) << result.source;
            EXPECT_NE(result.source.find("\n" + std::string(array.declared) + " object.a[2];\n"),
                      std::string::npos)
                << source << "gives\n" << result.source;
        }
    }
}

// Symbol information that calls an array of one type another: a read allows the array its own
// type, a float for a read as an int (__bits) and an int or object for a read as a float
// (__bitsf); the hint chooses among those and is dropped otherwise. A float element can't be
// read as an object (__bits gives an int): such a hint would cost the object types.
TEST(DecompileDriver, AHintChoosesOnlyAmongTheTypesTheReadsAllow) {
    const struct {
        const char* declared;
        const char* read;
        std::vector<const char*> alsoAllowed;
    } arrays[] = {
        {"int", "ObjectOn(object.a[0] | 1);", {"float"}},
        {"float", "float y = object.a[0] + 1.5;", {"int", "object"}},
        {"string", "PrintToAll(object.a[0]);", {}},
        {"object", "WallOpen(object.a[0]);", {}},
    };
    const char* const typeWords[] = {"", "int", "float", "string", "object"};
    for (const auto& array : arrays) {
        const std::string source = std::string(array.declared) + " object.a[2];\nvoid f()\n{\n    " +
                                   array.read + "\n}\n";
        const nox::script::CompileResult compiled = compileWithObjectVars(source);
        ASSERT_TRUE(compiled.script) << compiled.diagnosticsText("test");
        for (std::uint8_t hint = nox::script::typeInt; hint <= nox::script::typeObject; ++hint) {
            SCOPED_TRACE(source + "with object.a hinted as " + typeWords[hint]);
            const auto result = decompileWithObjectVarHint(compiled, "a", hint);
            EXPECT_TRUE(result.roundTrips) << result.source;
            EXPECT_EQ(result.status, std::vector<FunctionStatus>{FunctionStatus::Clean});
            const bool allowed = std::find_if(array.alsoAllowed.begin(), array.alsoAllowed.end(),
                                              [&](const char* word) {
                                                  return std::string(word) == typeWords[hint];
                                              }) != array.alsoAllowed.end();
            const std::string declared = allowed ? typeWords[hint] : array.declared;
            EXPECT_NE(result.source.find("\n" + declared + " object.a[2];\n"), std::string::npos)
                << result.source;
        }
    }
}

// An object variable whose only reads go through a return or a call that other code shares
// takes the type that code proves: symbol information that calls it another type is dropped,
// as for every other variable, and doesn't override what the joins find. An array's hint still
// chooses among the types its reads allow, a float for an int read through __bits and an int or
// object for a float read through __bitsf, whether the shared code proves the type before the joins (a caller
// of the return, the callee of the call) or only through them (the element returned beside).
// The same in the round that reads objects as ints.
TEST(DecompileDriver, AnObjectVariableReadOnlyThroughSharedCodeTakesTheTypeItProves) {
    using nox::script::typeFloat;
    using nox::script::typeInt;
    using nox::script::typeObject;
    using nox::script::typeString;
    const char* const typeWords[] = {"", "int", "float", "string", "object"};
    // What proves each type of a value E.
    const auto proof = [](std::uint8_t type, const std::string& e) -> std::string {
        switch (type) {
        case typeInt: return "int y = " + e + " + 1;";
        case typeFloat: return "float y = " + e + " + 1.5;";
        case typeString: return "PrintToAll(" + e + ");";
        default: return "WallOpen(" + e + ");";
        }
    };
    // An object used as an int, which sends the decompiler to the round that reads objects as ints.
    const std::string objectAsInt = "void k() { int w = Wall(1, 2); w += 1; WallOpen(w); }\n";
    int programs = 0;
    for (std::uint8_t type = typeInt; type <= typeObject; ++type) {
        const std::string word = typeWords[type];
        for (const bool array : {false, true}) {
            const std::string x = array ? "object.x[1]" : "object.x";
            const std::string declareX = word + (array ? " object.x[2];\n" : " object.x;\n");
            const std::string shapes[] = {
                // x is returned beside an element of a, which g proves.
                word + " object.a[2];\n" + declareX + "void g() { " + proof(type, "object.a[1]") + " }\n" + word +
                    " f() { if (true) return object.a[0]; return " + x + "; }\n",
                // The return's caller proves it.
                declareX + word + " f() { return " + x + "; }\nvoid g() { " + proof(type, "f()") + " }\n",
                // The callee's argument proves it.
                declareX + "void h(" + word + " p) { " + proof(type, "p") + " }\nvoid g() { h(" + x + "); }\n",
            };
            for (size_t shape = 0; shape < std::size(shapes); ++shape) {
                for (const bool objectsAsInts : {false, true}) {
                    const std::string source =
                        objectsAsInts ? "//@ignore_object_type\n" + shapes[shape] + objectAsInt : shapes[shape];
                    const nox::script::CompileResult compiled = compileWithObjectVars(source);
                    ASSERT_TRUE(compiled.script) << compiled.diagnosticsText("test") << source;
                    const auto fold = [&](std::uint8_t t) {
                        return objectsAsInts && t == typeObject ? typeInt : t;
                    };
                    for (std::uint8_t hint = typeInt; hint <= typeObject; ++hint) {
                        if (hint == type) continue;
                        SCOPED_TRACE(source + "with object.x hinted as " + typeWords[hint]);
                        ++programs;
                        const auto result = decompileWithObjectVarHint(compiled, "x", hint);
                        EXPECT_TRUE(result.roundTrips)
                            << ::testing::PrintToString(result.notes) << "\n" << result.source;
                        if (objectsAsInts) {
                            EXPECT_NE(result.source.find("//@ignore_object_type"), std::string::npos);
                        }
                        const std::uint8_t own = fold(type);
                        const std::uint8_t hinted = fold(hint);
                        // __bits reads a float element as an int, __bitsf an int or object
                        // element as a float.
                        const bool floatAndNumber =
                            (hinted == typeFloat && own == typeInt) ||
                            (own == typeFloat && (hinted == typeInt || hinted == typeObject));
                        const std::uint8_t declared = array && floatAndNumber ? hinted : own;
                        EXPECT_NE(result.source.find("\n" + std::string(typeWords[declared]) +
                                                     (array ? " object.x[2];\n" : " object.x;\n")),
                                  std::string::npos)
                            << result.source;
                    }
                }
            }
        }
    }
    EXPECT_EQ(programs, 4 * 2 * 3 * 2 * 3);
}

// Reads through code that other code shares leave an object variable's type open: a wrong hint
// taken there would split the shared code's type (a string among numbers, the shared function
// stubbed), and a right one waiting until after the joins would no longer fit the class a
// neighbour's number type gave them. Each program round-trips with the compiler's own symbol
// information and with the wrong one, and the compiler's own declares the variable as written.
TEST(DecompileDriver, AHintWhereSharedCodeLeavesTheTypeOpen) {
    struct Case {
        std::string source;
        std::string name;          // the object variable hinted wrongly
        std::uint8_t wrongHint;
        std::string declared;      // its declaration with the compiler's own information
    };
    const std::string numbersThroughF =
        "float object.b[2];\nvoid tp(float x) { PrintToAll(FloatToString(x)); }\n"
        "int f(int c) { if (c == 0) return object.a[0]; return __bits(object.b[0]); }\n";
    const Case cases[] = {
        // Read only through a pass-through function and a shared return.
        {"int object.a[2];\n" + numbersThroughF +
             "int id(int p) { return p; }\nvoid u() { id(object.a[1]); tp(object.b[1]); }\n",
         "a", nox::script::typeString, "int object.a[2];"},
        // Through a parameter that a scalar object variable is given too.
        {"int object.a[2];\nint object.s;\n" + numbersThroughF +
             "void take(int p) { }\nvoid u() { take(object.a[1]); take(object.s); tp(object.b[1]); }\n",
         "a", nox::script::typeString, "int object.a[2];"},
        // A right hint kept through the joins where a neighbour's class meets it.
        {"float object.x[2];\nint object.y[2];\nvoid uy() { ObjectOn(object.y[1]); }\n"
         "int sr(int c) { if (c == 0) return __bits(object.x[1]); return object.y[0]; }\n"
         "void u() { sr(1); }\n",
         "x", nox::script::typeString, "float object.x[2];"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const nox::script::CompileResult compiled = compileWithObjectVars(c.source);
        ASSERT_TRUE(compiled.script) << compiled.diagnosticsText("test");
        for (const bool own : {true, false}) {
            SCOPED_TRACE(own ? "the compiler's own symbol information" : "object." + c.name + " hinted wrongly");
            nox::script::DecompileOptions options;
            options.compileInfo = &compiled.info;
            const auto result = own ? nox::script::decompile(*compiled.script, options)
                                    : decompileWithObjectVarHint(compiled, c.name, c.wrongHint);
            EXPECT_TRUE(result.roundTrips) << ::testing::PrintToString(result.notes) << "\n" << result.source;
            for (const FunctionStatus status : result.status) EXPECT_EQ(status, FunctionStatus::Clean);
            if (own) EXPECT_NE(result.source.find("\n" + c.declared + "\n"), std::string::npos) << result.source;
        }
    }
}

// Symbol information judged against the classes the joins end in. Each program is decompiled
// with the compiler's own symbol information and with entries changed (a symbol of that name
// given another type: the object variable, global or local "function.name", or a function's
// result, and the lists in either order): it comes back in the first round with every function
// Clean, read with object types only where the source needs them, and declares what the source
// does wherever the changed entries leave it the source's types.
TEST(DecompileDriver, HintsJudgedAfterTheLastJoin) {
    using nox::script::typeInt;
    using nox::script::typeString;
    struct Change {
        std::string name;
        std::uint8_t type;
    };
    struct Case {
        std::string source;
        std::vector<Change> changes;        // none: the compiler's own symbol information
        std::vector<std::string> declared;  // lines of the decompiled source
        bool objectsAsInts = false;         // the source reads objects as ints
        bool reversed = false;              // every list of the symbol information back to front
    };
    // Two float arrays returned through __bits by one int function that also returns an int
    // global: a string on either array is refused whichever array's read is joined first.
    const std::string twoFloats = [] {
        return std::string("float object.x[2];\nfloat object.z[2];\nint g;\n"
                           "int sr(int c) { if (c == 0) return __bits(object.x[1]); "
                           "if (c == 1) return __bits(object.z[1]); return g; }\nvoid u() { sr(1); }\n");
    }();
    const std::string twoFloatsGlobalFirst =
        "float object.x[2];\nfloat object.z[2];\nint g;\n"
        "int sr(int c) { if (c == 2) return g; if (c == 0) return __bits(object.x[1]); "
        "return __bits(object.z[1]); }\nvoid u() { sr(1); }\n";
    const std::vector<std::string> twoFloatsDeclared = {"int g;", "float object.x[2];", "float object.z[2];",
                                                        "int sr(int c)"};
    // A float array returned beside an object array's element read through __bitsf, in either
    // order, and an int array read only as a float that no join of theirs touches.
    const auto floatBeside = [](const std::string& besideType, bool ownFirst) {
        const std::string own = "return object.x[1];";
        const std::string other = "return __bitsf(object.y[0]);";
        return "float object.x[2];\n" + besideType + " object.y[2];\nint object.w[3];\n" +
               "void uy() { " + (besideType == "object" ? "WallOpen(object.y[1]);" : "ObjectOn(object.y[1]);") +
               " float f = __bitsf(object.w[2]); }\nfloat sr(int c) { if (c == 0) " + (ownFirst ? own : other) + " " +
               (ownFirst ? other : own) + " }\nvoid u() { sr(1); }\n";
    };
    // A recursive function's parameter carried down and back, given a float element's bits.
    const std::string recursive =
        "float object.f[2];\nint rec(int p, int n) { if (n <= 0) return p; return rec(p, n - 1); }\n"
        "void c() { rec(__bits(object.f[1]), 3); }\n";
    // A loop that carries a variable from element to element of a float array read as int.
    const std::string loop =
        "float object.l[3];\nint carry(int n) { int v = __bits(object.l[0]); int i = 1; "
        "while (i < n) { v = __bits(object.l[i]); i += 1; } return v; }\nvoid c() { carry(3); }\n";
    // An object global stored into an object array's element and returned beside another
    // element of it.
    const std::string globalIntoArray =
        "object gob;\nobject object.o1[2];\n"
        "object f0(int c) { object.o1[0] = gob; if (c) return gob; return object.o1[1]; }\n"
        "void MapInitialize() { f0(1); }\n";
    const std::vector<std::string> globalIntoArrayDeclared = {"object gob;", "object object.o1[2];",
                                                              "object f0(int c)"};
    // Float arrays read through __bits beside object arrays whose elements go to the same
    // returns as ints (__bits of __bitsf, which leaves no code): the int results stand and the
    // object array's hint is refused.
    const std::string bitsBesideObjectBits =
        "float object.o1[3];\nobject object.o2[3];\n"
        "int f0(int c) { if (c == 0) return 7; if (c == 1) return __bits(__bitsf(object.o2[2])); "
        "return __bits(object.o1[1]); }\n"
        "int f1(int c) { object v = Wall(1, 2); if (c == 0) return __bits(__bitsf(object.o2[1])); "
        "return __bits(object.o1[0]); }\n"
        "int f2(int c) { object v = object.o2[0]; if (c == 0) return __bits(__bitsf(object.o2[0])); "
        "return __bits(object.o1[2]); }\n"
        "void MapInitialize() { int r = f0(1); f1(1); f2(1); float q = object.o1[1]; }\n";
    // The same with the object array also given to a builtin: the result's hint is refused and
    // the function returns the float the arrays meet in.
    const std::string bitsBesideUsedObject =
        "float g0;\nfloat object.o1[3];\nobject object.o2[3];\nobject object.o3[3];\n"
        "object f0(int c) { if (c == 0) return Wall(1, 2); return object.o3[1]; }\n"
        "int f1(int c) { if (c == 0) return __bits(object.o1[1]); return __bits(__bitsf(object.o2[1])); }\n"
        "int f2(int c) { if (c == 0) return __bits(object.o1[0]); if (c == 1) return 8; return __bits(g0); }\n"
        "void MapInitialize() { f0(1); f1(1); int r = f2(1); WallOpen(object.o2[2]); }\n";
    // An object element read as an int where an int array and a float array's bits are
    // returned too, the object array given to a builtin: read as ints, the objects keep every
    // other type.
    const std::string objectBitsWithInts =
        "object g0;\nfloat g1;\nfloat object.o1[3];\nobject object.o2[3];\nint object.o3[3];\n"
        "object object.o4[3];\n"
        "int f0(int c) { int v = __bits(__bitsf(object.o2[2])); if (c == 9) return v; "
        "if (c == 0) return object.o3[1]; return __bits(object.o1[2]); }\n"
        "void MapInitialize() { f0(1); float q = object.o1[1]; WallOpen(object.o2[2]); }\n";
    // An int array returned beside a float array's bits and an object array's bits, which a
    // builtin takes too: only the result's hint is refused, the int array's stands.
    const std::string intBesideObjectBits =
        "object g0;\nfloat object.o1[3];\nint object.o2[3];\nobject object.o3[3];\nobject object.o4[3];\n"
        "int f0(int c) { if (c == 0) return object.o2[1]; if (c == 1) return object.o2[1]; "
        "if (c == 2) return __bits(object.o1[0]); return __bits(__bitsf(object.o4[0])); }\n"
        "float f1(int c) { if (c == 0) return 1.5; return __bitsf(object.o2[1]); }\n"
        "void MapInitialize() { f0(1); f1(1); WallOpen(object.o4[0]); }\n";
    // An int array read through __bitsf and returned beside an object array's bits.
    const std::string intBitsBesideObjects =
        "int object.o1[3];\nobject object.o2[3];\nint object.o3[3];\nobject object.o4[3];\n"
        "object f0(int c) { float v = __bitsf(object.o1[1]); if (c == 0) return object.o2[1]; "
        "return object.o2[0]; }\n"
        "int f1(int c) { if (c == 0) return object.o3[0]; if (c == 1) return 3; return object.o3[1]; }\n"
        "int f2(int c) { if (c == 0) return object.o1[0]; if (c == 1) return __bits(__bitsf(object.o2[1])); "
        "return object.o3[2]; }\n"
        "void MapInitialize() { object r = f0(1); f1(1); f2(1); ObjectOn(object.o3[1]); }\n";
    const Case cases[] = {
        {twoFloats, {}, twoFloatsDeclared},
        {twoFloats, {{"x", typeString}}, {"int g;", "float object.z[2];", "int sr(int c)"}},
        {twoFloats, {{"z", typeString}}, {"int g;", "float object.x[2];", "int sr(int c)"}},
        {twoFloatsGlobalFirst, {}, twoFloatsDeclared},
        {twoFloatsGlobalFirst, {{"x", typeString}}, {"int g;", "float object.z[2];", "int sr(int c)"}},
        {twoFloatsGlobalFirst, {{"z", typeString}}, {"int g;", "float object.x[2];", "int sr(int c)"}},
        {twoFloats, {{"g", typeString}}, twoFloatsDeclared},
        {twoFloats, {{"sr", typeString}}, twoFloatsDeclared},
        {twoFloats, {{"x", typeString}, {"z", typeString}}, {"int g;", "int sr(int c)"}},
        {floatBeside("object", true), {}, {"float object.x[2];", "object object.y[2];", "int object.w[3];", "float sr(int c)"}},
        {floatBeside("object", false), {}, {"float object.x[2];", "object object.y[2];", "int object.w[3];", "float sr(int c)"}},
        {floatBeside("int", true), {}, {"float object.x[2];", "int object.y[2];", "int object.w[3];", "float sr(int c)"}},
        {floatBeside("int", false), {}, {"float object.x[2];", "int object.y[2];", "int object.w[3];", "float sr(int c)"}},
        // A wrong entry on one of them leaves the others' types.
        {floatBeside("object", true), {{"x", typeString}}, {"object object.y[2];", "int object.w[3];", "float sr(int c)"}},
        {floatBeside("object", false), {{"sr", typeInt}}, {"float object.x[2];", "object object.y[2];", "int object.w[3];"}},
        {recursive, {}, {"float object.f[2];", "int rec(int p, int n)"}},
        {recursive, {{"rec.p", typeString}}, {"float object.f[2];", "int rec(int p, int n)"}},
        {recursive, {{"rec", typeString}}, {"float object.f[2];", "int rec(int p, int n)"}},
        {loop, {}, {"float object.l[3];", "int carry(int n)", "    int v;"}},
        {loop, {{"carry.v", typeString}}, {"float object.l[3];", "int carry(int n)"}},
        // One wrong entry among the hints of one class: the hints that agree stay, the wrong one
        // is refused, whichever of them the list gives first.
        {globalIntoArray, {}, globalIntoArrayDeclared},
        {globalIntoArray, {{"gob", typeInt}}, globalIntoArrayDeclared},
        {globalIntoArray, {{"o1", typeInt}}, globalIntoArrayDeclared},
        {globalIntoArray, {{"f0", typeInt}}, globalIntoArrayDeclared},
        {globalIntoArray, {{"gob", typeInt}}, globalIntoArrayDeclared, false, true},
        {globalIntoArray, {{"f0", typeInt}}, globalIntoArrayDeclared, false, true},
        // Two of them wrong the same way: the two stand.
        {globalIntoArray, {{"gob", typeInt}, {"o1", typeInt}}, {"int gob;", "int object.o1[2];", "int f0(int c)"}},
        {bitsBesideObjectBits, {}, {"float object.o1[3];", "int f0(int c)", "int f1(int c)", "int f2(int c)"}},
        {bitsBesideObjectBits, {}, {"float object.o1[3];", "int f0(int c)", "int f1(int c)", "int f2(int c)"},
         false, true},
        {bitsBesideUsedObject, {},
         {"float g0;", "float object.o1[3];", "object object.o2[3];", "object object.o3[3];",
          "object f0(int c)", "int f2(int c)"}},
        {objectBitsWithInts, {}, {"float g1;", "float object.o1[3];", "int object.o3[3];", "int f0(int c)"}, true},
        {intBesideObjectBits, {},
         {"object g0;", "float object.o1[3];", "int object.o2[3];", "object object.o3[3];", "object object.o4[3];",
          "float f1(int c)"}},
        {intBitsBesideObjects, {},
         {"object object.o2[3];", "int object.o3[3];", "object object.o4[3];", "object f0(int c)", "int f1(int c)"}},
    };
    for (const Case& c : cases) {
        std::string changed;
        for (const Change& change : c.changes) changed += " " + change.name + "=" + std::to_string(change.type);
        SCOPED_TRACE(c.source + (changed.empty() ? "with the compiler's own symbol information" : "changed:" + changed));
        const nox::script::CompileResult compiled = compileWithObjectVars(c.source);
        ASSERT_TRUE(compiled.script) << compiled.diagnosticsText("test");
        nox::script::CompileInfo info = compiled.info;
        for (const Change& change : c.changes) {
            for (nox::script::SymbolInfo& symbol : info.objectVars) {
                if (symbol.name == change.name) symbol.type = change.type;
            }
            for (nox::script::SymbolInfo& symbol : info.globals) {
                if (symbol.name == change.name) symbol.type = change.type;
            }
            for (nox::script::FunctionInfo& function : info.functions) {
                if (function.name == change.name) function.resultType = change.type;
                for (nox::script::SymbolInfo& symbol : function.locals) {
                    if (function.name + "." + symbol.name == change.name) symbol.type = change.type;
                }
            }
        }
        if (c.reversed) {
            std::reverse(info.globals.begin(), info.globals.end());
            std::reverse(info.objectVars.begin(), info.objectVars.end());
            std::reverse(info.functions.begin(), info.functions.end());
            for (nox::script::FunctionInfo& function : info.functions) {
                std::reverse(function.locals.begin(), function.locals.end());
            }
        }
        nox::script::DecompileOptions options;
        options.compileInfo = &info;
        const auto result = nox::script::decompile(*compiled.script, options);
        EXPECT_TRUE(result.roundTrips) << ::testing::PrintToString(result.notes) << "\n" << result.source;
        EXPECT_EQ(result.status, std::vector<FunctionStatus>(result.status.size(), FunctionStatus::Clean))
            << result.source;
        EXPECT_EQ(result.source.find("//@ignore_object_type") != std::string::npos, c.objectsAsInts)
            << result.source;
        for (const std::string& line : c.declared) {
            EXPECT_NE(result.source.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << result.source;
        }
    }
}

// A variable that the code converts to or from a float (__bits, __bitsf) is an int or an object,
// whatever the symbol information says.
TEST(DecompileDriver, AConvertedVariableStaysANumberWhateverItsHint) {
    const struct {
        const char* source;
        const char* name;      // hinted as a string
        const char* declared;  // in the decompiled source
    } cases[] = {
        {"int g0;\nfloat g2 = __bitsf(g0);\nobject g;\nvoid tp(float x) { }\n"
         "void f() { tp(__bitsf(g)); tp(1.5); g == Wall(1, 2); }\n",
         "g0", "\nint g0;\n"},
        {"void tp(float x) { x += 1.5; }\nvoid f() { object w[2]; tp(__bitsf(w[1])); WallOpen(w[0]); }\n",
         "w",
         "\n    int w[2];\n"},  // objects read as int, as without symbol information
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const nox::script::CompileResult compiled = compileWithObjectVars(c.source);
        ASSERT_TRUE(compiled.script) << compiled.diagnosticsText("test");
        nox::script::CompileInfo info = compiled.info;
        for (nox::script::SymbolInfo& symbol : info.globals) {
            if (symbol.name == c.name) symbol.type = nox::script::typeString;
        }
        for (nox::script::FunctionInfo& function : info.functions) {
            for (nox::script::SymbolInfo& symbol : function.locals) {
                if (symbol.name == c.name) symbol.type = nox::script::typeString;
            }
        }
        nox::script::DecompileOptions options;
        options.compileInfo = &info;
        const auto result = nox::script::decompile(*compiled.script, options);
        EXPECT_TRUE(result.roundTrips) << result.source;
        EXPECT_EQ(result.status, std::vector<FunctionStatus>(result.status.size(), FunctionStatus::Clean));
        EXPECT_NE(result.source.find(c.declared), std::string::npos) << result.source;
    }
}

TEST(DecompileDriver, ObjectVariablesAndTheirFlags) {
    // Without //@raw_object_vars the compiler's reserved slot stays undeclared.
    const auto standard = decompileSource("int object.hp; float object.speed[3];\n"
                                          "void f() { object.hp = 2; object.speed[1] = 1.0; }\n",
                                          true);
    ASSERT_TRUE(standard.roundTrips) << standard.source;
    EXPECT_NE(standard.source.find("\nint object.ov2;\nfloat object.ov3[3];\n"), std::string::npos)
        << standard.source;
    EXPECT_EQ(standard.source.find("//@raw"), std::string::npos);

    const auto raw = decompileSource("//@raw_object_vars\nint object.hp; float object.speed[3];\n"
                                     "void f() { object.hp = 2; object.speed[1] = 1.0; }\n",
                                     true);
    ASSERT_TRUE(raw.roundTrips) << raw.source;
    EXPECT_EQ(raw.source.rfind("// Decompiled by Orvane.\n//@raw_object_vars\n", 0), 0u) << raw.source;
}

TEST(DecompileDriver, QuotedNamesAndFlagLinesInOrder) {
    const auto result = decompileSource(
        "//@ignore_object_type\n//@raw_object_vars\nint object.a; int object.hp;\nvoid b();\n"
        "int \"odd name\"(int p) { PrintToAll(\"x\"); return p; }\n"
        "void b() { PrintToAll(\"y\"); int w = Wall(1, 2); w += 1; WallOpen(w); object.hp = \"odd name\"(object.a); }\n",
        true);
    ASSERT_TRUE(result.roundTrips) << result.source;
    EXPECT_EQ(result.source.rfind("// Decompiled by Orvane.\n//@ignore_object_type\n//@raw_object_vars\n", 0), 0u)
        << result.source;
    EXPECT_NE(result.source.find("\nvoid b();\nint \"odd name\"(int a0);\n"), std::string::npos) << result.source;
    EXPECT_NE(result.source.find("\nint \"odd name\"(int a0)\n{\n"), std::string::npos) << result.source;
}

// Globals that can't be printed refuse the script whole, as a failed validation does: no
// source at all (the empty text would compile to two empty functions in the script's place).
TEST(DecompileDriver, GlobalCodeThatIsNoInitialiserGivesUpTheScript) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"func GLOBAL\n    Return\nfunc GLOBAL symbols=1,1,1,1,1\n    Jump next\nnext:\n    Return\n",
         "GLOBAL's code isn't only initialisers"},
        {"func GLOBAL\n    Return\nfunc GLOBAL symbols=1,1,1,1,1\n    LoadVarPtr 1 4\n    PushInt 1\n"
         "    StoreInt\n    LoadVarPtr 1 4\n    PushInt 2\n    StoreInt\n    Return\n",
         "a global initialised twice"},
        {"func GLOBAL\n    Return\nfunc GLOBAL symbols=1,1,1,1,1\n    CallScript f\n    Return\n",
         "GLOBAL's code isn't only initialisers"},
    };
    for (const auto& [text, note] : cases) {
        SCOPED_TRACE(text);
        const std::string script = std::string(text) + "func f\n    Return\n";
        const auto result = nox::script::decompile(vd::test::assembleScript(script), {});
        EXPECT_EQ(result.notes, std::vector<std::string>{note});
        EXPECT_EQ(result.status, std::vector<FunctionStatus>{FunctionStatus::Different});
        EXPECT_TRUE(result.refused);
        EXPECT_EQ(result.source, "");
        EXPECT_FALSE(result.compiles || result.roundTrips);
    }
}

TEST(DecompileDriver, NotesNameTheFunctionFirst) {
    // A case label inside an if of the case before: structured, the label can't be placed.
    const auto gotos = decompileSource(
        "void f(int a) { switch (a) { case 1: __goto_ifnot(a > 2, skip); a = 5; case 2: a = 6;"
        " skip: a = 7; } }\n");
    ASSERT_TRUE(gotos.roundTrips) << gotos.source;
    EXPECT_EQ(gotos.status, std::vector<FunctionStatus>{FunctionStatus::Gotos});
    EXPECT_EQ(gotos.notes,
              std::vector<std::string>{"f: gotos: a switch's case labels aren't all at its top level"});

    // A negated string doesn't compile, twice. An int where the builtin wants an object
    // doesn't compile either, but does once object types are read as int; beside a negated
    // string it still ends in the stub.
    const auto different = nox::script::decompile(
        vd::test::assembleScript(vd::test::withGlobals(
            "func f\n    PushInt 1\n    PushInt 5\n    CallBuiltin Random\n    CallBuiltin WallOpen\n"
            "    Return\nfunc g\n    PushString \"s\"\n    FloatNeg\n    Return\n"
            "func h\n    PushInt 1\n    PushInt 5\n    CallBuiltin Random\n    CallBuiltin WallOpen\n"
            "    PushString \"t\"\n    FloatNeg\n    Return\n")),
        {});
    EXPECT_TRUE(different.compiles);
    EXPECT_FALSE(different.roundTrips);
    EXPECT_EQ(different.status, (std::vector<FunctionStatus>{FunctionStatus::Clean,
                                                             FunctionStatus::Different,
                                                             FunctionStatus::Different}));
    EXPECT_EQ(different.notes,
              (std::vector<std::string>{"g: different: doesn't compile: can't negate a string",
                                        "h: different: doesn't compile: can't negate a string"}));
    EXPECT_EQ(different.source.rfind("// Decompiled by Orvane.\n//@ignore_object_type\n", 0), 0u)
        << different.source;
    // The stub keeps the string it pushed.
    EXPECT_NE(different.source.find("void g()\n{\n    // (couldn't be decompiled: doesn't compile: "
                                    "can't negate a string)\n    \"s\";\n}\n"),
              std::string::npos)
        << different.source;
}

// A function set aside in the first round for the types that read objects as int, when no later
// compile gives it back (a global initialised with a string through an int store fails in every
// round): it is not Clean, and its first round's reason stands in its note.
TEST(DecompileDriver, AFunctionNoCompileGaveBackIsNeverClean) {
    const auto result = nox::script::decompile(
        vd::test::assembleScript(
            "func GLOBAL\n    Return\nfunc GLOBAL symbols=1,1,1,1,1\n    LoadVarPtr 1 4\n"
            "    PushString \"s\"\n    StoreInt\n    Return\n"
            "func tp args=1 symbols=1\n    Return\n"
            "func f\n    PushInt 1\n    PushInt 5\n    CallBuiltin Random\n    CallBuiltin WallOpen\n"
            "    Return\n"),
        {});
    EXPECT_FALSE(result.compiles);
    EXPECT_EQ(result.status, (std::vector<FunctionStatus>{FunctionStatus::Clean,  // never named
                                                          FunctionStatus::Gotos}))
        << result.source;
    EXPECT_EQ(result.notes.back(), "f: gotos: doesn't compile: WallOpen's argument 1 is a object, not a int")
        << ::testing::PrintToString(result.notes);
}

TEST(DecompileDriver, AStubsReasonStaysOnItsCommentLine) {
    const nox::script::ScriptFile script = vd::test::compileSource("void f() { PrintToAll(\"x\"); }\n");
    vd::test::DecompilerFixture fixture(script);
    ASSERT_EQ(fixture.validate(), "");
    std::vector<int> level{0, 0, 2};
    std::vector<std::string> reason{"", "", "named a\nb, not \"c\""};
    const std::string text = fixture->sourceText(level, reason);
    EXPECT_NE(text.find("void f()\n{\n    // (couldn't be decompiled: named a\\nb, not \\\"c\\\")\n"
                        "    \"x\";\n}\n"),
              std::string::npos)
        << text;
}

TEST(DecompileDriver, ShapesRefusedByDesign) {
    struct Refused {
        const char* source;
        bool embed;
        const char* note;
    };
    const std::vector<Refused> cases = {
        {"void f() { PrintToAll(\"a\"); }\nstring g = \"b\";\nvoid h() { }\n", false,
         "a global's initialiser has a string out of the source's order"},
        {"void f() { PrintToAll(\"a\"); \"bare\"; PrintToAll(\"c\"); }\nvoid h() { }\n", false,
         "f: its strings aren't numbered in code order"},
        {"string g = \"b\";\nvoid f() { PrintToAll(g); }\nvoid h() { }\n", true,
         "a global's initialiser has a string out of the source's order"},
    };
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.source);
        nox::script::CompileOptions options;
        options.embedSource = refused.embed;
        const nox::script::CompileResult compiled = nox::script::compile(refused.source, options);
        ASSERT_TRUE(compiled.script);
        const auto result = nox::script::decompile(*compiled.script, {});
        EXPECT_EQ(result.notes, std::vector<std::string>{refused.note});
        EXPECT_EQ(result.status,
                  (std::vector<FunctionStatus>{FunctionStatus::Different, FunctionStatus::Different}));
        EXPECT_TRUE(result.refused);
        EXPECT_FALSE(result.compiles || result.roundTrips);
    }
}

TEST(DecompileDriver, EmbeddedSources) {
    const std::string source = "int g = 3;\nint twice(int a, int b) { return a + b; }\n"
                               "void f() { g = twice(1, 2); }\n";
    nox::script::CompileOptions options;
    options.embedSource = true;
    const nox::script::CompileResult current = nox::script::compile(source, options);
    ASSERT_TRUE(current.script);
    nox::script::DecompileOptions useEmbedded;
    useEmbedded.useEmbedded = true;
    const auto given = nox::script::decompile(*current.script, useEmbedded);
    EXPECT_EQ(given.source, source);
    EXPECT_TRUE(given.embedded && given.compiles && given.roundTrips);
    EXPECT_TRUE(given.status.empty() && given.notes.empty());

    // Version 1 evaluated a script call's arguments first to last: its code differs from the
    // current compile of the same text, and the source comes back migrated, its calls'
    // arguments reversed, matching the script past the embedded source.
    options.legacySource = true;
    const nox::script::CompileResult legacy = nox::script::compile(source, options);
    ASSERT_TRUE(legacy.script);
    const auto old = nox::script::decompile(*legacy.script, useEmbedded);
    EXPECT_EQ(old.source, "int g = 3;\nint twice(int a, int b) { return a + b; }\n"
                          "void f() { g = twice(2, 1); }\n");
    EXPECT_TRUE(old.embedded && old.compiles && old.roundTrips);
    ASSERT_TRUE(old.migration.has_value());
    EXPECT_EQ(old.migration->status, 1);
    EXPECT_TRUE(old.notes.empty());

    // An embedded source that doesn't give the script in either form is left as it is.
    nox::script::ScriptFile other = *legacy.script;
    other.strings.push_back("not in the source");
    const auto unrelated = nox::script::decompile(other, useEmbedded);
    EXPECT_EQ(unrelated.source, source);
    EXPECT_FALSE(unrelated.roundTrips);
    EXPECT_FALSE(unrelated.migration.has_value());
}

} // namespace
