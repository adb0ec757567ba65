// The journal's contents page and its page icon. See BkJournal.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Book/BkArt.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "Vh/Ui/Game/Book/BkDrag.h"
#include "Vh/Ui/Game/Book/BkGrid.h"
#include "Vh/Ui/Game/Book/BkJournal.h"
#include "Vh/Ui/Game/Book/BkPage.h"
#include "Vh/Ui/Game/Book/BkPicture.h"
#include "Vh/Ui/Game/Book/BkToc.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"

namespace {

// Shows the journal's contents: a page icon, a text and a list of the pages that the item dropped
// on the journal belongs to. On a fill message the contents page asks its parent for that item,
// lets BkTocCipherPages pick the pages, adds an entry for each and hands one page to the icon. The
// item is not stored here; page and icon ask for it each time, and the icon's question is relayed
// through the page. The answer is above 0 for an item, 0 when nobody answers and -1 for no item.
// Dragging the icon carries the item away, and a taken drop is reported upwards so that the
// journal forgets it.
constexpr uint32_t CIPHER_HEADER_STYLES = 0x100;
constexpr uint32_t CIPHER_DIVIDER_STYLES = 0x1100;
constexpr uint32_t CIPHER_DROPPED_STYLES = 0x100;
constexpr uint32_t CIPHER_ICON_STYLES = 0x100;
constexpr uint32_t CIPHER_VIEW_STYLES = 0x20100;
constexpr uint32_t CIPHER_ART_ICON = 2;
// The icon's page before its first page message. CipherPageDefined refuses it, and
// BK_TOC_CIPHER_ICON_MSG_GET reports it as -1.
constexpr uint32_t CIPHER_PAGE_NONE = 0xffffffff;
constexpr float CIPHER_ICON_SIZE = 64.0f;
constexpr float CIPHER_ICON_PICTURE[2] = {52, 64};
// Three quarters of the icon's picture: 52 * 0.75 = 39 and 64 * 0.75 = 48. The hot spot below is
// half of this size, so the pointer holds the image by its middle. Change the two together.
constexpr float CIPHER_DRAG_SIZE[2] = {39, 48};
constexpr float CIPHER_DRAG_HOT_SPOT[2] = {19.5f, 24};
constexpr uint32_t CIPHER_DRAG_DISPLAY = 10;
constexpr float CIPHER_OPACITY_GREYED = 0.5f;

// Asks the parent for the dropped item: 0 when nobody answers, -1 when no
// item was dropped.
int32_t CipherAskDropped(FrameId frameId, uint32_t notify) {
    // The parent writes its answer through this pointer during the call. When nobody writes, the 0
    // set here is what the caller sees, so it must stay distinct from -1.
    int32_t answer = 0;
    FrameNotifyParent(frameId, notify, 0, reinterpret_cast<uintptr_t>(&answer));
    return answer;
}

bool CipherPageDefined(uint32_t page) {
    // Page 0 is the contents and has no definition. Callers test with this before they read a
    // page's info and follow info.def.
    return page >= 1 && page <= BkUtilGetPageCount();
}

// ---------------------------------------------------------------------------
// Page icon

class CBkTocCipherIcon : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDraw(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameMouseMove(uintptr_t p1) override;
    void OnFrameMouseUp(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override {
        // The icon has a fixed size and ignores the room offered.
        if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1); calc && calc->outSize)
            calc->outSize[0] = calc->outSize[1] = CIPHER_ICON_SIZE;
    }

private:
    void SetPage(uint32_t page);

    // Where the button went down; it has meaning only while m_armed is set.
    float m_press[2] = {0, 0};
    // Set by a press while there is an item to drag, and cleared by the release, by the start of a
    // drag and by its end.
    bool m_armed = false;
    uint32_t m_page = CIPHER_PAGE_NONE;
    // Set when the page is missing and no item was dropped; the picture and the opacity both
    // follow it.
    bool m_greyed = false;
};

