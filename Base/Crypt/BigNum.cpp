// Big numbers: storage handling of BigNum and the word-array kernels
// (multiply, square, Knuth division, modular exponentiation) behind it.
//
// The kernels work on plain word arrays whose outputs never overlap their
// inputs; the BigNum operations copy operands or build results in scratch
// storage when the caller passes the same object twice, so every operation
// may write into one of its own operands. Scratch storage lives on the stack
// for numbers of key-exchange size and comes from the heap only beyond that.
//
// Numbers may hold secrets (private exponents, shared values): storage and
// scratch are wiped before they are released.
//
// Modular exponentiation of odd moduli (every key-exchange prime) runs in
// Montgomery form on 64-bit limbs, in a time that does not depend on the
// exponent's bits; even moduli take the division-based method.
#include "Base/Crypt/BigNum.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Rand.h"

#include <atomic>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "GetData hands out the words as the value's little-endian bytes");

namespace {

constexpr unsigned VAL_BITS = 8 * sizeof(Val);

// Scratch elements: on the stack up to STACK_BYTES, else one heap block.
template <class T>
class TScratch {
public:
    explicit TScratch(size_t count) : m_capacity(count) {
        m_items = count * sizeof(T) <= STACK_BYTES
                      ? reinterpret_cast<T*>(m_stack)
                      : static_cast<T*>(MEM_ALLOC(count * sizeof(T), 0));
    }
    ~TScratch() {
        explicit_bzero(m_items, m_used * sizeof(T));
        if (m_items != reinterpret_cast<T*>(m_stack))
            MemFree(m_items);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    T* Take(size_t count) {
        ASSERT_TEXT(m_used + count <= m_capacity, "scratch sized for every temporary");
        T* p = m_items + m_used;
        m_used += count;
        return p;
    }

private:
    static constexpr size_t STACK_BYTES = 2048;
    alignas(16) unsigned char m_stack[STACK_BYTES];
    T* m_items;
    size_t m_capacity;
    size_t m_used = 0;
};
using CScratch = TScratch<Val>;

// r[0..n) += a[0..n) * m; returns the carry out of r[n - 1].
inline Val MulAddRow(Val* r, const Val* a, unsigned n, Val m) {
    uint64_t carry = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint64_t t = uint64_t(a[i]) * m + r[i] + carry;
        r[i] = Val(t);
        carry = t >> VAL_BITS;
    }
    return Val(carry);
}

// r[0..n) -= a[0..n) * m; returns the borrow out of r[n - 1].
inline Val MulSubRow(Val* r, const Val* a, unsigned n, Val m) {
    uint64_t carry = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint64_t p = uint64_t(a[i]) * m + carry;
        Val lo = Val(p);
        Val ri = r[i];
        r[i] = ri - lo;
        carry = (p >> VAL_BITS) + (ri < lo);
    }
    return Val(carry);
}

// r[0..n) += a[0..n); returns the carry.
inline Val AddRow(Val* r, const Val* a, unsigned n) {
    uint64_t carry = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint64_t t = uint64_t(r[i]) + a[i] + carry;
        r[i] = Val(t);
        carry = t >> VAL_BITS;
    }
    return Val(carry);
}

// r[0..na + nb) = a * b; r overlaps neither operand.
void MulWords(Val* r, const Val* a, unsigned na, const Val* b, unsigned nb) {
    std::memset(r, 0, na * sizeof(Val));
    for (unsigned i = 0; i < nb; ++i)
        r[i + na] = MulAddRow(r + i, a, na, b[i]);
}

// r[0..2n) = a * a; r does not overlap a. Each off-diagonal product is
// computed once and doubled.
void SqrWords(Val* r, const Val* a, unsigned n) {
    std::memset(r, 0, 2 * size_t(n) * sizeof(Val));
    for (unsigned i = 0; i + 1 < n; ++i)
        r[i + n] = MulAddRow(r + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
    Val top = 0;
    for (unsigned i = 0; i < 2 * n; ++i) {
        Val w = r[i];
        r[i] = (w << 1) | top;
        top = w >> (VAL_BITS - 1);
    }
    uint64_t carry = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint64_t sq = uint64_t(a[i]) * a[i];
        uint64_t t = uint64_t(r[2 * i]) + Val(sq) + carry;
        r[2 * i] = Val(t);
        t = uint64_t(r[2 * i + 1]) + (sq >> VAL_BITS) + (t >> VAL_BITS);
        r[2 * i + 1] = Val(t);
        carry = t >> VAL_BITS;
    }
    ASSERT_TEXT(!carry && !top, "a square fits twice the words");
}

