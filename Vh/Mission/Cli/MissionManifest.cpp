// Mission file manifests, the background manifest requests and the
// manifest cache. See Vh/Mission/Cli/MissionManifest.h.
#include "Vh/Mission/Cli/MissionManifest.h"

#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionCliInt.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Time.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Download/Download.h"

#include <cstring>

using namespace MissionClient;

namespace {

// The type number in a 407 record indexes s_types directly, so these values and the rows of that
// table must keep the same order.
constexpr uint32_t MANIFEST_TYPE_PRELOAD = 0;  // the map being entered
constexpr uint32_t MANIFEST_TYPE_PRIORITY = 1;
constexpr uint32_t MANIFEST_TYPE_COMPOSITE = 2;  // no skill preload
constexpr uint32_t MANIFEST_TYPE_BACKGROUND = 3;
constexpr uint32_t MANIFEST_LANGUAGE_MAX = 10;
// The most files a skill can name, so the most distinct preload files.
constexpr unsigned PRELOAD_MAX = 3 * SKILLS;
constexpr uint32_t CACHE_HEADER_BYTES = 12;
// The buffer has to take the whole cache file: the 12 header bytes, the mission mask, 4 bytes per
// mission and the container's own framing. A larger MISSIONS uses up this room.
constexpr uint32_t CACHE_READ_ROOM = 8192;

void EndPreload();
void EndPriority();
void EndBackground();

struct ManifestType {
    uint32_t flags;
    uint32_t order;        // a higher order wins
    DownloadCallback end;  // null: none
    uint32_t list;         // the end callback's list
};
// The order column decides in TakeTurn which fetch survives: a background fetch (1) gives way to a
// priority one (2), and both give way to a preload (3). The low priority flag also keeps a type
// from starting during a loading screen.
const ManifestType s_types[MANIFEST_TYPES] = {
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_BEGINS_PROGRESS, 3, EndPreload, 1},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY, 2, EndPriority, 1},
    {DOWNLOAD_FLAG_CANCELABLE, 3, nullptr, 0},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOW_PRIORITY, 1, EndBackground, 0},
};

// The records as the message layer unpacks them.
struct Recv406 {
    uint32_t id;
    uint32_t bytes;
    uint8_t data[1024];
};
struct Recv407 {
    uint32_t id;
    uint32_t type;
    uint32_t mission;
    uint32_t value;
};
struct Recv408 {
    uint32_t id;
    uint32_t phase;
};
// 415: the id, the pair count, then the pairs back to back.
constexpr unsigned RECV415_PAIRS = 16;
struct MissionValue {
    uint32_t mission;
    uint32_t value;
};

// Copies the record out instead of casting the pointer, so the record needs no particular
// alignment. The whole struct is copied, 1032 bytes for Recv406 however few of its data bytes are
// used, so the record must be unpacked to its full size.
template <class T>
T ManifestRead(const void* record) {
    T out;
    memcpy(&out, record, sizeof(out));
    return out;
}

// The bytes are widened before the shift because a byte of 128 or more shifted by 24 would not fit
// an int. The bytes 10 27 00 00 (hex) give 0x2710, which is 10000.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutLe32(uint8_t* p, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// Mission 13 is bit 5 of byte 1, since 13 / 8 = 1 and 13 % 8 = 5. There is no range check here;
// Check407 and OnValues refuse missions from MISSIONS up before one gets this far.
bool MaskBit(const uint8_t* mask, uint32_t mission) {
    return mask[mission / 8] & (1u << (mission % 8));
}
void SetMaskBit(uint8_t* mask, uint32_t mission, bool on) {
    const uint8_t bit = uint8_t(1u << (mission % 8));
    mask[mission / 8] = uint8_t(on ? mask[mission / 8] | bit : mask[mission / 8] & ~bit);
}

// ---------------------------------------------------------------------------
// The cache

