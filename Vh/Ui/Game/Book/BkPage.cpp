// The book's paper and page holder. See BkPage.h.
#include "Vh/Ui/Game/Book/BkPage.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Book/BkArt.h"
#include "Vh/Ui/Game/Book/BkContext.h"

namespace {

// Answers messages for two kinds of frame: a paper that draws the background of a page, and a
// holder that keeps one replaceable child. The paper remembers just a plain flag and a side; the
// art index is worked out from these and the context's book type at each draw, so nothing derived
// can go stale. Setting either value clears the content and the layout, which leads back into
// drawing and margins. The holder has no object of its own: its page is found by child code,
// extended messages go down to it and its notifications go up.
constexpr uint32_t BKP_JOURNAL = 1;
constexpr uint32_t BKP_HOLDER_CHILD = 0;

class CBkPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }
    void OnFrameDraw(uintptr_t p1) override;
    void OnFrameGetMargins(uintptr_t p2) override;
    void OnFrameCalcSize(uintptr_t p1) override {
        if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc && calc->outSize) {
            calc->outSize[0] = BK_PAGE_WIDTH;
            calc->outSize[1] = BK_PAGE_HEIGHT;
        }
    }

    // Kept as sent, while Art reads every nonzero value as plain.
    uint32_t m_plain = 0;
    uint32_t m_side = BK_PAGE_SIDE_NONE;

    // An unset side answers -1 here, before the book type matters.
    int32_t Art() const {
        const uint32_t type = BkContextExists() ? BkContextGet()->bookType : BK_BOOK_TYPE_NONE;
        return m_side == BK_PAGE_SIDE_NONE ? -1 : BkPageArt(type, m_side, m_plain != 0);
    }
};

// The instance slot and its content are both tested before Ptr uses them, so a message that
// arrives while the frame has no object is declined instead of dereferenced.
bool CBkPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    if ((hdr->msgId != BK_PAGE_MSG_SET_PLAIN && hdr->msgId != BK_PAGE_MSG_SET_SIDE &&
         hdr->msgId != BK_PAGE_MSG_GET_ART) ||
        !hdr->param || !*hdr->param)
        return false;
    auto* page = Ptr<CBkPage>(*hdr);
    *result = 0;
    if (hdr->msgId == BK_PAGE_MSG_GET_ART) {
        if (p2)
            *reinterpret_cast<int32_t*>(p2) = page->Art();
        return true;
    }
    // One reference serves both setters, so they share the change test and the rebuild.
    uint32_t& field = hdr->msgId == BK_PAGE_MSG_SET_PLAIN ? page->m_plain : page->m_side;
    // Sending the current value again costs no rebuild.
    if (field != uint32_t(p1)) {
        field = uint32_t(p1);
        // A new side or paper rebuilds the content.
        FrameContentClear(hdr->frameId);
        // Margins depend on the side too: outside a journal, going from side 0 to 1 moves the left
        // margin from 20 to 8.
        FrameInvalidateLayout(hdr->frameId);
    }
    return true;
}

void CBkPage::OnFrameDraw(uintptr_t p1) {
    const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
    const int32_t art = Art();
    // The paper of a page shown by another kind of book (the grid and
    // single-page books keep no paper) is not drawn.
    if (!draw || art < 0 || !BkArtIsLoaded() ||
        (BkContextExists() && !BkArtUsedBy(uint32_t(art), BkContextGet()->bookType)))
        return;
    HGrMaterial material = BkArtGetMaterial(uint32_t(art));
    if (!material)
        return;
    const BkArtSize size = BkArtGetSize(uint32_t(art));
    const float rect[4] = {0, 0, BK_PAGE_WIDTH, BK_PAGE_HEIGHT};
    const float texPos[2] = {0, 0};
    // The share of the texture the page covers. On a 256 x 512 texture this is 1 and 450 / 512 =
    // 0.879, which leaves the unused rows out of the quad.
    const float texDims[2] = {BK_PAGE_WIDTH / float(size.width),
                              BK_PAGE_HEIGHT / float(size.height)};
    FrameContentAddMaterialQuad(m_frameId, rect, material, texPos, texDims, 0, nullptr);
    // Gives back the reference taken for this draw; the earlier returns hold none.
    HandleClose(HandleFrom(material));
}

