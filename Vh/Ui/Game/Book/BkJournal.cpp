// The journal and its page. See BkJournal.h.
#include "Vh/Ui/Game/Book/BkJournal.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Controls/Ctl3dModel.h"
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
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Book/BkArt.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "Vh/Ui/Game/Book/BkDrag.h"
#include "Vh/Ui/Game/Book/BkPage.h"
#include "Vh/Ui/Game/Book/BkSpread.h"

#include <algorithm>

namespace {

constexpr uint32_t JOURNAL_MODEL_STYLES = 0x140;
constexpr uint32_t JOURNAL_MOUSE_FLAGS = 8;
constexpr uint32_t JOURNAL_ART_SPINE = 1;
constexpr uint32_t JOURNAL_SEQUENCE_FLAGS = 4;
constexpr float JOURNAL_FADE_SECONDS = 0.5f;
constexpr uint32_t JOURNAL_FADE_FLAGS = 4;
constexpr float JOURNAL_EDGE = 20.0f;
// Measured back from the panel's right edge, so the close button travels with the panel. Geometry
// does the sum.
constexpr float JOURNAL_CLOSE_BACK = 139.0f;
constexpr float JOURNAL_CLOSE_Y = 400.0f;
// Serves twice in OnFrameTick: a swap may settle once the panel is below this opening, and the
// reopening starts from exactly this value.
constexpr float JOURNAL_SETTLE_OPEN = 0.1f;
// FillContents passes the address of this range in a message, so it has to be an object with
// static storage and not a temporary.
constexpr BkJournalRange JOURNAL_RANGE = {1, 9, 1};
constexpr uint32_t JOURNAL_TEXT_TAKE_OUT = 69950;
constexpr uint32_t JOURNAL_PAGE_SIDE = 1;
constexpr uint32_t JOURNAL_VIEW_STYLES = 0x20100;
constexpr uint32_t JOURNAL_TITLE_STYLES = 0x100;
constexpr uint32_t JOURNAL_DIVIDER_STYLES = 0x1100;
constexpr uint32_t JOURNAL_BUTTON_STYLES = 0x40100;
constexpr uint32_t JOURNAL_UI_ITEM_REMOVED = FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED;

// ---------------------------------------------------------------------------
// Journal page

class CBkJournalPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void SetPage(uint32_t page);
};

bool CBkJournalPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t,
                                  uint32_t* result) {
    // Answered ahead of the instance check below, because it concerns the class and needs no page
    // object. It names BkPageProc as the base that this page is built on.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = BkPageProc;
        *result = 0;
        return true;
    }
    if (!hdr->param || !*hdr->param)
        return false;
    auto* page = Ptr<CBkJournalPage>(*hdr);
    if (hdr->msgId == BK_JOURNAL_PAGE_MSG_SET_PAGE)
        page->SetPage(uint32_t(p1));
    else if (hdr->msgId == BK_JOURNAL_PAGE_MSG_ENABLE)
        FrameEnable(page->Child(BK_JOURNAL_PAGE_CHILD_BUTTON), p1 != 0);
    else
        return false;
    *result = 0;
    return true;
}

