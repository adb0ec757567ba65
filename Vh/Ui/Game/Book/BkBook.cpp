// A book page's spread. See BkBook.h.
#include "Vh/Ui/Game/Book/BkBook.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Book/BkArt.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "Vh/Ui/Game/Book/BkPage.h"
#include "Vh/Ui/Game/Book/BkPicture.h"

namespace {

// Builds the two sheets of an open book, one with a page's text and one with its picture, each as
// a class over the BkPageProc paper. A set-page message reaches the static OnOwnMessage, which
// finds the instance and calls SetPage; that reads the page from the book context, fills and shows
// or hides the children and asks for a new layout. Layout then hands out the client area child by
// child, so the order of placement decides where things land. Button clicks are not acted on here
// but passed to the parent as book notifications. Both sheets draw a page corner when the loaded
// art has one.
constexpr uint32_t BKB_TEXT_NUMBER = 4;
constexpr uint32_t BKB_VIEW_STYLES = 0x20100;
constexpr uint32_t BKB_DIVIDER_STYLES = 0x1100;
constexpr uint32_t BKB_STATE_STYLES = 0x40300;
// Row 4 of the state button covers images 12 to 14.
constexpr uint32_t BKB_ROW_PUT_IN = 4;
// An index into the book's art table, where this entry is a 128 x 128 texture.
constexpr uint32_t BKB_ART_MISSING = 5;
constexpr uint32_t BKB_MOUSE_FLAGS = 17;
constexpr uint32_t BKB_SIDE_RIGHT = 1;

constexpr uint32_t BKB_TEXT_TAKE_OUT = 69950;
constexpr uint32_t BKB_TEXT_USE = 31437;
constexpr uint32_t BKB_BUTTON_STYLES = 0x40100;
constexpr uint32_t BKB_PAGE_FILE = 0x1;  // page flags: the picture is a composite's
constexpr uint32_t BKB_PAGE_ICON = 0x2;  // page flags: the small form
constexpr uint32_t BKB_PAGE_TAKE = 0x4;  // page flags: the page may be taken out
constexpr uint32_t BKB_BOOK_USE = 0x2;   // book flags: the book may be used
constexpr uint32_t BKB_NOTIFY_USE = 8;
constexpr uint32_t BKB_NOTIFY_TAKE_OUT = 9;

// Sends a message to the paper under a page (its base class).
void BkBookToBase(const FrameMsgHdr& hdr, uint32_t msgId, uintptr_t p1) {
    // Works on a copy because the incoming header is const. Going through FrameDefProc starts
    // below this page's own procedure, so the message reaches the paper without passing
    // OnOwnMessage again.
    FrameMsgHdr base = hdr;
    base.msgId = msgId;
    FrameDefProc(&base, p1, 0);
}

// Valid pages lie above the contents index and go up to and including the page count. Page 0 fails
// at once, and with no context the count is never asked for.
bool BkBookPageIsDefined(uint32_t page) {
    return BkContextExists() && page > BK_PAGE_INDEX_TOC && page <= BkUtilGetPageCount();
}

// The text sheet. It switches between two sets of children: title, divider and body for a page
// that is there, or art, caption and the put-in button for one that is missing.
class CBkTextPage : public CUiCtlInstance {
public:
    // Static because it also runs while no instance exists, as when the class is created.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDraw(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

    uint32_t m_page = 0;
    // The page whose text the body last took, kept so that a refresh of the same page leaves the
    // scroll position alone.
    uint32_t m_shownPage = 0;
    // Selects the layout; it changes only through SetMissing, which also asks for the new layout.
    bool m_missing = false;

