// The connection manager: connection contexts, the authentication address
// list, host lookups, non-blocking connects and their retries. Runs on the
// I/O workers and the lookup thread under s_lock and reaches the event
// context only by posting to the dispatcher.
#include "Vh/Net/Cli/GcInt.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Url.h"
#include "Net/GameLib/GameLib.h"
#include "Vh/Param/Param.h"

#include <atomic>
#include <cstring>

// One connection attempt and the socket that may come of it. The first reference belongs to the
// I/O side and is dropped in Notify on final failure or on close; a second exists from the
// connected notice until the dispatcher, or shutdown, gives it up. Fields are changed under
// s_lock.
struct GcConnContext {
    std::atomic<uint32_t> refs{1};
    uint32_t connId = 0;
    uint32_t protocol = 0;
    uint32_t connectId = 0;  // the pending connect, for cancelling; 0 once connected
    NtConn* socket = nullptr;
    // Further attempts after the first: auth starts with 1 and so tries twice, game starts with 2
    // and tries three times.
    int32_t retries = 0;
    bool handoff = false;  // a code-5 post holds a reference the dispatcher claims
    bool closing = false;  // closed or cancelled on purpose: no retry
    IoAddress address{};
    // Kept for the context's whole life because a retry hands the same bytes to IoSocketConnect
    // again.
    TArray<uint8_t> data{256};
};

