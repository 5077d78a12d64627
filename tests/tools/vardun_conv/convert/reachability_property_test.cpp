// Reachability and demotion over generated scripts of identity, keep and drop routines, timers,
// dispatchers, item-use scans and UOperatorLoadFunction. The generator keeps, beside the code it
// writes, what each function references; a small model reaches functions from that record
// alone, and the converter's output is judged against it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/assembler.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace {

using vd::LibraryKind;
using vd::test::row;

// The routines, at fixed indices; the map's functions follow them.
enum Routine : uint32_t {
    kIdent = 2,     // identity row
    kIdent2,        // identity row
    kLoadFunction,  // UOperatorLoadFunction: an identity row, a keep row, or none
    kKept,          // keep row; gives its argument
    kDropped,       // drop row; gives a value
    kDispatcher,    // dispatch row
    kOnUse,         // call row, the engine's item-use call
    kThingId,       // call row, the engine's thing id
    kMem,           // memory row: its callers stay to do
    kLib,           // named like a library routine, no row: a stub
    kFirstMapFunction,
};

const char* const kRoutineNames[] = {"Ident",    "Ident2",     "UOperatorLoadFunction", "Kept",    "Dropped",
                                     "Dispatcher", "OnUse",    "ThingId",               "Mem",     "Lib"};

enum class LoadFunctionRow { Identity, Keep, None };

// One generated script with what its functions reference, by the rule: the functions it calls,
// and the function values it hands on. A value is an index pushed under zero or more routine
// calls; climbing out through identity-row calls it ends at its consumer, and it is a function
// value when that consumer is UOperatorLoadFunction (whatever its row; the climb stops there),
// a builtin's argument of function type, or the first argument of the engine's item-use call.
struct Generated {
    std::string text;
    uint32_t count = 0; // functions
    std::vector<std::set<uint32_t>> references;
    std::vector<std::string> handlers;
    LoadFunctionRow loadRow = LoadFunctionRow::None;
};

class Generator {
public:
    explicit Generator(uint64_t seed) : random(seed) {}

