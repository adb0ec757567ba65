// The doll pickers' shared parts (see GmDollPicker.h).
#include "Vh/Ui/Game/GmDollPicker.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/GmHairStyle.h"

namespace {

// Builds the strip of doll icons a picker shows, runs the fade-in and wraps the small messages
// sent to dolls. A picker calls GmDollPickerBuild once, then reaches its icons through the view
// and the list. An icon is a doll with a DollIcon record on top, kept in its frame's param: it
// draws its own frame, reports a left press to the picker above it, and is recoloured when the
// picker sends it a select message.
constexpr float DOLL_FADE_STEP = 1.0f / 60;
constexpr uint32_t DOLL_PICKER_VIEW_STYLES = 0xA000;
constexpr uint32_t DOLL_ICON_ART_SELECTED = 257163;
constexpr uint32_t DOLL_ICON_ART_PLAIN = 144524;

}  // namespace

// Kills the timer before setting it, so a restart in mid-fade does not leave the old tick pending
// beside the new one.
void GmDollFade::Restart(FrameId frame) {
    duration = 1.0f;
    elapsed = 0;
    start = 0;
    end = 1.0f;
    FrameKillTimer(frame, GM_DOLL_FADE_TIMER);
    FrameSetTimer(frame, GM_DOLL_FADE_TIMER, DOLL_FADE_STEP);
}

// Clamps elapsed to duration, so a late tick cannot overshoot: with the values of Restart, 0.25 s
// gives 0.25 and 1.3 s gives 1.0. The timer is set again per tick, so the fade stops by not asking
// for another.
float GmDollFade::Step(FrameId frame, float seconds) {
    elapsed += seconds;
    if (elapsed >= duration)
        elapsed = duration;
    else
        FrameSetTimer(frame, GM_DOLL_FADE_TIMER, DOLL_FADE_STEP);
    return start + (elapsed / duration) * (end - start);
}

const FrameMsgTimer* GmDollFadeTimer(uintptr_t p1) {
    const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
    return timer && timer->code == GM_DOLL_FADE_TIMER ? timer : nullptr;
}

void GmDollSetOpacity(FrameId doll, float value) {
    FrameSendMsg(doll, DOLL_MSG_SET_OPACITY, reinterpret_cast<uintptr_t>(&value), 0);
}

// Unpacks ARGB into bytes: 0xFF204060 becomes r 0x20, g 0x40, b 0x60, a 0xFF. Snap is 0, so the
// background glides to the colour.
void GmDollSetColor(FrameId doll, uint32_t argb) {
    const GmDollColor color{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb),
                            uint8_t(argb >> 24), 0};
    FrameSendMsg(doll, DOLL_MSG_SET_BACKGROUND_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
}

void GmDollSetCamera(FrameId doll, uint32_t rotatable, uint32_t cursor, uint32_t preset) {
    const GmDollCamera camera{rotatable, cursor, preset};
    FrameSendMsg(doll, DOLL_MSG_SET_CAMERA, reinterpret_cast<uintptr_t>(&camera), 0);
}

void GmDollSetItem(FrameId doll, uint32_t item, uint32_t slot) {
    const GmDollItem record{item, slot, 0};
    FrameSendMsg(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&record), 0);
}

void GmDollPickerBuild(FrameId picker) {
    // The view gets child code 0, which is how GmDollPickerList finds it again.
    if (const FrameId view =
            FrameCreate(picker, DOLL_PICKER_VIEW_STYLES, 0, UiCtlViewProc, 0, u"Icons")) {
        CtlViewSetPage(view, CtlViewChild{0, CtlFrameListProc, 0});
        if (const FrameId list = CtlViewGetPage(view)) {
            CtlFrameListSetArrangeProc(list, GmFrameListPlaceItems);
            CtlFrameListSetCalcSizeProc(list, GmFrameListMeasureItems);
        }
    }
    FrameApplyForm(picker, u"GmView-StylistOptions");
}

FrameId GmDollPickerList(FrameId picker) {
    const FrameId view = FrameGetChild(picker, 0);
    return view ? CtlViewGetPage(view) : 0;
}

// Returns 0 when the view or its list does not exist.
FrameId GmDollPickerIcon(FrameId picker, uint32_t index) {
    const FrameId list = GmDollPickerList(picker);
    return list ? CtlFrameListGetItemFrameId(list, index) : 0;
}

namespace {

struct DollIcon {
    uint32_t selected = 0;
    uint32_t index = 0;
};

// Null before the create message has stored the record and after destroy has cleared it; handlers
// test for that.
DollIcon* DollIconOf(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? reinterpret_cast<DollIcon*>(*hdr->param) : nullptr;
}

void DollIconDraw(FrameId icon, bool selected) {
    float offset[2] = {0, 0}, size[2] = {0, 0};
    FrameGetPlacement(icon, offset, size, nullptr, nullptr);
    const float grow = selected ? 4.0f : 0.0f;
    // A selected 100 by 100 icon draws from -4 to 104 on both axes, a plain one from 0 to 100.
    const float rect[4] = {-grow, -grow, size[0] + grow, size[1] + grow};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(selected ? DOLL_ICON_ART_SELECTED : DOLL_ICON_ART_PLAIN, path);
    const float dims[2] = {32, 32};
    FrameContentAddArtSlicedThirds(icon, rect, path, dims, 7, 26, selected ? 8 : 9, nullptr);
}

}  // namespace

uint32_t GmDollIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                        const GmDollIconKind& kind) {
    DollIcon* icon = DollIconOf(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            // Makes the doll the base class, so messages not answered here reach it through
            // FrameDefProc.
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
                *create->baseProc = GmDollProc;
            return 0;
        case FRAME_MSG_CREATE:
            icon = new DollIcon;
            icon->index = uint32_t(p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            *hdr->param = reinterpret_cast<uintptr_t>(icon);
            GmDollSetCamera(hdr->frameId, 0, 0, kind.cameraPreset);
            GmDollSetColor(hdr->frameId, kind.color);
            return 0;
        case FRAME_MSG_DESTROY:
            delete icon;
            *hdr->param = 0;
            // Breaks instead of returning, so the doll below gets the message and can release what
            // it owns.
            break;
        case FRAME_MSG_DRAW:
            if (icon)
                DollIconDraw(hdr->frameId, icon->selected != 0);
            break;
        case FRAME_MSG_CALC_SIZE:
            if (p1) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc->outSize[0] = kind.size;
                calc->outSize[1] = kind.size;
                return 0;
            }
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (icon && p1 &&
                reinterpret_cast<const FrameMsgMouse*>(p1)->button == FRAME_MOUSE_LEFT) {
                // The picker is not the direct parent, as the list and the view lie between, so
                // the walk goes up until the class matches. The press is consumed even when no
                // picker is found.
                for (FrameId up = FrameGetParent(hdr->frameId); up; up = FrameGetParent(up))
                    if (FrameHasClass(up, kind.pickerProc)) {
                        FrameSendMsg(up, kind.pressedMsg, icon->index, 0);
                        break;
                    }
                return 0;
            }
            break;
        case GM_PICKER_ICON_MSG_SELECT:
            // The doll below takes the same number with p2 (its state).
            if (p2)
                break;
            // Both sides are compared as booleans, so p1 of 5 on a selected icon changes nothing
            // and causes no redraw.
            if (icon && (p1 != 0) != (icon->selected != 0)) {
                icon->selected = p1 ? 1 : 0;
                GmDollSetColor(hdr->frameId, icon->selected ? kind.selectedColor : kind.color);
                FrameContentClear(hdr->frameId);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
