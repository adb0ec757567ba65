// The PvP item lists and their entries. See PvpItemList.h.
#include "Vh/Ui/Game/PvpItem/PvpItemList.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/PvpItem/PvpItemInt.h"

namespace {

// Scrollable lists of PvP items or upgrades are built here, with one entry frame for each matching
// constant row. A filter message clears the list, adds entries whose child code is the row index,
// and leaves code 0 for the worn item or, in an upgrade list, for no upgrade. Entries report
// clicks and decoded texts upwards; the list owns the selection and tells its parent when it
// changes by click or by itself. Account, attribute and equipment messages refresh, sort or
// replace entries. A list stays empty until its first filter arrives.
constexpr uint32_t PIL_TEXT_ITEMS = 394;
constexpr uint32_t PIL_TEXT_EQUIPPED_NONE = 410;
constexpr uint32_t PIL_TEXT_UPGRADE_HEADER = 54505;
constexpr uint32_t PIL_TEXT_NONE = 100298;
constexpr uint32_t PIL_NAME_STYLES = 0x20300;
constexpr uint32_t PIL_DESCRIPTION_STYLES = 0x40300;
constexpr uint32_t PIL_HEADER_STYLE = 8;
constexpr uint32_t PIL_PICTURE_FLAGS = 2;
constexpr uint32_t PIL_PICTURE_FLAGS_LOCKED = 0x202;
constexpr uint32_t PIL_ITEM_FLAG_PVP = 0x10000000;
constexpr uint32_t PIL_ITEM_FLAG_PVP_KEPT = 0x10;
constexpr uint32_t PIL_UI_ATTRIB_CHANGED = FRAME_MSG_GAME + 0x30;
constexpr uint32_t PIL_UI_UNLOCK_CHANGED = FRAME_MSG_GAME + ACCOUNT_UI_UNLOCK_CHANGED;
constexpr uint32_t PIL_UI_EQUIPPED = FRAME_MSG_GAME + ITEM_UI_ITEM_EQUIPPED;
constexpr uint32_t PIL_UI_REMOVED = FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED;
constexpr uint32_t PIL_UI_UNEQUIPPED = FRAME_MSG_GAME + ITEM_UI_ITEM_UNEQUIPPED;
// Entries send these two codes to the frame list, which passes them on to CPvpItemList inside its
// own CTL_FRAME_LIST_NOTIFY_ITEM notice.
constexpr uint32_t PIL_ENTRY_NOTIFY_CLICKED = 7;
constexpr uint32_t PIL_ENTRY_NOTIFY_DECODED = 9;
constexpr uint32_t PIL_VIEW_STYLES = 0x20000;
// The entry's decoded texts: the name's bit and the description's.
constexpr uint32_t PIL_DECODED_NAME = 1u << 1;
constexpr uint32_t PIL_DECODED_DESCRIPTION = 1u << 2;
constexpr uint32_t PIL_DECODED_BOTH = PIL_DECODED_NAME | PIL_DECODED_DESCRIPTION;
// Width and height; the height is also the least height of an item entry, as PIL_UPGRADE_PICTURE's
// is for an upgrade entry.
constexpr float PIL_ITEM_PICTURE[2] = {52, 64};
constexpr uint32_t PIL_TIMER_SCROLL = 0;
constexpr float PIL_SCROLL_SECONDS = 0.25f;
constexpr float PIL_UPGRADE_PICTURE[2] = {26, 32};

// What the sort and the entries need of an entry: its agent and kind,
// kept in the entry frame's user data.
uintptr_t PilEntryTag(uint32_t agent, bool isUpgrade) {
    // The lowest bit holds the kind and the agent sits above it: agent 5 in an upgrade list gives
    // 11, in an item list 10.
    return (uintptr_t(agent) << 1) | (isUpgrade ? 1 : 0);
}
bool PilTagIsUpgrade(uintptr_t tag) {
    return tag & 1;
}
uint32_t PilTagAgent(uintptr_t tag) {
    return uint32_t(tag >> 1);
}

// The item the agent wears in the slot (0 when none or not known).
uint32_t PilEquipped(uint32_t agent, uint32_t slot) {
    if (!agent || slot >= ITEM_EQUIP_SLOTS)
        return 0;
    const uint32_t inventory = GmItemGetAgentInventory(agent);
    if (!inventory || !ItemCliInventoryExists(inventory))
        return 0;
    bool visible = false;
    const uint32_t item = ItemCliGetEquippedItem(inventory, slot, &visible);
    // An equipped id that does not validate counts as nothing worn, so callers can read the item's
    // data without a check of their own.
    return item && ItemCliValidate(item) ? item : 0;
}

// The PvP item worn in the slot that the player keeps: no creation over it.
bool PilKeptPvpItem(uint32_t item) {
    // Both flag bits must be set. The item has to be 0 or already validated, as PilEquipped
    // returns it.
    const uint32_t flags = item ? ItemCliGetData(item)->flags : 0;
    return (flags & PIL_ITEM_FLAG_PVP) && (flags & PIL_ITEM_FLAG_PVP_KEPT);
}

// The sort: whether entry a goes after entry b.
uint32_t PilGoesAfter(FrameId a, FrameId b) {
    const uint32_t ia = FrameGetChildCode(a), ib = FrameGetChildCode(b);
    // Code 0 stays at the head: a nonzero a goes after a zero b, and a zero a goes after nothing.
    if (!ia || !ib)
        return ia && !ib;
    // Reading the tag of a alone is enough, because all entries of one list are made with the same
    // agent and kind.
    const uintptr_t tag = FrameGetUserData(a);
    if (PilTagIsUpgrade(tag))
        return PvpItemUpgradeGoesAfter(ia, ib);
    const uint32_t agent = PilTagAgent(tag);
    const bool metA = PvpItemRequirementMet(agent, ia), metB = PvpItemRequirementMet(agent, ib);
    // Rows whose requirement is met come first, then the lower row index.
    if (metA != metB)
        return metB;
    return ia > ib;
}

// ---------------------------------------------------------------------------
// Entry

struct PvpItemEntryCreate {
    uint32_t agent;
    uint32_t index;
    uint32_t item;
    uint32_t slot;
    uint32_t isUpgrade;
};

// One row of a list: a picture, a name and a description. It holds no text itself; Refresh looks
// the texts up again and derives colours, picture flags and the enabled state from the current
// lock and requirement. The list drives it by messages and hears back through notices to the
// parent.
class CPvpItemListEntry : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    void Refresh();
    // Only an upgrade with a row can be locked. Items and the code 0 entry never are, so they stay
    // enabled and clickable.
    bool Locked() const {
        return m_isUpgrade && m_index && PvpItemIsLocked(m_index);
    }

