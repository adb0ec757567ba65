// The Direct3D 9 entry of a system without the runtime.
#include "Engine/Gr/Dx9/Dx9Ddi.h"

#include "Engine/Gr/Ddi.h"

uint32_t Dx9DdiExecute(uint32_t, uint32_t, const void*) {
    return DDI_RESULT_UNAVAILABLE;
}
