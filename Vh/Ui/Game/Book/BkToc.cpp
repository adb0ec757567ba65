// The book's contents entries. See BkToc.h.
#include "Vh/Ui/Game/Book/BkToc.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Book/BkArt.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "Vh/Ui/Game/Book/BkPage.h"
#include "Vh/Ui/Game/Book/BkPicture.h"

namespace {

// Shows a book's contents as clickable lines, one per page, or the book's picture and title when
// there is nothing to list. A range message makes the contents page clear its list, add an entry
// frame per page index and send each entry its index; the entry then reads that page's info and
// fills its children. Clicks travel the other way: the entry notifies the list, and the contents
// page unwraps the list's item notification and passes the page index to its own parent. The book
// context must exist before either message is sent, because both handlers read it.
constexpr uint32_t TOC_TEXT_NUMBER = 4;
constexpr uint32_t TOC_TEXT_LEADERS = 8;
// A fixed run of dots, set once when the entry is created. Arrange fits the leaders' frame to the
// gap it has to fill and leaves the text alone.
constexpr const char16_t* TOC_LEADERS =
    u" . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . .";
constexpr uint32_t TOC_TITLE_STYLES = 0x300;
constexpr uint32_t TOC_LEADER_STYLES = 0x80000;
constexpr uint32_t TOC_NUMBER_STYLES = 0x300;
constexpr uint32_t TOC_STATE_STYLES = 0x40300;
constexpr int32_t TOC_TEXT_STYLE = 12;
constexpr uint32_t TOC_TITLE_COLOR = 0xFF054B50;
constexpr uint32_t TOC_TITLE_HOVER = 0xFF09828B;
constexpr uint32_t TOC_MOUSE_FLAGS = 17;
constexpr uint32_t TOC_ROW_PRESENT = 3;
constexpr uint32_t TOC_ROW_PUT_IN_JOURNAL = 2;
constexpr uint32_t TOC_ROW_PUT_IN = 4;
constexpr uint32_t TOC_BOOK_JOURNAL = 1;
constexpr float TOC_MARGIN_Y = 4.0f;

// The unit of both layouts: gaps are half of it, and the title's height limit and the least room
// for leaders are twice it.
float TocFontHeight() {
    return FrameGetDefaultFontHeight();
}

class CBkTocEntry : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    uint32_t m_page = 0;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void SetPage(uint32_t page);
    // Places (or measures) the children in {0, 0, width, height}; the
    // leaders follow the room beside the title.
    float Arrange(float width, float height, bool place);
};

void CBkTocEntry::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    // The entry itself takes no mouse input; clicks are meant for its title and its state button.
    FrameSetMouseFlags(self, 0, ~0u);
    if (const FrameId title = FrameCreate(self, TOC_TITLE_STYLES, BK_TOC_ENTRY_CHILD_TITLE,
                                          CtlTextBtnProc, 0, nullptr)) {
        CtlTextBtnSetColor(title, TOC_TITLE_COLOR);
        CtlTextBtnSetHoverColor(title, TOC_TITLE_HOVER);
    }
    // The dots are the same for each page, so their text goes in at creation. The title and the
    // number start without text and get theirs in SetPage.
    if (const FrameId leaders =
            FrameCreate(self, TOC_LEADER_STYLES, BK_TOC_ENTRY_CHILD_LEADERS, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeFormat(
                            TOC_TEXT_LEADERS, {TextStr(TEXT_PARAM_STR1, TOC_LEADERS)})),
                        nullptr))
        FrameSetTextStyle(leaders, TOC_TEXT_STYLE);
    if (const FrameId number = FrameCreate(self, TOC_NUMBER_STYLES, BK_TOC_ENTRY_CHILD_NUMBER,
                                           CtlTextProc, 0, nullptr))
        FrameSetTextStyle(number, TOC_TEXT_STYLE);
    FrameCreate(self, TOC_STATE_STYLES, BK_TOC_ENTRY_CHILD_STATE, BkStateButtonProc, 0, nullptr);
}

