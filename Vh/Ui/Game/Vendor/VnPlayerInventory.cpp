// The vendor pages' list of the player's own items and its bag buttons (see
// VnPlayerInventory.h).
#include "Vh/Ui/Game/Vendor/VnPlayerInventory.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/Vendor.h"

namespace {

constexpr uint32_t VN_INV_TEXT_GOLD = 1043;
constexpr uint32_t VN_INV_TXT_GOLD_STYLES = 0x10000;
constexpr uint32_t VN_INV_GOLD_INV_STYLES = GOLD_STYLE_NO_DRAG | GOLD_STYLE_CARRIED;
constexpr uint32_t VN_INV_VIEW_STYLES = 0x20000;
constexpr uint32_t VN_INV_HEADER_STYLES = 0xa4000;
constexpr uint32_t VN_BAG_BUTTON_STYLES = CTLBTN_STYLE_CHECK;
constexpr uint32_t VN_BAG_IMAGES_PER_BAG = 4;
constexpr uint32_t VN_UI_BAG_ATTACHED = FRAME_MSG_GAME + ITEM_UI_BAG_ATTACHED;  // {inv, slot, item}
constexpr uint32_t VN_UI_BAG_DETACHED = FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED;  // {inv, slot}
constexpr uint32_t VN_UI_ITEM_PLACED = FRAME_MSG_GAME + ITEM_UI_ITEM_PLACED;    // {inv, item, bag}
constexpr uint32_t VN_UI_ITEM_EQUIPPED = FRAME_MSG_GAME + ITEM_UI_ITEM_EQUIPPED;
constexpr uint32_t VN_UI_ITEM_REMOVED = FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED;
constexpr uint32_t VN_UI_ITEM_UNEQUIPPED = FRAME_MSG_GAME + ITEM_UI_ITEM_UNEQUIPPED;
constexpr uint32_t VN_UI_ITEM_CHANGED = FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED;  // {item}

// The position is the group and the value is its bag slot, so bag 2 is group 3. Group 0 holds the
// equipped items and uses ITEM_BAG_SLOTS, which is not a bag's slot. The values also serve as the
// child codes of the bag buttons, which is how a button's code tells its bag.
constexpr uint32_t VN_BAG_SLOTS[VN_INV_GROUPS] = {ITEM_BAG_SLOTS, 0, 1, 2, 3, 4};

// Id 0 is refused first, so that a message without an inventory does not match a client that has
// none either.
bool VnIsPlayerInventory(uint32_t inventoryId) {
    return inventoryId && inventoryId == ItemCliGetInventoryId();
}

// ---------------------------------------------------------------------------
// Bag select bar

class CVnBagSelect : public CUiCtlInstance {
public:
    // Answers the list's question whether a button is checked, and turns bag attach and detach
    // events into button changes. The bar knows bag slots only; turning them into groups is left
    // to the list.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

private:
    void Look(FrameId button) const;
    void BagAttached(uint32_t bagSlot);
    void BagDetached(uint32_t bagSlot);
};

// Picks the button's picture from its enabled, pushed and checked state. It reads the button as it
// is now, so it has to be called after those states have been changed.
void CVnBagSelect::Look(FrameId button) const {
    uint32_t pushed = 0;
    FrameSendMsg(button, CTLBTN_MSG_GET_PUSHED, 0, reinterpret_cast<uintptr_t>(&pushed));
    const uint32_t index = VnBagSelectImageIndex(FrameGetChildCode(button), !FrameIsEnabled(button),
                                                 pushed != 0, CtlBtnGetChecked(button));
    FrameSendMsg(button, CTLBTN_MSG_SET_IMAGE_INDEX, index, 0);
}

void CVnBagSelect::OnFrameCreate(uintptr_t /*p1*/) {
    FrameRegisterMsg(m_frameId, VN_UI_BAG_ATTACHED);
    FrameRegisterMsg(m_frameId, VN_UI_BAG_DETACHED);
    // The equipped button starts from the frame's style, the bag buttons from the stored
    // preferences.
    const bool equipped = FrameTestStyles(m_frameId, VN_BAG_SELECT_STYLE_EQUIPPED) != 0;
    for (const uint32_t bagSlot : VN_BAG_SLOTS) {
        const FrameId button =
            FrameCreate(m_frameId, VN_BAG_BUTTON_STYLES, bagSlot, CtlBtnProc, 0, nullptr);
        if (!button)
            continue;
        const bool isBag = bagSlot != ITEM_BAG_SLOTS;
        // The equipped button is always present; a bag button only counts as present when the slot
        // has a bag.
        const bool present = !isBag || ItemCliGetBagId(int(bagSlot)) != 0;
        FrameEnable(button, present);
        // A missing bag stays unchecked even if its preference says shown, so the list does not
        // open a group for it.
        const bool checked =
            present && (isBag ? PrefGetFlag(VnBagShowPrefFlag(bagSlot)) != 0 : equipped);
        CtlBtnSetChecked(button, checked);
        Look(button);
    }
}

void CVnBagSelect::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify ||
        (notify->notifyId != CTLBTN_NOTIFY_CHECKED && notify->notifyId != CTLBTN_NOTIFY_UNCHECKED))
        return;
    const uint32_t bagSlot = notify->childCode;
    const bool checked = notify->notifyId == CTLBTN_NOTIFY_CHECKED;
    Look(notify->childFrameId);
    // Only bags have a stored preference. The equipped button's choice is not saved here and comes
    // from the style again the next time the bar is created.
    if (bagSlot != ITEM_BAG_SLOTS)
        PrefSetFlag(VnBagShowPrefFlag(bagSlot), checked ? 1 : 0);
    FrameNotifyParent(m_frameId, checked ? VN_BAG_SELECT_NOTIFY_SHOWN : VN_BAG_SELECT_NOTIFY_HIDDEN,
                      bagSlot, 0);
}

