// Per-vertex access to formatted vertices, shared by the converters, the
// geometry sets, the dynamic sets and the mesh tools: the layout of a format
// (offset of each component, or none), unaligned reads and writes of its
// components, and the one routine that converts a vertex. That routine is
// written once against a format policy: with formats known at compile time
// (IGrFvfStatic) it becomes a fast path, with formats known at run time
// (IGrFvfDynamic) it is the component walk the tests hold the generic
// converter to. The generic converter plans its moves once per conversion
// and then applies the same vector steps (IGrFvfPoint4, IGrFvfDirection4,
// IGrFvfStoreFrame), so all of them give the same bits: they evaluate the
// same expressions in the same order.
#pragma once

#include "Engine/Gr/GrFvf.h"

#include <cstring>
#include <utility>

#include <emmintrin.h>

constexpr uint32_t GR_FVF_NO_OFFSET = 0xFFFFFFFF;

// Component sizes in bit order (bits 0-15).
constexpr uint32_t IGrFvfComponentSize(uint32_t bit) {
    switch (bit) {
        case GR_FVF_POSITION:
        case GR_FVF_NORMAL:
        case GR_FVF_TANGENT:
        case GR_FVF_BITANGENT:
        case GR_FVF_TANGENT_FRAME:
            return 12;
        case GR_FVF_GROUP:
        case GR_FVF_DIFFUSE:
            return 4;
        case GR_FVF_UNASSIGNED:
            return 0;
        default:
            return bit >= GR_FVF_TEXCOORD0 && bit <= (GR_FVF_TEXCOORD0 << 7) ? 8 : 0;
    }
}
// The vertex size, computed bit by bit (the constant-expression form of
// GrFvfGetVertexSize).
constexpr uint32_t IGrFvfSize(uint32_t fvf) {
    uint32_t bytes = 0;
    for (uint32_t bit = 1; bit <= 0x8000; bit <<= 1)
        if (fvf & bit)
            bytes += IGrFvfComponentSize(bit);
    return bytes;
}

// Where each component of a format lies (GR_FVF_NO_OFFSET when absent).
struct GrFvfLayout {
    uint32_t fvf;
    uint32_t size;
    uint32_t position, group, normal, diffuse, tangent, bitangent, frame;
    uint32_t texCoord[GR_FVF_TEXCOORD_SETS];

    explicit GrFvfLayout(uint32_t format) : fvf(format), size(GrFvfGetVertexSize(format)) {
        position = At(GR_FVF_POSITION);
        group = At(GR_FVF_GROUP);
        normal = At(GR_FVF_NORMAL);
        diffuse = At(GR_FVF_DIFFUSE);
        tangent = At(GR_FVF_TANGENT);
        bitangent = At(GR_FVF_BITANGENT);
        frame = At(GR_FVF_TANGENT_FRAME);
        for (uint32_t i = 0; i < GR_FVF_TEXCOORD_SETS; ++i)
            texCoord[i] = At(GR_FVF_TEXCOORD0 << i);
    }

private:
    uint32_t At(uint32_t bit) const {
        return (fvf & bit) ? GrFvfGetOffset(fvf, bit) : GR_FVF_NO_OFFSET;
    }
};

// Unaligned component access (vertex buffers are byte streams).
inline Coord3f GrFvfReadVec3(const void* at) {
    Coord3f v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}
// Component by component: a 12-byte copy of a vector just computed in
// registers goes through the stack, and its 8-byte reload of two 4-byte
// stores stalls store forwarding on every vertex.
inline void GrFvfWriteVec3(void* at, const Coord3f& v) {
    auto* bytes = static_cast<uint8_t*>(at);
    std::memcpy(bytes, &v.x, 4);
    std::memcpy(bytes + 4, &v.y, 4);
    std::memcpy(bytes + 8, &v.z, 4);
}
inline uint32_t GrFvfReadWord(const void* at) {
    uint32_t w;
    std::memcpy(&w, at, sizeof(w));
    return w;
}
inline void GrFvfWriteWord(void* at, uint32_t w) {
    std::memcpy(at, &w, sizeof(w));
}

// A matrix applied to a point and to a direction, in the one evaluation
// order every converter uses.
inline Coord3f IGrFvfPoint(const GrMatrix& m, const Coord3f& p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}
inline Coord3f IGrFvfDirection(const GrMatrix& m, const Coord3f& d) {
    return {m.m[0][0] * d.x + m.m[0][1] * d.y + m.m[0][2] * d.z,
            m.m[1][0] * d.x + m.m[1][1] * d.y + m.m[1][2] * d.z,
            m.m[2][0] * d.x + m.m[2][1] * d.y + m.m[2][2] * d.z};
}

