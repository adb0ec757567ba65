// The web portal client: HTTPS requests carrying small XML documents, one
// operation at a time: open a session, log in (password, domain account
// through the security-context wrapper, or a platform ticket), answer a
// second-factor challenge, list the player's game accounts and fetch a
// login token for one of them. The token then goes to the authentication
// server in the account login (GcApiAccountLogin).
//
// Requests go through the HTTP layer (GcWeb.h); replies and notifies run on
// the net client's event context. The portal state is guarded by one lock,
// released before a notify or a new request.
//
// Invariants:
// - At most one operation runs; starting one while another runs is a
//   fatal assertion (callers cancel first).
// - Every operation stores the operation counter when it starts; a cancel
//   increments it, and a reply of an older counter is dropped without a
//   notify.
// - The password (or platform ticket) lives base64-encoded in the login's
//   record until the login body is composed, and is wiped then; request
//   bodies are wiped by the HTTP layer. Neither is ever logged.
// - The session text reaches the Authorization header only when it has no
//   control characters and at most GC_PORTAL_SESSION_MAX characters.
//
// The web-portal login (GcPortal.h, GcApiPortal.cpp in Vh/Net/Cli) runs its requests through the
// HTTP layer GcWeb.h (code in Vh/Net/Cli/Linux/GcWeb.cpp: libcurl's multi interface on one worker
// thread "GcWeb", started with the first request); a finished request is posted to the net client's
// event context (post target id "GcWb") and its callback runs there, so no portal reply or
// transaction runs on the worker. Certificates and host names are always verified; GcWebSetCaFile
// (the CA bundle) and GcWebSetTimeoutMs are test settings. The portal host comes from the "portal"
// switch (HTTPS; http:// only for a loopback address). Tests serve the portal from
// tests/data/PortalPeer.py (Python's http.server with ssl) through
// tests/TestUtil/NetPeer/PortalPeer.h, which makes its CA and server certificates with openssl at
// test time.
#pragma once

#include "Base/Os/Io.h"

#include <cstdint>

constexpr uint32_t GC_PORTAL_OP_LOGIN = 0;
constexpr uint32_t GC_PORTAL_OP_SECOND_FACTOR = 1;
constexpr uint32_t GC_PORTAL_OP_TOKEN = 2;
constexpr uint32_t GC_PORTAL_OP_ACCOUNTS = 4;
constexpr uint32_t GC_PORTAL_IDLE = 17;  // also the count of notify codes

// Portal error codes of the first error word.
constexpr uint16_t GC_PORTAL_ERROR_CANCELLED = 1;  // also: no session
constexpr uint16_t GC_PORTAL_ERROR_SERVER = 48;    // 5xx, or a transport result of its own
constexpr uint16_t GC_PORTAL_ERROR_NOT_FOUND = 52;
constexpr uint16_t GC_PORTAL_ERROR_TRANSPORT = 58;
constexpr uint16_t GC_PORTAL_ERROR_REPLY = 243;  // 4xx, any other status, or a bad reply

constexpr uint16_t GC_PORTAL_DEFAULT_CUSTOM_PORT = 6601;
constexpr uint16_t GC_PORTAL_DEFAULT_PORT = 443;
constexpr char GC_PORTAL_DEFAULT_HOST[] = "portal.verdanthold.com";
constexpr unsigned GC_PORTAL_SESSION_MAX = 128;
constexpr unsigned GC_PORTAL_ALIAS_CHARS = 64;  // with the terminator
constexpr unsigned GC_PORTAL_ALIASES_MAX = 256;

// Second-factor kinds ("AuthType").
constexpr uint32_t GC_PORTAL_AUTH_NONE = 0;
constexpr uint32_t GC_PORTAL_AUTH_SMS = 1;
constexpr uint32_t GC_PORTAL_AUTH_SMARTPHONE = 2;
constexpr uint32_t GC_PORTAL_AUTH_VASCO = 3;
constexpr uint32_t GC_PORTAL_AUTH_EMAIL = 4;
constexpr uint32_t GC_PORTAL_AUTH_TOTP = 5;