// A newly attached bag is shown at once, whatever its stored preference says, and the preference
// is not written here.
void CVnBagSelect::BagAttached(uint32_t bagSlot) {
    const FrameId button = FrameGetChild(m_frameId, bagSlot);
    if (!button)
        return;
    FrameEnable(button, true);
    CtlBtnSetChecked(button, true);
    Look(button);
    // Sent only after the button is checked, because the list may respond with SelectNext, which
    // asks this bar which groups are checked.
    FrameNotifyParent(m_frameId, VN_BAG_SELECT_NOTIFY_SHOWN, bagSlot, 0);
}

void CVnBagSelect::BagDetached(uint32_t bagSlot) {
    const FrameId button = FrameGetChild(m_frameId, bagSlot);
    if (!button)
        return;
    FrameEnable(button, false);
    // The state is read before it is cleared: the parent is told that the bag is hidden only if it
    // was showing.
    const bool wasChecked = CtlBtnGetChecked(button);
    if (wasChecked)
        CtlBtnSetChecked(button, false);
    Look(button);
    // As in BagAttached, the button already has its new state when the parent hears of it, so
    // SelectNext skips the detached bag.
    if (wasChecked)
        FrameNotifyParent(m_frameId, VN_BAG_SELECT_NOTIFY_HIDDEN, bagSlot, 0);
}

bool CVnBagSelect::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                uint32_t* result) {
    // p1 is the bag slot and p2 points to the uint32_t that receives 1 or 0. The answer comes from
    // the button itself, so the bar object is not needed.
    if (hdr->msgId == VN_BAG_SELECT_MSG_IS_CHECKED) {
        ASSERT_TEXT(p2, "isSelected");
        const FrameId button = FrameGetChild(hdr->frameId, uint32_t(p1));
        ASSERT_TEXT(button, "buttonFrame");
        *reinterpret_cast<uint32_t*>(p2) = CtlBtnGetChecked(button) ? 1 : 0;
        *result = 0;
        return true;
    }
    if (hdr->msgId != VN_UI_BAG_ATTACHED && hdr->msgId != VN_UI_BAG_DETACHED)
        return false;
    if (!hdr->param || !*hdr->param || !p1)
        return false;
    *result = 0;
    // Word 0 is the inventory and word 1 the bag slot.
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // Only the basic bags have buttons; other slots and inventories pass by.
    if (!VnIsPlayerInventory(words[0]) || !ItemCliIsBasicBagSlot(int(words[1])))
        return true;
    CVnBagSelect* bar = Ptr<CVnBagSelect>(*hdr);
    if (hdr->msgId == VN_UI_BAG_ATTACHED)
        bar->BagAttached(words[1]);
    else
        bar->BagDetached(words[1]);
    return true;
}

