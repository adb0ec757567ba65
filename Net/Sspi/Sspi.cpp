// The security-context wrapper over the installed provider. See Sspi.h.
#include "Net/Sspi/Sspi.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <atomic>

namespace {

std::atomic<const SspiProvider*> s_provider{nullptr};

}  // namespace

// Only the pointer is kept, so the table must outlive the contexts made with it.
void SspiSetProvider(const SspiProvider* provider) {
    s_provider.store(provider);
}

CSspiContext* SspiCreate(const char* package, bool clientSide) {
    // Loaded once, so the check, the open call and the new context all use the same table even if
    // another is installed meanwhile.
    const SspiProvider* provider = s_provider.load();
    if (!provider || !package)
        return nullptr;
    void* state = provider->open(package, clientSide);
    if (!state)
        return nullptr;
    // The context takes over the open state, and the caller owns the context; deleting it closes
    // the state.
    return new CSspiContext(provider, state, package, clientSide);
}

CSspiContext::CSspiContext(const SspiProvider* provider, void* state, const char* package,
                           bool clientSide)
    : m_provider(provider), m_state(state), m_package(StrDup(package)), m_clientSide(clientSide) {
    ASSERT_TEXT(provider && state, "a context is made by SspiCreate with an open state");
}

CSspiContext::~CSspiContext() {
    // Closed through the context's own provider, since the installed one may have changed and
    // would not know this state.
    m_provider->close(m_state);
    MemFree(m_package);
}

uint32_t CSspiContext::AcquireCredentials(const char* domain, uint32_t domainChars,
                                          const char* user, uint32_t userChars,
                                          const char* password, uint32_t passwordChars) {
    // A part of length 0 is passed as a null pointer, whatever the caller gave for it.
    const SspiIdentity identity{domainChars ? domain : nullptr,     domainChars,
                                userChars ? user : nullptr,         userChars,
                                passwordChars ? password : nullptr, passwordChars};
    const bool given = domainChars || userChars || passwordChars;
    // Any status but OK gives 48 here, a denied logon included; result 11 comes only from Step.
    if (m_provider->acquireCredentials(m_state, given ? &identity : nullptr) != SSPI_STATUS_OK)
        return SSPI_RESULT_FAILED;
    m_credentialsAcquired = true;
    return SSPI_RESULT_OK;
}

uint32_t CSspiContext::AcquireDefaultCredentials() {
    // With all lengths 0 the provider gets a null identity, its sign for the logged-on user.
    return AcquireCredentials(nullptr, 0, nullptr, 0, nullptr, 0);
}

uint32_t CSspiContext::Step(const uint8_t* input, uint32_t inputBytes, TArray<uint8_t>* output,
                            bool* complete) {
    // Emptied before the provider reads input, so input must not point into *output.
    output->SetCount(0);
    const ESspiStatus status =
        m_provider->step(m_state, inputBytes ? input : nullptr, inputBytes, output);
    // Cleared whatever the status, so a failed first step counts as taken.
    m_firstStepPending = false;
    *complete = status == SSPI_STATUS_OK;
    switch (status) {
        case SSPI_STATUS_OK:
        // Continuing also returns 0, so callers must look at *complete to know whether to send
        // another token.
        case SSPI_STATUS_CONTINUE:
            return SSPI_RESULT_OK;
        case SSPI_STATUS_LOGON_DENIED:
            return SSPI_RESULT_LOGON_DENIED;
        default:
            return SSPI_RESULT_FAILED;
    }
}

uint32_t CSspiContext::GetUserName(TArray<char>* output) {
    output->SetCount(0);
    if (!m_provider->userName(m_state, output))
        return SSPI_RESULT_FAILED;
    // The terminator is added only if missing, and it counts: three letters without one become
    // four elements, and an empty name becomes a single 0.
    if (!output->Count() || (*output)[output->Count() - 1])
        output->Add(0);
    return SSPI_RESULT_OK;
}

uint32_t CSspiContext::GetSessionKey(TArray<uint8_t>* output) {
    output->SetCount(0);
    // The key is binary, so no terminator is added and its length is the array's count.
    return m_provider->sessionKey(m_state, output) ? SSPI_RESULT_OK : SSPI_RESULT_NO_SESSION_KEY;
}
