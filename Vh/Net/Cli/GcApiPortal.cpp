// The net client's side of the web-portal login: starts the portal's
// operations for the interface and turns their notifies into net codes and,
// at the end, into the account login with the portal's token. Runs on the
// net client's event context (the portal's replies arrive there too).
//
// A notify travels as an event post to a stable target before the login
// goes on, so an event record holds the portal's results and a replay goes
// the recorded way without asking the portal (a replay makes no portal
// request). A result holds what the login goes on with and no secret: the
// error words, the second factor's kind, the server a failed request tried,
// the game accounts' aliases, and whether a token arrived. The token and the
// user id stay here until the account login takes them; a replay logs in
// with none (its authentication connection sends to no socket).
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
    bool haveToken = false;
    uint8_t token[16] = {};
    uint8_t userId[16] = {};
};
PortalLogin s_login;
TArray<GcPortalAlias> s_aliases;  // of the last game-accounts result

constexpr uint32_t GC_PORTAL_RESULT_TARGET_ID = 0x47635072;  // "GcPr"

// The posted result; the aliases of an accounts result follow it.
struct PortalResult {
    uint32_t operation;
    GcPortalErrors error;
    uint32_t kind;        // of a second factor
    IoAddress failed;     // the server a transport failure tried
    uint32_t tokenReady;  // a token result: the token arrived (it is kept here)
    uint32_t count;       // aliases that follow
};

bool Live() {
    return !EventContextIsPlayback();
}

void WipeToken() {
    OsSecureZero(s_login.token, sizeof(s_login.token));
    OsSecureZero(s_login.userId, sizeof(s_login.userId));
    s_login.haveToken = false;
}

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

