/*
 * Keeps one current file server among those found by name lookup and passes the files it sends to
 * the API callbacks. Lookup answers become FcServer records grouped by data centre; ConnectNext
 * opens a few sockets at a time, and a hello reply lets Choose make a quick server current and
 * disconnect the others. Socket bytes run from SocketNotify through Parse and Dispatch to
 * DeliverFile, while FcSrvTimer drives retries, silence checks and the saving of the port. State
 * is shared under s_lock, which is left during API callbacks, so a server pointer or s_currSrv
 * must be checked again after a call that can reach one.
 */
#include "Net/FileCli/FileCliConn.h"

#include "Base/Os/Clock.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Lookup.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "Net/FileCli/FileCli.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Set by a valid hello reply and cleared by Lost; Choose takes its candidates from servers that
// have it.
constexpr uint32_t FLAG_ANSWERED = 1u << 0;
// Asks ConnectNext to swap between the two known ports on the next attempt, then is cleared there.
constexpr uint32_t FLAG_FLIP_PORT = 1u << 2;

// Limits attempts in progress over all data centres together, whereas SOCKETS_PER_DC counts
// attempts and open sockets of one data centre.
constexpr uint32_t CONNECTS_MAX = 5;
constexpr uint32_t SOCKETS_PER_DC = 2;
constexpr uint32_t DC_WAIT_MS = 5000;
constexpr uint32_t SERVER_WAIT_MS = 10000;
constexpr uint32_t LOOKUP_WAIT_MS = 30000;
constexpr uint32_t KEEP_ALIVE_MS = 300000;
constexpr uint32_t SILENT_BUSY_MS = 30000;
constexpr uint32_t SILENT_IDLE_MS = 360000;
// A best server at or above this latency is not taken while some data centre may still produce a
// quicker one.
constexpr uint32_t CHOOSE_WAIT_LATENCY_MS = 200;
constexpr uint32_t CHOOSE_BETTER_BY_MS = 50;
constexpr uint32_t PORT_WRITE_TICKS = 17;
// Drops for cause (a protocol error, data that failed its check, silence, a
// close while current) double a server's wait before it is tried again
// (SERVER_WAIT_MS after the first); the
// STRIKES_MAX-th leaves it alone for BARRED_MS. A server that stayed current
// for STRIKE_FORGIVE_MS has its earlier drops forgiven.
constexpr uint32_t STRIKES_MAX = 4;
constexpr uint32_t STRIKE_FORGIVE_MS = 300000;
constexpr uint32_t BARRED_MS = 1800000;
constexpr uint32_t PORT_FILE_ID = 1;  // the profile that keeps the port
// Indexed by s_mode, as is TURN_TARGET_MS: mode 0 starts at 16384 bytes with a 10000 ms target,
// mode 1 at 512 bytes with 500 ms.
constexpr uint32_t WINDOW_START[2] = {16384, 512};
constexpr uint32_t TURN_TARGET_MS[2] = {10000, 500};
constexpr unsigned TURNS_TO_ADAPT = 4;
constexpr uint32_t SOCKET_BUFFER_BYTES = 65535;
constexpr uint32_t RECEIVE_GROWTH = 256;
// Marks a name in s_dns2dc as done. It must differ from the data centre numbers in DNS_TO_DC,
// which run from 0 to 2.
constexpr uint8_t DC_RESOLVED = 3;
constexpr uint8_t DNS_TO_DC[FCSRV_DNS_NAMES] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};

// One record per server address, kept across reconnects until FcSrvShutdown. Sockets carry a
// pointer to it as user data, so it may be freed only when both connectId and sock are clear. The
// sequence, window and unacked fields start afresh with each connection; strikes and the port in
// the address carry over.
struct FcServer {
    IoAddress address;
    uint32_t dataCentre;
    uint32_t flags;
    uint32_t connectId;
    uint32_t latency;
    uint32_t lastAttempt;
    NtConn* sock;
    uint32_t unacked;
    uint32_t lastReceived;
    uint32_t lastKeepAlive;
    FcHelloValues hello;
    uint8_t sendSeq;
    uint8_t recvSeq;
    uint32_t fastTurns;
    uint32_t slowTurns;
    uint32_t turnStart;
    uint32_t windowSent;
    uint32_t window[2];
    uint8_t* msgAlloc;
    uint8_t* msgWrite;
    uint8_t* msgEnd;
    uint32_t strikes;       // drops for cause not yet forgiven
    bool struck;            // this connection was dropped for cause (counted once)
    uint32_t currentSince;  // when it last became current
};

// Results of a packet handler.
enum EParse { PARSE_OK, PARSE_ERROR, PARSE_STOP };

// Guards the state below. Callbacks into the API run with it left, and a close reported from
// inside a disconnect enters it again on the same thread.
CCritSect s_lock;
std::vector<FcServer*> s_servers;  // every server learnt, in learning order
std::vector<FcServer*> s_dcList[FCSRV_DATA_CENTRES];
FcServer* s_currSrv;
bool s_shuttingDown;
uint32_t s_mode;
bool s_cliConnBusy;
ExeTimer* s_cliConnTimer;
uint32_t s_dnsFlags;
uint32_t s_port = FCSRV_PORT;
bool s_portStarted = false;  // FcSrvInitialize has read the kept port
uint32_t s_portWriteTicks;
uint32_t s_lastLookup;
uint32_t s_lookupsPending;
uint32_t s_bytesReceived;
uint32_t s_connectsInProgress;
uint32_t s_socketsPerDc[FCSRV_DATA_CENTRES];
// Working copy of DNS_TO_DC whose entries turn into DC_RESOLVED as names are answered; the
// constant table keeps the real data centre.
uint8_t s_dns2dc[FCSRV_DNS_NAMES] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
// The file being received from the current server.
uint32_t s_recvFileId;
uint32_t s_recvOutputBytes;
uint32_t s_recvCompressedBytes;
uint32_t s_recvCheck;
uint32_t s_recvBytes;
TArray<uint8_t> s_recvBuffer(RECEIVE_GROWTH);

// Optional replacements for the clock, ports, lookups and port store; an unset entry falls back to
// the normal route.
FcSrvSeams s_seams;
FcSrvApi s_apiCalls;
bool s_haveApi;

