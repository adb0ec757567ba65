// Vertex formats: sizes, offsets, ConvertFvf and its fast-path registry,
// depths and texture-coordinate transforms. See GrFvf.h.
#include "Engine/Gr/GrFvf.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrFvfVertex.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

#include <immintrin.h>

namespace {

// Sizes of the components of bits 0-3, 4-6, 8-11 and 12-15, indexed by
// those bits.
template <uint32_t SHIFT, uint32_t ENTRIES>
constexpr auto MakeSizeTable() {
    struct Table {
        uint8_t size[ENTRIES];
    } table{};
    for (uint32_t i = 0; i < ENTRIES; ++i)
        table.size[i] = static_cast<uint8_t>(IGrFvfSize(i << SHIFT));
    return table;
}
constexpr auto s_size0 = MakeSizeTable<0, 16>();
constexpr auto s_size4 = MakeSizeTable<4, 8>();
constexpr auto s_size8 = MakeSizeTable<8, 16>();
constexpr auto s_size12 = MakeSizeTable<12, 16>();
static_assert(IGrFvfSize(GR_FVF_ALL) == GR_FVF_MAX_VERTEX_BYTES);

GrFvfPerfNoteProc s_perfNote = nullptr;

constexpr uint32_t BUCKETS = 64;
// Zero-initialised before any static constructor runs, so registrations of
// other translation units find it ready.
CFvfFastPath* s_buckets[BUCKETS];

uint32_t Bucket(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    uint32_t key = (sourceFvf * 2) ^ (destFvf >> 4) ^ transform ^ destFvf;
    return key % BUCKETS;
}

}  // namespace

uint32_t GrFvfGetVertexSize(uint32_t fvf) {
    return uint32_t(s_size0.size[fvf & 0xF]) + s_size4.size[(fvf >> 4) & 0x7] +
           s_size8.size[(fvf >> 8) & 0xF] + s_size12.size[(fvf >> 12) & 0xF];
}

uint32_t GrFvfGetOffset(uint32_t fvf, uint32_t component) {
    ASSERT_TEXT(component && !(component & (component - 1)), "one component bit");
    return GrFvfGetVertexSize(fvf & (component - 1));
}

uint32_t GrFvfPackVector(const Coord3f& v) {
    return IGrFvfPack(v);
}

void GrFvfSetPerfNoteHook(GrFvfPerfNoteProc proc) {
    s_perfNote = proc;
}

CFvfFastPath::CFvfFastPath(uint32_t destFvf, uint32_t sourceFvf, bool transform)
    : m_destFvf(destFvf), m_sourceFvf(sourceFvf), m_transform(transform) {
    ASSERT_TEXT(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP),
                "transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)");
    ASSERT_TEXT(!Find(destFvf, sourceFvf, transform), "one fast path per triple");
    CFvfFastPath*& head = s_buckets[Bucket(destFvf, sourceFvf, m_transform)];
    m_next = head;
    head = this;
}

CFvfFastPath::~CFvfFastPath() {
    for (CFvfFastPath** link = &s_buckets[Bucket(m_destFvf, m_sourceFvf, m_transform)]; *link;
         link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            return;
        }
    }
}

const CFvfFastPath* CFvfFastPath::Find(uint32_t destFvf, uint32_t sourceFvf, bool transform) {
    for (const CFvfFastPath* path = s_buckets[Bucket(destFvf, sourceFvf, transform)]; path;
         path = path->m_next)
        if (path->m_destFvf == destFvf && path->m_sourceFvf == sourceFvf &&
            path->m_transform == uint32_t(transform))
            return path;
    return nullptr;
}

bool GrFvfHasFastPath(uint32_t destFvf, uint32_t sourceFvf, bool transform) {
    return CFvfFastPath::Find(destFvf, sourceFvf, transform) != nullptr;
}

