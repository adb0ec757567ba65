// The vertex-shader generator: 200 distinct keys (light counts, lighting
// flags, fog modes, plain and skinned formats, generation words), each
// generated in turn; the time per key is what a cache miss costs. The peer
// copies the same 200 finished programs, what a cache hit costs at most.
// No bound: each key is generated once per device and cached.
//
// Precompiled shader chunks: a material's chunk (24 shaders of 200 tokens
// with four constants each, three techniques of two passes) checked and
// decoded, against copying its bytes; and the record hash of one shader,
// against summing its words. Each chunk is read once per material.
#include "Engine/Gr/BackEnd/ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "tests/TestUtil/Gr/ShaderChunkWriter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Key {
    uint32_t key, fvf;
    std::vector<uint32_t> texGens;
};

std::vector<Key> Keys() {
    static const uint32_t kFlags[] = {0x100, 0x300, 0x500, 0x900, 0x1100};
    static const std::vector<uint32_t> kGens[] = {
        {}, {0x0}, {0x2028, 0x0}, {0x42B, 0x8000}, {0x10129}};
    std::vector<Key> keys;
    for (uint32_t i = 0; keys.size() < 200; ++i) {
        uint32_t dir = i % 8, point = (i / 8) % 4;
        uint32_t fvf = (i % 3 == 0 ? 0x006 : 0x002) | 0x010 | 0x100;
        keys.push_back(
            {Dx9ShaderKeyWord(kFlags[i % 5], (i / 5) % 3, dir, point), fvf, kGens[(i / 3) % 5]});
    }
    return keys;
}

void BM_Generate(benchmark::State& state) {
    std::vector<Key> keys = Keys();
    std::vector<uint32_t> tokens, map;
    for (auto _ : state) {
        for (const Key& k : keys) {
            bool ok = Dx9ShaderGenerate(tokens, map, k.key, k.fvf, uint32_t(k.texGens.size()),
                                        k.texGens.data(), 20);
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(tokens.data());
        }
    }
    state.counters["per_key"] =
        benchmark::Counter(double(state.iterations()) * keys.size(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Generate);

void BM_CopyPeer(benchmark::State& state) {
    std::vector<Key> keys = Keys();
    std::vector<std::vector<uint32_t>> programs(keys.size());
    std::vector<uint32_t> map;
    for (size_t i = 0; i < keys.size(); ++i)
        Dx9ShaderGenerate(programs[i], map, keys[i].key, keys[i].fvf,
                          uint32_t(keys[i].texGens.size()), keys[i].texGens.data(), 20);
    std::vector<uint32_t> copy;
    for (auto _ : state) {
        for (const auto& program : programs) {
            copy = program;
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.counters["per_key"] =
        benchmark::Counter(double(state.iterations()) * keys.size(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyPeer);

ShaderChunk MaterialChunk() {
    ShaderChunk chunk;
    chunk.samplerBlocks = {{0, {0x6, 2, 3}}, {1, {0}}};
    for (uint32_t i = 0; i < 24; ++i) {
        std::vector<uint32_t> tokens(199, i);
        chunk.shaders.push_back(ShaderChunkShader(i % 2 == 0, tokens,
                                                  {{0x10000 | i, "gAmbient"},
                                                   {0x10001, "gLightColor"},
                                                   {0x40002, "grWorldViewProj"},
                                                   {0x10006, "gFog"}}));
    }
    for (const char* name : {"high", "medium", "low"}) {
        ShaderPass pass;
        pass.renderStates = {0x3, 0, 1, 5};
        pass.samplers = {0, 1};
        pass.vertexShader = 1;
        pass.texGens = {0, 1};
        pass.texTransforms = {0xFFFFFFFF, 0xFFFFFFFF};
        chunk.techniques.push_back({name, 0x200, 0x200, {pass, pass}});
    }
    return chunk;
}

void BM_ChunkRead(benchmark::State& state) {
    const std::vector<uint8_t> bytes = ShaderChunkWrite(MaterialChunk());
    ShaderChunk chunk;
    for (auto _ : state) {
        bool ok = ShaderChunkRead(bytes.data(), bytes.size(), &chunk);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(chunk.shaders.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ChunkRead);

void BM_ChunkCopyPeer(benchmark::State& state) {
    const std::vector<uint8_t> bytes = ShaderChunkWrite(MaterialChunk());
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        copy = bytes;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ChunkCopyPeer);

void BM_RecordHash(benchmark::State& state) {
    const ShaderRecord record = MaterialChunk().shaders[0];
    for (auto _ : state)
        benchmark::DoNotOptimize(Dx9ShaderRecordHash(record));
}
BENCHMARK(BM_RecordHash);

void BM_RecordSumPeer(benchmark::State& state) {
    const ShaderRecord record = MaterialChunk().shaders[0];
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t w : record.tokens)
            sum += w;
        for (uint32_t w : record.registers)
            sum += w;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RecordSumPeer);

}  // namespace

BENCHMARK_MAIN();
