#include "Engine/Map/Collision/Coll.h"

CollSet* CollCreate() {
    return new CollSet{};
}

CollSet* CollImport(uint32_t, const uint8_t*, bool) {
    return new CollSet{};
}

bool CollBloat(uint32_t, const uint8_t*, TArray<uint8_t>*) {
    return true;
}

void CollDestroy(CollSet* record) {
    delete record;
}
