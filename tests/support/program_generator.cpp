/*
 * Writes a random script program whose size and mix of constructs follow a ProgramShape. run()
 * emits globals, prototypes and the special object-variable functions, then fills in a body for
 * each listed function. emitFunction asks emitStatement for statements, which ask expr for values
 * of a wanted type; findVar and functionOf supply names that fit. Output, visible scopes, the
 * string budget and the random state are shared members, so the order of calls decides the text.
 * Recursion ends at maxDepth. A Generator serves for one run, after which gotoFunctions() can be
 * read.
 */
#include "tests/support/program_generator.h"

#include <array>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

namespace vd::test {
namespace {

// The numbers matter: they index the words in typeWord, and draws rely on them, 1 + pick(4) for a
// value of any type and pick(4) for a result, which can be void but not object.
enum Type : int { Void = 0, Int = 1, Float = 2, String = 3, Object = 4 };

const char* typeWord(int type) {
    static const char* const words[] = {"void", "int", "float", "string", "object"};
    return words[type];
}

struct Var {
    std::string name;
    int type = Int;
    std::uint32_t size = 1;  // > 1: an array
};

struct Func {
    std::string name;  // as written in source: an identifier, or a string literal
    int result = Void;
    std::vector<int> params;
};

class Generator {
public:
    explicit Generator(const ProgramShape& shape)
        : shape_(shape), state_(shape.seed), full_(shape.everyConstruct) {}

    const std::set<std::string>& gotoFunctions() const { return gotoFunctions_; }

