/*
 * Turns a line-based text form of script code into functions and whole scripts for tests, and
 * turns them back into text. Assembler reads one line at a time and adds a string, opens a
 * function, notes a label or appends code words to the last function. Labels are filled in when
 * their function ends, and calls by name after the last line, since a call may name a function
 * further down. The disassembler prints a string, function or label by name only where that leads
 * back to the same number, and a plain number otherwise. Errors in the text throw
 * std::invalid_argument with the line number.
 */
#include "tests/support/assembler.h"

#include "formats/bytes/text.h"
#include "formats/script/builtins.h"
#include "formats/script/opcodes.h"

#include <bit>
#include <charconv>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace vd::test {

using nox::script::Function;
using nox::script::Opcode;
using nox::script::ScriptFile;

namespace {

// ---- text helpers ----

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Gives -1 for anything that isn't a hex digit; split tests for that before it combines two
// digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes a text so that split reads the same bytes back. Control characters without a short escape
// and bytes from 0x7F up become \x and two digits.
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        // Where char is signed, the byte 0xE9 would be widened to a negative int and %02X would
        // print FFFFFFE9 instead of E9.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            out += nox::format("\\x%02X", c);
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// A word that the assembler reads back as a bare name.
bool isPlainName(std::string_view name) {
    if (name.empty()) return false;
    // Jumps and calls read an operand that starts with a digit or a minus as a number, so a name
    // of that shape can't stand bare.
    if (name.front() == '-' || (name.front() >= '0' && name.front() <= '9')) return false;
    for (char c : name) {
        if (isBlank(c) || c == '"' || c == ';' || c == ':' || c == '=' || c == '\n' ||
            static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

struct Word {
    std::string text;  // unescaped when quoted
    bool quoted = false;
};

// Meant for one run per object, after which the callers move the result out of script. Without
// wholeScript there is no string table or list of functions to refer to, so string lines, quoted
// string operands, calls by name and a second function are errors.
class Assembler {
public:
    explicit Assembler(bool wholeScript) : wholeScript(wholeScript) {}

    void run(std::string_view text, bool codeOnly) {
        // Code without a func line still needs a function to hold it, so a nameless one is opened
        // first.
        if (codeOnly) startFunction("", {});
        size_t start = 0;
        // With <= a text that ends in a newline gives one more, empty line, which line ignores.
        // After the last line start is size + 1 and the loop ends.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            ++lineNo;
            line(split(text.substr(start, end - start)));
            start = end + 1;
        }
        // No func line follows the last function, so it is closed here. Calls come after that,
        // when every function has its index.
        finishFunction();
        resolveCalls();
    }

    ScriptFile script;

private:
    // A code word written as 0 that still waits for its target. It is located by indexes, not by a
    // pointer, because the vectors move their contents as they grow. The line is kept for the
    // error message.
    struct Pending {
        size_t function;
        size_t position;
        std::string name;
        size_t line;
    };

    // lineNo is normally the line being read. The steps that fill in labels and calls set it back
    // to the line of the faulty word before they call this.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument(nox::format("line %zu: %s", lineNo, what.c_str()));
    }

    // Splits at blanks and drops everything from a semicolon on, though inside quotes both are
    // ordinary text. A quoted word ends at its closing quote, so "a"b gives two words. The quoted
    // flag lets the callers tell a text from a keyword, name or number of the same spelling.
    std::vector<Word> split(std::string_view line) const {
        std::vector<Word> words;
        size_t i = 0;
        while (i < line.size()) {
            if (isBlank(line[i])) {
                ++i;
                continue;
            }
            if (line[i] == ';') break;
            Word w;
            if (line[i] == '"') {
                w.quoted = true;
                ++i;
                for (;;) {
                    if (i >= line.size()) fail("unterminated text");
                    char c = line[i++];
                    if (c == '"') break;
                    if (c != '\\') {
                        w.text += c;
                        continue;
                    }
                    if (i >= line.size()) fail("unterminated text");
                    char e = line[i++];
                    switch (e) {
                    case 'n': w.text += '\n'; break;
                    case 'r': w.text += '\r'; break;
                    case 't': w.text += '\t'; break;
                    case '"': w.text += '"'; break;
                    case '\\': w.text += '\\'; break;
                    // Takes exactly two digits, so in \x012 the 2 stays an ordinary character.
                    case 'x': {
                        if (i + 2 > line.size() || hexDigit(line[i]) < 0 || hexDigit(line[i + 1]) < 0) {
                            fail("bad \\x escape");
                        }
                        w.text += static_cast<char>(hexDigit(line[i]) * 16 + hexDigit(line[i + 1]));
                        i += 2;
                        break;
                    }
                    default: fail(nox::format("bad escape \\%c", e));
                    }
                }
            } else {
                while (i < line.size() && !isBlank(line[i]) && line[i] != ';') w.text += line[i++];
            }
            words.push_back(std::move(w));
        }
        return words;
    }

    // Reads decimal, hex after 0x, and negative decimal, which is stored as its 32-bit pattern: -1
    // becomes 0xFFFFFFFF. A quoted word is refused even if it holds digits.
    uint32_t number(const Word& w) const {
        std::optional<uint32_t> value;
        std::string_view t = w.text;
        if (!w.quoted) {
            if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
                value = nox::parseNumber<uint32_t>(t.substr(2), 16);
            } else if (!t.empty() && t[0] == '-') {
                if (auto v = nox::parseNumber<int32_t>(t)) value = static_cast<uint32_t>(*v);
            } else {
                value = nox::parseNumber<uint32_t>(t);
            }
        }
        if (!value) fail("bad number " + w.text);
        return *value;
    }

    // A word starting with 0x gives the bits themselves, so values such as a NaN with a particular
    // pattern can be written too.
    uint32_t floatBits(const Word& w) const {
        std::string_view t = w.text;
        if (!w.quoted && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return number(w);
        float f = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), f);
        // The number has to fill the whole word; 1.5x would otherwise pass as 1.5.
        if (w.quoted || t.empty() || ec != std::errc() || end != t.data() + t.size()) {
            fail("bad float " + w.text);
        }
        return std::bit_cast<uint32_t>(f);
    }

