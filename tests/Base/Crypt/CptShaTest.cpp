#include "Base/Crypt/CptSha.h"

#include "tests/TestUtil/Hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The standard SHA-1 digest in this system's form: every 4-byte group reversed.
std::string Sha1Form(const std::string& standardHex) {
    std::string s;
    for (size_t word = 0; word < standardHex.size(); word += 8)
        for (int b = 3; b >= 0; --b)
            s += standardHex.substr(word + 2 * b, 2);
    return s;
}

std::string Sha1(const std::string& message) {
    ShaInfo info;
    uint8_t digest[20];
    ShaInit(&info, digest);
    ShaUpdate(&info, digest, message.data(), message.size());
    ShaFinal(&info, digest);
    return Hex(digest, 20);
}

std::string Sha256(const std::string& message) {
    Sha256Info info;
    uint8_t digest[32];
    Sha256Init(&info);
    Sha256Update(&info, message.data(), message.size());
    Sha256Final(&info, digest);
    return Hex(digest, 32);
}

struct Vector {
    std::string message;
    const char* sha1;  // standard (big-endian) form
    const char* sha256;
};

// FIPS 180 examples.
const std::vector<Vector>& Vectors() {
    static const std::vector<Vector> s_vectors = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return s_vectors;
}

// Runs every test once with the SHA instructions (where the processor has
// them) and once with the portable code.
class CptShaKernel : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        m_previous = CptShaSetAccel(GetParam());
    }
    void TearDown() override {
        CptShaSetAccel(m_previous);
    }
    bool m_previous = true;
};

TEST_P(CptShaKernel, PublishedVectors) {
    for (const Vector& v : Vectors()) {
        SCOPED_TRACE(v.message.substr(0, 16));
        EXPECT_EQ(Sha1(v.message), Sha1Form(v.sha1));
        EXPECT_EQ(Sha256(v.message), v.sha256);
    }
}

TEST_P(CptShaKernel, Sha1DigestIsLittleEndianChainingWords) {
    EXPECT_EQ(Sha1("abc"),
              "363e99a96a810647712"
              "53eba6cc250789dd8d09c");
}

TEST_P(CptShaKernel, PiecewiseUpdatesMatchOneUpdate) {
    std::string message;
    for (int i = 0; i < 300; ++i)
        message += char(i * 37 + 11);
    // Splits at and off the 64-byte block boundary, and empty pieces.
    const std::vector<std::vector<size_t>> splits = {{0, 300},      {1, 299},        {63, 1, 236},
                                                     {64, 64, 172}, {55, 0, 9, 236}, {7, 120, 173}};
    const std::string whole1 = Sha1(message);
    const std::string whole256 = Sha256(message);
    for (const auto& split : splits) {
        ShaInfo info1;
        uint8_t digest1[20];
        Sha256Info info256;
        uint8_t digest256[32];
        ShaInit(&info1, digest1);
        Sha256Init(&info256);
        size_t at = 0;
        for (size_t piece : split) {
            ShaUpdate(&info1, digest1, message.data() + at, piece);
            Sha256Update(&info256, message.data() + at, piece);
            at += piece;
        }
        ShaFinal(&info1, digest1);
        Sha256Final(&info256, digest256);
        EXPECT_EQ(Hex(digest1, 20), whole1);
        EXPECT_EQ(Hex(digest256, 32), whole256);
    }
}

INSTANTIATE_TEST_SUITE_P(CptSha, CptShaKernel, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& kernel) {
                             return kernel.param ? "Accelerated" : "Portable";
                         });

// The accelerated and portable compressions agree on every length around
// the padding boundaries (55, 56, 63, 64 bytes and their multiples).
TEST(CptSha, KernelsAgreeOnAllShortLengths) {
    std::string message;
    for (int i = 0; i < 200; ++i)
        message += char(i * 101 + 7);
    for (size_t length = 0; length <= message.size(); ++length) {
        std::string part = message.substr(0, length);
        bool previous = CptShaSetAccel(true);
        std::string accel1 = Sha1(part), accel256 = Sha256(part);
        CptShaSetAccel(false);
        std::string portable1 = Sha1(part), portable256 = Sha256(part);
        CptShaSetAccel(previous);
        ASSERT_EQ(accel1, portable1) << length;
        ASSERT_EQ(accel256, portable256) << length;
    }
}

}  // namespace
