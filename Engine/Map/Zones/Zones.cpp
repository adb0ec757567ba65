#include "Engine/Map/Zones/Zones.h"

IZones* ZonesCreate(const MapParams&, uint32_t) {
    return new IZones{};
}

IZones* ZonesCreateFromData(const MapParams&, uint32_t, uint32_t, const uint8_t*, const char16_t*) {
    return new IZones{};
}

bool ZonesBloat(uint32_t, const uint8_t*, TArray<uint8_t>*) {
    return true;
}

void ZonesDestroy(IZones* record) {
    delete record;
}

void ZonesSetTerrain(IZones* zones, TrnTerrain* terrain) {
    zones->terrain = terrain;
}

void ZonesSetEnvironment(IZones* zones, CEnvironment* environment) {
    zones->environment = environment;
}