    std::string run() {
        // Half of the full programs with object variables start with this line, ahead of all other
        // text.
        if (full_ && shape_.objectVars && pick(2)) out_ += "//@raw_object_vars\n";
        // For 400 lines this makes 12 functions. With the two timer callbacks that is 14, and each
        // body below gets 400 / 14 + 1 = 29 lines.
        const std::uint32_t functionCount = 2 + shape_.lines / 40;
        for (std::uint32_t i = 0; i < functionCount; ++i) {
            Func f;
            f.name = "fn" + std::to_string(i);
            f.result = pick(4);  // void, int, float or string
            const int params = shape_.manyArgumentCalls ? 2 + pick(3) : pick(4);
            for (int p = 0; p < params; ++p) f.params.push_back(1 + pick(4));
            // Mirrors the first half of the list onto the second: int, float, string, object
            // becomes int, float, float, int.
            if (shape_.manyArgumentCalls) {
                // Types that read the same both ways: the arguments stay well typed when their
                // order is reversed.
                for (int p = 0; p < params / 2; ++p) f.params[params - 1 - p] = f.params[p];
            }
            functions_.push_back(f);
        }
        // One callback of each timer shape.
        functions_.push_back({"onTimer", Void, {}});
        functions_.push_back({"onTimerArg", Void, {Int}});
        if (full_) {
            // The name keeps its quotes, so prototype, definition and calls all write it as a
            // string literal. Its two parameters are both int under manyArgumentCalls, to stay the
            // same when reversed.
            functions_.push_back({"\"odd name!\"", Int, {Int, shape_.manyArgumentCalls ? Int : Float}});
            functions_.push_back({"TestRun", Void, {}});
        }

        const std::uint32_t globalCount = 3 + shape_.lines / 50;
        // Guards against giving a global two values: the loops below that repeat declarations skip
        // a global already marked here.
        std::vector<bool> initialised(globalCount, false);  // per global: given a value
        for (std::uint32_t i = 0; i < globalCount; ++i) {
            // These globals are int, float or string, a quarter of them arrays of 2 to 6 elements;
            // the object globals are added by hand further down.
            Var g{"g" + std::to_string(i), 1 + pick(3), pick(4) == 0 ? 2 + pick(5) : 1u};
            out_ += std::string(typeWord(g.type)) + " " + g.name;
            if (g.size > 1) {
                out_ += "[" + std::to_string(g.size) + "]";
            } else if (pick(2) == 0) {
                out_ += " = " + literal(g.type);
                initialised[i] = true;
            }
            out_ += ";\n";
            globals_.push_back(g);
        }
        if (full_) {
            // A repeated declaration with a value initialises its global where it stands, after
            // the higher ones: GLOBAL's code then runs out of index order.
            for (std::size_t i = 0; i < globals_.size(); ++i) {
                const Var& g = globals_[i];
                if (g.size == 1 && !initialised[i] && pick(3) == 0) {
                    out_ += std::string(typeWord(g.type)) + " " + g.name + " = " + literal(g.type) + ";\n";
                    initialised[i] = true;
                }
            }
        }
        if (shape_.globalReadingInitialisers) {
            // Initialisers that read globals declared before or after their own.
            for (std::size_t i = 0; i < globals_.size(); ++i) {
                const Var& g = globals_[i];
                if (g.size == 1 && !initialised[i] && pick(2) == 0) {
                    out_ += std::string(typeWord(g.type)) + " " + g.name + " = " +
                            initialiser(g.type, 0) + ";\n";
                    initialised[i] = true;
                }
            }
        }
        // Added after the initialisers, which therefore see no object global. From here on findVar
        // finds at least this scalar for Object and does not return null.
        globals_.push_back({"gObj", Object, 1});
        out_ += "object gObj;\n";
        if (shape_.objectBits) {
            globals_.push_back({"gWalls", Object, 3});
            out_ += "object gWalls[3];\n";
        }
        if (shape_.objectVars) {
            out_ += "int object.hp;\nfloat object.speed[3];\n";
            // This list must repeat the declarations written above in type and size, because
            // findVar and varRead go by it.
            objectVars_ = {{"object.hp", Int, 1}, {"object.speed", Float, 3}};
            if (shape_.objectBits) {
                out_ += "object object.walls[2];\n";
                objectVars_.push_back({"object.walls", Object, 2});
            }
        }
        // With all prototypes ahead of the bodies, a body may call a function defined after it.
        for (const Func& f : functions_) out_ += signature(f) + ";\n";
        // The functions of these three steps are not entered in functions_ nor their variables in
        // objectVars_, so the random bodies below neither call nor read them.
        if (shape_.objectVars && shape_.sharedObjectReads) emitSharedObjectReads();
        if (shape_.objectVars && shape_.passThroughObjectReads) emitPassThroughObjectReads();
        if (shape_.objectVars && shape_.crossTypeJoins) emitCrossTypeJoins();

        const std::uint32_t perFunction = shape_.lines / static_cast<std::uint32_t>(functions_.size()) + 1;
        std::vector<std::size_t> order(functions_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        if (full_) {
            // Bodies in another order than the prototypes: their strings are numbered so.
            for (std::size_t i = order.size(); i > 1; --i) {
                // Fisher-Yates: place i - 1 swaps with one of places 0 to i - 1, so each order can
                // come up.
                std::swap(order[i - 1], order[static_cast<std::size_t>(pick(static_cast<int>(i)))]);
            }
        }
        for (const std::size_t i : order) emitFunction(functions_[i], perFunction);
        return out_;
    }

private:
    std::uint64_t next() {  // splitmix64
        // The state moves by a fixed odd step and the result is a mix of it, so any seed will do,
        // zero included.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must be above zero. A test such as pick(4) == 0 therefore holds about
    // one time in four.
    int pick(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

    std::string signature(const Func& f) const {
        std::string text = std::string(typeWord(f.result)) + " " + f.name + "(";
        for (std::size_t i = 0; i < f.params.size(); ++i) {
            if (i) text += ", ";
            text += std::string(typeWord(f.params[i])) + " p" + std::to_string(i);
        }
        return text + ")";
    }

    // Source text for a constant of the type. In full mode one call in four takes an edge value, a
    // random float or a random byte string instead of the plain forms below; once 700 strings are
    // counted, strings go on to the switch.
    std::string literal(int type) {
        if (full_ && pick(4) == 0) {
            if (type == Int) {
                static const std::array<const char*, 6> edges = {"0", "2147483647", "0x80000000",
                                                                 "0xFFFFFFFF", "0x7FFFFFFF", "1"};
                return edges[static_cast<std::size_t>(pick(6))];
            }
            if (type == Float) return floatLiteral();
            if (type == String && stringLiterals_ < 700) {
                ++stringLiterals_;
                return byteString();
            }
        }
        switch (type) {
        case Int: {
            // A quarter each for a 32-bit hex and a 32-bit unsigned decimal number, which may be
            // above 2147483647, and half for 0 to 99.
            const int form = pick(4);
            if (form == 0) return "0x" + hex(static_cast<std::uint32_t>(next()));
            if (form == 1) return std::to_string(static_cast<std::uint32_t>(next()));
            return std::to_string(pick(100));
        }
        case Float: return std::to_string(pick(1000)) + "." + std::to_string(pick(100));
        case String: {
            // The game's string table holds 1024 strings: past a budget, strings are built.
            if (++stringLiterals_ > 800) return "IntToString(" + std::to_string(pick(100)) + ")";
            // The doubled backslashes leave the escapes unresolved in the text, for the script's
            // own reader to decode: the third entry is four characters long here.
            static const std::array<const char*, 6> texts = {"hello", "", "a\\tb", "\\x41\\\"q\\\"",
                                                             "SPELL_FIREBALL", "line\\n"};
            return std::string("\"") + texts[static_cast<std::size_t>(pick(6))] + "\"";
        }
        default: return "0";
        }
    }
    // A non-negative finite float of random bits, in digits that read back as the same float.
    std::string floatLiteral() {
        std::uint32_t bits = static_cast<std::uint32_t>(next()) & 0x7FFFFFFFu;
        // Clearing bit 23 turns exponent 0xFF into 0xFE: 0x7F800000, infinity, becomes 0x7F000000,
        // which is 2 to the power 127.
        if ((bits >> 23) == 0xFF) bits &= 0x7F7FFFFFu;  // no infinity, no NaN
        char buffer[64];
        // Nine significant digits are enough for a float to survive the way through decimal text.
        std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(std::bit_cast<float>(bits)));
        std::string text = buffer;
        // Without a point the text could read as an int: 5 becomes 5.0 and 1e+10 becomes 1.0e+10.
        if (text.find('.') == std::string::npos) {
            const std::size_t e = text.find('e');
            text.insert(e == std::string::npos ? text.size() : e, ".0");
        }
        return text;
    }

    // Up to six random bytes 0x01-0xFF, as escapes where they aren't printable.
    std::string byteString() {
        std::string text = "\"";
        const int length = pick(7);
        for (int i = 0; i < length; ++i) {
            // Starts at 1, so no string holds a zero byte.
            const int byte = 1 + pick(255);
            if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
                text += static_cast<char>(byte);
            } else {
                char buffer[8];
                // Three digits in full, so that a digit printed next is not drawn into the escape:
                // byte 7 and then the character 1 give \0071, not \71.
                std::snprintf(buffer, sizeof buffer, "\\%03o", byte);
                text += buffer;
            }
        }
        return text + "\"";
    }

    static std::string hex(std::uint32_t value) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%X", value);
        return buffer;
    }

