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
// - TrnCodecHeightDecode of 64 chunks (the test writer's encoder over
//   seeded blocks), against zlib's inflate of a Z_HUFFMAN_ONLY stream of as
//   many symbols with the same histogram (symbols ranked by frequency into
//   bytes, the rarest sharing byte 255): the height decoder runs at least
//   half as fast per symbol.
// - TrnCodecShadowDecode of a 272 x 272 mask, against a bit-by-bit
//   decoder of the same code: at least 4 times as fast.
// - TrnDataImport of a 64 x 64-chunk terrain, against memcpy of its bytes:
//   at most 3 times the copy.
// - ChunkBoxSet::BuildLeafList of a fully split set, against a plain
//   recursive walk of the same box map in the same child order into an
//   array: the leaf list, chained blocks included, is at least as fast.
// - A release and create cycle of a 17 x 17 grid of chunks (the view
//   window), once warm: no allocation at all (the allocs counter is 0).
// - A rough chunk's box choice, triangulation and index buffer at eye
//   distances of 2000, 12000 and 24000 units, against meshoptimizer's
//   meshopt_simplify of the same 33 x 33 grid mesh to the same index count:
//   at most 0.2 times its time. The index buffer's ACMR (cache 16) is at
//   most 1.25 times that of the same triangles reordered by
//   meshopt_optimizeVertexCache (the ratio counter).
// - The decimate phases for an eye that moves every frame over 5 x 5
//   chunks: once warm, the allocs counter is 0 (each chunk reuses its index
//   storage; indexArrays counts the arrays built).
// - EnvUpdate with 200 circle zones, 20 of them holding the target point,
//   against a plain loop that weighs all 200 zones and computes the same
//   blend: at least 3 times as fast; a steady update allocates nothing (the
//   allocs counter is 0).
//
// - TrnQueryAltitude at radii 50 and 500 over a seeded rough 8 x 8-chunk
//   terrain, against a plain loop over the same cells' triangles (the
//   disc's bounding square) that takes each triangle's vertices inside, its
//   edges' crossings of the circle and its plane's rim point: at least as
//   fast at 50, at least 3 times at 500.
// - TrnQueryIntersectRay of 3000-unit rays coming down onto that terrain,
//   against a test of every triangle in the ray's bounding box: at least
//   20 times as fast.
// - TrnQueryAltitudeLod at radius 500 with the terrain's chunks built and
//   triangulated around the eye: its time is reported beside
//   TrnQueryAltitude's.
// - ZoneContains over 16 seeded simple 100-vertex polygons and 1024 points
//   around each, against GEOS's prepared-geometry contains (points made
//   before the timing) and PartitionPolygonContainsPoint on the same
//   polygons and points: at most 1.0 times GEOS's time and at least twice
//   as fast as the partition test. The inside counter shows the count of
//   each (the partition test leaves out points within a unit of cross
//   product of an edge, so it may differ by a few).
// - PropsImport of a bloat-stage chunk of 20,000 props (four footprint
//   points each, 2,000 keys; the destroy is not timed), against memcpy of
//   the chunk: the target is at most 4 times the copy.
// - PropsBuildCollision of 5,000 props over 50 models (outlines of 32
//   points, a third of them on straight runs, read through the fake model
//   layer), against a plain loop transforming and rounding the same outline
//   points without simplification: at most 2 times the loop.
// - PropsUpdateView over the 20,000 props of the import row, the camera at
//   the map's centre with a fog distance of 9,000 units (a query radius of
//   6 cells) and a level-3 grid that shows a quarter circle ahead of it,
//   against a brute-force loop over every prop that tests its cells within
//   the same radius against the same grid and keeps the same props (the
//   props counter of both): at least 10 times as fast. Both run quiet
//   (loaded:0) and with a busy thread on every core (loaded:1).
// - PropsIntersectSegment over a main list of 500 props with models (one
//   collision box each, through the fake model layer), against a loop
//   calling ModelIntersectLayers on the same models with the same shrinking
//   distance: at most 1.2 times the loop.
// - MapSoundUpdate with 500 emitters on a grid (about 20 around the target,
//   sounds started once by a sound seam that only hands out handles),
//   against a plain loop computing the same first-sound weights: at most
//   1.5 times the loop; a steady update allocates nothing (allocs 0).
// - ZonesGetPlacements over a 16 x 16-chunk map against populating every
//   chunk of levels 1-4 once into a plain store: at most 1.5 times its time.
// - Population of 32 x 32 level-0 chunks wholly inside a 100-vertex zone
//   (coverage 3) against a plain loop making the same candidate draws with
//   a polygon test per point: at least twice as fast.
// - A camera moving one level-0 chunk a frame across that map and back:
//   once warm, the allocs counter is 0.
//
// - TrnQueryGeosetInCircle at radius 300 over full-resolution chunks (the
//   same region each time: collection and hash), against a plain loop
//   collecting the triangles of the cells under the disc's bounding square:
//   at most 2 times its time.
// - TrnQueryLine over 5,000 units of a terrain built and triangulated
//   around the eye, against a clip of the segment by every displayed
//   triangle whose box meets the segment's, crossings sorted: at least 10
//   times as fast.
// - MapOverlaySetUpdate of 200 still overlays (two animated layers each)
//   once built: the allocs counter is 0.
//
// Throughput is bytes per second (items: height symbols). Later map work
// adds its readers here.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Collision/Coll.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnBoxSet.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnLine.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnMesh.h"
#include "Engine/Map/Terrain/TrnModel.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnStitch.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"
#include "Engine/Map/Zones/Zones.h"
#include "bench/AllocCount.h"
#include "bench/BenchLoad.h"
#include "tests/TestUtil/Map/EnvChunkWriter.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Map/MapSoundLocWriter.h"
#include "tests/TestUtil/Map/TrnDataWriter.h"
#include "tests/TestUtil/Map/TrnMeshCheck.h"
#include "tests/TestUtil/Map/ZoneChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>
#include <meshoptimizer.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <tuple>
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

// A 16 x 16-chunk strip map that converts: parameters, props, zones,
// collision, terrain, environment, locations and sight chunks from the test
// writers, and 64 KiB of water (copied as it is: water has no converter).
// The path chunks are left out: the load makes the map's own.
struct StripMap {
    std::vector<std::pair<uint32_t, MapFile::Bytes>> chunks;  // kind, data
    MapFile::Bytes file;

    // 64 zones of 12 to 40 vertices without definitions.
    static MapFile::Bytes Zones() {
        std::mt19937 rng(140);
        ZoneChunk::Strip strip;
        for (unsigned i = 0; i < 64; ++i) {
            ZoneChunk::Zone zone;
            zone.defId = 0;
            zone.vertices = ZoneChunk::Regular(12 + i % 29, float(int(rng() % 40000) - 20000),
                                               float(int(rng() % 40000) - 20000), 1500.0f);
            strip.zones.push_back(zone);
        }
        return strip.Build();
    }

    // Both location sets, 1000 locations each.
    static MapFile::Bytes Locations(std::mt19937& rng) {
        std::vector<MapSoundLocChunk::RawLocRecord> records(2);
        for (uint8_t tag = 0; tag < 2; ++tag) {
            records[tag].tag = tag;
            for (int i = 0; i < 1000; ++i)
                records[tag].entries.push_back({float(int(rng() % 40000) - 20000),
                                                float(int(rng() % 40000) - 20000), uint8_t(rng()),
                                                uint16_t(rng())});
        }
        return MapSoundLocChunk::LocRaw(records);
    }

    StripMap() {
        using namespace MapFile;
        std::mt19937 rng(106);
        auto bytes = [&](size_t n) {
            Bytes out(n);
            for (uint8_t& b : out)
                b = uint8_t(rng());
            return out;
        };
        PropsChunk::Strip props;
        for (int i = 0; i < 2000; ++i) {
            PropsChunk::StripProp p;
            p.x = float(int(rng() % 40000) - 20000);
            p.y = float(int(rng() % 40000) - 20000);
            p.a = uint8_t(rng());
            p.footprint = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
            props.props.push_back(p);
        }
        std::vector<std::vector<PropsChunk::CollPoint>> objects(200);
        for (auto& object : objects)
            for (int k = 0; k < 30; ++k)
                object.push_back({int32_t(rng() % 40000), int32_t(rng() % 40000), uint8_t(k % 3)});
        chunks = {{HEADER, Header()},
                  {PARAMS, ParamsChunks(16, 16)},
                  {PROPS, props.Build()},
                  {ZONES, Zones()},
                  {COLLISION, PropsChunk::Collision(objects)},
                  {TERRAIN, TrnData::Strip::Make(16, 16, 106, nullptr).Build()},
                  {WATER, bytes(65536)},
                  {ENVIRONMENT, EnvChunk::Chunk{}.Build()},
                  {LOCATIONS, Locations(rng)},
                  {SIGHT, SightChunk::Strip()}};
        CBuilder builder;
        for (const auto& [kind, data] : chunks)
            builder.Chunk(kind, data, MAP_STAGE_STRIP);
        builder.Depends(PROPS, {u"rock.mdl"}, MAP_STAGE_STRIP);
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
        const bool ok = MapDataConvert(u"bench.map", uint32_t(map.file.size()), map.file.data(),
                                       MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &output);
        // A refused conversion stops early: its time says nothing.
        if (!ok || !MapBloatIsCurrent(output.Count(), output.Ptr())) {
            state.SkipWithError("the strip map did not convert");
            break;
        }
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
                             kind == MapFile::PROPS ? u"rock.mdl\0" : nullptr, &bloat, &progress,
                             &out);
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

// --- Terrain ------------------------------------------------------------------------------

// 64 chunks of heights, and the zlib peer over the same symbol counts.
struct HeightSet {
    std::vector<uint8_t> record;
    std::vector<uint8_t> deflated;  // Z_HUFFMAN_ONLY stream
    size_t symbols = 0;

    HeightSet() {
        const std::vector<TrnData::Block> blocks = TrnData::RandomBlocks(8, 8, 107);
        record = TrnData::EncodeHeights(8, 8, blocks).record;
        // Every coded value: the DC of a block and its 15 Huffman symbols.
        std::map<uint32_t, uint64_t> freq;
        std::vector<uint32_t> stream;
        for (const TrnData::Block& b : blocks) {
            stream.push_back(1024);  // the DC stands for one symbol
            for (int k = 1; k < 16; ++k)
                stream.push_back(b[k] >= -512 && b[k] <= 510 ? uint32_t(b[k] + 512) : 1023u);
        }
        for (uint32_t v : stream)
            ++freq[v];
        std::vector<std::pair<uint64_t, uint32_t>> ranked;
        for (auto [v, n] : freq)
            ranked.emplace_back(n, v);
        std::sort(ranked.rbegin(), ranked.rend());
        std::map<uint32_t, uint8_t> byteOf;
        for (size_t i = 0; i < ranked.size(); ++i)
            byteOf[ranked[i].second] = uint8_t(std::min<size_t>(i, 255));
        std::vector<uint8_t> bytes;
        for (uint32_t v : stream)
            bytes.push_back(byteOf[v]);
        symbols = bytes.size();
        z_stream z{};
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY);
        deflated.resize(deflateBound(&z, uLong(bytes.size())));
        z.next_in = bytes.data();
        z.avail_in = uInt(bytes.size());
        z.next_out = deflated.data();
        z.avail_out = uInt(deflated.size());
        deflate(&z, Z_FINISH);
        deflated.resize(z.total_out);
        deflateEnd(&z);
    }
};
const HeightSet& Heights() {
    static const HeightSet set;
    return set;
}

void BM_TrnHeightDecode(benchmark::State& state) {
    const HeightSet& set = Heights();
    TArray<uint8_t> out;
    for (auto _ : state) {
        out.Trim(0);
        const uint8_t* cursor = set.record.data();
        bool ok = TrnCodecHeightDecode(Coord2u{256, 256}, &cursor,
                                       set.record.data() + set.record.size(), &out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.symbols));
}
BENCHMARK(BM_TrnHeightDecode);

