// Host-name lookups on the "ExeLookup" thread, and the address helpers.
//
// Lookups wait in s_lookups in start order; the thread resolves them one at
// a time with getaddrinfo (IPv4 only) and answers each with one call of its
// lookup procedure.
//
// Invariants:
// - A record is answered exactly once and then freed; it stays in s_lookups
//   (and cancellable) until the thread takes it out to answer it.
// - A cancelled record is answered before any further name is resolved; one
//   whose name is being resolved when it is cancelled is answered with
//   count 0 as soon as the resolver returns.
// - Cancel ids are odd: the counter starts at 1 and grows by 2 per lookup.
// - Lookup procedures run with no lock held.
#include "Base/Os/Lookup.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Linux/Exe/ExeInternal.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// Resolves host names to IPv4 endpoints away from the calling thread, and converts endpoints to
// and from text. ExeAddrLookup splits an optional port off the name and queues a record, starting
// the thread when there is none; LookupThreadProc passes the record through Resolve and then
// Complete, which calls back and frees it. The queue, the id counter and the stop flag are shared
// under s_lookupLock. Only the thread unlinks records, so its record pointer stays valid while the
// lock is released for the resolver. ExeAddrLookupCancel merely marks records. The address helpers
// keep no state; an IoAddress holds its address and port in network byte order.
struct LookupRecord {
    TLink<LookupRecord> m_link;
    uint32_t m_cancelId = 0;
    bool m_cancelled = false;
    bool m_resolving = false;
    bool m_badPort = false;
    ExeAddrLookupProc m_proc = nullptr;
    uint32_t m_port = 0;
    uintptr_t m_userData = 0;
    char16_t m_name[EXE_ADDR_NAME_CHARS];
    char m_host[3 * EXE_ADDR_NAME_CHARS];  // UTF-8 name without the port
};

}  // namespace

static std::mutex s_lookupLock;
static std::condition_variable s_lookupWake;
static TList<LookupRecord> s_lookups(ListMemberOffset(&LookupRecord::m_link));
static uint32_t s_nextLookupCancelId = 1;
static HThread s_lookupThread = nullptr;
static bool s_lookupStop = false;

// Failure and cancelling look the same to the procedure: count 0 and a null pointer. The addresses
// belong to the thread's local array, so the pointer is good only during the call.
static void Complete(LookupRecord* record, const TArray<IoAddress>* addresses) {
    unsigned count = addresses ? addresses->Count() : 0;
    record->m_proc(record->m_userData, record->m_name, count, count ? addresses->Ptr() : nullptr);
    ASSERT_TEXT(!record->m_link.IsLinked(), "!lookup->link.IsLinked()");
    delete record;
    IoPerfCounterAdd(IOPERF_LOOKUPS_PENDING, -1);
}

static void Resolve(LookupRecord* record, TArray<IoAddress>* addresses) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo may return the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    if (!record->m_host[0] || getaddrinfo(record->m_host, nullptr, &hints, &result) != 0)
        return;
    for (addrinfo* info = result; info; info = info->ai_next) {
        if (info->ai_family != AF_INET || info->ai_addrlen < sizeof(sockaddr_in))
            continue;
        uint32_t address = reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        // Repeated addresses are dropped by a linear search, which keeps the resolver's order.
        for (const IoAddress& known : *addresses)
            seen = seen || known.address == address;
        if (seen)
            continue;
        IoAddress addr{};
        addr.family = AF_INET;
        addr.port = htons(uint16_t(record->m_port));
        addr.address = address;
        addresses->Add(addr);
    }
    freeaddrinfo(result);
}

static uint32_t LookupThreadProc(ThreadRecord*) {
    std::unique_lock<std::mutex> lock(s_lookupLock);
    for (;;) {
        // The condition is tested before sleeping too, so a lookup queued or a stop set while the
        // thread was busy is not missed.
        s_lookupWake.wait(lock, [] { return s_lookupStop || s_lookups.Head(); });
        if (s_lookupStop)
            break;
        // Records that need no resolver go first. With A, B and C queued and C cancelled while A
        // is being resolved, the answers come in the order A, C, B.
        LookupRecord* cancelled = nullptr;
        for (LookupRecord* record : s_lookups) {
            if (record->m_cancelled || record->m_badPort) {
                cancelled = record;
                break;
            }
        }
        if (cancelled) {
            s_lookups.Unlink(cancelled);
            lock.unlock();
            Complete(cancelled, nullptr);
            lock.lock();
            // The queue may have changed while the lock was released, so the scan starts again
            // from the head.
            continue;
        }
        // The record stays linked during the resolve so that a cancel can still find and mark it.
        LookupRecord* record = s_lookups.Head();
        record->m_resolving = true;
        lock.unlock();
        TArray<IoAddress> addresses;
        Resolve(record, &addresses);
        lock.lock();
        s_lookups.Unlink(record);
        // Read under the same lock as the unlink: a cancel has either marked the record by now or
        // will no longer find it.
        bool wasCancelled = record->m_cancelled;
        lock.unlock();
        Complete(record, wasCancelled ? nullptr : &addresses);
        lock.lock();
    }
    // Drain: whatever is left is answered as failed.
    while (LookupRecord* record = s_lookups.Head()) {
        s_lookups.Unlink(record);
        lock.unlock();
        Complete(record, nullptr);
        lock.lock();
    }
    return 0;
}