// dst[0..n + 1) = src[0..n) << b, 0 <= b < 32. dst may be src.
void ShiftLeftWords(Val* dst, const Val* src, unsigned n, unsigned b) {
    if (!b) {
        std::memmove(dst, src, n * sizeof(Val));
        dst[n] = 0;
        return;
    }
    Val carry = 0;
    for (unsigned i = n; i-- > 0;) {
        Val w = src[i];
        dst[i + 1] = carry | (w >> (VAL_BITS - b));
        carry = w << b;
    }
    dst[0] = carry;
}

// dst[0..n) = src[0..n) >> b, 0 <= b < 32. dst may be src.
void ShiftRightWords(Val* dst, const Val* src, unsigned n, unsigned b) {
    if (!b) {
        std::memmove(dst, src, n * sizeof(Val));
        return;
    }
    for (unsigned i = 0; i < n; ++i) {
        Val hi = i + 1 < n ? src[i + 1] << (VAL_BITS - b) : 0;
        dst[i] = (src[i] >> b) | hi;
    }
}

// Knuth's division of u[0..nu) by a divisor v[0..n) whose top word has its
// highest bit set (n >= 1, nu >= n). The remainder is left in u[0..n) and
// the words above it become 0; q, when given, receives nu - n + 1 words.
void DivWords(Val* u, unsigned nu, const Val* v, unsigned n, Val* q) {
    ASSERT_TEXT(n && nu >= n && (v[n - 1] >> (VAL_BITS - 1)),
                "MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1");
    const uint64_t vTop = v[n - 1];
    const uint64_t vNext = n >= 2 ? v[n - 2] : 0;
    for (unsigned j = nu - n + 1; j-- > 0;) {
        // The window u[j..j + n] is below v x 2^32, so its top word is at
        // most v's top word and the estimate is at most 2^32 - 1 after the
        // clamp; the two-word test below leaves it at most 1 too large.
        const Val high = j + n < nu ? u[j + n] : 0;
        const uint64_t num = (uint64_t(high) << VAL_BITS) | u[j + n - 1];
        uint64_t qHat = num / vTop;
        if (qHat > 0xffffffffu)
            qHat = 0xffffffffu;
        uint64_t rHat = num - qHat * vTop;
        if (n >= 2) {
            while (rHat <= 0xffffffffu && qHat * vNext > ((rHat << VAL_BITS) | u[j + n - 2])) {
                --qHat;
                rHat += vTop;
            }
        }
        Val borrow = MulSubRow(u + j, v, n, Val(qHat));
        Val top = high - borrow;
        if (high < borrow) {
            top += AddRow(u + j, v, n);
            --qHat;
        }
        ASSERT_TEXT(!top, "!borrow");
        if (j + n < nu)
            u[j + n] = 0;
        if (q)
            q[j] = Val(qHat);
    }
}

unsigned TrimWords(const Val* words, unsigned count) {
    while (count && !words[count - 1])
        --count;
    return count;
}

}  // namespace

//===========================================================================
// Storage
//===========================================================================
BigNum::BigNum(Val value) {
    if (value) {
        SetCount(1);
        m_data[0] = value;
    }
}

BigNum::BigNum(size_t bytes, const void* data) {
    ASSERT(data || !bytes);
    ASSERT(bytes < MAX_ALLOC);
    const unsigned words = unsigned((bytes + sizeof(Val) - 1) / sizeof(Val));
    if (!words)
        return;
    SetCount(words);
    m_data[words - 1] = 0;
    std::memcpy(m_data, data, bytes);
    Normalize(words);
}

BigNum::BigNum(Val* storage, unsigned alloc) : m_data(storage), m_alloc(alloc), m_borrowed(true) {
    ASSERT(storage || !alloc);
}