    // An initialiser's value of that type: literals and globals of the type (an element at a
    // literal index of an array), joined by operators, now and then an assignment to a global
    // used as the value.
    std::string initialiser(int type, int depth) {
        // At this point globals_ holds g0 and up, each int, float or string, so a type may have no
        // global at all; then the value is a literal.
        std::vector<const Var*> found;
        for (const Var& v : globals_) {
            if (v.type == type) found.push_back(&v);
        }
        const bool leaf = depth >= static_cast<int>(shape_.maxDepth) || pick(3) == 0;
        if (leaf || found.empty()) {
            if (found.empty() || pick(3) == 0) return literal(type);
            const Var& v = *found[static_cast<std::size_t>(pick(static_cast<int>(found.size())))];
            if (v.size == 1) return v.name;
            return v.name + "[" + std::to_string(pick(static_cast<int>(v.size))) + "]";
        }
        if (pick(4) == 0) {
            // An assignment needs a whole variable on its left, so arrays are left out; with
            // arrays alone the code goes on to an operator.
            std::vector<const Var*> scalars;
            for (const Var* v : found) {
                if (v->size == 1) scalars.push_back(v);
            }
            if (!scalars.empty()) {
                const Var& v = *scalars[static_cast<std::size_t>(pick(static_cast<int>(scalars.size())))];
                return "(" + v.name + " = " + initialiser(type, depth + 1) + ")";
            }
        }
        static const std::array<const char*, 3> ints = {"+", "-", "^"};
        static const std::array<const char*, 3> floats = {"+", "-", "*"};
        // No list has a division, so an initialiser cannot divide by zero.
        const char* op = type == String ? "+"
                         : type == Int  ? ints[static_cast<std::size_t>(pick(3))]
                                        : floats[static_cast<std::size_t>(pick(3))];
        return "(" + initialiser(type, depth + 1) + " " + op + " " + initialiser(type, depth + 1) + ")";
    }

    // A visible variable of that type (arrays included when allowed), or null.
    const Var* findVar(int type, bool arrays) {
        // The pointers go into scopes_, globals_ and objectVars_ and may end with the next push to
        // those, so callers finish the text that uses one before they declare a variable or open a
        // block.
        std::vector<const Var*> found;
        for (const auto& scope : scopes_) {
            for (const Var& v : scope) {
                if (v.type == type && (arrays || v.size == 1)) found.push_back(&v);
            }
        }
        for (const Var& v : globals_) {
            if (v.type == type && (arrays || v.size == 1)) found.push_back(&v);
        }
        if (inFunction_) {
            for (const Var& v : objectVars_) {
                if (v.type == type && (arrays || v.size == 1)) found.push_back(&v);
            }
        }
        if (found.empty()) return nullptr;
        return found[static_cast<std::size_t>(pick(static_cast<int>(found.size())))];
    }

    // The index is any int expression, not one held to the array's size. It goes one level deeper,
    // which keeps nested indexes finite.
    std::string varRead(const Var& v, int depth) {
        if (v.size == 1) return v.name;
        return v.name + "[" + expr(Int, depth + 1) + "]";
    }

    std::string call(const Func& f, int depth) {
        std::string text = f.name + "(";
        for (std::size_t i = 0; i < f.params.size(); ++i) {
            if (i) text += ", ";
            if (i && shape_.manyArgumentCalls) text += separatorComment();
            text += expr(f.params[i], depth + 1);
        }
        return text + ")";
    }

    // Nothing, a block comment or a line comment, to sit between two arguments.
    std::string separatorComment() {
        switch (pick(4)) {
        case 0: return "/* a, (b) */ ";
        // The newline ends the line comment, or it would swallow the next argument. The commas and
        // brackets in both comments belong to no call.
        case 1: return "// c, d)\n" + indent() + "    ";
        default: return "";
        }
    }

    // Picks among all functions with that result, the one being written included, so calls may
    // recurse. No function in the list returns an object, so that request gives null; void finds
    // at least onTimer.
    const Func* functionOf(int result) {
        std::vector<const Func*> found;
        for (const Func& f : functions_) {
            if (f.result == result) found.push_back(&f);
        }
        if (found.empty()) return nullptr;
        return found[static_cast<std::size_t>(pick(static_cast<int>(found.size())))];
    }

