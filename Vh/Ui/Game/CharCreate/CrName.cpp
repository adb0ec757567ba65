// The name step and the camera help. See CrName.h.
#include "Vh/Ui/Game/CharCreate/CrName.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Game/CharCreate/CharCreate.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiArt.h"
#include "Vh/Ui/UiNameCreator.h"

#include <algorithm>

namespace {

// Runs two panels, the name entry step and the camera help. In the name step the entry child holds
// the typed text and judges it; each change it reports plays a sound and copies its verdict into
// the creation context. The step keeps no copy of the name: requests to read it or to drop the
// focus are passed on to the entry. The camera help keeps no state at all and only builds a text
// and a picture whose size is fixed in code.
constexpr uint32_t CRNM_CHILD_STYLES = 0x300;
constexpr uint32_t CRNM_LABEL_TEXT_STYLE = 7;
constexpr uint32_t CRNM_LABEL_COLOR = 0xffffeab8;
constexpr uint32_t CRNM_TYPING_SOUND = 175328;  // the interface's press sound
constexpr uint32_t CRNM_PLACE_LABEL = 276;      // top, left, take the height
constexpr uint32_t CRNM_PLACE_ENTRY = 304;      // top, fill the width, take the height
constexpr uint32_t CRCH_TEXT_STYLES = 256;
constexpr uint32_t CRCH_TEXT_COLOR = 0xffffffff;
constexpr uint32_t CRCH_ART_TEX_OP = 7;
constexpr uint32_t CRCH_ART_FLAGS = 18;

// Lives in the frame's parameter slot from create to destroy. The context is borrowed, so deleting
// the record leaves it alone.
struct CrNmRecord {
    FrameId frameId;
    CrContext* context;
};

// The record is stored before the children are created, so a change notification from the entry
// can already find it. The entry comes last and takes the key focus at once. Each child is used
// only if its creation succeeded.
void CrNmCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    auto* context =
        p1 ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
    ASSERT_TEXT(context, "m_context");
    *hdr->param = reinterpret_cast<uintptr_t>(new CrNmRecord{hdr->frameId, context});
    if (const FrameId label = FrameCreate(hdr->frameId, CRNM_CHILD_STYLES, CR_NAME_CHILD_LABEL,
                                          CtlTextProc, 0, u"Label")) {
        FrameSetTextStyle(label, CRNM_LABEL_TEXT_STYLE);
        CtlTextSetText(label, TextEncodeId(CR_NAME_LABEL_TEXT));
        const uint32_t color = CRNM_LABEL_COLOR;
        // The message takes the colour by address, not by value.
        FrameSendMsg(label, CTLTEXT_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
    }
    if (const FrameId entry = FrameCreate(hdr->frameId, CRNM_CHILD_STYLES, CR_NAME_CHILD_ENTRY,
                                          UiNameCreatorProc, 0, u"NameEntry"))
        FrameSetKeyFocus(entry);
}

// Asks the entry for its verdict and writes it to the context. valid starts at 0, so a missing
// entry, or one that leaves the value alone, counts as an invalid name.
void CrNmVerdict(const CrNmRecord& record) {
    uint32_t valid = 0;
    if (const FrameId entry = FrameGetChild(record.frameId, CR_NAME_CHILD_ENTRY))
        FrameSendMsg(entry, UI_NAME_CREATOR_MSG_IS_VALID, 0, reinterpret_cast<uintptr_t>(&valid));
    record.context->SetNameValid(valid != 0);
}

// A missing child measures 0 by 0, so the caller can add and compare sizes without checking for
// it.
void CrNmMeasure(FrameId child, float available, float out[2]) {
    out[0] = out[1] = 0;
    const float room[2] = {available, 0};
    if (child)
        FrameCalcSize(child, room, out);
}

// The help's picture: the 64 x 128 art.
uint32_t CrChPictureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Only a redraw that includes layer bit 0 adds the picture; other layers have nothing
            // to draw here.
            if (draw->invalidLayers & 0x1) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(CR_CAMERA_HELP_ART, path);
                // The 64 x 128 picture is the left half of its square art.
                const float dims[2] = {128, 128};
                const float pos[2] = {0, 0};
                const float size[2] = {64, 128};
                FrameContentAddArt(hdr->frameId, draw->frame, path, dims, pos, size,
                                   CRCH_ART_TEX_OP, CRCH_ART_FLAGS, 0, nullptr);
            }
            break;
        }
        // The size matches the part of the art drawn above, so the two must change together.
        // Without an output array the base class answers.
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = 64;
                calc->outSize[1] = 128;
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

