// The input-method candidate window. See CtlImeCand.h.
#include "Engine/Controls/CtlImeCand.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"

#include <algorithm>
#include <cstdio>

namespace {

// Shows one page of input-method candidates in child frames and turns clicks on them into
// input-method commands. Creation asks for a skin and builds all the children hidden; each update
// message then fills the items, shows the controls that suit a row or a column, moves the
// highlight and requests a new layout. Size calculation and layout both work from the natural
// sizes of the shown children, so they have to agree on order and gaps. Notifications from the
// children rely on the page start kept by the last update. The item procedure further down keeps
// its own copy of label and text and draws them.
constexpr uint32_t CTL_IME_CAND_BACKGROUND = 0x80000000;
constexpr uint32_t CTL_IME_CAND_ITEM_STYLES = 0x4300;
constexpr uint32_t CTL_IME_CAND_COUNTER_STYLES = 0x90000;
constexpr uint32_t CTL_IME_CAND_OP_CLOSE = 2;
constexpr uint32_t CTL_IME_CAND_OP_CHOOSE = 3;
constexpr uint32_t CTL_IME_CAND_OP_PAGE = 4;
// Offered as the available extent when measuring, so that a child reports the size it wants rather
// than one cut to fit.
constexpr float CTL_IME_CAND_HUGE = 1.0e7f;

// The window's state, kept in the frame's parameter from post-create until destroy. The page start
// and the column flag are copies from the last update, because notifications and layout arrive
// without the candidate data.
struct CtlImeCandRecord {
    uint32_t pageStart = 0;
    // Offset on the page of the item last told that it is selected, or -1 for none. It is not the
    // absolute candidate index.
    int32_t highlight = -1;
    uint32_t column = 0;
    CtlImeCandSkin skin{};
    // Made at the first draw and owned here; destroy closes the handle before the record goes.
    HGrMaterial background = nullptr;
};

CtlImeCandSkin CtlImeCandDefaultSkin() {
    return {CtlImeCandNextPageBtnProc,
            CtlImeCandPrevPageBtnProc,
            CtlImeCandItemProc,
            CtlScrollProc,
            CtlTextProc,
            2,
            0,
            6,
            16,
            60,
            24};
}

// The skin's gap after each of the side children, right to left.
constexpr uint32_t CTL_IME_CAND_SIDE[4] = {CTL_IME_CAND_CHILD_COUNTER, CTL_IME_CAND_CHILD_NEXT,
                                           CTL_IME_CAND_CHILD_PREV, CTL_IME_CAND_CHILD_SCROLL};
// The gap lies on the left of the child, since layout works from the right edge inwards. The
// next-page button has no skin field and takes the default of 0, so it touches the previous-page
// button.
float CtlImeCandGap(const CtlImeCandSkin& skin, uint32_t code) {
    switch (code) {
        case CTL_IME_CAND_CHILD_COUNTER:
            return skin.gapAfterCounter;
        case CTL_IME_CAND_CHILD_PREV:
            return skin.gapAfterPrev;
        case CTL_IME_CAND_CHILD_SCROLL:
            return skin.gapAfterScroll;
        default:
            return 0;
    }
}

// Clears the output first, so a child that writes no size counts as 0 by 0.
void CtlImeCandNaturalSize(FrameId child, float out[2]) {
    const float available[2] = {CTL_IME_CAND_HUGE, CTL_IME_CAND_HUGE};
    out[0] = out[1] = 0;
    FrameCalcSize(child, available, out);
}

void CtlImeCandPlace(FrameId child, float x, float y, float width, float height) {
    const float offset[2] = {x, y}, size[2] = {width, height};
    FrameSetRect(child, offset, size);
}

// All children start hidden and stay so until an update decides which ones the current form needs.
// They are made once from the skin's procedures, so a skin changed afterwards has no effect on
// them.
void CtlImeCandCreateChildren(FrameId frameId, const CtlImeCandSkin& skin) {
    const FrameId next = FrameCreate(frameId, CTLBTN_STYLE_NO_BOX, CTL_IME_CAND_CHILD_NEXT,
                                     skin.nextPageProc, 0, nullptr);
    const FrameId prev = FrameCreate(frameId, CTLBTN_STYLE_NO_BOX, CTL_IME_CAND_CHILD_PREV,
                                     skin.prevPageProc, 0, nullptr);
    FrameShowOptional(next, false);
    FrameShowOptional(prev, false);
    // The item codes are consecutive, so code minus the first code is the offset on the page.
    // Update, notification and layout all depend on that.
    for (uint32_t code = CTL_IME_CAND_CHILD_FIRST; code < CTL_IME_CAND_CHILD_TERM; ++code)
        FrameShowOptional(
            FrameCreate(frameId, CTL_IME_CAND_ITEM_STYLES, code, skin.itemProc, 0, nullptr), false);
    FrameShowOptional(
        FrameCreate(frameId, 0, CTL_IME_CAND_CHILD_SCROLL, skin.scrollProc, 0, nullptr), false);
    FrameShowOptional(FrameCreate(frameId, CTL_IME_CAND_COUNTER_STYLES, CTL_IME_CAND_CHILD_COUNTER,
                                  skin.counterProc, 0, nullptr),
                      false);
}

// Takes over one candidate record: items first, then buttons, scroll bar, counter and highlight,
// and at the end the state that later notifications use. A null record leaves the window as it
// was.
void CtlImeCandUpdate(FrameId frameId, CtlImeCandRecord* record, const FrameMsgImeCandidate* c) {
    if (!c)
        return;
    const uint32_t column = c->words[0];
    const uint32_t count = c->words[1];
    const uint32_t label = c->words[2];
    const int32_t selected = int32_t(c->words[3]);
    const uint32_t pageStart = c->words[4];
    uint32_t pageSize = c->words[5];
    uint32_t onPage = c->words[6];
    // Ten item children: a larger page shows its first ten.
    if (pageSize > CTL_IME_CAND_PAGE_MAX)
        pageSize = CTL_IME_CAND_PAGE_MAX;
    // Limits the filled entries to the capped page size, so a slot that is not shown is never
    // treated as holding a candidate.
    if (onPage > pageSize)
        onPage = pageSize;
    // Without a selection the items refuse clicks, the page buttons and the scroll bar stay
    // hidden, and a row's counter shows pages instead of candidates.
    const bool hasSelection = selected != -1;
    const float labelWidth = column ? record->skin.columnLabelWidth : record->skin.rowLabelWidth;

    // The strings lie end to end, each closed by a zero. With the units a, b, 0, c, 0 the first
    // item reads 2 units from 0, the second 1 unit from 3, and at 5 the data is used up.
    uint32_t at = 0;  // the next string, in units of the record's strings
    for (uint32_t k = CTL_IME_CAND_CHILD_FIRST; k < CTL_IME_CAND_CHILD_TERM; ++k) {
        const FrameId item = FrameGetChild(frameId, k);
        if (!item)
            continue;
        const uint32_t index = k - CTL_IME_CAND_CHILD_FIRST;
        const bool shown = index < pageSize;
        FrameShow(item, shown);
        // Slots between the filled count and the page size stay visible but disabled and get no
        // text, so a short last page keeps its number of slots.
        FrameEnable(item, index < onPage);
        if (!shown)
            continue;
        CtlImeCandItem set{};
        const uint32_t number = label + index;
        // The tenth label is shown as 0: with a first label of 1, the item at offset 9 gets number
        // 10 and so 0.
        set.labelNumber = number == 10 ? 0 : number;
        set.labelWidth = labelWidth;
        set.selectable = hasSelection ? 1 : 0;
        if (index < onPage && c->strings && at < c->stringUnits) {
            uint32_t length = 0;
            // The length test comes before the read, so a last string without a closing zero ends
            // at the end of the data.
            while (at + length < c->stringUnits && c->strings[at + length])
                ++length;
            set.text = c->strings + at;
            set.textLength = length;
            at += length + 1;
        }
        // The item copies the text while handling the message. That matters because the set lives
        // on this stack frame and its text points into the caller's record.
        FrameSendMsg(item, CTL_IME_CAND_ITEM_MSG_SET, reinterpret_cast<uintptr_t>(&set), 0);
        // A handler may have destroyed the window during the send, and destroy deletes the record,
        // so nothing here may be touched after that.
        if (!FrameIsValid(frameId))
            return;
    }

    // Page buttons belong to the row form and the scroll bar to the column form, so the two are
    // never shown together.
    const bool buttons = !column && hasSelection;
    const FrameId next = FrameGetChild(frameId, CTL_IME_CAND_CHILD_NEXT);
    const FrameId prev = FrameGetChild(frameId, CTL_IME_CAND_CHILD_PREV);
    FrameShowOptional(next, buttons);
    FrameShowOptional(prev, buttons);
    if (buttons) {
        // The sum is made in 64 bits so that a large page start cannot wrap. With page start 9, 9
        // on the page and 20 candidates, 18 is below 20 and the button is enabled.
        if (next)
            FrameEnable(next, uint64_t(pageStart) + onPage < count);
        if (prev)
            FrameEnable(prev, pageStart != 0);
    }

    const FrameId scroll = FrameGetChild(frameId, CTL_IME_CAND_CHILD_SCROLL);
    const bool bar = column && hasSelection;
    FrameShowOptional(scroll, bar);
    if (bar && scroll) {
        // The record's counts are the input method's: kept within the bar's range.
        const int32_t last = int32_t(std::min<uint64_t>(count ? count - 1 : 0, INT32_MAX));
        // Range and page size go in before the position, because the bar limits the position by
        // both. The page size is the input method's own, not the one capped at ten.
        CtlScrollSetRange(scroll, 0, last);
        CtlScrollSetPage(scroll, c->words[5]);
        CtlScrollSetPos(scroll, int32_t(std::min<uint64_t>(pageStart, INT32_MAX)));
    }

    const FrameId counter = FrameGetChild(frameId, CTL_IME_CAND_CHILD_COUNTER);
    FrameShowOptional(counter, !column);
    if (!column && counter) {
        // Two 32-bit numbers of up to 10 digits, the slash and the terminator need 22 characters,
        // so both buffers hold the longest counter.
        char16_t text[32];
        char narrow[32];
        if (!hasSelection) {
            // Counts pages, rounding the total up; a page size of 0 is taken as 1 to avoid
            // dividing by zero. Page start 9, size 9 and 20 candidates give 2/3.
            const uint32_t size = c->words[5] ? c->words[5] : 1;
            std::snprintf(narrow, sizeof(narrow), "%u/%u", pageStart / size + 1,
                          uint32_t((uint64_t(count) + size - 1) / size));
        } else {
            // Counts candidates from 1: selected index 4 of 20 gives 5/20.
            std::snprintf(narrow, sizeof(narrow), "%u/%u", uint32_t(selected) + 1, count);
        }
        uint32_t i = 0;
        for (; narrow[i]; ++i)
            text[i] = char16_t(narrow[i]);
        // The loop stops at the terminator without copying it, so it is added here.
        text[i] = 0;
        CtlTextSetDecodedText(counter, text);
    }

    // Turns the absolute selection into an offset on the page. Page start 9 with 9 on the page and
    // selection 12 gives 3. A negative selection other than -1 becomes a huge number in 64 bits
    // and highlights nothing.
    int32_t highlight = -1;
    if (hasSelection && uint32_t(selected) >= pageStart &&
        uint64_t(selected) < uint64_t(pageStart) + onPage)
        highlight = int32_t(uint32_t(selected) - pageStart);
    // Only the item that loses the highlight and the one that gains it are told. The old one is
    // cleared first, and an unchanged offset sends nothing even when the page has new text.
    if (highlight != record->highlight) {
        if (record->highlight >= 0)
            if (const FrameId old =
                    FrameGetChild(frameId, CTL_IME_CAND_CHILD_FIRST + uint32_t(record->highlight)))
                FrameSendMsg(old, CTL_IME_CAND_ITEM_MSG_SELECT, 0, 0);
        if (highlight >= 0)
            if (const FrameId now =
                    FrameGetChild(frameId, CTL_IME_CAND_CHILD_FIRST + uint32_t(highlight)))
                FrameSendMsg(now, CTL_IME_CAND_ITEM_MSG_SELECT, 1, 0);
        record->highlight = highlight;
    }
    record->pageStart = pageStart;
    record->column = column;
    // The parent is asked too, since new texts or another form can change the size this window
    // wants.
    FrameRequestLayout(frameId);
    if (const FrameId parent = FrameGetParent(frameId))
        FrameRequestLayout(parent);
}

// Handles the items, the page buttons and the scroll bar in turn; other children and other
// notifications are ignored. The stored page start is not changed here, only by the next update.
void CtlImeCandNotify(FrameId frameId, CtlImeCandRecord* record, const FrameMsgNotify* notify) {
    const uint32_t code = notify->childCode;
    if (code >= CTL_IME_CAND_CHILD_FIRST && code < CTL_IME_CAND_CHILD_TERM) {
        if (notify->notifyId == CTL_IME_CAND_ITEM_NOTIFY_ACTIVATE) {
            // The input method expects the index in the whole list: page start 9 and child code 4
            // give 9 + 2 = 11. Choosing goes before closing.
            CtlEditImeCommand(CTL_IME_CAND_OP_CHOOSE,
                              record->pageStart + (code - CTL_IME_CAND_CHILD_FIRST));
            CtlEditImeCommand(CTL_IME_CAND_OP_CLOSE, 0);
        }
        return;
    }
    if (code == CTL_IME_CAND_CHILD_NEXT || code == CTL_IME_CAND_CHILD_PREV) {
        // The buttons send no page command; they press the key and leave the turn to the input
        // method.
        if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
            if (code == CTL_IME_CAND_CHILD_NEXT)
                OsInputPressPageDown();
            else
                OsInputPressPageUp();
        }
        return;
    }
    if (code != CTL_IME_CAND_CHILD_SCROLL || notify->notifyId < 7 || notify->notifyId > 11)
        return;
    const uint32_t pageSize = CtlScrollGetPage(notify->childFrameId);
    // A page step keeps one candidate in view. With page size 9 and page start 9, paging forward
    // aims at 17 and paging back at 1.
    const float page = pageSize > 1 ? float(pageSize - 1) : 0;
    const float start = float(record->pageStart);
    // Worked out in float so that stepping back from 0 goes negative and is clamped to 0 instead
    // of wrapping. The upper bound used below, 2147483520, is the largest float under 2^31, so the
    // conversion to a signed integer stays in range.
    float target;
    switch (notify->notifyId) {
        case 7:
            target = start + 1;
            break;
        case 8:
            target = start - 1;
            break;
        case 9:
            target = start + page;
            break;
        case 10:
            target = start - page;
            break;
        default:
            target = float(int32_t(uint32_t(notify->notifyData)));
            break;
    }
    // The bar keeps the page start where a whole page still fits.
    CtlScrollSetPos(notify->childFrameId, int32_t(std::clamp(target, 0.0f, 2147483520.0f)));
    // Sends the position read back from the bar, not the target, so the input method gets the
    // value after the bar's own limits.
    CtlEditImeCommand(CTL_IME_CAND_OP_PAGE, uint32_t(CtlScrollGetPos(notify->childFrameId)));
    (void)frameId;
}

