#include "Engine/Map/Environment/Env.h"

CEnvironment* EnvCreateDefault(const MapParams&, TrnTerrain* terrain) {
    return new CEnvironment{terrain, nullptr};
}

CEnvironment* EnvCreate(const MapParams&, uint32_t, const uint8_t*, const char16_t*,
                        TrnTerrain* terrain, MapWater* water) {
    return new CEnvironment{terrain, water};
}

void EnvDestroy(CEnvironment* record) {
    delete record;
}
