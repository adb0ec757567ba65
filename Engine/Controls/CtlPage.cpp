// Tabbed pages.
#include "Engine/Controls/CtlPage.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <algorithm>
#include <limits>

namespace {

// All bits set reads as -1 when signed, which falls in the tab code range, so no page code can
// equal it.
constexpr uint32_t CTL_PAGE_NONE = uint32_t(-1);
constexpr uint32_t CTL_PAGE_TAB_STYLES = FRAME_STYLE_RELAYOUT_PARENT | CTLBTN_STYLE_CLICK_ON_PRESS;
constexpr int32_t CTL_PAGE_LAYER_TAB = -1;
constexpr int32_t CTL_PAGE_LAYER_CURRENT_TAB = 1;

// One record per control, created on FRAME_MSG_CREATE, kept in the frame's param word and deleted
// on FRAME_MSG_DESTROY.
struct CtlPageRecord {
    FrameId frameId = 0;
    // Holds a page code, not a tab code; the tab is found at its complement.
    uint32_t current = CTL_PAGE_NONE;
    // Starts at 1 so that a first layout with a single row does not ask for another layout.
    uint32_t rows = 1;  // of the wrapped tab row at the last layout
};

// Hidden tabs count too. The lone tab hidden by CtlPageAdd must still be counted, or adding a
// second page would not bring the row back.
uint32_t CtlPageTabCount(FrameId frameId) {
    uint32_t count = 0;
    for (FrameId child = FrameGetFirstChild(frameId); child; child = FrameGetNextSibling(child))
        if (CtlPageIsTabCode(FrameGetChildCode(child)))
            ++count;
    return count;
}

// With the style set, the row is hidden for zero tabs as well as for one; without the style it
// counts as present even when there are no tabs.
bool CtlPageRowHidden(FrameId frameId, uint32_t styles) {
    return (styles & CTL_PAGE_STYLE_HIDE_SINGLE_TAB) && CtlPageTabCount(frameId) < 2;
}

// The metrics start zeroed, so fields that nobody fills in read as null or 0. The answer comes
// through a message and can therefore run other procedures, which is why CtlPageLayout checks the
// frame again afterwards.
CtlPageMetrics CtlPageAskMetrics(FrameId frameId, bool rowHidden) {
    CtlPageMetrics metrics{};
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_METRICS, rowHidden ? 1 : 0,
                 reinterpret_cast<uintptr_t>(&metrics));
    return metrics;
}

// Hides the old page and unchecks its tab, then does the reverse for the new one. Only a click on
// a tab passes notify as true; CTL_PAGE_MSG_SELECT and the first page added stay silent.
void CtlPageSwitch(const FrameMsgHdr* hdr, CtlPageRecord* record, uint32_t code, bool notify) {
    const FrameId frameId = hdr->frameId;
    if (code == record->current)
        return;
    // The page is looked up before anything is hidden, so a failed selection leaves the current
    // page in place.
    const FrameId page = FrameGetChild(frameId, code);
    if (!page) {
        LogMsg(LOG_ERROR, "Page control %u: no page %d to select", unsigned(frameId),
               int32_t(code));
        return;
    }
    // Without this test the tab lookup below would go wrong for the first page: the complement of
    // CTL_PAGE_NONE is 0, which is the code of a page and not of a tab.
    if (record->current != CTL_PAGE_NONE) {
        if (const FrameId oldPage = FrameGetChild(frameId, record->current))
            FrameShow(oldPage, false);
        if (const FrameId oldTab = FrameGetChild(frameId, ~record->current)) {
            CtlBtnSetChecked(oldTab, false);
            FrameSetLayer(oldTab, CTL_PAGE_LAYER_TAB);
        }
    }
    FrameShow(page, true);
    if (const FrameId tab = FrameGetChild(frameId, ~code)) {
        CtlBtnSetChecked(tab, true);
        FrameSetLayer(tab, CTL_PAGE_LAYER_CURRENT_TAB);
    }
    FrameContentClear(frameId);
    FrameInvalidateLayout(frameId);
    // With these styles CtlPageCalcSize reports the size of the current page, so a switch can
    // change the size of the control itself and not just its contents.
    if (hdr->styles & (CTL_PAGE_STYLE_HEIGHT_OF_PAGE | CTL_PAGE_STYLE_WIDTH_OF_PAGE))
        FrameRequestLayout(frameId);
    // Set after the old page and tab were looked up through it, and before activation and the
    // notification, so that a handler asking for the current page then gets the new code.
    record->current = code;
    FrameActivate(page);
    // Activation may run code that destroys this frame, and the record with it. From here on only
    // the local copy of the id is used.
    if (notify && FrameIsValid(frameId))
        FrameNotifyParent(frameId, CTL_PAGE_NOTIFY_SELECTED, code, 0);
}