bool CtlImeCandShown(FrameId frameId, uint32_t code, FrameId* child) {
    *child = FrameGetChild(frameId, code);
    return *child && FrameIsShown(*child);
}

// Places the side children from the right edge inwards, then gives the items what is left. Hidden
// children take no room and no gap.
void CtlImeCandLayout(FrameId frameId, const CtlImeCandRecord* record,
                      const FrameMsgLayout* layout) {
    const float width = layout->clientWidth, height = layout->clientHeight;
    float x = width;
    for (const uint32_t code : CTL_IME_CAND_SIDE) {
        FrameId child = 0;
        if (!CtlImeCandShown(frameId, code, &child))
            continue;
        float size[2];
        CtlImeCandNaturalSize(child, size);
        // With a client width of 300 and a counter 40 wide, the counter goes to 260, and after its
        // gap of 6 the next child ends at 254.
        x -= size[0];
        CtlImeCandPlace(child, x, 0, size[0], size[1]);
        x -= CtlImeCandGap(record->skin, code);
    }
    // The side children may need more than the whole width; the items then get an area of 0 rather
    // than a negative one.
    const float area = x > 0 ? x : 0;
    // A column fills downwards from the full height, so the first candidate has the highest y
    // offset; a row starts at x 0.
    float at = record->column ? height : 0;
    for (uint32_t code = CTL_IME_CAND_CHILD_FIRST; code < CTL_IME_CAND_CHILD_TERM; ++code) {
        FrameId item = 0;
        if (!CtlImeCandShown(frameId, code, &item))
            continue;
        float size[2];
        CtlImeCandNaturalSize(item, size);
        if (record->column) {
            at -= size[1];
            CtlImeCandPlace(item, 0, at, area, size[1]);
        } else {
            // An item that would run past the area is moved left to end at its edge, but not below
            // 0. At 80 with width 30 in an area of 100 it goes to 70.
            float left = at;
            if (left + size[0] > area)
                left = area - size[0] > 0 ? area - size[0] : 0;
            CtlImeCandPlace(item, left, 0, size[0], height);
            at += size[0];
        }
    }
}

