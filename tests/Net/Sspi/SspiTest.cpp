// The security-context wrapper over the scripted provider: creation with
// and without a provider, credentials, the step results and their tokens,
// the user name and session key, and the provider state's one close.
#include "Net/Sspi/Sspi.h"

#include "tests/TestUtil/Sspi/SspiFake.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Drives the security context against a scripted provider that a test installs as a local object.
// SspiCreate looks for the provider at that moment, so Install has to come first; the context is
// then given credentials, stepped, and asked for its name and key. Public fields of the fake
// script the provider's answers, and its calls member records what reached it. The fake is
// declared ahead of the context, so it is destroyed after it. Bytes copies by count rather than up
// to a terminator, which keeps zero bytes inside tokens and keys.
std::string Bytes(const TArray<uint8_t>& array) {
    return std::string(reinterpret_cast<const char*>(array.Ptr()), array.Count());
}

TEST(Sspi, WithoutAProviderOrForAnUnknownPackageNothingIsCreated) {
    // This has to run before the fake is installed, since it is the case with no provider at all.
    EXPECT_EQ(SspiCreate("NTLM", true), nullptr);
    CSspiFake fake;
    fake.Install();
    EXPECT_EQ(SspiCreate("Kerberos", true), nullptr);
    std::unique_ptr<CSspiContext> context(SspiCreate("NTLM", true));
    ASSERT_NE(context, nullptr);
    EXPECT_STREQ(context->Package(), "NTLM");
    EXPECT_TRUE(context->ClientSide());
    EXPECT_FALSE(context->CredentialsAcquired());
    EXPECT_TRUE(context->FirstStepPending());
    // Destroying the context by hand, while the fake is still alive, lets the test read the close
    // count afterwards.
    context.reset();
    EXPECT_EQ(fake.calls.closed, 1);
}

TEST(Sspi, CredentialsPassOnlyTheGivenParts) {
    CSspiFake fake;
    fake.Install();
    std::unique_ptr<CSspiContext> context(SspiCreate("NTLM", true));
    // The parts are cut by their lengths, not by a terminator: "ada;x" with length 3 arrives as
    // "ada", and "unused" with length 0 as an empty password.
    EXPECT_EQ(context->AcquireCredentials("CORP", 4, "ada;x", 3, "unused", 0), SSPI_RESULT_OK);
    EXPECT_TRUE(fake.calls.identityGiven);
    EXPECT_EQ(fake.calls.domain, "CORP");
    EXPECT_EQ(fake.calls.user, "ada");
    EXPECT_EQ(fake.calls.password, "");
    EXPECT_TRUE(context->CredentialsAcquired());

    // All lengths 0 is the default credentials: no identity at all.
    EXPECT_EQ(context->AcquireCredentials("x", 0, "y", 0, "z", 0), SSPI_RESULT_OK);
    EXPECT_FALSE(fake.calls.identityGiven);
    fake.acquireStatus = SSPI_STATUS_FAILED;
    // A fresh context is needed because the first one already holds credentials, so its
    // CredentialsAcquired could not show a refusal.
    std::unique_ptr<CSspiContext> refused(SspiCreate("NTLM", false));
    EXPECT_EQ(refused->AcquireDefaultCredentials(), SSPI_RESULT_FAILED);
    EXPECT_FALSE(refused->CredentialsAcquired());
}

TEST(Sspi, StepsMapTheProviderStatusAndHandOutTheirTokens) {
    CSspiFake fake;
    fake.Install();
    // One entry is used up per Step call, in order, so the five entries match the five calls
    // below.
    fake.steps = {{SSPI_STATUS_CONTINUE, "negotiate"},
                  {SSPI_STATUS_OK, "authenticate"},
                  {SSPI_STATUS_OK, ""},
                  {SSPI_STATUS_LOGON_DENIED, ""},
                  {SSPI_STATUS_FAILED, "junk"}};
    std::unique_ptr<CSspiContext> context(SspiCreate("NTLM", true));
    TArray<uint8_t> token;
    // Starts as true so that the false expected after the first step proves that Step wrote it.
    bool complete = true;
    EXPECT_EQ(context->Step(nullptr, 0, &token, &complete), SSPI_RESULT_OK);
    EXPECT_FALSE(complete);
    EXPECT_FALSE(context->FirstStepPending());
    EXPECT_EQ(Bytes(token), "negotiate");

    // The zero in the middle shows that the challenge is passed on by its length of 4.
    const uint8_t challenge[] = {'c', 'h', 0, 'l'};
    EXPECT_EQ(context->Step(challenge, sizeof(challenge), &token, &complete), SSPI_RESULT_OK);
    EXPECT_TRUE(complete);
    EXPECT_EQ(Bytes(token), "authenticate");

    // A step after a complete one still runs on the same context; one
    // without an output token leaves the caller's array empty.
    EXPECT_EQ(context->Step(challenge, 2, &token, &complete), SSPI_RESULT_OK);
    EXPECT_TRUE(complete);
    EXPECT_EQ(token.Count(), 0u);
    // The flag is still true from the step before, so a denied logon has to clear it.
    EXPECT_EQ(context->Step(nullptr, 0, &token, &complete), SSPI_RESULT_LOGON_DENIED);
    EXPECT_FALSE(complete);
    EXPECT_EQ(context->Step(nullptr, 0, &token, &complete), SSPI_RESULT_FAILED);
    ASSERT_EQ(fake.calls.stepInputs.size(), 5u);
    EXPECT_EQ(fake.calls.stepInputs[0], "<none>");
    // The explicit 4 is needed: built from the bare literal, the string would end at the zero and
    // hold just "ch".
    EXPECT_EQ(fake.calls.stepInputs[1], std::string("ch\0l", 4));
    // Five steps ran, two of them failing, yet the provider state was opened once.
    EXPECT_EQ(fake.calls.opened, 1);
}

TEST(Sspi, UserNameAndSessionKeyReportTheirOwnFailures) {
    CSspiFake fake;
    fake.Install();
    std::unique_ptr<CSspiContext> context(SspiCreate("NTLM", true));
    TArray<char> name;
    TArray<uint8_t> key;
    // Nothing is scripted yet, so both queries fail, each with its own result code.
    EXPECT_EQ(context->GetUserName(&name), SSPI_RESULT_FAILED);
    EXPECT_EQ(context->GetSessionKey(&key), SSPI_RESULT_NO_SESSION_KEY);
    fake.userName = "CORP\\ada";
    fake.sessionKey = std::string("\x01\x00\x02", 3);
    EXPECT_EQ(context->GetUserName(&name), SSPI_RESULT_OK);
    EXPECT_STREQ(name.Ptr(), "CORP\\ada");
    EXPECT_EQ(context->GetSessionKey(&key), SSPI_RESULT_OK);
    EXPECT_EQ(Bytes(key), std::string("\x01\x00\x02", 3));
}

}  // namespace
