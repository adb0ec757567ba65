// SHA-1 and SHA-256: block buffering, padding and the compression functions,
// portable and with the x86 SHA extensions.
//
// Invariants:
// - The SHA-1 chaining words live in the caller's digest buffer, little-endian,
//   between calls; nothing else of a running digest is kept here.
// - ShaInfo::countLo/countHi and Sha256Info::countLo/countHi form one 64-bit
//   bit count (low word first).
// - Sha256Info::used < 64 between calls.
#include "Base/Crypt/CptSha.h"

#include "Base/Rtl/Assert.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
// Says only that the target is x86, so the kernels built on the SHA instructions can be compiled.
// Whether they run is decided at run time through CpuHasShaExtensions.
#define CPT_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// n must be 1 to 31: a count of 0 would shift right by 32, which is undefined for a 32-bit word.
// The same holds for Rotr.
inline uint32_t Rotl(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

inline uint32_t Rotr(uint32_t v, int n) {
    return (v >> n) | (v << (32 - n));
}

// Assembles the word byte by byte, so p needs no alignment and the result does not depend on the
// host's byte order. The casts come before the shifts because a plain uint8_t promotes to int,
// where a shift by 24 could reach the sign bit.
inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

using CompressFn = void (*)(uint32_t state[], const uint8_t* blocks, size_t count);

//===========================================================================
// SHA-1 compression, portable: 80 steps in straight-line code over a
// 16-word circular message schedule.
//===========================================================================
void Sha1CompressPortable(uint32_t state[5], const uint8_t* blocks, size_t count) {
    // A count of zero leaves the state untouched.
    for (; count; --count, blocks += 64) {
        uint32_t w[16];
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBe32(blocks + 4 * t);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

// Indices are taken mod 16, so +13, +8 and +2 mean t-3, t-8 and t-14, and slot t itself still
// holds word t-16. For t = 16 this is w[13] ^ w[8] ^ w[2] ^ w[0], stored over w[0]. Each use
// overwrites a slot, so it must be evaluated exactly once per step and in step order.
#define SHA1_W(t) \
    (w[(t)&15] = Rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
// Only two variables change: e becomes the new leading word and b is rotated in place. The sum
// must come first, because f is an expression over b and needs its value from before the rotation.
#define SHA1_STEP(a, b, c, d, e, f, k, wt)      \
    do {                                        \
        (e) += Rotl((a), 5) + (f) + (k) + (wt); \
        (b) = Rotl((b), 30);                    \
    } while (0)
// Bitwise choice without a NOT: where b is 1 the result is c, where b is 0 it is d.
#define F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define F2(b, c, d) ((b) ^ (c) ^ (d))
// Bitwise majority: a result bit is 1 when at least two of the three inputs have it set.
#define F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define R0(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, F1(b, c, d), 0x5a827999u, w[t])
// Same function and constant as R0, but the word comes from the schedule. Steps 0-15 read the
// loaded block directly, and steps 16-19 are the first that need expanded words.
#define R1(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, F1(b, c, d), 0x5a827999u, SHA1_W(t))
#define R2(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, F2(b, c, d), 0x6ed9eba1u, SHA1_W(t))
#define R3(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, F3(b, c, d), 0x8f1bbcdcu, SHA1_W(t))
#define R4(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, F2(b, c, d), 0xca62c1d6u, SHA1_W(t))

        // The five words rotate roles instead of moving: step t works on
        // (a, b, c, d, e) shifted right by t positions.
        R0(a, b, c, d, e, 0);
        // Step 0 left its new leading word in e, so e is now passed in the role of a. The pattern
        // returns to its starting order every five steps.
        R0(e, a, b, c, d, 1);
        R0(d, e, a, b, c, 2);
        R0(c, d, e, a, b, 3);
        R0(b, c, d, e, a, 4);
        R0(a, b, c, d, e, 5);
        R0(e, a, b, c, d, 6);
        R0(d, e, a, b, c, 7);
        R0(c, d, e, a, b, 8);
        R0(b, c, d, e, a, 9);
        R0(a, b, c, d, e, 10);
        R0(e, a, b, c, d, 11);
        R0(d, e, a, b, c, 12);
        R0(c, d, e, a, b, 13);
        R0(b, c, d, e, a, 14);
        R0(a, b, c, d, e, 15);
        R1(e, a, b, c, d, 16);
        R1(d, e, a, b, c, 17);
        R1(c, d, e, a, b, 18);
        R1(b, c, d, e, a, 19);
        R2(a, b, c, d, e, 20);
        R2(e, a, b, c, d, 21);
        R2(d, e, a, b, c, 22);
        R2(c, d, e, a, b, 23);
        R2(b, c, d, e, a, 24);
        R2(a, b, c, d, e, 25);
        R2(e, a, b, c, d, 26);
        R2(d, e, a, b, c, 27);
        R2(c, d, e, a, b, 28);
        R2(b, c, d, e, a, 29);
        R2(a, b, c, d, e, 30);
        R2(e, a, b, c, d, 31);
        R2(d, e, a, b, c, 32);
        R2(c, d, e, a, b, 33);
        R2(b, c, d, e, a, 34);
        R2(a, b, c, d, e, 35);
        R2(e, a, b, c, d, 36);
        R2(d, e, a, b, c, 37);
        R2(c, d, e, a, b, 38);
        R2(b, c, d, e, a, 39);
        R3(a, b, c, d, e, 40);
        R3(e, a, b, c, d, 41);
        R3(d, e, a, b, c, 42);
        R3(c, d, e, a, b, 43);
        R3(b, c, d, e, a, 44);
        R3(a, b, c, d, e, 45);
        R3(e, a, b, c, d, 46);
        R3(d, e, a, b, c, 47);
        R3(c, d, e, a, b, 48);
        R3(b, c, d, e, a, 49);
        R3(a, b, c, d, e, 50);
        R3(e, a, b, c, d, 51);
        R3(d, e, a, b, c, 52);
        R3(c, d, e, a, b, 53);
        R3(b, c, d, e, a, 54);
        R3(a, b, c, d, e, 55);
        R3(e, a, b, c, d, 56);
        R3(d, e, a, b, c, 57);
        R3(c, d, e, a, b, 58);
        R3(b, c, d, e, a, 59);
        R4(a, b, c, d, e, 60);
        R4(e, a, b, c, d, 61);
        R4(d, e, a, b, c, 62);
        R4(c, d, e, a, b, 63);
        R4(b, c, d, e, a, 64);
        R4(a, b, c, d, e, 65);
        R4(e, a, b, c, d, 66);
        R4(d, e, a, b, c, 67);
        R4(c, d, e, a, b, 68);
        R4(b, c, d, e, a, 69);
        R4(a, b, c, d, e, 70);
        R4(e, a, b, c, d, 71);
        R4(d, e, a, b, c, 72);
        R4(c, d, e, a, b, 73);
        R4(b, c, d, e, a, 74);
        R4(a, b, c, d, e, 75);
        R4(e, a, b, c, d, 76);
        R4(d, e, a, b, c, 77);
        R4(c, d, e, a, b, 78);
        R4(b, c, d, e, a, 79);

#undef SHA1_W
#undef SHA1_STEP
#undef F1
#undef F2
#undef F3
#undef R0
#undef R1
#undef R2
#undef R3
#undef R4

        // 80 steps are a multiple of five, so each variable is back in its own role and can be
        // added to the state word it was loaded from.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

//===========================================================================
// SHA-256 compression, portable: the schedule expanded into a local array,
// 64 rounds in a loop.
//===========================================================================
const uint32_t s_sha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

void Sha256CompressPortable(uint32_t state[8], const uint8_t* blocks, size_t count) {
    for (; count; --count, blocks += 64) {
        uint32_t w[64];
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBe32(blocks + 4 * t);
        // For t = 16 this combines w[0], w[1], w[9] and w[14]. With all 64 words kept, no index
        // has to wrap as in the SHA-1 schedule.
        for (int t = 16; t < 64; ++t) {
            // The last term is a plain shift, not a rotation, here and in s1; the round functions
            // below use three rotations instead.
            uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
            uint32_t ch = g ^ (e & (f ^ g));
            uint32_t t1 = h + s1 + ch + s_sha256K[t] + w[t];
            uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
            uint32_t maj = (a & b) | (c & (a | b));
            uint32_t t2 = s0 + maj;
            // The words move down from h to a, so each old value is read before it is overwritten.
            // t1 and t2 must already be computed, since they depend on the old a to h.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef CPT_SHA_X86

//===========================================================================
// SHA-1 compression with the SHA extensions. Each group of four steps takes
// one vector of message words; E is rebuilt from the A of the group before
// by sha1nexte.
//===========================================================================
template <int F>
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Sha1Group(__m128i& abcd,
                                                                                 __m128i& prev,
                                                                                 __m128i w) {
    // prev is the state before the previous group. Its A, rotated by 30, is the E this group
    // starts with, and sha1nexte adds it to the top lane of w. Only then may prev take the current
    // state, ready for the next group. F is a template parameter because sha1rnds4 needs a
    // compile-time constant; it selects the function and constant for steps 0-19, 20-39, 40-59 or
    // 60-79.
    __m128i e = _mm_sha1nexte_epu32(prev, w);
    prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, F);
}

__attribute__((target("sha,sse4.1,ssse3"))) void Sha1CompressNi(uint32_t state[5],
                                                                const uint8_t* blocks,
                                                                size_t count) {
    // Reverses all 16 bytes of a vector. That turns each big-endian word into a native one and
    // also puts the earliest word in the highest lane, where the SHA-1 instructions expect it.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607ull, 0x08090a0b0c0d0e0full);
    // 0x1b reverses the lanes so that state[0], the A word, ends up on top; the same shuffle
    // undoes this before the state is stored.
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
    // E sits in the top lane and the other three are zero, so adding this vector to a message
    // vector alters only the group's first word. sha1nexte passes the low lanes of its second
    // operand through, so they stay zero from block to block.
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);

    for (; count; --count, blocks += 64) {
        const __m128i abcdSave = abcd;
        const __m128i e0Save = e0;
        const __m128i* in = reinterpret_cast<const __m128i*>(blocks);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), mask);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), mask);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), mask);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), mask);

        // Steps 0-3: E comes straight from the state.
        __m128i prev = abcd;
        // A plain addition replaces sha1nexte here because e0 already is the finished E; sha1nexte
        // would rotate it once more.
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, w0), 0);
        Sha1Group<0>(abcd, prev, w1);
        Sha1Group<0>(abcd, prev, w2);
        Sha1Group<0>(abcd, prev, w3);

        // Message vector g >= 4 from the four before it.
