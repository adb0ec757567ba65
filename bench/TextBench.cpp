// Coded text: the check of 1 MB of coded text against a memcpy of its words,
// a cached two-parameter decode against building the same text by
// std::u16string concatenation (with its heap allocations counted), and the
// fix-up pass over 1 KB of text against a plain copy of it; the frame text
// layout of 1,000 words of Latin and of CJK text against a greedy break over
// the same advances.
#include "bench/AllocCount.h"

#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Frame/FrameTestFont.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// About 1 MB of words: segments with number, literal and coded parameters.
std::u16string MegabyteOfCoded() {
    // The 1 MiB limit is in bytes and Count() is in 16-bit words, hence the doubling. Whole
    // segments are appended, so the text can end a little past the limit.
    TextBuffer buffer;
    while (buffer.Count() * 2 < (1u << 20)) {
        TextAppendFormatBuf(
            &buffer, 40000,
            {TextNum(1, 123456), TextStr(7, u"Verdanthold"), TextCoded(10, TextEncodeId(7))});
    }
    TextRecycleScratch();
    // Leaves off the buffer's last word; c_str() of the returned string puts a zero after the
    // rest.
    return std::u16string(buffer.Ptr(), buffer.Count() - 1);
}

void BM_TextValidate1MB(benchmark::State& state) {
    const std::u16string coded = MegabyteOfCoded();
    // Checked once before timing, since a check that stopped early on malformed text would give a
    // meaningless rate.
    if (!TextValidateCoded(coded.c_str())) {
        state.SkipWithError("the benchmark's coded text is malformed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(TextValidateCoded(coded.c_str(), coded.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(coded.size() * 2));
}
BENCHMARK(BM_TextValidate1MB);

void BM_MemcpyWords1MB(benchmark::State& state) {
    const std::u16string coded = MegabyteOfCoded();
    std::vector<char16_t> copy(coded.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), coded.data(), coded.size() * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(coded.size() * 2));
}
BENCHMARK(BM_MemcpyWords1MB);

// Decode callback: param must point to a size_t, which gathers the first unit of each result so
// that the decoded text is really read.
void Keep(void* param, const char16_t* text) {
    *static_cast<size_t*>(param) += text[0];
}

void BM_TextDecodeCached(benchmark::State& state) {
    CTextFiles files;
    files.SetLanguage(0, 1, 1);
    // Both placeholders are filled by the parameters encoded below, giving "You gave Aldric 250
    // gold.", the text BM_U16Concat builds.
    files.Put(1, TextStringFile({{1, TextRecordPlain(u"You gave %str1% %num1% gold.")}}));
    const std::u16string coded = TextEncodeFormat(1, {TextStr(7, u"Aldric"), TextNum(1, 250)});
    size_t sink = 0;
    TextDecode(coded.c_str(), Keep, &sink);  // reads the file
    // Taken after the first decode, so the allocations of reading the file stay out of
    // allocs/decode.
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        TextDecode(coded.c_str(), Keep, &sink);
    state.counters["allocs/decode"] = double(s_allocs.load() - allocs) / double(state.iterations());
    benchmark::DoNotOptimize(sink);
    TextRecycleScratch();
}
BENCHMARK(BM_TextDecodeCached);

void BM_U16Concat(benchmark::State& state) {
    const std::u16string name = u"Aldric";
    for (auto _ : state) {
        // Built anew each round, so the cost of growing to 25 units is paid every time. The number
        // is a ready literal: no formatting is timed here.
        std::u16string text = u"You gave ";
        text += name;
        text += u" ";
        text += u"250";
        text += u" gold.";
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_U16Concat);

std::u16string KilobyteOfText() {
    std::u16string text;
    // The limit counts units, not bytes. The sentence has 73 units, so 14 copies give 1,022 and a
    // fifteenth brings the text to 1,095 units, or 2,190 bytes.
    while (text.size() < 1024)
        text += u"[the] knight gave 3[plur] sword[s] and 1[sep]000[plur] gold to [an] elf. ";
    return text;
}

void BM_TextFixup1KB(benchmark::State& state) {
    const std::u16string text = KilobyteOfText();
    TextBuffer out;
    for (auto _ : state) {
        TextFixup(text.data(), text.size(), 0, 0, &out);
        benchmark::DoNotOptimize(out.Ptr());
    }
    // The rate is taken over the input, as in the plain copy, so the two rows compare directly
    // whatever length the fix-up writes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_TextFixup1KB);

void BM_PlainCopy1KB(benchmark::State& state) {
    const std::u16string text = KilobyteOfText();
    TextBuffer out;
    for (auto _ : state) {
        // Without this the buffer would grow by a whole text each round.
        out.SetCount(0);
        for (char16_t ch : text)
            out.Add(ch);
        out.Add(0);
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_PlainCopy1KB);

// --- Layout: the fixed-advance test font (8 units a character, 16 high) in
// a column 400 units wide, with no line limit.

constexpr float LAYOUT_WIDTH = 400;

std::u16string ThousandWords(bool cjk) {
    std::u16string text;
    for (unsigned i = 0; i < 1000; ++i) {
        // Because 7 and 9 share no factor, nine words in a row take each length from 2 to 10 once:
        // 2, 9, 7, 5 and so on.
        const unsigned length = 2 + i * 7 % 9;
        for (unsigned k = 0; k < length; ++k)
            text += cjk ? char16_t(0x4E00 + (i * 31 + k) % 2000) : char16_t(u'a' + (i + k) % 26);
        // CJK words run together with a full stop after every tenth, so breaks must fall between
        // ideographs; Latin words each end in a space.
        if (cjk)
            text += i % 10 == 9 ? u"。" : u"";
        else
            text += u' ';
    }
    return text;
}

void LayoutBench(benchmark::State& state, bool cjk) {
    CFrameTestFont font;
    const FrameFontRecord record{0, 0, 0, 0, {8, 16}, 0, nullptr, nullptr, 0};
    const FrameTextTables tables{&record, 1, nullptr, 0};
    FrameSetTextTables(&tables);
    const std::u16string text = ThousandWords(cjk);
    // The height is far beyond need: even one character a line would take about 112,000 units, so
    // only the width shapes the result.
    const float rect[4] = {0, 0, LAYOUT_WIDTH, 1e7f};
    uint32_t chars = 0;
    float bounds[4];
    FrameTextParams params{FRAME_TEXT_WANT_CHARS | FRAME_TEXT_WANT_BOUNDS, bounds, &chars, nullptr,
                           nullptr};
    for (auto _ : state) {
        FrameTextLayout(0, text.c_str(), uint32_t(text.size()), rect, 0, 0, 0, 0, &params, nullptr);
        benchmark::DoNotOptimize(chars);
    }
    // A layout that stopped early would look fast, so the count from the last round must cover the
    // whole text.
    if (chars != text.size())
        state.SkipWithError("the layout did not take the whole text");
}
void BM_FrameTextLayoutLatin(benchmark::State& state) {
    LayoutBench(state, false);
}
BENCHMARK(BM_FrameTextLayoutLatin);
void BM_FrameTextLayoutCjk(benchmark::State& state) {
    LayoutBench(state, true);
}
BENCHMARK(BM_FrameTextLayoutCjk);

// The peer: one pass over the advances, breaking at the last space (or
// between ideographs) before the line overflows.
void GreedyBench(benchmark::State& state, bool cjk) {
    const std::u16string text = ThousandWords(cjk);
    // At 8 units each, 50 characters fill the 400 units exactly and the 51st overflows.
    std::vector<float> advances(text.size(), 8.0f);
    for (auto _ : state) {
        uint32_t lines = 0;
        float x = 0;
        size_t lastBreak = 0;
        float atBreak = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            // The break is noted before this character's advance is added, so atBreak is the
            // line's width in front of it. In CJK text a full stop is no break point and stays
            // with the ideograph before it.
            if (c == u' ' || (cjk && c != u'。')) {
                lastBreak = i;
                atBreak = x;
            }
            x += advances[i];
            if (x > LAYOUT_WIDTH) {
                ++lines;
                // Carries over what follows the break. With a space at index 45, atBreak is 360;
                // index 50 brings x to 408, and the new line starts at 48. With no break noted
                // (lastBreak is 0), only the overflowing character moves on.
                x = lastBreak ? x - atBreak : advances[i];
                lastBreak = 0;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
}
void BM_GreedyBreakLatin(benchmark::State& state) {
    GreedyBench(state, false);
}
BENCHMARK(BM_GreedyBreakLatin);
void BM_GreedyBreakCjk(benchmark::State& state) {
    GreedyBench(state, true);
}
BENCHMARK(BM_GreedyBreakCjk);

}  // namespace

BENCHMARK_MAIN();
