// The creation mode toggles. See CrModes.h.
#include "Vh/Ui/Game/CharCreate/CrModes.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/UiArt.h"
#include "Vh/Ui/UiTip.h"

// Keeps a column of check boxes in step with flag bits in the shared creation context. Each toggle
// is built from one table row, whose index is also the toggle's child code, so a notification
// leads straight back to its flag. A click reaches CrModesProc, which writes the flag to the
// context. A flags or chapter message from elsewhere goes the other way: it destroys the toggles
// and builds them again from the context. CrModeToggleProc adds a caption given by text id and an
// icon child to the shell's check box.
const CrModesRow kCrModesRows[CR_MODES_TOGGLES] = {
    {79790, 79791, 0, CR_FLAG_MODE_FIRST, 0},
    {79878, 79879, 1, CR_FLAG_MODE_SECOND, 0},
    {79792, 79793, 3, CR_FLAG_MODE_THIRD, CTLBTN_STYLE_CHECK},
};

namespace {

constexpr uint32_t CRMODES_TIP_PLACEMENT = 10;
constexpr uint32_t CRMODES_TIP_ALIGNMENT = 3;
constexpr uint32_t CRMODES_PLACE =
    FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;

// One record per panel, kept in the frame's parameter slot from create to destroy. The context is
// borrowed and is not deleted with the record. busy is true only while the panel itself is writing
// a flag.
struct CrModesRecord {
    FrameId frameId;
    CrContext* context;
    bool busy;
};

// The old toggles go first because the new ones reuse their child codes. For a PvP character
// nothing is created afterwards, so the panel stays empty and measures 0 by 0.
void CrModesRebuild(const CrModesRecord& panel) {
    for (uint32_t code = 0; code < CR_MODES_TOGGLES; ++code)
        if (const FrameId child = FrameGetChild(panel.frameId, code))
            FrameDestroy(child);
    if (!panel.context->IsPvp()) {
        for (uint32_t code = 0; code < CR_MODES_TOGGLES; ++code) {
            const CrModesRow& row = kCrModesRows[code];
            const FrameId toggle =
                FrameCreate(panel.frameId, row.styles, code, CrModeToggleProc, row.text, nullptr);
            // A toggle that could not be created is passed over. The others keep their own codes,
            // so the lookup by child code still holds.
            if (!toggle)
                continue;
            // The icon travels by message because the create parameter already carries the
            // caption's text id.
            FrameSendMsg(toggle, CR_MODE_TOGGLE_MSG_SET_ICON, row.icon, 0);
            TextBuffer tip;
            TextEncodeIdBuf(&tip, row.tipText);
            // The tip's length is given in bytes, so 10 characters of 16 bits go as 20.
            FrameSetTip(toggle, 0, UiTipTextProc, tip.Ptr(), tip.Count() * sizeof(char16_t));
            const float offset[2] = {0, 0};
            FrameSetTipPlacement(toggle, CRMODES_TIP_PLACEMENT, CRMODES_TIP_ALIGNMENT, offset);
            // The toggle shows the context's flag (a rebuild after the
            // chapter's change keeps what the player chose).
            CtlBtnSetChecked(toggle, panel.context->TestFlags(row.flag) != 0);
        }
    }
    // The panel may have gone from three toggles to none or back, so its old arrangement no longer
    // holds and a new layout is requested.
    FrameContentClear(panel.frameId);
    FrameInvalidateLayout(panel.frameId);
    FrameRequestLayout(panel.frameId);
}

// Margins hold the space still free. Each toggle takes its height from the top and the gap
// follows, so toggles 20 high start at 0, 24 and 48. A missing toggle takes neither height nor
// gap.
void CrModesLayout(FrameId frame, const FrameMsgLayout& layout) {
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    for (uint32_t code = 0; code < CR_MODES_TOGGLES; ++code) {
        const FrameId toggle = FrameGetChild(frame, code);
        if (!toggle)
            continue;
        FrameMarginsPlace(toggle, CRMODES_PLACE, margins, nullptr);
        FrameMarginsInset(CR_MODES_GAP, FRAME_MARGINS_TOP, margins);
    }
}

// The result is the widest toggle by the sum of the heights, with gaps only between toggles. Three
// toggles 20 high and 90, 120 and 100 wide give 120 by 68. The gap must stay the one CrModesLayout
// uses.
void CrModesCalcSize(FrameId frame, const FrameMsgCalcSize& calc) {
    float width = 0, height = 0;
    uint32_t count = 0;
    for (uint32_t code = 0; code < CR_MODES_TOGGLES; ++code) {
        const FrameId toggle = FrameGetChild(frame, code);
        if (!toggle)
            continue;
        const float available[2] = {calc.availableWidth, 0};
        float size[2] = {0, 0};
        FrameCalcSize(toggle, available, size);
        width = size[0] > width ? size[0] : width;
        height += size[1] + (count ? CR_MODES_GAP : 0);
        ++count;
    }
    calc.outSize[0] = width;
    calc.outSize[1] = height;
}

}  // namespace