// Builds the children without content. The markup text sits inside the view as its page, which is
// why SetPage reaches it through CtlViewGetPage and not through Child. The title and the body stay
// without text until SetPage runs.
void CBkJournalPage::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    FrameSendMsg(self, BK_PAGE_MSG_SET_SIDE, JOURNAL_PAGE_SIDE, 0);
    const CtlViewChild body{0, BkMarkupTextProc, 0};
    FrameCreate(self, JOURNAL_VIEW_STYLES, BK_JOURNAL_PAGE_CHILD_VIEW, BkViewProc,
                reinterpret_cast<uintptr_t>(&body), nullptr);
    FrameCreate(self, JOURNAL_TITLE_STYLES, BK_JOURNAL_PAGE_CHILD_TITLE, BkTitleTextProc, 0,
                nullptr);
    FrameCreate(self, JOURNAL_DIVIDER_STYLES, BK_JOURNAL_PAGE_CHILD_DIVIDER, UiCtlDividerProc, 0,
                nullptr);
    if (const FrameId button = FrameCreate(self, JOURNAL_BUTTON_STYLES,
                                           BK_JOURNAL_PAGE_CHILD_BUTTON, UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(button, TextEncodeId(JOURNAL_TEXT_TAKE_OUT));
}

// Looks up the page and shows whichever of body and title it has. `info` starts zeroed and is
// filled only for 1 up to the page count, so page 0 or an index past the end leaves both pointers
// null and hides the view and the title.
void CBkJournalPage::SetPage(uint32_t page) {
    BkPageInfo info{};
    if (page >= 1 && page <= BkUtilGetPageCount())
        BkUtilGetPageInfo(page, &info);
    if (const FrameId view = Child(BK_JOURNAL_PAGE_CHILD_VIEW)) {
        // Without a body text the old text stays in the control, and hiding the view below keeps
        // it from being seen.
        if (info.texts[2])
            if (const FrameId text = CtlViewGetPage(view))
                CtlTextMlSetText(text, info.texts[2]);
        FrameShow(view, info.texts[2] != nullptr);
    }
    if (const FrameId title = Child(BK_JOURNAL_PAGE_CHILD_TITLE)) {
        const char16_t* text = info.def ? BkUtilGetPageTitle(info) : nullptr;
        if (text)
            CtlTextSetText(title, text);
        FrameShow(title, text != nullptr);
    }
    // OnFrameLayout skips hidden children, so a change of visibility here needs a new layout
    // before a newly shown child gets its place.
    FrameInvalidateLayout(m_frameId);
}

// Passes the click on without a page index. The journal knows which page it shows and adds the
// index itself when it asks its own parent.
void CBkJournalPage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify && notify->childCode == BK_JOURNAL_PAGE_CHILD_BUTTON &&
        notify->notifyId == CTLBTN_NOTIFY_CLICKED)
        FrameNotifyParent(m_frameId, BK_JOURNAL_NOTIFY_TAKE_OUT, 0, 0);
}

// Places the shown children from the top down within one shrinking set of margins, so the order of
// the calls decides who gets which area.
void CBkJournalPage::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    auto put = [&](uint32_t code, uint32_t flags) {
        const FrameId child = Child(code);
        if (!child || !FrameIsShown(child))
            return;
        FrameMarginsParams params{};
        FrameMarginsPlace(child, flags, margins, &params);
    };
    put(BK_JOURNAL_PAGE_CHILD_TITLE, 0x130);
    put(BK_JOURNAL_PAGE_CHILD_DIVIDER, 0x130);
    // Title and divider are placed before this inset and share the full area. Button and view come
    // after it and get the area below a strip one default font height tall. The strip is cut off
    // even when the title is hidden.
    FrameMarginsInset(FrameGetDefaultFontHeight(), FRAME_MARGINS_TOP, margins);
    put(BK_JOURNAL_PAGE_CHILD_BUTTON, 0x103);
    put(BK_JOURNAL_PAGE_CHILD_VIEW, 0x30);
}

// ---------------------------------------------------------------------------
// Journal

class CBkJournal : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameTick(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    // Reports a fixed 512 x 490 whatever the content or the state of the panel. Geometry still
    // works from the size that layout really gives.
    void OnFrameCalcSize(uintptr_t p1) override {
        if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc && calc->outSize) {
            calc->outSize[0] = BK_JOURNAL_WIDTH;
            calc->outSize[1] = BK_JOURNAL_HEIGHT;
        }
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // Pages that are in the book, one bit per page, with bit 0 standing for page 1. It reads the
    // context directly, so a context must exist when this is called; OnFrameTick tests for that
    // first.
    uint32_t Mask() const {
        return BkContextGet()->bookDef.pageMask;
    }
    // Whether the journal takes the item dropped on it: a page item of a
    // page it misses, while it holds none, and not the item it has.
    bool Takes(const FrameMsgDrag& drag) const {
        // Item 0 means the drag carries no usable item. With nothing remembered m_dropItem is -1,
        // which differs from a real item, so the comparison then lets the item through. A
        // different fitting item replaces the remembered one.
        const uint32_t item = BkDragItem(drag);
        return item && Mask() == 0 && int32_t(item) != m_dropItem && BkDragMissingPage(item) > 0;
    }
    // The contents learn the dropped item by asking back with BK_JOURNAL_NOTIFY_ASK_DROP, so a
    // caller that changes m_dropItem does so before calling this.
    void FillContents() const {
        if (const FrameId contents = Child(BK_JOURNAL_CHILD_CONTENTS))
            FrameSendMsg(contents, BK_JOURNAL_MSG_FILL, reinterpret_cast<uintptr_t>(&JOURNAL_RANGE),
                         0);
    }
    void RefreshPages();
    void ShowPage(uint32_t page);
    void StartSwap();
    void Geometry();
    // Picks the visible side from the server's mask, not from m_pageShown, which runs ahead of the
    // mask during a swap. It is called when the book opens and when a swap settles, so the side
    // does not flip while the panel is still closing.
    void ShowSides() const {
        FrameShowOptional(Child(BK_JOURNAL_CHILD_CONTENTS), Mask() == 0);
        FrameShowOptional(Child(BK_JOURNAL_CHILD_PAGE), Mask() != 0);
    }

    // 0 from StartSwap until OnFrameTick sees the panel nearly closed and the mask in agreement,
    // otherwise 1.
    uint32_t m_settled = 1;
    // The remembered item, or -1 for none.
    int32_t m_dropItem = -1;
    // The page the journal shows or expects to show, with 0 for the contents. StartSwap's callers
    // set it before the server has answered, and OnFrameTick compares it with the mask.
    uint32_t m_pageShown = 0;
    // Seconds that set the spring's pace. OnFrameTick divides by it, so it must not be 0.
    float m_openSmoothTime = 1.0f;
    // How far the panel is out: near 0 is closed, 1 is fully open. Geometry derives the moving
    // parts from it.
    float m_open = 1.0f;
    float m_openTarget = 1.0f;
    float m_openVelocity = 0;
    // The client size from the last layout. The defaults serve until the first one arrives.
    float m_size[2] = {BK_JOURNAL_WIDTH, BK_JOURNAL_HEIGHT};
};