namespace {

// A plain conversion (no transform, no tangent frame to pack) as runs of a
// vertex's bytes, each copied from the source or zeroed, in the component
// order of IGrFvfConvertVertex, neighbouring components merged: each run
// moves as a loop of fixed-size copies instead of a test of every component
// of every vertex.
// One run over a block of vertices: N bytes at the run's offsets of each.
using MoveProc = void (*)(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t destSize,
                          uint32_t sourceSize);

template <uint32_t N>
void MoveWords(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t destSize,
               uint32_t sourceSize) {
    for (uint32_t i = 0; i < count; ++i, d += destSize, s += sourceSize)
        std::memcpy(d, s, N);
}
template <uint32_t N>
void ZeroWords(uint8_t* d, const uint8_t*, uint32_t count, uint32_t destSize, uint32_t) {
    for (uint32_t i = 0; i < count; ++i, d += destSize)
        std::memset(d, 0, N);
}

// By the run's size in words (1 to GR_FVF_MAX_VERTEX_BYTES / 4).
constexpr uint32_t MAX_RUN_WORDS = GR_FVF_MAX_VERTEX_BYTES / 4;
template <uint32_t... I>
constexpr auto MoveTable(std::integer_sequence<uint32_t, I...>) {
    struct Table {
        MoveProc copy[MAX_RUN_WORDS + 1];
        MoveProc zero[MAX_RUN_WORDS + 1];
    };
    return Table{{nullptr, &MoveWords<4 * (I + 1)>...}, {nullptr, &ZeroWords<4 * (I + 1)>...}};
}
constexpr auto s_moves = MoveTable(std::make_integer_sequence<uint32_t, MAX_RUN_WORDS>());

struct CopyRun {
    uint32_t dest;
    uint32_t source;
    uint32_t bytes;
    bool zero;
};
constexpr uint32_t MAX_COPY_RUNS = 7 + GR_FVF_TEXCOORD_SETS;

// Destination components in `skip` get no run (a later step writes them).
uint32_t PlanCopy(uint32_t destFvf, uint32_t sourceFvf, uint32_t skip, CopyRun* runs) {
    uint32_t n = 0, d = 0, s = 0;
    auto add = [&](uint32_t bit) {
        uint32_t bytes = IGrFvfComponentSize(bit);
        bool inSource = (sourceFvf & bit) != 0;
        if ((destFvf & bit) && !(skip & bit)) {
            CopyRun* last = n ? &runs[n - 1] : nullptr;
            if (last && last->dest + last->bytes == d && last->zero == !inSource &&
                (!inSource || last->source + last->bytes == s))
                last->bytes += bytes;
            else
                runs[n++] = {d, s, bytes, !inSource};
        }
        if (destFvf & bit)
            d += bytes;
        if (inSource)
            s += bytes;
    };
    for (uint32_t bit : {GR_FVF_POSITION, GR_FVF_GROUP, GR_FVF_NORMAL, GR_FVF_DIFFUSE,
                         GR_FVF_TANGENT, GR_FVF_BITANGENT, GR_FVF_TANGENT_FRAME})
        add(bit);
    for (uint32_t i = 0; i < GR_FVF_TEXCOORD_SETS; ++i)
        add(GR_FVF_TEXCOORD0 << i);
    return n;
}

// The moves of a plain conversion.
struct PlainPlan {
    CopyRun runs[MAX_COPY_RUNS];
    MoveProc procs[MAX_COPY_RUNS];
    uint32_t n;
    uint32_t destSize, sourceSize;

