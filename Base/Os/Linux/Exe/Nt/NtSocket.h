// Internals of the socket layer of the completion-queue back end, shared
// with the executive's front functions and the tests. Not for other modules.
#pragma once

#include "Base/Os/Linux/Exe/Nt/Nt.h"

#include <cstdint>

// Fills the socket slots of s_api and registers the socket layer's operation
// handlers, destroy procedure and start/stop steps with the back end. Safe to
// call any number of times from any thread; the first call does the work.
void NtSocketRegister();

// The protocol byte of an outgoing connection, from its initial data: the
// first byte, or the second when the first is 0 and there are at least 12
// bytes; 0 without data.
uint32_t NtSocketProtocolOf(const void* data, uint32_t bytes);

// ---------------------------------------------------------------------------
// Handlers of accepted connections, chosen by their first bytes (CONNHASH).
// A non-zero first byte b is the key {b, 0, 0} with a 1-byte header; a first
// byte 0 starts a header of at least 12 bytes: {u8 0, u8 protocol, u16 size,
// u32 key 1, u32 key 2}. An entry matches when protocol and key 2 are equal
// and its key 1 is equal or 0.

constexpr uint32_t CONNHASH_FLAGS_IGNORE = 1;  // every entry carries it

struct NtConnHashMatch {
    IoNotifyProc proc;
    uint32_t protocol;
    uint32_t key1;
    uint32_t key2;
    uint32_t header;  // bytes of the header in front of the data
};
void NtConnHashAdd(uint32_t protocol, uint32_t key1, uint32_t key2, uint32_t flags,
                   IoNotifyProc proc);
// Removes the entry added with exactly these keys; false when there is none.
bool NtConnHashRemove(uint32_t protocol, uint32_t key1, uint32_t key2);
bool NtConnHashIsEmpty();
// The handler for the first bytes; false (and counter IOPERF_ACCEPT_UNMATCHED
// + 1 when the bytes were a key) when none matches.
bool NtConnHashLookup(const uint8_t* data, uint32_t bytes, NtConnHashMatch* match);

// ---------------------------------------------------------------------------
// Listen ports. The listen slots of s_api name a port by its number; these
// give the port record itself, so that a port opened on number 0 (a port the
// system chooses) can be told and closed.

struct NtListenPort;
NtListenPort* NtSocketListen(uint32_t port, IoNotifyProc notifyProc, uint32_t sendBufferSize,
                             uint32_t receiveBufferSize, uint32_t bindAddress);
uint32_t NtSocketListenGetPort(const NtListenPort* port);
// Marks the port closing; the listen thread closes and frees it.
void NtSocketListenClose(NtListenPort* port);

// ---------------------------------------------------------------------------
// Test seams.

// Whether the socket has a write waiting for room in the system's send buffer.
bool NtSocketIsWriteWaiting(NtConn* sock);
