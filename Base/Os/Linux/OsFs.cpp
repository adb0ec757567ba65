// File-system wrappers of the Linux OS layer: each takes program paths,
// converts them at the call and reports failure through the thread's last
// error. Searches read a folder with readdir and match the name pattern
// themselves; the well-known folders come from the XDG rules.
#include "Base/Os/Linux/OsFsLinux.h"
#include "Base/Os/OsPath.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

// Seconds from 1 January 1601 to 1 January 1970.
constexpr int64_t FS_FILE_TIME_EPOCH_SECONDS = 11644473600;

// Counts 100-nanosecond ticks since 1601, rounding the nanoseconds down. 1 January 1970 gives
// 116444736000000000; a time before 1601 gives 0 instead of wrapping round as unsigned.
static uint64_t FileTimeFromTimespec(const struct timespec& ts) {
    int64_t seconds = int64_t(ts.tv_sec) + FS_FILE_TIME_EPOCH_SECONDS;
    if (seconds < 0)
        return 0;
    return uint64_t(seconds) * 10000000u + uint64_t(ts.tv_nsec) / 100u;
}

// A program path as a system path in a buffer of the caller's.
#define TO_NATIVE(native, path)                          \
    char native[NATIVE_PATH_BYTES];                      \
    if (!OsPathToNative((path), native, sizeof(native))) \
        return {}

// Copies a finished program path out as the GetDir family does: its length
// when it fits, else the size needed with the terminator.
static uint32_t CopyOut(const char16_t* path, unsigned chars, char16_t* dst) {
    unsigned len = StrLen(path);
    // The terminator needs a place too: a path of 5 characters with chars 5 empties dst and
    // returns 6, with chars 6 it is copied and returns 5. So a result below chars means success.
    // With chars 0, dst is not touched and may be null.
    if (len >= chars) {
        if (chars)
            dst[0] = 0;
        return len + 1;
    }
    StrCopy(dst, path, chars);
    return len;
}

// Makes the last component only; a missing parent or an existing entry is a failure. The umask
// narrows the mode.
bool OsCreateDirectory(const char16_t* path) {
    ASSERT(path);
    TO_NATIVE(native, path);
    return mkdir(native, 0777) == 0 || OsFailErrno(errno, native);
}

// rmdir takes an empty folder only, and refuses a symbolic link to a folder.
bool OsRemoveDirectory(const char16_t* path) {
    ASSERT(path);
    TO_NATIVE(native, path);
    return rmdir(native) == 0 || OsFailErrno(errno, native);
}

// Removes a symbolic link itself, not its target; a folder is refused.
bool OsDeleteFile(const char16_t* path) {
    ASSERT(path);
    TO_NATIVE(native, path);
    return unlink(native) == 0 || OsFailErrno(errno, native);
}

