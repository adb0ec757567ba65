// The web portal client. See GcPortal.h.
#include "Vh/Net/Cli/GcPortal.h"

#include "Base/Os/Credential.h"
#include "Base/Os/Lookup.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Net/Sspi/Sspi.h"
#include "Vh/Net/Cli/GcInt.h"
#include "Vh/Net/Cli/GcWeb.h"
#include "Vh/Net/Cli/GcXml.h"

#include <cstring>

namespace {

// Logs a user in at a web portal and fetches account aliases and tokens with HTTP requests and XML
// bodies, one operation at a time. A public call marks its operation active in s_portal and sends
// a request through Start; the reply handler checks and parses the answer, sets the portal idle
// and reports to the notify procedure. A login is a chain: session, login, then for a domain user
// a further key exchange. The one-time code, accounts and token calls need the session this chain
// opened. Requests carry the counter read at their start, and cancel and shutdown advance it, so
// late replies are dropped.
constexpr uint32_t FLAG_NO_CREATE = 0x1;
constexpr uint32_t FLAG_NO_SYNC = 0x2;
// The byte sizes here include the terminator: a login name keeps at most 127 bytes of UTF-8 and a
// password 201, counted before base64.
constexpr unsigned LOGIN_NAME_BYTES = 128;
constexpr unsigned PASSWORD_BYTES = 202;
constexpr unsigned TICKET_BYTES = 4096;
constexpr unsigned PROVIDER_BYTES = 64;
constexpr char CUSTOM_BASE[] = "/Ridarid/Linkspan";
// Header value for when no session is held. StartLogin sends it explicitly, while cancel and
// shutdown put it back into the stored authorization.
constexpr char NO_SESSION[] = "Corva 0";

// The login's record: freed after its last reply, secrets wiped first.
struct LoginOp {
    // Copy of the portal counter when the login started; a different value in s_portal means the
    // login was cancelled meanwhile and must not notify.
    uint32_t counter = 0;
    uint32_t flags = 0;
    // Owned by the record. Non-null means the key exchange is still open, which decides both the
    // request form in ComposeLogin and the branch in OnLoginReply.
    CSspiContext* sspi = nullptr;
    char provider[PROVIDER_BYTES] = {};
    char loginName[LOGIN_NAME_BYTES] = {};
    // Holds whatever secret goes out next: the password, the platform ticket, or a security token
    // once SetBase64 has replaced the first text.
    TArray<char> password;  // base64 text, sized once, wiped
};

// State shared by the public calls and the reply handlers, read and written under lock. Notify
// procedures and Start are called after the lock is released, because both lead back into
// functions that take it.
struct PortalState {
    CCritSect lock;
    bool initialized = false;
    uint32_t active = GC_PORTAL_IDLE;
    // Advanced by cancel and shutdown, not by an operation's normal end, so login, second factor,
    // accounts and token of one session all run under the same value.
    uint32_t counter = 0;
    bool session = false;
    // Room for the six characters of the prefix, a session text of GC_PORTAL_SESSION_MAX bytes and
    // the terminator, which is exactly what OnSessionReply prints into it.
    char authorization[sizeof("Corva ") + GC_PORTAL_SESSION_MAX] = "Corva 0";
    GcPortalNotifyProc notify = nullptr;
    uintptr_t notifyUser = 0;
    char host[128] = {};
    uint16_t port = 0;
    // True when a portal text was given to GcPortalInitialize; request paths are then prefixed
    // with CUSTOM_BASE and the caller's port is honoured.
    bool custom = false;
    bool secure = true;
    uint8_t userId[16] = {};
    IoAddress failedAddress = {};
    TArray<GcPortalAlias> aliases;
    TArray<LoginOp*> logins;  // live login records (freed at shutdown too)
};
PortalState s_portal;

// ---------------------------------------------------------------------------
// Records and notifies

void FreeLogin(LoginOp* op) {
    {
        // Unlisting and freeing are separate steps, so this also works for records that shutdown
        // has already moved out of the list: the search then finds nothing and the record is still
        // wiped and deleted.
        CCritSectLock lock(s_portal.lock);
        for (unsigned i = 0; i < s_portal.logins.Count(); ++i)
            if (s_portal.logins[i] == op) {
                s_portal.logins.DeleteUnordered(i);
                break;
            }
    }
    delete op->sspi;
    OsSecureZero(op->loginName, sizeof(op->loginName));
    OsSecureZero(op->password.Ptr(), op->password.Count());
    delete op;
}

// A snapshot: the lock is released on return, so the counter may move right after. EndOperation
// therefore compares it again under the lock that also sets the portal idle.
bool IsCurrent(uint32_t counter) {
    CCritSectLock lock(s_portal.lock);
    return counter == s_portal.counter;
}

// The operation's record for an error, to proc.
void SendError(GcPortalNotifyProc proc, uintptr_t user, uint32_t operation,
               const GcPortalErrors& error) {
    if (!proc)
        return;
    // The receiver casts the record by operation, so an error must arrive in that operation's own
    // record type, with the error part filled and the payload empty. Operations without a payload
    // of their own, such as the login, get the bare error record.
    switch (operation) {
        case GC_PORTAL_OP_SECOND_FACTOR: {
            const GcPortalSecondFactor record{error, 0};
            proc(operation, sizeof(record), &record, user);
            break;
        }
        case GC_PORTAL_OP_TOKEN: {
            const GcPortalToken record{error, {}};
            proc(operation, sizeof(record), &record, user);
            break;
        }
        case GC_PORTAL_OP_ACCOUNTS: {
            const GcPortalAccounts record{error, nullptr, 0};
            proc(operation, sizeof(record), &record, user);
            break;
        }
        default:
            proc(operation, sizeof(error), &error, user);
            break;
    }
}

// Returns the portal to idle when the counter is still current; false
// (nothing to notify) otherwise.
bool EndOperation(uint32_t counter, GcPortalNotifyProc* proc, uintptr_t* user) {
    CCritSectLock lock(s_portal.lock);
    if (counter != s_portal.counter)
        return false;
    // The portal is idle before the notify procedure runs, so the procedure may start the next
    // operation at once; otherwise that start would trip the idle assertion in StartLogin or
    // BeginWithSession.
    s_portal.active = GC_PORTAL_IDLE;
    *proc = s_portal.notify;
    *user = s_portal.notifyUser;
    return true;
}

// The record is lent to the procedure for the length of the call. Callers keep it on their stack,
// so a receiver that needs it later must copy it.
void PortalNotify(uint32_t operation, uint32_t counter, const void* record, uint32_t bytes) {
    GcPortalNotifyProc proc;
    uintptr_t user;
    if (EndOperation(counter, &proc, &user) && proc)
        proc(operation, bytes, record, user);
}

void NotifyError(uint32_t operation, uint32_t counter, const GcPortalErrors& error) {
    GcPortalNotifyProc proc;
    uintptr_t user;
    if (EndOperation(counter, &proc, &user))
        SendError(proc, user, operation, error);
}

// Also the way success is told when there is no payload: OnLoginReply and OnOtpReply pass
// GC_PORTAL_OP_LOGIN with code 0. The log line is held back for a cancelled operation, whose
// notification is dropped as well.
void NotifyCode(uint32_t operation, uint32_t counter, uint16_t code) {
    if (code == GC_PORTAL_ERROR_REPLY && IsCurrent(counter))
        LogMsg(LOG_ERROR, "Portal operation %u: the reply is not the XML expected", operation);
    NotifyError(operation, counter, GcPortalErrors{code, 0, 0, 0});
}

// Error 1 without a request (no session): the running operation, if any,
// is left alone.
void NotifyNoSession(uint32_t operation) {
    GcPortalNotifyProc proc;
    uintptr_t user;
    {
        CCritSectLock lock(s_portal.lock);
        proc = s_portal.notify;
        user = s_portal.notifyUser;
    }
    SendError(proc, user, operation, GcPortalErrors{GC_PORTAL_ERROR_CANCELLED, 0, 0, 0});
}

// ---------------------------------------------------------------------------
// Requests

// A body of known greatest size: its storage is allocated once, so no
// secret is left behind in a freed smaller block.
class CBody {
public:
    explicit CBody(unsigned capacity) {
        // Reserves the capacity with no text in it; the appends below measure the free room as
        // Alloc() minus Count().
        m_text.SetCount(capacity, 0);
    }
    ~CBody() {
        OsSecureZero(m_text.Ptr(), m_text.Count());
    }
    CBody(const CBody&) = delete;
    CBody& operator=(const CBody&) = delete;

