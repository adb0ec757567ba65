// The item client's marketplace store and item file table. See the
// declarations in Vh/Item/ItemCli.h.
//
// Invariants:
// - Both live in the item client's context and are used by the game thread
//   only, like the rest of it.
// - The file table requests a file id from the download layer only when it
//   is new to the table, and registers its end-of-downloads procedure at most
//   once at a time (callbackRegistered).
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemCliInt.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/CharMsg.h"

using namespace ItemClient;

namespace {

// Stands in when no download layer is set. All its procedures are null, so s_download itself is
// never null and callers test only the procedure they want to call.
const ItemCliDownload s_noDownload{};
const ItemCliDownload* s_download = &s_noDownload;

// The most files of one composite that are requested; a longer manifest is cut to this length and
// logged.
constexpr uint32_t MANIFEST_ROOM = 1024;

ItemMarket& Market() {
    return ItemCliGetContext()->market;
}

CFileTable& Files() {
    return ItemCliGetContext()->fileTable;
}

// Pages are built by placement new in MEM_ALLOC storage, so they need the destructor call and
// MemFree instead of delete. Taking the pointer by reference clears the caller's slot, which then
// reads as a page that does not exist.
void FreePage(MarketPage*& page) {
    page->~MarketPage();
    MemFree(page);
    page = nullptr;
}

// The end of the downloads that ran when items were added.
void OnDownloadsEnded() {
    CFileTable& table = Files();
    // Items are announced only while notification is on, but the files below are marked and the
    // list is emptied in either case.
    if (table.notifyEnabled) {
        for (uint32_t itemId : table.pending)
            FrameBroadcastWords(ITEM_UI_ITEM_FILES_READY, {itemId});
    }
    // Every file in the table becomes ready, not just those of the pending items, because the
    // procedure reports the end of the downloads as a whole.
    for (FileDef* file = table.files.Head(); file; file = table.files.Next(file))
        file->ready = 1;
    table.pending.Destroy();
    // The registration is used up by this call. Clearing the flag lets the next
    // ItemCliFileTableAdd register again.
    table.callbackRegistered = 0;
}

}  // namespace

namespace ItemClient {

ItemMarket::~ItemMarket() {
    for (MarketPage*& page : pages) {
        if (page)
            FreePage(page);
    }
}

CFileTable::~CFileTable() {
    // The loop ends only because deleting a file also takes it out of the table; the head is read
    // afresh on each turn.
    while (FileDef* file = files.Head())
        delete file;
    // The procedure works on the table through the context, so it must not stay registered once
    // the table is gone.
    if (callbackRegistered && s_download->removeCallback)
        s_download->removeCallback(OnDownloadsEnded);
}

// Word 315 adds one file for an item. Entries arrive one by one with 343 and stay invisible until
// 344 commits them to a page, so the server has to send the entries before their commit. Other ids
// are ignored.
void StoreRecv(const void* record, uint32_t msgId) {
    switch (msgId) {
        case 315: {
            const uint32_t fileId = CharMsgRecU32(record, 2);
            ItemCliFileTableAdd(CharMsgRecU32(record, 1), 1, &fileId);
            break;
        }
        case 343:
            ItemCliMarketAdd(CharMsgRecU32(record, 1), CharMsgRecU32(record, 2),
                             CharMsgRecU32(record, 3), CharMsgRecU32(record, 4));
            break;
        case 344:
            ItemCliMarketCommit(CharMsgRecU32(record, 1), CharMsgRecU32(record, 2));
            break;
        default:
            break;
    }
}

}  // namespace ItemClient

// ---------------------------------------------------------------------------
// Marketplace store

bool ItemCliMarketAdd(uint32_t itemId, uint32_t b, uint32_t c, uint32_t ageSeconds) {
    ItemMarket& market = Market();
    if (market.pending.Count() >= ITEM_MARKET_PENDING_MAX) {
        Refuse(343, "too many uncommitted marketplace entries", itemId);
        return false;
    }
    // The age is turned into a moment on the local clock, so the entry goes on ageing without
    // updates: at 5000 seconds, an age of 300 is stored as 4700.
    market.pending.Add({itemId, b, c, TimeGetSeconds() - ageSeconds});
    return true;
}

// Replaces the page with the entries collected since the last commit. A commit with nothing
// pending leaves a page that exists with its value but has no entries. A bad page number is
// refused before anything changes, so the pending entries stay.
bool ItemCliMarketCommit(uint32_t page, uint32_t value) {
    if (page >= ITEM_MARKET_PAGES) {
        Refuse(344, "no such marketplace page", page);
        return false;
    }
    ItemMarket& market = Market();
    MarketPage*& record = market.pages[page];
    if (!record)
        record = new (MEM_ALLOC(sizeof(MarketPage), 0)) MarketPage();
    else
        record->entries.Destroy();
    // The move hands the pending entries to the page, so they cannot be committed a second time.
    if (market.pending.Count())
        record->entries = std::move(market.pending);
    market.pending.SetChunkSize(16);
    record->value = value;
    FrameBroadcastWords(ITEM_UI_MARKET_PAGE, {page});
    return true;
}

// Looks through all pages, since one item may be listed on several, and announces only the pages
// that changed.
void ItemCliMarketRemoveItem(uint32_t itemId) {
    ItemMarket& market = Market();
    for (uint32_t page = 0; page < ITEM_MARKET_PAGES; ++page) {
        MarketPage* record = market.pages[page];
        if (!record)
            continue;
        for (unsigned i = 0; i < record->entries.Count(); ++i) {
            if (record->entries[i].itemId != itemId)
                continue;
            // The deletion may change the order of the remaining entries. The loop stops right
            // after it, so at most one entry per page is removed and the index is not used on the
            // changed array.
            record->entries.DeleteUnordered(i);
            FrameBroadcastWords(ITEM_UI_MARKET_PAGE, {page});
            break;
        }
    }
}

