/*
 * Checks multi-word unsigned arithmetic against GMP and against fixed answers. Operands start as
 * word vectors, lowest word first; Make and CMpz load the same vector into the two libraries, and
 * WordsOf and ToWords turn both results back into vectors to compare. Zero is the empty vector on
 * both sides, so a result with leading zero words fails even when its value is right. Random
 * operands come from fixed seeds, so a failing round can be repeated. Calls that write over their
 * operands come after the checks that still need those operands.
 */
#include "Base/Crypt/BigNum.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Words = std::vector<Val>;

// The caller owns the result and must delete it. An empty vector passes zero bytes and a pointer
// that may be null, which the constructor accepts.
BigNum* Make(const Words& words) {
    return new BigNum(words.size() * sizeof(Val), words.data());
}

// GetData reports a size in bytes, hence the division; for zero the range is empty.
Words WordsOf(const BigNum& n) {
    unsigned bytes;
    const Val* data = n.GetData(&bytes);
    return Words(data, data + bytes / sizeof(Val));
}

// GMP holds the reference value of every operation.
class CMpz {
public:
    CMpz() {
        mpz_init(m_z);
    }
    // Delegating to the default constructor runs mpz_init first, because mpz_import needs an
    // initialised target. The -1 means lowest word first, and the 0 after the word size means
    // native byte order, which matches Words.
    explicit CMpz(const Words& words) : CMpz() {
        mpz_import(m_z, words.size(), -1, sizeof(Val), 0, 0, words.data());
    }
    ~CMpz() {
        mpz_clear(m_z);
    }
    // A copy would share the memory that m_z points to, and two destructors would then release it.
    CMpz(const CMpz&) = delete;
    CMpz& operator=(const CMpz&) = delete;
    mpz_ptr Get() {
        return m_z;
    }
    Words ToWords() const {
        // Rounds the bit length up to whole words: 2^32 has 33 bits, so (33 + 31) / 32 gives 2.
        // For zero GMP reports a length of 1 but exports no words, and the resize to count then
        // leaves an empty vector.
        Words words((mpz_sizeinbase(m_z, 2) + 31) / 32);
        size_t count = 0;
        mpz_export(words.data(), &count, -1, sizeof(Val), 0, 0, m_z);
        words.resize(count);
        return words;
    }

private:
    mpz_t m_z;
};

// Operands for the division and exponentiation checks: random words, and
// words from a small set of extremes that drive Knuth's quotient estimate
// into its corrections.
class COperands {
public:
    explicit COperands(unsigned seed) : m_rng(seed) {}

    Words Next(unsigned count) {
        static const Val s_extremes[] = {0,          1,          0x7fffffff, 0x80000000,
                                         0x80000001, 0xfffffffe, 0xffffffff, 0x7ffffffe};
        // Drawn once per operand, not once per word, so an operand is filled either from the
        // extremes or with plain random words, never a mix.
        const bool extreme = m_rng() % 2;
        Words words(count);
        for (Val& w : words)
            w = extreme ? s_extremes[m_rng() % 8] : Val(m_rng());
        // Setting the low bit makes the replacement non-zero, so the loop runs at most once. The
        // operand keeps exactly count words, and with a count of at least 1 it can serve as a
        // divisor or modulus.
        while (!words.empty() && !words.back())
            words.back() = Val(m_rng()) | 1;
        return words;
    }
    unsigned Below(unsigned n) {
        return unsigned(m_rng() % n);
    }

private:
    std::mt19937 m_rng;
};

TEST(BigNum, BytesAreLittleEndianWords) {
    const uint8_t five[] = {1, 2, 3, 4, 5};
    BigNum a(sizeof(five), five);
    // Bytes 1 to 4 fill the first word from its low end. The fifth is zero-extended into a second
    // word, which is why the size below is 8 and not 5.
    EXPECT_EQ(WordsOf(a), (Words{0x04030201, 0x05}));
    unsigned bytes = 0;
    a.GetData(&bytes);
    EXPECT_EQ(bytes, 8u);

    // Six bytes would span two words, but leading zero words are dropped, so the count is 0.
    const uint8_t zeros[] = {0, 0, 0, 0, 0, 0};
    BigNum z(sizeof(zeros), zeros);
    EXPECT_EQ(z.Count(), 0u);
    EXPECT_EQ(BigNum(Val(0)).Count(), 0u);
    EXPECT_EQ(WordsOf(BigNum(Val(7))), Words{7});
    EXPECT_EQ(BigNum(size_t(0), nullptr).Count(), 0u);
}

