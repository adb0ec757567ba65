// The constant game tables' computations.
//
// - SealedHasSkill: one round asks ConstSealedDeckHasSkill about every skill
//   (0..3435) for one profession and seed, each call dealing its pools from
//   the seed again. Target: a round under 20 ms.
// - SealedBuildThenLookUp (peer): deal the profession's deck once with
//   ConstSealedDeckBuild and answer every skill from a std::unordered_set of
//   it, the obvious alternative for a caller that asks many questions.
// - ChatFilterTrie: ConstFilterApply on a 122-character chat line against a
//   table of 3,000 words (every word masked anywhere at level 1). Target: a
//   line well under 20 us, so filtering a full chat log page is free.
// - ChatFilterSubstring (peer): fold the line once, then search it for every
//   word with std::u16string_view::find and mask each hit, the plain way.
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstFilterChat.h"
#include "Vh/Const/ConstSealedDeck.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

constexpr uint32_t SEED = 0x1234567;

void BM_SealedHasSkill(benchmark::State& state) {
    const uint32_t profession = uint32_t(state.range(0));
    for (auto _ : state) {
        uint32_t hits = 0;
        for (uint32_t skill = 0; skill < SKILLS; ++skill)
            hits += ConstSealedDeckHasSkill(skill, SEED, profession, false);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SealedHasSkill)->Arg(7)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_SealedBuildThenLookUp(benchmark::State& state) {
    const uint32_t profession = uint32_t(state.range(0));
    for (auto _ : state) {
        TArray<uint32_t> deck;
        ConstSealedDeckBuild(&deck, SEED, SEALED_DECK_STANDARD_SIZE, profession, true);
        std::unordered_set<uint32_t> members(deck.begin(), deck.end());
        uint32_t hits = 0;
        for (uint32_t skill = 0; skill < SKILLS; ++skill)
            hits += uint32_t(members.count(skill));
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SealedBuildThenLookUp)->Arg(7)->Arg(6)->Unit(benchmark::kMillisecond);

constexpr size_t FILTER_WORDS = 3000;
constexpr size_t LINE_CHARS = 122;

struct FilterFixture {
    FilterFixture() {
        std::mt19937 rng(122);
        for (size_t i = 0; i < FILTER_WORDS; ++i) {
            std::u16string word;
            const size_t len = 4 + rng() % 5;
            for (size_t c = 0; c < len; ++c)
                word += char16_t(u'a' + rng() % 26);
            words.push_back(word);
        }
        std::vector<ConstFilterWord> list;
        for (const std::u16string& word : words)
            list.push_back({word.c_str(), {1, 1, 1}});
        uint16_t roots = 0;
        ConstFilterBuild(list.data(), list.size(), &nodes, &roots);
        table = {nodes.Ptr(), nodes.Count(), roots};
        // A line of listed and unlisted words, some capitalised.
        while (line.size() < LINE_CHARS) {
            std::u16string word = rng() % 4 ? words[rng() % FILTER_WORDS] : u"hello";
            if (rng() % 3 == 0)
                word[0] = char16_t(word[0] - 0x20);
            line += word + u" ";
        }
        line.resize(LINE_CHARS);
    }
    std::vector<std::u16string> words;
    TArray<ConstFilterNode> nodes;
    ConstFilterTable table{};
    std::u16string line;
};

const FilterFixture& Filter() {
    static const FilterFixture s_fixture;
    return s_fixture;
}

void BM_ChatFilterTrie(benchmark::State& state) {
    const FilterFixture& f = Filter();
    std::u16string text;
    for (auto _ : state) {
        text = f.line;
        ConstFilterApply(f.table, text.data(), 1);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["nodes"] = double(f.table.nodeCount);
}
BENCHMARK(BM_ChatFilterTrie)->Unit(benchmark::kMicrosecond);

void BM_ChatFilterSubstring(benchmark::State& state) {
    const FilterFixture& f = Filter();
    std::u16string text, folded;
    for (auto _ : state) {
        text = f.line;
        folded = text;
        for (char16_t& ch : folded)
            ch = ConstFilterFold(ch);
        const std::u16string_view view(folded);
        for (const std::u16string& word : f.words) {
            for (size_t at = view.find(word); at != view.npos; at = view.find(word, at + 1)) {
                for (size_t i = at; i < at + word.size(); ++i)
                    text[i] = u'-';
            }
        }
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ChatFilterSubstring)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
