// Throughput of the digests and the stream cipher against nettle, and the
// key exchange's modular exponentiation (512-bit modulus and exponent)
// against GMP's mpz_powm. Each pair runs on the same data in one run.
#include "Base/Crypt/BigNum.h"
#include "Base/Crypt/CptRc4.h"
#include "Base/Crypt/CptSha.h"

#include <benchmark/benchmark.h>
#include <gmp.h>
#include <nettle/arcfour.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <random>
#include <vector>

namespace {

// 65536 bytes is exactly 1024 SHA blocks of 64 bytes. Padding then adds one more block, so the
// fixed cost per message stays near 0.1% of the work.
constexpr size_t BUFFER_BYTES = 64 * 1024;

// Filled on the first call from a fixed seed and shared by the digest and cipher benchmarks, so
// both sides of a pair read identical bytes in every run.
const std::vector<uint8_t>& Buffer() {
    static std::vector<uint8_t> s_buffer = [] {
        std::vector<uint8_t> b(BUFFER_BYTES);
        std::mt19937 rng(7);
        for (uint8_t& x : b)
            x = uint8_t(rng());
        return b;
    }();
    return s_buffer;
}

// Call this after the timing loop, and only where one iteration consumes the whole buffer once:
// the total is iterations times 65536, widened to 64 bits before multiplying.
void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BUFFER_BYTES));
}

void BM_Sha1_Vh(benchmark::State& state) {
    const auto& buf = Buffer();
    uint8_t digest[20];
    for (auto _ : state) {
        // Finalising ends a message, so the state is set up afresh in each iteration and that
        // setup is part of the measured time.
        ShaInfo info;
        ShaInit(&info, digest);
        ShaUpdate(&info, digest, buf.data(), buf.size());
        ShaFinal(&info, digest);
        benchmark::DoNotOptimize(digest);
    }
    SetBytes(state);
}
BENCHMARK(BM_Sha1_Vh);

void BM_Sha1_Nettle(benchmark::State& state) {
    const auto& buf = Buffer();
    uint8_t digest[SHA1_DIGEST_SIZE];
    for (auto _ : state) {
        sha1_ctx ctx;
        sha1_init(&ctx);
        sha1_update(&ctx, buf.size(), buf.data());
        // nettle's digest call also resets the context, so an iteration here pays for that reset
        // as well as for sha1_init.
        sha1_digest(&ctx, sizeof(digest), digest);
        benchmark::DoNotOptimize(digest);
    }
    SetBytes(state);
}
BENCHMARK(BM_Sha1_Nettle);

void BM_Sha256_Vh(benchmark::State& state) {
    const auto& buf = Buffer();
    uint8_t digest[32];
    for (auto _ : state) {
        Sha256Info info;
        Sha256Init(&info);
        Sha256Update(&info, buf.data(), buf.size());
        Sha256Final(&info, digest);
        benchmark::DoNotOptimize(digest);
    }
    SetBytes(state);
}
BENCHMARK(BM_Sha256_Vh);

void BM_Sha256_Nettle(benchmark::State& state) {
    const auto& buf = Buffer();
    uint8_t digest[SHA256_DIGEST_SIZE];
    for (auto _ : state) {
        sha256_ctx ctx;
        sha256_init(&ctx);
        sha256_update(&ctx, buf.size(), buf.data());
        sha256_digest(&ctx, sizeof(digest), digest);
        benchmark::DoNotOptimize(digest);
    }
    SetBytes(state);
}
BENCHMARK(BM_Sha256_Nettle);