    uint32_t m_agent = 0;
    uint32_t m_index = 0;
    uint32_t m_item = 0;
    uint32_t m_slot = PVP_ITEM_SLOT_NONE;
    bool m_isUpgrade = false;
    bool m_selected = false;
    // Bits of PIL_DECODED_BOTH, set as the text children report; nothing clears them.
    uint32_t m_decoded = 0;
};

void CPvpItemListEntry::OnFrameCreate(uintptr_t p1) {
    // The parameter points at the slot that holds the create pointer, hence the two steps to reach
    // the struct.
    const auto* create =
        p1 ? reinterpret_cast<const PvpItemEntryCreate*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(create, "msg.createParam");
    m_agent = create->agent;
    m_index = create->index;
    m_item = create->item;
    m_slot = create->slot;
    m_isUpgrade = create->isUpgrade != 0;
    const FrameId self = m_frameId;
    // The sort gets only frame ids, so what it needs is stored on the frame and not just in this
    // object.
    FrameSetUserData(self, PilEntryTag(m_agent, m_isUpgrade));
    const uint32_t kind =
        m_index ? (m_isUpgrade ? GM_CTL_ITEM_TYPE_PVP_UNLOCK : GM_CTL_ITEM_TYPE_PVP_ITEM)
                : GM_CTL_ITEM_TYPE_ITEM;
    const GmCtlItemImageCreate picture{PIL_PICTURE_FLAGS, 0, m_index ? m_index : m_item, kind};
    if (const FrameId image = FrameCreate(self, 0, PVP_ITEM_ENTRY_CHILD_PICTURE, GmCtlItemImageProc,
                                          reinterpret_cast<uintptr_t>(&picture), nullptr))
        FrameSetMouseFlags(image, 0, ~0u);
    FrameCreate(self, PIL_NAME_STYLES, PVP_ITEM_ENTRY_CHILD_NAME, CtlTextProc, 0, nullptr);
    FrameCreate(self, PIL_DESCRIPTION_STYLES, PVP_ITEM_ENTRY_CHILD_DESCRIPTION, CtlTextProc, 0,
                nullptr);
    if (FrameIsValid(self))
        Refresh();
}