bool CBkTocCipherIcon::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                    uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* icon = Ptr<CBkTocCipherIcon>(*hdr);
    // p1 is a drag record in the two drag cases only. For the page message the same value is a
    // page index, so drag must not be read there.
    const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
    switch (hdr->msgId) {
        case BK_TOC_CIPHER_ICON_MSG_SET_PAGE:
            icon->SetPage(uint32_t(p1));
            break;
        case BK_TOC_CIPHER_ICON_MSG_GET:
            // Fills two values, the page index and then 1 or 0 for greyed.
            if (auto* out = reinterpret_cast<int32_t*>(p2)) {
                out[0] = int32_t(icon->m_page);
                out[1] = icon->m_greyed ? 1 : 0;
            }
            break;
        case FRAME_MSG_DRAG_END:
            // The last use of the instance in this case. The notification below can reach code
            // that rebuilds the page, so what follows works from the frame id alone.
            icon->m_armed = false;
            // Taken by another frame (an inventory slot): the journal forgets it.
            if (drag && drag->result)
                FrameNotifyParent(hdr->frameId, BK_TOC_CIPHER_ICON_NOTIFY_FORGET, 0, 0);
            FrameDestroyDragFrame();
            // The frame may be gone after the notification, so its id is checked before the cursor
            // is cleared.
            if (FrameIsValid(hdr->frameId))
                FrameClearCursor(hdr->frameId);
            break;
        case FRAME_MSG_DRAG_MOVE:
            // Gives feedback for item drags only; other kinds of drag are accepted as handled and
            // change nothing.
            if (drag && drag->value == BK_DRAG_ITEM)
                BkDragFeedback(hdr->frameId, drag->result);
            break;
        default:
            return false;
    }
    *result = 0;
    return true;
}

// The picture takes no mouse input, so that presses and moves over it go to the icon, which runs
// the drag.
void CBkTocCipherIcon::OnFrameCreate(uintptr_t) {
    if (const FrameId picture = FrameCreate(m_frameId, 0x100, BK_TOC_CIPHER_ICON_CHILD_PICTURE,
                                            BkPictureProc, 0, nullptr))
        FrameSetMouseFlags(picture, 0, ~0u);
}

void CBkTocCipherIcon::SetPage(uint32_t page) {
    // Stored before the tests, so the get message reports the last page sent even when it is
    // undefined. In that case the picture and the greyed state stay as they were.
    m_page = page;
    const FrameId picture = FrameGetChild(m_frameId, BK_TOC_CIPHER_ICON_CHILD_PICTURE);
    if (!picture || !CipherPageDefined(page))
        return;
    BkPageInfo info{};
    BkUtilGetPageInfo(page, &info);
    const int32_t dropped = CipherAskDropped(m_frameId, BK_TOC_CIPHER_ICON_NOTIFY_ASK);
    // Only a clear -1 greys the icon. An answer of 0, from nobody, leaves a missing page at full
    // strength.
    m_greyed = !info.present && dropped == -1;
    // A page without a picture leaves the icon empty.
    FrameShow(picture, info.def->fileId != 0);
    if (info.def->fileId) {
        // The first value is 0 for a composite page and 1 for a plain picture file; the last asks
        // for the greyed look.
        const BkPictureSource source{(info.def->words[2] & BK_PAGE_FLAG_COMPOSITE) ? 0u : 1u,
                                     info.def->fileId, BK_PICTURE_FORM_ICON, m_greyed ? 1u : 0u};
        FrameSendMsg(picture, BK_PICTURE_MSG_SET, reinterpret_cast<uintptr_t>(&source), 0);
    }
    // Set on each call in both directions, so an icon that was greyed returns to full opacity with
    // its next page.
    FrameSetOpacity(m_frameId, m_greyed ? CIPHER_OPACITY_GREYED : 1.0f);
}