    PlainPlan(uint32_t destFvf, uint32_t sourceFvf, uint32_t skip = 0)
        : n(PlanCopy(destFvf, sourceFvf, skip, runs)),
          destSize(GrFvfGetVertexSize(destFvf)),
          sourceSize(GrFvfGetVertexSize(sourceFvf)) {
        for (uint32_t r = 0; r < n; ++r) {
            ASSERT_TEXT(
                runs[r].bytes && runs[r].bytes % 4 == 0 && runs[r].bytes / 4 <= MAX_RUN_WORDS,
                "runs of whole words within a vertex");
            procs[r] =
                runs[r].zero ? s_moves.zero[runs[r].bytes / 4] : s_moves.copy[runs[r].bytes / 4];
        }
    }
    void Move(uint8_t* d, const uint8_t* s, uint32_t count) const {
        for (uint32_t r = 0; r < n; ++r)
            procs[r](d + runs[r].dest, s + runs[r].source, count, destSize, sourceSize);
    }
};

// The vectors of a vertex, in component order.
constexpr uint32_t VECTOR_BITS[4] = {GR_FVF_POSITION, GR_FVF_NORMAL, GR_FVF_TANGENT,
                                     GR_FVF_BITANGENT};
constexpr uint32_t FRAME_INPUTS = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;

std::atomic<GrFvfSimd> s_simdLimit{GrFvfSimd::AVX2};
// Whether the AVX2 steps run (the processor has them and the cap allows).
bool WideSteps() {
    static const bool s_has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return s_has && s_simdLimit.load(std::memory_order_relaxed) == GrFvfSimd::AVX2;
}

// The AVX2 steps. Every vertex but the last may read and write four bytes
// past a 12-byte component: a read stays inside the source buffer, and a
// write lands on the next component or vertex, which is written after it.
// The last vertex goes through the SSE2 steps, which touch only its bytes.
// The float sums are the SSE2 steps' sums in the same order, never fused
// (the build does not contract); only the frame's double multiply-add is
// fused, where that gives the same bits (BiasedAvx2).
#define FVF_AVX2 __attribute__((target("avx2,fma"), always_inline)) inline

// Two vectors through the matrix in one register (the one at A in lanes
// 0-3, the one at B in 4-7), the first as a point when asked and the second
// always as a direction: the high half adds -0, which leaves every sum of
// products as it is. Each coordinate is spread by broadcast loads.
FVF_AVX2 __m256 TransformPairAtAvx2(const IGrFvfColumns& c, const uint8_t* at, const uint8_t* bt,
                                    bool aPoint) {
    const auto* a = reinterpret_cast<const float*>(at);
    const auto* b = reinterpret_cast<const float*>(bt);
    __m256 x = _mm256_blend_ps(_mm256_broadcast_ss(a), _mm256_broadcast_ss(b), 0xF0);
    __m256 y = _mm256_blend_ps(_mm256_broadcast_ss(a + 1), _mm256_broadcast_ss(b + 1), 0xF0);
    __m256 z = _mm256_blend_ps(_mm256_broadcast_ss(a + 2), _mm256_broadcast_ss(b + 2), 0xF0);
    __m256 sum = _mm256_add_ps(_mm256_mul_ps(_mm256_broadcast_ps(&c.c0), x),
                               _mm256_mul_ps(_mm256_broadcast_ps(&c.c1), y));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_broadcast_ps(&c.c2), z));
    if (aPoint)
        sum = _mm256_add_ps(
            sum, _mm256_blend_ps(_mm256_broadcast_ps(&c.c3), _mm256_set1_ps(-0.0f), 0xF0));
    return sum;
}
// The same for offsets fixed at compile time: within 32 bytes of A both
// vectors are read with one load and each coordinate spread by a lane
// permutation.
template <uint32_t A, uint32_t B, bool A_POINT>
FVF_AVX2 __m256 TransformPairAvx2(const IGrFvfColumns& c, const uint8_t* s) {
    if constexpr (B - A > 20)
        return TransformPairAtAvx2(c, s + A, s + B, A_POINT);
    constexpr int K = int(B - A) / 4;
    const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(s + A));
    const __m256 x = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 0, 0, K, K, K, K));
    const __m256 y =
        _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(1, 1, 1, 1, K + 1, K + 1, K + 1, K + 1));
    const __m256 z =
        _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(2, 2, 2, 2, K + 2, K + 2, K + 2, K + 2));
    __m256 sum = _mm256_add_ps(_mm256_mul_ps(_mm256_broadcast_ps(&c.c0), x),
                               _mm256_mul_ps(_mm256_broadcast_ps(&c.c1), y));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_broadcast_ps(&c.c2), z));
    if constexpr (A_POINT)
        sum = _mm256_add_ps(
            sum, _mm256_blend_ps(_mm256_broadcast_ps(&c.c3), _mm256_set1_ps(-0.0f), 0xF0));
    return sum;
}
FVF_AVX2 __m128 TransformOneAvx2(const IGrFvfColumns& c, const uint8_t* a, bool point) {
    const auto* f = reinterpret_cast<const float*>(a);
    __m128 sum = _mm_add_ps(_mm_mul_ps(c.c0, _mm_broadcast_ss(f)),
                            _mm_mul_ps(c.c1, _mm_broadcast_ss(f + 1)));
    sum = _mm_add_ps(sum, _mm_mul_ps(c.c2, _mm_broadcast_ss(f + 2)));
    return point ? _mm_add_ps(sum, c.c3) : sum;
}
// Twelve bytes and the four after them. Lane 3 is cleared when those hold
// a word rather than a float (CLEAR): a colour or group word read as a float
// is often subnormal, which some processors handle slowly; a float there is
// the vertex's own data and costs what the SSE2 steps' arithmetic costs.
template <bool CLEAR>
FVF_AVX2 __m128 LoadWideAvx2(const uint8_t* at) {
    __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(at));
    if constexpr (CLEAR)
        v = _mm_blend_ps(v, _mm_setzero_ps(), 0x8);
    return v;
}
FVF_AVX2 void StoreWideAvx2(uint8_t* at, __m128 v) {
    _mm_storeu_ps(reinterpret_cast<float*>(at), v);
}
// The biased floats of IGrFvfPack for lanes 0-2, their bits shifted left
// by one so that the byte of each sits in the lane's byte 2. The scale is
// 0.5 - 2^-21, a 20-bit significand: its product with a float (24 bits)
// is exact in a double, so rounding the product before adding 1.5 (the
// SSE2 steps) and rounding only the sum (one fused multiply-add) agree.
FVF_AVX2 __m128i BiasedAvx2(__m128 v) {
    const __m256d scale = _mm256_set1_pd(0.4999995231628418), bias = _mm256_set1_pd(1.5);
    static_assert(0.4999995231628418 == 0.5 - 1.0 / (1 << 21));
    __m128 biased = _mm256_cvtpd_ps(_mm256_fmadd_pd(_mm256_cvtps_pd(v), scale, bias));
    return _mm_slli_epi32(_mm_castps_si128(biased), 1);
}
// IGrFvfStoreFrame's three words in lanes 0-2 (lane 3 zero): each vector's
// x, y and z bytes gathered into its word by one byte shuffle.
FVF_AVX2 __m128i FrameWordsAvx2(__m128 n, __m128 t, __m128 b) {
    const __m128i toN = _mm_setr_epi8(10, 6, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i toT = _mm_setr_epi8(-1, -1, -1, -1, 10, 6, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i toB = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 10, 6, 2, -1, -1, -1, -1, -1);
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(BiasedAvx2(n), toN), _mm_shuffle_epi8(BiasedAvx2(t), toT)),
        _mm_shuffle_epi8(BiasedAvx2(b), toB));
}

// Run by run over blocks of vertices that stay in the first-level cache.
constexpr uint32_t BLOCK = 128;

// A vector both formats have, carried through the vertex's matrix.
struct VectorStep {
    uint32_t dest, source;
    bool point;
};
// What ConvertVectors does to each vertex after the plain moves.
struct VectorPlan {
    VectorStep steps[4];
    uint32_t n = 0;
    bool packs, grouped, transform;
    uint32_t group, normal, tangent, bitangent, frame;
    uint32_t destSize, sourceSize;
};

