// CRC-32 (reflected, polynomial 0xEDB88320). Two engines give identical
// results: carry-less multiplication folding 64 bytes per step on processors
// that have it, and slicing by eight through tables everywhere else and for
// the short head and tail of a buffer. The running value inside both engines
// is the complement of the public CRC.
#include "Base/Rtl/Crc32.h"

#include "Base/Rtl/Assert.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t CRC_POLY = 0xedb88320;

struct CrcTables {
    uint32_t t[8][256];  // t[k][b]: the byte b followed by k zero bytes
};

constexpr CrcTables MakeTables() {
    CrcTables tables{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = b;
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? (c >> 1) ^ CRC_POLY : c >> 1;
        tables.t[0][b] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t prev = tables.t[k - 1][b];
            tables.t[k][b] = (prev >> 8) ^ tables.t[0][prev & 0xff];
        }
    return tables;
}

constexpr CrcTables s_crc = MakeTables();

uint32_t CrcUpdateTables(uint32_t state, const uint8_t* p, size_t bytes) {
    const auto& t = s_crc.t;
    for (; bytes >= 8; bytes -= 8, p += 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);  // little-endian host: the first byte is the low byte
        v ^= state;
        state = t[7][v & 0xff] ^ t[6][(v >> 8) & 0xff] ^ t[5][(v >> 16) & 0xff] ^
                t[4][(v >> 24) & 0xff] ^ t[3][(v >> 32) & 0xff] ^ t[2][(v >> 40) & 0xff] ^
                t[1][(v >> 48) & 0xff] ^ t[0][v >> 56];
    }
    for (; bytes; --bytes, ++p)
        state = (state >> 8) ^ t[0][(state ^ *p) & 0xff];
    return state;
}

#if defined(__x86_64__)

#define CRC_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

CRC_CLMUL_TARGET inline __m128i CrcLoad(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the two folding constants in k, added to the next 128 bits.
CRC_CLMUL_TARGET inline __m128i CrcFold(__m128i x, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Folds `bytes` bytes (at least 64, a multiple of 16) into the running state.
// The constants are x^k mod P for the folding distances (512+64, 512, 128+64,
// 128, 64 and 32 bits, bit-reflected), then P and its Barrett quotient.
CRC_CLMUL_TARGET uint32_t CrcUpdateClmul(uint32_t state, const uint8_t* p, size_t bytes) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_xor_si128(CrcLoad(p), _mm_cvtsi32_si128(int(state)));
    __m128i x2 = CrcLoad(p + 16);
    __m128i x3 = CrcLoad(p + 32);
    __m128i x4 = CrcLoad(p + 48);
    p += 64;
    bytes -= 64;
    for (; bytes >= 64; bytes -= 64, p += 64) {
        x1 = CrcFold(x1, k1k2, CrcLoad(p));
        x2 = CrcFold(x2, k1k2, CrcLoad(p + 16));
        x3 = CrcFold(x3, k1k2, CrcLoad(p + 32));
        x4 = CrcFold(x4, k1k2, CrcLoad(p + 48));
    }
    x1 = CrcFold(x1, k3k4, x2);
    x1 = CrcFold(x1, k3k4, x3);
    x1 = CrcFold(x1, k3k4, x4);
    for (; bytes >= 16; bytes -= 16, p += 16)
        x1 = CrcFold(x1, k3k4, CrcLoad(p));

    // 128 bits to 64, then Barrett reduction to 32.
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    __m128i hi = _mm_srli_si128(x, 4);
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5k0, 0x00), hi);
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), poly, 0x00);
    x = _mm_xor_si128(x, q);
    return uint32_t(_mm_extract_epi32(x, 1));
}

bool CrcHaveClmul() {
    static const bool s_have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return s_have;
}

#endif

}  // namespace

uint32_t Crc32Portable(uint32_t crc, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    return ~CrcUpdateTables(~crc, static_cast<const uint8_t*>(data), bytes);
}

uint32_t Crc32(uint32_t crc, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    auto* p = static_cast<const uint8_t*>(data);
    uint32_t state = ~crc;
#if defined(__x86_64__)
    if (bytes >= 64 && CrcHaveClmul()) {
        size_t folded = bytes & ~size_t(15);
        state = CrcUpdateClmul(state, p, folded);
        p += folded;
        bytes -= folded;
    }
#endif
    return ~CrcUpdateTables(state, p, bytes);
}