void CBkTocCipherIcon::OnFrameDraw(uintptr_t p1) {
    const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
    // Draws only when the first layer is to be redrawn. The order of the tests matters:
    // BkContextGet() is read only after BkContextExists() has said yes.
    if (!draw || !(draw->invalidLayers & 1) || !BkArtIsLoaded() || !BkContextExists() ||
        !BkArtUsedBy(CIPHER_ART_ICON, BkContextGet()->bookType))
        return;
    HGrMaterial material = BkArtGetMaterial(CIPHER_ART_ICON);
    if (!material)
        return;
    const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
    // Together these stretch the whole texture, 0 to 1 both ways, over the icon's client area.
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    FrameContentAddMaterialQuad(m_frameId, rect, material, texPos, texDims, 0, nullptr);
    // Gives back the material handle obtained above. An early return added between the two would
    // leak it.
    HandleClose(HandleFrom(material));
}

void CBkTocCipherIcon::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (!mouse || mouse->button != 0)
        return;
    // Both 0 and -1 refuse the press, so the icon cannot be dragged without a real item.
    if (CipherAskDropped(m_frameId, BK_TOC_CIPHER_ICON_NOTIFY_ASK) <= 0)
        return;
    m_press[0] = mouse->x;
    m_press[1] = mouse->y;
    m_armed = true;
}

void CBkTocCipherIcon::OnFrameMouseUp(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (mouse && mouse->button == 0)
        m_armed = false;
}

void CBkTocCipherIcon::OnFrameMouseMove(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (!mouse || !m_armed || !BkDragMovedFar(m_press, mouse->x, mouse->y))
        return;
    // Disarmed before anything else, so that further moves of the same press cannot start a second
    // drag.
    m_armed = false;
    // Asked again because the dropped item may have changed since the press.
    const int32_t item = CipherAskDropped(m_frameId, BK_TOC_CIPHER_ICON_NOTIFY_ASK);
    if (item <= 0)
        return;
    const GmCtlItemImageCreate create{CIPHER_DRAG_DISPLAY, 0, uint32_t(item), 0};
    // The image is only for show: when it cannot be created, the drag still starts below.
    if (const FrameId image =
            FrameCreateDragFrame(0, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&create),
                                 CIPHER_DRAG_HOT_SPOT, nullptr)) {
        float offset[2] = {0, 0};
        // Reads the position the drag frame already has, so that FrameSetRect changes its size and
        // leaves it in place.
        FrameGetPlacement(image, offset, nullptr, nullptr, nullptr);
        FrameSetRect(image, offset, CIPHER_DRAG_SIZE);
    }
    // The drag carries the item's id, under the kind BK_DRAG_ITEM that the drag feedback above
    // tests for.
    const uint32_t data = uint32_t(item);
    FrameBeginDrag(m_frameId, 0, 0, BK_DRAG_ITEM, &data, sizeof(data));
}

void CBkTocCipherIcon::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsParams params{};
    params.inputMask =
        FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
    // The exact size keeps the picture's proportions. In the 64 by 64 icon it leaves 6 on the left
    // and right and nothing above or below.
    params.width = CIPHER_ICON_PICTURE[0];
    params.height = CIPHER_ICON_PICTURE[1];
    FrameMarginsPlace(FrameGetChild(m_frameId, BK_TOC_CIPHER_ICON_CHILD_PICTURE),
                      FRAME_MARGINS_CENTRE, margins, &params);
}

// ---------------------------------------------------------------------------
// Contents page

class CBkTocCipherPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    FrameId List() const {
        // Gives 0 when there is no view, so callers have to test the result.
        const FrameId view = Child(BK_TOC_CIPHER_CHILD_VIEW);
        return view ? CtlViewGetPage(view) : 0;
    }
    void Fill(const BkJournalRange& range);
    void Arrange(float width, float height);
};

