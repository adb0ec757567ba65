#include "Engine/Map/MapWater.h"

MapWater* MapWaterCreate() {
    return new MapWater{};
}

MapWater* MapWaterImport(uint32_t, const uint8_t*, const char16_t*) {
    return new MapWater{};
}

void MapWaterDestroy(MapWater* record) {
    delete record;
}
