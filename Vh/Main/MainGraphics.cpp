// The game's window: the graphics device the game draws into and its frame.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/GrDevice.h"
#include "Vh/Main/MainInt.h"

namespace {

constexpr uint32_t CLEAR_COLOR = 0xFF000000;

void OnFrame(const EventInfo*, const void*) {
    // The device goes with the interactive context, before its last frames.
    if (!GrDeviceExists())
        return;
    GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH | DDI_CLEAR_STENCIL,
                          CLEAR_COLOR);
    GrDeviceEndSubFrame(nullptr);
    GrDeviceEndFrame(nullptr);
}

}  // namespace

bool MainGraphicsStart() {
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_CHOOSE, 0, nullptr);
    if (!device) {
        LogMsg(LOG_ERROR, "No graphics device: the game runs without a window");
        return false;
    }
    GrDeviceSetTitle(device, u"Verdanthold");
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    // The event system holds the device from here; it is the default device
    // the frame draws into.
    EventSetGrDevice(device);
    HandleClose(HandleFrom(device));
    EventRegisterHandler(EVENT_FRAME, OnFrame, 0);
    return true;
}
