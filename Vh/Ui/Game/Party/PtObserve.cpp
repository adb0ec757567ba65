// The observe panel, its party switch and buttons (see PtObserve.h).
#include "Vh/Ui/Game/Party/PtObserve.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"
#include "Vh/Ui/Game/Party/PtRoster.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t OB_SWITCH_STYLES = 0x300;
// The switch along the top, as wide as the panel, so that its rows wrap at
// the panel's width.
constexpr uint32_t OB_SWITCH_PLACE =
    FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TAKE_HEIGHT;
constexpr uint32_t OB_VIEW_STYLES = 0x20300;
constexpr uint32_t OB_PAGE_STYLES = 0x300;
constexpr uint32_t OB_PARTY_BUTTON_STYLES = 0x10a0000;
constexpr uint32_t OB_EXTRA_BUTTON_STYLES = 0x2000000;
constexpr uint32_t OB_STYLE_HOVER_ONLY = 0x20000;
constexpr int32_t OB_LAYER_SELECTED = 1;
// Added on each of the four sides: a 32 by 32 button is drawn 40 by 40 while checked, without
// changing its layout size.
constexpr float OB_CHECKED_GROW = 4;
constexpr uint32_t OB_TIP_PLACEMENT = 8;
constexpr uint32_t OB_TIP_ALIGNMENT = 1;
constexpr uint32_t OB_ART_HIGHLIGHT = 152636;

// Shared by all switches. It is read while a switch is being created, so setting it later leaves
// the buttons of existing switches as they are.
PtTeamTokensFn s_obTeamTokens = nullptr;
// Both lists are shared by all observe buttons; PtObserveButtonProc makes them when the procedure
// is initialized and closes them at its shutdown.
HFrameImageList s_btnImageList = nullptr;
HFrameImageList s_highlightImageList = nullptr;

void ObTeamTokens(TArray<uint32_t>* tokens) {
    if (s_obTeamTokens)
        s_obTeamTokens(tokens);
    else
        MissionCliGetTeamTokens(tokens);
}

// The size passed along is in bytes and includes the terminator: 5 characters give (5 + 1) * 2 =
// 12. The text must not be null, since its length is measured here.
void ObSetTip(FrameId frameId, const char16_t* coded) {
    FrameSetTip(frameId, 0, UiTipTextProc, coded,
                uint32_t((std::char_traits<char16_t>::length(coded) + 1) * sizeof(char16_t)));
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(frameId, OB_TIP_PLACEMENT, OB_TIP_ALIGNMENT, offset);
}

// The switch.

struct ObSwitch {
    // The selected party, 0 for none. ObSelect is the one place that changes it, so that it stays
    // in step with the checked button.
    uint32_t partyId = 0;
};

// Party buttons use the party id plus 1 as child code, so party 3 is child 4. Id 0 means no
// selection and has no button.
FrameId ObPartyButton(FrameId frameId, uint32_t partyId) {
    return partyId ? FrameGetChild(frameId, partyId + 1) : 0;
}

// Moves the check mark and the raised layer from the old button to the new one. Selecting the
// current party again returns early, so a notification about a button that is already selected
// changes nothing. It does not tell the parent itself; callers do that where needed.
void ObSelect(FrameId frameId, ObSwitch* sw, uint32_t partyId) {
    if (partyId == sw->partyId)
        return;
    if (const FrameId old = ObPartyButton(frameId, sw->partyId)) {
        CtlBtnSetChecked(old, false);
        FrameSetLayer(old, 0);
    }
    sw->partyId = partyId;
    if (const FrameId button = ObPartyButton(frameId, partyId)) {
        CtlBtnSetChecked(button, true);
        FrameSetLayer(button, OB_LAYER_SELECTED);
    }
}

