// The upgrade confirmation window. See InvUpgrade.h.
#include "Vh/Ui/Game/Inventory/InvUpgrade.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"

namespace {

// Asks the player whether one upgrade may take the place of another and sends the answer to the
// item client. Creation reads the item ids from the create record once and turns them into the
// texts and the picture of the child frames, so no id is kept afterwards. Layout and size
// calculation use matching gaps and must be changed together. Confirm sends its request and
// destroys the window, while cancel closes it and leaves the request to the close message.
constexpr uint32_t UPG_TEXT_CANCEL = 24;
constexpr uint32_t UPG_TEXT_CONFIRM = 39909;
constexpr uint32_t UPG_TEXT_QUESTION = 52391;
constexpr uint32_t UPG_BUTTON_STYLES = 0x40300;
constexpr uint32_t UPG_TEXT_STYLES = 0x300;
constexpr uint32_t UPG_NAME_STYLE = 7;
constexpr float UPG_PICTURE_W = 52.0f;
constexpr float UPG_PICTURE_H = 64.0f;

// An item id of the record that the item client knows (0 else: its texts
// stay empty rather than assert).
uint32_t UpgKnown(uint32_t itemId) {
    // Zero means that no item is given and passes without a log line; a nonzero id that fails
    // validation is logged and becomes 0, so callers need to test for zero alone.
    if (itemId && !ItemCliValidate(itemId)) {
        LOG_THROTTLED(LOG_ERROR, "Upgrade: item %u is not known; its texts stay empty", itemId);
        return 0;
    }
    return itemId;
}

// A coded text to show: the empty one is no coded text, so a missing text
// shows as "no text" (100298), kept in the caller's buffer.
const char16_t* UpgCoded(TextBuffer* keep, const char16_t* coded) {
    // The result may point into keep, so a later call with the same buffer can replace the text an
    // earlier call returned; use or copy the first text before the next call.
    return coded && coded[0] ? coded : TextEncodeIdBuf(keep, 100298);
}

void UpgPlace(FrameId frame, uint32_t flags, float margins[4], uint32_t inputMask = 0,
              float width = 0, float height = 0) {
    // A child that could not be created is skipped and takes nothing from the margins, so the
    // remaining children still get their places.
    if (!frame)
        return;
    FrameMarginsParams params{};
    params.inputMask = inputMask;
    params.width = width;
    params.height = height;
    FrameMarginsPlace(frame, flags, margins, &params);
}

void UpgMeasure(FrameId frame, uint32_t flags, float margins[4], float occupied[2],
                uint32_t inputMask = 0, float width = 0, float height = 0) {
    if (!frame)
        return;
    FrameMarginsParams params{};
    params.inputMask = inputMask;
    params.width = width;
    params.height = height;
    FrameMarginsMeasure(frame, flags, margins, occupied, &params);
}

class CInvUpgrade : public CUiCtlInstance {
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
};

void CInvUpgrade::OnFrameCreate(uintptr_t p1) {
    // The create parameter is read in two steps: p1 points to a word, and that word holds the
    // address of the record. A null at either step ends in the zeroed record below.
    const auto* create =
        p1 ? reinterpret_cast<const InvUpgradeCreate*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    // Opened without its record (the dialog table's generic open), the
    // window names no item.
    static const InvUpgradeCreate s_none = {};
    if (!create)
        create = &s_none;
    const uint32_t target = UpgKnown(create->targetItemId);
    const uint32_t upgrade = UpgKnown(create->upgradeItemId);
    const uint32_t current = UpgKnown(create->currentUpgradeItemId);
    const FrameId self = m_frameId;
    TextBuffer none;
    for (const auto& [code, text] : {std::pair{INV_UPGRADE_CHILD_CANCEL, UPG_TEXT_CANCEL},
                                     std::pair{INV_UPGRADE_CHILD_CONFIRM, UPG_TEXT_CONFIRM}})
        if (const FrameId button =
                FrameCreate(self, UPG_BUTTON_STYLES, code, UiCtlBtnProc, 0, nullptr))
            CtlBtnSetText(button, TextEncodeId(text));
    if (const FrameId question = FrameCreate(self, UPG_TEXT_STYLES, INV_UPGRADE_CHILD_QUESTION,
                                             CtlTextMlProc, 0, nullptr)) {
        // The item client's names live in one scratch: the first is copied.
        TextBuffer currentName;
        TextConcatBuf(&currentName,
                      UpgCoded(&none, current ? ItemCliGetName(current, 1, 0) : nullptr));
        const char16_t* upgradeName =
            UpgCoded(&none, upgrade ? ItemCliGetName(upgrade, 65, 0) : nullptr);
        // The upgrade held now fills the first parameter of the question and the new one the
        // second; swapping them would reverse what the player is asked.
        CtlTextMlSetText(
            question,
            TextEncodeFormat(UPG_TEXT_QUESTION, {TextCoded(TEXT_PARAM_CODED1, currentName.Ptr()),
                                                 TextCoded(TEXT_PARAM_CODED1 + 1, upgradeName)}));
    }
    if (const FrameId description = FrameCreate(
            self, UPG_TEXT_STYLES, INV_UPGRADE_CHILD_DESCRIPTION, CtlTextMlProc, 0, nullptr)) {
        const char16_t* text = target ? ItemCliGetDescription(target, 69, 0) : nullptr;
        CtlTextMlSetText(description, UpgCoded(&none, text));
    }
    // An unknown target arrives here as 0. The record is a local, so its address is good until
    // this method returns and no longer.
    const GmCtlItemImageCreate picture{0, 0, target, GM_CTL_ITEM_TYPE_ITEM};
    FrameCreate(self, 0, INV_UPGRADE_CHILD_PICTURE, GmCtlItemImageProc,
                reinterpret_cast<uintptr_t>(&picture), nullptr);
    if (const FrameId name =
            FrameCreate(self, UPG_TEXT_STYLES, INV_UPGRADE_CHILD_NAME, CtlTextMlProc, 0, nullptr)) {
        FrameSetTextStyle(name, UPG_NAME_STYLE);
        CtlTextMlSetText(name, UpgCoded(&none, target ? ItemCliGetName(target, 65, 0) : nullptr));
    }
}

bool CInvUpgrade::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t, uint32_t*) {
    // Closing cancels; the window then goes as usual.
    if (hdr->msgId == FRAME_MSG_CLOSE && hdr->param && *hdr->param)
        ItemCliRequest129();
    return false;
}