void BM_ZlibHuffmanInflate(benchmark::State& state) {
    const HeightSet& set = Heights();
    std::vector<uint8_t> out(set.symbols);
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(set.deflated.data());
        z.avail_in = uInt(set.deflated.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        int result = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.symbols));
}
BENCHMARK(BM_ZlibHuffmanInflate);

// A mask of runs from 1 to 40 bits and its code.
struct ShadowSet {
    std::vector<uint8_t> code;

    ShadowSet() {
        std::mt19937 rng(107);
        std::vector<uint8_t> mask(TrnData::MASK_BYTES, 0);
        uint32_t bit = 0;
        for (uint32_t value = 0; bit < TrnData::MASK_SIZE * TrnData::MASK_SIZE; value ^= 1)
            for (uint32_t run = 1 + rng() % 40;
                 run && bit < TrnData::MASK_SIZE * TrnData::MASK_SIZE; --run, ++bit)
                if (value)
                    mask[bit / 8] |= uint8_t(0x80 >> (bit % 8));
        code = TrnData::EncodeMask(mask);
    }
};
const ShadowSet& Shadow() {
    static const ShadowSet set;
    return set;
}

void BM_TrnShadowDecode(benchmark::State& state) {
    const ShadowSet& set = Shadow();
    std::vector<uint8_t> mask(TrnData::MASK_BYTES);
    for (auto _ : state) {
        bool ok =
            TrnCodecShadowDecode(uint32_t(set.code.size()), set.code.data(), mask.data(),
                                 TRN_SHADOW_MASK_SIZE, TRN_SHADOW_ROW_BYTES, TRN_SHADOW_MASK_SIZE);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(mask.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TrnData::MASK_BYTES));
}
BENCHMARK(BM_TrnShadowDecode);

// The peer: every bit of a run written by itself.
void BM_ShadowDecodeBitByBit(benchmark::State& state) {
    const ShadowSet& set = Shadow();
    std::vector<uint8_t> mask(TrnData::MASK_BYTES);
    for (auto _ : state) {
        size_t in = 0;
        bool ok = true;
        for (uint32_t r = 0; r < TrnData::MASK_SIZE && ok; ++r) {
            uint8_t* row = mask.data() + r * TrnData::MASK_ROW_BYTES;
            uint32_t value = 0, sum = 0;
            while (sum < TrnData::MASK_SIZE && in < set.code.size()) {
                uint32_t b = set.code[in++];
                uint32_t n = b == 255 ? 254 : b;
                if (n > TrnData::MASK_SIZE - sum) {
                    ok = false;
                    break;
                }
                for (uint32_t i = 0; i < n; ++i, ++sum) {
                    const uint8_t bitMask = uint8_t(0x80 >> (sum % 8));
                    row[sum / 8] =
                        uint8_t(value ? row[sum / 8] | bitMask : row[sum / 8] & ~bitMask);
                }
                if (b != 255)
                    value ^= 1;
            }
            ok = ok && sum == TrnData::MASK_SIZE;
        }
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(mask.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TrnData::MASK_BYTES));
}
BENCHMARK(BM_ShadowDecodeBitByBit);

// A 64 x 64-chunk bloat-stage terrain.
struct BigTerrain {
    std::vector<uint8_t> data;
    MapParams params{0, 0, 64 * 3072.0f, 64 * 3072.0f, 0, {}};

    BigTerrain() {
        TrnData::Bloat b = TrnData::Bloat::Flat(64, 64);
        for (size_t i = 0; i < b.heights.size(); ++i)
            b.heights[i] = float(i % 4093) - 2000;
        data = b.Build();
    }
};
const BigTerrain& Big() {
    static const BigTerrain terrain;
    return terrain;
}

void BM_TrnDataImport(benchmark::State& state) {
    const BigTerrain& big = Big();
    for (auto _ : state) {
        TrnTerrain* terrain = TrnDataImport(big.params, 0, uint32_t(big.data.size()),
                                            big.data.data(), nullptr, nullptr);
        benchmark::DoNotOptimize(terrain);
        if (!terrain) {
            state.SkipWithError("the terrain was refused");
            break;
        }
        TrnDestroy(terrain);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big.data.size()));
}
BENCHMARK(BM_TrnDataImport)->Unit(benchmark::kMillisecond);

void BM_TerrainMemcpy(benchmark::State& state) {
    const BigTerrain& big = Big();
    for (auto _ : state) {
        // A new block each time, as the import's fields are (not zeroed first).
        std::unique_ptr<uint8_t[]> copy(new uint8_t[big.data.size()]);
        std::memcpy(copy.get(), big.data.data(), big.data.size());
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big.data.size()));
}
BENCHMARK(BM_TerrainMemcpy)->Unit(benchmark::kMillisecond);

// --- Terrain chunk boxes and chunks ------------------------------------------------------

struct FullSet {
    TrnChainBuffer buffer;
    ChunkBoxSet set;
    FullSet() {
        TrnChainBufferInit(&buffer);
        set.Init();
        set.Bind(&buffer);
        set.SplitAll();
    }
    ~FullSet() {
        set.Free();
        TrnChainBufferFree(&buffer);
    }
};

void BM_TrnBuildLeafList(benchmark::State& state) {
    FullSet full;
    for (auto _ : state) {
        full.set.BuildLeafList();
        benchmark::DoNotOptimize(full.set.m_leaves.m_first);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TRN_CELLS);
}
BENCHMARK(BM_TrnBuildLeafList);

void WalkBoxes(const ChunkBoxSet& set, uint32_t box, uint16_t* out, uint32_t* count) {
    if (box < TRN_SPLIT_BOXES && set.IsSplit(box)) {
        uint32_t child = 4 * box + 1 + g_trnTable.boxChildFirst[box];
        for (; child; child = g_trnTable.boxChildNext[child])
            WalkBoxes(set, child, out, count);
    } else {
        out[(*count)++] = uint16_t(box);
    }
}

void BM_TrnRecursiveBoxWalk(benchmark::State& state) {
    FullSet full;
    std::vector<uint16_t> out(TRN_CELLS);
    for (auto _ : state) {
        uint32_t count = 0;
        WalkBoxes(full.set, 0, out.data(), &count);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TRN_CELLS);
}
BENCHMARK(BM_TrnRecursiveBoxWalk);

void BM_TrnChunkGridCycle(benchmark::State& state) {
    constexpr uint32_t side = 17;
    TrnChunkGrid grid;
    TrnChunkGridInit(&grid, Coord2u{side, side});
    auto cycle = [&] {
        for (TrnChunkGridIter it(&grid, 0, 0, side, side); it.More(); it.Next()) {
            TrnChunk* chunk = TrnChunkGridCreate(&grid, it.Coord());
            chunk->m_boxes.SplitBox(0);
            chunk->m_boxes.SplitBox(1);
            chunk->m_boxes.BuildLeafList();  // seven leaves: one chained block
        }
        for (TrnChunkGridIter it(&grid, 0, 0, side, side); it.More(); it.Next())
            TrnChunkGridRelease(&grid, it.Coord());
    };
    cycle();  // warm: every chunk object and block exists
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        cycle();
    state.counters["allocs"] = double(s_allocs.load() - allocs);
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
    TrnChunkGridFree(&grid);
}
BENCHMARK(BM_TrnChunkGridCycle);

// --- Terrain update ----------------------------------------------------------------------

// A 32 x 32-chunk terrain with gentle slopes; the eye at chunk (cx, cy).
TrnTerrain* WindowTerrain() {
    TrnTerrain* terrain = TrnCreate(MapParams{0.0f, 0.0f, 98304.0f, 98304.0f, 0, {}}, 0);
    for (uint32_t y = 0; y <= terrain->dims.y; ++y)
        for (uint32_t x = 0; x <= terrain->dims.x; ++x)
            terrain->mapMgr->heights.At(x, y) = float((x * 7 + y * 13) % 97);
    TrnUpdateSetBudget(terrain, 2);
    return terrain;
}

Coord3f ChunkCentre(float cx, float cy) {
    return Coord3f{(cx + 0.5f) * 3072.0f, 98304.0f - (cy + 0.5f) * 3072.0f, 0.0f};
}

// A whole 17 x 17 window built in one frame with budget setting 2.
void BM_TrnWindowBuild(benchmark::State& state) {
    const Coord3f eye = ChunkCentre(16, 16);
    for (auto _ : state) {
        state.PauseTiming();
        TrnTerrain* terrain = WindowTerrain();
        state.ResumeTiming();
        TrnUpdateCamera(terrain, eye, eye, true);
        state.PauseTiming();
        TrnDestroy(terrain);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 289);
}
BENCHMARK(BM_TrnWindowBuild)->Unit(benchmark::kMillisecond);

// The peer: the same 289 geosets from the same vertex arrays.
void BM_TrnGeosetCreateDirect(benchmark::State& state) {
    TrnTerrain* terrain = WindowTerrain();
    std::vector<TrnSharedVertices> arrays(289);
    for (uint32_t i = 0; i < 289; ++i)
        TrnUpdateFillVertices(terrain, &arrays[i], Coord2u{8 + i % 17, 8 + i / 17});
    std::vector<HGrGeoset> geosets(289);
    for (auto _ : state) {
        for (uint32_t i = 0; i < 289; ++i)
            geosets[i] =
                GrGeosetCreate(TRN_VERTICES, TRN_FVF_SHARED, arrays[i].vertices, 0, nullptr, 0);
        state.PauseTiming();
        for (HGrGeoset g : geosets)
            HandleClose(HandleFrom(g));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 289);
    TrnDestroy(terrain);
}
BENCHMARK(BM_TrnGeosetCreateDirect)->Unit(benchmark::kMillisecond);

// A frame whose eye did not move, with nothing queued.
void BM_TrnCameraUnmoved(benchmark::State& state) {
    TrnTerrain* terrain = WindowTerrain();
    const Coord3f eye = ChunkCentre(16, 16);
    TrnUpdateCamera(terrain, eye, eye, true);
    TrnUpdateCamera(terrain, eye, eye, true);  // installs and re-evaluates
    TrnUpdateFlush(terrain);
    TrnUpdateRun(terrain, 0);
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        TrnUpdateCamera(terrain, eye, eye, true);
    state.counters["allocs"] = double(s_allocs.load() - allocs);
    TrnDestroy(terrain);
}
BENCHMARK(BM_TrnCameraUnmoved);

// The window moved by one chunk and back: the bands released and
// requested (the queued tasks then dropped by the move back), no build.
void BM_TrnWindowMove(benchmark::State& state) {
    TrnTerrain* terrain = WindowTerrain();
    const Coord3f a = ChunkCentre(16, 16), b = ChunkCentre(17, 16);
    TrnUpdateCamera(terrain, a, a, true);
    TrnUpdateFlush(terrain);
    TrnUpdateRun(terrain, 0);
    for (uint32_t warm = 0; warm < 4; ++warm) {
        TrnUpdateTrackEye(terrain, b, b, false);
        TrnUpdateTrackEye(terrain, a, a, false);
    }
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        TrnUpdateTrackEye(terrain, b, b, false);
        TrnUpdateTrackEye(terrain, a, a, false);
    }
    state.counters["allocs"] = double(s_allocs.load() - allocs);
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    TrnDestroy(terrain);
}
BENCHMARK(BM_TrnWindowMove);

// --- Terrain chunk level of detail ---------------------------------------------------------

// Rough ground: long waves, ridges, cliffs and noise of 200 units.
float LodRoughHeight(uint32_t x, uint32_t y) {
    const float fx = float(x), fy = float(y);
    float h = 400.0f * std::sin(fx * 0.1f) * std::cos(fy * 0.074f) +
              150.0f * std::sin((fx + fy) * 0.21f + 2.0f);
    if (((x / 23 + y / 17) % 5) == 0)
        h -= 300.0f;
    uint32_t r = (x * 73856093u) ^ (y * 19349663u);
    r ^= r >> 13;
    r *= 0x5bd1e995u;
    r ^= r >> 15;
    return h + float(r % 200);
}