// Makes one button per distinct party, in token order, and selects the first. Tokens that give
// parties 7, 7, UINT32_MAX and 9 produce children 8 and 10, with party 7 selected.
void ObSwitchCreate(FrameId frameId, ObSwitch* sw) {
    TArray<uint32_t> tokens;
    ObTeamTokens(&tokens);
    uint32_t first = 0;
    for (uint32_t token : tokens) {
        const uint32_t partyId = MissionCliGetTeamPartyId(token, 0);
        ASSERT_TEXT(partyId, "partyId");
        // UINT32_MAX is tested first because adding 1 to it would wrap to child code 0.
        if (partyId == UINT32_MAX || FrameGetChild(frameId, partyId + 1))
            continue;  // a party the switch shows already
        const FrameId button = FrameCreate(frameId, OB_PARTY_BUTTON_STYLES, partyId + 1,
                                           PtObserveButtonProc, 0, nullptr);
        FrameSendMsg(button, PT_OBSERVE_BUTTON_MSG_SET_PARTY, partyId, 0);
        TextBuffer name;
        ObSetTip(button, PtUtilGetPartyName(partyId, &name));
        if (!first)
            first = partyId;
    }
    // Without a usable party nothing is selected, and a query for the switch's party then yields
    // 0.
    if (first)
        ObSelect(frameId, sw, first);
    // Must stay after the loop: layout walks the children in order and expects this button at the
    // end. It is made even when there are no party buttons.
    const FrameId extra = FrameCreate(frameId, OB_EXTRA_BUTTON_STYLES, PT_OBSERVE_CHILD_EXTRA,
                                      PtObserveButtonProc, 0, nullptr);
    ObSetTip(extra, TextEncodeId(PT_TEXT_OBSERVE_EXTRA));
}

// Buttons in child order: the party buttons, then the extra one (made last).
template <class Visit>
void ObForEachButton(FrameId frameId, Visit visit) {
    // The visitor also gets the following button, 0 for the last one, so it can choose the gap and
    // decide whether another row is needed.
    for (FrameId child = FrameGetFirstChild(frameId); child; child = FrameGetNextSibling(child)) {
        const FrameId next = FrameGetNextSibling(child);
        visit(child, next);
    }
}

// The gap depends on what follows, so the extra button can be set apart from the last party
// button.
float ObGapAfter(FrameId next) {
    return next && FrameGetChildCode(next) == PT_OBSERVE_CHILD_EXTRA ? PT_OBSERVE_EXTRA_GAP
                                                                     : PT_OBSERVE_GAP;
}

// Fills rows from x = 0, starting with the row that ends at the full height; each further row lies
// PT_OBSERVE_ROW lower in y. For example, with a button of 32, a gap of 4 and a width of 100,
// buttons go at x = 0 and 36; the next would be at 72, beyond 100 - 32 = 68, so it starts a new
// row.
void ObSwitchLayout(FrameId frameId, float width, float height) {
    float x = 0, top = height;
    ObForEachButton(frameId, [&](FrameId button, FrameId next) {
        const float offset[2] = {x, top - PT_OBSERVE_BUTTON};
        const float size[2] = {PT_OBSERVE_BUTTON, PT_OBSERVE_BUTTON};
        FrameSetRect(button, offset, size);
        x += PT_OBSERVE_BUTTON + ObGapAfter(next);
        // Wraps only if another button follows, so the last button cannot open an empty row.
        if (next && x > width - PT_OBSERVE_BUTTON) {
            x = 0;
            top -= PT_OBSERVE_ROW;
        }
    });
}

void ObSwitchCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    float x = 0, width = 0;
    uint32_t rows = 1;
    ObForEachButton(frameId, [&](FrameId button, FrameId next) {
        const float gap = FrameGetChildCode(button) == PT_OBSERVE_CHILD_EXTRA ? PT_OBSERVE_EXTRA_GAP
                                                                              : PT_OBSERVE_GAP;
        x += PT_OBSERVE_BUTTON + gap;
        width = std::max(width, x + PT_OBSERVE_BUTTON);
        if (next && x > calc.availableWidth - PT_OBSERVE_BUTTON) {
            x = 0;
            ++rows;
        }
    });
    calc.outSize[0] = width;
    // The row count starts at 1, so the unsigned subtraction cannot go below 0 and a switch
    // without buttons still has one button's height. Three rows give one button height plus two
    // row steps.
    calc.outSize[1] = PT_OBSERVE_BUTTON + PT_OBSERVE_ROW * float(rows - 1);
}