uint32_t Now() {
    return s_seams.nowMs ? s_seams.nowMs() : TimeGetMs();
}

uint32_t Since(uint32_t then) {
    return uint32_t(ExeTimeDiff(Now(), then));
}

uint32_t PortAt(unsigned i) {
    if (s_seams.ports[i])
        return s_seams.ports[i];
    return i ? FCSRV_PORT_ALTERNATE : FCSRV_PORT;
}

uint32_t SocketNotify(NtConn* conn, uint32_t code, void* info, uintptr_t* userData);

// --- Calls into the API, without the connection lock ------------------------

void CallServerChanged(const FcHelloValues& values) {
    if (!s_haveApi || !s_apiCalls.serverChanged)
        return;
    // The table is copied while the lock is held, since FcSrvSetApi may replace s_apiCalls once it
    // is left. The lock is held again on return, but servers may have changed or gone in between.
    FcSrvApi api = s_apiCalls;
    s_lock.Leave();
    api.serverChanged(api.context, values.programFileId, values.dependFileId, values.third);
    s_lock.Enter();
}

// With no callback set the answer is false, which DeliverFile treats like a refused file and so as
// a reason to drop the server.
bool CallFileReceived(uint32_t fileId, uint32_t check, uint32_t outputBytes,
                      uint32_t compressedBytes, TArray<uint8_t>* data) {
    if (!s_haveApi || !s_apiCalls.fileReceived)
        return false;
    FcSrvApi api = s_apiCalls;
    s_lock.Leave();
    bool wanted = api.fileReceived(api.context, fileId, check, outputBytes, compressedBytes, data);
    s_lock.Enter();
    return wanted;
}

void CallPurged(uint32_t fileId) {
    if (!s_haveApi || !s_apiCalls.purged)
        return;
    FcSrvApi api = s_apiCalls;
    s_lock.Leave();
    api.purged(api.context, fileId);
    s_lock.Enter();
}

// --- Sending ------------------------------------------------------------------

void Send(FcServer* srv, const uint8_t* data, uint32_t bytes) {
    if (srv->sock)
        IoSocketSend(srv->sock, data, bytes);
}

// Starts a turn only when the server has caught up with the last one. With both at 5, sendSeq
// becomes 6 and the clock starts; further calls change nothing until a packet with sequence 6
// arrives, so turnStart keeps timing the oldest unanswered send.
void NextTurn(FcServer* srv) {
    if (srv->sendSeq == srv->recvSeq) {
        ++srv->sendSeq;
        srv->turnStart = Now();
    }
}

// Reports the bytes received since the last acknowledgement, then starts counting again from zero.
void SendAck(FcServer* srv) {
    uint8_t pkt[FCPKT_ACK_BYTES];
    Send(srv, pkt, FcPacketWriteAck(pkt, srv->sendSeq, srv->unacked));
    srv->unacked = 0;
}

// Sends only a change, measured against what the server was last told on this connection.
void SendWindow(FcServer* srv, uint32_t window) {
    if (window == srv->windowSent)
        return;
    uint8_t pkt[FCPKT_WINDOW_BYTES];
    Send(srv, pkt, FcPacketWriteWindow(pkt, srv->sendSeq, window));
    srv->windowSent = window;
}

// Leaves srv->sock set: the close notification clears it and gives back the socket count, so the
// record stays in use until then.
void Disconnect(FcServer* srv) {
    if (srv->sock)
        IoSocketDisconnect(srv->sock, 1);
}

// --- Receive state --------------------------------------------------------

void ReceiveReset() {
    s_recvFileId = 0;
    s_recvOutputBytes = s_recvCompressedBytes = s_recvCheck = s_recvBytes = 0;
    s_recvBuffer.Destroy();
}

// --- Servers ----------------------------------------------------------------

FcServer* FindByAddress(uint32_t address) {
    for (FcServer* srv : s_servers)
        if (srv->address.address == address)
            return srv;
    return nullptr;
}

FcServer* Add(const IoAddress& address, uint32_t dataCentre) {
    if (FcServer* srv = FindByAddress(address.address))
        return srv;
    FcServer* srv = new FcServer{};
    srv->address = address;
    srv->dataCentre = dataCentre;
    // Backdated by 10001 ms so that a new server passes both the 5000 ms data centre wait and its
    // own 10000 ms wait at once.
    srv->lastAttempt = Now() - (SERVER_WAIT_MS + 1);
    s_servers.push_back(srv);
    s_dcList[dataCentre].push_back(srv);
    return srv;
}

// ConnectNext picks from the front, so moving a tried server to the back gives the others their
// turn first.
void MoveToTail(FcServer* srv) {
    std::vector<FcServer*>& list = s_dcList[srv->dataCentre];
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == srv) {
            list.erase(list.begin() + ptrdiff_t(i));
            break;
        }
    }
    list.push_back(srv);
}

// Withdraws the answer, so Choose passes the server over until it replies again, and restarts its
// retry wait. For the current server it also discards the partial file and reports zero ids to the
// API, which leaves the lock; callers must not rely on earlier checks afterwards.
void Lost(FcServer* srv) {
    srv->flags &= ~FLAG_ANSWERED;
    srv->lastAttempt = Now();
    if (srv != s_currSrv)
        return;
    s_currSrv = nullptr;
    // The partial file goes before the callback, so nothing left over from the old server can mix
    // with data from the next one.
    ReceiveReset();
    CallServerChanged(FcHelloValues{0, 0, 0});
}

// One strike gives 10000 ms, two give 20000, three give 40000 and four the full 1800000. No
// strikes gives the same 10000 as one.
uint32_t RetryWaitMs(const FcServer* srv) {
    if (srv->strikes >= STRIKES_MAX)
        return BARRED_MS;
    return srv->strikes ? SERVER_WAIT_MS << (srv->strikes - 1) : SERVER_WAIT_MS;
}

bool Barred(const FcServer* srv) {
    return srv->strikes >= STRIKES_MAX && Since(srv->lastAttempt) < BARRED_MS;
}