    // Source text for a value of the type. Calls that go deeper pass depth + 1, and from maxDepth
    // on the value is a leaf, which bounds the text. At smaller depths one in three still ends
    // early, and the rest draw an operator, a builtin or a call.
    std::string expr(int type, int depth) {
        if (full_ && inFunction_ && depth < static_cast<int>(shape_.maxDepth) && pick(12) == 0) {
            // An assignment used as a value.
            if (const Var* v = findVar(type, false)) {
                return "(" + v->name + (type == Int && pick(2) ? " += " : " = ") +
                       expr(type, depth + 1) + ")";
            }
        }
        const bool leaf = depth >= static_cast<int>(shape_.maxDepth) || pick(3) == 0;
        if (!leaf && shape_.manyArgumentCalls && pick(3) == 0) {
            if (const Func* f = functionOf(type)) return call(*f, depth);
        }
        if (leaf) {
            if (pick(2) == 0) {
                // At maxDepth an array is not offered, since its index would need one more
                // expression, and that one perhaps another.
                if (const Var* v = findVar(type, depth < static_cast<int>(shape_.maxDepth))) {
                    return varRead(*v, depth);
                }
            }
            // Objects have no literal form here, so the leaf is a Wall call with two literal ints.
            if (type == Object) return "Wall(" + literal(Int) + ", " + literal(Int) + ")";
            return literal(type);
        }
        switch (type) {
        case Int: {
            if (shape_.objectBits && pick(8) == 0) {
                // A float variable or element read as an int.
                if (const Var* v = findVar(Float, true)) return "__bits(" + varRead(*v, depth) + ")";
            }
            static const std::array<const char*, 12> ops = {"+", "-", "*", "/", "%", "&",
                                                            "|", "^", "<<", ">>", "&&", "||"};
            static const std::array<const char*, 6> comparisons = {"==", "!=", "<", ">", "<=", ">="};
            switch (pick(7)) {
            case 0: return "(" + expr(Int, depth + 1) + " " + ops[static_cast<std::size_t>(pick(12))] + " " + expr(Int, depth + 1) + ")";
            case 1: {
                // Both sides share one type, int, float or string; objects have a case of their
                // own, with == and != alone.
                const int operand = 1 + pick(3);
                return "(" + expr(operand, depth + 1) + " " + comparisons[static_cast<std::size_t>(pick(6))] + " " + expr(operand, depth + 1) + ")";
            }
            case 2: {
                static const std::array<const char*, 3> unary = {"-", "!", "~"};
                return std::string(unary[static_cast<std::size_t>(pick(3))]) + "(" + expr(Int, depth + 1) + ")";
            }
            case 3: return "Random(" + expr(Int, depth + 1) + ", " + expr(Int, depth + 1) + ")";
            case 4: return "(" + expr(Object, depth + 1) + (pick(2) ? " == " : " != ") + expr(Object, depth + 1) + ")";
            case 5:
                // The read of an object variable's element is the same code for every type.
                if (shape_.bitsElementReads && inFunction_ && pick(2) == 0) {
                    for (const Var& v : objectVars_) {
                        // The first float array among the object variables serves, which is
                        // object.speed.
                        if (v.type == Float && v.size > 1) {
                            return "__bits(" + v.name + "[" + expr(Int, depth + 1) + "])";
                        }
                    }
                }
                // A variable read under __bits leaves no code that tells its type.
                if (full_) return "__bits(RandomFloat(" + expr(Float, depth + 1) + ", " + floatLiteral() + "))";
                return "__bits(" + expr(Float, depth + 1) + ")";
            default:
                if (const Func* f = functionOf(Int)) return call(*f, depth);
                return literal(Int);
            }
        }
        case Float: {
            if (shape_.objectBits && pick(6) == 0) {
                // An object's bits as a float: no code tells, the float side may be an
                // argument, a result or a store.
                if (const Var* v = findVar(Object, true)) return "__bitsf(" + varRead(*v, depth) + ")";
            }
            static const std::array<const char*, 4> ops = {"+", "-", "*", "/"};
            switch (pick(4)) {
            case 0: return "(" + expr(Float, depth + 1) + " " + ops[static_cast<std::size_t>(pick(4))] + " " + expr(Float, depth + 1) + ")";
            case 1: return "-(" + expr(Float, depth + 1) + ")";
            case 2: return "RandomFloat(" + expr(Float, depth + 1) + ", " + expr(Float, depth + 1) + ")";
            default:
                if (const Func* f = functionOf(Float)) return call(*f, depth);
                // In full mode the int comes from Random, a call, and not from a variable that
                // could stand bare under __bitsf.
                if (full_) return "__bitsf(Random(" + expr(Int, depth + 1) + ", 1))";
                return "__bitsf(" + expr(Int, depth + 1) + ")";
            }
        }
        case String:
            switch (pick(4)) {
            case 0: return "(" + expr(String, depth + 1) + " + " + expr(String, depth + 1) + ")";
            case 1: return "IntToString(" + expr(Int, depth + 1) + ")";
            case 2: return "FloatToString(" + expr(Float, depth + 1) + ")";
            default:
                if (const Func* f = functionOf(String)) return call(*f, depth);
                return literal(String);
            }
        default: return "Wall(" + expr(Int, depth + 1) + ", " + expr(Int, depth + 1) + ")";
        }
    }

    // Two spaces per open scope, so pushing and popping scopes_ sets the layout as well as the
    // visibility of names.
    std::string indent() const { return std::string(2 * (scopes_.size()), ' '); }

    // The counter runs on through the whole program, so no local takes the name of another one in
    // sight.
    std::string newName() { return "v" + std::to_string(nameCounter_++); }

    void emitAssignment(int depth) {
        const int type = 1 + pick(4);
        // The target may be a local, a parameter, a global or an object variable. When none has
        // the type, an int expression stands as the statement.
        const Var* v = findVar(type, true);
        if (!v) {
            out_ += indent() + expr(Int, depth) + ";\n";
            return;
        }
        std::string target = v->size > 1 ? v->name + "[" + expr(Int, depth + 1) + "]" : v->name;
        // Objects keep this plain assignment; the other types draw from the operators that suit
        // them, strings from = and +=.
        std::string op = "=";
        if (type == Int) {
            static const std::array<const char*, 11> ops = {"=", "+=", "-=", "*=", "/=", "%=",
                                                            "&=", "|=", "^=", "<<=", ">>="};
            op = ops[static_cast<std::size_t>(pick(11))];
        } else if (type == Float) {
            static const std::array<const char*, 5> ops = {"=", "+=", "-=", "*=", "/="};
            op = ops[static_cast<std::size_t>(pick(5))];
        } else if (type == String) {
            op = pick(2) ? "=" : "+=";
        }
        out_ += indent() + target + " " + op + " " + expr(type, depth) + ";\n";
    }