// ---------------------------------------------------------------------------
// The list

class CVnPlayerInventory : public CUiCtlInstance {
public:
    // The list is nested: a view holds an outer frame list, which has a header and a section for
    // each group, and each section is a frame list whose rows have item ids as codes. Add, Remove
    // and Refilter keep rows, headers and the selection in step with the item client's messages,
    // and the parent learns of changes through notifications.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

    void Add(uint32_t group, uint32_t itemId);
    void Remove(uint32_t group, uint32_t itemId);
    void Refilter(uint32_t itemId);
    FrameId Row(uint32_t group, uint32_t itemId) const;
    // The group whose section holds the item's row (VN_INV_GROUPS: none).
    uint32_t GroupOf(uint32_t itemId) const;

    // A non-zero result hides the item. Without a filter nothing is hidden.
    VnInventoryFilterFn m_filter = nullptr;
    uintptr_t m_user = 0;
    FrameProcFn m_rowProc = nullptr;
    // Holds a group, not a bag slot: 0 is the equipped group and 3 is bag 2. It is -1 when nothing
    // is selected and has to change together with m_selectedItemId.
    int32_t m_selectedBag = -1;
    uint32_t m_selectedItemId = 0;

private:
    FrameId List() const;
    FrameId Section(uint32_t group) const;
    bool Checked(uint32_t group) const;
    bool Hidden(uint32_t itemId) const;
    void ShowGroup(uint32_t group, bool show) const;
    void RefreshHeader(uint32_t group) const;
    void Select(uint32_t group, uint32_t itemId);
    void SelectNext();
    void Fill();
    void RowNotify(uint32_t group, const FrameMsgNotify& row);
};

// Returns 0 until the view exists, and the methods built on it then find no section or row.
FrameId CVnPlayerInventory::List() const {
    const FrameId view = FrameGetChild(m_frameId, VN_INV_CHILD_LIST);
    return view ? CtlViewGetPage(view) : 0;
}

// The range test also covers the cast of m_selectedBag: -1 becomes 4294967295, which is no group,
// so the result is 0.
FrameId CVnPlayerInventory::Section(uint32_t group) const {
    const FrameId list = List();
    return list && group < VN_INV_GROUPS
               ? CtlFrameListGetItemFrameId(list, VN_INV_SECTION_CODE + group)
               : 0;
}

FrameId CVnPlayerInventory::Row(uint32_t group, uint32_t itemId) const {
    const FrameId section = Section(group);
    return section && itemId ? CtlFrameListGetItemFrameId(section, itemId) : 0;
}

// Searches the sections themselves instead of asking the item client, so it tells where the row is
// now, even if the item has already moved or gone.
uint32_t CVnPlayerInventory::GroupOf(uint32_t itemId) const {
    for (uint32_t group = 0; group < VN_INV_GROUPS; ++group)
        if (Row(group, itemId))
            return group;
    return VN_INV_GROUPS;
}

bool CVnPlayerInventory::Checked(uint32_t group) const {
    const FrameId bar = FrameGetChild(m_frameId, VN_INV_CHILD_BAG_SELECT);
    // The range test is needed because VnInventoryGroupBag turns an invalid group into
    // ITEM_BAG_SLOTS, and the bar would answer for the equipped button.
    if (!bar || group >= VN_INV_GROUPS)
        return false;
    uint32_t checked = 0;
    FrameSendMsg(bar, VN_BAG_SELECT_MSG_IS_CHECKED, VnInventoryGroupBag(group),
                 reinterpret_cast<uintptr_t>(&checked));
    return checked != 0;
}