    void line(const std::vector<Word>& words) {
        if (words.empty()) return;
        const Word& head = words[0];
        if (!head.quoted && head.text == "string") {
            if (!wholeScript) fail("string lines belong to a whole script");
            if (words.size() != 2 || !words[1].quoted) fail("string takes one quoted text");
            script.strings.push_back(words[1].text);
            return;
        }
        if (!head.quoted && head.text == "func") {
            if (words.size() < 2) fail("func needs a name");
            // Code-only text has its function open from the start, so there any func line is
            // refused. A single function text may have one.
            if (current && !wholeScript) fail("one function only");
            // Labels belong to one function, so the open one is completed before the next begins.
            finishFunction();
            startFunction(words[1].text, std::vector<Word>(words.begin() + 2, words.end()));
            return;
        }
        if (!current) fail("code outside a function");
        size_t first = 0;
        // The first word of a line is a label if something precedes its final colon. An
        // instruction may follow on the same line.
        if (!head.quoted && head.text.size() > 1 && head.text.back() == ':') {
            std::string label = head.text.substr(0, head.text.size() - 1);
            // A label stands for the index of the next code word. Using its name again within the
            // function is an error, since a jump couldn't tell the two apart.
            if (!labels.emplace(label, code().size()).second) fail("label " + label + " twice");
            first = 1;
        }
        if (first < words.size()) instruction(std::vector<Word>(words.begin() + first, words.end()));
    }

    void startFunction(const std::string& name, const std::vector<Word>& options) {
        script.functions.emplace_back();
        current = true;
        Function& f = script.functions.back();
        f.name = name;
        // The first function of a whole script begins with a symbol of size 0 that the text
        // doesn't mention. disassembleScript skips that entry in turn, so the two have to change
        // together.
        if (wholeScript && script.functions.size() == 1) f.symbolSizes.push_back(0);
        for (const Word& w : options) {
            const size_t eq = w.text.find('=');
            if (w.quoted || eq == std::string::npos) fail("expected key=value, found " + w.text);
            const std::string key = w.text.substr(0, eq);
            const Word value{w.text.substr(eq + 1), false};
            if (key == "result") {
                f.resultFlag = number(value);
            } else if (key == "args") {
                f.argumentCount = number(value);
            } else if (key == "unused") {
                f.symbUnused = number(value);
            } else if (key == "symbols") {
                // symbols=1,4 appends the sizes 1 and 4 behind any entry already there.
                size_t start = 0;
                while (start <= value.text.size()) {
                    size_t comma = value.text.find(',', start);
                    if (comma == std::string::npos) comma = value.text.size();
                    f.symbolSizes.push_back(number(Word{value.text.substr(start, comma - start), false}));
                    start = comma + 1;
                }
            } else {
                fail("unknown key " + key);
            }
        }
    }

