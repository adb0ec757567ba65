// Model file expansion against plain peers on the same data, in one run:
// - the delta-delta code of key times: 100,000 values (steps of a few
//   ticks to a few thousand, as animation keys have), against a plain
//   LEB128 varint loop decoding the same count of steps; bound: at least
//   0.8 of its speed;
// - rotation keys: 10,000 keys decoded (their times, the angle words'
//   signed code, X x Y x Z and the matrix-to-quaternion conversion), against
//   a direct Euler-to-quaternion formula on the decoded angles; bound: at
//   most 1.5 times its time.
// - a 50k-vertex geoset expanded with two detail levels (the geometry
//   chunk's expansion: vector and texture codes, interleaving, adjacency and
//   two reductions), against one MeshReduceToCount on the same mesh to half
//   its triangles; bound: at most 1.2 times its time;
// - 1M packed unit vectors decoded, against a plain loop of the same
//   formula; bound: at least 0.9 of its speed;
// - an expanded 50k-vertex model loaded with a cold cache (open, the
//   container, the skeleton and geometry readers, the record freed again
//   outside the timing), against a memcpy of the file's bytes; bound: at
//   most 3 times its time; and a load that finds both records cached;
//   bound: at most 200 ns.
// - material sets: a request that finds the geometry's cached set (found,
//   referenced, the slot's old reference released); bound: at most 1 us;
//   and a 20-material set built from scratch (each iteration's set
//   destroyed again outside the timing), against 20 direct
//   GrMaterialCreate calls with the same arguments (closed outside the
//   timing likewise); bound: at most 1.3 times their time. Both on the
//   recording back end.
// - model instances: ModelCreate of a cached 10-geoset file (records,
//   geoset handles and material sets all found; the instance closed outside
//   the timing), against GrModelCreate of the same ten geosets and
//   materials alone; bound: at most 2 times its time; and 1,000 instances
//   closed and made again within the unused records' expiry, whose
//   counter "file opens" must stay 0 (no file data loaded again).
// - the skinning pose: 1,000 instances of a 100-bone skeleton (ten chains
//   of ten bones, ten position and ten rotation keys each) blending two
//   sequences at weight 0.5, against a plain loop that does the same key
//   searches, blends and matrix products into an array of bone matrices
//   without the transform stacks; bound: at most 1.5 times its time, 0
//   allocations per pose;
// - ModelAnimate of 2,000 idle instances (a pose of no length, posed once,
//   nothing changes) handing over their graphics models; bound: at most 0.2 us each, 0
//   allocations.
// - colour animation: the material step of 100 colour-animated geoset
//   submodels (their colour rows evaluated on the model clock and written
//   into the graphics model), against a plain loop evaluating the same
//   colour keys into an array; bound: at least 0.8 of its speed.
// - combining: 8 part files of 5,000 vertices each (40k in all; two
//   materials, two bone groups per part, 100 seam vertices shared with the
//   next part) into one geometry (the skeleton read again and the target
//   emptied outside the timing), against a memcpy of the parts' vertex
//   bytes; bounds: at most 5 ms and at most 20 times its time.
// - impostors: a frame of 2,000 far instances round the viewer, each
//   updated, placed and its opacity split as ModelAnimate does (pictures
//   rendered in the warm-up frame), against a plain loop of the same
//   arithmetic over arrays; bound: at most 0.2 ms a frame.
// Items per second are values (or keys, or vectors) decoded.
//
// Run: taskset -c 0 build/bench/bin/ModelBench
#include "Base/Rtl/TimeClock.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/MeshReduce/MeshReduce.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlEffectObj.h"
#include "Engine/Model/MdlGeomCode.h"
#include "Engine/Model/MdlGeometry.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMaterial.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Model/MdlSkeleton.h"
#include "Engine/Model/MdlView.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32_t TIMES = 100000;
constexpr uint32_t KEYS = 10000;

struct TimeData {
    std::vector<uint32_t> values;
    std::vector<uint8_t> deltaDelta, leb128;
};

