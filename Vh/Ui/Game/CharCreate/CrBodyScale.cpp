// The body scale step. See CrBodyScale.h.
#include "Vh/Ui/Game/CharCreate/CrBodyScale.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharData.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Pregame/UiPregame.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiArt.h"

#include <cmath>

namespace {

// Each frame of this step owns one heap record, hung on hdr->param from create to destroy. Every
// prepare message while the frame is shown runs CrBsFollow, which asks the scene for the model's
// extent and lets CrBsPlace lay out slider, marker and label when the extent has moved far enough
// or the frame is faded. The value runs in a circle: a slider notification goes into the context,
// the context broadcasts the changed word, and the handler writes the height back to the slider.
// The context stays the single source of the value, so the slider can be refreshed from it at any
// time.
constexpr uint32_t CRBS_LABEL_STYLES = 0x24000;
constexpr uint32_t CRBS_LABEL_TEXT_STYLE = 8;
constexpr uint32_t CRBS_LABEL_COLOR = 0xffffeab8;
constexpr uint32_t CRBS_SLIDER_SOUND = 175328;  // the interface's press sound
constexpr float CRBS_MOVE_TOLERANCE = 0.1f;
constexpr float CRBS_NEARLY_INVISIBLE = 0.2f;

struct CrBsRecord {
    FrameId frameId;
    CrContext* context;
    // Extent at the last placement, in normalised screen coordinates. lastBottom is what
    // CrBsFollow measures movement against.
    float lastTop, lastBottom;
    // Set while the frame is faded out for want of a usable extent. It makes the fade start once
    // instead of on each prepare.
    bool faded;
};

int32_t CrBsHeight(const CrBsRecord& record) {
    return CrBodyScaleFromStored(record.context->GetProperty(CHAR_APPEARANCE_BODY_SCALE));
}

void CrBsSetSlider(const CrBsRecord& record) {
    if (const FrameId slider = FrameGetChild(record.frameId, CR_BODY_SCALE_CHILD_SLIDER))
        CtlSliderSetValue(slider, CrBsHeight(record));
}

// {top, bottom} of the model in normalised screen coordinates; false when
// unusable.
bool CrBsExtent(const CrBsRecord& record, float extent[2]) {
    // Zeros stand for "no answer": with no scene frame, or one that leaves the array alone, the
    // last test below rejects the pair.
    extent[0] = extent[1] = 0;
    if (const FrameId scene = record.context->GetPregameFrame())
        FrameSendMsg(scene, PREGAME_MSG_GET_CREATE_EXTENT, 0, reinterpret_cast<uintptr_t>(extent));
    // The range test alone would accept minus infinity as a bottom and plus infinity as a top.
    if (!std::isfinite(extent[0]) || !std::isfinite(extent[1]))
        return false;
    return !(extent[0] == 0 && extent[1] == 0) && extent[1] <= 1 && extent[0] >= -1;
}

float CrBsToLocal(const CrBsRecord& record, float normalised) {
    float screen[2] = {1, 1};
    FrameGetScreenExtent(screen);
    // Maps -1..1 onto 0..screen height, so 0.5 on a screen 800 high gives 1.5 / 2 * 800 = 600.
    // FrameMapPoint then turns that screen position into one inside our frame.
    float point[2] = {0, (normalised + 1) / 2 * screen[1]};
    FrameMapPoint(0, point, record.frameId);
    return point[1];
}

void CrBsPlace(CrBsRecord* record) {
    float extent[2];
    if (!CrBsExtent(*record, extent)) {
        // CrBsFollow comes here on each prepare while the extent is unusable, so the fade-out may
        // start only on the change into that state.
        if (!record->faded)
            FrameFadeOpacity(record->frameId, 1, 0, CR_BODY_SCALE_FADE, 0);
        record->faded = true;
        return;
    }
    // A frame that is merely part way through a fade has faded false and keeps its running fade;
    // only a real return from the faded state starts a new one.
    if (record->faded || FrameGetOpacity(record->frameId) < 1) {
        if (record->faded)
            FrameFadeOpacity(record->frameId, 0, 1, CR_BODY_SCALE_FADE, 0);
        record->faded = false;
    }
    const float top = CrBsToLocal(*record, extent[0]);
    const float bottom = CrBsToLocal(*record, extent[1]);
    float size[2] = {};
    FrameGetPlacement(record->frameId, nullptr, size, nullptr, nullptr);
    // The slider fills the left half of the frame, and the marker's 32 units end exactly at the
    // middle.
    const float half = size[0] / 2;
    // With the model's edges at 200 and 500 the slider starts at 152 and is 332 high, the marker
    // starts at 168 and is 300 high, and the label sits at 282.
    const float sliderAt[2] = {0, top - 48};
    const float sliderSize[2] = {half, bottom - top + 32};
    // An extent that gives no height leaves the children where they were.
    if (sliderSize[1] <= 0)
        return;
    if (const FrameId slider = FrameGetChild(record->frameId, CR_BODY_SCALE_CHILD_SLIDER))
        FrameSetRect(slider, sliderAt, sliderSize);
    if (const FrameId marker = FrameGetChild(record->frameId, CR_BODY_SCALE_CHILD_MARKER)) {
        const float at[2] = {half - 32, sliderAt[1] + 16};
        // The slider may be less than 32 high, which would make the marker's height negative
        // without the clamp.
        const float markerSize[2] = {32, std::fmax(sliderSize[1] - 32, 0.0f)};
        FrameSetRect(marker, at, markerSize);
    }
    if (const FrameId label = FrameGetChild(record->frameId, CR_BODY_SCALE_CHILD_LABEL)) {
        const float at[2] = {half - 144, sliderAt[1] + 130};
        const float labelSize[2] = {0, 0};
        FrameSetRect(label, at, labelSize);
    }
}

void CrBsFollow(CrBsRecord* record) {
    float extent[2];
    // The reference extent is left untouched here; CrBsPlace sees the same unusable extent and
    // handles the fade.
    if (!CrBsExtent(*record, extent)) {
        CrBsPlace(record);
        return;
    }
    // Movement is relative to the bottom edge of the last placement: from 0.5 to 0.54 is 0.08 and
    // is ignored, to 0.56 is 0.12 and places again. The reference changes only when placing, so a
    // slow drift adds up until it passes the tolerance. A reference of 0 counts as a full move,
    // which also avoids the division.
    const float moved =
        record->lastBottom != 0 ? (extent[1] - record->lastBottom) / record->lastBottom : 1.0f;
    if (std::fabs(moved) > CRBS_MOVE_TOLERANCE || record->faded ||
        FrameGetOpacity(record->frameId) < CRBS_NEARLY_INVISIBLE) {
        record->lastTop = extent[0];
        record->lastBottom = extent[1];
        CrBsPlace(record);
    }
}

// The marker beside the track: a 32 x 32 art in three slices.
uint32_t CrBsMarkerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_HIT_TEST)
        return 0;
    return FrameDefProc(hdr, p1, p2);
}

void CrBsCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    // p1 points at a slot that holds the context pointer, hence the double read. A null p1 ends in
    // the assertion below.
    auto* context =
        p1 ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
    ASSERT_TEXT(context, "m_context");
    // The context is borrowed: destroying the frame deletes the record and not the context.
    auto* record = new CrBsRecord{hdr->frameId, context, 1, 1, false};
    *hdr->param = reinterpret_cast<uintptr_t>(record);
    if (const FrameId label = FrameCreate(hdr->frameId, CRBS_LABEL_STYLES,
                                          CR_BODY_SCALE_CHILD_LABEL, CtlTextProc, 0, u"Label")) {
        FrameSetTextStyle(label, CRBS_LABEL_TEXT_STYLE);
        CtlTextSetText(label, TextEncodeId(CR_BODY_SCALE_LABEL_TEXT));
        const uint32_t color = CRBS_LABEL_COLOR;
        FrameSendMsg(label, CTLTEXT_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
        FrameSetMouseFlags(label, 0, ~0u);
    }
    const CtlSliderRange range{CR_BODY_SCALE_MIN, CR_BODY_SCALE_MAX};
    FrameCreate(hdr->frameId, CTL_SLIDER_STYLE_VERTICAL, CR_BODY_SCALE_CHILD_SLIDER, CtlSliderProc,
                reinterpret_cast<uintptr_t>(&range), u"ScaleSlider");
    FrameCreate(hdr->frameId, 0, CR_BODY_SCALE_CHILD_MARKER, CrBsMarkerProc, 0, u"SliderMarker");
    CrBsSetSlider(*record);
    FrameApplyForm(hdr->frameId, u"CharCreate-AppearanceBodyScale");
    // Each of these messages has its own case in CrBodyScaleProc.
    for (uint32_t msg : {uint32_t(FRAME_MSG_PREPARE), CR_MSG_APPEARANCE_CHANGED, CR_MSG_SEX_CHANGED,
                         CR_MSG_PROFESSION_CHANGED})
        FrameRegisterMsg(hdr->frameId, msg);
}

}  // namespace