TrnTerrain* LodTerrain(float side) {
    TrnTerrain* terrain = TrnCreate(MapParams{0.0f, 0.0f, side, side, 0, {}}, 0);
    for (uint32_t y = 0; y <= terrain->dims.y; ++y)
        for (uint32_t x = 0; x <= terrain->dims.x; ++x)
            terrain->mapMgr->heights.At(x, y) = LodRoughHeight(x, y);
    return terrain;
}

TrnChunk* LodBuiltChunk(TrnTerrain* terrain, Coord2u coord) {
    TrnChunk* chunk = TrnChunkGridCreate(&terrain->chunks, coord);
    TrnChunkSetCoord(chunk, coord, terrain->rect);
    const CTiledImage<float>& h = terrain->mapMgr->heights;
    const uint32_t x = coord.x * CHUNK_SIZE, y = coord.y * CHUNK_SIZE;
    TrnChunkSetCorners(chunk, h.At(x, y), h.At(x + CHUNK_SIZE, y), h.At(x, y + CHUNK_SIZE),
                       h.At(x + CHUNK_SIZE, y + CHUNK_SIZE));
    TrnChunkLinkNeighbours(&terrain->chunks, terrain->gridDims, coord);
    chunk->m_flags |= CHUNK_FLAG_BUILT;
    chunk->m_flags &= ~CHUNK_FLAG_NEIGHBOURS_DIRTY;
    ChunkComputeBoxErrors(chunk, terrain);
    return chunk;
}

// Chunk (1, 1) of a 4 x 4-chunk rough terrain, the eye at a horizontal
// distance from its centre, 1500 units up.
struct LodOneChunk {
    TrnTerrain* terrain = LodTerrain(12288.0f);
    TrnChunk* chunk = LodBuiltChunk(terrain, Coord2u{1, 1});
    TArray<Coord2u> queue;
    TArray<TrnStitchEntry> send;

    ~LodOneChunk() {
        TrnDestroy(terrain);
    }
    Coord3f Eye(float distance) const {
        return Coord3f{chunk->m_origin.x + 1536.0f + distance, chunk->m_origin.y - 1536.0f,
                       -1500.0f};
    }
    // Chooses, triangulates and indexes; the index array stays pending.
    void Run(const Coord3f& eye) {
        ChunkDropIndexBuffer(chunk);
        ChunkChooseBoxes(chunk, eye);
        chunk->m_flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
        ChunkTriangulate(chunk, terrain->gridDims, &queue, &send);
        queue.SetCount(0);
        send.SetCount(0);
        chunk->m_flags |= CHUNK_FLAG_AWAITING_MODELING;
        ChunkBuildIndexBuffer(chunk);
    }
};

// The 33 x 33 grid mesh of the same chunk: positions in the shared vertex
// order and two triangles a cell.
struct LodGridMesh {
    std::vector<float> positions;
    std::vector<uint32_t> indices;

    explicit LodGridMesh(const LodOneChunk& lod) {
        const CTiledImage<float>& h = lod.terrain->mapMgr->heights;
        positions.resize(TRN_VERTICES * 3);
        for (uint32_t v = 0; v < TRN_VERTICES; ++v) {
            const TrnVertexPos p = g_trnTable.vertexPos[v];
            positions[v * 3] = lod.chunk->m_origin.x + 96.0f * float(p.x);
            positions[v * 3 + 1] = lod.chunk->m_origin.y - 96.0f * float(p.y);
            positions[v * 3 + 2] = h.At(CHUNK_SIZE + p.x, CHUNK_SIZE + p.y);
        }
        auto at = [](uint32_t x, uint32_t y) {
            return uint32_t(g_trnTable.vertexIndex[y * TRN_SAMPLES + x]);
        };
        for (uint32_t y = 0; y < CHUNK_SIZE; ++y)
            for (uint32_t x = 0; x < CHUNK_SIZE; ++x)
                indices.insert(indices.end(), {at(x, y), at(x + 1, y), at(x, y + 1), at(x, y + 1),
                                               at(x + 1, y), at(x + 1, y + 1)});
    }
};

// Box choice, triangulation and index buffer of one chunk.
void BM_TrnChunkLod(benchmark::State& state) {
    LodOneChunk lod;
    const Coord3f eye = lod.Eye(float(state.range(0)));
    for (auto _ : state) {
        lod.Run(eye);
        benchmark::DoNotOptimize(lod.chunk->m_indexBuffer.indices);
    }
    state.counters["indices"] = double(lod.chunk->m_indexBuffer.indexCount);
}
BENCHMARK(BM_TrnChunkLod)->Arg(2000)->Arg(12000)->Arg(24000);

// The peer: meshoptimizer's simplifier of the full grid mesh down to the
// same index count.
void BM_MeshoptSimplifyChunk(benchmark::State& state) {
    LodOneChunk lod;
    lod.Run(lod.Eye(float(state.range(0))));
    const size_t target = lod.chunk->m_indexBuffer.indexCount;
    const LodGridMesh mesh(lod);
    std::vector<uint32_t> out(mesh.indices.size());
    size_t count = 0;
    for (auto _ : state) {
        count = meshopt_simplify(out.data(), mesh.indices.data(), mesh.indices.size(),
                                 mesh.positions.data(), TRN_VERTICES, 12, target, 1.0f);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["indices"] = double(count);
    state.counters["target"] = double(target);
}
BENCHMARK(BM_MeshoptSimplifyChunk)->Arg(2000)->Arg(12000)->Arg(24000);

// Cache quality of the chunk's index buffer: its ACMR (cache of 16)
// against the same triangles reordered by meshoptimizer.
void BM_TrnChunkAcmr(benchmark::State& state) {
    LodOneChunk lod;
    lod.Run(lod.Eye(float(state.range(0))));
    const TrnChunkIndexBuffer& buffer = lod.chunk->m_indexBuffer;
    const std::vector<uint32_t> ours(buffer.indices, buffer.indices + buffer.indexCount);
    std::vector<uint32_t> reordered(ours.size());
    meshopt_optimizeVertexCache(reordered.data(), ours.data(), ours.size(), TRN_VERTICES);
    float acmr = 0;
    for (auto _ : state) {
        acmr = meshopt_analyzeVertexCache(ours.data(), ours.size(), TRN_VERTICES, 16, 0, 0).acmr;
        benchmark::DoNotOptimize(acmr);
    }
    const float best =
        meshopt_analyzeVertexCache(reordered.data(), reordered.size(), TRN_VERTICES, 16, 0, 0).acmr;
    state.counters["acmr"] = acmr;
    state.counters["acmrOptimized"] = best;
    state.counters["ratio"] = acmr / best;
}
BENCHMARK(BM_TrnChunkAcmr)->Arg(2000)->Arg(12000)->Arg(24000);

// The decimate phases for an eye that moves every frame, over 5 x 5 linked
// chunks: level-of-detail updates, triangulation, stitching and index
// buffers, the arrays freed as an install would hand them on. Once warm,
// nothing is allocated but the index arrays themselves.
void BM_TrnLodMovingEye(benchmark::State& state) {
    TrnTerrain* terrain = LodTerrain(24576.0f);
    std::vector<TrnChunk*> chunks;
    for (uint32_t y = 1; y < 6; ++y)
        for (uint32_t x = 1; x < 6; ++x)
            chunks.push_back(LodBuiltChunk(terrain, Coord2u{x, y}));
    TArray<Coord2u> queue, modeling;
    TArray<TrnStitchEntry> send;
    uint64_t arrays = 0;
    auto frame = [&](const Coord3f& eye) {
        for (TrnChunk* chunk : chunks)
            ChunkUpdateLod(chunk, eye, &queue);
        for (uint32_t i = 0; i < queue.Count(); ++i) {
            TrnChunk* chunk = TrnChunkGridGet(&terrain->chunks, queue[i]);
            ChunkTriangulate(chunk, terrain->gridDims, &queue, &send);
            ChunkRequestEdgeSplits(chunk, &send);
            if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
                chunk->m_flags |= CHUNK_FLAG_AWAITING_MODELING;
                modeling.Add(chunk->m_coord);
            }
        }
        for (uint32_t i = 0; i < send.Count(); ++i) {
            TrnChunk* chunk = TrnChunkGridGet(&terrain->chunks, {send[i].x, send[i].y});
            TrnChunk* n = chunk->m_neighbours[send[i].direction];
            ChunkSendEdgeSplits(chunk, terrain->gridDims, n, send[i].direction, &send);
            if (!n->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
                n->m_flags |= CHUNK_FLAG_AWAITING_MODELING;
                modeling.Add(n->m_coord);
            }
        }
        for (const Coord2u& c : modeling) {
            TrnChunk* chunk = TrnChunkGridGet(&terrain->chunks, c);
            ChunkBuildIndexBuffer(chunk);
            ChunkDropIndexBuffer(chunk);  // as an install does, after copying it
            ++arrays;
        }
        queue.SetCount(0);
        send.SetCount(0);
        modeling.SetCount(0);
    };
    const Coord3f eyes[2] = {Coord3f{6000.0f, 15000.0f, -1500.0f},
                             Coord3f{14000.0f, 9000.0f, -1500.0f}};
    for (uint32_t warm = 0; warm < 8; ++warm)
        frame(eyes[warm % 2]);
    arrays = 0;
    const uint64_t allocs = s_allocs.load();
    uint32_t i = 0;
    for (auto _ : state)
        frame(eyes[i++ % 2]);
    state.counters["allocs"] = double(s_allocs.load() - allocs);
    state.counters["indexArrays"] = double(arrays);
    TrnDestroy(terrain);
}
BENCHMARK(BM_TrnLodMovingEye);
// 200 circle zones over a 16 x 16-chunk map, each setting every group: 20
// around the target point (radius 300..500, centres within 150 of it), 180
// scattered away from it (radius 400, centres at least 2000 away).
constexpr Coord3f ENV_BENCH_TARGET = {1000.0f, -2000.0f, 0.0f};
const MapParams ENV_BENCH_PARAMS = {-24576, -24576, 24576, 24576, 0, {}};

CEnvironment* EnvBenchCreate() {
    EnvChunk::Chunk chunk;
    chunk.fogs.push_back({{10, 20, 30}, 1000, 9000, -500, 2000});
    chunk.lights.push_back({{7, 8, 9}, 64, {10, 11, 12}, 192});
    chunk.posts.push_back({128, 64, 32, {1, 2, 3}});
    chunk.winds.push_back({64, 0, 0, 128});
    chunk.clouds.push_back({64, 32, 2000, 128, 16, EnvChunk::NONE});
    chunk.names.push_back(EnvChunk::NONE);
    chunk.skies.push_back({});
    chunk.waters.push_back({});
    chunk.waters.back().altitude = 300;
    std::mt19937 random(115);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t i = 0; i < 200; ++i) {
        EnvChunk::Zone zone;
        zone.groups = EnvChunk::AllGroups(uint16_t(i % 2));
        if (i < 20) {
            zone.x = int32_t(ENV_BENCH_TARGET.x + 300 * (unit(random) - 0.5f));
            zone.y = int32_t(ENV_BENCH_TARGET.y + 300 * (unit(random) - 0.5f));
            zone.inner = 100 + uint32_t(100 * unit(random));
            zone.outer = 300 + uint32_t(200 * unit(random));
        } else {
            float x, y;
            do {
                x = -23000 + 46000 * unit(random);
                y = -23000 + 46000 * unit(random);
            } while (std::hypot(x - ENV_BENCH_TARGET.x, y - ENV_BENCH_TARGET.y) < 2000);
            zone.x = int32_t(x);
            zone.y = int32_t(y);
            zone.inner = 100;
            zone.outer = 400;
        }
        chunk.zones.push_back(zone);
    }
    const EnvChunk::Bytes bytes = chunk.Build();
    return EnvCreate(ENV_BENCH_PARAMS, uint32_t(bytes.size()), bytes.data(), nullptr, nullptr,
                     nullptr);
}