// Runs at creation and again on each refresh message, so it has to undo as well as apply the
// locked look: colours, picture flags and enabling are all set both ways.
void CPvpItemListEntry::Refresh() {
    const FrameId name = FrameGetChild(m_frameId, PVP_ITEM_ENTRY_CHILD_NAME);
    const FrameId description = FrameGetChild(m_frameId, PVP_ITEM_ENTRY_CHILD_DESCRIPTION);
    if (!name || !description)
        return;
    const char16_t* nameText = nullptr;
    const char16_t* descriptionText = nullptr;
    // Declared out here because nameText may point into it until the name control has been given
    // the text.
    TextBuffer kept;
    if (m_index && m_isUpgrade) {
        char16_t* n = nullptr;
        char16_t* d = nullptr;
        // Both strings belong to this method and are freed below, after the controls have been
        // given their texts.
        AccountCliGetUnlockDesc(m_index, 0, &n, &d);
        if (n && n[0])
            nameText = TextConcatBuf(&kept, n);
        CtlTextSetText(name, nameText ? nameText : TextEncodeId(PIL_TEXT_NONE));
        CtlTextSetText(description, d && d[0] ? d : TextEncodeId(PIL_TEXT_NONE));
        MemFree(n);
        MemFree(d);
    } else {
        if (m_index)
            ItemCliGetPvpItemText(m_index, 0, &nameText, &descriptionText);
        else if (m_item && ItemCliValidate(m_item))
            ItemCliGetText(m_item, 256, 0, 0, &nameText, &descriptionText);
        if (nameText && nameText[0])
            nameText = TextConcatBuf(&kept, nameText);
        else
            nameText = nullptr;
        // A row without a name shows PIL_TEXT_NONE, while the code 0 entry without a worn item
        // says that nothing is equipped.
        CtlTextSetText(name, nameText
                                 ? nameText
                                 : TextEncodeId(m_index ? PIL_TEXT_NONE : PIL_TEXT_EQUIPPED_NONE));
        CtlTextSetText(description, descriptionText && descriptionText[0]
                                        ? descriptionText
                                        : TextEncodeId(PIL_TEXT_NONE));
    }
    const bool locked = Locked();
    // Locked applies to upgrades and unmet to items, so at most one of them holds. An unmet item
    // only changes the colour of its description and can still be chosen.
    const bool unmet = !m_isUpgrade && m_index && !PvpItemRequirementMet(m_agent, m_index);
    CtlTextSetColor(name, locked ? PVP_ITEM_COLOR_LOCKED_NAME : PVP_ITEM_COLOR_NAME);
    CtlTextSetColor(description, locked  ? PVP_ITEM_COLOR_LOCKED_DESCRIPTION
                                 : unmet ? PVP_ITEM_COLOR_UNMET
                                         : PVP_ITEM_COLOR_DESCRIPTION);
    if (const FrameId picture = FrameGetChild(m_frameId, PVP_ITEM_ENTRY_CHILD_PICTURE))
        FrameSendMsg(picture, GM_ITEM_IMAGE_MSG_SET_FLAGS,
                     locked ? PIL_PICTURE_FLAGS_LOCKED : PIL_PICTURE_FLAGS, 0);
    // CPvpItemList::RefreshAll reads this enabled state to find out whether its selected upgrade
    // has become locked.
    FrameEnable(m_frameId, !locked);
    if (locked)
        m_selected = false;
}