void TransformBlock(const VectorPlan& p, IGrFvfRunMatrices& matrices, uint8_t* bd,
                    const uint8_t* bs, uint32_t block) {
    for (uint32_t v = 0; v < block; ++v, bd += p.destSize, bs += p.sourceSize) {
        const IGrFvfColumns& c = p.grouped ? matrices.Group(bs[p.group]) : matrices.first;
        for (uint32_t k = 0; k < p.n; ++k) {
            __m128 x = IGrFvfLoad3(bs + p.steps[k].source);
            IGrFvfStore3(bd + p.steps[k].dest,
                         p.steps[k].point ? IGrFvfPoint4(c, x) : IGrFvfDirection4(c, x));
        }
        if (p.packs) {
            auto direction = [&](uint32_t at) {
                __m128 x = IGrFvfLoad3(bs + at);
                return p.transform ? IGrFvfDirection4(c, x) : x;
            };
            IGrFvfStoreFrame(bd + p.frame, direction(p.normal), direction(p.tangent),
                             direction(p.bitangent));
        }
    }
}
// TransformBlock with the AVX2 steps, touching only the vertices' bytes.
__attribute__((target("avx2,fma"))) void TransformBlockAvx2(const VectorPlan& p,
                                                            IGrFvfRunMatrices& matrices,
                                                            uint8_t* bd, const uint8_t* bs,
                                                            uint32_t block) {
    for (uint32_t v = 0; v < block; ++v, bd += p.destSize, bs += p.sourceSize) {
        const IGrFvfColumns& c = p.grouped ? matrices.Group(bs[p.group]) : matrices.first;
        uint32_t k = 0;
        for (; k + 1 < p.n; k += 2) {  // only the first step is a point
            __m256 pair = TransformPairAtAvx2(c, bs + p.steps[k].source, bs + p.steps[k + 1].source,
                                              p.steps[k].point);
            IGrFvfStore3(bd + p.steps[k].dest, _mm256_castps256_ps128(pair));
            IGrFvfStore3(bd + p.steps[k + 1].dest, _mm256_extractf128_ps(pair, 1));
        }
        if (k < p.n)
            IGrFvfStore3(bd + p.steps[k].dest,
                         TransformOneAvx2(c, bs + p.steps[k].source, p.steps[k].point));
        if (p.packs) {
            __m128 n = p.transform ? TransformOneAvx2(c, bs + p.normal, false)
                                   : IGrFvfLoad3(bs + p.normal);
            __m128 t = p.transform ? TransformOneAvx2(c, bs + p.tangent, false)
                                   : IGrFvfLoad3(bs + p.tangent);
            __m128 b = p.transform ? TransformOneAvx2(c, bs + p.bitangent, false)
                                   : IGrFvfLoad3(bs + p.bitangent);
            __m128i words = FrameWordsAvx2(n, t, b);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bd + p.frame), words);
            GrFvfWriteWord(bd + p.frame + 8, uint32_t(_mm_extract_epi32(words, 2)));
        }
    }
}

// A conversion that transforms or packs a tangent frame: each block of
// vertices is first moved as the plain conversion would, except the vectors
// to transform and the frame to pack, then those are written vertex by
// vertex with the per-component steps of the fast paths. Testing the formats
// once per conversion instead of once per component of every vertex keeps
// this within a few times the fast paths.
void ConvertVectors(uint8_t* d, uint32_t destFvf, const uint8_t* s, uint32_t sourceFvf,
                    uint32_t count, const GrMatrix* palette, bool transform) {
    constexpr uint32_t VECTORS = GR_FVF_POSITION | FRAME_INPUTS;
    const bool packs = (destFvf & GR_FVF_TANGENT_FRAME) && !(sourceFvf & GR_FVF_TANGENT_FRAME) &&
                       (sourceFvf & FRAME_INPUTS) == FRAME_INPUTS;
    const PlainPlan plain(
        destFvf, sourceFvf,
        (transform ? destFvf & sourceFvf & VECTORS : 0) | (packs ? GR_FVF_TANGENT_FRAME : 0));
    const GrFvfLayout in(sourceFvf), out(destFvf);
    VectorPlan p;
    if (transform) {
        const std::pair<uint32_t, uint32_t> vectors[] = {{in.position, out.position},
                                                         {in.normal, out.normal},
                                                         {in.tangent, out.tangent},
                                                         {in.bitangent, out.bitangent}};
        for (uint32_t k = 0; k < 4; ++k)
            if (vectors[k].first != GR_FVF_NO_OFFSET && vectors[k].second != GR_FVF_NO_OFFSET)
                p.steps[p.n++] = {vectors[k].second, vectors[k].first, k == 0};
    }
    p.packs = packs;
    p.grouped = transform && in.group != GR_FVF_NO_OFFSET;
    p.transform = transform;
    p.group = in.group;
    p.normal = in.normal;
    p.tangent = in.tangent;
    p.bitangent = in.bitangent;
    p.frame = out.frame;
    p.destSize = plain.destSize;
    p.sourceSize = plain.sourceSize;
    IGrFvfRunMatrices matrices;
    matrices.palette = palette;
    if (transform && count) {
        if (p.grouped)
            std::memset(matrices.ready, 0, sizeof(matrices.ready));
        else
            matrices.first = IGrFvfColumnsOf(palette[0]);
    }
    const bool wide = WideSteps();
    for (uint32_t first = 0; first < count; first += BLOCK) {
        uint32_t block = count - first < BLOCK ? count - first : BLOCK;
        uint8_t* bd = d + size_t(first) * plain.destSize;
        const uint8_t* bs = s + size_t(first) * plain.sourceSize;
        plain.Move(bd, bs, block);
        if (wide)
            TransformBlockAvx2(p, matrices, bd, bs, block);
        else
            TransformBlock(p, matrices, bd, bs, block);
    }
}

}  // namespace