// A disconnect may report the close at once, while the server is still
// current: one connection counts once, whichever way it ends.
void Strike(FcServer* srv) {
    if (srv->struck)
        return;
    // Cleared when the next connection is made, so a later drop counts anew.
    srv->struck = true;
    // Forgiveness is applied at the next drop: a server with three strikes that was current for
    // five minutes goes to zero here and then to one, so it waits 10000 ms instead of being
    // barred.
    if (srv == s_currSrv && Since(srv->currentSince) >= STRIKE_FORGIVE_MS)
        srv->strikes = 0;
    if (++srv->strikes == STRIKES_MAX)
        LogMsg(LOG_ERROR, "File server %u.%u.%u.%u dropped %u times: left alone for %u minutes",
               srv->address.address & 0xff, (srv->address.address >> 8) & 0xff,
               (srv->address.address >> 16) & 0xff, srv->address.address >> 24, STRIKES_MAX,
               BARRED_MS / 60000);
}

// Starts at most one attempt per data centre. A value of FCSRV_DATA_CENTRES or more means all of
// them, as the timer uses. Nothing is started while a server is current.
void ConnectNext(unsigned which) {
    if (s_currSrv || s_shuttingDown)
        return;
    unsigned first = which < FCSRV_DATA_CENTRES ? which : 0;
    unsigned last = which < FCSRV_DATA_CENTRES ? which : FCSRV_DATA_CENTRES - 1;
    for (unsigned dc = first; dc <= last; ++dc) {
        if (s_connectsInProgress >= CONNECTS_MAX)
            return;
        if (s_socketsPerDc[dc] >= SOCKETS_PER_DC)
            continue;
        // Spaces out attempts within a data centre: after one server is tried or lost, its
        // neighbours wait until 5000 ms have passed, even if they were never tried.
        bool recent = false;
        for (FcServer* srv : s_dcList[dc])
            if (Since(srv->lastAttempt) < DC_WAIT_MS)
                recent = true;
        if (recent)
            continue;
        FcServer* pick = nullptr;
        for (FcServer* srv : s_dcList[dc]) {
            if (!srv->connectId && !srv->sock && Since(srv->lastAttempt) >= RetryWaitMs(srv)) {
                pick = srv;
                break;
            }
        }
        if (!pick)
            continue;
        // Done after the search loop has ended, because it erases from the list that loop walks.
        MoveToTail(pick);
        // Besides starting the retry wait, this is the moment from which the hello reply's latency
        // is measured.
        pick->lastAttempt = Now();
        if (pick->strikes >= STRIKES_MAX)
            pick->strikes = STRIKES_MAX - 1;  // its time out is over: one more drop bars it again
        if (pick->flags & FLAG_FLIP_PORT) {
            pick->flags &= ~FLAG_FLIP_PORT;
            uint32_t port = ExeAddrGetPort(&pick->address);
            // A port that is neither of the two known ones, such as one kept from another run,
            // goes to the alternate.
            ExeAddrSetPort(port == PortAt(0)   ? PortAt(1)
                           : port == PortAt(1) ? PortAt(0)
                                               : PortAt(1),
                           &pick->address);
        }
        // Raised before the connect call, since its notification takes them down again. A failure
        // lowers both; success lowers only the first, and the close lowers the second.
        ++s_connectsInProgress;
        ++s_socketsPerDc[dc];
        uint8_t open[FCPKT_OPEN_BYTES];
        FcPacketWriteOpen(open, ProgramGetId());
        IoSocketConnect(&pick->connectId, &pick->address, SocketNotify, 0,
                        reinterpret_cast<uintptr_t>(pick), open, sizeof(open),
                        IO_SOCKET_CONNECT_TIMEOUT_MS, 0, SOCKET_BUFFER_BYTES, SOCKET_BUFFER_BYTES);
    }
}

// Finds the lowest latency among answered servers and makes that one current if it is worth it. It
// may leave the lock through Lost and CallServerChanged, so callers must check their server again
// afterwards.
void Choose() {
    if (s_shuttingDown)
        return;
    FcServer* best = nullptr;
    bool allSettled = true;
    for (unsigned dc = 0; dc < FCSRV_DATA_CENTRES; ++dc) {
        FcServer* candidate = nullptr;
        uint32_t count = 0, answered = 0, failed = 0;
        for (FcServer* srv : s_dcList[dc]) {
            if (Barred(srv))
                continue;
            ++count;
            if (srv->flags & FLAG_ANSWERED) {
                ++answered;
                if (!candidate || srv->latency < candidate->latency)
                    candidate = srv;
            } else {
                // An unanswered server counts as failed between 3001 and 9999 ms after its
                // attempt. Earlier it may still reply; a new record, backdated by 10001 ms, does
                // not pass for one that was tried and failed.
                uint32_t ago = Since(srv->lastAttempt);
                if (ago >= 3001 && ago <= 9999)
                    ++failed;
            }
        }
        // A data centre is settled when it has no usable server, one has answered, or enough have
        // failed. With three servers and one failure, 0 + 1 is below 2 and it stays open; a second
        // failure settles it.
        bool settled = !count || answered || answered + failed >= (count < 2 ? count : 2);
        if (!settled)
            allSettled = false;
        if (candidate && (!best || candidate->latency < best->latency))
            best = candidate;
    }
    if (!best || best == s_currSrv)
        return;
    // A best of 250 ms is held back while another data centre is open; a best of 150 ms is taken
    // at once.
    if (best->latency >= CHOOSE_WAIT_LATENCY_MS && !allSettled)
        return;
    if (s_currSrv) {
        // Keeps the choice from swinging between similar servers. With the current one at 120 ms,
        // a rival at 80 is refused because 120 < 130, while one at 70 is taken because 120 < 120
        // is false.
        if (s_currSrv->latency < best->latency + CHOOSE_BETTER_BY_MS)
            return;
        // Lost leaves the lock, during which the record may be freed or its socket closed. The
        // address is therefore kept by value and the server looked up and checked again; if it no
        // longer fits, the choice starts over.
        uint32_t address = best->address.address;
        Lost(s_currSrv);
        best = FindByAddress(address);
        if (!best || !(best->flags & FLAG_ANSWERED) || !best->sock || s_currSrv) {
            Choose();
            return;
        }
    }
    for (FcServer* srv : s_servers)
        if (srv != best)
            Disconnect(srv);
    s_currSrv = best;
    // currentSince starts the time that earns forgiveness in Strike; the other two give the server
    // a full silence and keep-alive period.
    best->lastReceived = best->lastKeepAlive = best->currentSince = Now();
    SendWindow(best, best->window[s_mode]);
    uint32_t port = ExeAddrGetPort(&best->address);
    if (port != s_port) {
        s_port = port;
        // A countdown already running is not restarted, so repeated changes cannot put off the
        // write; the timer saves whatever port is in use when it ends.
        if (!s_portWriteTicks)
            s_portWriteTicks = PORT_WRITE_TICKS;
    }
    CallServerChanged(best->hello);
}