// The counterpart of the layout: a column takes its widest item and the sum of the heights, a row
// the sum of the widths and its tallest item. Side children add width and gap but no height, so
// the items alone decide the height.
void CtlImeCandCalcSize(FrameId frameId, const CtlImeCandRecord* record,
                        const FrameMsgCalcSize* calc) {
    float width = 0, height = 0;
    for (uint32_t code = CTL_IME_CAND_CHILD_FIRST; code < CTL_IME_CAND_CHILD_TERM; ++code) {
        FrameId item = 0;
        if (!CtlImeCandShown(frameId, code, &item))
            continue;
        float size[2];
        CtlImeCandNaturalSize(item, size);
        if (record->column) {
            width = size[0] > width ? size[0] : width;
            height += size[1];
        } else {
            width += size[0];
            height = size[1] > height ? size[1] : height;
        }
    }
    // The minimum applies to the items alone, before the side children are added: items 50 wide
    // are raised to 60, and a scroll bar then comes on top.
    if (record->column && width < record->skin.minColumnWidth)
        width = record->skin.minColumnWidth;
    for (const uint32_t code : CTL_IME_CAND_SIDE) {
        FrameId child = 0;
        if (!CtlImeCandShown(frameId, code, &child))
            continue;
        float size[2];
        CtlImeCandNaturalSize(child, size);
        width += size[0] + CtlImeCandGap(record->skin, code);
    }
    calc->outSize[0] = width;
    calc->outSize[1] = height;
}

