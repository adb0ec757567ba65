// The item unlock page (see VnUnlockItem.h).
#include "Vh/Ui/Game/Vendor/VnUnlockItem.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/GmTipItem.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"
#include "Vh/Ui/Game/Vendor/VnRewardPoints.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>

namespace {

constexpr uint32_t kUiTextHelp = 1073;
constexpr uint32_t kUiTextUnlock = 1072;
constexpr uint32_t kUiTextClose = 967;
constexpr uint32_t kUiHelpStyles = 0x100;
constexpr uint32_t kUiPointsStyles = 0x2100;
constexpr uint32_t kUiPriceStyles = 0x1100;
constexpr uint32_t kUiDetailStyles = 0x1100;
constexpr uint32_t kUiButtonStyles = 0x40100;
constexpr uint32_t kUiViewStyles = 0x20100;
constexpr uint32_t kUiGroupsStyles = 0x18000;
constexpr uint32_t kUiGroupStyles = 0x300;
constexpr uint32_t kUiGroupListStyles = 0x300;
constexpr uint32_t kUiGroupHeaderStyles = 0x300;
constexpr uint32_t kUiFilterStyles = 0x80000;
constexpr uint32_t kUiFilterFirstStyles = 0x180000;  // the row's first (code 20)
constexpr uint32_t kUiTagStyles = 0x88000;
constexpr uint32_t kUiEntryColor = 0xFFF0F0F0;
constexpr uint32_t kUiTipPlacement = 8;
constexpr uint32_t kUiTipAlignment = 1;
// One past the last picture of the background strip, which PROC_INITIALIZE creates with 24 images
// (0 to 23), so it can't collide with a real index and marks a failed lookup.
constexpr uint32_t kUiNoImage = 24;
// Space under the points row, between neighbouring filter buttons and under the filter row.
constexpr float kUiRowGap = 4;
constexpr float kUiPriceBelow = 5;
constexpr float kUiDetailBelow = 8;
// Least height the component list must keep. OnFrameLayout hides the detail panel rather than go
// below it.
constexpr float kUiListMin = 60;
constexpr float kUiButtonMinWidth = 100;
constexpr uint32_t kUiUiStat = FRAME_MSG_GAME + CHAR_UI_STAT;
constexpr uint32_t kUiUiOffered = FRAME_MSG_GAME + CHAR_UI_LIST_133;
constexpr uint32_t kUiUiReplaced = FRAME_MSG_GAME + CHAR_UI_VALUES_206;

// Child code 9..20 → item type.
constexpr uint32_t kUiFilterTypes[VN_UNLOCK_ITEM_FILTERS] = {0,  27, 2,  15, 5,  26,
                                                             32, 35, 36, 12, 22, 40};
struct UiTypeImage {
    uint32_t type, image;
};
// Each type owns a pair of pictures: the even index is the button at rest, the next one the same
// button pushed. The rows don't follow the order of kUiFilterTypes (40 stands before 12 and 22
// here), so the lookup goes by type and not by position.
constexpr UiTypeImage kUiTypeImages[] = {{0, 0},   {27, 2},  {2, 4},   {15, 6},
                                         {5, 8},   {26, 10}, {32, 12}, {35, 14},
                                         {36, 16}, {40, 18}, {12, 20}, {22, 22}};

// The result is a fresh value for each call, because the margin calls write their outputs
// (outWidth, outHeight) into it.
FrameMarginsParams UiParams(uint32_t inputMask = 0, float width = 0, float height = 0) {
    return FrameMarginsParams{inputMask, width, height, 0, 0, 0, 0};
}

// A missing or hidden child is skipped and leaves the margins as they were, so it takes no room
// from the children placed after it. The parameters come in by value, which drops the measured
// size; code that needs it calls FrameMarginsPlace itself.
void UiPlace(FrameId child, uint32_t flags, float margins[4], FrameMarginsParams params) {
    if (child && FrameIsShown(child))
        FrameMarginsPlace(child, flags, margins, &params);
}

// The zero test and the validation come first and guard the detail query. Offered relies on this
// check before it reads through ItemCliGetData.
bool UiKnown(uint32_t itemId) {
    return itemId && ItemCliValidate(itemId) && ItemCliIsDetailed(itemId);
}

// Zero means either an item that isn't known or one with nothing left to unlock. A caller that
// must tell the two apart validates the item itself, as the entry's Refresh does. A nonzero result
// implies that UiKnown held.
uint32_t UiUnlockValue(uint32_t itemId) {
    return UiKnown(itemId) ? ItemCliGetUnlockValue(itemId) : 0;
}

// ---------------------------------------------------------------------------
// Filter button

struct UiTypeButton {
    // Holds ITEM_TYPES from creation until VN_UNLOCK_ITEM_TYPE_MSG_SET arrives. That value is out
    // of range for a real type, so it marks a button whose type isn't set yet.
    uint32_t itemType;
};

// The three image lists are shared by all filter buttons. They are made at PROC_INITIALIZE and
// closed at PROC_SHUTDOWN, not with a single button. A null list makes UiTypeDraw leave out its
// layer.
HFrameImageList s_typeBtnBackground = nullptr;
HFrameImageList s_typeBtnCheck = nullptr;
HFrameImageList s_typeBtnHighlight = nullptr;

// Cuts an art file into square cells of the button's size: whole is the size of the full picture,
// count the number of cells used. The backgrounds, for example, are 24 cells out of a 256 by 128
// picture.
HFrameImageList UiArt(uint32_t fileId, uint32_t format, uint32_t texOp, uint32_t flags,
                      const Coord2u& whole, uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreateFromArt(
        format, texOp, flags,
        Coord2u{uint32_t(VN_UNLOCK_ITEM_BUTTON_SIZE), uint32_t(VN_UNLOCK_ITEM_BUTTON_SIZE)}, whole,
        path, count);
}

// Resetting the pointer makes a second close harmless and lets the null tests in UiTypeDraw hold
// after shutdown.
void UiCloseArt(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

// Draws up to three layers: the type's picture on 0, the check mark on 1 and the mouse highlight
// on 2. The type must have been set before the first draw, since VnUnlockItemTypeImage asserts on
// ITEM_TYPES.
void UiTypeDraw(FrameId frameId, const UiTypeButton& button, const FrameMsgDrawElement& element) {
    const float* rect = element.rect;
    if (s_typeBtnBackground)
        FrameContentAddImage(frameId, rect, s_typeBtnBackground,
                             VnUnlockItemTypeImage(button.itemType, CtlBtnGetPushed(frameId)), 0,
                             nullptr);
    // The two upper layers depend on button state, and each is added only while its own layer is
    // being rebuilt.
    if (s_typeBtnCheck && CtlBtnGetChecked(frameId) && FrameContentIsRebuilding(frameId, 1))
        FrameContentAddImage(frameId, rect, s_typeBtnCheck, 0, 1, nullptr);
    if (s_typeBtnHighlight && FrameHasMouseFocus(frameId) && FrameContentIsRebuilding(frameId, 2))
        FrameContentAddImage(frameId, rect, s_typeBtnHighlight, 0, 2, nullptr);
}

// ---------------------------------------------------------------------------
// Component entry

class CVnUnlockItemEntry : public CVnItem {
public:
    void OnFrameCreate(uintptr_t p1) override;
    void AdjustShowFlags(uint32_t* itemShowFlags) override;
    void Refresh(bool reset) override;
    void SetTip() override;
};

// The tag starts hidden and is created ahead of the base class's own setup, so it is already there
// for a Refresh at any later point. An entry without an item has nothing to refresh from and gets
// the plain form here.
void CVnUnlockItemEntry::OnFrameCreate(uintptr_t p1) {
    if (const FrameId tag = FrameCreate(m_frameId, kUiTagStyles, VN_UNLOCK_ITEM_ENTRY_CHILD_TAG,
                                        CtlTextProc, 0, u"TxtTag")) {
        CtlTextSetText(tag, TextEncodeId(VN_UNLOCK_ITEM_TEXT_TAG));
        FrameShow(tag, false);
    }
    CVnItem::OnFrameCreate(p1);
    if (const FrameId name = Child(VN_ITEM_CHILD_NAME))
        CtlTextMlSetColor(name, kUiEntryColor);
    if (!m_itemId)
        FrameApplyForm(m_frameId, IsDetail() ? u"VnUnlockItem-Item-Detail" : u"VnUnlockItem-Item");
}

// Runs after the base has chosen its flags, then takes bit 0 away from an item whose unlock value
// is 0. The other bits stay as the base set them.
void CVnUnlockItemEntry::AdjustShowFlags(uint32_t* itemShowFlags) {
    CVnItem::AdjustShowFlags(itemShowFlags);
    if (!UiUnlockValue(m_itemId))
        *itemShowFlags &= ~1u;
}

// The base goes first, so the tag and the form chosen here have the last word. A valid item with
// no unlock value left counts as unlocked. With no item the result is false, so the tag is hidden
// and the plain form is used. The detail panel and list entries pick from separate pairs of forms.
void CVnUnlockItemEntry::Refresh(bool reset) {
    CVnItem::Refresh(reset);
    const bool unlocked = m_itemId && ItemCliValidate(m_itemId) && !UiUnlockValue(m_itemId);
    if (const FrameId tag = Child(VN_UNLOCK_ITEM_ENTRY_CHILD_TAG))
        FrameShow(tag, unlocked);
    const bool detail = IsDetail();
    FrameApplyForm(
        m_frameId,
        unlocked ? (detail ? u"VnUnlockItem-Item-Unlocked-Detail" : u"VnUnlockItem-Item-Unlocked")
                 : (detail ? u"VnUnlockItem-Item-Detail" : u"VnUnlockItem-Item"));
}

// Replaces the base's tip instead of adding to it: the base method isn't called. The tip is
// created from the item id and this page's flags.
void CVnUnlockItemEntry::SetTip() {
    const GmTipItemCreate tip{m_itemId, VN_UNLOCK_ITEM_TIP_FLAGS};
    FrameSetTip(m_frameId, 0, GmTipItemProc, &tip, sizeof(tip));
}

// ---------------------------------------------------------------------------
// Group

class CVnUnlockItemGroup : public CUiCtlInstance {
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
    uint32_t Selection() const;
    void Replace(uint32_t oldItem, uint32_t newItem) const;
};

// The parameter is reached through two steps: p1 points at the create parameter, which is itself
// the address of the choice word that Offered passes. The choice decides only the header; the
// group's key is its child code in the page's list.
void CVnUnlockItemGroup::OnFrameCreate(uintptr_t p1) {
    const auto* choice =
        p1 ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
    ASSERT_TEXT(choice, "msg.createParam");
    const FrameId self = m_frameId;
    const FrameId list = FrameCreate(self, kUiGroupListStyles, VN_UNLOCK_ITEM_GROUP_CHILD_LIST,
                                     CtlFrameListSelectProc, 0, nullptr);
    // Without a header the list simply stays shown, as there is nothing to fold it with.
    if (*choice != VN_UNLOCK_ITEM_HEADER_NONE) {
        TextBuffer name;
        TextEncodeIdBuf(&name, *choice == VN_UNLOCK_ITEM_HEADER_GENERAL
                                   ? VN_UNLOCK_ITEM_TEXT_GENERAL
                                   : ConstCharGetProfessionName(*choice));
        // The header's parameter points at a word holding the coded name.
        const uintptr_t nameWord = reinterpret_cast<uintptr_t>(name.Ptr());
        if (const FrameId header = FrameCreate(
                self, kUiGroupHeaderStyles, VN_UNLOCK_ITEM_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                reinterpret_cast<uintptr_t>(&nameWord), nullptr)) {
            // A group opens at first if it is the general one (key 0) or belongs to the controlled
            // character's primary profession. With primary profession 3, groups 0 and 3 start open
            // and group 5 starts closed. The list is shown or hidden here to match the state sent
            // to the header.
            const uint32_t key = FrameGetChildCode(self);
            const bool open =
                key == 0 || key == CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled());
            FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, open ? 1 : 0, 0);
            if (list)
                FrameShow(list, open);
        }
    }
    // Each group hears of replaced components by itself; the page doesn't forward them. Replace
    // returns early in a group that doesn't hold the old item.
    FrameRegisterMsg(self, kUiUiReplaced);
}