uint32_t CrNameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Null until the create message has stored the record and again after destroy, hence the check
    // in the notify case.
    auto* record = reinterpret_cast<CrNmRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiArtPanelProc;
            return 0;
        case FRAME_MSG_CREATE:
            CrNmCreate(hdr, p1);
            break;
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Only the entry's change notification is consumed here; anything else falls through
            // to the base class. The sound plays for each change, whether or not the name is
            // valid.
            if (record && notify && notify->childCode == CR_NAME_CHILD_ENTRY &&
                notify->notifyId == UI_NAME_CREATOR_NOTIFY_CHANGED) {
                char16_t sound[FILE_ID_PATH_CHARS];
                FileIdToPath(CRNM_TYPING_SOUND, sound);
                UiPlaySound(sound, 0);
                CrNmVerdict(*record);
                return 0;
            }
            break;
        }
        case FRAME_MSG_KEY_FOCUS:
            // The step passes the focus on to the entry's edit.
            if (p1)
                if (const FrameId entry = FrameGetChild(hdr->frameId, CR_NAME_CHILD_ENTRY))
                    FrameSetKeyFocus(entry);
            break;
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                // The margins shrink as the children are placed. In a client area 200 wide with a
                // label 20 high, the entry starts at y = 24 and runs from x = 16 to 184. Without a
                // label it would start at y = 4.
                float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
                if (const FrameId label = FrameGetChild(hdr->frameId, CR_NAME_CHILD_LABEL))
                    FrameMarginsPlace(label, CRNM_PLACE_LABEL, margins, nullptr);
                FrameMarginsInset(4, FRAME_MARGINS_TOP, margins);
                FrameMarginsInset(16, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, margins);
                if (const FrameId entry = FrameGetChild(hdr->frameId, CR_NAME_CHILD_ENTRY))
                    FrameMarginsPlace(entry, CRNM_PLACE_ENTRY, margins, nullptr);
                return 0;
            }
            break;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                float label[2], entry[2];
                CrNmMeasure(FrameGetChild(hdr->frameId, CR_NAME_CHILD_LABEL), calc->availableWidth,
                            label);
                CrNmMeasure(FrameGetChild(hdr->frameId, CR_NAME_CHILD_ENTRY), calc->availableWidth,
                            entry);
                // The children are stacked, so the wider one sets the width and the heights add
                // up. A label of 60 by 20 over an entry of 180 by 30 gives 180 by 54. The 4 is the
                // same gap as in the layout case.
                calc->outSize[0] = std::max(label[0], entry[0]);
                calc->outSize[1] = label[1] + 4 + entry[1];
                return 0;
            }
            break;
        // Both parameters go to the entry unchanged. The result is 0 even when there is no entry
        // or p2 is null, so the caller cannot tell from it whether a name was delivered.
        case CHAR_CREATE_NAME_MSG_GET:
            if (const FrameId entry = FrameGetChild(hdr->frameId, CR_NAME_CHILD_ENTRY); entry && p2)
                FrameSendMsg(entry, UI_NAME_CREATOR_MSG_GET_NAME, p1, p2);
            return 0;
        // The focus sits with the entry, not with this frame, so the request has to be passed
        // down.
        case CHAR_CREATE_NAME_MSG_DROP_FOCUS:
            if (const FrameId entry = FrameGetChild(hdr->frameId, CR_NAME_CHILD_ENTRY))
                FrameSendMsg(entry, UI_NAME_CREATOR_MSG_DROP_FOCUS, 0, 0);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Does not touch the frame's parameter slot, so there is no record to free and no destroy case.
uint32_t CrCameraHelpProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiArtPanelProc;
            return 0;
        case FRAME_MSG_CREATE:
            if (const FrameId text =
                    FrameCreate(hdr->frameId, CRCH_TEXT_STYLES, CR_CAMERA_HELP_CHILD_TEXT,
                                CtlTextProc, 0, u"TxtHelp")) {
                CtlTextSetText(text, TextEncodeId(CR_CAMERA_HELP_TEXT));
                const uint32_t color = CRCH_TEXT_COLOR;
                FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
            }
            // The picture needs no setup after creation: CrChPictureProc holds its art and its
            // size.
            FrameCreate(hdr->frameId, 0, CR_CAMERA_HELP_CHILD_PICTURE, CrChPictureProc, 0,
                        u"ImgHelp");
            // The form is applied once both children exist. This proc has no layout case and
            // places nothing itself.
            FrameApplyForm(hdr->frameId, u"CharCreate-CameraHelp");
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