bool CPvpItemListEntry::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                     uint32_t* result) {
    // Ids outside the entry's own range are left to other handling, as is a message that comes
    // while the frame has no instance.
    if (hdr->msgId < PVP_ITEM_ENTRY_MSG_GET_INDEX || hdr->msgId > PVP_ITEM_ENTRY_MSG_REFRESH ||
        !hdr->param || !*hdr->param)
        return false;
    auto* entry = Ptr<CPvpItemListEntry>(*hdr);
    *result = 0;
    switch (hdr->msgId) {
        case PVP_ITEM_ENTRY_MSG_GET_INDEX:
            ASSERT_TEXT(p2, "index");
            *reinterpret_cast<uint32_t*>(p2) = entry->m_index;
            return true;
        // The result tells the list whether the choice was taken: 1 for accepted, 0 for refused.
        // CPvpItemList::Select records the code only on 1.
        case PVP_ITEM_ENTRY_MSG_SELECT:
            // A locked upgrade never becomes the selection.
            if (p1 && entry->Locked())
                return true;
            entry->m_selected = p1 != 0;
            *result = 1;
            return true;
        default:
            entry->Refresh();
            return true;
    }
}

void CPvpItemListEntry::OnFrameMouseDown(uintptr_t) {
    if (!Locked())
        FrameNotifyParent(m_frameId, PIL_ENTRY_NOTIFY_CLICKED, m_index, 0);
}

// Collects the two texts' decoded notices and reports to the list once both have come, in either
// order. As the bits stay set, a text decoded again after a refresh reports again, which the list
// merely counts once it awaits nothing.
void CPvpItemListEntry::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId != CTLTEXT_NOTIFY_DECODED)
        return;
    if (notify->childCode == PVP_ITEM_ENTRY_CHILD_NAME)
        m_decoded |= PIL_DECODED_NAME;
    else if (notify->childCode == PVP_ITEM_ENTRY_CHILD_DESCRIPTION)
        m_decoded |= PIL_DECODED_DESCRIPTION;
    else
        return;
    if (m_decoded == PIL_DECODED_BOTH)
        FrameNotifyParent(m_frameId, PIL_ENTRY_NOTIFY_DECODED, m_index, 0);
}

void CPvpItemListEntry::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    if (layout.clientWidth <= 0 || layout.clientHeight <= 0)
        return;
    const float h = FrameGetDefaultFontHeight() * 0.5f;
    const float* picture = m_isUpgrade ? PIL_UPGRADE_PICTURE : PIL_ITEM_PICTURE;
    // The same margins array goes through every call below, so the order is part of the layout:
    // picture, a gap of half the font height, name, then description.
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsParams params{};
    params.inputMask =
        FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
    params.width = picture[0];
    params.height = picture[1];
    if (const FrameId image = FrameGetChild(m_frameId, PVP_ITEM_ENTRY_CHILD_PICTURE))
        FrameMarginsPlace(image, 0x94, margins, &params);
    FrameMarginsInset(h, FRAME_MARGINS_LEFT, margins);
    for (const uint32_t code : {PVP_ITEM_ENTRY_CHILD_NAME, PVP_ITEM_ENTRY_CHILD_DESCRIPTION}) {
        FrameMarginsParams text{};
        if (const FrameId child = FrameGetChild(m_frameId, code))
            FrameMarginsPlace(child, 0x114, margins, &text);
    }
}

// Takes the full width offered and the greater of picture height and stacked text height. An item
// entry offered a width of 300 measures its texts at 300 - 52 = 248; texts of 20 and 30 give a
// height of 64, the picture's, and texts of 20 and 60 give 80.
void CPvpItemListEntry::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    const float* picture = m_isUpgrade ? PIL_UPGRADE_PICTURE : PIL_ITEM_PICTURE;
    float textHeight = 0;
    const float available[2] = {calc->availableWidth - picture[0], calc->availableHeight};
    for (const uint32_t code : {PVP_ITEM_ENTRY_CHILD_NAME, PVP_ITEM_ENTRY_CHILD_DESCRIPTION}) {
        float size[2] = {0, 0};
        if (const FrameId child = FrameGetChild(m_frameId, code))
            FrameCalcSize(child, available, size);
        textHeight += size[1];
    }
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = textHeight > picture[1] ? textHeight : picture[1];
}

// ---------------------------------------------------------------------------
// List