bool CVnPlayerInventory::Hidden(uint32_t itemId) const {
    return m_filter && m_filter(itemId, m_user) != 0;
}

void CVnPlayerInventory::ShowGroup(uint32_t group, bool show) const {
    const FrameId list = List();
    if (!list)
        return;
    // Header and section are separate entries of the outer list, so they have to be shown and
    // hidden together.
    CtlFrameListShowItem(list, group, show);
    CtlFrameListShowItem(list, VN_INV_SECTION_CODE + group, show);
}

// Must run after rows were added, removed, shown or hidden, because the text depends on whether
// the section has a shown row.
void CVnPlayerInventory::RefreshHeader(uint32_t group) const {
    const FrameId list = List();
    const FrameId header = list ? CtlFrameListGetItemFrameId(list, group) : 0;
    if (!header)
        return;
    TextBuffer name;
    if (group == 0) {
        TextEncodeIdBuf(&name, VN_INV_TEXT_EQUIPPED);
    } else if (const uint32_t bagItem = ItemCliGetBagItemId(int(VnInventoryGroupBag(group)));
               bagItem && ItemCliValidate(bagItem)) {
        TextConcatBuf(&name, ItemCliGetName(bagItem, 2, 0));
    }
    // A bag without a valid item has no name to show; text id 0 fills the buffer instead.
    if (!name.Count())
        TextEncodeIdBuf(&name, 0);
    const FrameId section = Section(group);
    // Only shown rows count, so a bag whose items are all filtered out is labelled as empty too.
    const bool empty =
        !section || !CtlFrameListFindShownItem(section, CTL_FRAME_LIST_FIRST, 0, nullptr, nullptr);
    if (empty) {
        TextBuffer text;
        CtlTextSetText(header, TextEncodeFormatBuf(&text, VN_INV_TEXT_EMPTY,
                                                   {TextCoded(TEXT_PARAM_CODED1, name.Ptr())}));
    } else {
        CtlTextSetText(header, name.Ptr());
    }
}

// The one place that moves the selection with the rows and the parent informed. Item 0, or an item
// without a row in the group, clears the selection and notifies the parent with 0.
void CVnPlayerInventory::Select(uint32_t group, uint32_t itemId) {
    // Selecting the same row again does nothing. Clearing an already empty selection is also
    // ignored, whatever the group, so the parent gets no repeated notice.
    if (itemId == m_selectedItemId && (!itemId || int32_t(group) == m_selectedBag))
        return;
    // The old row is looked up through the two selection fields, so this has to happen before they
    // change.
    if (const FrameId old = Row(uint32_t(m_selectedBag), m_selectedItemId))
        FrameSendMsg(old, VN_ITEM_MSG_UNSELECT, 0, 0);
    m_selectedItemId = itemId;
    const FrameId row = itemId ? Row(group, itemId) : 0;
    if (!row) {
        m_selectedItemId = 0;
        m_selectedBag = -1;
        FrameNotifyParent(m_frameId, VN_INV_NOTIFY_SELECTED, 0, 0);
        return;
    }
    m_selectedBag = int32_t(group);
    FrameSendMsg(row, VN_ITEM_MSG_SELECT, 0, 0);
    // The parent gets the address of a local, valid only during the notification.
    const VnItemInfo info = VnItemGetItemInfo(row);
    FrameNotifyParent(m_frameId, VN_INV_NOTIFY_SELECTED, reinterpret_cast<uintptr_t>(&info), 0);
}