void CacheEmpty(MissionCliManifestCache* cache) {
    memset(cache->values, 0, sizeof(cache->values));
    memset(cache->missionMask, 0, sizeof(cache->missionMask));
    cache->savedTime = 0;
}

// Must run before anything reads or changes the cache, because the first load overwrites values,
// mask and time with the file's. Later calls return at once until ManifestReset takes the loaded
// flag away.
void CacheLoad(MissionCliContext* context) {
    MissionCliManifestCache* cache = context->m_cache;
    if (cache->flags & MANIFEST_CACHE_LOADED)
        return;
    TArray<uint8_t> bytes;
    bytes.SetCount(CACHE_READ_ROOM);
    uint32_t count = 0;
    const bool read =
        Host().recordRead(MANIFEST_CACHE_FILE_ID, bytes.Ptr(), bytes.Count(), &count) &&
        MissionManifestCacheRead(bytes.Ptr(), count, cache);
    if (!read) {
        CacheEmpty(cache);
        // Marked changed so that the next CacheSave replaces the unusable file.
        cache->flags = MANIFEST_CACHE_LOADED | MANIFEST_CACHE_CHANGED;
        return;
    }
    const uint64_t now = TimeGetFileTime();
    cache->flags = MANIFEST_CACHE_LOADED;
    // The saved time moves only when the mask is cleared, here or in SetLanguage, and not at each
    // save, so it tells how old the mask is. The values are kept: when the server names the same
    // value again in a 415, OnValues sets the mission's bit without a new fetch.
    if (now - cache->savedTime > MANIFEST_CACHE_MAX_AGE) {
        memset(cache->missionMask, 0, sizeof(cache->missionMask));
        cache->savedTime = now;
        cache->flags |= MANIFEST_CACHE_CHANGED;
    }
}

void CacheSave(MissionCliContext* context) {
    MissionCliManifestCache* cache = context->m_cache;
    constexpr uint32_t both = MANIFEST_CACHE_LOADED | MANIFEST_CACHE_CHANGED;
    // Both flags are needed. ManifestCreate and ManifestReset leave the cache changed but not
    // loaded, and a save in that state would overwrite the file with an empty cache.
    if ((cache->flags & both) != both)
        return;
    TArray<uint8_t> bytes;
    MissionManifestCacheWrite(*cache, &bytes);
    // A failed write leaves the cache changed, so the next save tries again.
    if (Host().recordWrite(MANIFEST_CACHE_FILE_ID, bytes.Ptr(), bytes.Count()))
        cache->flags &= ~MANIFEST_CACHE_CHANGED;
}

// Returns without setting the changed flag when nothing is new, which spares a file write. The bit
// has to be tested along with the value, because an expired mask leaves the right value in place
// with its bit cleared.
void RecordMission(MissionCliManifestCache* cache, uint32_t mission, uint32_t value) {
    if (MaskBit(cache->missionMask, mission) && cache->values[mission] == value)
        return;
    SetMaskBit(cache->missionMask, mission, true);
    cache->values[mission] = value;
    cache->flags |= MANIFEST_CACHE_CHANGED;
}

// ---------------------------------------------------------------------------
// Requests to the server

void Enqueue(MissionCliDownload* download, uint32_t mission) {
    if (MaskBit(download->queued, mission))
        return;
    SetMaskBit(download->queued, mission, true);
    download->queue.Push(uint16_t(mission));
}

// The next background request: the queue's front mission (147), or the
// mission mask (146) once the queue is empty.
void SendNext(MissionCliContext* context) {
    MissionCliDownload& download = context->download;
    if (!download.queue.IsEmpty()) {
        const uint32_t mission = download.queue.Front();
        download.queue.Pop();
        SetMaskBit(download.queued, mission, false);
        CharMsgUp147 msg{147, mission};
        CharMsgSendRecord(&msg, sizeof(msg));
        return;
    }
    // The mask goes out as it stands in the cache, so callers load the cache first.
    CharMsgUp146 msg{};
    msg.id = 146;
    msg.f1 = MISSION_MASK_BYTES;
    memcpy(msg.f2, context->m_cache->missionMask, MISSION_MASK_BYTES);
    CharMsgSendRecord(&msg, sizeof(msg));
}

