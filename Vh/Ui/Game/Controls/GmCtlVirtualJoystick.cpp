// The virtual joystick's area and stick.
#include "Vh/Ui/Game/Controls/GmCtlVirtualJoystick.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameTouch.h"
#include "Engine/Gr/GrBuild.h"

#include <cmath>

namespace {

// Turns a mouse or touch drag into a direction and an output strength. The area frame waits for a
// press, creates a stick child centred on that point and forwards each movement to it as a change
// in position. The stick sums the changes, works out its output and notifies the area, which
// passes the notification on to its own parent. Only one drag runs at a time: a non-zero stick id
// in the area blocks further presses until the pointer that started the drag is released. The knob
// material is shared by the sticks and lives from the area procedure's initialisation to its
// shutdown.
constexpr GmCtlJoystickResponse DEFAULT_RESPONSE = {1, 3.0f};
constexpr uint32_t SOLID_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t STICK_BACK_ARGB = 0x80202020;
constexpr uint32_t KNOB_ARGB = 0xFFFFFFFF;
constexpr uint32_t KNOB_LAYER = 5;
// Bit 5, value 32: the same mask clears the knob's layer after a move and tests whether it needs
// drawing.
constexpr uint32_t KNOB_LAYER_MASK = 1u << KNOB_LAYER;
constexpr float KNOB_HALF = 13.0f;
// Compared with the squared length, so the dead zone ends at about 0.0032 of the radius.
constexpr float MIN_LENGTH_SQUARED = 0.00001f;
constexpr uint32_t STICK_CHILD_CODE = 1;
constexpr uint32_t AREA_MOUSE_FLAGS = 7;

HGrMaterial s_joystickRectMaterial;

// The stick's create parameter.
struct StickCreate {
    float x;
    float y;
    // Points into the area's record; the stick copies the value while it is being created.
    const GmCtlJoystickResponse* response;
};

struct JoystickArea {
    FrameId frameId = 0;
    GmCtlJoystickResponse response = DEFAULT_RESPONSE;
    // Zero means that no drag is running.
    FrameId stick = 0;
    // Holds a mouse button or a touch index depending on the source. The two number ranges can
    // overlap, so release handling checks mouseDriven as well.
    uint32_t pointerId = 0xffffffff;
    bool mouseDriven = false;
    // Last touch position, from which the next change is computed. Mouse drags do not use it, as
    // their moves already arrive relative.
    float lastX = 0;
    float lastY = 0;
    // The p1 of the last input message handled by the area; mouse input is on while it is not
    // zero.
    uintptr_t input = 0;
};

// Instance of one drag, from press to release. The accumulated movement is kept apart from the
// output because the output's direction is capped at the rim and the sum is not.
class CJoystickStick : public CCtlInstance {
public:
    float originX = 0;
    float originY = 0;
    float positionX = 0;
    float positionY = 0;
    float accumX = 0;
    float accumY = 0;
    // The parent is notified with the address of this member, so the data is valid only while the
    // stick exists and changes with the next move.
    GmCtlJoystickOutput out = {};
    GmCtlJoystickResponse response = DEFAULT_RESPONSE;
};

void AddSolidQuad(FrameId frameId, const float rect[4], HGrMaterial material, uint32_t layer) {
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    FrameContentAddMaterialQuad(frameId, rect, material, texPos, texDims, layer, nullptr);
}

void StickMove(CJoystickStick* stick, float dx, float dy) {
    // The sum is kept whole: only the direction is capped, so the knob
    // stays on the rim until the drag comes back within it.
    stick->accumX += dx;
    stick->accumY += dy;
    GmCtlJoystickOutput& out = stick->out;
    out.directionX = stick->accumX / GM_CTL_JOYSTICK_RADIUS;
    out.directionY = stick->accumY / GM_CTL_JOYSTICK_RADIUS;
    const float squared = out.directionX * out.directionX + out.directionY * out.directionY;
    // Very close to the centre the output is forced to 0, while the direction keeps its tiny value
    // for drawing the knob.
    if (squared > MIN_LENGTH_SQUARED) {
        float length = std::sqrt(squared);
        // Beyond the rim the direction is scaled back to length 1. A sum of 3 radii across and 4
        // down has length 5 and becomes (0.6, 0.8), with full strength.
        if (length > 1.0f) {
            out.directionX /= length;
            out.directionY /= length;
            length = 1.0f;
        }
        if (stick->response.mode == 1) {
            // With the default exponent 3, half a radius to the right gives direction 0.5, scale
            // 0.125 and output 0.0625, so small drags are strongly damped. At the rim the scale is
            // 1. Any mode other than 1 passes the direction through unscaled.
            const float scale = std::pow(length, stick->response.exponent);
            out.outputX = out.directionX * scale;
            out.outputY = out.directionY * scale;
        } else {
            out.outputX = out.directionX;
            out.outputY = out.directionY;
        }
    } else {
        out.outputX = out.outputY = 0;
    }
    // Only the knob moves, so only its layer is cleared; the backdrop on layer 0 stays.
    FrameContentClearLayers(stick->m_frameId, KNOB_LAYER_MASK);
    FrameNotifyParent(stick->m_frameId, GM_CTL_JOYSTICK_NOTIFY_OUTPUT,
                      reinterpret_cast<uintptr_t>(&stick->out), 0);
}

void StickDraw(const CJoystickStick* stick, const FrameMsgDraw* draw) {
    if (draw->invalidLayers & 0x1) {
        HGrMaterial back = GrMaterialCreateSolid(STICK_BACK_ARGB, SOLID_MATERIAL_FLAGS, 0);
        AddSolidQuad(stick->m_frameId, draw->client, back, 0);
        HandleClose(HandleFrom(back));
    }
    if ((draw->invalidLayers & KNOB_LAYER_MASK) && s_joystickRectMaterial) {
        // Maps a direction of -1 to 1 onto 0 to GM_CTL_JOYSTICK_SIZE: 0 puts the knob in the
        // middle, and 1 puts its centre on the right edge, so half of the knob, 13 units, reaches
        // past the frame.
        const float cx = (stick->out.directionX + 1.0f) * 0.5f * GM_CTL_JOYSTICK_SIZE;
        const float cy = (stick->out.directionY + 1.0f) * 0.5f * GM_CTL_JOYSTICK_SIZE;
        const float rect[4] = {cx - KNOB_HALF, cy - KNOB_HALF, cx + KNOB_HALF, cy + KNOB_HALF};
        AddSolidQuad(stick->m_frameId, rect, s_joystickRectMaterial, KNOB_LAYER);
    }
}

void CreateStick(JoystickArea* area, float x, float y) {
    const StickCreate create = {x, y, &area->response};
    // Callers set pointerId and mouseDriven before this, so the area's state is complete when the
    // parent hears that the stick exists.
    area->stick = FrameCreate(area->frameId, 0, STICK_CHILD_CODE, GmCtlVirtualJoystickStickProc,
                              reinterpret_cast<uintptr_t>(&create), nullptr);
    FrameNotifyParent(area->frameId, GM_CTL_JOYSTICK_NOTIFY_STICK, 1, 0);
}

void DestroyStick(JoystickArea* area) {
    // The area forgets the stick before destroying it, so a message that reaches the area
    // meanwhile finds no drag running. No zero output is sent; the notification with 0 is what
    // tells the parent that the drag is over.
    const FrameId stick = area->stick;
    area->stick = 0;
    area->pointerId = 0xffffffff;
    FrameDestroy(stick);
    FrameNotifyParent(area->frameId, GM_CTL_JOYSTICK_NOTIFY_STICK, 0, 0);
}

}  // namespace

uint32_t GmCtlVirtualJoystickStickProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            auto* stick = new CJoystickStick;
            *hdr->param = reinterpret_cast<uintptr_t>(stick);
            stick->m_frameId = hdr->frameId;
            stick->m_layout.SetFrame(hdr->frameId);
            // The create record is optional: without one the origin stays at 0, 0 and the default
            // response applies.
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            if (const auto* create = reinterpret_cast<const StickCreate*>(param)) {
                stick->originX = create->x;
                stick->originY = create->y;
                if (create->response)
                    stick->response = *create->response;
            }
            // The frame is positioned by its corner, so the radius is taken off to put the centre
            // on the pressed point.
            stick->positionX = stick->originX - GM_CTL_JOYSTICK_RADIUS;
            stick->positionY = stick->originY - GM_CTL_JOYSTICK_RADIUS;
            FrameSetMouseFlags(hdr->frameId, 1, 0);
            stick->OnLayout(&stick->m_layout);
            break;
        }
        default:
            break;
    }
    // Before creation and after destruction the slot holds no instance, so such messages go to the
    // default procedure and must not reach the cast below.
    if (hdr->msgId == FRAME_MSG_CREATE || !hdr->param || !*hdr->param)
        return FrameDefProc(hdr, p1, p2);
    auto* stick = CtlInstance::Ptr<CJoystickStick>(*hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete stick;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW:
            StickDraw(stick, reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_LAYOUT: {
            // The stick places itself at the position fixed when it was created; dragging moves
            // the knob inside the frame, never the frame.
            const float position[2] = {stick->positionX, stick->positionY};
            FrameMove(hdr->frameId, position);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = calc->outSize[1] = GM_CTL_JOYSTICK_SIZE;
            return 0;
        }
        case GM_CTL_JOYSTICK_MSG_INPUT:
            // A change of exactly 0 on one axis is summed like any other.
            if (const auto* record = reinterpret_cast<const float*>(p1))
                StickMove(stick, record[2], record[3]);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            ASSERT_TEXT(!s_joystickRectMaterial, "!s_joystickRectMaterial");
            s_joystickRectMaterial = GrMaterialCreateSolid(KNOB_ARGB, SOLID_MATERIAL_FLAGS, 0);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_joystickRectMaterial)
                HandleClose(HandleFrom(s_joystickRectMaterial));
            s_joystickRectMaterial = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            auto* area = new JoystickArea;
            *hdr->param = reinterpret_cast<uintptr_t>(area);
            area->frameId = hdr->frameId;
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            if (const auto* response = reinterpret_cast<const GmCtlJoystickResponse*>(param))
                area->response = *response;
            // Mouse input starts switched off and is enabled by GM_CTL_JOYSTICK_MSG_INPUT; touch
            // input is on from the start.
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            FrameSetTouchFlags(hdr->frameId, 1, 0);
            return FrameDefProc(hdr, p1, p2);
        }
        default:
            break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, p1, p2);
    auto* area = reinterpret_cast<JoystickArea*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete area;
            *hdr->param = 0;
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Presses outside the area, or made while a drag is running, go on to the default
            // procedure.
            if (!mouse->inside || area->stick)
                break;
            area->pointerId = mouse->button;
            area->mouseDriven = true;
            CreateStick(area, mouse->x, mouse->y);
            // Capturing the button keeps the moves and the release coming when the cursor leaves
            // the area.
            FrameCaptureMouseButton(mouse->button);
            break;
        }
        case FRAME_MSG_MOUSE_MOVE_RELATIVE:
            if (area->stick)
                FrameSendMsg(area->stick, GM_CTL_JOYSTICK_MSG_INPUT, p1, 0);
            break;
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Only the button that began the drag ends it; releasing another button leaves the
            // stick alone.
            if (!area->stick || mouse->button != area->pointerId || !area->mouseDriven)
                break;
            DestroyStick(area);
            area->mouseDriven = false;
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The stick's parent is the area, not the owner, so the output is sent one level
            // further up and the owner's answer is returned.
            if (notify->notifyId == GM_CTL_JOYSTICK_NOTIFY_OUTPUT)
                return FrameNotifyParent(hdr->frameId, GM_CTL_JOYSTICK_NOTIFY_OUTPUT,
                                         notify->notifyData, 0);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = calc->availableWidth;
            calc->outSize[1] = calc->availableHeight;
            return 0;
        }
        case FRAME_MSG_TOUCH_DOWN: {
            const auto* touch = reinterpret_cast<const FrameMsgTouch*>(p1);
            if (!touch->inside || touch->passedUp || area->stick)
                break;
            area->pointerId = touch->index;
            area->mouseDriven = false;
            CreateStick(area, touch->x, touch->y);
            // The starting point is stored so that the first move yields a change and not an
            // absolute position.
            area->lastX = touch->x;
            area->lastY = touch->y;
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = 1;
            return 0;
        }
        case FRAME_MSG_TOUCH_MOVE: {
            const auto* touch = reinterpret_cast<const FrameMsgTouch*>(p1);
            if (!area->stick || touch->index != area->pointerId || area->mouseDriven)
                break;
            // Works on a copy because the incoming record is read-only. With the last point at
            // (100, 80) and the touch now at (106, 77), the stick receives (6, -3), and (106, 77)
            // becomes the new last point.
            FrameMsgTouch change = *touch;
            change.x = touch->x - area->lastX;
            change.y = touch->y - area->lastY;
            area->lastX = touch->x;
            area->lastY = touch->y;
            FrameSendMsg(area->stick, GM_CTL_JOYSTICK_MSG_INPUT,
                         reinterpret_cast<uintptr_t>(&change), 0);
            break;
        }
        case FRAME_MSG_TOUCH_UP:
        // A cancelled touch ends the drag just as a lifted one does; other fingers are ignored.
        case FRAME_MSG_TOUCH_CANCEL: {
            const auto* touch = reinterpret_cast<const FrameMsgTouch*>(p1);
            if (area->stick && touch->index == area->pointerId && !area->mouseDriven)
                DestroyStick(area);
            break;
        }
        case GM_CTL_JOYSTICK_MSG_INPUT:
            // Mouse flags are touched only when the value changes. Any non-zero p1 switches mouse
            // input on and zero switches it off; a stick that already exists is not destroyed by
            // this.
            if (p1 != area->input) {
                area->input = p1;
                if (p1)
                    FrameSetMouseFlags(hdr->frameId, AREA_MOUSE_FLAGS, 0);
                else
                    FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
