// A scripted security provider for tests of the security-context wrapper
// and of the portal's domain login: it knows one package, answers each step
// with the next scripted status and token, and records what it was asked.
// Install it with CSspiFake::Install (removed again by the destructor).
#pragma once

#include "Net/Sspi/Sspi.h"

#include <cstring>
#include <string>
#include <vector>

// Plays the part of a security provider whose answers a test has written down in advance. The
// provider callbacks are static and ignore the context handed to them; they reach the live object
// through one shared pointer, set by the constructor and cleared by the destructor, so only one
// fake may exist at a time. A test fills in the script, calls Install, runs the code under test
// and then reads the recorded calls. Opening a context rewinds the script, and each step consumes
// one entry.
class CSspiFake {
public:
    struct StepAnswer {
        ESspiStatus status;
        std::string token;
    };
    struct Calls {
        std::string package;
        bool clientSide = false;
        int opened = 0;
        int closed = 0;
        bool identityGiven = false;
        std::string domain, user, password;
        std::vector<std::string> stepInputs;  // "<none>" for a step without input
    };

    CSspiFake() {
        s_fake = this;
    }
    ~CSspiFake() {
        SspiSetProvider(nullptr);
        s_fake = nullptr;
    }
    CSspiFake(const CSspiFake&) = delete;
    CSspiFake& operator=(const CSspiFake&) = delete;

    void Install() {
        // Static because the provider is registered by address; one table serves every instance,
        // since its callbacks go through s_fake.
        static const SspiProvider provider{Open, Close, Acquire, Step, UserName, SessionKey};
        SspiSetProvider(&provider);
    }

    std::string knownPackage = "NTLM";
    ESspiStatus acquireStatus = SSPI_STATUS_OK;
    std::vector<StepAnswer> steps;
    std::string userName;    // empty: the query fails
    std::string sessionKey;  // empty: the query fails
    Calls calls;

private:
    static inline CSspiFake* s_fake = nullptr;
    static inline size_t s_nextStep = 0;

    static void* Open(const char* package, bool clientSide) {
        // An unknown package gets null and leaves the record untouched, so opened counts
        // successful opens only.
        if (s_fake->knownPackage != package)
            return nullptr;
        s_fake->calls.package = package;
        s_fake->calls.clientSide = clientSide;
        ++s_fake->calls.opened;
        s_nextStep = 0;
        return s_fake;
    }
    static void Close(void*) {
        ++s_fake->calls.closed;
    }
    static ESspiStatus Acquire(void*, const SspiIdentity* identity) {
        Calls& c = s_fake->calls;
        c.identityGiven = identity != nullptr;
        if (identity) {
            c.domain.assign(identity->domain ? identity->domain : "", identity->domainChars);
            c.user.assign(identity->user ? identity->user : "", identity->userChars);
            c.password.assign(identity->password ? identity->password : "",
                              identity->passwordChars);
        }
        return s_fake->acquireStatus;
    }
    static ESspiStatus Step(void*, const uint8_t* input, uint32_t bytes, TArray<uint8_t>* out) {
        // Recorded before the script is consulted, so a step beyond its end, which fails, still
        // shows up here.
        s_fake->calls.stepInputs.push_back(
            input ? std::string(reinterpret_cast<const char*>(input), bytes) : "<none>");
        if (s_nextStep >= s_fake->steps.size())
            return SSPI_STATUS_FAILED;
        const StepAnswer& answer = s_fake->steps[s_nextStep++];
        // The token goes out whatever the status is, so a scripted failure can carry one too.
        out->Append(reinterpret_cast<const uint8_t*>(answer.token.data()),
                    unsigned(answer.token.size()));
        return answer.status;
    }
    static bool UserName(void*, TArray<char>* out) {
        if (s_fake->userName.empty())
            return false;
        // The count includes the terminator: a name of 4 characters appends 5.
        out->Append(s_fake->userName.c_str(), unsigned(s_fake->userName.size() + 1));
        return true;
    }
    static bool SessionKey(void*, TArray<uint8_t>* out) {
        if (s_fake->sessionKey.empty())
            return false;
        // Raw bytes without a terminator, so the key may contain zeros.
        out->Append(reinterpret_cast<const uint8_t*>(s_fake->sessionKey.data()),
                    unsigned(s_fake->sessionKey.size()));
        return true;
    }
};