// Finds a new selection near the old one: first the rows after it, then the later groups, then the
// rows before it, then the remaining groups backwards. The old row has to be still in its section,
// since the search is relative to it; Remove and Refilter therefore call this before they remove
// or hide the row.
void CVnPlayerInventory::SelectNext() {
    const bool had = m_selectedItemId != 0;
    const uint32_t start = had ? uint32_t(m_selectedBag) : 0;
    const uint32_t old = m_selectedItemId;
    uint32_t code = 0;
    for (uint32_t group = start; group < VN_INV_GROUPS; ++group) {
        const FrameId section = Section(group);
        // Groups whose button is unchecked are passed over, so the selection does not move into a
        // section that is not showing.
        if (!section || !Checked(group))
            continue;
        // Only the starting group is searched from the old row on; each later group starts at its
        // first shown row.
        const bool found =
            group == start && had
                ? CtlFrameListFindShownItem(section, CTL_FRAME_LIST_AFTER, old, nullptr, &code)
                : CtlFrameListFindShownItem(section, CTL_FRAME_LIST_FIRST, 0, nullptr, &code);
        if (found) {
            Select(group, code);
            return;
        }
    }
    // Without an old selection the loop above began at group 0 and has already tried each group,
    // so there is nothing left to search.
    if (had) {
        if (const FrameId section = Section(start);
            section && Checked(start) &&
            CtlFrameListFindShownItem(section, CTL_FRAME_LIST_BEFORE, old, nullptr, &code)) {
            Select(start, code);
            return;
        }
        // Backwards through the earlier groups, from the equipped group
        // round to bag 4, until the search is back where it started.
        for (uint32_t step = 1; step < VN_INV_GROUPS; ++step) {
            // With six groups and start 2, the steps give 1, 0, 5, 4, 3. Adding VN_INV_GROUPS
            // before subtracting keeps the unsigned value from wrapping below zero.
            const uint32_t group = (start + VN_INV_GROUPS - step) % VN_INV_GROUPS;
            const FrameId section = Section(group);
            if (section && Checked(group) &&
                CtlFrameListFindShownItem(section, CTL_FRAME_LIST_LAST, 0, nullptr, &code)) {
                Select(group, code);
                return;
            }
        }
    }
    // Nothing can be selected: this unselects the old row and tells the parent.
    Select(0, 0);
}

void CVnPlayerInventory::Add(uint32_t group, uint32_t itemId) {
    const FrameId section = Section(group);
    // The item client may broadcast an item it no longer knows.
    if (!section || !itemId || !ItemCliValidate(itemId) ||
        ItemCliGetData(itemId)->type == VN_INV_ITEM_TYPE_HIDDEN)
        return;
    // An item already in the section gets a fresh row in place of the old one, so a repeated
    // message does not create a second row.
    if (Row(group, itemId)) {
        const bool wasSelected = m_selectedItemId == itemId && m_selectedBag == int32_t(group);
        CtlFrameListRemoveItem(section, itemId);
        // The selected row is gone. Clearing the fields lets the Select further down take the new
        // row; with the old values still in place it would see no change and return.
        if (wasSelected) {
            m_selectedItemId = 0;
            m_selectedBag = -1;
        }
    }
    const FrameId self = m_frameId;
    const VnItemInfo info{itemId};
    CtlFrameListAddItem(section, 0, itemId, m_rowProc, reinterpret_cast<uintptr_t>(&info));
    // Creating the row runs m_rowProc, so the frame is tested, through the local id, before the
    // object is used again.
    if (!FrameIsValid(self))
        return;
    const bool hidden = Hidden(itemId);
    // A filtered item still gets a row, only hidden, so that Refilter can show it later without
    // creating it.
    if (hidden)
        CtlFrameListShowItem(section, itemId, false);
    RefreshHeader(group);
    // If nothing is selected, the first visible item added to a checked group becomes the
    // selection.
    if (!m_selectedItemId && !hidden && Checked(group))
        Select(group, itemId);
    FrameNotifyParent(self, VN_INV_NOTIFY_ADDED, itemId, 0);
}

void CVnPlayerInventory::Remove(uint32_t group, uint32_t itemId) {
    const FrameId section = Section(group);
    if (!Row(group, itemId))
        return;
    // The selection moves on while the row still exists, because SelectNext searches from it.
    if (m_selectedItemId == itemId && m_selectedBag == int32_t(group))
        SelectNext();
    // The page may have reacted to the selection by removing more.
    if (Row(group, itemId)) {
        // If the row is selected again by now, the fields are reset so that they do not name a row
        // about to be removed.
        if (m_selectedItemId == itemId && m_selectedBag == int32_t(group)) {
            m_selectedItemId = 0;
            m_selectedBag = -1;
        }
        CtlFrameListRemoveItem(section, itemId);
    }
    // Done even if the row had already gone; the section may have just become empty.
    RefreshHeader(group);
}

