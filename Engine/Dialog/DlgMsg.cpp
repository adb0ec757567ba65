// The message dialog: its children by style, the button row, its layout and
// size, its messages and notifications, and the module's image list.
#include "Engine/Dialog/DlgMsg.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <algorithm>
#include <cstring>

namespace {

// Every button: at least 4.5 times as wide as high, no check-box area, and
// its size changes lay the dialog out again.
constexpr uint32_t DLG_MSG_BTN_STYLES = CTLBTN_STYLE_WIDTH_4_5 | CTLBTN_STYLE_NO_BOX |
                                        FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_RESIZE_PARENT;
// The check box keeps its box area and has no width rule, unlike the buttons, but its size changes
// also lay the dialog out again.
constexpr uint32_t DLG_MSG_CHECK_STYLES =
    CTLBTN_STYLE_CHECK | FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_RESIZE_PARENT;
constexpr uint32_t DLG_MSG_VIEW_STYLES =
    CTL_VIEW_STYLE_SCROLL_ON_RIGHT | FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_RESIZE_PARENT;

// The margins rules of the parts.
constexpr uint32_t DLG_MSG_PLACE_BUTTON =
    FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TAKE_WIDTH;
// Takes width, so what is placed next starts to the right of the picture.
constexpr uint32_t DLG_MSG_PLACE_IMAGE =
    FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_TAKE_WIDTH;
// Takes height, so the text ends above the check box. The buttons take width only, which is why
// DlgMsgWalk removes the height of their row itself.
constexpr uint32_t DLG_MSG_PLACE_CHECK =
    FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_TAKE_HEIGHT;
constexpr uint32_t DLG_MSG_PLACE_TEXT =
    FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_TAKE_HEIGHT;

// Gaps around the parts.
constexpr float DLG_MSG_IMAGE_GAP = 10;        // right of the picture
constexpr float DLG_MSG_CHECK_GAP_BELOW = 10;  // between the buttons and the check box
constexpr float DLG_MSG_CHECK_GAP_ABOVE = 16;
// Stands between the text and the button row when there is no check box.
constexpr float DLG_MSG_NO_CHECK_GAP = 14;
constexpr float DLG_MSG_TOP_GAP = 10;
constexpr float DLG_MSG_IMAGE_RIGHT_GAP = 20;  // right of the text beside a picture
constexpr float DLG_MSG_WIDTH = 360;
constexpr float DLG_MSG_WIDE_WIDTH = 560;
// Added to the starting width when there is a picture: 360 becomes 400, and the wide 560 becomes
// 600.
constexpr float DLG_MSG_IMAGE_EXTRA_WIDTH = 40;

// Placed from the right edge leftwards in this order.
constexpr uint32_t DLG_MSG_ROW_ORDER[] = {DLG_MSG_CHILD_BTN_2, DLG_MSG_CHILD_BTN_5,
                                          DLG_MSG_CHILD_BTN_4, DLG_MSG_CHILD_BTN_6};

// One button to create: its child code and the key styles added to DLG_MSG_BTN_STYLES.
struct DlgMsgButton {
    uint32_t code;
    uint32_t keys;  // CTLBTN_STYLE_DEFAULT (Enter), CTLBTN_STYLE_CANCEL (Escape)
};

// The buttons of a style set in creation order; their count.
uint32_t DlgMsgButtons(uint32_t styles, DlgMsgButton out[3]) {
    const bool cancel = (styles & DLG_MSG_STYLE_BTN_CANCEL) != 0;
    // Both bits are needed: 0x4000 or 0x10000 alone does not make the pair.
    const bool pair = (styles & DLG_MSG_STYLE_BTN_PAIR) == DLG_MSG_STYLE_BTN_PAIR;
    const bool five = (styles & DLG_MSG_STYLE_BTN_5) != 0;
    constexpr uint32_t enter = CTLBTN_STYLE_DEFAULT, escape = CTLBTN_STYLE_CANCEL;
    // Tested before the pair, so with button 5, the pair and cancel all set, the pair is dropped
    // and buttons 5 and 2 are made.
    if (five && cancel) {
        out[0] = {DLG_MSG_CHILD_BTN_5, enter};
        out[1] = {DLG_MSG_CHILD_BTN_2, escape};
        return 2;
    }
    // Button 4 gets no key here, because Escape belongs to button 2.
    if (pair && cancel) {
        out[0] = {DLG_MSG_CHILD_BTN_6, enter};
        out[1] = {DLG_MSG_CHILD_BTN_4, 0};
        out[2] = {DLG_MSG_CHILD_BTN_2, escape};
        return 3;
    }
    // Without a cancel button Escape moves to button 4. Button 5 is ignored beside the pair:
    // styles 0x1c000 give buttons 6 and 4.
    if (pair) {
        out[0] = {DLG_MSG_CHILD_BTN_6, enter};
        out[1] = {DLG_MSG_CHILD_BTN_4, escape};
        return 2;
    }
    // The fallback keeps the count at one or more: with no button style, or cancel alone, button 2
    // is made. A single button answers both Enter and Escape.
    out[0] = {five ? DLG_MSG_CHILD_BTN_5 : DLG_MSG_CHILD_BTN_2, enter | escape};
    return 1;
}

// The index of the picture in the dialog image list.
uint32_t DlgMsgImageIndex(uint32_t styles) {
    // Image 2 wins over image 0, and image 1 is what remains, so its bit is never tested: 0x20000
    // with 0x80000 gives 2.
    if (styles & DLG_MSG_STYLE_IMAGE_2)
        return 2;
    return (styles & DLG_MSG_STYLE_IMAGE_0) ? 0 : 1;
}

// The module's own reference, shared by every dialog; null while no list is held.
HFrameImageList s_dlgMsgImageList = nullptr;

// Closes the reference only; the quit handler's registration is left to the callers. Does nothing
// when no list is held.
void DlgMsgForgetImageList() {
    if (s_dlgMsgImageList)
        HandleClose(HandleFrom(s_dlgMsgImageList));
    // Cleared so that a later call cannot close the same handle twice.
    s_dlgMsgImageList = nullptr;
}

void DlgMsgOnQuit(const EventInfo*, const void*) {
    DlgMsgForgetImageList();
}

// Creates all the children first and fills them afterwards, so that one validity test covers every
// creation. Absent parts simply have no child, and the rest of the module tests for the child
// rather than the style.
void DlgMsgCreateChildren(FrameId dialog, uint32_t styles, uintptr_t createParam) {
    const bool picture = (styles & DLG_MSG_STYLE_IMAGE_MASK) != 0;
    if (picture)
        FrameCreate(dialog, 0, DLG_MSG_CHILD_IMAGE, CtlImgProc, 0, nullptr);
    // A local record passed by address; it lasts only until this function returns.
    const CtlViewChild page = {0, CtlTextMlProc, 0};
    FrameCreate(dialog, DLG_MSG_VIEW_STYLES, DLG_MSG_CHILD_TEXT, CtlViewProc,
                reinterpret_cast<uintptr_t>(&page), nullptr);
    // Three is the largest set DlgMsgButtons fills, the pair with cancel.
    DlgMsgButton buttons[3];
    const uint32_t count = DlgMsgButtons(styles, buttons);
    for (uint32_t i = 0; i < count; ++i)
        FrameCreate(dialog, DLG_MSG_BTN_STYLES | buttons[i].keys, buttons[i].code, CtlBtnProc, 0,
                    nullptr);
    if (styles & DLG_MSG_STYLE_BTN_CHECK)
        FrameCreate(dialog, DLG_MSG_CHECK_STYLES, DLG_MSG_CHILD_CHECK, CtlBtnProc, 0, nullptr);
    // A child's creation runs its handlers, which may have destroyed anything.
    if (!FrameIsValid(dialog))
        return;
    // The message parameter points to the word that holds the creator's parameter, hence the two
    // steps. If either is null, the message text is not set.
    const auto* created = reinterpret_cast<const uintptr_t*>(createParam);
    const char16_t* text = created ? reinterpret_cast<const char16_t*>(*created) : nullptr;
    const FrameId view = FrameGetChild(dialog, DLG_MSG_CHILD_TEXT);
    if (text && view)
        CtlTextMlSetText(view, text);
    const FrameId image = FrameGetChild(dialog, DLG_MSG_CHILD_IMAGE);
    // Without a list the picture child stays empty but still takes its space in the layout;
    // DLG_MSG_MSG_SET_IMAGE can fill it later.
    if (!s_dlgMsgImageList || !image)
        return;
    const uint32_t index = DlgMsgImageIndex(styles);
    // A missing image costs only the picture: the error is logged and the dialog goes on without
    // it.
    if (!FrameImageListHasImage(s_dlgMsgImageList, index)) {
        LogMsg(LOG_ERROR, "DlgMsg: the image list holds no image %u for the dialog's picture",
               index);
        return;
    }
    Coord2f texSize{0, 0}, texOrigin{0, 0};
    // The material returned here is a reference this function must close.
    HGrMaterial material = FrameImageListGetImage(s_dlgMsgImageList, index, &texSize, &texOrigin);
    const Coord2f dims = FrameImageListGetImageDims(s_dlgMsgImageList);
    const CtlImgImage shown = {
        material, {texSize.x, texSize.y}, {texOrigin.x, texOrigin.y}, {dims.x, dims.y}};
    FrameSendMsg(image, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&shown), 0);
    // Closed only after the message has been sent, because the record sent carries this handle.
    if (material)
        HandleClose(HandleFrom(material));
}