#define SHA1_NEXT(wa, wb, wc, wd) \
    wa = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(wa, wb), wc), wd)
        // The oldest of the four vectors is replaced by the next one, so w0 to w3 act as a ring.
        // This first use turns words 0-15 into words 16-19 in w0, and the argument names then
        // advance by one vector each time.
        SHA1_NEXT(w0, w1, w2, w3);
        Sha1Group<0>(abcd, prev, w0);
        SHA1_NEXT(w1, w2, w3, w0);
        // Steps 20-23 start here, hence the change to F = 1. Each value of F covers five groups,
        // that is 20 steps.
        Sha1Group<1>(abcd, prev, w1);
        SHA1_NEXT(w2, w3, w0, w1);
        Sha1Group<1>(abcd, prev, w2);
        SHA1_NEXT(w3, w0, w1, w2);
        Sha1Group<1>(abcd, prev, w3);
        SHA1_NEXT(w0, w1, w2, w3);
        Sha1Group<1>(abcd, prev, w0);
        SHA1_NEXT(w1, w2, w3, w0);
        Sha1Group<1>(abcd, prev, w1);
        SHA1_NEXT(w2, w3, w0, w1);
        Sha1Group<2>(abcd, prev, w2);
        SHA1_NEXT(w3, w0, w1, w2);
        Sha1Group<2>(abcd, prev, w3);
        SHA1_NEXT(w0, w1, w2, w3);
        Sha1Group<2>(abcd, prev, w0);
        SHA1_NEXT(w1, w2, w3, w0);
        Sha1Group<2>(abcd, prev, w1);
        SHA1_NEXT(w2, w3, w0, w1);
        Sha1Group<2>(abcd, prev, w2);
        SHA1_NEXT(w3, w0, w1, w2);
        Sha1Group<3>(abcd, prev, w3);
        SHA1_NEXT(w0, w1, w2, w3);
        Sha1Group<3>(abcd, prev, w0);
        SHA1_NEXT(w1, w2, w3, w0);
        Sha1Group<3>(abcd, prev, w1);
        SHA1_NEXT(w2, w3, w0, w1);
        Sha1Group<3>(abcd, prev, w2);
        SHA1_NEXT(w3, w0, w1, w2);
        Sha1Group<3>(abcd, prev, w3);