bool CBkJournal::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                              uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* self = Ptr<CBkJournal>(*hdr);
    // This cast is meaningful for the drop and drag-over cases alone; for other messages p1 holds
    // something else and `drag` must not be read.
    const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
    switch (hdr->msgId) {
        case BK_BODY_MSG_OPEN: {
            const uint32_t mask = self->Mask();
            // The highest set bit gives the page, so mask 0x4 has bit 2 on top and shows page 3.
            // An empty mask has no highest bit and is left to RefreshPages, which sets the page to
            // 0.
            if (mask)
                self->m_pageShown = uint32_t(MathHighBitPos(mask)) + 1;
            self->RefreshPages();
            self->ShowSides();
            break;
        }
        case BK_BODY_MSG_CHANGED:
            self->RefreshPages();
            break;
        case BK_BODY_MSG_ITEMS:
            self->FillContents();
            break;
        // The test for a remembered item comes before the unsigned comparison, because -1 would
        // otherwise turn into 0xFFFFFFFF and could be compared as if it were an item.
        case JOURNAL_UI_ITEM_REMOVED:  // {inventory, item, ...}
            if (const auto* words = reinterpret_cast<const uint32_t*>(p1);
                words && self->m_dropItem >= 0 && words[1] == uint32_t(self->m_dropItem)) {
                self->m_dropItem = -1;
                self->FillContents();
            }
            break;
        // Accepting a drop just remembers the item and refills the contents. No page is requested
        // until the player picks an entry. The verdict is computed once, before m_dropItem
        // changes, since Takes would refuse the same item afterwards.
        case FRAME_MSG_DROP: {
            const bool takes = drag && self->Takes(*drag);
            if (drag && drag->result)
                *reinterpret_cast<uint32_t*>(drag->result) =
                    takes ? BK_DROP_ACCEPT : BK_DROP_REFUSE;
            if (takes) {
                self->m_dropItem = int32_t(BkDragItem(*drag));
                self->FillContents();
            }
            break;
        }
        // Uses the same test as the drop, so the answer while hovering matches the one on release,
        // but it changes no state.
        case FRAME_MSG_DRAG_OVER:
            if (drag && drag->result)
                *reinterpret_cast<uint32_t*>(drag->result) =
                    self->Takes(*drag) ? BK_DROP_ACCEPT : BK_DROP_REFUSE;
            break;
        case BK_JOURNAL_MSG_GET_STATE:
            if (auto* out = reinterpret_cast<BkJournalState*>(p2))
                *out = BkJournalState{self->m_settled, self->m_dropItem, self->m_pageShown,
                                      self->m_open, self->m_openTarget};
            break;
        default:
            return false;
    }
    *result = 0;
    return true;
}