void CBkTocEntry::SetPage(uint32_t page) {
    m_page = page;
    // Nothing is cached here: the page's info is read again on each call, so sending the same
    // index again refreshes the line after a page was put in or an item was gained.
    BkPageInfo info{};
    BkUtilGetPageInfo(page, &info);
    const bool journal = BkContextGet()->bookType == TOC_BOOK_JOURNAL;
    if (const FrameId button = Child(BK_TOC_ENTRY_CHILD_STATE)) {
        // These defaults stand for a missing page whose item is not carried: no row to draw and a
        // disabled button. The two branches below replace them for the other cases.
        uint32_t row = BK_ROW_NONE, state = BK_STATE_FOLLOWS;
        bool enabled = false;
        if (info.present) {
            // Present is tested first, so a page that is already in the book offers no action even
            // while another copy of its item is carried.
            row = TOC_ROW_PRESENT;
            state = 0;
        } else if (info.inventoryItem) {
            row = journal ? TOC_ROW_PUT_IN_JOURNAL : TOC_ROW_PUT_IN;
            enabled = true;
        }
        FrameSendMsg(button, BK_STATE_BUTTON_MSG_SET_ROW, row, 0);
        FrameSendMsg(button, BK_STATE_BUTTON_MSG_SET_STATE, state, 0);
        FrameEnable(button, enabled);
        // The mouse flags follow the enabled state in both directions, since an entry can get a
        // new page and must not keep the flags of the one before.
        if (enabled)
            FrameSetMouseFlags(button, TOC_MOUSE_FLAGS, 0);
        else
            FrameSetMouseFlags(button, 0, ~0u);
    }
    if (const FrameId number = Child(BK_TOC_ENTRY_CHILD_NUMBER)) {
        FrameShow(number, !journal);
        if (!journal)
            CtlTextSetText(number,
                           TextEncodeFormat(TOC_TEXT_NUMBER, {TextNum(TEXT_PARAM_NUM1, page)}));
    }
    // Only hiding is done here. In the other book types Arrange decides about the leaders, because
    // that depends on the width the title leaves.
    if (journal)
        FrameShowOptional(Child(BK_TOC_ENTRY_CHILD_LEADERS), false);
    if (const FrameId title = Child(BK_TOC_ENTRY_CHILD_TITLE)) {
        const char16_t* text = BkUtilGetPageTitle(info);
        // A page without title text hides the title, which makes Arrange measure it as zero wide.
        FrameShow(title, text != nullptr);
        if (text)
            CtlTextBtnSetText(title, text);
    }
    // A new title or number changes the widths that Arrange shares out, so the children have to be
    // placed again.
    FrameInvalidateLayout(m_frameId);
}

bool CBkTocEntry::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
    // Without an instance behind hdr->param there is nothing to set. False reports the message as
    // not handled here.
    if (hdr->msgId != BK_TOC_ENTRY_MSG_SET_PAGE || !hdr->param || !*hdr->param)
        return false;
    Ptr<CBkTocEntry>(*hdr)->SetPage(uint32_t(p1));
    *result = 0;
    return true;
}

// Turns a click on a child into the entry's own notification. No page index is sent along, because
// the contents page takes it from the child code of the list item.
void CBkTocEntry::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId != CTLBTN_NOTIFY_CLICKED)
        return;
    if (notify->childCode == BK_TOC_ENTRY_CHILD_STATE)
        FrameNotifyParent(m_frameId, BK_TOC_NOTIFY_STATE, 0, 0);
    else if (notify->childCode == BK_TOC_ENTRY_CHILD_TITLE)
        FrameNotifyParent(m_frameId, BK_TOC_NOTIFY_TITLE, 0, 0);
}

