#include "Engine/Map/Shore/Shore.h"

ShoreSet* ShoreCreate(const MapParams&) {
    return new ShoreSet{};
}

ShoreSet* ShoreImport(const MapParams&, uint32_t, const uint8_t*, const char16_t*) {
    return new ShoreSet{};
}

void ShoreDestroy(ShoreSet* record) {
    delete record;
}