    // For text that needs no escaping: fixed markup and base64. A piece that does not fit is left
    // out whole and m_full is set, which Take asserts on, rather than letting the array grow into
    // a new block.
    void Raw(const char* text) {
        const unsigned n = StrLen(text);
        if (m_text.Count() + n > m_text.Alloc())
            m_full = true;
        else
            m_text.Append(text, n);
    }
    // Escapes straight into the unused room behind the text and raises the count afterwards, so no
    // second copy of a secret is made. On a negative result the count stays as it was.
    void Escaped(const char* text) {
        const uint32_t room = m_text.Alloc() - m_text.Count();
        const int32_t n = GcXmlEscape(text, m_text.Ptr() + m_text.Count(), room);
        if (n < 0)
            m_full = true;
        else
            m_text.SetCount(m_text.Count() + unsigned(n));
    }
    void Take(TArray<char>* out) {
        ASSERT_TEXT(!m_full, "a request body fits the capacity reckoned for it");
        *out = std::move(m_text);
    }

private:
    TArray<char> m_text;
    bool m_full = false;
};

// Greatest body size for the given values: 512 bytes for the fixed markup, plus six per input
// byte, since the longest predefined XML entity has six characters. For a login name "a&b" and an
// empty provider that is 512 + 18 + 0 = 530. Base64 text goes in unescaped, so callers add its
// plain length themselves.
unsigned Reckon(std::initializer_list<const char*> parts) {
    unsigned bytes = 512;
    for (const char* part : parts)
        bytes += 6 * StrLen(part);
    return bytes;
}

// Sends one request to the configured portal; a null authorization means the stored session
// header. Whatever it needs from s_portal is copied under the lock first, so a cancel on the way
// cannot change a header half read. With a custom portal, "/users/login.xml" becomes
// "/Ridarid/Linkspan/users/login.xml".
void Start(uint32_t method, const char* path, CBody* body, const char* authorization,
           GcWebCallback callback, uintptr_t user) {
    char target[256];
    char host[128];
    bool secure;
    uint16_t port;
    char auth[sizeof(s_portal.authorization)];
    {
        CCritSectLock lock(s_portal.lock);
        StrPrintf(target, sizeof(target), "%s%s", s_portal.custom ? CUSTOM_BASE : "", path);
        StrCopy(host, s_portal.host, sizeof(host));
        secure = s_portal.secure;
        port = s_portal.port;
        StrCopy(auth, authorization ? authorization : s_portal.authorization, sizeof(auth));
        // Forgets the address of an earlier failure, so GcPortalGetFailedAddress speaks of the
        // latest request.
        s_portal.failedAddress = IoAddress{};
    }
    LogMsg(LOG_PERF, "%s host %s target %s", "BeginRequest", host, target);
    TArray<char> bytes;
    if (body)
        body->Take(&bytes);
    const GcWebHeader header{"Authorization", auth};
    // A request that cannot be started is answered through the same callback, before Start
    // returns. The callback may free the LoginOp behind user, so callers must not touch the record
    // after Start; that is why Start is their last step.
    if (!GcWebRequest(host, secure, method, port, target, &header, 1, &bytes, callback, user))
        callback(GC_WEB_FAILED, nullptr, user);
}

// ---------------------------------------------------------------------------
// Replies

struct Wanted {
    const char* name;
    GcXmlSpan content;
    bool found;
};

// The first element must be "Reply"; each wanted child's first content.
bool ReadReply(const GcWebReply& reply, Wanted* wanted, unsigned count) {
    GcXmlElement root;
    if (!GcXmlFirstElement(reinterpret_cast<const char*>(reply.body), reply.bytes, &root) ||
        !GcXmlNameIs(root.name, "Reply", true))
        return false;
    // A missing child does not fail the reply: it is marked not found and gets an empty span, and
    // the caller decides. OnLoginReply relies on this to tell a finished login from one that wants
    // a second factor.
    for (unsigned i = 0; i < count; ++i) {
        ASSERT_TEXT(wanted[i].name, "params[i].name");
        GcXmlElement child;
        wanted[i].found = GcXmlFindChild(root, wanted[i].name, false, &child);
        wanted[i].content = wanted[i].found ? child.content : GcXmlSpan{};
    }
    return true;
}

// The cause of a reply the check refused, in one line.
void LogRefused(uint32_t operation, uint32_t result, const GcWebReply* reply,
                const GcPortalErrors& error) {
    if (result != GC_WEB_DONE || !reply)
        LogMsg(LOG_ERROR, "Portal operation %u: no reply (connection or time-out failure)",
               operation);
    else
        LogMsg(LOG_ERROR, "Portal operation %u: HTTP status %u (error %u)", operation,
               reply->status, uint32_t(error.code));
}

// A request that ended without a reply: the address it tried.
void NoteFailedAddress(const GcWebReply* reply) {
    IoAddress address{};
    CCritSectLock lock(s_portal.lock);
    // Prefers the peer the connection tried, with the configured port when the peer has none.
    // Without a peer the configured host is parsed instead.
    if (!reply || !reply->peer[0] ||
        !ExeAddrFromString(&address, reply->peer,
                           reply->peerPort ? reply->peerPort : s_portal.port))
        ExeAddrFromString(&address, s_portal.host, s_portal.port);  // a host name stays unnamed
    s_portal.failedAddress = address;
}

bool CheckWebReply(uint32_t result, const GcWebReply* reply, GcPortalErrors* error) {
    // An HTTP error status does not come here, since a server did answer; the failed address is
    // for requests that got no complete reply.
    if (result != GC_WEB_DONE)
        NoteFailedAddress(reply);
    return GcPortalCheckReply(result, reply ? reply->status : 0,
                              reply ? reinterpret_cast<const char*>(reply->body) : nullptr,
                              reply ? reply->bytes : 0, error);
}

// A reply of a current operation that passed the check; otherwise the
// operation is notified (when current) and false returned.
bool Accepted(uint32_t operation, uint32_t counter, uint32_t result, const GcWebReply* reply) {
    // A late reply ends silently: the cancel has already told the receiver, and another operation
    // may be active by now. On false the caller has nothing left to report, but a login handler
    // must still free its record.
    if (!IsCurrent(counter))
        return false;
    GcPortalErrors error{};
    if (CheckWebReply(result, reply, &error))
        return true;
    LogRefused(operation, result, reply, error);
    NotifyError(operation, counter, error);
    return false;
}

// The GUID text of the reply's child `name`.
bool ReadGuid(const GcWebReply& reply, const char* name, uint8_t out[16]) {
    Wanted wanted[] = {{name, {}, false}};
    char text[128];
    const bool ok = ReadReply(reply, wanted, 1) &&
                    GcXmlText(wanted[0].content, text, sizeof(text)) &&
                    GcPortalParseGuid(text, out);
    // This also reads the account token, so the text copy is wiped whatever the outcome.
    OsSecureZero(text, sizeof(text));
    return ok;
}

// The reply's "UserId" becomes the portal user id.
bool StoreUserId(const GcWebReply& reply) {
    uint8_t id[16];
    // The id is parsed into a local first, so a broken reply leaves the stored user id untouched.
    if (!ReadGuid(reply, "UserId", id))
        return false;
    CCritSectLock lock(s_portal.lock);
    std::memcpy(s_portal.userId, id, 16);
    return true;
}

bool ParseNumber(const GcXmlSpan& value, bool isSigned, uint16_t* out) {
    char text[32];
    // An empty value, or one of 32 characters or more, is refused, as is one with trailing
    // characters; out is then left as it was. A value such as "70000" is accepted and cut to 70000
    // - 65536 = 4464.
    if (!value.bytes || value.bytes >= sizeof(text))
        return false;
    std::memcpy(text, value.text, value.bytes);
    text[value.bytes] = 0;
    const char* end = text;
    // The error words are 16 bits: a wider number is cut ("-1" is 0xffff).
    const uint32_t number =
        isSigned ? uint32_t(StrToInt(text, &end, 0)) : StrToUnsigned(text, &end, 0);
    if (end == text || *end)
        return false;  // not consumed completely
    *out = uint16_t(number);
    return true;
}

// The index in KINDS is the number handed to the receiver in GcPortalSecondFactor, so the order is
// part of the interface: "SMS" gives 1 and "totp", in any case, gives 5. An unknown name gives
// uint32_t(-1), which the caller turns into a reply error.
uint32_t AuthKind(const char* text) {
    static const char* const KINDS[] = {"None", "SMS", "Smartphone", "Vasco", "Email", "Totp"};
    for (uint32_t i = 0; i < sizeof(KINDS) / sizeof(KINDS[0]); ++i)
        if (!StrCmpI(text, KINDS[i]))
            return i;
    return uint32_t(-1);
}

// A session text the Authorization header can carry.
bool UsableSession(const char* text) {
    const unsigned n = StrLen(text);
    if (!n || n > GC_PORTAL_SESSION_MAX)
        return false;
    // Control characters are refused because a line break inside the value would end the header
    // and start another. Bytes of 0x80 and above pass.
    for (const char* p = text; *p; ++p)
        if (uint8_t(*p) < 0x20 || uint8_t(*p) == 0x7f)
            return false;
    return true;
}

template <size_t N>
void ToUtf8(char (&dst)[N], const char16_t* src) {
    StrToUtf8(dst, src ? src : u"", unsigned(N));
}

// ---------------------------------------------------------------------------
// The login sequence

void OnLoginReply(uint32_t result, const GcWebReply* reply, uintptr_t user);

// Three forms, tried in this order: a named provider with its ticket, a domain login with its
// first security token, and the portal's own password login. The secret is base64, whose alphabet
// has no character that XML must escape, so it goes in raw; names are escaped.
void ComposeLogin(LoginOp* op, CBody* body) {
    body->Raw("<Request>\n\t<GameCode>vh1</GameCode>\n\t<LoginName>");
    body->Escaped(op->loginName);
    body->Raw("</LoginName>\n");
    if (op->provider[0]) {
        body->Raw("\t<Provider>");
        body->Escaped(op->provider);
        body->Raw("</Provider>\n\t<Password>");
        body->Raw(op->password.Ptr());
        body->Raw("</Password>\n");
    } else if (op->sspi) {
        body->Raw("\t<Provider>Ad</Provider>\n\t<KeyData>");
        body->Raw(op->password.Ptr());  // the first token, base64 (set by the caller)
        body->Raw("</KeyData>\n");
    } else {
        body->Raw("\t<Provider>Portal</Provider>\n\t<Password>");
        body->Raw(op->password.Ptr());
        body->Raw("</Password>\n");
    }
    if (op->flags & FLAG_NO_CREATE)
        body->Raw("\t<NoCreate />\n");
    if (op->flags & FLAG_NO_SYNC)
        body->Raw("\t<NoSync />\n");
    body->Raw("</Request>\n");
}

// Replaces the op's base64 text with the encoding of bytes.
void SetBase64(LoginOp* op, const uint8_t* bytes, uint32_t count) {
    // The wipe comes before the resize, since afterwards the old bytes can no longer be reached
    // through the array.
    OsSecureZero(op->password.Ptr(), op->password.Count());
    op->password.SetCountExact(0);
    op->password.SetCount(Base64EncodeSize(count));
    Base64Encode(count, bytes, op->password.Count(), op->password.Ptr());
}

// A domain login name ("domain\user"): a security context for NTLM with
// the domain and the user's credentials and its first token; false when no
// context can be made (the portal form is used then).
bool StartDomainLogin(LoginOp* op) {
    const char* slash = std::strchr(op->loginName, '\\');
    // A domain login is tried when the name has a backslash and no password was typed. SetSecret
    // marks an empty password as a single zero byte, hence the test of both the count and the
    // first character.
    if (!slash || op->password.Count() > 1 || (op->password.Count() && op->password[0]))
        return false;
    op->sspi = SspiCreate("NTLM", true);
    if (!op->sspi)
        return false;
    const char* user = slash + 1;
    const char* semicolon = std::strchr(user, ';');
    // The user part ends at a semicolon if there is one: "CORP\ann;x" gives the 4-character domain
    // "CORP" and the 3-character user "ann".
    const uint32_t userChars = uint32_t(semicolon ? semicolon - user : StrLen(user));
    op->sspi->AcquireCredentials(op->loginName, uint32_t(slash - op->loginName), user, userChars,
                                 nullptr, 0);
    TArray<uint8_t> token;
    bool complete = false;
    op->sspi->Step(nullptr, 0, &token, &complete);
    SetBase64(op, token.Ptr(), token.Count());
    return true;
}

void OnSessionReply(uint32_t result, const GcWebReply* reply, uintptr_t user) {
    auto* op = reinterpret_cast<LoginOp*>(user);
    GcPortalErrors error{};
    // The check runs before the counter is compared, so a failed address is noted for a cancelled
    // login too. NotifyError drops the report itself when the login is no longer current, while
    // the record is freed in both cases.
    if (!CheckWebReply(result, reply, &error)) {
        if (IsCurrent(op->counter))
            LogRefused(GC_PORTAL_OP_LOGIN, result, reply, error);
        NotifyError(GC_PORTAL_OP_LOGIN, op->counter, error);
        FreeLogin(op);
        return;
    }
    Wanted wanted[] = {{"Session", {}, false}};
    // One byte more than the longest session plus terminator, so a text that is one too long can
    // still arrive whole and be refused by UsableSession instead of passing as a cut one.
    char session[GC_PORTAL_SESSION_MAX + 2];
    if (!ReadReply(*reply, wanted, 1) || !GcXmlText(wanted[0].content, session, sizeof(session)) ||
        !UsableSession(session)) {
        LogMsg(LOG_ERROR, "Portal session refused: missing, too long or with control characters");
        NotifyError(GC_PORTAL_OP_LOGIN, op->counter,
                    GcPortalErrors{GC_PORTAL_ERROR_REPLY, 0, 0, 0});
        FreeLogin(op);
        return;
    }
    // Without this check a reply that arrives after GcPortalCancel would bring back the session
    // the cancel has just cleared.
    if (!IsCurrent(op->counter)) {
        FreeLogin(op);
        return;
    }
    {
        CCritSectLock lock(s_portal.lock);
        s_portal.session = true;
        StrPrintf(s_portal.authorization, sizeof(s_portal.authorization), "Corva %s", session);
    }
    // Must precede the size reckoning below, because a domain login replaces op->password with its
    // token and the body is sized from that text. The result can be ignored: ComposeLogin goes by
    // op->sspi.
    if (!op->provider[0])
        StartDomainLogin(op);
    CBody body(Reckon({op->loginName, op->provider}) + op->password.Count());
    ComposeLogin(op, &body);
    // The body has its own copy by now, and the record lives on until the login reply, so the
    // secret is not kept in it for that time.
    OsSecureZero(op->password.Ptr(), op->password.Count());
    Start(GC_WEB_POST, "/users/login.xml", &body, nullptr, OnLoginReply, user);
}

void OnLoginReply(uint32_t result, const GcWebReply* reply, uintptr_t user) {
    auto* op = reinterpret_cast<LoginOp*>(user);
    if (!Accepted(GC_PORTAL_OP_LOGIN, op->counter, result, reply)) {
        FreeLogin(op);
        return;
    }
    // Middle step of a domain login: the portal's key answers the first token, and the context
    // turns it into the final one. NTLM has a single challenge, so the context has to be complete
    // after this step or the login ends here.
    if (op->sspi) {
        Wanted wanted[] = {{"Session", {}, false}, {"KeyData", {}, false}};
        char session[GC_PORTAL_SESSION_MAX + 2];
        TArray<char> keyText;
        if (!ReadReply(*reply, wanted, 2) ||
            !GcXmlText(wanted[0].content, session, sizeof(session))) {
            NotifyCode(GC_PORTAL_OP_LOGIN, op->counter, GC_PORTAL_ERROR_REPLY);
            FreeLogin(op);
            return;
        }
        keyText.SetCount(wanted[1].content.bytes + 1);
        GcXmlText(wanted[1].content, keyText.Ptr(), keyText.Count());
        TArray<uint8_t> key;
        key.SetCount(Base64DecodeSize(StrLen(keyText.Ptr())));
        key.SetCount(Base64Decode(StrLen(keyText.Ptr()), keyText.Ptr(), key.Count(), key.Ptr()));
        TArray<uint8_t> token;
        bool complete = false;
        const uint32_t stepResult = op->sspi->Step(key.Ptr(), key.Count(), &token, &complete);
        if (!complete) {
            NotifyCode(GC_PORTAL_OP_LOGIN, op->counter, uint16_t(stepResult));
            FreeLogin(op);
            return;
        }
        // Clearing the context sends the next reply, which comes to this same handler, down to the
        // final branch instead of into another key exchange.
        delete op->sspi;
        op->sspi = nullptr;
        SetBase64(op, token.Ptr(), token.Count());
        CBody body(Reckon({session}) + op->password.Count());
        body.Raw("<Request>\n\t<Session>");
        body.Escaped(session);
        body.Raw("</Session>\n\t<KeyData>");
        body.Raw(op->password.Ptr());
        body.Raw("</KeyData>\n</Request>\n");
        OsSecureZero(op->password.Ptr(), op->password.Count());
        Start(GC_WEB_POST, "/my_account/upgrade_login.xml", &body, nullptr, OnLoginReply, user);
        return;
    }
    Wanted wanted[] = {{"UserId", {}, false}, {"AuthType", {}, false}};
    char text[128];
    if (!ReadReply(*reply, wanted, 2)) {
        NotifyCode(GC_PORTAL_OP_LOGIN, op->counter, GC_PORTAL_ERROR_REPLY);
    } else if (wanted[1].found) {
        // An AuthType element means the login still waits for a one-time code. The receiver is
        // told under the second-factor operation, and the user id is stored later, by OnOtpReply.
        // An unreadable or unknown kind ends the login with a reply error.
        const uint32_t kind =
            GcXmlText(wanted[1].content, text, sizeof(text)) ? AuthKind(text) : uint32_t(-1);
        if (kind == uint32_t(-1)) {
            NotifyCode(GC_PORTAL_OP_LOGIN, op->counter, GC_PORTAL_ERROR_REPLY);
        } else {
            const GcPortalSecondFactor record{{}, kind};
            PortalNotify(GC_PORTAL_OP_SECOND_FACTOR, op->counter, &record, sizeof(record));
        }
    } else {
        NotifyCode(GC_PORTAL_OP_LOGIN, op->counter,
                   StoreUserId(*reply) ? 0 : GC_PORTAL_ERROR_REPLY);
    }
    FreeLogin(op);
}

// Starts a login whose record is filled: opens the session.
void StartLogin(LoginOp* op) {
    {
        CCritSectLock lock(s_portal.lock);
        // The caller must have ended or cancelled the previous operation. The counter is taken
        // under the same lock that claims the portal, so a cancel falls either wholly before this
        // login or wholly after its start.
        ASSERT_TEXT(s_portal.active == GC_PORTAL_IDLE, "s_activeOperation == PORTAL_NOTIFIES");
        s_portal.active = GC_PORTAL_OP_LOGIN;
        op->counter = s_portal.counter;
        s_portal.logins.Add(op);
    }
    // The stored header may still belong to an earlier session, so the request for a new one names
    // the no-session value itself.
    Start(GC_WEB_GET, "/session/create.xml", nullptr, NO_SESSION, OnSessionReply,
          reinterpret_cast<uintptr_t>(op));
}

// Base64 of a secret's UTF-8 text (at most maxBytes - 1 bytes) into the op.
void SetSecret(LoginOp* op, const char16_t* secret, unsigned maxBytes) {
    TArray<char> utf8;
    utf8.SetCount(maxBytes);
    const unsigned bytes = StrToUtf8(utf8.Ptr(), secret ? secret : u"", maxBytes);
    if (bytes) {
        SetBase64(op, reinterpret_cast<const uint8_t*>(utf8.Ptr()), bytes);
    } else {
        // An empty secret becomes an empty terminated text rather than an empty array:
        // ComposeLogin can read it through Ptr() and StartDomainLogin can recognise it.
        op->password.SetCount(1);
        op->password[0] = 0;
    }
    OsSecureZero(utf8.Ptr(), utf8.Count());
}

// ---------------------------------------------------------------------------
// Second factor, accounts, token

// Begins an operation that needs the session; false (after notifying error
// 1) without one.
bool BeginWithSession(uint32_t operation, uint32_t* counter) {
    {
        CCritSectLock lock(s_portal.lock);
        if (s_portal.session) {
            // As in StartLogin, the portal must be idle here. Without a session this is not
            // reached, so a refused call does not disturb what is running.
            ASSERT_TEXT(s_portal.active == GC_PORTAL_IDLE, "s_activeOperation == PORTAL_NOTIFIES");
            s_portal.active = operation;
            *counter = s_portal.counter;
            return true;
        }
    }
    NotifyNoSession(operation);
    return false;
}

void OnOtpReply(uint32_t result, const GcWebReply* reply, uintptr_t user) {
    // These operations need no record: the counter itself travels as the request's user value, so
    // nothing is left to free when shutdown drops the request.
    const auto counter = uint32_t(user);
    if (!Accepted(GC_PORTAL_OP_SECOND_FACTOR, counter, result, reply))
        return;
    // A code that was accepted completes the login, so success is reported as the login operation
    // with code 0; a failure stays with the second-factor operation.
    if (StoreUserId(*reply))
        NotifyCode(GC_PORTAL_OP_LOGIN, counter, 0);
    else
        NotifyCode(GC_PORTAL_OP_SECOND_FACTOR, counter, GC_PORTAL_ERROR_REPLY);
}

void OnAccountsReply(uint32_t result, const GcWebReply* reply, uintptr_t user) {
    const auto counter = uint32_t(user);
    // The old list goes before the reply is judged, so after a failed request GcPortalGetAccounts
    // yields nothing instead of stale aliases. A cancelled request leaves the list alone.
    if (IsCurrent(counter))
        GcPortalFreeAccounts();
    if (!Accepted(GC_PORTAL_OP_ACCOUNTS, counter, result, reply))
        return;
    GcXmlElement root;
    if (!GcXmlFirstElement(reinterpret_cast<const char*>(reply->body), reply->bytes, &root)) {
        NotifyCode(GC_PORTAL_OP_ACCOUNTS, counter, GC_PORTAL_ERROR_REPLY);
        return;
    }
    TArray<GcPortalAlias> aliases;
    bool dropped = false;
    const char* rows = root.content.text;
    const char* rowsEnd = rows + root.content.bytes;
    GcXmlElement row;
    while (GcXmlNextElement(&rows, rowsEnd, &row)) {
        if (!GcXmlNameIs(row.name, "Row", true))
            continue;
        const char* items = row.content.text;
        const char* itemsEnd = items + row.content.bytes;
        GcXmlElement item;
        while (GcXmlNextElement(&items, itemsEnd, &item)) {
            if (!GcXmlNameIs(item.name, "Alias", true))
                continue;
            // Three bytes for each UTF-16 unit are enough, as a unit needs at most three in UTF-8
            // and a surrogate pair takes four for its two units.
            char text[GC_PORTAL_ALIAS_CHARS * 3];
            GcPortalAlias alias{};
            // A bad alias is skipped and the others are kept. A converted length of
            // GC_PORTAL_ALIAS_CHARS - 1 or more counts as too long.
            if (aliases.Count() >= GC_PORTAL_ALIASES_MAX ||
                !GcXmlText(item.content, text, sizeof(text)) ||
                Utf8ToStr(alias.text, text, GC_PORTAL_ALIAS_CHARS) + 1 >= GC_PORTAL_ALIAS_CHARS) {
                dropped = true;
                continue;
            }
            aliases.Add(alias);
        }
    }
    if (dropped)
        LogMsg(LOG_ERROR, "Portal game accounts: aliases too long, broken or too many left out");
    uint32_t count;
    const GcPortalAlias* list;
    {
        CCritSectLock lock(s_portal.lock);
        s_portal.aliases = std::move(aliases);
        count = s_portal.aliases.Count();
        // The record points into the portal's own array, not at a copy. A receiver must take what
        // it needs before GcPortalFreeAccounts, the next accounts request or a shutdown drops the
        // array.
        list = s_portal.aliases.Ptr();
    }
    const GcPortalAccounts record{{}, list, count};
    PortalNotify(GC_PORTAL_OP_ACCOUNTS, counter, &record, sizeof(record));
}

void OnTokenReply(uint32_t result, const GcWebReply* reply, uintptr_t user) {
    const auto counter = uint32_t(user);
    if (!Accepted(GC_PORTAL_OP_TOKEN, counter, result, reply))
        return;
    GcPortalToken record{};
    if (ReadGuid(*reply, "Token", record.token))
        PortalNotify(GC_PORTAL_OP_TOKEN, counter, &record, sizeof(record));
    else
        NotifyCode(GC_PORTAL_OP_TOKEN, counter, GC_PORTAL_ERROR_REPLY);
    // The token is wiped as soon as the notify procedure returns, so the receiver has to copy it
    // during the call.
    OsSecureZero(record.token, sizeof(record.token));
}

}  // namespace

