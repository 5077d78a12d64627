// Generated programs as references: their goto form, emitted again by the opcode rules alone,
// gives every function's code word for word; and the symbol information of their compile gives
// every variable's type and name.
#include <gtest/gtest.h>

#include "decompile_test_util.h"
#include "tests/support/program_generator.h"

namespace {

using nox::script::Decompiler;
using nox::script::Node;
using nox::script::NodeKind;
using nox::script::Opcode;
using nox::script::Statement;
using nox::script::StatementKind;
using nox::script::toWord;

// A second code generator, over the trees: what the compiler emits for each kind of node.
class Emitter {
public:
    Emitter(const Decompiler& decompiler, std::size_t f) : d_(decompiler), f_(f) {}

    // Opcodes and their operands in one run, as in a function's code. The size so far is therefore
    // the offset of the next instruction.
    std::vector<std::uint32_t> words;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> labels;  // {label's target, offset}

    // Walks a flat list in order and appends each statement's words. Jump operands are copied from
    // the statements and never patched, so a label that stands in the wrong place leaves the words
    // unchanged. That is why labels are recorded with the offset they were met at, for the caller
    // to compare.
    void statements(const std::vector<Statement>& list) {
        for (const Statement& s : list) {
            switch (s.kind) {
            case StatementKind::Expression:
                // Nothing follows the expression's own words: no instruction is emitted to drop
                // its value.
                tree(*s.expr);
                break;
            case StatementKind::Label:
                labels.emplace_back(s.target, static_cast<std::uint32_t>(words.size()));
                break;
            case StatementKind::Goto:
                emit(Opcode::Jump, {s.target});
                break;
            case StatementKind::GotoIf:
            case StatementKind::GotoIfNot:
                // The condition's words come before the jump that tests them, and both kinds
                // differ only in that jump's opcode.
                tree(*s.expr);
                emit(s.kind == StatementKind::GotoIf ? Opcode::JumpIf : Opcode::JumpIfNot,
                     {s.target});
                break;
            case StatementKind::Return:
                // A return with a value and one without end in the same opcode; the value's words
                // in front are the whole difference.
                if (s.expr) tree(*s.expr);
                emit(Opcode::Return0);
                break;
            default:
                // Structured kinds such as loops have no place in a flat list. The failure isn't
                // fatal, so the rest is still emitted and the word comparison shows what is
                // missing.
                ADD_FAILURE() << "the goto form holds statement kind " << int(s.kind);
            }
        }
        // The closing instruction is added whatever the last statement was, so a body that ends in
        // a return statement has Return0 followed by Return.
        emit(Opcode::Return);
    }

private:
    const Decompiler& d_;
    std::size_t f_;

