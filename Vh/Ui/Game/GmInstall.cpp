// The game windows the shell's state machine reaches through its seam, and
// the game UI context made with the interface's.
#include "Vh/Ui/Account/ActDlgChooseAcct.h"
#include "Vh/Ui/Game/CharCreate/CharCreate.h"
#include "Vh/Ui/Game/Compass/Compass.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/StStatus.h"
#include "Vh/Ui/Game/Vendor/Vendor.h"
#include "Vh/Ui/Store/Store.h"
#include "Vh/Ui/UiContext.h"

namespace {

// The shell's view: the camera's output without the field of view.
void GetShellView(Coord3f* eye, Coord3f* lookAt) {
    float fov = 0.0f;
    GmCamGetView(eye, lookAt, &fov);
}

}  // namespace

void GmInstallShellWindows() {
    static const UiGameWindows s_windows = {
        CharCreateFrameProc,
        GmViewProc,
        GmCamGetDefaultView,
        GmCamSetStartView,
        GetShellView,
        GmCtlSkImageCacheAddRef,
        GmCtlSkImageCacheRelease,
        GmCtlSkImageCacheTrim,
        GmCtlSkImagePreloadIcons,
        DnStatProc,
        GmCamSetFovDegrees,
        GmCamSetRotationSpeed,
        StoreFrameProc,
        StoreSetEnabled,
        GmSkGetStoreDescription,
        GmGetDefaultMarkerArt,
        UiNetIndicatorEnable,
    };
    UiGameSetWindows(&s_windows);
    static const UiContextGameHooks s_context = {GmContextCreate, GmContextReset, GmContextDestroy};
    UiContextSetGameHooks(&s_context);
    ActDlgChooseAcctSetCompare(VnAcctNameCompare);
}
