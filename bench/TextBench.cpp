// Coded text: the check of 1 MB of coded text against a memcpy of its words,
// a cached two-parameter decode against building the same text by
// std::u16string concatenation (with its heap allocations counted), and the
// fix-up pass over 1 KB of text against a plain copy of it.
#include "bench/AllocCount.h"

#include "Engine/Text/Text.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// About 1 MB of words: segments with number, literal and coded parameters.
std::u16string MegabyteOfCoded() {
    TextBuffer buffer;
    while (buffer.Count() * 2 < (1u << 20)) {
        TextAppendFormatBuf(
            &buffer, 40000,
            {TextNum(1, 123456), TextStr(7, u"Verdanthold"), TextCoded(10, TextEncodeId(7))});
    }
    TextRecycleScratch();
    return std::u16string(buffer.Ptr(), buffer.Count() - 1);
}

void BM_TextValidate1MB(benchmark::State& state) {
    const std::u16string coded = MegabyteOfCoded();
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

void Keep(void* param, const char16_t* text) {
    *static_cast<size_t*>(param) += text[0];
}

void BM_TextDecodeCached(benchmark::State& state) {
    CTextFiles files;
    files.SetLanguage(0, 1, 1);
    files.Put(1, TextStringFile({{1, TextRecordPlain(u"You gave %str1% %num1% gold.")}}));
    const std::u16string coded = TextEncodeFormat(1, {TextStr(7, u"Aldric"), TextNum(1, 250)});
    size_t sink = 0;
    TextDecode(coded.c_str(), Keep, &sink);  // reads the file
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
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_TextFixup1KB);

void BM_PlainCopy1KB(benchmark::State& state) {
    const std::u16string text = KilobyteOfText();
    TextBuffer out;
    for (auto _ : state) {
        out.SetCount(0);
        for (char16_t ch : text)
            out.Add(ch);
        out.Add(0);
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_PlainCopy1KB);

}  // namespace

BENCHMARK_MAIN();