    // Writes one statement, or several lines for a nested one. f supplies the result type for
    // return and the name noted for gotos, and inLoop says whether break and continue have a loop
    // to act on.
    void emitStatement(const Func& f, int depth, bool inLoop) {
        if (shape_.objectBits && pick(8) == 0) {
            // A read where an object is wanted, nothing else telling its type.
            out_ += indent() + "WallOpen(" + expr(Object, depth) + ");\n";
            return;
        }
        if (full_ && pick(6) == 0) {
            emitExtraStatement(f, depth);
            return;
        }
        // Kinds 0 to 3 open no block, so at maxDepth nesting stops; blocks are written one level
        // deeper, which also leaves their expressions less room.
        const bool simple = depth >= static_cast<int>(shape_.maxDepth);
        const int kind = simple ? pick(4) : pick(11);
        switch (kind) {
        case 0: {  // a local
            Var v{newName(), 1 + pick(4), pick(5) == 0 ? 2 + pick(4) : 1u};
            std::string text = indent() + typeWord(v.type) + " " + v.name;
            if (v.size > 1) text += "[" + std::to_string(v.size) + "]";
            else if (pick(2)) text += " = " + expr(v.type, depth);
            out_ += text + ";\n";
            // Entered after its declaration is written, so the initial value cannot read the
            // variable itself.
            scopes_.back().push_back(v);
            return;
        }
        case 1: emitAssignment(depth); return;
        case 2:
            out_ += indent() + "PrintToAll(" + expr(String, depth) + ");\n";
            return;
        case 3:
            // Jumps come up a third of the time in a loop. Otherwise a function of a drawn result
            // type is called and its result dropped, or an assignment stands in if there is no
            // such function.
            if (inLoop && pick(3) == 0) {
                out_ += indent() + (pick(2) ? "break;\n" : "continue;\n");
            } else if (const Func* callee = functionOf(pick(4))) {
                out_ += indent() + call(*callee, depth) + ";\n";
            } else {
                emitAssignment(depth);
            }
            return;
        case 4:
            out_ += indent() + "if (" + expr(Int, depth) + ")\n";
            emitBlock(f, depth + 1, inLoop);
            if (pick(2)) {
                out_ += indent() + "else\n";
                emitBlock(f, depth + 1, inLoop);
            }
            return;
        case 5:
            out_ += indent() + "while (" + expr(Int, depth) + ")\n";
            emitBlock(f, depth + 1, true);
            return;
        case 6: {
            // Without a visible int variable the loop header keeps its first and last parts empty;
            // the condition is empty one time in three.
            const Var* v = findVar(Int, false);
            const std::string init = v ? v->name + " = 0" : "";
            const std::string step = v ? v->name + " += 1" : "";
            out_ += indent() + "for (" + init + "; " + (pick(3) ? expr(Int, depth) : "") + "; " +
                    step + ")\n";
            emitBlock(f, depth + 1, true);
            return;
        }
        case 7: {
            const Var* v = findVar(Int, false);
            const std::string value = v && pick(2) ? v->name + " = " + expr(Int, depth) : expr(Int, depth);
            out_ += indent() + "switch (" + value + ") {\n";
            // The switch has a scope of its own, so a local declared under one label stays visible
            // under the later ones and ends with the brace.
            scopes_.emplace_back();
            const int labels = 1 + pick(4);
            bool hasDefault = false;
            for (int i = 0; i < labels; ++i) {
                // At most one default is written, at any place among the labels.
                if (!hasDefault && pick(4) == 0) {
                    out_ += indent() + "default:\n";
                    hasDefault = true;
                } else {
                    out_ += indent() + "case " + std::to_string(pick(10)) + ":\n";
                }
                // inLoop is passed on unchanged, because a switch alone gives continue no loop.
                // Where the break below is not drawn, control falls into the next label.
                emitStatement(f, depth + 1, inLoop);
                if (pick(2)) out_ += indent() + "break;\n";
            }
            scopes_.pop_back();
            out_ += indent() + "}\n";
            return;
        }
        case 8:
            // Names the callbacks that run() puts in functions_: onTimer without parameters,
            // onTimerArg with one int. The second is named by a string while the budget lasts and
            // by its identifier afterwards.
            out_ += indent() + "SecondTimer(" + expr(Int, depth) + ", onTimer);\n";
            out_ += indent() + "FrameTimerWithArg(" + expr(Int, depth) + ", " + expr(Int, depth) +
                    (++stringLiterals_ > 800 ? ", onTimerArg);\n" : ", \"onTimerArg\");\n");
            return;
        case 9:
            if (f.result != Void) {
                out_ += indent() + "return " + expr(f.result, depth) + ";\n";
            } else {
                out_ += indent() + "return;\n";
            }
            return;
        default:
            // The label done stands at the end of each body, so the jump has a target in any
            // function. The name is noted for gotoFunctions().
            gotoFunctions_.insert(f.name);
            out_ += indent() + "__goto_if(" + expr(Int, depth) + ", done);\n";
            return;
        }
    }

    // The statements only the full mode writes.
    void emitExtraStatement(const Func& f, int depth) {
        // The cases that need a string count it first and write nothing once 700 are used, so a
        // call may add no text. emitFunction counts lines, so that does not shorten a body.
        switch (pick(5)) {
        case 0:  // its message is a string constant too
            if (stringLiterals_++ < 700) out_ += indent() + "assert(" + expr(Int, depth) + ");\n";
            return;
        case 1:
            if (stringLiterals_++ < 700) {
                out_ += indent() + "assert(" + expr(Int, depth) + ", \"check\");\n";
            }
            return;
        case 2:
            if (stringLiterals_++ < 700) out_ += indent() + "(\"pushed\");\n";
            return;
        case 3:
            if (!labels_.empty()) {
                // Any label of the function will do, placed already or not, since emitFunction
                // writes all of them before it closes the body.
                const std::string& label = labels_[static_cast<std::size_t>(pick(static_cast<int>(labels_.size())))];
                gotoFunctions_.insert(f.name);
                out_ += indent() + (pick(2) ? "goto " + label + ";\n"
                                            : "__goto_ifnot(" + expr(Int, depth) + ", " + label + ");\n");
            }
            return;
        default:
            if (const Func* callee = functionOf(pick(4))) out_ += indent() + call(*callee, depth) + ";\n";
        }
    }