// A protocol error: the server is dropped and another chosen.
void ProtocolError(FcServer* srv, const char* reason) {
    char text[128];
    snprintf(text, sizeof(text), "file server %u.%u.%u.%u dropped: %s", srv->address.address & 0xff,
             (srv->address.address >> 8) & 0xff, (srv->address.address >> 16) & 0xff,
             srv->address.address >> 24, reason);
    LOG_THROTTLED(LOG_ERROR, "File server %u.%u.%u.%u dropped: %s", srv->address.address & 0xff,
                  (srv->address.address >> 8) & 0xff, (srv->address.address >> 16) & 0xff,
                  srv->address.address >> 24, reason);
    FcApiNoteDataFault(text);
    Strike(srv);
    Disconnect(srv);
    Lost(srv);
    Choose();
}

// --- Packets ------------------------------------------------------------------

void AdaptWindow(FcServer* srv, uint32_t turnMs) {
    uint32_t target = TURN_TARGET_MS[s_mode];
    uint32_t window = srv->window[s_mode];
    // In mode 0, 20000 ms or more is slow, 10001 to 19999 clears the counts, and 10000 or less is
    // fast.
    if (turnMs >= 2 * target) {
        if (srv->fastTurns) {
            srv->fastTurns = srv->slowTurns = 0;
        } else if (++srv->slowTurns == TURNS_TO_ADAPT) {
            // Halves the window but never below the minimum; four slow turns at 16384 give 8192 if
            // the minimum allows it.
            window = window / 2 < FCSRV_WINDOW_MIN ? FCSRV_WINDOW_MIN : window / 2;
            srv->window[s_mode] = window;
            SendWindow(srv, window);
            srv->fastTurns = srv->slowTurns = 0;
        }
    } else if (turnMs > target) {
        srv->fastTurns = srv->slowTurns = 0;
    } else {
        if (srv->slowTurns) {
            srv->fastTurns = srv->slowTurns = 0;
        } else if (++srv->fastTurns == TURNS_TO_ADAPT) {
            window = window * 2 > FCSRV_WINDOW_MAX ? FCSRV_WINDOW_MAX : window * 2;
            srv->window[s_mode] = window;
            SendWindow(srv, window);
            srv->fastTurns = srv->slowTurns = 0;
        }
    }
}

// The file in progress is complete: hands it to the API.
EParse DeliverFile(FcServer* srv) {
    // The buffer is moved out and the receive state cleared before the API is called, because the
    // lock is left there and another packet or a drop may touch that state.
    TArray<uint8_t> data(std::move(s_recvBuffer));
    uint32_t fileId = s_recvFileId;
    uint32_t check = s_recvCheck, outputBytes = s_recvOutputBytes,
             compressedBytes = s_recvCompressedBytes;
    ReceiveReset();
    bool wanted = CallFileReceived(fileId, check, outputBytes, compressedBytes, &data);
    // Checked before the verdict: if this server is no longer current, a refused file must not be
    // charged to it as a protocol error.
    if (srv != s_currSrv)
        return PARSE_STOP;  // dropped while the API had the file
    return wanted ? PARSE_OK : PARSE_ERROR;
}

// Accepts at least one byte, from the current server, while a file is in progress. A zero file id
// means there is none.
EParse OnFileData(FcServer* srv, const uint8_t* pkt, uint32_t size) {
    if (size < FCPKT_HEADER_BYTES + 1 || srv != s_currSrv || !s_recvFileId)
        return PARSE_ERROR;
    uint32_t n = size - FCPKT_HEADER_BYTES;
    // s_recvBytes never passes s_recvCompressedBytes, so the subtraction cannot wrap. With 1000
    // expected and 900 received, 100 bytes are accepted and 101 are an error.
    if (n > s_recvCompressedBytes - s_recvBytes)
        return PARSE_ERROR;
    s_recvBuffer.Append(pkt + FCPKT_HEADER_BYTES, n);
    s_recvBytes += n;
    srv->unacked += n;
    s_bytesReceived += n;
    if (s_recvBytes == s_recvCompressedBytes) {
        EParse result = DeliverFile(srv);
        if (result != PARSE_OK)
            return result;
    }
    // With no work waiting, the last bytes are acknowledged at once, within the present turn.
    // Otherwise acknowledgements wait until a window's worth has come, such as 16384 bytes, and
    // open a new turn that will be timed.
    if (!s_cliConnBusy && !s_recvFileId) {
        SendAck(srv);
    } else if (srv->unacked >= srv->window[s_mode]) {
        NextTurn(srv);
        SendAck(srv);
    }
    return PARSE_OK;
}