// ---------------------------------------------------------------------------
// Receiving and fetching manifests

void DropReceived(MissionCliDownload* download) {
    download->phaseBytes[0].Destroy();
    download->phaseBytes[1].Destroy();
    download->phase = MANIFEST_PHASE_NONE;
    download->discarding = false;
}

// MANIFEST_TYPES and MISSIONS lie one past the last valid number and stand for no fetch. Callers
// must have used the mission and value before this, since MISSIONS is not a valid index into the
// cache.
void FetchDone(MissionCliDownload* download) {
    download->type = MANIFEST_TYPES;
    download->mission = MISSIONS;
    download->value = 0;
}

// Gives up the manifest being fetched: its end callback and the mission
// client's own requests go.
void AbandonFetch(MissionCliDownload* download) {
    if (download->type >= MANIFEST_TYPES)
        return;
    // The callback is removed before the cancel, so it cannot report the cancelled manifest as
    // fetched.
    if (const DownloadCallback end = s_types[download->type].end)
        Host().downloadRemoveCallback(end);
    Host().downloadCancel();
    FetchDone(download);
}

// The end callbacks run on the interface's thread when the download layer's
// downloads end; one left behind by a fetch that is no longer current does
// nothing.
MissionCliContext* EndingContext(uint32_t type) {
    MissionCliContext* context = MissionCliGetContext();
    return context->download.type == type ? context : nullptr;
}

// Only a game map records the mission and broadcasts its preload files, but 136 is sent on every
// map, as the server waits for no other sign from this path.
void EndPreload() {
    MissionCliContext* context = EndingContext(MANIFEST_TYPE_PRELOAD);
    if (!context)
        return;
    MissionCliDownload& download = context->download;
    if (context->map == MISSION_MAP_GAME) {
        CacheLoad(context);
        RecordMission(context->m_cache, download.mission, download.value);
        CacheSave(context);
        if (download.preloadFiles.Count()) {
            // The struct is on the stack and the id list is freed right after the broadcast, so a
            // receiver that needs the ids later must copy them.
            const MissionCliPreload preload{download.preloadFiles.Count(),
                                            download.preloadFiles.Ptr()};
            Broadcast(MISSION_UI_PRELOAD, reinterpret_cast<uintptr_t>(&preload));
            download.preloadFiles.Destroy();
        }
    }
    const uint32_t record = 136;
    CharMsgSendRecord(&record, sizeof(record));
    FetchDone(&download);
}

void EndPriority() {
    if (MissionCliContext* context = EndingContext(MANIFEST_TYPE_PRIORITY))
        FetchDone(&context->download);
}

// The result is recorded before FetchDone, which resets the mission and value it is taken from.
// Saving after each mission keeps the progress made so far if the chain stops midway.
void EndBackground() {
    MissionCliContext* context = EndingContext(MANIFEST_TYPE_BACKGROUND);
    if (!context)
        return;
    CacheLoad(context);
    RecordMission(context->m_cache, context->download.mission, context->download.value);
    CacheSave(context);
    FetchDone(&context->download);
    SendNext(context);
}

void OnPhase(MissionCliContext* context, const Recv408& m) {
    MissionCliDownload& download = context->download;
    if (m.phase >= MANIFEST_PHASE_NONE) {
        Refuse(408, "Invalid manifest phase", m.phase);
        DropReceived(&download);
        return;
    }
    // Only phase 0 ends the discarding. After an overflow in phase 0, a following phase 1 still
    // belongs to the refused manifest, and its 407 must find the flag set.
    if (m.phase == 0)
        download.discarding = false;  // a new manifest begins
    // A phase that is opened twice starts over empty; the other phase keeps its bytes.
    download.phaseBytes[m.phase].Destroy();
    download.phase = m.phase;
}