// ---------------------------------------------------------------------------

void GcPortalFuzzReply(uint32_t handler, uint32_t status, const uint8_t* body, uint32_t bytes) {
    static const uint32_t OPERATIONS[GC_PORTAL_FUZZ_HANDLERS] = {
        GC_PORTAL_OP_LOGIN, GC_PORTAL_OP_LOGIN, GC_PORTAL_OP_SECOND_FACTOR, GC_PORTAL_OP_ACCOUNTS,
        GC_PORTAL_OP_TOKEN};
    ASSERT_TEXT(handler < GC_PORTAL_FUZZ_HANDLERS, "a reply handler");
    const GcWebReply reply{status, body, bytes, {}, 0};
    // The two login handlers own a LoginOp and free it, so they get a real, listed one, set up as
    // StartLogin does but without sending the session request. A session reply that passes goes on
    // to Start like any other.
    if (handler <= GC_PORTAL_FUZZ_LOGIN) {
        auto* op = new LoginOp;
        StrCopy(op->loginName, "fuzz", sizeof(op->loginName));
        SetSecret(op, u"secret", PASSWORD_BYTES);
        {
            CCritSectLock lock(s_portal.lock);
            ASSERT_TEXT(s_portal.active == GC_PORTAL_IDLE, "s_activeOperation == PORTAL_NOTIFIES");
            s_portal.active = GC_PORTAL_OP_LOGIN;
            op->counter = s_portal.counter;
            s_portal.logins.Add(op);
        }
        const auto user = reinterpret_cast<uintptr_t>(op);
        if (handler == GC_PORTAL_FUZZ_SESSION)
            OnSessionReply(GC_WEB_DONE, &reply, user);
        else
            OnLoginReply(GC_WEB_DONE, &reply, user);
        return;
    }
    uint32_t counter;
    {
        CCritSectLock lock(s_portal.lock);
        // Sets a session by hand so that BeginWithSession does not turn the call away before the
        // handler is reached.
        s_portal.session = true;
    }
    if (!BeginWithSession(OPERATIONS[handler], &counter))
        return;
    switch (handler) {
        case GC_PORTAL_FUZZ_SECOND_FACTOR:
            OnOtpReply(GC_WEB_DONE, &reply, counter);
            break;
        case GC_PORTAL_FUZZ_ACCOUNTS:
            OnAccountsReply(GC_WEB_DONE, &reply, counter);
            break;
        default:
            OnTokenReply(GC_WEB_DONE, &reply, counter);
            break;
    }
}