// Each case sets the reason before its checks, so a PARSE_ERROR always has its text. PARSE_STOP
// means the server was dropped or replaced during the call: reading ends without a strike.
EParse Dispatch(FcServer* srv, const uint8_t* pkt, uint32_t size, const char** reason) {
    switch (pkt[1]) {
        case FCPKT_INFO:
            *reason = "short packet";
            return size >= 8 ? PARSE_OK : PARSE_ERROR;
        case FCPKT_HELLO_REPLY: {
            *reason = "bad hello reply";
            if (!FcPacketReadHelloReply(pkt, size, &srv->hello))
                return PARSE_ERROR;
            srv->flags |= FLAG_ANSWERED;
            // Spans the whole time from the start of the attempt, so connecting counts as well as
            // the reply itself.
            srv->latency = Since(srv->lastAttempt);
            Choose();
            // Choose may have disconnected this server in favour of another; a cleared socket
            // means its close has already been handled.
            return srv->sock ? PARSE_OK : PARSE_STOP;
        }
        case FCPKT_FILE_HEADER: {
            *reason = "bad file header";
            FcFileHeader header;
            if (srv != s_currSrv)
                return PARSE_ERROR;
            // A new header before the last file is complete breaks the order of the stream, so the
            // partial file is thrown away.
            if (s_recvFileId) {
                ReceiveReset();
                return PARSE_ERROR;
            }
            if (!FcPacketReadFileHeader(pkt, size, &header))
                return PARSE_ERROR;
            s_recvFileId = header.fileId;
            s_recvOutputBytes = header.outputBytes;
            s_recvCompressedBytes = header.compressedBytes;
            s_recvCheck = header.check;
            s_recvBytes = 0;
            s_recvBuffer.Destroy();
            s_recvBuffer.SetCount(header.compressedBytes, 0);
            // An empty file has no data packets to complete it, so it is delivered straight from
            // its header.
            return header.compressedBytes ? PARSE_OK : DeliverFile(srv);
        }
        case FCPKT_FILE_DATA:
            *reason = "unexpected file data";
            return OnFileData(srv, pkt, size);
        case FCPKT_NOTICE:
            *reason = "unexpected packet";
            return srv == s_currSrv ? PARSE_OK : PARSE_ERROR;
        case FCPKT_PURGE: {
            *reason = "bad purge reply";
            uint32_t fileId;
            if (srv != s_currSrv || !FcPacketReadPurgeReply(pkt, size, &fileId))
                return PARSE_ERROR;
            // Runs the API with the lock left, which is why the server is compared with s_currSrv
            // again below.
            CallPurged(fileId);
            return srv == s_currSrv ? PARSE_OK : PARSE_STOP;
        }
        default:
            *reason = "bad packet type";
            return PARSE_ERROR;
    }
}

// Consumes what it can of the bytes the socket holds; false stops reading.
bool Parse(FcServer* srv, IoSocketReadInfo* read) {
    srv->lastReceived = srv->lastKeepAlive = Now();
    const uint8_t* p = read->buffer;
    uint32_t left = read->bytes;
    const char* reason = "";
    EParse result = PARSE_OK;
    while (left && result == PARSE_OK) {
        // A large packet is being collected: takes what it still needs, or all there is. The
        // buffer includes the header, so Dispatch sees the same layout as for a packet in place.
        if (srv->msgWrite) {
            uint32_t need = uint32_t(srv->msgEnd - srv->msgWrite);
            uint32_t n = need < left ? need : left;
            memcpy(srv->msgWrite, p, n);
            srv->msgWrite += n;
            p += n;
            left -= n;
            if (srv->msgWrite < srv->msgEnd)
                break;
            // Cleared before the packet is handled, so the next bytes are read as a new header.
            srv->msgWrite = nullptr;
            result = Dispatch(srv, srv->msgAlloc, uint32_t(srv->msgEnd - srv->msgAlloc), &reason);
            continue;
        }
        if (left < FCPKT_HEADER_BYTES)
            break;
        FcPacketHeader header;
        FcPacketReadHeader(p, left, &header);
        // The next number means the server has answered our turn. The cast lets 255 be followed by
        // 0. A packet that is still incomplete below has its header read again later, but recvSeq
        // has then moved on, so the turn is timed only once.
        if (header.sequence == uint8_t(srv->recvSeq + 1)) {
            srv->recvSeq = header.sequence;
            AdaptWindow(srv, Since(srv->turnStart));
        } else if (header.sequence != srv->recvSeq) {
            reason = "bad sequence";
            result = PARSE_ERROR;
            break;
        }
        // Checked before the size is used, since it sets both the end of the collecting buffer and
        // the step through the input.
        if (!FcPacketSizeValid(header.size)) {
            reason = "bad packet size";
            result = PARSE_ERROR;
            break;
        }
        if (header.size > FCPKT_INPLACE_MAX) {
            // Allocated at the maximum size once and reused for later large packets; the close
            // frees it.
            if (!srv->msgAlloc)
                srv->msgAlloc = static_cast<uint8_t*>(MEM_ALLOC(FCPKT_MAX_BYTES, 0));
            srv->msgWrite = srv->msgAlloc;
            srv->msgEnd = srv->msgAlloc + header.size;
            continue;
        }
        // The packet is left unconsumed until the rest of it arrives.
        if (left < header.size)
            break;
        result = Dispatch(srv, p, header.size, &reason);
        p += header.size;
        left -= header.size;
    }
    // Set before ProtocolError, so the socket layer learns what was used on the error path too.
    read->consumed = read->bytes - left;
    if (result == PARSE_ERROR) {
        ProtocolError(srv, reason);
        return false;
    }
    return result == PARSE_OK;
}

// --- Socket notifications ----------------------------------------------------

uint32_t SocketNotify(NtConn* conn, uint32_t code, void* info, uintptr_t* userData) {
    CCritSectLock lock(s_lock);
    switch (code) {
        case NOTIFY_SOCKET_CONNECT_FAILED: {
            FcServer* srv = reinterpret_cast<FcServer*>(static_cast<IoSocketInfo*>(info)->userData);
            LOG_THROTTLED(LOG_ERROR,
                          "File server %u.%u.%u.%u:%u could not be reached (refused or no answer)",
                          srv->address.address & 0xff, (srv->address.address >> 8) & 0xff,
                          (srv->address.address >> 16) & 0xff, srv->address.address >> 24,
                          ExeAddrGetPort(&srv->address));
            --s_connectsInProgress;
            --s_socketsPerDc[srv->dataCentre];
            // The other port is tried next, in case this one is blocked or unused.
            srv->flags |= FLAG_FLIP_PORT;
            srv->connectId = 0;
            ConnectNext(srv->dataCentre);
            Choose();
            return 0;
        }
        case NOTIFY_SOCKET_CONNECTED: {
            FcServer* srv = reinterpret_cast<FcServer*>(static_cast<IoSocketInfo*>(info)->userData);
            --s_connectsInProgress;
            *userData = reinterpret_cast<uintptr_t>(srv);
            srv->unacked = 0;
            srv->connectId = 0;
            srv->struck = false;
            srv->fastTurns = srv->slowTurns = 0;
            srv->sock = conn;
            srv->lastReceived = srv->lastKeepAlive = Now();
            srv->sendSeq = srv->recvSeq = FCPKT_SEQUENCE_START;
            // Takes the server to assume 16384 until told otherwise: in mode 0 Choose then has
            // nothing to send, in mode 1 it sends 512.
            srv->windowSent = WINDOW_START[0];
            srv->window[0] = WINDOW_START[0];
            srv->window[1] = WINDOW_START[1];
            // A connect that completes during shutdown is closed at once. Its record already holds
            // the socket, so FcSrvShutdown waits for the close.
            if (s_shuttingDown) {
                IoSocketDisconnect(conn, 1);
                return 0;
            }
            return 1;
        }
        case NOTIFY_SOCKET_CLOSED: {
            FcServer* srv = reinterpret_cast<FcServer*>(*userData);
            // No server is tied to this connection, so there are no counts or record to settle.
            if (!srv) {
                IoSocketDelete(conn);
                return 0;
            }
            // Applies to a server that never replied and to one that Lost has already marked
            // unanswered.
            if (!(srv->flags & FLAG_ANSWERED))
                srv->flags |= FLAG_FLIP_PORT;
            uint32_t dc = srv->dataCentre;
            --s_socketsPerDc[dc];
            MemFree(srv->msgAlloc);
            srv->msgAlloc = srv->msgWrite = srv->msgEnd = nullptr;
            // A server that closes while current is struck; one that Choose disconnected as
            // surplus is not current and keeps its record.
            if (srv == s_currSrv)
                Strike(srv);
            // The socket stays on the record while Lost leaves the lock, so
            // that a shutdown cannot free the record under this call.
            Lost(srv);
            srv->sock = nullptr;
            IoSocketDelete(conn);
            // Comes after the socket is cleared and its count given back, so the data centre's
            // free place can be filled at once.
            ConnectNext(dc);
            Choose();
            return 0;
        }
        case NOTIFY_SOCKET_READ: {
            FcServer* srv = reinterpret_cast<FcServer*>(*userData);
            if (!srv || !srv->sock)
                return 0;
            return Parse(srv, static_cast<IoSocketReadInfo*>(info)) ? 1 : 0;
        }
        default:
            return 0;
    }
}