// Notify records: each starts with the four error words (all 0 on
// success): portal error code, server, module, line.
struct GcPortalErrors {
    uint16_t code;
    uint16_t server;
    uint16_t module;
    uint16_t line;
};
static_assert(sizeof(GcPortalErrors) == 8, "four u16 words");
struct GcPortalSecondFactor {
    GcPortalErrors error;
    uint32_t kind;
};
static_assert(sizeof(GcPortalSecondFactor) == 12, "layout");
struct GcPortalToken {
    GcPortalErrors error;
    uint8_t token[16];
};
static_assert(sizeof(GcPortalToken) == 24, "layout");
struct GcPortalAlias {
    char16_t text[GC_PORTAL_ALIAS_CHARS];
};
struct GcPortalAccounts {
    GcPortalErrors error;
    const GcPortalAlias* aliases;  // the portal's list, valid until the next accounts reply
    uint32_t count;
};

// (operation, record bytes, record, user). A cancel notifies the running
// operation with an 8-byte record whose first word is 1.
using GcPortalNotifyProc = void (*)(uint32_t operation, uint32_t bytes, const void* record,
                                    uintptr_t user);

// portalText (the "portal" switch; null or empty: the built-in host over
// HTTPS on GC_PORTAL_DEFAULT_PORT): a host name or address, optionally after
// "https://"; "http://" only for a loopback address. A custom host is
// reached on `port` (0: GC_PORTAL_DEFAULT_CUSTOM_PORT) below
// "/Ridarid/Linkspan". False (logged; the portal stays unusable) for any
// other text. Runs on the net client's event context.
bool GcPortalInitialize(const char16_t* portalText, uint32_t port);
void GcPortalShutdown();
bool GcPortalIsInitialized();
bool GcPortalIsBusy();
void GcPortalSetNotify(GcPortalNotifyProc proc, uintptr_t user);

void GcPortalLogin(const char16_t* loginName, const char16_t* password);
void GcPortalPlatformLogin(const char16_t* provider, const char16_t* accountIdText,
                           const char16_t* ticket, bool allowCreate, const char16_t* name);
void GcPortalSubmitOtp(const char16_t* otp, bool allowlistIp);
void GcPortalGetGameAccounts(const char16_t* gameCode);
void GcPortalGetToken(const char16_t* gameCode, const char16_t* alias);
void GcPortalCancel();
void GcPortalGetUserId(uint8_t out[16]);
// The aliases of the last game-accounts reply (null when none).
const GcPortalAlias* GcPortalGetAccounts(uint32_t* count);
void GcPortalFreeAccounts();
// The server address the last request tried when it failed without a reply
// (the web layer's, else the portal host when that is a numeric address);
// zero after any other end or while the request runs.
void GcPortalGetFailedAddress(IoAddress* out);

// Reading a reply (shared with the fuzz target): the check of the HTTP
// status and an <Error> element into the error words; true for 2xx.
bool GcPortalCheckReply(uint32_t webResult, uint32_t status, const char* body, uint32_t bytes,
                        GcPortalErrors* error);
// Parses a GUID's 32 hexadecimal digits (hyphens ignored, nothing else
// around them) into 16 bytes, the first three groups little-endian.
bool GcPortalParseGuid(const char* text, uint8_t out[16]);

// Fuzzing: the reply handlers on one reply of the given HTTP status and body,
// the operation started as its call would start it (a password login for the
// session and login replies; the others with a session). The web layer is
// not started in a fuzz program, so a request a handler makes fails at once
// and its reply handler runs with that failure. The notify goes to the proc
// set with GcPortalSetNotify.
constexpr uint32_t GC_PORTAL_FUZZ_SESSION = 0;
constexpr uint32_t GC_PORTAL_FUZZ_LOGIN = 1;
constexpr uint32_t GC_PORTAL_FUZZ_SECOND_FACTOR = 2;
constexpr uint32_t GC_PORTAL_FUZZ_ACCOUNTS = 3;
constexpr uint32_t GC_PORTAL_FUZZ_TOKEN = 4;
constexpr uint32_t GC_PORTAL_FUZZ_HANDLERS = 5;
void GcPortalFuzzReply(uint32_t handler, uint32_t status, const uint8_t* body, uint32_t bytes);