TEST(BigNum, CompareByLengthThenTopWordDown) {
    BigNum small(Val(5)), big(Val(9)), zero;
    // This is 2^32. Its low word is smaller than 9, yet two words must outrank one.
    const Words wide = {0, 1};
    BigNum* w = Make(wide);
    EXPECT_EQ(small.Compare(big), -1);
    EXPECT_EQ(big.Compare(small), 1);
    EXPECT_EQ(big.Compare(big), 0);
    EXPECT_EQ(zero.Compare(small), -1);
    EXPECT_EQ(w->Compare(big), 1);
    delete w;
}

TEST(BigNum, ShiftsAndBitRuns) {
    const Words value = {0x80000001, 0xf0000000};
    BigNum a(value.size() * 4, value.data()), r;
    r.ShiftLeft(a, 4);
    // The value is 0xf000000080000001. Shifting by 4 carries the top 0xf into a new third word and
    // the low word's 0x8 into the second.
    EXPECT_EQ(WordsOf(r), (Words{0x00000010, 0x00000008, 0xf}));
    // Source and result are one object here, so the shift must not read a word it has already
    // overwritten.
    r.ShiftRight(r, 4);
    EXPECT_EQ(WordsOf(r), value);
    // Zero is an edge case: carrying bits between words with a shift by 32 - 0 would be undefined
    // in C++.
    r.ShiftLeft(a, 0);
    EXPECT_EQ(WordsOf(r), value);
    r.ShiftRight(a, 31);
    EXPECT_EQ(WordsOf(r), (Words{0xe0000001, 0x1}));

    // The arguments are the lowest bit and the length of the run, and the old value is replaced.
    // Bits 30 to 33 put two bits in each word.
    r.SetBits(30, 4);
    EXPECT_EQ(WordsOf(r), (Words{0xc0000000, 0x3}));
    r.SetBits(5, 1);
    EXPECT_EQ(WordsOf(r), Words{0x20});
    r.SetBits(0, 64);
    EXPECT_EQ(WordsOf(r), (Words{0xffffffff, 0xffffffff}));
    r.SetBits(7, 0);
    EXPECT_EQ(r.Count(), 0u);
}

TEST(BigNum, MulAndSquareMatchGmp) {
    COperands ops(1);
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 19 words, so zero operands can occur too.
        Words pw = ops.Next(ops.Below(20)), qw = ops.Next(ops.Below(20));
        CMpz p(pw), q(qw), expect, square;
        mpz_mul(expect.Get(), p.Get(), q.Get());
        mpz_mul(square.Get(), p.Get(), p.Get());

        BigNum* a = Make(pw);
        BigNum* b = Make(qw);
        BigNum r;
        r.Mul(*a, *b);
        ASSERT_EQ(WordsOf(r), expect.ToWords());
        r.Square(*a);
        ASSERT_EQ(WordsOf(r), square.ToWords());
        // Results written over an operand.
        a->Mul(*a, *b);
        ASSERT_EQ(WordsOf(*a), expect.ToWords());
        b->Square(*b);
        CMpz qq;
        mpz_mul(qq.Get(), q.Get(), q.Get());
        ASSERT_EQ(WordsOf(*b), qq.ToWords());
        // b already holds q squared. With both factors and the result in one object, the call must
        // give q to the fourth power.
        b->Mul(*b, *b);
        mpz_mul(qq.Get(), qq.Get(), qq.Get());
        ASSERT_EQ(WordsOf(*b), qq.ToWords());
        delete a;
        delete b;
    }
}

struct DivCase {
    Words numer;
    Words denom;
};

