// String tables: parsing, look-ups, the UTF conversions (beside iconv on the same bytes), the
// encoding and language guesses, and applying strings.patch.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#if __has_include(<iconv.h>) && !defined(_WIN32)
#include <iconv.h>
// Set only where the iconv header is found outside Windows; the comparison benchmarks below are
// left out of the build otherwise.
#define VD_HAVE_ICONV 1
#endif

#include "formats/data/csf_file.h"
#include "formats/data/string_table.h"
#include "formats/data/string_table_guess.h"
#include "formats/data/strings_patch.h"

namespace {

std::string labelName(size_t i) { return "GUI:Synthetic_Label_" + std::to_string(i); }

// Labels like the game's: a prefixed name and one or two texts of some forty characters.
nox::CsfFile syntheticFile(size_t labels) {
    // The content follows from the label count alone, so each benchmark that asks for the same
    // count works on the same file.
    nox::CsfFile file;
    file.version = 3;
    for (size_t i = 0; i < labels; ++i) {
        nox::CsfLabel& label = file.addLabel(labelName(i), u"The warrior  walks into the dark of the castle " +
                                                               std::u16string(1, char16_t(u'a' + i % 26)));
        // Labels 0, 3, 6 and so on get a second text, so 1,000 labels carry 1,334 texts.
        if (i % 3 == 0) {
            // A copy of the first text is changed and then added, so the first one keeps its own
            // tag and speech name.
            nox::CsfText second = label.texts[0];
            second.tag = nox::kCsfTagPlainSpeech;
            second.speech = "speech" + std::to_string(i) + ".wav";
            label.texts.push_back(second);
        }
    }
    return file;
}

void BM_StringTableParse(benchmark::State& state) {
    const std::vector<uint8_t> bytes = syntheticFile(size_t(state.range(0))).write();
    for (auto _ : state) benchmark::DoNotOptimize(nox::StringTable::parse(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StringTableParse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_StringTableFind(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const nox::StringTable table = nox::StringTable::parse(syntheticFile(n).write());
    // Random labels in a differing case, so that every look-up folds.
    std::vector<std::string> asks;
    // A fixed seed, and a plain remainder in place of a library distribution, give the same labels
    // on every platform, so that results can be compared.
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i) {
        std::string name = labelName(rng() % n);
        // Lower-case ASCII letters lie 32 above their capitals, so 'a' (97) becomes 'A' (65);
        // digits, the colon and the underscore stay.
        for (char& c : name) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        asks.push_back(std::move(name));
    }
    size_t i = 0;
    // 4096 is a power of two, so the mask wraps the counter: 4095 is followed by 0. The number of
    // names made above and this mask have to change together. Names are prepared beforehand, so
    // the loop times the look-up alone.
    for (auto _ : state) benchmark::DoNotOptimize(table.find(asks[i++ & 4095]));
}
BENCHMARK(BM_StringTableFind)->Arg(1000)->Arg(10000)->Arg(100000);

// 16 MB of UTF-16: mostly ASCII, with Latin-1, Cyrillic, CJK and astral characters.
std::u16string mixedText() {
    static const std::u16string pieces[] = {u"The quick brown fox jumps over the lazy dog. ", u"caf\xE9 \xFC\xDF ",
                                            u"\x041F\x0440\x0438\x0432\x0435\x0442 ", u"\x4F60\x597D ",
                                            u"\xD83D\xDE00 "};
    std::u16string text;
    std::mt19937 rng(11);
    // A UTF-16 unit has two bytes, so the loop ends at 8,388,608 units or a few more, as the last
    // piece is added whole.
    while (text.size() * 2 < (16u << 20)) {
        const uint32_t r = rng() % 10;
        // Of ten equally likely values, 0 to 5 pick the ASCII piece, and 6, 7, 8 and 9 pick the
        // pieces 1, 2, 3 and 4. Six pieces in ten are thus ASCII, and each of the others has a
        // share of one in ten.
        text += pieces[r < 6 ? 0 : r - 5 < 5 ? r - 5 : 0];
    }
    return text;
}

void BM_Utf16ToUtf8(benchmark::State& state) {
    const std::u16string text = mixedText();
    for (auto _ : state) benchmark::DoNotOptimize(nox::utf16ToUtf8(text));
    // The rate counts bytes of input, as iconvRun does, so the two results can be set side by
    // side.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_Utf16ToUtf8)->Unit(benchmark::kMillisecond);

void BM_Utf8ToUtf16(benchmark::State& state) {
    const std::string text = nox::utf16ToUtf8(mixedText());
    for (auto _ : state) benchmark::DoNotOptimize(nox::utf8ToUtf16(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16)->Unit(benchmark::kMillisecond);

#ifdef VD_HAVE_ICONV
// The same conversions through iconv, into a buffer of the same worst-case size.
void iconvRun(benchmark::State& state, const char* to, const char* from, const char* in, size_t inSize, size_t outMax) {
    iconv_t cd = iconv_open(to, from);
    std::string out;
    for (auto _ : state) {
        // The string was cut to the written length at the end of the last pass and needs its full
        // room again. Its capacity is kept, so later passes don't allocate.
        out.resize(outMax);
        // iconv moves these pointers and lowers the counts as it goes, so all four are set anew
        // for each pass. It takes the input as char* but doesn't write to it, hence the cast.
        char* src = const_cast<char*>(in);
        size_t srcLeft = inSize;
        char* dst = out.data();
        size_t dstLeft = outMax;
        // A call without buffers puts the descriptor back to its initial state, so that nothing
        // carries over from the pass before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1)) state.SkipWithError("iconv failed");
        // What is left of the room tells how much was written.
        out.resize(outMax - dstLeft);
        benchmark::DoNotOptimize(out);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(inSize));
}

void BM_IconvUtf16ToUtf8(benchmark::State& state) {
    const std::u16string text = mixedText();
    // One UTF-16 unit becomes at most three bytes of UTF-8; a surrogate pair is two units and
    // takes four, so three bytes per unit is enough. The text is passed as it lies in memory,
    // which is UTF-16LE on a little-endian machine.
    iconvRun(state, "UTF-8", "UTF-16LE", reinterpret_cast<const char*>(text.data()), text.size() * 2, text.size() * 3);
}
BENCHMARK(BM_IconvUtf16ToUtf8)->Unit(benchmark::kMillisecond);

void BM_IconvUtf8ToUtf16(benchmark::State& state) {
    const std::string text = nox::utf16ToUtf8(mixedText());
    // A byte of UTF-8 yields at most one UTF-16 unit, as ASCII does, so two bytes of room per
    // input byte are enough.
    iconvRun(state, "UTF-16LE", "UTF-8", text.data(), text.size(), text.size() * 2);
}
BENCHMARK(BM_IconvUtf8ToUtf16)->Unit(benchmark::kMillisecond);
#endif

void BM_GuessEncoding(benchmark::State& state) {
    const nox::StringTable table = nox::StringTable::parse(syntheticFile(size_t(state.range(0))).write());
    for (auto _ : state) benchmark::DoNotOptimize(nox::guessEncoding(table));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GuessEncoding)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The scan stops at 60,000 words: about 7,000 of these labels.
void BM_GuessLanguage(benchmark::State& state) {
    const nox::StringTable table = nox::StringTable::parse(syntheticFile(size_t(state.range(0))).write());
    for (auto _ : state) benchmark::DoNotOptimize(nox::guessLanguage(table, false));
    // All labels are counted, also those behind the point where the scan stops. Between 10,000 and
    // 100,000 labels the rate therefore rises while the time per pass should stay about level.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GuessLanguage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Lines that set, append to, add and remove labels of a 10,000-label file; time per line.
void BM_ApplyStringsPatch(benchmark::State& state) {
    const size_t lineCount = size_t(state.range(0));
    const nox::CsfFile stock = syntheticFile(10000);
    std::string patch;
    std::mt19937 rng(3);
    for (size_t i = 0; i < lineCount; ++i) {
        const std::string name = labelName(rng() % 10000);
        // Out of eight lines one appends, one removes, one adds and five set: 1,000 lines hold 125
        // of each of the first three and 625 that set. Labels are drawn at random, so a line may
        // name one that an earlier line removed.
        switch (i % 8) {
        case 0: patch += name + "+ = one more text\n"; break;
        case 1: patch += "-" + name + "\n"; break;
        case 2: patch += "Pack:New_" + std::to_string(i) + " = a new text\n"; break;
        default: patch += name + " = Replaced text of the label\n"; break;
        }
    }
    // The patch is parsed once here, so the loop measures only its application.
    const auto lines = nox::parseStringsPatch(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(patch.data()), patch.size()), nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        // Applying a patch changes the file, so each pass needs an untouched copy; making it is
        // kept out of the time.
        nox::CsfFile file = stock;
        state.ResumeTiming();
        benchmark::DoNotOptimize(nox::applyStringsPatch(file, lines));
        // Freeing the labels is kept out of the time too: the file is moved into an object that
        // ends with the inner block, while the clock stands still. Left to the end of the loop
        // body, it would be timed.
        state.PauseTiming();
        { nox::CsfFile gone = std::move(file); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lineCount));
}
BENCHMARK(BM_ApplyStringsPatch)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