// Returns 0 if the list is missing or has no selection, so callers can use item id 0 as "none".
uint32_t CVnUnlockItemGroup::Selection() const {
    const FrameId list = Child(VN_UNLOCK_ITEM_GROUP_CHILD_LIST);
    uint32_t code = 0;
    return list && CtlFrameListGetSelection(list, &code) ? code : 0;
}

// Puts the new component where the old one stood. In a list 10, 20, 30, replacing 20 by 21 finds
// 10 as the earlier neighbour and moves 21 after it. Replacing 10 by 11 finds no earlier one, so
// 11 goes before 20. If the old item was alone, neighbour is 0 and no move is needed.
void CVnUnlockItemGroup::Replace(uint32_t oldItem, uint32_t newItem) const {
    const FrameId list = Child(VN_UNLOCK_ITEM_GROUP_CHILD_LIST);
    if (!list || !CtlFrameListGetItemFrameId(list, oldItem))
        return;
    FrameId neighbourFrame = 0;
    uint32_t neighbour = 0;
    uint32_t relation = CTL_FRAME_LIST_AFTER;  // the new one goes after an earlier neighbour
    if (!CtlFrameListFindItem(list, CTL_FRAME_LIST_BEFORE, oldItem, &neighbourFrame, &neighbour)) {
        relation = CTL_FRAME_LIST_BEFORE;
        if (!CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, oldItem, &neighbourFrame, &neighbour))
            neighbour = 0;
    }
    // The neighbour and the selection must both be read before the removal, since afterwards the
    // list no longer knows the old item.
    const bool selected = Selection() == oldItem;
    const FrameId self = m_frameId;
    CtlFrameListRemoveItem(list, oldItem);
    // Removing an item can send notifications up to the parents, so the group checks that its own
    // frame still exists before it goes on. A new item of 0 is a plain removal, and one already in
    // the list isn't added twice.
    if (!FrameIsValid(self) || !newItem || CtlFrameListGetItemFrameId(list, newItem))
        return;
    const VnItemInfo info{newItem};
    CtlFrameListAddItem(list, 0, newItem, VnUnlockItemEntryProc,
                        reinterpret_cast<uintptr_t>(&info));
    if (neighbour)
        CtlFrameListMoveItem(list, newItem, relation, neighbour);
    // Carries the selection over to the successor, so that a selected component stays selected
    // through its replacement.
    if (selected)
        CtlFrameListSelectItem(list, newItem);
}