#undef SHA1_NEXT

        // prev is the state after step 75, so its A rotated by 30 is the final E. Passing e0Save
        // as the second operand adds the block's starting E in the same instruction.
        e0 = _mm_sha1nexte_epu32(prev, e0Save);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

//===========================================================================
// SHA-256 compression with the SHA extensions. The state is kept as the
// vector pair (A, B, E, F) and (C, D, G, H) that sha256rnds2 works on.
//===========================================================================
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Sha256Group(__m128i& state0,
                                                                                   __m128i& state1,
                                                                                   __m128i w,
                                                                                   int group) {
    // sha256rnds2 runs two rounds on the low two lanes of msg, so 0x0e moves the upper two down
    // for the second call. The first call leaves the new (A, B, E, F) in state1 while the old
    // state0 serves as (C, D, G, H); the second call swaps the roles back. Group 1, for example,
    // uses constants 4 to 7.
    __m128i msg =
        _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_sha256K + 4 * group)));
    state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
    state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(msg, 0x0e));
}

__attribute__((target("sha,sse4.1,ssse3"))) void Sha256CompressNi(uint32_t state[8],
                                                                  const uint8_t* blocks,
                                                                  size_t count) {
    // Swaps the bytes inside each 32-bit lane but keeps the lane order, so the earliest word stays
    // in the lowest lane. The SHA-1 mask differs in reversing the lanes too.
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bull, 0x0405060700010203ull);
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xb1);
    __m128i state1 =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1b);
    // From the top lane down, tmp holds C, D, A, B and state1 holds E, F, G, H. Joining tmp's low
    // half to state1's high half gives A, B, E, F. The blend that follows needs state1 still
    // unchanged to form C, D, G, H.
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xf0);

    for (; count; --count, blocks += 64) {
        const __m128i save0 = state0;
        const __m128i save1 = state1;
        const __m128i* in = reinterpret_cast<const __m128i*>(blocks);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), mask);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), mask);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), mask);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), mask);
        Sha256Group(state0, state1, w0, 0);
        Sha256Group(state0, state1, w1, 1);
        Sha256Group(state0, state1, w2, 2);
        Sha256Group(state0, state1, w3, 3);