BigNum::~BigNum() {
    if (m_borrowed)
        return;
    if (m_data)
        explicit_bzero(m_data, m_alloc * sizeof(Val));
    MemFree(m_data);
}

void BigNum::Reserve(unsigned alloc) {
    if (alloc <= m_alloc)
        return;
    ASSERT_TEXT(!m_borrowed, "borrowed storage holds the result");
    unsigned chunk = ARRAY_DEFAULT_CHUNK;
    unsigned newAlloc = ArrayCalcGrowth(alloc, m_alloc, chunk);
    // A new block rather than a reallocation, so the old words can be wiped.
    auto* data = static_cast<Val*>(MEM_ALLOC(size_t(newAlloc) * sizeof(Val), 0));
    if (m_data) {
        std::memcpy(data, m_data, m_count * sizeof(Val));
        explicit_bzero(m_data, m_alloc * sizeof(Val));
        MemFree(m_data);
    }
    m_data = data;
    m_alloc = newAlloc;
}

void BigNum::SetCount(unsigned count) {
    Reserve(count);
    m_count = count;
}

void BigNum::Normalize(unsigned count) {
    ASSERT(count <= Count());
    m_count = TrimWords(m_data, count);
}

void BigNum::CopyWords(const Val* words, unsigned count) {
    count = TrimWords(words, count);
    SetCount(count);
    if (count && m_data != words)
        std::memmove(m_data, words, count * sizeof(Val));
}

Val BigNum::operator[](unsigned index) const {
    ASSERT_TEXT(index < m_count, "index < m_count");
    return m_data[index];
}

const Val* BigNum::GetData(unsigned* bytes) const {
    if (bytes)
        *bytes = m_count * unsigned(sizeof(Val));
    return m_data;
}

//===========================================================================
// Comparison and copies
//===========================================================================
int BigNum::Compare(const BigNum& a) const {
    const unsigned thisCount = m_count;
    const unsigned compCount = a.m_count;
    ASSERT(!thisCount || (*this)[thisCount - 1]);
    ASSERT(!compCount || a[compCount - 1]);
    if (thisCount != compCount)
        return thisCount > compCount ? 1 : -1;
    for (unsigned i = thisCount; i-- > 0;) {
        if (m_data[i] != a.m_data[i])
            return m_data[i] > a.m_data[i] ? 1 : -1;
    }
    return 0;
}

void BigNum::Copy(const BigNum& other) {
    if (&other == this)
        return;
    CopyWords(other.m_data, other.m_count);
}

//===========================================================================
// Products and shifts
//===========================================================================
void BigNum::Mul(const BigNum& p, const BigNum& q) {
    if (!p.m_count || !q.m_count) {
        m_count = 0;
        return;
    }
    const unsigned count = p.m_count + q.m_count;
    if (this == &p || this == &q) {
        CScratch scratch(count);
        Val* r = scratch.Take(count);
        MulWords(r, p.m_data, p.m_count, q.m_data, q.m_count);
        CopyWords(r, count);
        return;
    }
    SetCount(count);
    MulWords(m_data, p.m_data, p.m_count, q.m_data, q.m_count);
    Normalize(count);
}

void BigNum::Square(const BigNum& p) {
    if (!p.m_count) {
        m_count = 0;
        return;
    }
    const unsigned count = 2 * p.m_count;
    if (this == &p) {
        CScratch scratch(count);
        Val* r = scratch.Take(count);
        SqrWords(r, p.m_data, p.m_count);
        CopyWords(r, count);
        return;
    }
    SetCount(count);
    SqrWords(m_data, p.m_data, p.m_count);
    Normalize(count);
}

void BigNum::ShiftLeft(const BigNum& p, unsigned b) {
    ASSERT(b < 8 * sizeof(Val));
    if (!p.m_count) {
        m_count = 0;
        return;
    }
    const unsigned n = p.m_count;
    SetCount(n + 1);  // keeps p's words when p is this
    ShiftLeftWords(m_data, p.m_data, n, b);
    Normalize(n + 1);
}