class CPvpItemList : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameTimer(uintptr_t p1) override;

    uint32_t m_agentId = 0;
    uint32_t m_page = PVP_ITEM_PAGES;
    uint32_t m_kindMask = PVP_ITEM_KIND_ALL;
    uint32_t m_itemType = PVP_ITEM_TYPE_NONE;
    // Starts at a value that no filter may carry, so the first filter always counts as a change
    // and fills the list.
    uint32_t m_profession = CHAR_PROFESSIONS;
    // The child code of the chosen entry: -1 for none, 0 for the worn item or no upgrade,
    // otherwise a row index.
    int32_t m_selected = -1;
    bool m_isUpgradeList = false;
    uint32_t m_slot = PVP_ITEM_SLOT_NONE;
    // Entries whose texts are awaited before the selection is scrolled to,
    // and those decoded so far.
    uint32_t m_expected = 0;
    uint32_t m_decoded = 0;

private:
    FrameId Entries() const {
        return PvpItemListGetEntries(m_frameId);
    }
    // Once the awaited entries' texts are decoded, the selection is
    // scrolled into sight a moment later.
    void ScrollWhenDecoded();
    void ApplyFilter(const PvpItemListFilter& filter);
    void Fill(FrameId entries);
    void AddEntry(FrameId entries, uint32_t index, uint32_t item);
    void UpdateEquippedEntry();
    void Select(int32_t code, bool notify);
    void RefreshAll();
};

void CPvpItemList::OnFrameCreate(uintptr_t p1) {
    const auto* create =
        p1 ? reinterpret_cast<const PvpItemListCreate*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(create, "msg.createParam");
    m_agentId = create->agentId;
    m_kindMask = create->kindMask;
    m_isUpgradeList = create->isUpgradeList != 0;
    const FrameId self = m_frameId;
    if (const FrameId header =
            FrameCreate(self, 0, PVP_ITEM_LIST_CHILD_HEADER, CtlTextProc, 0, nullptr))
        FrameSetTextStyle(header, PIL_HEADER_STYLE);
    const CtlViewChild page{0, CtlFrameListProc, 0};
    FrameCreate(self, PIL_VIEW_STYLES, PVP_ITEM_LIST_CHILD_ENTRIES, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&page), nullptr);
    // The sort is set before a filter can add the first entry.
    if (const FrameId entries = Entries())
        CtlFrameListSetSortProc(entries, PilGoesAfter);
    FrameRegisterMsg(self, PIL_UI_UNLOCK_CHANGED);
    // Only item lists listen for equipment changes. Their handler replaces the code 0 entry with
    // the worn item, whereas in an upgrade list code 0 is the choice of no upgrade. Attribute
    // changes matter only to items too, since upgrades are ordered by lock and sort key.
    if (!m_isUpgradeList)
        for (const uint32_t msg :
             {PIL_UI_ATTRIB_CHANGED, PIL_UI_EQUIPPED, PIL_UI_REMOVED, PIL_UI_UNEQUIPPED})
            FrameRegisterMsg(self, msg);
}

void CPvpItemList::AddEntry(FrameId entries, uint32_t index, uint32_t item) {
    const PvpItemEntryCreate create{m_agentId, index, item, m_slot, m_isUpgradeList ? 1u : 0u};
    // The row index doubles as the child code, which is how clicks, the selection and the sort get
    // back to the row.
    CtlFrameListAddItem(entries, 0, index, PvpItemListEntryProc,
                        reinterpret_cast<uintptr_t>(&create));
}

void CPvpItemList::Fill(FrameId entries) {
    if (!m_isUpgradeList) {
        // The armour pages list nothing for a hero.
        if (m_page >= 3 && m_agentId != CharCliAgentGetControlled())
            return;
        uint32_t added = 0;
        // Row 0 is skipped because its code is taken by the extra entry and PvpItemRowListed
        // asserts a nonzero index.
        for (uint32_t row = 1; row < ITEM_PVP_ITEM_COUNT; ++row)
            if (PvpItemRowListed(row, m_page, m_slot, m_profession)) {
                AddEntry(entries, row, 0);
                ++added;
            }
        // Set only after the loop, so texts decoded while entries are still being made are counted
        // but cannot start the scroll early.
        m_expected = added;
        return;
    }
    uint32_t added = 0;
    for (uint32_t row = 1; row < ITEM_PVP_UNLOCK_COUNT; ++row)
        if (PvpItemUnlockListed(row, m_kindMask, m_profession, m_itemType)) {
            AddEntry(entries, row, 0);
            ++added;
        }
    // The choice of no upgrade is offered only beside real ones, so a filter that matches nothing
    // leaves the upgrade list empty.
    if (added)
        AddEntry(entries, 0, 0);
    m_expected = added;
}