void OnData(MissionCliContext* context, const Recv406& m) {
    MissionCliDownload& download = context->download;
    if (download.phase == MANIFEST_PHASE_NONE) {
        // After an overflow the rest of the manifest's data is dropped silently, so a large
        // manifest logs one error and not one per record.
        if (!download.discarding) {
            Refuse(406, "manifest data outside a phase", m.bytes);
            DropReceived(&download);
        }
        return;
    }
    TArray<uint8_t>& bytes = download.phaseBytes[download.phase];
    // Compares with the room left, because adding first could wrap around for a huge count. With
    // 1048000 bytes held, 576 more fit and 577 are refused. The stored count never exceeds the
    // limit, so the subtraction cannot go below zero.
    if (m.bytes > MANIFEST_PHASE_MAX_BYTES - bytes.Count()) {
        Refuse(406, "manifest phase too large", bytes.Count() + m.bytes);
        DropReceived(&download);
        download.discarding = true;
        return;
    }
    bytes.Append(m.data, m.bytes);
}

// Runs before the type indexes s_types and the mission reaches the mask and values. Only the first
// rule broken is logged.
bool Check407(const MissionCliContext* context, const Recv407& m) {
    if (context->map == MISSION_MAPS)
        Refuse(407, "manifest outside an instance", m.mission);
    else if (m.type >= MANIFEST_TYPES)
        Refuse(407, "manifest type out of range", m.type);
    else if (m.mission >= MISSIONS)
        Refuse(407, "manifest mission out of range", m.mission);
    else
        return true;
    return false;
}

// Whether the manifest of `type` may be fetched now, the fetch in progress
// making way for it when it must.
bool TakeTurn(MissionCliDownload* download, uint32_t type) {
    if ((s_types[type].flags & DOWNLOAD_FLAG_LOW_PRIORITY) &&
        Host().downloadIsLoadingScreenActive())
        return false;
    if (download->type >= MANIFEST_TYPES)
        return true;
    const ManifestType& current = s_types[download->type];
    if (s_types[type].order > current.order) {
        AbandonFetch(download);
        return true;
    }
    if (s_types[type].order < current.order)
        return false;
    // At equal order the running downloads are left alone; only the old end callback goes, so that
    // it is not registered twice or run for the new manifest.
    if (current.end)
        Host().downloadRemoveCallback(current.end);
    return true;
}

// Takes the two collected phases through decoding, the turn check and the download request. Every
// path out leaves the received bytes dropped, so the next manifest starts clean.
void OnComplete(MissionCliContext* context, const Recv407& m) {
    MissionCliDownload& download = context->download;
    if (download.discarding) {  // refused when its phase overflowed
        DropReceived(&download);
        return;
    }
    if (!Check407(context, m)) {
        DropReceived(&download);
        return;
    }
    // Decoded before the fetch in progress is touched: a malformed manifest
    // leaves it as it is.
    TArray<uint32_t> files;
    TArray<uint32_t> composites;
    const char* broken =
        MissionManifestDecode(download.phaseBytes[0].Ptr(), download.phaseBytes[0].Count(), &files);
    if (!broken)
        broken = MissionManifestDecode(download.phaseBytes[1].Ptr(), download.phaseBytes[1].Count(),
                                       &composites);
    // The ids are now in local lists, so the raw bytes can go whether or not decoding succeeded.
    DropReceived(&download);
    if (broken) {
        Refuse(407, broken, m.mission);
        return;
    }
    if (!TakeTurn(&download, m.type))
        return;
    if (m.type == MANIFEST_TYPE_PRELOAD && context->map == MISSION_MAP_OUTPOST)
        CompositeAddAllManifest(&files);
    // The composite ids from phase 1 are handed over together with the file list, which has to be
    // complete before the selection and the request below.
    if (composites.Count())
        CompositeGetManifest(composites.Count(), composites.Ptr(), &files);
    // Picks out the manifest's files that are also skill files, for the broadcast in EndPreload.
    // ManifestBuildSkillFiles must have filled the set, or nothing is selected. The picks add up
    // over manifests until EndPreload or ManifestReset empties the list.
    if (m.type != MANIFEST_TYPE_COMPOSITE && context->map == MISSION_MAP_GAME)
        MissionManifestSelect(files.Ptr(), files.Count(), context->m_skillFileIds->ids,
                              &download.preloadFiles, PRELOAD_MAX);
    const ManifestType& type = s_types[m.type];
    // Set before the callback is registered, because the end callbacks compare the type to see
    // whether they are still current and then read the mission and value.
    download.value = m.value;
    download.mission = m.mission;
    download.type = m.type;
    if (files.Count())
        Host().downloadRequest(files.Count(), files.Ptr(), type.flags);
    // Registered even when there was no file to request, since 136 is sent from EndPreload alone.
    if (type.end)
        Host().downloadAddCallback(type.end, type.list);
    else  // nothing ends such a fetch: kept as current it would hold back every lower order for
          // good
        FetchDone(&download);
}

