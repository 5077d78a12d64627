// Helpers of the decompiler tests: scripts from assembler text, a validated decompiler over a
// script, and compact dumps of expression trees and statements for short golden texts.
#pragma once

#include <bit>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script/builtins.h"
#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/opcodes.h"
#include "tests/support/assembler.h"

namespace vd::test {

// The two GLOBAL functions (no object variables, no globals beyond the language's four), then
// body: further func lines and code of the assembler's text form.
inline std::string withGlobals(std::string_view body, std::string_view objectVarSizes = "",
                               std::string_view extraGlobals = "") {
    std::string text = "func GLOBAL";
    if (!objectVarSizes.empty()) text += " symbols=" + std::string(objectVarSizes);
    text += "\n    Return\nfunc GLOBAL symbols=1,1,1,1";
    if (!extraGlobals.empty()) text += "," + std::string(extraGlobals);
    text += "\n    Return\n";
    text += body;
    return text;
}

// A decompiler that owns its script and options, so a test can keep it as one value.
struct DecompilerFixture {
    std::unique_ptr<nox::script::ScriptFile> script;
    std::unique_ptr<nox::script::DecompileOptions> options;
    std::unique_ptr<nox::script::Decompiler> decompiler;

    explicit DecompilerFixture(nox::script::ScriptFile given,
                               const nox::script::CompileInfo* info = nullptr)
        : script(std::make_unique<nox::script::ScriptFile>(std::move(given))),
          options(std::make_unique<nox::script::DecompileOptions>()) {
        options->compileInfo = info;
        decompiler = std::make_unique<nox::script::Decompiler>(*script, *options);
    }

    // validate's failure text, or "" when the script passes.
    std::string validate() {
        try {
            decompiler->validate();
        } catch (const nox::script::Failure& failure) {
            return failure.what();
        }
        return {};
    }

    nox::script::Decompiler* operator->() { return decompiler.get(); }
};

inline nox::script::ScriptFile compileSource(std::string_view source,
                                             bool allowObjectVars = false) {
    nox::script::CompileOptions options;
    options.allowObjectVars = allowObjectVars;
    nox::script::CompileResult result = nox::script::compile(source, options);
    if (!result.script) throw std::runtime_error(result.diagnosticsText("test") + std::string(source));
    return std::move(*result.script);
}

// A tree as text: literals as 5, 1.5f, s0; variables as g4 (global), l0 (local), o3 (object
// variable); an element as l0[...], an address with & in front; calls as Name(...) for a builtin
// and f2(...) for function 2; operators and stores by opcode name with their operands.
inline std::string dumpTree(const nox::script::Node& node) {
    using nox::script::NodeKind;
    const auto variable = [&] {
        if (node.global) return "g" + std::to_string(node.index);
        if (node.index < 0) return "o" + std::to_string(-static_cast<long long>(node.index));
        return "l" + std::to_string(node.index);
    };
    const auto list = [&] {
        std::string out;
        for (const auto& child : node.children) {
            if (!out.empty()) out += ", ";
            out += dumpTree(*child);
        }
        return out;
    };
    switch (node.kind) {
    case NodeKind::IntLiteral: return std::to_string(node.value);
    case NodeKind::FloatLiteral: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%gf",
                      static_cast<double>(std::bit_cast<float>(node.value)));
        return buffer;
    }
    case NodeKind::StringLiteral: return "s" + std::to_string(node.value);
    case NodeKind::Variable: return variable();
    case NodeKind::Element: return variable() + "[" + list() + "]";
    case NodeKind::Address:
        return "&" + variable() + (node.element ? "[" + list() + "]" : std::string());
    case NodeKind::Call:
        return (node.scriptCall ? "f" + std::to_string(node.value)
                                : std::string(nox::script::builtin(node.value).name)) +
               "(" + list() + ")";
    case NodeKind::Unary:
    case NodeKind::Binary:
    case NodeKind::Assign:
        return std::string(nox::script::opcodeName(node.value).value_or("?")) + "(" + list() +
               ")";
    }
    return "?";
}

// Statements one per line: "expr T", "label N", "goto N", "gotoif T N", "gotoifnot T N",
// "return" or "return T".
inline std::string dumpStatements(const std::vector<nox::script::Statement>& statements) {
    using nox::script::StatementKind;
    std::string out;
    for (const auto& s : statements) {
        const std::string tree = s.expr ? dumpTree(*s.expr) : std::string();
        switch (s.kind) {
        case StatementKind::Expression: out += "expr " + tree; break;
        case StatementKind::Label: out += "label " + std::to_string(s.target); break;
        case StatementKind::Goto: out += "goto " + std::to_string(s.target); break;
        case StatementKind::GotoIf: out += "gotoif " + tree + " " + std::to_string(s.target); break;
        case StatementKind::GotoIfNot:
            out += "gotoifnot " + tree + " " + std::to_string(s.target);
            break;
        case StatementKind::Return: out += s.expr ? "return " + tree : "return"; break;
        default: out += "kind " + std::to_string(static_cast<int>(s.kind)); break;
        }
        out += '\n';
    }
    return out;
}

} // namespace vd::test
