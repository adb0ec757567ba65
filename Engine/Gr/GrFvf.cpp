// Vertex formats: sizes, offsets, ConvertFvf and its fast-path registry,
// depths and texture-coordinate transforms. See GrFvf.h.
#include "Engine/Gr/GrFvf.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrFvfVertex.h"

#include <atomic>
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

GrFvfPerfNoteProc s_fvfPerfNote = nullptr;

constexpr uint32_t FVF_BUCKETS = 64;
// Zero-initialised before any static constructor runs, so registrations of
// other translation units find it ready.
CFvfFastPath* s_buckets[FVF_BUCKETS];

uint32_t Bucket(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    uint32_t key = (sourceFvf * 2) ^ (destFvf >> 4) ^ transform ^ destFvf;
    return key % FVF_BUCKETS;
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
    s_fvfPerfNote = proc;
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
constexpr uint32_t VECTORS = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
constexpr uint32_t FRAME_INPUTS = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;

std::atomic<GrFvfSimd> s_simdLimit{GrFvfSimd::AVX2};
// Whether the AVX2 steps run (the processor has them and the cap allows).
bool WideSteps() {
    static const bool s_has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return s_has && s_simdLimit.load(std::memory_order_relaxed) == GrFvfSimd::AVX2;
}

// The AVX2 steps: the SSE2 steps' float products and sums in the same order,
// never fused (the build does not contract), two vectors at a time; the
// frame's words from one fused float multiply-add (FrameWordsAvx2).
#define FVF_AVX2 __attribute__((target("avx2,fma"), always_inline)) inline

// IGrFvfDirection4 of two vectors, one in each half: x, y and z hold each
// half's coordinate in all its lanes.
FVF_AVX2 __m256 DirectionsAvx2(const IGrFvfColumns& c, __m256 x, __m256 y, __m256 z) {
    __m256 sum = _mm256_add_ps(_mm256_mul_ps(_mm256_broadcast_ps(&c.c0), x),
                               _mm256_mul_ps(_mm256_broadcast_ps(&c.c1), y));
    return _mm256_add_ps(sum, _mm256_mul_ps(_mm256_broadcast_ps(&c.c2), z));
}
// The same for the vectors in lanes 0-2 and 4-6 of v.
FVF_AVX2 __m256 DirectionsAvx2(const IGrFvfColumns& c, __m256 v) {
    return DirectionsAvx2(c, _mm256_permute_ps(v, 0x00), _mm256_permute_ps(v, 0x55),
                          _mm256_permute_ps(v, 0xAA));
}

// The byte shuffle of FrameWordsAvx2 for register R (0: a, 1: b): component
// k of word w (0 normal, 1 tangent, 2 bitangent) lies at lane AT[w] + k of
// the pair (lanes 8-15 are b's); its byte, in byte 2 of its lane, goes to
// byte 2 - k of the word in its register's half. -1 clears.
struct FrameShuffle {
    int8_t bytes[32];
};
constexpr FrameShuffle MakeFrameShuffle(uint32_t r, const uint32_t (&at)[3]) {
    FrameShuffle m{};
    for (int8_t& b : m.bytes)
        b = -1;
    for (uint32_t w = 0; w < 3; ++w)
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t lane = at[w] + k;
            if (lane / 8 == r)
                m.bytes[16 * (lane % 8 / 4) + 4 * w + 2 - k] = int8_t(4 * (lane % 4) + 2);
        }
    return m;
}
constexpr bool Shuffles(const FrameShuffle& m) {
    for (int8_t b : m.bytes)
        if (b >= 0)
            return true;
    return false;
}
FVF_AVX2 __m256i FrameBytesAvx2(__m256 v, const FrameShuffle& to) {
    // 0.5 - 2^-21 has a 20-bit significand: exact as a float.
    const __m256 scale = _mm256_set1_ps(0.4999995231628418f), bias = _mm256_set1_ps(1.5f);
    static_assert(0.4999995231628418f == 0.5 - 1.0 / (1 << 21));
    __m256i biased = _mm256_slli_epi32(_mm256_castps_si256(_mm256_fmadd_ps(v, scale, bias)), 1);
    return _mm256_shuffle_epi8(biased,
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to.bytes)));
}
// IGrFvfStoreFrame's three words in lanes 0-2 (lane 3 zero), the frame's
// normal, tangent and bitangent at lanes N, T and B of the pair a, b (lanes
// 8-15 are b's). IGrFvfPack rounds 1.5 + c * (0.5 - 2^-21) to a double,
// then to a float; one fused float multiply-add rounds it once, and the
// byte it keeps (bits 15-22) is the same for every float c (checked over
// all 2^32 when written; the packing test holds the values where an unfused
// float multiply and add would differ). Each byte is moved into place by
// one shift and one byte shuffle per register.
template <uint32_t N, uint32_t T, uint32_t B>
FVF_AVX2 __m128i FrameWordsAvx2(__m256 a, __m256 b) {
    static constexpr uint32_t at[3] = {N, T, B};
    static constexpr FrameShuffle toA = MakeFrameShuffle(0, at), toB = MakeFrameShuffle(1, at);
    __m256i words = FrameBytesAvx2(a, toA);
    if constexpr (Shuffles(toB))
        words = _mm256_or_si256(words, FrameBytesAvx2(b, toB));
    return _mm_or_si128(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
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
    uint32_t n = 0;  // only the first step may be a point
    bool packs, grouped, transform;
    uint32_t group, normal, tangent, bitangent, frame;
    uint32_t destSize, sourceSize;
};

// The generic pass's steps, touching only the vertices' bytes: the
// transformed vectors, then the frame.
inline void OneVector(const IGrFvfColumns& c, const VectorStep& step, uint8_t* d,
                      const uint8_t* s) {
    __m128 x = IGrFvfLoad3(s + step.source);
    IGrFvfStore3(d + step.dest, step.point ? IGrFvfPoint4(c, x) : IGrFvfDirection4(c, x));
}
struct Sse2Steps {
    static void Vectors(const IGrFvfColumns& c, const VectorPlan& p, uint8_t* d, const uint8_t* s) {
        for (uint32_t k = 0; k < p.n; ++k)
            OneVector(c, p.steps[k], d, s);
    }
    static void Frame(const IGrFvfColumns& c, const VectorPlan& p, uint8_t* d, const uint8_t* s) {
        auto direction = [&](uint32_t at) {
            __m128 x = IGrFvfLoad3(s + at);
            return p.transform ? IGrFvfDirection4(c, x) : x;
        };
        IGrFvfStoreFrame(d + p.frame, direction(p.normal), direction(p.tangent),
                         direction(p.bitangent));
    }
};
// Two vectors per step, the frame's words as the fast paths make them.
struct Avx2Steps {
    __attribute__((target("avx2,fma"))) static void Vectors(const IGrFvfColumns& c,
                                                            const VectorPlan& p, uint8_t* d,
                                                            const uint8_t* s) {
        uint32_t k = 0;
        for (; k + 1 < p.n; k += 2) {
            const VectorStep &a = p.steps[k], &b = p.steps[k + 1];
            __m256 pair = DirectionsAvx2(
                c, _mm256_set_m128(IGrFvfLoad3(s + b.source), IGrFvfLoad3(s + a.source)));
            __m128 first = _mm256_castps256_ps128(pair);
            IGrFvfStore3(d + a.dest, a.point ? _mm_add_ps(first, c.c3) : first);
            IGrFvfStore3(d + b.dest, _mm256_extractf128_ps(pair, 1));
        }
        if (k < p.n)
            OneVector(c, p.steps[k], d, s);
    }
    __attribute__((target("avx2,fma"))) static void Frame(const IGrFvfColumns& c,
                                                          const VectorPlan& p, uint8_t* d,
                                                          const uint8_t* s) {
        __m256 nt = _mm256_set_m128(IGrFvfLoad3(s + p.tangent), IGrFvfLoad3(s + p.normal));
        __m128 b = IGrFvfLoad3(s + p.bitangent);
        if (p.transform) {
            nt = DirectionsAvx2(c, nt);
            b = IGrFvfDirection4(c, b);
        }
        __m128i words = FrameWordsAvx2<0, 4, 8>(nt, _mm256_zextps128_ps256(b));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + p.frame), words);
        GrFvfWriteWord(d + p.frame + 8, uint32_t(_mm_extract_epi32(words, 2)));
    }
};

