// The map view's window ("mapview" switch): a plain windowed device. The
// game's own window is opened by the interface's start-up (UiCreateDevice),
// with the display settings of the preferences.
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"
#include "Vh/Main/MainInt.h"

HGrDevice MainGraphicsStart() {
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_CHOOSE, 0, nullptr);
    if (!device) {
        LogMsg(LOG_ERROR, "No graphics device: the game runs without a window");
        return nullptr;
    }
    GrDeviceSetTitle(device, u"Verdanthold");
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    // The event system holds the device from here and frees it with the
    // interactive context; it is the default device the frame draws into.
    EventSetGrDevice(device);
    return device;
}
