// The process-wide random pool. See Net/GameLib/GameLib.h.
#include "Net/GameLib/GameLib.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptSha.h"
#include "Base/Os/Clock.h"
#include "Base/Os/Io.h"
#include "Base/Os/Random.h"
#include "Base/Rtl/Assert.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace {

constexpr unsigned POOL_WORDS = 5;
constexpr unsigned POOL_BYTES = 4 * POOL_WORDS;

// Relaxed atomics: concurrent draws may interleave their updates (which only
// mixes differently), but no read or write tears.
std::atomic<uint32_t> s_pool[POOL_WORDS];

uint8_t PoolByte(const uint32_t words[POOL_WORDS], unsigned i) {
    return uint8_t(words[i / 4] >> (8 * (i % 4)));
}

// One draw of at most POOL_BYTES bytes.
void Draw(size_t bytes, uint8_t* out) {
    uint32_t w[POOL_WORDS];
    for (unsigned k = 0; k < POOL_WORDS; ++k)
        w[k] = s_pool[k].load(std::memory_order_relaxed);

    // Mix the caller's bytes in: pool byte i ^= buffer byte j, both cyclic.
    const size_t steps = bytes > POOL_BYTES ? bytes : POOL_BYTES;
    if (bytes) {
        for (size_t n = 0; n < steps; ++n) {
            unsigned i = unsigned(n % POOL_BYTES);
            w[i / 4] ^= uint32_t(out[n % bytes]) << (8 * (i % 4));
        }
    }

    // Stir in the clocks, the I/O counters and the system's random source.
    // The clocks are the OS layer's own: a test or replay clock would make
    // them the same on every run.
    w[0] ^= ExeTimeGetMs();
    w[1] ^= std::rotl(w[0], 1);
    w[2] ^= uint32_t(ExeTimeGetFileTime());
    w[3] ^= std::rotl(w[0], 1);
    w[0] ^= uint32_t(IoGetPerfCounter(IOPERF_ACCEPTED));
    w[1] ^= std::rotl(w[0], 1);
    w[2] ^= uint32_t(IoGetPerfCounter(IOPERF_CONNECTS_STARTED));
    w[3] ^= std::rotl(w[0], 1);
    uint32_t system[POOL_WORDS];
    if (OsRandomGet(system, sizeof(system))) {
        for (unsigned k = 0; k < POOL_WORDS; ++k)
            w[k] ^= system[k];
    }

    uint8_t poolBytes[POOL_BYTES];
    for (unsigned i = 0; i < POOL_BYTES; ++i)
        poolBytes[i] = PoolByte(w, i);
    uint8_t digest[CPT_SHA1_DIGEST_BYTES];
    CptHash(CPT_ALGORITHM_SHA1, digest, POOL_BYTES, poolBytes);

    // Output: buffer byte j ^= digest byte i, both cyclic.
    if (bytes) {
        for (size_t n = 0; n < steps; ++n)
            out[n % bytes] ^= digest[n % POOL_BYTES];
    }

    // Feed the digest back.
    for (unsigned k = 0; k < POOL_WORDS; ++k) {
        uint32_t d;
        memcpy(&d, digest + 4 * k, 4);
        s_pool[k].store(w[k] ^ d, std::memory_order_relaxed);
    }
    explicit_bzero(w, sizeof(w));
    explicit_bzero(system, sizeof(system));
    explicit_bzero(poolBytes, sizeof(poolBytes));
    explicit_bzero(digest, sizeof(digest));
}

}  // namespace

void RandomPoolGet(size_t bytes, void* buffer) {
    ASSERT(buffer || !bytes);
    // A longer request is drawn in digest-sized pieces: one digest folded
    // over the whole buffer would repeat every 20 bytes.
    uint8_t* out = static_cast<uint8_t*>(buffer);
    do {
        const size_t piece = bytes < POOL_BYTES ? bytes : POOL_BYTES;
        Draw(piece, out);
        out += piece;
        bytes -= piece;
    } while (bytes);
}

void RandomPoolGetSeed(void* buffer4) {
    RandomPoolGet(4, buffer4);
}
