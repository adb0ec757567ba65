#include "Engine/Map/MapVisData.h"

MapVisData* MapVisDataImport(const MapParams&, uint32_t, const uint8_t*) {
    return nullptr;
}

void MapVisDataDestroy(MapVisData* visData) {
    delete visData;
}
