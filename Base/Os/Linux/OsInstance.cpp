// Single-instance check over a per-user flock lock file. See Base/Os/Instance.h.
#include "Base/Os/Instance.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Lets one copy of the program per user and title run, by holding flock on a file in a private
// folder. OsCheckSingleInstance builds the path, opens the file and tries the lock; while another
// copy has it, each pass offers to bring that copy's window forward and then sleeps. The process
// id written in the file serves only the waiting notice, as the lock itself decides who runs. The
// held descriptor and its path are set together by Hold and cleared together by OsInstanceRelease.
constexpr char NAME_PREFIX[] = "CV-Mutex-Window-";
// The longest file name Linux file systems commonly take. With the 16-character prefix, 239 bytes
// of the title remain and snprintf cuts the rest.
constexpr size_t NAME_MAX_CHARS = 255;

OsInstanceHooks s_hooks;

// The descriptor that holds the lock, and the file it locks.
int s_instanceLockFd = -1;
char s_lockPath[PATH_MAX];

void InstanceSleepMs(unsigned ms) {
    // 1500 ms becomes 1 s and 500000000 ns, as tv_nsec must stay below one second.
    timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in ts, so the next turn sleeps only the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The lock file's path; false when it does not fit. The title becomes one
// file name: '/' cannot lead it out of the folder.
bool BuildLockPath(const char* title, char* dest, size_t destBytes) {
    char folder[PATH_MAX];
    if (!OsInstanceGetLockFolder(folder, sizeof(folder))) {
        LogMsg(LOG_ERROR, "Single instance: no private runtime folder");
        return false;
    }

    char name[NAME_MAX_CHARS + 1];
    std::snprintf(name, sizeof(name), "%s%s", NAME_PREFIX, title);
    for (char* c = name; *c; ++c) {
        if (*c == '/')
            *c = '_';
    }
    int written = std::snprintf(dest, destBytes, "%s/%s", folder, name);
    return written > 0 && static_cast<size_t>(written) < destBytes;
}

// Opens (creating) the lock file; -1 on failure, which is logged.
int OpenLockFile(const char* path) {
    // O_CLOEXEC matters for the lock: flock belongs to the open file, so a started program that
    // inherited the descriptor would keep it locked after this process ended.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        LogMsg(LOG_ERROR, "open(\"%s\") failed with errno %d", path, errno);
        return -1;
    }
    struct stat st;
    // Checks the opened descriptor rather than the path, so the file examined is the very one that
    // gets locked.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        LogMsg(LOG_ERROR, "Single-instance lock \"%s\" is not a file of this user", path);
        close(fd);
        return -1;
    }
    return fd;
}

enum ELockResult { LOCK_TAKEN, LOCK_BUSY, LOCK_ERROR };

ELockResult TryLock(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return LOCK_TAKEN;
        if (errno == EWOULDBLOCK)
            return LOCK_BUSY;
        if (errno != EINTR) {
            LogMsg(LOG_ERROR, "flock() failed with errno %d", errno);
            return LOCK_ERROR;
        }
    }
}

// Takes over fd, which stays open for as long as the lock is to be held. A process id that cannot
// be written is only logged, since the lock is valid without it. The copy fits because path comes
// from a buffer of the same PATH_MAX size.
unsigned Hold(int fd, const char* path) {
    if (!OsInstanceWriteHolder(fd))
        LogMsg(LOG_ERROR, "Single-instance lock: cannot record the process id (errno %d)", errno);
    s_instanceLockFd = fd;
    std::strcpy(s_lockPath, path);
    return 0;
}

void NoticeWaiting(int fd, const char* path) {
    char line[PATH_MAX + 160];
    const long pid = OsInstanceReadHolder(fd);
    char holder[40] = "another copy";
    if (pid)
        std::snprintf(holder, sizeof(holder), "another copy (process %ld)", pid);
    std::snprintf(line, sizeof(line),
                  "%s holds the single-instance lock %s; waiting up to %u s for it to end", holder,
                  path, OS_INSTANCE_WAIT_STEP_MS * OS_INSTANCE_WAIT_PASSES / 1000);
    OsInstanceNotice(line);
}

}  // namespace