void PostPortalError(const GcPortalErrors& words, const IoAddress& tried) {
    if (words.code != GC_PORTAL_ERROR_TRANSPORT) {
        PostLoginError(words.code == 42 ? 242 : words.code, &words);
        return;
    }
    // The error box names the server that could not be reached.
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

void OnResult(const EventInfo* info, const void* payload);

// The portal's notify: the result goes out as a post (see above).
void OnNotify(uint32_t operation, uint32_t bytes, const void* record, uintptr_t) {
    PortalResult result{};
    result.operation = operation;
    if (bytes >= sizeof(result.error))
        std::memcpy(&result.error, record, sizeof(result.error));
    const GcPortalAlias* aliases = nullptr;
    switch (operation) {
        case GC_PORTAL_OP_SECOND_FACTOR: {
            GcPortalSecondFactor factor{};
            std::memcpy(&factor, record, bytes < sizeof(factor) ? bytes : sizeof(factor));
            result.kind = factor.kind;
            break;
        }
        case GC_PORTAL_OP_TOKEN:
            if (!result.error.code && bytes >= sizeof(GcPortalToken)) {
                std::memcpy(s_login.token, static_cast<const GcPortalToken*>(record)->token,
                            sizeof(s_login.token));
                GcPortalGetUserId(s_login.userId);
                s_login.haveToken = true;
                result.tokenReady = 1;
            }
            break;
        case GC_PORTAL_OP_ACCOUNTS: {
            GcPortalAccounts accounts{};
            std::memcpy(&accounts, record, bytes < sizeof(accounts) ? bytes : sizeof(accounts));
            aliases = accounts.aliases;
            result.count = aliases ? accounts.count : 0;
            if (result.count > GC_PORTAL_ALIASES_MAX)
                result.count = GC_PORTAL_ALIASES_MAX;
            break;
        }
        default:
            break;
    }
    if (result.error.code == GC_PORTAL_ERROR_TRANSPORT)
        GcPortalGetFailedAddress(&result.failed);
    TArray<uint8_t> data;
    data.Append(reinterpret_cast<const uint8_t*>(&result), sizeof(result));
    if (result.count)
        data.Append(reinterpret_cast<const uint8_t*>(aliases),
                    result.count * unsigned(sizeof(GcPortalAlias)));
    // A context that is closing takes no post: the login ends with it.
    EventPost(GcApiGetContext(), OnResult, 0, data.Ptr(), data.Count());
}

// A posted result, live or replayed: the login goes on.
void OnResult(const EventInfo* info, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    if (hdr->target != OnResult)
        return;
    *info->stop = 1;
    PortalResult result;
    const auto* data = reinterpret_cast<const uint8_t*>(hdr + 1);
    if (hdr->bytes < sizeof(result)) {
        LogMsg(LOG_ERROR, "Portal result of %u bytes refused", hdr->bytes);
        return;
    }
    std::memcpy(&result, data, sizeof(result));
    if (result.count > GC_PORTAL_ALIASES_MAX ||
        hdr->bytes != sizeof(result) + result.count * sizeof(GcPortalAlias)) {
        LogMsg(LOG_ERROR, "Portal result of %u bytes with %u aliases refused", hdr->bytes,
               result.count);
        return;
    }
    const GcPortalErrors& error = result.error;
    switch (result.operation) {
        case GC_PORTAL_OP_LOGIN:
            if (error.code)
                PostPortalError(error, result.failed);
            else if (Live())
                GcPortalGetGameAccounts(GC_PORTAL_PRODUCT_CODE);
            break;
        case GC_PORTAL_OP_SECOND_FACTOR:
            if (error.code) {
                PostPortalError(error, result.failed);
            } else {
                s_login.waiting = true;
                GcPost(GC_NET_PORTAL_SECOND_FACTOR, &result.kind, sizeof(result.kind));
            }
            break;
        case GC_PORTAL_OP_TOKEN: {
            if (error.code || !result.tokenReady) {
                LogMsg(LOG_PERF, "Portal login failure");
                WipeToken();
                PostPortalError(error, result.failed);
                break;
            }
            // A replay has no token: its login goes to no server.
            if (!s_login.haveToken)
                WipeToken();
            GcApiAccountLogin(s_login.userId, s_login.token, s_login.provider,
                              s_login.characterName, s_login.loginName, s_login.sendStatus);
            WipeToken();
            break;
        }
        case GC_PORTAL_OP_ACCOUNTS: {
            s_aliases.SetCount(result.count);
            if (result.count)
                std::memcpy(s_aliases.Ptr(), data + sizeof(result),
                            result.count * sizeof(GcPortalAlias));
            for (GcPortalAlias& alias : s_aliases)
                alias.text[GC_PORTAL_ALIAS_CHARS - 1] = 0;  // a record's text may be unended
            if (!result.count) {
                LogMsg(LOG_ERROR, "No Vh1 account associated with this portal account");
                if (error.code)
                    PostLoginError(GC_PORTAL_LOGIN_ACCOUNTS_FAILED, &error);
                else
                    PostLoginError(GC_PORTAL_LOGIN_NO_ACCOUNT, nullptr);
            } else if (result.count > 1) {
                LogMsg(LOG_ERROR,
                       "Too many Vh1 accounts associated with this portal account (n=%u)",
                       result.count);
                PostLoginError(GC_PORTAL_LOGIN_TOO_MANY, nullptr);
                s_login.waiting = true;  // for the player's choice
            } else {
                StrCopy(s_login.alias, s_aliases[0].text, GC_PORTAL_ALIAS_CHARS);
                if (Live())
                    GcPortalGetToken(GC_PORTAL_PRODUCT_CODE, s_login.alias);
            }
            break;
        }
        case 6:
            break;
        default:
            LogMsg(LOG_ERROR, "Unknown PortalNotify code = %s", UnknownCodeName(result.operation));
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

void GcApiPortalInitialize() {
    EventRegisterPostTarget(GC_PORTAL_RESULT_TARGET_ID, OnResult);
    EventRegisterHandler(EVENT_POST, OnResult, 1);
}

void GcApiPortalShutdown() {
    EventUnregisterHandler(EVENT_POST, OnResult);
    WipeToken();
    s_aliases.Destroy();
}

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
        if (Live())
            GcPortalGetToken(GC_PORTAL_PRODUCT_CODE, s_login.alias);
        return;
    }
    StrCopy(s_login.provider, u"Portal", 32);
    StrCopy(s_login.loginName, name, 64);
    MakeIdle();
    if (Live())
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
    if (Live())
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
    if (Live())
        GcPortalSubmitOtp(otp, allowlistIp);
}

void GcApiPortalGetAccounts(TArray<GcPortalAlias>* out) {
    out->SetCount(0);
    out->Append(s_aliases.Ptr(), s_aliases.Count());
}

void GcApiPortalGetAliases(TArray<GcPortalAlias>* out) {
    uint32_t count = s_aliases.Count();
    const GcPortalAlias* aliases = s_aliases.Ptr();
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
    if (Live())
        GcPortalGetToken(GC_PORTAL_PRODUCT_CODE, s_login.alias);
}