void GrFvfConvertGeneric(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                         uint32_t count, const GrMatrix* palette, bool transform) {
    ASSERT_TEXT(!transform || !(destFvf & GR_FVF_GROUP), "!(destFvf & GR_FVF_GROUP)");
    ASSERT_TEXT(!transform || !count || palette, "a transforming conversion needs its palette");
    auto* d = static_cast<uint8_t*>(dest);
    const auto* s = static_cast<const uint8_t*>(source);
    bool packsFrame = (destFvf & GR_FVF_TANGENT_FRAME) && !(sourceFvf & GR_FVF_TANGENT_FRAME);
    if (transform || packsFrame) {
        ConvertVectors(d, destFvf, s, sourceFvf, count, palette, transform);
        return;
    }
    const PlainPlan plain(destFvf, sourceFvf);
    for (uint32_t first = 0; first < count; first += BLOCK) {
        uint32_t block = count - first < BLOCK ? count - first : BLOCK;
        plain.Move(d + size_t(first) * plain.destSize, s + size_t(first) * plain.sourceSize, block);
    }
}

void ConvertFvf(void* destBase, uint32_t first, uint32_t destFvf, const void* source,
                uint32_t sourceFvf, uint32_t count, const GrMatrix* palette, bool transform) {
    uint32_t destSize = GrFvfGetVertexSize(destFvf);
    uint8_t* dest = static_cast<uint8_t*>(destBase) + size_t(first) * destSize;
    if (!transform && destFvf == sourceFvf) {
        if (count)
            std::memcpy(dest, source, size_t(count) * destSize);
        return;
    }
    ASSERT_TEXT(!transform || !(destFvf & GR_FVF_GROUP), "!transform || !(destFvf & GR_FVF_GROUP)");
    bool effective = transform || ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP));
    ASSERT_TEXT(!effective || !count || palette, "a transforming conversion needs its palette");
    if (const CFvfFastPath* path = CFvfFastPath::Find(destFvf, sourceFvf, effective)) {
        uint8_t* destEnd = dest + size_t(count) * destSize;
        uint8_t* reached =
            path->Convert(dest, destEnd, static_cast<const uint8_t*>(source), count, palette);
        ASSERT_TEXT(reached == destEnd, "dest == destTerm");
        return;
    }
    if (s_perfNote) {
        char text[128];
        std::snprintf(text, sizeof(text),
                      "ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s",
                      sourceFvf, destFvf, effective ? "true" : "false");
        s_perfNote(text);
    }
    GrFvfConvertGeneric(dest, destFvf, source, sourceFvf, count, palette, effective);
}

void ConvertFvfSimple(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                      uint32_t count, const GrMatrix* palette) {
    ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, palette, false);
}

void GrFvfComputeDepths(float* depths, const void* vertices, uint32_t fvf, uint32_t count,
                        const float* planes) {
    ASSERT_TEXT(fvf & GR_FVF_POSITION, "fvf & GR_FVF_POSITION");
    uint32_t size = GrFvfGetVertexSize(fvf);
    uint32_t groupOffset = GrFvfGetOffset(fvf, GR_FVF_GROUP);
    bool grouped = (fvf & GR_FVF_GROUP) != 0;
    const auto* v = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i, v += size) {
        const float* plane = grouped ? planes + 4 * size_t(GrFvfReadWord(v + groupOffset)) : planes;
        Coord3f p = GrFvfReadVec3(v);
        depths[i] = plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
    }
}

void GrFvfTransformTexCoords(void* vertexBase, uint32_t first, uint32_t fvf, uint32_t texCoord,
                             uint32_t count, const GrMatrix& matrix) {
    ASSERT_TEXT(texCoord < GR_FVF_TEXCOORD_COUNT(fvf), "texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)");
    const float(*m)[4] = matrix.m;
    if (!matrix.flags && m[0][3] == 0.0f && m[1][3] == 0.0f)
        return;
    uint32_t size = GrFvfGetVertexSize(fvf);
    uint8_t* at = static_cast<uint8_t*>(vertexBase) + size_t(first) * size +
                  GrFvfGetVertexSize(fvf & 0x7F) + 8 * texCoord;
    for (uint32_t i = 0; i < count; ++i, at += size) {
        float uv[2];
        std::memcpy(uv, at, sizeof(uv));
        float u, v;
        if (!matrix.flags) {
            u = uv[0] + m[0][3];
            v = uv[1] + m[1][3];
        } else if (matrix.flags == GR_MATRIX_SCALE) {
            u = m[0][0] * uv[0] + m[0][3];
            v = m[1][1] * uv[1] + m[1][3];
        } else {
            u = m[0][0] * uv[0] + m[0][1] * uv[1] + m[0][3];
            v = m[1][0] * uv[0] + m[1][1] * uv[1] + m[1][3];
        }
        uv[0] = u;
        uv[1] = v;
        std::memcpy(at, uv, sizeof(uv));
    }
}