const TimeData& Times() {
    static const TimeData s_data = [] {
        TimeData d;
        std::mt19937 random(124);
        uint32_t t = 0;
        for (uint32_t i = 0; i < TIMES; ++i) {
            uint32_t step = (random() % 8 == 0) ? random() % 5000 : 3300 + random() % 40;
            t += step;
            d.values.push_back(t);
            for (uint32_t v = step;; v >>= 7) {
                d.leb128.push_back(uint8_t((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
                if (v < 0x80)
                    break;
            }
        }
        MdlWriter::PutDeltaDelta(d.deltaDelta, d.values);
        return d;
    }();
    return s_data;
}

void BM_DeltaDeltaTimes(benchmark::State& state) {
    const TimeData& d = Times();
    std::vector<uint32_t> out(TIMES);
    for (auto _ : state) {
        CMdlCursor cursor(d.deltaDelta.data(), uint32_t(d.deltaDelta.size()));
        bool ok = ExpandUnsignedDeltaDeltaVLEToDword(out.data(), &cursor, TIMES);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TIMES);
    state.counters["bytes/value"] = double(d.deltaDelta.size()) / TIMES;
}
BENCHMARK(BM_DeltaDeltaTimes);

// The peer: LEB128 steps, bounds-checked like the code above, summed.
void BM_Leb128Times(benchmark::State& state) {
    const TimeData& d = Times();
    std::vector<uint32_t> out(TIMES);
    for (auto _ : state) {
        const uint8_t* p = d.leb128.data();
        const uint8_t* end = p + d.leb128.size();
        uint32_t sum = 0;
        for (uint32_t i = 0; i < TIMES; ++i) {
            uint32_t value = 0;
            for (unsigned shift = 0; p < end; shift += 7) {
                uint8_t b = *p++;
                value |= uint32_t(b & 0x7F) << shift;
                if (!(b & 0x80))
                    break;
            }
            sum += value;
            out[i] = sum;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TIMES);
    state.counters["bytes/value"] = double(d.leb128.size()) / TIMES;
}
BENCHMARK(BM_Leb128Times);

struct KeyData {
    std::vector<std::array<uint16_t, 3>> words;
    std::vector<uint8_t> coded;  // times, then the angle words
};

const KeyData& Keys() {
    static const KeyData s_data = [] {
        KeyData d;
        std::mt19937 random(17);
        std::vector<uint32_t> times;
        std::array<uint16_t, 3> word{30000, 32768, 40000};
        for (uint32_t i = 0; i < KEYS; ++i) {
            times.push_back(i * 3333);
            for (uint16_t& w : word)
                w = uint16_t(w + int(random() % 601) - 300);  // a bone turning smoothly
            d.words.push_back(word);
        }
        MdlWriter::PutDeltaDelta(d.coded, times);
        std::array<uint16_t, 3> previous{};
        for (const auto& w : d.words) {
            for (int k = 0; k < 3; ++k)
                MdlWriter::PutSignedDelta(d.coded, w[k], previous[k]);
            previous = w;
        }
        return d;
    }();
    return s_data;
}

void BM_RotationKeys(benchmark::State& state) {
    const KeyData& d = Keys();
    std::vector<uint32_t> times(KEYS);
    std::vector<MdlQuat> quats(KEYS);
    for (auto _ : state) {
        CMdlCursor cursor(d.coded.data(), uint32_t(d.coded.size()));
        bool ok = ModelExpandRotationKeys(&cursor, KEYS, times.data(), quats.data());
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * KEYS);
}
BENCHMARK(BM_RotationKeys);

// The peer: the half-angle formula of the same rotation from angles
// already decoded.
void BM_EulerFormula(benchmark::State& state) {
    const KeyData& d = Keys();
    std::vector<MdlQuat> quats(KEYS);
    for (auto _ : state) {
        for (uint32_t i = 0; i < KEYS; ++i) {
            float h[3], c[3], s[3];
            for (int k = 0; k < 3; ++k) {
                h[k] = (float(d.words[i][k]) * 9.5875264e-5f - 3.1415927f) * 0.5f;
                c[k] = std::cos(h[k]);
                s[k] = std::sin(h[k]);
            }
            // qz qy qx
            quats[i] = MdlQuat{
                c[2] * c[1] * s[0] - s[2] * s[1] * c[0], c[2] * s[1] * c[0] + s[2] * c[1] * s[0],
                s[2] * c[1] * c[0] - c[2] * s[1] * s[0], c[2] * c[1] * c[0] + s[2] * s[1] * s[0]};
        }
        benchmark::DoNotOptimize(quats.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * KEYS);
}
BENCHMARK(BM_EulerFormula);

}  // namespace

// --- Geometry ----------------------------------------------------------------------------

constexpr unsigned GRID = 224;  // 50,176 vertices
constexpr float DETAIL_TARGETS[2] = {5.0f, 50.0f};

MdlWriter::Geoset BumpyGrid() {
    MdlWriter::Geoset s;
    s.texCoords.resize(1);
    for (unsigned y = 0; y < GRID; ++y) {
        for (unsigned x = 0; x < GRID; ++x) {
            float z = 0.3f * std::sin(float(x) * 0.11f) * std::cos(float(y) * 0.07f);
            s.positions.push_back({float(x), float(y), z});
            s.normals.push_back({0, 0.6f, 0.8f});
            s.texCoords[0].push_back({float(x) / GRID, float(y) / GRID});
        }
    }
    for (unsigned y = 0; y + 1 < GRID; ++y) {
        for (unsigned x = 0; x + 1 < GRID; ++x) {
            uint16_t a = uint16_t(y * GRID + x), b = uint16_t(a + 1), d = uint16_t(a + GRID),
                     e = uint16_t(d + 1);
            s.indices.insert(s.indices.end(), {a, d, b, b, d, e});
        }
    }
    s.groupLengths = {uint16_t(GRID * GRID / 2), uint16_t(GRID * GRID - GRID * GRID / 2)};
    s.groupTransformCounts = {1, 1};
    s.transformIds = {0, 1};
    return s;
}

void BM_ExpandGeoset50k(benchmark::State& state) {
    MdlWriter::Geometry g;
    g.geosets = {BumpyGrid()};
    MdlWriter::Bytes chunk = MdlWriter::CompressedGeometry(g);
    std::memcpy(chunk.data() + 40, DETAIL_TARGETS, 8);
    TArray<uint8_t> out;
    uint32_t classFlags = 0;
    for (auto _ : state) {
        if (!ModelExpandGeometry(chunk.data(), uint32_t(chunk.size()), &out, &classFlags)) {
            state.SkipWithError("the geometry does not expand");
            break;
        }
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * GRID * GRID);
}
BENCHMARK(BM_ExpandGeoset50k)->Unit(benchmark::kMillisecond);

void BM_MeshReduceToCount50k(benchmark::State& state) {
    MdlWriter::Geoset s = BumpyGrid();
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
    std::vector<float> vertices;
    for (size_t v = 0; v < s.positions.size(); ++v)
        vertices.insert(vertices.end(), {s.positions[v].x, s.positions[v].y, s.positions[v].z,
                                         s.texCoords[0][v].first, s.texCoords[0][v].second});
    MeshReduceAdjacency adjacency;
    MeshReduceAdjBuild(20, GRID * GRID, vertices.data(), unsigned(s.indices.size()),
                       s.indices.data(), 0.1f, &adjacency);
    for (auto _ : state) {
        TArray<uint16_t> reduced;
        MeshReduceToCount(fvf, GRID * GRID, vertices.data(), unsigned(s.indices.size()),
                          s.indices.data(), 0, nullptr, adjacency, unsigned(s.indices.size() / 6),
                          100, 100, &reduced);
        benchmark::DoNotOptimize(reduced.Ptr());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * GRID * GRID);
}
BENCHMARK(BM_MeshReduceToCount50k)->Unit(benchmark::kMillisecond);

// --- Packed unit vectors -----------------------------------------------------------------

constexpr uint32_t VECTORS = 1000000;

const std::vector<uint8_t>& PackedVectors() {
    static const std::vector<uint8_t> s_packed = [] {
        std::vector<uint8_t> out;
        std::mt19937 random(125);
        std::uniform_real_distribution<float> angle(0, 6.2831853f);
        for (uint32_t i = 0; i < VECTORS; ++i) {
            float a = angle(random), b = angle(random) / 2;
            MdlWriter::PutUnitVector(
                out, {std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)});
        }
        return out;
    }();
    return s_packed;
}

void BM_DecodeUnitVectors(benchmark::State& state) {
    const std::vector<uint8_t>& packed = PackedVectors();
    std::vector<Coord3f> out(VECTORS);
    for (auto _ : state) {
        bool ok = ModelDecodeUnitVectors(packed.data(), VECTORS, out.data());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VECTORS);
}
BENCHMARK(BM_DecodeUnitVectors);

void BM_PlainUnitVectorLoop(benchmark::State& state) {
    const std::vector<uint8_t>& packed = PackedVectors();
    std::vector<Coord3f> out(VECTORS);
    for (auto _ : state) {
        const uint8_t* p = packed.data();
        for (uint32_t i = 0; i < VECTORS; ++i, p += 4) {
            uint16_t a = uint16_t(p[0] | p[1] << 8), b = uint16_t(p[2] | p[3] << 8);
            float x = float(a) * 3.0518044e-5f - 1;
            float y = float(b & 0x7FFF) * 6.103702e-5f - 1;
            float z = std::sqrt(1 - std::min(1.0f, x * x + y * y));
            out[i] = {x, y, (b & 0x8000) ? -z : z};
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VECTORS);
}
BENCHMARK(BM_PlainUnitVectorLoop);

// --- Loading ----------------------------------------------------------------------------------

// The expanded file of the 50k-vertex grid (one layered material) with a
// one-track skeleton.
const MdlWriter::Bytes& ExpandedModel() {
    static const MdlWriter::Bytes file = [] {
        MdlWriter::Geometry g;
        MdlWriter::LayeredMaterial m;
        m.layers = {MdlWriter::Layer{}};
        m.layers[0].texFlags = 0x10;  // a texture of no path
        g.layered = {m};
        g.geosets = {BumpyGrid()};
        MdlWriter::Skeleton s;
        s.bounds = {{0, 20, 40, 0}};
        MdlWriter::BoneTrack track;
        track.translationTimes = {0, 500};
        track.translations = {{0, 0, 0}, {1, 0, 0}};
        s.boneTracks = {track};
        s.sequences = {{7}};
        return MdlWriter::Container(
            2, {{4000, MdlWriter::ExpandedGeometry(g)}, {4001, MdlWriter::ExpandedSkeleton(s)}});
    }();
    return file;
}

void BM_LoadModel50kCold(benchmark::State& state) {
    CMdlFakeArchive files;
    files.PutPath(u"grid.mdl", ExpandedModel());
    for (auto _ : state) {
        CModelGeom* geom = nullptr;
        CModelSkel* skel = nullptr;
        ModelFileLoad(u"grid.mdl", &geom, &skel);
        if (geom->m_geosets.Count() != 1 || skel->m_sequences.Count() != 1) {
            state.SkipWithError("the model does not load");
            break;
        }
        state.PauseTiming();
        ModelFileCacheClear();
        state.ResumeTiming();
    }
    ModelFileCacheClear();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ExpandedModel().size()));
}
BENCHMARK(BM_LoadModel50kCold)->Unit(benchmark::kMicrosecond);

void BM_MemcpyModel50k(benchmark::State& state) {
    const MdlWriter::Bytes& file = ExpandedModel();
    std::vector<uint8_t> copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_MemcpyModel50k)->Unit(benchmark::kMicrosecond);

void BM_LoadModelCached(benchmark::State& state) {
    CMdlFakeArchive files;
    files.PutPath(u"art\\models\\grid.mdl", ExpandedModel());
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    ModelFileLoad(u"art\\models\\grid.mdl", &geom, &skel);
    for (auto _ : state) {
        ModelFileLoad(u"Art\\Models\\Grid.mdl", &geom, &skel);
        benchmark::DoNotOptimize(geom);
        benchmark::DoNotOptimize(skel);
    }
    ModelFileCacheClear();
}
BENCHMARK(BM_LoadModelCached);

namespace {

constexpr uint32_t SET_MATERIALS = 20;

// A recording device and a geometry of 20 two-layer materials over 20
// distinct textures, torn down with the fixture.
struct MaterialBench {
    MaterialBench() : geom(u"C:\\art\\bench.mdl") {
        recorder.traceCalls = false;
        device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        for (uint32_t i = 0; i < SET_MATERIALS; ++i) {
            const std::u16string path = u"t" + std::u16string(1, char16_t(u'a' + i)) + u".dds";
            geom.m_texturePaths.Add(path.c_str(), unsigned(path.size()));
            geom.m_baseTexs.Add(GrTextureCreateSolid(0xFF000000 | (i * 0x10203)));
            geom.m_layeredMtls.Add({0, 0, 2, 0, 0, 0, 0, 2 * i});
            geom.m_layers.Add({0, 0, 0, 0, i, 6});
            geom.m_layers.Add({0x22, 0, 0, 13, (i + 1) % SET_MATERIALS, 6});
        }
    }
    ~MaterialBench() {
        MdlTexFreeGeometry(&geom);
        MdlTexShutdown();
        HandleClose(HandleFrom(device));
        GrDeviceShutdown();
    }
    // The arguments the set's builder passes for material i.
    HGrMaterial Direct(uint32_t i) const {
        const HGrTexture textures[2] = {geom.m_baseTexs[i],
                                        geom.m_baseTexs[(i + 1) % SET_MATERIALS]};
        const uint32_t texOp[2] = {0, 13}, texFlags[2] = {0, 0x22}, transform[2] = {};
        const int32_t texArray[2] = {};
        return GrMaterialCreate(2, textures, texOp, texFlags, texArray, transform,
                                MdlTexMaterialFlags(0), 0);
    }

    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    HGrDevice device = nullptr;
    CModelGeom geom;
    const HGrTexture blits[MDLTEX_BLIT_IDS] = {};
};

void BM_MaterialSetCached(benchmark::State& state) {
    MaterialBench b;
    MdlMtlSet* slot = nullptr;
    uint32_t flags = 0;
    MdlTexBuildMaterialSet(&b.geom, 0, b.blits, 0, &slot, &flags);
    for (auto _ : state) {
        MdlTexBuildMaterialSet(&b.geom, 0, b.blits, 0, &slot, &flags);
        benchmark::DoNotOptimize(slot);
    }
    MdlTexReleaseMaterialSet(&b.geom, slot);
}
BENCHMARK(BM_MaterialSetCached);

void BM_MaterialSetBuild20(benchmark::State& state) {
    MaterialBench b;
    for (auto _ : state) {
        MdlMtlSet* slot = nullptr;
        uint32_t flags = 0;
        MdlTexBuildMaterialSet(&b.geom, 0, b.blits, 0, &slot, &flags);
        state.PauseTiming();
        if (slot->mtls.Count() != SET_MATERIALS) {
            state.SkipWithError("the set lacks materials");
            break;
        }
        MdlTexReleaseMaterialSet(&b.geom, slot);
        MdlTexPurgeUnusedSets();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SET_MATERIALS);
}
BENCHMARK(BM_MaterialSetBuild20)->Unit(benchmark::kMicrosecond);

void BM_GrMaterialCreate20(benchmark::State& state) {
    MaterialBench b;
    // One set keeps the shared resources alive, as in the peer above.
    MdlMtlSet* keep = nullptr;
    uint32_t flags = 0;
    MdlTexBuildMaterialSet(&b.geom, MDLTEX_KEY_FLAT_VIEW, b.blits, 0, &keep, &flags);
    HGrMaterial made[SET_MATERIALS];
    for (auto _ : state) {
        for (uint32_t i = 0; i < SET_MATERIALS; ++i)
            made[i] = b.Direct(i);
        state.PauseTiming();
        for (HGrMaterial material : made)
            HandleClose(HandleFrom(material));
        state.ResumeTiming();
    }
    MdlTexReleaseMaterialSet(&b.geom, keep);
    state.SetItemsProcessed(int64_t(state.iterations()) * SET_MATERIALS);
}
BENCHMARK(BM_GrMaterialCreate20)->Unit(benchmark::kMicrosecond);

// A recording device and a model file of ten one-triangle geosets in an
// in-memory archive, its records cached by one instance that lives as long
// as the fixture.
const TimeClock INSTANCE_BENCH_CLOCK{[] { return uint32_t(0); }, [] { return uint64_t(0); }};

struct InstanceBench {
    InstanceBench() : previousClock(TimeGetClock()) {
        TimeSetClock(&INSTANCE_BENCH_CLOCK);  // frozen: nothing on the unused list expires
        recorder.traceCalls = false;
        device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        using namespace MdlWriter;
        Skeleton s;
        s.bounds = {{0, 20, 40, 0}};
        BoneTrack track;
        track.translationTimes = {0};
        track.translations = {{0, 0, 0}};
        s.boneTracks = {track};
        s.sequences = {{7, 0, 1000}};
        Geometry g;
        LayeredMaterial m;
        m.layers = {Layer{}};
        m.layers[0].texPathIndex = 0;
        g.layered = {m};
        for (int i = 0; i < 10; ++i) {
            Geoset tri;
            tri.indices = {0, 1, 2};
            tri.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
            tri.groupLengths = {3};
            tri.groupTransformCounts = {1};
            tri.transformIds = {0};
            g.geosets.push_back(tri);
        }
        files.PutPath(u"bench10.mdl",
                      Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                                {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                                {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}}));
        ModelKeepResources(1);
        keep = ModelCreate(u"bench10.mdl", &origin, 0, nullptr);
    }
    ~InstanceBench() {
        HandleClose(HandleFrom(keep));
        ModelKeepResources(0);
        ModelDestroyUnused();
        ModelFileCacheClear();
        MdlTexShutdown();
        HandleClose(HandleFrom(device));
        GrDeviceShutdown();
        TimeSetClock(previousClock.getMs ? &previousClock : nullptr);
    }

    TimeClock previousClock;
    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    HGrDevice device = nullptr;
    CMdlFakeArchive files;
    const Coord3f origin{};
    HModel keep = nullptr;
};

void BM_ModelCreateCached10(benchmark::State& state) {
    InstanceBench b;
    for (auto _ : state) {
        HModel model = ModelCreate(u"bench10.mdl", &b.origin, 0, nullptr);
        state.PauseTiming();
        HandleClose(HandleFrom(model));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ModelCreateCached10)->Unit(benchmark::kMicrosecond);

void BM_GrModelCreate10(benchmark::State& state) {
    InstanceBench b;
    const CModel* m = MdlModelFromHandle(b.keep);
    HHandle components[10];
    HGrMaterial materials[10];
    uint32_t colors[10];
    for (uint32_t i = 0; i < 10; ++i) {
        components[i] = HandleFrom(m->m_geom->m_geosetHandles[i]);
        materials[i] = m->m_opaqueSet->mtls[0];
        colors[i] = 0xFF66667F;
    }
    for (auto _ : state) {
        HGrModel model = GrModelCreate(10, components, materials, nullptr, colors);
        state.PauseTiming();
        HandleClose(HandleFrom(model));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GrModelCreate10)->Unit(benchmark::kMicrosecond);

void BM_ModelRecreate1000(benchmark::State& state) {
    InstanceBench b;
    HandleClose(HandleFrom(b.keep));  // the records wait on the unused list
    b.keep = nullptr;
    const size_t opensBefore = b.files.Opens().size();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            HandleClose(HandleFrom(ModelCreate(u"bench10.mdl", &b.origin, 0, nullptr)));
    }
    state.counters["file opens"] = double(b.files.Opens().size() - opensBefore);
    b.keep = ModelCreate(u"bench10.mdl", &b.origin, 0, nullptr);
}
BENCHMARK(BM_ModelRecreate1000)->Unit(benchmark::kMillisecond);

// --- Animation -----------------------------------------------------------------------------

constexpr uint32_t ANIM_BONES = 100, ANIM_INSTANCES = 1000, ANIM_IDLE = 2000, ANIM_KEYS = 10;

MdlWriter::Bytes AnimFile(bool animated) {
    using namespace MdlWriter;
    Skeleton s;
    std::mt19937 random(17);
    std::uniform_int_distribution<uint32_t> angle(0, 65535);
    std::uniform_real_distribution<float> offset(-1, 1);
    const uint32_t bones = animated ? ANIM_BONES : 1;
    for (uint32_t i = 0; i < bones; ++i) {
        BoneTrack t;
        // Ten chains of ten: the first bone of a chain goes back to the root.
        const uint32_t back = i % 10 == 0 && i ? 10 : 0;
        const Coord3f base{float(i % 10), float(i / 10), 0};
        std::memcpy(t.head.data(), &base, 12);
        std::memcpy(t.head.data() + 12, &back, 4);
        for (uint32_t k = 0; animated && k < ANIM_KEYS; ++k) {
            const uint32_t time = k * 200000 / (ANIM_KEYS - 1);
            t.translationTimes.push_back(time);
            t.translations.push_back({offset(random), offset(random), offset(random)});
            t.rotationTimes.push_back(time);
            t.rotations.push_back(
                {uint16_t(angle(random)), uint16_t(angle(random)), uint16_t(angle(random))});
        }
        s.boneTracks.push_back(t);
    }
    // An idle model holds one pose: a sequence of no length.
    s.sequences = {{1, 0, animated ? 100000u : 0u}};
    if (animated)
        s.sequences.push_back({2, 100000, 200000});
    const Geometry g = OneTriangleGeometry(uint8_t(bones - 1));
    return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                     {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                     {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}

struct AnimBench {
    explicit AnimBench(bool animated, uint32_t count) {
        recorder.traceCalls = false;
        device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        files.PutPath(u"anim.mdl", AnimFile(animated));
        MdlViewSetCurrent({0, 0, 0}, {0, 1, 0});
        for (uint32_t i = 0; i < count; ++i) {
            const Coord3f at{float(i % 40), float(i / 40), 0};
            HModel model = ModelCreate(u"anim.mdl", &at, 0, nullptr);
            models.push_back(model);
            CModel* m = MdlModelFromHandle(model);
            if (!animated)
                continue;
            m->m_primary.time = int32_t(i * 97 % 100000);
            m->m_secondary = {0, int32_t(100000 + i * 89 % 100000), &m->m_skel->m_sequences[1]};
        }
    }
    ~AnimBench() {
        for (HModel model : models)
            HandleClose(HandleFrom(model));
        ModelFileCacheClear();
        MdlTexShutdown();
        HandleClose(HandleFrom(device));
        GrDeviceShutdown();
    }

    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    HGrDevice device = nullptr;
    CMdlFakeArchive files;
    std::vector<HModel> models;
};

void BM_PoseBlend100Bones(benchmark::State& state) {
    AnimBench b(true, ANIM_INSTANCES);
    std::vector<CModel*> instances;
    for (HModel model : b.models)
        instances.push_back(MdlModelFromHandle(model));
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    for (CModel* m : instances)
        MdlPose(m, 0.5f);  // the emitter arrays are made on the first pose
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        for (CModel* m : instances)
            MdlPose(m, 0.5f);
    state.counters["allocs/pose"] =
        double(s_allocs.load() - allocs) / double(state.iterations() * ANIM_INSTANCES);
    state.SetItemsProcessed(int64_t(state.iterations()) * ANIM_INSTANCES);
}
BENCHMARK(BM_PoseBlend100Bones)->Unit(benchmark::kMillisecond);

// The peer: the same searches, blends and products per bone, each bone's
// matrix its parent's times its local one, into an array.
void BM_PlainBlend100Bones(benchmark::State& state) {
    AnimBench b(true, ANIM_INSTANCES);
    const CModelSkel* skel = MdlModelFromHandle(b.models[0])->m_skel;
    struct Bone {
        Coord3f base;
        uint32_t parent;
        const uint8_t *pos, *rot;
        uint32_t np, nr;
    };
    std::vector<Bone> bones(ANIM_BONES);
    for (uint32_t i = 0; i < ANIM_BONES; ++i) {
        const uint8_t* head = skel->m_boneTrackHeads.Ptr() + 16 * i;
        std::memcpy(&bones[i].base, head, 12);
        bones[i].parent = i % 10 == 0 ? ANIM_BONES : i - 1;
        const uint8_t* at = skel->m_boneTracks.Record(i);
        bones[i].np = MdlGet16(at);
        bones[i].nr = MdlGet16(at + 2);
        bones[i].pos = at + 6;
        bones[i].rot = at + 6 + 16 * bones[i].np;
    }
    std::vector<CModel*> instances;
    for (HModel model : b.models)
        instances.push_back(MdlModelFromHandle(model));
    std::vector<GrMatrix> out(ANIM_BONES + 1);
    GrMatrixSetIdentity(&out[ANIM_BONES]);
    for (auto _ : state) {
        for (CModel* m : instances) {
            const int32_t t1 = m->m_primary.time, t2 = m->m_secondary.time;
            for (uint32_t i = 0; i < ANIM_BONES; ++i) {
                const Bone& bone = bones[i];
                const Coord3f p1 = MdlKeyVec3(bone.pos, bone.np, t1);
                const Coord3f p2 = MdlKeyVec3(bone.pos, bone.np, t2);
                const Coord3f p{bone.base.x + 0.5f * p1.x + 0.5f * p2.x,
                                bone.base.y + 0.5f * p1.y + 0.5f * p2.y,
                                bone.base.z + 0.5f * p1.z + 0.5f * p2.z};
                const MdlQuat q = MdlQuatBlend(MdlKeyQuat(bone.rot, bone.nr, t1),
                                               MdlKeyQuat(bone.rot, bone.nr, t2), 0.5f);
                float rows[3][4];
                MdlQuatRows(q, p, rows);
                GrMatrix local;
                GrMatrixSetRows(&local, rows[0], rows[1], rows[2]);
                GrMatrixPostTranslate(&local, local, {-bone.base.x, -bone.base.y, -bone.base.z});
                GrMatrixMultiply(&out[i], out[bone.parent], local);
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ANIM_INSTANCES);
}
BENCHMARK(BM_PlainBlend100Bones)->Unit(benchmark::kMillisecond);

void BM_AnimateIdle2000(benchmark::State& state) {
    AnimBench b(false, ANIM_IDLE);
    TArray<HGrModel> list;
    for (HModel model : b.models)
        MdlAnimate(model, 0.016f, &list, 0);  // the first frame poses and draws
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        list.SetCount(0);
        for (HModel model : b.models)
            MdlAnimate(model, 0.016f, &list, 0);
        benchmark::DoNotOptimize(list.Ptr());
    }
    state.counters["allocs/model"] =
        double(s_allocs.load() - allocs) / double(state.iterations() * ANIM_IDLE);
    state.counters["time/model"] =
        benchmark::Counter(double(state.iterations() * ANIM_IDLE),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * ANIM_IDLE);
}
BENCHMARK(BM_AnimateIdle2000)->Unit(benchmark::kMicrosecond);

// An instance of 100 one-triangle geosets whose material animates its
// colour through an eight-key table of the skeleton.
constexpr uint32_t COLOR_SUBMODELS = 100, COLOR_KEY = 0xC0105;
struct ColorBench {
    ColorBench() : previousClock(TimeGetClock()) {
        TimeSetClock(&INSTANCE_BENCH_CLOCK);
        recorder.traceCalls = false;
        device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        using namespace MdlWriter;
        Skeleton s;
        BoneTrack track;
        track.translationTimes = {0};
        track.translations = {{0, 0, 0}};
        s.boneTracks = {track};
        s.sequences = {{7, 0, 1000}};
        List table{COLOR_KEY, {}};
        for (uint32_t k = 0; k < 8; ++k)
            Put32(table.elements, k * 12500);
        for (uint32_t k = 0; k < 8; ++k)
            Put32(table.elements, 0x80000000u | k * 0x102030u);
        s.lists40 = {table};
        Geometry g = OneTriangleGeometry(0, COLOR_SUBMODELS);
        g.layered[0].value = COLOR_KEY;
        files.PutPath(u"color100.mdl",
                      Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                                {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                                {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}}));
        model = ModelCreate(u"color100.mdl", &origin, MDL_CREATE_DRAWN, nullptr);
        m = MdlModelFromHandle(model);
    }
    ~ColorBench() {
        HandleClose(HandleFrom(model));
        ModelDestroyUnused();
        ModelFileCacheClear();
        MdlTexShutdown();
        HandleClose(HandleFrom(device));
        GrDeviceShutdown();
        MdlClockSet(0);
        TimeSetClock(previousClock.getMs ? &previousClock : nullptr);
    }

    TimeClock previousClock;
    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    HGrDevice device = nullptr;
    CMdlFakeArchive files;
    const Coord3f origin{};
    HModel model = nullptr;
    CModel* m = nullptr;
};

void BM_ColorAnimation100(benchmark::State& state) {
    ColorBench b;
    uint32_t clock = 0;
    for (auto _ : state) {
        MdlClockSet(clock += 137);
        MdlAnimateMaterials(b.m);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * COLOR_SUBMODELS);
}
BENCHMARK(BM_ColorAnimation100);

void BM_PlainColorKeys100(benchmark::State& state) {
    ColorBench b;
    const MdlBlock& lists = b.m->m_skel->m_lists40;
    const uint8_t* table = lists.Record(0) + 8;
    const uint32_t count = MdlGet32(lists.Record(0) + 4);
    const uint32_t span = MdlGet32(table + 4 * (count - 1)) - MdlGet32(table);
    std::vector<uint32_t> colors(COLOR_SUBMODELS);
    uint32_t clock = 0;
    for (auto _ : state) {
        clock += 137;
        for (uint32_t i = 0; i < COLOR_SUBMODELS; ++i) {
            uint8_t c[4];
            MdlKeyColor(table, count, int32_t(clock % span), 1.0f, c);
            colors[i] = uint32_t(c[3]) << 24 | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
        }
        benchmark::DoNotOptimize(colors.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * COLOR_SUBMODELS);
}
BENCHMARK(BM_PlainColorKeys100);
// --- Combining ----------------------------------------------------------------------------------

constexpr uint32_t COMBINE_PARTS = 8, COMBINE_VERTICES = 5000, COMBINE_SEAMS = 100;

struct CombineData {
    std::vector<std::unique_ptr<CModelGeom>> parts;
    std::vector<CModelGeom*> inputs;
    MdlWriter::Bytes skeleton;
    size_t vertexBytes = 0;
};

// Part p is a strip of 50 x 100 vertices at height p; its first row is the
// seam shared with part p - 1's last (keys by column), its halves on bones
// p and p + 1.
const CombineData& Combining() {
    static const CombineData s_data = [] {
        CombineData d;
        const uint32_t columns = COMBINE_SEAMS, rows = COMBINE_VERTICES / COMBINE_SEAMS;
        for (uint32_t p = 0; p < COMBINE_PARTS; ++p) {
            std::vector<MdlWriter::Vec3> positions;
            std::vector<std::pair<float, float>> uvs;
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t c = 0; c < columns; ++c) {
                    positions.push_back({float(c), float(p * (rows - 1) + r), 0});
                    uvs.push_back({float(c) / columns, float(r) / rows});
                }
            std::vector<uint16_t> tris;
            for (uint32_t r = 0; r + 1 < rows; ++r)
                for (uint32_t c = 0; c + 1 < columns; ++c) {
                    const uint16_t a = uint16_t(r * columns + c), b = uint16_t(a + columns);
                    tris.insert(tris.end(),
                                {a, uint16_t(a + 1), b, b, uint16_t(a + 1), uint16_t(b + 1)});
                }
            const uint16_t half = uint16_t(COMBINE_VERTICES / 2);
            MdlWriter::Geoset s = MdlWriter::PartGeoset(positions, uvs, tris, {half, half}, {1, 1},
                                                        {uint8_t(p), uint8_t(p + 1)}, uint16_t(0));
            for (uint32_t c = 0; c < columns; ++c) {
                if (p)
                    s.seams.push_back({c, 1000 + p, c});  // the first row
            }
            for (uint32_t c = 0; c < columns && p + 1 < COMBINE_PARTS; ++c)
                s.seams.push_back({(rows - 1) * columns + c, 1001 + p, c});  // the last row
            MdlWriter::Geometry g = MdlWriter::PartGeometry({s});
            auto geom = std::make_unique<CModelGeom>(u"part.mdl");
            geom->m_texturePaths.Add(p % 2 ? u"cloth.tex" : u"skin.tex", 8);
            const MdlWriter::Bytes bytes = MdlWriter::ExpandedGeometry(g);
            ModelLoadGeometryChunk(geom.get(), bytes.data(), uint32_t(bytes.size()));
            d.vertexBytes += size_t(COMBINE_VERTICES) * geom->m_geosets[0].stride;
            d.inputs.push_back(geom.get());
            d.parts.push_back(std::move(geom));
        }
        std::vector<uint32_t> parents;
        for (uint32_t b = 0; b <= COMBINE_PARTS; ++b)
            parents.push_back(b);  // a chain
        d.skeleton = MdlWriter::ExpandedSkeleton(MdlWriter::PartSkeleton(parents));
        return d;
    }();
    return s_data;
}

void BM_Combine8Parts40k(benchmark::State& state) {
    const CombineData& d = Combining();
    const HGrTexture blits[MDLTEX_BLIT_IDS] = {};
    uint32_t results[COMBINE_PARTS];
    for (auto _ : state) {
        state.PauseTiming();
        auto skel = std::make_unique<CModelSkel>(u"figure.mdl");
        ModelLoadSkeletonChunk(skel.get(), d.skeleton.data(), uint32_t(d.skeleton.size()));
        CModelGeom target(u"");
        state.ResumeTiming();
        IMdlCombine(&target, COMBINE_PARTS, d.inputs.data(), skel.get(), blits, results);
        if (target.m_geosets.Count() != 2) {
            state.SkipWithError("the parts do not combine");
            break;
        }
        state.PauseTiming();
        target.FreeLoaded();
        skel.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.vertexBytes));
}
BENCHMARK(BM_Combine8Parts40k)->Unit(benchmark::kMicrosecond);

void BM_MemcpyParts40k(benchmark::State& state) {
    const CombineData& d = Combining();
    std::vector<uint8_t> copy(d.vertexBytes);
    for (auto _ : state) {
        uint8_t* out = copy.data();
        for (const CModelGeom* part : d.inputs) {
            const MdlGeoset& s = part->m_geosets[0];
            const size_t bytes = size_t(s.head.vertexCount) * s.stride;
            std::memcpy(out, part->m_geosetBytes.Ptr() + s.vertices, bytes);
            out += bytes;
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.vertexBytes));
}
BENCHMARK(BM_MemcpyParts40k)->Unit(benchmark::kMicrosecond);

// Impostors: 2,000 far instances of one model round one viewer.
constexpr uint32_t IMP_INSTANCES = 2000;
constexpr float IMP_DISTANCE = 1000;
constexpr int32_t IMP_FRAME_TICKS = 1600;  // a 16 ms frame

struct ImpostorBench {
    ImpostorBench() : skel(u"bench-impostor") {
        recorder.traceCalls = false;
        recorder.caps = 0x200000 | 0x8000;  // render targets, pixel shaders
        device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        ImpostorInitialize(IMPOSTOR_SHEETS, IMPOSTOR_SHEET_SIZE, IMPOSTOR_SHEET_SIZE);
        skel.m_bounds[0] = {0, 30, 60, 0};
        skel.m_impostorDistance = IMP_DISTANCE;
        MdlViewSetCurrent({0, 0, 0}, {0, 1, 0});
        // A ring 2,000 to 4,000 units out: every view octant in use.
        for (uint32_t i = 0; i < IMP_INSTANCES; ++i) {
            const float angle = float(i) * 0.0031416f, radius = 2000 + float(i % 20) * 100;
            const Coord3f at{radius * std::cos(angle), radius * std::sin(angle), 0};
            positions.push_back(at);
            ids.push_back(ImpostorCreate(nullptr, &skel, at, {0, 1, 0}, {0, 0, -1},
                                         MODEL_IMPOSTOR_ANGLES, false));
        }
    }
    ~ImpostorBench() {
        for (uint32_t id : ids)
            ImpostorRelease(id);
        ImpostorShutdown();
        HandleClose(HandleFrom(device));
        GrDeviceShutdown();
        GrTransformReset();
    }
    // What ModelAnimate does for each far model: the update (distance,
    // view octant, fade, use count), the quad placed on the billboard basis
    // with its tilt, and the opacity split between quad and model.
    uint32_t Frame(int32_t now) {
        const MdlModelView& view = MdlModelViewTop();
        uint32_t drawn = 0;
        for (uint32_t i = 0; i < IMP_INSTANCES; ++i) {
            bool engaged = false;
            if (!ImpostorUpdate(ids[i], view.eye, IMP_DISTANCE * IMP_DISTANCE, now, 0, &engaged))
                continue;
            float dx = positions[i].x - view.eye.x, dy = positions[i].y - view.eye.y;
            const float inv = 1 / std::sqrt(dx * dx + dy * dy);
            ImpostorSetTransform(ids[i], view.full, {dx * inv, dy * inv}, 1);
            uint8_t remaining = 0;
            drawn += ImpostorApplyFade(ids[i], 255, &remaining);
        }
        return drawn;
    }

    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    HGrDevice device = nullptr;
    CModelSkel skel;
    std::vector<Coord3f> positions;
    std::vector<uint32_t> ids;
};

void BM_ImpostorFrame2000(benchmark::State& state) {
    ImpostorBench b;
    int32_t now = 100000;
    b.Frame(now);  // the pictures are rendered in the first frame
    const uint64_t allocs = s_allocs.load();
    uint32_t drawn = 0;
    for (auto _ : state) {
        now += IMP_FRAME_TICKS;
        drawn = b.Frame(now);
    }
    state.counters["drawn"] = double(drawn);
    state.counters["allocs/update"] =
        double(s_allocs.load() - allocs) / double(state.iterations() * IMP_INSTANCES);
    state.SetItemsProcessed(int64_t(state.iterations()) * IMP_INSTANCES);
}
BENCHMARK(BM_ImpostorFrame2000)->Unit(benchmark::kMicrosecond);

// The peer: the same arithmetic in a plain loop over arrays: squared
// distance, view octant, the fade step, the tilt blend turned into rows,
// the basis times the tilt into a matrix per instance, the alpha split.
void BM_PlainImpostorMath2000(benchmark::State& state) {
    ImpostorBench b;
    const MdlModelView& view = MdlModelViewTop();
    std::vector<int32_t> fades(IMP_INSTANCES, IMPOSTOR_FADE_TICKS), last(IMP_INSTANCES, 100000);
    std::vector<uint32_t> octants(IMP_INSTANCES);
    std::vector<GrMatrix> out(IMP_INSTANCES);
    std::vector<uint8_t> alphas(IMP_INSTANCES);
    const MdlQuat q1{0, 0.3f, 0, -0.95f}, q2{0, -0.2f, 0, -0.98f};
    int32_t now = 100000;
    for (auto _ : state) {
        now += IMP_FRAME_TICKS;
        for (uint32_t i = 0; i < IMP_INSTANCES; ++i) {
            const Coord3f& p = b.positions[i];
            const float dx = p.x - view.eye.x, dy = p.y - view.eye.y, dz = p.z - view.eye.z;
            const float dist2 = dx * dx + dy * dy + dz * dz;
            octants[i] = ImpostorAngleIndex(dx, dy);
            const bool use = dist2 >= IMP_DISTANCE * IMP_DISTANCE;
            const int32_t step = now - last[i];
            fades[i] = std::clamp(fades[i] + (use ? step : -step), 0, IMPOSTOR_FADE_TICKS);
            last[i] = now;
            const float inv = 1 / std::sqrt(dx * dx + dy * dy);
            const float vy = dy * inv;
            float rot[3][4];
            MdlQuatRows(MdlQuatBlend(q2, q1, vy * vy), {0, 0, 0}, rot);
            float rows[3][4];
            std::memcpy(rows, view.full, sizeof(rows));
            rows[0][3] = p.x;
            rows[1][3] = p.y;
            rows[2][3] = p.z;
            GrMatrix basis, tilt;
            GrMatrixSetRows(&basis, rows[0], rows[1], rows[2]);
            GrMatrixSetRows(&tilt, rot[0], rot[1], rot[2]);
            GrMatrixMultiply(&out[i], basis, tilt);
            alphas[i] = uint8_t(255.0f * float(fades[i]) / float(IMPOSTOR_FADE_TICKS));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(alphas.data());
        benchmark::DoNotOptimize(octants.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * IMP_INSTANCES);
}
BENCHMARK(BM_PlainImpostorMath2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
