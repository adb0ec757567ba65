// Gaming-platform integration. See Vh/Net/Cli/GcPlatform.h.
#include "Vh/Net/Cli/GcPlatform.h"

#include "Base/Os/Credential.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

#include <cstring>

namespace {

// Text ids of the platform errors 1..9.
const uint32_t s_errorTextIds[] = {79626, 79624, 79627, 79628, 79629, 79630, 79631, 79632, 79625};

// Joins the platform client to the input system: Poll runs the client's callbacks, which come back
// through GcPlatformDeliver and GcPlatformOskDone and go on to the input layer. The one instance,
// s_platform, also holds the user, ticket and notify state that the free functions below work on.
class CGcPlatform final : public OsInputListener {
public:
    // deliver and context hold for this call only, so they are cleared afterwards and Deliver
    // asserts on them. m_client needs no check: the listener is registered only while it is set.
    void Poll(OsInputDeliverProc deliver, void* context) override {
        m_deliver = deliver;
        m_context = context;
        m_client->RunCallbacks();
        m_deliver = nullptr;
        m_context = nullptr;
    }

    bool IsOskAvailable() override {
        return m_client && m_oskCapable;
    }

    uint32_t ShowOsk(uint32_t mode, const char16_t*, uint32_t, uint32_t, const float rect[4],
                     uint32_t* id) override {
        // One keyboard at a time: a second call gets the open request's id, and its mode and
        // rectangle are ignored.
        if (m_requestId) {
            *id = m_requestId;
            return 1;
        }
        // The rectangle comes as edges and the client takes a size: {100, 50, 420, 250} becomes
        // left 100, top 50, width 320, height 200.
        int32_t left = static_cast<int32_t>(rect[0]);
        int32_t top = static_cast<int32_t>(rect[1]);
        int32_t width = static_cast<int32_t>(rect[2] - rect[0]);
        int32_t height = static_cast<int32_t>(rect[3] - rect[1]);
        if (!m_client->ShowKeyboard(GcPlatformOskMode(mode), left, top, width, height))
            return 0;
        // Skips 0 when the counter wraps, because an m_requestId of 0 means that no keyboard is
        // open.
        if (++s_nextRequestId == 0)
            ++s_nextRequestId;
        m_requestId = s_nextRequestId;
        *id = m_requestId;
        return 1;
    }

    void HideOsk() override {
        if (!m_requestId)
            return;
        m_client->HideKeyboard();
        m_requestId = 0;
    }

    void Deliver(const OsMsg& osMsg) {
        ASSERT_TEXT(m_deliver, "platform callbacks run inside Poll");
        m_deliver(&osMsg, m_context);
    }

    // Clears the id before delivering, so a receiver that opens the keyboard again from inside the
    // delivery gets a new request.
    void OskDone() {
        OsMsg osMsg{};
        osMsg.kind = OS_MSG_OSK_DONE;
        osMsg.value = m_requestId;
        m_requestId = 0;
        Deliver(osMsg);
    }

    // The pending ticket request ends: the platform hears nothing more of it.
    void DropTicket() {
        if (m_ticketHandle)
            m_client->CancelWebTicket(m_ticketHandle);
        m_ticketHandle = 0;
        if (m_ticket) {
            // The ticket is a sign-in credential, so its text is wiped before the memory is freed.
            // It is hex digits, so strlen covers all of it.
            OsSecureZero(m_ticket, std::strlen(m_ticket));
            MemFree(m_ticket);
            m_ticket = nullptr;
        }
    }

    // A null ticket reports failure. Otherwise the pointer is m_ticket itself, which lasts until
    // the next DropTicket.
    void Notify(const char* ticket) {
        if (m_notify)
            m_notify(GcPlatformNotice{GC_PLATFORM_NOTICE_TICKET, ticket}, m_notifyUser);
    }