uint32_t GrFvfBuildModelFormat(bool withNormal, uint32_t texCoordCount, uint32_t groupCount,
                               uint32_t* vertexSize) {
    ASSERT_TEXT(texCoordCount <= GR_FVF_TEXCOORD_SETS, "texCoordCount <= GR_FVF_TEXCOORD_SETS");
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCoordCount);
    if (withNormal)
        fvf |= GR_FVF_NORMAL;
    if (groupCount > 1)
        fvf |= GR_FVF_GROUP;
    *vertexSize = GrFvfGetVertexSize(fvf);
    return fvf;
}

// ---------------------------------------------------------------------------
// The fast paths: the common pairs of the device, the models and the mesh
// tools. Each is the per-vertex routine with its formats fixed.

namespace {

// The index in VECTOR_BITS of the k-th vector of `mask`, or 4.
constexpr uint32_t NthVector(uint32_t mask, uint32_t k) {
    for (uint32_t i = 0; i < 4; ++i)
        if ((mask & VECTOR_BITS[i]) && k-- == 0)
            return i;
    return 4;
}

// Where a component lies in a vertex of the format.
constexpr uint32_t OffsetIn(uint32_t fvf, uint32_t bit) {
    return IGrFvfSize(fvf & (bit - 1));
}
// Whether the four bytes after a 12-byte component hold a word: the next
// component of the format, or the first one of the next vertex.
constexpr bool WordAfter(uint32_t fvf, uint32_t bit) {
    const uint32_t words = GR_FVF_GROUP | GR_FVF_DIFFUSE | GR_FVF_TANGENT_FRAME;
    uint32_t after = fvf & ~GR_FVF_UNASSIGNED & ~((bit << 1) - 1);
    if (!after)
        after = fvf & ~GR_FVF_UNASSIGNED;
    return (after & (0u - after) & words) != 0;
}

// Vector I of the destination: zeros, the transformed value, or the
// source's bytes. JOIN 1: it and the next vector are a transformed pair
// written at once from `pair` (their places are neighbours); JOIN 2: the
// second of such a pair, already written.
template <uint32_t DEST, uint32_t SOURCE, uint32_t NEED, uint32_t I, int JOIN>
FVF_AVX2 void WriteVectorAvx2(uint8_t*& d, const uint8_t* s, __m128 value, __m256 pair) {
    constexpr uint32_t BIT = VECTOR_BITS[I];
    if constexpr ((DEST & BIT) != 0) {
        if constexpr (JOIN == 1)
            _mm256_storeu_ps(
                reinterpret_cast<float*>(d),
                _mm256_permutevar8x32_ps(pair, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)));
        else if constexpr (JOIN == 2)
            ;
        else if constexpr (!(SOURCE & BIT))
            StoreWideAvx2(d, _mm_setzero_ps());
        else if constexpr ((NEED & BIT) != 0)
            StoreWideAvx2(d, value);
        else
            StoreWideAvx2(d,
                          _mm_loadu_ps(reinterpret_cast<const float*>(s + OffsetIn(SOURCE, BIT))));
        d += 12;
    }
}
// Whether vectors I and J are both written and neighbours in DEST.
constexpr bool Neighbours(uint32_t dest, uint32_t i, uint32_t j) {
    return i < 4 && j < 4 && (dest & VECTOR_BITS[i]) && (dest & VECTOR_BITS[j]) &&
           OffsetIn(dest, VECTOR_BITS[j]) == OffsetIn(dest, VECTOR_BITS[i]) + 12;
}
template <uint32_t DEST, uint32_t SOURCE, uint32_t BIT, uint32_t BYTES>
FVF_AVX2 void CopyAvx2(uint8_t*& d, const uint8_t* s) {
    if constexpr ((DEST & BIT) != 0) {
        if constexpr ((SOURCE & BIT) != 0)
            std::memcpy(d, s + OffsetIn(SOURCE, BIT), BYTES);
        else
            std::memset(d, 0, BYTES);
        d += BYTES;
    }
}
template <uint32_t DEST, uint32_t SOURCE, uint32_t... I>
FVF_AVX2 void CopyTexCoordsAvx2(uint8_t*& d, const uint8_t* s,
                                std::integer_sequence<uint32_t, I...>) {
    (CopyAvx2<DEST, SOURCE, (GR_FVF_TEXCOORD0 << I), 8>(d, s), ...);
}

