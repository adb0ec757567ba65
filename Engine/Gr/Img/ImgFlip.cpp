// The flipper registry, the pixel and block flippers, the single-block
// routine and the level walker.
#include "Engine/Gr/Img/ImgFlip.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <immintrin.h>
#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace {

// The loops are templates inlined into the 24 flippers, which are built
// twice (IMG_TARGET_CLONES: not every compiler clones templates).
#define IMG_FLIP_INLINE inline __attribute__((always_inline))

// ---------------------------------------------------------------------------
// Pixels of N bytes.

template <uint32_t N>
struct Pixel {
    uint8_t b[N];
};
template <>
struct Pixel<2> {
    uint16_t v;
};
template <>
struct Pixel<4> {
    uint32_t v;
};

// lo[i] exchanged with hi[n - 1 - i] (distinct ranges).
template <typename T>
IMG_FLIP_INLINE void SwapReversed(T* __restrict lo, T* __restrict hi, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        T x = lo[i];
        lo[i] = hi[n - 1 - i];
        hi[n - 1 - i] = x;
    }
}

// A row of n pixels reversed in place.
template <uint32_t N>
IMG_FLIP_INLINE void ReversePixels(uint8_t* row, uint32_t n) {
    auto* p = reinterpret_cast<Pixel<N>*>(row);
    if constexpr (N == 2 || N == 4) {
        using T = decltype(p->v);
        auto* v = reinterpret_cast<T*>(row);
        SwapReversed<T>(v, v + (n - n / 2), n / 2);
    } else {
        std::reverse(p, p + n);
    }
}

template <uint32_t N>
IMG_FLIP_INLINE void FlipPixelsX(void* bits, const Coord2u& dims, uint32_t pitch) {
    auto* base = static_cast<uint8_t*>(bits);
    for (uint32_t y = 0; y < dims.y; ++y)
        ReversePixels<N>(base + size_t(y) * pitch, dims.x);
}

// a[i] exchanged with b[i] (distinct ranges).
template <typename T>
IMG_FLIP_INLINE void SwapForward(T* __restrict a, T* __restrict b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        T x = a[i];
        a[i] = b[i];
        b[i] = x;
    }
}

template <uint32_t N>
IMG_FLIP_INLINE void FlipPixelsY(void* bits, const Coord2u& dims, uint32_t pitch) {
    auto* base = static_cast<uint8_t*>(bits);
    for (uint32_t y = 0; y < dims.y / 2; ++y) {
        uint8_t* a = base + size_t(y) * pitch;
        uint8_t* b = base + size_t(dims.y - 1 - y) * pitch;
        if constexpr (N == 2 || N == 4) {
            using T = decltype(Pixel<N>::v);
            SwapForward<T>(reinterpret_cast<T*>(a), reinterpret_cast<T*>(b), dims.x);
        } else {
            SwapForward<uint8_t>(a, b, size_t(dims.x) * N);
        }
    }
}

template <uint32_t N>
IMG_FLIP_INLINE void FlipPixelsXY(void* bits, const Coord2u& dims, uint32_t pitch) {
    auto* base = static_cast<uint8_t*>(bits);
    for (uint32_t y = 0; y < dims.y / 2; ++y) {
        uint8_t* a = base + size_t(y) * pitch;
        uint8_t* b = base + size_t(dims.y - 1 - y) * pitch;
        if constexpr (N == 2 || N == 4) {
            using T = decltype(Pixel<N>::v);
            SwapReversed<T>(reinterpret_cast<T*>(a), reinterpret_cast<T*>(b), dims.x);
        } else {
            auto* pa = reinterpret_cast<Pixel<N>*>(a);
            auto* pb = reinterpret_cast<Pixel<N>*>(b);
            std::swap_ranges(pa, pa + dims.x, std::reverse_iterator<Pixel<N>*>(pb + dims.x));
        }
    }
    if (dims.y % 2)
        ReversePixels<N>(base + size_t(dims.y / 2) * pitch, dims.x);
}

// ---------------------------------------------------------------------------
// Fields inside a block: pixel (x, y) at bit n * (4y + x). A block is one
// or two little-endian u64 words: the colour word (endpoints low, index
// word high), the explicit alpha word, or the interpolated alpha word
// (endpoints low 16 bits, codes above). Every mirror is shifts and masks
// on the whole word, so the loops over rows of blocks vectorise.