void BigNum::ShiftRight(const BigNum& p, unsigned b) {
    ASSERT(b < 8 * sizeof(Val));
    const unsigned n = p.m_count;
    SetCount(n);
    ShiftRightWords(m_data, p.m_data, n, b);
    Normalize(n);
}

void BigNum::SetBits(unsigned start, unsigned count) {
    if (!count) {
        m_count = 0;
        return;
    }
    const uint64_t end = uint64_t(start) + count;  // one past the top bit
    ASSERT_TEXT(end <= 0x7fffffffu, "start + count < 2^31");
    const unsigned words = unsigned((end + VAL_BITS - 1) / VAL_BITS);
    SetCount(words);
    for (unsigned i = 0; i < words; ++i) {
        uint64_t lo = uint64_t(i) * VAL_BITS;
        uint64_t from = start > lo ? start - lo : 0;
        uint64_t to = end - lo < VAL_BITS ? end - lo : VAL_BITS;
        Val w = 0;
        if (from < to) {
            uint64_t mask = ((uint64_t(1) << (to - from)) - 1) << from;
            w = Val(mask);
        }
        m_data[i] = w;
    }
    Normalize(words);
}

//===========================================================================
// Division
//===========================================================================
void BigNum::Divide(const BigNum& numer, const BigNum& denom, BigNum* remainder, BigNum* quotient) {
    ASSERT_TEXT(!remainder || remainder != quotient, "instance != remainder");
    const BigNum& b = denom;
    ASSERT(b.Count() && b[b.Count() - 1]);
    if (numer.Compare(denom) < 0) {
        if (remainder)
            remainder->Copy(numer);
        if (quotient)
            quotient->m_count = 0;
        return;
    }

    // Shift both so the divisor's top bit is set; the quotient is unchanged
    // and the remainder comes out shifted by the same amount.
    const unsigned n = denom.m_count;
    const unsigned nu = numer.m_count + 1;
    const unsigned s = VAL_BITS - 1 - MathHighBitPos(denom.m_data[n - 1]);
    CScratch scratch(size_t(nu) + (n + 1) + (nu - n + 1));
    Val* u = scratch.Take(nu);
    Val* v = scratch.Take(n + 1);
    Val* q = scratch.Take(nu - n + 1);
    ShiftLeftWords(u, numer.m_data, numer.m_count, s);
    ShiftLeftWords(v, denom.m_data, n, s);

    DivWords(u, nu, v, n, quotient ? q : nullptr);
    if (quotient)
        quotient->CopyWords(q, nu - n + 1);
    if (remainder) {
        ShiftRightWords(u, u, n, s);
        remainder->CopyWords(u, n);
    }
}

void BigNum::Mod(const BigNum& p, const BigNum& q) {
    const BigNum& b = q;
    ASSERT(b.Count() && MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1);
    Divide(p, q, this, nullptr);
}

