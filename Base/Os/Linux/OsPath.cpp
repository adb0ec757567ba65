// Path functions that reach the file system: absolute paths, folder
// creation and removal, searches and the well-known folders. They work on
// program paths and call the wrappers of OsFs.cpp; failures are logged
// where the callers of the program expect one "Error" line.
#include "Base/Os/OsPath.h"
#include "Base/Os/Linux/OsFsLinux.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <unistd.h>
#include <cerrno>

// Resolves program paths against the file system: it makes them absolute, creates and removes
// chains of folders, lists matching entries, and finds the program's own and the user's folders.
// PathFromString is the base step: the functions that create and remove folders run it first and
// then cut or extend the absolute text component by component. Searches go through FindInFolder,
// which calls itself for subfolders and adds to one shared result array. A path that cannot be
// resolved leaves an empty string in the caller's buffer, which is how functions without a return
// value show failure.
bool PathFromString(char16_t* dst, const char16_t* src, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    char16_t full[FULL_PATH_CHARS];
    uint32_t len = GetFullPathName(src, FULL_PATH_CHARS, full, nullptr);
    if (!len || len >= FULL_PATH_CHARS) {
        dst[0] = 0;
        return false;
    }
    // The terminator needs a place too: with dstChars 260 the longest accepted path has 259 units.
    if (len >= dstChars) {
        dst[0] = 0;
        OsSetLastError(OS_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    StrCopy(dst, full, dstChars);
    return true;
}

// The folder is checked as changing into it would check it (an existing,
// searchable folder), but the path is composed as text: the current folder
// belongs to the whole process and other threads rely on it.
bool PathFromStringInDir(char16_t* dst, const char16_t* src, unsigned dstChars,
                         const char16_t* baseDir) {
    ASSERT(baseDir);
    ASSERT(dstChars);
    ASSERT_TEXT(src, "path");
    ASSERT(dst);
    // Cleared first, so that each early return leaves an empty path. src must not share this
    // buffer, or it would be read as empty.
    dst[0] = 0;

    char16_t base[FULL_PATH_CHARS];
    uint32_t baseLen = GetFullPathName(baseDir, FULL_PATH_CHARS, base, nullptr);
    if (!baseLen || baseLen >= FULL_PATH_CHARS)
        return false;
    uint32_t attributes = OsGetFileAttributes(base);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        OsSetLastError(OS_ERROR_DIRECTORY);
        return false;
    }
    char native[NATIVE_PATH_BYTES];
    if (!OsPathToNative(base, native, sizeof(native)))
        return false;
    // On a folder X_OK asks for the right to search it, which changing into it needs as well.
    if (access(native, X_OK) != 0)
        return OsFailErrno(errno, native);

    // An absolute src ignores the folder, but only after the checks above: a bad baseDir fails the
    // call even then.
    if (!PathIsRelative(src) || !src[0])
        return PathFromString(dst, src, dstChars);
    // Counts the separator and the terminator: a base of 10 units and a src of 5 need 17. The
    // separator is counted even when the base already ends in one.
    if (baseLen + 1 + StrLen(src) + 1 > FULL_PATH_CHARS) {
        OsSetLastError(OS_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (base[baseLen - 1] != u'\\')
        base[baseLen++] = u'\\';
    StrCopy(base + baseLen, src, FULL_PATH_CHARS - baseLen);
    // The joined text is resolved once more, so that parts added by src are treated like those of
    // a plain path and the length is checked against dstChars.
    return PathFromString(dst, base, dstChars);
}

// Returns a PATH_CREATE_ code, or the system error when PATH_CREATE_SYSTEM_ERROR is set. A folder
// that already exists counts as success unless PATH_CREATE_FAIL_IF_EXISTS is given.
uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags) {
    ASSERT(path);
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, MAX_PATH))
        return (flags & PATH_CREATE_SYSTEM_ERROR) ? OsGetLastError() : PATH_CREATE_FAILED;
    if (flags & PATH_CREATE_FILE_PATH)
        PathGetDir(full, full, MAX_PATH);

    if (flags & PATH_CREATE_ALL_LEVELS) {
        // The first component is the drive, server or top folder; the
        // levels below it are created one by one.
        unsigned i = 0;
        // For \srv\a\b these steps pass over \srv\, the loop below creates \srv\a, and the call
        // after the block creates \srv\a\b.
        while (PathIsSlash(full[i]))
            ++i;
        while (full[i] && !PathIsSlash(full[i]))
            ++i;
        if (full[i])
            ++i;
        for (; full[i]; ++i) {
            if (!PathIsSlash(full[i]))
                continue;
            full[i] = 0;
            // The result is ignored because a level often exists already; a real obstacle shows up
            // when the last folder is created.
            OsCreateDirectory(full);
            full[i] = u'\\';
        }
    }
    if (OsCreateDirectory(full))
        return PATH_CREATE_OK;

    // Taken before the attributes are read, since that call may replace the last error; it is put
    // back before returning.
    uint32_t err = OsGetLastError();
    bool exists = err == OS_ERROR_ALREADY_EXISTS;
    uint32_t attributes = exists ? OsGetFileAttributes(full) : INVALID_FILE_ATTRIBUTES;
    bool isFolder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    uint32_t result;
    if (flags & PATH_CREATE_SYSTEM_ERROR) {
        result = exists && isFolder && !(flags & PATH_CREATE_FAIL_IF_EXISTS) ? PATH_CREATE_OK : err;
    } else if (err == OS_ERROR_ACCESS_DENIED) {
        result = PATH_CREATE_ACCESS;
    } else if (!exists || attributes == INVALID_FILE_ATTRIBUTES) {
        // Also reached when the entry vanished between the failed creation and the look at its
        // attributes.
        result = PATH_CREATE_FAILED;
    } else if (!isFolder) {
        result = PATH_CREATE_IS_FILE;
    } else {
        result = (flags & PATH_CREATE_FAIL_IF_EXISTS) ? PATH_CREATE_EXISTS : PATH_CREATE_OK;
    }
    OsSetLastError(err);
    return result;
}