// Colour indices, 2 bits, a byte per row, in the high half.
constexpr uint64_t ColorX(uint64_t c) {
    uint64_t hi = c & 0xFFFFFFFF00000000ull;
    hi = (hi & 0x3333333300000000ull) << 2 | (hi >> 2 & 0x3333333300000000ull);
    hi = (hi & 0x0F0F0F0F00000000ull) << 4 | (hi >> 4 & 0x0F0F0F0F00000000ull);
    return (c & 0xFFFFFFFFull) | hi;
}
constexpr uint64_t ColorY(uint64_t c) {
    return (c & 0xFFFFFFFFull) | (c >> 24 & 0xFF00000000ull) | (c >> 8 & 0xFF0000000000ull) |
           (c << 8 & 0xFF000000000000ull) | (c << 24 & 0xFF00000000000000ull);
}
// Explicit alpha, 4 bits, 16 bits per row.
inline uint64_t NibblesX(uint64_t v) {
    v = (v & 0x0F0F0F0F0F0F0F0Full) << 4 | (v >> 4 & 0x0F0F0F0F0F0F0F0Full);
    return (v & 0x00FF00FF00FF00FFull) << 8 | (v >> 8 & 0x00FF00FF00FF00FFull);
}
inline uint64_t NibblesY(uint64_t v) {
    return v << 48 | (v << 16 & 0x0000FFFF00000000ull) | (v >> 16 & 0x00000000FFFF0000ull) |
           v >> 48;
}
// Interpolated alpha codes, 3 bits, 12 bits per row, from bit 16.
constexpr uint64_t CodesX(uint64_t a) {
    return (a & 0xFFFF) | (a & (0x007007007007ull << 16)) << 9 |
           (a & (0x038038038038ull << 16)) << 3 | (a & (0x1C01C01C01C0ull << 16)) >> 3 |
           (a & (0xE00E00E00E00ull << 16)) >> 9;
}
constexpr uint64_t CodesY(uint64_t a) {
    return (a & 0xFFFF) | (a >> 36 & 0xFFFull << 16) | (a >> 12 & 0xFFFull << 28) |
           (a << 12 & 0xFFFull << 40) | (a << 36 & 0xFFFull << 52);
}

template <bool MX, bool MY>
inline uint64_t MirrorColor(uint64_t c) {
    if (MX)
        c = ColorX(c);
    if (MY)
        c = ColorY(c);
    return c;
}
template <bool MX, bool MY>
inline uint64_t MirrorExplicit(uint64_t a) {
    if (MX)
        a = NibblesX(a);
    if (MY)
        a = NibblesY(a);
    return a;
}
template <bool MX, bool MY>
inline uint64_t MirrorInterp(uint64_t a) {
    if (MX)
        a = CodesX(a);
    if (MY)
        a = CodesY(a);
    return a;
}

// Words per block, and the mirror of a block's first and second word.
template <uint32_t KIND>
constexpr uint32_t WORDS = KIND == 1 || KIND == 2 ? 2 : 1;

template <uint32_t KIND, bool MX, bool MY>
inline uint64_t MirrorFirst(uint64_t w) {
    if constexpr (KIND == 0)
        return MirrorColor<MX, MY>(w);
    else if constexpr (KIND == 1)
        return MirrorExplicit<MX, MY>(w);
    else
        return MirrorInterp<MX, MY>(w);
}

// Rows a and b (n blocks each, distinct) exchanged block for block, each
// mirrored. Blocks of two words take one loop per word, each of one kind
// of field, so both loops vectorise.
template <uint32_t KIND, bool MX, bool MY>
IMG_FLIP_INLINE void ExchangeRows(uint64_t* __restrict a, uint64_t* __restrict b, size_t n) {
    constexpr size_t W = WORDS<KIND>;
    for (size_t i = 0; i < n; ++i) {
        uint64_t x = a[W * i], y = b[W * i];
        a[W * i] = MirrorFirst<KIND, MX, MY>(y);
        b[W * i] = MirrorFirst<KIND, MX, MY>(x);
    }
    if constexpr (W == 2) {
        for (size_t i = 0; i < n; ++i) {
            uint64_t x = a[2 * i + 1], y = b[2 * i + 1];
            a[2 * i + 1] = MirrorColor<MX, MY>(y);
            b[2 * i + 1] = MirrorColor<MX, MY>(x);
        }
    }
}

// One row mirrored in place, blocks staying; one loop per kind of field.
template <uint32_t KIND, bool MX, bool MY>
IMG_FLIP_INLINE void MirrorRow(uint64_t* row, size_t n) {
    constexpr size_t W = WORDS<KIND>;
    for (size_t i = 0; i < n; ++i)
        row[W * i] = MirrorFirst<KIND, MX, MY>(row[W * i]);
    if constexpr (W == 2) {
        for (size_t i = 0; i < n; ++i)
            row[2 * i + 1] = MirrorColor<MX, MY>(row[2 * i + 1]);
    }
}

// 16-byte blocks moved whole.
struct Block16 {
    uint64_t w[2];
};

// Blocks of a kind moved whole.
template <uint32_t KIND>
using Whole = std::conditional_t<WORDS<KIND> == 2, Block16, uint64_t>;

// Rows a and b (distinct) exchanged with their block order reversed, each
// block mirrored: the blocks move whole, then are mirrored where they land.
template <uint32_t KIND, bool MX, bool MY>
IMG_FLIP_INLINE void ExchangeRowsReversed(uint64_t* a, uint64_t* b, size_t n) {
    using T = Whole<KIND>;
    SwapReversed<T>(reinterpret_cast<T*>(a), reinterpret_cast<T*>(b), n);
    MirrorRow<KIND, MX, MY>(a, n);
    MirrorRow<KIND, MX, MY>(b, n);
}

// One row reversed in place, each block mirrored: its two halves
// exchanged, then every block (the middle one of an odd count too)
// mirrored where it is.
template <uint32_t KIND, bool MX, bool MY>
IMG_FLIP_INLINE void ReverseRow(uint64_t* row, uint32_t n) {
    using T = Whole<KIND>;
    auto* blocks = reinterpret_cast<T*>(row);
    SwapReversed<T>(blocks, blocks + (n - n / 2), n / 2);
    MirrorRow<KIND, MX, MY>(row, n);
}

