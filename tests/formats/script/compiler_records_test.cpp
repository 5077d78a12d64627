/*
 * Checks the small records around a compile without running one: the text of diagnostics, the
 * source kept inside a script, the names that count as entry points, function look-up, packed
 * source positions and the first state of the compiler. The inputs are built by hand, so a failure
 * here points at the records and their helpers rather than at the lexer or the parser. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/script/compile_records.h"

namespace {

using nox::script::CompileInfo;
using nox::script::CompileResult;
using nox::script::Diagnostic;
using nox::script::ScriptFile;

// Only the first string and the number of functions vary between the cases. The fixed second
// string makes sure that a result can only come from string 0.
ScriptFile scriptWith(std::string firstString, std::size_t functions) {
    ScriptFile script;
    script.strings.push_back(std::move(firstString));
    script.strings.push_back("other");
    script.functions.resize(functions);
    return script;
}

TEST(CompileRecords, DiagnosticText) {
    CompileResult result;
    EXPECT_EQ(result.diagnosticsText("source"), "");
    result.diagnostics.push_back(Diagnostic{false, 3, 5, "x"});
    EXPECT_EQ(result.diagnosticsText("source"), "source:3:5: error: x\n");
    result.diagnostics.push_back(Diagnostic{true, 10, 1, "unused"});
    EXPECT_EQ(result.diagnosticsText("a.ns"), "a.ns:3:5: error: x\na.ns:10:1: warning: unused\n");
    // A single formatted line has no line feed; diagnosticsText adds one after each entry. An
    // empty file name still leaves its colon.
    EXPECT_EQ(result.diagnostics[1].formatted(""), ":10:1: warning: unused");
    EXPECT_EQ((Diagnostic{false, 4294967295u, 0, ""}).formatted("f"), "f:4294967295:0: error: ");
}

TEST(CompileRecords, EmbeddedSource) {
    // In source, nullopt means that the script holds no embedded source, while "" means that it
    // holds an empty one.
    struct Case {
        std::string first;
        std::size_t functions;
        std::optional<std::string> source;
        bool versionLine;
    };
    const std::string marker = "BRENQUIST3.0";
    const std::string version = "//@source_version 2\n";
    const Case cases[] = {
        // A bare marker: the empty source of a script with only the two GLOBAL functions.
        {marker, 2, "", false},
        {marker, 3, std::nullopt, false},
        {marker + version + "int x;", 3, "int x;", true},
        {marker + "int x;", 3, "int x;", false},
        {marker + version, 2, "", true},
        // A version line cut short, or another version, is part of the source.
        {marker + "//@source_version 2", 3, "//@source_version 2", false},
        {marker + "//@source_version 3\nx", 3, "//@source_version 3\nx", false},
        {"BRENQUIST2.0int x;", 3, std::nullopt, false},
        {"BRENQUIST3.", 2, std::nullopt, false},
        {"", 2, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Starts at the opposite of the expected value, so the test also fails if embeddedSource
        // leaves the flag untouched.
        bool versionLine = !c.versionLine;
        EXPECT_EQ(nox::script::embeddedSource(scriptWith(c.first, c.functions), &versionLine),
                  c.source)
            << c.first;
        EXPECT_EQ(versionLine, c.versionLine) << c.first;
        EXPECT_EQ(nox::script::embeddedSource(scriptWith(c.first, c.functions)), c.source);
    }
    // With no strings at all there is no string 0 to look at, and the flag must still be cleared.
    bool versionLine = true;
    EXPECT_EQ(nox::script::embeddedSource(ScriptFile{}, &versionLine), std::nullopt);
    EXPECT_FALSE(versionLine);
}

TEST(CompileRecords, EntryPoints) {
    // A name counts by how it begins: MapEntry2 passes, OnPlayerDeath doesn't, and case matters.
    for (const char* name : {"MapInitialize", "MapEntry", "MapExit", "MapShutdown", "PlayerDeath",
                             "PlayerDeathBySpider", "MapEntry2"}) {
        EXPECT_TRUE(nox::script::isEntryPoint(name)) << name;
    }
    for (const char* name : {"mapEntry", "MAPENTRY", "Map", "", "OnPlayerDeath", "Mapentry"}) {
        EXPECT_FALSE(nox::script::isEntryPoint(name)) << name;
    }
}

TEST(CompileRecords, FindFunctionTakesTheFirstOfAName) {
    CompileInfo info;
    EXPECT_EQ(info.findFunction("f"), nullptr);
    info.functions.resize(3);
    info.functions[0].name = "GLOBAL";
    info.functions[1].name = "f";
    info.functions[1].index = 2;
    info.functions[2].name = "f";
    info.functions[2].index = 3;
    ASSERT_NE(info.findFunction("f"), nullptr);
    EXPECT_EQ(info.findFunction("f")->index, 2u);
    EXPECT_EQ(info.findFunction("F"), nullptr);
    EXPECT_EQ(info.findFunction("f "), nullptr);
}

TEST(CompileRecords, SourcePositionsPackLineLowColumnHigh) {
    const nox::script::SourcePos pos = nox::script::makeSourcePos(7, 0xFFFFFFFFu);
    EXPECT_EQ(pos, 0xFFFFFFFF00000007ull);
    EXPECT_EQ(nox::script::sourceLine(pos), 7u);
    EXPECT_EQ(nox::script::sourceColumn(pos), 0xFFFFFFFFu);
    EXPECT_EQ(nox::script::programPos, 0x0000000100000001ull);
}

TEST(CompileRecords, CompileStateStartsEmpty) {
    CompileResult result;
    EXPECT_EQ(result.info.version, 1u);
    // The two flags get different values, so swapping them would show.
    nox::script::Compiler compiler(result.diagnostics, result.info, true, false);
    EXPECT_TRUE(compiler.ignoreObjectType);
    EXPECT_FALSE(compiler.rawObjectVars);
    EXPECT_EQ(compiler.objectVarSizes, std::vector<std::uint32_t>{0});
    EXPECT_EQ(compiler.code, &compiler.globalCode);
    EXPECT_EQ(compiler.current, nullptr);
    EXPECT_FALSE(compiler.currentBuiltin.has_value());
    // The compiler writes into the caller's list, not a copy, so the result has to outlive it.
    EXPECT_EQ(&compiler.diagnostics, &result.diagnostics);
}

} // namespace