// Reports nothing: the walk simply ends at the first folder that cannot be removed, is a link or
// is no folder.
void PathRemoveDirectory(const char16_t* path, uint32_t flags) {
    ASSERT(path);
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, MAX_PATH))
        return;
    if (flags & PATH_REMOVE_FILE_PATH)
        PathGetDir(full, full, MAX_PATH);
    for (;;) {
        uint32_t attributes = OsGetFileAttributes(full);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return;
        if (!OsRemoveDirectory(full) || !(flags & PATH_REMOVE_EMPTY_PARENTS))
            return;
        // Cut the last component and the slashes before it; an empty rest
        // would mean the current folder, so the walk stops there.
        unsigned len = StrLen(full);
        unsigned n = len;
        // For \a\bc the three loops leave \a, which is tried next; from \a they leave nothing and
        // the walk ends before the root.
        while (n && PathIsSlash(full[n - 1]))
            --n;
        while (n && !PathIsSlash(full[n - 1]))
            --n;
        while (n && PathIsSlash(full[n - 1]))
            --n;
        if (!n || n >= len)
            return;
        full[n] = 0;
    }
}

// Joins folder and name into out (MAX_PATH) only when the whole path fits:
// a cut path would name another file.
static bool JoinWhole(char16_t* out, const char16_t* folder, const char16_t* name) {
    unsigned folderLen = StrLen(folder);
    // Counts the terminator, and a separator is added below if needed: \a and b.txt need 2 + 5 + 1
    // + 1 = 9 units.
    unsigned need = folderLen + StrLen(name) + 1;
    if (folderLen && !PathIsSlash(folder[folderLen - 1]))
        ++need;
    if (need > MAX_PATH)
        return false;
    PathCombine(out, folder, name, MAX_PATH);
    return true;
}