void CPvpItemList::ApplyFilter(const PvpItemListFilter& filter) {
    ASSERT_TEXT(filter.profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERT_TEXT(filter.slot < ITEM_EQUIP_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    // An unchanged filter leaves entries, selection and scroll place alone. Item lists ignore a
    // differing item type here, as their rows depend on page and slot.
    if (filter.slot == m_slot && filter.profession == m_profession && filter.agent == m_agentId &&
        filter.page == m_page && (!m_isUpgradeList || filter.itemType == m_itemType))
        return;
    m_agentId = filter.agent;
    m_page = filter.page;
    m_itemType = filter.itemType;
    m_profession = filter.profession;
    m_slot = filter.slot;
    if (const FrameId header = FrameGetChild(m_frameId, PVP_ITEM_LIST_CHILD_HEADER)) {
        if (!m_isUpgradeList) {
            CtlTextSetText(header, TextEncodeId(PIL_TEXT_ITEMS));
        } else {
            // The kind's name is the item slot's hint for the type and kind.
            const uint32_t kind = GmItemSlotHintText(m_itemType, m_kindMask);
            // An upgrade list whose type and kind have no hint hides its header, and OnFrameLayout
            // then gives it no room.
            FrameShow(header, kind != PIL_TEXT_NONE);
            if (kind != PIL_TEXT_NONE) {
                TextBuffer name;
                TextEncodeIdBuf(&name, kind);
                CtlTextSetText(header,
                               TextEncodeFormat(PIL_TEXT_UPGRADE_HEADER,
                                                {TextCoded(TEXT_PARAM_CODED1, name.Ptr())}));
            }
        }
    }
    m_expected = 0;
    m_decoded = 0;
    // A scroll still pending from the previous contents must not act on the new ones.
    FrameKillTimer(m_frameId, PIL_TIMER_SCROLL);
    // The old entry is deselected while it still exists, and without a notice, since the parent is
    // itself setting the filter.
    Select(-1, false);
    const FrameId entries = Entries();
    if (!entries)
        return;
    CtlFrameListClear(entries);
    if (!m_isUpgradeList) {
        // Added before the rows, so that UpdateEquippedEntry finds it as the only entry and
        // selects it when it may be shown. If it is hidden, the list ends up filled but without a
        // selection.
        AddEntry(entries, 0, PilEquipped(m_agentId, m_slot));
        UpdateEquippedEntry();
    }
    Fill(entries);
    // Making entries and notifying the parent run other code, so the list frame is checked before
    // it is used again.
    if (!FrameIsValid(m_frameId))
        return;
    // Texts decoded while their entries were made count as well.
    ScrollWhenDecoded();
    FrameInvalidateLayout(m_frameId);
}

void CPvpItemList::ScrollWhenDecoded() {
    // Zeroing m_expected makes this fire once for each fill. The test is >= because m_decoded may
    // already have passed the expected count by the time Fill sets it.
    if (m_expected && m_decoded >= m_expected) {
        m_expected = 0;
        FrameSetTimer(m_frameId, PIL_TIMER_SCROLL, PIL_SCROLL_SECONDS);
    }
}

void CPvpItemList::OnFrameTimer(uintptr_t p1) {
    const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
    const FrameId view = FrameGetChild(m_frameId, PVP_ITEM_LIST_CHILD_ENTRIES);
    const FrameId entries = Entries();
    // The selection is looked up when the timer fires, so a choice made during the delay is the
    // one scrolled to; with none, nothing moves.
    const FrameId entry =
        entries && m_selected >= 0 ? CtlFrameListGetItemFrameId(entries, uint32_t(m_selected)) : 0;
    if (!timer || timer->code != PIL_TIMER_SCROLL || !view || !entry)
        return;
    // The entry's place in the list is its place in the view's page.
    float offset[2] = {0, 0}, size[2] = {0, 0};
    FrameGetPlacement(entry, offset, size, nullptr, nullptr);
    // Left, top, right and bottom: an entry at (0, 128) of size 300 by 64 gives {0, 128, 300,
    // 192}.
    const float rect[4] = {offset[0], offset[1], offset[0] + size[0], offset[1] + size[1]};
    CtlViewShowRect(view, rect);
}

void CPvpItemList::UpdateEquippedEntry() {
    const FrameId entries = Entries();
    if (!entries || !CtlFrameListGetItemFrameId(entries, 0))
        return;
    if (m_slot != PVP_ITEM_SLOT_NONE) {
        // The worn item's entry is hidden when a kept PvP item fills the slot, and on pages 3 and
        // up for any agent but the controlled one.
        const bool hide = PilKeptPvpItem(PilEquipped(m_agentId, m_slot)) ||
                          (m_agentId != CharCliAgentGetControlled() && m_page >= 3);
        CtlFrameListShowItem(entries, 0, !hide);
    }
    if (m_selected >= 0)
        return;
    // With nothing selected, the first shown entry is taken and the parent told. Room for one code
    // is enough, because a nonzero count means that codes[0] was written.
    uint32_t codes[1];
    if (PvpItemListGetCodes(m_frameId, codes, 1, true))
        Select(int32_t(codes[0]), true);
}

// Deselects the old entry, then walks the codes in list order from the wanted one to the first
// that is shown. With codes 0, 4, 9 and 0 hidden, asking for 0 selects 4. An unknown code, or a
// refusal by the entry reached, leaves -1; later entries are not tried.
void CPvpItemList::Select(int32_t code, bool notify) {
    const FrameId entries = Entries();
    if (m_selected >= 0 && entries)
        if (const FrameId old = CtlFrameListGetItemFrameId(entries, uint32_t(m_selected)))
            FrameSendMsg(old, PVP_ITEM_ENTRY_MSG_SELECT, 0, 0);
    m_selected = -1;
    if (code >= 0 && entries) {
        // A hidden entry passes the selection to the next shown one.
        uint32_t codes[ITEM_PVP_UNLOCK_COUNT + 1];
        const uint32_t all =
            PvpItemListGetCodes(m_frameId, codes, ITEM_PVP_UNLOCK_COUNT + 1, false);
        bool passed = false;
        // The count returned may exceed the room, so the second bound keeps the loop to codes that
        // were written.
        for (uint32_t i = 0; i < all && i < ITEM_PVP_UNLOCK_COUNT + 1; ++i) {
            passed = passed || codes[i] == uint32_t(code);
            if (!passed || !CtlFrameListIsItemShown(entries, codes[i]))
                continue;
            const FrameId entry = CtlFrameListGetItemFrameId(entries, codes[i]);
            if (entry && FrameSendMsg(entry, PVP_ITEM_ENTRY_MSG_SELECT, 1, 0))
                m_selected = int32_t(codes[i]);
            break;
        }
    }
    // No selection travels as -1 cast to uintptr_t, and the receiver has to cast it back to a
    // signed value.
    if (notify)
        FrameNotifyParent(m_frameId, PVP_ITEM_LIST_NOTIFY_SELECTED, uintptr_t(m_selected), 0);
}

void CPvpItemList::RefreshAll() {
    const FrameId entries = Entries();
    if (!entries)
        return;
    for (FrameId entry = FrameGetFirstChild(entries); entry; entry = FrameGetNextSibling(entry))
        FrameSendMsg(entry, PVP_ITEM_ENTRY_MSG_REFRESH, 0, 0);
    // Locks and met requirements decide the order, so a change in either can move entries.
    CtlFrameListSort(entries);
    // A selection that became locked is given up.
    if (m_selected > 0) {
        const FrameId entry = CtlFrameListGetItemFrameId(entries, uint32_t(m_selected));
        if (!entry || !FrameIsEnabled(entry))
            Select(-1, true);
    }
}

void CPvpItemList::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->childCode != PVP_ITEM_LIST_CHILD_ENTRIES ||
        notify->notifyId != CTL_FRAME_LIST_NOTIFY_ITEM)
        return;
    // The entry's own notice is nested in the frame list's, and its childCode is the entry's code.
    const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
    if (item && item->notifyId == PIL_ENTRY_NOTIFY_CLICKED)
        Select(int32_t(item->childCode), true);
    else if (item && item->notifyId == PIL_ENTRY_NOTIFY_DECODED) {
        ++m_decoded;
        ScrollWhenDecoded();
    }
}