int32_t CrBodyScaleFromStored(uint32_t stored) {
    // Sign extension of four bits: 15 ^ 8 = 7, less 8 is -1; 8 ^ 8 = 0 gives -8; 7 ^ 8 = 15 gives
    // 7. Higher bits of the input are ignored.
    return int32_t((stored & 0xf) ^ 0x8) - 8;
}

uint32_t CrBodyScaleToStored(int32_t height) {
    // Keeps the low four bits, so -1 becomes 15. There is no range check: 8 would read back as -8,
    // so callers must stay within -8..7.
    return uint32_t(height) & 0xf;
}

uint32_t CrBodyScaleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CrBsRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CrBsCreate(hdr, p1);
            break;
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (record && notify && notify->childCode == CR_BODY_SCALE_CHILD_SLIDER &&
                (notify->notifyId == CTL_SLIDER_NOTIFY_CHANGED ||
                 notify->notifyId == CTL_SLIDER_NOTIFY_RELEASED)) {
                // The height travels in the low 32 bits of the data; going through uint32_t brings
                // negative values back intact.
                const auto value = int32_t(uint32_t(notify->notifyData));
                if (value >= CR_BODY_SCALE_MIN && value <= CR_BODY_SCALE_MAX) {
                    // A changed word is broadcast and comes back as CR_MSG_APPEARANCE_CHANGED,
                    // which sets the slider to the same height. An unchanged one is not broadcast,
                    // yet the sound below still plays.
                    record->context->SetAppearance(CHAR_APPEARANCE_BODY_SCALE,
                                                   CrBodyScaleToStored(value));
                    char16_t sound[FILE_ID_PATH_CHARS];
                    FileIdToPath(CRBS_SLIDER_SOUND, sound);
                    UiPlaySound(sound, 0);
                }
                return 0;
            }
            break;
        }
        case FRAME_MSG_SHOW:
            if (record && p1) {
                FrameFadeOpacity(hdr->frameId, 0, 1, CR_BODY_SCALE_FADE, 0);
                record->faded = false;
                CrBsSetSlider(*record);
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (record) {
                // Back to the values set at creation: a model whose bottom edge is at 0.6 then
                // counts as moved by 0.4, and the next prepare places the children for the new
                // layout.
                record->lastTop = record->lastBottom = 1;
                CrBsSetSlider(*record);
            }
            break;
        case FRAME_MSG_PREPARE:
            // A hidden step does not query the scene or move its children.
            if (record && FrameIsShown(hdr->frameId))
                CrBsFollow(record);
            return 0;
        case CR_MSG_APPEARANCE_CHANGED:
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
            if (record)
                CrBsSetSlider(*record);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