// For words 16-19, msg1 combines words 0-3 with the small sigma of words 1-4, alignr supplies
// words 9-12, and msg2 adds the other sigma of words 14-17, computing 16 and 17 on the way.
#define SHA256_NEXT(wa, wb, wc, wd) \
    wa = _mm_sha256msg2_epu32(      \
        _mm_add_epi32(_mm_sha256msg1_epu32(wa, wb), _mm_alignr_epi8(wd, wc, 4)), wd)
        // Three passes of four groups cover rounds 16-63. Every pass replaces each of the four
        // vectors once, so the ring starts at w0 again.
        for (int group = 4; group < 16; group += 4) {
            SHA256_NEXT(w0, w1, w2, w3);
            Sha256Group(state0, state1, w0, group);
            SHA256_NEXT(w1, w2, w3, w0);
            Sha256Group(state0, state1, w1, group + 1);
            SHA256_NEXT(w2, w3, w0, w1);
            Sha256Group(state0, state1, w2, group + 2);
            SHA256_NEXT(w3, w0, w1, w2);
            Sha256Group(state0, state1, w3, group + 3);
        }
#undef SHA256_NEXT

        state0 = _mm_add_epi32(state0, save0);
        state1 = _mm_add_epi32(state1, save1);
    }

    // Undoes the regrouping made on entry: the blend rebuilds words 0-3 and alignr words 4-7.
    // state1 still supplies G and H to the alignr, so it is overwritten last.
    tmp = _mm_shuffle_epi32(state0, 0x1b);
    state1 = _mm_shuffle_epi32(state1, 0xb1);
    state0 = _mm_blend_epi16(tmp, state1, 0xf0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

// __get_cpuid and __get_cpuid_count return 0 when the processor does not offer the requested leaf,
// which counts as no support. SSSE3 and SSE4.1 are required beside SHA because the kernels also
// use byte shuffles, blends and lane extraction.
bool CpuHasShaExtensions() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool ssse3 = ecx & (1u << 9);
    const bool sse41 = ecx & (1u << 19);
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool sha = ebx & (1u << 29);
    return ssse3 && sse41 && sha;
}

#else

bool CpuHasShaExtensions() {
    return false;
}

#endif  // CPT_SHA_X86

