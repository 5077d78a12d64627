// The decompiled source file: header, compile flags, globals with GLOBAL's initialisers, object
// variables, prototypes and each user function at the level the driver asks for.
//
// Each function's text begins with its head on a line of its own, then a line "{", and ends
// with a line "}" alone; one empty line stands between two functions. The map converter finds
// the functions by this shape.
#include <algorithm>
#include <string>
#include <vector>

#include "formats/script/builtins.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/opcodes.h"

namespace nox::script {

namespace {

std::uint64_t countLines(const std::string& text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// The reason of a stub in its comment: a control byte would end the comment or break the line.
std::string commentText(const std::string& reason) {
    const std::string literal = stringLiteral(reason);
    return literal.substr(1, literal.size() - 2);
}

// The highest global that tree names (reads, stores or takes the address of), or -1. The tree
// is no taller than the parser's nesting limit.
std::int64_t highestGlobal(const Node& tree) {
    std::int64_t highest = -1;
    const bool variable = tree.kind == NodeKind::Variable || tree.kind == NodeKind::Element ||
                          tree.kind == NodeKind::Address;
    if (variable && tree.global) highest = tree.index;
    for (const NodePtr& child : tree.children) highest = std::max(highest, highestGlobal(*child));
    return highest;
}

} // namespace

std::string Decompiler::functionHead(std::size_t f) {
    const Function& function = script->functions.at(f);
    std::string head = std::string(typeName(resultTypes.at(f))) + " " + functionNameText(f) + "(";
    for (std::uint32_t i = 0; i < function.argumentCount; ++i) {
        if (i) head += ", ";
        head += std::string(typeName(localTypes.at(f).at(i))) + " " + localNames.at(f).at(i);
    }
    return head + ")";
}

void Decompiler::printGlobal(std::string& out, std::uint32_t global, const Node* value) {
    const std::uint8_t type = globalTypes.at(global);
    out += std::string(typeName(type)) + " " + globalNames.at(global);
    const std::uint32_t size = script->functions.at(1).symbolSizes.at(global);
    if (size >= 2) out += "[" + std::to_string(size) + "]";
    if (value) out += " = " + typedExpressionText(*value, type, 0);
    out += ";\n";
}

std::string Decompiler::globalsText() {
    currentFunction = 1;
    const std::vector<DecodedInstruction>& initialisers = code.at(1);
    ExpressionStack stack;
    for (std::size_t i = 0; i + 1 < initialisers.size(); ++i) {
        const std::uint32_t opcode = initialisers[i].opcode;
        if (opcode >= toWord(Opcode::Jump) && opcode <= toWord(Opcode::JumpIfNot)) {
            throw Failure("GLOBAL's code isn't only initialisers");
        }
        if (opcode == toWord(Opcode::Return0) || opcode == toWord(Opcode::Return)) {
            throw Failure("GLOBAL's code isn't only initialisers");
        }
        simulate(1, initialisers[i], stack);
    }

    const std::size_t symbols = script->functions.at(1).symbolSizes.size();
    std::vector<std::pair<std::uint32_t, const Node*>> pairs;
    std::vector<bool> initialised(symbols, false);
    for (const NodePtr& tree : stack) {
        if (tree->kind != NodeKind::Assign || tree->children.size() != 2) {
            throw Failure("GLOBAL's code isn't only initialisers");
        }
        const Node& target = *tree->children[0];
        if (!target.global || target.element || target.index < 4 ||
            static_cast<std::size_t>(target.index) >= symbols) {
            throw Failure("GLOBAL's code isn't only initialisers");
        }
        const auto global = static_cast<std::uint32_t>(target.index);
        const std::uint8_t type = globalTypes.at(global);
        const std::uint32_t fits = type == typeFloat    ? toWord(Opcode::StoreFloat)
                                   : type == typeString ? toWord(Opcode::StoreString)
                                                        : toWord(Opcode::StoreInt);
        if (tree->value != fits) throw Failure("GLOBAL's code isn't only initialisers");
        if (initialised[global]) throw Failure("a global initialised twice");
        initialised[global] = true;
        pairs.emplace_back(global, tree->children[1].get());
    }

    // Every global is declared in index order at its first place; an initialiser that runs
    // after a higher global's, or that names a global not yet declared, is a second
    // declaration, with the value, where it runs.
    std::string out;
    std::uint32_t next = 4;
    for (const auto& [global, value] : pairs) {
        const std::int64_t named = highestGlobal(*value);
        for (; next < symbols && static_cast<std::int64_t>(next) <= named; ++next) {
            printGlobal(out, next, nullptr);
        }
        if (global >= next) {
            for (; next < global; ++next) printGlobal(out, next, nullptr);
            next = global + 1;
        }
        printGlobal(out, global, value);
    }
    for (; next < symbols; ++next) printGlobal(out, next, nullptr);
    return out;
}

std::string Decompiler::objectVariablesText() {
    const Function& layout = script->functions.at(0);
    std::string out;
    for (std::size_t i = standardLayout ? 2 : 1; i < layout.symbolSizes.size(); ++i) {
        out += std::string(typeName(objectVarTypes.at(i))) + " object." + objectVarNames.at(i);
        if (layout.symbolSizes[i] >= 2) out += "[" + std::to_string(layout.symbolSizes[i]) + "]";
        out += ";\n";
    }
    return out;
}

std::string Decompiler::sourceText(std::vector<int>& level, std::vector<std::string>& reason) {
    std::string out = "// Decompiled by Orvane.\n";
    if (ignoreObjectType) out += "//@ignore_object_type\n";
    if (rawObjectVars) out += "//@raw_object_vars\n";
    out += "\n" + globalsText();
    const std::string objectVariables = objectVariablesText();
    if (!objectVariables.empty()) out += "\n" + objectVariables;
    if (needsPrototypes) {
        out += "\n";
        for (std::size_t f = 2; f < script->functions.size(); ++f) out += functionHead(f) + ";\n";
    }

    lineMap.clear();
    std::uint64_t lines = countLines(out);
    for (const std::uint32_t f : printOrder) {
        std::string text;
        while (level.at(f) < 2) {
            try {
                text = functionText(f, level[f] == 1);
                break;
            } catch (const std::exception& failure) {
                reason.at(f) = failure.what();
                ++level[f];
            }
        }
        if (level[f] >= 2) {
            // The stub keeps the function's strings as bare string constants, so that every
            // later string keeps its number.
            text = functionHead(f) + "\n{\n    // (couldn't be decompiled: " + commentText(reason[f]) +
                   ")\n";
            const auto bareString = [&](std::uint32_t number) {
                text += "    " + stringLiteral(script->strings.at(number)) + ";\n";
            };
            for (const std::uint32_t number : stringsBefore.at(f)) bareString(number);
            for (const DecodedInstruction& instruction : code.at(f)) {
                if (instruction.opcode == toWord(Opcode::PushString)) bareString(instruction.a);
            }
            for (const std::uint32_t number : stringsAfter.at(f)) bareString(number);
            text += "}\n";
        }
        out += "\n";
        ++lines;
        lineMap.emplace_back(static_cast<std::uint32_t>(lines + 1), f);
        out += text;
        lines += countLines(text);
    }
    return out;
}

} // namespace nox::script