inline uint64_t* FlipRow(void* bits, size_t y, uint32_t pitch) {
    return reinterpret_cast<uint64_t*>(static_cast<uint8_t*>(bits) + y * pitch);
}

template <uint32_t KIND>
IMG_FLIP_INLINE void FlipBlocksX(void* bits, const Coord2u& dims, uint32_t pitch) {
    uint32_t rows = (dims.y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY, perRow = pitch / (8 * WORDS<KIND>);
    for (uint32_t y = 0; y < rows; ++y)
        ReverseRow<KIND, true, false>(FlipRow(bits, y, pitch), perRow);
}

template <uint32_t KIND, bool MX>
IMG_FLIP_INLINE void FlipBlocksY(void* bits, const Coord2u& dims, uint32_t pitch) {
    // A vertical mirror moves whole pixel rows, so a level of whole block
    // rows may end inside a block column (a 2 x 8 level of a 16 x 64 chain);
    // the half turn also mirrors inside blocks and needs whole blocks.
    ASSERT_TEXT(!MX || !(dims.x % DXT_BLOCK_CX), "!(dims.x % DXT_BLOCK_CX)");
    ASSERT_TEXT(!(dims.y % DXT_BLOCK_CY), "!(dims.y % DXT_BLOCK_CY)");
    uint32_t perRow = (dims.x + DXT_BLOCK_CX - 1) / DXT_BLOCK_CX, rows = dims.y / DXT_BLOCK_CY;
    for (uint32_t y = 0; y < rows / 2; ++y)
        if constexpr (MX)
            ExchangeRowsReversed<KIND, true, true>(FlipRow(bits, y, pitch),
                                                   FlipRow(bits, rows - 1 - y, pitch), perRow);
        else
            ExchangeRows<KIND, false, true>(FlipRow(bits, y, pitch),
                                            FlipRow(bits, rows - 1 - y, pitch), perRow);
    if (rows % 2) {
        uint64_t* middle = FlipRow(bits, rows / 2, pitch);
        if (MX)
            ReverseRow<KIND, true, true>(middle, perRow);
        else
            MirrorRow<KIND, false, true>(middle, perRow);
    }
}

// ---------------------------------------------------------------------------
// Blocks of kind 2 (interpolated alpha word, colour word) where the
// processor has AVX2, two blocks to a register, the alpha word and the
// colour word of a block mirrored by the same instructions. Left to right
// is written as the bits that stay and four masked, shifted terms, lane by
// lane (the terms of CodesX and ColorX); upside down below. Both are
// checked against the word mirrors at compile time.

struct LaneMirror {
    uint64_t keep, left[2], right[2];
    uint64_t leftShift[2], rightShift[2];
};
// [0] the alpha word, [1] the colour word.
constexpr LaneMirror MIRROR_X[2] = {{0xFFFF,
                                     {0x007007007007ull << 16, 0x038038038038ull << 16},
                                     {0x1C01C01C01C0ull << 16, 0xE00E00E00E00ull << 16},
                                     {9, 3},
                                     {3, 9}},
                                    {0xFFFFFFFF,
                                     {0x03030303ull << 32, 0x0C0C0C0Cull << 32},
                                     {0x30303030ull << 32, 0xC0C0C0C0ull << 32},
                                     {6, 2},
                                     {2, 6}}};
// The upside-down mirror moves whole bytes but for the alpha rows, which
// are 12 bits: the bytes are permuted (the colour rows reversed, the two
// 24-bit pairs of alpha rows exchanged), then the two alpha rows of each
// pair exchanged by a shift of 12 either way.
constexpr uint8_t Y_ORDER[16] = {0, 1, 5, 6, 7, 2, 3, 4, 8, 9, 10, 11, 15, 14, 13, 12};
constexpr uint64_t Y_KEEP[2] = {0xFFFF, ~0ull};
constexpr uint64_t Y_LOW[2] = {0xFFFull << 16 | 0xFFFull << 40, 0};
constexpr uint64_t Y_HIGH[2] = {0xFFFull << 28 | 0xFFFull << 52, 0};

constexpr uint64_t ShuffledY(uint64_t v, int word) {
    uint64_t bytes = 0;
    for (int i = 0; i < 8; ++i)
        bytes |= (v >> (8 * (Y_ORDER[8 * word + i] - 8 * word)) & 0xFF) << (8 * i);
    return (bytes & Y_KEEP[word]) | (bytes & Y_LOW[word]) << 12 | (bytes & Y_HIGH[word]) >> 12;
}

constexpr bool MirrorTermsMatch() {
    for (uint32_t bit = 0; bit < 64; ++bit) {
        const uint64_t v = 1ull << bit;
        for (int word = 0; word < 2; ++word) {
            const LaneMirror& m = MIRROR_X[word];
            uint64_t w = (v & m.keep) | (v & m.left[0]) << m.leftShift[0] |
                         (v & m.left[1]) << m.leftShift[1] | (v & m.right[0]) >> m.rightShift[0] |
                         (v & m.right[1]) >> m.rightShift[1];
            if (w != (word ? ColorX(v) : CodesX(v)))
                return false;
            if (ShuffledY(v, word) != (word ? ColorY(v) : CodesY(v)))
                return false;
        }
    }
    return true;
}

struct Mirror256 {
    __m256i keep, left[2], right[2], leftShift[2], rightShift[2];
};

__attribute__((target("avx2"))) inline __m256i Lanes(uint64_t alpha, uint64_t colour) {
    return _mm256_setr_epi64x(int64_t(alpha), int64_t(colour), int64_t(alpha), int64_t(colour));
}
__attribute__((target("avx2"))) inline Mirror256 LoadMirror(const LaneMirror m[2]) {
    Mirror256 out;
    out.keep = Lanes(m[0].keep, m[1].keep);
    for (int t = 0; t < 2; ++t) {
        out.left[t] = Lanes(m[0].left[t], m[1].left[t]);
        out.right[t] = Lanes(m[0].right[t], m[1].right[t]);
        out.leftShift[t] = Lanes(m[0].leftShift[t], m[1].leftShift[t]);
        out.rightShift[t] = Lanes(m[0].rightShift[t], m[1].rightShift[t]);
    }
    return out;
}
__attribute__((target("avx2"))) inline __m256i Apply(__m256i v, const Mirror256& m) {
    __m256i out = _mm256_and_si256(v, m.keep);
    for (int t = 0; t < 2; ++t) {
        out =
            _mm256_or_si256(out, _mm256_sllv_epi64(_mm256_and_si256(v, m.left[t]), m.leftShift[t]));
        out = _mm256_or_si256(out,
                              _mm256_srlv_epi64(_mm256_and_si256(v, m.right[t]), m.rightShift[t]));
    }
    return out;
}
// One block: the low lane's terms.
__attribute__((target("avx2"))) inline __m128i Apply(__m128i v, const Mirror256& m) {
    __m128i out = _mm_and_si128(v, _mm256_castsi256_si128(m.keep));
    for (int t = 0; t < 2; ++t) {
        out = _mm_or_si128(out, _mm_sllv_epi64(_mm_and_si128(v, _mm256_castsi256_si128(m.left[t])),
                                               _mm256_castsi256_si128(m.leftShift[t])));
        out = _mm_or_si128(out, _mm_srlv_epi64(_mm_and_si128(v, _mm256_castsi256_si128(m.right[t])),
                                               _mm256_castsi256_si128(m.rightShift[t])));
    }
    return out;
}

struct ShuffleY {
    __m256i order, keep, low, high;
};
__attribute__((target("avx2"))) inline ShuffleY LoadShuffleY() {
    ShuffleY out;
    out.order =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Y_ORDER)));
    out.keep = Lanes(Y_KEEP[0], Y_KEEP[1]);
    out.low = Lanes(Y_LOW[0], Y_LOW[1]);
    out.high = Lanes(Y_HIGH[0], Y_HIGH[1]);
    return out;
}
__attribute__((target("avx2"))) inline __m256i Apply(__m256i v, const ShuffleY& m) {
    v = _mm256_shuffle_epi8(v, m.order);
    return _mm256_or_si256(_mm256_and_si256(v, m.keep),
                           _mm256_or_si256(_mm256_slli_epi64(_mm256_and_si256(v, m.low), 12),
                                           _mm256_srli_epi64(_mm256_and_si256(v, m.high), 12)));
}
__attribute__((target("avx2"))) inline __m128i Apply(__m128i v, const ShuffleY& m) {
    v = _mm_shuffle_epi8(v, _mm256_castsi256_si128(m.order));
    return _mm_or_si128(
        _mm_and_si128(v, _mm256_castsi256_si128(m.keep)),
        _mm_or_si128(_mm_slli_epi64(_mm_and_si128(v, _mm256_castsi256_si128(m.low)), 12),
                     _mm_srli_epi64(_mm_and_si128(v, _mm256_castsi256_si128(m.high)), 12)));
}

