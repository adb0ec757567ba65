// The licence text of the libraries the program uses, written beside the
// executable. The libraries themselves are the system's: nothing else is
// extracted from the archive or loaded from it.
#include "Vh/Net/Cli/GcInt.h"

#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"

#include <algorithm>

bool GcWriteLicenseFile(const char16_t* folder) {
    ASSERT_TEXT(folder, "folder");
    TArray<uint8_t> text;
    if (!GcSeamsGet().storeRead(GC_FILE_LICENSE, 0, &text))
        return false;  // the archive has none
    char16_t path[MAX_PATH];
    PathCombine(path, folder, GC_LICENSE_FILE_NAME, MAX_PATH);
    // A file that already holds the text is left alone (and its time stamp).
    TArray<uint8_t> old;
    if (OsFileReadSmall(path, &old, text.Count()) && old.Count() == text.Count() &&
        (!text.Count() || std::equal(text.begin(), text.end(), old.begin())))
        return true;
    if (!OsFileWriteAtomic(path, text.Ptr(), text.Count())) {
        // An install folder the player cannot write to is usual: the text
        // stays in the archive.
        LogMsg(LOG_PERF, u"Licence text not written to '%s' (error %u)", path, OsGetLastError());
        return false;
    }
    return true;
}
