// The net client's side of the web-portal login: starts the portal's
// operations for the interface and turns their notifies into net codes and,
// at the end, into the account login with the portal's token. Runs on the
// net client's event context (the portal's replies arrive there too).
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Net/Cli/GcTrans.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

struct PortalLogin {
    char16_t characterName[20] = {};
    bool sendStatus = false;
    char16_t provider[32] = {};
    char16_t loginName[64] = {};
    char16_t alias[GC_PORTAL_ALIAS_CHARS] = {};
    bool waiting = false;  // for a one-time code or a choice of account
};
PortalLogin s_login;

void PostLoginError(uint32_t error, const GcPortalErrors* words,
                    const IoAddress* server = nullptr) {
    s_login.waiting = false;
    GcLoginResult result{};
    if (server)
        result.serverAddress = *server;
    result.error = error;
    if (words) {
        result.portalError[0] = words->code;
        result.portalError[1] = words->server;
        result.portalError[2] = words->module;
        result.portalError[3] = words->line;
    }
    StrCopy(result.provider, s_login.provider, 32);
    StrCopy(result.accountName, s_login.loginName, 64);
    GcPost(GC_NET_LOGIN, &result, sizeof(result));
}

void PostPortalError(const GcPortalErrors& words) {
    if (words.code != GC_PORTAL_ERROR_TRANSPORT) {
        PostLoginError(words.code == 42 ? 242 : words.code, &words);
        return;
    }
    // The error box names the server that could not be reached.
    IoAddress tried{};
    GcPortalGetFailedAddress(&tried);
    PostLoginError(words.code, &words, &tried);
}

// Names of the notify codes this client's portal never sends.
const char* UnknownCodeName(uint32_t operation) {
    static const char* const NAMES[] = {"PORTAL_NOTIFY_MIGRATE_ACCOUNT",
                                        "PORTAL_NOTIFY_UNKNOWN_CODE",
                                        "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE",
                                        "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
                                        "PORTAL_NOTIFY_AUTH_PORTAL_ID",
                                        "PORTAL_NOTIFY_REGISTER_PHONE",
                                        "PORTAL_NOTIFY_AUTHZ_REQUEST",
                                        "PORTAL_NOTIFY_GRANT_AUTHZ",
                                        "PORTAL_NOTIFY_DENY_AUTHZ",
                                        "PORTAL_NOTIFY_WHITELIST_IP",
                                        "PORTAL_NOTIFY_PRESENCE_WHISPER",
                                        "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK"};
    return operation >= 5 && operation <= 16 ? NAMES[operation - 5] : "PORTAL_NOTIFY_UNKNOWN_CODE";
}

void OnNotify(uint32_t operation, uint32_t bytes, const void* record, uintptr_t) {
    GcPortalErrors error{};
    if (bytes >= sizeof(error))
        std::memcpy(&error, record, sizeof(error));
    switch (operation) {
        case GC_PORTAL_OP_LOGIN:
            if (error.code)
                PostPortalError(error);
            else
                GcPortalGetGameAccounts(GC_PORTAL_PRODUCT_CODE);
            break;
        case GC_PORTAL_OP_SECOND_FACTOR: {
            GcPortalSecondFactor factor{};
            std::memcpy(&factor, record, bytes < sizeof(factor) ? bytes : sizeof(factor));
            if (error.code)
                PostPortalError(error);
            else {
                s_login.waiting = true;
                GcPost(GC_NET_PORTAL_SECOND_FACTOR, &factor.kind, sizeof(factor.kind));
            }
            break;
        }
        case GC_PORTAL_OP_TOKEN: {
            if (error.code || bytes < sizeof(GcPortalToken)) {
                LogMsg(LOG_PERF, "Portal login failure");
                PostPortalError(error);
                break;
            }
            GcPortalToken token;
            std::memcpy(&token, record, sizeof(token));
            uint8_t userId[16];
            GcPortalGetUserId(userId);
            GcApiAccountLogin(userId, token.token, s_login.provider, s_login.characterName,
                              s_login.loginName, s_login.sendStatus);
            OsSecureZero(&token, sizeof(token));
            break;
        }
        case GC_PORTAL_OP_ACCOUNTS: {
            GcPortalAccounts accounts{};
            std::memcpy(&accounts, record, bytes < sizeof(accounts) ? bytes : sizeof(accounts));
            if (!accounts.count) {
                LogMsg(LOG_ERROR, "No Vh1 account associated with this portal account");
                if (error.code)
                    PostLoginError(GC_PORTAL_LOGIN_ACCOUNTS_FAILED, &error);
                else
                    PostLoginError(GC_PORTAL_LOGIN_NO_ACCOUNT, nullptr);
            } else if (accounts.count > 1) {
                LogMsg(LOG_ERROR,
                       "Too many Vh1 accounts associated with this portal account (n=%u)",
                       accounts.count);
                PostLoginError(GC_PORTAL_LOGIN_TOO_MANY, nullptr);
                s_login.waiting = true;  // for the player's choice
            } else {
                StrCopy(s_login.alias, accounts.aliases[0].text, GC_PORTAL_ALIAS_CHARS);
                GcPortalGetToken(GC_PORTAL_PRODUCT_CODE, s_login.alias);
            }
            break;
        }
        case 6:
            break;
        default:
            LogMsg(LOG_ERROR, "Unknown PortalNotify code = %s", UnknownCodeName(operation));
            PostLoginError(GC_PORTAL_ERROR_REPLY, nullptr);
            break;
    }
}

