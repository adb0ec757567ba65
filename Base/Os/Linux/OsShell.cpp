// Opening web addresses through xdg-open, started with posix_spawn and an
// argument vector. Children are not waited for; the ones that have ended are
// reaped at the next call, so at most a few finished ones linger meanwhile.
#include "Base/Os/Shell.h"

#include "Base/Os/OsPath.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

// Passes an address or a file name to xdg-open as one argument, with no shell to interpret it.
// OsOpenWebAddress and OsOpenFile check their input first, then give the vector to the procedure
// set through OsSetSpawnProc or, when that is null, to SpawnDetached. SpawnDetached clears ended
// children through ReapChildren before it starts a new one and adds its pid to s_children, which
// s_childLock guards.
extern char** environ;

static std::atomic<OsSpawnProc> s_spawnProc{nullptr};
static std::mutex s_childLock;
static std::vector<pid_t> s_children;

void OsSetSpawnProc(OsSpawnProc proc) {
    s_spawnProc.store(proc);
}

bool OsIsWebAddress(const char* url) {
    if (!url)
        return false;
    unsigned prefix;
    if (!StrCmpI(url, "http://", 7))
        prefix = 7;
    else if (!StrCmpI(url, "https://", 8))
        prefix = 8;
    else
        return false;
    if (!url[prefix])
        return false;
    for (const char* p = url; *p; ++p) {
        // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and fail the test against
        // ' '.
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch <= ' ' || ch == 0x7f)
            return false;
    }
    return true;
}

static void ReapChildren() {
    std::lock_guard<std::mutex> lock(s_childLock);
    for (size_t i = 0; i < s_children.size();) {
        // Zero means still running. An ended child and a failed wait both drop the entry. The last
        // pid moves into the gap, so i stays put to check it too.
        if (waitpid(s_children[i], nullptr, WNOHANG) != 0) {
            s_children[i] = s_children.back();
            s_children.pop_back();
        } else {
            ++i;
        }
    }
}

static bool SpawnDetached(const char* const* argv) {
    ReapChildren();
    pid_t pid;
    int error =
        posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (error) {
        LogMsg(LOG_ERROR, "Could not start %s (err=%d)", argv[0], error);
        return false;
    }
    std::lock_guard<std::mutex> lock(s_childLock);
    s_children.push_back(pid);
    return true;
}

bool OsOpenWebAddress(const char* url) {
    if (!OsIsWebAddress(url)) {
        LogMsg(LOG_ERROR, "Refused to open '%s': not an http or https address", url ? url : "");
        return false;
    }
    const char* argv[] = {"xdg-open", url, nullptr};
    OsSpawnProc proc = s_spawnProc.load();
    return proc ? proc(argv) : SpawnDetached(argv);
}

bool OsOpenFile(const char16_t* path) {
    char native[4096];
    struct stat info {};
    if (!path || !OsPathToNative(path, native, sizeof(native)) || stat(native, &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        LogMsg(LOG_ERROR, u"Refused to open '%s': not an existing file", path ? path : u"");
        return false;
    }
    // A name starting with '-' would read as an option.
    char argument[4096 + 2];
    // "-a.txt" becomes "./-a.txt"; the two extra bytes of argument hold that prefix.
    StrPrintf(argument, sizeof(argument), "%s%s", native[0] == '-' ? "./" : "", native);
    const char* argv[] = {"xdg-open", argument, nullptr};
    OsSpawnProc proc = s_spawnProc.load();
    return proc ? proc(argv) : SpawnDetached(argv);
}