// Turns button notifications into panel ones. The extra button reports its place and the selected
// party, and a party button reports its party once it is checked.
void ObSwitchNotify(FrameId frameId, ObSwitch* sw, const FrameMsgNotify& notify) {
    if (notify.childCode == PT_OBSERVE_CHILD_EXTRA) {
        if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        float rect[4] = {}, client[4] = {}, clip[4] = {};
        FrameGetRects(notify.childFrameId, rect, client, clip);
        float own[4] = {}, ownClient[4] = {}, ownClip[4] = {};
        FrameGetRects(frameId, own, ownClient, ownClip);
        // Subtracting the switch's origin makes the rectangle relative to the switch. With the
        // switch at 100, 50 and the button from 140, 60 to 172, 92, the result is 40, 10, 72, 42.
        // The record lives on the stack, so a receiver must copy what it needs before returning.
        const PtObserveRect out{rect[0] - own[0], rect[1] - own[1], rect[2] - own[0],
                                rect[3] - own[1], sw->partyId};
        FrameNotifyParent(frameId, PT_OBSERVE_NOTIFY_EXTRA, reinterpret_cast<uintptr_t>(&out), 0);
        return;
    }
    // Undoes the plus 1 of the child code; the extra button has already been handled above.
    const uint32_t partyId = notify.childCode - 1;
    if (notify.notifyId == CTLBTN_NOTIFY_CHECKED) {
        // The selection is updated before the parent is told, so a parent that asks the switch for
        // its party while handling this gets the new one.
        ObSelect(frameId, sw, partyId);
        FrameNotifyParent(frameId, PT_OBSERVE_NOTIFY_PARTY, partyId, 0);
    } else if (notify.notifyId == CTLBTN_NOTIFY_UNCHECKED && partyId == sw->partyId) {
        CtlBtnSetChecked(notify.childFrameId, true);  // the selected one stays chosen
    }
}

// The panel.

void ObShowParty(FrameId frameId, uint32_t partyId) {
    // Party 0 stands for no selection and must not get here; creation checks for it first, and the
    // select message asserts it.
    ASSERT_TEXT(partyId, "partyId");
    // The old view has to go first, because the new one takes the same child code and is later
    // looked up by it.
    if (const FrameId old = FrameGetChild(frameId, PT_OBSERVE_CHILD_VIEW))
        FrameDestroy(old);
    // The page description is a local passed by address, so the view can use it only until this
    // function returns.
    const CtlViewChild page{OB_PAGE_STYLES, PtRosterProc, partyId};
    FrameCreate(frameId, OB_VIEW_STYLES, PT_OBSERVE_CHILD_VIEW, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&page), nullptr);
    FrameRequestLayout(frameId);
    // Sent for each party shown, whether it came from a click, from the select message or from
    // creation.
    FrameNotifyParent(frameId, PT_OBSERVE_NOTIFY_PARTY, partyId, 0);
}

// Asks the switch rather than keeping a second copy in the panel, so the two cannot disagree. The
// result is 0 when nothing is selected.
uint32_t ObSelectedParty(FrameId frameId) {
    uint32_t partyId = 0;
    FrameSendMsg(FrameGetChild(frameId, PT_OBSERVE_CHILD_SWITCH), PT_OBSERVE_SWITCH_MSG_GET_PARTY,
                 0, reinterpret_cast<uintptr_t>(&partyId));
    return partyId;
}

// Places the switch first, then takes the gap, then gives the view what is left in the margins.
// The view is missing until a party has been shown.
void ObPanelLayout(FrameId frameId, float width, float height) {
    float margins[4] = {0, 0, width, height};
    FrameMarginsPlace(FrameGetChild(frameId, PT_OBSERVE_CHILD_SWITCH), OB_SWITCH_PLACE, margins,
                      nullptr);
    FrameMarginsInset(PT_OBSERVE_PANEL_GAP, FRAME_MARGINS_TOP, margins);
    if (const FrameId view = FrameGetChild(frameId, PT_OBSERVE_CHILD_VIEW))
        FrameMarginsPlace(view, 0x60, margins, nullptr);
}

// Follows the same order as ObPanelLayout, but measures instead of placing.
void ObPanelCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
    float used[2] = {0, 0};
    // Uses the same placement flags as the layout, so the rows are measured at the width at which
    // they are later placed.
    FrameMarginsMeasure(FrameGetChild(frameId, PT_OBSERVE_CHILD_SWITCH), OB_SWITCH_PLACE, margins,
                        used, nullptr);
    // Takes the switch's measured size and the gap out of the margins, so the view is measured
    // against the remaining space only.
    FrameMarginsReserve(margins, used, PT_OBSERVE_PANEL_GAP, FRAME_MARGINS_TOP);
    if (const FrameId view = FrameGetChild(frameId, PT_OBSERVE_CHILD_VIEW))
        FrameMarginsMeasure(view, 0x130, margins, used, nullptr);
    calc.outSize[0] = calc.availableWidth;
    calc.outSize[1] = used[1];
}

// The button.

HFrameImageList ObMakeList(uint32_t art, Coord2u image, Coord2u whole, uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(2, 7, 18, image, whole, path, count);
}