    // A statement that reads the value e as its type, and nothing else.
    static std::string readAs(int type, const std::string& e) {
        // The + 1, the * 1.5 and the calls around e are what ties it to its type.
        switch (type) {
        case Int: return "PrintToAll(IntToString(" + e + " + 1));";
        case Float: return "PrintToAll(FloatToString(" + e + " * 1.5));";
        case String: return "PrintToAll(" + e + ");";
        default: return "WallOpen(" + e + ");";
        }
    }

    // The object variables of sharedObjectReads, with the functions that read them, ahead of the
    // other bodies. No other code reads them.
    void emitSharedObjectReads() {
        const int count = 1 + pick(3);
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            const int type = 1 + pick(4);
            const std::string word = typeWord(type);
            const bool array = pick(2) == 0;
            const std::string x = "object.shared" + n;
            out_ += word + " " + x + (array ? "[3];\n" : ";\n");
            const std::string read = array ? x + "[" + std::to_string(pick(3)) + "]" : x;
            // Three ways to show the type away from the read: returned beside an element of other,
            // whose second element is read by type; returned to a caller that reads the result; or
            // passed to a function that reads its parameter.
            switch (pick(3)) {
            case 0: {
                const std::string other = "object.beside" + n;
                out_ += word + " " + other + "[2];\n";
                out_ += word + " sharedReturn" + n + "(int p0)\n{\n  " + readAs(type, other + "[1]") +
                        "\n  if (p0)\n    return " + other + "[0];\n  return " + read + ";\n}\n";
                break;
            }
            case 1:
                out_ += word + " sharedReturn" + n + "()\n{\n  return " + read + ";\n}\n";
                out_ += "void sharedCaller" + n + "()\n{\n  " + readAs(type, "sharedReturn" + n + "()") + "\n}\n";
                break;
            default:
                out_ += "void sharedCallee" + n + "(" + word + " p0)\n{\n  " + readAs(type, "p0") + "\n}\n";
                out_ += "void sharedCaller" + n + "()\n{\n  sharedCallee" + n + "(" + read + ");\n}\n";
                break;
            }
        }
    }

    // The object variables of passThroughObjectReads, with the functions that read them, ahead
    // of the other bodies. No other code reads them.
    void emitPassThroughObjectReads() {
        const int count = 1 + pick(3);
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            const int type = 1 + pick(4);
            const std::string word = typeWord(type);
            const bool array = pick(3) != 0;
            const std::string x = "object.through" + n;
            out_ += word + " " + x + (array ? "[2];\n" : ";\n");
            // For a scalar the index is dropped, so element(0) and element(1) are the same
            // variable.
            const auto element = [&](int k) { return array ? x + "[" + std::to_string(k) + "]" : x; };
            // Through a function that gives its parameter back, its result dropped or read.
            const auto passThrough = [&](const std::string& e) {
                // The names carry n alone, so this may run once per variable; a second run would
                // define both functions twice.
                out_ += word + " passThrough" + n + "(" + word + " p0)\n{\n  return p0;\n}\n";
                out_ += "void passCaller" + n + "()\n{\n  " +
                        (pick(3) == 0 ? readAs(type, "passThrough" + n + "(" + e + ")")
                                      : "passThrough" + n + "(" + e + ");") +
                        "\n}\n";
            };
            int form = pick(3);
            // Form 2 goes through __bits or __bitsf, used here with number and object types, so
            // strings are drawn again among the first two.
            if (form == 2 && type == String) form = pick(2);
            switch (form) {
            case 0: passThrough(element(1)); break;
            case 1: {
                // Given to a parameter that nothing reads, beside a scalar of the same type.
                const std::string alone = "object.alone" + n;
                out_ += word + " " + alone + ";\n";
                out_ += "void sharedTake" + n + "(" + word + " p0)\n{\n  PrintToAll(IntToString(" + n + "));\n}\n";
                out_ += "void takeCaller" + n + "()\n{\n  sharedTake" + n + "(" + element(1) +
                        ");\n  sharedTake" + n + "(" + alone + ");\n}\n";
                break;
            }
            default: {
                // Returned beside an element of a number of another type that a statement of
                // its own reads, through __bits or __bitsf; another element may go through a
                // pass-through function too.
                const int other = type == Float ? Int : Float;  // __bits gives an int
                // With type object, other is float: bitsReturn0 returns
                // __bitsf(object.through0[0]) or object.besideBits0[0], and besideReader0 shows
                // that the second array is float.
                const std::string otherWord = typeWord(other);
                const std::string beside = "object.besideBits" + n;
                out_ += otherWord + " " + beside + "[2];\n";
                out_ += "void besideReader" + n + "()\n{\n  " + readAs(other, beside + "[1]") + "\n}\n";
                const std::string converted =
                    type == Float ? "__bits(" + element(0) + ")" : "__bitsf(" + element(0) + ")";
                out_ += otherWord + " bitsReturn" + n + "(int p0)\n{\n  if (p0 == 0)\n    return " + converted +
                        ";\n  return " + beside + "[0];\n}\n";
                out_ += "void bitsCaller" + n + "()\n{\n  bitsReturn" + n + "(1);\n}\n";
                if (array && pick(2) == 0) passThrough(element(1));
                break;
            }
            }
        }
    }