float CBkTocEntry::Arrange(float width, float height, bool place) {
    // One pass serves both measuring and placing, so the height reported by OnFrameCalcSize comes
    // from the same sums as the layout. For example, with a font height of 16, a width of 300, a
    // button 20 wide, a number 14 wide and a title 100 wide: the button spans 2 to 22, the number
    // 282 to 300, the title 24 to 124 and the leaders 132 to 274.
    const float h = TocFontHeight() * 0.5f;
    float left = 2, right = width;  // 2 reserved on the left
    const float bottom = TOC_MARGIN_Y, top = height - TOC_MARGIN_Y;
    float tallest = 0;
    auto measure = [](FrameId frame, float availableWidth, float availableHeight, float size[2]) {
        // A missing or hidden child counts as zero by zero. The width is raised to 0 because wide
        // neighbours can leave less than nothing.
        size[0] = size[1] = 0;
        if (frame && FrameIsShown(frame)) {
            const float available[2] = {availableWidth > 0 ? availableWidth : 0, availableHeight};
            FrameCalcSize(frame, available, size);
        }
    };
    auto set = [&](FrameId frame, float x0, float x1, float h0) {
        if (!place || !frame)
            return;
        // Centres the child between the two margins: with a height of 40 the bounds are 4 and 36,
        // and a child 16 high starts at 12.
        const float y = (bottom + top - h0) * 0.5f;
        const float at[2] = {x0, y};
        const float size[2] = {x1 - x0 > 0 ? x1 - x0 : 0, h0};
        FrameSetRect(frame, at, size);
    };
    float size[2];
    const FrameId button = Child(BK_TOC_ENTRY_CHILD_STATE);
    measure(button, right - left, top - bottom, size);
    set(button, left, left + size[0], size[1]);
    // The 2 after the button is added even when the button measures zero, so the title's left edge
    // is at least 4.
    left += size[0] + 2;
    tallest = size[1];
    const FrameId number = Child(BK_TOC_ENTRY_CHILD_NUMBER);
    // In the journal SetPage hides the number. The title then gets its room, and leadersShown
    // below comes out false as well.
    const bool numberShown = number && FrameIsShown(number);
    if (numberShown) {
        measure(number, right - left, top - bottom, size);
        set(number, right - size[0] - 4, right, size[1]);
        right -= size[0] + 4;
        tallest = size[1] > tallest ? size[1] : tallest;
    }
    // Keeps half a font height free between the title or leaders and the number.
    right -= h;
    const FrameId title = Child(BK_TOC_ENTRY_CHILD_TITLE);
    measure(title, right - left, 2 * TocFontHeight(), size);
    // The title may take up to two font heights, room for it to wrap, and is cut off there so that
    // one long title cannot stretch the row further.
    const float titleH = size[1] < 2 * TocFontHeight() ? size[1] : 2 * TocFontHeight();
    set(title, left, left + size[0], titleH);
    left += size[0];
    tallest = titleH > tallest ? titleH : tallest;
    // The leaders fill what the title leaves, when there is room for them.
    const FrameId leaders = Child(BK_TOC_ENTRY_CHILD_LEADERS);
    // left is the title's right edge by now. In the example above 274 - 124 = 150 is left, more
    // than the 32 needed, so the leaders show.
    const bool leadersShown = numberShown && right - left > 2 * TocFontHeight();
    // Visibility changes only while placing; a measuring pass must leave the frames as they are.
    if (place && leaders) {
        FrameShow(leaders, leadersShown);
        if (leadersShown)
            set(leaders, left + h, right, TocFontHeight());
    }
    // The tallest of button, number and title sets the row height, plus the 4 above and below. The
    // leaders are not counted.
    return tallest + 2 * TOC_MARGIN_Y;
}

void CBkTocEntry::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    // Skips a layout with no area, where the margins would leave nothing to place into.
    if (layout.clientWidth > 0 && layout.clientHeight > 0)
        Arrange(layout.clientWidth, layout.clientHeight, true);
}

void CBkTocEntry::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    // Takes the whole width offered and asks Arrange for the height only, with place false so that
    // no child moves.
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = Arrange(calc->availableWidth, calc->availableHeight, false);
}

// A context whose titleText is this id has no title to show, and SetRange then leaves the title
// hidden.
constexpr uint32_t TOC_TEXT_NONE = 100298;
constexpr uint32_t TOC_PAGE_TITLE_STYLES = 0x24000;
constexpr uint32_t TOC_PAGE_DIVIDER_STYLES = 0x1100;
constexpr uint32_t TOC_PAGE_VIEW_STYLES = 0x20100;

class CBkTocPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    FrameId List() const {
        // Stays 0 when there is no view or the view does not answer, so callers have to test the
        // result.
        FrameId list = 0;
        if (const FrameId view = Child(BK_TOC_PAGE_CHILD_VIEW))
            FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&list));
        return list;
    }
    void SetRange(const BkTocRange& range);
};

bool CBkTocPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
    // Names BkPageProc as the base of this frame class. It needs no instance, so it comes before
    // the test of hdr->param.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = BkPageProc;
        *result = 0;
        return true;
    }
    if (hdr->msgId != BK_TOC_PAGE_MSG_SET_RANGE || !hdr->param || !*hdr->param || !p1)
        return false;
    Ptr<CBkTocPage>(*hdr)->SetRange(*reinterpret_cast<const BkTocRange*>(p1));
    *result = 0;
    return true;
}

void CBkTocPage::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    FrameSetMouseFlags(self, 0, ~0u);
    // The children start out empty: their texts, picture and entries come with the first range
    // message.
    FrameCreate(self, TOC_PAGE_TITLE_STYLES, BK_TOC_PAGE_CHILD_TITLE, BkTitleTextProc, 0, nullptr);
    FrameCreate(self, 0, BK_TOC_PAGE_CHILD_PICTURE, BkPictureProc, 0, nullptr);
    FrameCreate(self, 0, BK_TOC_PAGE_CHILD_HEADER, BkHeaderTextProc, 0, nullptr);
    FrameCreate(self, TOC_PAGE_DIVIDER_STYLES, BK_TOC_PAGE_CHILD_DIVIDER, UiCtlDividerProc, 0,
                nullptr);
    // Describes the list the view is to host. The page does not create the list itself and reaches
    // it later through List().
    const CtlViewChild list{TOC_PAGE_VIEW_STYLES, CtlFrameListProc, 0};
    if (const FrameId view = FrameCreate(self, TOC_PAGE_VIEW_STYLES, BK_TOC_PAGE_CHILD_VIEW,
                                         BkViewProc, reinterpret_cast<uintptr_t>(&list), nullptr))
        FrameSetMouseFlags(view, 0, ~0u);
    if (const FrameId page = List())
        FrameSetMouseFlags(page, 0, ~0u);
}

void CBkTocPage::SetRange(const BkTocRange& range) {
    ASSERT_TEXT(range.min <= range.max, "tocDef.pageRange.min <= tocDef.pageRange.max");
    // This class does not handle the side message itself, so sending it to its own frame leaves it
    // to the base, BkPageProc.
    FrameSendMsg(m_frameId, BK_PAGE_MSG_SET_SIDE, range.side, 0);
    const bool empty = range.min == range.max;
    const BkContext* context = BkContextGet();
    const FrameId picture = Child(BK_TOC_PAGE_CHILD_PICTURE);
    // The picture and title belong to an empty range only, and each needs its own value in the
    // context as well, so either can be missing alone.
    const bool pictureShown = empty && context->pictureFile;
    if (picture && pictureShown) {
        const BkPictureSource source{1, context->pictureFile, BK_PICTURE_FORM_PAGE, 0};
        FrameSendMsg(picture, BK_PICTURE_MSG_SET, reinterpret_cast<uintptr_t>(&source), 0);
    }
    bool changed = false;
    // Touches a frame only when its visibility really differs and records that in changed, so that
    // the layout is redone only when a child appeared or went away.
    auto show = [&changed](FrameId frame, bool shown) {
        if (frame && FrameIsShown(frame) != shown) {
            FrameShow(frame, shown);
            changed = true;
        }
    };
    show(picture, pictureShown);
    if (const FrameId list = List()) {
        // Clearing first keeps a repeated range from listing its pages twice. The new entries also
        // read their page info afresh.
        CtlFrameListClear(list);
        for (uint32_t index = range.min; index < range.max; ++index) {
            // The page index identifies the item in the list; OnFrameNotify passes the child code
            // of a clicked item on as the page.
            const CtlFrameListItem item{0, index, BkTocEntryProc, 0};
            FrameId entry = 0;
            FrameSendMsg(list, CTL_FRAME_LIST_MSG_ADD_ITEM, reinterpret_cast<uintptr_t>(&item),
                         reinterpret_cast<uintptr_t>(&entry));
            if (entry)
                FrameSendMsg(entry, BK_TOC_ENTRY_MSG_SET_PAGE, index, 0);
        }
    }
    show(Child(BK_TOC_PAGE_CHILD_VIEW), !empty);
    const bool titleShown = empty && context->titleText != TOC_TEXT_NONE;
    if (const FrameId title = Child(BK_TOC_PAGE_CHILD_TITLE); title && titleShown)
        CtlTextSetText(title, TextEncodeId(context->titleText));
    show(Child(BK_TOC_PAGE_CHILD_TITLE), titleShown);
    if (const FrameId header = Child(BK_TOC_PAGE_CHILD_HEADER)) {
        // The book's name may be null; an empty text then clears what the header showed before.
        const char16_t* name = BkUtilGetBookName();
        CtlTextSetText(header, name ? name : u"");
    }
    if (changed)
        FrameInvalidateLayout(m_frameId);
}