    // The corner invites turning on, so the last page has none: with 10 pages, page 9 shows it and
    // page 10 does not. An undefined page, such as the contents, has one.
    bool HasCorner() const {
        return !BkBookPageIsDefined(m_page) || m_page < BkUtilGetPageCount();
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void SetPage(uint32_t page);
    void SetMissing(bool missing);
    void PlaceMissing(float margins[4]);
    void PlacePresent(float margins[4]);
};

bool CBkTextPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                               uint32_t* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = BkPageProc;
            *result = 0;
            return true;
        case BK_TEXT_PAGE_MSG_SET_MISSING:
        case BK_BOOK_PAGE_MSG_SET_PAGE:
        case BK_BOOK_PAGE_MSG_GET_CORNER: {
            // These messages need an instance. Before it exists they are left unanswered.
            if (!hdr->param || !*hdr->param)
                return false;
            auto* page = Ptr<CBkTextPage>(*hdr);
            if (hdr->msgId == BK_TEXT_PAGE_MSG_SET_MISSING)
                page->SetMissing(p1 != 0);
            else if (hdr->msgId == BK_BOOK_PAGE_MSG_SET_PAGE)
                page->SetPage(uint32_t(p1));
            else if (p2)
                *reinterpret_cast<uint32_t*>(p2) = page->HasCorner() ? 1 : 0;
            *result = 0;
            return true;
        }
        default:
            return false;
    }
}

void CBkTextPage::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    // The paper sits beneath this class and takes the side from a message, which OnOwnMessage
    // leaves alone so that it gets there.
    FrameSendMsg(self, BK_PAGE_MSG_SET_SIDE, BKB_SIDE_RIGHT, 0);
    // Describes the view's inner page as marked-up text. It is passed by address and lives until
    // this function returns.
    const CtlViewChild body{0, BkMarkupTextProc, 0};
    if (const FrameId view = FrameCreate(self, BKB_VIEW_STYLES, BK_TEXT_PAGE_CHILD_BODY, BkViewProc,
                                         reinterpret_cast<uintptr_t>(&body), nullptr))
        FrameSetMouseFlags(view, 0, ~0u);
    FrameCreate(self, 0, BK_TEXT_PAGE_CHILD_TITLE, BkTitleTextProc, 0, nullptr);
    FrameCreate(self, BKB_DIVIDER_STYLES, BK_TEXT_PAGE_CHILD_DIVIDER, UiCtlDividerProc, 0, nullptr);
    if (const FrameId art = FrameCreate(self, 0, BK_TEXT_PAGE_CHILD_ART, CtlImgProc, 0, nullptr)) {
        const uint32_t type = BkContextExists() ? BkContextGet()->bookType : BK_BOOK_TYPE_NONE;
        // The archive may lack the art, or the book type not use it: an
        // empty picture of the art's size then.
        HGrMaterial material = BkArtIsLoaded() && BkArtUsedBy(BKB_ART_MISSING, type)
                                   ? BkArtGetMaterial(BKB_ART_MISSING)
                                   : nullptr;
        const float natural[2] = {101, 103};
        // The picture fills just part of its 128 x 128 texture, so about 0.789 of the width and
        // 0.805 of the height are shown.
        const float extent[2] = {101.0f / 128.0f, 103.0f / 128.0f};
        const float origin[2] = {0, 0};
        CtlImgSetImage(art, material, natural, extent, origin);
        if (material)
            HandleClose(HandleFrom(material));
    }
    if (const FrameId missing =
            FrameCreate(self, 0, BK_TEXT_PAGE_CHILD_MISSING, BkTitleTextProc, 0, nullptr))
        CtlTextSetText(missing, TextEncodeId(BK_TEXT_MISSING));
    if (const FrameId state = FrameCreate(self, BKB_STATE_STYLES, BK_TEXT_PAGE_CHILD_STATE,
                                          BkStateButtonProc, 0, nullptr)) {
        // A new state button has no row and draws nothing; this gives it one, while its state goes
        // on following the mouse.
        FrameSendMsg(state, BK_STATE_BUTTON_MSG_SET_ROW, BKB_ROW_PUT_IN, 0);
        FrameSetMouseFlags(state, BKB_MOUSE_FLAGS, 0);
    }
    if (const FrameId putIn =
            FrameCreate(self, 0, BK_TEXT_PAGE_CHILD_PUT_IN, BkTitleTextProc, 0, nullptr))
        CtlTextSetText(putIn, TextEncodeId(BK_TEXT_PUT_IN));
    FrameCreate(self, 0, BK_TEXT_PAGE_CHILD_NUMBER, BkHeaderTextProc, 0, nullptr);
    // Comes last because it shows and hides the children created above.
    SetMissing(false);
}