// Both algorithms are switched together, and either kernel of a kind takes the same state layout,
// native words in order.
struct Kernels {
    CompressFn sha1;
    CompressFn sha256;
};

// accel is a permission, not a demand: without processor support the portable pair is returned
// even when it is true.
Kernels SelectKernels(bool accel) {
#ifdef CPT_SHA_X86
    if (accel && CpuHasShaExtensions())
        return {Sha1CompressNi, Sha256CompressNi};
#endif
    (void)accel;
    return {Sha1CompressPortable, Sha256CompressPortable};
}

// Holds the last requested setting, which can be true while the portable kernels are in use.
std::atomic<bool> s_accel{true};

// Chosen at the first digest; the test seam re-chooses.
Kernels& GetKernels() {
    // Initialized once, on the first call. Later changes to s_accel have no effect until
    // CptShaSetAccel assigns a new pair through the returned reference.
    static Kernels s_kernels = SelectKernels(s_accel.load());
    return s_kernels;
}

// Converts the chaining words from the digest's little-endian bytes to native words and back
// around the kernel call. Passing several blocks at once pays for this conversion only once.
void Sha1Compress(uint8_t* digest, const uint8_t* blocks, size_t count) {
    uint32_t state[5];
    for (int i = 0; i < 5; ++i)
        state[i] = LoadLe32(digest + 4 * i);
    GetKernels().sha1(state, blocks, count);
    for (int i = 0; i < 5; ++i)
        StoreLe32(digest + 4 * i, state[i]);
}

}  // namespace

// Returns the previous request, not whether accelerated kernels were active, so a caller can
// restore the setting by passing the result back.
bool CptShaSetAccel(bool enable) {
    bool previous = s_accel.exchange(enable);
    GetKernels() = SelectKernels(enable);
    return previous;
}

//===========================================================================
// SHA-1
//===========================================================================
void ShaInit(ShaInfo* shsInfo, void* digest) {
    ASSERT(shsInfo);
    ASSERT(digest);
    static const uint32_t s_initial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                          0xc3d2e1f0};
    // The digest buffer needs room for 20 bytes from here on, and the same buffer must go to every
    // ShaUpdate and to ShaFinal.
    for (int i = 0; i < 5; ++i)
        StoreLe32(static_cast<uint8_t*>(digest) + 4 * i, s_initial[i]);
    shsInfo->countLo = 0;
    shsInfo->countHi = 0;
}

// Works in three stages: fill up a partly used block, compress whole blocks straight from the
// caller's memory, then buffer the tail.
void ShaUpdate(ShaInfo* shsInfo, void* digest, const void* buffer, size_t bytes) {
    ASSERT(shsInfo);
    ASSERT(digest);
    ASSERT(buffer || !bytes);
    if (!bytes)
        return;
    auto* out = static_cast<uint8_t*>(digest);
    auto* in = static_cast<const uint8_t*>(buffer);

    // The fill level of data is not stored but derived from the bit count, so it must be read
    // before the count is advanced. After 70 bytes the count is 560 bits, and (560 >> 3) & 63
    // gives 6.
    size_t index = (shsInfo->countLo >> 3) & 63;
    uint64_t count = (uint64_t(shsInfo->countHi) << 32) | shsInfo->countLo;
    // The sum is formed in 64 bits so that a carry reaches countHi: a low word of 0xfffffff8 plus
    // one byte becomes 0 with countHi one higher.
    count += uint64_t(bytes) << 3;
    shsInfo->countLo = uint32_t(count);
    shsInfo->countHi = uint32_t(count >> 32);

    if (index) {
        size_t take = 64 - index;
        // Strictly less: when the input exactly fills the block it must be compressed now, because
        // a full buffer would be derived as index 0 on the next call and be overwritten.
        if (bytes < take) {
            std::memcpy(shsInfo->data + index, in, bytes);
            return;
        }
        std::memcpy(shsInfo->data + index, in, take);
        Sha1Compress(out, shsInfo->data, 1);
        in += take;
        bytes -= take;
    }
    if (bytes >= 64) {
        Sha1Compress(out, in, bytes / 64);
        in += bytes & ~size_t(63);
        bytes &= 63;
    }
    // The buffer is empty at this point, so the remaining 1 to 63 bytes start at offset 0.
    if (bytes)
        std::memcpy(shsInfo->data, in, bytes);
}