void CInvUpgrade::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId != CTLBTN_NOTIFY_CLICKED)
        return;
    if (notify->childCode == INV_UPGRADE_CHILD_CANCEL) {
        // Sends no request itself: the close message reaches OnOwnMessage, which sends 129, so a
        // request here would go out twice.
        FrameClose(m_frameId);
    } else if (notify->childCode == INV_UPGRADE_CHILD_CONFIRM) {
        ItemCliRequest130();
        FrameDestroy(m_frameId);
    }
}

// Places the question, the buttons, the picture, the name and the description in turn. Apart from
// the buttons, what one step leaves in margins is the room for the next, so the order of the calls
// is the layout.
void CInvUpgrade::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    if (layout.clientWidth <= 0 || layout.clientHeight <= 0)
        return;
    // The gap follows the font: a default height of 16 gives 8.
    const float h = FrameGetDefaultFontHeight() * 0.5f;
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    UpgPlace(Child(INV_UPGRADE_CHILD_QUESTION), 0x114, margins);
    FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
    // The area under the question is saved because the buttons use up part of margins; restoring
    // it lets the picture and the texts start from that full area, not from what the buttons left.
    float kept[4] = {margins[0], margins[1], margins[2], margins[3]};
    UpgPlace(Child(INV_UPGRADE_CHILD_CANCEL), 0x89, margins);
    FrameMarginsInset(h, FRAME_MARGINS_RIGHT, margins);
    UpgPlace(Child(INV_UPGRADE_CHILD_CONFIRM), 0x109, margins);
    for (int i = 0; i < 4; ++i)
        margins[i] = kept[i];
    FrameMarginsInset(h, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT, margins);
    UpgPlace(Child(INV_UPGRADE_CHILD_PICTURE), 0x94, margins,
             FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
             UPG_PICTURE_W, UPG_PICTURE_H);
    FrameMarginsInset(h, FRAME_MARGINS_LEFT, margins);
    UpgPlace(Child(INV_UPGRADE_CHILD_NAME), 0x114, margins);
    FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
    UpgPlace(Child(INV_UPGRADE_CHILD_DESCRIPTION), 0x14, margins);
}

void CInvUpgrade::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    const float h = FrameGetDefaultFontHeight() * 0.5f;
    float margins[4] = {0, 0, calc->availableWidth, calc->availableHeight};
    float occupied[2] = {0, 0};
    UpgMeasure(Child(INV_UPGRADE_CHILD_PICTURE), 0x94, margins, occupied,
               FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
               UPG_PICTURE_W, UPG_PICTURE_H);
    // Two gaps, since layout insets the left side once before the picture and once after it: 16
    // for a font height of 16.
    FrameMarginsReserve(margins, occupied, 2 * h, FRAME_MARGINS_LEFT);
    UpgMeasure(Child(INV_UPGRADE_CHILD_DESCRIPTION), 0x194, margins, occupied);
    FrameMarginsReserve(margins, occupied, h, FRAME_MARGINS_TOP);
    UpgMeasure(Child(INV_UPGRADE_CHILD_NAME), 0x114, margins, occupied);
    // Layout insets the top by h after the question and by h again before the picture, which makes
    // the 2 * h reserved here.
    FrameMarginsReserve(margins, occupied, 2 * h, FRAME_MARGINS_TOP);
    // The question is measured last, at exactly the width found so far, so a long question wraps
    // into more lines instead of widening the window.
    UpgMeasure(Child(INV_UPGRADE_CHILD_QUESTION), 0x114, margins, occupied,
               FrameMarginsParams::INPUT_WIDTH_EXACT, occupied[0]);
    calc->outSize[0] = occupied[0];
    calc->outSize[1] = occupied[1];
}

}  // namespace

uint32_t InvUpgradeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CInvUpgrade>(hdr, p1, p2);
}
