// Mission file manifests and preloading: the game server tells the client,
// per mission, which archive files the mission needs (a manifest, a
// delta-coded list of file ids in two phases: data files and composites);
// the client asks the download layer for them with the priority of the
// manifest's type and tells the server when a game map's files are present
// (136). In the background, on an outpost, it brings every mission's
// manifest up to date one mission at a time (415 -> 147 ... 146), keeping
// per mission the manifest value it fetched in the manifest cache, archive
// file 5, so that after a restart it asks only for what changed.
//
// Invariants:
// - Server values are checked before anything changes: a bad phase, type,
//   map kind or mission, data outside a phase, an oversized phase or a
//   malformed manifest drop the manifest being received (both phases) with
//   one Error line. A phase holds at most MANIFEST_PHASE_MAX_BYTES.
// - At most one manifest is fetched at a time (download.type); one of a
//   higher order replaces it and cancels the mission client's own download
//   requests (never another module's), one of a lower order is dropped, one
//   of an equal order replaces it after its end callback is removed.
// - The mission queue holds each mission at most once (so at most MISSIONS).
// - The cache is read once (flag MANIFEST_CACHE_LOADED) and written only
//   when loaded and changed. A missing, damaged or foreign file reads as an
//   empty cache without a message; one saved more than a day ago (an
//   unsigned difference: a time in the future is old) keeps its values but
//   forgets which missions are up to date.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/IdCache.h"
#include "Vh/Const/Const.h"
#include "Vh/Mission/Cli/MissionCliContext.h"

#include <cstdint>

constexpr uint32_t MANIFEST_CACHE_FILE_ID = 5;
constexpr uint32_t MANIFEST_CACHE_RIFF_TYPE = 4;
constexpr uint32_t MANIFEST_CACHE_CHANGED = 0x2;
constexpr uint32_t MANIFEST_CACHE_LOADED = 0x4;
// One day in file-time units (100 ns).
constexpr uint64_t MANIFEST_CACHE_MAX_AGE = 864000000000ull;
constexpr uint32_t MANIFEST_PHASE_MAX_BYTES = 1u << 20;
// The mission client's tag on its download requests.
constexpr uint32_t MANIFEST_DOWNLOAD_OWNER = 17;

struct MissionCliManifestCache {
    uint32_t values[MISSIONS];                // the manifest value fetched per mission
    uint32_t flags;                           // MANIFEST_CACHE_*
    uint64_t savedTime;                       // file time
    uint8_t missionMask[MISSION_MASK_BYTES];  // bit m: mission m is up to date
};

struct MissionCliSkillFiles {
    IdCache ids;
};

// Decodes the bytes of one manifest phase, appending the file ids to *ids:
// a u16 size hint (0: an empty list), the first id as a u32, then deltas (a
// byte b up to 253: +b+1; 254 and a u16 w: +w+255; 255 and a u32 d: +d).
// Returns null when the bytes are well formed, else the rule they break
// (*ids then holds what was decoded before). Ids are 1 .. FILE_ID_MAX - 1.
const char* MissionManifestDecode(const uint8_t* bytes, uint32_t count, TArray<uint32_t>* ids);

// Appends to *out the ids that are in `set`, while *out holds fewer than max.
void MissionManifestSelect(const uint32_t* ids, unsigned count, const IdCache& set,
                           TArray<uint32_t>* out, unsigned max);

// The cache file's bytes: a chunked container of type 4 with chunk 0 {u32
// low and high word of the saved time, u32 MISSIONS}, chunk 1 the mission
// mask, chunk 2 the values. Read fills values, mask and time and returns
// false (leaving *cache alone) for anything else.
bool MissionManifestCacheRead(const uint8_t* bytes, uint32_t count, MissionCliManifestCache* cache);
void MissionManifestCacheWrite(const MissionCliManifestCache& cache, TArray<uint8_t>* out);