// Creates the page hidden, then its tab, then pushes the skins on both. Returns 0 if the control
// or one of the new frames does not survive its creation, since creating a frame runs its
// procedure.
FrameId CtlPageAdd(const FrameMsgHdr* hdr, CtlPageRecord* record, const CtlPageItem* item) {
    const FrameId frameId = hdr->frameId;
    ASSERT_TEXT(item, "item");
    ASSERT_TEXT(!CtlPageIsTabCode(item->code), "!IsBtnCode(item.code)");
    // Read before the page is created, because the new page would itself count as a child.
    const bool hadChild = FrameGetFirstChild(frameId) != 0;
    const FrameId page = FrameCreate(frameId, item->pageStyles | FRAME_STYLE_RESIZE_PARENT,
                                     item->code, item->pageProc, item->pageCreateParam, nullptr);
    if (!FrameIsValid(frameId) || !page || !FrameIsValid(page))
        return 0;
    FrameShow(page, false);
    // The complement ties the tab to its page: page 2 gets tab code 0xFFFFFFFD, which is -3 when
    // signed, and complementing that gives 2 again.
    const FrameId tab = FrameCreate(frameId, CTL_PAGE_TAB_STYLES, ~item->code, CtlBtnProc,
                                    item->tabCreateParam, nullptr);
    if (!FrameIsValid(frameId) || !tab || !FrameIsValid(tab))
        return 0;
    FrameSetLayer(tab, CTL_PAGE_LAYER_TAB);
    // Asked after the tab exists so that the count includes it. With the hide style the first page
    // gets the metrics of a hidden row and the second those of a visible one.
    const CtlPageMetrics metrics =
        CtlPageAskMetrics(frameId, CtlPageRowHidden(frameId, hdr->styles));
    // The index of the pushed class is kept as user data, as the loop below needs it to replace
    // that same entry when the skins change.
    FrameSetUserData(tab, FramePushClass(tab, metrics.tabSkin, 0));
    FrameSetUserData(page, FramePushClass(page, metrics.pageSkin, 0));
    if (!hadChild) {
        // The tab already exists here, so the switch can check it and raise its layer even if the
        // row is then hidden.
        CtlPageSwitch(hdr, record, item->code, false);
        if (hdr->styles & CTL_PAGE_STYLE_HIDE_SINGLE_TAB)
            FrameShow(tab, false);
    } else if (hdr->styles & CTL_PAGE_STYLE_HIDE_SINGLE_TAB) {
        // The skins may differ once the row shows: every frame up to the new
        // ones takes the skin of the new metrics.
        for (FrameId child = FrameGetFirstChild(frameId); child;
             child = FrameGetNextSibling(child)) {
            const bool isTab = CtlPageIsTabCode(FrameGetChildCode(child));
            FrameSetClass(child, uint32_t(FrameGetUserData(child)),
                          isTab ? metrics.tabSkin : metrics.pageSkin, 0);
            // Setting a class can run procedures that destroy frames, and the walk needs a live
            // child to reach its next sibling.
            if (!FrameIsValid(frameId) || !FrameIsValid(child))
                return 0;
            // Brings back the first tab, hidden while it was alone. Pages are left as they are,
            // since only the current one may show.
            if (isTab)
                FrameShow(child, true);
            if (child == tab)
                break;
        }
    }
    FrameContentClear(frameId);
    FrameInvalidateLayout(frameId);
    return page;
}