    void emit(Opcode opcode, std::initializer_list<std::uint32_t> operands = {}) {
        // One word for the opcode and one for each operand: loading a variable takes three words,
        // a jump two. Label offsets count these words, not instructions.
        words.push_back(toWord(opcode));
        words.insert(words.end(), operands);
    }
    bool isFloat(const Node& n) const {
        return d_.variableType(f_, n.global, n.index) == nox::script::typeFloat;
    }
    void address(const Node& n) {
        // The first operand is 1 for a global and 0 otherwise. A negative index goes in as its
        // 32-bit two's complement, so -1 becomes 0xFFFFFFFF.
        emit(Opcode::LoadVarPtr, {n.global ? 1u : 0u, static_cast<std::uint32_t>(n.index)});
    }
    void tree(const Node& n) {
        switch (n.kind) {
        case NodeKind::IntLiteral: emit(Opcode::PushInt, {n.value}); return;
        case NodeKind::FloatLiteral: emit(Opcode::PushFloat, {n.value}); return;
        case NodeKind::StringLiteral: emit(Opcode::PushString, {n.value}); return;
        case NodeKind::Variable:
            emit(isFloat(n) ? Opcode::LoadVarFloat : Opcode::LoadVarInt,
                 {n.global ? 1u : 0u, static_cast<std::uint32_t>(n.index)});
            return;
        case NodeKind::Element:
            address(n);
            // The variable's address comes first, then the subscript, then the instruction that
            // combines them.
            tree(*n.children[0]);
            // These elements are read through a pointer by adding 0 in place, which leaves the
            // element as it is. The int form is emitted for float elements too; adding integer 0
            // changes no bits.
            if (!n.global && n.index < 0 && d_.standardLayout) {
                emit(Opcode::IndexPtr);
                emit(Opcode::PushInt, {0});
                emit(Opcode::StoreIntAdd);
            } else {
                emit(isFloat(n) ? Opcode::IndexFloat : Opcode::IndexInt);
            }
            return;
        case NodeKind::Address:
            address(n);
            // Only the address of an element has a subscript child; the plain address of a
            // variable ends after the pointer load.
            if (n.element) {
                tree(*n.children[0]);
                emit(Opcode::IndexPtr);
            }
            return;
        case NodeKind::Call:
            if (n.scriptCall) {
                // Script calls take their arguments last to first, builtin calls first to last.
                // The test lowers k before the body runs, so three arguments go 2, 1, 0 and a call
                // without arguments never enters the loop.
                for (auto k = n.children.size(); k-- > 0;) tree(*n.children[k]);
                emit(Opcode::CallScript, {n.value});
            } else {
                for (const auto& child : n.children) tree(*child);
                emit(Opcode::CallBuiltin, {n.value});
            }
            return;
        case NodeKind::Unary:
        case NodeKind::Binary:
        case NodeKind::Assign:
            for (const auto& child : n.children) tree(*child);
            // For operators the node's value already is the opcode word, so it is appended as it
            // stands, after the operands in their order.
            words.push_back(n.value);
            return;
        }
    }
};

// The source stays with its compile because failure messages print it and the type test searches
// it for reinterpretations.
struct Generated {
    std::string source;
    nox::script::CompileResult compiled;
};

// The shape depends on the seed alone, so a seed named in a failure gives the same shape again.
// Lines run from 40 to 280 in steps of 60 and the depth from 1 to 4: seed 7 asks for 160 lines,
// depth 4 and no object variables.
Generated generate(std::uint64_t seed) {
    vd::test::ProgramShape shape;
    shape.seed = seed;
    shape.lines = 40 + static_cast<std::uint32_t>(seed % 5) * 60;
    shape.maxDepth = 1 + static_cast<std::uint32_t>(seed % 4);
    shape.objectVars = seed % 3 == 0;
    Generated g;
    g.source = vd::test::generateProgram(shape);
    nox::script::CompileOptions options;
    // Object variables are allowed only where the shape asks for them, so the other programs are
    // compiled without that option.
    options.allowObjectVars = shape.objectVars;
    g.compiled = nox::script::compile(g.source, options);
    return g;
}

TEST(GeneratedPrograms, TheGotoFormEmitsEveryFunctionsCodeAgain) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        const Generated g = generate(seed);
        ASSERT_TRUE(g.compiled.script) << g.compiled.diagnosticsText("generated");
        vd::test::DecompilerFixture fixture(*g.compiled.script);
        ASSERT_EQ(fixture.validate(), "") << "seed " << seed << "\n" << g.source;
        const auto& functions = fixture.script->functions;
        for (std::size_t f = 1; f < functions.size(); ++f) {
            fixture->currentFunction = f;
            fixture->placedLabels.clear();
            std::vector<Statement> statements;
            try {
                fixture->flatStatements(statements);
            } catch (const nox::script::Failure& failure) {
                // A refused function counts as a failure, but the remaining functions and seeds
                // are still tried.
                ADD_FAILURE() << "seed " << seed << ", " << functions[f].name << ": "
                              << failure.what();
                continue;
            }
            Emitter emitter(*fixture.decompiler, f);
            emitter.statements(statements);
            EXPECT_EQ(emitter.words, functions[f].code) << "seed " << seed << ", "
                                                        << functions[f].name;
            // Every label stands where its offset is, and every jump target has one.
            std::set<std::uint32_t> labelled;
            for (const auto& [target, at] : emitter.labels) {
                EXPECT_EQ(target, at) << "seed " << seed << ", " << functions[f].name;
                labelled.insert(target);
            }
            EXPECT_EQ(labelled, fixture->placedLabels);
            for (const auto& instruction : fixture->code[f]) {
                // The range test needs the jump opcodes to be numbered without a gap from Jump to
                // JumpIfNot. For them, operand a is the target.
                if (instruction.opcode >= toWord(Opcode::Jump) &&
                    instruction.opcode <= toWord(Opcode::JumpIfNot)) {
                    EXPECT_EQ(labelled.count(instruction.a), 1u)
                        << "seed " << seed << ", " << functions[f].name;
                }
            }
        }
    }
}