    IPlatformClient* m_client = nullptr;  // set while started
    bool m_oskCapable = false;
    bool m_handheld = false;
    uint64_t m_userId = 0;
    char m_accountId[GC_PLATFORM_ACCOUNT_ID_CHARS] = {};
    GcPlatformNotifyProc m_notify = nullptr;
    uintptr_t m_notifyUser = 0;
    uint32_t m_ticketHandle = 0;
    char* m_ticket = nullptr;

private:
    static uint32_t s_nextRequestId;
    OsInputDeliverProc m_deliver = nullptr;
    void* m_context = nullptr;
    uint32_t m_requestId = 0;
};

uint32_t CGcPlatform::s_nextRequestId = 0;

CGcPlatform s_platform;
// Becomes m_client only in GcPlatformInitialize, so installing another client does not change a
// platform already started.
IPlatformClient* s_installed = nullptr;

// The account text "[U:1:12345]" of a 64-bit platform id: the account type's
// letter (bits 20-23 of the high word), the universe and the account number.
void AccountText(uint64_t id, char* dst, unsigned dstChars) {
    // For id 0x0110000100003039 the high word is 0x01100001: bits 20-23 are 1, so 'U', and the top
    // byte is universe 1. The low word 0x3039 is 12345, which gives "[U:1:12345]".
    const uint32_t high = uint32_t(id >> 32);
    char letter;
    switch ((high >> 20) & 0xf) {
        case 1:
            letter = 'U';
            break;
        case 3:
            letter = 'G';
            break;
        case 4:
            letter = 'A';
            break;
        case 7:
            letter = 'g';
            break;
        case 10:
            letter = 'a';
            break;
        default:
            letter = '?';
            break;
    }
    StrPrintf(dst, dstChars, "[%c:%u:%u]", letter, high >> 24, uint32_t(id));
}

}  // namespace

uint32_t GcPlatformOskMode(uint32_t mode) {
    switch (mode) {
        case 1:
            return 2;
        case 3:
            return 3;
        case 4:
            return 1;
        default:
            return 0;
    }
}

void GcPlatformSetClient(IPlatformClient* client) {
    s_installed = client;
}

// True only when a client with a signed-in user was started; on false the program runs without a
// platform. A call while started changes nothing, not even the notify procedure. The listener is
// added last, when the fields Poll needs are set.
bool GcPlatformInitialize(GcPlatformNotifyProc notify, uintptr_t user) {
    if (s_platform.m_client)
        return false;
    // Heard with or without a platform: a ticket request always gets an answer.
    s_platform.m_notify = notify;
    s_platform.m_notifyUser = user;
    if (!s_installed)
        return false;
    const uint64_t id = s_installed->GetUserId();
    if (!id) {
        LogMsg(LOG_PERF, "Platform client has no signed-in user; running without it");
        return false;
    }
    s_platform.m_client = s_installed;
    s_platform.m_userId = id;
    StrPrintf(s_platform.m_accountId, sizeof(s_platform.m_accountId), "%llu",
              static_cast<unsigned long long>(id));
    s_platform.m_oskCapable = s_installed->IsKeyboardCapable();
    s_platform.m_handheld = s_installed->IsHandheld();

    char account[32];
    AccountText(id, account, sizeof(account));
    LogMsg(LOG_DEBUG, "Platform account id %s (%llu)", account,
           static_cast<unsigned long long>(id));
    char16_t name[64];
    s_installed->GetDisplayName(name, 64);
    name[63] = 0;
    LogMsg(LOG_DEBUG, u"User %s; platform app id %u", name, s_installed->GetAppId());

    OsInputAddListener(&s_platform, GC_PLATFORM_LISTENER_PRIORITY);
    return true;
}

// The notify procedure is cleared even if no client was started, since initialization stores it
// before looking for one. DropTicket must run while m_client is set, because it cancels the
// request through it.
void GcPlatformShutdown() {
    s_platform.m_notify = nullptr;
    s_platform.m_notifyUser = 0;
    if (!s_platform.m_client)
        return;
    OsInputRemoveListener(&s_platform);
    s_platform.DropTicket();
    s_platform.m_client = nullptr;
    s_platform.m_oskCapable = false;
    s_platform.m_handheld = false;
    s_platform.m_userId = 0;
    s_platform.m_accountId[0] = 0;
}

bool GcPlatformIsPresent() {
    return s_platform.m_client != nullptr;
}

// Drops any earlier request and ticket first. The answer comes through GcPlatformTicketReady under
// the stored handle, but a missing client or a refusal (handle 0) notifies with null from inside
// this call.
void GcPlatformRequestAuthTicket() {
    if (!s_platform.m_client) {
        LogMsg(LOG_ERROR, "Platform ticket requested without a platform client");
        s_platform.Notify(nullptr);
        return;
    }
    s_platform.DropTicket();
    s_platform.m_ticketHandle = s_platform.m_client->RequestWebTicket(GC_PLATFORM_TICKET_IDENTITY);
    if (!s_platform.m_ticketHandle) {
        LogMsg(LOG_ERROR, "Platform refused the web ticket request");
        s_platform.Notify(nullptr);
    }
}