    Generated make() {
        Generated g;
        const uint32_t mapFunctions = 2 + pick(8);
        mapInit = kFirstMapFunction + mapFunctions;
        g.count = mapInit + 1;
        g.references.assign(g.count, {});
        g.loadRow = static_cast<LoadFunctionRow>(pick(3));
        references = &g.references;
        count = g.count;
        loadRow = g.loadRow;

        std::string& t = g.text;
        t = "func GLOBAL\n    Return\nfunc GLOBAL symbols=1\n    Return\n";
        t += "func Ident result=1 args=1 symbols=1\n    LoadVarInt 0 0\n    Return0\n    Return\n";
        t += "func Ident2 result=1 args=1 symbols=1\n    LoadVarInt 0 0\n    Return0\n    Return\n";
        t += "func UOperatorLoadFunction result=1 args=1 symbols=1\n    LoadVarInt 0 0\n    Return0\n    Return\n";
        // The routines' own calls: kept code keeps its callee reached, a dropped one doesn't,
        // and a routine without a row is the map's code until it becomes a stub.
        t += "func Kept result=1 args=1 symbols=1\n" + routineCall(kKept) +
             "    LoadVarInt 0 0\n    Return0\n    Return\n";
        t += "func Dropped result=1 args=1 symbols=1\n" + routineCall(kDropped) +
             "    PushInt 0\n    Return0\n    Return\n";
        t += "func Dispatcher args=1 symbols=1\n    Return\n";
        t += "func OnUse args=2 symbols=1,1\n    Return\n";
        t += "func ThingId result=1 args=1 symbols=1\n    PushInt 0\n    Return0\n    Return\n";
        t += "func Mem\n    Return\n";
        t += "func Lib\n" + routineCall(kLib) + "    Return\n";
        for (uint32_t f = kFirstMapFunction; f <= mapInit; ++f) {
            current = f;
            label = 0;
            t += "func " + name(f) + " symbols=1\n";
            const uint32_t statements = pick(5);
            for (uint32_t s = 0; s < statements; ++s)
                t += statement();
            t += "    Return\n";
        }
        if (pick(3) == 0)
            g.handlers.push_back(name(kFirstMapFunction + pick(mapFunctions)));
        return g;
    }

private:
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(random() % n); }

    std::string name(uint32_t f) const {
        if (f >= kIdent && f < kFirstMapFunction)
            return kRoutineNames[f - kIdent];
        return f == mapInit ? "MapInitialize" : "F" + std::to_string(f);
    }

    void calls(uint32_t callee) { (*references)[current].insert(callee); }

    std::string call(uint32_t callee) {
        calls(callee);
        return "    CallScript " + std::to_string(callee) + "\n";
    }

    uint32_t mapFunction() { return kFirstMapFunction + pick(mapInit - kFirstMapFunction); }

    std::string routineCall(uint32_t routine) {
        current = routine;
        return pick(2) == 0 ? call(mapFunction()) : "";
    }

    // An index pushed under up to three routine calls, handed to a consumer; functionArgument:
    // the consumer takes it as a function value.
    std::string value(bool functionArgument) {
        // Mostly a map function; now and then a routine, a GLOBAL, or no function at all.
        const uint32_t roll = pick(10);
        const int64_t v = roll < 7   ? mapFunction()
                          : roll < 9 ? static_cast<int64_t>(pick(count))
                                     : static_cast<int64_t>(count) + pick(3) - (pick(2) ? 0 : count + 3);
        std::string code = "    PushInt " + std::to_string(v) + "\n";
        static const uint32_t wrappers[] = {kIdent, kIdent2, kLoadFunction, kKept, kDropped};
        const uint32_t depth = pick(4);
        bool decided = false; // the climb ended at a consumer below the statement's own
        bool isValue = false;
        for (uint32_t i = 0; i < depth; ++i) {
            const uint32_t w = wrappers[pick(5)];
            code += call(w);
            if (decided)
                continue;
            const bool identity =
                w == kIdent || w == kIdent2 || (w == kLoadFunction && loadRow == LoadFunctionRow::Identity);
            if (w == kLoadFunction) {
                decided = true;
                isValue = true;
            } else if (!identity) {
                decided = true;
            }
        }
        if (!decided)
            isValue = functionArgument;
        if (isValue && v >= 0 && v < count)
            (*references)[current].insert(static_cast<uint32_t>(v));
        return code;
    }

    std::string statement() {
        switch (pick(8)) {
        case 0:
            return call(mapFunction());
        case 1:
            return call(pick(4) == 0 ? kMem : kLib);
        case 2: { // a timer: seconds or frames, then the function
            const char* timer = pick(2) ? "SecondTimer" : "FrameTimer";
            return "    PushInt 1\n" + value(true) + "    CallBuiltin " + timer + "\n";
        }
        case 3:
            return value(false) + call(kDispatcher);
        case 4: // g = value
            return "    LoadVarPtr 1 0\n" + value(false) + "    StoreInt\n";
        default: { // an item-use scan: the thing id of the last item against a type
            const std::string end = "L" + std::to_string(label++);
            std::string code = "    LoadVarPtr 0 0\n    PushInt 0\n    CallBuiltin GetLastItem\n    StoreInt\n";
            code += "    LoadVarInt 0 0\n" + call(kThingId) + "    PushInt " + std::to_string(1234 + pick(2)) +
                    "\n    IntEq\n    JumpIfNot " + end + "\n";
            code += value(true) + "    LoadVarInt 0 0\n" + call(kOnUse) + end + ":\n";
            return code;
        }
        }
    }

    std::mt19937_64 random;
    std::vector<std::set<uint32_t>>* references = nullptr;
    uint32_t count = 0;
    uint32_t mapInit = 0;
    uint32_t current = 0;
    uint32_t label = 0;
    LoadFunctionRow loadRow = LoadFunctionRow::None;
};

vd::Rules propertyRules(LoadFunctionRow loadRow) {
    vd::Rules rules;
    rules.libraryNames = {"Ident", "Ident2", "Kept", "Dropped", "Dispatcher", "OnUse", "ThingId", "Mem", "Lib"};
    rules.library = {row("Ident", LibraryKind::Identity),  row("Ident2", LibraryKind::Identity),
                     row("Kept", LibraryKind::Keep),       row("Dropped", LibraryKind::Drop),
                     row("Dispatcher", LibraryKind::Dispatch), row("OnUse", LibraryKind::Call, "VdOnUse"),
                     row("ThingId", LibraryKind::Call, "VdThingId"), row("Mem", LibraryKind::Memory)};
    if (loadRow != LoadFunctionRow::None) {
        rules.libraryNames.insert("UOperatorLoadFunction");
        rules.library.push_back(row("UOperatorLoadFunction",
                                    loadRow == LoadFunctionRow::Identity ? LibraryKind::Identity : LibraryKind::Keep));
    }
    return rules;
}

// Whether the function's references are followed: not for a routine whose row replaces its code.
bool followed(uint32_t f, LoadFunctionRow loadRow) {
    if (f == kKept || f == kLib)
        return true;
    if (f == kLoadFunction)
        return loadRow != LoadFunctionRow::Identity;
    return f < kIdent || f >= kFirstMapFunction;
}

// Functions reached from the roots (both GLOBALs, MapInitialize, the handlers, and more) through
// the references of the functions for which follow holds.
template <typename Follow>
std::set<uint32_t> reach(const Generated& g, const std::set<uint32_t>& more, Follow follow) {
    std::set<uint32_t> reached{0, 1, g.count - 1};
    for (const std::string& handler : g.handlers)
        reached.insert(static_cast<uint32_t>(std::stoul(handler.substr(1))));
    reached.insert(more.begin(), more.end());
    std::vector<uint32_t> work(reached.begin(), reached.end());
    while (!work.empty()) {
        const uint32_t f = work.back();
        work.pop_back();
        if (!follow(f))
            continue;
        for (uint32_t to : g.references[f])
            if (reached.insert(to).second)
                work.push_back(to);
    }
    return reached;
}

