// The equipment set preferences (see InvEquipSet.h).
#include "Vh/Ui/Game/Inventory/InvEquipSet.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"

namespace {

constexpr uint32_t EQUIP_SET_BOX_STYLES = CTLBTN_STYLE_CHECK;
constexpr const char16_t* EQUIP_SET_BOX_NAMES[ITEM_PLAYER_EQUIP_SETS] = {u"CheckF1", u"CheckF2",
                                                                         u"CheckF3", u"CheckF4"};
// Both the reading and the writing side reach a flag by adding an offset to the first one, so the
// four flags must stay consecutive and in set order. The check compares only the first and last
// values.
static_assert(PREF_FLAG_EQUIP_SET_4 - PREF_FLAG_EQUIP_SET_1 + 1 == ITEM_PLAYER_EQUIP_SETS,
              "one flag per set");

// Allocated on FRAME_MSG_CREATE and freed on FRAME_MSG_DESTROY; in between, the frame's param slot
// holds the only lasting pointer to it.
struct InvEquipSet {
    FrameId m_frameId = 0;
};

// Takes a zero-based set index. Until the preferences are initialized it answers false, so the box
// starts unchecked.
bool EquipSetFlag(uint32_t set) {
    return PrefIsInitialized() && PrefGetFlag(PREF_FLAG_EQUIP_SET_1 + set) != 0;
}

void EquipSetCreate(InvEquipSet* window, FrameId frame) {
    window->m_frameId = frame;
    FrameSetTitle(frame, TextEncodeId(INV_EQUIP_SET_TEXT_TITLE));
    if (const FrameId text =
            FrameCreate(frame, 0, INV_EQUIP_SET_CHILD_TEXT, CtlTextProc, 0, u"Text"))
        CtlTextSetText(text, TextEncodeId(INV_EQUIP_SET_TEXT_INTRO));
    for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        const FrameId box =
            FrameCreate(frame, EQUIP_SET_BOX_STYLES, INV_EQUIP_SET_CHILD_FIRST_BOX + set,
                        UiCtlBtnProc, 0, EQUIP_SET_BOX_NAMES[set]);
        // A box that could not be made is skipped without shifting the others, because child ids,
        // names and labels all derive from the set index: set 2 is child 3, "CheckF3", labelled
        // with number 3.
        if (!box)
            continue;
        CtlBtnSetText(
            box, TextEncodeFormat(INV_EQUIP_SET_TEXT_BOX, {TextNum(TEXT_PARAM_NUM1, set + 1)}));
        CtlBtnSetChecked(box, EquipSetFlag(set));
    }
    FrameApplyForm(frame, u"Inventory-EquipSet");
    FramePushClass(frame, CtlDefDlgProc, 0);
}

// Drops notifications from children outside the box range, such as the intro text (child 0), and
// toggles made before the preferences are initialized.
void EquipSetNotify(const FrameMsgNotify& notify) {
    if (notify.childCode < INV_EQUIP_SET_CHILD_FIRST_BOX ||
        notify.childCode >= INV_EQUIP_SET_CHILD_FIRST_BOX + ITEM_PLAYER_EQUIP_SETS ||
        !PrefIsInitialized())
        return;
    // Maps the child id back to its flag: child 3 gives PREF_FLAG_EQUIP_SET_1 + 3 - 1, the third
    // set's flag.
    const uint32_t flag = PREF_FLAG_EQUIP_SET_1 + notify.childCode - INV_EQUIP_SET_CHILD_FIRST_BOX;
    // Other notify ids leave the flag untouched.
    if (notify.notifyId == CTLBTN_NOTIFY_CHECKED)
        PrefSetFlag(flag, 1);
    else if (notify.notifyId == CTLBTN_NOTIFY_UNCHECKED)
        PrefSetFlag(flag, 0);
}

}  // namespace

uint32_t InvEquipSetProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* window = reinterpret_cast<InvEquipSet*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!window, "!obj");
            window = new InvEquipSet;
            *hdr->param = reinterpret_cast<uintptr_t>(window);
            // The param is stored first, so a message reaching this frame while its children are
            // created already finds the window.
            EquipSetCreate(window, hdr->frameId);
            return 0;
        case FRAME_MSG_DESTROY:
            delete window;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_NOTIFY:
            // A handled notification still goes on to FrameDefProc below.
            if (window && p1)
                EquipSetNotify(*reinterpret_cast<const FrameMsgNotify*>(p1));
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
