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
    joinElementReads();
}

std::vector<Decompiler::SymbolHint> Decompiler::collectHints() const {
    const std::vector<Function>& functions = script->functions;
    const CompileInfo& info = *options->compileInfo;
    std::vector<SymbolHint> hints;
    // One hint per variable, the one the names take: the list's last entry for its number.
    // Codes that are no value type (void, function, unknown) choose nothing and are left out.
    const auto add = [&](int var, std::uint8_t type) {
        if (type < typeInt || type > typeObject) return;
        std::uint8_t mask = typeCodeMask(type);
        if (ignoreObjectType && (mask & maskObject) != 0) mask = (mask & ~maskObject) | maskInt;
        hints.push_back({var, mask, type});
    };
    const auto scope = [&](const std::vector<SymbolInfo>& symbols, const std::vector<int>& vars,
                           std::size_t from, bool named) {
        std::vector<const SymbolInfo*> last(vars.size(), nullptr);
        std::vector<const SymbolInfo*> lastNamed(named ? vars.size() : 0, nullptr);
        for (const SymbolInfo& symbol : symbols) {
            if (symbol.index < from || symbol.index >= vars.size()) continue;
            last[symbol.index] = &symbol;
            if (named && isUsableName(symbol.name)) lastNamed[symbol.index] = &symbol;
        }
        for (std::size_t i = from; i < vars.size(); ++i) {
            const SymbolInfo* entry = named && lastNamed[i] != nullptr ? lastNamed[i] : last[i];
            if (entry != nullptr) add(vars[i], entry->type);
        }
    };
    // A global's final type takes the hint of the entry that gives its name; without one, the
    // last entry still narrows it.
    scope(info.globals, globalTypeVars, 4, true);
    scope(info.objectVars, objectVarTypeVars, 1, false);
    const FunctionInfoIndex byName = indexFunctionInfo(info);
    for (std::size_t f = 2; f < functions.size(); ++f) {
        const auto entry = byName.find(functions[f].name);
        if (entry == byName.end()) continue;
        const FunctionInfo* found = entry->second;
        scope(found->locals, localTypeVars[f], 0, false);
        if (functions[f].resultFlag != 0) add(resultTypeVars[f], found->resultType);
    }
    return hints;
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

std::size_t Decompiler::hintsTaken() {
    if (options->compileInfo == nullptr) return 0;
    std::size_t taken = 0;
    for (const SymbolHint& hint : collectHints()) taken += resolveType(hint.var, hint.type) == hint.type ? 1 : 0;
    return taken;
}

void Decompiler::joinElementReads() {
    refusedHints.clear();
    hintsRefusedAcrossObjects = false;
    const CompileInfo* info = options->compileInfo;
    if (info == nullptr) {
        if (!elementReads.empty()) joinReadsWithHints({}, nullptr);
        return;
    }
    keepConvertedNumbers();
    const std::uint8_t numberBits = maskInt | maskObject;
    // An array's own type is one its reads allow: a read's type, or a float for a read as an int
    // or object and the other way round (__bits and __bitsf leave no code to tell which side is
    // the array's). A read whose value only goes through a return or a call that other code
    // shares has a mask of that code (int, string or object for a `return p`), which with the
    // float added allows every type: such arrays' reads are joined last.
    std::vector<std::uint8_t> allowed;  // at the arrays' roots
    if (!elementReads.empty()) {
        allowed.assign(typeMask.size(), maskUnknown);
        for (const auto& [read, array] : elementReads) {
            const std::uint8_t readMask = typeMask[typeRoot(read)];
            std::uint8_t reads = readMask;
            if ((readMask & maskFloat) != 0) reads |= numberBits;
            if ((readMask & numberBits) != 0) reads |= maskFloat;
            allowed[typeRoot(array)] &= reads;
        }
    }
    // Every hint goes in before the joins, so that the joins meet the types the source had and
    // a read between two hinted variables is converted or not as it was written. A hint whose
    // type the walks leave no room for is refused; one that leaves its class as it is chooses
    // nothing and can't take part in a clash.
    refusedHints.assign(typeMask.size(), 0);
    std::vector<SymbolHint> active;
    for (const SymbolHint& hint : collectHints()) {
        const std::uint8_t mask = typeMask[typeRoot(hint.var)];
        if ((mask & hint.mask) == 0) {
            refusedHints[static_cast<std::size_t>(hint.var)] = 1;
        } else if ((mask & hint.mask) != mask) {
            active.push_back(hint);
        }
    }
    if (active.empty()) {
        if (!elementReads.empty()) joinReadsWithHints({}, nullptr);
        keepConvertedNumbers();
        return;
    }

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
    // Hints of one class that don't agree: the type most of them give stands and the others are
    // refused; where no type has more hints than every other, all of them are, so that the
    // order of the list never decides.
    {
        std::vector<std::pair<int, std::uint8_t>> byClass;  // {root, mask} per active hint
        byClass.reserve(active.size());
        for (const SymbolHint& hint : active) byClass.emplace_back(typeRoot(hint.var), hint.mask);
        std::vector<std::size_t> order(active.size());
        for (std::size_t h = 0; h < order.size(); ++h) order[h] = h;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return byClass[a] < byClass[b]; });
        std::vector<std::uint8_t> keep(active.size(), 1);
        for (std::size_t begin = 0; begin < order.size();) {
            std::size_t end = begin;
            while (end < order.size() && byClass[order[end]].first == byClass[order[begin]].first) ++end;
            if (byClass[order[begin]].second != byClass[order[end - 1]].second) {
                // Runs of one mask within the class; the longest wins when it is the only one.
                std::uint8_t winner = 0;
                std::size_t most = 0;
                bool tied = false;
                for (std::size_t run = begin; run < end;) {
                    std::size_t next = run;
                    while (next < end && byClass[order[next]].second == byClass[order[run]].second) ++next;
                    if (next - run > most) {
                        most = next - run;
                        winner = byClass[order[run]].second;
                        tied = false;
                    } else if (next - run == most) {
                        tied = true;
                    }
                    run = next;
                }
                for (std::size_t k = begin; k < end; ++k) {
                    if (tied || byClass[order[k]].second != winner) keep[order[k]] = 0;
                }
            }
            begin = end;
        }
        std::vector<SymbolHint> agreeing;
        for (std::size_t h = 0; h < active.size(); ++h) {
            if (keep[h] != 0) {
                agreeing.push_back(active[h]);
            } else {
                refusedHints[static_cast<std::size_t>(active[h].var)] = 1;
            }
        }
        active = std::move(agreeing);
    }
    // The clashes the code makes on its own, without any hint. Refusing hints can't end them,
    // though a right hint may keep the joins from meeting them.
    std::vector<std::uint32_t> ownClashes;
    joinReadsWithHints(allowed, &ownClashes);
    std::sort(ownClashes.begin(), ownClashes.end());
    // The joins with the given hints, judged after the last join: the clashes they leave, those
    // the code alone doesn't make first, and the roots of the classes each kind meets (sorted
    // and unique). A hint that another of its class leaves no room for makes a clash of its
    // class too.
    struct Outcome {
        std::size_t made = 0;   // clashes the code alone doesn't make
        std::size_t total = 0;  // and the code's own that remain
        std::vector<int> madeRoots;
        std::vector<int> roots;  // of every clash
        bool hintedObjectInt = false;  // one of them joins an int and an object, both hinted
    };
    const auto tryHints = [&](const std::vector<SymbolHint>& hints) {
        restore();
        Outcome outcome;
        for (const SymbolHint& hint : hints) {
            const int root = typeRoot(hint.var);
            if ((typeMask[root] & hint.mask) != 0) {
                typeMask[root] &= hint.mask;
            } else {
                outcome.madeRoots.push_back(hint.var);
                ++outcome.made;
                ++outcome.total;
            }
        }
        std::vector<std::uint32_t> clashes;
        joinReadsWithHints(allowed, &clashes);
        for (int& var : outcome.madeRoots) var = typeRoot(var);
        std::vector<int> hinted;  // the classes the hints end in
        hinted.reserve(hints.size());
        for (const SymbolHint& hint : hints) hinted.push_back(typeRoot(hint.var));
        std::sort(hinted.begin(), hinted.end());
        outcome.roots = outcome.madeRoots;
        for (const std::uint32_t clash : clashes) {
            const bool own = std::binary_search(ownClashes.begin(), ownClashes.end(), clash);
            std::vector<int>& roots = own ? outcome.roots : outcome.madeRoots;
            if (clash < elementReads.size()) {
                const int read = typeRoot(elementReads[clash].first);
                const int array = typeRoot(elementReads[clash].second);
                roots.push_back(read);
                roots.push_back(array);
                const std::uint8_t pair = static_cast<std::uint8_t>(typeMask[read] | typeMask[array]);
                if (!own && pair == (maskInt | maskObject) && typeMask[read] != pair && typeMask[array] != pair &&
                    std::binary_search(hinted.begin(), hinted.end(), read) &&
                    std::binary_search(hinted.begin(), hinted.end(), array)) {
                    outcome.hintedObjectInt = true;
                }
            } else {
                roots.push_back(typeRoot(convertedVars[clash - elementReads.size()]));
            }
            outcome.made += own ? 0 : 1;
            outcome.total += 1;
        }
        outcome.roots.insert(outcome.roots.end(), outcome.madeRoots.begin(), outcome.madeRoots.end());
        for (std::vector<int>* roots : {&outcome.madeRoots, &outcome.roots}) {
            std::sort(roots->begin(), roots->end());
            roots->erase(std::unique(roots->begin(), roots->end()), roots->end());
        }
        return outcome;
    };
    // How much of the hints a try keeps: how many of them the final types take (a hint left
    // out may still be its variable's type), then how many it keeps, then their types in the
    // order the final type prefers them without a hint (int, object, string, float), so that
    // where two tries keep as much the order of the list doesn't choose.
    struct Kept {
        std::size_t taken = 0;
        std::size_t count = 0;
        std::size_t weight = 0;
    };
    const auto preferred = [](std::uint8_t mask) -> std::uint8_t {
        if ((mask & maskInt) != 0) return maskInt;
        if ((mask & maskObject) != 0) return maskObject;
        if ((mask & maskString) != 0) return maskString;
        return maskFloat;
    };
    const auto keptOf = [&](const std::vector<SymbolHint>& hints, const std::vector<SymbolHint>& all) {
        Kept kept;
        for (const SymbolHint& hint : all) kept.taken += preferred(typeMask[typeRoot(hint.var)]) == hint.mask ? 1 : 0;
        for (const SymbolHint& hint : hints) {
            kept.count += 1;
            kept.weight += (hint.mask & maskInt) != 0      ? 4
                           : (hint.mask & maskObject) != 0 ? 3
                           : (hint.mask & maskString) != 0 ? 2
                                                           : 1;
        }
        return kept;
    };
    const auto better = [](const Outcome& a, const Kept& aKept, const Outcome& b, const Kept& bKept) {
        if (a.made != b.made) return a.made < b.made;
        if (a.total != b.total) return a.total < b.total;
        if (aKept.taken != bKept.taken) return aKept.taken > bKept.taken;
        if (aKept.count != bKept.count) return aKept.count > bKept.count;
        return aKept.weight > bKept.weight;
    };
    const auto refuse = [&](const SymbolHint& hint) { refusedHints[static_cast<std::size_t>(hint.var)] = 1; };
    // The hints of the classes a clash meets take part in it, grouped by the class they end
    // in. The tries: each class's hints left out and, with three or more classes, each class's
    // hints kept alone; then, while the tries last, each hint of a class of several left out
    // alone. The tries that leave the fewest clashes the code alone doesn't make, then the
    // fewest clashes, then keep the most, win over the joins with every hint, and the hints they
    // leave out are refused (those of each of them where several tie). Where no try is better
    // and clashes the code alone doesn't make remain, every hint of their classes is refused.
    // The tries and the attempts are bounded, and after the last attempt the remaining hints
    // are refused too, which keeps the work linear.
    constexpr int attempts = 6;
    constexpr std::size_t classTries = 24;  // tries in all attempts together
    std::size_t tries = 0;
    for (int attempt = 0;; ++attempt) {
        const Outcome current = tryHints(active);
        if (current.total == 0) break;
        const Kept all = keptOf(active, active);
        std::vector<int> classOf(active.size(), -1);  // the clashed class a hint ends in
        std::vector<int> classes;
        for (std::size_t h = 0; h < active.size(); ++h) {
            const int root = typeRoot(active[h].var);
            if (std::binary_search(current.roots.begin(), current.roots.end(), root)) {
                classOf[h] = root;
                classes.push_back(root);
            }
        }
        if (classes.empty()) {
            if (current.made == 0) break;  // clashes of the code's own
            // Clashes the hints make between classes that have none: no hint stands.
            for (const SymbolHint& hint : active) refuse(hint);
            restore();
            joinReadsWithHints({}, nullptr);
            break;
        }
        std::sort(classes.begin(), classes.end());
        classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
        // The tries: each class's hints left out and, with three or more classes, each class's
        // kept alone; then, in the classes with more than one, each hint left out alone.
        // Tries past the bound never run, so none is made then: many clashed classes cost no more
        // than the attempt's own joins.
        const std::size_t classTryCount = classes.size() <= 2 ? classes.size() : 2 * classes.size();
        const bool withinBound = tries + classTryCount <= classTries;
        std::vector<std::vector<std::uint8_t>> tried;  // per try, 1 on each hint it leaves out
        for (std::size_t t = 0; withinBound && t < classTryCount; ++t) {
            const int root = classes[t % classes.size()];
            const bool alone = t >= classes.size();
            std::vector<std::uint8_t> outs(active.size(), 0);
            for (std::size_t h = 0; h < active.size(); ++h) {
                outs[h] = classOf[h] != -1 && (classOf[h] == root) != alone ? 1 : 0;
            }
            tried.push_back(std::move(outs));
        }
        std::vector<std::size_t> perClass(classes.size(), 0);  // hints in each class
        for (std::size_t h = 0; h < active.size(); ++h) {
            if (classOf[h] == -1) continue;
            perClass[std::lower_bound(classes.begin(), classes.end(), classOf[h]) - classes.begin()] += 1;
        }
        for (std::size_t h = 0; withinBound && h < active.size() && tries + tried.size() < classTries; ++h) {
            if (classOf[h] == -1) continue;
            if (perClass[std::lower_bound(classes.begin(), classes.end(), classOf[h]) - classes.begin()] < 2) continue;
            std::vector<std::uint8_t> outs(active.size(), 0);
            outs[h] = 1;
            tried.push_back(std::move(outs));
        }
        std::vector<std::uint8_t> out(active.size(), 0);  // the hints the winning tries leave out
        bool won = false;
        if (withinBound && tries + tried.size() <= classTries) {
            Outcome best = current;
            Kept bestKept = all;
            for (const std::vector<std::uint8_t>& outs : tried) {
                std::vector<SymbolHint> others;
                for (std::size_t h = 0; h < active.size(); ++h) {
                    if (outs[h] == 0) others.push_back(active[h]);
                }
                ++tries;
                const Outcome outcome = tryHints(others);
                const Kept kept = keptOf(others, active);
                if (better(outcome, kept, best, bestKept)) {
                    best = outcome;
                    bestKept = kept;
                    std::fill(out.begin(), out.end(), 0);
                    won = true;
                } else if (better(best, bestKept, outcome, kept) || !won) {
                    continue;  // worse, or as good as every hint, which keeps more
                }  // else as good as the best try so far
                for (std::size_t h = 0; h < active.size(); ++h) out[h] |= outs[h];
            }
        }
        if (!won) {
            if (current.made == 0) {
                tryHints(active);  // the code's own clashes remain
                break;
            }
            for (std::size_t h = 0; h < active.size(); ++h) {
                out[h] = classOf[h] != -1 && std::binary_search(current.madeRoots.begin(), current.madeRoots.end(),
                                                                 classOf[h]) ? 1 : 0;
            }
            hintsRefusedAcrossObjects = true;
        }
        hintsRefusedAcrossObjects = hintsRefusedAcrossObjects || current.hintedObjectInt;
        std::vector<SymbolHint> kept;
        for (std::size_t h = 0; h < active.size(); ++h) {
            if (out[h] != 0) {
                refuse(active[h]);
            } else {
                kept.push_back(active[h]);
            }
        }
        const bool none = kept.size() == active.size();
        active = std::move(kept);
        if (none || active.empty() || attempt + 1 == attempts) {
            for (const SymbolHint& hint : active) refuse(hint);
            restore();
            joinReadsWithHints({}, nullptr);
            break;
        }
    }
    keepConvertedNumbers();
}

