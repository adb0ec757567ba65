/*
 * Checks the hash, key and key derivation calls against known answers and against each other.
 * Hashes are one-shot calls into a caller's buffer, while a cipher key is an object that is
 * created, used through CptKeyProcess and closed through its handle. Such a key carries its
 * keystream position from call to call, so deciphering needs a new key made from the same bytes.
 * The RC4 routines beneath are also tested directly, on a state that the caller holds.
 */
#include "Base/Crypt/CptApi.h"

#include "Base/Crypt/CptRc4.h"

#include "tests/TestUtil/Hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::Hex;
// An overload declared in this namespace would hide the global Hex, so the using declaration above
// is needed for the call inside.
std::string Hex(const TArray<uint8_t>& a) {
    return Hex(a.Ptr(), a.Count());
}

TEST(CptApi, HashDispatchesByAlgorithm) {
    uint8_t digest[32];
    CptHash(CPT_ALGORITHM_SHA1, digest, 3, "abc");
    // The SHA-1 digest comes out with each 32-bit word low byte first: the standard's first word
    // a9993e36 reads 363e99a9 here. The SHA-256 digest below is in the standard's own byte order.
    EXPECT_EQ(Hex(digest, 20), "363e99a96a81064771253eba6cc250789dd8d09c");
    CptHash(CPT_ALGORITHM_SHA256, digest, 3, "abc");
    EXPECT_EQ(Hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CptApi, BuffersHashAsTheirConcatenation) {
    std::string message;
    for (int i = 0; i < 200; ++i)
        message += char('a' + i % 26);
    for (unsigned algorithm : {CPT_ALGORITHM_SHA1, CPT_ALGORITHM_SHA256}) {
        uint8_t whole[32], pieces[32];
        CptHash(algorithm, whole, message.size(), message.data());
        // Splits at and off the 64-byte boundaries, with an empty piece.
        const size_t bytes[] = {64, 0, 55, 1, 80};
        // The pieces start at 0, 64, 64, 119 and 120 and add up to 200 bytes. The last one, 80
        // bytes, completes a block with 8, fills another with 64 and leaves 8 over. The empty
        // piece may have a null pointer.
        const void* pointers[] = {message.data(), nullptr, message.data() + 64,
                                  message.data() + 119, message.data() + 120};
        CptHashBuffers(algorithm, pieces, 5, bytes, pointers);
        // SHA-1 fills just 20 of the 32 bytes; the rest of both buffers is uninitialised and must
        // stay out of the comparison.
        size_t size = algorithm == CPT_ALGORITHM_SHA1 ? 20 : 32;
        EXPECT_EQ(Hex(pieces, size), Hex(whole, size)) << algorithm;
    }
}

struct Rc4Vector {
    const char* key;
    // Counted in bytes from the start of the keystream.
    unsigned offset;
    const char* keystream;
};

// RFC 6229 keystream samples.
const Rc4Vector s_rfc6229[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
    {"c109163908ebe51debb46227c6cc8b37641910833222772a", 16, "c135eee237a85465ff97dc03924f45ce"},
};

TEST(CptRc4, Rfc6229Keystream) {
    for (const Rc4Vector& v : s_rfc6229) {
        SCOPED_TRACE(std::string(v.key) + " @" + std::to_string(v.offset));
        std::vector<uint8_t> key = FromHex(v.key);
        CptRc4State state;
        CptRc4Init(&state, key.data(), key.size());
        // RC4 XORs its keystream onto the input, so zeros bring out the keystream itself. It has
        // to be generated from the start: offset 4096 means processing 4112 bytes to compare the
        // last 16.
        std::vector<uint8_t> zeros(v.offset + 16, 0), out(zeros.size());
        CptRc4Process(&state, out.data(), zeros.data(), zeros.size());
        EXPECT_EQ(Hex(out.data() + v.offset, 16), v.keystream);
    }
}

TEST(CptApi, Rc4ClassicPairsThroughKeyObjects) {
    struct Pair {
        std::string key, plain;
        const char* cipher;
    };
    const Pair pairs[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const Pair& p : pairs) {
        HCryptKey key = CptKeyCreate(CPT_ALGORITHM_RC4, p.key.size(), p.key.data());
        TArray<uint8_t> out;
        CptKeyProcess(key, &out, p.plain.size(), p.plain.data());
        EXPECT_EQ(Hex(out), p.cipher);
        HandleClose(HandleFrom(key));

        // The same operation deciphers.
        key = CptKeyCreate(CPT_ALGORITHM_RC4, p.key.size(), p.key.data());
        // The key was created anew because the first one had already moved past the start of its
        // keystream.
        TArray<uint8_t> back;
        CptKeyProcess(key, &back, out.Count(), out.Ptr());
        EXPECT_EQ(std::string(back.begin(), back.end()), p.plain);
        HandleClose(HandleFrom(key));
    }
}

TEST(CptApi, KeyStreamContinuesAcrossCalls) {
    const char keyText[] = "stream";
    const char text[] = "twelve bytes";
    // The length 6 leaves out the string's terminating zero, as 12 does for the text.
    HCryptKey whole = CptKeyCreate(CPT_ALGORITHM_RC4, 6, keyText);
    HCryptKey split = CptKeyCreate(CPT_ALGORITHM_RC4, 6, keyText);
    TArray<uint8_t> one, first, second;
    CptKeyProcess(whole, &one, 12, text);
    // Five bytes, then seven: the second call must go on at keystream byte 5, or the joined output
    // would differ from the single call's.
    CptKeyProcess(split, &first, 5, text);
    CptKeyProcess(split, &second, 7, text + 5);
    EXPECT_EQ(one.Count(), 12u);
    EXPECT_EQ(Hex(one), Hex(first) + Hex(second));
    // A zero-length call sets an empty result and keeps the position.
    CptKeyProcess(split, &first, 0, nullptr);
    // first held five bytes until now, so a count of 0 shows that the result is replaced, not kept
    // or appended to.
    EXPECT_EQ(first.Count(), 0u);
    HandleClose(HandleFrom(whole));
    HandleClose(HandleFrom(split));
}

TEST(CptApi, KeyDeriveRepeatsShortAndFoldsLongMaterial) {
    // Known answers pin the derivation constants, which stored records use.
    const uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    TArray<uint8_t> out;
    CptKeyDerive(CPT_ALGORITHM_RC4, 0, sizeof(eight), eight, &out);
    EXPECT_EQ(Hex(out), "a0cde7af29185cee8ebfa0856ed071c1aee8f02c");

    // Material shorter than 20 bytes is repeated up to that length: 1 to 8 twice, then 1 to 4.
    // Passing those 20 bytes directly must give the same key.
    uint8_t repeated[20];
    for (int k = 0; k < 20; ++k)
        repeated[k] = eight[k % 8];
    TArray<uint8_t> fromRepeated;
    CptKeyDerive(CPT_ALGORITHM_RC4, 0, sizeof(repeated), repeated, &fromRepeated);
    EXPECT_EQ(Hex(fromRepeated), Hex(out));

    uint8_t long45[45], folded[20];
    for (int k = 0; k < 45; ++k)
        long45[k] = uint8_t(k);
    // Longer material is XORed onto itself in steps of 20. Byte 0 is 0 ^ 20 ^ 40 = 0x3c; from k =
    // 5 on there is no third byte, since the material ends at 45.
    for (int k = 0; k < 20; ++k)
        folded[k] = uint8_t(k) ^ uint8_t(k + 20) ^ (k + 40 < 45 ? uint8_t(k + 40) : 0);
    CptKeyDerive(CPT_ALGORITHM_RC4, 0, sizeof(long45), long45, &out);
    EXPECT_EQ(Hex(out), "7e8f416bc3a9aa5b31039afdfa157644afe9f02b");
    TArray<uint8_t> fromFolded;
    CptKeyDerive(CPT_ALGORITHM_RC4, 0, sizeof(folded), folded, &fromFolded);
    EXPECT_EQ(Hex(fromFolded), Hex(out));
}

TEST(CptApiDeathTest, MisuseAsserts) {
    uint8_t digest[32];
    TArray<uint8_t> out;
    const uint8_t key[] = {1};
    // Each of the three functions refuses an algorithm of the wrong kind: hashing rejects the
    // cipher, while key creation and derivation each reject a hash.
    EXPECT_DEATH(CptHash(CPT_ALGORITHM_RC4, digest, 1, key),
                 "No valid case for switch variable 'algorithm'");
    EXPECT_DEATH(CptKeyCreate(CPT_ALGORITHM_SHA1, 1, key),
                 "No valid case for switch variable 'algorithm'");
    EXPECT_DEATH(CptKeyDerive(CPT_ALGORITHM_SHA256, 0, 1, key, &out),
                 "No valid case for switch variable 'algorithm'");
    EXPECT_DEATH(CptKeyCreate(CPT_ALGORITHM_RC4, 0, key), "bytes");
    EXPECT_DEATH(CptKeyCreate(CPT_ALGORITHM_RC4, 1, nullptr), "data");
    // A null buffer is an error only together with a non-zero length;
    // BuffersHashAsTheirConcatenation passes one with length 0.
    EXPECT_DEATH(CptHash(CPT_ALGORITHM_SHA1, digest, 4, nullptr), "buffer \\|\\| !bytes");
}

}  // namespace
