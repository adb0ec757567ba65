// Single-instance check: only one copy of the game runs per user at a time.
//
// The first copy takes an exclusive lock on a per-user lock file named
// "CV-Mutex-Window-" followed by the window title, in the user's runtime
// folder, and holds it until the process ends. A later copy asks the running
// one's window to come forward, or waits for the lock to be released.
//
// Invariants:
// - The lock folder belongs to the user and admits no one else (mode 0700
//   or stricter, not a symbolic link); the lock file is created 0600, so
//   another local user can neither take nor hold the lock.
// - The lock is held through one descriptor that is never inherited by
//   programs the game starts.
// - The holder writes its process id into the lock file, so a copy that has
//   to wait can say whom it waits for (one line, before the first wait).
#pragma once

#include <cstddef>

constexpr unsigned OS_INSTANCE_WAIT_STEP_MS = 250;
constexpr unsigned OS_INSTANCE_WAIT_PASSES = 240;  // 60 s in all

// 0: the caller may go on (it now holds the lock). 1: it must not start;
// *failed is then 1 when the check could not be made or the running copy
// never showed its window, 0 when the running copy was brought forward or
// a quit was asked (OsQuitRequested) while it waited.
unsigned OsCheckSingleInstance(const char* title, unsigned* failed);

// One step of a start-up wait for a lock another copy holds: waits
// OS_INSTANCE_WAIT_STEP_MS (through the hooks' wait); false, without
// waiting, once a quit was asked (SIGINT, SIGTERM): the wait ends then.
bool OsInstanceWaitStep();
// Says what a start-up wait is for, in one line: through the hooks' notice,
// else on standard error and in the log.
void OsInstanceNotice(const char* line);
// The process id a lock file's holder wrote into it (fd: the lock file
// opened for reading); 0 when it holds none.
long OsInstanceReadHolder(int fd);
// Writes this process's id into a lock file it holds (fd open for
// writing); false when it cannot.
bool OsInstanceWriteHolder(int fd);

// The per-user folder of the lock: $XDG_RUNTIME_DIR when it is a private
// folder of the user, else /tmp/vh-<uid> (created 0700). False when no
// private folder can be had.
bool OsInstanceGetFolder(char* dest, size_t destBytes);
// The folder the locks of this process go in: the hooks' folder when set
// (tests keep their locks apart from a client the user runs), else
// OsInstanceGetFolder.
bool OsInstanceGetLockFolder(char* dest, size_t destBytes);

// True when path is a folder of the calling user that no one else may use
// (not a symbolic link, no group or other permissions). With create, a
// missing folder is created 0700 first.
bool OsInstanceCheckFolder(const char* path, bool create);

struct OsInstanceHooks {
    // Brings the running copy's window with this title forward; false when
    // there is none. Null: no window can be found (no native window layer).
    bool (*bringForward)(const char* title);
    // One wait step between passes. Null: sleep for the step.
    void (*wait)(unsigned ms);
    // The lock folder. Null: OsInstanceGetFolder.
    const char* folder;
    // The one line a copy that must wait writes (no line end). Null:
    // standard error and the log.
    void (*notice)(const char* line);
};

// Installs hooks (null restores the defaults). The window layer sets
// bringForward; tests set all three.
void OsInstanceSetHooks(const OsInstanceHooks* hooks);

// Test seam: closes the held lock descriptor, so the process no longer
// holds the lock (unless a forked process shares the descriptor).
void OsInstanceRelease();