// Asks the dialog's own class chain for a skin. If no class above answers, DlgMsgProc leaves the
// record zeroed and nothing is pushed. The children must exist already, so this runs after
// creation.
void DlgMsgPushSkin(FrameId dialog) {
    DlgMsgSkin skin;
    std::memset(&skin, 0, sizeof(skin));
    FrameSendMsg(dialog, DLG_MSG_MSG_SKIN, 0, reinterpret_cast<uintptr_t>(&skin));
    if (!FrameIsValid(dialog))
        return;
    // The codes 2 to 6 are contiguous and include the check box at 3; codes without a child are
    // skipped.
    if (skin.buttonProc)
        for (uint32_t code = DLG_MSG_CHILD_BTN_2; code <= DLG_MSG_CHILD_BTN_6; ++code)
            if (const FrameId child = FrameGetChild(dialog, code))
                FramePushClass(child, skin.buttonProc, 0);
    // The pushes above may have ended the dialog, so it is tested again before the lookup.
    if (skin.textProc && FrameIsValid(dialog))
        if (const FrameId view = FrameGetChild(dialog, DLG_MSG_CHILD_TEXT))
            FramePushClass(view, skin.textProc, 0);
}

// Placing (layout) or measuring (size) the parts in one walk of the rules;
// measuring fills the occupied sizes of the parts and answers the size.
struct DlgMsgArrange {
    FrameId dialog;
    // True for measuring. When placing, the size arrays below stay zero and are not read.
    bool measure;
    float button[2];  // the row: widths added, the tallest height
    float image[2];   // with the gap to its right
    float check[2];   // with the gaps, or the gap alone
    // The gap above the text and, beside a picture, the gap to its right; kept apart from the
    // text's own size and added to it in DlgMsgCalcSize.
    float reserve[2];
    float text[2];
};