void BM_EnvUpdate(benchmark::State& state) {
    CEnvironment* env = EnvBenchCreate();
    const Coord3f view = {0.6f, 0.8f, 0.0f};
    for (int warm = 0; warm < 4; ++warm)
        EnvUpdate(env, nullptr, 0.016f, ENV_BENCH_TARGET, view);
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        EnvUpdate(env, nullptr, 0.016f, ENV_BENCH_TARGET, view);
        benchmark::DoNotOptimize(env->current.fogStart);
    }
    state.counters["allocs"] = double(s_allocs.load() - allocs);
    state.counters["zones"] = double(env->cloudSelection.Count());
    EnvDestroy(env);
    EnvShutdown();
}
BENCHMARK(BM_EnvUpdate);

// The peer: every zone weighed, the same six groups accumulated (the zone's
// own group or the global's) and resolved against the global record.
void BM_EnvPlainBlend(benchmark::State& state) {
    CEnvironment* env = EnvBenchCreate();
    const EnvSettings& global = env->global.settings;
    for (auto _ : state) {
        float sums[6] = {};
        float values[6][17] = {};
        float total = 0;
        for (EnvZone* zone : env->zones) {
            float w;
            if (!EnvZoneWeight(*zone, ENV_BENCH_TARGET.x, ENV_BENCH_TARGET.y, &w))
                continue;
            const EnvSettings& z = zone->settings;
            total += w;
            const EnvSettings& post = (z.flags & ENV_FLAG_POST) ? z : global;
            const float p[] = {post.postLevel,
                               post.postSaturation,
                               post.postTint,
                               float(post.postTintColor.b),
                               float(post.postTintColor.g),
                               float(post.postTintColor.r)};
            const EnvSettings& fog = (z.flags & ENV_FLAG_FOG) ? z : global;
            const float f[] = {float(fog.fogColor.b),
                               float(fog.fogColor.g),
                               float(fog.fogColor.r),
                               fog.fogStart,
                               fog.fogEnd,
                               fog.hazeStart,
                               fog.hazeEnd};
            const EnvSettings& light = (z.flags & ENV_FLAG_LIGHT) ? z : global;
            const EnvLightGroup& l = light.light;
            const float g[] = {float(l.ambientColor.b), float(l.ambientColor.g),
                               float(l.ambientColor.r), l.ambientIntensity,
                               float(l.sunColor.b),     float(l.sunColor.g),
                               float(l.sunColor.r),     l.sunIntensity};
            const EnvSettings& sky = (z.flags & ENV_FLAG_SKY) ? z : global;
            const float k[] = {sky.skyDomeScale, sky.skyHazeHeight, sky.skyHazeDistance,
                               sky.skyScrollX,   sky.skyScrollY,    sky.sunSize};
            const EnvSettings& water = (z.flags & ENV_FLAG_WATER) ? z : global;
            float a[17];
            std::memcpy(a, water.water, sizeof(water.water));
            for (uint32_t c = 0; c < 4; ++c) {
                a[9 + c] = float((water.waterAbsorptionColor >> (8 * c)) & 0xFF);
                a[13 + c] = float((water.waterSurfaceColor >> (8 * c)) & 0xFF);
            }
            const EnvSettings& wind = (z.flags & ENV_FLAG_WIND) ? z : global;
            const float v[] = {wind.windAzimuth, wind.windElevation, wind.windGust, wind.windSpeed};
            const float* groups[6] = {p, f, g, k, a, v};
            const uint32_t counts[6] = {6, 7, 8, 6, 17, 4};
            for (uint32_t i = 0; i < 6; ++i) {
                for (uint32_t j = 0; j < counts[i]; ++j)
                    values[i][j] += w * groups[i][j];
                sums[i] += w;
            }
        }
        // The global record fills what the zones leave of a whole.
        const float globalValues[6][17] = {
            {global.postLevel, global.postSaturation, global.postTint},
            {0, 0, 0, global.fogStart, global.fogEnd, global.hazeStart, global.hazeEnd},
            {0, 0, 0, global.light.ambientIntensity, 0, 0, 0, global.light.sunIntensity},
            {global.skyDomeScale, global.skyHazeHeight, global.skyHazeDistance},
            {global.water[0], global.water[1]},
            {global.windAzimuth, global.windElevation, global.windGust, global.windSpeed}};
        for (uint32_t i = 0; i < 6; ++i) {
            if (sums[i] < 1) {
                for (uint32_t j = 0; j < 17; ++j)
                    values[i][j] += (1 - sums[i]) * globalValues[i][j];
                sums[i] = 1;
            }
            for (float& value : values[i])
                value /= sums[i];
        }
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(total);
    }
    EnvDestroy(env);
    EnvShutdown();
}
BENCHMARK(BM_EnvPlainBlend);

// --- Terrain queries ---

// A seeded rough terrain of 8 x 8 chunks over (0, 0)..(24576, 24576).
TrnTerrain* QueryBenchTerrain() {
    TrnTerrain* terrain = TrnCreate(MapParams{0.0f, 0.0f, 24576.0f, 24576.0f, 0, {}}, 0);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(0.0f, 60.0f);
    for (uint32_t y = 0; y <= terrain->dims.y; ++y)
        for (uint32_t x = 0; x <= terrain->dims.x; ++x)
            terrain->mapMgr->heights.At(x, y) =
                400.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.037f) + noise(random);
    TrnMapComputeAllRanges(terrain->mapMgr);
    return terrain;
}

std::vector<Coord2f> QueryBenchPoints(uint32_t count) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> along(1000.0f, 23500.0f);
    std::vector<Coord2f> points(count);
    for (Coord2f& p : points)
        p = Coord2f{along(random), along(random)};
    return points;
}

// The brute-force disc altitude of one triangle (vertices relative to the
// centre): vertices inside, edge crossings, the plane's rim point.
float BruteTriangleTop(const Coord3f v[3], float r) {
    float best = INFINITY;
    for (int k = 0; k < 3; ++k) {
        const Coord3f& a = v[k];
        const Coord3f& b = v[(k + 1) % 3];
        if (a.x * a.x + a.y * a.y <= r * r)
            best = std::min(best, a.z);
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float qa = ex * ex + ey * ey, qb = 2 * (a.x * ex + a.y * ey);
        const float qc = a.x * a.x + a.y * a.y - r * r;
        const float disc = qb * qb - 4 * qa * qc;
        if (disc >= 0)
            for (float sign : {-1.0f, 1.0f}) {
                const float u = (-qb + sign * std::sqrt(disc)) / (2 * qa);
                if (u >= 0 && u <= 1)
                    best = std::min(best, a.z + u * (b.z - a.z));
            }
    }
    const float ax = v[1].x - v[0].x, ay = v[1].y - v[0].y, az = v[1].z - v[0].z;
    const float bx = v[2].x - v[0].x, by = v[2].y - v[0].y, bz = v[2].z - v[0].z;
    const float det = ax * by - ay * bx;
    const float gx = (az * by - ay * bz) / det, gy = (ax * bz - az * bx) / det;
    const float g = std::sqrt(gx * gx + gy * gy);
    if (g > 0) {
        const float px = -r * gx / g, py = -r * gy / g;
        bool in = true;
        for (int k = 0; k < 3 && in; ++k) {
            const Coord3f& a = v[k];
            const Coord3f& b = v[(k + 1) % 3];
            in = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x) <= 0;
        }
        if (in)
            best = std::min(best, v[0].z + gx * (px - v[0].x) + gy * (py - v[0].y));
    }
    return best;
}

float BruteAltitude(const TrnTerrain* terrain, float cx, float cy, float r) {
    const TrnRect& t = terrain->rect;
    const int32_t i0 = std::max(0, int32_t(std::floor((cx - r - t.x0) / 96)));
    const int32_t i1 = std::min(int32_t(terrain->dims.x), int32_t(std::ceil((cx + r - t.x0) / 96)));
    const int32_t j0 = std::max(0, int32_t(std::floor((t.y1 - cy - r) / 96)));
    const int32_t j1 = std::min(int32_t(terrain->dims.y), int32_t(std::ceil((t.y1 - cy + r) / 96)));
    const CTiledImage<float>& h = terrain->mapMgr->heights;
    float best = INFINITY;
    for (int32_t j = j0; j < j1; ++j)
        for (int32_t i = i0; i < i1; ++i) {
            const float x = t.x0 + 96.0f * float(i) - cx, y = t.y1 - 96.0f * float(j) - cy;
            const Coord3f tl{x, y, h.At(i, j)}, tr{x + 96, y, h.At(i + 1, j)};
            const Coord3f bl{x, y - 96, h.At(i, j + 1)}, br{x + 96, y - 96, h.At(i + 1, j + 1)};
            const Coord3f a[3] = {tl, tr, bl}, b[3] = {tr, br, bl};
            best = std::min({best, BruteTriangleTop(a, r), BruteTriangleTop(b, r)});
        }
    return best;
}

void BM_TrnQueryAltitude(benchmark::State& state) {
    TrnTerrain* terrain = QueryBenchTerrain();
    const std::vector<Coord2f> points = QueryBenchPoints(256);
    const float r = float(state.range(0));
    uint32_t i = 0;
    for (auto _ : state) {
        const Coord2f p = points[i++ % points.size()];
        float a = 0.0f;
        benchmark::DoNotOptimize(TrnQueryAltitude(terrain, TrnCircle{p.x, p.y, r}, &a, nullptr));
        benchmark::DoNotOptimize(a);
    }
    TrnDestroy(terrain);
}
BENCHMARK(BM_TrnQueryAltitude)->Arg(50)->Arg(500);

void BM_TrnBruteAltitude(benchmark::State& state) {
    TrnTerrain* terrain = QueryBenchTerrain();
    const std::vector<Coord2f> points = QueryBenchPoints(256);
    const float r = float(state.range(0));
    uint32_t i = 0;
    for (auto _ : state) {
        const Coord2f p = points[i++ % points.size()];
        benchmark::DoNotOptimize(BruteAltitude(terrain, p.x, p.y, r));
    }
    TrnDestroy(terrain);
}
BENCHMARK(BM_TrnBruteAltitude)->Arg(50)->Arg(500);

void BM_TrnQueryAltitudeLod(benchmark::State& state) {
    TrnTerrain* terrain = QueryBenchTerrain();
    TrnUpdateSetViewRadius(terrain, 3072.0f * 4);
    const Coord3f eye{12000.0f, 12000.0f, -1500.0f};
    TrnUpdateCamera(terrain, eye, eye, true);
    for (uint32_t run = 0; run < 4000 && terrain->update->scheduler.total; ++run)
        TrnUpdateRun(terrain, 5000);
    const std::vector<Coord2f> points = QueryBenchPoints(256);
    const float r = float(state.range(0));
    uint32_t i = 0;
    for (auto _ : state) {
        const Coord2f p = points[i++ % points.size()];
        float a = 0.0f;
        benchmark::DoNotOptimize(TrnQueryAltitudeLod(terrain, TrnCircle{p.x, p.y, r}, &a));
        benchmark::DoNotOptimize(a);
    }
    TrnDestroy(terrain);
}
BENCHMARK(BM_TrnQueryAltitudeLod)->Arg(50)->Arg(500);

struct QueryBenchRay {
    Coord3f origin, direction;
};

std::vector<QueryBenchRay> QueryBenchRays(uint32_t count) {
    std::mt19937 random(13);
    std::uniform_real_distribution<float> along(3000.0f, 21500.0f);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    std::vector<QueryBenchRay> rays(count);
    for (QueryBenchRay& ray : rays) {
        const float a = angle(random);
        // Falling 1 in 3 from 1200 units above the hills' top.
        Coord3f d{std::cos(a), std::sin(a), 0.33f};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        ray = QueryBenchRay{{along(random), along(random), -1200.0f},
                            {d.x / len, d.y / len, d.z / len}};
    }
    return rays;
}