// The procedure runs on the lookup thread, even for a bad port. A port in the name wins over
// defaultPort: "host:8080" uses 8080, while "host" and "host:0" keep the default.
void ExeAddrLookup(uint32_t* cancelIdOut, ExeAddrLookupProc lookupProc, const char16_t* name,
                   uint32_t defaultPort, uintptr_t userData) {
    ASSERT_TEXT(lookupProc, "lookupProc");
    ASSERT_TEXT(name, "name");
    IoInitialize();
    // Counted before the record is queued, so the decrement in Complete cannot come first.
    IoPerfCounterAdd(IOPERF_LOOKUPS_PENDING, 1);
    IoPerfCounterAdd(IOPERF_LOOKUPS_STARTED, 1);

    LookupRecord* record = new LookupRecord;
    record->m_proc = lookupProc;
    record->m_userData = userData;
    StrCopy(record->m_name, name, EXE_ADDR_NAME_CHARS);
    // One UTF-16 unit takes at most three UTF-8 bytes, hence the size of m_host.
    StrToUtf8(record->m_host, record->m_name, sizeof(record->m_host));
    record->m_port = defaultPort;
    if (char* colon = StrChr(record->m_host, ':')) {
        *colon = 0;
        uint32_t port = StrToUnsigned(colon + 1, nullptr, 0);
        // A port such as 70000 is refused, since cutting it to 16 bits would silently give 4464.
        // The record is still queued, so the caller gets its answer with count 0.
        if (port > 0xffff) {
            LogMsg(LOG_ERROR, "Lookup of '%s': port %u out of range", record->m_host, port);
            record->m_badPort = true;
        } else if (port) {
            record->m_port = port;
        }
    }

    {
        std::lock_guard<std::mutex> lock(s_lookupLock);
        if (!s_lookupThread) {
            IoEnsureExitShutdown();
            IoSetLookupShutdownProc(ExeAddrShutdown);
            s_lookupStop = false;
            // The new thread blocks on s_lookupLock until the record below is linked.
            s_lookupThread = ThreadCreate(LookupThreadProc, 0, u"ExeLookup");
        }
        s_lookups.LinkTail(record);
        ASSERT_TEXT(s_nextLookupCancelId & 1, "s_nextLookupCancelId & 1");
        // The counter moves before it is used, so the first id is 3. Steps of 2 keep it odd even
        // when it wraps, so no lookup gets id 0, which ExeAddrLookupCancel takes as a wildcard.
        s_nextLookupCancelId += 2;
        record->m_cancelId = s_nextLookupCancelId;
        // Written under the lock, so the caller has the id before the procedure can run.
        if (cancelIdOut)
            *cancelIdOut = s_nextLookupCancelId;
    }
    s_lookupWake.notify_all();
}

// A cancelId of 0 marks every queued lookup of this procedure. The procedure is still called for
// each one later, so whatever userData refers to must live until then.
void ExeAddrLookupCancel(ExeAddrLookupProc lookupProc, uint32_t cancelId) {
    bool any = false;
    {
        std::lock_guard<std::mutex> lock(s_lookupLock);
        for (LookupRecord* record : s_lookups) {
            if (record->m_proc != lookupProc || (cancelId && record->m_cancelId != cancelId))
                continue;
            if (!record->m_cancelled) {
                record->m_cancelled = true;
                any = true;
            }
        }
    }
    if (any)
        s_lookupWake.notify_all();
}

void ExeAddrShutdown(uint32_t timeoutMs) {
    HThread thread;
    {
        std::lock_guard<std::mutex> lock(s_lookupLock);
        thread = s_lookupThread;
        s_lookupStop = true;
    }
    if (!thread)
        return;
    s_lookupWake.notify_all();
    // A successful wait has already freed the handle; after a timeout it is still owned here and
    // has to be closed.
    if (!ThreadWaitTimed(thread, timeoutMs))
        ThreadClose(thread);
    std::lock_guard<std::mutex> lock(s_lookupLock);
    s_lookupThread = nullptr;
    s_lookupStop = false;
}