// Vertical positions grow upwards: the pages start at 0 and the first tab row ends at the client
// height. Tabs are placed first because the bottom of the lowest row decides how much height the
// pages get.
void CtlPageLayout(const FrameMsgHdr* hdr, CtlPageRecord* record, const FrameMsgLayout* layout) {
    const FrameId frameId = hdr->frameId;
    const float W = layout->clientWidth, H = layout->clientHeight;
    const bool rowHidden = CtlPageRowHidden(frameId, hdr->styles);
    // Stands when the row is hidden: the pages then take the whole client area.
    float pageHeight = H;
    if (!rowHidden) {
        const CtlPageMetrics m = CtlPageAskMetrics(frameId, false);
        if (!FrameIsValid(frameId))
            return;
        const bool wrap = (hdr->styles & CTL_PAGE_STYLE_WRAP_TABS) != 0;
        const float available[2] = {W, m.tabHeight};
        // No limit at first. Wrapping rows leave it so, and their tabs keep the width they ask
        // for, subject to the minimum.
        float cap = std::numeric_limits<float>::infinity();
        uint32_t shown = 0;
        for (FrameId child = FrameGetFirstChild(frameId); child; child = FrameGetNextSibling(child))
            if (CtlPageIsTabCode(FrameGetChildCode(child)) && FrameIsShown(child))
                ++shown;
        if (!wrap) {
            // Each pass either fits, settles on the even share or lowers the
            // cap to the widest tab still below it; once no tab is below
            // the cap the next pass settles, so shown + 1 passes suffice.
            const float room = std::max(W - m.inset, 0.0f);
            // Example with room 100, no gap and tabs of 20, 50 and 60: the total of 130 does not
            // fit, so the cap drops to 60 and then to 50. Now 20 is the widest tab below the cap,
            // and it is under the even share of 33.3, which becomes the cap. The tabs end at 20,
            // 33.3 and 33.3.
            for (uint32_t pass = 0; pass <= shown; ++pass) {
                float total = 0, largest = 0;
                uint32_t n = 0;
                for (FrameId child = FrameGetFirstChild(frameId); child;
                     child = FrameGetNextSibling(child)) {
                    if (!CtlPageIsTabCode(FrameGetChildCode(child)) || !FrameIsShown(child))
                        continue;
                    float size[2] = {0, 0};
                    FrameCalcSize(child, available, size);
                    const float w = std::min(size[0], cap);
                    // Only widths strictly below the cap qualify. A tab already cut to the cap
                    // would otherwise be picked again and the cap would not move.
                    if (largest < w && w < cap)
                        largest = w;
                    total += m.gap + w;
                    ++n;
                }
                if (room >= total)
                    break;
                // Every tab below the cap is narrower than the even share, so those keep their
                // width and the wider ones are cut to the share.
                if (n > 0 && largest < room / float(n)) {
                    cap = room / float(n);
                    break;
                }
                cap = largest;
            }
        }
        // y is the lower edge of the current row, beginning with the topmost one.
        float x = m.inset, y = H - m.tabHeight;
        uint32_t rows = 1;
        for (FrameId child = FrameGetFirstChild(frameId); child;
             child = FrameGetNextSibling(child)) {
            if (!CtlPageIsTabCode(FrameGetChildCode(child)) || !FrameIsShown(child))
                continue;
            float size[2] = {0, 0};
            FrameCalcSize(child, available, size);
            // The minimum is applied last and wins over the cap: with a cap of 33 and a minimum of
            // 40 the tab is 40 wide, even if the row then exceeds the control.
            const float width = std::max(std::min(size[0], cap), m.minTabWidth);
            // The last condition keeps a tab that is wider than the control from leaving an empty
            // row before it. For width 100, inset 0, gap 1 and three tabs of 40, the third would
            // start at 82 and moves to a second row.
            if (wrap && x + m.gap + width > W && x > m.inset) {
                x = m.inset;
                y -= m.tabHeight;
                ++rows;
            }
            const float offset[2] = {x, y}, extent[2] = {width, m.tabHeight};
            FrameSetRect(child, offset, extent);
            x += width + m.gap;
        }
        // y is now the bottom of the lowest row. With height 200 and two rows of 20 it is 160,
        // less the row gap. The limit of 0 covers a control too low for its rows.
        pageHeight = std::max(y - m.rowGap, 0.0f);
        // A change in the number of rows changes the control's height.
        if (wrap && rows != record->rows) {
            // Stored before the request, so a following layout with the same number of rows does
            // not ask again.
            record->rows = rows;
            FrameRequestLayout(frameId);
        }
    }
    // Hidden pages are placed too, so a page already has its rectangle when a switch shows it.
    for (FrameId child = FrameGetFirstChild(frameId); child; child = FrameGetNextSibling(child)) {
        if (CtlPageIsTabCode(FrameGetChildCode(child)))
            continue;
        const float offset[2] = {0, 0}, extent[2] = {W, pageHeight};
        FrameSetRect(child, offset, extent);
    }
}