void BM_TrnQueryIntersectRay(benchmark::State& state) {
    TrnTerrain* terrain = QueryBenchTerrain();
    const std::vector<QueryBenchRay> rays = QueryBenchRays(256);
    uint32_t i = 0, hits = 0;
    for (auto _ : state) {
        const QueryBenchRay& ray = rays[i++ % rays.size()];
        float d = 3000.0f;
        hits += TrnQueryIntersectRay(terrain, ray.origin, ray.direction, &d);
        benchmark::DoNotOptimize(d);
    }
    state.counters["hitRate"] = double(hits) / double(i ? i : 1);
    TrnDestroy(terrain);
}
BENCHMARK(BM_TrnQueryIntersectRay);

// Every triangle of the cells in the ray's bounding box, nearest hit kept.
void BM_TrnBruteIntersectRay(benchmark::State& state) {
    TrnTerrain* terrain = QueryBenchTerrain();
    const std::vector<QueryBenchRay> rays = QueryBenchRays(256);
    const TrnRect& t = terrain->rect;
    const CTiledImage<float>& h = terrain->mapMgr->heights;
    uint32_t i = 0;
    for (auto _ : state) {
        const QueryBenchRay& ray = rays[i++ % rays.size()];
        const Coord3f s = ray.origin;
        const Coord3f d{ray.direction.x * 3000.0f, ray.direction.y * 3000.0f,
                        ray.direction.z * 3000.0f};
        const float ex = s.x + d.x, ey = s.y + d.y;
        const int32_t i0 = std::max(0, int32_t(std::floor((std::min(s.x, ex) - t.x0) / 96)));
        const int32_t i1 =
            std::min(int32_t(terrain->dims.x), int32_t(std::ceil((std::max(s.x, ex) - t.x0) / 96)));
        const int32_t j0 = std::max(0, int32_t(std::floor((t.y1 - std::max(s.y, ey)) / 96)));
        const int32_t j1 =
            std::min(int32_t(terrain->dims.y), int32_t(std::ceil((t.y1 - std::min(s.y, ey)) / 96)));
        float best = INFINITY;
        for (int32_t j = j0; j < j1; ++j)
            for (int32_t c = i0; c < i1; ++c) {
                const float x = t.x0 + 96.0f * float(c), y = t.y1 - 96.0f * float(j);
                const Coord3f tl{x, y, h.At(c, j)}, tr{x + 96, y, h.At(c + 1, j)};
                const Coord3f bl{x, y - 96, h.At(c, j + 1)}, br{x + 96, y - 96, h.At(c + 1, j + 1)};
                const Coord3f tris[2][3] = {{tl, tr, bl}, {tr, br, bl}};
                for (const auto& v : tris) {
                    MathPlane p;
                    MathPlaneFromPoints(&p, v[0], v[1], v[2]);
                    const float along = p.nx * d.x + p.ny * d.y + p.nz * d.z;
                    if (along >= 0)
                        continue;
                    const float u = -(p.nx * s.x + p.ny * s.y + p.nz * s.z + p.d) / along;
                    if (u < 0 || u > 1 || u >= best)
                        continue;
                    const float px = s.x + u * d.x, py = s.y + u * d.y;
                    bool in = true;
                    for (int k = 0; k < 3 && in; ++k) {
                        const Coord3f& a = v[k];
                        const Coord3f& b = v[(k + 1) % 3];
                        in = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x) <= 0;
                    }
                    if (in)
                        best = u;
                }
            }
        benchmark::DoNotOptimize(best);
    }
    TrnDestroy(terrain);
}
BENCHMARK(BM_TrnBruteIntersectRay);

// --- Zones --------------------------------------------------------------------------------

// 16 seeded star-shaped 100-vertex polygons (clockwise) and 1024 points in
// the bounding square of each, in one zone set, for the contains tests.
struct ZoneBenchSet {
    static constexpr unsigned POLYGONS = 16;
    static constexpr unsigned POINTS = 1024;
    CZoneDefs defs;
    CZoneSet set{MapRectF{-49152, -49152, 49152, 49152}, 0, false, &defs};
    std::vector<TArray<Coord2f>> polygons;
    std::vector<std::vector<Coord2f>> points;

    ZoneBenchSet() {
        std::mt19937 rng(141);
        std::uniform_real_distribution<float> radius(600.0f, 1500.0f);
        std::uniform_real_distribution<float> coord(-1500.0f, 1500.0f);
        for (unsigned p = 0; p < POLYGONS; ++p) {
            const float cx = float(p % 4) * 4000.0f, cy = float(p / 4) * 4000.0f;
            std::vector<Coord2f> v;
            for (unsigned i = 0; i < 100; ++i) {
                const double a = -2.0 * 3.14159265358979323846 * i / 100;
                const float r = radius(rng);
                v.push_back({float(cx + r * std::cos(a)), float(cy + r * std::sin(a))});
            }
            ZoneCreate(&set, 0, 100, v.data(), 0, 0.0f, nullptr);
            polygons.emplace_back();
            for (const Coord2f& c : v)
                polygons.back().Add(c);
            points.emplace_back();
            for (unsigned i = 0; i < POINTS; ++i)
                points.back().push_back({cx + coord(rng), cy + coord(rng)});
        }
    }
};
const ZoneBenchSet& ZoneBench() {
    static const ZoneBenchSet set;
    return set;
}

void BM_ZoneContains(benchmark::State& state) {
    const ZoneBenchSet& b = ZoneBench();
    uint64_t inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (unsigned p = 0; p < ZoneBenchSet::POLYGONS; ++p) {
            const IZones::Zone& zone = *b.set.m_zones[p];
            for (const Coord2f& point : b.points[p])
                inside += ZoneContains(b.set, zone, point);
        }
        benchmark::DoNotOptimize(inside);
    }
    state.counters["inside"] = double(inside);
    state.SetItemsProcessed(int64_t(state.iterations()) * ZoneBenchSet::POLYGONS *
                            ZoneBenchSet::POINTS);
}
BENCHMARK(BM_ZoneContains);

void BM_ZoneGeosPreparedContains(benchmark::State& state) {
    const ZoneBenchSet& b = ZoneBench();
    GEOSContextHandle_t geos = GEOS_init_r();
    std::vector<GEOSGeometry*> polygons;
    std::vector<const GEOSPreparedGeometry*> prepared;
    std::vector<std::vector<GEOSGeometry*>> points;
    for (unsigned p = 0; p < ZoneBenchSet::POLYGONS; ++p) {
        const TArray<Coord2f>& v = b.polygons[p];
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos, v.Count() + 1, 2);
        for (unsigned i = 0; i <= v.Count(); ++i)
            GEOSCoordSeq_setXY_r(geos, seq, i, v[i % v.Count()].x, v[i % v.Count()].y);
        polygons.push_back(
            GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, seq), nullptr, 0));
        prepared.push_back(GEOSPrepare_r(geos, polygons.back()));
        points.emplace_back();
        for (const Coord2f& c : b.points[p])
            points.back().push_back(GEOSGeom_createPointFromXY_r(geos, c.x, c.y));
    }
    uint64_t inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (unsigned p = 0; p < ZoneBenchSet::POLYGONS; ++p)
            for (const GEOSGeometry* point : points[p])
                inside += GEOSPreparedContains_r(geos, prepared[p], point) == 1;
        benchmark::DoNotOptimize(inside);
    }
    state.counters["inside"] = double(inside);
    state.SetItemsProcessed(int64_t(state.iterations()) * ZoneBenchSet::POLYGONS *
                            ZoneBenchSet::POINTS);
    for (unsigned p = 0; p < ZoneBenchSet::POLYGONS; ++p) {
        for (GEOSGeometry* point : points[p])
            GEOSGeom_destroy_r(geos, point);
        GEOSPreparedGeom_destroy_r(geos, prepared[p]);
        GEOSGeom_destroy_r(geos, polygons[p]);
    }
    GEOS_finish_r(geos);
}
BENCHMARK(BM_ZoneGeosPreparedContains);

void BM_ZonePartitionPolygonContains(benchmark::State& state) {
    const ZoneBenchSet& b = ZoneBench();
    uint64_t inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (unsigned p = 0; p < ZoneBenchSet::POLYGONS; ++p)
            for (const Coord2f& point : b.points[p])
                inside += PartitionPolygonContainsPoint(point, b.polygons[p]);
        benchmark::DoNotOptimize(inside);
    }
    state.counters["inside"] = double(inside);
    state.SetItemsProcessed(int64_t(state.iterations()) * ZoneBenchSet::POLYGONS *
                            ZoneBenchSet::POINTS);
}
BENCHMARK(BM_ZonePartitionPolygonContains);
// --- Props ---------------------------------------------------------------

const MapParams kBenchPropsParams = {-24576, -24576, 24576, 24576, 0x03000000, {0, 0, 0, 0}};

const PropsChunk::Bytes& BenchPropsChunk() {
    static const PropsChunk::Bytes chunk = [] {
        std::mt19937 rng(118);
        PropsChunk::Bloat bloat;
        for (int i = 0; i < 20000; ++i) {
            PropsChunk::BloatProp p;
            p.name = uint16_t(i % 3);
            p.position[0] = float(int(rng() % 48000) - 24000);
            p.position[1] = float(int(rng() % 48000) - 24000);
            p.radius = i % 4 ? 0.0f : 300.0f;
            p.flags = i % 97 ? 0 : 0x02;
            const float x = p.position[0], y = p.position[1];
            p.footprint = {{x - 8, y - 8}, {x + 8, y - 8}, {x + 8, y + 8}, {x - 8, y + 8}};
            bloat.props.push_back(p);
            if (i % 10 == 0)
                bloat.keys.emplace_back(uint16_t(i / 10), uint16_t(i));
        }
        return bloat.Build();
    }();
    return chunk;
}

void BM_PropsImport(benchmark::State& state) {
    const PropsChunk::Bytes& chunk = BenchPropsChunk();
    for (auto _ : state) {
        IProps* props = PropsImport(kBenchPropsParams, uint32_t(chunk.size()), chunk.data(),
                                    u"a.mdl\0b.mdl\0c.mdl\0", false);
        benchmark::DoNotOptimize(props);
        state.PauseTiming();  // the row times the import
        PropsDestroy(props);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk.size()));
}
BENCHMARK(BM_PropsImport)->Unit(benchmark::kMillisecond);

void BM_PropsImportMemcpy(benchmark::State& state) {
    const PropsChunk::Bytes& chunk = BenchPropsChunk();
    std::vector<uint8_t> copy(chunk.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), chunk.data(), chunk.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk.size()));
}
BENCHMARK(BM_PropsImportMemcpy)->Unit(benchmark::kMillisecond);

// 50 model files of 32 outline points (every third on a straight run) and
// 5,000 bloat records using them.
struct BenchPropsOutlines {
    std::vector<std::vector<ModelCollisionPoint>> models;
    std::u16string names;
    PropsChunk::Bytes records;
    std::vector<PropsChunk::BloatProp> props;

