// The game's window: the graphics device the game draws into. Its frames are
// the interface's: the frame framework, started on this device by the
// interface's start-up, draws and presents every frame.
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