bool CBkTocCipherPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t,
                                    uint32_t* result) {
    // Sets BkPageProc as the base of the class, which is also where the side message that Fill
    // sends to its own frame ends up. No instance is needed for this.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = BkPageProc;
        *result = 0;
        return true;
    }
    // A null range is refused here, so Fill can take it by reference.
    if (hdr->msgId != BK_JOURNAL_MSG_FILL || !hdr->param || !*hdr->param || !p1)
        return false;
    Ptr<CBkTocCipherPage>(*hdr)->Fill(*reinterpret_cast<const BkJournalRange*>(p1));
    *result = 0;
    return true;
}

void CBkTocCipherPage::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    FrameSetMouseFlags(self, 0, ~0u);
    // The contents heading is only a start value; the first fill replaces it with the book's name.
    if (const FrameId header = FrameCreate(self, CIPHER_HEADER_STYLES, BK_TOC_CIPHER_CHILD_HEADER,
                                           BkHeaderTextProc, 0, nullptr))
        CtlTextSetText(header, TextEncodeId(BK_TEXT_CONTENTS));
    FrameCreate(self, CIPHER_DIVIDER_STYLES, BK_TOC_CIPHER_CHILD_DIVIDER, UiCtlDividerProc, 0,
                nullptr);
    if (const FrameId dropped =
            FrameCreate(self, CIPHER_DROPPED_STYLES, BK_TOC_CIPHER_CHILD_DROPPED, BkMarkupTextProc,
                        0, nullptr)) {
        CtlTextMlSetText(dropped, TextEncodeId(BK_JOURNAL_TEXT_DROPPED));
        // Until the first fill the page looks as it does with no item dropped: this line hidden
        // and the empty-journal text shown.
        FrameShow(dropped, false);
    }
    if (const FrameId text =
            FrameCreate(self, 0, BK_TOC_CIPHER_CHILD_TEXT, BkMarkupTextProc, 0, nullptr))
        CtlTextMlSetText(text, TextEncodeId(BK_JOURNAL_TEXT_EMPTY));
    FrameCreate(self, CIPHER_ICON_STYLES, BK_TOC_CIPHER_CHILD_ICON, BkTocCipherIconProc, 0,
                nullptr);
    const CtlViewChild list{CIPHER_VIEW_STYLES, CtlFrameListProc, 0};
    if (const FrameId view = FrameCreate(self, CIPHER_VIEW_STYLES, BK_TOC_CIPHER_CHILD_VIEW,
                                         BkViewProc, reinterpret_cast<uintptr_t>(&list), nullptr))
        FrameSetMouseFlags(view, 0, ~0u);
    if (const FrameId page = List())
        FrameSetMouseFlags(page, 0, ~0u);
}

