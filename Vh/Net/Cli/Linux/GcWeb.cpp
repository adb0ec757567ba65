// The portal's HTTP layer on libcurl's multi interface. See GcWeb.h.
//
// Requests move through three lists under s_lock: new (made on the caller's
// thread), running (in the multi handle, touched by the worker only) and
// done (waiting for the event context to claim them by id). The worker
// never runs a callback; it posts the finished request's id.
#include "Vh/Net/Cli/GcWeb.h"

#include "Base/Os/Credential.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstring>

namespace {

// Carries HTTP transfers from the caller to a worker thread and their results back to the event
// context. GcWebRequest checks the input, prepares a curl handle and queues it; Worker drives the
// transfers, Finish records how each one ended and posts its id, and OnPosted uses that id to take
// the request, run the callback and free it. Ownership follows the list a request is in, and
// s_webLock guards the handover between threads. GcWebInitialize must come before any request, and
// GcWebShutdown joins the worker before it frees what remains.
struct WebRequest {
    uint32_t id = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    TArray<char> url;
    // libcurl gets a pointer to these bytes and makes no copy, so they must stay in place until
    // the transfer ends.
    TArray<char> body;
    TArray<uint8_t> response;
    GcWebCallback callback = nullptr;
    uintptr_t user = 0;
    // Starts as failed, so a request that never reaches a successful end, such as one the multi
    // handle rejects, reports failure without further work.
    uint32_t result = GC_WEB_FAILED;
    uint32_t status = 0;
    // Tells Finish that the write error came from the size limit and not from the network.
    bool oversize = false;
    char error[CURL_ERROR_SIZE] = {};
    char peer[GC_WEB_PEER_CHARS] = {};
    uint16_t peerPort = 0;
};

CCritSect s_webLock;
// Non-null between GcWebInitialize and GcWebShutdown; GcWebRequest takes it as the sign that the
// layer is started.
EventContext* s_webContext;
CURLM* s_multi;
HThread s_thread;
bool s_curlStarted;  // curl_global_init done and not yet undone (event context)
std::atomic<bool> s_stop;
TArray<WebRequest*> s_new;
TArray<WebRequest*> s_running;  // changed by the worker only
TArray<WebRequest*> s_done;
// Shutdown does not reset it, so a post left from before a restart does not match the ids handed
// out soon after.
uint32_t s_nextId;
char s_caFile[512];
std::atomic<uint32_t> s_timeoutMs{GC_WEB_DEFAULT_TIMEOUT_MS};
char s_userAgent[64];

// The request must already be out of the multi handle. The easy handle goes first because it still
// refers to the header list, the body and the error buffer. Both arrays are wiped because
// releasing memory does not clear it.
void Free(WebRequest* request) {
    if (request->easy)
        curl_easy_cleanup(request->easy);
    curl_slist_free_all(request->headers);
    OsSecureZero(request->body.Ptr(), request->body.Count());
    OsSecureZero(request->response.Ptr(), request->response.Count());
    delete request;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<WebRequest*>(user);
    const size_t bytes = size * count;
    // Subtracting from the limit avoids an overflowing sum, and the stored count never exceeds the
    // limit, so the difference cannot wrap. With 1048000 bytes stored, 576 more fit and 577 are
    // refused.
    if (bytes > GC_WEB_MAX_BODY - request->response.Count()) {
        request->oversize = true;
        return 0;  // ends the transfer with a write error
    }
    request->response.Append(reinterpret_cast<const uint8_t*>(data), unsigned(bytes));
    return bytes;
}

void OnPosted(const EventInfo* info, const void* payload);

// On the worker: the transfer ended; hand it to the event context.
void Finish(WebRequest* request, CURLcode code) {
    curl_multi_remove_handle(s_multi, request->easy);
    long status = 0;
    curl_easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &status);
    request->status = uint32_t(status);
    char* peer = nullptr;
    long peerPort = 0;
    // The address string belongs to the easy handle, so it is copied before Free cleans the handle
    // up. It is read for failed transfers too.
    if (curl_easy_getinfo(request->easy, CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer)
        StrCopy(request->peer, peer, sizeof(request->peer));
    if (curl_easy_getinfo(request->easy, CURLINFO_PRIMARY_PORT, &peerPort) == CURLE_OK &&
        peerPort > 0 && peerPort < 65536)
        request->peerPort = uint16_t(peerPort);
    // The transfer no longer needs the body, so it is wiped now and does not wait for the event
    // context to reach Free.
    OsSecureZero(request->body.Ptr(), request->body.Count());
    if (code == CURLE_OK) {
        request->result = GC_WEB_DONE;
    } else if (request->oversize) {
        LogMsg(LOG_ERROR, "Web response larger than %u bytes refused", GC_WEB_MAX_BODY);
    } else if (code == CURLE_PEER_FAILED_VERIFICATION) {
        LogMsg(LOG_ERROR, "Web request invalid certificate (%s)",
               request->error[0] ? request->error : curl_easy_strerror(code));
    } else {
        LogMsg(LOG_ERROR, "Web request error: %s",
               request->error[0] ? request->error : curl_easy_strerror(code));
    }
    // From s_done the request can be claimed and freed, so the id is copied out under the lock and
    // the request is not touched afterwards.
    uint32_t id;
    {
        CCritSectLock lock(s_webLock);
        for (unsigned i = 0; i < s_running.Count(); ++i)
            if (s_running[i] == request) {
                s_running.DeleteUnordered(i);
                break;
            }
        s_done.Add(request);
        id = request->id;
    }
    // A context that is closing takes no posts; shutdown frees the request.
    EventPost(s_webContext, OnPosted, 1, &id, sizeof(id));
}

// Each round adopts new requests, advances all transfers without blocking, finishes those that
// ended and then sleeps until there is socket activity, a wakeup or a timeout.
uint32_t Worker(ThreadRecord*) {
    while (!s_stop.load()) {
        {
            CCritSectLock lock(s_webLock);
            for (WebRequest* request : s_new) {
                if (curl_multi_add_handle(s_multi, request->easy) == CURLM_OK) {
                    s_running.Add(request);
                } else {
                    // A rejected handle skips s_running and goes straight to s_done, so its caller
                    // still gets a callback, with GC_WEB_FAILED.
                    s_done.Add(request);
                    const uint32_t id = request->id;
                    EventPost(s_webContext, OnPosted, 1, &id, sizeof(id));
                }
            }
            // Emptied under the same lock hold as the loop, so a request added by another thread
            // cannot be lost in between.
            s_new.SetCount(0);
        }
        int running = 0;
        curl_multi_perform(s_multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(s_multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            WebRequest* request = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &request);
            // The result is passed by value because Finish removes the handle from the multi
            // handle, and msg is not valid after that.
            Finish(request, msg->data.result);
        }
        // Sleeps for at most a second. A curl_multi_wakeup sent before the poll begins still makes
        // it return at once, so a request queued during the steps above does not wait.
        curl_multi_poll(s_multi, nullptr, 0, 1000, nullptr);
    }
    OPENSSL_thread_stop();  // the worker's TLS state goes with it
    return 0;
}

// On the event context: the request with the posted id ended.
void OnPosted(const EventInfo* info, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    // The handler also sees posts meant for others; those are left alone, with the stop flag
    // unset.
    if (hdr->target != OnPosted)
        return;
    *info->stop = 1;
    uint32_t id = 0;
    if (hdr->bytes != sizeof(id))
        return;
    std::memcpy(&id, hdr + 1, sizeof(id));
    WebRequest* request = nullptr;
    {
        // The lock covers only the lookup. The callback runs without it, so it does not hold up
        // the worker and can start another request.
        CCritSectLock lock(s_webLock);
        for (unsigned i = 0; i < s_done.Count(); ++i)
            if (s_done[i]->id == id) {
                request = s_done[i];
                s_done.DeleteUnordered(i);
                break;
            }
    }
    if (!request)
        return;  // shut down meanwhile, or a replayed post
    GcWebReply reply{
        request->status, request->response.Ptr(), request->response.Count(), {}, request->peerPort};
    StrCopy(reply.peer, request->peer, sizeof(reply.peer));
    // A transfer that broke off midway may already have a status and part of a body; neither is
    // passed on.
    if (request->result != GC_WEB_DONE) {
        reply.status = 0;
        reply.body = nullptr;
        reply.bytes = 0;
    }
    // The reply is a local and its body points into the request, so a callback must copy whatever
    // it wants to keep.
    request->callback(request->result, &reply, request->user);
    Free(request);
}

// Accepts only visible ASCII after a leading '/'. Blanks, line breaks and bytes from 0x7f up must
// arrive percent-encoded.
bool UsablePath(const char* path) {
    if (!path || path[0] != '/')
        return false;
    for (const char* p = path; *p; ++p)
        if (uint8_t(*p) <= 0x20 || uint8_t(*p) >= 0x7f)
            return false;
    return true;
}

// CR and LF are the important cases, since they would end the header line and begin another. Bytes
// from 0x80 up are allowed; tab is not.
bool UsableHeaderValue(const char* value) {
    for (const char* p = value; *p; ++p)
        if (uint8_t(*p) < 0x20 || uint8_t(*p) == 0x7f)
            return false;
    return true;
}

// Appends without a terminator; the caller adds one when the line is complete.
void AppendText(TArray<char>* out, const char* text) {
    out->Append(text, StrLen(text));
}

}  // namespace