void ItemCliMarketReset() {
    ItemMarket& market = Market();
    for (uint32_t page = 0; page < ITEM_MARKET_PAGES; ++page) {
        if (!market.pages[page])
            continue;
        // The page is freed before the broadcast, so a listener that asks for it at once gets a
        // count of 0 and no entries.
        FreePage(market.pages[page]);
        FrameBroadcastWords(ITEM_UI_MARKET_PAGE, {page});
    }
    market.pending.Destroy();
}

// The entries belong to the store: the pointer holds only until the page is next committed,
// changed by a removal or reset. A missing page and an empty one both return null with a count of
// 0. The count pointer is required, the value pointer optional.
const ItemMarketEntry* ItemCliMarketGetPage(uint32_t page, uint32_t* count, uint32_t* value) {
    ASSERT_TEXT(page < ITEM_MARKET_PAGES, "page < ITEM_MARKET_PAGES");
    const MarketPage* record = Market().pages[page];
    *count = record ? record->entries.Count() : 0;
    if (value)
        *value = record ? record->value : 0;
    return record && record->entries.Count() ? record->entries.Ptr() : nullptr;
}

// ---------------------------------------------------------------------------
// Item file table

void ItemCliSetDownload(const ItemCliDownload* download) {
    // Only the pointer is kept, so the caller's table must outlive its use here. Null brings back
    // the empty layer.
    s_download = download ? download : &s_noDownload;
}

void ItemCliFileTableAdd(uint32_t itemId, uint32_t count, const uint32_t* fileIds) {
    CFileTable& table = Files();
    bool anyNew = false;
    for (uint32_t i = 0; i < count; ++i) {
        // An id repeated within the list is found on its second turn, because the first turn has
        // already added it.
        if (table.files.Find(fileIds[i]))
            continue;
        FileDef* file = new FileDef();
        file->SetKey(fileIds[i]);
        table.files.Add(file);
        anyNew = true;
    }
    // When all files are known, nothing is requested and the item is not queued, so no ready
    // message follows for it.
    if (!anyNew)
        return;
    if (s_download->request)
        s_download->request(count, fileIds, ITEM_DOWNLOAD_FLAGS_ITEM);
    // An item added while notification is off is not queued, and enabling it later does not
    // announce that item.
    if (!table.notifyEnabled)
        return;
    // The item waits before the procedure is registered: the download layer
    // calls it at once when nothing is running.
    table.pending.Add(itemId);
    if (table.callbackRegistered)
        return;
    // Set before registering because OnDownloadsEnded clears it and may run inside the call. Set
    // afterwards, the flag would stay at 1 with nothing registered, and later items would wait for
    // a call that never comes.
    table.callbackRegistered = 1;
    if (s_download->addCallback)
        s_download->addCallback(OnDownloadsEnded);
    else
        OnDownloadsEnded();
}

// Requests the files of a composite without entering them in the table, so ItemCliFileTableKnows
// does not report them on this account.
void ItemCliFileTableAddComposite(uint32_t fileId) {
    CFileTable& table = Files();
    if (!s_download->compositeManifest || !s_download->request)
        return;
    // The array is opened to full size for the layer to write into and cut to the real count
    // afterwards.
    table.manifest.SetCount(MANIFEST_ROOM);
    uint32_t count = s_download->compositeManifest(fileId, table.manifest.Ptr(), MANIFEST_ROOM);
    // The layer may report more files than it had room for. For 1500, the error is logged and the
    // first 1024 are requested.
    if (count > MANIFEST_ROOM) {
        LogMsg(LOG_ERROR, "Item files: composite %u needs %u files, only %u requested", fileId,
               count, MANIFEST_ROOM);
        count = MANIFEST_ROOM;
    }
    table.manifest.SetCount(count);
    if (count)
        s_download->request(count, table.manifest.Ptr(), ITEM_DOWNLOAD_FLAGS_COMPOSITE);
}

// Returns the table to its starting state, with notification off; ItemCliFileTableEnableNotify
// must be called again before items are announced.
void ItemCliFileTableReset() {
    CFileTable& table = Files();
    while (FileDef* file = table.files.Head())
        delete file;
    table.notifyEnabled = 0;
    if (table.callbackRegistered) {
        if (s_download->removeCallback)
            s_download->removeCallback(OnDownloadsEnded);
        table.callbackRegistered = 0;
    }
    table.pending.Destroy();
    table.manifest.Destroy();
}

void ItemCliFileTableEnableNotify() {
    Files().notifyEnabled = 1;
}

bool ItemCliFileTableKnows(uint32_t fileId) {
    return Files().files.Find(fileId) != nullptr;
}

// The procedures take no captures, so they fit plain function pointers, and they ignore the user
// pointer because their state is in the item client's context.
void ItemCliFillStoreServices(ItemCliServices* services) {
    // The service passes the ids before the count, the table function the count before the ids.
    services->fetchFiles = [](void*, uint32_t itemId, const uint32_t* fileIds, unsigned count) {
        ItemCliFileTableAdd(itemId, count, fileIds);
    };
    services->fetchCompositeFiles = [](void*, uint32_t itemId) {
        ItemCliFileTableAddComposite(ItemCliGetData(itemId)->fileId);
    };
    services->marketRemove = [](void*, uint32_t itemId) { ItemCliMarketRemoveItem(itemId); };
    services->enableFileNotify = [](void*) { ItemCliFileTableEnableNotify(); };
    services->reset = [](void*) {
        ItemCliMarketReset();
        ItemCliFileTableReset();
    };
}