void CBkTextPage::SetPage(uint32_t page) {
    // Zeroed so that an undefined page has no texts and no title, and the code below hides those
    // parts without a special case.
    BkPageInfo info{};
    const bool defined = BkBookPageIsDefined(page);
    if (defined)
        BkUtilGetPageInfo(page, &info);
    // Set before the missing message further down, since SetMissing looks up the item of m_page.
    m_page = page;
    if (const FrameId view = Child(BK_TEXT_PAGE_CHILD_BODY)) {
        // Stays 0 if the view has no inner page, and the text is then left alone.
        FrameId text = 0;
        FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&text));
        FrameShow(view, info.texts[2] != nullptr);
        if (info.texts[2] && text) {
            CtlTextMlSetText(text, info.texts[2]);
            // A new page starts at the top. Setting the same page again, for example after it was
            // put in, keeps the reader's place.
            if (page != m_shownPage)
                FrameSendMsg(view, CTL_VIEW_MSG_SET_VERT_POS, 0, 0);
        }
    }
    m_shownPage = page;
    if (const FrameId number = Child(BK_TEXT_PAGE_CHILD_NUMBER))
        CtlTextSetText(number, TextEncodeFormat(BKB_TEXT_NUMBER, {TextNum(TEXT_PARAM_NUM1, page)}));
    if (const FrameId title = Child(BK_TEXT_PAGE_CHILD_TITLE)) {
        const char16_t* text = defined ? BkUtilGetPageTitle(info) : nullptr;
        // Hiding the title also takes it out of the layout, because PlacePresent skips hidden
        // ones.
        FrameShow(title, text != nullptr);
        if (text)
            CtlTextSetText(title, text);
    }
    // Sent after the body and title were shown, because a missing page has to hide them again. A
    // page that is not defined does not count as missing.
    FrameSendMsg(m_frameId, BK_TEXT_PAGE_MSG_SET_MISSING, defined && !info.present ? 1 : 0, 0);
    FrameContentClear(m_frameId);  // the corner follows the page
}

void CBkTextPage::SetMissing(bool missing) {
    m_missing = missing;
    // Putting in is offered only when the page has an item to put in; otherwise the art and
    // caption appear without the button.
    const bool canPutIn = missing && BkBookPageIsDefined(m_page) && BkUtilGetPageItem(m_page) != 0;
    FrameShowOptional(Child(BK_TEXT_PAGE_CHILD_STATE), canPutIn);
    FrameShowOptional(Child(BK_TEXT_PAGE_CHILD_PUT_IN), canPutIn);
    FrameShowOptional(Child(BK_TEXT_PAGE_CHILD_ART), missing);
    FrameShowOptional(Child(BK_TEXT_PAGE_CHILD_MISSING), missing);
    FrameShowOptional(Child(BK_TEXT_PAGE_CHILD_DIVIDER), !missing);
    // Works one way only: with the page present, the body and title keep whatever visibility
    // SetPage gave them.
    if (missing) {
        FrameShowOptional(Child(BK_TEXT_PAGE_CHILD_BODY), false);
        FrameShowOptional(Child(BK_TEXT_PAGE_CHILD_TITLE), false);
    }
    // The two states place different children, so the old positions no longer hold.
    FrameInvalidateLayout(m_frameId);
}