bool GcWebIsUsableHost(const char* host) {
    if (!host || !host[0] || StrLen(host) >= GC_WEB_HOST_CHARS)
        return false;
    // The accepted set has no ':', '/' or '@', so the host cannot bring its own port, path or user
    // part into the URL.
    for (const char* p = host; *p; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-'))
            return false;
    }
    return true;
}

bool GcWebIsLoopbackHost(const char* host) {
    if (!host)
        return false;
    if (!StrCmpI(host, "localhost"))
        return true;
    if (StrCmp(host, "127.", 4))
        return false;
    unsigned dots = 0, digits = 0;
    for (const char* p = host + 4; *p; ++p) {
        if (*p == '.') {
            if (!digits)
                return false;
            ++dots;
            digits = 0;
        } else if (*p >= '0' && *p <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return dots == 2 && digits;
}

void GcWebSetCaFile(const char* path) {
    // GcWebRequest reads the path under the same lock, possibly on another thread.
    CCritSectLock lock(s_webLock);
    StrCopy(s_caFile, path ? path : "", sizeof(s_caFile));
}

void GcWebSetTimeoutMs(uint32_t ms) {
    // Zero selects the default. Handles take the value when they are made, so requests already
    // started keep their old limit.
    s_timeoutMs.store(ms ? ms : GC_WEB_DEFAULT_TIMEOUT_MS);
}

bool GcWebInitialize(EventContext* context) {
    ASSERT_TEXT(context, "the web layer posts to an event context");
    // Keeps curl_global_init paired with the single curl_global_cleanup in GcWebShutdown when this
    // is called more than once.
    if (!s_curlStarted) {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            LogMsg(LOG_ERROR, "GcWebInitialize: libcurl could not start");
            return false;
        }
        s_curlStarted = true;
    }
    char abbrev[16];
    StrToUtf8(abbrev, ProgramGetAbbrev(), sizeof(abbrev));
    StrPrintf(s_userAgent, sizeof(s_userAgent), "%s/%u.0 (Linux)", abbrev, BuildGetId());
    s_webContext = context;
    EventRegisterPostTarget(GC_WEB_POST_TARGET_ID, OnPosted);
    EventRegisterHandler(EVENT_POST, OnPosted, 1);
    return true;
}

void GcWebShutdown() {
    if (!s_webContext)
        return;
    // The worker uses s_multi and s_running without the lock, so it must have ended before
    // anything below touches them. The wakeup cuts short its sleep of up to a second.
    if (s_thread) {
        s_stop.store(true);
        curl_multi_wakeup(s_multi);
        ThreadWaitAndClose(s_thread);
        s_thread = nullptr;
        // Cleared so that a worker started after a new GcWebInitialize does not exit at once.
        s_stop.store(false);
    }
    for (WebRequest* request : s_running) {
        // An easy handle must leave the multi handle before it is cleaned up.
        curl_multi_remove_handle(s_multi, request->easy);
        Free(request);
    }
    s_running.SetCount(0);
    {
        CCritSectLock lock(s_webLock);
        for (WebRequest* request : s_new)
            Free(request);
        for (WebRequest* request : s_done)
            Free(request);
        s_new.SetCount(0);
        s_done.SetCount(0);
    }
    if (s_multi) {
        curl_multi_cleanup(s_multi);
        s_multi = nullptr;
    }
    EventUnregisterHandler(EVENT_POST, OnPosted);
    s_webContext = nullptr;
    // libcurl's and the TLS library's state, and this thread's share of it:
    // nothing of it is left for the leak check at exit.
    if (s_curlStarted) {
        curl_global_cleanup();
        OPENSSL_thread_stop();
        s_curlStarted = false;
    }
}

bool GcWebRequest(const char* host, bool secure, uint32_t method, uint16_t port, const char* path,
                  const GcWebHeader* headers, unsigned headerCount, TArray<char>* body,
                  GcWebCallback callback, uintptr_t user) {
    ASSERT_TEXT(callback && body, "a request has a callback and a body array");
    ASSERT_TEXT(method == GC_WEB_GET || method == GC_WEB_POST, "GET or POST");
    // Every refusal wipes and empties the caller's body, so *body ends up empty whether or not the
    // request starts. Once the body has moved into the request, Free does the wiping.
    auto refuse = [&](const char* why) {
        LogMsg(LOG_ERROR, "Web request refused: %s", why);
        OsSecureZero(body->Ptr(), body->Count());
        body->SetCount(0);
        return false;
    };
    if (!s_webContext)
        return refuse("the web layer is not started");
    if (!GcWebIsUsableHost(host) || !UsablePath(path))
        return refuse("unusable host or path");
    if (!secure && !GcWebIsLoopbackHost(host))
        return refuse("plain HTTP to a host that is not a loopback address");

    auto* request = new WebRequest;
    request->callback = callback;
    request->user = user;
    request->body = std::move(*body);
    body->SetCount(0);
    for (unsigned i = 0; i < headerCount; ++i) {
        if (!headers[i].value || !headers[i].value[0])
            continue;
        if (!UsableHeaderValue(headers[i].value) || !UsableHeaderValue(headers[i].name)) {
            Free(request);
            return refuse("a header with a control character");
        }
        TArray<char> line;
        AppendText(&line, headers[i].name);
        AppendText(&line, ": ");
        AppendText(&line, headers[i].value);
        line.Add(0);
        // curl_slist_append copies the string, which is why the line can be wiped right after.
        request->headers = curl_slist_append(request->headers, line.Ptr());
        OsSecureZero(line.Ptr(), line.Count());  // the session travels here
    }
    if (method == GC_WEB_POST)
        request->headers =
            curl_slist_append(request->headers, "Content-Type: text/xml; charset=utf-8");
    // A header name with no value removes libcurl's own "Expect: 100-continue", so a larger POST
    // does not pause for the server's go-ahead.
    request->headers = curl_slist_append(request->headers, "Expect:");

    StrPrintfAppend(&request->url, "%s://%s:%u%s", secure ? "https" : "http", host, unsigned(port),
                    path);
    CURL* easy = curl_easy_init();
    if (!easy) {
        Free(request);
        return refuse("libcurl could not make a handle");
    }
    request->easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, request->url.Ptr());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name, in addition to the chain check above.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, s_userAgent);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);
    // Lets Worker get from a finished easy handle back to its request.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, request);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request->error);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(s_timeoutMs.load()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(s_timeoutMs.load()));
    if (GcWebIsLoopbackHost(host))
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");  // a proxy never sees loopback traffic
    if (method == GC_WEB_POST) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The body has no terminator, so its length must be given; otherwise libcurl would measure
        // it as a C string.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(request->body.Count()));
        // A null pointer would make libcurl ask a read callback for the data, so an empty body is
        // passed as an empty string.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                         request->body.Count() ? request->body.Ptr() : "");
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    // Held to the end, because the CA path, the multi handle, the id counter, the new list and the
    // thread handle are all shared.
    CCritSectLock lock(s_webLock);
    if (s_caFile[0])
        curl_easy_setopt(easy, CURLOPT_CAINFO, s_caFile);
    if (!s_multi) {
        s_multi = curl_multi_init();
        if (!s_multi) {
            Free(request);
            return refuse("libcurl could not make its multi handle");
        }
    }
    // Skips 0 when the counter wraps, so an id is never 0.
    do
        request->id = ++s_nextId;
    while (!request->id);
    s_new.Add(request);
    // A new worker looks at s_new before it first sleeps, so only one that is already running
    // needs the wakeup.
    if (!s_thread)
        s_thread = ThreadCreate(Worker, 0, u"GcWeb");
    else
        curl_multi_wakeup(s_multi);
    return true;
}

// A request stops counting once OnPosted claims it, so it is no longer included while its own
// callback runs.
unsigned GcWebOpenCount() {
    CCritSectLock lock(s_webLock);
    return s_new.Count() + s_running.Count() + s_done.Count();
}