// The same two products four lanes at a time: the matrix as its columns
// (lane k of column j is m[k][j]; lane 3 unused), so each lane evaluates
// exactly the scalar expression in the scalar order and the bits agree
// (the build never contracts multiply-adds).
struct IGrFvfColumns {
    __m128 c0, c1, c2, c3;
};
inline IGrFvfColumns IGrFvfColumnsOf(const GrMatrix& m) {
    __m128 r0 = _mm_loadu_ps(m.m[0]), r1 = _mm_loadu_ps(m.m[1]), r2 = _mm_loadu_ps(m.m[2]);
    __m128 r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return {r0, r1, r2, r3};
}
// Twelve bytes in and out, never touching the bytes after them.
inline __m128 IGrFvfLoad3(const uint8_t* at) {
    // An unaligned 8-byte load: vertex components are only 4-byte aligned.
    __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
    return _mm_movelh_ps(xy, _mm_load_ss(reinterpret_cast<const float*>(at + 8)));
}
inline void IGrFvfStore3(uint8_t* at, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(at), v);
    _mm_store_ss(reinterpret_cast<float*>(at + 8), _mm_movehl_ps(v, v));
}
inline __m128 IGrFvfDirection4(const IGrFvfColumns& c, __m128 v) {
    __m128 sum = _mm_add_ps(_mm_mul_ps(c.c0, _mm_shuffle_ps(v, v, 0x00)),
                            _mm_mul_ps(c.c1, _mm_shuffle_ps(v, v, 0x55)));
    return _mm_add_ps(sum, _mm_mul_ps(c.c2, _mm_shuffle_ps(v, v, 0xAA)));
}
inline __m128 IGrFvfPoint4(const IGrFvfColumns& c, __m128 v) {
    return _mm_add_ps(IGrFvfDirection4(c, v), c.c3);
}

// Whether a conversion packs a tangent frame: the destination has one, the
// source has none but a normal, a tangent and a bitangent. (A destination
// frame that the source can neither copy nor pack is zeros.)
constexpr bool IGrFvfPacksFrame(uint32_t dest, uint32_t source) {
    constexpr uint32_t inputs = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
    return (dest & GR_FVF_TANGENT_FRAME) && !(source & GR_FVF_TANGENT_FRAME) &&
           (source & inputs) == inputs;
}

// GrFvfPackVector, inline for the converters.
inline uint32_t IGrFvfPack(const Coord3f& v) {
    auto byte = [](float c) {
        float biased = static_cast<float>(1.5 + double(c) * 0.4999995231628418);
        uint32_t bits;
        std::memcpy(&bits, &biased, sizeof(bits));
        return (bits >> 15) & 0xFF;
    };
    return (byte(v.x) << 16) | (byte(v.y) << 8) | byte(v.z);
}

// The biased value of IGrFvfPack for lanes 0 and 1, in the same double
// arithmetic.
inline __m128d IGrFvfBiased2(__m128 v) {
    const __m128d scale = _mm_set1_pd(0.4999995231628418), bias = _mm_set1_pd(1.5);
    return _mm_add_pd(bias, _mm_mul_pd(_mm_cvtps_pd(v), scale));
}
// The three words of a tangent frame, IGrFvfPack of lanes 0-2 of n, t and
// b, written at `at`: the nine components go through the double arithmetic
// in five pairs, and the words are assembled as one vector of x, y and z
// lanes, each byte moved into place by one shift and one mask.
inline void IGrFvfStoreFrame(uint8_t* at, __m128 n, __m128 t, __m128 b) {
    __m128 nxy = _mm_cvtpd_ps(IGrFvfBiased2(n));
    __m128 txy = _mm_cvtpd_ps(IGrFvfBiased2(t));
    __m128 bxy = _mm_cvtpd_ps(IGrFvfBiased2(b));
    __m128 ntz = _mm_cvtpd_ps(IGrFvfBiased2(_mm_unpackhi_ps(n, t)));
    __m128 bz = _mm_cvtpd_ps(IGrFvfBiased2(_mm_movehl_ps(b, b)));
    __m128 xy = _mm_unpacklo_ps(nxy, txy);                        // nx tx ny ty
    __m128 x = _mm_shuffle_ps(xy, bxy, _MM_SHUFFLE(0, 0, 1, 0));  // nx tx bx -
    __m128 y = _mm_shuffle_ps(xy, bxy, _MM_SHUFFLE(1, 1, 3, 2));  // ny ty by -
    __m128 z = _mm_movelh_ps(ntz, bz);                            // nz tz bz -
    // Bits 15-22 of each biased float: into 16-23, 8-15 and 0-7.
    __m128i xByte = _mm_and_si128(_mm_slli_epi32(_mm_castps_si128(x), 1), _mm_set1_epi32(0xFF0000));
    __m128i yByte = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(y), 7), _mm_set1_epi32(0xFF00));
    __m128i zByte = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(z), 15), _mm_set1_epi32(0xFF));
    __m128i words = _mm_or_si128(_mm_or_si128(xByte, yByte), zByte);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), words);
    GrFvfWriteWord(at + 8, uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(words, 2))));
}