struct Mirrors {
    Mirror256 x;
    ShuffleY y;
};
template <bool MX, bool MY, typename V>
__attribute__((target("avx2"))) inline V MirrorBlocks(V v, const Mirrors& m) {
    if (MX)
        v = Apply(v, m.x);
    if (MY)
        v = Apply(v, m.y);
    return v;
}

__attribute__((target("avx2"))) inline __m256i Load2(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void Store2(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
__attribute__((target("avx2"))) inline __m128i Load1(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
__attribute__((target("avx2"))) inline void Store1(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// The two blocks of a register exchanged.
__attribute__((target("avx2"))) inline __m256i Turn(__m256i v) {
    return _mm256_permute4x64_epi64(v, 0x4E);
}

// One row of n blocks reversed in place, each block mirrored.
template <bool MY>
__attribute__((target("avx2"))) inline void ReverseRowAvx2(uint8_t* row, size_t n,
                                                           const Mirrors& m) {
    size_t lo = 0, hi = n;
    for (; hi - lo >= 4; lo += 2, hi -= 2) {
        __m256i a = Load2(row + 16 * lo), b = Load2(row + 16 * (hi - 2));
        Store2(row + 16 * lo, MirrorBlocks<true, MY>(Turn(b), m));
        Store2(row + 16 * (hi - 2), MirrorBlocks<true, MY>(Turn(a), m));
    }
    for (; hi - lo >= 2; ++lo, --hi) {
        __m128i a = Load1(row + 16 * lo), b = Load1(row + 16 * (hi - 1));
        Store1(row + 16 * lo, MirrorBlocks<true, MY>(b, m));
        Store1(row + 16 * (hi - 1), MirrorBlocks<true, MY>(a, m));
    }
    if (hi - lo == 1)
        Store1(row + 16 * lo, MirrorBlocks<true, MY>(Load1(row + 16 * lo), m));
}

// Rows a and b (n blocks each, distinct) exchanged, block order reversed
// when MX, each block mirrored upside down (and left to right when MX).
template <bool MX>
__attribute__((target("avx2"))) inline void ExchangeRowsAvx2(uint8_t* a, uint8_t* b, size_t n,
                                                             const Mirrors& m) {
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        uint8_t* other = b + 16 * (MX ? n - 2 - i : i);
        __m256i va = Load2(a + 16 * i), vb = Load2(other);
        if (MX) {
            va = Turn(va);
            vb = Turn(vb);
        }
        Store2(a + 16 * i, MirrorBlocks<MX, true>(vb, m));
        Store2(other, MirrorBlocks<MX, true>(va, m));
    }
    for (; i < n; ++i) {
        uint8_t* other = b + 16 * (MX ? n - 1 - i : i);
        __m128i va = Load1(a + 16 * i), vb = Load1(other);
        Store1(a + 16 * i, MirrorBlocks<MX, true>(vb, m));
        Store1(other, MirrorBlocks<MX, true>(va, m));
    }
}

// The same walk as FlipBlocksX and FlipBlocksY<2, MX>.
template <bool MX, bool MY>
__attribute__((target("avx2"))) void FlipInterpBlocksAvx2(void* bits, const Coord2u& dims,
                                                          uint32_t pitch) {
    const Mirrors m = {LoadMirror(MIRROR_X), LoadShuffleY()};
    auto* base = static_cast<uint8_t*>(bits);
    if (!MY) {
        uint32_t rows = (dims.y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY, perRow = pitch / 16;
        for (uint32_t y = 0; y < rows; ++y)
            ReverseRowAvx2<false>(base + size_t(y) * pitch, perRow, m);
        return;
    }
    ASSERT_TEXT(!MX || !(dims.x % DXT_BLOCK_CX), "!(dims.x % DXT_BLOCK_CX)");
    ASSERT_TEXT(!(dims.y % DXT_BLOCK_CY), "!(dims.y % DXT_BLOCK_CY)");
    uint32_t perRow = (dims.x + DXT_BLOCK_CX - 1) / DXT_BLOCK_CX, rows = dims.y / DXT_BLOCK_CY;
    for (uint32_t y = 0; y < rows / 2; ++y)
        ExchangeRowsAvx2<MX>(base + size_t(y) * pitch, base + size_t(rows - 1 - y) * pitch, perRow,
                             m);
    if (rows % 2) {
        uint8_t* middle = base + size_t(rows / 2) * pitch;
        if (MX) {
            ReverseRowAvx2<true>(middle, perRow, m);
        } else {
            for (uint32_t i = 0; i < perRow; ++i)
                Store1(middle + 16 * size_t(i),
                       MirrorBlocks<false, true>(Load1(middle + 16 * size_t(i)), m));
        }
    }
}

// Both axes at once where the processor also has GFNI. A half turn of a
// 4 x 4 block reverses the order of its 16 fields, so the field bytes of
// each word are reversed by one byte shuffle and the bits within each of
// them by one affine transform (the colour word's matrix keeps 2-bit fields
// whole); the 3-bit alpha codes, which cross byte edges, come out with their
// own bits reversed, which one exchange of each code's outer bits puts
// right. Checked against the two mirrors at compile time.
constexpr uint8_t TURN_ORDER[16] = {0, 1, 7, 6, 5, 4, 3, 2, 8, 9, 10, 11, 15, 14, 13, 12};
constexpr uint64_t TURN_MATRIX[2] = {0x8040201008040201ull, 0x4080102004080102ull};
constexpr uint64_t TURN_FIELDS[2] = {~0xFFFFull, ~0xFFFFFFFFull};
constexpr uint64_t TURN_CODE_LOW = 0x249249249249ull << 16;

// The affine transform of one byte by the matrix of its word.
constexpr uint8_t Affine(uint64_t matrix, uint8_t byte) {
    uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit) {
        uint8_t row = uint8_t(matrix >> (8 * (7 - bit)));
        out = uint8_t(out | (std::popcount(uint8_t(row & byte)) & 1) << bit);
    }
    return out;
}
constexpr uint64_t HalfTurn(uint64_t v, int word) {
    uint64_t bytes = 0;
    for (int i = 0; i < 8; ++i) {
        auto b = uint8_t(v >> (8 * (TURN_ORDER[8 * word + i] - 8 * word)));
        if (TURN_FIELDS[word] >> (8 * i) & 0xFF)
            b = Affine(TURN_MATRIX[word], b);
        bytes |= uint64_t(b) << (8 * i);
    }
    uint64_t d = ((bytes >> 2) ^ bytes) & (word ? 0 : TURN_CODE_LOW);
    return bytes ^ d ^ (d << 2);
}
constexpr bool HalfTurnMatches() {
    for (uint32_t bit = 0; bit < 64; ++bit) {
        const uint64_t v = 1ull << bit;
        if (HalfTurn(v, 0) != CodesY(CodesX(v)) || HalfTurn(v, 1) != ColorY(ColorX(v)))
            return false;
    }
    return true;
}
static_assert(HalfTurnMatches(), "the half turn is CodesX then CodesY, ColorX then ColorY");

struct HalfTurn256 {
    __m256i order, matrix, fields, codeLow;
};
__attribute__((target("avx2,gfni"))) inline HalfTurn256 LoadHalfTurn() {
    HalfTurn256 out;
    out.order =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(TURN_ORDER)));
    out.matrix = Lanes(TURN_MATRIX[0], TURN_MATRIX[1]);
    out.fields = Lanes(TURN_FIELDS[0], TURN_FIELDS[1]);
    out.codeLow = Lanes(TURN_CODE_LOW, 0);
    return out;
}
__attribute__((target("avx2,gfni"))) inline __m256i TurnBlocks(__m256i v, const HalfTurn256& m) {
    v = _mm256_shuffle_epi8(v, m.order);
    v = _mm256_blendv_epi8(v, _mm256_gf2p8affine_epi64_epi8(v, m.matrix, 0), m.fields);
    __m256i d = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(v, 2), v), m.codeLow);
    return _mm256_xor_si256(v, _mm256_or_si256(d, _mm256_slli_epi64(d, 2)));
}
__attribute__((target("avx2,gfni"))) inline __m128i TurnBlocks(__m128i v, const HalfTurn256& m) {
    v = _mm_shuffle_epi8(v, _mm256_castsi256_si128(m.order));
    v = _mm_blendv_epi8(v, _mm_gf2p8affine_epi64_epi8(v, _mm256_castsi256_si128(m.matrix), 0),
                        _mm256_castsi256_si128(m.fields));
    __m128i d =
        _mm_and_si128(_mm_xor_si128(_mm_srli_epi64(v, 2), v), _mm256_castsi256_si128(m.codeLow));
    return _mm_xor_si128(v, _mm_or_si128(d, _mm_slli_epi64(d, 2)));
}

