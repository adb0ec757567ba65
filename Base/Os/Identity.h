// Identity of the machine and the user, sent by the login code: a fresh
// GUID, the computer name and the user name.
#pragma once

#include "Base/Rtl/Str.h"

// A random (version 4) GUID from the kernel's random source; false with
// all 16 bytes zero when the source fails.
bool OsCreateGuid(GUID* guid);
// The host name and the login name, converted to UTF-16 and cut to fit
// (always terminated); empty when the system cannot give them.
void OsGetComputerName(unsigned chars, char16_t* dest);
void OsGetUserName(unsigned chars, char16_t* dest);
// Test seam: UTF-8 names reported in place of the system's (null: the
// system's). The strings are the caller's and must outlive their use.
void OsIdentitySetNames(const char* computer, const char* user);
