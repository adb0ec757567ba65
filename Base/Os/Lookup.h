// Host-name lookups and small operations on socket addresses.
//
// A lookup resolves a name to IPv4 addresses on the thread "ExeLookup" and
// answers with exactly one call of its lookup procedure, on that thread and
// with no lock held: all addresses found (each with the lookup's port), or a
// count of 0 for a failure, a cancellation or the shutdown drain.
#pragma once

#include "Base/Os/Io.h"

#include <cstdint>

constexpr unsigned EXE_ADDR_NAME_CHARS = 128;  // names are cut to 127 characters

// (userData, the looked-up name, count, addresses): the addresses are valid
// only during the call; count 0 comes with no array.
using ExeAddrLookupProc = void (*)(uintptr_t userData, const char16_t* name, unsigned count,
                                   const IoAddress* addresses);

// Starts a lookup of name, which may end in ":port" (0x hexadecimal, leading
// 0 octal; :0 or no port means defaultPort). *cancelIdOut gets the lookup's
// odd cancel id (the first is 3).
void ExeAddrLookup(uint32_t* cancelIdOut, ExeAddrLookupProc lookupProc, const char16_t* name,
                   uint32_t defaultPort, uintptr_t userData);
// Cancels the unanswered lookups of lookupProc with this id (all of them for
// id 0); each still gets its call with count 0.
void ExeAddrLookupCancel(ExeAddrLookupProc lookupProc, uint32_t cancelId);
// Stops the lookup thread, answering what is left with count 0 (IoShutdown).
void ExeAddrShutdown(uint32_t timeoutMs);

// Parses a dotted IPv4 address ("a.b.c.d", missing trailing parts are 0,
// each part with automatic base and below 256), optionally followed by
// ":port". Leading blanks are skipped; the address ends at the terminator,
// ':' or a blank. An address of 0 and a port of 0 or above 65535 fail. On
// failure addr is left zeroed.
bool ExeAddrFromString(IoAddress* addr, const char16_t* text, uint32_t defaultPort);
bool ExeAddrFromString(IoAddress* addr, const char* text, uint32_t defaultPort);

constexpr unsigned EXE_ADDR_FORMAT_ADDRESS = 0;  // "10.0.0.1"
constexpr unsigned EXE_ADDR_FORMAT_PORT = 1;     // "10.0.0.1:6112"
// Writes the address as text; returns the formatter's result.
int ExeAddrToString(const IoAddress* addr, char16_t* buffer, unsigned chars, unsigned format);

// Orders by the address word as stored, then by the port words' difference.
int ExeAddrCompare(const IoAddress* a, const IoAddress* b);
// Whether the addresses are equal (ports ignored).
bool ExeAddrEqual(const IoAddress* a, const IoAddress* b);
uint32_t ExeAddrGetPort(const IoAddress* addr);
uint32_t ExeAddrSetPort(uint32_t port, IoAddress* addr);