// Format policies of IGrFvfConvertVertex.
template <uint32_t DEST, uint32_t SOURCE, bool TRANSFORM>
struct IGrFvfStatic {
    static constexpr uint32_t DestFvf() {
        return DEST;
    }
    static constexpr uint32_t SourceFvf() {
        return SOURCE;
    }
    static constexpr bool Dest(uint32_t bit) {
        return (DEST & bit) != 0;
    }
    static constexpr bool Source(uint32_t bit) {
        return (SOURCE & bit) != 0;
    }
    static constexpr bool Transform() {
        return TRANSFORM;
    }
    static constexpr uint32_t DestSize() {
        return IGrFvfSize(DEST);
    }
    static constexpr uint32_t SourceSize() {
        return IGrFvfSize(SOURCE);
    }
};
struct IGrFvfDynamic {
    uint32_t dest, source, destSize, sourceSize;
    bool transform;
    uint32_t DestFvf() const {
        return dest;
    }
    uint32_t SourceFvf() const {
        return source;
    }
    bool Dest(uint32_t bit) const {
        return (dest & bit) != 0;
    }
    bool Source(uint32_t bit) const {
        return (source & bit) != 0;
    }
    bool Transform() const {
        return transform;
    }
    uint32_t DestSize() const {
        return destSize;
    }
    uint32_t SourceSize() const {
        return sourceSize;
    }
};

// The matrices of one run as columns: palette[0] when the source has no
// groups, else each group's entry made on its first use in the run.
struct IGrFvfRunMatrices {
    const GrMatrix* palette;
    IGrFvfColumns first{};
    uint8_t ready[256];
    IGrFvfColumns groups[256];

    // For a run of count vertices; `grouped`: the source has groups.
    IGrFvfRunMatrices(const GrMatrix* runPalette, bool transform, bool grouped, uint32_t count)
        : palette(runPalette) {
        if (!transform || !count)
            return;
        if (grouped)
            std::memset(ready, 0, sizeof(ready));
        else
            first = IGrFvfColumnsOf(palette[0]);
    }

    const IGrFvfColumns& Group(uint8_t group) {
        if (!ready[group]) {
            groups[group] = IGrFvfColumnsOf(palette[group]);
            ready[group] = 1;
        }
        return groups[group];
    }
};

// Converts one vertex (see ConvertFvf); `transform` of the policy is the
// effective one.
template <class F>
[[gnu::always_inline]] inline void IGrFvfConvertVertex(const F& f, uint8_t* d, const uint8_t* s,
                                                       IGrFvfRunMatrices& matrices) {
    const IGrFvfColumns* c = &matrices.first;
    if (f.Transform() && f.Source(GR_FVF_GROUP))
        c = &matrices.Group(s[f.Source(GR_FVF_POSITION) ? 12 : 0]);

    auto copy = [&](uint32_t bit, uint32_t bytes) {
        if (f.Dest(bit)) {
            if (f.Source(bit))
                std::memcpy(d, s, bytes);
            else
                std::memset(d, 0, bytes);
            d += bytes;
        }
        if (f.Source(bit))
            s += bytes;
    };
    auto vector = [&](uint32_t bit, bool point, const uint8_t** seen) {
        if (f.Source(bit))
            *seen = s;
        if (f.Dest(bit)) {
            if (!f.Source(bit))
                std::memset(d, 0, 12);
            else if (!f.Transform())
                std::memcpy(d, s, 12);
            else if (point)
                IGrFvfStore3(d, IGrFvfPoint4(*c, IGrFvfLoad3(s)));
            else
                IGrFvfStore3(d, IGrFvfDirection4(*c, IGrFvfLoad3(s)));
            d += 12;
        }
        if (f.Source(bit))
            s += 12;
    };

    const uint8_t *position = nullptr, *normal = nullptr, *tangent = nullptr, *bitangent = nullptr;
    vector(GR_FVF_POSITION, true, &position);
    copy(GR_FVF_GROUP, 4);
    vector(GR_FVF_NORMAL, false, &normal);
    copy(GR_FVF_DIFFUSE, 4);
    vector(GR_FVF_TANGENT, false, &tangent);
    vector(GR_FVF_BITANGENT, false, &bitangent);
    if (IGrFvfPacksFrame(f.DestFvf(), f.SourceFvf())) {
        auto direction = [&f, c](const uint8_t* at) {
            __m128 v = IGrFvfLoad3(at);
            return f.Transform() ? IGrFvfDirection4(*c, v) : v;
        };
        IGrFvfStoreFrame(d, direction(normal), direction(tangent), direction(bitangent));
        d += 12;
    } else {
        copy(GR_FVF_TANGENT_FRAME, 12);  // never transformed; zeros without the vectors
    }
    [&]<uint32_t... I>(std::integer_sequence<uint32_t, I...>) {
        (copy(GR_FVF_TEXCOORD0 << I, 8), ...);
    }
    (std::make_integer_sequence<uint32_t, GR_FVF_TEXCOORD_SETS>());
}

// Converts count vertices; returns the end of what it wrote.
template <class F>
inline uint8_t* IGrFvfConvertRun(const F& f, uint8_t* d, const uint8_t* s, uint32_t count,
                                 const GrMatrix* palette) {
    IGrFvfRunMatrices matrices(palette, f.Transform(), f.Source(GR_FVF_GROUP), count);
    for (uint32_t i = 0; i < count; ++i) {
        IGrFvfConvertVertex(f, d, s, matrices);
        d += f.DestSize();
        s += f.SourceSize();
    }
    return d;
}