// Skips a part whose child does not exist, leaving margins, sizes and params untouched. Both modes
// use the same flags and margins, so the measured size matches the later layout.
void DlgMsgPart(DlgMsgArrange* arrange, uint32_t code, uint32_t flags, float margins[4],
                float occupied[2], FrameMarginsParams* params) {
    const FrameId child = FrameGetChild(arrange->dialog, code);
    if (!child)
        return;
    if (arrange->measure)
        FrameMarginsMeasure(child, flags, margins, occupied, params);
    else
        FrameMarginsPlace(child, flags, margins, params);
}

// Measuring also books the gap in the part's occupied size; placing only moves the margin.
void DlgMsgGap(DlgMsgArrange* arrange, float margins[4], float occupied[2], float amount,
               uint32_t edge) {
    if (arrange->measure)
        FrameMarginsReserve(margins, occupied, amount, edge);
    else
        FrameMarginsInset(amount, edge, margins);
}

// Returns false when a child's size negotiation destroyed the dialog.
bool DlgMsgWalk(DlgMsgArrange* arrange, float width, float height) {
    // The order of the steps is the layout: button row, picture, check box, gaps, and the text
    // last in what is left. Each step narrows the margins for the next one.
    const FrameId dialog = arrange->dialog;
    float margins[4] = {0, 0, width, height};
    float rowHeight = 0;
    // Button 2 ends up rightmost: the pair with cancel reads 6, 4, 2 from left to right.
    for (uint32_t code : DLG_MSG_ROW_ORDER) {
        // Made anew for each button, so an absent button reports height 0 instead of the previous
        // one's. A short caption still gets a button 120 wide.
        FrameMarginsParams params = {
            FrameMarginsParams::INPUT_WIDTH_MIN, DLG_MSG_MIN_BUTTON_WIDTH, 0, 0, 0, 0, 0};
        DlgMsgPart(arrange, code, DLG_MSG_PLACE_BUTTON, margins, arrange->button, &params);
        if (!FrameIsValid(dialog))
            return false;
        rowHeight = std::max(rowHeight, params.outHeight);
    }
    // The buttons have used up width on the right, so the margins start again from the whole area
    // and the row is cut off as one strip along the bottom.
    const float client[4] = {0, 0, width, height};
    std::memcpy(margins, client, sizeof(margins));
    // Not DlgMsgGap: the row's height is already counted in the button size, and booking it again
    // would make the dialog too high.
    FrameMarginsInset(rowHeight, FRAME_MARGINS_BOTTOM, margins);

    const bool picture = FrameGetChild(dialog, DLG_MSG_CHILD_IMAGE) != 0;
    if (picture) {
        FrameMarginsParams params = {
            FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
            DLG_MSG_IMAGE_SIZE,
            DLG_MSG_IMAGE_SIZE,
            0,
            0,
            0,
            0};
        DlgMsgPart(arrange, DLG_MSG_CHILD_IMAGE, DLG_MSG_PLACE_IMAGE, margins, arrange->image,
                   &params);
        if (!FrameIsValid(dialog))
            return false;
        // Booked with the picture, whose width then counts as 56 + 10 = 66.
        DlgMsgGap(arrange, margins, arrange->image, DLG_MSG_IMAGE_GAP, FRAME_MARGINS_LEFT);
    }
    if (FrameGetChild(dialog, DLG_MSG_CHILD_CHECK)) {
        // Works upwards from the button row: gap of 10, check box, gap of 16, so the box adds its
        // height plus 26.
        DlgMsgGap(arrange, margins, arrange->check, DLG_MSG_CHECK_GAP_BELOW, FRAME_MARGINS_BOTTOM);
        DlgMsgPart(arrange, DLG_MSG_CHILD_CHECK, DLG_MSG_PLACE_CHECK, margins, arrange->check,
                   nullptr);
        if (!FrameIsValid(dialog))
            return false;
        DlgMsgGap(arrange, margins, arrange->check, DLG_MSG_CHECK_GAP_ABOVE, FRAME_MARGINS_BOTTOM);
    } else {
        // Booked in the check size too, so DlgMsgCalcSize can use one sum for both cases.
        DlgMsgGap(arrange, margins, arrange->check, DLG_MSG_NO_CHECK_GAP, FRAME_MARGINS_BOTTOM);
    }
    // Comes after the picture, so only the text moves down by 10 and the picture stays at the top
    // edge.
    DlgMsgGap(arrange, margins, arrange->reserve, DLG_MSG_TOP_GAP, FRAME_MARGINS_TOP);
    if (picture)
        DlgMsgGap(arrange, margins, arrange->reserve, DLG_MSG_IMAGE_RIGHT_GAP, FRAME_MARGINS_RIGHT);
    DlgMsgPart(arrange, DLG_MSG_CHILD_TEXT, DLG_MSG_PLACE_TEXT, margins, arrange->text, nullptr);
    return FrameIsValid(dialog);
}

