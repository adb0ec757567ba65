#include "Engine/Map/Sight/Sight.h"

namespace {

SightData* NewSight(const uint32_t key[4]) {
    auto* sight = new SightData;
    for (int i = 0; i < 4; ++i)
        sight->key[i] = key[i];
    return sight;
}

}  // namespace

SightData* SightCreate(const uint32_t key[4], const MapParams&) {
    return NewSight(key);
}

SightData* SightImport(const uint32_t key[4], const MapParams&, uint32_t, const uint8_t*) {
    return NewSight(key);
}

bool SightBloat(uint32_t, const uint8_t*, TArray<uint8_t>*) {
    return true;
}

void SightDestroy(SightData* sight) {
    delete sight;
}

bool SightTest(SightData*, const Coord3f&, const Coord3f&, uint32_t, float* hitFraction, float) {
    if (hitFraction)
        *hitFraction = 1.0f;
    return false;
}

void SightSetValue(SightData*, uint32_t, uint32_t) {}
