// What the login screen's three parts share: the login frame
// (ActFrLogin.h), the login dialog (ActDlgLogin.h) and the login control
// with its host (ActCtlLoginLegacy.h). Their control messages and
// notifications, the credentials record the dialog and the control
// exchange, the account-name suffixes of the territories and the seam
// through which the screen reaches the network client and the system.
//
// Passwords: every copy the screen makes (the credentials record, the
// control's remembered password, the dialog's buffers) is wiped with
// OsSecureZero on every path, errors and destruction included; a password
// never goes into a log line, a broadcast or a file.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Net/Cli/GcApi.h"

#include <cstdint>

// The credentials record: the account name with its suffix, then the
// password; the rest of the record stays zero.
constexpr uint32_t ACT_LOGIN_NAME_CHARS = 64;
constexpr uint32_t ACT_LOGIN_PASSWORD_CHARS = 101;
struct ActLoginCredentials {
    char16_t name[ACT_LOGIN_NAME_CHARS];
    char16_t password[ACT_LOGIN_PASSWORD_CHARS];
};

// The login control's messages (its host forwards them to its page).
constexpr uint32_t ACT_CTL_LOGIN_MSG_GET_CREDENTIALS = 1086;  // p1 ActLoginCredentials*
constexpr uint32_t ACT_CTL_LOGIN_MSG_CLEAR = 1087;
constexpr uint32_t ACT_CTL_LOGIN_MSG_FORGET_TYPED = 1088;  // empties an unremembered password
constexpr uint32_t ACT_CTL_LOGIN_MSG_IS_COMPLETE = 1089;   // p2 uint32_t*
constexpr uint32_t ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT = 1090;
constexpr uint32_t ACT_CTL_LOGIN_MSG_FOCUS_EMPTY = 1091;
constexpr uint32_t ACT_CTL_LOGIN_MSG_SET_TERRITORY = 1092;  // p1 0..2
constexpr uint32_t ACT_CTL_LOGIN_NOTIFY_COMPLETE = 7;       // p1 the completeness
constexpr uint32_t ACT_CTL_LOGIN_NOTIFY_SUBMIT = 8;
constexpr uint32_t ACT_LOGIN_TERRITORIES = 3;

// The login dialog's messages and notifications.
constexpr uint32_t ACT_DLG_LOGIN_MSG_LOGIN = 86;  // p1 the password
constexpr uint32_t ACT_DLG_LOGIN_MSG_CLEAR = 87;
constexpr uint32_t ACT_DLG_LOGIN_MSG_FORGET_TYPED = 88;
constexpr uint32_t ACT_DLG_LOGIN_MSG_GET_CREDENTIALS = 89;  // p1 ActLoginCredentials*
constexpr uint32_t ACT_DLG_LOGIN_MSG_RESET_FOCUS = 90;
constexpr uint32_t ACT_DLG_LOGIN_NOTIFY_ACCEPTED = 7;  // p1 const ActLoginAccepted*
constexpr uint32_t ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT = 10;
constexpr uint32_t ACT_DLG_LOGIN_NOTIFY_ONE_TIME_CODE = 11;  // p1 the request kind
struct ActLoginAccepted {
    const GcLoginResult* result;
    uint32_t emailStatus;
    uint32_t platformLogin;
};

// Net codes the screen reads besides the network client's named ones.
constexpr uint32_t ACT_NET_MOTD = 51;

// The account-name suffix of a suffix code (1, 3, 4, 5, 6), else null.
const char16_t* ActLoginSuffixText(uint32_t code);