void GcPlatformCancelAuthTicket() {
    if (s_platform.m_client)
        s_platform.DropTicket();
}

// The text stays owned here: null until a request succeeds, and freed by the next request, a
// cancel or the shutdown.
const char* GcPlatformGetAuthTicket() {
    return s_platform.m_ticket;
}

void GcPlatformTicketReady(uint32_t handle, bool success, const uint8_t* ticket, size_t bytes) {
    if (!s_platform.m_client || !handle || handle != s_platform.m_ticketHandle)
        return;  // an answer to a request given up
    // Clearing the handle makes a second answer to the same request fall out at the check above.
    s_platform.m_ticketHandle = 0;
    // A success with no data or too much of it is turned into a failure. The limit also bounds the
    // 2 * bytes + 1 allocated below.
    if (success && (!ticket || !bytes || bytes > GC_PLATFORM_TICKET_MAX_BYTES)) {
        LogMsg(LOG_ERROR, "Platform web ticket of %zu bytes refused", bytes);
        success = false;
    }
    if (success) {
        static const char s_hex[] = "0123456789abcdef";
        // Two digits for each byte and a terminator: bytes 0x3a 0xf0 become "3af0" in 5
        // characters.
        char* text = static_cast<char*>(MEM_ALLOC(2 * bytes + 1, 0));
        for (size_t i = 0; i < bytes; ++i) {
            text[2 * i] = s_hex[ticket[i] >> 4];
            text[2 * i + 1] = s_hex[ticket[i] & 0xf];
        }
        text[2 * bytes] = 0;
        s_platform.m_ticket = text;
    }
    // After a failure this passes null, because the request had already dropped the previous
    // ticket.
    s_platform.Notify(s_platform.m_ticket);
}

const char16_t* GcPlatformGetProviderName() {
    return s_platform.m_client ? s_platform.m_client->GetProviderName() : u"";
}

// Decimal digits of the user id, or an empty text while no platform is started.
const char* GcPlatformGetAccountIdText() {
    return s_platform.m_accountId;
}

uint64_t GcPlatformGetUserId() {
    return s_platform.m_userId;
}

bool GcPlatformIsSteamDeck() {
    return s_platform.m_client && s_platform.m_handheld;
}

// Needs no started platform: without one the name is "Linux". The limits passed below count
// char16_t units, not bytes.
void GcPlatformGetClientInfo(GcPlatformClientInfo* out) {
    ASSERT_TEXT(out, "out");
    OsSysInfo info{};
    OsGetSysInfoQuick(&info);
    *out = GcPlatformClientInfo{};
    out->physicalMemoryMb = info.physicalMemoryMb;
    out->processors = info.processors;
    StrCopy(out->platformName, GcPlatformIsSteamDeck() ? u"Steam Deck" : u"Linux",
            unsigned(sizeof(out->platformName) / sizeof(out->platformName[0])));
    StrPrintf(out->userAgent, unsigned(sizeof(out->userAgent) / sizeof(out->userAgent[0])),
              u"%s/%u.0 (Linux)", ProgramGetAbbrev(), BuildGetId());
}

// Code 1 takes the first table entry and 9 the last. Code 0 gives an empty text silently; a code
// above 9 gives one too, but is logged.
const char16_t* GcPlatformGetErrorText(uint32_t code) {
    const uint32_t count = sizeof(s_errorTextIds) / sizeof(s_errorTextIds[0]);
    if (code == 0 || code > count) {
        if (code)
            LogMsg(LOG_ERROR, "Unknown platform error %u", code);
        return u"";
    }
    return TextEncodeId(s_errorTextIds[code - 1]);
}

bool GcPlatformCanSaveCredentials() {
    return true;
}

bool GcPlatformQueryOff() {
    return false;
}

// Call this and GcPlatformOskDone only from callbacks that run inside Poll; at other times there
// is no receiver and Deliver asserts.
void GcPlatformDeliver(const OsMsg& osMsg) {
    s_platform.Deliver(osMsg);
}

void GcPlatformOskDone() {
    s_platform.OskDone();
}
