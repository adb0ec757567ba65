// Whole-file reads and atomic whole-file writes on Linux (see OsFile.h).
#include "Base/Os/OsFile.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Linux/OsFsLinux.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Mem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Closes a descriptor without disturbing errno.
void CloseKeepErrno(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

std::atomic<OsFileFaultProc> s_fileFaultProc{nullptr};

// The error a test's fault plan gives the step, 0 for none.
int InjectedFault(OsFileFaultOp op) {
    OsFileFaultProc proc = s_fileFaultProc.load(std::memory_order_acquire);
    return proc ? proc(op) : 0;
}

bool WriteAll(int fd, const uint8_t* data, size_t bytes) {
    while (bytes) {
        if (int error = InjectedFault(OS_FILE_FAULT_WRITE)) {
            errno = error;
            return false;
        }
        ssize_t n = write(fd, data, bytes);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        bytes -= size_t(n);
    }
    return true;
}

bool Flush(int fd) {
    if (int error = InjectedFault(OS_FILE_FAULT_FLUSH)) {
        errno = error;
        return false;
    }
    return fdatasync(fd) == 0;
}

// The folder part of a system path ("." for a bare name).
void NativeFolder(const char* native, char* dst, size_t dstBytes) {
    const char* slash = std::strrchr(native, '/');
    if (!slash) {
        std::snprintf(dst, dstBytes, ".");
        return;
    }
    size_t len = slash == native ? 1 : size_t(slash - native);
    if (len >= dstBytes)
        len = dstBytes - 1;
    std::memcpy(dst, native, len);
    dst[len] = 0;
}

std::atomic<unsigned> s_tempCounter;

// The process id in a temporary name "<name>.~<pid>.<n>.tmp" of the file
// `name`, or 0 when entry is no such name.
long TempOwner(const char* entry, const char* name) {
    size_t nameLen = std::strlen(name);
    if (std::strncmp(entry, name, nameLen) != 0 || std::strncmp(entry + nameLen, ".~", 2) != 0)
        return 0;
    const char* p = entry + nameLen + 2;
    long pid = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (pid > 100000000)
            return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (*p++ != '.' || !(*p >= '0' && *p <= '9'))
        return 0;
    while (*p >= '0' && *p <= '9')
        ++p;
    return std::strcmp(p, ".tmp") == 0 ? pid : 0;
}

// The longest tail a temporary name adds: ".~", a pid, ".", the counter,
// ".tmp".
constexpr size_t TEMP_TAIL_MAX = 2 + 10 + 1 + 10 + 4;

// The part of native's name a temporary name starts with: the whole name,
// or, where the tail would take the temporary name past what a folder entry
// holds, as much of it as leaves room (cut between UTF-8 characters), so
// that every name the file system takes can be saved.
void TempStem(const char* native, char* stem, size_t stemBytes) {
    const char* slash = std::strrchr(native, '/');
    const char* name = slash ? slash + 1 : native;
    size_t len = std::strlen(name);
    if (len + TEMP_TAIL_MAX > NAME_MAX) {
        len = NAME_MAX - TEMP_TAIL_MAX;
        while (len && (uint8_t(name[len]) & 0xc0) == 0x80)
            --len;
    }
    if (len >= stemBytes)
        len = stemBytes - 1;
    std::memcpy(stem, name, len);
    stem[len] = 0;
}

// Removes the temporary files a save of native left behind when its process
// died before the rename. A live process's files are left alone.
void RemoveStaleTemps(const char* native) {
    char folder[NATIVE_PATH_BYTES];
    NativeFolder(native, folder, sizeof(folder));
    char name[NAME_MAX + 1];
    TempStem(native, name, sizeof(name));
    DIR* dir = opendir(folder);
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        long pid = TempOwner(entry->d_name, name);
        if (pid > 0 && pid != long(getpid()) && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

}  // namespace

// The whole-file read of OsFileReadAll and OsFileReadSmall: openFlags are
// added to the open call; a file of more than maxBytes fails.
static bool ReadWhole(const char16_t* path, TArray<uint8_t>* data, OsFileIdentity* identity,
                      int openFlags, size_t maxBytes) {
    ASSERT_TEXT(path, "path");
    ASSERT_TEXT(data, "data");
    data->Trim(0);
    char native[NATIVE_PATH_BYTES];
    if (!OsPathToNative(path, native, sizeof(native)))
        return false;
    // O_NONBLOCK: opening a named pipe must not wait for a writer; it is
    // rejected below as not a regular file.
    int fd = open(native, O_RDONLY | O_CLOEXEC | O_NONBLOCK | openFlags);
    if (fd < 0)
        return errno == ELOOP && (openFlags & O_NOFOLLOW) ? OsFail(OS_ERROR_ACCESS_DENIED)
                                                          : OsFailErrno(errno, native);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        CloseKeepErrno(fd);
        return OsFailErrno(errno, native);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return OsFail(OS_ERROR_ACCESS_DENIED);
    }
    if (uint64_t(st.st_size) >= MAX_ALLOC - 1) {
        close(fd);
        return OsFail(OS_ERROR_NOT_ENOUGH_MEMORY);
    }
    if (uint64_t(st.st_size) > maxBytes) {
        close(fd);
        return OsFail(OS_ERROR_FILE_TOO_LARGE);
    }
    // The file may change while it is read: read to its end, whatever the
    // size said, within the allocator's limit.
    size_t want = size_t(st.st_size) + 1;
    for (;;) {
        if (data->Count() + want >= MAX_ALLOC) {
            close(fd);
            data->Trim(0);
            return OsFail(OS_ERROR_NOT_ENOUGH_MEMORY);
        }
        unsigned have = data->Count();
        data->SetCount(unsigned(have + want));
        const int injected = InjectedFault(OS_FILE_FAULT_READ);
        if (injected)
            errno = injected;
        ssize_t n = injected ? -1 : read(fd, data->Ptr() + have, want);
        if (n < 0) {
            data->Trim(have);
            if (errno == EINTR)
                continue;
            CloseKeepErrno(fd);
            data->Trim(0);
            return OsFailErrno(errno, native);
        }
        data->Trim(unsigned(have + size_t(n)));
        if (data->Count() > maxBytes) {
            close(fd);
            data->Trim(0);
            return OsFail(OS_ERROR_FILE_TOO_LARGE);
        }
        if (n == 0)
            break;
        want = 65536;
    }
    close(fd);
    if (identity) {
        identity->device = uint64_t(st.st_dev);
        identity->inode = uint64_t(st.st_ino);
    }
    OsSetLastError(OS_ERROR_SUCCESS);
    return true;
}

void OsFileSetFaultProc(OsFileFaultProc proc) {
    s_fileFaultProc.store(proc, std::memory_order_release);
}

bool OsFileReadAll(const char16_t* path, TArray<uint8_t>* data, OsFileIdentity* identity) {
    return ReadWhole(path, data, identity, 0, SIZE_MAX);
}

bool OsFileReadSmall(const char16_t* path, TArray<uint8_t>* data, size_t maxBytes) {
    return ReadWhole(path, data, nullptr, O_NOFOLLOW, maxBytes);
}

bool OsFileWriteAtomic(const char16_t* path, const void* data, size_t bytes, bool privateFile) {
    ASSERT_TEXT(path, "path");
    ASSERT_TEXT(data || !bytes, "data || !bytes");
    char native[NATIVE_PATH_BYTES];
    if (!OsPathToNative(path, native, sizeof(native)))
        return false;

    // Replace a link's target, not the link.
    struct stat st;
    if (lstat(native, &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(native, resolved)) {
            if (std::strlen(resolved) >= sizeof(native))
                return OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
            std::snprintf(native, sizeof(native), "%s", resolved);
        }
    }
    int keepMode = -1;
    if (stat(native, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return OsFail(OS_ERROR_ACCESS_DENIED);
        keepMode = int(st.st_mode & 07777);
    }
    if (privateFile)
        keepMode = 0600;

    RemoveStaleTemps(native);
    const char* slash = std::strrchr(native, '/');
    int folderChars = slash ? int(slash - native + 1) : 0;
    char stem[NAME_MAX + 1];
    TempStem(native, stem, sizeof(stem));
    char temp[NATIVE_PATH_BYTES];
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        int len =
            std::snprintf(temp, sizeof(temp), "%.*s%s.~%ld.%u.tmp", folderChars, native, stem,
                          long(getpid()), s_tempCounter.fetch_add(1, std::memory_order_relaxed));
        if (len < 0 || size_t(len) >= sizeof(temp))
            return OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
        fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateFile ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return OsFailErrno(errno, temp);
    }
    if (fd < 0)
        return OsFail(OS_ERROR_ALREADY_EXISTS);

    bool ok = (keepMode < 0 || fchmod(fd, mode_t(keepMode)) == 0) &&
              WriteAll(fd, static_cast<const uint8_t*>(data), bytes) && Flush(fd);
    if (!ok) {
        CloseKeepErrno(fd);
    } else if (close(fd) != 0) {
        ok = false;
    }
    if (ok && rename(temp, native) != 0)
        ok = false;
    if (!ok) {
        int err = errno;
        unlink(temp);
        return OsFailErrno(err, native);
    }

    // The rename itself lasts only once the folder is on the disk.
    char folder[NATIVE_PATH_BYTES];
    NativeFolder(native, folder, sizeof(folder));
    int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    OsSetLastError(OS_ERROR_SUCCESS);
    return true;
}

bool OsFileWriteNew(const char16_t* path, const void* data, size_t bytes, bool privateFile) {
    ASSERT_TEXT(path, "path");
    ASSERT_TEXT(data || !bytes, "data || !bytes");
    char native[NATIVE_PATH_BYTES];
    if (!OsPathToNative(path, native, sizeof(native)))
        return false;
    // O_EXCL with O_CREAT also refuses a symbolic link in the last component.
    const int fd =
        open(native, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, privateFile ? 0600 : 0666);
    if (fd < 0)
        return errno == EEXIST ? OsFail(OS_ERROR_ALREADY_EXISTS) : OsFailErrno(errno, native);
    bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), bytes) && Flush(fd);
    if (!ok)
        CloseKeepErrno(fd);
    else if (close(fd) != 0)
        ok = false;
    if (!ok) {
        const int err = errno;
        unlink(native);
        return OsFailErrno(err, native);
    }
    OsSetLastError(OS_ERROR_SUCCESS);
    return true;
}