// What the login screen reaches outside the interface (a test seam; a null
// member keeps the program's own, named in brackets).
struct ActLoginHost {
    // GcApiPortalLogin
    void (*portalLogin)(const char16_t* name, const char16_t* password, const char16_t* character);
    void (*cancel)(uint32_t kind);  // GcApiCancel
    void (*logout)();               // GcApiLogout
    // GcApiReadSavedCredentials: the callback may run before this returns
    void (*readCredentials)(GcSavedCredentialsProc callback, uintptr_t param);
    void (*saveCredentials)(const char16_t* name, const char16_t* password);  // net code 211
    void (*deleteCredentials)();                                              // net code 212
    int32_t (*loginStatus)(int32_t* detail);                                  // GcApiGetLoginStatus
    uint32_t (*accountTerritory)();                             // GcApiGetAccountTerritory
    uint32_t (*textLanguage)();                                 // UiLanguageGet(UI_LANGUAGE_TEXT)
    uint32_t (*userLanguage)();                                 // OsGetUserLanguage
    int32_t (*userCountry)();                                   // OsGetUserCountry (1: Korea)
    int32_t (*installTerritory)();                              // InstallGetTerritory
    void (*submitOtp)(const char16_t* code, bool allowlistIp);  // GcApiPortalSubmitOtp
    void (*selectAccount)(const char16_t* alias);               // GcApiPortalSelectAccount
    void (*getAliases)(TArray<GcPortalAlias>* out);             // GcApiPortalGetAliases
    // The gaming platform (none is attached in the product).
    bool (*platformActive)();                                  // GcPlatformIsPresent
    void (*requestTicket)();                                   // GcPlatformRequestAuthTicket
    void (*cancelTicket)();                                    // GcPlatformCancelAuthTicket
    void (*platformLogin)(bool create, const char16_t* name);  // GcApiPlatformLogin
    // The platform's text n (decoded; 0 names its icon's art), null: none.
    const char16_t* (*platformText)(uint32_t index);
    uint32_t (*loginProvider)();  // GcApiGetLoginProvider
    uint32_t (*accountKind)();    // GcApiGetAccountKind
    // The accepted licence-terms version (one byte; GcApiSendLoginChoice,
    // the authentication message that carries it).
    void (*acceptEula)(uint32_t version);
    void (*resendEmail)();                                                // GcApiResendEmail
    void (*changeEmail)(const char16_t* name, const char16_t* password);  // GcApiChangeAccountName
    void (*platformAccountLink)();  // GcApiPlatformAccountLink
    // Whether the platform offers to link its account (none does here: false).
    bool (*accountLinkOffered)();
    void (*accountName)(char16_t* out, uint32_t chars);  // GcApiGetAccountName
};
void ActLoginSetHost(const ActLoginHost* host);

// The host's answers, for the three parts.
void ActLoginPortalLogin(const char16_t* name, const char16_t* password, const char16_t* character);
void ActLoginCancel(uint32_t kind);
void ActLoginLogout();
void ActLoginReadCredentials(GcSavedCredentialsProc callback, uintptr_t param);
void ActLoginSaveCredentials(const char16_t* name, const char16_t* password);
void ActLoginDeleteCredentials();
// The first word of a network result's data; 0 when it carries less.
uint32_t ActLoginPostWord(const FrameMsgPost* post);
int32_t ActLoginStatusDetail();  // the detail of the login status, -1 on a server error
// The login status itself (-1 until the server's first answer), its detail in *detail.
int32_t ActLoginStatus(int32_t* detail);
uint32_t ActLoginAccountTerritory();
uint32_t ActLoginTextLanguage();
uint32_t ActLoginUserLanguage();
int32_t ActLoginUserCountry();
int32_t ActLoginInstallTerritory();
void ActLoginSubmitOtp(const char16_t* code, bool allowlistIp);
void ActLoginSelectAccount(const char16_t* alias);
void ActLoginGetAliases(TArray<GcPortalAlias>* out);
bool ActLoginPlatformActive();
void ActLoginRequestTicket();
void ActLoginCancelTicket();
void ActLoginPlatformLogin(bool create, const char16_t* name);
// The platform's text n as a coded text in *out (an empty text when the
// platform has none: the platform layer carries no texts of its own).
const char16_t* ActLoginPlatformText(uint32_t index, TextBuffer* out);
uint32_t ActLoginProvider();
uint32_t ActLoginAccountKind();
void ActLoginAcceptEula(uint32_t version);
void ActLoginResendEmail();
void ActLoginChangeEmail(const char16_t* name, const char16_t* password);
void ActLoginPlatformAccountLink();
bool ActLoginAccountLinkOffered();
// The account name the network client holds, terminated within chars.
void ActLoginAccountName(char16_t* out, uint32_t chars);