// The walk of FlipInterpBlocksAvx2<true, true>, each block turned in one
// step: rows exchanged with their block order reversed, the middle row of
// an odd count reversed in place.
__attribute__((target("avx2,gfni"))) void TurnInterpBlocksGfni(void* bits, const Coord2u& dims,
                                                               uint32_t pitch) {
    ASSERT_TEXT(!(dims.x % DXT_BLOCK_CX), "!(dims.x % DXT_BLOCK_CX)");
    ASSERT_TEXT(!(dims.y % DXT_BLOCK_CY), "!(dims.y % DXT_BLOCK_CY)");
    const HalfTurn256 m = LoadHalfTurn();
    auto* base = static_cast<uint8_t*>(bits);
    const size_t n = dims.x / DXT_BLOCK_CX;
    const uint32_t rows = dims.y / DXT_BLOCK_CY;
    for (uint32_t y = 0; y < rows / 2; ++y) {
        uint8_t* a = base + size_t(y) * pitch;
        uint8_t* b = base + size_t(rows - 1 - y) * pitch;
        size_t i = 0;
        for (; i + 2 <= n; i += 2) {
            uint8_t* other = b + 16 * (n - 2 - i);
            __m256i va = Load2(a + 16 * i), vb = Load2(other);
            Store2(a + 16 * i, TurnBlocks(Turn(vb), m));
            Store2(other, TurnBlocks(Turn(va), m));
        }
        for (; i < n; ++i) {
            uint8_t* other = b + 16 * (n - 1 - i);
            __m128i va = Load1(a + 16 * i), vb = Load1(other);
            Store1(a + 16 * i, TurnBlocks(vb, m));
            Store1(other, TurnBlocks(va, m));
        }
    }
    if (rows % 2) {
        uint8_t* row = base + size_t(rows / 2) * pitch;
        size_t lo = 0, hi = n;
        for (; hi - lo >= 4; lo += 2, hi -= 2) {
            __m256i a = Load2(row + 16 * lo), b = Load2(row + 16 * (hi - 2));
            Store2(row + 16 * lo, TurnBlocks(Turn(b), m));
            Store2(row + 16 * (hi - 2), TurnBlocks(Turn(a), m));
        }
        for (; hi - lo >= 2; ++lo, --hi) {
            __m128i a = Load1(row + 16 * lo), b = Load1(row + 16 * (hi - 1));
            Store1(row + 16 * lo, TurnBlocks(b, m));
            Store1(row + 16 * (hi - 1), TurnBlocks(a, m));
        }
        if (hi - lo == 1)
            Store1(row + 16 * lo, TurnBlocks(Load1(row + 16 * lo), m));
    }
}