    // Valid only once a function exists; line makes sure of that by testing current.
    std::vector<uint32_t>& code() { return script.functions.back().code; }

    void instruction(const std::vector<Word>& words) {
        const Word& head = words[0];
        std::vector<uint32_t>& out = code();
        // Raw words go in without a check against the opcodes. The disassembler uses this form for
        // whatever it can't print as an instruction.
        if (!head.quoted && head.text == ".word") {
            if (words.size() < 2) fail(".word needs a value");
            for (size_t i = 1; i < words.size(); ++i) out.push_back(number(words[i]));
            return;
        }
        std::optional<uint32_t> op;
        // A quoted first word ends the loop at once and so counts as unknown. The name is
        // dereferenced without a test, so each number below opcodeCount must have one.
        for (uint32_t i = 0; i < nox::script::opcodeCount && !head.quoted; ++i) {
            if (*nox::script::opcodeName(i) == head.text) op = i;
        }
        if (!op) fail("unknown instruction " + head.text);
        const uint32_t k = nox::script::operandCount(*op);
        // Checked before any operand is read: operand below is null for an opcode that takes none.
        if (words.size() - 1 != k) {
            fail(nox::format("%s takes %u operands, got %zu", head.text.c_str(), k, words.size() - 1));
        }
        out.push_back(*op);
        const Word* operand = words.size() > 1 ? &words[1] : nullptr;
        switch (static_cast<Opcode>(*op)) {
        case Opcode::PushFloat:
            out.push_back(floatBits(*operand));
            return;
        case Opcode::PushString:
            // A quoted operand is a text that gets its index from the table, and a bare one is the
            // index itself.
            if (operand->quoted) {
                if (!wholeScript) fail("string texts need a whole script");
                out.push_back(stringIndex(operand->text));
            } else {
                out.push_back(number(*operand));
            }
            return;
        case Opcode::Jump:
        case Opcode::JumpIf:
        case Opcode::JumpIfNot:
            // The label may come later, so 0 holds its place. With the jump at word 0 and its
            // label at word 5, the entry records position 1 and finishFunction writes 5 there.
            if (isPlainName(operand->text) && !operand->quoted) {
                jumps.push_back({script.functions.size() - 1, out.size(), operand->text, lineNo});
                out.push_back(0);
            } else {
                out.push_back(number(*operand));
            }
            return;
        case Opcode::CallBuiltin:
            if (isPlainName(operand->text) && !operand->quoted) {
                auto b = nox::script::findBuiltin(operand->text);
                if (!b) fail("no builtin " + operand->text);
                out.push_back(*b);
            } else {
                out.push_back(number(*operand));
            }
            return;
        case Opcode::CallScript:
            // Quotes allow names that can't stand bare, such as one with a blank or a leading
            // digit. An unquoted number is taken as the function's index.
            if (operand->quoted || isPlainName(operand->text)) {
                if (!wholeScript) fail("function names need a whole script");
                calls.push_back({script.functions.size() - 1, out.size(), operand->text, lineNo});
                out.push_back(0);
            } else {
                out.push_back(number(*operand));
            }
            return;
        default:
            for (size_t i = 1; i < words.size(); ++i) out.push_back(number(words[i]));
            return;
        }
    }

    // Returns the first equal text and appends only when there is none, so a text that is in the
    // table twice resolves to its first copy. disassemble relies on this when it decides whether
    // to print a text.
    uint32_t stringIndex(const std::string& text) {
        for (size_t i = 0; i < script.strings.size(); ++i) {
            if (script.strings[i] == text) return static_cast<uint32_t>(i);
        }
        script.strings.push_back(text);
        return static_cast<uint32_t>(script.strings.size() - 1);
    }