bool GcPortalCheckReply(uint32_t webResult, uint32_t status, const char* body, uint32_t bytes,
                        GcPortalErrors* error) {
    *error = GcPortalErrors{};
    // No HTTP reply, so neither status nor body is looked at.
    if (webResult != GC_WEB_DONE) {
        error->code = webResult == GC_WEB_FAILED || webResult == 2 ? GC_PORTAL_ERROR_TRANSPORT
                                                                   : GC_PORTAL_ERROR_SERVER;
        return false;
    }
    if (status >= 200 && status < 300)
        return true;
    if (status == 404) {
        error->code = GC_PORTAL_ERROR_NOT_FOUND;
    } else if (status >= 400 && status < 500) {
        // Set before the body is read, so a reply without a usable Error element still has a code.
        // With code="-1" the result is 0xffff; server, module and line stay 0 when they are absent
        // or do not parse.
        error->code = GC_PORTAL_ERROR_REPLY;
        GcXmlElement first;
        if (body && GcXmlFirstElement(body, bytes, &first) &&
            GcXmlNameIs(first.name, "Error", true)) {
            GcXmlSpan value;
            // Code 0 means success to the caller: an error reply keeps the
            // general code unless it names another (also when a wider
            // number cuts to 0).
            uint16_t code = 0;
            if (GcXmlAttribute(first, "code", &value) && ParseNumber(value, true, &code) && code)
                error->code = code;
            if (GcXmlAttribute(first, "server", &value))
                ParseNumber(value, false, &error->server);
            if (GcXmlAttribute(first, "module", &value))
                ParseNumber(value, false, &error->module);
            if (GcXmlAttribute(first, "line", &value))
                ParseNumber(value, true, &error->line);
        }
    } else if (status >= 500 && status < 600) {
        error->code = GC_PORTAL_ERROR_SERVER;
    } else {
        // Statuses outside 200 to 599 except the ranges above land here, for example a redirect
        // such as 302.
        error->code = GC_PORTAL_ERROR_REPLY;
    }
    return false;
}