//===========================================================================
// Modular exponentiation
//===========================================================================
namespace {

// Modular exponentiation for even moduli, left to right over the exponent,
// two bits at a time, with a table of base, base^2 and base^3. The
// accumulator holds its true value times 2^s reduced modulo M' = modulus x
// 2^s, where 2^s normalizes the modulus' top word: the division then needs
// no shifting, and after a squaring one right shift by s restores the scale.
// result receives n words.
void ModExpDivide(Val* result, const Val* base, unsigned nb, const Val* exponent, unsigned ne,
                  const Val* modulus, unsigned n) {
    const unsigned s = VAL_BITS - 1 - MathHighBitPos(modulus[n - 1]);
    const unsigned wide = (nb > n ? nb : n) + 1;
    CScratch scratch(size_t(n) * 7 + 2 + wide);
    Val* mShift = scratch.Take(n + 1);
    Val* table = scratch.Take(3 * size_t(n));  // base, base^2, base^3 mod modulus, n words each
    Val* acc = scratch.Take(n);
    Val* prod = scratch.Take(2 * size_t(n) + 1);
    Val* work = scratch.Take(wide);

    ShiftLeftWords(mShift, modulus, n, s);
    ASSERT_TEXT(!mShift[n], "the normalized modulus keeps its word count");

    // Reduces x[0..count) (a value times 2^s) modulo M' into acc.
    auto reduce = [&](Val* x, unsigned count) {
        if (count < n) {
            std::memcpy(acc, x, count * sizeof(Val));
            std::memset(acc + count, 0, (n - count) * sizeof(Val));
            return;
        }
        DivWords(x, count, mShift, n, nullptr);
        std::memcpy(acc, x, n * sizeof(Val));
    };

    Val* t1 = table;
    Val* t2 = table + n;
    Val* t3 = table + 2 * n;
    if (nb) {
        ShiftLeftWords(work, base, nb, s);
        reduce(work, nb + 1);
        ShiftRightWords(t1, acc, n, s);
    } else {
        std::memset(t1, 0, n * sizeof(Val));
    }
    ShiftLeftWords(work, t1, n, s);  // below M', n words
    std::memcpy(acc, work, n * sizeof(Val));
    MulWords(prod, acc, n, t1, n);
    reduce(prod, 2 * n);
    ShiftRightWords(t2, acc, n, s);
    MulWords(prod, acc, n, t1, n);
    reduce(prod, 2 * n);
    ShiftRightWords(t3, acc, n, s);

    std::memset(acc, 0, n * sizeof(Val));
    acc[0] = Val(1) << s;
    bool started = false;
    for (unsigned w = ne; w-- > 0;) {
        const Val e = exponent[w];
        for (int shift = VAL_BITS - 2; shift >= 0; shift -= 2) {
            const unsigned pair = (e >> shift) & 3;
            if (started) {
                for (int k = 0; k < 2; ++k) {
                    SqrWords(prod, acc, n);
                    ShiftRightWords(prod, prod, 2 * n, s);
                    reduce(prod, 2 * n);
                }
            }
            if (pair) {
                MulWords(prod, acc, n, table + (pair - 1) * size_t(n), n);
                reduce(prod, 2 * n);
                started = true;
            }
        }
    }
    ShiftRightWords(result, acc, n, s);
}

//---------------------------------------------------------------------------
// Montgomery arithmetic on 64-bit limbs, for odd moduli (every key-exchange
// prime). Values are kept times R = 2^(64 x limbs) modulo m. The sequence of
// operations and the memory touched depend only on the operand sizes, not on
// the exponent's bits, so a secret exponent does not show in the timing.
//---------------------------------------------------------------------------
using Limb = uint64_t;
using WideLimb = unsigned __int128;

// -m0^-1 modulo 2^64 for odd m0 (Newton's iteration; m0 x m0 = 1 mod 8
// gives the first three bits).
Limb MontInverse(Limb m0) {
    Limb x = m0;
    for (int i = 0; i < 5; ++i)
        x *= 2 - m0 * x;
    return Limb(0) - x;
}

// r = a x b / R mod m for a, b < m; r may be a or b. t holds 2n + 2 limbs.
void MontMul(Limb* r, const Limb* a, const Limb* b, const Limb* m, unsigned n, Limb mInv, Limb* t) {
    std::memset(t, 0, (n + 2) * sizeof(Limb));
    for (unsigned i = 0; i < n; ++i) {
        const Limb bi = b[i];
        Limb carry = 0;
        for (unsigned j = 0; j < n; ++j) {
            WideLimb p = WideLimb(a[j]) * bi + t[j] + carry;
            t[j] = Limb(p);
            carry = Limb(p >> 64);
        }
        WideLimb sum = WideLimb(t[n]) + carry;
        t[n] = Limb(sum);
        t[n + 1] = Limb(sum >> 64);

        const Limb q = t[0] * mInv;
        WideLimb p = WideLimb(q) * m[0] + t[0];
        carry = Limb(p >> 64);
        for (unsigned j = 1; j < n; ++j) {
            p = WideLimb(q) * m[j] + t[j] + carry;
            t[j - 1] = Limb(p);
            carry = Limb(p >> 64);
        }
        sum = WideLimb(t[n]) + carry;
        t[n - 1] = Limb(sum);
        t[n] = t[n + 1] + Limb(sum >> 64);
    }
    // t < 2m: subtract m once when t >= m, choosing by mask, not by branch.
    Limb* d = t + n + 2;
    Limb borrow = 0;
    for (unsigned j = 0; j < n; ++j) {
        WideLimb diff = WideLimb(t[j]) - m[j] - borrow;
        d[j] = Limb(diff);
        borrow = Limb(diff >> 64) & 1;
    }
    const Limb keepDiff = Limb(0) - Limb(t[n] >= borrow);
    for (unsigned j = 0; j < n; ++j)
        r[j] = (d[j] & keepDiff) | (t[j] & ~keepDiff);
}

// out[0..n) = table entry `index` of `entries`, reading every entry.
void MontSelect(Limb* out, const Limb* table, unsigned entries, unsigned n, unsigned index) {
    std::memset(out, 0, n * sizeof(Limb));
    for (unsigned k = 0; k < entries; ++k) {
        const Limb mask = Limb(0) - Limb(k == index);
        for (unsigned j = 0; j < n; ++j)
            out[j] |= table[size_t(k) * n + j] & mask;
    }
}

void WordsToLimbs(Limb* limbs, unsigned count, const Val* words, unsigned n) {
    for (unsigned i = 0; i < count; ++i) {
        Limb lo = 2 * i < n ? words[2 * i] : 0;
        Limb hi = 2 * i + 1 < n ? words[2 * i + 1] : 0;
        limbs[i] = lo | (hi << 32);
    }
}

// out[0..n) = (x x 2^(32 x shiftWords)) mod modulus, through the modulus
// normalized by s (mShift, n words).
void MulPowReduce(Val* out, const Val* x, unsigned nx, unsigned shiftWords, const Val* mShift,
                  unsigned n, unsigned s) {
    const unsigned len = nx + shiftWords;
    CScratch scratch(size_t(len) + 1 > n ? size_t(len) + 1 : n);
    Val* u = scratch.Take(size_t(len) + 1 > n ? size_t(len) + 1 : n);
    std::memset(u, 0, shiftWords * sizeof(Val));
    if (nx)
        std::memcpy(u + shiftWords, x, nx * sizeof(Val));
    ShiftLeftWords(u, u, len, s);
    if (len + 1 < n)
        std::memset(u + len + 1, 0, (n - len - 1) * sizeof(Val));
    else
        DivWords(u, len + 1, mShift, n, nullptr);
    ShiftRightWords(out, u, n, s);
}

// Montgomery exponentiation with a fixed window of 4 bits over every bit of
// the exponent's words. result receives n words.
void ModExpMontgomery(Val* result, const Val* base, unsigned nb, const Val* exponent, unsigned ne,
                      const Val* modulus, unsigned n) {
    constexpr unsigned WINDOW = 4;
    constexpr unsigned ENTRIES = 1u << WINDOW;
    const unsigned limbs = (n + 1) / 2;
    const unsigned s = VAL_BITS - 1 - MathHighBitPos(modulus[n - 1]);

    CScratch words(3 * size_t(n) + 1);
    Val* mShift = words.Take(n + 1);
    Val* baseR = words.Take(n);
    Val* oneR = words.Take(n);
    ShiftLeftWords(mShift, modulus, n, s);
    const Val one = 1;
    MulPowReduce(baseR, base, nb, 2 * limbs, mShift, n, s);
    MulPowReduce(oneR, &one, 1, 2 * limbs, mShift, n, s);

    TScratch<Limb> scratch(size_t(limbs) * (ENTRIES + 6) + 2);
    Limb* m = scratch.Take(limbs);
    Limb* table = scratch.Take(size_t(limbs) * ENTRIES);
    Limb* x = scratch.Take(limbs);
    Limb* factor = scratch.Take(limbs);
    Limb* t = scratch.Take(2 * size_t(limbs) + 2);
    WordsToLimbs(m, limbs, modulus, n);
    const Limb mInv = MontInverse(m[0]);

    WordsToLimbs(table, limbs, oneR, n);
    WordsToLimbs(table + limbs, limbs, baseR, n);
    for (unsigned k = 2; k < ENTRIES; ++k)
        MontMul(table + size_t(k) * limbs, table + size_t(k - 1) * limbs, table + limbs, m, limbs,
                mInv, t);

    std::memcpy(x, table, limbs * sizeof(Limb));
    for (unsigned w = ne; w-- > 0;) {
        const Val e = exponent[w];
        for (int shift = VAL_BITS - WINDOW; shift >= 0; shift -= WINDOW) {
            for (unsigned k = 0; k < WINDOW; ++k)
                MontMul(x, x, x, m, limbs, mInv, t);
            MontSelect(factor, table, ENTRIES, limbs, (e >> shift) & (ENTRIES - 1));
            MontMul(x, x, factor, m, limbs, mInv, t);
        }
    }
    // Out of the Montgomery form: x x 1 / R.
    std::memset(factor, 0, limbs * sizeof(Limb));
    factor[0] = 1;
    MontMul(x, x, factor, m, limbs, mInv, t);
    for (unsigned i = 0; i < n; ++i)
        result[i] = Val(x[i / 2] >> (32 * (i % 2)));
}

}  // namespace