void CBkTocCipherPage::Fill(const BkJournalRange& range) {
    FrameSendMsg(m_frameId, BK_PAGE_MSG_SET_SIDE, range.side, 0);
    const FrameId list = List();
    // Old entries go first, so a refill does not list pages twice, and a fill that finds no pages
    // leaves the list empty.
    if (list)
        CtlFrameListClear(list);
    const int32_t dropped = CipherAskDropped(m_frameId, BK_JOURNAL_NOTIFY_ASK_DROP);
    // Unlike the ordinary contents page, this one has no form for an empty range, so min must lie
    // below max.
    ASSERT_TEXT(range.min < range.max, "tocDef.pageRange.min < tocDef.pageRange.max");
    uint32_t pages[BK_BOOK_PAGES_MAX];
    const uint32_t listed =
        BkTocCipherPages(range.min, range.max, dropped, pages, BK_BOOK_PAGES_MAX);
    // Each entry is added under its page index, which comes back as the item's child code when the
    // entry is clicked.
    for (uint32_t i = 0; i < listed && i < BK_BOOK_PAGES_MAX && list; ++i)
        if (const FrameId entry = CtlFrameListAddItem(list, 0, pages[i], BkTocEntryProc, 0))
            FrameSendMsg(entry, BK_TOC_ENTRY_MSG_SET_PAGE, pages[i], 0);
    // The page the icon shows: the last one listed, else the first one the
    // range holds (none in a journal without pages).
    const uint32_t count = BkContextGet()->bookDef.pageCount;
    const uint32_t first = range.min < count ? range.min : count;
    const uint32_t shown = listed ? pages[listed - 1] : first;
    // With a page count of 0, first is 0 as well; that is the contents index and not a defined
    // page, so the icon is hidden and the text below stays blank.
    const bool defined = CipherPageDefined(shown);
    if (const FrameId icon = Child(BK_TOC_CIPHER_CHILD_ICON)) {
        FrameShow(icon, defined);
        // The icon asks for the dropped item while it handles this message, so this call leads
        // back into OnFrameNotify before Fill is done.
        if (defined)
            FrameSendMsg(icon, BK_TOC_CIPHER_ICON_MSG_SET_PAGE, shown, 0);
    }
    if (const FrameId text = Child(BK_TOC_CIPHER_CHILD_TEXT)) {
        const char16_t* fourth = nullptr;
        // With an item dropped, the text is the fourth text of the page the icon shows, or blank
        // when the page has none. With -1 it is the text for an empty journal.
        if (dropped != -1 && defined) {
            BkPageInfo info{};
            BkUtilGetPageInfo(shown, &info);
            fourth = info.texts[3];
        }
        CtlTextMlSetText(text, dropped == -1 ? TextEncodeId(BK_JOURNAL_TEXT_EMPTY)
                               : fourth      ? fourth
                                             : u"");
    }
    // An answer of 0 counts as dropped here too, in step with BkTocCipherPages, which then lists
    // the whole range.
    FrameShowOptional(Child(BK_TOC_CIPHER_CHILD_DROPPED), dropped != -1);
    if (const FrameId header = Child(BK_TOC_CIPHER_CHILD_HEADER)) {
        const char16_t* name = BkUtilGetBookName();
        CtlTextSetText(header, name ? name : u"");
    }
    // Done on each fill without comparing, because the text's height and the visible children can
    // both have changed and they move what lies below.
    FrameInvalidateLayout(m_frameId);
}

void CBkTocCipherPage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    if (notify->childCode == BK_TOC_CIPHER_CHILD_ICON) {
        // Relays the question one level up and writes the answer into the icon's variable. Without
        // a pointer to write to, nothing is asked.
        if (notify->notifyId == BK_TOC_CIPHER_ICON_NOTIFY_ASK && notify->notifyParam) {
            *reinterpret_cast<int32_t*>(notify->notifyParam) =
                CipherAskDropped(m_frameId, BK_JOURNAL_NOTIFY_ASK_DROP);
        } else if (notify->notifyId == BK_TOC_CIPHER_ICON_NOTIFY_FORGET) {
            FrameNotifyParent(m_frameId, BK_JOURNAL_NOTIFY_FORGET, 0, 0);
        }
        // Leaves here for any icon notification, so that none is mistaken for one from the list.
        return;
    }
    if (notify->childCode != BK_TOC_CIPHER_CHILD_VIEW ||
        notify->notifyId != CTL_FRAME_LIST_NOTIFY_ITEM || !notify->notifyData)
        return;
    // The entry's own notification lies inside the list's; its child code is the page index and
    // goes to the parent with the same notification id.
    const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
    if (item->notifyId == BK_TOC_NOTIFY_STATE || item->notifyId == BK_TOC_NOTIFY_TITLE)
        FrameNotifyParent(m_frameId, item->notifyId, item->childCode, 0);
}