// Never replaces an existing target. The no-replace rename is tried first; where it is
// unavailable, anything but a folder moves by a hard link to the new name and the removal of the
// old one. Nothing is copied, so a move to another file system fails.
bool OsMoveFile(const char16_t* from, const char16_t* to) {
    ASSERT(from);
    ASSERT(to);
    TO_NATIVE(nativeFrom, from);
    TO_NATIVE(nativeTo, to);
    if (renameat2(AT_FDCWD, nativeFrom, AT_FDCWD, nativeTo, RENAME_NOREPLACE) == 0)
        return true;
    // Kept because the lstat below may overwrite errno.
    int err = errno;
    if (err == ENOENT) {
        // Either the source or the target's folder is missing.
        struct stat st;
        // Reports the path that is at fault. lstat, not stat, so a source that is a dangling link
        // still counts as present.
        return OsFailErrno(err, lstat(nativeFrom, &st) != 0 ? nativeFrom : nativeTo);
    }
    // EINVAL is the answer of a file system that does not know the flag, ENOSYS that of a kernel
    // without the call. Every other error is final.
    if (err != EINVAL && err != ENOSYS)
        return OsFailErrno(err, nativeTo);
    // A file system without the no-replace rename: a hard link fails when
    // the target exists, so a file can still move without replacing.
    struct stat st;
    if (lstat(nativeFrom, &st) != 0)
        return OsFailErrno(errno, nativeFrom);
    // Linux allows no hard links to folders, so the fallback cannot serve them.
    if (S_ISDIR(st.st_mode))
        return OsFail(OS_ERROR_NOT_SUPPORTED);
    if (link(nativeFrom, nativeTo) != 0)
        return OsFailErrno(errno, nativeTo);
    // Between link and unlink the file has both names. If the old name cannot be removed, the new
    // one is taken back, so a failed move leaves the file where it was.
    if (unlink(nativeFrom) != 0) {
        err = errno;
        unlink(nativeTo);
        return OsFailErrno(err, nativeFrom);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Attributes

static bool IsHiddenName(const char* name) {
    // The entries for the folder itself and its parent begin with a dot but are not hidden.
    return name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// Attributes of an entry from its lstat record; the target of a link
// decides between folder and file. Anything that is neither a regular file
// nor a folder (device, pipe, socket) is marked system, so searches skip it
// unless asked.
static uint32_t AttributesFrom(const struct stat& linkSt, const struct stat* targetSt,
                               const char* name) {
    uint32_t attributes = 0;
    // A dangling link has no target record, so it is judged by its own: neither folder nor regular
    // file, it comes out as a reparse point marked system.
    const struct stat& st = targetSt ? *targetSt : linkSt;
    // Tested on the link's own record, so a link to a folder carries both the reparse-point and
    // the directory bit.
    if (S_ISLNK(linkSt.st_mode))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    // One branch at most applies, so read-only is reported for regular files alone, and from the
    // owner's write bit whoever is asking.
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(st.st_mode))
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    else if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (IsHiddenName(name))
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    // FILE_ATTRIBUTE_NORMAL appears only on its own, when no other bit is set.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Returns a pointer into native, so trailing slashes stay: "a/b/" gives "b/", and "/" gives "/".
// That is enough for the hidden test, which looks at the leading dot.
static const char* NativeBaseName(const char* native) {
    const char* slash = strrchr(native, '/');
    if (slash && !slash[1]) {
        // "a/b/": the name is b.
        const char* end = slash;
        // Steps back over a whole run of slashes, so "a/b//" finds b as well.
        while (end > native && end[-1] == '/')
            --end;
        const char* start = end;
        while (start > native && start[-1] != '/')
            --start;
        return start;
    }
    return slash ? slash + 1 : native;
}

// Describes the entry itself with lstat and adds the target's record when it is a link that
// resolves. A dangling link therefore still has attributes; INVALID_FILE_ATTRIBUTES means the path
// could not be converted or lstat failed.
uint32_t OsGetFileAttributes(const char16_t* path) {
    ASSERT(path);
    char native[NATIVE_PATH_BYTES];
    if (!OsPathToNative(path, native, sizeof(native)))
        return INVALID_FILE_ATTRIBUTES;
    struct stat linkSt;
    if (lstat(native, &linkSt) != 0) {
        OsFailErrno(errno, native);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat targetSt;
    bool haveTarget = S_ISLNK(linkSt.st_mode) && stat(native, &targetSt) == 0;
    return AttributesFrom(linkSt, haveTarget ? &targetSt : nullptr, NativeBaseName(native));
}

// Follows links, so a dangling link counts as missing here although OsGetFileAttributes reports
// it. A failed stat does not set the last error.
bool OsPathTargetExists(const char16_t* path) {
    ASSERT(path);
    char native[NATIVE_PATH_BYTES];
    struct stat st;
    return OsPathToNative(path, native, sizeof(native)) && stat(native, &st) == 0;
}

// Acts on the read-only bit alone and ignores the other attributes. Both stat and chmod follow
// links, so a link's target is changed.
bool OsSetFileAttributes(const char16_t* path, uint32_t attributes) {
    ASSERT(path);
    TO_NATIVE(native, path);
    struct stat st;
    if (stat(native, &st) != 0)
        return OsFailErrno(errno, native);
    mode_t mode = st.st_mode & 07777;
    // Read-only takes write permission from everyone, but clearing it gives it back to the owner
    // only: 0664 becomes 0444 and then 0644.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return chmod(native, mode) == 0 || OsFailErrno(errno, native);
}

// Gives the later of the modification and the status-change time. A program can set the first back
// but not choose the second, so a file rewritten with its old modification time still shows as
// changed.
bool OsFileGetChangeTime(const char16_t* path, uint64_t* changeTime) {
    ASSERT(path);
    ASSERT(changeTime);
    TO_NATIVE(native, path);
    struct stat st;
    if (lstat(native, &st) != 0)
        return OsFailErrno(errno, native);
    // lstat does not follow links, so a symbolic link is refused here along with folders and
    // devices.
    if (!S_ISREG(st.st_mode))
        return OsFail(OS_ERROR_ACCESS_DENIED);
    const uint64_t written = FileTimeFromTimespec(st.st_mtim);
    const uint64_t changed = FileTimeFromTimespec(st.st_ctim);
    *changeTime = written > changed ? written : changed;
    OsSetLastError(OS_ERROR_SUCCESS);
    return true;
}

// ---------------------------------------------------------------------------
// Searches

struct OsFind {
    // Holds the read position between calls. It is open for as long as the OsFind exists, and
    // OsFindClose closes it.
    DIR* dir;
    char16_t* namePattern;  // the pattern's file-name part
};

// Only A to Z are folded, so accented letters match in their own case only.
static char16_t FoldAscii(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
}

// '*' matches any run of characters, '?' one character; ASCII letters
// match either case. "*.*" matches every name, as it always has.
static bool NameMatches(const char16_t* pattern, const char16_t* name) {
    // Without this the dot would be an ordinary character and a name such as "Makefile" would not
    // match.
    if (!StrCmp(pattern, u"*.*"))
        return true;
    // star is the pattern just after the last '*', retry the place in name where the text after
    // that '*' is being tried. For "*ab" on "aab", the try at 0 fails on its second character,
    // retry moves to 1, and "ab" then matches to the end.
    const char16_t* star = nullptr;
    const char16_t* retry = nullptr;
    while (*name) {
        if (*pattern == u'*') {
            while (*pattern == u'*')
                ++pattern;
            // A '*' at the end of the pattern takes whatever is left of the name.
            if (!*pattern)
                return true;
            star = pattern;
            retry = name;
        } else if (*pattern == u'?' || (*pattern && FoldAscii(*pattern) == FoldAscii(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // Lets the last '*' take one more character and starts again behind it. Earlier stars
            // need no second try: their shortest match left the most text for the rest.
            pattern = star;
            name = ++retry;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which match nothing at all, may remain: "a*" matches
    // "a", "a?" does not.
    while (*pattern == u'*')
        ++pattern;
    return !*pattern;
}

// The next entry that matches and can be named by a program path.
static bool ReadMatch(OsFind* find, OsFindData* data) {
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared on every round because the calls for a skipped entry may have set it.
        errno = 0;
        struct dirent* entry = readdir(find->dir);
        if (!entry) {
            if (errno)
                return OsFailErrno(errno, nullptr);
            return OsFail(OS_ERROR_NO_MORE_FILES);
        }
        // Converts straight into data->name, so the caller's record is overwritten even by entries
        // that are then skipped. A name that does not convert within MAX_PATH is passed over, not
        // reported.
        if (!OsPathFromNative(data->name, entry->d_name, MAX_PATH))
            continue;
        if (!NameMatches(find->namePattern, data->name))
            continue;
        // Looking entries up through the open folder keeps the search right even if the current
        // folder changes or this folder is renamed meanwhile.
        int dirFd = dirfd(find->dir);
        struct stat linkSt;
        if (fstatat(dirFd, entry->d_name, &linkSt, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone since the folder was read
        struct stat targetSt;
        // For a link that resolves, size and write time are the target's while the name stays the
        // link's. A dangling link reports size 0 and its own time.
        bool haveTarget =
            S_ISLNK(linkSt.st_mode) && fstatat(dirFd, entry->d_name, &targetSt, 0) == 0;
        const struct stat& st = haveTarget ? targetSt : linkSt;
        data->attributes = AttributesFrom(linkSt, haveTarget ? &targetSt : nullptr, entry->d_name);
        data->size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
        data->writeTime = FileTimeFromTimespec(st.st_mtim);
        return true;
    }
}

// Splits the pattern into a folder to open and a name to match, so wildcards work in the last
// component only. The first match is already in data on return; the caller must end the search
// with OsFindClose.
OsFind* OsFindFirstFile(const char16_t* pattern, OsFindData* data) {
    ASSERT(pattern);
    ASSERT(data);
    const char16_t* namePart = PathFindFileName(pattern);
    if (!*namePart) {
        OsFail(OS_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    char native[NATIVE_PATH_BYTES];
    // A pattern without a folder part searches the current folder.
    if (namePart == pattern) {
        StrCopy(native, ".", sizeof(native));
    } else {
        // The separator is part of the copy, so a pattern directly under the root opens the root
        // and not an empty path.
        unsigned folderLen = unsigned(namePart - pattern);
        auto* folder = static_cast<char16_t*>(MEM_ALLOC((folderLen + 1) * sizeof(char16_t), 0));
        std::memcpy(folder, pattern, folderLen * sizeof(char16_t));
        folder[folderLen] = 0;
        bool ok = OsPathToNative(folder, native, sizeof(native));
        MemFree(folder);
        if (!ok)
            return nullptr;
    }
    DIR* dir = opendir(native);
    if (!dir) {
        int err = errno;
        // A missing folder is reported as PATH_NOT_FOUND, which leaves FILE_NOT_FOUND for a folder
        // that exists but holds no match.
        OsFail(err == ENOENT || err == ENOTDIR ? OS_ERROR_PATH_NOT_FOUND
                                               : OsErrorFromErrno(err, native));
        return nullptr;
    }
    // The search keeps its own copy of the name part, so the caller's pattern need not outlive
    // this call.
    auto* find = new (MEM_ALLOC(sizeof(OsFind), 0)) OsFind{dir, StrDup(namePart)};
    if (!ReadMatch(find, data)) {
        // Read before OsFindClose, whose calls could disturb it. No match at all becomes
        // FILE_NOT_FOUND; NO_MORE_FILES is left to OsFindNextFile.
        uint32_t err = OsGetLastError();
        OsFindClose(find);
        OsSetLastError(err == OS_ERROR_NO_MORE_FILES ? OS_ERROR_FILE_NOT_FOUND : err);
        return nullptr;
    }
    return find;
}

// False means the end, with OS_ERROR_NO_MORE_FILES, or a read error. The search stays open in both
// cases and still has to be closed.
bool OsFindNextFile(OsFind* find, OsFindData* data) {
    ASSERT(find);
    ASSERT(data);
    return ReadMatch(find, data);
}

// Takes null, so a caller may close the result of a failed OsFindFirstFile.
void OsFindClose(OsFind* find) {
    if (!find)
        return;
    closedir(find->dir);
    MemFree(find->namePattern);
    MemFree(find);
}

// ---------------------------------------------------------------------------
// Current folder and full paths

// The current folder as a program path into a FULL_PATH_CHARS buffer.
static bool CurrentDir(char16_t* dst) {
    char native[NATIVE_PATH_BYTES];
    // A current folder too long for the buffer fails with ERANGE instead of being cut.
    if (!getcwd(native, sizeof(native)))
        return OsFailErrno(errno, nullptr);
    return OsPathFromNative(dst, native, FULL_PATH_CHARS);
}

// Returns 0 on failure, the length when the path fits, and otherwise the size to come back with.
uint32_t GetDir(unsigned chars, char16_t* dst) {
    ASSERT(dst || !chars);
    char16_t path[FULL_PATH_CHARS];
    if (!CurrentDir(path)) {
        if (chars)
            dst[0] = 0;
        return 0;
    }
    return CopyOut(path, chars, dst);
}

// Length of the root prefix: a server and share, a drive, or nothing (the
// system root). The root's slash follows it.
static unsigned RootLength(const char16_t* path) {
    // The third character must not be a slash, so three slashes in a row are no server.
    // "\\srv\share\x" gives 11, the length of "\\srv\share"; a server without a share ends after
    // its name.
    if (PathIsSlash(path[0]) && PathIsSlash(path[1]) && path[2] && !PathIsSlash(path[2])) {
        unsigned i = 2;
        while (path[i] && !PathIsSlash(path[i]))
            ++i;
        if (path[i] && path[i + 1] && !PathIsSlash(path[i + 1])) {
            ++i;
            while (path[i] && !PathIsSlash(path[i]))
                ++i;
        }
        return i;
    }
    // Only the colon is checked, not that a letter stands before it.
    if (path[0] && path[1] == u':')
        return 2;
    return 0;
}

// Works on the text alone: nothing has to exist and links are not resolved, so ".." drops the name
// before it even where that is a link. filePart points into dst, and is null when the result ends
// with a slash or did not fit.
uint32_t GetFullPathName(const char16_t* src, unsigned chars, char16_t* dst, char16_t** filePart) {
    ASSERT(src);
    ASSERT(dst || !chars);
    if (filePart)
        *filePart = nullptr;
    if (!src[0]) {
        OsFail(OS_ERROR_INVALID_NAME);
        return 0;
    }

    char16_t whole[FULL_PATH_CHARS];
    if (PathIsRelative(src)) {
        if (!CurrentDir(whole))
            return 0;
        unsigned len = StrLen(whole);
        if (len + 1 + StrLen(src) + 1 > FULL_PATH_CHARS) {
            OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        whole[len] = u'\\';
        StrCopy(whole + len + 1, src, FULL_PATH_CHARS - len - 1);
    } else {
        if (StrLen(src) + 1 > FULL_PATH_CHARS) {
            OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        StrCopy(whole, src, FULL_PATH_CHARS);
    }

    // Rebuild as root, '\', then the components with "." dropped and ".."
    // taking away the one before it (never the root).
    char16_t out[FULL_PATH_CHARS];
    unsigned rootLen = RootLength(whole);
    unsigned len = 0;
    for (; len < rootLen; ++len)
        out[len] = whole[len] == u'/' ? u'\\' : whole[len];
    out[len++] = u'\\';
    // The first place after the root's slash. len never drops below it, which is what stops ".."
    // at the root.
    const unsigned base = len;
    unsigned i = rootLen;
    bool endsWithSlash = false;
    while (whole[i]) {
        while (PathIsSlash(whole[i]))
            ++i;
        unsigned start = i;
        while (whole[i] && !PathIsSlash(whole[i]))
            ++i;
        unsigned compLen = i - start;
        // Set anew for each component, so the last one decides: "\a\" keeps its slash, while
        // "\a\." and "\a\b\.." both become "\a" without one.
        endsWithSlash = PathIsSlash(whole[i]) || !compLen;
        if (!compLen || (compLen == 1 && whole[start] == u'.'))
            continue;
        if (compLen == 2 && whole[start] == u'.' && whole[start + 1] == u'.') {
            // Backs up to the slash before the last component and drops both. With "\a\b" in out,
            // len goes from 4 to 2, leaving "\a"; a further ".." finds no slash above base and
            // leaves the bare root.
            unsigned k = len;
            while (k > base && out[k - 1] != u'\\')
                --k;
            len = k > base ? k - 1 : base;
            continue;
        }
        // The first component needs no separator, since the root's slash already stands before it.
        if (len > base)
            out[len++] = u'\\';
        for (unsigned j = 0; j < compLen; ++j)
            out[len++] = whole[start + j];
    }
    if (endsWithSlash && len > base)
        out[len++] = u'\\';
    out[len] = 0;

    uint32_t result = CopyOut(out, chars, dst);
    // Only when the path was really copied does len index the end of dst, from where the name is
    // searched backwards.
    if (filePart && result < chars) {
        char16_t* name = dst + len;
        while (name > dst && *(name - 1) != u'\\')
            --name;
        *filePart = *name ? name : nullptr;
    }
    return result;
}

// The current folder belongs to the whole process, so this changes what relative paths mean in
// every thread, including those GetFullPathName completes.
bool OsSetCurrentDirectory(const char16_t* dir) {
    ASSERT(dir);
    TO_NATIVE(native, dir);
    return chdir(native) == 0 || OsFailErrno(errno, native);
}

// ---------------------------------------------------------------------------
// Well-known folders

uint32_t GetModuleName(void* module, char16_t* dst, unsigned chars) {
    ASSERT_TEXT(!module, "module (only the executable has a name)");
    ASSERT(dst);
    ASSERT(chars);
    dst[0] = 0;
    char native[NATIVE_PATH_BYTES];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t bytes = readlink("/proc/self/exe", native, sizeof(native) - 1);
    if (bytes < 0) {
        OsFailErrno(errno, nullptr);
        return 0;
    }
    // readlink cuts silently; a completely filled buffer may be a cut path and is refused.
    if (size_t(bytes) >= sizeof(native) - 1) {
        OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    native[bytes] = 0;
    // An executable replaced while running reads as "<path> (deleted)".
    static const char deleted[] = " (deleted)";
    size_t tail = sizeof(deleted) - 1;
    struct stat st;
    // The suffix is removed only if no file of the full name exists, so an executable whose name
    // truly ends in " (deleted)" keeps it. The length test keeps the comparison inside the buffer.
    if (size_t(bytes) > tail && !strcmp(native + bytes - tail, deleted) && stat(native, &st) != 0)
        native[bytes - tail] = 0;
    if (!OsPathFromNative(dst, native, chars))
        return 0;
    return StrLen(dst);
}

// Prefers an absolute HOME and otherwise asks the user database about the effective user. A HOME
// that is too long is an error and does not fall through to the database.
static bool HomeDir(char* dst, unsigned dstBytes) {
    const char* home = getenv("HOME");
    if (home && home[0] == '/') {
        if (strlen(home) >= dstBytes)
            return OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
        StrCopy(dst, home, dstBytes);
        return true;
    }
    struct passwd pw;
    struct passwd* result = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 with a null result when the user has no record, so both must be
    // checked. The strings in pw lie in buffer and have to be copied out before returning.
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof(buffer), &result) != 0 || !result || !pw.pw_dir ||
        pw.pw_dir[0] != '/')
        return OsFail(OS_ERROR_PATH_NOT_FOUND);
    if (strlen(pw.pw_dir) >= dstBytes)
        return OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
    StrCopy(dst, pw.pw_dir, dstBytes);
    return true;
}

// An absolute value of the variable, or else home + fallback.
static bool XdgBaseDir(const char* variable, const char* fallback, char* dst, unsigned dstBytes) {
    const char* value = getenv(variable);
    // A relative or empty value counts as unset, as the XDG rules ask.
    if (value && value[0] == '/') {
        if (strlen(value) >= dstBytes)
            return OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
        StrCopy(dst, value, dstBytes);
        return true;
    }
    if (!HomeDir(dst, dstBytes))
        return false;
    // The fallback brings its own leading slash. An equal length is refused too, because the
    // terminator would not fit.
    if (strlen(dst) + strlen(fallback) >= dstBytes)
        return OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
    StrCat(dst, fallback, dstBytes);
    return true;
}

// The value of key (e.g. "XDG_DOCUMENTS_DIR") in user-dirs.dirs: a quoted
// value that is absolute or begins with $HOME. False, dst untouched, when
// the file names none.
static bool UserDirsValue(const char* key, char* dst, unsigned dstBytes) {
    char config[NATIVE_PATH_BYTES];
    if (!XdgBaseDir("XDG_CONFIG_HOME", "/.config", config, sizeof(config)))
        return false;
    // sizeof counts the terminator, so an exact fit is allowed here.
    if (strlen(config) + sizeof("/user-dirs.dirs") > sizeof(config))
        return false;
    StrCat(config, "/user-dirs.dirs", sizeof(config));
    FILE* file = fopen(config, "re");
    if (!file)
        return false;
    const size_t keyBytes = strlen(key);
    char line[NATIVE_PATH_BYTES + 64];
    // Built apart from dst, which is written only once the file has been read and the value is
    // known to fit.
    char value[NATIVE_PATH_BYTES] = {};
    // The loop does not stop at a match: a later usable line overwrites an earlier one.
    while (fgets(line, sizeof(line), file)) {
        // The key must start the line and be followed directly by =" so comments and longer keys
        // that begin the same way are skipped.
        if (strncmp(line, key, keyBytes) != 0 || strncmp(line + keyBytes, "=\"", 2) != 0)
            continue;
        const char* start = line + keyBytes + 2;
        const char* end = strchr(start, '"');
        // Without a closing quote the line is unusable, which also covers one cut by fgets.
        if (!end)
            continue;
        std::string_view text(start, size_t(end - start));
        std::string_view prefix;
        char home[NATIVE_PATH_BYTES];
        // "$HOME/Docs" with the home folder /home/u becomes /home/u/Docs: the five characters of
        // the variable go and prefix takes their place. prefix points into home, so both are used
        // within this round only.
        if (text.starts_with("$HOME")) {
            if (!HomeDir(home, sizeof(home)))
                continue;
            prefix = home;
            text.remove_prefix(5);
        } else if (!text.starts_with("/")) {
            continue;
        }
        // A value too long for the buffer is ignored rather than cut.
        if (prefix.size() + text.size() >= sizeof(value))
            continue;
        // An empty prefix may have a null data pointer, which memcpy must not be given even for no
        // bytes.
        if (!prefix.empty())
            std::memcpy(value, prefix.data(), prefix.size());
        std::memcpy(value + prefix.size(), text.data(), text.size());
        value[prefix.size() + text.size()] = 0;
    }
    fclose(file);
    if (!value[0] || strlen(value) >= dstBytes)
        return false;
    StrCopy(dst, value, dstBytes);
    return true;
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs; anything else leaves the home folder.
static bool DocumentsDir(char* dst, unsigned dstBytes) {
    if (!HomeDir(dst, dstBytes))
        return false;
    // The result can be ignored: on failure dst still holds the home folder put there above.
    UserDirsValue("XDG_DOCUMENTS_DIR", dst, dstBytes);
    return true;
}

// XDG_DESKTOP_DIR of user-dirs.dirs, else of the environment, else
// ~/Desktop; only an existing folder other than the home folder counts (a
// desktop set to the home folder means the user has none).
static bool DesktopDir(char* dst, unsigned dstBytes) {
    char home[NATIVE_PATH_BYTES];
    if (!HomeDir(home, sizeof(home)))
        return false;
    const char* env = getenv("XDG_DESKTOP_DIR");
    if (!UserDirsValue("XDG_DESKTOP_DIR", dst, dstBytes)) {
        // A relative or overlong value is treated as unset and leads to the fallback in the home
        // folder.
        if (env && env[0] == '/' && strlen(env) < dstBytes) {
            StrCopy(dst, env, dstBytes);
        } else {
            if (strlen(home) + sizeof("/Desktop") > dstBytes)
                return OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
            StrCopy(dst, home, dstBytes);
            StrCat(dst, "/Desktop", dstBytes);
        }
    }
    size_t len = strlen(dst);
    // Strips trailing slashes but leaves a lone "/" as it is.
    while (len > 1 && dst[len - 1] == '/')
        dst[--len] = 0;
    struct stat st, homeSt;
    // Compares device and inode, not text, so a link to the home folder or another spelling of it
    // is recognised. If the home folder cannot be examined, the comparison is left out.
    if (stat(dst, &st) != 0 || !S_ISDIR(st.st_mode) ||
        (stat(home, &homeSt) == 0 && st.st_dev == homeSt.st_dev && st.st_ino == homeSt.st_ino))
        return OsFail(OS_ERROR_PATH_NOT_FOUND);
    return true;
}

// Creates the folder and its missing parents, private to the user.
static bool MakeDirs(char* native) {
    struct stat st;
    // stat follows links, so a link to a folder is good enough; any other existing entry is an
    // error.
    if (stat(native, &st) == 0)
        return S_ISDIR(st.st_mode) || OsFail(OS_ERROR_ALREADY_EXISTS);
    // OsFail returns false, so every caller that got true has a path here.
    for (char* p = native + 1; *p; ++p) {  // NOLINT(clang-analyzer-core.uninitialized.Branch)
        // Each slash after the first character becomes a terminator for a moment: "/a/b/c" makes
        // "/a", then "/a/b", and the return line makes the whole path.
        if (*p != '/')
            continue;
        *p = 0;
        // An existing parent is the normal case, and another process may create one at the same
        // moment, so EEXIST is no failure.
        bool made = mkdir(native, 0700) == 0 || errno == EEXIST;
        *p = '/';
        if (!made)
            return OsFailErrno(errno, native);
    }
    return mkdir(native, 0700) == 0 || errno == EEXIST || OsFailErrno(errno, native);
}

// Documents, data and config folders are created when missing; desktop and runtime folders must
// already exist. On failure dst is an empty string, so it needs room for at least one byte.
bool OsXdgDirNative(EXdgDir kind, char* dst, unsigned dstBytes) {
    dst[0] = 0;
    bool found;
    switch (kind) {
        case XDG_DIR_DOCUMENTS:
            found = DocumentsDir(dst, dstBytes);
            break;
        case XDG_DIR_DATA:
            found = XdgBaseDir("XDG_DATA_HOME", "/.local/share", dst, dstBytes);
            break;
        case XDG_DIR_CONFIG:
            found = XdgBaseDir("XDG_CONFIG_HOME", "/.config", dst, dstBytes);
            break;
        case XDG_DIR_DESKTOP:
            // DesktopDir may have written a candidate before rejecting it, hence the clearing.
            // Returning here also keeps MakeDirs from creating a desktop.
            if (!DesktopDir(dst, dstBytes)) {
                dst[0] = 0;
                return false;
            }
            return true;
        case XDG_DIR_RUNTIME: {
            const char* value = getenv("XDG_RUNTIME_DIR");
            struct stat st;
            // There is no fallback for the runtime folder: unset, relative, overlong and missing
            // all end in PATH_NOT_FOUND.
            if (!value || value[0] != '/' || strlen(value) >= dstBytes)
                return OsFail(OS_ERROR_PATH_NOT_FOUND);
            if (stat(value, &st) != 0 || !S_ISDIR(st.st_mode))
                return OsFail(OS_ERROR_PATH_NOT_FOUND);
            StrCopy(dst, value, dstBytes);
            return true;
        }
        default:
            FATAL_SWITCH(kind);
    }
    if (!found || !MakeDirs(dst)) {
        dst[0] = 0;
        return false;
    }
    return true;
}

// Returns the length of the documents folder's path, or 0 on failure. The call may create the
// folder.
uint32_t GetPersonalDir(unsigned chars, char16_t* dst) {
    ASSERT_TEXT(chars >= MAX_PATH, "chars>=MAX_PATH");
    ASSERT(dst);
    dst[0] = 0;
    char native[NATIVE_PATH_BYTES];
    if (!OsXdgDirNative(XDG_DIR_DOCUMENTS, native, sizeof(native)) ||
        !OsPathFromNative(dst, native, chars))
        return 0;
    return StrLen(dst);
}

// The result ends with a backslash, so a file name can be appended directly. Whether the folder
// exists is not checked.
uint32_t OsGetTempPath(unsigned chars, char16_t* dst) {
    ASSERT(dst || !chars);
    char16_t path[FULL_PATH_CHARS];
    const char* value = getenv("TMPDIR");
    // One character less than the buffer holds is offered, to leave room for the slash added
    // below.
    if (!value || value[0] != '/' || !OsPathFromNative(path, value, FULL_PATH_CHARS - 1))
        StrCopy(path, u"\\tmp", FULL_PATH_CHARS);
    unsigned len = StrLen(path);
    if (!len || path[len - 1] != u'\\') {
        path[len++] = u'\\';
        path[len] = 0;
    }
    return CopyOut(path, chars, dst);
}

// ---------------------------------------------------------------------------
// Error text and free space

// The errno behind a code, for its text; 0 when there is none.
static int ErrnoOf(uint32_t code) {
    // A code with this flag carries the errno in its remaining bits, so it needs no table.
    if (code & OS_ERROR_ERRNO)
        return int(code & ~OS_ERROR_ERRNO);
    switch (code) {
        case OS_ERROR_FILE_NOT_FOUND:
            return ENOENT;
        case OS_ERROR_ACCESS_DENIED:
            return EACCES;
        case OS_ERROR_NOT_ENOUGH_MEMORY:
            return ENOMEM;
        case OS_ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case OS_ERROR_SHARING_VIOLATION:
            return EBUSY;
        case OS_ERROR_NOT_SUPPORTED:
            return ENOTSUP;
        case OS_ERROR_INVALID_PARAMETER:
            return EINVAL;
        case OS_ERROR_DISK_FULL:
            return ENOSPC;
        case OS_ERROR_INSUFFICIENT_BUFFER:
            return ERANGE;
        case OS_ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case OS_ERROR_ALREADY_EXISTS:
            return EEXIST;
        case OS_ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case OS_ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case OS_ERROR_DIRECTORY:
            return ENOTDIR;
        default:
            return 0;
    }
}

// Looks for a text in three steps: a sentence of its own for codes the errno texts do not serve,
// then the system's text for the errno behind the code, then the bare number in hexadecimal.
void OsFormatErrorText(uint32_t code, unsigned chars, char16_t* dst) {
    ASSERT(chars);
    ASSERT(dst);
    char text[256];
    const char* own = nullptr;
    switch (code) {
        case OS_ERROR_SUCCESS:
            own = "The operation completed successfully.";
            break;
        case OS_ERROR_PATH_NOT_FOUND:
            own = "The system cannot find the path specified.";
            break;
        case OS_ERROR_INVALID_DRIVE:
            own = "Paths with a drive letter do not exist on this system.";
            break;
        case OS_ERROR_BAD_NETPATH:
            own = "Paths with a server and share do not exist on this system.";
            break;
        case OS_ERROR_NO_MORE_FILES:
            own = "There are no more files.";
            break;
        case OS_ERROR_INVALID_NAME:
            own = "The file name cannot be written on this system.";
            break;
        default:
            break;
    }
    if (own) {
        snprintf(text, sizeof(text), "%s", own);
    } else if (int err = ErrnoOf(code)) {
        char buffer[200];
        // This strerror_r returns the text's address, which need not be buffer, so the return
        // value is what gets printed.
        snprintf(text, sizeof(text), "%s", strerror_r(err, buffer, sizeof(buffer)));
    } else {
        snprintf(text, sizeof(text), "Unknown error 0x%x.", code);
    }
    // Line breaks become spaces, so the message stays on one line.
    for (char* p = text; *p; ++p)
        if (*p == '\r' || *p == '\n')
            *p = ' ';
    OsStrAnsiToWide(dst, text, chars);
}

// Returns the bytes the caller may still use. 0 stands for failure as well as for a full disk.
uint64_t OsGetDiskFreeSpace(const char16_t* path) {
    ASSERT(path);
    unsigned len = StrLen(path);
    // Two extra places: one for a slash that may be added and one for the terminator.
    auto* withSlash = static_cast<char16_t*>(MEM_ALLOC((len + 2) * sizeof(char16_t), 0));
    StrCopy(withSlash, path, len + 1);
    if (!len || !PathIsSlash(path[len - 1])) {
        withSlash[len] = u'\\';
        withSlash[len + 1] = 0;
    }
    char native[NATIVE_PATH_BYTES];
    bool ok = OsPathToNative(withSlash, native, sizeof(native));
    MemFree(withSlash);
    if (!ok)
        return 0;
    struct statvfs vfs;
    if (statvfs(native, &vfs) != 0) {
        OsFailErrno(errno, native);
        return 0;
    }
    // Free to the caller can only be less than free in total.
    uint64_t blocks = vfs.f_bavail < vfs.f_bfree ? vfs.f_bavail : vfs.f_bfree;
    // statvfs counts blocks in units of f_frsize, not f_bsize: 1000 blocks of 4096 give 4096000
    // bytes.
    return blocks * uint64_t(vfs.f_frsize);
}

// Null stands for the executable, the one module GetModuleName accepts.
void* OsGetCurrentModule() {
    return nullptr;
}
