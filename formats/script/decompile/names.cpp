// Final types and names of every variable and function result, and the type queries of the
// printer. Names from an earlier compile's symbol information are used where they can stand
// bare in source; everything else gets a name made from its symbol number.
#include "formats/script/decompile/decompiler.h"

#include <array>
#include <unordered_set>

#include "formats/script/builtins.h"
#include "formats/script/decompile/tables.h"
#include "formats/script/opcodes.h"
#include "formats/script/parser.h"

namespace nox::script {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The symbols an earlier compile described, by symbol number; the last entry for a number wins.
struct SymbolHints {
    std::vector<const SymbolInfo*> typeOf;  // any entry
    std::vector<const SymbolInfo*> nameOf;  // entries with a usable name

    // A null list leaves the slots null. An entry numbered count or above is dropped, as it would
    // write outside the tables. The slots point into the caller's list, so that list has to
    // outlive the hints.
    SymbolHints(const std::vector<SymbolInfo>* symbols, std::size_t count)
        : typeOf(count, nullptr), nameOf(count, nullptr) {
        if (symbols == nullptr) return;
        for (const SymbolInfo& symbol : *symbols) {
            if (symbol.index >= count) continue;
            typeOf[symbol.index] = &symbol;
            // Type and name are kept apart so that an entry with an unusable name still gives its
            // type. With two entries for symbol 5, first "x" and then "9x", typeOf[5] is the
            // second and nameOf[5] stays the first.
            if (isUsableName(symbol.name)) nameOf[symbol.index] = &symbol;
        }
    }
};

// Views of names that outlive the set: the script's function names and the names already
// stored in the decompiler's name tables, which are sized before they are filled.
using NameSet = std::unordered_set<std::string_view>;

bool isBuiltinName(std::string_view name) { return findBuiltin(name).has_value(); }


} // namespace

// A name passes if it starts with a letter or underscore, goes on with letters, digits or
// underscores, and is no reserved word, keyword or builtin. SymbolHints drops hinted names that
// fail here, and functionNameText puts failing function names in quotes.
bool isUsableName(std::string_view name) {
    // The language globals are globals of every script: a bare name among them reads the global.
    static constexpr std::array<std::string_view, 11> reserved = {
        "GLOBAL", "__bits", "__bitsf", "self",  "other", "true",
        "false",  "SELF",   "OTHER",   "TRUE",  "FALSE"};
    if (name.empty()) return false;
    if (!isAsciiLetter(name[0]) && name[0] != '_') return false;
    for (const char c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_') return false;
    }
    for (const std::string_view word : reserved) {
        if (name == word) return false;
    }
    return !isKeyword(name) && !findBuiltin(name).has_value();
}

// Picks one final type among those the variable's class still allows. The hint wins only if its
// bit is in the mask: with int and float both open, a float hint gives float, while a string hint
// is passed over and gives int, as no hint would.
std::uint8_t Decompiler::resolveType(int var, std::optional<std::uint8_t> hint) {
    const std::uint8_t mask = typeMask[typeRoot(var)];
    // void, function or an unknown code says nothing of a value's type.
    // A hint the joins refused is no hint either: the variable's class holds code of another type.
    const bool refused = static_cast<std::size_t>(var) < refusedHints.size() && refusedHints[var] != 0;
    const bool valueType =
        !refused && hint.has_value() && *hint >= typeInt && *hint <= typeObject;
    if (valueType) {
        std::uint8_t type = *hint;
        // Done before the mask test, so with ignoreObjectType set an object hint needs the int
        // bit, not the object bit.
        if (type == typeObject && ignoreObjectType) type = typeInt;
        if ((typeCodeMask(type) & mask) != 0) return type;
    }
    // The order settles a class that is still open: int before object, object before string, and
    // float when none of those three bits is set.
    if ((mask & maskInt) != 0) return typeInt;
    if ((mask & maskObject) != 0) return typeObject;
    if ((mask & maskString) != 0) return typeString;
    return typeFloat;
}

