// Test helper of the pixel scenes that show skill images: whether a skill
// image's icon has its material ready (its texture loaded), which a scene
// waits for before it reads the screen back.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"

#include <cstdint>

inline bool GmSkImageIconReady(FrameId image) {
    GmCtlSkImageIconModel icon{};
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_GET_ICON_MODEL, 0,
                 reinterpret_cast<uintptr_t>(&icon));
    if (!icon.model)
        return false;
    const bool ready = IGrMaterialIsReady(IGrModelFromHandle(icon.model)->m_submodel[0].material);
    HandleClose(HandleFrom(icon.model));
    return ready;
}