// ---------------------------------------------------------------------------
// Addresses

static bool IsBlank(unsigned ch) {
    return ch == ' ' || (ch >= 9 && ch <= 13);
}

static bool IsDigit(unsigned ch) {
    return ch >= '0' && ch <= '9';
}

static int DigitValue(unsigned ch) {
    if (ch >= '0' && ch <= '9')
        return int(ch - '0');
    if (ch >= 'a' && ch <= 'f')
        return int(ch - 'a' + 10);
    if (ch >= 'A' && ch <= 'F')
        return int(ch - 'A' + 10);
    // Larger than any base, so the loop in ParseNumber stops at this character.
    return 99;
}

// An unsigned number with its base taken from the prefix (0x hexadecimal,
// leading 0 octal, else decimal), saturating instead of wrapping.
template <class CH>
static uint64_t ParseNumber(const CH*& p) {
    int base = 10;
    if (p[0] == '0') {
        // The prefix counts only with a hexadecimal digit behind it: "0xg" reads as 0 and leaves p
        // at the x.
        if ((p[1] == 'x' || p[1] == 'X') && DigitValue(unsigned(p[2])) < 16) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    uint64_t value = 0;
    for (;; ++p) {
        int digit = DigitValue(unsigned(*p));
        if (digit >= base)
            break;
        value = value * unsigned(base) + unsigned(digit);
        // Cutting back to 2^32 after each digit keeps the next multiplication within 64 bits, and
        // the result still fails the callers' range checks.
        if (value > 0xffffffffu)
            value = 0x100000000u;
    }
    return value;
}

template <class CH>
static bool AddrFromString(IoAddress* addr, const CH* text, uint32_t defaultPort) {
    ASSERT_TEXT(addr, "addr");
    ASSERT_TEXT(text, "str");
    std::memset(addr, 0, sizeof(*addr));
    const CH* p = text;
    while (IsBlank(unsigned(*p)))
        ++p;
    uint32_t address = 0;
    for (unsigned part = 0; part < 4; ++part) {
        if (!IsDigit(unsigned(*p)))
            return false;
        uint64_t value = ParseNumber(p);
        if (value >= 256)
            return false;
        address |= uint32_t(value) << (24 - 8 * part);
        unsigned ch = uint8_t(*p);
        if (!ch || ch == ':' || IsBlank(ch))
            break;
        if (ch != '.' || part == 3)
            return false;
        ++p;
    }
    if (!address)
        return false;
    uint64_t port = defaultPort;
    if (*p == ':') {
        ++p;
        // A colon without a digit behind it gives port 0 and fails below; it does not fall back to
        // defaultPort.
        port = IsDigit(unsigned(*p)) ? ParseNumber(p) : 0;
    }
    if (!port || port > 0xffff)
        return false;
    addr->family = AF_INET;
    addr->port = htons(uint16_t(port));
    addr->address = htonl(address);
    return true;
}

bool ExeAddrFromString(IoAddress* addr, const char16_t* text, uint32_t defaultPort) {
    return AddrFromString(addr, text, defaultPort);
}

bool ExeAddrFromString(IoAddress* addr, const char* text, uint32_t defaultPort) {
    return AddrFromString(addr, text, defaultPort);
}

static const char16_t* const s_fmts[] = {u"%S", u"%S:%u"};

int ExeAddrToString(const IoAddress* addr, char16_t* buffer, unsigned chars, unsigned format) {
    ASSERT_TEXT(buffer, "str");
    ASSERT_TEXT(format < sizeof(s_fmts) / sizeof(s_fmts[0]), "format < arrsize(s_fmts)");
    // The address is in network order, so its bytes in memory are already the four parts from left
    // to right.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&addr->address);
    char dotted[16];
    StrPrintf(dotted, sizeof(dotted), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return StrPrintf(buffer, chars, s_fmts[format], dotted, ExeAddrGetPort(addr));
}

// Compares the stored network-order values, which gives a consistent order for sorting but not the
// numeric one on a little-endian machine.
int ExeAddrCompare(const IoAddress* a, const IoAddress* b) {
    if (a->address != b->address)
        return a->address < b->address ? -1 : 1;
    return int(a->port) - int(b->port);
}

bool ExeAddrEqual(const IoAddress* a, const IoAddress* b) {
    return a->address == b->address;
}

uint32_t ExeAddrGetPort(const IoAddress* addr) {
    return ntohs(addr->port);
}

uint32_t ExeAddrSetPort(uint32_t port, IoAddress* addr) {
    addr->port = htons(uint16_t(port));
    return port;
}