// Creates the model, the spine, the close button and the two panel sides, then registers for the
// tick that drives the panel. The art is loaded first because the spine asks for its size and
// material.
void CBkJournal::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    BkArtLoad(1);
    if (const FrameId model = FrameCreate(self, JOURNAL_MODEL_STYLES, BK_JOURNAL_CHILD_MODEL,
                                          Ctl3dModelProc, 0, nullptr)) {
        FrameSetLayer(model, 3);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(BK_JOURNAL_MODEL, path);
        Ctl3dModelSetModel(model, path);
        Ctl3dModelSetTarget(model, Coord3f{0, 39.5f, 0});
        const uint8_t white[3] = {255, 255, 255};
        Ctl3dModelSetLight(model, Coord3f{1, -1, -1}, white, 0.75f, white, 0.1f);
    }
    if (const FrameId spine =
            FrameCreate(self, 0, BK_JOURNAL_CHILD_SPINE, CtlImgProc, 0, nullptr)) {
        FrameSetLayer(spine, 1);
        const BkArtSize art = BkArtGetSize(JOURNAL_ART_SPINE);
        // The material stays null if the art is not loaded, there is no context, or this book type
        // does not use the spine art. The spine is then set up without a material.
        HGrMaterial material = BkArtIsLoaded() && BkContextExists() &&
                                       BkArtUsedBy(JOURNAL_ART_SPINE, BkContextGet()->bookType)
                                   ? BkArtGetMaterial(JOURNAL_ART_SPINE)
                                   : nullptr;
        const float natural[2] = {float(art.width), float(art.height)};
        // Shows a 128 x 450 pixel part of the art as a fraction of its size: art 256 wide would
        // give 0.5. That equals the spine's full size in Geometry, 512 / 4 by 490 - 2 * 20.
        const float extent[2] = {128.0f / float(art.width), 450.0f / float(art.height)};
        const float origin[2] = {0, 0};
        CtlImgSetImage(spine, material, natural, extent, origin);
        // The handle obtained above belongs to this function and is released once the image
        // control has been given the material.
        if (material)
            HandleClose(HandleFrom(material));
    }
    if (const FrameId close = FrameCreate(self, BK_BUTTON_STYLE_CLOSE, BK_JOURNAL_CHILD_CLOSE,
                                          BkButtonProc, 0, nullptr))
        FrameSetLayer(close, 2);
    // The two arrays run in parallel: entry 0 is the contents side and entry 1 the page side. Both
    // holders start hidden until BK_BODY_MSG_OPEN calls ShowSides.
    const BkPageHolderPage pages[2] = {{0, BkTocCipherPageProc, 0}, {0, BkJournalPageProc, 0}};
    const uint32_t codes[2] = {BK_JOURNAL_CHILD_CONTENTS, BK_JOURNAL_CHILD_PAGE};
    for (int i = 0; i < 2; ++i)
        if (const FrameId holder = FrameCreate(self, 0, codes[i], BkPageHolderProc, 0, nullptr)) {
            FrameShow(holder, false);
            FrameSendMsg(holder, BK_PAGE_HOLDER_MSG_SET_PAGE,
                         reinterpret_cast<uintptr_t>(&pages[i]), 0);
        }
    FrameRegisterMsg(self, FRAME_MSG_TICK);
    FrameRegisterMsg(self, JOURNAL_UI_ITEM_REMOVED);
    FrameSetMouseFlags(self, JOURNAL_MOUSE_FLAGS, 0);
    FrameFadeOpacity(self, 0, 1, JOURNAL_FADE_SECONDS, JOURNAL_FADE_FLAGS);
}

// Refills the side that matches the current state without changing which side is visible. An empty
// mask overrides m_pageShown, so if a change arrives with no page in while a put-in is pending,
// the swap settles back on the contents.
void CBkJournal::RefreshPages() {
    if (Mask() == 0)
        m_pageShown = 0;
    if (Mask() != 0 && m_pageShown != 0) {
        // This message and BK_JOURNAL_MSG_FILL have the same number, so the receiving child
        // decides whether p1 is a page index or a pointer to a range. Sending it to the wrong side
        // would misread p1.
        if (const FrameId page = Child(BK_JOURNAL_CHILD_PAGE))
            FrameSendMsg(page, BK_JOURNAL_PAGE_MSG_SET_PAGE, m_pageShown, 0);
    } else {
        FillContents();
    }
}

// Records the expected page and prepares its content while the panel closes. The side itself turns
// visible later, through ShowSides in OnFrameTick.
void CBkJournal::ShowPage(uint32_t page) {
    m_pageShown = page;
    if (page == 0) {
        FillContents();
    } else if (const FrameId holder = Child(BK_JOURNAL_CHILD_PAGE)) {
        FrameSendMsg(holder, BK_JOURNAL_PAGE_MSG_SET_PAGE, page, 0);
    }
}

