// The OpenGL ES 3 entry.
#include "Engine/Gr/Gles3/GlesDdi.h"

#include "Engine/Gr/Ddi.h"

uint32_t GlesDdiExecute(uint32_t, uint32_t, const void*) {
    return DDI_RESULT_UNAVAILABLE;
}