// Adds the padding and bit length. There is no output step, since the last compression leaves the
// result in digest.
void ShaFinal(ShaInfo* shsInfo, void* digest) {
    ASSERT(shsInfo);
    ASSERT(digest);
    auto* out = static_cast<uint8_t*>(digest);
    size_t index = (shsInfo->countLo >> 3) & 63;
    // index is at most 63 here, so the marker byte always fits. The padding is not added to the
    // count, which must give the message length alone.
    shsInfo->data[index++] = 0x80;
    // The last 8 bytes of the final block are reserved for the length. With 55 buffered bytes
    // index is now 56 and one block is enough; with 56 it is 57, so this block is zero-filled and
    // compressed and the length goes into another.
    if (index > 56) {
        std::memset(shsInfo->data + index, 0, 64 - index);
        Sha1Compress(out, shsInfo->data, 1);
        index = 0;
    }
    std::memset(shsInfo->data + index, 0, 56 - index);
    // The length is stored as one big-endian 64-bit number, so the high word comes first.
    StoreBe32(shsInfo->data + 56, shsInfo->countHi);
    StoreBe32(shsInfo->data + 60, shsInfo->countLo);
    Sha1Compress(out, shsInfo->data, 1);
}

//===========================================================================
// SHA-256
//===========================================================================
void Sha256Init(Sha256Info* info) {
    static const uint32_t s_initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    info->countLo = 0;
    info->countHi = 0;
    info->used = 0;
    // The running state is kept as native words and becomes bytes only in Sha256Final.
    std::memcpy(info->state, s_initial, sizeof(s_initial));
}

static void Sha256AddBits(Sha256Info* info, uint64_t bits) {
    uint64_t count = ((uint64_t(info->countHi) << 32) | info->countLo) + bits;
    info->countLo = uint32_t(count);
    info->countHi = uint32_t(count >> 32);
}

// Counts bits only as blocks are compressed, so between calls the count leaves out the bytes still
// buffered. Zero bytes skip the loop, and buffer is then not read.
void Sha256Update(Sha256Info* info, const void* buffer, size_t bytes) {
    auto* in = static_cast<const uint8_t*>(buffer);
    while (bytes) {
        // Direct compression is allowed only with an empty buffer, or later input would be hashed
        // ahead of buffered bytes. With 60 bytes buffered and 200 arriving, 4 complete the block,
        // 192 go directly as three blocks and 4 are buffered.
        if (!info->used && bytes >= 64) {
            size_t blocks = bytes / 64;
            GetKernels().sha256(info->state, in, blocks);
            Sha256AddBits(info, uint64_t(blocks) * 512);
            in += blocks * 64;
            bytes -= blocks * 64;
            continue;
        }
        size_t take = 64 - info->used;
        if (take > bytes)
            take = bytes;
        std::memcpy(info->data + info->used, in, take);
        info->used += uint32_t(take);
        in += take;
        bytes -= take;
        // Compressing as soon as the block is full keeps used below 64, which leaves Sha256Final
        // room for its marker byte.
        if (info->used == 64) {
            GetKernels().sha256(info->state, info->data, 1);
            Sha256AddBits(info, 512);
            info->used = 0;
        }
    }
}

void Sha256Final(Sha256Info* info, void* digest) {
    // Brings in the buffered bytes that Sha256Update left uncounted: for a 70-byte message, 512
    // bits are already counted and 6 x 8 = 48 make it 560. This must precede the padding, which is
    // not part of the length.
    Sha256AddBits(info, uint64_t(info->used) * 8);
    size_t used = info->used;
    info->data[used++] = 0x80;
    // Same limit as in ShaFinal: the marker and message bytes may take at most 56 bytes if the
    // length is to fit in this block.
    if (used > 56) {
        std::memset(info->data + used, 0, 64 - used);
        GetKernels().sha256(info->state, info->data, 1);
        used = 0;
    }
    std::memset(info->data + used, 0, 56 - used);
    StoreBe32(info->data + 56, info->countHi);
    StoreBe32(info->data + 60, info->countLo);
    GetKernels().sha256(info->state, info->data, 1);
    // Only the fill level is reset; state and bit count keep their final values, so another
    // message needs Sha256Init first.
    info->used = 0;
    auto* out = static_cast<uint8_t*>(digest);
    // Writes 32 bytes with each word big-endian, unlike the little-endian words of the SHA-1
    // digest.
    for (int i = 0; i < 8; ++i)
        StoreBe32(out + 4 * i, info->state[i]);
}