// The divisor must have a non-zero top word. GMP's floor division equals truncating division here,
// as neither operand is negative.
void CheckDivide(const Words& nw, const Words& dw) {
    CMpz n(nw), d(dw), q, r;
    mpz_fdiv_qr(q.Get(), r.Get(), n.Get(), d.Get());
    BigNum* numer = Make(nw);
    BigNum* denom = Make(dw);
    BigNum quotient, remainder;
    BigNum::Divide(*numer, *denom, &remainder, &quotient);
    EXPECT_EQ(WordsOf(quotient), q.ToWords());
    EXPECT_EQ(WordsOf(remainder), r.ToWords());

    // One output only, and outputs written over the inputs.
    BigNum onlyQuotient;
    BigNum::Divide(*numer, *denom, nullptr, &onlyQuotient);
    EXPECT_EQ(WordsOf(onlyQuotient), q.ToWords());
    // The remainder replaces the divisor and the quotient replaces the numerator. Both inputs are
    // lost, so this call has to come last.
    BigNum::Divide(*numer, *denom, denom, numer);
    EXPECT_EQ(WordsOf(*numer), q.ToWords());
    EXPECT_EQ(WordsOf(*denom), r.ToWords());
    delete numer;
    delete denom;
}

TEST(BigNum, DivideCornerCases) {
    // Words run from the lowest up, so {0, 0, 0, 0, 1} is 2^128. Divided by 2^64 - 1 it gives 2^64
    // + 1, stored as {1, 0, 1}, with remainder 1.
    const std::vector<DivCase> cases = {
        // Smaller numerator: remainder is the numerator, quotient zero.
        {{5}, {7}},
        {{}, {3}},
        {{1, 2}, {0, 3}},
        // Equal values.
        {{0x12345678, 0x9abc}, {0x12345678, 0x9abc}},
        // A divisor whose top word is 0xffffffff (estimate divides by 2^32).
        {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}, {0x1, 0xffffffff}},
        {{0, 0, 0, 0, 1}, {0xffffffff, 0xffffffff}},
        // One-word divisors, including the largest shift.
        {{0xffffffff, 0xffffffff, 0xffffffff}, {1}},
        {{0x89abcdef, 0x01234567}, {3}},
        {{0x89abcdef, 0x01234567}, {0xffffffff}},
        // Estimates that are still one too large after the two-word test,
        // so the subtraction must be undone (found by searching extremes).
        {{0x7ffffffe, 0x7ffffffe, 0x0, 0x7fffffff, 0xffffffff},
         {0xfffffffe, 0x7fffffff, 0xffffffff}},
        {{0x1, 0xffffffff, 0xfffffffe, 0x80000001, 0x1}, {0x7fffffff, 0xffffffff, 0xffffffff}},
        {{0x7ffffffe, 0x7fffffff, 0x80000000, 0x80000001, 0x1},
         {0x80000001, 0x80000000, 0x80000000}},
        {{0xffffffff, 0x80000001, 0xffffffff, 0x7fffffff}, {0x80000000, 0x80000000, 0x80000000}},
        // Top words equal: the estimate is clamped to 2^32 - 1.
        {{0x0, 0x0, 0x80000000, 0x80000000}, {0xffffffff, 0x80000000}},
    };
    for (const DivCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.numer) + " / " + testing::PrintToString(c.denom));
        CheckDivide(c.numer, c.denom);
    }
}

TEST(BigNum, DivideMatchesGmpOnRandomOperands) {
    COperands ops(2);
    for (int round = 0; round < 3000; ++round) {
        Words dw = ops.Next(1 + ops.Below(12));
        Words nw = ops.Next(ops.Below(26));
        CheckDivide(nw, dw);
        // The EXPECT checks in CheckDivide do not stop this loop, so it ends itself at the first
        // bad round and reports that round's operands.
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round << ": " << testing::PrintToString(nw) << " / "
                          << testing::PrintToString(dw);
            return;
        }
    }
}

