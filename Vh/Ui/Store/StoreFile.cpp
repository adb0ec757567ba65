// See Vh/Ui/Store/StoreFile.h.
#include "Vh/Ui/Store/StoreFile.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Download/Download.h"
#include "Vh/Ui/Store/StoreCatalog.h"
#include "Vh/Ui/Store/StoreMsg.h"

namespace {

// One cached file under its id. It goes from no handle, to an open handle that is not ready, to
// ready, and ready is not cleared again. The destructor closes the handle if one is still held.
struct StoreFileEntry : THashKeyVal<uint32_t> {
    static void* operator new(size_t bytes) {
        return MemAlloc(bytes, 0, __FILE__, __LINE__);
    }
    static void operator delete(void* block) {
        MemFree(block);
    }
    ~StoreFileEntry() {
        if (file)
            HandleClose(HandleFrom(file));
    }
    HFile file{};
    bool ready = false;
    THashLink<StoreFileEntry> link;
};

THash<StoreFileEntry>& StoreFileCache() {
    static THash<StoreFileEntry> s_cache(&StoreFileEntry::link);
    return s_cache;
}

}  // namespace

bool StoreFileRequest(uint32_t fileId, bool closeWhenReady) {
    if (!fileId)
        return false;
    THash<StoreFileEntry>& cache = StoreFileCache();
    StoreFileEntry* entry = cache.Find(fileId);
    if (!entry) {
        // The entry is added although nothing is open yet: its presence is what keeps the next
        // call from asking for the download again.
        StoreHostRequestFiles(1, &fileId, DOWNLOAD_FLAG_HIGH_PRIORITY);
        entry = new StoreFileEntry;
        entry->SetKey(fileId);
        cache.Add(entry);
    }
    if (entry->ready)
        return true;
    if (!entry->file) {
        entry->file = FileOpenId(fileId, FILE_OPEN_READ, nullptr);
        if (!entry->file)
            return false;
    }
    if (!FileIsReady(entry->file))
        return false;
    // Set before the broadcast, so that a handler requesting the same id gets true at once instead
    // of sending the message again.
    entry->ready = true;
    FrameBroadcastMsg(STORE_MSG_FILE_READY, fileId, 0);
    // The handle closes only after the handlers have run. A ready entry returns further up, so a
    // handle kept by an earlier request without closeWhenReady stays open until shutdown.
    if (closeWhenReady && entry->file) {
        HandleClose(HandleFrom(entry->file));
        entry->file = HFile{};
    }
    return true;
}

bool StoreFileIsReady(uint32_t fileId) {
    return StoreFileRequest(fileId, true);
}

// The results are dropped: a file that is not there yet turns ready only in some later request.
void StoreFileRequestCategory(const ConstStoreCategory& run) {
    const uint32_t region = StoreGetRegion();
    for (uint32_t at = run.first; at <= run.last; ++at) {
        const ConstStoreRow* row = ConstStoreGetSortedData(at);
        if (!StoreRowFitsRegion(row, region))
            continue;
        for (uint32_t fileId : row->fileIds)
            if (fileId)
                StoreFileRequest(fileId, false);
    }
}

void StoreFileShutdown() {
    StoreFileCache().DeleteAll();
}

unsigned StoreFileCount() {
    unsigned count = 0;
    for (StoreFileEntry* entry = StoreFileCache().Head(); entry;
         entry = StoreFileCache().Next(entry))
        ++count;
    return count;
}
