// Debug objects of the device's debug drawing modes.
#include "Engine/Gr/GrDebug.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Gr/GrDevice.h"

// Turns a debug mode into a statistics display record on the default device's texture queue and,
// for modes other than 0 and 1, a counted object that deletes itself with its last reference.
void CIGrDebug::Release() {
    // The acquire-release order makes other holders' earlier writes visible before the delete.
    uint32_t prevCount = m_refs.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT_TEXT(prevCount, "prevCount");
    if (prevCount == 1)
        delete this;
}

CIGrDebug* IGrDebugCreate(uint32_t mode) {
    ASSERT_TEXT(mode < GR_DEBUGS, "debugMode < GR_DEBUGS");
    uint32_t deviceId = IGrDeviceGetDefaultId();
    if (deviceId != DDI_INVALID_ID) {
        auto* cmd = static_cast<DdiCmdSetStatsDisplay*>(
            IGrDeviceQueueAlloc(deviceId, GR_QUEUE_TEXTURE, sizeof(DdiCmdSetStatsDisplay)));
        cmd->hdr.type = DDI_CMD_SET_STATS_DISPLAY;
        cmd->show = mode == GR_DEBUG_STATS;
    }
    if (mode == GR_DEBUG_NONE || mode == GR_DEBUG_STATS)
        return nullptr;
    return new CIGrDebug(mode == 2 || mode == 3);
}