TEST(BigNum, ModTakesANormalizedDivisor) {
    // Mod needs the top bit of the divisor's top word set. 0x80000000 is the smallest top word
    // that qualifies; the divisor 3 in MisuseAsserts does not.
    const Words nw = {0x11111111, 0x22222222, 0x33333333}, dw = {0x5, 0x80000000};
    CMpz n(nw), d(dw), r;
    mpz_mod(r.Get(), n.Get(), d.Get());
    BigNum* numer = Make(nw);
    BigNum* denom = Make(dw);
    BigNum result;
    result.Mod(*numer, *denom);
    EXPECT_EQ(WordsOf(result), r.ToWords());
    delete numer;
    delete denom;
}

void CheckModExp(const Words& bw, const Words& ew, const Words& mw) {
    CMpz b(bw), e(ew), m(mw), expect;
    mpz_powm(expect.Get(), b.Get(), e.Get(), m.Get());
    BigNum* base = Make(bw);
    BigNum* exponent = Make(ew);
    BigNum* modulus = Make(mw);
    BigNum r;
    r.ModExp(*base, *exponent, *modulus);
    EXPECT_EQ(WordsOf(r), expect.ToWords());
    delete base;
    delete exponent;
    delete modulus;
}

TEST(BigNum, ModExpMatchesGmp) {
    COperands ops(3);
    for (int round = 0; round < 300; ++round) {
        Words mw = ops.Next(1 + ops.Below(17));
        // A modulus of 1 is swapped for 3, so these rounds say nothing about ModExp with modulus
        // 1.
        if (mw.size() == 1 && mw[0] == 1)
            mw[0] = 3;
        Words bw = ops.Next(ops.Below(20));  // may exceed the modulus
        // At least one word with a non-zero top, so the exponent is never zero here;
        // ModExpEdgeCasesAndAliasing covers that case.
        Words ew = ops.Next(1 + ops.Below(16));
        CheckModExp(bw, ew, mw);
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
}

TEST(BigNum, ModExpAtKeyExchangeSize) {
    // A 512-bit odd modulus, a 512-bit exponent and a small generator, as in
    // the key exchange, plus an even modulus whose top word is all ones.
    COperands ops(4);
    for (int round = 0; round < 8; ++round) {
        Words mw = ops.Next(16);
        mw[0] |= 1;
        // Sixteen words with the top bit set make the modulus exactly 512 bits long.
        mw[15] |= 0x80000000;
        CheckModExp({2}, ops.Next(16), mw);
        CheckModExp(ops.Next(16), ops.Next(16), mw);
        Words even = ops.Next(16);
        // An even modulus rules out a reduction that works for odd ones only, such as
        // Montgomery's.
        even[0] &= ~1u;
        even[15] = 0xffffffff;
        CheckModExp(ops.Next(16), ops.Next(16), even);
    }
}

TEST(BigNum, ModExpEdgeCasesAndAliasing) {
    // The base 0x912345678 is larger than the modulus 0x7fffffffb, so it has to be reduced. The
    // exponent 0x10001 has just bits 0 and 16 set.
    const Words bw = {0x12345678, 0x9}, ew = {0x10001}, mw = {0xfffffffb, 0x7};
    CMpz b(bw), e(ew), m(mw), expect;
    mpz_powm(expect.Get(), b.Get(), e.Get(), m.Get());

    BigNum* base = Make(bw);
    BigNum* exponent = Make(ew);
    BigNum* modulus = Make(mw);
    BigNum zero, r;
    r.ModExp(*base, zero, *modulus);
    EXPECT_EQ(WordsOf(r), Words{1});
    r.ModExp(zero, *exponent, *modulus);
    EXPECT_EQ(r.Count(), 0u);

    BigNum separate;
    separate.ModExp(*base, *exponent, *modulus);
    EXPECT_EQ(WordsOf(separate), expect.ToWords());
    // Each aliased call destroys one operand, so it gets its own copy and the shared three stay
    // intact for the next call.
    BigNum* b2 = Make(bw);
    b2->ModExp(*b2, *exponent, *modulus);
    EXPECT_EQ(WordsOf(*b2), expect.ToWords());
    BigNum* e2 = Make(ew);
    e2->ModExp(*base, *e2, *modulus);
    EXPECT_EQ(WordsOf(*e2), expect.ToWords());
    BigNum* m2 = Make(mw);
    m2->ModExp(*base, *exponent, *m2);
    EXPECT_EQ(WordsOf(*m2), expect.ToWords());
    delete base;
    delete exponent;
    delete modulus;
    delete b2;
    delete e2;
    delete m2;
}

TEST(BigNum, BorrowedStorageIsNeverFreed) {
    Val storage[4] = {};
    {
        // a works in the caller's four-word array. The square of 0x10000 is 2^32, two words, which
        // fits.
        BigNum a(storage, 4), b(Val(0x10000));
        a.Square(b);
        EXPECT_EQ(WordsOf(a), (Words{0, 1}));
    }
    // Read after a is destroyed: the result was written into the array itself, and the destructor
    // left it there.
    EXPECT_EQ(storage[1], 1u);
}

TEST(BigNum, RandomFollowsTheSeed) {
    // Known answer of the seeded generator for the seed words 1, 2, 3.
    const Words seedWords = {1, 2, 3};
    BigNum* seed = Make(seedWords);
    BigNum r;
    r.Random(256, seed);
    EXPECT_EQ(WordsOf(r), (Words{0x75d98282, 0xcdbb3f11, 0x259dfba0, 0x651bb684, 0xb699d5cb,
                                 0x0817f511, 0xedd2bf20, 0xaef6b812}));
    // Eight words from three: the third seed word, due next, is now first.
    EXPECT_EQ(WordsOf(*seed), (Words{0x30fe0817, 0x72ebedd2, 0x0b33aef6}));
    // 33 bits keep only the low bit of the second word (here 0).
    r.Random(33, seed);
    EXPECT_EQ(WordsOf(r), Words{0x5f58a176});
    // The two words drawn used up the first two seed words. 0x0b33aef6 was not drawn from, so it
    // moves to the front unchanged and the next call continues with it.
    EXPECT_EQ(WordsOf(*seed), (Words{0x0b33aef6, 0x2c3c5f58, 0x2ebc3b3a}));
    delete seed;

    BigNum empty;
    for (int i = 0; i < 20; ++i) {
        r.Random(512, &empty);
        // 512 bits are 16 words, but the count may be lower when the top words come out zero.
        ASSERT_LE(r.Count(), 16u);
    }
    EXPECT_EQ(empty.Count(), 1u);  // an empty seed gains its one word
    r.Random(0, &empty);
    EXPECT_EQ(r.Count(), 0u);
}

TEST(BigNum, RandomOsStaysWithinTheBitCount) {
    BigNum a, b;
    ASSERT_TRUE(a.RandomOs(512));
    ASSERT_TRUE(b.RandomOs(512));
    EXPECT_LE(a.Count(), 16u);
    EXPECT_NE(a.Compare(b), 0);  // 2^-512 chance of a false failure
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(a.RandomOs(33));
        ASSERT_LE(a.Count(), 2u);
        // A second word exists only if bit 32 was drawn as 1, and 33 bits leave room for nothing
        // above it, so it must equal 1.
        if (a.Count() == 2) {
            ASSERT_EQ(a[1], 1u);
        }
    }
    ASSERT_TRUE(a.RandomOs(0));
    EXPECT_EQ(a.Count(), 0u);
}

// Each pattern is a regular expression matched against the dying child process's error output,
// hence the escaped brackets. The patterns quote the assertion text, so renaming a parameter in an
// asserted expression breaks them.
TEST(BigNumDeathTest, MisuseAsserts) {
    BigNum one(Val(1)), zero, r;
    EXPECT_DEATH(BigNum::Divide(one, zero, &r, nullptr),
                 "b.Count\\(\\) && b\\[b.Count\\(\\) - 1\\]");
    EXPECT_DEATH(BigNum::Divide(one, one, &r, &r), "instance != remainder");
    EXPECT_DEATH(r.ShiftLeft(one, 32), "b < 8 \\* sizeof\\(Val\\)");
    EXPECT_DEATH(r.Mod(one, BigNum(Val(3))), "MathHighBitPos");
    EXPECT_DEATH(BigNum(3, nullptr), "data \\|\\| !bytes");
    EXPECT_DEATH(r.Random(32, &r), "seed != this");
}

}  // namespace