    BenchPropsOutlines() {
        std::mt19937 rng(1118);
        for (int m = 0; m < 50; ++m) {
            std::vector<ModelCollisionPoint> outline;
            for (int k = 0; k < 32; ++k) {
                const float angle = float(k) * 6.2831853f / 32.0f;
                const float r = k % 3 == 1 ? 40.0f : 30.0f + float(rng() % 20);
                outline.push_back({uint8_t(m % 5 == 0 ? 1 : 0), uint8_t(k == 31 ? 2 : 0), 0, 0,
                                   r * std::cos(angle), r * std::sin(angle), 0.0f});
            }
            models.push_back(outline);
            names += u"model" + std::u16string(1, char16_t(u'A' + m % 26)) +
                     std::u16string(1, char16_t(u'a' + m / 26)) + u".mdl";
            names.push_back(0);
        }
        names.push_back(0);
        for (int i = 0; i < 5000; ++i) {
            PropsChunk::BloatProp p;
            p.name = uint16_t(i % 50);
            p.position[0] = float(int(rng() % 48000) - 24000);
            p.position[1] = float(int(rng() % 48000) - 24000);
            const float angle = float(rng() % 256) * 6.2831853f / 256.0f;
            p.forward[0] = std::sin(angle);
            p.forward[1] = std::cos(angle);
            p.scale = 0.5f + float(rng() % 100) / 50.0f;
            props.push_back(p);
        }
        records = PropsChunk::PropRecords(props);
    }
    void Install(CModelFake* fake) const {
        const char16_t* name = names.c_str();
        for (const auto& outline : models) {
            CModelFake::File file;
            file.hasCollision = true;
            file.outline = outline;
            file.shapes = {{0, 50.0f, 0, 0}};
            fake->AddFile(name, file);
            name += std::char_traits<char16_t>::length(name) + 1;
        }
    }
};

void BM_PropsBuildCollision(benchmark::State& state) {
    static const BenchPropsOutlines outlines;
    CModelFake models;
    outlines.Install(&models);
    PropsChunk::Bytes records = outlines.records;
    size_t points = 0;
    for (auto _ : state) {
        TArray<PropCollisionPoint> collision;
        TArray<uint16_t> chains;
        TArray<PropPortalPoint> portals;
        const bool ok =
            PropsBuildCollision(5000, uint32_t(records.size()), records.data(),
                                outlines.names.c_str(), nullptr, &collision, &chains, &portals);
        benchmark::DoNotOptimize(ok);
        points = collision.Count();
    }
    state.counters["points"] = double(points);
    state.SetItemsProcessed(int64_t(state.iterations()) * 5000);
}
BENCHMARK(BM_PropsBuildCollision)->Unit(benchmark::kMillisecond);

// The peer: every outline point of every prop transformed and rounded.
void BM_PropsOutlinePlainLoop(benchmark::State& state) {
    static const BenchPropsOutlines outlines;
    for (auto _ : state) {
        // The build's own container and heap, so both pay the same for fresh pages.
        TArray<PropCollisionPoint> out;
        out.SetCount(5000 * 32, 0);
        for (const PropsChunk::BloatProp& p : outlines.props) {
            const float px = p.position[0], py = p.position[1], pz = p.position[2];
            const float fx = p.forward[0], fy = p.forward[1], s = p.scale;
            for (const ModelCollisionPoint& m : outlines.models[p.name]) {
                out.Add({float(MathRound(px + s * (fx * m.y + fy * m.x))),
                         float(MathRound(py + s * (fy * m.y - fx * m.x))), pz + s * m.z, m.chain,
                         m.flags, 0, 0});
            }
        }
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 5000);
}
BENCHMARK(BM_PropsOutlinePlainLoop)->Unit(benchmark::kMillisecond);

// The view: the import row's props, the camera at the centre looking
// towards +y, the fog 9,000 units away (6 partition cells).
constexpr float BENCH_PROPS_FOG = 9000.0f;
constexpr unsigned BENCH_PROPS_RADIUS = 6;

struct BenchPropsView {
    IProps* props = nullptr;
    uint32_t mainWords[50 * 2] = {};
    uint32_t noWords[50 * 2] = {};
    int cellX = 0, cellY = 0, shiftX = 0, shiftY = 0;

    BenchPropsView() {
        const PropsChunk::Bytes& chunk = BenchPropsChunk();
        props = PropsImport(kBenchPropsParams, uint32_t(chunk.size()), chunk.data(),
                            u"a.mdl\0b.mdl\0c.mdl\0", false);
        // The camera's cell and chunk, as the partition's query finds them.
        const int tile = int(24576.0f / PARTITION_TILE_SIZE);
        cellX = cellY = tile >> 4;
        shiftX = shiftY = 2 * (12 - tile / 32);
        // A quarter circle ahead (rows above the camera's, within 45 degrees).
        for (int dy = 1; dy <= int(BENCH_PROPS_RADIUS); ++dy)
            for (int dx = -dy; dx <= dy; ++dx) {
                const unsigned wx = unsigned(cellX + dx + shiftX),
                               wy = unsigned(cellY - dy + shiftY);
                mainWords[wy * 2 + wx / 32] |= 1u << (wx % 32);
            }
    }
    ~BenchPropsView() {
        PropsDestroy(props);
    }
    PartitionVisGrid Main() const {
        return {mainWords, 50, 50, 2};
    }
    PartitionVisGrid None() const {
        return {noWords, 50, 50, 2};
    }
};

void BM_PropsUpdateView(benchmark::State& state) {
    BenchLoad load(state.range(0));
    static const BenchPropsView view;
    for (auto _ : state) {
        PropsUpdateViewGrids(view.props, {0, 0, -500}, {0, 1000, 0}, BENCH_PROPS_FOG, view.Main(),
                             view.None());
        benchmark::DoNotOptimize(view.props->mainList.Ptr());
    }
    state.counters["props"] = double(view.props->mainList.Count());
    state.SetItemsProcessed(int64_t(state.iterations()) * 20000);
}
BENCHMARK(BM_PropsUpdateView)->Unit(benchmark::kMicrosecond)->ArgName("loaded")->Arg(0)->Arg(1);

// The peer: every prop's cells within the radius tested against the grid.
void BM_PropsViewBruteForce(benchmark::State& state) {
    BenchLoad load(state.range(0));
    static const BenchPropsView view;
    const PartitionVisGrid grid = view.Main();
    const int r = int(BENCH_PROPS_RADIUS);
    const int x0 = view.cellX - r, x1 = view.cellX + r, y0 = view.cellY - r, y1 = view.cellY + r;
    TArray<IProps::Prop*> list{64};
    for (auto _ : state) {
        list.SetCount(0, 0);
        for (IProps::Prop* p : view.props->propArray) {
            if (p->flags & PROP_FLAG_ALWAYS)
                continue;
            const PartitionRange& range = p->tag.range;
            const int cx0 = std::max(int(range.x0), x0), cx1 = std::min(int(range.x1), x1);
            const int cy0 = std::max(int(range.y0), y0), cy1 = std::min(int(range.y1), y1);
            bool seen = false;
            for (int cy = cy0; cy < cy1 && !seen; ++cy)
                for (int cx = cx0; cx < cx1 && !seen; ++cx)
                    seen = grid.Test(unsigned(cx + view.shiftX), unsigned(cy + view.shiftY));
            if (seen)
                list.Add(p);
        }
        list.Append(view.props->alwaysList.Ptr(), view.props->alwaysList.Count());
        benchmark::DoNotOptimize(list.Ptr());
    }
    state.counters["props"] = double(list.Count());
    state.SetItemsProcessed(int64_t(state.iterations()) * 20000);
}
BENCHMARK(BM_PropsViewBruteForce)->Unit(benchmark::kMicrosecond)->ArgName("loaded")->Arg(0)->Arg(1);

// 500 props with models in the main list, in a 5,000-unit square; a box
// 100 units on a side for each.
struct BenchPropsModels {
    CModelFake models;
    IProps* props = nullptr;
    std::vector<HModel> direct;

    BenchPropsModels() {
        CModelFake::File box;
        box.radius = 70.0f;
        box.layers = {{{-50, -50, -100}, {50, 50, 0}}};
        models.AddFile(u"box.mdl", box);
        std::mt19937 rng(119);
        PropsChunk::Bloat bloat;
        for (int i = 0; i < 500; ++i) {
            PropsChunk::BloatProp p;
            p.position[0] = float(int(rng() % 5000) - 2500);
            p.position[1] = float(int(rng() % 5000) - 2500);
            bloat.props.push_back(p);
        }
        const PropsChunk::Bytes chunk = bloat.Build();
        props = PropsImport(kBenchPropsParams, uint32_t(chunk.size()), chunk.data(), u"box.mdl\0",
                            false);
        std::vector<uint32_t> all(50 * 2, ~0u);
        const PartitionVisGrid grid{all.data(), 50, 50, 2};
        PropsUpdateViewGrids(props, {0, 0, -500}, {0, 1000, 0}, 1e9f, grid, grid);
        TArray<HGrModel> drawn{8};
        PropsRender(props, false, 0.0f, 1, &drawn, nullptr);
        for (const IProps::Prop* p : props->mainList)
            direct.push_back(p->model);
    }
    ~BenchPropsModels() {
        PropsDestroy(props);
    }
};

