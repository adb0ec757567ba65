// The file client's connection layer: finds the file servers by name,
// spreads connection attempts over three data centres, measures each
// server's answer time, keeps exactly one current server and speaks the
// file protocol with it (requests, acknowledgements, keep-alives, a window
// that follows the measured turn time, file headers and data). A complete
// file is handed to the file client API through FcSrvApi.
//
// Invariants:
// - One lock (the connection lock) guards all state here; it is released
//   around every call into FcSrvApi, so the API may call back (request
//   sends, busy, drop) while holding its own lock: API lock first, then the
//   connection lock, never the other way round.
// - Everything a server sends is outside data: a malformed, unexpected or
//   unwanted packet is a protocol error that drops that server (logged), and
//   the layer goes on with another one. Nothing a server sends reaches an
//   assertion.
// - Server records live from their first lookup answer until
//   FcSrvShutdown; at most 5 connects are in progress, at most 2 sockets per
//   data centre exist and at most one server is current.
// - Times are ms on one clock (FcSrvSeams::nowMs), compared by signed
//   32-bit difference.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Rtl/Array.h"
#include "Net/FileCli/FileCliPacket.h"

#include <cstdint>

// The file client's state answer (shared with the file client API).
enum EFileCliState : unsigned {
    FILECLI_STATE_RESOLVING = 0,
    FILECLI_STATE_CONNECTING = 1,
    FILECLI_STATE_CONNECTED = 2,
    FILECLI_STATE_COMPLETE = 3,
    FILECLI_STATE_CONNECT_FAILURE = 4,
};

constexpr unsigned FCSRV_DATA_CENTRES = 3;
constexpr unsigned FCSRV_DNS_NAMES = 12;
constexpr uint32_t FCSRV_PORT = 6112;
constexpr uint32_t FCSRV_PORT_ALTERNATE = 80;
constexpr uint32_t FCSRV_TIMER_MS = 300;
constexpr uint32_t FCSRV_WINDOW_MIN = 512;
constexpr uint32_t FCSRV_WINDOW_MAX = 32768;

// Calls into the file client API, made without the connection lock.
struct FcSrvApi {
    void* context;
    // A server became current (its hello values), or the current one was
    // lost (0, 0, 0).
    void (*serverChanged)(void* context, uint32_t programFileId, uint32_t dependFileId,
                          uint32_t third);
    // All bytes of a file arrived. The callee takes the data out of *data
    // (what it leaves there is freed). False: no request wanted the file,
    // which drops the server.
    bool (*fileReceived)(void* context, uint32_t fileId, uint32_t check, uint32_t outputBytes,
                         uint32_t compressedBytes, TArray<uint8_t>* data);
    // A purge reply: the file the server keeps sending (0 for none).
    void (*purged)(void* context, uint32_t fileId);
};

// What the layer reaches outside itself; tests replace each part. Null
// members keep the program's own.
struct FcSrvSeams {
    // The millisecond clock (TimeGetMs). It goes with the timer below: tests
    // that drive FcSrvTimer themselves move this clock alone, while the
    // connections' sockets keep the process clock.
    uint32_t (*nowMs)();
    // Starts the lookup of one name (ExeAddrLookup); the answer must come
    // through FcSrvOnLookup, on any thread.
    void (*lookup)(unsigned dnsIndex, const char16_t* name, uint32_t port);
    // Cancels every unanswered lookup (each still answers with count 0).
    void (*lookupCancel)();
    // The port kept between runs: load returns false when none is stored.
    // Null: the program's own store, [File] ClientPort of the profile that
    // is archive file 1 of the default archive.
    bool (*portLoad)(uint32_t* port);
    void (*portSave)(uint32_t port);
    // The two ports servers are tried on (0: 6112 and 80).
    uint32_t ports[2];
    // Tests drive FcSrvTimer themselves instead of the 300 ms timer.
    bool noTimer;
};

// Installs the seams (null: the program's own) and puts the module back to
// its state before the first start (names unresolved, the first port).
// Only while the layer is shut down.
void FcSrvSetSeams(const FcSrvSeams* seams);
// Installs the API calls (null: none; received files are then refused).
void FcSrvSetApi(const FcSrvApi* api);

void FcSrvInitialize(uint32_t dnsFlags);
void FcSrvShutdown();

EFileCliState FcSrvGetState();
// Bytes received of the file in progress and its compressed size (0, 0
// when none), and all file-data bytes received since start.
void FcSrvGetProgress(uint32_t* fileReceived, uint32_t* fileBytes, uint32_t* totalReceived);
void FcSrvSetBusy(bool busy);
void FcSrvSetMode(uint32_t mode);
// Sends 1..16 requests to the current server (nothing without one).
void FcSrvSendRequests(unsigned count, const FcRequestEntry* entries);
void FcSrvSendPurge();
void FcSrvDropCurrent();
// The port (the game connection's too): the working server's, else the
// kept one, also in a run that never starts the file client, else 6112.
uint32_t FileCliGetPort();

// A lookup's answer (count 0: failed). dnsIndex below FCSRV_DNS_NAMES.
void FcSrvOnLookup(unsigned dnsIndex, unsigned count, const IoAddress* addresses);
// The 300 ms tick; returns the next delay.
int32_t FcSrvTimer(uintptr_t param);
// The name of DNS index i: "File" + (i + 1), the program instance, the
// game's base domain.
void FcSrvBuildName(unsigned dnsIndex, uint32_t dnsFlags, char16_t* name, unsigned chars);

// A view of one server record, for tests and diagnostics.
struct FcSrvServerInfo {
    IoAddress address;
    uint32_t dataCentre;
    bool answered;
    bool flipPort;
    bool connecting;
    bool connected;
    bool current;
    uint32_t latency;
    uint8_t sendSequence;
    uint8_t receiveSequence;
    uint32_t window[2];
    uint32_t windowSent;
    uint32_t unacknowledged;
};
// By IPv4 address in network order; false when no record has it.
bool FcSrvGetServerInfo(uint32_t address, FcSrvServerInfo* info);
// The current server; false when none.
bool FcSrvGetCurrentInfo(FcSrvServerInfo* info);

// Fuzzing: one connection's reading. Begin makes a server of its own the
// current one, as if it had answered its hello (no socket: it sends nothing;
// only while the layer is shut down and no server is current). Read hands it
// the bytes its socket holds, as a read notice does: the bytes consumed
// (the rest comes again with the next read), *reading false once the
// connection stopped reading (a protocol error drops the server). End
// forgets the server.
void FcSrvFuzzBegin();
uint32_t FcSrvFuzzRead(uint8_t* bytes, uint32_t count, bool* reading);
void FcSrvFuzzEnd();