// Applies the filter again to one item after a change. An item without a row here, such as one
// from another inventory, is ignored.
void CVnPlayerInventory::Refilter(uint32_t itemId) {
    const uint32_t group = GroupOf(itemId);
    if (group == VN_INV_GROUPS)
        return;
    const bool hide = Hidden(itemId);
    const bool selected = m_selectedItemId == itemId && m_selectedBag == int32_t(group);
    // The selection leaves the row before it is hidden, as SelectNext looks for shown rows
    // relative to it.
    if (hide && selected)
        SelectNext();
    CtlFrameListShowItem(Section(group), itemId, !hide);
    // Unlike in Remove, the row stays in the section, so Select is used to send it the unselect
    // message as well.
    if (hide && m_selectedItemId == itemId && m_selectedBag == int32_t(group))
        Select(0, 0);
    RefreshHeader(group);
}

void CVnPlayerInventory::Fill() {
    const uint32_t inventory = ItemCliGetInventoryId();
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
        bool visible = false;
        // The call wants a place for the visible state, but the list does not use it: each
        // equipped item is added.
        if (const uint32_t item = ItemCliGetEquippedItem(inventory, slot, &visible))
            Add(0, item);
    }
    for (uint32_t group = 1; group < VN_INV_GROUPS; ++group) {
        const int bagSlot = int(VnInventoryGroupBag(group));
        const uint32_t size = ItemCliGetBagSize(bagSlot);
        // A slot with size 0 has nothing to list, so no array is set up for it.
        if (!size)
            continue;
        TArray<uint32_t> items{size};
        items.SetCount(size);
        const uint32_t count = ItemCliGetBagItems(bagSlot, items.Ptr(), size);
        // The loop stops at the array's size as well as at the returned count, and zero entries
        // are skipped as they name no item.
        for (uint32_t k = 0; k < count && k < size; ++k)
            if (items[k])
                Add(group, items[k]);
    }
}

void CVnPlayerInventory::OnFrameCreate(uintptr_t p1) {
    const auto* desc =
        p1 ? reinterpret_cast<const VnInventoryDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(desc && desc->rowProc, "desc.rowProc");
    const FrameId self = m_frameId;
    for (const uint32_t msg : {VN_UI_ITEM_PLACED, VN_UI_ITEM_EQUIPPED, VN_UI_ITEM_REMOVED,
                               VN_UI_ITEM_UNEQUIPPED, VN_UI_ITEM_CHANGED})
        FrameRegisterMsg(self, msg);
    // These have to be stored before Fill, because Add creates rows with m_rowProc and asks the
    // filter about each item.
    m_filter = desc->filter;
    m_user = desc->user;
    m_rowProc = desc->rowProc;
    if (const FrameId text =
            FrameCreate(self, VN_INV_TXT_GOLD_STYLES, VN_INV_CHILD_TXT_GOLD, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(VN_INV_TEXT_GOLD)), nullptr))
        CtlTextSetColor(text, GOLD_COLOR_TEXT);
    FrameCreate(self, VN_INV_GOLD_INV_STYLES, VN_INV_CHILD_GOLD_INV, GmGoldProc, 0, nullptr);
    // The bar has to exist before the groups are shown below: Checked asks it for each group and
    // answers false without it.
    FrameCreate(self, desc->bagBarStyles, VN_INV_CHILD_BAG_SELECT, VnBagSelectProc, 0, nullptr);
    const CtlViewChild page{0, CtlFrameListProc, 0};
    const FrameId view = FrameCreate(self, VN_INV_VIEW_STYLES, VN_INV_CHILD_LIST, UiCtlViewProc,
                                     reinterpret_cast<uintptr_t>(&page), nullptr);
    if (view)
        FramePushClass(view, UiCtlBackgroundProc, 0);
    if (const FrameId list = List()) {
        for (uint32_t group = 0; group < VN_INV_GROUPS; ++group) {
            // The header's code is the group itself and the section's is VN_INV_SECTION_CODE plus
            // the group; group 2 has codes 2 and VN_INV_SECTION_CODE + 2. The other methods rely
            // on this numbering to find both.
            CtlFrameListAddItem(list, VN_INV_HEADER_STYLES, group, CtlTextProc, 0);
            CtlFrameListAddItem(list, 0, VN_INV_SECTION_CODE + group, CtlFrameListProc, 0);
        }
    }
    for (uint32_t group = 0; group < VN_INV_GROUPS; ++group) {
        const bool shown = Checked(group);
        ShowGroup(group, shown);
        // Fill only refreshes the headers of groups it adds items to, so a shown group without
        // items gets its empty label here.
        if (shown)
            RefreshHeader(group);
    }
    Fill();
    if (!FrameIsValid(self))
        return;
    // Add normally selects the first visible item during Fill; this covers the case where nothing
    // was selected.
    if (!m_selectedItemId)
        SelectNext();
    FrameApplyForm(self, u"VnPlayerInventory");
}

