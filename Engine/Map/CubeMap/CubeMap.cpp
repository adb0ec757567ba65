#include "Engine/Map/CubeMap/CubeMap.h"

CubeMapSet* CubeMapCreate() {
    return new CubeMapSet{};
}

CubeMapSet* CubeMapImport(uint32_t, const uint8_t*, const char16_t*) {
    return new CubeMapSet{};
}

void CubeMapDestroy(CubeMapSet* record) {
    delete record;
}