// Segments along x at every 10th unit of y across the square.
void BM_PropsIntersectSegment(benchmark::State& state) {
    BenchPropsModels bench;
    uint32_t hits = 0, step = 0;
    for (auto _ : state) {
        const Coord3f origin{-3000, float(int(step++ % 500) * 10 - 2500), -50};
        float dist = 6000;
        uint32_t prop = 0, layer = 0;
        hits += PropsIntersectSegment(bench.props, origin, {1, 0, 0}, &dist, &prop, &layer);
        benchmark::DoNotOptimize(dist);
    }
    state.counters["props"] = double(bench.direct.size());
    state.counters["hits"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_PropsIntersectSegment);

// The peer: the same models' layer tests in the same order.
void BM_PropsModelLayersDirect(benchmark::State& state) {
    BenchPropsModels bench;
    uint32_t hits = 0, step = 0;
    for (auto _ : state) {
        const Coord3f origin{-3000, float(int(step++ % 500) * 10 - 2500), -50};
        float dist = 6000;
        uint32_t layer = 0;
        bool hit = false;
        for (HModel model : bench.direct)
            hit |= ModelIntersectLayers(model, origin, {1, 0, 0}, 0.0f, &dist, &layer);
        hits += hit;
        benchmark::DoNotOptimize(dist);
    }
    state.counters["props"] = double(bench.direct.size());
    state.counters["hits"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_PropsModelLayersDirect);
// --- Visibility grid and rendering passes ---------------------------------------------------

void MapBenchCullAll(const Coord2f&, const GrCullRange& rows, GrCullSpan* spans) {
    for (int32_t r = rows.min; r < rows.max; ++r)
        spans[r - rows.min] = {-1000000, 1000000};
}

// The sloped 32 x 32-chunk terrain as a map, its grid placed around the
// middle and the eye 300 units over the ground.
struct MapBenchVisMap {
    MapData map{};
    Coord3f eye = ChunkCentre(16, 16);

    MapBenchVisMap() {
        map.params = MapParams{0.0f, 0.0f, 98304.0f, 98304.0f, 0, {}};
        map.terrain = WindowTerrain();
        MapVisInit();
        MapVisReset(&map);
        MapVisSetCullProc(MapBenchCullAll);
        eye.z = -300.0f;
        bool changed, reflect;
        MapVisUpdate(&map, eye.x, eye.y, eye.z, 0.0f, &changed, &reflect);
    }
    ~MapBenchVisMap() {
        MapVisSetCullProc(nullptr);
        MapVisReset(nullptr);
        TrnDestroy(map.terrain);
    }
};

// The sight lines cast for a fresh block each call (the camera steps
// between two neighbouring blocks), with the culling and the levels.
void BM_MapVisFreshBlock(benchmark::State& state) {
    MapBenchVisMap v;
    bool changed = false, reflect;
    uint32_t i = 0;
    for (auto _ : state) {
        const float x = v.eye.x + ((i++ & 1) ? 192.0f : 0.0f);
        MapVisUpdate(&v.map, x, v.eye.y, v.eye.z, 0.0f, &changed, &reflect);
    }
    state.counters["recast"] = changed ? 1 : 0;
}
BENCHMARK(BM_MapVisFreshBlock)->Unit(benchmark::kMicrosecond);

// The peer: a line walk from the eye's block to each of the 160,000 blocks
// of the same grid, keeping the steepest rise so far.
void BM_MapVisBruteForce(benchmark::State& state) {
    MapBenchVisMap v;
    const MapVisState st = MapVisGetState();
    std::vector<float> tops(MAP_VIS_CX * MAP_VIS_CY);
    for (uint32_t y = 0; y < MAP_VIS_CY; ++y)
        for (uint32_t x = 0; x < MAP_VIS_CX; ++x)
            tops[y * MAP_VIS_CX + x] = MapVisGetBlock(x, y).top;
    const float eye = st.eyeLevel;
    std::vector<uint8_t> seen(tops.size());
    for (auto _ : state) {
        for (int32_t ty = 0; ty < int32_t(MAP_VIS_CY); ++ty) {
            for (int32_t tx = 0; tx < int32_t(MAP_VIS_CX); ++tx) {
                int32_t x = st.cameraBlockX, y = st.cameraBlockY;
                const int32_t dx = std::abs(tx - x), dy = -std::abs(ty - y);
                const int32_t sx = x < tx ? 1 : -1, sy = y < ty ? 1 : -1;
                int32_t err = dx + dy, steps = 0;
                float steepest = -INFINITY;
                while (x != tx || y != ty) {
                    const int32_t e2 = 2 * err;
                    if (e2 >= dy) {
                        err += dy;
                        x += sx;
                    }
                    if (e2 <= dx) {
                        err += dx;
                        y += sy;
                    }
                    ++steps;
                    if (x == tx && y == ty)
                        break;
                    steepest = std::max(steepest, (eye - tops[y * MAP_VIS_CX + x]) / float(steps));
                }
                seen[ty * MAP_VIS_CX + tx] =
                    steps && (eye - tops[ty * MAP_VIS_CX + tx]) / float(steps) >= steepest;
            }
        }
        benchmark::DoNotOptimize(seen.data());
    }
}
BENCHMARK(BM_MapVisBruteForce)->Unit(benchmark::kMicrosecond);

// --- Map sound emitters ---------------------------------------------------

const Coord3f MAP_SOUND_BENCH_TARGET = {1010.0f, 1030.0f, 0.0f};

CMapSound* MapSoundBenchCreate() {
    MapSoundLocChunk::SoundChunk chunk;
    chunk.defaultSound = 0;
    chunk.defaultSound2 = 1;
    for (int32_t i = 0; i < 500; ++i)
        chunk.emitters.push_back(
            {uint16_t(i % 7), uint16_t(i % 5), 100 * (i % 25), 100 * (i / 25), 40, 160, 100});
    const std::vector<uint8_t> bytes = chunk.Build();
    MapSoundStartup();
    return MapSoundImport(uint32_t(bytes.size()), bytes.data(),
                          u"a.wav\0b.wav\0c.wav\0d.wav\0e.wav\0f.wav\0g.wav\0");
}

SndServices MapSoundBenchServices() {
    SndServices services{};
    services.play = [](void*, const char16_t*, uint32_t) { return SndCreateEmptyHandle(nullptr); };
    services.stop = [](void*, HSound, uint32_t) {};
    services.setVolume = [](void*, HSound, float) {};
    return services;
}

void BM_MapSoundUpdate(benchmark::State& state) {
    const SndServices services = MapSoundBenchServices();
    SndSetServices(&services);
    CMapSound* sound = MapSoundBenchCreate();
    for (int warm = 0; warm < 4; ++warm)
        MapSoundUpdate(sound, MAP_SOUND_BENCH_TARGET);
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        MapSoundUpdate(sound, MAP_SOUND_BENCH_TARGET);
        benchmark::DoNotOptimize(sound->m_main.m_channels.Ptr());
    }
    state.counters["allocs"] = double(s_allocs.load() - allocs);
    state.counters["channels"] = double(sound->m_main.m_channels.Count());
    MapSoundDestroy(sound);
    MapSoundShutdown();
    SndSetServices(nullptr);
}
BENCHMARK(BM_MapSoundUpdate);

// The peer: the same distances and first-sound weights, summed.
void BM_MapSoundPlainWeights(benchmark::State& state) {
    CMapSound* sound = MapSoundBenchCreate();
    const Coord3f p = MAP_SOUND_BENCH_TARGET;
    for (auto _ : state) {
        float sum = 0;
        for (const MapSoundEmitter& e : sound->m_emitters) {
            const float dx = p.x - e.x, dy = p.y - e.y;
            const float d = dx * dx + dy * dy;
            if (d > e.outerRadiusSq)
                continue;
            sum += d < e.innerRadiusSq
                       ? 1.0f
                       : (e.outerRadiusSq - d) / (e.outerRadiusSq - e.innerRadiusSq);
        }
        benchmark::DoNotOptimize(sum);
    }
    MapSoundDestroy(sound);
    MapSoundShutdown();
}
BENCHMARK(BM_MapSoundPlainWeights);

}  // namespace

// The allocations counted so far (MapRenderBench.cpp reads them).
uint64_t MapBenchAllocs() {
    return s_allocs.load();
}

// Ground cover of a 16 x 16-chunk map (about 49000 units square): one zone
// over most of the map with a layer at each level.
struct ZoneBenchMap {
    MapParams params{-24576.0f, -24576.0f, 24576.0f, 24576.0f, 0, {}};
    CZones* zones = ZonesCreate(params, 0);
    TrnTerrain* terrain = TrnCreate(params, 0);
    ZoneChunk::Bytes bytes;
    std::u16string names;

    // vertices > 4: one regular polygon of that many vertices, 22000 units
    // round the centre, instead of the quadrilateral.
    explicit ZoneBenchMap(unsigned vertices = 4) {
        ZonesSetTerrain(zones, terrain);
        ZoneChunk::Def def;
        def.layers.clear();
        const float spacing[] = {2.0f, 12.0f, 30.0f, 60.0f, 120.0f};
        for (float s : spacing) {
            ZoneChunk::Layer layer;
            layer.spacing = s;
            layer.clearance = 2 * s;
            layer.density = 0.6f;
            def.layers.push_back(layer);
        }
        bytes = def.Arrays();
        const uint8_t* p = bytes.data();
        ZoneDefRecord r{};
        r.id = 1;
        r.layerCount = 5;
        r.modelCount = 5;
        for (const uint8_t** field :
             {&r.sizeClass, &r.spacing, &r.clearance, &r.density, &r.scale}) {
            *field = p;
            p += 20;
        }
        r.pattern = p;
        r.layerModels = p + 5;
        r.cumProb = p + 25;
        r.modelFlags = p + 45;
        names = ZoneChunk::Names({u"a", u"b", u"c", u"d", u"e"});
        const char16_t* cursor = names.c_str();
        ZoneDefCreate(&zones->m_defs, r, 1, &cursor);
        std::vector<Coord2f> polygon = {
            {-24000, -24000}, {-24000, 24000}, {24000, 20000}, {20000, -24000}};
        if (vertices > 4) {
            polygon.clear();
            for (const auto& v : ZoneChunk::Regular(vertices, 0.0f, 0.0f, 22000.0f))
                polygon.push_back({v.first, v.second});
        }
        IZones::Zone* zone = ZoneCreate(&zones->m_set, 1, uint32_t(polygon.size()), polygon.data(),
                                        5, 0.0f, nullptr);
        ZoneSetAddToPartition(&zones->m_set, zone);
        // Level 0 has no cluster records and levels 1-4 no model services
        // here: the models stay unresolved, which both sides share.
        zones->m_map.populator.models = nullptr;
    }
    ~ZoneBenchMap() {
        ZonesDestroy(zones);
        TrnDestroy(terrain);
    }
};