void CBkPage::OnFrameGetMargins(uintptr_t p2) {
    auto* margins = reinterpret_cast<FrameMargins*>(p2);
    if (!margins)
        return;
    const uint32_t type = BkContextExists() ? BkContextGet()->bookType : BK_BOOK_TYPE_NONE;
    float m[4];
    // The array order is x0, y0, x1, y1, so element 1 is the bottom and element 3 the top.
    BkPageMargins(type, m_side, m);
    margins->left = m[0];
    margins->bottom = m[1];
    margins->right = m[2];
    margins->top = m[3];
}

}  // namespace

// The order of the tests matters: a journal page without a side gives -1, not 0. A journal ignores
// the plain flag, as does side 1; just the left paper of other books chooses between 4 and 3.
int32_t BkPageArt(uint32_t bookType, uint32_t side, bool plain) {
    if (side == BK_PAGE_SIDE_NONE)
        return -1;
    if (bookType == BKP_JOURNAL)
        return 0;
    if (side == 1)
        return 6;
    return plain ? 4 : 3;
}

// The journal test comes first and covers both sides. In other books the 20 lies on the outer edge
// and the 8 at the fold; an unset side (2) gets the same margins as side 1.
void BkPageMargins(uint32_t bookType, uint32_t side, float margins[4]) {
    static const float kJournal[4] = {8, 12, 16, 24};
    static const float kLeft[4] = {20, 12, 8, 24};
    static const float kOther[4] = {8, 20, 20, 24};
    const float* m = bookType == BKP_JOURNAL ? kJournal : side == 0 ? kLeft : kOther;
    for (int i = 0; i < 4; ++i)
        margins[i] = m[i];
}

uint32_t BkPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkPage>(hdr, p1, p2);
}

uint32_t BkPageHolderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            break;
        case BK_PAGE_HOLDER_MSG_SET_PAGE: {
            // The old page goes first because the new one takes the same child code. A null page
            // or null proc therefore just empties the holder.
            if (const FrameId old = FrameGetChild(hdr->frameId, BKP_HOLDER_CHILD))
                FrameDestroy(old);
            const auto* page = reinterpret_cast<const BkPageHolderPage*>(p1);
            if (page && page->proc)
                if (const FrameId child = FrameCreate(hdr->frameId, page->styles, BKP_HOLDER_CHILD,
                                                      page->proc, page->createParam, nullptr)) {
                    const float at[2] = {0, 0};
                    const float size[2] = {BK_PAGE_WIDTH, BK_PAGE_HEIGHT};
                    FrameSetRect(child, at, size);
                }
            return 0;
        }
        // Ids up to 6, and those of other children, fall through to the default handling.
        case FRAME_MSG_NOTIFY:
            // The page's own notifications go up unchanged.
            if (const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                notify && notify->childCode == BKP_HOLDER_CHILD && notify->notifyId > 6) {
                FrameNotifyParent(hdr->frameId, notify->notifyId, notify->notifyData,
                                  notify->notifyParam);
                return 0;
            }
            break;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = BK_PAGE_WIDTH;
                calc->outSize[1] = BK_PAGE_HEIGHT;
                return 0;
            }
            break;
        default:
            // Lets a sender address the page through its holder, for example to set its side, and
            // get the page's own result back. An empty holder falls through to the default
            // handling.
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId != BK_PAGE_HOLDER_MSG_SET_PAGE)
                if (const FrameId child = FrameGetChild(hdr->frameId, BKP_HOLDER_CHILD))
                    return FrameSendMsg(child, hdr->msgId, p1, p2);
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