// --- Lookups ------------------------------------------------------------------

void LookupDone(uintptr_t userData, const char16_t*, unsigned count, const IoAddress* addresses) {
    // The user data is the name's index, as passed to ExeAddrLookup by Resolve.
    FcSrvOnLookup(unsigned(userData), count, addresses);
}

// Looks up the names not yet answered. Unless forced, it does so at most once in 30000 ms, since
// the timer calls it on each tick without a current server.
void Resolve(bool forced) {
    if (!forced && Since(s_lastLookup) < LOOKUP_WAIT_MS)
        return;
    s_lastLookup = Now();
    unsigned order[FCSRV_DNS_NAMES];
    unsigned count = 0;
    for (unsigned i = 0; i < FCSRV_DNS_NAMES; ++i)
        if (s_dns2dc[i] != DC_RESOLVED)
            order[count++] = i;
    if (!count)
        return;
    CRandom random(Now());
    // Random swaps, two for each name, so that clients do not all ask in the same order.
    for (unsigned k = 0; k < 2 * count; ++k) {
        unsigned a = random.Get() % count, b = random.Get() % count;
        if (a != b) {
            unsigned t = order[a];
            order[a] = order[b];
            order[b] = t;
        }
    }
    for (unsigned k = 0; k < count; ++k) {
        unsigned i = order[k];
        if (s_lookupsPending & (1u << i))
            continue;
        // Set before the lookup starts, as FcSrvOnLookup clears it. It keeps a slow lookup from
        // being repeated and makes shutdown wait for its answer.
        s_lookupsPending |= 1u << i;
        char16_t name[EXE_ADDR_NAME_CHARS];
        FcSrvBuildName(i, s_dnsFlags, name, EXE_ADDR_NAME_CHARS);
        if (s_seams.lookup) {
            s_seams.lookup(i, name, s_port);
        } else {
            uint32_t cancelId;
            ExeAddrLookup(&cancelId, LookupDone, name, s_port, i);
        }
    }
}

// --- The port kept between runs ----------------------------------------------

// The program's own store is archive file 1 of the default archive (the
// file layer's text store reaches it by its id path): a profile holding only
// [File] ClientPort.
bool CliConnPortLoad(uint32_t* port) {
    // Must be called without the connection lock, as the store reads the archive. Returns false,
    // leaving the port alone, when the file or key is missing.
    if (s_seams.portLoad)
        return s_seams.portLoad(port);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(PORT_FILE_ID, path);
    HProfile profile = ProfileCreate();
    bool found = ProfileAddFile(profile, path) && ProfileHasKey(profile, u"File", u"ClientPort");
    if (found)
        *port = ProfileGetUnsigned(profile, u"File", u"ClientPort", FCSRV_PORT);
    ProfileClose(profile);
    return found;
}

void CliConnPortSave(uint32_t port) {
    if (s_seams.portSave) {
        s_seams.portSave(port);
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(PORT_FILE_ID, path);
    HProfile profile = ProfileCreate();
    ProfileSetUnsigned(profile, u"File", u"ClientPort", port);
    // A failed save is only logged: the port stays in use for this run.
    if (!ProfileSave(profile, path))
        LogMsg(LOG_PERF, "File client: the port %u could not be kept (error %u)", port,
               OsGetLastError());
    ProfileClose(profile);
}

}  // namespace

// ---------------------------------------------------------------------------

void FcSrvBuildName(unsigned dnsIndex, uint32_t dnsFlags, char16_t* name, unsigned chars) {
    // Indices count from 0 but the names are numbered from 1, so index 0 asks for name 1.
    DnsNameBuild(DNS_BASE_GAME, u"File", dnsIndex + 1, int(ProgramGetId()), chars, name, dnsFlags);
}

void FcSrvSetSeams(const FcSrvSeams* seams) {
    CCritSectLock lock(s_lock);
    // The clock, ports and lookups must not change under live servers or a running timer.
    ASSERT_TEXT(s_servers.empty() && !s_cliConnTimer, "the layer must be shut down");
    s_seams = seams ? *seams : FcSrvSeams{};
    // Makes names answered earlier open to lookup again; Resolve skips those marked DC_RESOLVED.
    memcpy(s_dns2dc, DNS_TO_DC, sizeof(s_dns2dc));
    s_port = PortAt(0);
    s_portWriteTicks = 0;
    s_bytesReceived = 0;
    s_mode = 0;
    s_cliConnBusy = false;
}