void CVnPlayerInventory::RowNotify(uint32_t group, const FrameMsgNotify& row) {
    // The row's child code is the item id it was added under.
    if (row.notifyId == VN_ITEM_NOTIFY_CLICKED)
        Select(group, row.childCode);
    else if (row.notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICKED)
        FrameNotifyParent(m_frameId, VN_INV_NOTIFY_DOUBLE_CLICKED, row.childCode, 0);
}

void CVnPlayerInventory::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    if (notify->childCode == VN_INV_CHILD_BAG_SELECT) {
        // The bar reports the bag slot as its data. A slot without a group gives VN_INV_GROUPS and
        // is ignored.
        const uint32_t group = VnInventoryBagGroup(uint32_t(notify->notifyData));
        if (group == VN_INV_GROUPS)
            return;
        if (notify->notifyId == VN_BAG_SELECT_NOTIFY_SHOWN) {
            ShowGroup(group, true);
            RefreshHeader(group);
            if (!m_selectedItemId)
                SelectNext();
        } else if (notify->notifyId == VN_BAG_SELECT_NOTIFY_HIDDEN) {
            ShowGroup(group, false);
            // The bar has unchecked the button before notifying, so SelectNext skips this group
            // and looks in the others.
            if (m_selectedItemId && m_selectedBag == int32_t(group))
                SelectNext();
        }
        return;
    }
    // A row's notification: the outer list passes on its section's, which
    // passes on the row's.
    if (notify->childCode != VN_INV_CHILD_LIST || notify->notifyId != CTL_FRAME_LIST_NOTIFY_ITEM ||
        !notify->notifyData)
        return;
    const auto& section = *reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
    // Header entries have codes outside the section range, so their notifications stop here.
    if (section.childCode < VN_INV_SECTION_CODE ||
        section.childCode >= VN_INV_SECTION_CODE + VN_INV_GROUPS ||
        section.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM || !section.notifyData)
        return;
    // Example: a click on item 500 in bag 1 arrives with section code VN_INV_SECTION_CODE + 2 and
    // row code 500, and becomes group 2, item 500.
    RowNotify(section.childCode - VN_INV_SECTION_CODE,
              *reinterpret_cast<const FrameMsgNotify*>(section.notifyData));
}

