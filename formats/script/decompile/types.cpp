// Type inference: a union-find over type variables whose value is a set of candidate types.
// Each instruction narrows the sets and joins the variables that must share a type;
// contradictions are counted, and validate runs the analysis again when the counts call for it.
#include "formats/script/decompile/decompiler.h"

#include <algorithm>

#include "formats/script/ast.h"
#include "formats/script/builtins.h"
#include "formats/script/decompile/tables.h"
#include "formats/script/opcodes.h"

namespace nox::script {

namespace {

TypeItem valueItem(int typeVar) {
    TypeItem item;
    item.typeVar = typeVar;
    return item;
}

} // namespace

int Decompiler::newTypeVar(std::uint8_t mask) {
    if (ignoreObjectType && (mask & maskObject) != 0) mask = (mask & ~maskObject) | maskInt;
    const auto var = static_cast<int>(typeParent.size());
    typeParent.push_back(var);
    typeMask.push_back(mask);
    return var;
}

int Decompiler::typeRoot(int var) {
    while (typeParent[var] != var) {
        typeParent[var] = typeParent[typeParent[var]];
        var = typeParent[var];
    }
    return var;
}

void Decompiler::countConflict(std::uint8_t x, std::uint8_t y) {
    ++conflicts;
    const auto withInt = [](std::uint8_t mask) -> std::uint8_t {
        return (mask & maskObject) != 0 ? mask | maskInt : mask;
    };
    const std::uint8_t numberBits = maskInt | maskObject;
    if ((withInt(x) & withInt(y)) != 0) {
        ++objectIntConflicts;
    } else if ((x & maskFloat) != 0 && (y & numberBits) != 0) {
        ++floatConflicts;
        if ((y & maskInt) == 0) ++objectIntConflicts;
    } else if ((y & maskFloat) != 0 && (x & numberBits) != 0) {
        ++floatConflicts;
        if ((x & maskInt) == 0) ++objectIntConflicts;
    } else {
        ++otherConflicts;
    }
}

void Decompiler::constrain(int var, std::uint8_t mask) {
    if (ignoreObjectType && (mask & maskObject) != 0) mask = (mask & ~maskObject) | maskInt;
    const int root = typeRoot(var);
    if ((typeMask[root] & mask) != 0) {
        typeMask[root] &= mask;
    } else {
        if ((mask & maskFloat) != 0) noteConverted(root);
        countConflict(typeMask[root], mask);
    }
}

void Decompiler::noteConverted(int root) {
    if ((typeMask[root] & (maskInt | maskObject)) != 0) convertedVars.push_back(root);
}

void Decompiler::unify(int a, int b, UnifyStrength strength) {
    if (prepass && strength == UnifyStrength::Weak) return;
    const int rootA = typeRoot(a);
    const int rootB = typeRoot(b);
    if (rootA == rootB) return;
    if ((typeMask[rootA] & typeMask[rootB]) == 0) {
        if ((typeMask[rootA] & maskFloat) != 0) noteConverted(rootB);
        if ((typeMask[rootB] & maskFloat) != 0) noteConverted(rootA);
        countConflict(typeMask[rootA], typeMask[rootB]);
        return;
    }
    typeParent[rootB] = rootA;
    typeMask[rootA] &= typeMask[rootB];
}

void Decompiler::analyzeTypes(bool ignoreObjectTypes) {
    const std::vector<Function>& functions = script->functions;
    const std::size_t functionCount = functions.size();
    ignoreObjectType = ignoreObjectTypes;
    typeParent.clear();
    typeMask.clear();
    // About one type variable per instruction and one per symbol.
    std::size_t estimate = 0;
    for (std::size_t f = 0; f < functionCount; ++f) {
        estimate += code[f].size() + functions[f].symbolSizes.size();
    }
    typeParent.reserve(estimate);
    typeMask.reserve(estimate);
    conflicts = objectIntConflicts = floatConflicts = otherConflicts = 0;
    elementReads.clear();
    convertedVars.clear();

    const std::size_t globalCount = functions[1].symbolSizes.size();
    globalTypeVars.assign(globalCount, -1);
    for (std::size_t i = 0; i < globalCount; ++i) {
        globalTypeVars[i] = newTypeVar(i < 4 ? maskInt : maskUnknown);
    }
    objectVarTypeVars.assign(functions[0].symbolSizes.size(), -1);
    for (int& var : objectVarTypeVars) var = newTypeVar(maskUnknown);

    layoutBroken = false;
    localTypeVars.assign(functionCount, {});
    resultTypeVars.assign(functionCount, -1);
    for (std::size_t f = 2; f < functionCount; ++f) {
        std::vector<int>& locals = localTypeVars[f];
        locals.resize(functions[f].symbolSizes.size());
        for (int& var : locals) var = newTypeVar(maskUnknown);
        resultTypeVars[f] = newTypeVar(functions[f].resultFlag != 0 ? maskUnknown : maskInt);
    }

    if (floatRetry) {
        prepass = true;
        for (std::size_t f = 1; f < functionCount; ++f) inferFunction(f);
        prepass = false;
        conflicts = objectIntConflicts = floatConflicts = otherConflicts = 0;
    }
    for (std::size_t f = 1; f < functionCount; ++f) inferFunction(f);
    // The reads first: a hint only narrows what the code leaves open, and is dropped where the
    // code says otherwise (the object variables' hints choose among their reads' types there).
    joinElementReads();
    applyHints();
}

void Decompiler::applyHints() {
    const std::vector<Function>& functions = script->functions;
    const std::size_t functionCount = functions.size();
    const CompileInfo* info = options->compileInfo;
    if (info == nullptr) return;
    keepConvertedNumbers();
    const auto hint = [&](int var, std::uint8_t type) {
        std::uint8_t mask = typeCodeMask(type);
        if (ignoreObjectType && (mask & maskObject) != 0) mask = (mask & ~maskObject) | maskInt;
        const int root = typeRoot(var);
        if ((typeMask[root] & mask) != 0) typeMask[root] &= mask;
    };
    for (const SymbolInfo& symbol : info->globals) {
        if (symbol.index >= 4 && symbol.index < globalTypeVars.size()) {
            hint(globalTypeVars[symbol.index], symbol.type);
        }
    }
    for (const SymbolInfo& symbol : info->objectVars) {
        if (symbol.index >= 1 && symbol.index < objectVarTypeVars.size() &&
            (refusedObjectVarHints.empty() || refusedObjectVarHints[symbol.index] == 0)) {
            hint(objectVarTypeVars[symbol.index], symbol.type);
        }
    }
    const FunctionInfoIndex byName = indexFunctionInfo(*info);
    for (std::size_t f = 2; f < functionCount; ++f) {
        const auto entry = byName.find(functions[f].name);
        if (entry == byName.end()) continue;
        const FunctionInfo* found = entry->second;
        for (const SymbolInfo& symbol : found->locals) {
            if (symbol.index < localTypeVars[f].size()) {
                hint(localTypeVars[f][symbol.index], symbol.type);
            }
        }
        if (functions[f].resultFlag != 0 && found->resultType != 0) {
            hint(resultTypeVars[f], found->resultType);
        }
    }
}

void Decompiler::keepConvertedNumbers() {
    // Without a hint this changes no type: int and object go before string.
    for (const int var : convertedVars) {
        const int root = typeRoot(var);
        const auto numberBits = static_cast<std::uint8_t>(typeMask[root] & (maskInt | maskObject));
        if (numberBits != 0) typeMask[root] = numberBits;
    }
}

void Decompiler::retypeIgnoringObjects() {
    if (ignoreObjectType) return;
    analyzeTypes(true);
    assignNames();
}

void Decompiler::joinElementReads() {
    refusedObjectVarHints.clear();
    if (elementReads.empty()) return;
    const CompileInfo* info = options->compileInfo;
    if (info == nullptr) {
        joinReadsWithHints({}, {});
        return;
    }
    keepConvertedNumbers();
    const std::uint8_t numberBits = maskInt | maskObject;
    // Every type, as this run folds them.
    const std::uint8_t unknown = ignoreObjectType ? maskUnknown & ~maskObject : maskUnknown;
    // An array's own type is one its reads allow: a read's type, or a float for a read as an int
    // or object and the other way round (__bits and __bitsf leave no code to tell which side is
    // the array's). A read whose value only goes through a return or a call that other code
    // shares has a mask of that code (int, string or object for a `return p`), which with the
    // float added allows every type: it leaves the type open.
    std::vector<std::uint8_t> allowed(typeMask.size(), maskUnknown);  // at the arrays' roots
    for (const auto& [read, array] : elementReads) {
        const std::uint8_t readMask = typeMask[typeRoot(read)];
        std::uint8_t reads = readMask;
        if ((readMask & maskFloat) != 0) reads |= numberBits;
        if ((readMask & numberBits) != 0) reads |= maskFloat;
        allowed[typeRoot(array)] &= reads;
    }
    // The symbol information chooses among the types the reads allow, and where they allow
    // every type it is taken too, so that a right type goes into the joins with the variable
    // and a neighbour's class can't push it out. A hint that none of the allowed types holds is
    // dropped; a hint that the joins then meet with a class of another type is a hint the code
    // contradicts, and is refused (see joinReadsWithHints).
    std::vector<std::uint8_t> hinted(objectVarTypeVars.size(), 0);  // the last entry's mask wins
    for (const SymbolInfo& symbol : info->objectVars) {
        if (symbol.index < 1 || symbol.index >= objectVarTypeVars.size()) continue;
        std::uint8_t mask = typeCodeMask(symbol.type);
        if (ignoreObjectType && (mask & maskObject) != 0) mask = (mask & ~maskObject) | maskInt;
        hinted[symbol.index] = mask;
    }
    std::vector<ObjectVarHint> hints;
    for (std::size_t index = 1; index < hinted.size(); ++index) {
        const std::uint8_t mask = hinted[index];
        if ((mask & unknown) == unknown) continue;  // none, or no value type: nothing to choose
        const int root = typeRoot(objectVarTypeVars[index]);
        if ((typeMask[root] & allowed[root] & mask) != 0) hints.push_back({index, mask});
    }
    if (hints.empty()) {
        joinReadsWithHints({}, {});
        return;
    }
    // The joins with every hint; where a hint's class met a conflict, again without those
    // hints; where one still did, without any. Each time from the types the walks left.
    const std::vector<int> parents = typeParent;
    const std::vector<std::uint8_t> masks = typeMask;
    const std::size_t converted = convertedVars.size();
    const std::int32_t counts[] = {conflicts, objectIntConflicts, floatConflicts, otherConflicts};
    const auto restore = [&]() {
        typeParent = parents;
        typeMask = masks;
        convertedVars.resize(converted);
        conflicts = counts[0];
        objectIntConflicts = counts[1];
        floatConflicts = counts[2];
        otherConflicts = counts[3];
    };
    // Marks the hints whose class met a conflict in the joins just made; true when one did.
    refusedObjectVarHints.assign(objectVarTypeVars.size(), 0);
    const auto refuseClashed = [&](const std::vector<int>& clashes,
                                   const std::vector<ObjectVarHint>& taken) {
        bool any = false;
        for (const ObjectVarHint& hint : taken) {
            const int root = typeRoot(objectVarTypeVars[hint.index]);
            if (std::binary_search(clashes.begin(), clashes.end(), root)) {
                refusedObjectVarHints[hint.index] = 1;
                any = true;
            }
        }
        return any;
    };
    if (!refuseClashed(joinReadsWithHints(hints, allowed), hints)) return;
    restore();
    std::vector<ObjectVarHint> kept;
    for (const ObjectVarHint& hint : hints) {
        if (refusedObjectVarHints[hint.index] == 0) kept.push_back(hint);
    }
    if (!refuseClashed(joinReadsWithHints(kept, allowed), kept)) return;
    restore();
    joinReadsWithHints({}, {});
    for (const ObjectVarHint& hint : hints) refusedObjectVarHints[hint.index] = 1;
}

std::vector<int> Decompiler::joinReadsWithHints(const std::vector<ObjectVarHint>& hints,
                                                const std::vector<std::uint8_t>& allowed) {
    for (const ObjectVarHint& hint : hints) {
        const int root = typeRoot(objectVarTypeVars[hint.index]);
        if ((typeMask[root] & hint.mask) != 0) typeMask[root] &= hint.mask;
    }
    const std::uint8_t numberBits = maskInt | maskObject;
    const std::uint8_t unknown = ignoreObjectType ? maskUnknown & ~maskObject : maskUnknown;
    // The reads that can't be a float are joined first, then the others: an array read both as
    // its own type and, through __bitsf, as a float takes its own type whatever the order of
    // the reads. Before both, the reads of the arrays whose reads narrow their type: a read
    // that the joins give a type of an array the code proves (a return shared with its
    // element) is then the read a hint-typed array converts, and not the other way round.
    // Which group a read is in is settled before any join.
    std::vector<std::uint8_t> group(elementReads.size());
    for (std::size_t i = 0; i < elementReads.size(); ++i) {
        const auto [read, array] = elementReads[i];
        const bool open = !allowed.empty() && (allowed[typeRoot(array)] & unknown) == unknown;
        const bool floatRead = (typeMask[typeRoot(read)] & maskFloat) != 0;
        group[i] = static_cast<std::uint8_t>((open ? 2 : 0) + (floatRead ? 1 : 0));
    }
    std::vector<int> clashes;  // both sides of each join that met a conflict
    for (std::uint8_t step = 0; step < 4; ++step) {
        for (std::size_t i = 0; i < elementReads.size(); ++i) {
            if (group[i] != step) continue;
            const auto [read, array] = elementReads[i];
            const std::uint8_t readMask = typeMask[typeRoot(read)];
            const std::uint8_t arrayMask = typeMask[typeRoot(array)];
            // A float element read as a number of another type, or the other way round, stays
            // apart; every other pair is one type, and a mismatch counts as a conflict.
            const bool converted =
                (readMask & arrayMask) == 0 &&
                (((readMask & maskFloat) != 0 && (arrayMask & numberBits) != 0) ||
                 ((arrayMask & maskFloat) != 0 && (readMask & numberBits) != 0));
            if (converted) {
                noteConverted(typeRoot((readMask & maskFloat) != 0 ? array : read));
                continue;
            }
            if ((readMask & arrayMask) == 0 && !hints.empty()) {
                clashes.push_back(read);
                clashes.push_back(array);
            }
            unify(array, read, UnifyStrength::Strong);
        }
    }
    for (int& var : clashes) var = typeRoot(var);
    std::sort(clashes.begin(), clashes.end());
    return clashes;
}

void Decompiler::inferFunction(std::size_t f) {
    const std::vector<Function>& functions = script->functions;
    const Function& function = functions[f];
    const std::vector<std::uint8_t>& targets = jumpTargets[f];
    std::vector<int>& locals = localTypeVars[f];
    // The type variable of the variable an instruction names (validate checked the numbers).
    const auto variableVar = [&](bool global, std::int32_t index) {
        if (global) return globalTypeVars[static_cast<std::size_t>(index)];
        if (index < 0) {
            return objectVarTypeVars[static_cast<std::size_t>(-static_cast<std::int64_t>(index))];
        }
        return locals[static_cast<std::size_t>(index)];
    };
    std::vector<TypeItem> stack;
    const auto pop = [&]() -> TypeItem {
        if (stack.empty()) return valueItem(newTypeVar(maskUnknown));
        TypeItem item = stack.back();
        stack.pop_back();
        return item;
    };

    for (const DecodedInstruction& instruction : code[f]) {
        if (targets[instruction.offset] != 0) stack.clear();
        const std::uint32_t opcode = instruction.opcode;
        const bool global = instruction.a != 0;
        const auto index = static_cast<std::int32_t>(instruction.b);
        switch (static_cast<Opcode>(opcode)) {
        case Opcode::LoadVarInt:
        case Opcode::LoadVarString:
        case Opcode::LoadVarFloat: {
            const int var = variableVar(global, index);
            const std::uint8_t mask = opcode == toWord(Opcode::LoadVarInt)      ? 13
                                      : opcode == toWord(Opcode::LoadVarString) ? maskString
                                                                                : maskFloat;
            constrain(var, mask);
            stack.push_back(valueItem(var));
            continue;
        }
        case Opcode::LoadVarPtr: {
            TypeItem item;
            item.isAddress = true;
            item.addressVar = variableVar(global, index);
            item.objectVar = !global && index < 0;
            stack.push_back(item);
            continue;
        }
        case Opcode::PushInt: {
            TypeItem item = valueItem(newTypeVar(maskInt));
            item.zeroLiteral = instruction.a == 0;
            stack.push_back(item);
            continue;
        }
        case Opcode::PushFloat:
            stack.push_back(valueItem(newTypeVar(maskFloat)));
            continue;
        case Opcode::PushString:
            stack.push_back(valueItem(newTypeVar(maskString)));
            continue;
        case Opcode::IndexInt:
        case Opcode::IndexFloat:
        case Opcode::IndexPtr: {
            const TypeItem position = pop();
            if (!position.isAddress) {
                const int root = typeRoot(position.typeVar);
                const std::uint8_t mask = typeMask[root];
                if ((mask & maskInt) != 0) {
                    typeMask[root] = maskInt;
                } else {
                    ++conflicts;
                    if ((mask & maskObject) != 0) {
                        ++objectIntConflicts;
                    } else if ((mask & maskFloat) != 0) {
                        ++floatConflicts;
                    } else {
                        ++otherConflicts;
                    }
                }
            }
            TypeItem array = pop();
            if (!array.isAddress) {
                stack.push_back(valueItem(newTypeVar(maskUnknown)));
            } else if (opcode == toWord(Opcode::IndexPtr)) {
                array.indexed = true;
                stack.push_back(array);
            } else {
                if (array.objectVar) layoutBroken = true;
                constrain(array.addressVar,
                          opcode == toWord(Opcode::IndexInt) ? 13 : maskFloat);
                stack.push_back(valueItem(array.addressVar));
            }
            continue;
        }
        case Opcode::CallBuiltin: {
            const Builtin& descriptor = builtin(instruction.a);
            for (std::size_t k = descriptor.argumentTypes.size(); k-- > 0;) {
                const TypeItem argument = pop();
                const std::uint8_t type = descriptor.argumentTypes[k];
                const bool checked = descriptor.checkedArguments == allArguments ||
                                     k < descriptor.checkedArguments;
                if (!argument.isAddress && type != typeFunction && checked) {
                    constrain(argument.typeVar, typeCodeMask(type));
                }
            }
            if (descriptor.resultType != typeVoid) {
                stack.push_back(valueItem(newTypeVar(typeCodeMask(descriptor.resultType))));
            }
            continue;
        }
        case Opcode::CallScript: {
            const std::size_t callee = instruction.a;
            const Function& target = functions[callee];
            // An argument popped from the empty stack is a fresh unknown joined to the
            // callee's argument, which changes no type: only the stacked ones are joined, so a
            // call of a function with very many arguments costs no more than the stack holds.
            const std::size_t stacked = std::min<std::size_t>(target.argumentCount, stack.size());
            for (std::size_t j = 0; j < stacked; ++j) {
                const TypeItem argument = pop();
                if (!argument.isAddress && !prepass) {
                    unify(argument.typeVar, localTypeVars[callee][j], UnifyStrength::Weak);
                }
            }
            if (target.resultFlag != 0) {
                stack.push_back(valueItem(prepass ? newTypeVar(maskUnknown)
                                                  : resultTypeVars[callee]));
            }
            continue;
        }
        case Opcode::Return0:
            if (f >= 2 && function.resultFlag != 0) {
                const TypeItem value = pop();
                if (!value.isAddress) {
                    unify(value.typeVar, resultTypeVars[f], UnifyStrength::Strong);
                }
            }
            stack.clear();
            continue;
        case Opcode::Jump:
            stack.clear();
            continue;
        case Opcode::JumpIf:
        case Opcode::JumpIfNot: {
            const TypeItem condition = pop();
            if (!condition.isAddress) constrain(condition.typeVar, maskInt);
            stack.clear();
            continue;
        }
        case Opcode::Return:
            continue;
        default:
            break;
        }

        if (const BinaryOperator* row = binaryOperatorRow(opcode)) {
            std::uint8_t mask = typeCodeMask(operatorColumnType(*row, opcode));
            if (opcode == toWord(Opcode::IntEq) || opcode == toWord(Opcode::IntNeq)) {
                mask = maskInt | maskObject;
            }
            const TypeItem right = pop();
            const TypeItem left = pop();
            if (!left.isAddress && !right.isAddress) {
                constrain(left.typeVar, mask);
                constrain(right.typeVar, mask);
                unify(left.typeVar, right.typeVar, UnifyStrength::Weak);
            }
            if (row->comparison) {
                stack.push_back(valueItem(newTypeVar(maskInt)));
            } else if (left.isAddress) {
                stack.push_back(valueItem(newTypeVar(mask)));
            } else {
                stack.push_back(valueItem(left.typeVar));
            }
            continue;
        }

        if (opcode >= toWord(Opcode::BoolNot) && opcode <= toWord(Opcode::FloatNeg)) {
            const bool floatNeg = opcode == toWord(Opcode::FloatNeg);
            const TypeItem operand = pop();
            if (!operand.isAddress) constrain(operand.typeVar, floatNeg ? maskFloat : maskInt);
            const bool negation = floatNeg || opcode == toWord(Opcode::IntNeg);
            if (negation && !operand.isAddress) {
                stack.push_back(valueItem(operand.typeVar));
            } else {
                stack.push_back(valueItem(newTypeVar(maskInt)));
            }
            continue;
        }

        if (isStoreOpcode(opcode)) {
            const TypeItem value = pop();
            const TypeItem target = pop();
            if (standardLayout && opcode == toWord(Opcode::StoreIntAdd) && target.isAddress &&
                target.objectVar && target.indexed && value.zeroLiteral && !value.isAddress) {
                // The compiler's read of an object variable's element: the same code for
                // every element type, so the value may be read as int or float whatever the
                // element's type (the printer converts with __bits or __bitsf). The value gets
                // a variable of its own, joined to the array's after the last function.
                const int read = newTypeVar(maskUnknown);
                if (!prepass) elementReads.emplace_back(read, target.addressVar);
                stack.push_back(valueItem(read));
                continue;
            }
            const std::uint8_t mask = storeMask(opcode);
            if (target.isAddress) {
                constrain(target.addressVar, mask);
                if (!value.isAddress) {
                    unify(value.typeVar, target.addressVar, UnifyStrength::Weak);
                }
                stack.push_back(valueItem(target.addressVar));
            } else {
                stack.push_back(valueItem(newTypeVar(mask)));
            }
        }
    }
}

} // namespace nox::script
