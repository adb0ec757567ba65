// The trash (see InvTrash.h).
#include "Vh/Ui/Game/Inventory/InvTrash.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "Vh/Ui/UiDlgMsg.h"

namespace {

// Draws a drop target that destroys items, with a confirmation in between. A dragged item or bag,
// or a UI_MSG_INV_DESTROY_REQUEST message, supplies an item id to TrashAsk, which opens a question
// box as a child of the trash. The request to destroy is sent only when that box reports button 5
// back through FRAME_MSG_NOTIFY. The pending item id lives in the box's user data, so the trash
// itself keeps no state between question and answer.
constexpr uint32_t TRASH_LAYER = 1;  // the design's layer 7 is our focus layer
constexpr uint32_t TRASH_TEX_OP = 7;
constexpr uint32_t TRASH_ITEM_NAME_FLAGS = 255;
constexpr uint32_t TRASH_NO_ITEM = 0xffffffffu;

// Ids that are 0 or fail validation end here without a box, so callers may pass on what they
// received unchecked.
void TrashAsk(FrameId trash, uint32_t itemId) {
    if (!itemId || !ItemCliValidate(itemId))
        return;
    const char16_t* name = ItemCliGetName(itemId, TRASH_ITEM_NAME_FLAGS, 0);
    // A null name becomes an empty string, so the question is still asked.
    const char16_t* question =
        TextEncodeFormat(INV_TRASH_TEXT_QUESTION, {TextCoded(10, name ? name : u"")});
    const FrameId box = FrameCreate(trash, INV_TRASH_CONFIRM_STYLES, INV_TRASH_CHILD_CONFIRM,
                                    UiDlgMsgProc, reinterpret_cast<uintptr_t>(question), nullptr);
    if (!box || !FrameIsValid(box))
        return;
    FramePushClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_5_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(INV_TRASH_TEXT_DESTROY)), 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_2_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(INV_TRASH_TEXT_CANCEL)), 0);
    // The notify handler reads this id back to learn what to destroy; left at 0, a confirmation
    // would do nothing.
    FrameSetUserData(box, itemId);
}

// The drag's data is read as starting with a 32-bit item id; no data gives 0, which TrashAsk
// ignores.
uint32_t TrashDragged(const FrameMsgDrag& drag) {
    return drag.data ? *static_cast<const uint32_t*>(drag.data) : 0;
}

}  // namespace

uint32_t InvTrashProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(frame, FRAME_MOUSE_DROP, 0);
            FrameSetGamepadFlags(frame, 0x30, 0);
            FrameRegisterMsg(frame, UI_MSG_INV_DESTROY_REQUEST);
            FrameContentClear(frame);
            break;
        case FRAME_MSG_DRAW:
            // The art is added only while the layer is being rebuilt; other draw messages go
            // straight to the default handling.
            if (FrameContentIsRebuilding(frame, TRASH_LAYER)) {
                const auto& draw = *reinterpret_cast<const FrameMsgDraw*>(p1);
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(INV_TRASH_ART, path);
                const float rect[4] = {0, 0, draw.clientWidth, draw.clientHeight};
                const float dims[2] = {32, 32}, pos[2] = {0, 0}, tex[2] = {32, 32};
                FrameContentAddArt(frame, rect, path, dims, pos, tex, TRASH_TEX_OP, 0, TRASH_LAYER,
                                   nullptr);
            }
            break;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drag = *reinterpret_cast<const FrameMsgDrag*>(p1);
            const uint32_t item = TrashDragged(drag);
            uint32_t effect = 0;
            // An item drag gets the destroy effect without a look at its id, while a bag must
            // carry an id and pass GmItemCanDestroy. Other kinds, such as INV_DRAG_DYE, leave the
            // result untouched.
            if (drag.value == INV_DRAG_ITEM)
                effect = INV_EFFECT_DESTROY;
            else if (drag.value == INV_DRAG_BAG && item && GmItemCanDestroy(item))
                effect = INV_EFFECT_DESTROY;
            if (effect && drag.result)
                *reinterpret_cast<uint32_t*>(drag.result) = effect;
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto& drag = *reinterpret_cast<const FrameMsgDrag*>(p1);
            if (drag.value == INV_DRAG_ITEM || drag.value == INV_DRAG_BAG)
                TrashAsk(frame, TrashDragged(drag));
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
            // Button 5 is the one labelled with the destroy text; other notifications, cancel on
            // button 2 included, destroy nothing.
            if (notify.childCode == INV_TRASH_CHILD_CONFIRM &&
                notify.notifyId == DLG_MSG_NOTIFY_BTN_5) {
                const auto item = uint32_t(FrameGetUserData(notify.childFrameId));
                // The item may have left while the question was open.
                if (item && ItemCliValidate(item))
                    ItemCliRequestDestroy(item);
            }
            return 0;
        }
        case UI_MSG_INV_DESTROY_REQUEST: {
            const auto* w = reinterpret_cast<const uint32_t*>(p1);
            // The request counts only in the mobile layout, and an id of 0xffffffff means no item.
            if (w && GmViewIsMobileLayout() && w[0] != TRASH_NO_ITEM)
                TrashAsk(frame, w[0]);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
