// SHA-1 and SHA-256 message digests.
//
// SHA-1 is the published algorithm in every step, but its 20-byte result is
// this system's own form: the five chaining words H0..H4, each stored
// little-endian. Every producer and checker of SHA-1 values in the program
// uses that form, so it must never change. While a digest is being computed
// the caller's 20-byte digest buffer is the running state.
//
// SHA-256 gives the standard big-endian 32-byte digest.
//
// Both pick the processor's SHA instructions when it has them; the portable
// code gives the same results.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned CPT_SHA1_DIGEST_BYTES = 20;
constexpr unsigned CPT_SHA256_DIGEST_BYTES = 32;

struct ShaInfo {
    uint32_t countLo;  // message length in bits, low word
    uint32_t countHi;  // message length in bits, high word
    uint8_t data[64];  // partly filled block
};

// `digest` is the 20-byte chaining state and, after ShaFinal, the result.
void ShaInit(ShaInfo* shsInfo, void* digest);
void ShaUpdate(ShaInfo* shsInfo, void* digest, const void* buffer, size_t bytes);
void ShaFinal(ShaInfo* shsInfo, void* digest);

struct Sha256Info {
    uint32_t countLo;  // bits of the blocks compressed so far, low word
    uint32_t countHi;
    uint32_t used;  // bytes waiting in `data`
    uint32_t state[8];
    uint8_t data[64];
};

void Sha256Init(Sha256Info* info);
void Sha256Update(Sha256Info* info, const void* buffer, size_t bytes);
void Sha256Final(Sha256Info* info, void* digest);

// Test seam: false forces the portable code even on processors with SHA
// instructions; returns the previous setting. Not to be called while other
// threads hash.
bool CptShaSetAccel(bool enable);
