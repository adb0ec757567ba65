// The concise skill text offer (see ActDlgConciseSkillTextOffer.h).
#include "Vh/Ui/Account/ActDlgConciseSkillTextOffer.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiGameWindows.h"

namespace {

// Shows one skill's description in two wordings, each with a button, and stores which one the
// player picks. The frame procedure keeps no object: Create makes the children, and Measure reads
// their sizes afresh for both the size request and the layout, so the two agree. A button click
// leads to Choose, which writes the preferences, notifies the parent and then destroys the frame,
// in that order.
constexpr uint32_t BUTTON_STYLES = 0x40300;
constexpr uint32_t TEXT_STYLES = 768;
constexpr uint32_t TEXT_CONCISE_BUTTON = 81865;
constexpr uint32_t TEXT_FULL_BUTTON = 81866;
constexpr uint32_t OFFER_TEXT_INTRO = 81867;
constexpr uint32_t TEXT_CONCISE_SAMPLE = 81868;
constexpr uint32_t TEXT_FULL_SAMPLE = 81869;
constexpr float MIN_TEXT_WIDTH = 400;

// The example's texts: the skill's name, then its description in the
// concise or the full form (the name again while the game UI gives none).
void SampleText(uint32_t textId, bool concise, TextBuffer* out) {
    // Fills two parameters of the sample text: the name goes into the first coded one, the
    // description into the next. Both must stay alive until the format call is done, which is why
    // the name has its own buffer apart from out.
    const uint32_t name = ConstSkillGetData(ACT_OFFER_SKILL)->nameTextId;
    TextBuffer coded;
    TextEncodeIdBuf(&coded, name);
    const char16_t* description = UiGameGetSkillDescription(ACT_OFFER_SKILL, concise ? 1 : 0);
    TextEncodeFormatBuf(out, textId,
                        {TextCoded(TEXT_PARAM_CODED1, coded.Ptr()),
                         TextCoded(TEXT_PARAM_CODED1 + 1,
                                   description && description[0] ? description : coded.Ptr())});
}

void Create(FrameId frame) {
    TextBuffer coded;
    FrameCreate(frame, BUTTON_STYLES, ACT_OFFER_CHILD_BTN_CONCISE, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_CONCISE_BUTTON)), nullptr);
    FrameCreate(frame, BUTTON_STYLES, ACT_OFFER_CHILD_BTN_FULL, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_FULL_BUTTON)), nullptr);
    if (const FrameId intro =
            FrameCreate(frame, TEXT_STYLES, ACT_OFFER_CHILD_INTRO, CtlTextMlProc, 0, nullptr))
        CtlTextMlSetText(intro, TextEncodeIdBuf(&coded, OFFER_TEXT_INTRO));
    // Pairs each child code with its text. The concise wording is chosen by comparing the child
    // code, so the pairs can be reordered freely.
    const uint32_t samples[2][2] = {{ACT_OFFER_CHILD_CONCISE, TEXT_CONCISE_SAMPLE},
                                    {ACT_OFFER_CHILD_FULL, TEXT_FULL_SAMPLE}};
    for (const auto& sample : samples)
        if (const FrameId text =
                FrameCreate(frame, TEXT_STYLES, sample[0], CtlTextMlProc, 0, nullptr)) {
            SampleText(sample[1], sample[0] == ACT_OFFER_CHILD_CONCISE, &coded);
            CtlTextMlSetText(text, coded.Ptr());
        }
}

void Choose(FrameId frame, bool concise) {
    // Without preferences the choice is not stored and the pending flag stays as it was; the
    // parent still learns the choice from the notification.
    if (PrefIsInitialized()) {
        PrefSetFlag(ACT_OFFER_PREF_FLAG_CONCISE, concise ? 1 : 0);
        PrefSetFlag(ACT_OFFER_PREF_FLAG_PENDING, 0);
    }
    FrameNotifyParent(frame, concise ? ACT_OFFER_NOTIFY_CONCISE : ACT_OFFER_NOTIFY_FULL, 0, 0);
    // The parent may already have destroyed the dialog while handling the notification, so the
    // frame is tested before it is destroyed here.
    if (FrameIsValid(frame))
        FrameDestroy(frame);
}

// Results of one Measure call. The button index equals the button's child code; the text index
// does not equal the text's child code.
struct Sizes {
    float h;
    float width;
    float button[2][2];  // concise, full
    float text[3][2];    // intro, concise, full
};