// 1 or 2 when the function's words in the converted script are a dead or to-do stub's: its
// index, the kind, then the call of VdStub; 0 otherwise.
uint32_t stubKind(const nox::script::ScriptFile& out, uint32_t f, uint32_t stub) {
    const std::vector<uint32_t>& w = out.functions[f].code;
    const bool form = w.size() >= 6 && w[0] == 4 && w[1] == f && w[2] == 4 && w[4] == 70 && w[5] == stub;
    return form ? w[3] : 0;
}

TEST(ReachabilityProperty, ReachedFunctionsAndStubsFollowTheRule) {
    const uint32_t seeds = vd::test::propertySeeds("VD_REACH_PROPERTY_SEEDS", 1500);
    uint32_t withIdentityRow = 0, compared = 0, reachedWrong = 0, fewer = 0, stubsWrong = 0, uses = 0;
    uint64_t modelReached = 0, dead = 0, todo = 0;
    std::string firstProblems;
    auto problem = [&](uint64_t seed, const std::string& what) {
        if (firstProblems.size() < 2000)
            firstProblems += "seed " + std::to_string(seed) + ": " + what + "\n";
    };
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
        const Generated g = Generator(seed).make();
        const nox::script::ScriptFile script = vd::test::assembleScript(g.text);
        ASSERT_EQ(script.functions.size(), g.count) << g.text;
        withIdentityRow += g.loadRow == LoadFunctionRow::Identity;
        const vd::Rules rules = propertyRules(g.loadRow);
        vd::MapContext context;
        context.handlers = g.handlers;
        vd::Converter converter(script, rules, context);
        converter.run();
        ++compared;

        // Reached: everything the roots reference, through every function whose code stays.
        const std::set<uint32_t> model = reach(g, {}, [&](uint32_t f) { return followed(f, g.loadRow); });
        modelReached += model.size();
        std::set<uint32_t> found;
        for (uint32_t f = 0; f < g.count; ++f)
            if (converter.reached.has(f))
                found.insert(f);
        if (found != model) {
            ++reachedWrong;
            fewer += found.size() < model.size();
            problem(seed, "reached " + std::to_string(found.size()) + " functions, the rule " +
                              std::to_string(model.size()));
        }

        // Live: what the roots and the uses table's functions reach through code that isn't a
        // stub. A stub stays to do exactly when it is live; a live function is never a dead stub,
        // and the uses table names only converted map code.
        const nox::script::ScriptFile& out = converter.out;
        const uint32_t stub = g.count; // VdStub comes right after the map's functions
        std::set<uint32_t> useFunctions;
        for (const auto& [type, use] : converter.tally.itemUses) {
            useFunctions.insert(static_cast<uint32_t>(use));
            ++uses;
            if (use < 1 || stubKind(out, static_cast<uint32_t>(use), stub) != 0 ||
                !followed(static_cast<uint32_t>(use), g.loadRow))
                problem(seed, "the uses table names " + std::to_string(use) + ", which isn't map code");
        }
        const std::set<uint32_t> live = reach(g, useFunctions, [&](uint32_t f) {
            return followed(f, g.loadRow) && stubKind(out, f, stub) == 0;
        });
        bool wrong = false;
        for (uint32_t f = 2; f < g.count; ++f) {
            const uint32_t kind = stubKind(out, f, stub);
            dead += kind == 1;
            todo += kind == 2;
            if ((kind == 1 && live.count(f)) || (kind == 2 && !live.count(f))) {
                wrong = true;
                problem(seed, "function " + std::to_string(f) + (kind == 1 ? " is live but a dead stub"
                                                                            : " is a to-do stub nothing live reaches"));
            }
        }
        stubsWrong += wrong;
    }
    const std::string counts = std::to_string(compared) + " scripts (" + std::to_string(withIdentityRow) +
                               " with an identity row for UOperatorLoadFunction), " + std::to_string(modelReached) +
                               " functions reached by the rule, " + std::to_string(dead) + " dead and " +
                               std::to_string(todo) + " to-do stubs, " + std::to_string(uses) + " use pairs; " +
                               std::to_string(reachedWrong) + " reach otherwise (" + std::to_string(fewer) +
                               " fewer), " + std::to_string(stubsWrong) + " with a stub of the wrong kind";
    if (std::getenv("VD_REACH_PROPERTY_SEEDS"))
        std::printf("%s\n", counts.c_str());
    EXPECT_EQ(reachedWrong, 0u) << counts << "\n" << firstProblems;
    EXPECT_EQ(stubsWrong, 0u) << counts << "\n" << firstProblems;
    EXPECT_TRUE(firstProblems.empty()) << firstProblems;
}

} // namespace
