// Unsigned multi-precision integers for the Diffie-Hellman key exchange:
// construction from a word or little-endian bytes, comparison, multiplication,
// squaring, division with remainder, shifts by less than one word, a run of
// one-bits, modular exponentiation, the seeded generator and draws from the
// operating system's random source. There is no addition, subtraction or
// sign.
//
// Invariants:
// - A number is normalized: its most significant word is non-zero, and zero
//   is the empty number (Count() == 0). Every operation leaves its result
//   normalized.
// - Words are 32-bit, least significant first; the byte form (GetData) is
//   the value's little-endian bytes in whole words.
// - A number over borrowed storage (a temporary on the caller's stack) never
//   frees or grows it: results must fit the room it was given.
#pragma once

#include <cstddef>
#include <cstdint>

using Val = uint32_t;

class BigNum {
public:
    BigNum() = default;
    explicit BigNum(Val value);
    // Little-endian bytes; a trailing group of 1-3 bytes fills the low bytes
    // of the top word.
    BigNum(size_t bytes, const void* data);
    // A number over `alloc` words of borrowed storage, starting at zero.
    BigNum(Val* storage, unsigned alloc);
    ~BigNum();

    BigNum(const BigNum&) = delete;
    BigNum& operator=(const BigNum&) = delete;

    unsigned Count() const {
        return m_count;
    }
    Val operator[](unsigned index) const;
    // The words; `bytes` receives Count() x 4.
    const Val* GetData(unsigned* bytes) const;

    // 1, 0 or -1 as this is larger than, equal to or smaller than other.
    int Compare(const BigNum& other) const;
    void Copy(const BigNum& other);

    // Each writes its result into this number, which may be an operand.
    void Mul(const BigNum& p, const BigNum& q);
    void Square(const BigNum& p);
    void ShiftLeft(const BigNum& p, unsigned b);   // b < 32
    void ShiftRight(const BigNum& p, unsigned b);  // b < 32
    // A run of `count` one-bits, the lowest at bit `start`.
    void SetBits(unsigned start, unsigned count);

    // remainder = numer mod denom, quotient = numer / denom. Either output
    // may be null; they must be different objects but may be an input.
    static void Divide(const BigNum& numer, const BigNum& denom, BigNum* remainder,
                       BigNum* quotient);
    // this = p mod q for a divisor whose top word has its highest bit set.
    void Mod(const BigNum& p, const BigNum& q);
    // this = base^exponent mod modulus (1 for a zero exponent); this may be
    // any of the three.
    void ModExp(const BigNum& base, const BigNum& exponent, const BigNum& modulus);

    // The seeded generator: at most `bits` bits drawn from the seed, which
    // advances (its words are generator state afterwards, not a normalized
    // number). Reproducible from the seed, so never for secrets.
    void Random(unsigned bits, BigNum* seed);
    // At most `bits` bits from the operating system's random source, for
    // secrets such as private exponents. False (and zero) when the source
    // fails or none is installed.
    bool RandomOs(unsigned bits);

    // The operating system's random source: fills `bytes` bytes at dest,
    // false when it cannot deliver. A seam the OS layer fills at start-up
    // (OsRtlInstall, Base/Os/OsRtl.h); without one RandomOs fails.
    using RandomSourceProc = bool (*)(void* dest, size_t bytes);
    static void SetRandomSource(RandomSourceProc proc);  // null: none

private:
    // Count `count` words; existing words are kept, new ones are not set.
    void SetCount(unsigned count);
    void Reserve(unsigned alloc);
    // Drops leading zero words from the first `count` words.
    void Normalize(unsigned count);
    void CopyWords(const Val* words, unsigned count);

    Val* m_data = nullptr;
    unsigned m_alloc = 0;
    unsigned m_count = 0;
    bool m_borrowed = false;
};