static bool IsDotName(const char16_t* name) {
    return !StrCmp(name, u".") || !StrCmp(name, u"..");
}

// Works in two passes: entries matching the pattern are added first, then the folder is listed
// again with * to descend. One pass would not do, because a pattern such as *.txt does not match
// the subfolders that have to be entered.
static void FindInFolder(TArray<PathFindResult>* results, const char16_t* pattern, uint32_t flags) {
    char16_t folder[MAX_PATH];
    PathGetDir(folder, pattern, MAX_PATH);

    OsFindData data;
    OsFind* find = OsFindFirstFile(pattern, &data);
    if (!find) {
        uint32_t err = OsGetLastError();
        // Finding nothing is a normal outcome and stays silent. The descent still follows, since
        // matches may lie deeper.
        if (err != OS_ERROR_FILE_NOT_FOUND && err != OS_ERROR_PATH_NOT_FOUND)
            LogMsg(LOG_ERROR, u"PathFindFiles(%s) failed %#x", pattern, err);
        OsSetLastError(err);
    } else {
        do {
            bool isFolder = data.attributes & FILE_ATTRIBUTE_DIRECTORY;
            bool hidden = data.attributes & FILE_ATTRIBUTE_HIDDEN;
            bool system = data.attributes & FILE_ATTRIBUTE_SYSTEM;
            if (isFolder ? !(flags & PATH_FIND_FOLDERS) || IsDotName(data.name)
                         : !(flags & PATH_FIND_FILES))
                continue;
            if ((hidden && !(flags & PATH_FIND_HIDDEN)) || (system && !(flags & PATH_FIND_SYSTEM)))
                continue;
            PathFindResult result;
            result.flags = (isFolder ? PATH_FIND_FOLDERS : PATH_FIND_FILES) |
                           (hidden ? PATH_FIND_HIDDEN : 0) | (system ? PATH_FIND_SYSTEM : 0);
            result.size = data.size;
            result.writeTime = data.writeTime;
            // A match whose whole path exceeds MAX_PATH is left out without a message.
            if (JoinWhole(result.path, folder, data.name))
                results->Add(result);
        } while (OsFindNextFile(find, &data));
        OsFindClose(find);
    }

    if (!(flags & PATH_FIND_RECURSE) && !StrStr(pattern, u"**"))
        return;
    char16_t allPattern[MAX_PATH];
    if (!JoinWhole(allPattern, folder, u"*"))
        return;
    find = OsFindFirstFile(allPattern, &data);
    if (!find)
        return;
    const char16_t* namePattern = PathFindFileName(pattern);
    do {
        uint32_t attributes = data.attributes;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || IsDotName(data.name))
            continue;
        // A hidden folder is not entered without the flag, so even its ordinary files stay out of
        // the results.
        if ((attributes & FILE_ATTRIBUTE_HIDDEN) && !(flags & PATH_FIND_HIDDEN))
            continue;
        if ((attributes & FILE_ATTRIBUTE_SYSTEM) && !(flags & PATH_FIND_SYSTEM))
            continue;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;  // a link may lead back up: never followed
        char16_t subfolder[MAX_PATH];
        char16_t subPattern[MAX_PATH];
        // The depth is bounded: each level makes the path longer, and JoinWhole refuses it beyond
        // MAX_PATH.
        if (JoinWhole(subfolder, folder, data.name) &&
            JoinWhole(subPattern, subfolder, namePattern))
            FindInFolder(results, subPattern, flags);
    } while (OsFindNextFile(find, &data));
    OsFindClose(find);
}

// Adds to results without clearing them, so several searches can be collected in one array. The
// larger chunk saves repeated growth.
void PathFindFiles(TArray<PathFindResult>* results, const char16_t* pattern, uint32_t flags) {
    ASSERT(results);
    ASSERT(pattern);
    if (results->ChunkSize() < 64)
        results->SetChunkSize(64);
    FindInFolder(results, pattern, flags);
}