// First half of a swap: it plays the model's sequence, sends the panel towards closed and disables
// the take-out button and the contents, so no second choice is made meanwhile. OnFrameTick does
// the second half. The caller must then set m_pageShown to the expected result, since the swap
// ends by comparing it with the mask.
void CBkJournal::StartSwap() {
    if (const FrameId model = Child(BK_JOURNAL_CHILD_MODEL))
        Ctl3dModelPlaySequence(model, BK_JOURNAL_SEQUENCE, JOURNAL_SEQUENCE_FLAGS);
    m_openTarget = 0;
    m_settled = 0;
    if (const FrameId page = Child(BK_JOURNAL_CHILD_PAGE))
        FrameSendMsg(page, BK_JOURNAL_PAGE_MSG_ENABLE, 0, 0);
    if (const FrameId contents = Child(BK_JOURNAL_CHILD_CONTENTS))
        FrameEnable(contents, false);
}

// Advances the spring by one step, ends a swap when it can, and then moves the parts. Without a
// context or with an invalid book index it does nothing, so the panel stands still.
void CBkJournal::OnFrameTick(uintptr_t p1) {
    const auto* tick = reinterpret_cast<const FrameMsgTick*>(p1);
    if (!tick || !BkContextExists() || BkContextGet()->book >= ITEM_BOOKS)
        return;
    const float dt = tick->elapsed;
    // The panel's spring: critically damped, without snapping.
    const float omega = 2.0f / m_openSmoothTime;
    const float k = omega * dt;
    // Approximates exp(-k) and stays at or below 1 for any positive step. Closing from 1 at rest
    // with dt 0.1: omega is 2, k 0.2, e about 0.819, t 0.2, so the velocity becomes about -0.327
    // and the opening 1.2 * 0.819, about 0.983.
    const float e = 1.0f / (1.0f + k + k * k / 2.0f + k * k * k / 6.0f);
    const float change = m_open - m_openTarget;
    const float t = (m_openVelocity + omega * change) * dt;
    m_openVelocity = (m_openVelocity - omega * t) * e;
    m_open = m_openTarget + (change + t) * e;
    // The swap ends once the panel is almost closed and the server's mask
    // says what the journal shows.
    if (!m_settled && m_open < JOURNAL_SETTLE_OPEN && (m_pageShown != 0) == (Mask() != 0)) {
        // While waiting for the server the panel may have sunk close to 0, so the opening is put
        // back to 0.1 before it heads for 1. ShowSides has to run before Geometry below, which
        // moves whichever side is shown.
        m_openTarget = 1;
        m_open = JOURNAL_SETTLE_OPEN;
        m_settled = 1;
        ShowSides();
        if (const FrameId page = Child(BK_JOURNAL_CHILD_PAGE))
            FrameSendMsg(page, BK_JOURNAL_PAGE_MSG_ENABLE, 1, 0);
        if (const FrameId contents = Child(BK_JOURNAL_CHILD_CONTENTS))
            FrameEnable(contents, true);
    }
    Geometry();
}