// A caller that starts an operation while one runs cancels that one first.
void MakeIdle() {
    s_login.waiting = false;
    if (GcPortalIsBusy())
        GcPortalCancel();
}

}  // namespace

void GcApiPortalLogin(const char16_t* name, const char16_t* password,
                      const char16_t* characterName) {
    GcApiCancelMatching(0xDFFFFFFF);
    GcApiUpdateTransactions();
    if (!GcPortalIsInitialized()) {
        PostLoginError(GC_PORTAL_LOGIN_NOT_STARTED, nullptr);
        return;
    }
    s_login.sendStatus = !characterName;
    StrCopy(s_login.characterName, characterName ? characterName : u"", 20);
    GcPortalSetNotify(OnNotify, 0);
    if (!name || !password) {
        MakeIdle();
        GcPortalGetToken(GC_PORTAL_PRODUCT_CODE, s_login.alias);
        return;
    }
    StrCopy(s_login.provider, u"Portal", 32);
    StrCopy(s_login.loginName, name, 64);
    MakeIdle();
    GcPortalLogin(name, password);
}

void GcApiPortalPlatformLogin(const char16_t* provider, const char16_t* accountIdText,
                              const char16_t* ticket, bool allowCreate, const char16_t* name) {
    if (!GcPortalIsInitialized()) {
        PostLoginError(GC_PORTAL_LOGIN_NOT_STARTED, nullptr);
        return;
    }
    GcPortalSetNotify(OnNotify, 0);
    StrCopy(s_login.provider, provider ? provider : u"", 32);
    StrCopy(s_login.loginName, name && name[0] ? name : accountIdText ? accountIdText : u"", 64);
    MakeIdle();
    GcPortalPlatformLogin(provider, accountIdText, ticket, allowCreate, name);
}

void GcApiPlatformLogin(bool allowCreate, const char16_t* name) {
    const char* ticket = GcPlatformGetAuthTicket();
    const char* accountId = GcPlatformGetAccountIdText();
    if (!ticket || !*ticket || !accountId || !*accountId) {
        LogMsg(LOG_ERROR, "Platform login without a platform ticket; not started");
        PostLoginError(GC_ERROR_PLATFORM, nullptr);
        return;
    }
    // Both are ASCII: a decimal id and a lowercase hexadecimal ticket.
    TArray<char16_t> wideTicket;
    for (const char* c = ticket; *c; ++c)
        wideTicket.Add(char16_t(uint8_t(*c)));
    wideTicket.Add(0);
    char16_t wideId[32] = {};
    for (unsigned i = 0; accountId[i] && i + 1 < 32; ++i)
        wideId[i] = char16_t(uint8_t(accountId[i]));
    GcApiPortalPlatformLogin(GcPlatformGetProviderName(), wideId, wideTicket.Ptr(), allowCreate,
                             name);
    OsSecureZero(wideTicket.Ptr(), wideTicket.Count() * sizeof(char16_t));
    wideTicket.Destroy();
}

void GcApiPlatformAccountLink() {
    const char* ticket = GcPlatformGetAuthTicket();
    struct {
        uint32_t error;
        uint8_t zeros[24];
    } result = {ticket && *ticket ? 253u : GC_ERROR_PLATFORM, {}};
    static_assert(sizeof(result) == 28, "the link notice's layout");
    GcPost(GC_NET_PLATFORM_LINK, &result, sizeof(result));
}

void GcApiPortalSubmitOtp(const char16_t* otp, bool allowlistIp) {
    MakeIdle();
    GcPortalSubmitOtp(otp, allowlistIp);
}

void GcApiPortalGetAccounts(TArray<GcPortalAlias>* out) {
    uint32_t count = 0;
    const GcPortalAlias* aliases = GcPortalGetAccounts(&count);
    out->SetCount(0);
    out->Append(aliases, count);
}

void GcApiPortalGetAliases(TArray<GcPortalAlias>* out) {
    uint32_t count = 0;
    const GcPortalAlias* aliases = GcPortalGetAccounts(&count);
    if (count > GC_API_PORTAL_ALIASES_MAX) {
        LogMsg(LOG_ERROR, "Portal game accounts: %u aliases listed, the first %u offered", count,
               GC_API_PORTAL_ALIASES_MAX);
        count = GC_API_PORTAL_ALIASES_MAX;
    }
    out->SetCount(0);
    out->Append(aliases, count);
}

void GcApiPortalEndWaiting() {
    if (!s_login.waiting)
        return;
    PostLoginError(GC_TRANS_ERROR_CANCELLED, nullptr);
}

void GcApiPortalSelectAccount(const char16_t* alias) {
    StrCopy(s_login.alias, alias ? alias : u"", GC_PORTAL_ALIAS_CHARS);
    MakeIdle();
    GcPortalGetToken(GC_PORTAL_PRODUCT_CODE, s_login.alias);
}