bool GcPortalParseGuid(const char* text, uint8_t out[16]) {
    uint8_t b[16];
    const char* cursor = text;
    // A "0x" prefix is refused up front. Dashes between the digits, and trailing ones, are
    // skipped; anything else after the 16 bytes makes the text invalid, and out is written on
    // success alone.
    if (!text || (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ||
        !StrHexToBytes(cursor, 16, b, "-"))
        return false;
    while (*cursor == '-')
        ++cursor;
    if (*cursor)
        return false;
    // The first three GUID fields are stored little-endian, the last eight bytes in text order:
    // 00112233-4455-6677-8899-aabbccddeeff becomes 33 22 11 00 55 44 77 66 88 99 aa bb cc dd ee
    // ff.
    const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (unsigned i = 0; i < 16; ++i)
        out[i] = b[order[i]];
    return true;
}

bool GcPortalInitialize(const char16_t* portalText, uint32_t port) {
    // Ends a previous run first, so a refused text leaves the portal uninitialized rather than
    // still on the old host.
    GcPortalShutdown();
    char text[192] = {};
    if (portalText)
        StrToUtf8(text, portalText, sizeof(text));
    const char* host = text;
    bool secure = true;
    if (!StrCmpI(host, "https://", 8)) {
        host += 8;
    } else if (!StrCmpI(host, "http://", 7)) {
        host += 7;
        secure = false;
    }
    if (text[0] && !GcWebIsUsableHost(host)) {
        LogMsg(LOG_ERROR, "Portal host refused: \"%s\" is no host name or address", text);
        return false;
    }
    // Login secrets travel as plain base64 in the body, so unencrypted HTTP is limited to the same
    // machine. A text without a scheme counts as https.
    if (!secure && !GcWebIsLoopbackHost(host)) {
        LogMsg(LOG_ERROR, "Portal host refused: plain HTTP only to a loopback address (%s)", host);
        return false;
    }
    EventContext* context = GcApiGetContext();
    if (!context || !GcWebInitialize(context))
        return false;
    CCritSectLock lock(s_portal.lock);
    s_portal.custom = text[0] != 0;
    StrCopy(s_portal.host, s_portal.custom ? host : GC_PORTAL_DEFAULT_HOST, sizeof(s_portal.host));
    s_portal.secure = secure;
    // The port argument counts for a custom portal: 8443 is used as given, while 0 or 70000 falls
    // back to GC_PORTAL_DEFAULT_CUSTOM_PORT. With the default host it is ignored.
    s_portal.port = s_portal.custom
                        ? uint16_t(port && port < 65536 ? port : GC_PORTAL_DEFAULT_CUSTOM_PORT)
                        : GC_PORTAL_DEFAULT_PORT;
    s_portal.initialized = true;
    return true;
}

void GcPortalShutdown() {
    if (!GcPortalIsInitialized())
        return;
    GcWebShutdown();  // open requests end without their callbacks
    // Since the dropped requests no longer call back, no handler will free their login records.
    // They are moved out under the lock and freed after it, because FreeLogin takes the lock
    // itself.
    TArray<LoginOp*> logins;
    {
        CCritSectLock lock(s_portal.lock);
        logins = std::move(s_portal.logins);
        s_portal.initialized = false;
        s_portal.active = GC_PORTAL_IDLE;
        ++s_portal.counter;
        s_portal.session = false;
        StrCopy(s_portal.authorization, NO_SESSION, sizeof(s_portal.authorization));
        std::memset(s_portal.userId, 0, sizeof(s_portal.userId));
    }
    for (LoginOp* op : logins)
        FreeLogin(op);
    GcPortalFreeAccounts();
}

bool GcPortalIsInitialized() {
    CCritSectLock lock(s_portal.lock);
    return s_portal.initialized;
}

bool GcPortalIsBusy() {
    CCritSectLock lock(s_portal.lock);
    return s_portal.active != GC_PORTAL_IDLE;
}

void GcPortalSetNotify(GcPortalNotifyProc proc, uintptr_t user) {
    CCritSectLock lock(s_portal.lock);
    s_portal.notify = proc;
    s_portal.notifyUser = user;
}

void GcPortalLogin(const char16_t* loginName, const char16_t* password) {
    auto* op = new LoginOp;
    ToUtf8(op->loginName, loginName);
    SetSecret(op, password, PASSWORD_BYTES);
    StartLogin(op);
}

void GcPortalPlatformLogin(const char16_t* provider, const char16_t* accountIdText,
                           const char16_t* ticket, bool allowCreate, const char16_t* name) {
    auto* op = new LoginOp;
    // Platform logins carry the no-sync mark in every case, and the no-create mark unless the
    // caller allows a new account.
    op->flags = FLAG_NO_SYNC | (allowCreate ? 0 : FLAG_NO_CREATE);
    // The provider must not end up empty: it is what makes ComposeLogin choose the provider form
    // and keeps OnSessionReply from trying a domain login.
    ToUtf8(op->provider, provider && provider[0] ? provider : u"Platform");
    ToUtf8(op->loginName, name && name[0] ? name : accountIdText);
    SetSecret(op, ticket, TICKET_BYTES);
    StartLogin(op);
}

void GcPortalSubmitOtp(const char16_t* otp, bool allowlistIp) {
    uint32_t counter;
    if (!BeginWithSession(GC_PORTAL_OP_SECOND_FACTOR, &counter))
        return;
    char text[64];
    ToUtf8(text, otp);
    CBody body(Reckon({text}));
    body.Raw("<Request>\n\t<Otp>");
    body.Escaped(text);
    body.Raw("</Otp>\n\t");
    body.Raw(allowlistIp ? "<AllowlistIp/>" : "");
    body.Raw("\n</Request>\n");
    // The body holds its own escaped copy of the code, so the plain one is wiped before the
    // request starts.
    OsSecureZero(text, sizeof(text));
    Start(GC_WEB_POST, "/my_account/upgrade_login.xml", &body, nullptr, OnOtpReply, counter);
}

void GcPortalGetGameAccounts(const char16_t* gameCode) {
    uint32_t counter;
    if (!BeginWithSession(GC_PORTAL_OP_ACCOUNTS, &counter))
        return;
    char code[64];
    ToUtf8(code, gameCode);
    CBody body(Reckon({code}));
    body.Raw("<Request>\n\t<GameCode>");
    body.Escaped(code);
    body.Raw("</GameCode>\n</Request>\n");
    Start(GC_WEB_POST, "/my_account/game_accounts.xml", &body, nullptr, OnAccountsReply, counter);
}

void GcPortalGetToken(const char16_t* gameCode, const char16_t* alias) {
    uint32_t counter;
    if (!BeginWithSession(GC_PORTAL_OP_TOKEN, &counter))
        return;
    char code[64];
    char name[GC_PORTAL_ALIAS_CHARS * 3];
    ToUtf8(code, gameCode);
    ToUtf8(name, alias);
    CBody body(Reckon({code, name}));
    body.Raw("<Request>\n\t<GameCode>");
    body.Escaped(code);
    body.Raw("</GameCode>\n\t<AccountAlias>");
    body.Escaped(name);
    body.Raw("</AccountAlias>\n</Request>\n");
    Start(GC_WEB_POST, "/my_account/token.xml", &body, nullptr, OnTokenReply, counter);
}

void GcPortalCancel() {
    uint32_t operation;
    GcPortalNotifyProc proc;
    uintptr_t user;
    {
        CCritSectLock lock(s_portal.lock);
        // The request itself is not stopped. Its reply finds another counter and is dropped, and a
        // pending LoginOp is freed by its handler then, not here.
        ++s_portal.counter;
        // Cancelling gives up the session as well, so accounts, token and one-time code calls fail
        // with error 1 until a new login has opened one.
        s_portal.session = false;
        StrCopy(s_portal.authorization, NO_SESSION, sizeof(s_portal.authorization));
        operation = s_portal.active;
        s_portal.active = GC_PORTAL_IDLE;
        proc = s_portal.notify;
        user = s_portal.notifyUser;
    }
    // With nothing running there is no operation to report, so a cancel in the idle state is
    // silent.
    if (operation != GC_PORTAL_IDLE && proc) {
        const GcPortalErrors error{GC_PORTAL_ERROR_CANCELLED, 0, 0, 0};
        proc(operation, sizeof(error), &error, user);
    }
}

void GcPortalGetUserId(uint8_t out[16]) {
    CCritSectLock lock(s_portal.lock);
    std::memcpy(out, s_portal.userId, 16);
}

const GcPortalAlias* GcPortalGetAccounts(uint32_t* count) {
    CCritSectLock lock(s_portal.lock);
    *count = s_portal.aliases.Count();
    // The pointer leads into the portal's array and outlives the lock; it holds until the list is
    // freed or replaced.
    return s_portal.aliases.Count() ? s_portal.aliases.Ptr() : nullptr;
}

void GcPortalGetFailedAddress(IoAddress* out) {
    CCritSectLock lock(s_portal.lock);
    *out = s_portal.failedAddress;
}

void GcPortalFreeAccounts() {
    CCritSectLock lock(s_portal.lock);
    s_portal.aliases.SetCountExact(0);
}
