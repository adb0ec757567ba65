// The security-context wrapper: one authentication exchange (credentials,
// then token steps) of a named security package, handing out each output
// token as bytes. The web portal's domain login uses it.
//
// There is no security provider on Linux by default: SspiCreate answers
// null until a provider is installed (SspiSetProvider), and the portal then
// uses its password form. A provider is a table of procedures on a state of
// its own per context; tests install the fake of tests/TestUtil/Sspi.
//
// Invariants:
// - A context owns a copy of its package name and its provider state; the
//   state is closed exactly once, by the destructor.
// - The provider's answers become the wrapper's three results (0, 11, 48);
//   nothing is logged here, and token bytes are never logged anywhere.
//
// The security-context wrapper (Net/Sspi, SspiCreate) reaches a security provider installed from
// above (SspiSetProvider, a table of procedures); there is none by default, so the portal's domain
// login falls back to its password form. CSspiFake (tests/TestUtil/Sspi) is the scripted provider
// of the tests.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Results of the context's operations.
constexpr uint32_t SSPI_RESULT_OK = 0;
constexpr uint32_t SSPI_RESULT_LOGON_DENIED = 11;
constexpr uint32_t SSPI_RESULT_FAILED = 48;
constexpr uint32_t SSPI_RESULT_NO_SESSION_KEY = 51;

// What a provider's step reports.
enum ESspiStatus : int32_t {
    SSPI_STATUS_OK = 0,            // the exchange is complete
    SSPI_STATUS_CONTINUE = 1,      // more steps are needed
    SSPI_STATUS_LOGON_DENIED = 2,  // the credentials were refused
    SSPI_STATUS_FAILED = 3,        // anything else
};

// The identity credentials are asked for; a part of length 0 is left out.
struct SspiIdentity {
    const char* domain;
    uint32_t domainChars;
    const char* user;
    uint32_t userChars;
    const char* password;
    uint32_t passwordChars;
};

struct SspiProvider {
    // A new state for one context of the package; null when the provider
    // does not know the package.
    void* (*open)(const char* package, bool clientSide);
    void (*close)(void* state);
    // identity null: the logged-on user's credentials.
    ESspiStatus (*acquireCredentials)(void* state, const SspiIdentity* identity);
    // One exchange step; input null on a client's first step. The output
    // token replaces *output (left empty when there is none).
    ESspiStatus (*step)(void* state, const uint8_t* input, uint32_t inputBytes,
                        TArray<uint8_t>* output);
    // The context's user name (zero-terminated) and session key.
    bool (*userName)(void* state, TArray<char>* output);
    bool (*sessionKey)(void* state, TArray<uint8_t>* output);
};

// Installs the provider (null: none). Set at start-up, before any context
// is made; contexts made earlier keep the provider they were made with.
void SspiSetProvider(const SspiProvider* provider);

class CSspiContext {
public:
    CSspiContext(const SspiProvider* provider, void* state, const char* package, bool clientSide);
    virtual ~CSspiContext();
    CSspiContext(const CSspiContext&) = delete;
    CSspiContext& operator=(const CSspiContext&) = delete;

    // Credentials for the identity's non-empty parts: 0, or 48 when refused.
    virtual uint32_t AcquireCredentials(const char* domain, uint32_t domainChars, const char* user,
                                        uint32_t userChars, const char* password,
                                        uint32_t passwordChars);
    // The logged-on user's credentials (AcquireCredentials with nothing given).
    virtual uint32_t AcquireDefaultCredentials();
    // One step: input null (and 0 bytes) on a client's first step. The output
    // token replaces *output; *complete tells whether the exchange is done.
    // 0 (complete, or more steps needed), 11 (logon denied), 48 (other).
    virtual uint32_t Step(const uint8_t* input, uint32_t inputBytes, TArray<uint8_t>* output,
                          bool* complete);
    // 0 with the user name, zero-terminated; 48 on failure.
    virtual uint32_t GetUserName(TArray<char>* output);
    // 0 with the session key's bytes; 51 on failure.
    virtual uint32_t GetSessionKey(TArray<uint8_t>* output);

    const char* Package() const {
        return m_package;
    }
    bool ClientSide() const {
        return m_clientSide;
    }
    bool CredentialsAcquired() const {
        return m_credentialsAcquired;
    }
    bool FirstStepPending() const {
        return m_firstStepPending;
    }

private:
    const SspiProvider* m_provider;
    void* m_state;
    char* m_package;
    bool m_clientSide;
    bool m_credentialsAcquired = false;
    bool m_firstStepPending = true;
};

// A new context of the package (nothing acquired yet), or null when no
// provider is installed or the provider does not know the package.
CSspiContext* SspiCreate(const char* package, bool clientSide);