// Handles two children: the header, which folds the list, and the list, whose events are
// translated into the group's own notifications for the page. Ids below FRAME_NOTIFY_EX are
// ignored.
void CVnUnlockItemGroup::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    const FrameId self = m_frameId;
    if (notify->childCode == VN_UNLOCK_ITEM_GROUP_CHILD_HEADER) {
        if (notify->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
            if (const FrameId list = Child(VN_UNLOCK_ITEM_GROUP_CHILD_LIST))
                FrameShow(list, notify->notifyData != 0);
            // Showing or hiding the list changes the group's size, because OnFrameCalcSize counts
            // shown children only.
            FrameRequestLayout(self);
        }
        return;
    }
    if (notify->childCode != VN_UNLOCK_ITEM_GROUP_CHILD_LIST)
        return;
    switch (notify->notifyId) {
        case CTL_FRAME_LIST_NOTIFY_SELECTED:
            // The page's list selects this group (clearing another's), then
            // hears which component.
            FrameNotifyParent(self, VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECT_REQUEST, 0, 0);
            // The request comes first because another group losing its selection can send CLEARED,
            // which would wipe the price and detail if they were already filled in for this
            // component. The parent may also react by destroying the group, hence the check
            // between the two calls.
            if (FrameIsValid(self))
                FrameNotifyParent(self, VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECTED, notify->notifyData,
                                  0);
            break;
        case CTL_FRAME_LIST_NOTIFY_DESELECTED:
            FrameNotifyParent(self, VN_UNLOCK_ITEM_GROUP_NOTIFY_CLEARED, 0, 0);
            break;
        case CTL_FRAME_LIST_NOTIFY_ITEM: {
            // An entry's notification arrives wrapped: notifyData points at the entry's own notify
            // structure. Only a double click is passed on, as ACTIVATE, and the page answers it by
            // pressing the unlock button.
            const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
            if (item && item->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICKED)
                FrameNotifyParent(self, VN_UNLOCK_ITEM_GROUP_NOTIFY_ACTIVATE, 0, 0);
            break;
        }
        default:
            break;
    }
}

// The header is placed first and takes its strip from the margins; the list gets what remains.
// When the list is folded, UiPlace skips it.
void CVnUnlockItemGroup::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    UiPlace(Child(VN_UNLOCK_ITEM_GROUP_CHILD_HEADER), 0x114, margins, UiParams());
    UiPlace(Child(VN_UNLOCK_ITEM_GROUP_CHILD_LIST), 0x60, margins, UiParams());
}

// Adds up the shown children, header then list, within the available size. A folded group
// therefore measures only as large as its header.
void CVnUnlockItemGroup::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    float margins[4] = {0, 0, calc->availableWidth, calc->availableHeight};
    float occupied[2] = {0, 0};
    for (const uint32_t code :
         {VN_UNLOCK_ITEM_GROUP_CHILD_HEADER, VN_UNLOCK_ITEM_GROUP_CHILD_LIST}) {
        const FrameId child = Child(code);
        if (!child || !FrameIsShown(child))
            continue;
        FrameMarginsParams params = UiParams();
        FrameMarginsMeasure(child, 0x114, margins, occupied, &params);
    }
    calc->outSize[0] = occupied[0];
    calc->outSize[1] = occupied[1];
}

