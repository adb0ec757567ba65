// The constant game tables' computations.
//
// - SealedHasSkill: one round asks ConstSealedDeckHasSkill about every skill
//   (0..3435) for one profession and seed, each call dealing its pools from
//   the seed again. Target: a round under 20 ms.
// - SealedBuildThenLookUp (peer): deal the profession's deck once with
//   ConstSealedDeckBuild and answer every skill from a std::unordered_set of
//   it, the obvious alternative for a caller that asks many questions.
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSealedDeck.h"

#include <benchmark/benchmark.h>

#include <unordered_set>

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

}  // namespace

BENCHMARK_MAIN();
