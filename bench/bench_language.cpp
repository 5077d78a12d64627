// The language pass over one function of many chains, the portrait pass over a large picture,
// and a whole converter run over a map of many functions with chains among its statements.
// The language pass should grow linearly with the function's size: a chain costs its own
// operand tree and id index, neither the rest of the function nor the chains merged before it.
#include <benchmark/benchmark.h>

#include "tests/support/assembler.h"
#include "tests/tools/vardun_conv/convert/portrait_fixture.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace {

const char* kHead = "func GLOBAL\n    Return\nfunc GLOBAL\n    Return\n"
                    "func CheckGameKorLanguage result=1\n    PushInt 0\n    Return\n"
                    "func CheckGameRusLanguage result=1\n    PushInt 0\n    Return\n"
                    "func PrintTo args=2 symbols=1,1\n    Return\n";

// One chain of about 20 instructions, which prints to the player in the function's local 0. Its
// labels are its own; its texts repeat every 1500 chains, so that a map's texts stay below the
// 10000 it may hold.
std::string chainText(size_t id) {
    const std::string n = std::to_string(id);
    const std::string said = std::to_string(id % 1500);
    auto branch = [&](const char* language) {
        return "    PushString \"" + std::string(language) + " a " + said + "\"\n    LoadVarInt 0 0\n    CallScript PrintTo\n" +
               "    PushString \"" + language + " b " + said + "\"\n    PushInt 2\n    CallScript PrintTo\n";
    };
    return "    CallScript CheckGameKorLanguage\n    JumpIfNot r" + n + "\n" + branch("ko") + "    Jump d" + n +
           "\nr" + n + ":\n    CallScript CheckGameRusLanguage\n    JumpIfNot e" + n + "\n" + branch("ru") +
           "    Jump d" + n + "\ne" + n + ":\n" + branch("en") + "d" + n + ":\n";
}

vd::Rules textRules() {
    vd::Rules rules;
    vd::LibraryRule row;
    row.name = "PrintTo";
    row.kind = vd::LibraryKind::Call;
    row.target = "VdPrint";
    rules.library = {row};
    return rules;
}

// The language pass over MapInitialize of the assembled text, timed alone; every chain merges.
void runLanguagePass(benchmark::State& state, const std::string& text, size_t chains) {
    const nox::script::ScriptFile script = vd::test::assembleScript(text);
    const vd::Rules rules = textRules();
    const size_t f = *script.findFunction("MapInitialize");
    for (auto _ : state) {
        state.PauseTiming();
        vd::MapContext context;
        vd::Converter converter(script, rules, context);
        converter.setUp();
        state.ResumeTiming();
        const size_t merged = converter.languagePass(f);
        if (merged != chains)
            state.SkipWithError("a chain was left");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chains));
}

// The bytes of code one chain takes in the function.
size_t chainBytes() {
    static const size_t bytes = [] {
        const nox::script::ScriptFile one = vd::test::assembleScript(std::string(kHead) + "func MapInitialize symbols=1\n" +
                                                                      chainText(0) + "    Return\n");
        return (one.functions[*one.findFunction("MapInitialize")].code.size() - 1) * 4;
    }();
    return bytes;
}

// One function whose code is state.range(0) bytes of chains.
void BM_LanguagePass(benchmark::State& state) {
    const size_t chains = static_cast<size_t>(state.range(0)) / chainBytes();
    // The player's local is set first and read once more at the end.
    std::string text = std::string(kHead) + "func MapInitialize symbols=1\n    LoadVarPtr 0 0\n    PushInt 1\n    StoreInt\n";
    for (size_t c = 0; c < chains; ++c)
        text += chainText(c);
    text += "    PushString \"end\"\n    LoadVarInt 0 0\n    CallScript PrintTo\n    Return\n";
    runLanguagePass(state, text, chains);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chains * chainBytes()));
    state.counters["chains"] = static_cast<double>(chains);
}
BENCHMARK(BM_LanguagePass)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// One chain whose branches store a text in the function's local `local`, which a call after
// the chain prints: the merge follows the local through the whole function.
std::string storedChainText(size_t id, size_t local) {
    const std::string n = std::to_string(id);
    const std::string v = std::to_string(local);
    const std::string said = std::to_string(id % 3000);
    auto branch = [&](const char* language) {
        return "    LoadVarPtr 0 " + v + "\n    PushString \"" + language + " " + said + "\"\n    StoreString\n";
    };
    return "    CallScript CheckGameKorLanguage\n    JumpIfNot r" + n + "\n" + branch("ko") + "    Jump d" + n +
           "\nr" + n + ":\n    CallScript CheckGameRusLanguage\n    JumpIfNot e" + n + "\n" + branch("ru") +
           "    Jump d" + n + "\ne" + n + ":\n" + branch("en") + "d" + n + ":\n    LoadVarInt 0 " + v +
           "\n    PushInt 1\n    CallScript PrintTo\n";
}

