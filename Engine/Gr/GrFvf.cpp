// Vertex formats: sizes, offsets, ConvertFvf and its fast-path registry,
// depths and texture-coordinate transforms. See GrFvf.h.
#include "Engine/Gr/GrFvf.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrFvfVertex.h"

#include <cstdio>
#include <cstring>
#include <utility>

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

uint32_t PlanCopy(uint32_t destFvf, uint32_t sourceFvf, CopyRun* runs) {
    uint32_t n = 0, d = 0, s = 0;
    auto add = [&](uint32_t bit) {
        uint32_t bytes = IGrFvfComponentSize(bit);
        bool inSource = (sourceFvf & bit) != 0;
        if (destFvf & bit) {
            CopyRun* last = n ? &runs[n - 1] : nullptr;
            if (last && last->zero == !inSource && (!inSource || last->source + last->bytes == s))
                last->bytes += bytes;
            else
                runs[n++] = {d, s, bytes, !inSource};
            d += bytes;
        }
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

    PlainPlan(uint32_t destFvf, uint32_t sourceFvf)
        : n(PlanCopy(destFvf, sourceFvf, runs)),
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

// Run by run over blocks of vertices that stay in the first-level cache.
constexpr uint32_t BLOCK = 128;

// A vector both formats have, carried through the vertex's matrix.
struct VectorStep {
    uint32_t dest, source;
    bool point;
};

// A conversion that transforms or packs a tangent frame: each block of
// vertices is first moved as the plain conversion would (the vectors
// untransformed, a packed frame zeroed), then the vectors are transformed
// and the frame packed over it, vertex by vertex with the per-component
// steps of the fast paths. Testing the formats once per conversion instead
// of once per component of every vertex keeps this within a few times the
// fast paths.
void ConvertVectors(uint8_t* d, uint32_t destFvf, const uint8_t* s, uint32_t sourceFvf,
                    uint32_t count, const GrMatrix* palette, bool transform) {
    const PlainPlan plain(destFvf, sourceFvf);
    const GrFvfLayout in(sourceFvf), out(destFvf);
    VectorStep steps[4];
    uint32_t n = 0;
    if (transform) {
        const std::pair<uint32_t, uint32_t> vectors[] = {{in.position, out.position},
                                                         {in.normal, out.normal},
                                                         {in.tangent, out.tangent},
                                                         {in.bitangent, out.bitangent}};
        for (uint32_t k = 0; k < 4; ++k)
            if (vectors[k].first != GR_FVF_NO_OFFSET && vectors[k].second != GR_FVF_NO_OFFSET)
                steps[n++] = {vectors[k].second, vectors[k].first, k == 0};
    }
    const bool packs = out.frame != GR_FVF_NO_OFFSET && in.frame == GR_FVF_NO_OFFSET &&
                       in.normal != GR_FVF_NO_OFFSET && in.tangent != GR_FVF_NO_OFFSET &&
                       in.bitangent != GR_FVF_NO_OFFSET;
    const bool grouped = transform && in.group != GR_FVF_NO_OFFSET;
    IGrFvfRunMatrices matrices;
    matrices.palette = palette;
    if (transform && count) {
        if (grouped)
            std::memset(matrices.ready, 0, sizeof(matrices.ready));
        else
            matrices.first = IGrFvfColumnsOf(palette[0]);
    }
    for (uint32_t first = 0; first < count; first += BLOCK) {
        uint32_t block = count - first < BLOCK ? count - first : BLOCK;
        uint8_t* bd = d + size_t(first) * plain.destSize;
        const uint8_t* bs = s + size_t(first) * plain.sourceSize;
        plain.Move(bd, bs, block);
        for (uint32_t v = 0; v < block; ++v, bd += plain.destSize, bs += plain.sourceSize) {
            const IGrFvfColumns& c = grouped ? matrices.Group(bs[in.group]) : matrices.first;
            for (uint32_t k = 0; k < n; ++k) {
                __m128 x = IGrFvfLoad3(bs + steps[k].source);
                IGrFvfStore3(bd + steps[k].dest,
                             steps[k].point ? IGrFvfPoint4(c, x) : IGrFvfDirection4(c, x));
            }
            if (packs) {
                auto direction = [&](uint32_t at) {
                    __m128 x = IGrFvfLoad3(bs + at);
                    return transform ? IGrFvfDirection4(c, x) : x;
                };
                IGrFvfStoreFrame(bd + out.frame, direction(in.normal), direction(in.tangent),
                                 direction(in.bitangent));
            }
        }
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

template <uint32_t DEST, uint32_t SOURCE, bool TRANSFORM>
class TFvfFastPath final : public CFvfFastPath {
public:
    TFvfFastPath() : CFvfFastPath(DEST, SOURCE, TRANSFORM) {}
    uint8_t* Convert(uint8_t* dest, uint8_t*, const uint8_t* source, uint32_t count,
                     const GrMatrix* palette) const override {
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
