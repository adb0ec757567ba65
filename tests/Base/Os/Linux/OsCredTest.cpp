// The keyring tests run only under tests/Base/Os/Linux/KeyringRun.sh (a
// private session bus with its own unlocked keyring daemon, which sets
// VH_TEST_KEYRING): they must never reach the real user's keyring.
#include "Base/Os/Credential.h"

#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct ReadResult {
    int calls = 0;
    bool found = false;
    std::u16string user;
    std::u16string password;
};

// The address of the caller's ReadResult travels through the integer parameter. A null info means
// that no record was found, but the call is still counted, so a test can tell "nothing stored"
// from "never called back".
void OnRead(const OsCredInfo* info, uintptr_t param) {
    auto* result = reinterpret_cast<ReadResult*>(param);
    ++result->calls;
    if (info) {
        result->found = true;
        result->user = info->userName;
        result->password = info->password;
    }
}

// The result is a local, so this relies on OsCredRead calling back before it returns; the tests
// confirm it by expecting exactly one call.
ReadResult Read() {
    ReadResult result;
    OsCredRead(OnRead, reinterpret_cast<uintptr_t>(&result));
    return result;
}

// Returns 7, which is neither success value, so a test can see that the callback's return value
// becomes the return value of the write or delete.
unsigned OnResult(unsigned success, uintptr_t param) {
    *reinterpret_cast<unsigned*>(param) = success;
    return 7;
}

class OsCredKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, so without the variable not even the delete below
        // touches a keyring. With it, each test starts with no record.
        if (!std::getenv("VH_TEST_KEYRING"))
            GTEST_SKIP() << "runs under KeyringRun.sh only (ctest OsCred.Keyring)";
        OsCredDelete(nullptr, 0);
    }
};

}  // namespace

TEST_F(OsCredKeyring, StoredReadReplacedAndDeleted) {
    EXPECT_EQ(OsCredWrite(u"player@example.com", u"s3cr\u00e9t \U0001F600", nullptr, 0), 1u);
    ReadResult first = Read();
    EXPECT_EQ(first.calls, 1);
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.user, u"player@example.com");
    EXPECT_EQ(first.password, u"s3cr\u00e9t \U0001F600");

    // Starts at 9, neither 0 nor 1, so a callback that never ran would show.
    unsigned success = 9;
    EXPECT_EQ(OsCredWrite(u"other", u"pw2", OnResult, reinterpret_cast<uintptr_t>(&success)), 7u);
    EXPECT_EQ(success, 1u);
    ReadResult second = Read();
    ASSERT_TRUE(second.found);
    EXPECT_EQ(second.user, u"other");
    EXPECT_EQ(second.password, u"pw2");

    success = 9;
    EXPECT_EQ(OsCredDelete(OnResult, reinterpret_cast<uintptr_t>(&success)), 7u);
    EXPECT_EQ(success, 1u);
    ReadResult gone = Read();
    EXPECT_EQ(gone.calls, 1);
    EXPECT_FALSE(gone.found);
}

TEST_F(OsCredKeyring, EmptyPasswordIsNoRecord) {
    EXPECT_EQ(OsCredWrite(u"player", u"pw", nullptr, 0), 1u);
    // Storing an empty password reports success yet removes the record written just before; the
    // read then finds nothing.
    EXPECT_EQ(OsCredWrite(u"player", u"", nullptr, 0), 1u);
    ReadResult result = Read();
    EXPECT_EQ(result.calls, 1);
    EXPECT_FALSE(result.found);
}

TEST(OsCred, WithoutSecretServiceNothingIsRemembered) {
    if (std::getenv("VH_TEST_KEYRING"))
        GTEST_SKIP() << "a keyring is running";
    // No session bus at all: the store cannot be reached, and there is no
    // other place a password could go.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vh-test-bus", 1);
    EXPECT_EQ(OsCredWrite(u"player", u"pw", nullptr, 0), 0u);
    ReadResult result = Read();
    EXPECT_EQ(result.calls, 1);
    EXPECT_FALSE(result.found);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(OsCred, SecureZeroClears) {
    // The initializer sets the eight letters and fills the rest of the array with zeros.
    char buffer[16] = "password";
    OsSecureZero(buffer, sizeof(buffer));
    for (char c : buffer)
        EXPECT_EQ(c, 0);
    // A null pointer with size 0 must be accepted.
    OsSecureZero(nullptr, 0);
}