template <class Steps>
inline void TransformBlock(const VectorPlan& p, IGrFvfRunMatrices& matrices, uint8_t* bd,
                           const uint8_t* bs, uint32_t block) {
    for (uint32_t v = 0; v < block; ++v, bd += p.destSize, bs += p.sourceSize) {
        const IGrFvfColumns& c = p.grouped ? matrices.Group(bs[p.group]) : matrices.first;
        Steps::Vectors(c, p, bd, bs);
        if (p.packs)
            Steps::Frame(c, p, bd, bs);
    }
}
// Flattened, so that the AVX2 steps are inlined into the loop.
__attribute__((target("avx2,fma"), flatten)) void TransformBlockAvx2(const VectorPlan& p,
                                                                     IGrFvfRunMatrices& matrices,
                                                                     uint8_t* bd, const uint8_t* bs,
                                                                     uint32_t block) {
    TransformBlock<Avx2Steps>(p, matrices, bd, bs, block);
}

// A conversion that transforms or packs a tangent frame: each block of
// vertices is first moved as the plain conversion would, except the vectors
// to transform and the frame to pack, then those are written vertex by
// vertex with the per-component steps of the fast paths. Testing the formats
// once per conversion instead of once per component of every vertex keeps
// this within a few times the fast paths.
void ConvertVectors(uint8_t* d, uint32_t destFvf, const uint8_t* s, uint32_t sourceFvf,
                    uint32_t count, const GrMatrix* palette, bool transform) {
    const bool packs = IGrFvfPacksFrame(destFvf, sourceFvf);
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
    IGrFvfRunMatrices matrices(palette, transform, p.grouped, count);
    const bool wide = WideSteps();
    for (uint32_t first = 0; first < count; first += BLOCK) {
        uint32_t block = count - first < BLOCK ? count - first : BLOCK;
        uint8_t* bd = d + size_t(first) * plain.destSize;
        const uint8_t* bs = s + size_t(first) * plain.sourceSize;
        plain.Move(bd, bs, block);
        if (wide)
            TransformBlockAvx2(p, matrices, bd, bs, block);
        else
            TransformBlock<Sse2Steps>(p, matrices, bd, bs, block);
    }
}

}  // namespace