// ---------------------------------------------------------------------------
// The registry.

constexpr uint32_t KindIndex(uint32_t kind) {
    return kind < 4 ? kind : kind == 8 ? 4 : kind == 16 ? 5 : kind == 24 ? 6 : kind == 32 ? 7 : 8;
}
constexpr uint32_t FLIP_KEYS = 8 * 4;
constexpr uint32_t KeyIndex(const ImgFlipKey& key) {
    uint32_t kind = KindIndex(key.kind);
    return kind < 8 && key.flipX < 2 && key.flipY < 2 ? 4 * kind + 2 * key.flipY + key.flipX
                                                      : FLIP_KEYS;
}

using FlipRegistry = ImgRegistry<ImgFlipper, FLIP_KEYS>;

#define IMG_FLIPPER(NAME, ...)                                                     \
    IMG_TARGET_CLONES void NAME(void* bits, const Coord2u& dims, uint32_t pitch) { \
        __VA_ARGS__(bits, dims, pitch);                                            \
    }
IMG_FLIPPER(Flip8X, FlipPixelsX<1>)
IMG_FLIPPER(Flip8Y, FlipPixelsY<1>)
IMG_FLIPPER(Flip8XY, FlipPixelsXY<1>)
IMG_FLIPPER(Flip16X, FlipPixelsX<2>)
IMG_FLIPPER(Flip16Y, FlipPixelsY<2>)
IMG_FLIPPER(Flip16XY, FlipPixelsXY<2>)
IMG_FLIPPER(Flip24X, FlipPixelsX<3>)
IMG_FLIPPER(Flip24Y, FlipPixelsY<3>)
IMG_FLIPPER(Flip24XY, FlipPixelsXY<3>)
IMG_FLIPPER(Flip32X, FlipPixelsX<4>)
IMG_FLIPPER(Flip32Y, FlipPixelsY<4>)
IMG_FLIPPER(Flip32XY, FlipPixelsXY<4>)
IMG_FLIPPER(FlipBlocks0X, FlipBlocksX<0>)
IMG_FLIPPER(FlipBlocks0Y, FlipBlocksY<0, false>)
IMG_FLIPPER(FlipBlocks0XY, FlipBlocksY<0, true>)
IMG_FLIPPER(FlipBlocks1X, FlipBlocksX<1>)
IMG_FLIPPER(FlipBlocks1Y, FlipBlocksY<1, false>)
IMG_FLIPPER(FlipBlocks1XY, FlipBlocksY<1, true>)
IMG_FLIPPER(FlipBlocks2XPlain, FlipBlocksX<2>)
IMG_FLIPPER(FlipBlocks2YPlain, FlipBlocksY<2, false>)
IMG_FLIPPER(FlipBlocks2XYPlain, FlipBlocksY<2, true>)
IMG_FLIPPER(FlipBlocks3X, FlipBlocksX<3>)
IMG_FLIPPER(FlipBlocks3Y, FlipBlocksY<3, false>)
IMG_FLIPPER(FlipBlocks3XY, FlipBlocksY<3, true>)
#undef IMG_FLIPPER

