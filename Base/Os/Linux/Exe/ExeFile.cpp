// Front functions of the executive's file layer: argument checks, then the
// file slots of s_api (filled by the file layer on the first open).
#include "Base/Os/Io.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Linux/Exe/Nt/NtFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

// Opens a file through s_api after making sure its slots are filled. The read, write, flush,
// notify, wait and close calls below go straight to the table without that step: they need an
// NtConn, which an open has to supply first.
NtConn* IoFileOpen(const char16_t* fullPath, IoNotifyProc notifyProc, uint32_t* errorOut,
                   uint32_t flags, uintptr_t userData, uint64_t* sizeOut, uint64_t* timeOut) {
    ASSERT_TEXT(fullPath, "fullPath");
    ASSERT_TEXT(notifyProc, "notifyProc");
    ASSERT_TEXT(errorOut, "error");
    char16_t temp[MAX_PATH];
    ASSERT_TEXT(PathFromString(temp, fullPath, MAX_PATH),
                "PathFromString(temp, fullPath, arrsize(temp))");
    // The path must already be in the form PathFromString produces, apart from letter case. temp
    // serves this check only; the caller's own string is passed on.
    ASSERT_TEXT(!StrCmpI(fullPath, temp), "!StrCmpI(fullPath, temp)");
    NtFileRegister();
    IoInitialize();
    return s_api.fileOpen(fullPath, notifyProc, errorOut, flags, userData, sizeOut, timeOut);
}

void IoFileClose(NtConn* file, uint64_t truncateSize) {
    ASSERT_TEXT(file, "file");
    s_api.fileClose(file, truncateSize);
}

uint32_t IoFileRead(NtConn* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags,
                    uintptr_t userParam) {
    ASSERT_TEXT(file, "file");
    ASSERT_TEXT(buffer, "buffer");
    // A transfer of zero bytes is a caller's error here, not an empty success; IoFileWrite has the
    // same rule.
    ASSERT_TEXT(bytes, "bytes");
    return s_api.fileRead(file, offset, buffer, bytes, flags, userParam);
}

uint32_t IoFileWrite(NtConn* file, uint64_t offset, const void* buffer, uint32_t bytes,
                     uint32_t flags, uintptr_t userParam) {
    ASSERT_TEXT(file, "file");
    ASSERT_TEXT(buffer, "buffer");
    ASSERT_TEXT(bytes, "bytes");
    return s_api.fileWrite(file, offset, buffer, bytes, flags, userParam);
}

uint32_t IoFileFlush(NtConn* file, uint64_t truncateSize, uint32_t notify, uintptr_t userParam) {
    ASSERT_TEXT(file, "file");
    return s_api.fileFlush(file, truncateSize, notify, userParam);
}

uint32_t IoFileNotify(NtConn* file, uint32_t notify, uintptr_t userParam) {
    ASSERT_TEXT(file, "file");
    return s_api.fileNotify(file, notify, userParam);
}

uint32_t IoFileWait(NtConn* file, uint32_t ioId, uint32_t timeoutMs) {
    ASSERT_TEXT(file, "file");
    return s_api.fileWait(file, ioId, timeoutMs);
}

// Works on a path and does not use s_api, so it needs no earlier open.
bool IoFileDelete(const char16_t* path) {
    ASSERT_TEXT(path, "path");
    return OsDeleteFile(path);
}