// Returns true only for messages it has dealt with. It declines foreign messages first, and then
// also its own ones while the frame has no object, since every case below reads the object.
bool CVnUnlockItemGroup::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                      uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_UNLOCK_ITEM_GROUP_MSG_DESELECT && msg != VN_UNLOCK_ITEM_GROUP_MSG_ADD &&
        msg != VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTION && msg != kUiUiReplaced &&
        msg != CTL_FRAME_LIST_ITEM_MSG_SELECT)
        return false;
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    const CVnUnlockItemGroup* group = Ptr<CVnUnlockItemGroup>(*hdr);
    const FrameId list = group->Child(VN_UNLOCK_ITEM_GROUP_CHILD_LIST);
    switch (msg) {
        case VN_UNLOCK_ITEM_GROUP_MSG_DESELECT:
            if (list)
                CtlFrameListClearSelection(list);
            break;
        // p1 is the address of the item id, not the id itself. Adding an item that the list
        // already holds does nothing, so no entry appears twice.
        case VN_UNLOCK_ITEM_GROUP_MSG_ADD: {
            ASSERT_TEXT(p1, "itemId");
            const uint32_t itemId = *reinterpret_cast<const uint32_t*>(p1);
            if (list && !CtlFrameListGetItemFrameId(list, itemId)) {
                const VnItemInfo info{itemId};
                CtlFrameListAddItem(list, 0, itemId, VnUnlockItemEntryProc,
                                    reinterpret_cast<uintptr_t>(&info));
            }
            break;
        }
        // Always writes through p2, with 0 when nothing is selected in this group.
        case VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTION:
            ASSERT_TEXT(p2, "itemId");
            *reinterpret_cast<uint32_t*>(p2) = group->Selection();
            break;
        // The words are the transaction kind, the old item and the new item. Replacements that
        // belong to other transactions are ignored.
        case kUiUiReplaced: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (words && words[0] == CHAR_TRANSACTION_UNLOCK_ITEM)
                group->Replace(words[1], words[2]);
            break;
        }
        default:  // the page's list selects the group: its own list knows which entry
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Page

class CVnUnlockItem : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // The list child is a scrolling view, and the frame list that holds the groups is the view's
    // page. Calls on groups must go to this frame and not to the view.
    FrameId Groups() const {
        const FrameId view = Child(VN_UNLOCK_ITEM_CHILD_LIST);
        return view ? CtlViewGetPage(view) : 0;
    }
    uint32_t Selection() const;
    void HidePrice() const;
    void ChooseFilter(FrameId button);
    void Offered(const CharUiList& offer);
    void Selected(uint32_t itemId);
    void Cleared();
    void UpdateButton() const;
    void Unlock();
    void OnUi(uint32_t msg, uintptr_t p1);

    // True from the moment Unlock sends a request until a done or failed message for this
    // transaction arrives. While it is set, UpdateButton keeps the unlock button disabled, so only
    // one request runs at a time.
    bool m_pending = false;
};

