// The doll pickers' shared parts (see GmDollPicker.h).
#include "Vh/Ui/Game/GmDollPicker.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/GmHairStyle.h"

namespace {

constexpr float DOLL_FADE_STEP = 1.0f / 60;
constexpr uint32_t DOLL_PICKER_VIEW_STYLES = 0xA000;
constexpr uint32_t DOLL_ICON_ART_SELECTED = 257163;
constexpr uint32_t DOLL_ICON_ART_PLAIN = 144524;

}  // namespace

void GmDollFade::Restart(FrameId frame) {
    duration = 1.0f;
    elapsed = 0;
    start = 0;
    end = 1.0f;
    FrameKillTimer(frame, GM_DOLL_FADE_TIMER);
    FrameSetTimer(frame, GM_DOLL_FADE_TIMER, DOLL_FADE_STEP);
}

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

FrameId GmDollPickerIcon(FrameId picker, uint32_t index) {
    const FrameId list = GmDollPickerList(picker);
    return list ? CtlFrameListGetItemFrameId(list, index) : 0;
}

void GmDollIconDraw(FrameId icon, bool selected) {
    float offset[2] = {0, 0}, size[2] = {0, 0};
    FrameGetPlacement(icon, offset, size, nullptr, nullptr);
    const float grow = selected ? 4.0f : 0.0f;
    const float rect[4] = {-grow, -grow, size[0] + grow, size[1] + grow};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(selected ? DOLL_ICON_ART_SELECTED : DOLL_ICON_ART_PLAIN, path);
    const float dims[2] = {32, 32};
    FrameContentAddArtSlicedThirds(icon, rect, path, dims, 7, 26, selected ? 8 : 9, nullptr);
}

void GmDollIconPress(FrameId icon, FrameProcFn pickerProc, uint32_t pressedMsg, uint32_t index) {
    for (FrameId up = FrameGetParent(icon); up; up = FrameGetParent(up))
        if (FrameHasClass(up, pickerProc)) {
            FrameSendMsg(up, pressedMsg, index, 0);
            return;
        }
}

void GmDollIconSelect(FrameId icon, uint32_t& selected, uintptr_t p1, uint32_t color,
                      uint32_t selectedColor) {
    if ((p1 != 0) == (selected != 0))
        return;
    selected = p1 ? 1 : 0;
    GmDollSetColor(icon, selected ? selectedColor : color);
    FrameContentClear(icon);
}