bool CPvpItemList::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* list = Ptr<CPvpItemList>(*hdr);
    const uint32_t msg = hdr->msgId;
    *result = 0;
    switch (msg) {
        case PVP_ITEM_LIST_MSG_GET_SELECTED:
            ASSERT_TEXT(p2, "selected");
            *reinterpret_cast<int32_t*>(p2) = list->m_selected;
            return true;
        case PVP_ITEM_LIST_MSG_HAS_ENTRIES: {
            ASSERT_TEXT(p2, "hasEntries");
            const FrameId entries = list->Entries();
            *reinterpret_cast<uint32_t*>(p2) = entries && !CtlFrameListIsEmpty(entries);
            return true;
        }
        case PVP_ITEM_LIST_MSG_SELECT:
            // No notice goes out, as the sender asked for this selection itself; it can read the
            // outcome with PVP_ITEM_LIST_MSG_GET_SELECTED, which may differ from the code it sent.
            list->Select(int32_t(p1), false);
            return true;
        case PVP_ITEM_LIST_MSG_SET_FILTER:
            ASSERT_TEXT(p1, "filter");
            list->ApplyFilter(*reinterpret_cast<const PvpItemListFilter*>(p1));
            return true;
        case PVP_ITEM_LIST_MSG_REFRESH:
        case PIL_UI_UNLOCK_CHANGED:
        case PIL_UI_ATTRIB_CHANGED:
            list->RefreshAll();
            return true;
        case PIL_UI_EQUIPPED:
        case PIL_UI_REMOVED:
        case PIL_UI_UNEQUIPPED: {
            const FrameId entries = list->Entries();
            if (!entries || !CtlFrameListGetItemFrameId(entries, 0))
                return true;
            // The code-0 entry follows what the agent wears in the slot.
            const uint32_t selected = uint32_t(list->m_selected);
            CtlFrameListRemoveItem(entries, 0);
            list->AddEntry(entries, 0, PilEquipped(list->m_agentId, list->m_slot));
            // The replacement entry has not been told that it is selected. Dropping the selection
            // lets UpdateEquippedEntry choose again and notify the parent; a selected row other
            // than 0 is kept.
            if (selected == 0)
                list->m_selected = -1;
            list->UpdateEquippedEntry();
            return true;
        }
        default:
            return false;
    }
}