Sizes Measure(FrameId frame) {
    // Starts from zeros, so a missing child counts as 0 by 0.
    Sizes s{};
    s.h = FrameGetDefaultFontHeight();
    float widest = MIN_TEXT_WIDTH;
    for (uint32_t b = 0; b < 2; ++b)
        if (const FrameId button = FrameGetChild(frame, b)) {
            FrameCalcNaturalSize(button, s.button[b]);
            widest = s.button[b][0] > widest ? s.button[b][0] : widest;
        }
    // Texts are measured at the width of the wider button, but at no less than 400: buttons of 120
    // and 150 give 400, buttons of 120 and 450 give 450.
    const float available[2] = {widest, 0};
    s.width = s.button[0][0] > s.button[1][0] ? s.button[0][0] : s.button[1][0];
    const uint32_t texts[3] = {ACT_OFFER_CHILD_INTRO, ACT_OFFER_CHILD_CONCISE,
                               ACT_OFFER_CHILD_FULL};
    for (uint32_t t = 0; t < 3; ++t)
        if (const FrameId text = FrameGetChild(frame, texts[t])) {
            FrameCalcSize(text, available, s.text[t]);
            // The dialog's width is the widest size actually returned, so it can come out below
            // 400 when texts and buttons are all narrower.
            s.width = s.text[t][0] > s.width ? s.text[t][0] : s.width;
        }
    return s;
}

// From the top: the introduction, 2h, the full sample, h, its button, 2h,
// the concise sample, h, its button; buttons at the right side.
void Layout(FrameId frame, const FrameMsgLayout* layout) {
    const Sizes s = Measure(frame);
    // Vertical positions count upwards from the bottom edge, so the stack starts at the client
    // height and top falls. With height 400, h 14 and an introduction 40 high, the introduction
    // sits at 360 and the next child's top edge is 400 - 40 - 28 = 332.
    float top = layout->clientHeight;
    const auto place = [&](uint32_t code, const float size[2], bool side, float gapAfter) {
        if (const FrameId child = FrameGetChild(frame, code)) {
            // Buttons keep their own width and end at the right edge; one wider than the client
            // area starts at 0. Texts get the full client width.
            const float x = side ? layout->clientWidth - size[0] : 0;
            const float offset[2] = {x > 0 ? x : 0, top - size[1]};
            const float extent[2] = {side ? size[0] : layout->clientWidth, size[1]};
            FrameSetRect(child, offset, extent);
        }
        // Done even when the child is missing, so the gaps always add up to what the size request
        // counted.
        top -= size[1] + gapAfter;
    };
    place(ACT_OFFER_CHILD_INTRO, s.text[0], false, 2 * s.h);
    place(ACT_OFFER_CHILD_FULL, s.text[2], false, s.h);
    place(ACT_OFFER_CHILD_BTN_FULL, s.button[1], true, 2 * s.h);
    place(ACT_OFFER_CHILD_CONCISE, s.text[1], false, s.h);
    place(ACT_OFFER_CHILD_BTN_CONCISE, s.button[0], true, 0);
}

}  // namespace

uint32_t ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= 0x30;
            return 0;
        case FRAME_MSG_CREATE: {
            // The slot has to be empty when the frame is created; it then holds the frame id until
            // the destroy message clears it.
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            *hdr->param = hdr->frameId;
            Create(hdr->frameId);
            return result;
        }
        case FRAME_MSG_DESTROY:
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (p1) {
                const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
                // Notification 7 from one of the two buttons is the click. Choose can destroy the
                // frame, so it is not used again afterwards; every notification is answered with
                // 0.
                if (n->notifyId == 7 && (n->childCode == ACT_OFFER_CHILD_BTN_CONCISE ||
                                         n->childCode == ACT_OFFER_CHILD_BTN_FULL))
                    Choose(hdr->frameId, n->childCode == ACT_OFFER_CHILD_BTN_CONCISE);
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (p1)
                Layout(hdr->frameId, reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            if (p1) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                const Sizes s = Measure(hdr->frameId);
                calc->outSize[0] = s.width;
                // The gaps in Layout are 2h, h, 2h and h, which makes the 6h here; at h 14 that is
                // 84. Changing a gap there means changing this factor too.
                calc->outSize[1] = s.text[0][1] + s.text[1][1] + s.text[2][1] + s.button[0][1] +
                                   s.button[1][1] + 6 * s.h;
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
