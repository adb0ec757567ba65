// Machine identity. See Base/Os/Identity.h.
#include "Base/Os/Identity.h"

#include "Base/Os/Random.h"
#include "Base/Rtl/Assert.h"

#include <pwd.h>
#include <unistd.h>
#include <atomic>
#include <cstring>

namespace {
// Supplies a random GUID and the machine and user names. The two pointers hold names given by the
// program; while one is null, its getter asks the system instead. Only the pointers are stored, so
// the strings must outlive their use.
std::atomic<const char*> s_computer{nullptr};
std::atomic<const char*> s_user{nullptr};
}  // namespace

void OsIdentitySetNames(const char* computer, const char* user) {
    s_computer = computer;
    s_user = user;
}

bool OsCreateGuid(GUID* guid) {
    ASSERT_TEXT(guid, "guid");
    if (!OsRandomGet(guid, sizeof(*guid))) {
        std::memset(guid, 0, sizeof(*guid));
        return false;
    }
    // Masking keeps 12 random bits under the fixed top digit: 0xabcd becomes 0x4bcd.
    guid->Data3 = uint16_t((guid->Data3 & 0x0fff) | 0x4000);   // version 4
    guid->Data4[0] = uint8_t((guid->Data4[0] & 0x3f) | 0x80);  // RFC 4122 variant
    return true;
}

void OsGetComputerName(unsigned chars, char16_t* dest) {
    ASSERT_TEXT(dest || !chars, "dest");
    char name[256] = {};
    // The zeroed spare byte keeps a name that fills the buffer terminated.
    if (gethostname(name, sizeof(name) - 1) != 0)
        name[0] = 0;
    const char* given = s_computer.load();
    if (chars)
        Utf8ToStr(dest, given ? given : name, chars);
}

void OsGetUserName(unsigned chars, char16_t* dest) {
    ASSERT_TEXT(dest || !chars, "dest");
    char buffer[4096];
    passwd entry;
    passwd* found = nullptr;
    const char* name = s_user.load() ? s_user.load() : "";
    // The found name points into buffer, so it must be converted before this function returns.
    if (!s_user.load() && getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 &&
        found && found->pw_name)
        name = found->pw_name;
    if (chars)
        Utf8ToStr(dest, name, chars);
}
