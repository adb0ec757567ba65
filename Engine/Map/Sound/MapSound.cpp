#include "Engine/Map/Sound/MapSound.h"

MapSoundSet* MapSoundCreate() {
    return new MapSoundSet{};
}

MapSoundSet* MapSoundImport(uint32_t, const uint8_t*, const char16_t*) {
    return new MapSoundSet{};
}

void MapSoundDestroy(MapSoundSet* record) {
    delete record;
}
