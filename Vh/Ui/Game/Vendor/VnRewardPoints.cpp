// The reward points line (see VnRewardPoints.h).
#include "Vh/Ui/Game/Vendor/VnRewardPoints.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharEvent.h"

namespace {

constexpr uint32_t kRpTextStyles = 0x380;
// The character event as a frame message. The same constant is registered on creation and used as
// a case label, so the two cannot drift apart.
constexpr uint32_t kRpUiStat = FRAME_MSG_GAME + CHAR_UI_STAT;

// State for one of two roles, fixed by the frame's styles. With
// VN_REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL, value mirrors the character's stat and unlockType
// plays no part; without it, value is a price and unlockType chooses its text.
struct RewardPoints {
    uint32_t value = 0;  // the points, or the price
    uint32_t unlockType = VN_REWARD_POINTS_NO_PRICE;
};

bool RpShowsPoints(uint32_t styles) {
    return (styles & VN_REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL) != 0;
}

// Without an unlock type nothing counts as affordable, even though value starts at 0. Otherwise
// having exactly the price is enough: a price of 500 passes with 500 points and fails with 499.
bool RpCanAfford(const RewardPoints& rp) {
    return rp.unlockType != VN_REWARD_POINTS_NO_PRICE &&
           CharCliGetStat(VN_REWARD_POINTS_STAT) >= rp.value;
}

// Builds the line from the state alone, so callers must update rp first. Does nothing if the text
// child is gone.
void RpSetText(FrameId frameId, uint32_t styles, const RewardPoints& rp) {
    const FrameId text = FrameGetChild(frameId, VN_REWARD_POINTS_CHILD_TEXT);
    if (!text)
        return;
    const char16_t* coded = nullptr;
    if (RpShowsPoints(styles)) {
        coded =
            TextEncodeFormat(VN_REWARD_POINTS_TEXT_POINTS, {TextNum(TEXT_PARAM_NUM1, rp.value)});
    } else {
        switch (rp.unlockType) {
            // The price is left out of the text here, even if one is set. A price that arrives
            // before its unlock type is kept in value and appears once the type is set.
            case VN_REWARD_POINTS_NO_PRICE:
                coded = TextEncodeId(VN_REWARD_POINTS_TEXT_NO_PRICE);
                break;
            case 0:
            case 1:
            case 2:
            case 3: {
                // Types 0 and 1 share one text, 2 and 3 the other; both take the price as their
                // number.
                const uint32_t id = rp.unlockType >= 2 ? VN_REWARD_POINTS_TEXT_PRICE_HIGH
                                                       : VN_REWARD_POINTS_TEXT_PRICE;
                coded = TextEncodeFormat(id, {TextNum(TEXT_PARAM_NUM1, rp.value)});
                break;
            }
            default:
                ASSERT_TEXT(false, "TEXTSTRS != costTextStr");
        }
    }
    ASSERT_TEXT(coded, "codedText");
    CtlTextSetText(text, coded);
}

void RpSetColor(FrameId frameId, uint32_t styles, const RewardPoints& rp) {
    const FrameId text = FrameGetChild(frameId, VN_REWARD_POINTS_CHILD_TEXT);
    if (!text)
        return;
    // Without the colour style the line keeps its normal colour. With it, the points line turns to
    // the short colour at 0 points, and a price line when it cannot be afforded, which includes
    // having no unlock type yet.
    bool short_ = false;
    if (styles & VN_REWARD_POINTS_STYLE_COLOR)
        short_ = RpShowsPoints(styles) ? rp.value == 0 : !RpCanAfford(rp);
    CtlTextSetColor(text, short_ ? VN_REWARD_POINTS_COLOR_SHORT : VN_REWARD_POINTS_COLOR);
}

// The price messages make sense only for a price line: on a points line, value belongs to the stat
// and would be overwritten by its next event.
void RpAssertPriceRole(uint32_t styles) {
    ASSERT_TEXT(!RpShowsPoints(styles),
                "!FrameTestStyles(m_frameId, REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL)");
}

}  // namespace

uint32_t VnRewardPointsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* rp = reinterpret_cast<RewardPoints*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!rp, "!obj");
            rp = new RewardPoints;
            *hdr->param = reinterpret_cast<uintptr_t>(rp);
            // The child has to exist before RpSetText and RpSetColor run below, since both return
            // quietly without it.
            FrameCreate(self, kRpTextStyles, VN_REWARD_POINTS_CHILD_TEXT, CtlTextProc, 0, nullptr);
            if (RpShowsPoints(hdr->styles))
                rp->value = CharCliGetStat(VN_REWARD_POINTS_STAT);
            RpSetText(self, hdr->styles, *rp);
            RpSetColor(self, hdr->styles, *rp);
            FrameRegisterMsg(self, kRpUiStat);
            return 0;
        case FRAME_MSG_DESTROY:
            delete rp;
            *hdr->param = 0;
            return 0;
        // The line is as large as its text child wants to be in the same available space. With no
        // child, outSize is left as it came.
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                if (const FrameId text = FrameGetChild(self, VN_REWARD_POINTS_CHILD_TEXT)) {
                    const float available[2] = {calc->availableWidth, calc->availableHeight};
                    FrameCalcSize(text, available, calc->outSize);
                }
            }
            return 0;
        // The answer is written through p2 as a bool, and is false when the frame has no state.
        case VN_REWARD_POINTS_MSG_CAN_AFFORD:
            RpAssertPriceRole(hdr->styles);
            ASSERT_TEXT(p2, "canBeAfforded");
            *reinterpret_cast<bool*>(p2) = rp && RpCanAfford(*rp);
            return 0;
        case VN_REWARD_POINTS_MSG_SET_PRICE:
        case VN_REWARD_POINTS_MSG_SET_UNLOCK_TYPE: {
            RpAssertPriceRole(hdr->styles);
            if (!rp)
                return 0;
            // Both messages differ only in the field they write, so they share one path through
            // this reference.
            uint32_t& field =
                hdr->msgId == VN_REWARD_POINTS_MSG_SET_PRICE ? rp->value : rp->unlockType;
            // The text is built again only on a real change, while the colour is refreshed either
            // way because it also depends on the current stat.
            if (field != uint32_t(p1)) {
                field = uint32_t(p1);
                RpSetText(self, hdr->styles, *rp);
            }
            RpSetColor(self, hdr->styles, *rp);
            return 0;
        }
        // Only a points line copies the stat and rewrites its text, and only for its own stat. The
        // colour is set again for any stat and in both roles: a price keeps its text but may have
        // become affordable, or ceased to be.
        case kRpUiStat:
            if (!rp)
                return 0;
            if (p1 == VN_REWARD_POINTS_STAT && RpShowsPoints(hdr->styles)) {
                rp->value = CharCliGetStat(VN_REWARD_POINTS_STAT);
                RpSetText(self, hdr->styles, *rp);
            }
            RpSetColor(self, hdr->styles, *rp);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