void BigNum::ModExp(const BigNum& base, const BigNum& exponent, const BigNum& modulus) {
    const BigNum& b = modulus;
    ASSERT(b.Count() && b[b.Count() - 1]);
    if (!exponent.m_count) {
        SetCount(1);
        m_data[0] = 1;
        return;
    }
    const unsigned n = modulus.m_count;
    CScratch scratch(n);
    Val* result = scratch.Take(n);
    if (modulus.m_data[0] & 1)
        ModExpMontgomery(result, base.m_data, base.m_count, exponent.m_data, exponent.m_count,
                         modulus.m_data, n);
    else
        ModExpDivide(result, base.m_data, base.m_count, exponent.m_data, exponent.m_count,
                     modulus.m_data, n);
    CopyWords(result, n);
}

//===========================================================================
// Random numbers
//===========================================================================
// The seed words are walked cyclically, one per output word; each is mixed
// with CRANDOM_DEFAULT_SEED on the first pass, stepped twice by the Lehmer
// recurrence (16 bits of output per step) and replaced by the last step.
void BigNum::Random(unsigned bits, BigNum* seed) {
    ASSERT(seed != this);
    ASSERT(seed);
    const unsigned words = unsigned((uint64_t(bits) + VAL_BITS - 1) / VAL_BITS);
    if (!words) {
        m_count = 0;
        return;
    }
    if (!seed->m_count) {
        seed->SetCount(1);
        seed->m_data[0] = CRANDOM_DEFAULT_SEED;
    }
    const unsigned seedCount = seed->m_count;
    auto step = [](Val s) { return (s * 48271u + s / 44488u) & 0x7fffffffu; };
    SetCount(words);
    for (unsigned k = 0; k < words; ++k) {
        Val& seedWord = seed->m_data[k % seedCount];
        Val s = seedWord;
        if (k < seedCount)
            s ^= CRANDOM_DEFAULT_SEED;
        s = step(s);
        Val lo = s & 0xffff;
        s = step(s);
        m_data[k] = lo | (s << 16);
        seedWord = s;
    }
    if (bits % VAL_BITS)
        m_data[words - 1] &= (Val(1) << (bits % VAL_BITS)) - 1;
    Normalize(words);

    // The next call starts at the seed word that would have come next.
    const unsigned next = words % seedCount;
    if (next) {
        CScratch scratch(seedCount);
        Val* rotated = scratch.Take(seedCount);
        for (unsigned i = 0; i < seedCount; ++i)
            rotated[i] = seed->m_data[(next + i) % seedCount];
        std::memcpy(seed->m_data, rotated, seedCount * sizeof(Val));
    }
}

static std::atomic<BigNum::RandomSourceProc> s_randomSource{nullptr};

void BigNum::SetRandomSource(RandomSourceProc proc) {
    s_randomSource.store(proc);
}

bool BigNum::RandomOs(unsigned bits) {
    const unsigned words = unsigned((uint64_t(bits) + VAL_BITS - 1) / VAL_BITS);
    SetCount(words);
    if (!words)
        return true;
    RandomSourceProc source = s_randomSource.load();
    if (!source || !source(m_data, words * sizeof(Val))) {
        m_count = 0;
        return false;
    }
    if (bits % VAL_BITS)
        m_data[words - 1] &= (Val(1) << (bits % VAL_BITS)) - 1;
    Normalize(words);
    return true;
}