    // The object variables of crossTypeJoins, with the functions that read them, ahead of the
    // other bodies. No other code reads them.
    void emitCrossTypeJoins() {
        // More of them in longer programs, so that their cost shows at every size.
        const int count = 1 + pick(3) + static_cast<int>(shape_.lines / 2000);
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            const std::string caller = "void crossCaller" + n + "()\n{\n  ";
            switch (pick(6)) {
            case 0: {
                // Two float arrays through __bits and an int global, returned by one function.
                const std::string a = "object.crossA" + n, b = "object.crossB" + n;
                const std::string g = "crossG" + n;
                out_ += "float " + a + "[2];\nfloat " + b + "[2];\nint " + g + ";\n";
                if (pick(2)) out_ += "void crossReader" + n + "()\n{\n  " + readAs(Float, (pick(2) ? a : b) + "[0]") + "\n}\n";
                // The global is returned once either way: first under p0 == 2, with element 0 of
                // the first array closing the function, or last in place of that element.
                const bool globalFirst = pick(2) == 0;
                out_ += "int crossBits" + n + "(int p0)\n{\n";
                if (globalFirst) out_ += "  if (p0 == 2)\n    return " + g + ";\n";
                out_ += "  if (p0 == 0)\n    return __bits(" + a + "[1]);\n  if (p0 == 1)\n    return __bits(" + b + "[1]);\n";
                out_ += "  return " + std::string(globalFirst ? "__bits(" + a + "[0])" : g) + ";\n}\n";
                out_ += caller + (pick(2) ? readAs(Int, "crossBits" + n + "(1)") : "crossBits" + n + "(1);") + "\n}\n";
                break;
            }
            case 1: {
                // A float array returned beside an int or object array read through __bitsf.
                const int type = pick(2) ? Int : Object;
                const std::string x = "object.crossX" + n, y = "object.crossY" + n;
                out_ += "float " + x + "[2];\n" + typeWord(type) + " " + y + "[2];\n";
                out_ += "void crossReader" + n + "()\n{\n  " + readAs(type, y + "[1]") + "\n}\n";
                const std::string own = "return " + x + "[1];", other = "return __bitsf(" + y + "[0]);";
                const bool ownFirst = pick(2) == 0;
                out_ += "float crossReturn" + n + "(int p0)\n{\n  if (p0 == 0)\n    " + (ownFirst ? own : other) +
                        "\n  " + (ownFirst ? other : own) + "\n}\n";
                out_ += caller + (pick(2) ? readAs(Float, "crossReturn" + n + "(1)") : "crossReturn" + n + "(1);") + "\n}\n";
                break;
            }
            case 2: {
                // A recursive function that carries its first parameter down and back.
                const int type = 1 + pick(4);
                const std::string word = typeWord(type);
                const std::string r = "crossRec" + n;
                // Called with 3, it goes through p1 = 3, 2, 1, 0 and hands the argument back
                // unchanged, so its parameter, its own argument and its result share one type.
                out_ += word + " " + r + "(" + word + " p0, int p1)\n{\n  if (p1 <= 0)\n    return p0;\n  return " + r +
                        "(p0, p1 - 1);\n}\n";
                std::string argument;
                // For an int, half the draws take this branch, a quarter an element of the type
                // and a quarter a literal.
                if (type == Int && pick(2)) {
                    // The parameter given a float element's bits.
                    const std::string f = "object.crossF" + n;
                    out_ += "float " + f + "[2];\n";
                    argument = "__bits(" + f + "[1])";
                } else if (pick(2)) {
                    const std::string e = "object.crossE" + n;
                    out_ += word + " " + e + "[2];\n";
                    argument = e + "[1]";
                } else {
                    argument = type == Object ? "Wall(1, 2)" : literal(type);
                }
                const std::string call = r + "(" + argument + ", 3)";
                out_ += caller + (pick(2) ? readAs(type, call) : call + ";") + "\n}\n";
                break;
            }
            case 3: {
                // A loop that carries a variable from element to element of an array, the
                // array's own type or a number read through __bits or __bitsf.
                const int type = 1 + pick(4);
                const std::string word = typeWord(type);
                int arrayType = type;
                // The array keeps the variable's type unless that is int or float, where half the
                // draws switch to a type read through __bits or __bitsf. element() relies on this:
                // when the types differ, type is int or float.
                if (type == Int && pick(2)) arrayType = Float;
                if (type == Float && pick(2)) arrayType = pick(2) ? Int : Object;
                const std::string a = "object.crossL" + n;
                out_ += std::string(typeWord(arrayType)) + " " + a + "[3];\n";
                const auto element = [&](const std::string& index) {
                    const std::string e = a + "[" + index + "]";
                    if (arrayType == type) return e;
                    return (type == Int ? "__bits(" : "__bitsf(") + e + ")";
                };
                // With p0 = 3, v0 takes elements 0, 1 and 2 in turn and element 2 is returned, so
                // the call below stays inside the array of three.
                out_ += word + " crossLoop" + n + "(int p0)\n{\n  " + word + " v0 = " + element("0") +
                        ";\n  int v1 = 1;\n  while (v1 < p0) {\n    v0 = " + element("v1") +
                        ";\n    v1 += 1;\n  }\n  return v0;\n}\n";
                out_ += caller + (pick(2) ? readAs(type, "crossLoop" + n + "(3)") : "crossLoop" + n + "(3);") + "\n}\n";
                break;
            }
            case 4: {
                // String and object arrays indexed by elements of number arrays, the number
                // arrays returned beside each other through __bits.
                const std::string s = "object.crossS" + n, w = "object.crossW" + n;
                const std::string k = "object.crossK" + n, f = "object.crossKf" + n;
                out_ += "string " + s + "[3];\nobject " + w + "[3];\nint " + k + "[2];\nfloat " + f + "[2];\n";
                // The & 1 brings the float's bits down to index 0 or 1, inside the three strings;
                // 0x3F800000 gives 0.
                out_ += "string crossString" + n + "(int p0)\n{\n  if (p0)\n    return " + s + "[" + k + "[0]];\n  return " +
                        s + "[__bits(" + f + "[1]) & 1];\n}\n";
                out_ += "int crossIndex" + n + "(int p0)\n{\n  if (p0)\n    return " + k + "[1];\n  return __bits(" + f +
                        "[0]);\n}\n";
                out_ += caller + (pick(2) ? readAs(String, "crossString" + n + "(1)") : "crossString" + n + "(1);") +
                        "\n  WallOpen(" + w + "[" + k + "[1]]);\n  crossIndex" + n + "(0);\n}\n";
                break;
            }
            default: {
                // Elements of one array read as its type and through __bits or __bitsf.
                const int type = pick(3) == 0 ? Float : pick(2) ? Int : Object;
                const std::string a = "object.crossM" + n;
                out_ += std::string(typeWord(type)) + " " + a + "[3];\n";
                const std::string converted = type == Float ? "int v0 = __bits(" + a + "[1]);"
                                                            : "float v0 = __bitsf(" + a + "[1]);";
                const std::string own = readAs(type, a + "[0]");
                out_ += caller + (pick(2) ? own + "\n  " + converted : converted + "\n  " + own) + "\n}\n";
                break;
            }
            }
        }
    }

    // Writes a string standing alone as a statement, at the start or end of a body, while the
    // count is below 700.
    void bareString() {
        if (stringLiterals_++ < 700) out_ += "  " + byteString() + ";\n";
    }

    // depth is already the inner level, raised by the caller. Popping the scope before the closing
    // brace ends the block's locals and sets the brace back to the outer indent.
    void emitBlock(const Func& f, int depth, bool inLoop) {
        out_ += indent() + "{\n";
        scopes_.emplace_back();
        const int count = 1 + pick(3);
        for (int i = 0; i < count; ++i) emitStatement(f, depth, inLoop);
        scopes_.pop_back();
        out_ += indent() + "}\n";
    }

    void emitFunction(const Func& f, std::uint32_t statements) {
        out_ += signature(f) + "\n{\n";
        scopes_.clear();
        scopes_.emplace_back();
        // Enters the parameters under the names signature() writes, p0 and up, so that findVar can
        // offer them.
        for (std::size_t i = 0; i < f.params.size(); ++i) {
            scopes_.back().push_back({"p" + std::to_string(i), f.params[i], 1});
        }
        inFunction_ = true;
        labels_.clear();
        const bool isTest = full_ && f.name == "TestRun";
        if (full_) {
            // None, one or two labels, at0 and at1, named before any statement so that gotos may
            // jump forward to them.
            for (int i = pick(3); i > 0; --i) labels_.push_back("at" + std::to_string(labels_.size()));
            if (pick(2)) bareString();
        }
        std::size_t labelsPlaced = 0;
        // Counts newlines and not statements: an if around a single one-line statement is four
        // lines. The last statement may run past the limit.
        for (std::uint32_t lines = 0; lines < statements;) {
            const std::size_t before = out_.size();
            emitStatement(f, 1, false);
            if (isTest && pick(2)) out_ += "  Wait(" + std::to_string(1 + pick(30)) + ");\n";
            // At most one label goes after each top-level statement; the loop after this one
            // writes those left over, so each label stands once.
            if (labelsPlaced < labels_.size() && pick(2)) out_ += labels_[labelsPlaced++] + ":\n";
            for (std::size_t i = before; i < out_.size(); ++i) lines += out_[i] == '\n';
        }
        // TestRun holds at least one Wait, whatever the draws above gave.
        if (isTest) out_ += "  Wait(1);\n";
        while (labelsPlaced < labels_.size()) out_ += labels_[labelsPlaced++] + ":\n";
        // Target of the __goto_if statements. The return after it serves jumps to done as well as
        // control that runs off the last statement.
        out_ += "done:\n";
        if (f.result != Void) out_ += "  return " + expr(f.result, 1) + ";\n";
        if (full_ && pick(2)) bareString();
        out_ += "}\n";
        inFunction_ = false;
        scopes_.clear();
    }

    ProgramShape shape_;
    std::uint64_t state_;
    std::string out_;
    std::vector<Func> functions_;
    std::vector<Var> globals_;
    std::vector<Var> objectVars_;
    std::vector<std::vector<Var>> scopes_;
    std::uint64_t nameCounter_ = 0;
    // Counts strings written in the whole program, repeats included. Random and full-mode strings
    // stop at 700, plain literals and timer names at 800, which leaves room below the table's
    // 1024.
    std::uint64_t stringLiterals_ = 0;
    bool inFunction_ = false;
    bool full_ = false;
    std::vector<std::string> labels_;  // the current function's goto labels
    // A name is stored as the source writes it, quotes included, and once however many jumps the
    // function has.
    std::set<std::string> gotoFunctions_;
};

} // namespace

std::string generateProgram(const ProgramShape& shape) { return Generator(shape).run(); }

// Takes the shape by value to switch on everyConstruct. gotoFunctions() must be read after run(),
// which fills the set; before that the set is empty.
GeneratedProgram generateTaggedProgram(ProgramShape shape) {
    shape.everyConstruct = true;
    Generator generator(shape);
    GeneratedProgram program;
    program.source = generator.run();
    program.gotoFunctions = generator.gotoFunctions();
    return program;
}

} // namespace vd::test