static_assert(MirrorTermsMatch(), "the lane mirrors are CodesX, ColorX, CodesY and ColorY");

#define IMG_FLIPPER_AVX2(NAME, PLAIN, MX, MY)                      \
    void NAME(void* bits, const Coord2u& dims, uint32_t pitch) {   \
        static const bool s_avx2 = __builtin_cpu_supports("avx2"); \
        if (s_avx2)                                                \
            FlipInterpBlocksAvx2<MX, MY>(bits, dims, pitch);       \
        else                                                       \
            PLAIN(bits, dims, pitch);                              \
    }
IMG_FLIPPER_AVX2(FlipBlocks2X, FlipBlocks2XPlain, true, false)
IMG_FLIPPER_AVX2(FlipBlocks2Y, FlipBlocks2YPlain, false, true)
#undef IMG_FLIPPER_AVX2
void FlipBlocks2XY(void* bits, const Coord2u& dims, uint32_t pitch) {
    static const bool s_gfni = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni");
    static const bool s_avx2 = __builtin_cpu_supports("avx2");
    if (s_gfni)
        TurnInterpBlocksGfni(bits, dims, pitch);
    else if (s_avx2)
        FlipInterpBlocksAvx2<true, true>(bits, dims, pitch);
    else
        FlipBlocks2XYPlain(bits, dims, pitch);
}

using FlipProc = void (*)(void*, const Coord2u&, uint32_t);

constexpr void AddKind(FlipRegistry& r, uint32_t kind, FlipProc x, FlipProc y, FlipProc xy) {
    r.Add(KeyIndex({kind, 1, 0}), {{kind, 1, 0}, x});
    r.Add(KeyIndex({kind, 0, 1}), {{kind, 0, 1}, y});
    r.Add(KeyIndex({kind, 1, 1}), {{kind, 1, 1}, xy});
}

constexpr FlipRegistry MakeRegistry() {
    FlipRegistry r;
    AddKind(r, 8, Flip8X, Flip8Y, Flip8XY);
    AddKind(r, 16, Flip16X, Flip16Y, Flip16XY);
    AddKind(r, 24, Flip24X, Flip24Y, Flip24XY);
    AddKind(r, 32, Flip32X, Flip32Y, Flip32XY);
    AddKind(r, 0, FlipBlocks0X, FlipBlocks0Y, FlipBlocks0XY);
    AddKind(r, 1, FlipBlocks1X, FlipBlocks1Y, FlipBlocks1XY);
    AddKind(r, 2, FlipBlocks2X, FlipBlocks2Y, FlipBlocks2XY);
    AddKind(r, 3, FlipBlocks3X, FlipBlocks3Y, FlipBlocks3XY);
    return r;
}