// The names a source gave, when they must all come back: every one of the scope's first
// symbolCount symbols (symbolCount 0: those listed from index first on) has a usable name that
// no other symbol of the scope has and that taken doesn't hold. Otherwise some symbol gets a
// made-up name ("v" and its number), which can push a given name aside in turn, and the scope
// is left out (empty set).
std::set<std::string> namesThatComeBack(const std::vector<nox::script::SymbolInfo>& symbols,
                                        std::size_t symbolCount,
                                        const std::set<std::string>& taken,
                                        std::uint32_t first = 0) {
    std::set<std::string> names;
    std::set<std::uint32_t> indices;
    for (const auto& symbol : symbols) {
        // Symbols below first are passed over before their names are looked at, so a bad name
        // there doesn't spoil the scope.
        if (symbol.index < first) continue;
        // The inserts do the duplicate check: second is false when the name or the index was seen
        // before. One bad symbol gives up the whole scope, not just its own name.
        if (!nox::script::isUsableName(symbol.name) || taken.count(symbol.name) != 0 ||
            !names.insert(symbol.name).second || !indices.insert(symbol.index).second) {
            return {};
        }
    }
    // Duplicates were refused above, so the set's size is the number of symbols listed. With three
    // symbols in the scope and only two listed, the third would get a made-up name, and no name is
    // expected back.
    if (symbolCount != 0 && indices.size() != symbolCount) return {};
    return names;
}

TEST(GeneratedPrograms, TypesAndNamesFollowTheSymbolInformation) {
    int typeChecked = 0;
    int namesChecked = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const Generated g = generate(seed);
        ASSERT_TRUE(g.compiled.script);
        const nox::script::CompileInfo& info = g.compiled.info;
        vd::test::DecompilerFixture fixture(*g.compiled.script, &info);
        ASSERT_EQ(fixture.validate(), "") << "seed " << seed;
        const Decompiler& d = *fixture.decompiler;
        // A reinterpretation (__bits, __bitsf) hides a value's declared type from the code, so
        // the types are compared where the source has none.
        const bool reinterprets = g.source.find("__bits") != std::string::npos;
        typeChecked += reinterprets ? 0 : 1;
        // Object types are read as int only in the run that ignores them.
        const auto expectedType = [&](std::uint8_t declared) {
            return declared == nox::script::typeObject && d.ignoreObjectType
                       ? nox::script::typeInt
                       : declared;
        };
        const auto check = [&](const nox::script::SymbolInfo& symbol, const std::string& name,
                               std::uint8_t type, const std::set<std::string>& comeBack,
                               const std::string& where) {
            if (!reinterprets) {
                EXPECT_EQ(type, expectedType(symbol.type)) << "seed " << seed << ", " << where;
            }
            if (comeBack.count(symbol.name) != 0) {
                ++namesChecked;
                EXPECT_EQ(name, symbol.name) << "seed " << seed << ", " << where;
            }
        };
        std::set<std::string> globalNames;
        for (const auto& function : info.functions) globalNames.insert(function.name);
        // This must be computed before the loop below adds the globals to globalNames; otherwise
        // each global would clash with its own name and the set would be empty. Once filled,
        // globalNames also serves as the taken names for the locals.
        const std::set<std::string> globalsBack = namesThatComeBack(info.globals, 0, globalNames, 4);
        for (const auto& global : info.globals) {
            // The same bound as in the call above: globals 0 to 3 are left out of both the names
            // and the comparison.
            if (global.index < 4) continue;
            globalNames.insert(global.name);
            check(global, d.globalNames.at(global.index), d.globalTypes.at(global.index),
                  globalsBack, "global " + global.name);
        }
        // Object variable 1 is the compiler's reserved slot, without a name.
        const std::uint32_t reservedSlot =
            !info.objectVars.empty() && info.objectVars.front().name.empty() ? 2 : 1;
        const std::set<std::string> objectVarsBack = namesThatComeBack(info.objectVars, 0, {}, reservedSlot);
        for (const auto& objectVar : info.objectVars) {
            // The lookups use at(), so symbol information with an index out of range throws and
            // fails the test instead of reading past the end.
            check(objectVar, d.objectVarNames.at(objectVar.index),
                  d.objectVarTypes.at(objectVar.index), objectVarsBack,
                  "object variable " + objectVar.name);
        }
        for (const auto& function : info.functions) {
            const std::size_t f = function.index;
            // A local that shares its name with a function or a global takes its whole function
            // out of the name check.
            const std::set<std::string> localsBack = namesThatComeBack(
                function.locals, fixture.script->functions.at(f).symbolSizes.size(), globalNames);
            for (const auto& local : function.locals) {
                check(local, d.localNames.at(f).at(local.index), d.localTypes.at(f).at(local.index),
                      localsBack, function.name + "." + local.name);
            }
            if (!reinterprets) {
                EXPECT_EQ(d.resultTypes.at(f), expectedType(function.resultType))
                    << "seed " << seed << ", " << function.name;
            }
        }
    }
    EXPECT_GT(typeChecked, 20);  // enough programs without reinterpretations
    // Scopes are left out silently when one name can't come back, so without this floor the test
    // could pass with hardly a name compared.
    EXPECT_GT(namesChecked, 1000);
}

} // namespace
