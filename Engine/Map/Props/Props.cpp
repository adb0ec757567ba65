#include "Engine/Map/Props/Props.h"

IProps* PropsCreate(const MapParams&) {
    return new IProps{};
}

IProps* PropsImport(const MapParams&, uint32_t, const uint8_t*, const char16_t*, bool) {
    return new IProps{};
}

bool PropsBloat(uint32_t, const uint8_t*, TArray<uint8_t>*) {
    return true;
}

void PropsDestroy(IProps* record) {
    delete record;
}
