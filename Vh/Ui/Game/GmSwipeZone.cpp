// The camera swipe zone. See Vh/Ui/Game/GmSwipeZone.h.
#include "Vh/Ui/Game/GmSwipeZone.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameTouch.h"
#include "Vh/Ui/Game/GmViewFrame.h"

#include <cmath>

namespace {

// Follows one finger and sorts its motion into a tap or a drag. Down claims a free zone for a
// touch and starts two trackers: the tap tracker decides when the touch stops being a tap, by
// distance in Move or by time in Tick, and the swipe tracker then turns further moves into steps.
// End reports the outcome and frees the zone. What the parent learns goes through Notify, which
// reads m_touch, so that field must be set before the first report and cleared after the last.
constexpr uint32_t SWIPE_NO_TOUCH = 0xffffffffu;

class CGmSwipeZone : public CCtlInstance {
public:
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override;

private:
    void Notify(uint32_t id, const float point[2], const float movement[2] = nullptr) const;
    void Down(const FrameMsgTouch& touch, uintptr_t handled);
    void Move(const FrameMsgTouch& touch);
    void Tick(float seconds);
    void End(const FrameMsgTouch& touch);

    // Index of the followed touch; SWIPE_NO_TOUCH means the zone is free.
    uint32_t m_touch = SWIPE_NO_TOUCH;
    // Its state is the zone's state as well: CTL_TAP_TAP while the touch is undecided,
    // CTL_TAP_NOT_TAP once a drag has begun.
    CtlTapTracker m_tap{nullptr, {}, {}, 0, CTL_TAP_INACTIVE};
    float m_last[2] = {};
    CtlSwipeConfig m_config{};
    CtlSwipeTracker m_swipe{};
    float m_scale[2] = {GM_SWIPE_SCALE_X, GM_SWIPE_SCALE_Y};
};

// The record is on the stack and valid during the notification only. The delta stays zero unless a
// movement is given.
void CGmSwipeZone::Notify(uint32_t id, const float point[2], const float movement[2]) const {
    GmSwipeTouch record{m_touch, {point[0], point[1]}, {0, 0}};
    if (movement) {
        record.delta[0] = movement[0];
        record.delta[1] = movement[1];
    }
    FrameNotifyParent(m_frameId, id, reinterpret_cast<uintptr_t>(&record), 0);
}

void CGmSwipeZone::Down(const FrameMsgTouch& touch, uintptr_t handled) {
    // A second finger leaves before the handled flag is written, so it remains unclaimed and can
    // go to another frame.
    if (m_touch != SWIPE_NO_TOUCH || touch.passedUp)
        return;
    if (handled)
        *reinterpret_cast<uint32_t*>(handled) = 1;
    m_touch = touch.index;
    const float point[2] = {touch.x, touch.y};
    CtlTapStart(&m_tap, this, point);
    CtlSwipeStart(&m_swipe, point);
    m_last[0] = point[0];
    m_last[1] = point[1];
    Notify(GM_SWIPE_NOTIFY_BEGAN, point);
}

void CGmSwipeZone::Move(const FrameMsgTouch& touch) {
    if (touch.index != m_touch)
        return;
    const float point[2] = {touch.x, touch.y};
    if (m_tap.state == CTL_TAP_TAP) {
        // The move that crosses the limit is reported as the start of the drag and nothing more.
        // The swipe tracker is not fed until the next move, so up to then it knows just the
        // touch-down point.
        if (CtlTapMove(&m_tap, point)) {
            Notify(GM_SWIPE_NOTIFY_DRAG_BEGAN, point);
            m_last[0] = point[0];
            m_last[1] = point[1];
        }
        return;
    }
    if (m_tap.state != CTL_TAP_NOT_TAP)
        return;
    CtlSwipeMove(&m_swipe, m_config, point);
    // A step the platform could not measure moves nothing.
    const float step[2] = {std::isfinite(m_swipe.unitStep[0]) ? m_swipe.unitStep[0] : 0.0f,
                           std::isfinite(m_swipe.unitStep[1]) ? m_swipe.unitStep[1] : 0.0f};
    // With the creation scales 8 and 4, a step of 0.5, -0.25 becomes 4, -1.
    const float movement[2] = {step[0] * m_scale[0], step[1] * m_scale[1]};
    // The movement also fills the point field, so a listener must not read that point as a
    // position.
    Notify(GM_SWIPE_NOTIFY_DRAG_MOVED, movement, movement);
    m_last[0] = point[0];
    m_last[1] = point[1];
}

void CGmSwipeZone::Tick(float seconds) {
    if (m_touch == SWIPE_NO_TOUCH || m_tap.state != CTL_TAP_TAP)
        return;
    // A finger held long enough starts a drag without having moved, which is why the start point
    // is reported. Once a drag has begun, the state check above ends the timing.
    if (CtlTapTime(&m_tap, seconds)) {
        Notify(GM_SWIPE_NOTIFY_DRAG_BEGAN, m_tap.start);
        m_last[0] = m_tap.start[0];
        m_last[1] = m_tap.start[1];
    }
}

void CGmSwipeZone::End(const FrameMsgTouch& touch) {
    if (touch.index != m_touch)
        return;
    // Lifting and cancelling both arrive here, so a cancelled touch that had not become a drag
    // still counts as a tap.
    if (m_tap.state == CTL_TAP_TAP)
        Notify(GM_SWIPE_NOTIFY_TAP, m_tap.start);
    else if (m_tap.state == CTL_TAP_NOT_TAP)
        Notify(GM_SWIPE_NOTIFY_DRAG_ENDED, m_tap.start);
    CtlTapCancel(&m_tap);
    CtlSwipeClear(&m_swipe);
    m_touch = SWIPE_NO_TOUCH;
}

bool CGmSwipeZone::OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                             uint32_t* /*result*/) {
    // The cast comes before the message is known; the pointer is used as a touch in the touch
    // cases alone.
    const auto* touch = reinterpret_cast<const FrameMsgTouch*>(p1);
    switch (hdr->msgId) {
        case FRAME_MSG_TOUCH_DOWN:
            if (touch)
                Down(*touch, p2);
            break;
        case FRAME_MSG_TOUCH_MOVE:
            if (touch)
                Move(*touch);
            break;
        case FRAME_MSG_TOUCH_UP:
        case FRAME_MSG_TOUCH_CANCEL:
            if (touch)
                End(*touch);
            break;
        case FRAME_MSG_TICK:
            if (p1)
                Tick(reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
            break;
        // Both messages carry the same record. The scales message ignores its configuration part
        // and just switches the present one to frame units; the configure message replaces it
        // whole.
        case GM_SWIPE_MSG_SCALES:
        case GM_SWIPE_MSG_CONFIGURE: {
            const auto* setup = reinterpret_cast<const GmSwipeZoneSetup*>(p1);
            if (!setup)
                break;
            if (hdr->msgId == GM_SWIPE_MSG_CONFIGURE)
                m_config = setup->config;
            else
                m_config.physicalUnits = 0;
            m_scale[0] = setup->scale[0];
            m_scale[1] = setup->scale[1];
            break;
        }
        default:
            break;
    }
    // Every message ends in the default procedure.
    return false;
}

}  // namespace

uint32_t GmSwipeZoneProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The instance has to exist before the tick and touch messages enabled below can reach
            // it. Ticks are needed to notice a finger that is held still.
            const uint32_t result = CtlInstanceProc<CGmSwipeZone>(hdr, p1, p2);
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            FrameSetTouchFlags(hdr->frameId, FRAME_TOUCH_ENABLE, 0);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            return result;
        }
        case FRAME_MSG_CALC_SIZE: {
            // The default procedure runs first so that its size is the one overwritten; the zone
            // takes the whole available area.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            if (auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1)) {
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = calc->availableHeight;
            }
            return result;
        }
        default:
            return CtlInstanceProc<CGmSwipeZone>(hdr, p1, p2);
    }
}

void GmSwipeZoneConfigure(FrameId zone, const CtlSwipeConfig& config, const float scales[2]) {
    // The setup lives on this stack frame; OnMessage copies the values out while the message is
    // being sent.
    const GmSwipeZoneSetup setup{config, {scales[0], scales[1]}};
    FrameSendMsg(zone, GM_SWIPE_MSG_CONFIGURE, reinterpret_cast<uintptr_t>(&setup), 0);
}