uint32_t CrModesProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The slot is empty until the create message has stored the record, so panel can be null in
    // the cases below.
    auto* panel = reinterpret_cast<CrModesRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiArtPanelProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!panel, "!*hdr.param");
            auto* context =
                p1 ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(p1))
                   : nullptr;
            ASSERT_TEXT(context, "m_context");
            // The record is stored before the first rebuild, which reads the context through it.
            panel = new CrModesRecord{hdr->frameId, context, false};
            *hdr->param = reinterpret_cast<uintptr_t>(panel);
            FrameRegisterMsg(hdr->frameId, CR_MSG_CHAPTER_CHANGED);
            FrameRegisterMsg(hdr->frameId, CR_MSG_FLAGS_CHANGED);
            CrModesRebuild(*panel);
            break;
        }
        // The slot is cleared after the delete so that a later message finds no panel instead of a
        // dead pointer.
        case FRAME_MSG_DESTROY:
            delete panel;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (panel && p1) {
                const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
                // The range check must come before the table access below, since the child code is
                // used as the row index.
                if (notify.childCode < CR_MODES_TOGGLES &&
                    (notify.notifyId == CTLBTN_NOTIFY_CHECKED ||
                     notify.notifyId == CTLBTN_NOTIFY_UNCHECKED)) {
                    // While busy is set, a flags message delivered during the write is ignored.
                    // Without it the rebuild would destroy the very toggle whose notification is
                    // being handled.
                    panel->busy = true;
                    const uint32_t flag = kCrModesRows[notify.childCode].flag;
                    if (notify.notifyId == CTLBTN_NOTIFY_CHECKED)
                        panel->context->SetFlags(flag);
                    else
                        panel->context->ClearFlags(flag);
                    panel->busy = false;
                    return 0;
                }
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (p1)
                CrModesLayout(hdr->frameId, *reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            if (p1) {
                // Answered without passing on to the base class, so the measured size stands.
                CrModesCalcSize(hdr->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
                return 0;
            }
            break;
        case CR_MSG_CHAPTER_CHANGED:
        case CR_MSG_FLAGS_CHANGED:
            if (panel && !panel->busy)
                CrModesRebuild(*panel);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t CrModeToggleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->styles |= CTLBTN_STYLE_CHECK;
            *create->baseProc = UiCtlBtnProc;
            // Our create parameter is the caption's text id, not a caption.
            *create->baseCreateParam = 0;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            // The base class must see its create message first, as the caption is then sent to
            // this same frame. Text id 0 leaves the caption unset.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const auto text = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
            if (text) {
                TextBuffer caption;
                FrameSendMsg(hdr->frameId, CTLBTN_MSG_SET_TEXT,
                             reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, text)), 0);
            }
            return result;
        }
        case CR_MODE_TOGGLE_MSG_SET_ICON: {
            // The limit is inclusive: UI_MODE_ICONS itself is accepted.
            ASSERT_TEXT(p1 <= UI_MODE_ICONS, "modeIcon <= UI_MODE_ICONS");
            // Only one icon exists at a time, as child 0, so a second set message replaces the
            // first icon.
            if (const FrameId old = FrameGetChild(hdr->frameId, 0))
                FrameDestroy(old);
            if (const FrameId icon =
                    FrameCreate(hdr->frameId, 0, 0, UiCtlModeIconProc, 0, nullptr)) {
                FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_ICON, p1, 0);
                // All mouse flags are cleared on the icon so that it does not take the pointer
                // from the check box it lies on.
                FrameSetMouseFlags(icon, 0, ~0u);
            }
            FrameRequestLayout(hdr->frameId);
            return 0;
        }
        case CTLBTN_MSG_GET_METRICS: {
            // The caption moves right by the icon's square.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            if (auto* metrics = reinterpret_cast<CtlBtnMetrics*>(p2))
                metrics->gap += metrics->boxHeight;
            return result;
        }
        // The metrics are asked of this same frame, so the gap already includes the icon's square,
        // and subtracting side gives the icon's left edge. With a 16 by 16 box and a base gap of
        // 4, the gap reads 20 and the icon starts at 16 + 20 - 16 = 20. In a toggle 24 high it is
        // centred at y = 4.
        case FRAME_MSG_LAYOUT: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const FrameId icon = FrameGetChild(hdr->frameId, 0);
            if (icon && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                CtlBtnMetrics metrics{};
                FrameSendMsg(hdr->frameId, CTLBTN_MSG_GET_METRICS, 0,
                             reinterpret_cast<uintptr_t>(&metrics));
                const float side = metrics.boxHeight;
                const float offset[2] = {metrics.boxWidth + metrics.gap - side,
                                         (layout.clientHeight - side) / 2};
                const float size[2] = {side, side};
                FrameSetRect(icon, offset, size);
            }
            return result;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
