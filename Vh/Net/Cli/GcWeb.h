// The portal's HTTP layer: one request at a time per caller, many in
// flight, run by one worker thread ("GcWeb") on libcurl's multi interface
// (Linux/GcWeb.cpp). A request's end is posted to the event context given
// at GcWebInitialize, and its callback runs there, never on the worker.
//
// Safety: certificates and host names are always verified; plain HTTP is
// refused except to a loopback address (tests); no redirect is followed;
// a response body above GC_WEB_MAX_BODY ends the request as a failure; a
// header value with a control character is refused before the request
// starts. Request bodies (they carry passwords) are wiped when the request
// ends, and are never logged.
//
// Invariants: a callback runs at most once per request, and not at all for
// requests still open at GcWebShutdown.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Event/Event.h"

#include <cstdint>

constexpr uint32_t GC_WEB_MAX_BODY = 1u << 20;
constexpr uint32_t GC_WEB_DEFAULT_TIMEOUT_MS = 60000;

constexpr uint32_t GC_WEB_GET = 0;
constexpr uint32_t GC_WEB_POST = 1;

// Callback results.
constexpr uint32_t GC_WEB_DONE = 0;    // the reply is there (any HTTP status)
constexpr uint32_t GC_WEB_FAILED = 1;  // transport failure: no reply

// The post target id of the layer's completions in event records.
constexpr uint32_t GC_WEB_POST_TARGET_ID = 0x47635762;  // "GcWb"

// A failed request (GC_WEB_FAILED) has a reply too: status 0, no body, and
// the server address the transfer tried when it got that far.
constexpr unsigned GC_WEB_PEER_CHARS = 48;
struct GcWebReply {
    uint32_t status;
    const uint8_t* body;
    uint32_t bytes;
    char peer[GC_WEB_PEER_CHARS];  // the server's numeric address, empty when unknown
    uint16_t peerPort;
};
using GcWebCallback = void (*)(uint32_t result, const GcWebReply* reply, uintptr_t user);

struct GcWebHeader {
    const char* name;
    const char* value;  // a header with an empty value is left out
};

// Starts the layer for the event context (the worker starts with the first
// request). The user agent is "<abbreviation>/<build>.0 (Linux)".
bool GcWebInitialize(EventContext* context);
// Ends the worker; open requests end without their callbacks.
void GcWebShutdown();

// Settings (before requests; kept across shutdown): the CA bundle that
// verifies servers (null or empty: the system's), and the time a request may
// take from its start to its last byte.
void GcWebSetCaFile(const char* path);
void GcWebSetTimeoutMs(uint32_t ms);

// Whether the host text is a host name or IPv4 address a request can name:
// letters, digits, dots and hyphens, fewer than GC_WEB_HOST_CHARS.
constexpr unsigned GC_WEB_HOST_CHARS = 128;
bool GcWebIsUsableHost(const char* host);
// Whether the host text is a loopback address ("localhost" or 127.x.x.x).
bool GcWebIsLoopbackHost(const char* host);

// Starts a request; the layer takes over *body (emptied here). False, with
// nothing started and no callback, when the layer is not initialised, the
// host or path is unusable, plain HTTP is asked for a host that is not a
// loopback address, or a header carries a control character (each logged).
bool GcWebRequest(const char* host, bool secure, uint32_t method, uint16_t port, const char* path,
                  const GcWebHeader* headers, unsigned headerCount, TArray<char>* body,
                  GcWebCallback callback, uintptr_t user);

// Requests not yet ended (tests).
unsigned GcWebOpenCount();