// Returns 0 when no usable id is there. "1234\n" gives 1234, while "12x", an empty file or a
// negative number gives 0. pread leaves the file offset alone.
long OsInstanceReadHolder(int fd) {
    char text[24] = {};
    const ssize_t got = pread(fd, text, sizeof(text) - 1, 0);
    if (got <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && (*end == '\n' || !*end) && pid > 0 && pid <= INT_MAX ? pid : 0;
}

bool OsInstanceWriteHolder(int fd) {
    char pid[24];
    const int n = std::snprintf(pid, sizeof(pid), "%d\n", int(getpid()));
    // Truncating first leaves no digits of a longer, earlier id behind the new one.
    return ftruncate(fd, 0) == 0 && pwrite(fd, pid, size_t(n), 0) == n;
}

void OsInstanceNotice(const char* line) {
    if (s_hooks.notice) {
        s_hooks.notice(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line);
    LogMsg(LOG_DEBUG, "%s", line);
}

// Looks for a quit request on both sides of the sleep, so one that arrives during it stops the
// caller before another lock attempt.
bool OsInstanceWaitStep() {
    if (OsQuitRequested())
        return false;
    if (s_hooks.wait)
        s_hooks.wait(OS_INSTANCE_WAIT_STEP_MS);
    else
        InstanceSleepMs(OS_INSTANCE_WAIT_STEP_MS);
    return !OsQuitRequested();
}

bool OsInstanceCheckFolder(const char* path, bool create) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test below.
    if (lstat(path, &st) != 0) {
        if (errno != ENOENT || !create)
            return false;
        // EEXIST is accepted because another process may create the folder after the first lstat;
        // the second lstat then judges whatever is there.
        if (mkdir(path, 0700) != 0 && errno != EEXIST)
            return false;
        if (lstat(path, &st) != 0)
            return false;
    }
    // No group or other permission bit may be set: 0700 passes, 0755 leaves 055 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool OsInstanceGetLockFolder(char* dest, size_t destBytes) {
    if (!s_hooks.folder)
        return OsInstanceGetFolder(dest, destBytes);
    if (std::strlen(s_hooks.folder) >= destBytes)
        return false;
    std::strcpy(dest, s_hooks.folder);
    return true;
}

// Prefers XDG_RUNTIME_DIR, which must be absolute and already exist; otherwise uses a folder under
// /tmp named by user id, such as /tmp/vh-1000, and creates it if needed.
bool OsInstanceGetFolder(char* dest, size_t destBytes) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && std::strlen(runtime) < destBytes &&
        OsInstanceCheckFolder(runtime, false)) {
        std::strcpy(dest, runtime);
        return true;
    }
    int written = std::snprintf(dest, destBytes, "/tmp/vh-%u", static_cast<unsigned>(geteuid()));
    return written > 0 && static_cast<size_t>(written) < destBytes &&
           OsInstanceCheckFolder(dest, true);
}

// Returns 0 when this process holds the lock and 1 when it must not go on. *failed becomes 1 for
// an error or a wait that ran out, and stays 0 when the other copy's window came forward or a quit
// was requested.
unsigned OsCheckSingleInstance(const char* title, unsigned* failed) {
    *failed = 0;
    char path[PATH_MAX];
    if (!BuildLockPath(title, path, sizeof(path))) {
        *failed = 1;
        return 1;
    }
    // This process holds the lock already.
    if (s_instanceLockFd >= 0 && std::strcmp(path, s_lockPath) == 0)
        return 0;

    int fd = OpenLockFile(path);
    if (fd < 0) {
        *failed = 1;
        return 1;
    }
    ELockResult result = TryLock(fd);
    if (result == LOCK_TAKEN)
        return Hold(fd, path);

    // Another copy holds the lock: bring its window forward, or wait until
    // it ends.
    for (unsigned pass = 0; result == LOCK_BUSY && pass < OS_INSTANCE_WAIT_PASSES; ++pass) {
        // Asked again on every pass, so a window the other copy opens only later is still found.
        if (s_hooks.bringForward && s_hooks.bringForward(title)) {
            close(fd);
            return 1;
        }
        if (pass == 0)
            NoticeWaiting(fd, path);
        if (!OsInstanceWaitStep()) {
            close(fd);
            return 1;  // asked to quit: nothing to report
        }
        result = TryLock(fd);
        if (result == LOCK_TAKEN)
            return Hold(fd, path);
    }
    close(fd);
    *failed = 1;
    return 1;
}

void OsInstanceSetHooks(const OsInstanceHooks* hooks) {
    s_hooks = hooks ? *hooks : OsInstanceHooks{};
}

// Closing the descriptor drops the lock; the file stays on disk for the next holder.
void OsInstanceRelease() {
    if (s_instanceLockFd >= 0)
        close(s_instanceLockFd);
    s_instanceLockFd = -1;
    s_lockPath[0] = 0;
}
