// The game windows the shell's state machine reaches through its seam.
#include "Vh/Ui/Game/CharCreate/CharCreate.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/StStatus.h"

void GmInstallShellWindows() {
    static const UiGameWindows s_windows = {
        CharCreateFrameProc,
        GmViewProc,
        GmCamGetDefaultView,
        GmCamSetView,
        GmCamGetView,
        GmCtlSkImageCacheAddRef,
        GmCtlSkImageCacheRelease,
        GmCtlSkImageCacheTrim,
        GmCtlSkImagePreloadIcons,
        DnStatProc,
        GmCamSetFovDegrees,
        GmCamSetRotationSpeed,
    };
    UiGameSetWindows(&s_windows);
}
