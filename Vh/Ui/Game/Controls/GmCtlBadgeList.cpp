// The badge list (see GmCtlBadgeList.h).
#include "Vh/Ui/Game/Controls/GmCtlBadgeList.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <cmath>

namespace {

// Image index by badge bit; the third badge uses 3, not 2. Raising CHAR_BADGES without adding an
// entry would give the new badge image 0.
constexpr uint32_t BADGE_IMAGES[CHAR_BADGES] = {0, 1, 3};

// Bits at or above CHAR_BADGES are ignored, as in Rebuild, so the computed width matches the icons
// made.
uint32_t BadgeCount(uint32_t bits) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < CHAR_BADGES; ++i)
        count += (bits >> i) & 1;
    return count;
}

// Holds the state of one list. Changes to bits, tip value or texts recreate the icons, while
// layout and size requests are answered in GmCtlBadgeListProc from the same fields.
class CBadgeList : public CCtlInstance {
public:
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        switch (hdr->msgId) {
            case GM_CTL_BADGE_MSG_SET_BITS:
                m_bits = uint32_t(p1);
                Rebuild();
                break;
            case GM_CTL_BADGE_MSG_SET_TIP_PARAM:
                m_tipParam = uint32_t(p1);
                Rebuild();
                break;
            case GM_CTL_BADGE_MSG_SET_TEXT: {
                const auto* text = reinterpret_cast<const GmCtlBadgeText*>(p1);
                ASSERT_TEXT(text && text->badgeIndex < CHAR_BADGES, "badgeIndex < CHAR_BADGES");
                TextBuffer& copy = m_texts[text->badgeIndex];
                // The text is copied, so the sender's string need only last for the call. Null or
                // empty text leaves the count at 0, which Rebuild reads as no text of its own.
                copy.SetCount(0);
                for (const char16_t* c = text->text; c && *c; ++c)
                    copy.Add(*c);
                // The terminator is added only to real text, because a lone zero would make the
                // count nonzero.
                if (copy.Count())
                    copy.Add(0);
                Rebuild();
                break;
            }
            case GM_CTL_BADGE_MSG_SET_COMPACT:
                m_compact = p1 != 0;
                // Compact changes only the spacing, so the icons stay and just the layout is
                // redone.
                FrameInvalidateLayout(m_frameId);
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    void Rebuild() {
        // Takes the first child again each time, since destroying a frame ends its use as a
        // starting point for the next sibling.
        while (const FrameId child = FrameGetFirstChild(m_frameId))
            FrameDestroy(child);
        for (uint32_t i = 0; i < CHAR_BADGES; ++i) {
            if (!((m_bits >> i) & 1))
                continue;
            const FrameId icon =
                FrameCreate(m_frameId, 0, i, UiCtlModeIconProc, BADGE_IMAGES[i], nullptr);
            if (!icon)
                continue;
            // Layers run 0, -1, -2 by badge index, which fixes the order where icons overlap.
            FrameSetLayer(icon, -int32_t(i));
            if (m_texts[i].Count()) {
                const TextBuffer& text = m_texts[i];
                // The size is in bytes and includes the terminator: three characters give 8.
                FrameSetTip(icon, 0, UiTipTextProc, text.Ptr(),
                            uint32_t(text.Count() * sizeof(char16_t)));
            } else {
                FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_LIT, m_tipParam, 0);
            }
        }
        FrameInvalidateLayout(m_frameId);
    }

    void Place(float w, float h) const {
        float natural[2];
        GmCtlBadgeListNaturalSize(m_bits, m_compact, natural);
        // The icons shrink to the tighter of height and width but never grow past natural size.
        // With no badges the natural width is 0, yet then there are no children to place.
        const float s = std::min({h / GM_CTL_BADGE_SIDE, w / natural[0], 1.0f});
        const float size = std::round(s * GM_CTL_BADGE_SIDE);
        const float step =
            std::round(s * (m_compact ? GM_CTL_BADGE_STEP_COMPACT : GM_CTL_BADGE_STEP));
        const float dims[2] = {size, size};
        // The row starts at the left edge and is centred vertically.
        float offset[2] = {0, (h - size) * 0.5f};
        for (FrameId child = FrameGetFirstChild(m_frameId); child;
             child = FrameGetNextSibling(child)) {
            FrameSetRect(child, offset, dims);
            offset[0] += step;
        }
    }

    uint32_t m_bits = 0;
    uint32_t m_tipParam = 0;
    TextBuffer m_texts[CHAR_BADGES];
    bool m_compact = false;
};

}  // namespace

void GmCtlBadgeListNaturalSize(uint32_t bits, bool compact, float size[2]) {
    const uint32_t n = BadgeCount(bits);
    // Compact takes one full side plus a step for each further badge, so three need two steps and
    // a side. The test for n matters because n - 1 is unsigned and would wrap at zero.
    size[0] = compact && n ? float(n - 1) * GM_CTL_BADGE_STEP_COMPACT + GM_CTL_BADGE_SIDE
                           : float(n) * GM_CTL_BADGE_SIDE;
    size[1] = GM_CTL_BADGE_SIDE;
}

uint32_t GmCtlBadgeListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_LAYOUT:
            // The instance pointer is checked because these two messages bypass CtlInstanceProc
            // and use the list directly.
            if (hdr->param && *hdr->param) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                CtlInstance::Ptr<CBadgeList>(*hdr)->Place(layout->clientWidth,
                                                          layout->clientHeight);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (hdr->param && *hdr->param) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                const CBadgeList* list = CtlInstance::Ptr<CBadgeList>(*hdr);
                float natural[2];
                GmCtlBadgeListNaturalSize(list->m_bits, list->m_compact, natural);
                const float w = calc->availableWidth;
                const float h = calc->availableHeight;
                float s = 1;
                // A zero extent means no limit in that direction. Both axes share one scale, so
                // half the natural width also halves the height. Without badges the width quotient
                // is infinite and drops out of the minimum.
                if (w != 0 || h != 0)
                    s = std::min({w != 0 ? w / natural[0] : 1.0f,
                                  h != 0 ? h / GM_CTL_BADGE_SIDE : 1.0f, 1.0f});
                calc->outSize[0] = natural[0] * s;
                calc->outSize[1] = natural[1] * s;
            }
            return 0;
        default:
            break;
    }
    // Has to run before the block below, which on creation needs the instance in place.
    const uint32_t result = CtlInstanceProc<CBadgeList>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && *hdr->param) {
        // p1 leads to a parameter that is itself a pointer to the starting bits; if either is
        // null, the list starts empty.
        const auto* param = reinterpret_cast<const uintptr_t*>(p1);
        const auto* bits = param ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        auto* list = CtlInstance::Ptr<CBadgeList>(*hdr);
        list->m_bits = bits ? *bits : 0;
        list->Rebuild();
    }
    return result;
}
