// Dispatch of the cryptographic entry layer by algorithm number, and the key
// derivation of enciphered records.
//
// The derivation constants are part of the stored-record format: every
// producer and reader of enciphered records uses the same values, so they
// must never change.
#include "Base/Crypt/CptApi.h"

#include "Base/Crypt/CptRc4.h"
#include "Base/Crypt/CptSha.h"
#include "Base/Rtl/Assert.h"

namespace {

// Starting words and step constant of the derivation: the SHA-1 initial
// chaining words and first-round constant.
const uint32_t s_deriveStart[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
constexpr uint32_t DERIVE_STEP_CONSTANT = 0x5a827999;

inline uint32_t ApiRotl(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

}  // namespace

void CptHashBuffers(unsigned algorithm, void* digest, unsigned count, const size_t bytes[],
                    const void* const pointers[]) {
    ASSERT(digest);
    ASSERT(bytes || !count);
    ASSERT(pointers || !count);
    switch (algorithm) {
        case CPT_ALGORITHM_SHA1: {
            ShaInfo info;
            ShaInit(&info, digest);
            for (unsigned i = 0; i < count; ++i)
                ShaUpdate(&info, digest, pointers[i], bytes[i]);
            ShaFinal(&info, digest);
            break;
        }
        case CPT_ALGORITHM_SHA256: {
            Sha256Info info;
            Sha256Init(&info);
            for (unsigned i = 0; i < count; ++i) {
                ASSERT(pointers[i] || !bytes[i]);
                Sha256Update(&info, pointers[i], bytes[i]);
            }
            Sha256Final(&info, digest);
            break;
        }
        default:
            FATAL_SWITCH(algorithm);
    }
}

void CptHash(unsigned algorithm, void* digest, size_t bytes, const void* data) {
    const void* pointers[1] = {data};
    CptHashBuffers(algorithm, digest, 1, &bytes, pointers);
}

HCryptKey CptKeyCreate(unsigned algorithm, size_t bytes, const void* data) {
    switch (algorithm) {
        case CPT_ALGORITHM_RC4: {
            ASSERT(bytes);
            ASSERT(data);
            auto* key = new CCptRc4Key(data, bytes);
            return HandleAs<HCryptKey>(HandleCreate(key, CPT_KEY_TYPE_NAME, CPT_KEY_ACCESS));
        }
        default:
            FATAL_SWITCH(algorithm);
    }
}

void CptKeyProcess(HCryptKey key, TArray<uint8_t>* out, size_t bytes, const void* data) {
    ASSERT(key);
    auto* object = static_cast<CCptRc4Key*>(HandleGetObject(HandleFrom(key), CPT_KEY_ACCESS));
    object->Process(out, bytes, data);
}

void CptKeyDerive(unsigned algorithm, unsigned reserved, size_t bytes, const void* data,
                  TArray<uint8_t>* out) {
    (void)reserved;
    switch (algorithm) {
        case CPT_ALGORITHM_RC4:
            break;
        default:
            FATAL_SWITCH(algorithm);
    }
    ASSERT(bytes);
    ASSERT(data);
    ASSERT(out);
    const auto* material = static_cast<const uint8_t*>(data);

    // Short material is repeated, long material folded in.
    uint8_t block[CPT_DERIVED_KEY_BYTES];
    for (size_t k = 0; k < CPT_DERIVED_KEY_BYTES; ++k)
        block[k] = material[k % bytes];
    for (size_t k = CPT_DERIVED_KEY_BYTES; k < bytes; ++k)
        block[k % CPT_DERIVED_KEY_BYTES] ^= material[k];

    // Five SHA-1-style steps over the block's five little-endian words, then
    // the working words are added back in.
    uint32_t m[5];
    for (int i = 0; i < 5; ++i)
        m[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) |
               (uint32_t(block[4 * i + 2]) << 16) | (uint32_t(block[4 * i + 3]) << 24);
    uint32_t a = s_deriveStart[0], b = s_deriveStart[1], c = s_deriveStart[2];
    uint32_t d = s_deriveStart[3], e = s_deriveStart[4];
    for (int t = 0; t < 5; ++t) {
        uint32_t temp = ApiRotl(a, 5) + ((b & c) | (~b & d)) + e + DERIVE_STEP_CONSTANT + m[t];
        e = d;
        d = c;
        c = ApiRotl(b, 30);
        b = a;
        a = temp;
    }
    m[0] += a;
    m[1] += b;
    m[2] += c;
    m[3] += d;
    m[4] += e;

    out->SetCount(CPT_DERIVED_KEY_BYTES);
    uint8_t* key = out->Ptr();
    for (int i = 0; i < 5; ++i) {
        key[4 * i] = uint8_t(m[i]);
        key[4 * i + 1] = uint8_t(m[i] >> 8);
        key[4 * i + 2] = uint8_t(m[i] >> 16);
        key[4 * i + 3] = uint8_t(m[i] >> 24);
    }
}