void BM_ZonesGetPlacements(benchmark::State& state) {
    ZoneBenchMap map;
    TArray<ZonePlacement> out;
    for (auto _ : state) {
        out.Trim(0);
        ZonesGetPlacements(map.zones, 1, false, &out);
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.counters["placements"] = double(out.Count());
}
BENCHMARK(BM_ZonesGetPlacements)->Unit(benchmark::kMillisecond);

// The peer: every chunk of levels 1-4 populated once, coarser levels first,
// into a map-wide slot store.
struct ZoneBenchStore : ZoneSlots {
    std::map<std::tuple<uint32_t, int32_t, int32_t>, std::pair<std::vector<IZones::Prop>, uint32_t>>
        slots;
    const IZones::Prop* GetSlot(uint32_t level, int32_t cx, int32_t cy, uint32_t* count,
                                uint32_t* mask) override {
        auto it = slots.find({level, cx, cy});
        *count = it == slots.end() ? 0 : uint32_t(it->second.first.size());
        *mask = it == slots.end() ? 0 : it->second.second;
        return it == slots.end() ? nullptr : it->second.first.data();
    }
    void SetSlot(uint32_t level, int32_t cx, int32_t cy, const IZones::Prop* props, uint32_t count,
                 uint32_t mask) override {
        slots[{level, cx, cy}] = {std::vector<IZones::Prop>(props, props + count), mask};
    }
};

void BM_ZonesPopulateEveryChunkOnce(benchmark::State& state) {
    ZoneBenchMap map;
    TArray<ZonePlacement> out;
    for (auto _ : state) {
        out.Trim(0);
        ZoneBenchStore store;
        ZonePopulator pop;
        pop.set = &map.zones->m_set;
        pop.slots = &store;
        ZoneSetSetOutput(&pop, &out, false);
        for (uint32_t l = ZONE_LEVEL_COUNT; l-- > 1;) {
            const ZoneWindow& w = map.zones->m_map.levels[l].map;
            for (int32_t cy = w.y0; cy < w.y1; ++cy)
                for (int32_t cx = w.x0; cx < w.x1; ++cx)
                    ZoneSetPopulateChunk(&pop, l, cx, cy);
        }
        ZoneSetSetOutput(&pop, nullptr, false);
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.counters["placements"] = double(out.Count());
}
BENCHMARK(BM_ZonesPopulateEveryChunkOnce)->Unit(benchmark::kMillisecond);

// Level-0 chunks wholly inside a 100-vertex zone (coverage 3): the
// generator, which needs no point test there, against a plain loop making
// the same candidate draws with a polygon test per point.
constexpr int32_t ZONE_BENCH_INSIDE_HALF = 16;  // 32 x 32 chunks round the centre

void BM_ZonesPopulateInsideZone(benchmark::State& state) {
    ZoneBenchMap map(100);
    ZonePopulator pop;
    pop.set = &map.zones->m_set;
    for (auto _ : state)
        for (int32_t cy = -ZONE_BENCH_INSIDE_HALF; cy < ZONE_BENCH_INSIDE_HALF; ++cy)
            for (int32_t cx = -ZONE_BENCH_INSIDE_HALF; cx < ZONE_BENCH_INSIDE_HALF; ++cx)
                ZoneSetPopulateChunk(&pop, 0, cx, cy);
    state.counters["coverage"] = double(ZoneCoverage(map.zones->m_set, *map.zones->m_set.m_zones[0],
                                                     0, -ZONE_BENCH_INSIDE_HALF, 0));
}
BENCHMARK(BM_ZonesPopulateInsideZone)->Unit(benchmark::kMicrosecond);

void BM_ZonesPlainInsideLoop(benchmark::State& state) {
    ZoneBenchMap map(100);
    const CZoneSet& set = map.zones->m_set;
    const IZones::Zone& zone = *set.m_zones[0];
    const IZones::Layer& layer = zone.def->layers[0];
    const float candidates[5][2] = {
        {0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};
    CRandom random;
    uint32_t placed = 0;
    for (auto _ : state) {
        placed = 0;
        for (int32_t cy = -ZONE_BENCH_INSIDE_HALF; cy < ZONE_BENCH_INSIDE_HALF; ++cy)
            for (int32_t cx = -ZONE_BENCH_INSIDE_HALF; cx < ZONE_BENCH_INSIDE_HALF; ++cx) {
                random.SetSeed(uint32_t((((uint32_t(cx) << 4) ^ uint32_t(cy)) << 8) << 12) ^
                               zone.seed);
                const float s = layer.spacing, range = 0.4f * 96.0f - 2.0f * s;
                for (const auto& c : candidates) {
                    if (random.GetFloat() > layer.density)
                        continue;
                    const float px = float(cx) * 96.0f + c[0] * 96.0f + random.GetFloat() * range;
                    const float py = float(cy) * 96.0f + c[1] * 96.0f + random.GetFloat() * range;
                    if (!ZoneContains(set, zone, Coord2f{px, py}))
                        continue;
                    placed += random.GetFloat() <= layer.cumProb[0];
                }
            }
        benchmark::DoNotOptimize(placed);
    }
    state.counters["placed"] = double(placed);
}
BENCHMARK(BM_ZonesPlainInsideLoop)->Unit(benchmark::kMicrosecond);

// A camera moving one level-0 chunk a frame across the map and back: once
// warm (one round trip before the timing) the windows, pools and lists
// allocate nothing (the allocs counter is 0).
const uint32_t* ZoneBenchVisLevel(uint32_t, uint32_t level, const uint32_t** end) {
    static const std::vector<uint32_t> all(size_t(MAP_VIS_CY) * MAP_VIS_CX_WORDS, ~0u);
    *end = all.data() + size_t(MAP_VIS_CY >> level) * ((MAP_VIS_CX >> level) + 31) / 32;
    return all.data();
}

void BM_ZonesMovingCamera(benchmark::State& state) {
    ZoneBenchMap map;
    map.zones->m_map.visLevel = ZoneBenchVisLevel;
    constexpr int32_t steps = 100;
    int32_t step = 0;
    auto frame = [&] {
        const int32_t k = step % (2 * steps);
        const float x = float(k < steps ? k : 2 * steps - k) * 96.0f - 4800.0f;
        ZonesUpdateCamera(map.zones, {x, 10.0f, 0.0f}, {x + 100.0f, 10.0f, 0.0f});
        ++step;
    };
    for (int32_t i = 0; i < 2 * steps; ++i)
        frame();
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        frame();
    state.counters["allocs"] = double(s_allocs.load() - allocs);
}
BENCHMARK(BM_ZonesMovingCamera)->Unit(benchmark::kMicrosecond);

// --- Terrain surface meshes, draped lines and overlays ------------------------------------

// A rough 6 x 6-chunk terrain over (0, 0)..(18432, 18432), its whole grid
// in the view window; with chunks, built and triangulated around an eye.
struct MeshTerrain {
    TrnTerrain* terrain;
    explicit MeshTerrain(bool chunks) {
        terrain = TrnCreate(MapParams{0.0f, 0.0f, 18432.0f, 18432.0f, 0, {}}, 0);
        std::mt19937 noise(3);
        std::uniform_real_distribution<float> bump(0.0f, 20.0f);
        for (uint32_t y = 0; y <= terrain->dims.y; ++y)
            for (uint32_t x = 0; x <= terrain->dims.x; ++x)
                terrain->mapMgr->heights.At(x, y) =
                    400.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.037f) + bump(noise);
        TrnMapComputeAllRanges(terrain->mapMgr);
        if (chunks) {
            TrnUpdateSetViewRadius(terrain, 3072.0f * 3);
            const Coord3f eye{9216.0f, 9216.0f, -1500.0f};
            TrnUpdateCamera(terrain, eye, eye, true);
            for (uint32_t run = 0; run < 5000 && terrain->update->scheduler.total; ++run)
                TrnUpdateRun(terrain, 5000);
        } else {
            uint32_t* w = terrain->update->window;
            w[0] = 0, w[1] = 0, w[2] = terrain->gridDims.x, w[3] = terrain->gridDims.y;
        }
    }
    ~MeshTerrain() {
        TrnDestroy(terrain);
    }
};

void BM_TrnQueryGeosetInCircle(benchmark::State& state) {
    MeshTerrain mesh(false);
    HGrGeoset geoset = nullptr;
    uint32_t hash = 0;
    bool changed = false;
    const TrnCircle disc{9000.0f, 9100.0f, 300.0f};
    for (auto _ : state) {
        TrnQueryGeosetInCircle(mesh.terrain, disc, &geoset, &hash, &changed);
        benchmark::DoNotOptimize(hash);
    }
    state.counters["vertices"] = double(TrnMeshScratchVertices().Count());
    if (geoset)
        HandleClose(HandleFrom(geoset));
}
BENCHMARK(BM_TrnQueryGeosetInCircle);

// The peer: every cell under the disc's bounding square, two triangles each.
void BM_PlainCellTriangles(benchmark::State& state) {
    MeshTerrain mesh(false);
    const TrnTerrain* t = mesh.terrain;
    const TrnCircle disc{9000.0f, 9100.0f, 300.0f};
    std::vector<Coord3f> out;
    out.reserve(4096);
    for (auto _ : state) {
        out.clear();
        const int32_t i0 = int32_t(std::floor((disc.x - disc.radius - t->rect.x0) / 96.0f));
        const int32_t i1 = int32_t(std::ceil((disc.x + disc.radius - t->rect.x0) / 96.0f));
        const int32_t j0 = int32_t(std::floor((t->rect.y1 - disc.y - disc.radius) / 96.0f));
        const int32_t j1 = int32_t(std::ceil((t->rect.y1 - disc.y + disc.radius) / 96.0f));
        for (int32_t j = j0; j < j1; ++j)
            for (int32_t i = i0; i < i1; ++i) {
                const float x = t->rect.x0 + 96.0f * float(i), y = t->rect.y1 - 96.0f * float(j);
                const auto& h = t->mapMgr->heights;
                const Coord3f tl{x, y, h.At(uint32_t(i), uint32_t(j))};
                const Coord3f tr{x + 96.0f, y, h.At(uint32_t(i + 1), uint32_t(j))};
                const Coord3f bl{x, y - 96.0f, h.At(uint32_t(i), uint32_t(j + 1))};
                const Coord3f br{x + 96.0f, y - 96.0f, h.At(uint32_t(i + 1), uint32_t(j + 1))};
                out.insert(out.end(), {tl, tr, bl, br, tr, bl});
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["vertices"] = double(out.size());
}
BENCHMARK(BM_PlainCellTriangles);

constexpr Coord2f kLineStart{6400.0f, 7100.0f};
constexpr Coord2f kLineEnd{11300.0f, 8100.0f};  // about 5,000 units

void BM_TrnQueryLine(benchmark::State& state) {
    MeshTerrain mesh(true);
    TArray<Coord3f> out;
    for (auto _ : state) {
        out.SetCount(0);
        TrnQueryLine(mesh.terrain, kLineStart, kLineEnd, &out);
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.counters["vertices"] = double(out.Count());
}
BENCHMARK(BM_TrnQueryLine);

// The peer: the segment clipped against every displayed triangle whose
// box meets the segment's, the crossings sorted along it.
void BM_BruteForceLineClip(benchmark::State& state) {
    MeshTerrain mesh(true);
    const TrnTerrain* t = mesh.terrain;
    std::vector<std::array<Coord3f, 3>> drawn;
    for (uint32_t ky = 0; ky < t->gridDims.y; ++ky)
        for (uint32_t kx = 0; kx < t->gridDims.x; ++kx) {
            const TrnChunk* chunk = TrnChunkGridGet(&mesh.terrain->chunks, Coord2u{kx, ky});
            if (!chunk || chunk->FlagTest(CHUNK_FLAG_NEIGHBOURS_DIRTY) || !chunk->m_activeBoxes)
                continue;
            for (const TrnMeshTri& m : TrnMeshTriangles(chunk)) {
                std::array<Coord3f, 3> w{};
                for (int k = 0; k < 3; ++k)
                    w[k] = Coord3f{96.0f * float(m.x[k]), 18432.0f - 96.0f * float(m.y[k]),
                                   t->mapMgr->heights.At(uint32_t(m.x[k]), uint32_t(m.y[k]))};
                drawn.push_back(w);
            }
        }
    const float bx0 = std::min(kLineStart.x, kLineEnd.x), bx1 = std::max(kLineStart.x, kLineEnd.x);
    const float by0 = std::min(kLineStart.y, kLineEnd.y), by1 = std::max(kLineStart.y, kLineEnd.y);
    const Coord2f d{kLineEnd.x - kLineStart.x, kLineEnd.y - kLineStart.y};
    std::vector<std::pair<float, Coord3f>> hits;
    for (auto _ : state) {
        hits.clear();
        for (const auto& tri : drawn) {
            const float tx0 = std::min({tri[0].x, tri[1].x, tri[2].x});
            const float tx1 = std::max({tri[0].x, tri[1].x, tri[2].x});
            const float ty0 = std::min({tri[0].y, tri[1].y, tri[2].y});
            const float ty1 = std::max({tri[0].y, tri[1].y, tri[2].y});
            if (tx1 < bx0 || tx0 > bx1 || ty1 < by0 || ty0 > by1)
                continue;
            for (int k = 0; k < 3; ++k) {
                const Coord3f& a = tri[k];
                const Coord3f& b = tri[(k + 1) % 3];
                const Coord2f e{b.x - a.x, b.y - a.y};
                const float l = e.x * d.y - e.y * d.x;
                if (l == 0.0f)
                    continue;
                const float dx = a.x - kLineStart.x, dy = a.y - kLineStart.y;
                const float s = (dy * d.x - d.y * dx) / l;
                const float u = (e.x * dy - dx * e.y) / l;
                if (s >= 0.0f && s <= 1.0f && u >= 0.0f && u <= 1.0f)
                    hits.push_back(
                        {u, Coord3f{a.x + s * e.x, a.y + s * e.y, a.z + s * (b.z - a.z)}});
            }
        }
        std::sort(hits.begin(), hits.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["vertices"] = double(hits.size());
}
BENCHMARK(BM_BruteForceLineClip);

// 200 overlays standing still on the default map, updated every frame
// once built: the allocs counter is 0.
void BM_MapOverlaySetUpdate(benchmark::State& state) {
    PropContext* props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
    PropContextSet(props);
    {
        CModelFake models;
        MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0);
        MapData* map = MapGetCurrentData();
        uint32_t* w = map->terrain->update->window;
        w[0] = 0, w[1] = 0, w[2] = map->terrain->gridDims.x, w[3] = map->terrain->gridDims.y;
        const HGrTexture texture = GrTextureCreateSolid(0xFF40A020);
        const uint32_t flags[2] = {MAP_OVERLAY_ALPHA_PULSE | MAP_OVERLAY_SPIN,
                                   MAP_OVERLAY_SIZE_PULSE};
        const HGrTexture textures[2] = {texture, texture};
        std::vector<HMapOverlay> overlays;
        for (uint32_t i = 0; i < 200; ++i) {
            const HMapOverlay o =
                MapOverlayCreateSized(40.0f + float(i % 7) * 10.0f, 2, textures, flags);
            MapOverlaySetPosition(o,
                                  MapOverlayPosition{-2800.0f + 28.0f * float(i),
                                                     300.0f * float(i % 9) - 1200.0f, 0, 0},
                                  Coord2f{0.0f, 1.0f});
            overlays.push_back(o);
        }
        TArray<HGrModel> list(256);
        MapOverlaySetUpdate(map->overlays, map, 0.016f, &list);  // built once
        list.SetCount(0);
        MapOverlaySetUpdate(map->overlays, map, 0.016f, &list);  // warm
        const uint64_t allocs = s_allocs.load();
        for (auto _ : state) {
            list.SetCount(0);
            MapOverlaySetUpdate(map->overlays, map, 0.016f, &list);
            benchmark::DoNotOptimize(list.Ptr());
        }
        state.counters["allocs"] = double(s_allocs.load() - allocs);
        state.counters["models"] = double(list.Count());
        for (HMapOverlay o : overlays)
            HandleClose(HandleFrom(o));
        HandleClose(HandleFrom(texture));
        MapDestroy();
    }
    GrLightShutdown();
    PropContextSet(nullptr);
    PropContextDestroy(props);
}
BENCHMARK(BM_MapOverlaySetUpdate)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