void GrFvfConvertGeneric(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                         uint32_t count, const GrMatrix* palette, bool transform) {
    ASSERT_TEXT(!transform || !(destFvf & GR_FVF_GROUP), "!(destFvf & GR_FVF_GROUP)");
    ASSERT_TEXT(!transform || !count || palette, "a transforming conversion needs its palette");
    auto* d = static_cast<uint8_t*>(dest);
    const auto* s = static_cast<const uint8_t*>(source);
    if (transform || IGrFvfPacksFrame(destFvf, sourceFvf)) {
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
    if (s_fvfPerfNote) {
        char text[128];
        std::snprintf(text, sizeof(text),
                      "ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s",
                      sourceFvf, destFvf, effective ? "true" : "false");
        s_fvfPerfNote(text);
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
// How many vectors of `mask` come before vector i (an index in VECTOR_BITS).
constexpr uint32_t RankOf(uint32_t mask, uint32_t i) {
    uint32_t rank = 0;
    for (uint32_t j = 0; j < i; ++j)
        rank += (mask & VECTOR_BITS[j]) != 0;
    return rank;
}

// Where a component lies in a vertex of the format.
constexpr uint32_t OffsetIn(uint32_t fvf, uint32_t bit) {
    return IGrFvfSize(fvf & (bit - 1));
}

// The steps of every vertex but the last. A 12-byte component is read and
// written 16 bytes wide: a read stays inside the source buffer, and a write
// lands on the next component or vertex, which is written after it. The
// last vertex goes through the SSE2 steps, which touch only its bytes.
FVF_AVX2 __m128 LoadWideAvx2(const uint8_t* at) {
    return _mm_loadu_ps(reinterpret_cast<const float*>(at));
}
FVF_AVX2 void StoreWideAvx2(uint8_t* at, __m128 v) {
    _mm_storeu_ps(reinterpret_cast<float*>(at), v);
}

// The vectors of NEED through the matrix (each as a direction; the caller
// adds the position's translation), two to a register: the k-th in half
// k % 2 of pair k / 2, so at lane 4k of the two.
template <uint32_t SOURCE, uint32_t NEED, uint32_t K>
FVF_AVX2 __m256 TransformPairAvx2(const IGrFvfColumns& c, const uint8_t* s) {
    constexpr uint32_t I = NthVector(NEED, 2 * K), J = NthVector(NEED, 2 * K + 1);
    if constexpr (I == 4) {
        return _mm256_setzero_ps();
    } else if constexpr (J == 4) {
        const __m128 v = LoadWideAvx2(s + OffsetIn(SOURCE, VECTOR_BITS[I]));
        return _mm256_zextps128_ps256(IGrFvfDirection4(c, v));
    } else if constexpr (OffsetIn(SOURCE, VECTOR_BITS[J]) - OffsetIn(SOURCE, VECTOR_BITS[I]) > 20) {
        const auto* a = reinterpret_cast<const float*>(s + OffsetIn(SOURCE, VECTOR_BITS[I]));
        const auto* b = reinterpret_cast<const float*>(s + OffsetIn(SOURCE, VECTOR_BITS[J]));
        return DirectionsAvx2(c, _mm256_loadu2_m128(b, a));
    } else {
        // Both in one 32-byte read, each coordinate spread by a lane
        // permutation.
        constexpr int A = int(OffsetIn(SOURCE, VECTOR_BITS[I])) / 4;
        constexpr int B = int(OffsetIn(SOURCE, VECTOR_BITS[J])) / 4 - A;
        const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(s) + A);
        return DirectionsAvx2(
            c, _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 0, 0, B, B, B, B)),
            _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(1, 1, 1, 1, B + 1, B + 1, B + 1, B + 1)),
            _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(2, 2, 2, 2, B + 2, B + 2, B + 2, B + 2)));
    }
}

