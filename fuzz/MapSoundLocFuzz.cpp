// libFuzzer target: map Sound chunks imported and mixed at three target
// points, then disabled and destroyed; loaded Locations chunks imported; raw
// Locations chunks bloated, and what the bloat writes imported again. The
// sound calls go to the recording sound system: every volume lies in 0..1,
// a group keeps at most four channels, destruction gives back every shared
// name, and a bloat that succeeds writes a chunk the import takes.
//
// Input: a selector byte (0 Sound, 1 loaded Locations, 2 raw Locations);
// for Sound three target points (six u16 offsets into +-8192), then the
// chunk. The Sound name list has three names.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/Locations/Loc.h"
#include "Engine/Map/Sound/MapSound.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void MapSoundLocFuzzVolumes(CSndCallLog* log) {
    for (const std::string& call : log->Take()) {
        if (call.rfind("Volume ", 0) != 0)
            continue;
        const float volume = std::strtof(call.c_str() + call.rfind(' ') + 1, nullptr);
        FUZZ_CHECK(volume >= 0.0f && volume <= 1.0f);
    }
}

void MapSoundLocFuzzSound(FuzzUtil::CInput* in) {
    float points[6];
    for (float& p : points)
        p = float(in->U16()) * 16384.0f / 65536.0f - 8192.0f;
    std::vector<uint8_t> chunk = in->Rest();
    CSndCallLog log;
    MapSoundStartup();
    if (CMapSound* sound =
            MapSoundImport(uint32_t(chunk.size()), chunk.data(), u"a.wav\0B.wav\0A.WAV\0")) {
        for (int i = 0; i < 3; ++i) {
            MapSoundUpdate(sound, Coord3f{points[2 * i], points[2 * i + 1], 0});
            FUZZ_CHECK(sound->m_main.m_channels.Count() <= MAP_SOUND_CHANNELS);
            FUZZ_CHECK(sound->m_second.m_channels.Count() <= MAP_SOUND_CHANNELS);
            MapSoundLocFuzzVolumes(&log);
        }
        MapSoundSetEnabled(sound, false, true);
        FUZZ_CHECK(sound->m_second.m_channels.Count() == 0);
        MapSoundDestroy(sound);
    }
    MapSoundShutdown();  // asserts that every shared name was given back
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    const uint8_t selector = in.U8();
    if (selector == 0) {
        MapSoundLocFuzzSound(&in);
    } else {
        std::vector<uint8_t> chunk = in.Rest();
        if (selector == 2) {
            TArray<uint8_t> out;
            if (LocBloat(uint32_t(chunk.size()), chunk.data(), &out)) {
                CMapLocations* locations = LocImport(out.Count(), out.Ptr());
                FUZZ_CHECK(locations != nullptr);
                LocDestroy(locations);
            } else {
                FUZZ_CHECK(out.Count() == 0);
            }
        } else if (CMapLocations* locations = LocImport(uint32_t(chunk.size()), chunk.data())) {
            for (const TArray<MapLocation>& set : locations->sets)
                FUZZ_CHECK(set.Alloc() == set.Count());
            LocDestroy(locations);
        }
    }
    FuzzUtil::DrainLog();
    return 0;
}