namespace {

// The serial goes out as the lookup's userData and finds this entry again when the answer comes;
// the generation tells whether that answer still counts.
struct Lookup {
    uint32_t serial;
    uint32_t generation;
    uint32_t cancelId;
};

// Must be re-enterable by the thread that holds it: Notify calls GcConnRelease, which locks again.
CCritSect s_lock;
// Null before initialisation and after shutdown; posts then fail, failed connects are not retried
// and no lookup starts.
EventContext* s_context;
uint32_t s_port = GC_DEFAULT_PORT;
TArray<GcConnContext*> s_contexts;
uint32_t s_lastConnId;
// Living contexts plus listed lookups. GcConnWaitIdle waits for zero, so each increment needs
// exactly one decrement.
std::atomic<uint32_t> s_outstanding;

// Authentication addresses.
TArray<IoAddress> s_addresses;
bool s_fixed;
IoAddress s_fixedAddress;
uint32_t s_generation = 1;
TArray<Lookup> s_lookups;  // running lookups; an abandoned one is no longer listed
uint32_t s_lookupSerial;
// Holds no reference, so GcConnRelease clears it before freeing the context. It stays set after a
// successful connect, until the connection closes, is dropped or gives way to a new generation.
GcConnContext* s_authConnect;
// A replay looks nothing up and connects nowhere (it must not reach the
// servers with the account's credentials): the record brings what the
// recorded run's connections did. Where that run was connecting, the
// replay waits as it did until the record's notice or failure arrives.
bool s_replay;
bool s_replayConnecting;
// Compared over all bytes of the structure; zeroed when there is no preference.
IoAddress s_preferred;
CRandom s_random;

uint32_t Notify(NtConn* socket, uint32_t code, void* info, uintptr_t* userData);
void LookupDone(uintptr_t userData, const char16_t* name, unsigned count,
                const IoAddress* addresses);

bool Post(uint32_t code, const void* data, uint32_t bytes) {
    return s_context && EventPost(s_context, GcSrvCallback, code, data, bytes);
}

GcConnContext* ConnFind(uint32_t connId) {
    for (GcConnContext* context : s_contexts)
        if (context->connId == connId)
            return context;
    return nullptr;
}

// Skips 0 when the counter wraps and skips ids still in use: after 0xFFFFFFFF the next candidate
// is 1, or 2 if 1 is still listed. Call with s_lock held.
uint32_t NextConnId() {
    for (;;) {
        if (++s_lastConnId == 0)
            s_lastConnId = 1;
        if (!ConnFind(s_lastConnId))
            return s_lastConnId;
    }
}

GcConnContext* CreateContext(uint32_t protocol, int32_t retries, const IoAddress& address,
                             const void* data, uint32_t bytes) {
    auto* context = new GcConnContext;
    context->connId = NextConnId();
    context->protocol = protocol;
    context->retries = retries;
    context->address = address;
    context->data.Append(static_cast<const uint8_t*>(data), bytes);
    s_contexts.Add(context);
    ++s_outstanding;
    return context;
}

// The caller holds s_lock, which keeps a Notify on another thread waiting until connectId is
// stored; otherwise its reset to 0 could be overwritten with a stale id.
void Connect(GcConnContext* context) {
    uint32_t cancelId = 0;
    IoSocketConnect(&cancelId, &context->address, Notify, 0, reinterpret_cast<uintptr_t>(context),
                    context->data.Ptr(), context->data.Count(), 0, 0, 0, 0);
    context->connectId = cancelId;
}

// Only asks for the end. The context stays listed until its references are released, and closing
// keeps a failure that arrives meanwhile from being retried.
void CloseContext(GcConnContext* context) {
    context->closing = true;
    if (context->socket)
        IoSocketDisconnect(context->socket, 0);
    else if (context->connectId)
        IoSocketConnectCancel(Notify, context->connectId);
}

void CloseProtocol(uint32_t protocol) {
    for (GcConnContext* context : s_contexts)
        if (context->protocol == protocol)
            CloseContext(context);
}

// Does nothing while an attempt holds the slot, so callers may repeat it freely. Call with s_lock
// held.
void StartAuth() {
    if (s_authConnect || s_replayConnecting)
        return;
    if (s_replay) {
        s_replayConnecting = true;
        return;
    }
    if (!s_addresses.Count())
        return;
    const IoAddress* address = nullptr;
    for (const IoAddress& entry : s_addresses)
        if (!std::memcmp(&entry, &s_preferred, sizeof(entry)))
            address = &entry;
    // Without a listed preference the load spreads at random: with 3 addresses, a random value of
    // 7 picks index 1.
    if (!address)
        address = &s_addresses[s_random.Get() % s_addresses.Count()];
    uint8_t data[GC_AUTH_CONNECT_BYTES];
    GcConnectDataAuth(data);
    s_authConnect = CreateContext(GC_PROTOCOL_AUTH, 1, *address, data, sizeof(data));
    Connect(s_authConnect);
}

// Writes the low byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
void PutU32(uint8_t* out, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

// A connect notice carries the context in info, since no socket has it yet; the connected case
// stores it in *userData, where the close and read cases find it.
uint32_t Notify(NtConn* socket, uint32_t code, void* info, uintptr_t* userData) {
    CCritSectLock lock(s_lock);
    switch (code) {
        case NOTIFY_SOCKET_CONNECT_FAILED: {
            auto* context =
                reinterpret_cast<GcConnContext*>(static_cast<IoSocketInfo*>(info)->userData);
            // Freed first, so a final failure leaves room for a new attempt; a retry takes the
            // slot back below unless another attempt holds it.
            if (context == s_authConnect)
                s_authConnect = nullptr;
            if (s_context && context->retries > 0 && !context->closing) {
                --context->retries;
                LogMsg(LOG_ERROR, "Retrying %s server connection",
                       context->protocol == GC_PROTOCOL_AUTH ? "auth" : "game");
                if (context->protocol == GC_PROTOCOL_AUTH && !s_authConnect)
                    s_authConnect = context;
                Connect(context);
                return 0;
            }
            // Copied out and posted before the release, which may free the context.
            const uint32_t protocol = context->protocol;
            Post(GC_POST_CONNECT_FAILED, &protocol, sizeof(protocol));
            context->connectId = 0;
            GcConnRelease(context);
            // The next authentication attempt then picks at random instead of returning to the
            // preferred address. A game connection's final failure clears it as well.
            std::memset(&s_preferred, 0, sizeof(s_preferred));
            return 0;
        }
        case NOTIFY_SOCKET_CONNECTED: {
            auto* context =
                reinterpret_cast<GcConnContext*>(static_cast<IoSocketInfo*>(info)->userData);
            context->socket = socket;
            context->connectId = 0;
            *userData = reinterpret_cast<uintptr_t>(context);
            GcConnNotice notice{};
            notice.socket = socket;
            notice.context = context;
            notice.address = context->address;
            notice.protocol = context->protocol;
            notice.connId = context->connId;
            RandomPoolGet(sizeof(notice.random), notice.random);
            // If the post fails there will be no claim, so no second reference is taken.
            if (!Post(GC_POST_CONNECTED, &notice, sizeof(notice)))
                return 0;
            // Taking the reference after posting works because s_lock is still held: GcConnClaim
            // cannot look at the context before both the count and the flag are set.
            ++context->refs;
            context->handoff = true;
            return 1;
        }
        case NOTIFY_SOCKET_CLOSED: {
            auto* context = reinterpret_cast<GcConnContext*>(*userData);
            if (context == s_authConnect)
                s_authConnect = nullptr;
            // The id is posted rather than the pointer, as the context may be gone by the time the
            // dispatcher runs.
            Post(GC_POST_CLOSED, &context->connId, sizeof(context->connId));
            GcConnRelease(context);
            return 0;
        }
        case NOTIFY_SOCKET_READ: {
            auto* context = reinterpret_cast<GcConnContext*>(*userData);
            auto* read = static_cast<IoSocketReadInfo*>(info);
            read->consumed = read->bytes;
            // The id travels in front of the bytes; a long read goes in pieces.
            uint8_t buffer[4 + IO_SOCKET_BUFFER_BYTES];
            PutU32(buffer, context->connId);
            // A read of two full buffers and 10 bytes makes three posts, the last of 4 + 10 bytes.
            // The id is written once, since each copy starts behind it.
            for (uint32_t done = 0; done < read->bytes;) {
                const uint32_t n = read->bytes - done < IO_SOCKET_BUFFER_BYTES
                                       ? read->bytes - done
                                       : IO_SOCKET_BUFFER_BYTES;
                std::memcpy(buffer + 4, read->buffer + done, n);
                if (!Post(GC_POST_BYTES, buffer, 4 + n))
                    return 0;
                done += n;
            }
            return 1;
        }
        case NOTIFY_SOCKET_WRITTEN:
            return 1;
        default:
            return 0;
    }
}

void LookupDone(uintptr_t userData, const char16_t*, unsigned count, const IoAddress* addresses) {
    CCritSectLock lock(s_lock);
    unsigned index = 0;
    while (index < s_lookups.Count() && s_lookups[index].serial != uint32_t(userData))
        ++index;
    if (index == s_lookups.Count())
        return;  // abandoned at shutdown; already off the count
    const uint32_t generation = s_lookups[index].generation;
    s_lookups.DeleteUnordered(index);
    // An answer for an earlier generation is dropped, but still comes off the count below.
    if (generation == s_generation && s_context) {
        s_addresses.SetCount(0);
        s_addresses.Append(addresses, count);
        StartAuth();
        // The count lets a replay see that nothing was found.
        const uint32_t found = count;
        Post(GC_POST_LOOKUP_DONE, &found, sizeof(found));
    }
    --s_outstanding;
}

// Asks about one generation only, so an outdated lookup does not hold back a new one.
bool LookupRunning(uint32_t generation) {
    for (const Lookup& lookup : s_lookups)
        if (lookup.generation == generation)
            return true;
    return false;
}

}  // namespace

void GcConnectDataAuth(uint8_t out[GC_AUTH_CONNECT_BYTES]) {
    PutU32(out, GC_AUTH_CONNECT_MAGIC);
    PutU32(out + 4, BuildGetId());
    PutU32(out + 8, ProgramGetId());
    PutU32(out + 12, 4);
}

// Fixed layout of 64 bytes: six words, the two 16-byte keys at 24 and 40, then the last two values
// at 56 and 60.
void GcConnectDataGame(const GcGameConnectValues& values, uint8_t out[GC_GAME_CONNECT_BYTES]) {
    PutU32(out, GC_GAME_CONNECT_MAGIC);
    PutU32(out + 4, BuildGetId());
    PutU32(out + 8, ProgramGetId());
    PutU32(out + 12, values.value[0]);
    PutU32(out + 16, values.value[1]);
    PutU32(out + 20, values.value[2]);
    std::memcpy(out + 24, values.accountKey, sizeof(values.accountKey));
    std::memcpy(out + 40, values.characterKey, sizeof(values.characterKey));
    PutU32(out + 56, values.value[3]);
    PutU32(out + 60, values.value[4]);
}
static_assert(GC_AUTH_CONNECT_BYTES == 4 * 4 && GC_GAME_CONNECT_BYTES == 6 * 4 + 2 * 16 + 2 * 4,
              "the connect data have their fixed sizes");

// Starts at generation 1 with an empty list, or with the fixed address alone. Whether this is a
// replay is read once, here.
void GcConnInitialize(EventContext* context, uint32_t port) {
    CCritSectLock lock(s_lock);
    s_context = context;
    s_port = port;
    s_replay = EventContextIsPlayback();
    s_replayConnecting = false;
    uint32_t seed = 0;
    RandomPoolGetSeed(&seed);
    s_random.SetSeed(seed);
    s_generation = 1;
    s_addresses.SetCount(0);
    if (s_fixed)
        s_addresses.Add(s_fixedAddress);
}

// Only records the choice; the address list takes it up at the next GcConnInitialize. Null turns
// the fixed address off.
void GcConnSetFixedAuthServer(const IoAddress* address) {
    CCritSectLock lock(s_lock);
    s_fixed = address != nullptr;
    if (address)
        s_fixedAddress = *address;
}

// Returns true when a new generation began. Passing 1 never begins one: with generation 0 current,
// a call with 1 keeps 0 and its addresses.
bool GcConnSelectAuthServer(uint32_t generation, const IoAddress* preferred) {
    CCritSectLock lock(s_lock);
    bool began = false;
    if (preferred)
        s_preferred = *preferred;
    else
        std::memset(&s_preferred, 0, sizeof(s_preferred));
    if (generation != s_generation && generation != 1) {
        s_generation = generation;
        // Emptied before the old connections are closed, so StartAuth below can begin anew while
        // they are still ending; their late notices no longer match the slot.
        s_authConnect = nullptr;
        s_replayConnecting = false;
        CloseProtocol(GC_PROTOCOL_AUTH);
        if (!s_fixed)
            s_addresses.SetCount(0);
        began = true;
    }
    if (s_addresses.Count() || s_replay) {
        StartAuth();
    } else if (s_context && !LookupRunning(s_generation)) {
        // A lookup expects generation 0. Initialisation leaves 1, so without a fixed address the
        // caller must select 0 first.
        ASSERT_TEXT(s_generation == 0, "No valid case for switch variable 'dns'");
        char16_t name[128];
        DnsNameBuild(DNS_BASE_GAME, u"Auth", ProgramGetId(), 1, 128, name,
                     ParamGetFlag(PARAM_FLAG_FQDN) ? DNS_NAME_FLAG_ROOTED : 0);
        const uint32_t serial = ++s_lookupSerial;
        // Listed before the lookup starts, because LookupDone ignores a serial it cannot find.
        s_lookups.Add(Lookup{serial, s_generation, 0});
        ++s_outstanding;
        uint32_t cancelId = 0;
        GcSeamsGet().lookup(&cancelId, LookupDone, name, s_port, serial);
        // Searched for again by serial, as an answer given within the call would already have
        // removed the entry.
        for (Lookup& lookup : s_lookups)
            if (lookup.serial == serial)
                lookup.cancelId = cancelId;
    }
    return began;
}

// Uses the addresses already held and starts no lookup; with none held, nothing happens outside a
// replay.
void GcConnStartAuth() {
    CCritSectLock lock(s_lock);
    StartAuth();
}

void GcConnConnectGame(const IoAddress& address, const void* data, uint32_t bytes) {
    CCritSectLock lock(s_lock);
    if (s_replay)
        return;
    GcConnContext* context = CreateContext(GC_PROTOCOL_GAME, 2, address, data, bytes);
    // Replaces whatever port the caller's address had; retries reuse the changed copy.
    ExeAddrSetPort(s_port, &context->address);
    Connect(context);
}

void GcConnClose(uint32_t protocol) {
    CCritSectLock lock(s_lock);
    CloseProtocol(protocol);
}

// Frees the slot at once without waiting for the close notice, so GcConnGetError stops reporting
// this attempt as pending.
void GcConnDropAuthConnect() {
    CCritSectLock lock(s_lock);
    if (s_authConnect)
        CloseContext(s_authConnect);
    s_authConnect = nullptr;
    s_replayConnecting = false;
}

void GcConnReplayAuthEnded() {
    CCritSectLock lock(s_lock);
    s_replayConnecting = false;
}

// Pending wins over the rest. With nothing running, known addresses mean they could not be
// reached, and an empty list means there was none to try.
int32_t GcConnGetError() {
    CCritSectLock lock(s_lock);
    if (LookupRunning(s_generation) || s_authConnect || s_replayConnecting)
        return GC_CONN_PENDING;
    return s_addresses.Count() ? GC_CONN_UNREACHABLE : GC_CONN_NO_ADDRESS;
}

// Hands the second reference to the caller, who must end it with GcConnRelease. Searching by id
// copes with a context already freed, and a second claim gets null.
GcConnContext* GcConnClaim(uint32_t connId) {
    CCritSectLock lock(s_lock);
    GcConnContext* context = ConnFind(connId);
    if (!context || !context->handoff)
        return nullptr;
    context->handoff = false;
    return context;
}

// The caller must hold a reference, or the context may be freed before it is read.
NtConn* GcConnGetSocket(GcConnContext* context) {
    CCritSectLock lock(s_lock);
    return context->socket;
}

void GcConnRelease(GcConnContext* context) {
    CCritSectLock lock(s_lock);
    if (--context->refs)
        return;
    // The socket lives until the last reference goes, so a claimer can still hold it after the
    // close notice.
    if (context->socket)
        IoSocketDelete(context->socket);
    for (unsigned i = 0; i < s_contexts.Count(); ++i) {
        if (s_contexts[i] == context) {
            s_contexts.DeleteUnordered(i);
            break;
        }
    }
    if (context == s_authConnect)
        s_authConnect = nullptr;
    ASSERT_TEXT(!context->refs, "!m_refCount");
    delete context;
    // Comes after the delete, so a zero count means the contexts are really freed.
    --s_outstanding;
}

void GcConnShutdown() {
    TArray<Lookup> abandoned;
    {
        CCritSectLock lock(s_lock);
        // Cleared first, so from here on nothing is posted and no connect is retried while the
        // rest is taken down.
        s_context = nullptr;
        for (GcConnContext* context : s_contexts)
            context->closing = true;
        abandoned = std::move(s_lookups);
        s_lookups.SetCount(0);
        // Taken off here because LookupDone returns early, without counting down, for a lookup no
        // longer listed.
        s_outstanding -= abandoned.Count();
    }
    IoSocketConnectCancel(Notify, 0);
    // A cancelled lookup still answers, and finds itself no longer listed; one
    // the system cannot cancel answers whenever it ends, just the same.
    for (const Lookup& lookup : abandoned)
        GcSeamsGet().lookupCancel(LookupDone, lookup.cancelId);
    // Collected first and released after the loop, since GcConnRelease may delete from s_contexts
    // while it is being walked.
    TArray<GcConnContext*> handedOff;
    {
        CCritSectLock lock(s_lock);
        for (GcConnContext* context : s_contexts) {
            CloseContext(context);
            if (context->handoff) {
                // Makes a later GcConnClaim return null, so the reference is dropped once, here.
                context->handoff = false;
                handedOff.Add(context);
            }
        }
    }
    // Posts still queued for the dispatcher will find nothing to claim.
    for (GcConnContext* context : handedOff)
        GcConnRelease(context);
}

// Call after GcConnShutdown. It waits without s_lock, which Notify needs to release contexts, and
// does not return while a claimed context is still unreleased.
void GcConnWaitIdle() {
    {
        CCritSectLock lock(s_lock);
        ASSERT_TEXT(!s_context, "!s_context");
    }
    while (s_outstanding.load())
        IoSleep(10);
}

uint32_t GcConnOutstanding() {
    return s_outstanding.load();
}