// ---------------------------------------------------------------------------
// Items

struct CtlImeCandItemRecord {
    uint32_t labelNumber = 0;
    float labelWidth = 0;
    // Always ends in a zero that is part of its count, so a count of 1 means empty and the length
    // is the count less 1.
    TArray<char16_t> text{128};
    uint32_t selectable = 0;
    uint32_t selected = 0;
};

}  // namespace

uint32_t CtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlImeCandRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_POST_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            record = new CtlImeCandRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            // The defaults go in before the query, so a class above needs to change only the
            // fields it cares about; this procedure's own answer to the query leaves them as they
            // are.
            record->skin = CtlImeCandDefaultSkin();
            FrameSendMsg(frameId, CTL_IME_CAND_MSG_QUERY_SKIN, 0,
                         reinterpret_cast<uintptr_t>(&record->skin));
            // The query runs other handlers, which may destroy the window and with it the record
            // holding the skin.
            if (FrameIsValid(frameId))
                CtlImeCandCreateChildren(frameId, record->skin);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (record) {
                if (record->background)
                    HandleClose(HandleFrom(record->background));
                delete record;
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The background is added only while layer 0 is being rebuilt.
            if (!record || !(draw->invalidLayers & 1) || !FrameContentIsRebuilding(frameId, 0))
                break;
            if (!record->background)
                record->background =
                    GrMaterialCreateSolid(CTL_IME_CAND_BACKGROUND, FRAME_MATERIAL_FLAGS, 0);
            const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
            // The frame's extent moved to a zero origin, so the quad covers the whole window.
            const float rect[4] = {0, 0, draw->frame[2] - draw->frame[0],
                                   draw->frame[3] - draw->frame[1]};
            FrameContentAddMaterialQuad(frameId, rect, record->background, texPos, texDims, 0,
                                        nullptr);
            break;
        }
        case FRAME_MSG_NOTIFY:
            if (record)
                CtlImeCandNotify(frameId, record, reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT:
            if (record)
                CtlImeCandLayout(frameId, record, reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            if (record)
                CtlImeCandCalcSize(frameId, record, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            break;
        case CTL_IME_CAND_MSG_UPDATE:
            if (record)
                CtlImeCandUpdate(frameId, record,
                                 reinterpret_cast<const FrameMsgImeCandidate*>(p1));
            return 0;
        case CTL_IME_CAND_MSG_QUERY_SKIN:
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

namespace {

// Both page buttons are the ordinary button with a fixed caption. The caption is set at
// post-create, and every message still goes on to the base.
uint32_t CtlImeCandPageBtn(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                           const char16_t* caption) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlBtnProc;
    else if (hdr->msgId == FRAME_MSG_POST_CREATE)
        CtlBtnSetDecodedText(hdr->frameId, caption);
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

uint32_t CtlImeCandNextPageBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return CtlImeCandPageBtn(hdr, p1, p2, u">");
}

uint32_t CtlImeCandPrevPageBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return CtlImeCandPageBtn(hdr, p1, p2, u"<");
}

uint32_t CtlImeCandItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlImeCandItemRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    // Before creation and after destruction there is no record, so such messages go straight to
    // the base and the cases below can use the record unchecked.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE:
            record = new CtlImeCandItemRecord;
            record->text.Add(0);
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            break;
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The selection has layer 4 to itself, so a change of highlight can be redrawn without
            // rebuilding the text.
            if (record->selected && FrameContentIsRebuilding(frameId, 4)) {
                const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
                FrameDrawElement(frameId, CTL_IME_CAND_ITEM_ELEMENT_SELECTION, 0, rect, 4, nullptr);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            if (!FrameContentIsRebuilding(frameId, FRAME_LAYER_TEXT))
                break;
            const char16_t label[2] = {char16_t(u'0' + record->labelNumber % 10), 0};
            const float labelRect[4] = {0, 0, record->labelWidth, draw->clientHeight};
            FrameContentAddText(frameId, label, 1, labelRect, FRAME_TEXT_VCENTER, -1, 1, 0, nullptr,
                                nullptr, FRAME_LAYER_TEXT);
            // The text starts where the label's width ends, the same width that the size
            // calculation adds, so texts line up whatever the digit.
            const float textRect[4] = {record->labelWidth, 0, draw->clientWidth,
                                       draw->clientHeight};
            if (record->text.Count() > 1)
                FrameContentAddText(frameId, record->text.Ptr(), record->text.Count() - 1, textRect,
                                    FRAME_TEXT_VCENTER | FRAME_TEXT_SINGLE_LINE, -1, 0, 0, nullptr,
                                    nullptr, FRAME_LAYER_TEXT);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const float height = FrameTextStyleGetHeight(frameId, -1);
            float width = record->labelWidth;
            if (record->text.Count() > 1) {
                const float rect[4] = {0, 0, 1.0e7f, height};
                float bounds[4] = {0, 0, 0, 0};
                FrameMeasureText(frameId, record->text.Ptr(), record->text.Count() - 1, rect,
                                 FRAME_TEXT_SINGLE_LINE, -1, bounds);
                width += bounds[2] - bounds[0];
            }
            calc->outSize[0] = width;
            calc->outSize[1] = height;
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN:
            // Anything but the left button, and any press on an item that is not selectable or is
            // disabled, falls through to the base.
            if (reinterpret_cast<const FrameMsgMouse*>(p1)->button == 0 && record->selectable &&
                FrameIsEnabledInTree(frameId)) {
                FrameNotifyParent(frameId, CTL_IME_CAND_ITEM_NOTIFY_ACTIVATE, 0, 0);
                return 0;
            }
            break;
        case CTL_IME_CAND_ITEM_MSG_SET: {
            const auto* set = reinterpret_cast<const CtlImeCandItem*>(p1);
            record->labelNumber = set->labelNumber;
            record->labelWidth = set->labelWidth;
            record->selectable = set->selectable;
            // Replaces the text and puts the terminator back even when none is given. The selected
            // flag is left alone, as the window sends it separately.
            record->text.SetCount(0);
            if (set->text)
                record->text.Append(set->text, set->textLength);
            record->text.Add(0);
            FrameContentClearLayers(frameId, FRAME_LAYERS_ALL);
            FrameRequestLayout(frameId);
            return 0;
        }
        case CTL_IME_CAND_ITEM_MSG_SELECT:
            // The flag is reduced to 0 or 1 before comparing, so repeating the same state causes
            // no redraw.
            if (record->selected != (p1 ? 1u : 0u)) {
                record->selected = p1 ? 1 : 0;
                FrameContentClearLayers(frameId, 1u << 4);
            }
            return 0;
        case CTL_IME_CAND_ITEM_MSG_GET: {
            auto* state = reinterpret_cast<CtlImeCandItemState*>(p2);
            state->labelNumber = record->labelNumber;
            state->selectable = record->selectable;
            state->selected = record->selected;
            // Points into the item's own buffer, so the caller must not keep it past the next set
            // message or the item's destruction.
            state->text = record->text.Ptr();
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