bool PathDeleteFile(const char16_t* path) {
    return OsDeleteFile(path);
}

bool PathIsFile(const char16_t* path) {
    uint32_t attributes = OsGetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A null module stands for the program itself, as PathGetProgramFile uses it. On failure dst is
// empty.
void PathGetModuleFile(void* module, char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    dst[0] = 0;
    char16_t name[MAX_PATH];
    if (!GetModuleName(module, name, MAX_PATH)) {
        LogMsg(LOG_ERROR, "GetModuleName() failed %#x", OsGetLastError());
        return;
    }
    uint32_t len = GetFullPathName(name, dstChars, dst, nullptr);
    if (!len || len >= dstChars) {
        // A non-zero length here means that dst is too small, which is reported by a fixed code
        // rather than by the last error.
        LogMsg(LOG_ERROR, "GetFullPathName() failed %#x",
               len ? OS_ERROR_INSUFFICIENT_BUFFER : OsGetLastError());
        dst[0] = 0;
    }
}

void PathGetProgramFile(char16_t* dst, unsigned dstChars) {
    PathGetModuleFile(nullptr, dst, dstChars);
}

void PathGetCurrentModuleFile(char16_t* dst, unsigned dstChars) {
    PathGetModuleFile(OsGetCurrentModule(), dst, dstChars);
}

void PathGetProgramDir(char16_t* dst, unsigned dstChars) {
    PathGetProgramFile(dst, dstChars);
    PathGetDir(dst, dst, dstChars);
}

// Returns the length without the terminator, or 0 with an empty dst.
unsigned PathGetPersonalDir(char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t path[MAX_PATH];
    uint32_t len = GetPersonalDir(MAX_PATH, path);
    if (!len || len >= dstChars) {
        LogMsg(LOG_ERROR, "GetPersonalDir() failed %#x",
               len ? OS_ERROR_INSUFFICIENT_BUFFER : OsGetLastError());
        dst[0] = 0;
        return 0;
    }
    StrCopy(dst, path, dstChars);
    return len;
}

void PathGetTempDir(char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    uint32_t len = OsGetTempPath(dstChars, dst);
    if (!len || len >= dstChars)
        StrCopy(dst, u"\\tmp\\", dstChars);
}

bool PathSetCurrentToProgramDir() {
    char16_t dir[MAX_PATH];
    PathGetProgramDir(dir, MAX_PATH);
    // PathGetProgramDir returns nothing, so an empty buffer is the sign of failure. The change
    // affects the whole process and every relative path resolved later.
    return dir[0] && OsSetCurrentDirectory(dir);
}

// Common part of the four functions below: gets the native folder and converts it to a program
// path. Failure of either step gives 0 and an empty dst, without a log line.
static unsigned XdgDir(EXdgDir kind, char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char native[NATIVE_PATH_BYTES];
    if (!OsXdgDirNative(kind, native, sizeof(native)) || !OsPathFromNative(dst, native, dstChars)) {
        dst[0] = 0;
        return 0;
    }
    return StrLen(dst);
}

unsigned PathGetDataDir(char16_t* dst, unsigned dstChars) {
    return XdgDir(XDG_DIR_DATA, dst, dstChars);
}

unsigned PathGetConfigDir(char16_t* dst, unsigned dstChars) {
    return XdgDir(XDG_DIR_CONFIG, dst, dstChars);
}

unsigned PathGetRuntimeDir(char16_t* dst, unsigned dstChars) {
    return XdgDir(XDG_DIR_RUNTIME, dst, dstChars);
}

unsigned PathGetDesktopDir(char16_t* dst, unsigned dstChars) {
    return XdgDir(XDG_DIR_DESKTOP, dst, dstChars);
}