// Resetting the handle makes a second close do nothing and lets the assertions hold when the
// button procedure is initialized again.
void ObCloseList(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

void ObButtonDraw(FrameId frameId, uint32_t styles, const FrameMsgDraw& draw) {
    // Both images are added in this one pass, which needs bit 0 of the invalid layers. That is why
    // the state changes in PtObserveButtonProc clear all layers rather than only one.
    if (!(draw.invalidLayers & 1) || !s_btnImageList)
        return;
    const bool checked = CtlBtnGetChecked(frameId);
    const bool pushed = CtlBtnGetPushed(frameId);
    const bool hover = FrameHasMouseFocus(frameId);
    float rect[4] = {draw.frame[0], draw.frame[1], draw.frame[2], draw.frame[3]};
    if (checked) {
        rect[0] -= OB_CHECKED_GROW;
        rect[1] -= OB_CHECKED_GROW;
        rect[2] += OB_CHECKED_GROW;
        rect[3] += OB_CHECKED_GROW;
    }
    const bool extra = (styles & OB_EXTRA_BUTTON_STYLES) != 0;
    // The extra button shows just two states, image 4 or 5 when pushed; hovering affects it only
    // through the highlight below.
    if (extra) {
        FrameContentAddImage(frameId, rect, s_btnImageList, pushed ? 5 : 4, 0, nullptr);
    } else {
        // Checked wins over pushed, and pushed over hover: a button both hovered and pushed gets
        // image 2. With the hover-only style pushing is ignored, so the same button gets image 3.
        uint32_t image = hover ? 3 : 0;
        if (checked)
            image = 1;
        else if (!(styles & OB_STYLE_HOVER_ONLY) && pushed)
            image = 2;
        FrameContentAddImage(frameId, rect, s_btnImageList, image, 0, nullptr);
    }
    // Comes on top of either kind of button and uses the same rectangle, so it grows along with a
    // checked one.
    if (hover && s_highlightImageList)
        FrameContentAddImage(frameId, rect, s_highlightImageList, 0, 1, nullptr);
}

}  // namespace

// Passing null goes back to the mission client's own tokens.
void PtObserveSetTeamTokensSource(PtTeamTokensFn source) {
    s_obTeamTokens = source;
}