void CBkTextPage::OnFrameDraw(uintptr_t p1) {
    const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
    if (!draw || !HasCorner() || !BkArtIsLoaded())
        return;
    const uint32_t type = BkContextExists() ? BkContextGet()->bookType : BK_BOOK_TYPE_NONE;
    // BkArtDrawCorner ends in an assert on the art's book type, so types without a corner have to
    // be turned away here. The context's type must agree with the one the art was loaded for.
    if (!BkArtUsedBy(BK_ART_CORNER, type))
        return;
    float frame[4], client[4], clip[4];
    FrameGetRects(m_frameId, frame, client, clip);
    // Uses the size of the whole frame rather than the client area, so the corner sits at the
    // sheet's outer edge and not inside its margins.
    const float rect[4] = {0, 0, frame[2] - frame[0], frame[3] - frame[1]};
    BkArtDrawCorner(m_frameId, false, rect);
}

void CBkTextPage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    // Passes the page number along, so the parent knows which page to put in.
    if (notify && notify->childCode == BK_TEXT_PAGE_CHILD_STATE &&
        notify->notifyId == CTLBTN_NOTIFY_CLICKED)
        FrameNotifyParent(m_frameId, BK_BOOK_NOTIFY_PUT_IN, m_page, 0);
}

// The margins hold the space still free, and each step takes from it. The number goes first; art,
// caption and button row then follow one another downwards.
void CBkTextPage::PlaceMissing(float margins[4]) {
    FrameMarginsParams none{};
    FrameMarginsPlace(Child(BK_TEXT_PAGE_CHILD_NUMBER), 0x3, margins, &none);
    FrameMarginsInset(100, FRAME_MARGINS_TOP, margins);
    // The params go in by address, so they are reset before each placement and nothing carries
    // over from one child to the next.
    none = {};
    FrameMarginsPlace(Child(BK_TEXT_PAGE_CHILD_ART), 0x112, margins, &none);
    FrameMarginsInset(20, FRAME_MARGINS_TOP, margins);
    none = {};
    FrameMarginsPlace(Child(BK_TEXT_PAGE_CHILD_MISSING), 0x112, margins, &none);
    FrameMarginsInset(20, FRAME_MARGINS_TOP, margins);
    const FrameId button = Child(BK_TEXT_PAGE_CHILD_STATE);
    const FrameId text = Child(BK_TEXT_PAGE_CHILD_PUT_IN);
    // With no item to put in the button is hidden, and the row needs no room.
    if (!button || !text || !FrameIsShown(button))
        return;
    const float d = margins[2] - margins[0];
    float b[2] = {}, t[2] = {};
    const float open[2] = {0, 0};
    FrameCalcSize(button, open, b);
    // Both limits come from the width.
    const float room[2] = {d - b[0] - 10, d - b[1] - 10};
    FrameCalcSize(text, room, t);
    // Centres button, gap and text as one row. With a width of 300, a 22 wide button and a 120
    // wide text, the left inset is (300 - 152) / 2 = 74.
    FrameMarginsInset((d - (t[0] + b[0] + 10)) / 2, FRAME_MARGINS_LEFT, margins);
    none = {};
    FrameMarginsPlace(button, 0x94, margins, &none);
    FrameMarginsInset(10, FRAME_MARGINS_LEFT, margins);
    // Lines the text up with the button's middle: a button 22 high and a text 18 high move it down
    // by 2.
    FrameMarginsInset((b[1] - t[1]) / 2, FRAME_MARGINS_TOP, margins);
    none = {};
    FrameMarginsPlace(text, 0x14, margins, &none);
}

// Top parts are placed first, then the number, so the body can take what is left over.
void CBkTextPage::PlacePresent(float margins[4]) {
    FrameMarginsParams none{};
    if (const FrameId title = Child(BK_TEXT_PAGE_CHILD_TITLE); title && FrameIsShown(title))
        FrameMarginsPlace(title, 0x130, margins, &none);
    none = {};
    FrameMarginsPlace(Child(BK_TEXT_PAGE_CHILD_DIVIDER), 0x130, margins, &none);
    // Half a line of space between the divider and the text.
    FrameMarginsInset(FrameGetDefaultFontHeight() * 0.5f, FRAME_MARGINS_TOP, margins);
    none = {};
    FrameMarginsPlace(Child(BK_TEXT_PAGE_CHILD_NUMBER), 0x3, margins, &none);
    // Keeps the body clear of the page number, so it has to come before the body is placed.
    FrameMarginsInset(32, FRAME_MARGINS_BOTTOM, margins);
    if (const FrameId body = Child(BK_TEXT_PAGE_CHILD_BODY); body && FrameIsShown(body)) {
        none = {};
        FrameMarginsPlace(body, 0x30, margins, &none);
    }
}

