// Installs the OS layer's procedures into the runtime library's seams. See
// Base/Os/OsRtl.h.
#include "Base/Os/OsRtl.h"

#include "Base/Crypt/BigNum.h"
#include "Base/Os/Clock.h"
#include "Base/Os/CmdLine.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/Random.h"
#include "Base/Os/Shell.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/FileText.h"
#include "Base/Rtl/MemHeap.h"
#include "Base/Rtl/TimeClock.h"
#include "Base/Rtl/Url.h"

#include <pthread.h>

namespace {

// The disk never holds archive-id paths: they are refused, not taken as
// names of files.
bool DiskReadAll(const char16_t* path, TArray<uint8_t>* data, FileTextIdentity* identity) {
    if (FileTextIsIdPath(path)) {
        OsSetLastError(OS_ERROR_FILE_NOT_FOUND);
        return false;
    }
    OsFileIdentity os{};
    if (!OsFileReadAll(path, data, &os))
        return false;
    if (identity)
        *identity = {os.device, os.inode};
    return true;
}

bool DiskWriteAll(const char16_t* path, const void* data, size_t bytes) {
    if (FileTextIsIdPath(path)) {
        OsSetLastError(OS_ERROR_ACCESS_DENIED);
        return false;
    }
    return OsFileWriteAtomic(path, data, bytes);
}

void EndThread() {
    pthread_exit(reinterpret_cast<void*>(1));
}

constexpr TimeClock CLOCK{ExeTimeGetMs, ExeTimeGetFileTime};
constexpr FileTextStore DISK_STORE{DiskReadAll, DiskWriteAll};
constexpr MemHooks MEM_HOOKS{ExeHideTopmostWindow, EndThread};

struct StartInstall {
    StartInstall() {
        OsRtlInstall();
    }
};

}  // namespace

void ExeHideTopmostWindow() {}

void OsRtlInstall() {
    TimeSetClock(&CLOCK);
    CmdSetLineProc(OsCmdGetLine);
    FileTextSetDiskStore(&DISK_STORE);
    UrlSetOpenProc(OsOpenWebAddress);
    BigNum::SetRandomSource(OsRandomGet);
    MemSetHooks(&MEM_HOOKS);
}

// VhOs's link options name this symbol, so every program of the OS layer
// links this file and its constructor; it runs before the statics of
// default priority.
extern "C" {
extern const int g_osRtlStartAnchor;
const int g_osRtlStartAnchor = 1;
}
__attribute__((init_priority(102))) static StartInstall s_startInstall;
