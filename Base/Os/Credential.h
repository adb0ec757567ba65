// The remembered login: the account name and password kept in the user's
// Secret Service keyring (libsecret) under the product name, and the wiping
// of buffers that held a secret.
//
// Invariants:
// - There is no clear-text fallback: without a Secret Service the login is
//   simply not remembered (writes report failure, reads find no record).
// - At most one credential is kept; a write replaces any earlier one.
// - Every copy of the password this module makes is wiped with
//   OsSecureZero before its memory is given back.
// - Failures are reported only by the success flag or the missing record.
#pragma once

#include <cstddef>
#include <cstdint>

struct OsCredInfo {
    const char16_t* userName;  // valid during the callback
    const char16_t* password;  // terminated; a copy wiped after the callback
};

using OsCredResultProc = unsigned (*)(unsigned success, uintptr_t param);
using OsCredReadProc = void (*)(const OsCredInfo* info, uintptr_t param);

// Stores the credential. With a callback: calls it with (1 or 0, param) and
// returns what it returns; without, returns 1 or 0. An empty password
// removes the credential (a later read finds none).
unsigned OsCredWrite(const char16_t* userName, const char16_t* password, OsCredResultProc callback,
                     uintptr_t param);
// Calls callback once: with the record, or with null when none is stored
// (or the store cannot be reached, or the stored password is empty).
void OsCredRead(OsCredReadProc callback, uintptr_t param);
// Removes the credential; result as for OsCredWrite (1 also when none was
// stored).
unsigned OsCredDelete(OsCredResultProc callback, uintptr_t param);

// Sets bytes to zero in a way the compiler cannot leave out.
void OsSecureZero(void* buffer, size_t bytes);