// Measures the parts within a starting width and reports what they occupy, which may be narrower
// than that width. If the dialog is destroyed on the way, the output is not written.
void DlgMsgCalcSize(const FrameMsgHdr* hdr, const FrameMsgCalcSize* calc) {
    const bool picture = FrameGetChild(hdr->frameId, DLG_MSG_CHILD_IMAGE) != 0;
    float width = (hdr->styles & DLG_MSG_STYLE_WIDE) ? DLG_MSG_WIDE_WIDTH : DLG_MSG_WIDTH;
    if (picture)
        width += DLG_MSG_IMAGE_EXTRA_WIDTH;
    DlgMsgArrange arrange = {hdr->frameId, true, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    if (!DlgMsgWalk(&arrange, width, calc->availableHeight))
        return;
    // The text column with everything beside it: a text 200 wide next to a picture gives 200 + 20
    // + 66 = 286.
    const float textWidth = arrange.text[0] + arrange.reserve[0] + arrange.image[0];
    // The button row, check box and text column are stacked, so the widest decides the width while
    // the heights add up. Picture and text stand side by side, so only the taller counts: a
    // picture of 56 beside a text of 40 + 10 gives 56, and with a gap of 14 and buttons 30 high
    // the sum is 100.
    const float measured[2] = {std::max(std::max(arrange.button[0], arrange.check[0]), textWidth),
                               std::max(arrange.image[1], arrange.text[1] + arrange.reserve[1]) +
                                   arrange.check[1] + arrange.button[1]};
    // Raises small results to the minimum: 286 x 100 becomes 330 x 130.
    calc->outSize[0] = std::max(measured[0], DLG_MSG_MIN_WIDTH);
    calc->outSize[1] = std::max(measured[1], DLG_MSG_MIN_HEIGHT);
}

// A caption message: the child's caption, when the child exists.
void DlgMsgCaption(FrameId dialog, uint32_t code, uintptr_t caption) {
    const FrameId child = FrameGetChild(dialog, code);
    if (!child)
        return;
    CtlBtnSetText(child, reinterpret_cast<const char16_t*>(caption));
    // Setting the caption may run handlers that end the dialog, so it is tested before it is used
    // again.
    if (FrameIsValid(dialog))
        FrameContentClear(dialog);
}

// A child's notification as the dialog's own; false when it is not one.
bool DlgMsgTranslate(const FrameMsgNotify& notify, uint32_t* id, uintptr_t* data) {
    *data = 0;
    switch (notify.childCode) {
        case DLG_MSG_CHILD_TEXT:
            // Other notifications of the view are not reported as the dialog's own.
            if (notify.notifyId != CTLML_NOTIFY_LINK_CLICK)
                return false;
            *id = DLG_MSG_NOTIFY_LINK;
            *data = notify.notifyData;
            return true;
        case DLG_MSG_CHILD_CHECK:
            if (notify.notifyId != CTLBTN_NOTIFY_CHECKED &&
                notify.notifyId != CTLBTN_NOTIFY_UNCHECKED)
                return false;
            *id = DLG_MSG_NOTIFY_CHECK;
            *data = notify.notifyId == CTLBTN_NOTIFY_CHECKED;
            return true;
        case DLG_MSG_CHILD_BTN_2:
        case DLG_MSG_CHILD_BTN_4:
        case DLG_MSG_CHILD_BTN_5:
        case DLG_MSG_CHILD_BTN_6: {
            if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
                return false;
            // Indexed by the child code minus 2: button 5 reads entry 3. Entry 1 would be the
            // check box, which has its own case above, so its 0 is never used. The table depends
            // on the order of the child codes.
            static constexpr uint32_t IDS[] = {DLG_MSG_NOTIFY_BTN_2, 0, DLG_MSG_NOTIFY_BTN_4,
                                               DLG_MSG_NOTIFY_BTN_5, DLG_MSG_NOTIFY_BTN_6};
            *id = IDS[notify.childCode - DLG_MSG_CHILD_BTN_2];
            return true;
        }
        default:
            return false;
    }
}

// Returns false when the dialog is gone.
bool DlgMsgOnNotify(const FrameMsgHdr* hdr, const FrameMsgNotify& notify) {
    uint32_t id = 0;
    uintptr_t data = 0;
    // True here means the dialog lives on, so DlgMsgProc still passes the notification to
    // FrameDefProc.
    if (!DlgMsgTranslate(notify, &id, &data))
        return true;
    const FrameId dialog = hdr->frameId;
    // Read before the parent is notified, since its handler may destroy the dialog.
    const bool keep = (hdr->styles & DLG_MSG_STYLE_KEEP_OPEN) != 0;
    // The parent hears of it while the dialog still exists, so its handler can still ask for the
    // check box state.
    FrameNotifyParent(dialog, id, data, 0);
    if (!FrameIsValid(dialog))
        return false;
    // A check box change never closes the dialog; a button or a link does, unless it is to be kept
    // open.
    if (id == DLG_MSG_NOTIFY_CHECK || keep)
        return true;
    FrameDestroy(dialog);
    return false;
}

// Asserts that the dialog was made with the check box style. The result can still be 0 when the
// child is gone, so callers test it.
FrameId DlgMsgCheckBox(const FrameMsgHdr* hdr) {
    ASSERT_TEXT(hdr->styles & DLG_MSG_STYLE_BTN_CHECK,
                "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
    return FrameGetChild(hdr->frameId, DLG_MSG_CHILD_CHECK);
}

}  // namespace

// Cases that break go on to FrameDefProc; the dialog's own messages are answered here and return
// 0. A case that may destroy the dialog also returns 0 once it is gone, so that the default
// procedure does not run on a frame that no longer exists.
uint32_t DlgMsgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The styles are added to those given by the creator, not put in their place.
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = CtlDefDlgProc;
            *create->styles |= FRAME_STYLE_MODAL | FRAME_STYLE_POPUP;
            break;
        }
        case FRAME_MSG_CREATE:
            DlgMsgCreateChildren(dialog, hdr->styles, p1);
            if (!FrameIsValid(dialog))
                return 0;
            break;
        // The skin is asked for here because the children it is pushed over were made in
        // FRAME_MSG_CREATE.
        case FRAME_MSG_POST_CREATE:
            DlgMsgPushSkin(dialog);
            if (!FrameIsValid(dialog))
                return 0;
            break;
        case FRAME_MSG_NOTIFY:
            // The dialog may close here: nothing of it is touched afterwards.
            if (!DlgMsgOnNotify(hdr, *reinterpret_cast<const FrameMsgNotify*>(p1)))
                return 0;
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            DlgMsgArrange arrange = {dialog, false, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
            if (!DlgMsgWalk(&arrange, layout->clientWidth, layout->clientHeight))
                return 0;
            break;
        }
        case FRAME_MSG_CALC_SIZE:
            DlgMsgCalcSize(hdr, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            if (!FrameIsValid(dialog))
                return 0;
            break;
        case DLG_MSG_MSG_SKIN:
            return 0;  // no skin: the record stays zero
        // Writes 1 or 0, and 0 when there is no check box child.
        case DLG_MSG_MSG_GET_CHECKED: {
            ASSERT_TEXT(p2, "isChecked");
            const FrameId check = DlgMsgCheckBox(hdr);
            *reinterpret_cast<uint32_t*>(p2) = check && CtlBtnGetChecked(check);
            return 0;
        }
        case DLG_MSG_MSG_SET_CHECKED:
            if (const FrameId check = DlgMsgCheckBox(hdr))
                CtlBtnSetChecked(check, p1 != 0);
            return 0;
        case DLG_MSG_MSG_SET_TEXT:
            if (const FrameId view = FrameGetChild(dialog, DLG_MSG_CHILD_TEXT))
                CtlTextMlSetText(view, reinterpret_cast<const char16_t*>(p1));
            if (FrameIsValid(dialog))
                FrameContentClear(dialog);
            return 0;
        case DLG_MSG_MSG_SET_BTN_2_TEXT:
            DlgMsgCaption(dialog, DLG_MSG_CHILD_BTN_2, p1);
            return 0;
        case DLG_MSG_MSG_SET_CHECK_TEXT:
            DlgMsgCaption(dialog, DLG_MSG_CHILD_CHECK, p1);
            return 0;
        case DLG_MSG_MSG_SET_BTN_4_TEXT:
            DlgMsgCaption(dialog, DLG_MSG_CHILD_BTN_4, p1);
            return 0;
        case DLG_MSG_MSG_SET_BTN_5_TEXT:
            DlgMsgCaption(dialog, DLG_MSG_CHILD_BTN_5, p1);
            return 0;
        case DLG_MSG_MSG_SET_BTN_6_TEXT:
            DlgMsgCaption(dialog, DLG_MSG_CHILD_BTN_6, p1);
            return 0;
        // Ignored without a picture child, so a dialog created without a picture style cannot gain
        // a picture this way.
        case DLG_MSG_MSG_SET_IMAGE:
            if (const FrameId image = FrameGetChild(dialog, DLG_MSG_CHILD_IMAGE)) {
                FrameSendMsg(image, CTLIMG_MSG_SET_IMAGE, p1, 0);
                if (FrameIsValid(dialog))
                    FrameContentClear(dialog);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void DlgMsgSetImageList(HFrameImageList imageList) {
    ASSERT_TEXT(imageList, "imageList");
    // Duplicated before the old reference is released: if the same list is set again, releasing
    // first could drop its last reference.
    HFrameImageList kept = HandleAs<HFrameImageList>(HandleDuplicate(HandleFrom(imageList)));
    DlgMsgForgetImageList();
    s_dlgMsgImageList = kept;
    // Once per context however often the list is replaced.
    EventUnregisterHandler(EVENT_QUIT, DlgMsgOnQuit);
    EventRegisterHandler(EVENT_QUIT, DlgMsgOnQuit, 0);
}

void DlgMsgReleaseImageList() {
    // Nothing held means nothing to undo, and the call then needs no event context.
    if (!s_dlgMsgImageList)
        return;
    DlgMsgForgetImageList();
    // Handlers are kept per event context, so this removes the one from the context current now;
    // it must be the one that was current in DlgMsgSetImageList.
    EventUnregisterHandler(EVENT_QUIT, DlgMsgOnQuit);
}

bool DlgMsgGetChecked(FrameId frameId) {
    // Starts at 0, so a message that nobody answers reads as unchecked.
    uint32_t checked = 0;
    FrameSendMsg(frameId, DLG_MSG_MSG_GET_CHECKED, 0, reinterpret_cast<uintptr_t>(&checked));
    return checked != 0;
}

void DlgMsgSetChecked(FrameId frameId, bool checked) {
    FrameSendMsg(frameId, DLG_MSG_MSG_SET_CHECKED, checked, 0);
}

void DlgMsgSetText(FrameId frameId, const char16_t* codedText) {
    FrameSendMsg(frameId, DLG_MSG_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(codedText), 0);
}

// Turns the child code into the matching caption message and sends it to the dialog, which looks
// the child up itself.
void DlgMsgSetCaption(FrameId frameId, uint32_t childCode, const char16_t* codedCaption) {
    uint32_t msg = 0;
    switch (childCode) {
        case DLG_MSG_CHILD_BTN_2:
            msg = DLG_MSG_MSG_SET_BTN_2_TEXT;
            break;
        case DLG_MSG_CHILD_CHECK:
            msg = DLG_MSG_MSG_SET_CHECK_TEXT;
            break;
        case DLG_MSG_CHILD_BTN_4:
            msg = DLG_MSG_MSG_SET_BTN_4_TEXT;
            break;
        case DLG_MSG_CHILD_BTN_5:
            msg = DLG_MSG_MSG_SET_BTN_5_TEXT;
            break;
        case DLG_MSG_CHILD_BTN_6:
            msg = DLG_MSG_MSG_SET_BTN_6_TEXT;
            break;
        // The picture and the message view end up here too. The return keeps message 0 from being
        // sent.
        default:
            ASSERT_TEXT(false, "childCode names a button or the check box");
            return;
    }
    FrameSendMsg(frameId, msg, reinterpret_cast<uintptr_t>(codedCaption), 0);
}

void DlgMsgSetImage(FrameId frameId, const CtlImgImage& image) {
    FrameSendMsg(frameId, DLG_MSG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
}
