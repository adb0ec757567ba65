// The map data file's readers against plain loops over the same bytes, in
// one run:
// - MapPathRead of a 10,000-name dependency list (names of 20 to 40
//   characters) into a wide array, against a StrParseNext walk over the same
//   names (aligned, without copying them): the list reader's copy costs at
//   most twice the walk.
// - MsChunkRead over 100,000 bloat-stage records of 4 to 64 body bytes,
//   against a plain bounds-checked byte reader of the same headers: the
//   record reader costs at most 1.25 times the plain one.
// - MapDataConvert of a 16 x 16-chunk strip map made by the map file
//   builder, against the same chunks' converters called directly (each
//   chunk copied when its converter writes nothing): the conversion with
//   its containers costs at most 1.2 times the direct calls.
//
// Throughput is bytes per second. Later map work adds its readers here.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Collision/Coll.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Zones/Zones.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct NameList {
    std::vector<uint8_t> chunk;  // the dependency list chunk
    std::vector<char16_t> wide;  // its names, aligned

    NameList() {
        std::mt19937 rng(105);
        std::uniform_int_distribution<int> length(20, 40), letter('a', 'z');
        const uint32_t signature = MAP_PATH_SIGNATURE;
        chunk.resize(4);
        std::memcpy(chunk.data(), &signature, 4);
        chunk.push_back(MAP_PATH_VERSION);
        for (int i = 0; i < 10000; ++i) {
            int n = length(rng);
            for (int c = 0; c < n; ++c)
                wide.push_back(char16_t(c == n - 4 ? '.' : letter(rng)));
            wide.push_back(0);
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(wide.data());
        chunk.insert(chunk.end(), bytes, bytes + wide.size() * 2);
    }
};

const NameList& Names() {
    static const NameList names;
    return names;
}

struct Records {
    std::vector<uint8_t> body;

    Records() {
        std::mt19937 rng(105);
        std::uniform_int_distribution<uint32_t> length(4, 64);
        for (int i = 0; i < 100000; ++i) {
            uint32_t n = length(rng);
            body.push_back(uint8_t(i % 4));
            for (int b = 0; b < 4; ++b)
                body.push_back(uint8_t(n >> (8 * b)));
            body.insert(body.end(), n, uint8_t(i));
        }
    }
};

const Records& RecordSet() {
    static const Records records;
    return records;
}

void BM_MapPathRead(benchmark::State& state) {
    const NameList& list = Names();
    TArray<char16_t> names(4096);
    for (auto _ : state) {
        names.Trim(0);
        bool ok = MapPathRead(uint32_t(list.chunk.size()), list.chunk.data(), &names);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(names.Ptr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(list.chunk.size()));
}
BENCHMARK(BM_MapPathRead);

void BM_StrParseNextWalk(benchmark::State& state) {
    const NameList& list = Names();
    for (auto _ : state) {
        const char16_t* cursor = list.wide.data();
        const char16_t* end = cursor + list.wide.size();
        size_t count = 0;
        while (const char16_t* name = StrParseNext(&cursor, end)) {
            benchmark::DoNotOptimize(name);
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(list.chunk.size()));
}
BENCHMARK(BM_StrParseNextWalk);

void BM_MsChunkRead(benchmark::State& state) {
    const Records& records = RecordSet();
    const uint8_t* end = records.body.data() + records.body.size();
    for (auto _ : state) {
        const uint8_t* cursor = records.body.data();
        uint64_t sum = 0;
        for (uint32_t tag = 0;; tag = (tag + 1) % 4) {
            uint32_t length = 0;
            if (!MsChunkRead(MAP_STAGE_BLOAT, &cursor, end, tag, &length))
                break;
            sum += length;
            cursor += length;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(records.body.size()));
}
BENCHMARK(BM_MsChunkRead);

// The peer: a tag byte and a little-endian length, each bounds-checked.
void BM_PlainByteReader(benchmark::State& state) {
    const Records& records = RecordSet();
    const uint8_t* data = records.body.data();
    const size_t size = records.body.size();
    for (auto _ : state) {
        size_t at = 0;
        uint64_t sum = 0;
        for (uint32_t tag = 0;; tag = (tag + 1) % 4) {
            if (size - at < 5 || data[at] != tag)
                break;
            uint32_t length = uint32_t(data[at + 1]) | uint32_t(data[at + 2]) << 8 |
                              uint32_t(data[at + 3]) << 16 | uint32_t(data[at + 4]) << 24;
            at += 5;
            if (length > size - at)
                break;
            sum += length;
            at += length;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(records.body.size()));
}
BENCHMARK(BM_PlainByteReader);

// A 16 x 16-chunk strip map: parameters, a terrain of 4 KiB a chunk, and
// 64 KiB chunks of the other kinds that have data.
struct StripMap {
    std::vector<std::pair<uint32_t, MapFile::Bytes>> chunks;  // kind, data
    MapFile::Bytes file;

    StripMap() {
        using namespace MapFile;
        std::mt19937 rng(106);
        auto bytes = [&](size_t n) {
            Bytes out(n);
            for (uint8_t& b : out)
                b = uint8_t(rng());
            return out;
        };
        chunks = {{HEADER, Header()},          {PARAMS, ParamsChunks(16, 16)},
                  {PROPS, bytes(65536)},       {ZONES, bytes(65536)},
                  {COLLISION, bytes(65536)},   {TERRAIN, bytes(16 * 16 * 4096)},
                  {WATER, bytes(65536)},       {PATH, bytes(65536)},
                  {ENVIRONMENT, bytes(65536)}, {LOCATIONS, bytes(65536)},
                  {SIGHT, bytes(65536)},       {PATHEXT, bytes(65536)}};
        CBuilder builder;
        for (const auto& [kind, data] : chunks)
            builder.Chunk(kind, data, MAP_STAGE_STRIP);
        file = builder.Build();
    }
};
const StripMap& Strip() {
    static const StripMap map;
    return map;
}

void BM_MapDataConvert(benchmark::State& state) {
    const StripMap& map = Strip();
    for (auto _ : state) {
        MsProgress progress(nullptr, 0);
        TArray<uint8_t> output;
        bool ok = MapDataConvert(u"bench.map", uint32_t(map.file.size()), map.file.data(),
                                 MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &output);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(output.Ptr());
    }
    GrLightShutdown();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(map.file.size()));
}
BENCHMARK(BM_MapDataConvert);

// The peer: each chunk's converter into its own buffer, in list order.
void BM_ChunkConvertersDirect(benchmark::State& state) {
    const StripMap& map = Strip();
    for (auto _ : state) {
        MsProgress progress(nullptr, 0);
        MapBloatState bloat{};
        uint64_t total = 0;
        for (const auto& [kind, data] : map.chunks) {
            TArray<uint8_t> out(131072);
            const MapChunkInfo& info = MapChunkGetInfo(kind);
            if (info.convert)
                info.convert(MAP_STAGE_BLOAT, MAP_TYPE_CLIENT, uint32_t(data.size()), data.data(),
                             nullptr, &bloat, &progress, &out);
            if (out.Count() == 0)
                out.Append(data.data(), uint32_t(data.size()));
            total += out.Count();
        }
        if (bloat.terrain)
            TrnDestroy(bloat.terrain);
        if (bloat.props)
            PropsDestroy(bloat.props);
        if (bloat.zones)
            ZonesDestroy(bloat.zones);
        if (bloat.collision)
            CollDestroy(bloat.collision);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(map.file.size()));
}
BENCHMARK(BM_ChunkConvertersDirect);

}  // namespace

BENCHMARK_MAIN();
