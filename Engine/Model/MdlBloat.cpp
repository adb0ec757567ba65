// Model recognition for the download's bloat step; the expansion comes with
// the model subsystem.
#include "Engine/Model/MdlBloat.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"

bool MdlBloat(uint32_t fileId, uint32_t size, const void* data, void** asyncState) {
    (void)asyncState;
    unsigned type = RiffGetDataType(size, data);
    if (type != RIFF_TYPE_MODEL && type != RIFF_TYPE_MODEL_ALT)
        return false;
    LogMsg(LOG_ERROR, "MdlBloat: model %#x not expanded: no model expansion", fileId);
    return false;
}
