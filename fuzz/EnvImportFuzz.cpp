// libFuzzer target: environment chunks imported, initialised over a fixed
// map rectangle, blended at two points and faded between their first tags,
// then destroyed. An imported environment holds the import's promises
// (the global record has every flag and index -1, tags name the global
// record or a zone, zone weights lie in 0..1 and the frame's values are
// numbers); destruction gives back every shared name.
//
// Input: two target points (four u16 values, offsets into the map), then
// the chunk. The name list has three names.
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Environment/Env.h"

#include <cmath>
#include <vector>

namespace {

const MapParams kParams = {-6144, -6144, 6144, 6144, 0, {}};

void Check(CEnvironment* env, float x, float y) {
    FUZZ_CHECK(env->global.settings.flags == ENV_FLAGS_ALL);
    FUZZ_CHECK(env->global.index == -1);
    for (const EnvTag* tag : env->tags)
        FUZZ_CHECK(tag->index >= -1 && tag->index < int32_t(env->zones.Count()));
    for (EnvZone* zone : env->zones) {
        float weight;
        if (EnvZoneWeight(*zone, x, y, &weight))
            FUZZ_CHECK(weight >= 0.0f && weight <= 1.0f);
    }
    EnvUpdate(env, nullptr, 0.1f, Coord3f{x, y, 0}, Coord3f{0, 1, 0});
    const EnvSettings& c = env->current;
    FUZZ_CHECK(std::isfinite(c.fogStart) && std::isfinite(c.fogEnd));
    FUZZ_CHECK(std::isfinite(c.light.sunIntensity) && std::isfinite(c.postLevel));
    FUZZ_CHECK(std::isfinite(c.water[0]) && std::isfinite(c.windSpeed));
    float total = 0;
    for (const EnvSelection& s : env->cloudSelection)
        total += s.weight;
    FUZZ_CHECK(std::fabs(total - 1.0f) < 1e-3f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    float points[4];
    for (float& p : points)
        p = float(in.U16()) * 12288.0f / 65536.0f - 6144.0f;
    std::vector<uint8_t> chunk = in.Rest();
    if (CEnvironment* env = EnvCreate(kParams, uint32_t(chunk.size()), chunk.data(),
                                      u"a.dds\0B.dds\0A.DDS\0", nullptr, nullptr)) {
        Check(env, points[0], points[1]);
        const EnvTag* first = env->tags.Head();
        if (first) {
            const EnvTag* second = env->tags.Next(first);
            EnvFade(env, second ? second->GetKey() : 0xFFFFFFFF, first->GetKey(), 1.0f);
        }
        Check(env, points[2], points[3]);
        EnvDestroy(env);
    }
    EnvShutdown();  // asserts that every shared name was given back
    GrLightShutdown();
    FuzzUtil::DrainLog();
    return 0;
}
