// Login digest and proof (against nettle's SHA-1), the random pool and the
// district rules.
#include "Net/GameLib/GameLib.h"

#include <gtest/gtest.h>
#include <nettle/sha1.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Digest = std::array<uint8_t, LOGIN_DIGEST_BYTES>;

// nettle's standard SHA-1, turned into the program's digest form (each of
// the five words little-endian).
Digest Reference(const std::string& bytes) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t standard[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, sizeof(standard), standard);
    Digest out;
    // Reverses the bytes inside each 4-byte word and keeps the order of the words: out[0] comes
    // from standard[3], out[3] from standard[0] and out[4] from standard[7].
    for (unsigned i = 0; i < 20; ++i)
        out[i] = standard[(i & ~3u) + 3 - (i & 3)];
    return out;
}

// Writes each 16-bit unit low byte first and adds no terminator, so the digest input is exactly
// the characters.
std::string Utf16Le(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(char(c & 0xff));
        out.push_back(char(c >> 8));
    }
    return out;
}

Digest Hash(const std::u16string& name, const std::u16string& password) {
    Digest d;
    HashLoginPassword(name.c_str(), password.c_str(), d.data());
    return d;
}

}  // namespace

TEST(HashLoginTest, PasswordThenLowerCasedNameAsUtf16) {
    // Only ASCII letters of the name are lowered; U+00C9 stays.
    EXPECT_EQ(Hash(u"Ab\u00c9Z", u"PassWord"), Reference(Utf16Le(u"PassWordab\u00c9z")));
    // With both inputs empty the digest is that of no bytes at all, so no separator or terminator
    // is hashed.
    EXPECT_EQ(Hash(u"", u""), Reference(""));
}

TEST(HashLoginTest, NameCaseIgnoredPasswordCaseKept) {
    EXPECT_EQ(Hash(u"Player.One@Example", u"secret"), Hash(u"pLAYER.ONE@example", u"secret"));
    EXPECT_NE(Hash(u"player", u"Secret"), Hash(u"player", u"secret"));
}

TEST(HashLoginTest, LongInputsAreCut) {
    const std::u16string password(120, u'p');
    const std::u16string name(70, u'n');
    // 120 and 70 characters exceed the limits of 100 for the password and 63 for the name.
    // Comparing with the reference as well shows that the cut parts themselves are hashed in the
    // right order.
    EXPECT_EQ(Hash(name, password), Hash(name.substr(0, 63), password.substr(0, 100)));
    EXPECT_EQ(Hash(name, password),
              Reference(Utf16Le(password.substr(0, 100) + name.substr(0, 63))));
}

TEST(HashLoginTest, ProofHashesNonceSessionAndDigest) {
    const Digest digest = Hash(u"name", u"pw");
    Digest proof;
    // Both numbers enter the hash low byte first: 0x04030201 gives 01 02 03 04 and 0x08070605
    // gives 05 to 08, followed by the 20 digest bytes.
    HashLoginProof(0x04030201, 0x08070605, digest.data(), proof.data());
    std::string data = "\x01\x02\x03\x04\x05\x06\x07\x08";
    data.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    EXPECT_EQ(proof, Reference(data));
}

TEST(RandomPoolTest, DrawsDifferAndFillEveryLength) {
    uint32_t a = 0, b = 0;
    RandomPoolGet(4, &a);
    RandomPoolGet(4, &b);
    EXPECT_NE(a, b);
    // Longer than the digest: the repeated digest is folded over the bytes,
    // which must not leave the two halves equal.
    uint8_t big[64] = {};
    RandomPoolGet(sizeof(big), big);
    // Compares bytes 0 to 19 with 20 to 39, which would be equal if a 20-byte digest were simply
    // repeated.
    EXPECT_NE(memcmp(big, big + 20, 20), 0);
    uint8_t seed[4] = {1, 2, 3, 4};
    RandomPoolGetSeed(seed);
    uint8_t none = 0x5a;
    RandomPoolGet(0, &none);  // a count of 0 stirs the pool and writes nothing
    EXPECT_EQ(none, 0x5a);
}

TEST(DistrictTest, TerritoryCompatibility) {
    struct Case {
        int territory;
        int other;
        bool compatible;
    };
    // In these rows 0, 2 and 4 go together, while 5 and 6 accept only themselves. As the other
    // side, -2 passes with 0 but not with 5 or 6, and -1 is refused on either side.
    const Case cases[] = {
        {2, 4, true}, {5, 6, false}, {5, 5, true},   {5, -2, false}, {0, -2, true}, {7, 0, false},
        {6, 6, true}, {0, 7, false}, {0, -1, false}, {-1, 0, false}, {4, 0, true},  {6, -2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DistrictTerritoryIsCompatible(c.territory, c.other), c.compatible)
            << c.territory << " " << c.other;
}

TEST(DistrictTest, Languages) {
    unsigned count = 0;
    const unsigned* list = DistrictGetLanguages(2, &count);
    // Stops here on a wrong count, since the next check reads that many entries from the list.
    ASSERT_EQ(count, 7u);
    EXPECT_EQ(std::vector<unsigned>(list, list + count),
              (std::vector<unsigned>{0, 2, 3, 4, 5, 9, 10}));
    list = DistrictGetLanguages(1, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(list[0], 0u);
    EXPECT_EQ(DistrictGetLanguage(2, 9), 9u);
    // A language that isn't in the territory's list falls back to 0: 9 is listed for territory 2
    // and comes back, 1 isn't.
    EXPECT_EQ(DistrictGetLanguage(2, 1), 0u);
    EXPECT_EQ(DistrictGetLanguage(0, 3), 0u);
}