constexpr FlipRegistry s_flippers = MakeRegistry();

// ---------------------------------------------------------------------------
// Single blocks.

// The field value of n bits of pixel i.
inline uint64_t GetField(uint64_t v, uint32_t n, uint32_t i) {
    return v >> (n * i) & ((1ull << n) - 1);
}

uint64_t MirrorArea(uint64_t v, uint32_t n, const Coord2u& dims, uint32_t flipX, uint32_t flipY) {
    uint64_t out = v;
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x) {
            uint32_t sx = flipX ? dims.x - 1 - x : x, sy = flipY ? dims.y - 1 - y : y;
            uint32_t i = 4 * y + x;
            out &= ~(((1ull << n) - 1) << (n * i));
            out |= GetField(v, n, 4 * sy + sx) << (n * i);
        }
    }
    return out;
}

}  // namespace

const ImgFlipper* ImgFlipFind(const ImgFlipKey& key) {
    return s_flippers.Find(KeyIndex(key));
}

uint32_t ImgFlipKind(uint32_t format) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    if (!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED))
        return ImgFmtGetBitCount(format);
    switch (format) {
        case GR_FORMAT_DXT1:
            return 0;
        case GR_FORMAT_DXT2:
        case GR_FORMAT_DXT3:
            return 1;
        case GR_FORMAT_DXTA:
            return 3;
        default:
            return 2;  // DXT4, DXT5, DXTL; DXTN blocks are DXT5 blocks
    }
}

void ImgFlipPartialBlock(uint32_t kind, void* block, const Coord2u& dims, uint32_t flipX,
                         uint32_t flipY) {
    ASSERT_TEXT(dims.x, "dims.x");
    ASSERT_TEXT(dims.y, "dims.y");
    ASSERT_TEXT(kind < 4 && dims.x <= DXT_BLOCK_CX && dims.y <= DXT_BLOCK_CY, "one block");
    flipX = flipX && dims.x > 1;
    flipY = flipY && dims.y > 1;
    if (!flipX && !flipY)
        return;
    auto* p = static_cast<uint8_t*>(block);
    uint64_t w[2];
    uint32_t bytes = kind == 1 || kind == 2 ? 16 : 8;
    std::memcpy(w, p, bytes);
    if (kind == 1)
        w[0] = MirrorArea(w[0], 4, dims, flipX, flipY);
    if (kind == 2 || kind == 3)
        w[0] = (w[0] & 0xFFFF) | MirrorArea(w[0] >> 16, 3, dims, flipX, flipY) << 16;
    if (kind != 3) {
        uint64_t& color = w[bytes == 16 ? 1 : 0];
        color = (color & 0xFFFFFFFFull) | MirrorArea(color >> 32, 2, dims, flipX, flipY) << 32;
    }
    std::memcpy(p, w, bytes);
}

void ImgFlipLevels(void* const* levels, uint32_t format, uint32_t width, uint32_t height,
                   uint32_t levelCount, uint32_t flipX, uint32_t flipY) {
    if (!flipX && !flipY)
        return;
    flipX = flipX ? 1 : 0;
    flipY = flipY ? 1 : 0;
    const Coord2u block = ImgFmtGetBlockDims(format);
    const uint32_t bitCount = ImgFmtGetBitCount(format);
    const uint32_t kind = ImgFlipKind(format);
    const ImgFlipper* full = ImgFlipFind({kind, flipX, flipY});
    ASSERT_TEXT(full, "fullFlip");
    Coord2u dims = {width, height};
    auto halve = [&dims]() { dims = {dims.x > 1 ? dims.x / 2 : 1, dims.y > 1 ? dims.y / 2 : 1}; };
    uint32_t level = 0;
    for (; level < levelCount; ++level, halve()) {
        if ((flipX && dims.x % block.x) || (flipY && dims.y % block.y))
            break;
        uint32_t pitch = MathRoundUpMultiple(dims.x, block.x) * bitCount * block.y / 8;
        full->Flip(levels[level], dims, pitch);
    }
    if (level == levelCount)
        return;
    for (; level < levelCount && dims.x <= block.x && dims.y <= block.y; ++level, halve())
        ImgFlipPartialBlock(kind, levels[level], dims, flipX, flipY);
    if (level == levelCount)
        return;
    auto* buffer = static_cast<uint8_t*>(MEM_ALLOC(size_t(dims.x) * dims.y * 4, 0));
    const ImgFlipper* buffered = ImgFlipFind({32, flipX, flipY});
    ASSERT_TEXT(buffered, "bufferedFlip");
    for (; level < levelCount; ++level, halve()) {
        void* argb[1] = {buffer};
        void* const* bits = &levels[level];
        unsigned passes = 0;
        bool there = ImgBlt(argb, nullptr, GR_FORMAT_ARGB8888, nullptr, bits, nullptr, format,
                            nullptr, dims, 1, 0, &passes);
        buffered->Flip(buffer, dims, dims.x * 4);
        bool back = ImgBlt(bits, nullptr, format, nullptr, argb, nullptr, GR_FORMAT_ARGB8888,
                           nullptr, dims, 1, 0, &passes);
        ASSERT_TEXT(there && back, "every compressed format converts through ARGB 8888");
    }
    MemFree(buffer);
}
