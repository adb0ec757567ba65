// The registry: a hierarchical store of settings kept in files of our own,
// with keys named by '\'-separated paths and values that are strings or
// 32-bit numbers. Two roots: the current user's (a file under the XDG config
// folder) and the machine's (a file under /etc, written only by root).
//
// Invariants:
// - Key and value names compare without ASCII case and keep the case they
//   were created with; empty path components are ignored.
// - Every change is one read-modify-write of the root's file under an
//   exclusive flock of the root's lock file, saved as a whole to a temporary
//   file that is synced and renamed over the store: a reader (which takes no
//   lock) and a program restarted after a crash see the whole old or the
//   whole new store, never a torn one.
// - A store file that does not parse is never overwritten: it reads as
//   empty, and the next change moves it aside to "<store>.bad" first.
// - Failures are silent, as the callers expect: absent keys and values read
//   as empty or false, failed writes and deletes do nothing. Callers that
//   need to know test the key returned by OsRegOpenKey or OsRegCreateKey.
// - Only strings and 32-bit numbers are read; a value of any other type is
//   kept in the file but reads as absent.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct OsRegKeyObj;
using OsRegKey = OsRegKeyObj*;

// The two roots (never closed).
OsRegKey OsRegRootMachine();
OsRegKey OsRegRootUser();
#define HKEY_LOCAL_MACHINE OsRegRootMachine()
#define HKEY_CURRENT_USER OsRegRootUser()

// Access masks: a key opened without write access refuses changes.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Value types as the store names them.
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

// Null when the key does not exist (open) or cannot be made (create: the
// root is not writable by this process). Creating makes missing parents.
OsRegKey OsRegOpenKey(OsRegKey key, const char16_t* keyName, uint32_t access);
OsRegKey OsRegCreateKey(OsRegKey key, const char16_t* keyName, uint32_t access);
void OsRegClose(OsRegKey key);
// Deletes the named subkey with its values, only when it has no subkeys.
void OsRegDeleteKey(OsRegKey key, const char16_t* keyName);
void OsRegDeleteValue(OsRegKey key, const char16_t* valueName);
// dest is always terminated; empty when the value is absent, not a string,
// or longer than chars - 1 characters.
void OsRegReadString(OsRegKey key, const char16_t* valueName, unsigned chars, char16_t* dest);
// With a null key: false, result untouched. Otherwise true with result set
// for a 32-bit value, else result = 0 and false.
bool OsRegReadDword(OsRegKey key, const char16_t* valueName, uint32_t* result);
void OsRegWriteString(OsRegKey key, const char16_t* valueName, const char16_t* text);
void OsRegWriteDword(OsRegKey key, const char16_t* valueName, uint32_t value);
// A string setting of an installed program: value under "Software\<program>"
// of the machine root, else of the user root; empty when neither has it.
void OsRegReadProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dest,
                            unsigned chars);

// The names of a key's direct subkeys and of its values (each terminated,
// one after another, in the store's order). False when the key is null or
// does not exist.
bool OsRegEnumKeys(OsRegKey key, TArray<char16_t>* names);
bool OsRegEnumValues(OsRegKey key, TArray<char16_t>* names);

// The store file format, exposed for the parser's tests and fuzz target.
// Parses text into a store; false (store emptied) when it is not a store.
struct OsRegStore;
OsRegStore* OsRegStoreCreate();
void OsRegStoreFree(OsRegStore* store);
bool OsRegStoreParse(OsRegStore* store, const uint8_t* data, size_t bytes);
void OsRegStoreFormat(const OsRegStore* store, TArray<char>* text);

// Test seams. OsRegSetRootFolder puts a root's files in another folder (a
// system path; null restores the default) and says whether this process may
// change it. OsRegSetSaveFault makes the next saves stop after `bytes` bytes
// of the temporary file, as a crash would (~0: no fault).
void OsRegSetRootFolder(bool machine, const char* nativeFolder, bool writable);
void OsRegSetSaveFault(uint64_t bytes);
// Keys and values the store has visited to find one, since the start: the
// tests' measure that parsing and lookups stay linear in the store's size.
uint64_t OsRegStoreLookupSteps();