void CBkTextPage::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    // Starts from the full client area, which the chosen placement then uses up.
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    if (m_missing)
        PlaceMissing(margins);
    else
        PlacePresent(margins);
}

// The picture sheet. It holds no fields of its own: what a page needs is written straight into the
// children, and the wish for plain paper goes back as SetPage's result.
class CBkPicturePage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDraw(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // Whether the paper goes plain (no picture).
    bool SetPage(uint32_t page);
};

bool CBkPicturePage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                  uint32_t* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = BkPageProc;
            *result = 0;
            return true;
        case BK_BOOK_PAGE_MSG_SET_PAGE:
            if (!hdr->param || !*hdr->param)
                return false;
            // The page's content is set first and its answer then passed to the paper, so sheet
            // and paper change within the same message.
            BkBookToBase(*hdr, BK_PAGE_MSG_SET_PLAIN,
                         Ptr<CBkPicturePage>(*hdr)->SetPage(uint32_t(p1)) ? 1 : 0);
            *result = 0;
            return true;
        case BK_BOOK_PAGE_MSG_GET_CORNER:
            // The answer does not depend on the page, unlike that of the text sheet.
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = 1;
            *result = 0;
            return true;
        default:
            return false;
    }
}

void CBkPicturePage::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    FrameSendMsg(self, BK_PAGE_MSG_SET_SIDE, 0, 0);
    if (const FrameId take = FrameCreate(self, BKB_BUTTON_STYLES, BK_PICTURE_PAGE_CHILD_TAKE_OUT,
                                         UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(take, TextEncodeId(BKB_TEXT_TAKE_OUT));
    if (const FrameId use = FrameCreate(self, BKB_BUTTON_STYLES, BK_PICTURE_PAGE_CHILD_USE,
                                        UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(use, TextEncodeId(BKB_TEXT_USE));
    FrameCreate(self, 0x100, BK_PICTURE_PAGE_CHILD_PICTURE, BkPictureProc, 0, nullptr);
    FrameCreate(self, 0x100, BK_PICTURE_PAGE_CHILD_HEADER, BkTitleTextProc, 0, nullptr);
    FrameCreate(self, BKB_DIVIDER_STYLES, BK_PICTURE_PAGE_CHILD_DIVIDER, UiCtlDividerProc, 0,
                nullptr);
    // Page 0 is never defined, so this hides the picture and the take-out button until a real page
    // arrives.
    SetPage(0);
}

bool CBkPicturePage::SetPage(uint32_t page) {
    BkPageInfo info{};
    const bool defined = BkBookPageIsDefined(page);
    if (defined)
        BkUtilGetPageInfo(page, &info);
    if (const FrameId header = Child(BK_PICTURE_PAGE_CHILD_HEADER)) {
        const char16_t* name = BkContextExists() ? BkUtilGetBookName() : nullptr;
        CtlTextSetText(header, name ? name : u"");
    }
    // A picture needs the page to be in the book and its definition to name a file; a missing page
    // leaves this sheet blank.
    const bool picture = info.present && info.def && info.def->fileId;
    if (const FrameId frame = Child(BK_PICTURE_PAGE_CHILD_PICTURE)) {
        if (picture) {
            // Two bits choose the source: flags of 0x3 give a first field of 0 and the icon form,
            // flags of 0 give 1 and the page form.
            const uint32_t flags = info.def->words[2];
            const BkPictureSource source{
                (flags & BKB_PAGE_FILE) ? 0u : 1u, info.def->fileId,
                (flags & BKB_PAGE_ICON) ? BK_PICTURE_FORM_ICON : BK_PICTURE_FORM_PAGE, 0};
            // The source is a local passed by address, so the picture has to be done with the
            // pointer when the call returns.
            FrameSendMsg(frame, BK_PICTURE_MSG_SET, reinterpret_cast<uintptr_t>(&source), 0);
        }
        FrameShow(frame, picture);
    }
    FrameShowOptional(Child(BK_PICTURE_PAGE_CHILD_TAKE_OUT),
                      info.present && info.def && (info.def->words[2] & BKB_PAGE_TAKE));
    // Depends on the book alone, so the use button stays the same from page to page.
    const bool usable = BkContextExists() && (BkContextGet()->flags & BKB_BOOK_USE);
    if (const FrameId use = Child(BK_PICTURE_PAGE_CHILD_USE)) {
        FrameShow(use, usable);
        // Outside an outpost the button remains visible but cannot be pressed.
        FrameEnable(use, MissionCliGetMap() == MISSION_MAP_OUTPOST);
    }
    FrameInvalidateLayout(m_frameId);
    return !picture;
}

void CBkPicturePage::OnFrameDraw(uintptr_t p1) {
    const uint32_t type = BkContextExists() ? BkContextGet()->bookType : BK_BOOK_TYPE_NONE;
    // Art and type are both checked before drawing, because fetching a corner the book does not
    // have would assert.
    if (!p1 || !BkArtIsLoaded() || !BkArtUsedBy(BK_ART_CORNER, type))
        return;
    float frame[4], client[4], clip[4];
    FrameGetRects(m_frameId, frame, client, clip);
    const float rect[4] = {0, 0, frame[2] - frame[0], frame[3] - frame[1]};
    // Mirrored, which puts the corner at the left edge, opposite to the text sheet's.
    BkArtDrawCorner(m_frameId, true, rect);
}

void CBkPicturePage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId != CTLBTN_NOTIFY_CLICKED)
        return;
    // Both notifications go out without a page number, so the parent has to know the current page
    // itself.
    if (notify->childCode == BK_PICTURE_PAGE_CHILD_TAKE_OUT)
        FrameNotifyParent(m_frameId, BKB_NOTIFY_TAKE_OUT, 0, 0);
    else if (notify->childCode == BK_PICTURE_PAGE_CHILD_USE)
        FrameNotifyParent(m_frameId, BKB_NOTIFY_USE, 0, 0);
}

void CBkPicturePage::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsParams params{};
    FrameMarginsPlace(Child(BK_PICTURE_PAGE_CHILD_HEADER), 0x130, margins, &params);
    params = {};
    FrameMarginsPlace(Child(BK_PICTURE_PAGE_CHILD_DIVIDER), 0x130, margins, &params);
    // The use button is placed before take-out and so gets the first spot; swapping the codes
    // would swap the buttons.
    for (uint32_t code : {BK_PICTURE_PAGE_CHILD_USE, BK_PICTURE_PAGE_CHILD_TAKE_OUT}) {
        // A hidden button is skipped and leaves no gap.
        const FrameId button = Child(code);
        if (!button || !FrameIsShown(button))
            continue;
        params = {};
        // The mask marks the width as a minimum, so 100 is a lower limit for the button and not a
        // fixed size.
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = 100;
        FrameMarginsPlace(button, 0x103, margins, &params);
    }
    // Comes last, so the picture is centred in the space that header, divider and buttons have
    // left.
    if (const FrameId picture = Child(BK_PICTURE_PAGE_CHILD_PICTURE);
        picture && FrameIsShown(picture)) {
        params = {};
        FrameMarginsPlace(picture, FRAME_MARGINS_CENTRE, margins, &params);
    }
}

}  // namespace

// Serves the sheet with the corner on the left; BkPageProc lies beneath it as the base the class
// names.
uint32_t BkPicturePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkPicturePage>(hdr, p1, p2);
}

// Serves the text sheet, over the same paper procedure; the page it shows is kept in the instance.
uint32_t BkTextPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkTextPage>(hdr, p1, p2);
}