// Whether vector I is the first of a pair written at once: the second of
// its pair is the next vector of the destination.
template <uint32_t DEST, uint32_t NEED>
constexpr bool JoinsNext(uint32_t i) {
    const uint32_t k = RankOf(NEED, i), j = NthVector(NEED, k + 1);
    return (NEED & VECTOR_BITS[i]) && k % 2 == 0 && j < 4 && (DEST & VECTOR_BITS[i]) &&
           (DEST & VECTOR_BITS[j]) &&
           OffsetIn(DEST, VECTOR_BITS[j]) == OffsetIn(DEST, VECTOR_BITS[i]) + 12;
}
// Vector I of the destination: zeros, the transformed value, or the
// source's bytes.
template <uint32_t DEST, uint32_t SOURCE, uint32_t NEED, uint32_t I>
FVF_AVX2 void WriteVectorAvx2(uint8_t*& d, const uint8_t* s, const __m256 (&pairs)[2],
                              __m128 translation) {
    constexpr uint32_t BIT = VECTOR_BITS[I];
    if constexpr ((DEST & BIT) != 0) {
        constexpr uint32_t K = RankOf(NEED, I);
        if constexpr (!(SOURCE & BIT)) {
            StoreWideAvx2(d, _mm_setzero_ps());
        } else if constexpr ((NEED & BIT) && K % 2 == 1 &&
                             JoinsNext<DEST, NEED>(NthVector(NEED, K - 1))) {
            // Written with the first of its pair.
        } else if constexpr (JoinsNext<DEST, NEED>(I)) {
            // Both vectors of the pair with one store; the direction's half
            // adds -0 with the position's translation, which keeps its sums.
            __m256 pair = pairs[K / 2];
            if constexpr (BIT == GR_FVF_POSITION)
                pair = _mm256_add_ps(pair, _mm256_insertf128_ps(_mm256_castps128_ps256(translation),
                                                                _mm_set1_ps(-0.0f), 1));
            _mm256_storeu_ps(
                reinterpret_cast<float*>(d),
                _mm256_permutevar8x32_ps(pair, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)));
        } else if constexpr ((NEED & BIT) != 0) {
            __m128 v = K % 2 ? _mm256_extractf128_ps(pairs[K / 2], 1)
                             : _mm256_castps256_ps128(pairs[K / 2]);
            if constexpr (BIT == GR_FVF_POSITION)
                v = _mm_add_ps(v, translation);  // IGrFvfPoint4
            StoreWideAvx2(d, v);
        } else {
            StoreWideAvx2(d, LoadWideAvx2(s + OffsetIn(SOURCE, BIT)));
        }
        d += 12;
    }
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

