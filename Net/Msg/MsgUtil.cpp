// The connections' cipher and key exchange: RC4 with its key pre-mix round,
// the parameter block in force, and the client's Diffie-Hellman step.
// See Net/Msg/Msg.h.
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgInt.h"

#include "Base/Crypt/BigNum.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"

#include <bit>
#include <cstring>

namespace {

#include "Net/Msg/MsgDhParams.inc"

// As many bits as the 64-byte prime has.
constexpr unsigned DH_EXPONENT_BITS = 512;

MsgDhParams MakeBuiltIn() {
    MsgDhParams params{};
    params.version = MSG_DH_VERSION;
    params.generator = MSG_DH_BUILTIN_GENERATOR;
    memcpy(params.prime, MSG_DH_BUILTIN_PRIME, sizeof(params.prime));
    memcpy(params.serverPublic, MSG_DH_BUILTIN_SERVER_PUBLIC, sizeof(params.serverPublic));
    return params;
}

// Used whenever no setting is installed; s_paramsLock guards s_setting and s_hasSetting, while
// this block never changes.
const MsgDhParams s_builtIn = MakeBuiltIn();
CCritSect s_paramsLock;
MsgDhParams s_setting;
bool s_hasSetting;

}  // namespace

// ---------------------------------------------------------------------------
// RC4

void MsgRc4Premix(uint8_t key[MSG_KEY_BYTES]) {
    uint32_t w[5];
    for (unsigned k = 0; k < 5; ++k)
        w[k] = MsgLoadU32(key + 4 * k);
    // The order matters: each step mixes in the word before it, already updated, except that w[0]
    // takes the original w[4]. Both ends of a connection must run the same round or their key
    // streams differ.
    w[0] += std::rotl(w[4], 5) ^ 0x5a827999u;
    w[1] ^= std::rotl(w[0], 7) + 0x6ed9eba1u;
    w[2] += std::rotl(w[1], 11) ^ 0x8f1bbcdcu;
    w[3] ^= std::rotl(w[2], 13) + 0xca62c1d6u;
    w[4] += std::rotl(w[3], 17) ^ 0x9e3779b9u;
    for (unsigned k = 0; k < 5; ++k)
        MsgStoreU32(key + 4 * k, w[k]);
}

// A short key is padded with zero bytes to MSG_KEY_BYTES, so it gives the same stream as that key
// with the zeros written out. The mixing works on a local copy and leaves the caller's key
// unchanged.
void MsgRc4Init(CptRc4State* state, const void* key, size_t bytes) {
    ASSERT_TEXT(bytes <= MSG_KEY_BYTES, "init");
    uint8_t mixed[MSG_KEY_BYTES] = {};
    const uint8_t* src = static_cast<const uint8_t*>(key);
    for (size_t i = 0; i < bytes; ++i)
        mixed[i] ^= src[i];
    MsgRc4Premix(mixed);
    CptRc4Init(state, mixed, sizeof(mixed));
    // A plain memset of a buffer about to go out of scope may be optimized away, leaving the mixed
    // key on the stack.
    explicit_bzero(mixed, sizeof(mixed));
}

// Works in place, and the same call encrypts and decrypts. The state advances with the data, so
// pieces must be passed in stream order.
void MsgRc4Crypt(CptRc4State* state, void* data, size_t bytes) {
    CptRc4Process(state, data, data, bytes);
}

// ---------------------------------------------------------------------------
// Key exchange

const MsgDhParams* MsgDhGetParams(uint32_t* bytes) {
    if (bytes)
        *bytes = MSG_DH_PARAMS_BYTES;
    CCritSectLock lock(s_paramsLock);
    return s_hasSetting ? &s_setting : &s_builtIn;
}

// The block is copied, so the caller may release its own afterwards; null returns to the built-in
// block.
void MsgDhSetParams(const MsgDhParams* params) {
    CCritSectLock lock(s_paramsLock);
    s_hasSetting = params != nullptr;
    if (params)
        s_setting = *params;
}

bool MsgDhCompute(uint32_t paramBytes, const void* params, const uint8_t keyValue[MSG_KEY_BYTES],
                  uint8_t shared[MSG_KEY_BYTES], uint8_t publicValue[MSG_DH_NUMBER_BYTES],
                  uint32_t* publicBytes) {
    // Cleared before the checks, so a refused block leaves a zero key and a public length of 0.
    // publicValue is not written in that case.
    memset(shared, 0, MSG_KEY_BYTES);
    *publicBytes = 0;
    if (paramBytes != MSG_DH_PARAMS_BYTES || !params)
        return false;
    MsgDhParams block;
    // The copy gives the record proper alignment, whatever params points at.
    memcpy(&block, params, sizeof(block));
    if (block.version != MSG_DH_VERSION)
        return false;
    BigNum prime(sizeof(block.prime), block.prime);
    BigNum serverPublic(sizeof(block.serverPublic), block.serverPublic);
    BigNum generator(block.generator);
    // A prime that is even or too small, or values outside the group,
    // would give a key anyone can compute.
    if (prime.Count() < 2 || !(prime[0] & 1) || generator.Compare(BigNum(1)) <= 0 ||
        generator.Compare(prime) >= 0 || serverPublic.Compare(BigNum(1)) <= 0 ||
        serverPublic.Compare(prime) >= 0)
        return false;

    // keyValue affects the result only through this seed for the exponent.
    BigNum seed(MSG_KEY_BYTES, keyValue);
    BigNum exponent;
    exponent.Random(DH_EXPONENT_BITS, &seed);
    BigNum sharedValue;
    // Both powers use the same exponent, which is what lets the server reach the same secret. In
    // small numbers, with prime 23, generator 5 and exponent 6, the public value is 8; a server
    // public value of 19 (5 to the 15th) gives 2 here, and the server gets 2 from 8 to the 15th.
    sharedValue.ModExp(serverPublic, exponent, prime);
    BigNum publicNumber;
    publicNumber.ModExp(generator, exponent, prime);

    unsigned sharedBytes = 0;
    const Val* words = sharedValue.GetData(&sharedBytes);
    // A longer secret is cut to its first MSG_KEY_BYTES bytes; a shorter one keeps the zeros set
    // at the start behind it.
    memcpy(shared, words, sharedBytes < MSG_KEY_BYTES ? sharedBytes : MSG_KEY_BYTES);
    unsigned bytes = 0;
    const Val* pub = publicNumber.GetData(&bytes);
    ASSERT_TEXT(bytes <= MSG_DH_NUMBER_BYTES, "the public value is below the 64-byte prime");
    // Only the number's own bytes are written, so the caller must go by *publicBytes and not by
    // the size of the array.
    memcpy(publicValue, pub, bytes);
    *publicBytes = bytes;
    return true;
}
