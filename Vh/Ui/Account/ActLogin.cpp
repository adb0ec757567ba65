// The login screen's shared pieces (see ActLogin.h).
#include "Vh/Ui/Account/ActLogin.h"

#include "Base/Os/Install.h"
#include "Base/Os/SysInfo.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiLanguage.h"

#include <cstring>

namespace {

// The one piece of state behind the wrappers below. Each wrapper tests this pointer and then the
// single entry it needs, so a host may fill in only some entries and the rest still reach the
// client API, platform or system call. Two entries have no such fallback: platformText gives way
// to an empty string and accountLinkOffered to false.
const ActLoginHost* s_host = nullptr;

// The account-name suffixes by suffix code. These are configuration: the
// placeholders name no real service, and a release fills in the domain of
// each territory's regional account service.
struct SuffixRow {
    uint32_t code;
    const char16_t* text;
};
constexpr SuffixRow SUFFIXES[] = {
    {1, u"@territory1.example"}, {3, u"@territory3.example"}, {4, u"@territory4.example"},
    {5, u"@territory5.example"}, {6, u"@territory6.example"},
};

}  // namespace

// Linear search over the table. A code without a row, such as 2, gives null, so callers must test
// the result before appending it. A found string has static storage and is never freed.
const char16_t* ActLoginSuffixText(uint32_t code) {
    for (const SuffixRow& row : SUFFIXES)
        if (row.code == code)
            return row.text;
    return nullptr;
}

// Keeps the pointer and copies nothing, so the host must outlive its use here. Passing null sends
// every later call back to the defaults.
void ActLoginSetHost(const ActLoginHost* host) {
    s_host = host;
}

void ActLoginPortalLogin(const char16_t* name, const char16_t* password,
                         const char16_t* character) {
    if (s_host && s_host->portalLogin)
        s_host->portalLogin(name, password, character);
    else
        GcApiPortalLogin(name, password, character);
}

void ActLoginCancel(uint32_t kind) {
    if (s_host && s_host->cancel)
        s_host->cancel(kind);
    else
        GcApiCancel(kind);
}

void ActLoginLogout() {
    if (s_host && s_host->logout)
        s_host->logout();
    else
        GcApiLogout();
}

// Hands the callback and its parameter on untouched; this function never calls the callback
// itself.
void ActLoginReadCredentials(GcSavedCredentialsProc callback, uintptr_t param) {
    if (s_host && s_host->readCredentials)
        s_host->readCredentials(callback, param);
    else
        GcApiReadSavedCredentials(callback, param);
}

// Passes both pointers on and keeps no copy, so wiping the strings remains the caller's job.
void ActLoginSaveCredentials(const char16_t* name, const char16_t* password) {
    if (s_host && s_host->saveCredentials)
        s_host->saveCredentials(name, password);
    else
        GcApiSaveCredentials(name, password);
}

void ActLoginDeleteCredentials() {
    if (s_host && s_host->deleteCredentials)
        s_host->deleteCredentials();
    else
        GcApiDeleteSavedCredentials();
}

// Returns the status and fills in detail, which must not be null because it is written before
// either source is asked. The -1 stays in place when the source leaves detail alone.
int32_t ActLoginStatus(int32_t* detail) {
    *detail = -1;
    return s_host && s_host->loginStatus ? s_host->loginStatus(detail)
                                         : GcApiGetLoginStatus(detail);
}

// Reads the first four bytes of a post. A post of 3 bytes or one without data gives 0, which a
// caller can't tell from a real 0; of an 8 byte post only the first word counts.
uint32_t ActLoginPostWord(const FrameMsgPost* post) {
    uint32_t word = 0;
    // The size test must come before the copy, which would otherwise read past a short post.
    // memcpy also spares the data any alignment demand.
    if (post->bytes >= sizeof(word) && post->data)
        std::memcpy(&word, post->data, sizeof(word));
    return word;
}

// The detail counts only while the status is 0. With any other status the result is -1, even if
// the source wrote a detail.
int32_t ActLoginStatusDetail() {
    int32_t detail = -1;
    const int32_t error = ActLoginStatus(&detail);
    return error ? -1 : detail;
}

uint32_t ActLoginAccountTerritory() {
    return s_host && s_host->accountTerritory ? s_host->accountTerritory()
                                              : GcApiGetAccountTerritory();
}

