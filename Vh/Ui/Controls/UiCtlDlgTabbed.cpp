// The tabbed twin of the floating game dialog: the same styles, art,
// margins, close keys, large layout and placement notice, with up to five
// caption tabs in the title bar instead of the title. See UiCtl.h.
#include "Base/Os/Input.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDlgInt.h"

#include <cmath>
#include <new>

using namespace UiCtlDlgShared;

namespace {

// Runs a dialog whose title bar holds tabs, as one message procedure over a heap record kept in
// the frame's param word. Adding a tab only updates the record and clears the content; the next
// draw writes the caption texts and paints the tab art. The current tab takes the first slot and
// the others follow in list order, wrapping round. Hit testing turns a point into a slot, the
// nonclient state remembers it, and the end of a move makes it a choice. The placement notice and
// the choice may destroy the dialog, so the frame is checked after each.
HFrameImageList s_tabbedImgList = nullptr;

constexpr uint32_t CAPTION_STYLES = 0x42300;
constexpr uint32_t CAPTION_LAYOUT_FLAGS = 16;
constexpr uint32_t CAPTION_PLACE_FLAGS = 148;

// Created in FRAME_MSG_CREATE and freed in FRAME_MSG_DESTROY. The style is the effective one,
// worked out once at creation, so it can differ from the raw class flags that the close key
// updates receive.
struct TabbedRecord {
    FrameId frameId = 0;
    uint32_t style = 0;
    uint32_t fill = 0;
    TArray<UiCtlDlgTab> tabs{16};
    // Index into tabs, or -1 until a tab is added with makeCurrent. Tabs are replaced or appended
    // but not removed here, so the index stays valid.
    int32_t current = -1;
    // The nonclient element last tracked; 0 means there is nothing to choose.
    uint32_t hover = 0;
    // Created under the dialog's parent, not under the dialog, so the record has to remember it
    // for destruction.
    FrameId backdrop = 0;
};

// Needs a live record: before creation and after destruction the param word is 0 and the assertion
// fires.
TabbedRecord* RecordOf(const FrameMsgHdr* hdr) {
    auto* record = reinterpret_cast<TabbedRecord*>(*hdr->param);
    ASSERT_TEXT(record, "ptr");
    return record;
}

// The tab width of a dialog of width w.
float TabWidth(uint32_t style, float w) {
    // The 20 added back is the overlap DrawTabs gives neighbouring tabs. With five tabs, a normal
    // dialog 296 wide gives (296 - 16 + 20) / 5 = 60, and a large one needs 320 for the same: (320
    // - 24 - 16 + 20) / 5 = 60.
    const bool large = (style & UI_CTL_DLG_STYLE_LARGE) != 0;
    return (w - (large ? 24.0f : 16.0f) - (large ? 16.0f : 0.0f) + 20.0f) / float(UI_CTL_DLG_TABS);
}

void Captions(const TabbedRecord* record) {
    for (uint32_t i = 0; i < UI_CTL_DLG_TABS; ++i) {
        const FrameId caption = FrameGetChild(record->frameId, i);
        if (!caption)
            continue;
        // Slot i shows the tab i places after the current one. The test for a negative current
        // matters because UiCtlDlgTabAt would wrap -1 to the last tab.
        const UiCtlDlgTab* tab = record->current < 0
                                     ? nullptr
                                     : UiCtlDlgTabAt(record->tabs, record->current + int32_t(i));
        if (tab && tab->textId)
            CtlTextSetText(caption, TextEncodeId(tab->textId));
        else
            CtlTextSetDecodedText(caption, u"");
    }
}

void DrawTabs(const FrameMsgHdr* hdr, const TabbedRecord* record, const FrameMsgDraw& draw) {
    const float* f = draw.frame;
    const Sizes s = SizesOf(record->style);
    const float back[4] = {f[0] - 3, f[1] - 5, f[2] + 3, f[3] + 12};
    const float t = TabWidth(record->style, f[2] - f[0]);
    // Y grows upwards here, so the top is the larger value; taking 12 off again brings it back to
    // the frame's own top edge.
    const float top = back[3] - 12, bottom = back[3] - s.titleStrip;
    const float insets[4] = {8, 16, 16, 8};
    for (uint32_t i = 0; i < UI_CTL_DLG_TABS; ++i) {
        // Each tab has a layer of its own, from 6 downwards, so a partial clear repaints just the
        // tabs whose layers are being rebuilt.
        const uint32_t layer = 6 - i;
        if (!FrameContentIsRebuilding(hdr->frameId, layer))
            continue;
        // Every tab but the first starts 20 early, under its neighbour's right end. With a width
        // of 60, slot 0 spans 0 to 60 from the common origin and slot 1 spans 40 to 120.
        const float left = back[0] + 4 + t * float(i) - (i ? 20.0f : 0.0f);
        const float right = back[0] + 4 + t * float(i + 1);
        const float rect[4] = {left, bottom, right, top};
        char16_t path[FILE_ID_PATH_CHARS];
        ArtPath(i ? UI_CTL_DLG_ART_TAB : UI_CTL_DLG_ART_TAB_FIRST, path);
        const float dims[2] = {32, 32};
        FrameContentAddArtSliced(hdr->frameId, rect, insets, path, dims, 1, 0, layer, nullptr);
    }
}

void Layout(const TabbedRecord* record, const FrameMsgLayout& layout) {
    const float w = layout.clientWidth;
    // The box reaches 37 above the client area, which puts the captions in the title bar. The same
    // box is handed to each placement in slot order, with the exact tab width.
    float margins[4] = {0, 0, w, layout.clientHeight + 37};
    const float t = TabWidth(record->style, w);
    for (uint32_t i = 0; i < UI_CTL_DLG_TABS; ++i) {
        if (const FrameId caption = FrameGetChild(record->frameId, i)) {
            FrameMarginsParams params{FrameMarginsParams::INPUT_WIDTH_EXACT, t, 0, 0, 0, 0, 0};
            FrameMarginsPlace(caption, CAPTION_PLACE_FLAGS, margins, &params);
        }
    }
}

// Announces the tab under the remembered element by a message to the dialog itself. It leaves the
// current tab alone; that moves only when a tab is added with makeCurrent.
void ChooseTab(const FrameMsgHdr* hdr, TabbedRecord* record) {
    if (!record->hover)
        return;
    const UiCtlDlgTab* tab =
        record->current < 0 ? nullptr
                            : UiCtlDlgTabAt(record->tabs, record->current + int32_t(record->hover) -
                                                              int32_t(FRAME_ELEMENT_BUTTON));
    if (!tab)
        return;
    // The handler may add tabs or destroy the dialog, either of which can invalidate a pointer
    // into the list, so it gets a copy on the stack.
    UiCtlDlgTab chosen = *tab;
    FrameSendMsg(hdr->frameId, UI_CTL_DLG_TABBED_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&chosen),
                 0);
    // Destroying the dialog frees the record, so this check must come before hover is written.
    if (!FrameIsValid(hdr->frameId))
        return;
    FrameContentClear(hdr->frameId);
    record->hover = 0;
}

}  // namespace

