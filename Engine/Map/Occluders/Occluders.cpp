#include "Engine/Map/Occluders/Occluders.h"

OccluderSet* OccludersCreate() {
    return new OccluderSet{};
}

OccluderSet* OccludersImport(uint32_t, const uint8_t*, const char16_t*) {
    return new OccluderSet{};
}

void OccludersDestroy(OccluderSet* record) {
    delete record;
}