// The pairs start at byte 8, after the id and the count, and take 8 bytes each, so 3 pairs are 24
// bytes. All are checked before any is used: one bad mission refuses the whole record and leaves
// cache and queue as they were.
void OnValues(MissionCliContext* context, const void* record) {
    uint32_t count = CharMsgRecU32(record, 1);
    count = count < RECV415_PAIRS ? count : RECV415_PAIRS;  // the message layer's limit
    MissionValue pairs[RECV415_PAIRS];
    memcpy(pairs, static_cast<const uint8_t*>(record) + 8, count * sizeof(MissionValue));
    for (unsigned i = 0; i < count; ++i)
        if (pairs[i].mission >= MISSIONS) {
            Refuse(415, "mission out of range", pairs[i].mission);
            return;
        }
    CacheLoad(context);
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t mission = pairs[i].mission;
        // An equal value means the files fetched earlier are still the right ones, so the mission
        // is marked up to date without a request. Any other value queues it for a 147.
        if (pairs[i].value == context->m_cache->values[mission])
            RecordMission(context->m_cache, mission, pairs[i].value);
        else
            Enqueue(&context->download, mission);
    }
    CacheSave(context);
    SendNext(context);
}

// The server is told only while connected, but the mask is cleared either way, so every mission
// has to be confirmed again. A language above 10 is ignored without a message.
void SetLanguage(uint32_t msgId, uint32_t language) {
    if (language > MANIFEST_LANGUAGE_MAX)
        return;
    MissionCliContext* context = MissionCliGetContext();
    if (context->playerFlags & PLAYER_FLAG_CONNECTED) {
        const uint32_t record[2] = {msgId, language};
        CharMsgSendRecord(record, sizeof(record));
    }
    // Loading first matters: a load after the clearing would bring the old mask back from the
    // file.
    CacheLoad(context);
    MissionCliManifestCache* cache = context->m_cache;
    memset(cache->missionMask, 0, sizeof(cache->missionMask));
    cache->savedTime = TimeGetFileTime();
    cache->flags |= MANIFEST_CACHE_CHANGED;
    CacheSave(context);
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoding and the cache's bytes

const char* MissionManifestDecode(const uint8_t* bytes, uint32_t count, TArray<uint32_t>* ids) {
    // A phase that was never sent has no bytes and counts as an empty list.
    if (!count)
        return nullptr;
    if (count < 2)
        return "bytes >= sizeof(word)";
    const uint32_t hint = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
    if (!hint)
        return nullptr;
    const uint8_t* p = bytes + 2;
    const uint8_t* const term = bytes + count;
    if (term - p < 4)
        return "ptr + sizeof(dword) <= term";
    // Ids add up modulo 2^32 (a u32 delta may step back); each must be a
    // file id.
    uint32_t id = Le32(p);
    p += 4;
    // Never more ids than bytes left, whatever the hint says.
    const uint32_t left = uint32_t(term - p);
    // Each id after the first takes at least one byte, so the bytes left bound how many can
    // follow, and a hint of 65535 on a short manifest reserves little.
    ids->SetCount(ids->Count() + 1 + (hint < left ? hint : left), ids->Count());
    for (;;) {
        // Checked for every id, before it is added, so a sum that wrapped to 0 or passed the limit
        // ends the decoding.
        if (!id || id >= FILE_ID_MAX)
            return "file id out of range";
        ids->Add(id);
        if (p == term)
            return nullptr;
        const uint8_t b = *p++;
        if (b <= 253) {
            id += b + 1u;
        } else if (b == 254) {
            if (term - p < 2)
                return "ptr + sizeof(word) <= term";
            // The one-byte form reaches at most 253 + 1 = 254, so the word form starts at 255 and
            // the two ranges do not overlap.
            id += (uint32_t(p[0]) | uint32_t(p[1]) << 8) + 255u;
            p += 2;
        } else {
            if (term - p < 4)
                return "ptr + sizeof(dword) <= term";
            id += Le32(p);
            p += 4;
        }
    }
}

void MissionManifestSelect(const uint32_t* ids, unsigned count, const IdCache& set,
                           TArray<uint32_t>* out, unsigned max) {
    for (unsigned i = 0; i < count && out->Count() < max; ++i)
        if (set.Contains(ids[i]))
            out->Add(ids[i]);
}

bool MissionManifestCacheRead(const uint8_t* bytes, uint32_t count,
                              MissionCliManifestCache* cache) {
    // Checked first: the container's reader logs a block that is none.
    if (RiffGetDataType(count, bytes) != MANIFEST_CACHE_RIFF_TYPE)
        return false;
    HRiff riff = RiffOpenData(RIFF_CREATE_IN_PLACE, count, bytes);
    if (!riff)
        return false;
    uint32_t sizes[3] = {};
    const uint8_t* header = RiffLockChunk(riff, 0, &sizes[0]);
    const uint8_t* mask = RiffLockChunk(riff, 1, &sizes[1]);
    const uint8_t* values = RiffLockChunk(riff, 2, &sizes[2]);
    // The sizes are tested before the header is read, as a chunk of another size may not hold
    // those bytes. A file written for a different number of missions fails here, and CacheLoad
    // then starts with an empty cache.
    const bool ok = sizes[0] == CACHE_HEADER_BYTES && Le32(header + 8) == MISSIONS &&
                    sizes[1] == MISSION_MASK_BYTES && sizes[2] == 4 * MISSIONS;
    if (ok) {
        cache->savedTime = uint64_t(Le32(header)) | uint64_t(Le32(header + 4)) << 32;
        memcpy(cache->missionMask, mask, MISSION_MASK_BYTES);
        for (uint32_t m = 0; m < MISSIONS; ++m)
            cache->values[m] = Le32(values + 4 * m);
    }
    // Only chunks that gave a size are unlocked, and only after the mask and values have been
    // copied out.
    for (uint32_t chunk = 0; chunk < 3; ++chunk)
        if (sizes[chunk])
            RiffUnlockChunk(riff, chunk);
    RiffClose(riff);
    return ok;
}

// Chunk numbers and sizes must match what MissionManifestCacheRead tests. Numbers are written byte
// by byte, low byte first, so the file does not depend on the machine's byte order. The flags are
// not stored; CacheLoad sets them.
void MissionManifestCacheWrite(const MissionCliManifestCache& cache, TArray<uint8_t>* out) {
    HRiff riff = RiffCreate(MANIFEST_CACHE_RIFF_TYPE);
    TArray<uint8_t>* chunk = RiffLockChunkWrite(riff, 0);
    chunk->SetCount(CACHE_HEADER_BYTES);
    PutLe32(chunk->Ptr(), uint32_t(cache.savedTime));
    PutLe32(chunk->Ptr() + 4, uint32_t(cache.savedTime >> 32));
    PutLe32(chunk->Ptr() + 8, MISSIONS);
    RiffUnlockChunkWrite(riff, 0);
    chunk = RiffLockChunkWrite(riff, 1);
    chunk->Append(cache.missionMask, MISSION_MASK_BYTES);
    RiffUnlockChunkWrite(riff, 1);
    chunk = RiffLockChunkWrite(riff, 2);
    chunk->SetCount(4 * MISSIONS);
    for (uint32_t m = 0; m < MISSIONS; ++m)
        PutLe32(chunk->Ptr() + 4 * m, cache.values[m]);
    RiffUnlockChunkWrite(riff, 2);
    RiffWrite(riff, out);
    RiffClose(riff);
}

// ---------------------------------------------------------------------------
// Languages

void MissionCliSetTextLanguage(uint32_t language) {
    SetLanguage(148, language);
}

void MissionCliSetAudioLanguage(uint32_t language) {
    SetLanguage(149, language);
}

// ---------------------------------------------------------------------------
// The mission client's steps

namespace MissionClient {

// The cache starts changed but not loaded, so the file is first read when a step calls CacheLoad.
void ManifestCreate(MissionCliContext* context) {
    context->m_cache = new MissionCliManifestCache{};
    context->m_cache->flags = MANIFEST_CACHE_CHANGED;
    context->m_skillFileIds = new MissionCliSkillFiles;
    context->download.phaseBytes[0].SetChunkSize(256);
    context->download.phaseBytes[1].SetChunkSize(256);
}

void ManifestDestroy(MissionCliContext* context) {
    delete context->m_cache;
    delete context->m_skillFileIds;
    context->m_cache = nullptr;
    context->m_skillFileIds = nullptr;
}

// A manifest arrives as 408 for phase 0, its 406 data, 408 for phase 1, its data, and then 407,
// which completes it. 415 is separate and feeds the background queue.
void ManifestRecv(MissionCliContext* context, uint32_t msgId, const void* record) {
    switch (msgId) {
        case 406:
            OnData(context, ManifestRead<Recv406>(record));
            break;
        case 407:
            OnComplete(context, ManifestRead<Recv407>(record));
            break;
        case 408:
            OnPhase(context, ManifestRead<Recv408>(record));
            break;
        case 415:
            OnValues(context, record);
            break;
        default:
            break;
    }
}

// Starts or resumes the background chain: with an empty queue the server gets the mask, otherwise
// the next waiting mission is requested.
void ManifestOutpostStep(MissionCliContext* context) {
    if (context->map != MISSION_MAP_OUTPOST || (context->playerFlags & PLAYER_FLAG_OBSERVER))
        return;
    CacheLoad(context);
    SendNext(context);
}

// Built once, since a set that has entries is kept. It holds up to three files per skill, which is
// where PRELOAD_MAX comes from.
void ManifestBuildSkillFiles(MissionCliContext* context) {
    IdCache& set = context->m_skillFileIds->ids;
    if (!set.IsEmpty())
        return;
    set.Reserve(SKILLS);
    for (uint32_t skill = 0; skill < SKILLS; ++skill) {
        const ConstSkill* row = ConstSkillGetData(skill);
        const uint32_t files[3] = {row->iconFileId, row->largeIconFileId, row->thirdFileId};
        set.AddArray(3, files);
    }
}

// The save comes before the emptying, or unsaved results would be lost. Dropping the loaded flag
// afterwards makes the next CacheLoad read the file again.
void ManifestReset() {
    MissionCliContext* context = MissionCliGetContext();
    MissionCliDownload& download = context->download;
    AbandonFetch(&download);
    DropReceived(&download);
    download.queue.Clear();
    memset(download.queued, 0, sizeof(download.queued));
    download.preloadFiles.Destroy();
    CacheSave(context);
    CacheEmpty(context->m_cache);
    context->m_cache->flags = MANIFEST_CACHE_CHANGED;
}

}  // namespace MissionClient
