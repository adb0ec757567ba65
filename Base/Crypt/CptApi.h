// The cryptographic entry layer: digests and RC4 key objects chosen by an
// algorithm number, and the derivation of RC4 keys from the short keys of
// enciphered records.
//
// SHA-1 results are in this system's digest form (the five chaining words,
// each little-endian; see Base/Crypt/CptSha.h); SHA-256 results are
// standard. An algorithm number outside the table is a contract violation
// of the caller and asserts.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstddef>
#include <cstdint>

enum ECptAlgorithm : unsigned {
    CPT_ALGORITHM_SHA1 = 0,    // digest, 20 bytes
    CPT_ALGORITHM_SHA256 = 1,  // digest, 32 bytes
    CPT_ALGORITHM_RC4 = 2,     // key object (HCryptKey)
};

HANDLE_DECLARE(HCryptKey);
constexpr const char CPT_KEY_TYPE_NAME[] = "HCryptKey";
constexpr uint32_t CPT_KEY_ACCESS = HandleKey("cryp");

constexpr unsigned CPT_DERIVED_KEY_BYTES = 20;

// Hashes the concatenation of `count` buffers into digest (20 or 32 bytes).
void CptHashBuffers(unsigned algorithm, void* digest, unsigned count, const size_t bytes[],
                    const void* const pointers[]);
void CptHash(unsigned algorithm, void* digest, size_t bytes, const void* data);

// An RC4 key object over `bytes` key bytes (at least one); release it with
// HandleClose.
HCryptKey CptKeyCreate(unsigned algorithm, size_t bytes, const void* data);

// Sets `out` to `bytes` bytes of data XOR the key's stream; the stream
// continues from the previous call on the same key.
void CptKeyProcess(HCryptKey key, TArray<uint8_t>* out, size_t bytes, const void* data);

// Turns key material of any non-zero length into CPT_DERIVED_KEY_BYTES key
// bytes in `out`. `reserved` is not read.
void CptKeyDerive(unsigned algorithm, unsigned reserved, size_t bytes, const void* data,
                  TArray<uint8_t>* out);