bool CVnPlayerInventory::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                      uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    // Queries from the page: p1 is the item id and p2 the address for the answer. An item without
    // a row gives frame 0 for one and 0 for the other.
    if (msg == VN_INV_MSG_GET_ROW || msg == VN_INV_MSG_IS_SHOWN) {
        ASSERT_TEXT(*hdr->param, "*hdr.param");
        ASSERT_TEXT(p1, "itemId");
        ASSERT_TEXT(p2, msg == VN_INV_MSG_GET_ROW ? "rowFrame" : "itemIsShown");
        const CVnPlayerInventory* list = Ptr<CVnPlayerInventory>(*hdr);
        const uint32_t group = list->GroupOf(uint32_t(p1));
        const FrameId row = group < VN_INV_GROUPS ? list->Row(group, uint32_t(p1)) : 0;
        if (msg == VN_INV_MSG_GET_ROW)
            *reinterpret_cast<FrameId*>(p2) = row;
        else
            *reinterpret_cast<uint32_t*>(p2) =
                row && CtlFrameListIsItemShown(list->Section(group), uint32_t(p1)) ? 1 : 0;
        *result = 0;
        return true;
    }
    if (msg != VN_UI_ITEM_PLACED && msg != VN_UI_ITEM_EQUIPPED && msg != VN_UI_ITEM_REMOVED &&
        msg != VN_UI_ITEM_UNEQUIPPED && msg != VN_UI_ITEM_CHANGED)
        return false;
    if (!hdr->param || !*hdr->param || !p1)
        return false;
    *result = 0;
    CVnPlayerInventory* list = Ptr<CVnPlayerInventory>(*hdr);
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // This message starts with the item id, not an inventory, so it has to be handled before the
    // inventory test below.
    if (msg == VN_UI_ITEM_CHANGED) {
        list->Refilter(words[0]);
        return true;
    }
    if (!VnIsPlayerInventory(words[0]))
        return true;
    const uint32_t itemId = words[1];
    switch (msg) {
        case VN_UI_ITEM_PLACED:
        case VN_UI_ITEM_REMOVED:
            // Word 2 is the bag slot. Only basic bags have groups; items in other slots are not
            // listed.
            if (ItemCliIsBasicBagSlot(int(words[2]))) {
                const uint32_t group = VnInventoryBagGroup(words[2]);
                if (msg == VN_UI_ITEM_PLACED)
                    list->Add(group, itemId);
                else
                    list->Remove(group, itemId);
            }
            break;
        case VN_UI_ITEM_EQUIPPED:
            list->Add(0, itemId);
            break;
        // Of the ids let through above only the unequipped message is left; equipped items are in
        // group 0.
        default:  // unequipped
            list->Remove(0, itemId);
            break;
    }
    return true;
}

}  // namespace

// An invalid group gives the same value as group 0, so callers that must tell them apart check the
// range first.
uint32_t VnInventoryGroupBag(uint32_t group) {
    return group < VN_INV_GROUPS ? VN_BAG_SLOTS[group] : ITEM_BAG_SLOTS;
}

// The reverse of VnInventoryGroupBag: slot 4 gives group 5, and a slot not in the table gives
// VN_INV_GROUPS, which callers read as none.
uint32_t VnInventoryBagGroup(uint32_t bagSlot) {
    for (uint32_t group = 0; group < VN_INV_GROUPS; ++group)
        if (VN_BAG_SLOTS[group] == bagSlot)
            return group;
    return VN_INV_GROUPS;
}

// Each picture has four states in a row. Bag 2, checked and not pressed, gives 4 * 2 + 2 = 10; the
// equipped button when disabled gives 4 * 4 + 1 = 17.
uint32_t VnBagSelectImageIndex(uint32_t bagSlot, bool disabled, bool pressed, bool checked) {
    // Bag 4 shares bag 0's picture; the equipped group has its own.
    const uint32_t image = bagSlot == ITEM_BAG_SLOTS ? 4 : (bagSlot < 4 ? bagSlot : 0);
    uint32_t state = 0;
    // Disabled is tested first and wins over pressed and checked. It shares state 1 with a
    // pressed, unchecked button; a pressed, checked one has state 3.
    if (disabled || (pressed && !checked))
        state = 1;
    else if (pressed)
        state = 3;
    else if (checked)
        state = 2;
    return VN_BAG_IMAGES_PER_BAG * image + state;
}

uint32_t VnPlayerInventoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnPlayerInventory>(hdr, p1, p2);
}

uint32_t VnBagSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnBagSelect>(hdr, p1, p2);
}