// One vertex that is not the last (see above) of a transforming or packing
// conversion: the vectors it needs transformed first, in pairs, then the
// components written in order.
template <uint32_t DEST, uint32_t SOURCE, bool TRANSFORM>
FVF_AVX2 void ConvertVertexAvx2(uint8_t* d, const uint8_t* s, IGrFvfRunMatrices& matrices) {
    constexpr bool PACKS = (DEST & GR_FVF_TANGENT_FRAME) && !(SOURCE & GR_FVF_TANGENT_FRAME) &&
                           (SOURCE & FRAME_INPUTS) == FRAME_INPUTS;
    constexpr uint32_t NEED =
        TRANSFORM ? (DEST & SOURCE & (GR_FVF_POSITION | FRAME_INPUTS)) | (PACKS ? FRAME_INPUTS : 0)
                  : 0;
    constexpr uint32_t V0 = NthVector(NEED, 0), V1 = NthVector(NEED, 1), V2 = NthVector(NEED, 2),
                       V3 = NthVector(NEED, 3);
    __m128 v[5] = {};
    __m256 pair0 = _mm256_setzero_ps(), pair1 = _mm256_setzero_ps();
    if constexpr (V0 < 4) {
        const IGrFvfColumns* c = &matrices.first;
        if constexpr ((SOURCE & GR_FVF_GROUP) != 0)
            c = &matrices.Group(s[OffsetIn(SOURCE, GR_FVF_GROUP)]);
        if constexpr (V1 < 4) {
            pair0 = TransformPairAvx2<OffsetIn(SOURCE, VECTOR_BITS[V0]),
                                      OffsetIn(SOURCE, VECTOR_BITS[V1]), V0 == 0>(*c, s);
            v[V0] = _mm256_castps256_ps128(pair0);
            v[V1] = _mm256_extractf128_ps(pair0, 1);
        } else {
            v[V0] = TransformOneAvx2(*c, s + OffsetIn(SOURCE, VECTOR_BITS[V0]), V0 == 0);
        }
        if constexpr (V3 < 4) {
            pair1 = TransformPairAvx2<OffsetIn(SOURCE, VECTOR_BITS[V2]),
                                      OffsetIn(SOURCE, VECTOR_BITS[V3]), false>(*c, s);
            v[V2] = _mm256_castps256_ps128(pair1);
            v[V3] = _mm256_extractf128_ps(pair1, 1);
        } else if constexpr (V2 < 4) {
            v[V2] = TransformOneAvx2(*c, s + OffsetIn(SOURCE, VECTOR_BITS[V2]), false);
        }
    }
    // The join of each vector: 1 or 2 for the first or second of a pair
    // written at once.
    constexpr bool JOIN0 = Neighbours(DEST, V0, V1), JOIN1 = Neighbours(DEST, V2, V3);
    constexpr auto join = [](uint32_t i) {
        return JOIN0 && i == V0   ? 1
               : JOIN0 && i == V1 ? 2
               : JOIN1 && i == V2 ? 1
               : JOIN1 && i == V3 ? 2
                                  : 0;
    };
    constexpr int J0 = join(0), J1 = join(1), J2 = join(2), J3 = join(3);

    WriteVectorAvx2<DEST, SOURCE, NEED, 0, J0>(d, s, v[0], 0 == V0 || 0 == V1 ? pair0 : pair1);
    CopyAvx2<DEST, SOURCE, GR_FVF_GROUP, 4>(d, s);
    WriteVectorAvx2<DEST, SOURCE, NEED, 1, J1>(d, s, v[1], 1 == V0 || 1 == V1 ? pair0 : pair1);
    CopyAvx2<DEST, SOURCE, GR_FVF_DIFFUSE, 4>(d, s);
    WriteVectorAvx2<DEST, SOURCE, NEED, 2, J2>(d, s, v[2], 2 == V0 || 2 == V1 ? pair0 : pair1);
    WriteVectorAvx2<DEST, SOURCE, NEED, 3, J3>(d, s, v[3], 3 == V0 || 3 == V1 ? pair0 : pair1);
    if constexpr (PACKS) {
        __m128 n, t, b;
        if constexpr (TRANSFORM) {
            n = v[1], t = v[2], b = v[3];
        } else {
            n = LoadWideAvx2<WordAfter(SOURCE, GR_FVF_NORMAL)>(s + OffsetIn(SOURCE, GR_FVF_NORMAL));
            t = LoadWideAvx2<WordAfter(SOURCE, GR_FVF_TANGENT)>(s +
                                                                OffsetIn(SOURCE, GR_FVF_TANGENT));
            b = LoadWideAvx2<WordAfter(SOURCE, GR_FVF_BITANGENT)>(
                s + OffsetIn(SOURCE, GR_FVF_BITANGENT));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), FrameWordsAvx2(n, t, b));
        d += 12;
    } else if constexpr ((DEST & GR_FVF_TANGENT_FRAME) != 0) {
        if constexpr ((SOURCE & GR_FVF_TANGENT_FRAME) != 0)
            StoreWideAvx2(d, _mm_loadu_ps(reinterpret_cast<const float*>(
                                 s + OffsetIn(SOURCE, GR_FVF_TANGENT_FRAME))));
        else
            StoreWideAvx2(d, _mm_setzero_ps());
        d += 12;
    }
    CopyTexCoordsAvx2<DEST, SOURCE>(d, s,
                                    std::make_integer_sequence<uint32_t, GR_FVF_TEXCOORD_SETS>());
}

template <uint32_t DEST, uint32_t SOURCE, bool TRANSFORM>
__attribute__((target("avx2,fma"))) uint8_t* ConvertRunAvx2(uint8_t* d, const uint8_t* s,
                                                            uint32_t count,
                                                            const GrMatrix* palette) {
    using F = IGrFvfStatic<DEST, SOURCE, TRANSFORM>;
    if (!count)
        return d;
    IGrFvfRunMatrices matrices;
    matrices.palette = palette;
    if (TRANSFORM) {
        if (SOURCE & GR_FVF_GROUP)
            std::memset(matrices.ready, 0, sizeof(matrices.ready));
        else
            matrices.first = IGrFvfColumnsOf(palette[0]);
    }
    for (uint32_t i = 1; i < count; ++i, d += F::DestSize(), s += F::SourceSize())
        ConvertVertexAvx2<DEST, SOURCE, TRANSFORM>(d, s, matrices);
    IGrFvfConvertVertex(F{}, d, s, matrices);
    return d + F::DestSize();
}
#undef FVF_AVX2