// Builds on the standard button: checking, pushing and notifications come from CtlBtnProc, while
// drawing, margins and size are replaced here.
uint32_t PtObserveButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            // The lists must be empty at this point; an initialization without a shutdown before
            // it would overwrite handles still in use.
            ASSERT_TEXT(!s_btnImageList, "!s_btnImageList");
            ASSERT_TEXT(!s_highlightImageList, "!s_highlightImageList");
            // The 128 by 64 sheet has room for 4 by 2 = 8 cells of 32 by 32. The list takes 6,
            // matching the indexes 0 to 5 that ObButtonDraw uses.
            s_btnImageList =
                ObMakeList(PT_ART_OBSERVE_BUTTONS, Coord2u{32, 32}, Coord2u{128, 64}, 6);
            s_highlightImageList =
                ObMakeList(OB_ART_HIGHLIGHT, Coord2u{32, 32}, Coord2u{32, 32}, 1);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            ObCloseList(&s_btnImageList);
            ObCloseList(&s_highlightImageList);
            return 0;
        case FRAME_MSG_DRAW:
            if (const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1))
                ObButtonDraw(hdr->frameId, hdr->styles, *draw);
            return 0;
        // Answered here so that the base button does not add its own elements to the images drawn
        // above.
        case FRAME_MSG_DRAW_ELEMENT:
            return 0;
        case PT_OBSERVE_BUTTON_MSG_SET_PARTY:
            FrameSetUserData(hdr->frameId, p1);
            FrameContentClearLayers(hdr->frameId, ~0u);
            return 0;
        case CTLBTN_MSG_SET_CHECKED:
        case FRAME_MSG_MOUSE_FOCUS: {
            // The default handling runs first so that the button already has its new state when
            // the cleared layers are drawn again.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            FrameContentClearLayers(hdr->frameId, ~0u);
            return result;
        }
        case FRAME_MSG_GET_MARGINS:
            if (!(hdr->styles & OB_EXTRA_BUTTON_STYLES)) {
                if (auto* margins = reinterpret_cast<FrameMargins*>(p2)) {
                    // Pushed or checked, the second and fourth margins change from 2 and 2 to 1
                    // and 3. Their sum stays 4, so the content moves by one unit and keeps its
                    // size.
                    const bool down =
                        CtlBtnGetPushed(hdr->frameId) || CtlBtnGetChecked(hdr->frameId);
                    *margins = {2, down ? 1.0f : 2.0f, 2, down ? 3.0f : 2.0f};
                }
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                calc->outSize[0] = 32;
                calc->outSize[1] = 32;
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// Works in two stages: the first switch handles creation, destruction and the class messages,
// which must not rely on an ObSwitch, and the second handles messages that need one.
uint32_t PtObserveSwitchProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            // The state object is made first and then filled with the selection, so the party can
            // be queried as soon as creation is done.
            ObSwitchCreate(hdr->frameId, PtEntry::Make<ObSwitch>(hdr));
            return result;
        }
        case FRAME_MSG_DESTROY:
            PtEntry::Free<ObSwitch>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CLASS_CREATE:
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    ObSwitch* sw = PtEntry::Obj<ObSwitch>(hdr);
    switch (hdr->msgId) {
        case PT_OBSERVE_SWITCH_MSG_GET_PARTY:
            ASSERT_TEXT(p2, "partyId");
            *reinterpret_cast<uint32_t*>(p2) = sw->partyId;
            return 1;
        case PT_OBSERVE_SWITCH_MSG_SELECT: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            ASSERT_TEXT(words, "record");
            // The party id is the fifth word of the record. The parent is not notified from here;
            // the panel that sends this message shows the party itself.
            ObSelect(hdr->frameId, sw, words[4]);
            return 0;
        }
        case FRAME_MSG_NOTIFY:
            ObSwitchNotify(hdr->frameId, sw, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            ObSwitchLayout(hdr->frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            ObSwitchCalcSize(hdr->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

uint32_t PtObserveProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            // The switch chooses its first party during its own creation, so its selection can be
            // read right after this call.
            FrameCreate(frameId, OB_SWITCH_STYLES, PT_OBSERVE_CHILD_SWITCH, PtObserveSwitchProc, 0,
                        nullptr);
            if (const uint32_t partyId = ObSelectedParty(frameId))
                ObShowParty(frameId, partyId);
            return result;
        }
        case PT_OBSERVE_MSG_GET_HEIGHT: {
            ASSERT_TEXT(p2, "height");
            // Covers the view alone, without the switch, and stays 0 when no party is shown.
            float size[2] = {0, 0};
            if (const FrameId view = FrameGetChild(frameId, PT_OBSERVE_CHILD_VIEW))
                FrameCalcNaturalSize(view, size);
            *reinterpret_cast<float*>(p2) = size[1];
            return 1;
        }
        case PT_OBSERVE_MSG_SELECT: {
            // The switch has to take the new selection before it is asked for it below; reading it
            // first would show the previous party again.
            FrameSendMsg(FrameGetChild(frameId, PT_OBSERVE_CHILD_SWITCH),
                         PT_OBSERVE_SWITCH_MSG_SELECT, p1, 0);
            const uint32_t partyId = ObSelectedParty(frameId);
            ASSERT_TEXT(partyId, "partyId");
            ObShowParty(frameId, partyId);
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == PT_OBSERVE_CHILD_SWITCH) {
                // A party change is handled here by replacing the view, while the extra button's
                // record is passed up unchanged, still during the switch's own notification.
                if (notify->notifyId == PT_OBSERVE_NOTIFY_PARTY)
                    ObShowParty(frameId, uint32_t(notify->notifyData));
                else if (notify->notifyId == PT_OBSERVE_NOTIFY_EXTRA)
                    FrameNotifyParent(frameId, PT_OBSERVE_NOTIFY_EXTRA, notify->notifyData, 0);
                return 0;
            }
            // A content size notification alone is not enough: the roster is asked whether it
            // changed, and only then is the parent told to resize. Without a page the flag stays
            // 0. The default handling still follows in either case.
            if (notify->childCode == PT_OBSERVE_CHILD_VIEW &&
                notify->notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE) {
                uint32_t changed = 0;
                if (const FrameId roster =
                        CtlViewGetPage(FrameGetChild(frameId, PT_OBSERVE_CHILD_VIEW)))
                    FrameSendMsg(roster, PT_ROSTER_MSG_TAKE_CHANGED, 0,
                                 reinterpret_cast<uintptr_t>(&changed));
                if (changed)
                    FrameNotifyParent(frameId, PT_OBSERVE_NOTIFY_RESIZE, 0, 0);
            }
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            ObPanelLayout(frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            ObPanelCalcSize(frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