void CPvpItemList::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    if (layout.clientWidth <= 0 || layout.clientHeight <= 0)
        return;
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsParams params{};
    const FrameId header = FrameGetChild(m_frameId, PVP_ITEM_LIST_CHILD_HEADER);
    // A hidden header is not placed, so the entries' view gets its space as well.
    if (header && FrameIsShown(header))
        FrameMarginsPlace(header, 0x114, margins, &params);
    params = {};
    if (const FrameId view = FrameGetChild(m_frameId, PVP_ITEM_LIST_CHILD_ENTRIES))
        FrameMarginsPlace(view, 0x60, margins, &params);
}

}  // namespace

uint32_t PvpItemListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CPvpItemList>(hdr, p1, p2);
}

uint32_t PvpItemListEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CPvpItemListEntry>(hdr, p1, p2);
}

// The entries sit two levels down, in the page inside the scrolling view. The result is 0 while
// the view does not exist.
FrameId PvpItemListGetEntries(FrameId list) {
    const FrameId view = FrameGetChild(list, PVP_ITEM_LIST_CHILD_ENTRIES);
    return view ? CtlViewGetPage(view) : 0;
}

// Writes at most room codes in sibling order but returns the full number of matching entries,
// which can be larger. With room for 1 and three shown entries it writes one code and returns 3. A
// caller that passes a room of 0 gets only the count, and codes is not touched.
uint32_t PvpItemListGetCodes(FrameId list, uint32_t* codes, uint32_t room, bool shownOnly) {
    const FrameId entries = PvpItemListGetEntries(list);
    uint32_t count = 0;
    for (FrameId entry = entries ? FrameGetFirstChild(entries) : 0; entry;
         entry = FrameGetNextSibling(entry)) {
        if (shownOnly && !FrameIsShown(entry))
            continue;
        if (count < room)
            codes[count] = FrameGetChildCode(entry);
        ++count;
    }
    return count;
}

FrameId PvpItemListGetEntry(FrameId list, uint32_t code) {
    const FrameId entries = PvpItemListGetEntries(list);
    return entries ? CtlFrameListGetItemFrameId(entries, code) : 0;
}