void CBkTocPage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    // Entry notifications arrive wrapped: the outer one comes from the view, and its notifyData
    // points to the one the entry sent.
    if (!notify || notify->childCode != BK_TOC_PAGE_CHILD_VIEW ||
        notify->notifyId != CTL_FRAME_LIST_NOTIFY_ITEM || !notify->notifyData)
        return;
    const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
    if (item->notifyId == BK_TOC_NOTIFY_STATE || item->notifyId == BK_TOC_NOTIFY_TITLE)
        FrameNotifyParent(m_frameId, item->notifyId, item->childCode, 0);
}

void CBkTocPage::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    // One margins array runs through all the calls, so their order is the order of the children on
    // the page. params is emptied before each placement so that nothing carries over.
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    const float half = TocFontHeight() * 0.5f;
    FrameMarginsParams params{};
    FrameMarginsPlace(Child(BK_TOC_PAGE_CHILD_HEADER), 0x130, margins, &params);
    params = {};
    FrameMarginsPlace(Child(BK_TOC_PAGE_CHILD_DIVIDER), 0x130, margins, &params);
    FrameMarginsInset(half, FRAME_MARGINS_TOP, margins);
    // Hidden children are skipped and take no room. The list and the picture with its title
    // exclude each other, so each can use the whole area below the divider.
    if (const FrameId view = Child(BK_TOC_PAGE_CHILD_VIEW); view && FrameIsShown(view)) {
        FrameMarginsInset(32, FRAME_MARGINS_BOTTOM, margins);
        params = {};
        FrameMarginsPlace(view, 0x30, margins, &params);
    }
    if (const FrameId picture = Child(BK_TOC_PAGE_CHILD_PICTURE);
        picture && FrameIsShown(picture)) {
        params = {};
        FrameMarginsPlace(picture, 0x112, margins, &params);
        FrameMarginsInset(half, FRAME_MARGINS_TOP, margins);
    }
    if (const FrameId title = Child(BK_TOC_PAGE_CHILD_TITLE); title && FrameIsShown(title)) {
        params = {};
        FrameMarginsPlace(title, 0x30, margins, &params);
    }
}

}  // namespace

// pageCount includes the contents page, so it is at least 1, which gives the empty range {1, 1}. A
// count of 6 gives {1, 6}, pages 1 to 5.
BkTocRange BkTocLeftRange(uint32_t pageCount) {
    return {1, pageCount < 10 ? pageCount : 10, 0};
}

BkTocRange BkTocRightRange(uint32_t pageCount) {
    // Starts where the left range stops. A count of 14 gives {10, 14}, pages 10 to 13; a count of
    // 6 gives {6, 6}, which is empty, so the right page shows the book's picture and title.
    const uint32_t from = pageCount < 10 ? pageCount : 10;
    return {from, pageCount < 19 ? pageCount : 19, 1};
}

uint32_t BkTocPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkTocPage>(hdr, p1, p2);
}

uint32_t BkTocEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkTocEntry>(hdr, p1, p2);
}