void CBkTocCipherPage::Arrange(float width, float height) {
    // The area still free. The calls below use it in turn, so their order is the order on the
    // page: header, divider, icon, text, dropped line, list.
    float margins[4] = {0, 0, width, height};
    const float half = FrameGetDefaultFontHeight() * 0.5f;
    auto put = [&](uint32_t code, uint32_t flags) {
        const FrameId child = Child(code);
        // A hidden child takes no room, but the insets between the children are still applied.
        if (!child || !FrameIsShown(child))
            return;
        FrameMarginsParams params{};
        FrameMarginsPlace(child, flags, margins, &params);
    };
    put(BK_TOC_CIPHER_CHILD_HEADER, 0x130);
    put(BK_TOC_CIPHER_CHILD_DIVIDER, 0x130);
    FrameMarginsInset(half, FRAME_MARGINS_TOP, margins);
    put(BK_TOC_CIPHER_CHILD_ICON, 0x112);
    FrameMarginsInset(half, FRAME_MARGINS_TOP, margins);
    // Made after the icon is placed, so these three insets narrow only the text, the dropped line
    // and the list; the icon keeps the full width.
    FrameMarginsInset(32, FRAME_MARGINS_BOTTOM, margins);
    FrameMarginsInset(20, FRAME_MARGINS_LEFT, margins);
    FrameMarginsInset(10, FRAME_MARGINS_RIGHT, margins);
    put(BK_TOC_CIPHER_CHILD_TEXT, 0x130);
    FrameMarginsInset(half, FRAME_MARGINS_TOP, margins);
    put(BK_TOC_CIPHER_CHILD_DROPPED, 0x114);
    FrameMarginsInset(half, FRAME_MARGINS_TOP, margins);
    put(BK_TOC_CIPHER_CHILD_VIEW, 0x30);
}

void CBkTocCipherPage::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    Arrange(layout.clientWidth, layout.clientHeight);
}

void CBkTocCipherPage::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    // The size is fixed to that of a book page, whatever room is offered.
    calc->outSize[0] = BK_PAGE_WIDTH;
    calc->outSize[1] = BK_PAGE_HEIGHT;
}

}  // namespace

uint32_t BkTocCipherPages(uint32_t min, uint32_t max, int32_t dropped, uint32_t* pages,
                          uint32_t room) {
    // Nothing dropped means nothing listed, even for pages that are already in the journal.
    if (dropped == -1)
        return 0;
    const uint32_t count = BkContextGet()->bookDef.pageCount;
    // Both ends are held to the book's page count, and max itself is included, unlike in
    // BkTocRange. With min 1 and max 4, a count of 10 gives pages 1 to 4 and a count of 3 gives
    // pages 1 and 2.
    const uint32_t from = min < count ? min : count;
    const uint32_t to = max + 1 < count ? max + 1 : count;
    uint32_t listed = 0;
    for (uint32_t page = from; page < to; ++page) {
        // Skips page 0 when the range starts there, and keeps undefined pages away from the
        // info.def read below.
        if (!CipherPageDefined(page))
            continue;
        // With an answer of 0 there is no item to compare, so each defined page of the range is
        // taken.
        bool take = dropped == 0;
        if (!take) {
            BkPageInfo info{};
            BkUtilGetPageInfo(page, &info);
            // Every carried item of the page's definition, not only the
            // first: the dropped one may be any of them.
            const uint32_t def = info.def->words[0];
            // A definition of 0xffffffff names no item. The inventory is searched only when there
            // is one, so without it no page matches.
            const bool carried = def != 0xffffffff && ItemCliHasInventory();
            // Starting from 0 gives the first item, and a result of 0 ends the search. With items
            // 7, 12 and 31 carried and 12 dropped, 7 is passed over and 12 takes the page.
            for (uint32_t item = carried ? ItemCliFindNextItem(def, 0) : 0; item;
                 item = ItemCliFindNextItem(def, item))
                if (item == uint32_t(dropped)) {
                    take = true;
                    break;
                }
        }
        if (!take)
            continue;
        // Pages beyond room are counted but not stored, so the result is the full number of
        // matches. The stored ones are in rising page order.
        if (listed < room)
            pages[listed] = page;
        ++listed;
    }
    return listed;
}

uint32_t BkTocCipherPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkTocCipherPage>(hdr, p1, p2);
}

uint32_t BkTocCipherIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkTocCipherIcon>(hdr, p1, p2);
}