    void finishFunction() {
        // Lets run and the first func line call this without knowing whether a function is open.
        if (!current) return;
        Function& f = script.functions.back();
        for (const Pending& j : jumps) {
            auto it = labels.find(j.name);
            if (it == labels.end()) {
                // The error belongs to the line of the jump, not to the line that closed the
                // function.
                lineNo = j.line;
                fail("no label " + j.name);
            }
            f.code[j.position] = static_cast<uint32_t>(it->second);
        }
        jumps.clear();
        labels.clear();
        f.symbolOffsets.clear();
        // Each symbol starts where the ones before it end: sizes 0, 1 and 4 give offsets 0, 0 and
        // 1 and a localsSize of 5.
        uint32_t sum = 0;
        for (uint32_t size : f.symbolSizes) {
            f.symbolOffsets.push_back(sum);
            sum += size;
        }
        f.localsSize = sum;
        current = false;
    }

    // When several functions share a name, the first one is the target.
    void resolveCalls() {
        for (const Pending& c : calls) {
            std::optional<size_t> target;
            for (size_t i = 0; i < script.functions.size() && !target; ++i) {
                if (script.functions[i].name == c.name) target = i;
            }
            if (!target) {
                lineNo = c.line;
                fail("no function " + c.name);
            }
            script.functions[c.function].code[c.position] = static_cast<uint32_t>(*target);
        }
    }

    bool wholeScript;
    bool current = false;
    size_t lineNo = 0;
    // labels and jumps are emptied at the end of each function, so a label name can be used again
    // in the next one. calls are kept until the whole text is read.
    std::map<std::string, size_t> labels;
    std::vector<Pending> jumps;
    std::vector<Pending> calls;
};

// ---- disassembly ----

struct Names {
    // Null when code is printed on its own; strings and script calls then appear as numbers.
    const ScriptFile* script = nullptr;
    std::unordered_map<std::string, size_t> firstString;
};

// Gives a decimal text if it reads back to the same bits, and the bits in hex otherwise, which
// floatBits accepts as they are.
std::string floatText(uint32_t bits) {
    const float f = std::bit_cast<float>(bits);
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    float back = 0;
    if (ec == std::errc()) std::from_chars(buf, end, back);
    // The bits are compared because -0.0 == 0.0 would hide a lost sign. f != f holds only for NaN.
    if (ec != std::errc() || f != f || std::bit_cast<uint32_t>(back) != bits) {
        return nox::format("0x%08X", bits);
    }
    return std::string(buf, end);
}

std::string disassemble(const std::vector<uint32_t>& code, const Names& names, std::string_view indent) {
    const size_t n = code.size();
    // The first walk marks where instructions start and which words jumps lead to, because a label
    // must be printed before a later jump back to it is seen. The second walk does the printing
    // and has to advance in the same steps.
    std::vector<bool> starts(n, false), targets(n, false);
    for (size_t p = 0; p < n;) {
        const uint32_t k = nox::script::operandCount(code[p]);
        // Stops at an instruction whose operands run past the end. With 4 words and a two-operand
        // instruction at 2, its last operand would be word 4, and 2 + 2 >= 4 ends the walk.
        if (k > 0 && p + k >= n) break;
        starts[p] = true;
        const uint32_t op = code[p];
        if ((op == nox::script::toWord(Opcode::Jump) || op == nox::script::toWord(Opcode::JumpIf) ||
             op == nox::script::toWord(Opcode::JumpIfNot)) &&
            code[p + 1] < n) {
            targets[code[p + 1]] = true;
        }
        p += k + 1;
    }
    std::string out;
    size_t p = 0;
    while (p < n) {
        const uint32_t op = code[p];
        const uint32_t k = nox::script::operandCount(op);
        if (k > 0 && p + k >= n) break;
        if (targets[p]) out += nox::format("L%zu:\n", p);
        out += indent;
        auto name = nox::script::opcodeName(op);
        // Printed as one raw word, and the walk goes on with the next. This keeps in step with the
        // first walk as long as operandCount gives 0 for such a number.
        if (!name) {
            out += nox::format(".word %u\n", op);
            ++p;
            continue;
        }
        out += *name;
        const uint32_t a = k > 0 ? code[p + 1] : 0;
        switch (static_cast<Opcode>(op)) {
        case Opcode::LoadVarInt:
        case Opcode::LoadVarFloat:
        case Opcode::LoadVarPtr:
        case Opcode::LoadVarString:
            out += nox::format(" %u %d", a, static_cast<int32_t>(code[p + 2]));
            break;
        case Opcode::PushInt:
            out += nox::format(" %d", static_cast<int32_t>(a));
            break;
        case Opcode::PushFloat:
            out += " " + floatText(a);
            break;
        case Opcode::PushString: {
            bool named = false;
            if (names.script && a < names.script->strings.size()) {
                auto it = names.firstString.find(names.script->strings[a]);
                // Only the first copy of a text is printed as text, because stringIndex would turn
                // a later copy into the first one's index.
                if (it != names.firstString.end() && it->second == a) {
                    out += " " + quote(names.script->strings[a]);
                    named = true;
                }
            }
            if (!named) out += nox::format(" %u", a);
            break;
        }
        case Opcode::Jump:
        case Opcode::JumpIf:
        case Opcode::JumpIfNot:
            // A target at the end of the code or inside another instruction gets no label line, so
            // it stays a number.
            out += (a < n && starts[a]) ? nox::format(" L%u", a) : nox::format(" %u", a);
            break;
        case Opcode::CallBuiltin:
            if (nox::script::isBuiltinNumber(a)) {
                out += " ";
                out += nox::script::builtin(a).name;
            } else {
                out += nox::format(" %u", a);
            }
            break;
        case Opcode::CallScript: {
            bool named = false;
            if (names.script && a < names.script->functions.size()) {
                const std::string& target = names.script->functions[a].name;
                // The name is used only if looking it up gives this same index. A second function
                // of the same name, or a name that can't stand bare, is shown by number.
                if (isPlainName(target) && names.script->findFunction(target) == a) {
                    out += " " + target;
                    named = true;
                }
            }
            if (!named) out += nox::format(" %u", a);
            break;
        }
        default:
            break;
        }
        out += '\n';
        p += k + 1;
    }
    // What remains is an instruction cut off by the end of the code; its words are kept from the
    // opcode on.
    if (p < n) {
        out += indent;
        out += ".word";
        for (; p < n; ++p) out += nox::format(" %u", code[p]);
        out += '\n';
    }
    return out;
}

} // namespace