// Builds the page and registers for the messages that OnUi handles. From then on a checked filter
// button asks the server for its type, the answer fills the groups through Offered, a chosen entry
// reaches Selected by way of its group, and the unlock button sends the purchase. p1 leads to the
// service description in two steps, as in the group.
void CVnUnlockItem::OnFrameCreate(uintptr_t p1) {
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "msg.createParam");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_UNLOCK_ITEM,
                "CHAR_TRANSACTION_UNLOCK_ITEM == createParam.service");
    const FrameId self = m_frameId;
    if (const FrameId unlock = FrameCreate(self, kUiButtonStyles, VN_UNLOCK_ITEM_CHILD_UNLOCK,
                                           UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(unlock, TextEncodeId(kUiTextUnlock));
    if (const FrameId close = FrameCreate(self, kUiButtonStyles, VN_UNLOCK_ITEM_CHILD_CLOSE,
                                          UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(close, TextEncodeId(kUiTextClose));
    // Created without an item and hidden. Selected fills and shows it, Cleared empties and hides
    // it.
    if (const FrameId detail = FrameCreate(self, kUiDetailStyles, VN_UNLOCK_ITEM_CHILD_DETAIL,
                                           VnUnlockItemEntryProc, 0, nullptr))
        FrameShow(detail, false);
    const CtlViewChild page{kUiGroupsStyles, CtlFrameListSelectProc, 0};
    if (const FrameId view =
            FrameCreate(self, kUiViewStyles, VN_UNLOCK_ITEM_CHILD_LIST, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr))
        FramePushClass(view, UiCtlBackgroundProc, 0);
    FrameCreate(self, kUiPointsStyles, VN_UNLOCK_ITEM_CHILD_POINTS, VnRewardPointsProc, 0, nullptr);
    if (const FrameId price = FrameCreate(self, kUiPriceStyles, VN_UNLOCK_ITEM_CHILD_PRICE,
                                          VnRewardPointsProc, 0, nullptr))
        FrameShow(price, false);
    if (const FrameId help =
            FrameCreate(self, kUiHelpStyles, VN_UNLOCK_ITEM_CHILD_HELP, CtlTextMlProc, 0, nullptr))
        CtlTextMlSetText(help, TextEncodeId(kUiTextHelp));
    // Runs from the highest code down, as OnFrameLayout does, so the button created first is also
    // the leftmost. The code is unsigned, and the loop ends only because the first filter code (9)
    // is above 0.
    for (uint32_t code = VN_UNLOCK_ITEM_CHILD_FILTER_LAST;
         code >= VN_UNLOCK_ITEM_CHILD_FILTER_FIRST; --code) {
        const uint32_t styles =
            code == VN_UNLOCK_ITEM_CHILD_FILTER_LAST ? kUiFilterFirstStyles : kUiFilterStyles;
        const FrameId button =
            FrameCreate(self, styles, code, VnUnlockItemTypeButtonProc, 0, nullptr);
        if (!button)
            continue;
        const uint32_t type = VnUnlockItemFilterType(code);
        // The type is set before the button is checked, because ChooseFilter reads the type back
        // from the button when it hears of a check. The button for type 0 is the one checked at
        // the start.
        FrameSendMsg(button, VN_UNLOCK_ITEM_TYPE_MSG_SET, type, 0);
        if (type == 0)
            CtlBtnSetChecked(button, true);
    }
    UpdateButton();
    for (const uint32_t msg :
         {kUiUiStat, VN_UI_TRANSACTION_FAILED, kUiUiOffered, VN_UI_TRANSACTION_DONE, kUiUiReplaced})
        FrameRegisterMsg(self, msg);
}

// Works in two steps: the outer list names the selected group, and that group names its selected
// item. Key 0 is a real group, so success is judged by the list's return value and not by the key.
uint32_t CVnUnlockItem::Selection() const {
    const FrameId groups = Groups();
    uint32_t key = 0;
    if (!groups || !CtlFrameListGetSelection(groups, &key))
        return 0;
    const FrameId group = CtlFrameListGetItemFrameId(groups, key);
    uint32_t itemId = 0;
    if (group)
        FrameSendMsg(group, VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&itemId));
    return itemId;
}

// Resets the price as well as hiding it, because UpdateButton asks the price frame whether the
// points suffice without looking at whether it is shown.
void CVnUnlockItem::HidePrice() const {
    if (const FrameId price = Child(VN_UNLOCK_ITEM_CHILD_PRICE)) {
        FrameSendMsg(price, VN_REWARD_POINTS_MSG_SET_UNLOCK_TYPE, VN_REWARD_POINTS_NO_PRICE, 0);
        FrameShow(price, false);
    }
}

// Empties the list at once and sends the type as a dialogue answer; type 27 goes out as 27 |
// VN_UNLOCK_ITEM_ANSWER. The list then stays empty until the next offer reaches Offered.
void CVnUnlockItem::ChooseFilter(FrameId button) {
    uint32_t type = ITEM_TYPES;
    FrameSendMsg(button, VN_UNLOCK_ITEM_TYPE_MSG_GET, 0, reinterpret_cast<uintptr_t>(&type));
    if (const FrameId groups = Groups())
        CtlFrameListClear(groups);
    Cleared();
    CharCliSendMsg59(type | VN_UNLOCK_ITEM_ANSWER);
}

// Rebuilds the whole list from an offer, so groups, selection, price and detail of the earlier one
// are dropped first. Items that aren't known or aren't upgrade components are logged and skipped
// without ending the loop. A null list gives an empty page.
void CVnUnlockItem::Offered(const CharUiList& offer) {
    const FrameId groups = Groups();
    if (!groups)
        return;
    CtlFrameListClear(groups);
    Cleared();
    for (uint32_t i = 0; offer.list && i < offer.count; ++i) {
        const uint32_t itemId = offer.list[i];
        if (!UiKnown(itemId)) {
            LogMsg(LOG_DEBUG, "Item unlock: offered item %u unknown; not listed", itemId);
            continue;
        }
        if (ItemCliGetData(itemId)->type != ITEM_TYPE_UPGRADE) {
            LogMsg(LOG_DEBUG, "Item unlock: offered item %u is no upgrade component; not listed",
                   itemId);
            continue;
        }
        // Components with a target type share key 0 and ask for no header. Those with target type
        // 0 are sorted by profession: profession 3 gives key 3 and a header with that profession's
        // name.
        uint32_t key = 0, choice = VN_UNLOCK_ITEM_HEADER_NONE;
        if (ItemCliGetUpgradeTargetType(itemId) == 0) {
            const uint32_t profession = ItemCliGetProfession(itemId);
            key =
                profession < CHAR_PROFESSIONS - 1 ? profession : 0;  // 11 (any): the general group
            choice = key;
        }
        FrameId group = CtlFrameListGetItemFrameId(groups, key);
        // The choice counts only when a group is created; later items with the same key join the
        // group as it is. The address of the local word is enough, as the group reads it during
        // its creation.
        if (!group)
            group = CtlFrameListAddItem(groups, kUiGroupStyles, key, VnUnlockItemGroupProc,
                                        reinterpret_cast<uintptr_t>(&choice));
        ASSERT_TEXT(group, "itemListFrameId");
        if (group)
            FrameSendMsg(group, VN_UNLOCK_ITEM_GROUP_MSG_ADD, reinterpret_cast<uintptr_t>(&itemId),
                         0);
    }
    UpdateButton();
}

// Fills the price and the detail for a chosen component. An item with no unlock value still gets
// its detail, but no price. The nonzero price also guarantees that the item data read below
// exists.
void CVnUnlockItem::Selected(uint32_t itemId) {
    const uint32_t price = UiUnlockValue(itemId);
    const FrameId display = Child(VN_UNLOCK_ITEM_CHILD_PRICE);
    if (price && display) {
        uint32_t type = VN_REWARD_POINTS_NO_PRICE;
        if (ItemCliGetData(itemId)->type == ITEM_TYPE_UPGRADE) {
            const uint32_t target = ItemCliGetUpgradeTargetType(itemId);
            type = VnUnlockItemTargetUnlockType(target);
            if (type == VN_REWARD_POINTS_NO_PRICE)
                LogMsg(LOG_DEBUG, "Item unlock: component %u aims at type %u; no price", itemId,
                       target);
        }
        // A target without an unlock type still gets its price frame shown, but in the
        // VN_REWARD_POINTS_NO_PRICE state.
        FrameSendMsg(display, VN_REWARD_POINTS_MSG_SET_UNLOCK_TYPE, type, 0);
        FrameSendMsg(display, VN_REWARD_POINTS_MSG_SET_PRICE, price, 0);
        FrameShow(display, true);
    } else {
        HidePrice();
    }
    if (const FrameId detail = Child(VN_UNLOCK_ITEM_CHILD_DETAIL)) {
        VnItemSetItemInfo(detail, VnItemInfo{itemId});
        FrameShow(detail, true);
    }
    // The price and the detail both take room from the list, so the page must be laid out again.
    // The button comes last because its state is asked from the price frame, which must already
    // hold the new price.
    FrameRequestLayout(m_frameId);
    UpdateButton();
}

// Resets only what is displayed for a component; the lists and their selection are left to the
// caller. It serves a cleared selection as well as ChooseFilter and Offered, which empty the list
// just before.
void CVnUnlockItem::Cleared() {
    HidePrice();
    if (const FrameId detail = Child(VN_UNLOCK_ITEM_CHILD_DETAIL)) {
        VnItemClear(detail);
        FrameShow(detail, false);
    }
    UpdateButton();
}

// The button is enabled only if no request is running, a component with an unlock value is
// selected and the price frame reports that the points suffice. Any missing part leaves enable
// false. It must be called after a change to any of these.
void CVnUnlockItem::UpdateButton() const {
    const FrameId unlock = Child(VN_UNLOCK_ITEM_CHILD_UNLOCK);
    if (!unlock)
        return;
    bool enable = false;
    const uint32_t itemId = m_pending ? 0 : Selection();
    if (itemId && UiUnlockValue(itemId))
        if (const FrameId price = Child(VN_UNLOCK_ITEM_CHILD_PRICE))
            FrameSendMsg(price, VN_REWARD_POINTS_MSG_CAN_AFFORD, 0,
                         reinterpret_cast<uintptr_t>(&enable));
    FrameEnable(unlock, enable);
}

// Expects no running request and a selected component, which UpdateButton ensures by disabling the
// button otherwise. The purchase carries exactly one item id to receive and nothing given in
// return. Setting m_pending before UpdateButton is what disables the button until the result
// comes.
void CVnUnlockItem::Unlock() {
    ASSERT_TEXT(!m_pending, "!m_transactionPending");
    const uint32_t itemId = Selection();
    ASSERT_TEXT(itemId, "selectedItemId");
    if (!itemId)
        return;
    CharCliSendPurchase(CHAR_TRANSACTION_UNLOCK_ITEM, 0, nullptr, 0, nullptr, 0, &itemId, 1,
                        nullptr);
    m_pending = true;
    UpdateButton();
}

void CVnUnlockItem::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    const uint32_t code = notify->childCode;
    // The filter buttons form one range of codes, so they are handled ahead of the switch. Only
    // becoming checked counts; the notification from a button that loses its check is dropped.
    if (code >= VN_UNLOCK_ITEM_CHILD_FILTER_FIRST && code <= VN_UNLOCK_ITEM_CHILD_FILTER_LAST) {
        if (notify->notifyId == CTLBTN_NOTIFY_CHECKED)
            ChooseFilter(notify->childFrameId);
        return;
    }
    switch (code) {
        case VN_UNLOCK_ITEM_CHILD_UNLOCK:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Unlock();
            break;
        case VN_UNLOCK_ITEM_CHILD_CLOSE:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_UNLOCK_ITEM_CHILD_LIST: {
            if (notify->notifyId != CTL_FRAME_LIST_NOTIFY_ITEM)
                break;
            // Here notifyData points at the group's notify structure, the second wrapping on the
            // way up from an entry. An activation presses the unlock button instead of calling
            // Unlock, so both ways of unlocking go through the button.
            const auto* group = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
            if (!group)
                break;
            if (group->notifyId == VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECTED)
                Selected(uint32_t(group->notifyData));
            else if (group->notifyId == VN_UNLOCK_ITEM_GROUP_NOTIFY_CLEARED)
                Cleared();
            else if (group->notifyId == VN_UNLOCK_ITEM_GROUP_NOTIFY_ACTIVATE)
                if (const FrameId unlock = Child(VN_UNLOCK_ITEM_CHILD_UNLOCK))
                    CtlBtnPress(unlock);
            break;
        }
        default:
            break;
    }
}

// Works inwards from both ends: help, points and filters come off the top; buttons, price and
// detail come off the bottom; the list gets the rest. Each step relies on the margins left by the
// one before, so the order decides who gets room first.
void CVnUnlockItem::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    const float font = FrameGetDefaultFontHeight();
    UiPlace(Child(VN_UNLOCK_ITEM_CHILD_HELP), 0x114, margins, UiParams());
    FrameMarginsInset(font / 2, FRAME_MARGINS_TOP, margins);
    UiPlace(Child(VN_UNLOCK_ITEM_CHILD_POINTS), 0x118, margins, UiParams());
    FrameMarginsInset(kUiRowGap, FRAME_MARGINS_TOP, margins);
    float x = margins[0], tallest = 0;
    for (uint32_t code = VN_UNLOCK_ITEM_CHILD_FILTER_LAST;
         code >= VN_UNLOCK_ITEM_CHILD_FILTER_FIRST; --code) {
        const FrameId button = Child(code);
        if (!button)
            continue;
        // Each button is placed in a copy of the margins whose left edge is moved to x, which
        // keeps the row from using up the page's own margins. Buttons reporting a width of 32
        // would start at 0, 36 and 72.
        float row[4] = {x, margins[1], margins[2], margins[3]};
        FrameMarginsParams params = UiParams();
        FrameMarginsPlace(button, 0x94, row, &params);
        x += params.outWidth + kUiRowGap;
        tallest = std::max(tallest, params.outHeight);
    }
    FrameMarginsInset(tallest + kUiRowGap, FRAME_MARGINS_TOP, margins);
    // Both buttons share this copy, so the second is placed in what the first has left. The page's
    // margins lose only the height of the taller one, taken off the bottom afterwards.
    float buttons[4] = {margins[0], margins[1], margins[2], margins[3]};
    FrameMarginsParams close = UiParams(FrameMarginsParams::INPUT_WIDTH_MIN, kUiButtonMinWidth);
    FrameMarginsParams unlock = close;
    if (const FrameId button = Child(VN_UNLOCK_ITEM_CHILD_CLOSE))
        FrameMarginsPlace(button, 0x89, buttons, &close);
    if (const FrameId button = Child(VN_UNLOCK_ITEM_CHILD_UNLOCK))
        FrameMarginsPlace(button, 0x89, buttons, &unlock);
    FrameMarginsInset(std::max({0.0f, close.outHeight, unlock.outHeight}), FRAME_MARGINS_BOTTOM,
                      margins);
    UiPlace(Child(VN_UNLOCK_ITEM_CHILD_PRICE), 0x109, margins, UiParams());
    FrameMarginsInset(kUiPriceBelow, FRAME_MARGINS_BOTTOM, margins);
    if (const FrameId detail = Child(VN_UNLOCK_ITEM_CHILD_DETAIL); detail && FrameIsShown(detail)) {
        // Measures on a copy first, as the result decides whether the detail is placed at all.
        // With 300 left and a detail 240 high, 300 - 240 - 8 = 52 is below 60 and the panel is
        // hidden. At 230 high, 62 remain and it is placed. Once hidden, it is shown again by the
        // next call of Selected.
        float measured[4] = {margins[0], margins[1], margins[2], margins[3]};
        float occupied[2] = {0, 0};
        FrameMarginsParams params = UiParams();
        FrameMarginsMeasure(detail, 0x121, measured, occupied, &params);
        // Too little room left for the list: the detail gives way.
        if (margins[3] - margins[1] - occupied[1] - kUiDetailBelow < kUiListMin) {
            FrameShow(detail, false);
        } else {
            UiPlace(detail, 0x121, margins, UiParams());
            FrameMarginsInset(kUiDetailBelow, FRAME_MARGINS_BOTTOM, margins);
        }
    }
    UiPlace(Child(VN_UNLOCK_ITEM_CHILD_LIST), 0x60, margins, UiParams());
}