// Fills the name and type tables that the printing methods read, so it has to run before them.
// Globals are named before locals, because a local must not hide a global or a function. Entry 0
// of the functions holds the object variables' symbols and entry 1 the globals', so both must
// exist.
void Decompiler::assignNames() {
    const std::vector<Function>& functions = script->functions;
    const std::size_t functionCount = functions.size();
    const CompileInfo* info = options->compileInfo;

    NameSet globalsTaken;
    globalsTaken.reserve(functionCount + functions[1].symbolSizes.size());
    // Function names are claimed before any variable is named, so a clash renames the variable and
    // not the function.
    for (std::size_t f = 2; f < functionCount; ++f) globalsTaken.insert(functions[f].name);

    static constexpr std::array<const char*, 4> languageNames = {"self", "other", "true",
                                                                 "false"};
    const std::size_t globalCount = functions[1].symbolSizes.size();
    globalNames.assign(globalCount, {});
    globalTypes.assign(globalCount, typeInt);
    const SymbolHints globalHints(info ? &info->globals : nullptr, globalCount);
    for (std::size_t i = 0; i < globalCount; ++i) {
        // These four keep the int type assigned above. They needn't enter globalsTaken:
        // isUsableName refuses them as hints, and a made-up name has a digit after its first
        // letter.
        if (i < languageNames.size()) {
            globalNames[i] = languageNames[i];
            continue;
        }
        const SymbolInfo* given = globalHints.nameOf[i];
        // Without a usable hint, global 7 becomes "g7", or "g7_" if a function is already called
        // "g7".
        std::string name = given ? given->name : "g" + std::to_string(i);
        while (globalsTaken.count(name) != 0 || isBuiltinName(name)) name += '_';
        globalNames[i] = std::move(name);
        // The set holds views, so it must be given the stored string; the local one has been moved
        // from and ends with this pass.
        globalsTaken.insert(globalNames[i]);
        globalTypes[i] = resolveType(globalTypeVars[i],
                                     given ? std::optional(given->type) : std::nullopt);
    }

    const std::size_t objectVarCount = functions[0].symbolSizes.size();
    objectVarNames.assign(objectVarCount, {});
    objectVarTypes.assign(objectVarCount, typeInt);
    const SymbolHints objectHints(info ? &info->objectVars : nullptr, objectVarCount);
    NameSet objectVarsTaken;
    // Slot 0 stays unnamed: object variable n is reached through local index -n, and index 0 is an
    // ordinary local.
    for (std::size_t i = 1; i < objectVarCount; ++i) {
        const SymbolInfo* given = objectHints.nameOf[i];
        std::string name = given ? given->name : std::string();
        // Object variables are printed behind "object.", so they need to differ only from each
        // other. If variable 1 is hinted "ov2" and variable 2 has no hint, variable 2 first gets
        // "ov2", finds it taken and ends as "ov2_".
        if (name.empty() || objectVarsTaken.count(name) != 0) name = "ov" + std::to_string(i);
        while (objectVarsTaken.count(name) != 0) name += '_';
        objectVarNames[i] = std::move(name);
        objectVarsTaken.insert(objectVarNames[i]);
        const SymbolInfo* typed = objectHints.typeOf[i];
        objectVarTypes[i] = resolveType(objectVarTypeVars[i],
                                        typed ? std::optional(typed->type) : std::nullopt);
    }

    const FunctionInfoIndex infoByName = info ? indexFunctionInfo(*info) : FunctionInfoIndex();
    localNames.assign(functionCount, {});
    localTypes.assign(functionCount, {});
    resultTypes.assign(functionCount, typeVoid);
    for (std::size_t f = 2; f < functionCount; ++f) {
        const Function& function = functions[f];
        const FunctionInfo* found = nullptr;
        if (const auto entry = infoByName.find(function.name); entry != infoByName.end()) {
            found = entry->second;
        }
        const std::size_t symbolCount = function.symbolSizes.size();
        const SymbolHints localHints(found ? &found->locals : nullptr, symbolCount);
        NameSet localsTaken;
        std::vector<std::string>& names = localNames[f];
        std::vector<std::uint8_t>& types = localTypes[f];
        names.assign(symbolCount, {});
        types.assign(symbolCount, typeInt);
        for (std::size_t i = 0; i < symbolCount; ++i) {
            const SymbolInfo* given = localHints.nameOf[i];
            std::string name = given ? given->name : std::string();
            // A hinted name that is already taken gives way to a made-up one. With two arguments
            // and three symbols, those names are "a0", "a1" and "v2". localsTaken is new for each
            // function, so different functions can reuse a name.
            if (name.empty() || localsTaken.count(name) != 0 || globalsTaken.count(name) != 0) {
                name = (i < function.argumentCount ? "a" : "v") + std::to_string(i);
            }
            while (localsTaken.count(name) != 0 || globalsTaken.count(name) != 0 ||
                   isBuiltinName(name)) {
                name += '_';
            }
            names[i] = std::move(name);
            localsTaken.insert(names[i]);
            const SymbolInfo* typed = localHints.typeOf[i];
            types[i] = resolveType(localTypeVars[f][i],
                                   typed ? std::optional(typed->type) : std::nullopt);
        }
        if (function.resultFlag != 0) {
            resultTypes[f] = resolveType(
                resultTypeVars[f], found ? std::optional(found->resultType) : std::nullopt);
        }
    }
}

// Gives the type a printed expression has in source, from the tables assignNames filled. An
// element or address has the type of its whole variable, whatever the index.
std::uint8_t Decompiler::expressionType(const Node& node) const {
    switch (node.kind) {
    case NodeKind::IntLiteral:
        return typeInt;
    case NodeKind::FloatLiteral:
        return typeFloat;
    case NodeKind::StringLiteral:
        return typeString;
    case NodeKind::Variable:
    case NodeKind::Element:
    case NodeKind::Address:
        return variableType(currentFunction, node.global, node.index);
    case NodeKind::Call:
        return node.scriptCall ? resultTypes.at(node.value) : builtin(node.value).resultType;
    case NodeKind::Unary:
        return node.value == toWord(Opcode::FloatNeg) ? typeFloat : typeInt;
    case NodeKind::Binary: {
        const BinaryOperator* row = binaryOperatorRow(node.value);
        // A comparison yields an int even when its operands are floats or strings; other operators
        // yield the type of the column their opcode stands in.
        if (row == nullptr || row->comparison) return typeInt;
        return operatorColumnType(*row, node.value);
    }
    case NodeKind::Assign: {
        const Node& target = *node.children.at(0);
        return variableType(currentFunction, target.global, target.index);
    }
    }
    return typeInt;
}

// True only where a value crosses between float and int or object. Int to object needs nothing,
// and a string or void on either side gives false.
bool Decompiler::needsConversion(const Node& node, std::uint8_t wanted) const {
    const auto numeric = [](std::uint8_t type) {
        return type == typeInt || type == typeFloat || type == typeObject;
    };
    const std::uint8_t type = expressionType(node);
    return numeric(type) && numeric(wanted) && ((type == typeFloat) != (wanted == typeFloat));
}

} // namespace nox::script
