// The Direct3D 9 back end on the fake runtime of tests/TestUtil/Gr: its
// buffer allocator handing out 100,000 dynamic ranges of mixed sizes and
// ending the frame, against malloc and free of the same sizes (heap calls
// of the steady frame counted), and the shared triangle depth sort of
// 10,000 triangles against std::sort over the same keys.
//
// The vertex-shader generator: 200 distinct keys (light counts, lighting
// flags, fog modes, plain and skinned formats, generation words), each
// generated in turn; the time per key is what a cache miss costs. The peer
// copies the same 200 finished programs, what a cache hit costs at most.
// No bound: each key is generated once per device and cached.
//
// Textures: a 1024 x 1024 DXT5 texture's 11 levels filled through the
// core's TextureBlt (its level blit) into the fake's locked levels, against
// memcpy of the same levels; the fill should cost at most 1/0.9 of the copy.
//
// The shader cache: the same 200 keys looked up once made (a hit), against
// generating them (BM_Generate) and copying the programs (BM_CopyPeer).
// Texture stages: a three-stage material compiled (once per shader id and
// device), against replaying its compiled pass on a device that already
// holds it (every draw).
//
// Precompiled shader chunks: a material's chunk (24 shaders of 200 tokens
// with four constants each, three techniques of two passes) checked and
// decoded, against copying its bytes; and the record hash of one shader,
// against summing its words. Each chunk is read once per material.
//
// Draw batches: 100,000 draws of 16 uploaded geosets in one batch through
// the back end on a fake whose calls do nothing (steady state: geosets
// cached, shaders made), against the same command stream into the recording
// back end of the tests (decoding only). Bound: at most 3x the peer, with
// no heap allocation and no redundant Set* call per frame (both counted).
#include "Engine/Gr/BackEnd/GrBackEnd.h"
#include "Engine/Gr/BackEnd/ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Gr/DdiScripted.h"
#include "tests/TestUtil/Gr/Dx9Fake.h"
#include "tests/TestUtil/Gr/ShaderChunkWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t ALLOCS = 100000;

// Strides and counts of typical per-frame geometry: a few vertices of a
// quad or a particle up to a small mesh.
struct Request {
    uint32_t stride, count;
    bool isVertex;
};

std::vector<Request> Requests() {
    std::mt19937 random(82);
    const uint32_t strides[] = {12, 24, 28, 32, 36, 44};
    std::vector<Request> requests;
    for (uint32_t i = 0; i < ALLOCS; ++i) {
        if (i % 3 == 2)
            requests.push_back({2, uint32_t(6 + random() % 60), false});
        else
            requests.push_back({strides[random() % 6], uint32_t(4 + random() % 12), true});
    }
    return requests;
}

// A device on the fake runtime for the length of one benchmark.
struct FakeDevice {
    // `prepare` may change the core's services before the context copies
    // them.
    explicit FakeDevice(void (*prepare)(DdiCallbacks& table) = nullptr) {
        fake.faults.noRuntime = false;
        scripted.mode = GR_MODE_WINDOWED;
        if (prepare)
            prepare(scripted.table);
        Dx9DeviceSetWindowFlags(GR_WINDOW_FLAG_HEADLESS);
        uint32_t words[2 + sizeof(DdiCmdCreate) / 4] = {};
        auto* create = reinterpret_cast<DdiCmdCreate*>(words);
        create->hdr.bytes = sizeof(DdiCmdCreate);
        create->hdr.type = DDI_CMD_CREATE;
        DdiAddrSet(create->callbacks, &scripted.table);
        ok = Dx9DdiExecute(0, sizeof(DdiCmdCreate), create) == DDI_RESULT_OK;
        DdiCmdValidate validate{};
        validate.hdr.bytes = sizeof(validate);
        validate.hdr.type = DDI_CMD_VALIDATE;
        validate.pending = GR_PENDING_ALL;
        ok = ok && Dx9DdiExecute(0, sizeof(validate), &validate) == DDI_RESULT_OK;
        context = Dx9DdiContext(0);
    }
    ~FakeDevice() {
        DdiCmdDestroy destroy{};
        destroy.hdr.bytes = sizeof(destroy);
        destroy.hdr.type = DDI_CMD_DESTROY;
        Dx9DdiExecute(0, sizeof(destroy), &destroy);
        Dx9DeviceSetWindowFlags(0);
    }
    CDx9Fake fake;
    CDdiScripted scripted;
    DxContext* context = nullptr;
    bool ok = false;
};