// One function of state.range(0) chains that store their texts, each in a local of its own.
void BM_LanguagePassStored(benchmark::State& state) {
    const size_t chains = static_cast<size_t>(state.range(0));
    std::string symbols;
    for (size_t c = 0; c < chains; ++c)
        symbols += c == 0 ? "1" : ",1";
    std::string text = std::string(kHead) + "func MapInitialize symbols=" + symbols + "\n";
    for (size_t c = 0; c < chains; ++c)
        text += storedChainText(c, c);
    text += "    Return\n";
    runLanguagePass(state, text, chains);
}
BENCHMARK(BM_LanguagePassStored)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PortraitRun(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::vector<vd::test::PortraitPicture> pictures = {
        {"ImageGuard", vd::test::makeTestPicture(3, side, side, 1), 7}};
    const nox::script::ScriptFile script = vd::test::assembleScript(
        vd::test::portraitScript(pictures, "    PushInt 1\n    PushString \"GuardPic\"\n    CallBuiltin StoryPic\n"));
    static const nox::things::ImageRecord guard{"GuardPic", {}, {}};
    for (auto _ : state) {
        vd::MapContext context;
        context.imagesByIndex = {{7, {&guard}}};
        vd::ScriptConversion conversion;
        vd::applyConverter(vd::Rules{}, conversion, script, context, 1);
        if (conversion.tally.portraits.size() != 1)
            state.SkipWithError("no portrait");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(side) * side * 4);
}
BENCHMARK(BM_PortraitRun)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);

// A map of `functions` functions of about 400 instructions each, four chains in each, all
// called from MapInitialize, and one 256 x 256 picture swapped in.
void BM_ApplyConverterMap(benchmark::State& state) {
    const size_t functions = static_cast<size_t>(state.range(0));
    std::string text = std::string(kHead);
    const std::vector<vd::test::PortraitPicture> pictures = {
        {"ImageGuard", vd::test::makeTestPicture(3, 256, 256, 1), 7}};
    std::string portrait = vd::test::portraitScript(pictures, "");
    // The portrait script's functions come first so that its picture index stays right.
    portrait = portrait.substr(0, portrait.find("func MapInitialize"));
    text = portrait + "func CheckGameKorLanguage result=1\n    PushInt 0\n    Return\n"
                      "func CheckGameRusLanguage result=1\n    PushInt 0\n    Return\n"
                      "func PrintTo args=2 symbols=1,1\n    Return\n";
    size_t chain = 0;
    for (size_t f = 0; f < functions; ++f) {
        text += "func Work" + std::to_string(f) + " symbols=1,1\n";
        for (int part = 0; part < 4; ++part) {
            text += chainText(chain++);
            for (int s = 0; s < 16; ++s)
                text += "    LoadVarPtr 0 0\n    LoadVarInt 0 1\n    PushInt 7\n    IntAdd\n    StoreInt\n";
        }
        text += "    Return\n";
    }
    text += "func MapInitialize\n    LoadVarPtr 1 0\n    PushInt 8\n    CallScript CreateImageVector\n    StoreInt\n"
            "    LoadVarInt 1 0\n    PushInt 6\n    CallScript GetScrCodeField\n    PushInt 4\n    IntAdd\n"
            "    PushInt 7\n    PushInt 0\n    CallScript AddImageFromResource\n"
            "    LoadVarInt 1 0\n    CallScript InitializeImageHandlerProcedure\n"
            "    PushInt 1\n    PushString \"GuardPic\"\n    CallBuiltin StoryPic\n";
    for (size_t f = 0; f < functions; ++f)
        text += "    CallScript Work" + std::to_string(f) + "\n";
    text += "    Return\n";
    const nox::script::ScriptFile script = vd::test::assembleScript(text);
    const vd::Rules rules = textRules();
    static const nox::things::ImageRecord guard{"GuardPic", {}, {}};
    size_t instructions = 0;
    for (const nox::script::Function& fn : script.functions)
        instructions += fn.code.size() / 2; // about two words an instruction
    for (auto _ : state) {
        vd::MapContext context;
        context.imagesByIndex = {{7, {&guard}}};
        vd::ScriptConversion conversion;
        vd::applyConverter(rules, conversion, script, context, 1);
        if (conversion.tally.languageMerged != chain || conversion.tally.portraits.size() != 1)
            state.SkipWithError("a chain or the portrait was left");
    }
    state.counters["chains"] = static_cast<double>(chain);
    state.counters["instructions"] = static_cast<double>(instructions);
}
BENCHMARK(BM_ApplyConverterMap)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