void Decompiler::joinReadsWithHints(const std::vector<std::uint8_t>& allowed,
                                    std::vector<std::uint32_t>* clashes) {
    const std::uint8_t numberBits = maskInt | maskObject;
    const std::uint8_t unknown = ignoreObjectType ? maskUnknown & ~maskObject : maskUnknown;
    // The reads that can't be a float are joined first, then the others: an array read both as
    // its own type and, through __bitsf, as a float takes its own type whatever the order of
    // the reads. Before both, the reads of the arrays whose reads narrow their type: a read
    // that the joins give a type of an array the code proves (a return shared with its
    // element) is then the read a hint-typed array converts, and not the other way round.
    // Which group a read is in is settled before any join.
    // With hints (allowed not empty), the reads of float arrays that may be floats go before
    // everything: a class that a float array's read and an object array's read share is then a
    // float that reads the object through __bitsf, where the other way round a float would have
    // to be read as an object, which no conversion does.
    std::vector<std::uint8_t> group(elementReads.size());
    for (std::size_t i = 0; i < elementReads.size(); ++i) {
        const auto [read, array] = elementReads[i];
        const bool open = !allowed.empty() && (allowed[typeRoot(array)] & unknown) == unknown;
        const bool floatRead = (typeMask[typeRoot(read)] & maskFloat) != 0;
        const bool floatArray = !allowed.empty() && typeMask[typeRoot(array)] == maskFloat;
        group[i] = floatRead && floatArray
                       ? 0
                       : static_cast<std::uint8_t>(1 + (open ? 2 : 0) + (floatRead ? 1 : 0));
    }
    const std::size_t walkConverted = convertedVars.size();
    std::vector<std::uint32_t> conversions;  // the reads taken as conversions
    for (std::uint8_t step = 0; step < 5; ++step) {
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
                conversions.push_back(static_cast<std::uint32_t>(i));
                continue;
            }
            if ((readMask & arrayMask) == 0 && clashes != nullptr) {
                clashes->push_back(static_cast<std::uint32_t>(i));
            }
            unify(array, read, UnifyStrength::Strong);
        }
    }
    if (clashes == nullptr) return;
    // Judged with the classes the last join left: a conversion is __bits (a float element read
    // as an int) or __bitsf (an int or object element read as a float); a float element can't
    // be read as an object or a string, nor a string element as a number. A variable that the
    // walks met as the number side of a float stays a number.
    const auto finalType = [&](int var) -> std::uint8_t {
        const std::uint8_t mask = typeMask[typeRoot(var)];
        if ((mask & maskInt) != 0) return maskInt;
        if ((mask & maskObject) != 0) return maskObject;
        if ((mask & maskString) != 0) return maskString;
        return maskFloat;
    };
    for (const std::uint32_t i : conversions) {
        const std::uint8_t array = finalType(elementReads[i].second);
        const std::uint8_t read = finalType(elementReads[i].first);
        const bool fits = array == read || (array == maskFloat && read == maskInt) ||
                          ((array & numberBits) != 0 && read == maskFloat);
        if (!fits) clashes->push_back(i);
    }
    for (std::size_t k = 0; k < walkConverted; ++k) {
        if (finalType(convertedVars[k]) == maskString) {
            clashes->push_back(static_cast<std::uint32_t>(elementReads.size() + k));
        }
    }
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