// A null table detaches the API; the call wrappers then do nothing, and a received file counts as
// refused.
void FcSrvSetApi(const FcSrvApi* api) {
    CCritSectLock lock(s_lock);
    s_haveApi = api != nullptr;
    s_apiCalls = api ? *api : FcSrvApi{};
}

void FcSrvInitialize(uint32_t dnsFlags) {
    uint32_t keptPort = 0;  // read before the lock is taken: the store reads the archive
    if (!CliConnPortLoad(&keptPort))
        keptPort = 0;
    {
        CCritSectLock lock(s_lock);
        s_shuttingDown = false;
        s_portStarted = true;
        s_dnsFlags = dnsFlags;
        // Zero means no kept port, and larger values do not fit a port. It is set before Resolve,
        // which passes s_port to the lookups.
        if (keptPort && keptPort <= 65535)
            s_port = keptPort;
        Resolve(true);
    }
    if (!s_seams.noTimer)
        ExeTimerCreate(&s_cliConnTimer, FcSrvTimer, FCSRV_TIMER_MS, 0, nullptr);
}

void FcSrvShutdown() {
    if (s_cliConnTimer) {
        // The wait is done without the lock, because FcSrvTimer takes it and the two would
        // otherwise block each other.
        ExeTimerDelete(s_cliConnTimer, EXE_TIMER_FLAG_WAIT);
        s_cliConnTimer = nullptr;
    }
    {
        CCritSectLock lock(s_lock);
        // Set before the disconnects, so that closes reported from them start no new connections
        // and choose no server.
        s_shuttingDown = true;
        s_portStarted = false;
        for (FcServer* srv : s_servers)
            Disconnect(srv);
    }
    IoSocketConnectCancel(SocketNotify, 0);
    if (s_seams.lookupCancel)
        s_seams.lookupCancel();
    else if (!s_seams.lookup)
        ExeAddrLookupCancel(LookupDone, 0);
    // Waits for the network to let go: pending lookups may still add servers, and a record with a
    // connect or socket is still reached through its user data. Each pass frees the records no
    // longer in use.
    for (;;) {
        {
            CCritSectLock lock(s_lock);
            if (!s_lookupsPending) {
                for (size_t i = 0; i < s_servers.size();) {
                    FcServer* srv = s_servers[i];
                    if (srv->connectId || srv->sock) {
                        ++i;
                        continue;
                    }
                    ASSERT_TEXT(s_currSrv != srv, "s_currSrv != this");
                    ASSERT_TEXT(!srv->msgAlloc, "!msgAlloc");
                    std::vector<FcServer*>& list = s_dcList[srv->dataCentre];
                    for (size_t k = 0; k < list.size(); ++k) {
                        if (list[k] == srv) {
                            list.erase(list.begin() + ptrdiff_t(k));
                            break;
                        }
                    }
                    s_servers.erase(s_servers.begin() + ptrdiff_t(i));
                    delete srv;
                }
                if (s_servers.empty()) {
                    ReceiveReset();
                    return;
                }
            }
        }
        // Sleeps with the lock left, so that the closes and lookup answers being waited for can
        // get in.
        IoSleep(10);
    }
}

namespace {
FcServer* s_fuzzSrv;
}  // namespace

// Sets up a current server without a socket, so that Parse can be fed bytes directly. It is in
// none of the server lists, and sends and disconnects do nothing for it.
void FcSrvFuzzBegin() {
    CCritSectLock lock(s_lock);
    ASSERT_TEXT(!s_currSrv && !s_fuzzSrv, "no server is current");
    auto* srv = new FcServer{};
    srv->flags = FLAG_ANSWERED;
    srv->sendSeq = srv->recvSeq = FCPKT_SEQUENCE_START;
    srv->window[0] = srv->windowSent = WINDOW_START[0];
    srv->window[1] = WINDOW_START[1];
    srv->lastReceived = srv->lastKeepAlive = srv->currentSince = srv->turnStart = Now();
    s_fuzzSrv = s_currSrv = srv;
    ReceiveReset();
}

// Returns the bytes used; the caller offers the rest again with more data. After an error the
// server is no longer current, so file packets are refused.
uint32_t FcSrvFuzzRead(uint8_t* bytes, uint32_t count, bool* reading) {
    CCritSectLock lock(s_lock);
    ASSERT_TEXT(s_fuzzSrv, "FcSrvFuzzBegin");
    IoSocketReadInfo read{};
    read.buffer = bytes;
    read.bytes = count;
    *reading = Parse(s_fuzzSrv, &read);
    return read.consumed;
}

void FcSrvFuzzEnd() {
    CCritSectLock lock(s_lock);
    ASSERT_TEXT(s_fuzzSrv, "FcSrvFuzzBegin");
    // A protocol error may already have cleared it through Lost.
    if (s_currSrv == s_fuzzSrv)
        s_currSrv = nullptr;
    ReceiveReset();
    MemFree(s_fuzzSrv->msgAlloc);
    delete s_fuzzSrv;
    s_fuzzSrv = nullptr;
}

EFileCliState FcSrvGetState() {
    CCritSectLock lock(s_lock);
    if (s_currSrv)
        return FILECLI_STATE_CONNECTED;
    // A server merely waiting for its next attempt still counts as connecting; one barred by
    // strikes does not.
    for (const FcServer* srv : s_servers)
        if (!Barred(srv))
            return FILECLI_STATE_CONNECTING;
    if (s_lookupsPending)
        return FILECLI_STATE_RESOLVING;
    return FILECLI_STATE_CONNECT_FAILURE;  // no name resolved, or every server found is left alone
}

// Both file figures are compressed bytes and zero between files; the total runs on across files
// and servers.
void FcSrvGetProgress(uint32_t* fileReceived, uint32_t* fileBytes, uint32_t* totalReceived) {
    CCritSectLock lock(s_lock);
    *fileReceived = s_recvFileId ? s_recvBytes : 0;
    *fileBytes = s_recvFileId ? s_recvCompressedBytes : 0;
    *totalReceived = s_bytesReceived;
}

void FcSrvSetBusy(bool busy) {
    CCritSectLock lock(s_lock);
    s_cliConnBusy = busy;
    // The silence limit falls from 360000 to 30000 ms when work starts. A server quiet for a
    // minute while idle would otherwise be dropped at the next tick.
    if (busy && s_currSrv)
        s_currSrv->lastReceived = s_currSrv->lastKeepAlive = Now();
}