// Wraps an index by one list length at most. With five tabs, 6 gives tab 1 and -1 gives tab 4;
// with two tabs, 4 becomes 2, which is still out of range and gives null. The pointer goes into
// the array, so it holds only until the list changes.
const UiCtlDlgTab* UiCtlDlgTabAt(const TArray<UiCtlDlgTab>& tabs, int32_t index) {
    const int32_t n = int32_t(tabs.Count());
    if (n <= 0)
        return nullptr;
    if (index < 0)
        index += n;
    else if (index >= n)
        index -= n;
    // A dialog of fewer tabs than caption slots names some slots more than
    // one wrap away: they show no caption and choose nothing.
    if (index < 0 || index >= n)
        return nullptr;
    return &tabs[unsigned(index)];
}

// Cases that return end the message here; those that break pass it on to FrameDefProc as well.
uint32_t UiCtlDlgTabbedProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE: {
            // One image list serves every dialog of this class, made once before any is drawn and
            // closed at shutdown.
            ASSERT_TEXT(!s_tabbedImgList, "!s_imgList");
            char16_t path[FILE_ID_PATH_CHARS];
            ArtPath(UI_CTL_DLG_ART_BUTTONS, path);
            s_tabbedImgList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 0, 0, Coord2u{16, 16},
                                                          Coord2u{128, 16}, path, 8);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_tabbedImgList)
                HandleClose(HandleFrom(s_tabbedImgList));
            s_tabbedImgList = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!obj");
            auto* record = new (MemAlloc(sizeof(TabbedRecord), 0, __FILE__, __LINE__)) TabbedRecord;
            record->frameId = frameId;
            record->style = EffectiveStyle(hdr->classFlags);
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            const int32_t textStyle = (record->style & UI_CTL_DLG_STYLE_LARGE) ? 8 : 7;
            // The slot number is also the caption's child code, by which Captions and Layout find
            // it again. A caption that could not be created is skipped there too.
            for (uint32_t i = 0; i < UI_CTL_DLG_TABS; ++i) {
                const FrameId caption =
                    FrameCreate(frameId, CAPTION_STYLES, i, CtlTextProc, 0, nullptr);
                if (!caption)
                    continue;
                CtlTextSetDecodedText(caption, u"");
                FrameSetTextStyle(caption, textStyle);
                CtlTextSetLayoutFlags(caption, CAPTION_LAYOUT_FLAGS);
            }
            UiCtlDlgUpdateCloseKeys(frameId, hdr->classFlags);
            if ((record->style & UI_CTL_DLG_STYLE_LARGE) && !record->backdrop)
                record->backdrop = FrameCreate(FrameGetParent(frameId), 0x80, 0,
                                               UiCtlDlgBackdropProc, frameId, nullptr);
            // Both messages are handled below: the preference can change the close keys, and the
            // gamepad mode calls for a full redraw.
            FrameRegisterMsg(frameId, PREF_MSG_FLAG);
            FrameRegisterMsg(frameId, FRAME_MSG_GAMEPAD_MODE);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (auto* record = reinterpret_cast<TabbedRecord*>(*hdr->param)) {
                // The backdrop id is read out before the record is freed, and the param word is
                // zeroed before the backdrop is destroyed, so nothing called from there finds a
                // stale pointer.
                const FrameId backdrop = record->backdrop;
                record->~TabbedRecord();
                MemFree(record);
                *hdr->param = 0;
                if (backdrop && FrameIsValid(backdrop))
                    FrameDestroy(backdrop);
            }
            break;
        case FRAME_MSG_DRAW: {
            TabbedRecord* record = RecordOf(hdr);
            const auto& draw = *reinterpret_cast<const FrameMsgDraw*>(p1);
            // Texts are refreshed on every draw, which is why adding a tab only has to clear the
            // content. The shared drawing gets false for the title text because the captions stand
            // in its place.
            Captions(record);
            Draw(hdr, record->style, draw, record->fill, s_tabbedImgList, false);
            if ((record->style & UI_CTL_DLG_STYLE_TITLE))
                DrawTabs(hdr, record, draw);
            break;
        }
        case FRAME_MSG_GET_MARGINS:
            Margins(RecordOf(hdr)->style, reinterpret_cast<FrameMargins*>(p2));
            return 0;
        case FRAME_MSG_HIT_TEST: {
            const TabbedRecord* record = RecordOf(hdr);
            const auto& hit = *reinterpret_cast<const FrameMsgHitTest*>(p1);
            HitTest(record->style, hit);
            // Only points the shared test calls caption are refined, so its other hit regions keep
            // priority over the tabs.
            if (*hit.result == FRAME_ELEMENT_CAPTION) {
                const float band = (record->style & UI_CTL_DLG_STYLE_LARGE) ? 38.0f : 20.0f;
                if (hit.y >= hit.height - band && hit.x >= 0 && hit.x < hit.width) {
                    const float t = TabWidth(record->style, hit.width);
                    // With a width of 60, x 46 gives 59 / 60, slot 0, and x 47 gives slot 1. At x
                    // 295 the result is 5, past the last of five slots, so the point stays plain
                    // caption. The test on t avoids a division by zero.
                    const float slot = t > 0 ? std::floor((hit.x + 13) / t) : 0.0f;
                    if (slot >= 0 && slot < float(UI_CTL_DLG_TABS))
                        *hit.result = FRAME_ELEMENT_BUTTON + uint32_t(slot);
                }
            }
            return 0;
        }
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = reinterpret_cast<const FrameMsgKey*>(p1)->key;
            if (key == OS_KEY_ESC || key == UI_CTL_DLG_KEY_CLOSE) {
                FrameClose(frameId);
                return 1;
            }
            break;
        }
        case FRAME_MSG_NONCLIENT_STATE: {
            const auto* state = reinterpret_cast<const FrameMsgNonclientState*>(p1);
            // The changed word has one bit per element, so the layers are cleared only when the
            // close or collapse button changed its look.
            if (state->changed & ((1u << FRAME_ELEMENT_CLOSE) | (1u << FRAME_ELEMENT_TOGGLE)))
                FrameContentClearLayers(frameId, 0x24);
            RecordOf(hdr)->hover = state->trackElement;
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            TabbedRecord* record = RecordOf(hdr);
            // A release of button 0 over a tab element forgets it, so that a later move end does
            // not choose it.
            if (*reinterpret_cast<const uint32_t*>(p1) == 0 &&
                record->hover >= FRAME_ELEMENT_BUTTON &&
                record->hover < FRAME_ELEMENT_BUTTON + UI_CTL_DLG_TABS)
                record->hover = 0;
            break;
        }
        case FRAME_MSG_NONCLIENT_TOGGLE:
            NotifyPlacement(frameId);
            if (FrameIsValid(frameId))
                UiCtlDlgUpdateCloseKeys(frameId, hdr->classFlags);
            break;
        case FRAME_MSG_PLACED:
            // A position may arrive with the collapsed flag although this style cannot collapse.
            // Only that flag is dropped; the rest of the position is written back as read.
            if (!(RecordOf(hdr)->style & UI_CTL_DLG_STYLE_COLLAPSE) &&
                UiCtlDlgIsCollapsed(frameId)) {
                FramePosition position{};
                FrameGetPosition(frameId, &position);
                position.flags &= ~FRAME_POS_TOGGLED;
                FrameSetPosition(frameId, &position);
            }
            UiCtlDlgUpdateCloseKeys(frameId, hdr->classFlags);
            break;
        case FRAME_MSG_LAYOUT: {
            const TabbedRecord* record = RecordOf(hdr);
            if (record->style & UI_CTL_DLG_STYLE_LARGE)
                UiCtlDlgPlaceLarge(frameId);
            Layout(record, *reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        }
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_RESIZE_END: {
            TabbedRecord* record = RecordOf(hdr);
            // The notice goes out before the choice, and either may destroy the dialog. Returning
            // then keeps the dead frame away from the record and from FrameDefProc.
            if (!(record->style & UI_CTL_DLG_STYLE_NO_NOTICE))
                NotifyPlacement(frameId);
            if (!FrameIsValid(frameId))
                return 0;
            ChooseTab(hdr, record);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_GAMEPAD_MODE:
            FrameContentClear(frameId);
            break;
        case PREF_MSG_FLAG:
            if (reinterpret_cast<const PrefMsgValue*>(p1)->pref == UI_CTL_DLG_PREF_FLAG_NO_ESCAPE)
                UiCtlDlgUpdateCloseKeys(frameId, hdr->classFlags);
            break;
        case UI_CTL_DLG_TABBED_MSG_ADD_TAB: {
            TabbedRecord* record = RecordOf(hdr);
            const UiCtlDlgTab tab = *reinterpret_cast<const UiCtlDlgTab*>(p1);
            // One tab per page: a page added again replaces its tab in place
            // (windows add their whole list again to move the current tab).
            uint32_t at = 0;
            // If the page is not found, at ends equal to the count, which is the index the
            // appended tab receives, so it serves makeCurrent in both cases.
            while (at < record->tabs.Count() && record->tabs[at].page != tab.page)
                ++at;
            if (at < record->tabs.Count())
                record->tabs[at] = tab;
            else
                record->tabs.Add(tab);
            if (tab.makeCurrent)
                record->current = int32_t(at);
            FrameContentClear(frameId);
            return 0;
        }
        case UI_CTL_DLG_MSG_SET_FILL: {
            TabbedRecord* record = RecordOf(hdr);
            const uint32_t color = *reinterpret_cast<const uint32_t*>(p1);
            // Setting the same colour again costs no redraw.
            if (color != record->fill) {
                record->fill = color;
                FrameContentClear(frameId);
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