// Measures pages afresh but derives the number of tab rows from where the last layout put the
// tabs. That is why CtlPageLayout requests another layout when its row count changes.
void CtlPageCalcSize(const FrameMsgHdr* hdr, const CtlPageRecord* record,
                     const FrameMsgCalcSize* calc) {
    const FrameId frameId = hdr->frameId;
    const float available[2] = {calc->availableWidth, calc->availableHeight};
    float width = 0, height = 0, currentSize[2] = {0, 0};
    // The extremes start inverted, so without shown tabs the test for extra rows fails.
    float highest = -std::numeric_limits<float>::infinity();
    float lowest = std::numeric_limits<float>::infinity(), tallest = 0;
    for (FrameId child = FrameGetFirstChild(frameId); child; child = FrameGetNextSibling(child)) {
        const uint32_t code = FrameGetChildCode(child);
        float rect[4], client[4], clip[4];
        if (CtlPageIsTabCode(code)) {
            if (!FrameIsShown(child))
                continue;
            FrameGetRects(child, rect, client, clip);
            highest = std::max(highest, rect[1]);
            lowest = std::min(lowest, rect[1]);
            tallest = std::max(tallest, rect[3] - rect[1]);
            continue;
        }
        float size[2] = {0, 0};
        // Pages that are not shown are measured as well: by default the control is as large as its
        // largest page and keeps that size across a switch.
        FrameCalcSize(child, available, size);
        width = std::max(width, size[0]);
        height = std::max(height, size[1]);
        if (code == record->current) {
            currentSize[0] = size[0];
            currentSize[1] = size[1];
        }
    }
    // Without a current page currentSize is still 0, and so is the dimension that follows it.
    if (hdr->styles & CTL_PAGE_STYLE_HEIGHT_OF_PAGE)
        height = currentSize[1];
    if (hdr->styles & CTL_PAGE_STYLE_WIDTH_OF_PAGE)
        width = currentSize[0];
    if (!CtlPageRowHidden(frameId, hdr->styles)) {
        const CtlPageMetrics m = CtlPageAskMetrics(frameId, false);
        // Counts the rows beyond the first. Three rows of height 20 with lower edges at 180, 160
        // and 140 give 40 / 20 = 2 extra rows; the line after adds the first. The test on tallest
        // also prevents a division by zero.
        if ((hdr->styles & CTL_PAGE_STYLE_WRAP_TABS) && tallest > 0 && highest > lowest)
            height += m.tabHeight * float(uint32_t((highest - lowest) / tallest));
        height += m.tabHeight;
    }
    calc->outSize[0] = width;
    calc->outSize[1] = height;
}

}  // namespace

