// The model preload cache; see Engine/Model/MdlPreload.h.
#include "Engine/Model/MdlPreload.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/List.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"

namespace {

// Keeps models loaded ahead of use, one entry per archive file id, each in a list ordered by last
// request and, until its stream is read, in the pending list too. ModelPreload finds or makes an
// entry, and Complete turns one whose read is done into a model. ModelPreloadUpdate polls the
// pending entries before it evicts, so that a model finished in this pass can already make room.
// Destroy frees an entry, and s_preloadCount follows each creation and deletion.
struct PreloadEntry {
    uint32_t fileId = 0;
    HFile file = nullptr;  // null once the model exists
    HModel model = nullptr;
    TLink<PreloadEntry> lruLink;
    TLink<PreloadEntry> pendingLink;
};

ModelPreloadProc s_proc = nullptr;
void* s_user = nullptr;
// Oldest first. The list is short (the idle bound plus what is pending), so
// lookups walk it.
TListDeclare<PreloadEntry, &PreloadEntry::lruLink> s_lru;
TListDeclare<PreloadEntry, &PreloadEntry::pendingLink> s_pending;
uint32_t s_preloadCount = 0;

PreloadEntry* PreloadFind(uint32_t fileId) {
    for (PreloadEntry* entry = s_lru.Head(); entry; entry = s_lru.Next(entry))
        if (entry->fileId == fileId)
            return entry;
    return nullptr;
}

// Returns at once while the stream is still being read, so callers can poll it as often as they
// like.
void Complete(PreloadEntry* entry) {
    if (entry->model || !FileIsReady(entry->file))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(entry->fileId, path);
    const Coord3f origin{};
    entry->model = ModelCreateAt(path, &origin);
    // Only the pending link goes; the entry keeps its place in s_lru.
    s_pending.Unlink(entry);
    HandleClose(HandleFrom(entry->file));
    entry->file = nullptr;
}

void Destroy(PreloadEntry* entry) {
    if (entry->file)
        HandleClose(HandleFrom(entry->file));
    if (entry->model)
        HandleClose(HandleFrom(entry->model));
    --s_preloadCount;
    delete entry;  // the links unlink themselves
}

}  // namespace

void ModelSetPreloadProc(ModelPreloadProc proc, void* user) {
    s_proc = proc;
    s_user = user;
}

uint32_t ModelPreload(const char16_t* path) {
    if (s_proc) {
        s_proc(s_user, path);
        return 1;
    }
    // Only archive files are preloaded; without an archive there are none.
    const uint32_t fileId = ExtractArchiveFileId(path, nullptr);
    if (!fileId)
        return 1;
    if (PreloadEntry* entry = PreloadFind(fileId)) {
        Complete(entry);
        s_lru.LinkTail(entry);  // newest
        return entry->model != nullptr;
    }
    char16_t expanded[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, expanded);
    if (ModelFileIsCached(1, expanded) || !FileArchiveHasDefault() ||
        !FileExists(nullptr, fileId, MDL_STREAM_EXPANDED))
        return 1;
    uint32_t error = 0;
    FileIdToPathStream(fileId, MDL_STREAM_EXPANDED, expanded);
    HFile file = FileOpen(expanded, FILE_OPEN_READ, &error);
    if (!file)
        return 1;  // the normal load reports it
    // Until the model clock calls the update, each new entry does.
    ModelPreloadUpdate();
    auto* entry = new PreloadEntry;
    entry->fileId = fileId;
    entry->file = file;
    ++s_preloadCount;
    s_lru.LinkTail(entry);
    s_pending.LinkTail(entry);
    // A stream that is ready at once gives its model here, and this first call then returns 1.
    Complete(entry);
    return entry->model != nullptr;
}

void ModelPreloadUpdate() {
    for (PreloadEntry* entry = s_pending.Head(); entry;) {
        // Taken before Complete, which may unlink the entry from the list being walked.
        PreloadEntry* next = s_pending.Next(entry);
        Complete(entry);
        entry = next;
    }
    // The count includes pending entries, but only those with a model may go: of 34 entries whose
    // oldest is pending, the two oldest ready ones are destroyed.
    for (PreloadEntry* entry = s_lru.Head(); entry && s_preloadCount > MDL_PRELOAD_IDLE_ENTRIES;) {
        PreloadEntry* next = s_lru.Next(entry);
        if (entry->model)
            Destroy(entry);
        entry = next;
    }
}

void ModelPreloadShutdown() {
    // The head is read anew each time, since Destroy takes it out of the list.
    while (PreloadEntry* entry = s_lru.Head())
        Destroy(entry);
}

uint32_t ModelPreloadCount(uint32_t* pending) {
    if (pending) {
        *pending = 0;
        for (PreloadEntry* entry = s_pending.Head(); entry; entry = s_pending.Next(entry))
            ++*pending;
    }
    return s_preloadCount;
}