// Turns the opening into positions in two stages. Up to 0.75 the panel widens from nothing to
// three quarters of the width; from there to 1 the spine grows and pushes the full panel to the
// right. At 512 wide and opening 1, the spine is 128 wide and the panel starts at 255.5 and is 384
// wide.
void CBkJournal::Geometry() {
    const float w0 = m_size[0], h0 = m_size[1], v = m_open;
    const float t = std::max(0.0f, (v - 0.75f) * 4.0f);
    const float spineWidth = t * w0 / 4.0f;
    if (const FrameId spine = Child(BK_JOURNAL_CHILD_SPINE)) {
        // Below a tenth of its width, that is below an opening of 0.775, the spine is hidden and
        // its rectangle is left as it was.
        if (t >= 0.1f) {
            const float at[2] = {w0 / 4.0f, JOURNAL_EDGE};
            const float size[2] = {spineWidth, h0 - 2 * JOURNAL_EDGE};
            const float offset[2] = {-w0 / 4.0f * (1.0f - v), 0};
            FrameSetRect(spine, at, size);
            FrameSetRenderOffset(spine, offset);
        }
        FrameShow(spine, t >= 0.1f);
    }
    const FrameId contents = Child(BK_JOURNAL_CHILD_CONTENTS);
    // If the contents are hidden, the page side is moved, even if it is hidden too, as before the
    // book is opened.
    const FrameId panel =
        contents && FrameIsShown(contents) ? contents : Child(BK_JOURNAL_CHILD_PAGE);
    // Both branches meet at 1 when the opening is 0.75, so the panel does not jump between the
    // stages.
    const float w = v > 0.75f ? 1.0f : v * 4.0f / 3.0f;
    const float at[2] = {w0 / 4.0f + spineWidth - 0.5f, JOURNAL_EDGE};
    const float size[2] = {0.75f * w0 * w, h0 - 2 * JOURNAL_EDGE};
    if (panel) {
        // Shifts the drawing left by the width still missing, so the paper seems to slide out
        // instead of being uncovered. At opening 0.375 the panel is 192 wide and drawn 192 to the
        // left.
        const float offset[2] = {-(1.0f - w) * 0.75f * w0, 0};
        FrameSetRect(panel, at, size);
        FrameSetRenderOffset(panel, offset);
    }
    if (const FrameId close = Child(BK_JOURNAL_CHILD_CLOSE)) {
        // Fully open at 512 wide this gives x = 255.5 + 384 - 139 = 500.5.
        const float to[2] = {at[0] + size[0] - JOURNAL_CLOSE_BACK, JOURNAL_CLOSE_Y};
        FrameMove(close, to);
    }
}

void CBkJournal::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    const uint32_t id = notify->notifyId;
    // The child code must be tested before the id: 10 is the contents asking for the dropped item,
    // but a request to take the page out when it comes from the page.
    switch (notify->childCode) {
        case BK_JOURNAL_CHILD_CLOSE:
            if (id == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, BK_BODY_NOTIFY_CLOSE, 0, 0);
            break;
        case BK_JOURNAL_CHILD_CONTENTS:
            if (id == BK_JOURNAL_NOTIFY_ENTRY_STATE || id == BK_JOURNAL_NOTIFY_ENTRY_TITLE) {
                const uint32_t page = uint32_t(notify->notifyData);
                // The swap starts before the parent is told, so the panel is already closing if
                // the answer changes the mask at once. The expected page is recorded afterwards,
                // provided the frame is still valid.
                StartSwap();
                FrameNotifyParent(m_frameId, BK_BODY_NOTIFY_PUT_IN, page, 0);
                if (FrameIsValid(m_frameId))
                    ShowPage(page);
            } else if (id == BK_JOURNAL_NOTIFY_ASK_DROP && notify->notifyParam) {
                *reinterpret_cast<int32_t*>(notify->notifyParam) = m_dropItem;
            } else if (id == BK_JOURNAL_NOTIFY_FORGET) {
                // Clears the memory without refilling the contents.
                m_dropItem = -1;
            }
            break;
        case BK_JOURNAL_CHILD_PAGE:
            if (id == BK_JOURNAL_NOTIFY_TAKE_OUT) {
                StartSwap();
                // The parent needs the page's index, so m_pageShown is reset only after this call.
                // The dropped item is cleared before FillContents, so the contents come back with
                // no item to list pages for.
                FrameNotifyParent(m_frameId, BK_BODY_NOTIFY_TAKE_OUT, m_pageShown, 0);
                if (!FrameIsValid(m_frameId))
                    return;
                m_dropItem = -1;
                m_pageShown = 0;
                FillContents();
            }
            break;
        default:
            break;
    }
}

// Stores the client size before calling Geometry, which computes from it. The model gets exactly
// half the width, 256 of 512. The spine is only moved here; its size follows from the opening.
void CBkJournal::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    m_size[0] = layout.clientWidth;
    m_size[1] = layout.clientHeight;
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsParams params{};
    params.inputMask = FrameMarginsParams::INPUT_WIDTH_EXACT;
    params.width = layout.clientWidth / 2.0f;
    FrameMarginsPlace(Child(BK_JOURNAL_CHILD_MODEL), 0xC4, margins, &params);
    if (const FrameId spine = Child(BK_JOURNAL_CHILD_SPINE)) {
        const float at[2] = {layout.clientWidth / 4.0f, JOURNAL_EDGE};
        FrameMove(spine, at);
    }
    Geometry();
}

}  // namespace

uint32_t BkJournalProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkJournal>(hdr, p1, p2);
}

uint32_t BkJournalPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkJournalPage>(hdr, p1, p2);
}