const uint8_t s_rc4Key[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                              11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

void BM_Rc4_Vh(benchmark::State& state) {
    const auto& buf = Buffer();
    // A separate output keeps the shared input intact for the benchmarks that run later.
    std::vector<uint8_t> out(buf.size());
    CptRc4State rc4;
    // Keying happens once, before the loop, so the figure covers the processing call and not the
    // key schedule.
    CptRc4Init(&rc4, s_rc4Key, sizeof(s_rc4Key));
    for (auto _ : state) {
        CptRc4Process(&rc4, out.data(), buf.data(), buf.size());
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_Rc4_Vh);

void BM_Rc4_Nettle(benchmark::State& state) {
    const auto& buf = Buffer();
    std::vector<uint8_t> out(buf.size());
    arcfour_ctx ctx;
    // The context carries on from one iteration to the next: each pass encrypts the same input
    // with the following 65536 keystream bytes.
    arcfour_set_key(&ctx, sizeof(s_rc4Key), s_rc4Key);
    for (auto _ : state) {
        arcfour_crypt(&ctx, buf.size(), out.data(), buf.data());
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_Rc4_Nettle);

// Key-exchange operands: a 512-bit odd modulus with its top bit set, a
// 512-bit exponent, and either the generator 2 or a full-size base (the
// shared-secret step).
struct ModExpOperands {
    // Sixteen 32-bit words each, least significant first, so element 15 holds bits 480 to 511.
    std::vector<Val> modulus, exponent, base;
};

const ModExpOperands& Operands() {
    static ModExpOperands s_ops = [] {
        ModExpOperands ops;
        std::mt19937 rng(11);
        // The three draws alternate on one generator, so reordering them changes all the operands.
        for (int i = 0; i < 16; ++i) {
            ops.modulus.push_back(Val(rng()));
            ops.exponent.push_back(Val(rng()));
            ops.base.push_back(Val(rng()));
        }
        ops.modulus[0] |= 1;
        // With bit 511 set here and cleared in the base, modulus >= 2^511 > base, so the base is
        // already reduced before the first multiplication.
        ops.modulus[15] |= 0x80000000;
        // Fixes the exponent's length at 512 bits, and with it the number of squarings in a binary
        // method.
        ops.exponent[15] |= 0x80000000;
        ops.base[15] &= 0x7fffffff;
        return ops;
    }();
    return s_ops;
}

void BM_ModExp_Vh(benchmark::State& state) {
    const ModExpOperands& ops = Operands();
    // The 64 is a size in bytes: 16 words of 4.
    BigNum modulus(64, ops.modulus.data()), exponent(64, ops.exponent.data());
    BigNum base = state.range(0) ? BigNum(64, ops.base.data()) : BigNum(Val(2));
    BigNum result;
    for (auto _ : state) {
        result.ModExp(base, exponent, modulus);
        benchmark::DoNotOptimize(result.GetData(nullptr));
    }
}
// Arg 0 selects the base 2 and arg 1 the full-size one; the GMP rows use the same arguments and
// pair up by name.
BENCHMARK(BM_ModExp_Vh)->Arg(0)->Arg(1)->ArgName("fullBase");

void BM_ModExp_Gmp(benchmark::State& state) {
    const ModExpOperands& ops = Operands();
    mpz_t modulus, exponent, base, result;
    // The closing nullptr ends the variadic list; without it GMP would read past the arguments.
    mpz_inits(modulus, exponent, base, result, nullptr);
    // Order -1 means least significant word first, matching the operand vectors; the zeros choose
    // native byte order and no unused bits per word.
    mpz_import(modulus, 16, -1, 4, 0, 0, ops.modulus.data());
    mpz_import(exponent, 16, -1, 4, 0, 0, ops.exponent.data());
    if (state.range(0))
        mpz_import(base, 16, -1, 4, 0, 0, ops.base.data());
    else
        mpz_set_ui(base, 2);
    for (auto _ : state) {
        mpz_powm(result, base, exponent, modulus);
        benchmark::DoNotOptimize(result);
    }
    mpz_clears(modulus, exponent, base, result, nullptr);
}
BENCHMARK(BM_ModExp_Gmp)->Arg(0)->Arg(1)->ArgName("fullBase");

}  // namespace

// Expands to main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