template <uint32_t DEST, uint32_t SOURCE, bool TRANSFORM>
class TFvfFastPath final : public CFvfFastPath {
public:
    TFvfFastPath() : CFvfFastPath(DEST, SOURCE, TRANSFORM) {}
    uint8_t* Convert(uint8_t* dest, uint8_t*, const uint8_t* source, uint32_t count,
                     const GrMatrix* palette) const override {
        // Plain copies and a single transformed vector gain nothing from
        // the wider steps.
        constexpr bool VECTORS =
            ((DEST & GR_FVF_TANGENT_FRAME) && !(SOURCE & GR_FVF_TANGENT_FRAME)) ||
            (TRANSFORM && std::popcount(DEST & SOURCE & (GR_FVF_POSITION | FRAME_INPUTS)) >= 2);
        if constexpr (VECTORS) {
            if (WideSteps())
                return ConvertRunAvx2<DEST, SOURCE, TRANSFORM>(dest, source, count, palette);
        }
        return IGrFvfConvertRun(IGrFvfStatic<DEST, SOURCE, TRANSFORM>{}, dest, source, count,
                                palette);
    }
};

const TFvfFastPath<0x001, 0x005, false> s_fast01;
const TFvfFastPath<0x005, 0x001, false> s_fast02;
const TFvfFastPath<0x005, 0x007, true> s_fast03;
const TFvfFastPath<0x101, 0x105, false> s_fast04;
const TFvfFastPath<0x105, 0x101, false> s_fast05;
const TFvfFastPath<0x105, 0x105, true> s_fast06;
const TFvfFastPath<0x101, 0x103, true> s_fast07;
const TFvfFastPath<0x105, 0x107, true> s_fast08;
const TFvfFastPath<0x301, 0x305, false> s_fast09;
const TFvfFastPath<0x305, 0x301, false> s_fast10;
const TFvfFastPath<0x305, 0x305, true> s_fast11;
const TFvfFastPath<0x305, 0x307, true> s_fast12;
const TFvfFastPath<0x701, 0x705, false> s_fast13;
const TFvfFastPath<0x705, 0x701, false> s_fast14;
const TFvfFastPath<0x705, 0x705, true> s_fast15;
const TFvfFastPath<0x705, 0x707, true> s_fast16;
const TFvfFastPath<0xf01, 0xf05, false> s_fast17;
const TFvfFastPath<0xf05, 0xf01, false> s_fast18;
const TFvfFastPath<0xf05, 0xf05, true> s_fast19;
const TFvfFastPath<0xf05, 0xf07, true> s_fast20;
const TFvfFastPath<0x005, 0x105, false> s_fast21;
const TFvfFastPath<0x005, 0x305, false> s_fast22;
const TFvfFastPath<0x005, 0x705, false> s_fast23;
const TFvfFastPath<0x005, 0xf05, false> s_fast24;
const TFvfFastPath<0x005, 0x107, true> s_fast25;
const TFvfFastPath<0x005, 0x307, true> s_fast26;
const TFvfFastPath<0x005, 0x707, true> s_fast27;
const TFvfFastPath<0x005, 0xf07, true> s_fast28;
const TFvfFastPath<0x705, 0x105, false> s_fast29;
const TFvfFastPath<0x705, 0x305, false> s_fast30;
const TFvfFastPath<0x105, 0x305, false> s_fast31;
const TFvfFastPath<0x705, 0x105, true> s_fast32;
const TFvfFastPath<0x705, 0x305, true> s_fast33;
const TFvfFastPath<0x105, 0x305, true> s_fast34;
const TFvfFastPath<0x141, 0x135, false> s_fast35;
const TFvfFastPath<0x341, 0x335, false> s_fast36;
const TFvfFastPath<0x341, 0x337, true> s_fast37;
const TFvfFastPath<0x343, 0x337, false> s_fast38;
const TFvfFastPath<0x741, 0x735, false> s_fast39;
const TFvfFastPath<0x741, 0x737, true> s_fast40;
const TFvfFastPath<0x743, 0x737, false> s_fast41;
const TFvfFastPath<0xf41, 0xf37, true> s_fast42;
const TFvfFastPath<0xf43, 0xf37, false> s_fast43;
const TFvfFastPath<0xf41, 0xf35, false> s_fast44;

}  // namespace

GrFvfSimd GrFvfLimitSimd(GrFvfSimd widest) {
    return s_simdLimit.exchange(widest);
}

uint32_t GrFvfLargestGroup(const void* vertices, uint32_t fvf, uint32_t count) {
    const auto* base = static_cast<const uint8_t*>(vertices) + GrFvfGetOffset(fvf, GR_FVF_GROUP);
    const uint32_t stride = GrFvfGetVertexSize(fvf);
    uint32_t largest = 0;
    for (uint32_t v = 0; v < count; ++v) {
        uint32_t group;
        std::memcpy(&group, base + size_t(v) * stride, sizeof(group));
        largest = group > largest ? group : largest;
    }
    return largest;
}