// Reacts to points that change, new offers and the outcome of a purchase. The statistic message is
// handled before the null test because its p1 is the statistic's number and not a pointer.
void CVnUnlockItem::OnUi(uint32_t msg, uintptr_t p1) {
    if (msg == kUiUiStat) {
        if (p1 == VN_REWARD_POINTS_STAT)
            UpdateButton();
        return;
    }
    if (!p1 || msg == kUiUiReplaced)
        return;  // the groups replace components
    if (msg == kUiUiOffered) {
        const auto& offer = *reinterpret_cast<const CharUiList*>(p1);
        // The offer message carries the service it belongs to, and offers for other services are
        // left alone.
        if (offer.value == CHAR_TRANSACTION_UNLOCK_ITEM)
            Offered(offer);
        return;
    }
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // Results of other transactions, and results that arrive while this page has no request
    // running, are ignored.
    if (words[0] != CHAR_TRANSACTION_UNLOCK_ITEM || !m_pending)
        return;
    m_pending = false;
    UpdateButton();
    if (msg == VN_UI_TRANSACTION_FAILED) {
        // The error box has a fixed child code, so an earlier box is destroyed before a new one is
        // created under the same code.
        if (const FrameId old = Child(VN_UNLOCK_ITEM_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorCreateBox(
            m_frameId, VN_UNLOCK_ITEM_CHILD_ERROR,
            TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_UNLOCK_ITEM, words[1])), false,
            false);
    } else {
        // Success only plays a sound here. The list changes separately, when the groups receive
        // the replacement message.
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(VN_UNLOCK_ITEM_SOUND_DONE, path);
        UiPlaySound(path, 0);
    }
}

