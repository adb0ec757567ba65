// Text and path conversion at the system boundary, and the thread's last
// error. Program paths are UTF-16 with '\' separators; system paths are
// UTF-8 with '/'. A conversion either yields the whole path or fails: a cut
// path would name another file.
#include "Base/Os/Linux/OsFsLinux.h"
#include "Base/Os/OsPath.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Str.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

static thread_local uint32_t s_lastError;

uint32_t OsGetLastError() {
    return s_lastError;
}

void OsSetLastError(uint32_t code) {
    s_lastError = code;
}

bool OsFail(uint32_t code) {
    s_lastError = code;
    return false;
}

bool OsFailErrno(int err, const char* nativePath) {
    s_lastError = OsErrorFromErrno(err, nativePath);
    return false;
}

// ENOENT names a missing file when its folder exists, else a missing path.
static bool ParentExists(const char* nativePath) {
    size_t len = std::strlen(nativePath);
    while (len > 1 && nativePath[len - 1] == '/')
        --len;
    while (len && nativePath[len - 1] != '/')
        --len;
    if (!len)
        return true;  // a name in the current folder
    char parent[NATIVE_PATH_BYTES];
    if (len >= sizeof(parent))
        return false;
    std::memcpy(parent, nativePath, len);
    parent[len] = 0;
    struct stat st;
    return stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t OsErrorFromErrno(int err, const char* nativePath) {
    switch (err) {
        case 0:
            return OS_ERROR_SUCCESS;
        case ENOENT:
            return !nativePath || ParentExists(nativePath) ? OS_ERROR_FILE_NOT_FOUND
                                                           : OS_ERROR_PATH_NOT_FOUND;
        case ENOTDIR:
            return OS_ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return OS_ERROR_ACCESS_DENIED;
        case EEXIST:
            return OS_ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return OS_ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG:
            return OS_ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
        case EDQUOT:
            return OS_ERROR_DISK_FULL;
        case EXDEV:
            return OS_ERROR_NOT_SAME_DEVICE;
        case EBUSY:
        case ETXTBSY:
            return OS_ERROR_SHARING_VIOLATION;
        case EINVAL:
            return OS_ERROR_INVALID_PARAMETER;
        case ENOMEM:
            return OS_ERROR_NOT_ENOUGH_MEMORY;
        case ENOTSUP:
            return OS_ERROR_NOT_SUPPORTED;
        case ERANGE:
            return OS_ERROR_INSUFFICIENT_BUFFER;
        default:
            return OS_ERROR_ERRNO | uint32_t(err);
    }
}

unsigned OsStrWideToAnsi(char* dest, const char16_t* src, unsigned destChars) {
    ASSERT_TEXT(dest != nullptr, "dest != NULL");
    ASSERT_TEXT(destChars != (unsigned)-1, "destChars != (unsigned)-1");
    ASSERT(src);
    if (!destChars)
        return 0;
    return StrToUtf8(dest, src, destChars);
}

unsigned OsStrAnsiToWide(char16_t* dest, const char* src, unsigned destChars) {
    ASSERT_TEXT(dest != nullptr, "dest != NULL");
    ASSERT_TEXT(destChars != (unsigned)-1, "destChars != (unsigned)-1");
    ASSERT(src);
    if (!destChars)
        return 0;
    return Utf8ToStr(dest, src, destChars);
}

bool OsPathToNative(const char16_t* path, char* dst, unsigned dstBytes) {
    ASSERT(path);
    ASSERT(dst);
    ASSERT(dstBytes);
    dst[0] = 0;
    if (!path[0])
        return OsFail(OS_ERROR_PATH_NOT_FOUND);
    if (PathIsSlash(path[0]) && PathIsSlash(path[1]) && path[2] && !PathIsSlash(path[2]))
        return OsFail(OS_ERROR_BAD_NETPATH);
    if (path[1] == u':')
        return OsFail(OS_ERROR_INVALID_DRIVE);
    if (Utf8Size(path) > dstBytes)
        return OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
    unsigned bytes = StrToUtf8(dst, path, dstBytes);
    for (unsigned i = 0; i < bytes; ++i)
        if (dst[i] == '\\')
            dst[i] = '/';
    return true;
}

bool OsPathFromNative(char16_t* dst, const char* native, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(native);
    ASSERT(dstChars);
    dst[0] = 0;
    size_t bytes = std::strlen(native);
    if (bytes >= NATIVE_PATH_BYTES)
        return OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
    // A '\' inside a system name would read as a separator.
    if (std::memchr(native, '\\', bytes))  // NOLINT(bugprone-not-null-terminated-result)
        return OsFail(OS_ERROR_INVALID_NAME);
    unsigned chars = Utf8ToStr(dst, native, dstChars);
    // Converting back must give the same bytes: this rejects text that is
    // not UTF-8 (or not the shortest form) and a result cut to fit.
    char back[NATIVE_PATH_BYTES];
    unsigned backBytes = StrToUtf8(back, dst, sizeof(back));
    if (backBytes != bytes || std::memcmp(back, native, bytes) != 0) {
        dst[0] = 0;
        return OsFail(chars + 1 >= dstChars ? OS_ERROR_INSUFFICIENT_BUFFER : OS_ERROR_INVALID_NAME);
    }
    for (unsigned i = 0; i < chars; ++i)
        if (dst[i] == u'/')
            dst[i] = u'\\';
    return true;
}

bool OsGetEnvironmentPath(const char* name, char16_t* dst, unsigned dstChars) {
    ASSERT(dst && dstChars);
    dst[0] = 0;
    const char* value = std::getenv(name);
    return value && *value && OsPathFromNative(dst, value, dstChars);
}