// Cases that break go on to FrameDefProc. Those that may run outside code first check that the
// frame still exists and return 0 if not, because hdr and record may no longer be usable.
uint32_t CtlPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlPageRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    // Before creation and after destruction there is no record, and the cases below rely on one.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!record, "!obj");
            record = new CtlPageRecord;
            record->frameId = frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            break;
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Pages' own notifications go up; the framework's (below
            // FRAME_NOTIFY_EX) stay with this frame's default handling.
            if (!CtlPageIsTabCode(notify->childCode) && notify->notifyId >= FRAME_NOTIFY_EX) {
                // This record lives on the stack, so the parent can use the pointer only during
                // the notification and must copy what it wants to keep.
                const CtlPageNotifyRecord up{notify->childCode, notify->notifyId,
                                             notify->notifyData};
                FrameNotifyParent(frameId, CTL_PAGE_NOTIFY_PAGE_NOTIFY,
                                  reinterpret_cast<uintptr_t>(&up), 0);
            } else if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                // The click comes from the tab, so its code is complemented to get the page.
                CtlPageSwitch(hdr, record, ~notify->childCode, true);
            }
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_LAYOUT:
            CtlPageLayout(hdr, record, reinterpret_cast<const FrameMsgLayout*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_CALC_SIZE:
            CtlPageCalcSize(hdr, record, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case CTL_PAGE_MSG_ADD_PAGE: {
            // The result goes to the caller's memory, not to the record, so it can be written
            // before the frame is checked.
            const FrameId page = CtlPageAdd(hdr, record, reinterpret_cast<const CtlPageItem*>(p1));
            if (p2)
                *reinterpret_cast<FrameId*>(p2) = page;
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case CTL_PAGE_MSG_DISABLE_PAGE:
        case CTL_PAGE_MSG_ENABLE_PAGE: {
            const uint32_t code = uint32_t(p1);
            ASSERT_TEXT(!CtlPageIsTabCode(code), "!IsBtnCode(pageCode)");
            // Only the tab is enabled or disabled, and an unknown code is ignored.
            // CTL_PAGE_MSG_SELECT does not look at this state and can still show the page of a
            // disabled tab.
            if (const FrameId tab = FrameGetChild(frameId, ~code))
                FrameEnable(tab, hdr->msgId == CTL_PAGE_MSG_ENABLE_PAGE);
            break;
        }
        case CTL_PAGE_MSG_GET_CURRENT:
            ASSERT_TEXT(p2, "code");
            *reinterpret_cast<uint32_t*>(p2) = record->current;
            break;
        case CTL_PAGE_MSG_GET_PAGE_FRAME: {
            const uint32_t code = uint32_t(p1);
            ASSERT_TEXT(!CtlPageIsTabCode(code), "!IsBtnCode(pageCode)");
            ASSERT_TEXT(p2, "itemFrame");
            *reinterpret_cast<FrameId*>(p2) = FrameGetChild(frameId, code);
            break;
        }
        // Pure arithmetic on the code; it does not check that such a page exists.
        case CTL_PAGE_MSG_GET_PAGE_CODE:
            ASSERT_TEXT(CtlPageIsTabCode(uint32_t(p1)), "IsBtnCode(btnCode)");
            ASSERT_TEXT(p2, "pageCode");
            *reinterpret_cast<uint32_t*>(p2) = ~uint32_t(p1);
            break;
        case CTL_PAGE_MSG_IS_PAGE_ENABLED: {
            const uint32_t code = uint32_t(p1);
            ASSERT_TEXT(!CtlPageIsTabCode(code), "!IsBtnCode(pageCode)");
            ASSERT_TEXT(p2, "isEnabled");
            // The state is read from the tab because that is where enabling and disabling put it.
            // Unlike those two messages, the query requires the page's tab to exist.
            const FrameId tab = FrameGetChild(frameId, ~code);
            ASSERT_TEXT(tab, "btnFrame");
            *reinterpret_cast<uint32_t*>(p2) = FrameIsEnabled(tab) ? 1 : 0;
            break;
        }
        case CTL_PAGE_MSG_SELECT:
            ASSERT_TEXT(!CtlPageIsTabCode(uint32_t(p1)), "!IsBtnCode(code)");
            CtlPageSwitch(hdr, record, uint32_t(p1), false);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case CTL_PAGE_MSG_GET_METRICS:
            // The default row: no skins, no inset, gaps of 1 between tabs,
            // tabs 20 high.
            *reinterpret_cast<CtlPageMetrics*>(p2) = {nullptr, nullptr, 0.0f, 1.0f,
                                                      0.0f,    20.0f,   0.0f};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Returns 0 if the page could not be added. The item is passed by address, and the message is sent
// before this returns, so a temporary will do.
FrameId CtlPageAddPage(FrameId frameId, const CtlPageItem& item) {
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_ADD_PAGE, reinterpret_cast<uintptr_t>(&item),
                 reinterpret_cast<uintptr_t>(&page));
    return page;
}

FrameId CtlPageGetPageFrame(FrameId frameId, uint32_t pageCode) {
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_PAGE_FRAME, pageCode,
                 reinterpret_cast<uintptr_t>(&page));
    return page;
}

// The result stays CTL_PAGE_NONE if the message is not answered.
uint32_t CtlPageGetPageCode(FrameId frameId, uint32_t tabCode) {
    uint32_t code = CTL_PAGE_NONE;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_PAGE_CODE, tabCode, reinterpret_cast<uintptr_t>(&code));
    return code;
}

bool CtlPageIsPageEnabled(FrameId frameId, uint32_t pageCode) {
    uint32_t enabled = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_IS_PAGE_ENABLED, pageCode,
                 reinterpret_cast<uintptr_t>(&enabled));
    return enabled != 0;
}

// CTL_PAGE_NONE until a first page has been added.
uint32_t CtlPageGetCurrent(FrameId frameId) {
    uint32_t code = CTL_PAGE_NONE;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_CURRENT, 0, reinterpret_cast<uintptr_t>(&code));
    return code;
}

void CtlPageSelect(FrameId frameId, uint32_t pageCode) {
    FrameSendMsg(frameId, CTL_PAGE_MSG_SELECT, pageCode, 0);
}
