// The store's item pictures, fetched on demand: a cache of archive files by
// file id. The first request of a file asks the download system for it (one
// id, DOWNLOAD_FLAG_HIGH_PRIORITY); later requests only look in the archive
// until the file is there and read, when the entry turns ready for good and
// STORE_MSG_FILE_READY goes out (p1 the file id), once per file id for the
// life of the cache.
//
// Entries live until StoreFileShutdown (the store root's destruction); a
// file that cannot be opened yet is simply not ready, and the next request
// tries again. File id 0 is never ready.
#pragma once

#include "Vh/Const/ConstStore.h"

#include <cstdint>

// Whether the file is ready; closeWhenReady closes the archive handle once
// it is (the entry stays ready).
bool StoreFileRequest(uint32_t fileId, bool closeWhenReady);
// StoreFileRequest with closeWhenReady set.
bool StoreFileIsReady(uint32_t fileId);
// Requests, without closing, every picture of the category run's rows
// (first to last) that fit the current region.
void StoreFileRequestCategory(const ConstStoreCategory& run);
// Closes every file and empties the cache.
void StoreFileShutdown();
// The number of cached entries (tests).
unsigned StoreFileCount();