void FcSrvSetMode(uint32_t mode) {
    CCritSectLock lock(s_lock);
    s_mode = mode ? 1 : 0;
    // Each mode keeps its own adapted window, so switching back returns to the size reached
    // before.
    if (s_currSrv)
        SendWindow(s_currSrv, s_currSrv->window[s_mode]);
}

void FcSrvSendRequests(unsigned count, const FcRequestEntry* entries) {
    ASSERT_TEXT(count >= 1 && count <= FCPKT_MAX_REQUESTS,
                "count >= 1 && count <= FCPKT_MAX_REQUESTS");
    CCritSectLock lock(s_lock);
    FcServer* srv = s_currSrv;
    // Without a current server the requests are dropped, not queued.
    if (!srv)
        return;
    // Comes before the packets are written, so the acknowledgement and the request both carry the
    // new turn's number.
    NextTurn(srv);
    uint8_t buffer[FCPKT_ACK_BYTES + FCPKT_REQUEST_MAX_BYTES];
    uint32_t bytes = 0;
    if (srv->unacked) {
        bytes = FcPacketWriteAck(buffer, srv->sendSeq, srv->unacked);
        srv->unacked = 0;
    }
    bytes += FcPacketWriteRequest(buffer + bytes, srv->sendSeq, count, entries);
    Send(srv, buffer, bytes);
}

void FcSrvSendPurge() {
    CCritSectLock lock(s_lock);
    if (!s_currSrv)
        return;
    uint8_t pkt[FCPKT_PURGE_BYTES];
    Send(s_currSrv, pkt, FcPacketWritePurge(pkt, s_currSrv->sendSeq));
}

// Lets the API drop the current server for cause, in the same order as ProtocolError: strike
// first, while it is still current.
void FcSrvDropCurrent() {
    CCritSectLock lock(s_lock);
    if (FcServer* srv = s_currSrv) {
        Strike(srv);
        Disconnect(srv);
        Lost(srv);
        Choose();
    }
}

uint32_t FileCliGetPort() {
    {
        CCritSectLock lock(s_lock);
        if (s_portStarted)
            return s_port;
    }
    // A run that never starts the file client (no download) still plays on
    // the kept port; read without the lock, as the store reads the archive.
    uint32_t kept = 0;
    if (CliConnPortLoad(&kept) && kept && kept <= 65535)
        return kept;
    CCritSectLock lock(s_lock);
    return s_port;
}

void FcSrvOnLookup(unsigned dnsIndex, unsigned count, const IoAddress* addresses) {
    ASSERT_TEXT(dnsIndex < FCSRV_DNS_NAMES, "dnsIndex < arrsize(s_dns2dc)");
    CCritSectLock lock(s_lock);
    // Read from the constant table, as the s_dns2dc entry may already say DC_RESOLVED, which is no
    // data centre.
    unsigned dc = DNS_TO_DC[dnsIndex];
    for (unsigned i = 0; i < count; ++i)
        Add(addresses[i], dc);
    // Cleared even when nothing was found, so that Resolve can ask again and shutdown can finish.
    s_lookupsPending &= ~(1u << dnsIndex);
    if (count) {
        s_dns2dc[dnsIndex] = DC_RESOLVED;
        ConnectNext(dc);
    }
}

int32_t FcSrvTimer(uintptr_t) {
    // The port is kept after the lock is left: the store writes the archive.
    uint32_t keepPort = 0;
    {
        CCritSectLock lock(s_lock);
        // Counts down once per tick: set to 17, the port is saved on the 17th tick and the count
        // rests at zero.
        if (s_portWriteTicks && !--s_portWriteTicks)
            keepPort = s_port;
        if (FcServer* srv = s_currSrv) {
            if (Since(srv->lastKeepAlive) >= KEEP_ALIVE_MS) {
                uint8_t pkt[FCPKT_KEEP_ALIVE_BYTES];
                Send(srv, pkt, FcPacketWriteKeepAlive(pkt, srv->sendSeq));
                srv->lastKeepAlive = Now();
            }
            uint32_t silent = Since(srv->lastReceived);
            // Busy servers are allowed 30000 ms of silence, idle ones 360000, which is longer than
            // the 300000 ms keep-alive so that an answer has time to arrive.
            if (silent >= (s_cliConnBusy ? SILENT_BUSY_MS : SILENT_IDLE_MS)) {
                LogMsg(LOG_ERROR, "File server silent for %u ms: dropped", silent);
                Strike(srv);
                Disconnect(srv);
                Lost(srv);
                Choose();
            }
        } else {
            // Without a current server each tick pushes on all three stages; their own waits keep
            // this from flooding the network.
            Resolve(false);
            ConnectNext(FCSRV_DATA_CENTRES);
            Choose();
        }
    }
    if (keepPort)
        CliConnPortSave(keepPort);
    return int32_t(FCSRV_TIMER_MS);
}

static void FillInfo(const FcServer* srv, FcSrvServerInfo* info) {
    info->address = srv->address;
    info->dataCentre = srv->dataCentre;
    info->answered = (srv->flags & FLAG_ANSWERED) != 0;
    info->flipPort = (srv->flags & FLAG_FLIP_PORT) != 0;
    info->connecting = srv->connectId != 0;
    info->connected = srv->sock != nullptr;
    info->current = srv == s_currSrv;
    info->latency = srv->latency;
    info->sendSequence = srv->sendSeq;
    info->receiveSequence = srv->recvSeq;
    info->window[0] = srv->window[0];
    info->window[1] = srv->window[1];
    info->windowSent = srv->windowSent;
    info->unacknowledged = srv->unacked;
}

// Copies the values out under the lock, so the caller never holds a pointer to a record that
// shutdown could free.
bool FcSrvGetServerInfo(uint32_t address, FcSrvServerInfo* info) {
    CCritSectLock lock(s_lock);
    const FcServer* srv = FindByAddress(address);
    if (!srv)
        return false;
    FillInfo(srv, info);
    return true;
}

bool FcSrvGetCurrentInfo(FcSrvServerInfo* info) {
    CCritSectLock lock(s_lock);
    if (!s_currSrv)
        return false;
    FillInfo(s_currSrv, info);
    return true;
}
