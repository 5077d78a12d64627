// Language chains assembled from the fuzz bytes (tests, branches of text calls, joined texts,
// stores of texts, lasting texts, a routine whose row gives a fixed value, one that takes no
// text, one with a name beside its text, one of two text parameters given literals, locals or
// joins of them, empty texts and braces, and stray jumps, which make loops) through a whole
// converter run: no exception, and every function of the converted script passes the code check.
#include <cstdlib>
#include <vector>

#include "formats/script/builtins.h"
#include "formats/script/opcodes.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace {

struct Item {
    uint32_t opcode;
    int32_t argument = 0;
    int32_t argument2 = 0;
    int label = -1; // a jump's target label
};

struct Builder {
    std::vector<Item> items;
    std::vector<size_t> labels; // label -> item index
    int newLabel() {
        labels.push_back(0);
        return static_cast<int>(labels.size() - 1);
    }
    void place(int label) { labels[static_cast<size_t>(label)] = items.size(); }
    void add(uint32_t opcode, int32_t a = 0, int32_t b = 0) { items.push_back({opcode, a, b}); }
    void jump(uint32_t opcode, int label) { items.push_back({opcode, 0, 0, label}); }
    std::vector<uint32_t> words() const {
        std::vector<uint32_t> offsets;
        uint32_t at = 0;
        for (const Item& i : items) {
            offsets.push_back(at);
            at += 1 + nox::script::operandCount(i.opcode);
        }
        offsets.push_back(at);
        std::vector<uint32_t> out;
        for (const Item& i : items) {
            out.push_back(i.opcode);
            const uint32_t count = nox::script::operandCount(i.opcode);
            if (i.label >= 0)
                out.push_back(offsets[labels[static_cast<size_t>(i.label)]]);
            else if (count >= 1)
                out.push_back(static_cast<uint32_t>(i.argument));
            if (count == 2)
                out.push_back(static_cast<uint32_t>(i.argument2));
        }
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int32_t intToString = static_cast<int32_t>(*nox::script::findBuiltin("IntToString"));
    static const vd::Rules rules = [] {
        vd::Rules r;
        auto add = [&](const char* name, const char* target) {
            vd::LibraryRule row;
            row.name = name;
            row.kind = vd::LibraryKind::Call;
            row.target = target;
            r.library.push_back(row);
        };
        add("PrintTo", "VdPrint");
        add("PrintAll", "VdPrintAll");
        add("Journal", "VdJournal");
        add("SayAll", "VdPrint");
        r.library.back().values = {0}; // the text is the routine's parameter 0, the engine's 1
        add("PlayFx", "VdPlayFx");     // takes no text
        add("Say", "VdChat");          // parameter 0 a speaker's name, 1 the text
        add("StoryLine", "VdStory");   // two text parameters
        return r;
    }();
    nox::script::ScriptFile script;
    script.strings = {"a", "b", "c", "{", "d e", "f", "", "k{1}="};
    auto function = [&](const char* name, uint32_t arguments, uint32_t result, std::vector<uint32_t> code) {
        nox::script::Function f;
        f.name = name;
        f.argumentCount = arguments;
        f.resultFlag = result;
        f.setSymbols(std::vector<uint32_t>(arguments, 1));
        f.code = std::move(code);
        script.functions.push_back(std::move(f));
    };
    function("GLOBAL", 0, 0, {72});
    function("GLOBAL", 0, 0, {72});
    function("CheckGameKorLanguage", 0, 1, {4, 0, 72});
    function("CheckGameRusLanguage", 0, 1, {4, 0, 72});
    function("PrintTo", 2, 0, {72});
    function("PrintAll", 1, 0, {72});
    function("Journal", 2, 0, {72});
    function("SayAll", 1, 0, {72});
    function("PlayFx", 1, 0, {72});
    function("Say", 2, 0, {72});
    function("StoryLine", 2, 0, {72});

    Builder b;
    size_t pos = 0;
    auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
    // One text argument: a literal, a local, a literal joined with a number, or two locals joined.
    auto text = [&](int mode) {
        const int32_t s = next() % 8;
        const int32_t v = next() % 3;
        switch (mode) {
        case 0: b.add(6, s); break;
        case 1: b.add(0, 0, v); break;
        case 2: b.add(6, s); b.add(0, 0, v); b.add(69, intToString); b.add(73); break;
        default: b.add(0, 0, v); b.add(0, 0, (v + 1) % 3); b.add(73); break;
        }
    };
    auto statement = [&](uint8_t kind) {
        if (kind >= 240) { // StoryLine(x, y): y is pushed first
            text(kind & 3);
            text((kind >> 2) & 3);
            b.add(70, 10);
            return;
        }
        const int32_t s = next() % 8;
        const int32_t v = next() % 3;
        switch (kind % 10) {
        case 7: b.add(6, s); b.add(70, 7); break;
        case 8: b.add(6, s); b.add(70, 8); break;
        case 9: b.add(6, s); b.add(6, next() % 8); b.add(70, 9); break;
        case 0: b.add(6, s); b.add(4, next() % 3); b.add(70, 4); break;
        case 1: b.add(6, s); b.add(70, 5); break;
        case 2: b.add(6, s); b.add(0, 0, v); b.add(69, intToString); b.add(73); b.add(70, 5); break;
        case 3: b.add(2, 0, v); b.add(6, s); b.add(24); break;
        case 4: b.add(6, s); b.add(4, 1); b.add(70, 6); break;
        case 5: b.add(0, 0, v); b.add(70, 5); break;
        default: b.add(6, s); b.add(0, 0, v); b.add(73); b.add(70, 5); break;
        }
    };
    std::vector<int> chainLabels;
    while (pos < size && b.items.size() < 4000) {
        const uint8_t shape = next();
        if (shape % 5 == 0) {
            statement(next());
            continue;
        }
        if (shape % 5 == 1 && !chainLabels.empty()) { // a stray jump to some chain's label
            b.jump(next() % 2 ? 19 : 21, chainLabels[next() % chainLabels.size()]);
            continue;
        }
        const int end = b.newLabel();
        const int tests = 1 + (shape >> 4) % 2;
        for (int t = 0; t < tests; ++t) {
            const int after = b.newLabel();
            chainLabels.push_back(after);
            b.add(70, (shape >> (5 + t)) % 2 ? 3 : 2);
            b.jump(21, after);
            for (int n = next() % 4; n >= 0; --n)
                statement(next());
            b.jump(19, end);
            b.place(after);
        }
        for (int n = next() % 4; n > 0; --n)
            statement(next());
        b.place(end);
        chainLabels.push_back(end);
    }
    b.add(72);
    function("MapInitialize", 0, 0, b.words());
    script.functions.back().setSymbols({1, 1, 1});
    script.rebuildIndex();

    vd::MapContext context;
    context.ownTexts = size % 2 == 0;
    vd::ScriptConversion conversion;
    vd::applyConverter(rules, conversion, script, context, 1);
    for (size_t f = 0; f < conversion.script.functions.size(); ++f)
        if (nox::script::checkFunctionCode(conversion.script, f))
            std::abort();
    return 0;
}
