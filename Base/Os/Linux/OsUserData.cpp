// The user-data folder, stored once per process.
#include "Base/Os/UserData.h"

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"

#include <mutex>

// Keeps one folder path behind a mutex; an empty first character means not chosen yet. The first
// non-empty path set wins, and a read before that stores a default, after which later sets are
// ignored until a reset.
static std::mutex s_lock;
static char16_t s_folder[MAX_PATH];

// With s_lock held.
static void Store(const char16_t* path) {
    // Callers already hold the non-recursive s_lock, so locking it here would deadlock.
    StrCopy(s_folder, path, MAX_PATH);
    PathCreateDirectory(s_folder, PATH_CREATE_ALL_LEVELS);
}

void OsSetUserDataDir(const char16_t* path) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (!s_folder[0] && path && path[0])
        Store(path);
}

void OsGetUserDataDir(char16_t* dest, unsigned destChars) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (!s_folder[0]) {
        char16_t folder[MAX_PATH];
        if (PathGetDataDir(folder, MAX_PATH))
            PathCombine(folder, folder, ProgramGetName(), MAX_PATH);
        else
            PathGetProgramDir(folder, MAX_PATH);
        Store(folder);
    }
    StrCopy(dest, s_folder, destChars);
}

void OsResetUserDataDir() {
    std::lock_guard<std::mutex> lock(s_lock);
    s_folder[0] = 0;
}
