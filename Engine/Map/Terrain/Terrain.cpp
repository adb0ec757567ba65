#include "Engine/Map/Terrain/Terrain.h"

TrnTerrain* TrnCreate(const MapParams&, uint32_t) {
    return new TrnTerrain{};
}

TrnTerrain* TrnCreateFromBloat(const MapParams&, uint32_t, uint32_t, const uint8_t*,
                               const char16_t*, MsProgress*) {
    return new TrnTerrain{};
}

bool TrnBloat(uint32_t, const uint8_t*, TArray<uint8_t>*) {
    return true;
}

void TrnDestroy(TrnTerrain* record) {
    delete record;
}