uint32_t ActLoginTextLanguage() {
    if (s_host && s_host->textLanguage)
        return s_host->textLanguage();
    // Only this default path turns the no-language marker into 0; a host's answer is returned
    // unchanged.
    const uint32_t language = UiLanguageGet(UI_LANGUAGE_TEXT);
    return language == UI_LANGUAGE_NONE ? 0 : language;
}

uint32_t ActLoginUserLanguage() {
    return s_host && s_host->userLanguage ? s_host->userLanguage() : OsGetUserLanguage();
}

int32_t ActLoginUserCountry() {
    return s_host && s_host->userCountry ? s_host->userCountry() : OsGetUserCountry();
}

int32_t ActLoginInstallTerritory() {
    return s_host && s_host->installTerritory ? s_host->installTerritory() : InstallGetTerritory();
}

void ActLoginSubmitOtp(const char16_t* code, bool allowlistIp) {
    if (s_host && s_host->submitOtp)
        s_host->submitOtp(code, allowlistIp);
    else
        GcApiPortalSubmitOtp(code, allowlistIp);
}

void ActLoginSelectAccount(const char16_t* alias) {
    if (s_host && s_host->selectAccount)
        s_host->selectAccount(alias);
    else
        GcApiPortalSelectAccount(alias);
}

void ActLoginGetAliases(TArray<GcPortalAlias>* out) {
    if (s_host && s_host->getAliases)
        s_host->getAliases(out);
    else
        GcApiPortalGetAliases(out);
}

bool ActLoginPlatformActive() {
    return s_host && s_host->platformActive ? s_host->platformActive() : GcPlatformIsPresent();
}

void ActLoginRequestTicket() {
    if (s_host && s_host->requestTicket)
        s_host->requestTicket();
    else
        GcPlatformRequestAuthTicket();
}

void ActLoginCancelTicket() {
    if (s_host && s_host->cancelTicket)
        s_host->cancelTicket();
    else
        GcPlatformCancelAuthTicket();
}

void ActLoginPlatformLogin(bool create, const char16_t* name) {
    if (s_host && s_host->platformLogin)
        s_host->platformLogin(create, name);
    else
        GcApiPlatformLogin(create, name);
}

// Without a host text every index yields the empty string. The text goes in as a parameter of the
// literal format, not as the format itself.
const char16_t* ActLoginPlatformText(uint32_t index, TextBuffer* out) {
    const char16_t* text = s_host && s_host->platformText ? s_host->platformText(index) : nullptr;
    return TextEncodeFormatBuf(out, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, text ? text : u"")});
}

uint32_t ActLoginProvider() {
    return s_host && s_host->loginProvider ? s_host->loginProvider() : GcApiGetLoginProvider();
}

uint32_t ActLoginAccountKind() {
    return s_host && s_host->accountKind ? s_host->accountKind() : GcApiGetAccountKind();
}

// Only the low byte of the version is sent on either path, so 0x102 goes out as 2.
void ActLoginAcceptEula(uint32_t version) {
    if (s_host && s_host->acceptEula)
        s_host->acceptEula(version & 0xff);
    else
        GcApiSendLoginChoice(version & 0xff);
}

void ActLoginResendEmail() {
    if (s_host && s_host->resendEmail)
        s_host->resendEmail();
    else
        GcApiResendEmail();
}

void ActLoginChangeEmail(const char16_t* name, const char16_t* password) {
    if (s_host && s_host->changeEmail)
        s_host->changeEmail(name, password);
    else
        GcApiChangeAccountName(name, password);
}

void ActLoginPlatformAccountLink() {
    if (s_host && s_host->platformAccountLink)
        s_host->platformAccountLink();
    else
        GcApiPlatformAccountLink();
}

bool ActLoginAccountLinkOffered() {
    return s_host && s_host->accountLinkOffered && s_host->accountLinkOffered();
}

// chars counts char16_t units including the terminator, so a buffer of 32 holds at most 31 units
// of name. A null buffer or a count of 0 is left untouched.
void ActLoginAccountName(char16_t* out, uint32_t chars) {
    if (!out || !chars)
        return;
    // Leaves an empty name if the source writes nothing.
    out[0] = 0;
    if (s_host && s_host->accountName)
        s_host->accountName(out, chars);
    else
        GcApiGetAccountName(out, chars);
    // Ends the string even when the source filled the whole buffer, at the cost of the last unit;
    // with chars at 1 the result is always empty.
    out[chars - 1] = 0;
}
