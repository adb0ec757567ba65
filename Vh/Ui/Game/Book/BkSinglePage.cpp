// The single-page book. See BkSinglePage.h.
#include "Vh/Ui/Game/Book/BkSinglePage.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Book/BkArt.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "Vh/Ui/Game/Book/BkSpread.h"

namespace {

// Runs a book body with a close button and one page, where the page draws the art and hosts a
// scroll-style view of marked-up text. An open or changed message makes the body send page index 1
// to the page, which looks up the text, fills the view and shows or hides it. The view is created
// hidden beforehand, because setting a page can do no more than record the index without it. Sizes
// run from the body down: it fixes the page at 400 x 500 and the page insets the view.
constexpr uint32_t SINGLE_VIEW_STYLES = 0x20100;
constexpr uint32_t SINGLE_PAGE_INDEX = 1;
// On a 400 x 500 page these leave 400 - 60 = 340 by 500 - 160 = 340 for the text.
constexpr float SINGLE_INSET_TOP = 80, SINGLE_INSET_SIDE = 30, SINGLE_INSET_BOTTOM = 80;
constexpr float SINGLE_CLOSE_AT[2] = {391, 450};

class CBkSinglePage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDraw(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    void SetPage(int32_t page);
    // Places (or measures) the view inside the art's insets.
    void Arrange(float width, float height, float* outSize);

    // The value reported until a page has been set.
    int32_t m_page = -1;
};

// A get without an output pointer is not claimed, and neither is a message to a frame that has no
// object yet.
bool CBkSinglePage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                 uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* page = Ptr<CBkSinglePage>(*hdr);
    if (hdr->msgId == BK_SINGLE_PAGE_MSG_SET_PAGE)
        page->SetPage(int32_t(p1));
    else if (hdr->msgId == BK_SINGLE_PAGE_MSG_GET_PAGE && p2)
        *reinterpret_cast<int32_t*>(p2) = page->m_page;
    else
        return false;
    *result = 0;
    return true;
}

void CBkSinglePage::OnFrameCreate(uintptr_t) {
    // The view gets its text child through this local, which has to last just until FrameCreate
    // returns.
    const CtlViewChild body{0, BkMarkupTextProc, 0};
    if (const FrameId view = FrameCreate(m_frameId, SINGLE_VIEW_STYLES, BK_SINGLE_PAGE_CHILD_VIEW,
                                         BkViewProc, reinterpret_cast<uintptr_t>(&body), nullptr))
        FrameShow(view, false);
}

void CBkSinglePage::SetPage(int32_t page) {
    // Stored before any check, so a get reports the page asked for even when it cannot be shown:
    // page 5 of a one-page book reads back as 5 with the view hidden.
    m_page = page;
    const FrameId view = FrameGetChild(m_frameId, BK_SINGLE_PAGE_CHILD_VIEW);
    if (!view)
        return;
    // Stays null for an index out of range or a page without this text, and so decides below
    // whether the view is shown.
    const char16_t* body = nullptr;
    // A book without page definitions has no page 1 to show.
    if (page >= 1 && uint32_t(page) <= BkUtilGetPageCount()) {
        // Zeroed, so a text the lookup does not fill in reads as null.
        BkPageInfo info{};
        BkUtilGetPageInfo(uint32_t(page), &info);
        body = info.texts[2];
    }
    if (body)
        if (const FrameId text = CtlViewGetPage(view))
            CtlTextMlSetText(text, body);
    FrameShow(view, body != nullptr);
    // Arrange skips a hidden view, so one that has just been shown still needs a layout to get its
    // place.
    FrameInvalidateLayout(m_frameId);
}

void CBkSinglePage::OnFrameDraw(uintptr_t p1) {
    const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
    // Adds the quad just when bit 0 of the invalid layers is set.
    if (!draw || !(draw->invalidLayers & 1) || !BkArtIsLoaded() ||
        !BkArtUsedBy(BK_SINGLE_ART, BkContextGet()->bookType))
        return;
    HGrMaterial material = BkArtGetMaterial(BK_SINGLE_ART);
    if (!material)
        return;
    const BkArtSize size = BkArtGetSize(BK_SINGLE_ART);
    // The quad follows the client size while the texture share is fixed by 400 x 500, so a frame
    // of another size stretches the art. A 512 x 512 texture would give 0.781 and 0.977.
    const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
    const float texPos[2] = {0, 0};
    const float texDims[2] = {BK_SINGLE_WIDTH / float(size.width),
                              BK_SINGLE_HEIGHT / float(size.height)};
    FrameContentAddMaterialQuad(m_frameId, rect, material, texPos, texDims, 0, nullptr);
    // Releases the reference this draw obtained.
    HandleClose(HandleFrom(material));
}