void BM_Dx9BufferFrame(benchmark::State& state) {
    FakeDevice device;
    if (!device.ok || !device.context) {
        state.SkipWithError("no device on the fake runtime");
        return;
    }
    const std::vector<Request> requests = Requests();
    auto frame = [&] {
        for (const Request& r : requests) {
            Dx9BufferAlloc* alloc =
                Dx9BufferReserve(device.context, r.isVertex, r.stride, r.count, true);
            benchmark::DoNotOptimize(alloc);
        }
        Dx9BufferEndFrame(device.context);
    };
    frame();  // the blocks and records are made once
    uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        frame();
    state.counters["allocs/frame"] =
        double(s_allocs.load() - allocs) / double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_Dx9BufferFrame)->Unit(benchmark::kMillisecond);

// The peer: the same sizes from the heap, all freed at the frame's end.
void BM_MallocFrame(benchmark::State& state) {
    const std::vector<Request> requests = Requests();
    std::vector<void*> blocks(requests.size());
    for (auto _ : state) {
        for (size_t i = 0; i < requests.size(); ++i) {
            blocks[i] = std::malloc(size_t(requests[i].stride) * requests[i].count);
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (void* block : blocks)
            std::free(block);
    }
}
BENCHMARK(BM_MallocFrame)->Unit(benchmark::kMillisecond);

struct SortInput {
    std::vector<float> depths;
    std::vector<uint16_t> indices;
};

SortInput MakeSortInput() {
    std::mt19937 random(10000);
    std::uniform_real_distribution<float> depth(-100.0f, 100.0f);
    SortInput input;
    input.depths.resize(30000 / 4);
    for (float& d : input.depths)
        d = depth(random);
    for (uint32_t i = 0; i < 30000; ++i)
        input.indices.push_back(uint16_t(random() % input.depths.size()));
    return input;
}

void BM_TriangleSortSum(benchmark::State& state) {
    const SortInput input = MakeSortInput();
    TArray<TriangleSortEntry> scratch;
    std::vector<uint16_t> indices;
    for (auto _ : state) {
        indices = input.indices;
        TriangleSort(indices.data(), 10000, input.depths.data(), TRIANGLE_KEY_SUM, &scratch);
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_TriangleSortSum)->Unit(benchmark::kMicrosecond);

// The peer: the keys computed the same way, then std::sort on key and
// indices.
void BM_StdSortSum(benchmark::State& state) {
    const SortInput input = MakeSortInput();
    struct Entry {
        float key;
        uint16_t index[3];
    };
    std::vector<Entry> entries(10000);
    std::vector<uint16_t> indices;
    for (auto _ : state) {
        indices = input.indices;
        for (uint32_t t = 0; t < 10000; ++t) {
            const uint16_t* i = &indices[t * 3];
            entries[t] = {input.depths[i[0]] + input.depths[i[1]] + input.depths[i[2]],
                          {i[0], i[1], i[2]}};
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.key != b.key)
                return a.key > b.key;
            return std::lexicographical_compare(a.index, a.index + 3, b.index, b.index + 3);
        });
        for (uint32_t t = 0; t < 10000; ++t)
            std::copy(entries[t].index, entries[t].index + 3, &indices[t * 3]);
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_StdSortSum)->Unit(benchmark::kMicrosecond);

// A 1024 x 1024 DXT5 texture with its 11 levels, as the core holds one.
constexpr uint32_t FILL_SIDE = 1024;
constexpr uint32_t FILL_LEVELS = 11;
constexpr uint32_t FILL_TEXTURE = 1;

struct FillLevels {
    std::vector<std::vector<uint8_t>> levels;
    FillLevels() {
        std::mt19937 random(19);
        for (uint32_t l = 0; l < FILL_LEVELS; ++l) {
            uint32_t side = std::max(FILL_SIDE >> l, 1u);
            levels.emplace_back(size_t((side + 3) / 4) * ((side + 3) / 4) * 16);
            for (uint8_t& byte : levels.back())
                byte = uint8_t(random());
        }
    }
};
const FillLevels& FillSource() {
    static const FillLevels source;
    return source;
}

// The core's level blit (what its TextureBlt does for a loaded texture).
bool FillBlt(uint32_t, void* dest, uint32_t destFormat, uint32_t destPitch, uint32_t level) {
    const void* source = FillSource().levels[level].data();
    uint32_t side = std::max(FILL_SIDE >> level, 1u);
    unsigned passes = 0;
    return ImgBlt(&dest, nullptr, destFormat, &destPitch, &source, nullptr, GR_FORMAT_DXT5, nullptr,
                  Coord2u{side, side}, 1, 0, &passes);
}

void BM_Dx9TextureFillDxt5(benchmark::State& state) {
    FakeDevice device([](DdiCallbacks& table) { table.TextureBlt = FillBlt; });
    if (!device.ok || !device.context) {
        state.SkipWithError("no device on the fake runtime");
        return;
    }
    DdiScriptedTexture& texture = device.scripted.textures[FILL_TEXTURE];
    texture.dims = {FILL_SIDE, FILL_SIDE};
    texture.levels = FILL_LEVELS;
    texture.formats = {GR_FORMAT_DXT5};
    DxTexture* made = Dx9TexGet(device.context, FILL_TEXTURE);  // made and filled once
    if (!made || !made->plane || made->levels != FILL_LEVELS) {
        state.SkipWithError("no DXT5 texture on the fake runtime");
        return;
    }
    device.fake.recordCalls = false;
    for (auto _ : state)
        Dx9TexFill(made);
    device.fake.recordCalls = true;
    state.SetBytesProcessed(int64_t(state.iterations()) * 1398128);
}
BENCHMARK(BM_Dx9TextureFillDxt5)->Unit(benchmark::kMicrosecond);

// The peer: memcpy of the same levels into memory of the same size.
void BM_MemcpyLevelsDxt5(benchmark::State& state) {
    const FillLevels& source = FillSource();
    std::vector<std::vector<uint8_t>> dest;
    for (const auto& level : source.levels)
        dest.emplace_back(level.size());
    for (auto _ : state) {
        for (size_t l = 0; l < dest.size(); ++l)
            std::memcpy(dest[l].data(), source.levels[l].data(), dest[l].size());
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1398128);
}
BENCHMARK(BM_MemcpyLevelsDxt5)->Unit(benchmark::kMicrosecond);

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

void BM_CacheHit(benchmark::State& state) {
    FakeDevice device;
    if (!device.ok || !device.context || !device.context->shaderCache) {
        state.SkipWithError("no device on the fake runtime");
        return;
    }
    std::vector<Key> keys = Keys();
    const Dx9ConstantMap* map = nullptr;
    for (const Key& k : keys)
        Dx9ShaderCacheGetVertexShader(device.context->shaderCache, &map, 0xFFFFFFFF, k.key, k.fvf,
                                      uint32_t(k.texGens.size()), k.texGens.data(), 20);
    for (auto _ : state) {
        for (const Key& k : keys)
            benchmark::DoNotOptimize(Dx9ShaderCacheGetVertexShader(
                device.context->shaderCache, &map, 0xFFFFFFFF, k.key, k.fvf,
                uint32_t(k.texGens.size()), k.texGens.data(), 20));
    }
    state.counters["per_key"] =
        benchmark::Counter(double(state.iterations()) * keys.size(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CacheHit);

// A material of three textured stages with blending, alpha test and
// anisotropic filtering wanted.
void StageMaterial(CDdiScripted* scripted) {
    const uint32_t none = 0xFFFFFFFF;
    DdiScriptedMaterial& material = scripted->materials[1];
    material.materialFlags = 8;
    material.stages = {{0x3 | 0x400 | 0x800, 13, 13, 0x2000, 0, 0, none, {0, 0}},
                       {0x3, 3, 13, 0x80 | 0x100, 1, 1, none, {0, 0}},
                       {0x3, 14, 16, 0x800000, 2, uint32_t(-3), 0, {0, 0}},
                       {0, 7, 0, 0, none, none, none, {none, none}}};
}

void BM_StageCompile(benchmark::State& state) {
    FakeDevice device;
    if (!device.ok || !device.context) {
        state.SkipWithError("no device on the fake runtime");
        return;
    }
    StageMaterial(&device.scripted);
    for (auto _ : state) {
        CDx9Shader* shader = Dx9ShaderGet(device.context, 1);
        benchmark::DoNotOptimize(shader->GetPassCount());
        Dx9ShaderRelease(device.context, 1);
        device.scripted.resident.clear();
    }
}
BENCHMARK(BM_StageCompile);

void BM_StageApplyPeer(benchmark::State& state) {
    FakeDevice device;
    if (!device.ok || !device.context) {
        state.SkipWithError("no device on the fake runtime");
        return;
    }
    StageMaterial(&device.scripted);
    Dx9ShaderGet(device.context, 1);
    Dx9PassOutputs outputs;
    for (auto _ : state) {
        bool last = false;
        benchmark::DoNotOptimize(Dx9ShaderBeginPass(device.context, 1, 0, &outputs, &last));
        device.fake.stateSets.clear();
    }
    Dx9ShaderRelease(device.context, 1);
}
BENCHMARK(BM_StageApplyPeer);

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

// ---- Draw batches ----

constexpr uint32_t BATCH_DRAWS = 100000;
constexpr uint32_t BATCH_GEOSETS = 16;

const float s_batchIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A one-pass material with a generated vertex shader and no textures.
class CBatchShader : public CDx9Shader {
public:
    using CDx9Shader::CDx9Shader;
    bool ApplyPass(uint32_t, Dx9PassOutputs* outputs) override {
        *outputs = Dx9PassOutputs{};
        return true;
    }
    uint32_t GetPassCount() override {
        return 1;
    }
    void GetVertexShaderInfo(uint32_t, uint32_t* vertexShaderId, uint32_t* flags,
                             uint32_t* texGenCount, const uint32_t** texGens) override {
        *vertexShaderId = DDI_INVALID_ID;
        *flags = 0;
        *texGenCount = 0;
        *texGens = nullptr;
    }
    bool IsValid() override {
        return true;
    }
};

CDx9Shader* MakeBatchShader(DxContext* context, uint32_t shaderId) {
    return new CBatchShader(context, shaderId);
}

// One batch: a material, a texture selection and the draws over the geosets
// (ids 1..16) in turns.
std::vector<uint32_t> BatchWords() {
    const uint32_t bytes = sizeof(DdiCmdDrawBatch) + sizeof(DdiCmdSetShader) +
                           sizeof(DdiCmdSetTextureSet) + BATCH_DRAWS * sizeof(DdiCmdDraw);
    std::vector<uint32_t> words(bytes / 4);
    auto* batch = reinterpret_cast<DdiCmdDrawBatch*>(words.data());
    *batch = {{sizeof(DdiCmdDrawBatch), DDI_CMD_DRAW_BATCH}, 0, bytes};
    auto* shader = reinterpret_cast<DdiCmdSetShader*>(batch + 1);
    *shader = {{sizeof(DdiCmdSetShader), DDI_CMD_SET_SHADER}, 1, 0};
    auto* textures = reinterpret_cast<DdiCmdSetTextureSet*>(shader + 1);
    *textures = {{sizeof(DdiCmdSetTextureSet), DDI_CMD_SET_TEXTURE_SET}, 0, 0};
    auto* draw = reinterpret_cast<DdiCmdDraw*>(textures + 1);
    for (uint32_t i = 0; i < BATCH_DRAWS; ++i, ++draw) {
        *draw = DdiCmdDraw{};
        draw->hdr = {sizeof(DdiCmdDraw), DDI_CMD_DRAW_GEOSET};
        draw->geometryId = 1 + i % BATCH_GEOSETS;
        draw->color = 0xFF808080;
    }
    return words;
}

void PrepareBatchCore(DdiCallbacks& table) {
    table.FvfConvertSimple = ConvertFvfSimple;
    // The core's residency marks are a bit set; the scripted core's list of
    // them would grow by 100,000 entries a frame.
    table.IdMarkResident = [](uint32_t, uint32_t, uint32_t) {};
    table.GetFrustumMatrices = [](uint32_t, float view[16], float projection[16], Coord3f* eye) {
        std::memcpy(view, s_batchIdentity, sizeof(s_batchIdentity));
        std::memcpy(projection, s_batchIdentity, sizeof(s_batchIdentity));
        *eye = {0, 0, 0};
    };
    table.GetBoneMatrices4x4 = [](uint32_t, uint32_t, uint32_t* count, const float** m) {
        *count = 1;
        *m = s_batchIdentity;
    };
}

void BM_Dx9DrawBatch(benchmark::State& state) {
    Dx9ShaderSetMakers(nullptr, MakeBatchShader);
    {
        FakeDevice device(PrepareBatchCore);
        if (!device.ok || !device.context) {
            state.SkipWithError("no device on the fake runtime");
            Dx9ShaderSetMakers(nullptr, nullptr);
            return;
        }
        for (uint32_t id = 1; id <= BATCH_GEOSETS; ++id) {
            DdiScriptedGeoset& geoset = device.scripted.geosets[id];
            geoset.fvf = GR_FVF_POSITION;
            geoset.vertexCount = 36;
            geoset.vertices.assign(36 * 12, 0);
        }
        const std::vector<uint32_t> words = BatchWords();
        const auto bytes = uint32_t(words.size() * 4);
        // Two untimed frames: the first uploads and makes the shaders, the
        // second counts what a steady frame repeats.
        Dx9DdiExecute(0, bytes, words.data());
        device.fake.redundant.clear();
        Dx9DdiExecute(0, bytes, words.data());
        uint32_t redundant = 0;
        for (const auto& entry : device.fake.redundant)
            redundant += entry.second;
        const uint32_t drawn = device.fake.calls["DrawPrimitive"];
        device.fake.recordCalls = false;
        const uint64_t allocs = s_allocs.load();
        for (auto _ : state)
            benchmark::DoNotOptimize(Dx9DdiExecute(0, bytes, words.data()));
        state.counters["allocs/frame"] =
            double(s_allocs.load() - allocs) / double(state.iterations() ? state.iterations() : 1);
        state.counters["redundant/frame"] = redundant;
        state.counters["draws/frame"] = drawn / 2.0;
    }
    Dx9ShaderSetMakers(nullptr, nullptr);
}
BENCHMARK(BM_Dx9DrawBatch)->Unit(benchmark::kMillisecond);

// The peer: the same stream decoded by the recording back end.
void BM_DrawBatchRecorderPeer(benchmark::State& state) {
    CDdiRecorder recorder;
    recorder.traceCalls = false;
    CDdiScripted scripted;
    DdiCmdCreate create{};
    create.hdr = {sizeof(DdiCmdCreate), DDI_CMD_CREATE};
    DdiAddrSet(create.callbacks, &scripted.table);
    DdiExecute(DDI_INTERFACE_GLES3, 0, sizeof(create), &create);
    recorder.playCallbacks = false;
    recorder.Clear();
    const std::vector<uint32_t> words = BatchWords();
    const auto bytes = uint32_t(words.size() * 4);
    DdiExecute(DDI_INTERFACE_GLES3, 0, bytes, words.data());
    if (recorder.Count() != BATCH_DRAWS + 3) {
        std::fprintf(stderr, "%zu records\n", recorder.Count());
        state.SkipWithError("the batch did not reach the recorder whole");
        return;
    }
    for (auto _ : state) {
        recorder.Clear();
        benchmark::DoNotOptimize(DdiExecute(DDI_INTERFACE_GLES3, 0, bytes, words.data()));
    }
    recorder.playCallbacks = true;
    DdiCmdDestroy destroy{};
    destroy.hdr = {sizeof(DdiCmdDestroy), DDI_CMD_DESTROY};
    DdiExecute(DDI_INTERFACE_GLES3, 0, sizeof(destroy), &destroy);
}
BENCHMARK(BM_DrawBatchRecorderPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
