// Mission manifests and the manifest cache file as they come from the game
// server and the archive: any bytes decode to a list of file ids or to the
// rule they break; a well-formed list encodes back to bytes that decode to
// the same ids; any bytes read as a cache or as none, and a cache read back
// from its own bytes is the same cache.
#include "Vh/Mission/Cli/MissionManifest.h"

#include "Base/Rtl/Exe/File.h"
#include "fuzz/FuzzUtil.h"
#include "tests/TestUtil/Mission/ManifestBytes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    TArray<uint32_t> ids;
    if (!MissionManifestDecode(data, uint32_t(size), &ids) && ids.Count()) {
        for (uint32_t id : ids)
            if (!id || id >= FILE_ID_MAX)
                FuzzUtil::Fail("a well-formed manifest gave an id that is no file id");
        const std::string again = ManifestBytes(std::vector<uint32_t>(ids.begin(), ids.end()));
        TArray<uint32_t> second;
        if (MissionManifestDecode(reinterpret_cast<const uint8_t*>(again.data()),
                                  uint32_t(again.size()), &second) ||
            second.Count() != ids.Count() || memcmp(second.Ptr(), ids.Ptr(), 4 * ids.Count()) != 0)
            FuzzUtil::Fail("a manifest's ids do not survive their own encoding");
    }
    auto* cache = new MissionCliManifestCache{};
    if (MissionManifestCacheRead(data, uint32_t(size), cache)) {
        TArray<uint8_t> bytes;
        MissionManifestCacheWrite(*cache, &bytes);
        auto* back = new MissionCliManifestCache{};
        if (!MissionManifestCacheRead(bytes.Ptr(), bytes.Count(), back) ||
            back->savedTime != cache->savedTime ||
            memcmp(back->values, cache->values, sizeof(cache->values)) != 0 ||
            memcmp(back->missionMask, cache->missionMask, sizeof(cache->missionMask)) != 0)
            FuzzUtil::Fail("a cache does not survive its own bytes");
        delete back;
    }
    delete cache;
    FuzzUtil::DrainLog();
    return 0;
}