// A non-null outSize means measure: the offered size is returned unchanged and the view is left
// alone. Null means place: 400 x 500 gives the view the box from (30, 80) to (370, 420).
void CBkSinglePage::Arrange(float width, float height, float* outSize) {
    float margins[4] = {0, 0, width, height};
    FrameMarginsInset(SINGLE_INSET_TOP, FRAME_MARGINS_TOP, margins);
    FrameMarginsInset(SINGLE_INSET_SIDE, FRAME_MARGINS_LEFT, margins);
    FrameMarginsInset(SINGLE_INSET_SIDE, FRAME_MARGINS_RIGHT, margins);
    FrameMarginsInset(SINGLE_INSET_BOTTOM, FRAME_MARGINS_BOTTOM, margins);
    const FrameId view = FrameGetChild(m_frameId, BK_SINGLE_PAGE_CHILD_VIEW);
    if (outSize) {
        outSize[0] = width;
        outSize[1] = height;
        return;
    }
    if (view && FrameIsShown(view)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(view, 0x30, margins, &params);
    }
}

void CBkSinglePage::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    Arrange(layout.clientWidth, layout.clientHeight, nullptr);
}

void CBkSinglePage::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    // Both tests are needed here, since a null outSize would make Arrange place the view during a
    // size query.
    if (calc && calc->outSize)
        Arrange(calc->availableWidth, calc->availableHeight, calc->outSize);
}

class CBkSinglePageBook : public CUiCtlInstance {
public:
    // Needs no object, just the frame id, so it makes no instance check. Both messages lead to the
    // same refresh.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t, uint32_t* result) {
        if (hdr->msgId != BK_BODY_MSG_OPEN && hdr->msgId != BK_BODY_MSG_CHANGED)
            return false;
        if (const FrameId page = FrameGetChild(hdr->frameId, BK_SINGLE_CHILD_PAGE))
            FrameSendMsg(page, BK_SINGLE_PAGE_MSG_SET_PAGE, SINGLE_PAGE_INDEX, 0);
        *result = 0;
        return true;
    }
    void OnFrameCreate(uintptr_t) override {
        const FrameId self = m_frameId;
        // The page draws no art until BkArt reports it loaded.
        BkArtLoad(3);
        FrameCreate(self, BK_BUTTON_STYLE_CLOSE, BK_SINGLE_CHILD_CLOSE, BkButtonProc, 0, nullptr);
        if (const FrameId page =
                FrameCreate(self, 0, BK_SINGLE_CHILD_PAGE, BkSinglePageProc, 0, nullptr))
            FrameSetLayer(page, 1);
    }
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        // The body does not close itself; it passes the request to its parent.
        if (notify && notify->childCode == BK_SINGLE_CHILD_CLOSE && notify->notifyId == 7)
            FrameNotifyParent(m_frameId, BK_BODY_NOTIFY_CLOSE, 0, 0);
    }
    void OnFrameLayout(uintptr_t) override {
        const float at[2] = {0, 0}, size[2] = {BK_SINGLE_WIDTH, BK_SINGLE_HEIGHT};
        if (const FrameId page = FrameGetChild(m_frameId, BK_SINGLE_CHILD_PAGE))
            FrameSetRect(page, at, size);
        // Moves the button without giving it a size, unlike the page above.
        if (const FrameId close = FrameGetChild(m_frameId, BK_SINGLE_CHILD_CLOSE))
            FrameMove(close, SINGLE_CLOSE_AT);
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc && calc->outSize) {
            calc->outSize[0] = BK_SINGLE_WIDTH;
            calc->outSize[1] = BK_SINGLE_HEIGHT;
        }
    }
};

}  // namespace

// The outer frame of the pair; it creates the inner one with BkSinglePageProc.
uint32_t BkSinglePageBookProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkSinglePageBook>(hdr, p1, p2);
}

uint32_t BkSinglePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkSinglePage>(hdr, p1, p2);
}