// One vertex that is not the last of a transforming or packing conversion:
// the vectors it needs transformed first, in pairs, then the components
// written in order, the frame's words from the transformed pairs or from
// the source's vectors.
template <uint32_t DEST, uint32_t SOURCE, bool TRANSFORM>
FVF_AVX2 void ConvertVertexAvx2(uint8_t* d, const uint8_t* s, IGrFvfRunMatrices& matrices) {
    constexpr bool PACKS = IGrFvfPacksFrame(DEST, SOURCE);
    constexpr uint32_t NEED =
        TRANSFORM ? (DEST & SOURCE & VECTORS) | (PACKS ? FRAME_INPUTS : 0) : 0;
    __m256 pairs[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    __m128 translation = _mm_setzero_ps();
    if constexpr (NEED != 0) {
        const IGrFvfColumns* c = &matrices.first;
        if constexpr ((SOURCE & GR_FVF_GROUP) != 0)
            c = &matrices.Group(s[OffsetIn(SOURCE, GR_FVF_GROUP)]);
        pairs[0] = TransformPairAvx2<SOURCE, NEED, 0>(*c, s);
        pairs[1] = TransformPairAvx2<SOURCE, NEED, 1>(*c, s);
        translation = c->c3;
    }
    WriteVectorAvx2<DEST, SOURCE, NEED, 0>(d, s, pairs, translation);
    CopyAvx2<DEST, SOURCE, GR_FVF_GROUP, 4>(d, s);
    WriteVectorAvx2<DEST, SOURCE, NEED, 1>(d, s, pairs, translation);
    CopyAvx2<DEST, SOURCE, GR_FVF_DIFFUSE, 4>(d, s);
    WriteVectorAvx2<DEST, SOURCE, NEED, 2>(d, s, pairs, translation);
    WriteVectorAvx2<DEST, SOURCE, NEED, 3>(d, s, pairs, translation);
    if constexpr (PACKS) {
        __m128i words;
        if constexpr (TRANSFORM) {
            words = FrameWordsAvx2<4 * RankOf(NEED, 1), 4 * RankOf(NEED, 2), 4 * RankOf(NEED, 3)>(
                pairs[0], pairs[1]);
        } else {
            const auto* n = reinterpret_cast<const float*>(s + OffsetIn(SOURCE, GR_FVF_NORMAL));
            const auto* t = reinterpret_cast<const float*>(s + OffsetIn(SOURCE, GR_FVF_TANGENT));
            words = FrameWordsAvx2<0, 4, 8>(
                _mm256_loadu2_m128(t, n),
                _mm256_zextps128_ps256(LoadWideAvx2(s + OffsetIn(SOURCE, GR_FVF_BITANGENT))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), words);
        d += 12;
    } else if constexpr ((DEST & GR_FVF_TANGENT_FRAME) != 0) {
        if constexpr ((SOURCE & GR_FVF_TANGENT_FRAME) != 0)
            StoreWideAvx2(d, LoadWideAvx2(s + OffsetIn(SOURCE, GR_FVF_TANGENT_FRAME)));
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
    IGrFvfRunMatrices matrices(palette, TRANSFORM, (SOURCE & GR_FVF_GROUP) != 0, count);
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
        // Plain copies too: every vertex but the last moves its 12-byte
        // components with one 16-byte read and write each.
        if (WideSteps())
            return ConvertRunAvx2<DEST, SOURCE, TRANSFORM>(dest, source, count, palette);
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