std::vector<uint32_t> assembleCode(std::string_view text) {
    Assembler a(false);
    a.run(text, true);
    // There is a first function even for an empty text, since run opens one before reading.
    return std::move(a.script.functions.front().code);
}

Function assembleFunction(std::string_view text) {
    Assembler a(false);
    a.run(text, false);
    // A text without a func line leaves the list empty, so this has to come before front().
    if (a.script.functions.size() != 1) throw std::invalid_argument("expected one func line");
    return std::move(a.script.functions.front());
}

ScriptFile assembleScript(std::string_view text) {
    Assembler a(true);
    a.run(text, false);
    // Done last, when the list of functions is complete.
    a.script.rebuildIndex();
    return std::move(a.script);
}

std::string disassembleCode(const std::vector<uint32_t>& code) {
    // With empty Names the output refers to no string table or function list, so assembleCode can
    // read it.
    return disassemble(code, Names{}, "");
}

std::string disassembleScript(const ScriptFile& script) {
    Names names;
    names.script = &script;
    // emplace leaves an existing key alone, so each text keeps its lowest index.
    for (size_t i = 0; i < script.strings.size(); ++i) names.firstString.emplace(script.strings[i], i);
    std::string out;
    // The strings come first and in table order, so that reading the text back finds each quoted
    // operand at its old index instead of appending it.
    for (const std::string& s : script.strings) out += "string " + quote(s) + "\n";
    for (size_t i = 0; i < script.functions.size(); ++i) {
        const Function& f = script.functions[i];
        out += "func ";
        out += isPlainName(f.name) ? f.name : quote(f.name);
        if (f.resultFlag != 0) out += nox::format(" result=%u", f.resultFlag);
        if (f.argumentCount != 0) out += nox::format(" args=%u", f.argumentCount);
        if (f.symbUnused != 0) out += nox::format(" unused=%u", f.symbUnused);
        // Leaves out the entry that startFunction adds to the first function by itself; printing
        // it would give that function one symbol too many when read back.
        const size_t first = (i == 0 && !f.symbolSizes.empty()) ? 1 : 0;
        if (f.symbolSizes.size() > first) {
            out += " symbols=";
            for (size_t s = first; s < f.symbolSizes.size(); ++s) {
                out += nox::format(s == first ? "%u" : ",%u", f.symbolSizes[s]);
            }
        }
        out += '\n';
        out += disassemble(f.code, names, "    ");
    }
    return out;
}

} // namespace vd::test