// Follows the same rule as the group's handler: true only for its own messages, and only while the
// frame has its object.
bool CVnUnlockItem::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                 uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != kUiUiStat && msg != kUiUiOffered && msg != kUiUiReplaced &&
        msg != VN_UI_TRANSACTION_FAILED && msg != VN_UI_TRANSACTION_DONE)
        return false;
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    Ptr<CVnUnlockItem>(*hdr)->OnUi(msg, p1);
    return true;
}

}  // namespace

// The table is indexed from the first filter code: code 9 gives type 0, code 10 type 27 and code
// 20 type 40. Codes outside that range assert.
uint32_t VnUnlockItemFilterType(uint32_t childCode) {
    ASSERT_TEXT(childCode >= VN_UNLOCK_ITEM_CHILD_FILTER_FIRST &&
                    childCode <= VN_UNLOCK_ITEM_CHILD_FILTER_LAST,
                "filter button code");
    return kUiFilterTypes[childCode - VN_UNLOCK_ITEM_CHILD_FILTER_FIRST];
}

// Type 15 gives picture 6, or 7 while pushed. A type without a row keeps the marker value and
// asserts, so only types from the filter table may be passed.
uint32_t VnUnlockItemTypeImage(uint32_t itemType, bool pushed) {
    uint32_t image = kUiNoImage;
    for (const UiTypeImage& row : kUiTypeImages)
        if (row.type == itemType)
            image = row.image;
    ASSERT_TEXT(image != kUiNoImage, "ITEM_TYPE_IMAGE_INDICES != itemTypeImageIndex");
    return image + (pushed ? 1 : 0);
}

// Maps what a component fits to the kind of unlock price. Target 0 gives 0; the listed types and
// 35 to 41 give 1; anything else, such as 4, has no price. The accepted types are more than those
// with a filter button: 24 and 41 are included too.
uint32_t VnUnlockItemTargetUnlockType(uint32_t targetType) {
    switch (targetType) {
        case 0:
            return 0;
        case 2:
        case 5:
        case 12:
        case 15:
        case 22:
        case 24:
        case 26:
        case 27:
        case 32:
            return 1;
        default:
            return targetType >= 35 && targetType <= 41 ? 1 : VN_REWARD_POINTS_NO_PRICE;
    }
}

