#include "Engine/Map/Locations/Loc.h"

LocSet* LocCreate() {
    return new LocSet{};
}

LocSet* LocImport(uint32_t, const uint8_t*) {
    return new LocSet{};
}

bool LocBloat(uint32_t, const uint8_t*, TArray<uint8_t>*) {
    return true;
}

void LocDestroy(LocSet* record) {
    delete record;
}
