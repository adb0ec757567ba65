// The mission client's manifests.
//
// - ManifestDecodeSelect: decode a manifest of 50,000 file ids (deltas of
//   every width, as the server codes a mission's files) and pick the skill
//   files among them with the skill file set, as a game map's manifest is
//   handled. Target: at most 3x the peer.
// - RawSelect (peer): the same ids as a plain array of words, copied into
//   the list and filtered with the same set: the work without the decoding.
//
// Neither runs threads, so there is no loaded variant.
#include "Vh/Mission/Cli/MissionManifest.h"

#include "tests/TestUtil/Mission/ManifestBytes.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr unsigned IDS = 50000;

struct Fixture {
    Fixture() {
        std::mt19937 rng(110);
        uint32_t id = 1000;
        for (unsigned i = 0; i < IDS; ++i) {
            // Mostly near neighbours, some far: all three delta widths.
            const unsigned pick = rng() % 100;
            id += pick < 80   ? 1 + rng() % 200
                  : pick < 97 ? 255 + rng() % 60000
                              : 70000 + rng() % 1000000;
            ids.push_back(id);
        }
        bytes = ManifestBytes(ids);
        // Every 20th id is a skill file, plus as many others the manifest lacks.
        std::vector<uint32_t> files;
        for (unsigned i = 0; i < IDS; i += 20) {
            files.push_back(ids[i]);
            files.push_back(ids[i] + 1);
        }
        skills.Reserve(unsigned(files.size()));
        skills.AddArray(unsigned(files.size()), files.data());
    }
    std::vector<uint32_t> ids;
    std::string bytes;
    IdCache skills;
};

const Fixture& Data() {
    static const Fixture fixture;
    return fixture;
}

void BM_ManifestDecodeSelect(benchmark::State& state) {
    const Fixture& f = Data();
    for (auto _ : state) {
        TArray<uint32_t> files;
        TArray<uint32_t> preload;
        MissionManifestDecode(reinterpret_cast<const uint8_t*>(f.bytes.data()),
                              uint32_t(f.bytes.size()), &files);
        MissionManifestSelect(files.Ptr(), files.Count(), f.skills, &preload, ~0u);
        benchmark::DoNotOptimize(preload.Ptr());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * IDS);
}
BENCHMARK(BM_ManifestDecodeSelect)->Unit(benchmark::kMicrosecond);

void BM_RawSelect(benchmark::State& state) {
    const Fixture& f = Data();
    for (auto _ : state) {
        TArray<uint32_t> files;
        TArray<uint32_t> preload;
        files.Append(f.ids.data(), unsigned(f.ids.size()));
        MissionManifestSelect(files.Ptr(), files.Count(), f.skills, &preload, ~0u);
        benchmark::DoNotOptimize(preload.Ptr());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * IDS);
}
BENCHMARK(BM_RawSelect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