// Collects up to two upgrade names for a type and reduces them to the one-name or the two-name
// text. After the steps below, a holds a usable name and b is either a different name or NONE.
const char16_t* VnUnlockItemTypeTip(uint32_t itemType) {
    uint32_t a = GmItemTypeGetUpgradeName(itemType, GM_ITEM_UPGRADE_KIND_FIRST);
    uint32_t b = GmItemTypeGetUpgradeName(itemType, GM_ITEM_UPGRADE_KIND_SECOND);
    // Type 0 has its two names said in the opposite order.
    if (itemType == 0)
        std::swap(a, b);
    // These two types don't use the names looked up above: 40 has a single name, 12 a fixed pair.
    if (itemType == 40) {
        a = GM_ITEM_UPGRADE_NAME_EXTRA;
        b = GM_ITEM_UPGRADE_NAME_NONE;
    } else if (itemType == 12) {
        a = 39659;
        b = 39661;
    }
    if (a == b)
        b = GM_ITEM_UPGRADE_NAME_NONE;  // one name said once
    // Moves a lone second name to the front. With a NONE and b set, a takes the name and b becomes
    // NONE, which leads to the one-name text.
    if (a == GM_ITEM_UPGRADE_NAME_NONE)
        std::swap(a, b);
    // A kind without upgrade names is named by its type.
    if (a == GM_ITEM_UPGRADE_NAME_NONE)
        a = ItemTypeGetNameTextId(itemType);
    // The format parameters point into these buffers, so both must live until TextEncodeFormat has
    // returned.
    TextBuffer first, second;
    TextEncodeIdBuf(&first, a);
    if (b == GM_ITEM_UPGRADE_NAME_NONE)
        return TextEncodeFormat(VN_UNLOCK_ITEM_TEXT_TIP_ONE,
                                {TextCoded(TEXT_PARAM_CODED1, first.Ptr())});
    TextEncodeIdBuf(&second, b);
    return TextEncodeFormat(VN_UNLOCK_ITEM_TEXT_TIP_TWO,
                            {TextCoded(TEXT_PARAM_CODED1, first.Ptr()),
                             TextCoded(TEXT_PARAM_CODED1 + 1, second.Ptr())});
}

// A check button with its own pictures, built on CtlBtnProc. Cases that end in break go on to
// FrameDefProc, so the base button also sees creation and destruction; cases that return 0 are
// finished here.
uint32_t VnUnlockItemTypeButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The object is null for messages that come without an instance slot, and before creation or
    // after destruction.
    auto* button = reinterpret_cast<UiTypeButton*>(hdr->param ? *hdr->param : 0);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            s_typeBtnBackground =
                UiArt(VN_UNLOCK_ITEM_ART_BACKGROUNDS, 0, 7, 18, Coord2u{256, 128}, 24);
            s_typeBtnCheck = UiArt(VN_UNLOCK_ITEM_ART_CHECK, 17, 7, 18, Coord2u{32, 32}, 1);
            s_typeBtnHighlight =
                UiArt(VN_UNLOCK_ITEM_ART_HIGHLIGHT, 21, 14, 0x100000, Coord2u{32, 32}, 1);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            UiCloseArt(&s_typeBtnBackground);
            UiCloseArt(&s_typeBtnCheck);
            UiCloseArt(&s_typeBtnHighlight);
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(hdr->param, "hdr.param");
            ASSERT_TEXT(!button, "!obj");
            button =
                static_cast<UiTypeButton*>(MemAlloc(sizeof(UiTypeButton), 0, __FILE__, __LINE__));
            // MemAlloc runs no constructor, so the field must be set by hand before the object is
            // stored in the frame's slot.
            button->itemType = ITEM_TYPES;
            *hdr->param = reinterpret_cast<uintptr_t>(button);
            const float offset[2] = {0, 0};
            FrameSetTipPlacement(hdr->frameId, kUiTipPlacement, kUiTipAlignment, offset);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The slot is cleared after the free, so that a later message finds no object instead
            // of a dangling one.
            if (button) {
                MemFree(button);
                *hdr->param = 0;
            }
            break;
        case VN_UNLOCK_ITEM_TYPE_MSG_GET:
            ASSERT_TEXT(button, "obj");
            ASSERT_TEXT(p2, "itemType");
            *reinterpret_cast<uint32_t*>(p2) = button->itemType;
            return 0;
        case VN_UNLOCK_ITEM_TYPE_MSG_SET: {
            ASSERT_TEXT(button, "obj");
            // ITEM_TYPES itself is refused, so a button can't be put back into its unset state.
            ASSERT_TEXT(p1 < ITEM_TYPES, "itemType < ITEM_TYPES");
            button->itemType = uint32_t(p1);
            // The tip window keeps its own copy of the coded text.
            const char16_t* tip = VnUnlockItemTypeTip(button->itemType);
            // The size is in bytes and includes the terminating zero: a text of 5 characters is
            // passed as 12 bytes.
            FrameSetTip(hdr->frameId, 0, UiTipTextProc, tip,
                        uint32_t((StrLen(tip) + 1) * sizeof(char16_t)));
            // The drawn content still shows the former type's picture, so it is cleared to be
            // drawn again.
            FrameContentClear(hdr->frameId);
            return 0;
        }
        // Returns without going on to the base button, so the look comes from UiTypeDraw alone.
        // Elements other than the background draw nothing.
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (button && element && element->element == FRAME_ELEMENT_BACKGROUND)
                UiTypeDraw(hdr->frameId, *button, *element);
            return 0;
        }
        // The size is fixed and ignores the room offered, which keeps the button equal to one cell
        // of the art.
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = VN_UNLOCK_ITEM_BUTTON_SIZE;
                calc->outSize[1] = VN_UNLOCK_ITEM_BUTTON_SIZE;
            }
            return 0;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 0, 0};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t VnUnlockItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnUnlockItem>(hdr, p1, p2);
}

uint32_t VnUnlockItemGroupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnUnlockItemGroup>(hdr, p1, p2);
}

uint32_t VnUnlockItemEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnUnlockItemEntry>(hdr, p1, p2);
}
