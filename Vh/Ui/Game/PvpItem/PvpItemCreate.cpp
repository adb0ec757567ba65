// The PvP item creation dialog and its pages. See PvpItem.h.
#include "Vh/Ui/Game/PvpItem/PvpItem.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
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
#include "Vh/Ui/Game/Controls/GmCtlColorPick.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/GmPosseRoster.h"
#include "Vh/Ui/Game/PvpItem/PvpItemInt.h"
#include "Vh/Ui/Game/PvpItem/PvpItemList.h"
#include "Vh/Ui/UiDlgMsg.h"

namespace {

// Runs the PvP item creation dialog and the pages inside it. The dialog owns the chosen agent and
// the readiness of the unlocks; each page keeps its own copy of the agent and fills its lists from
// the equipment list once the dialog sends it the refresh message. Picks in a page's lists travel
// up as page notifications, after which the dialog asks the current page for its choice and
// updates the equip box and the Create button. A click on Create reads that choice once more,
// checks the item worn in the target slot and sends the request through the item client.
constexpr uint32_t PIC_TEXT_CREATE = 50505;
constexpr uint32_t PIC_TEXT_EQUIP = 50504;
constexpr uint32_t PIC_TEXT_PAGE_HEADER = 50506;
constexpr uint32_t PIC_TEXT_KEPT = 70164;
constexpr uint32_t PIC_TEXT_NO_EQUIP = 70165;
constexpr uint32_t PIC_TEXT_CONFIRM = 55532;
constexpr uint32_t PIC_TEXT_OK = 23;
constexpr uint32_t PIC_TEXT_NO = 26;
constexpr uint32_t PIC_ROSTER_STYLES = 0x300;
constexpr uint32_t PIC_CREATE_STYLES = 0x40100;
constexpr uint32_t PIC_EQUIP_STYLES = 0x10100;
constexpr uint32_t PIC_PAGES_STYLES = 0x100;
constexpr uint32_t PIC_TEXT_STYLES = 0x100;
constexpr uint32_t PIC_KEPT_BOX_STYLES = 0x288030;
constexpr uint32_t PIC_CONFIRM_STYLES = 0x254030;
constexpr uint32_t PIC_COLORS_STYLES = 0x100;
// Both game messages must be registered in CPvpItemCreate::OnFrameCreate; OnOwnMessage answers to
// these two ids alone.
constexpr uint32_t PIC_UI_UNLOCKS_RECEIVED = FRAME_MSG_GAME + ACCOUNT_UI_UNLOCKS_RECEIVED;
constexpr uint32_t PIC_UI_EQUIP_SPEC = FRAME_MSG_GAME + ITEM_UI_EQUIP_SPEC;
// A worn item without the PvP flag needs the confirmation before it is replaced. One with both
// flags is not replaced by a chosen item at all: Submit shows a message instead.
constexpr uint32_t PIC_ITEM_FLAG_PVP = 0x10000000;
constexpr uint32_t PIC_ITEM_FLAG_KEPT = 0x10;
// Raised by a page to its parent, the page control, and read by the dialog out of the
// CtlPageNotifyRecord that control passes on, not as a direct notifyId.
constexpr uint32_t PIC_PAGE_NOTIFY_COLOR = 7;
constexpr uint32_t PIC_PAGE_NOTIFY_CHANGED = 8;
constexpr uint32_t PIC_DLG_NOTIFY_YES = 12;
constexpr uint32_t PIC_DLG_NOTIFY_CLOSED = 11;
// A record's words as RefreshFromSpec reads them: 0 the slot, 1 the item row, 2 the number of
// upgrades, 3 to 5 the upgrades. Word 6 is not read but counts in the stride.
constexpr uint32_t PIC_SPEC_RECORD_WORDS = 7;
constexpr float PIC_CREATE_MIN_WIDTH = 120.0f;

float PicHalfFont() {
    return FrameGetDefaultFontHeight() * 0.5f;
}

// Places a frame within the margins. A missing or hidden frame is skipped, so it leaves the
// margins as they were for the frames placed after it.
void PicPlace(FrameId frame, uint32_t flags, float margins[4], uint32_t inputMask = 0,
              float width = 0, float height = 0) {
    if (!frame || !FrameIsShown(frame))
        return;
    FrameMarginsParams params{};
    params.inputMask = inputMask;
    params.width = width;
    params.height = height;
    FrameMarginsPlace(frame, flags, margins, &params);
}

// The agent's item in a slot (0 when none or not known).
uint32_t PicEquipped(uint32_t agent, uint32_t slot) {
    const uint32_t inventory = agent ? GmItemGetAgentInventory(agent) : 0;
    // The slot is checked here because callers pass what the page tables or the target give them;
    // a slot outside the equipment reads as empty.
    if (!inventory || !ItemCliInventoryExists(inventory) || slot >= ITEM_EQUIP_SLOTS)
        return 0;
    bool visible = false;
    const uint32_t item = ItemCliGetEquippedItem(inventory, slot, &visible);
    // Callers read ItemCliGetData of the result without a check of their own, so an id the client
    // does not validate has to become 0 here.
    return item && ItemCliValidate(item) ? item : 0;
}

// True once the agent's equipment list has arrived. The dialog refreshes its pages and enables
// Create only when this holds for its current agent.
bool PicSpecReady(uint32_t agent) {
    const uint32_t inventory = agent ? GmItemGetAgentInventory(agent) : 0;
    return inventory && ItemCliHasEquipSpec(inventory);
}

// ---------------------------------------------------------------------------
// Page

class CPvpItemPage : public CUiCtlInstance {
public:
    // Static, since it sees the raw message header and must find the instance itself; false means
    // the message was not one of the page's own.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

    // Set at creation and not changed after; it selects the slot, the type filter and the colour
    // rule.
    uint32_t m_page = 0;
    // A copy of the dialog's agent. It changes only through PVP_ITEM_PAGE_MSG_SET_AGENT, so the
    // dialog must send that on each change or the page goes on filtering for the old agent.
    uint32_t m_agentId = 0;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void ShowColors();
    void RefreshFromSpec();
    void FillUpgrades(uint32_t profession, uint32_t itemType, const uint32_t* preselect,
                      uint32_t preselectCount);
    PvpItemChoice Choice() const;
};

// Builds the children and copies the create record, whose owner keeps it on the stack. The lists
// get no filter here: they are filled when the dialog sends the refresh message.
void CPvpItemPage::OnFrameCreate(uintptr_t p1) {
    // p1 points to a word that holds the record's address, hence the two steps of indirection.
    const auto* create =
        p1 ? reinterpret_cast<const PvpItemPageCreate*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(create, "msg.createParam");
    m_page = create->page;
    m_agentId = create->agent;
    const FrameId self = m_frameId;
    FrameCreate(self, 0, PVP_ITEM_PAGE_CHILD_HEADER, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(PIC_TEXT_PAGE_HEADER)), nullptr);
    const PvpItemListCreate items{m_agentId, PVP_ITEM_KIND_ALL, 0};
    if (const FrameId list = FrameCreate(self, 0, PVP_ITEM_PAGE_CHILD_ITEMS, PvpItemListProc,
                                         reinterpret_cast<uintptr_t>(&items), nullptr))
        FrameSetLayer(list, 1);
    // One list per upgrade kind. PVP_ITEM_UPGRADE_KIND and PVP_ITEM_UPGRADE_CODE are read with the
    // same index, and that index is also the place in PvpItemChoice::upgrade, so their orders must
    // agree.
    for (uint32_t i = 0; i < PVP_ITEM_UPGRADE_LISTS; ++i) {
        const PvpItemListCreate upgrades{m_agentId, PVP_ITEM_UPGRADE_KIND[i], 1};
        FrameCreate(self, 0, PVP_ITEM_UPGRADE_CODE[i], PvpItemListProc,
                    reinterpret_cast<uintptr_t>(&upgrades), nullptr);
    }
    // The picker deals in indices into s_pvpColors and Choice turns the index back into a colour
    // with the same table; both must use one table and one count.
    const GmCtlColorPickCreate colors{
        s_pvpColors, GM_CTL_COLOR_KIND_ITEM_DYE, 0, PVP_ITEM_COLORS, 1, 0};
    FrameCreate(self, PIC_COLORS_STYLES, PVP_ITEM_PAGE_CHILD_COLORS, GmCtlColorPickProc,
                reinterpret_cast<uintptr_t>(&colors), nullptr);
    if (FrameIsValid(self))
        ShowColors();
}

// Decides whether the page offers a colour. A hidden picker also means colour 0 in Choice, so this
// rule affects the request and not just the look.
void CPvpItemPage::ShowColors() {
    const uint32_t profession = PvpItemGetAgentProfession(m_agentId);
    const bool own = m_agentId && m_agentId == CharCliAgentGetControlled();
    // Pages 0 to 2 offer colours for any agent with a known profession, later pages only for the
    // controlled character. For a hero, page 2 shows the picker and page 4 hides it; page 3 hides
    // it for professions 6 and 9 even for the player's own character.
    const bool show = profession != CHAR_PROFESSIONS &&
                      !(m_page == 3 && (profession == 6 || profession == 9)) &&
                      (m_page <= 2 || own);
    FrameShowOptional(Child(PVP_ITEM_PAGE_CHILD_COLORS), show);
    FrameInvalidateLayout(m_frameId);
}

// Refilters the upgrade lists for an item type and settles a selection in each. preselect holds
// unlock indices to choose first; it may be null when preselectCount is 0, as the loop then never
// reads it.
void CPvpItemPage::FillUpgrades(uint32_t profession, uint32_t itemType, const uint32_t* preselect,
                                uint32_t preselectCount) {
    const PvpItemListFilter filter{m_agentId, m_page, itemType, profession,
                                   PvpItemPageSlot(m_page)};
    for (uint32_t i = 0; i < PVP_ITEM_UPGRADE_LISTS; ++i) {
        const FrameId list = Child(PVP_ITEM_UPGRADE_CODE[i]);
        if (!list)
            continue;
        FrameShow(list, true);
        FrameSendMsg(list, PVP_ITEM_LIST_MSG_SET_FILTER, reinterpret_cast<uintptr_t>(&filter), 0);
        // Each list takes the first preselected unlock of its own kind. The index is tested for 0
        // and against the table's size before its kind is looked up, because these values can come
        // straight from the equipment list.
        for (uint32_t k = 0; k < preselectCount; ++k)
            if (preselect[k] && preselect[k] < ITEM_PVP_UNLOCK_COUNT &&
                (PvpItemUnlockKindBit(preselect[k]) & PVP_ITEM_UPGRADE_KIND[i])) {
                FrameSendMsg(list, PVP_ITEM_LIST_MSG_SELECT, preselect[k], 0);
                break;
            }
        // Asked after the filter and the preselection, so a selection the list still has is kept;
        // entry 0 is chosen only when there is none.
        int32_t selected = -1;
        FrameSendMsg(list, PVP_ITEM_LIST_MSG_GET_SELECTED, 0,
                     reinterpret_cast<uintptr_t>(&selected));
        if (selected < 0)
            FrameSendMsg(list, PVP_ITEM_LIST_MSG_SELECT, 0, 0);
        // Must come after the filter. A list left without entries is hidden, and hiding it is what
        // makes Choice report upgrade 0 for it and the layout give its space to the others.
        uint32_t any = 0;
        FrameSendMsg(list, PVP_ITEM_LIST_MSG_HAS_ENTRIES, 0, reinterpret_cast<uintptr_t>(&any));
        FrameShow(list, any != 0);
    }
    FrameInvalidateLayout(m_frameId);
}

// Brings the page in line with what the agent wears: filters the item list, finds the equipment
// list's record for the page's slot, preselects its upgrades and then its item. Without a known
// profession nothing is touched.
void CPvpItemPage::RefreshFromSpec() {
    const uint32_t profession = PvpItemGetAgentProfession(m_agentId);
    if (profession == CHAR_PROFESSIONS)
        return;
    const uint32_t slot = PvpItemPageSlot(m_page);
    const FrameId items = Child(PVP_ITEM_PAGE_CHILD_ITEMS);
    const PvpItemListFilter filter{m_agentId, m_page, PVP_ITEM_TYPE_NONE, profession, slot};
    FrameSendMsg(items, PVP_ITEM_LIST_MSG_SET_FILTER, reinterpret_cast<uintptr_t>(&filter), 0);
    uint32_t spec[ITEM_EQUIP_SPEC_WORDS] = {};
    const uint32_t inventory = GmItemGetAgentInventory(m_agentId);
    const bool ready =
        inventory && ItemCliHasEquipSpec(inventory) && ItemCliGetEquipSpec(inventory, spec);
    const uint32_t* found = nullptr;
    // spec[0] is the number of records, held to the size of the local array. Record r starts at
    // word 1 + 7r, so the third record (r = 2) starts at word 15.
    const uint32_t records =
        ready ? (spec[0] < ITEM_EQUIP_SPEC_ENTRIES ? spec[0] : ITEM_EQUIP_SPEC_ENTRIES) : 0;
    for (uint32_t r = 0; r < records && !found; ++r) {
        const uint32_t* record = spec + 1 + r * PIC_SPEC_RECORD_WORDS;
        if (record[0] != slot)
            continue;
        // The equipment list is the server's: an index past the table is none.
        if (record[1] >= ITEM_PVP_ITEM_COUNT) {
            LOG_THROTTLED(LOG_ERROR, "PvP items: the equipment list names item row %u; left out",
                          record[1]);
            continue;
        }
        // A record with item row 0 names no item and is accepted for the slot as it is. Otherwise
        // the row's type must pass the page's filter; if it fails, the search goes on to later
        // records of the same slot.
        if (!record[1] || PvpItemPageTypeFilter(m_page, ConstItemPvpGetItem(record[1])->itemType))
            found = record;
    }
    if (found) {
        // With no item row there is no type to look up, so the slot's default type chooses which
        // upgrades are offered.
        const uint32_t type =
            found[1] ? ConstItemPvpGetItem(found[1])->itemType : PvpItemSlotDefaultType(slot);
        // The count comes from the equipment list, and the record has room for three upgrades
        // before its last word: a count of 5 is read as 3.
        const uint32_t count = found[2] < 3 ? found[2] : 3;
        FillUpgrades(profession, type, found + 3, count);
    }
    // The record does not tell whether the worn item may be replaced, so the item's own flags are
    // read as well. Both flags must be set for it to count as kept.
    const uint32_t equipped = PicEquipped(m_agentId, slot);
    const uint32_t flags = equipped ? ItemCliGetData(equipped)->flags : 0;
    const bool kept = (flags & PIC_ITEM_FLAG_PVP) && (flags & PIC_ITEM_FLAG_KEPT);
    // A kept item is not offered as the selection: the list gets -1, as it does when no record was
    // found.
    FrameSendMsg(items, PVP_ITEM_LIST_MSG_SELECT, found && !kept ? found[1] : uintptr_t(-1), 0);
}

// Reads the page's controls afresh on every call; nothing is cached. Values that are missing,
// negative or from a hidden control stay 0, so each field is either a real pick or 0.
PvpItemChoice CPvpItemPage::Choice() const {
    PvpItemChoice choice{};
    int32_t selected = -1;
    FrameSendMsg(Child(PVP_ITEM_PAGE_CHILD_ITEMS), PVP_ITEM_LIST_MSG_GET_SELECTED, 0,
                 reinterpret_cast<uintptr_t>(&selected));
    choice.itemIndex = selected > 0 ? uint32_t(selected) : 0;
    for (uint32_t i = 0; i < PVP_ITEM_UPGRADE_LISTS; ++i) {
        const FrameId list = Child(PVP_ITEM_UPGRADE_CODE[i]);
        if (!list || !FrameIsShown(list))
            continue;
        int32_t upgrade = -1;
        FrameSendMsg(list, PVP_ITEM_LIST_MSG_GET_SELECTED, 0,
                     reinterpret_cast<uintptr_t>(&upgrade));
        choice.upgrade[i] = upgrade > 0 ? uint32_t(upgrade) : 0;
    }
    const FrameId colors = Child(PVP_ITEM_PAGE_CHILD_COLORS);
    if (colors && FrameIsShown(colors)) {
        int32_t index = -1;
        FrameSendMsg(colors, GM_CTL_COLOR_PICK_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&index));
        // Guards the table read: an index of -1, the value when the picker reports nothing, leaves
        // the colour 0.
        if (index >= 0 && uint32_t(index) < PVP_ITEM_COLORS)
            choice.color = s_pvpColors[index];
    }
    return choice;
}

// Handles the messages the dialog sends to a page. The test is a range from the first to the last
// enum value, and the default case serves SET_COLOR, so a new message placed inside the range
// needs its own case or it is taken for a colour.
bool CPvpItemPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                uint32_t* result) {
    if (hdr->msgId < PVP_ITEM_PAGE_MSG_REFRESH || hdr->msgId > PVP_ITEM_PAGE_MSG_SET_COLOR ||
        !hdr->param || !*hdr->param)
        return false;
    auto* page = Ptr<CPvpItemPage>(*hdr);
    *result = 0;
    switch (hdr->msgId) {
        case PVP_ITEM_PAGE_MSG_REFRESH:
            page->RefreshFromSpec();
            break;
        case PVP_ITEM_PAGE_MSG_GET_CHOICE:
            ASSERT_TEXT(p2, "choice");
            *reinterpret_cast<PvpItemChoice*>(p2) = page->Choice();
            break;
        // Only the agent and the colours change here. The lists still show the previous agent's
        // entries until the dialog sends the refresh, which it does once the equipment list is
        // there.
        case PVP_ITEM_PAGE_MSG_SET_AGENT:
            page->m_agentId = uint32_t(p1);
            page->ShowColors();
            break;
        default:
            FrameSendMsg(page->Child(PVP_ITEM_PAGE_CHILD_COLORS), GM_CTL_COLOR_PICK_MSG_SELECT, p1,
                         0);
            break;
    }
    return true;
}

void CPvpItemPage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    const uint32_t code = notify->childCode;
    if (code == PVP_ITEM_PAGE_CHILD_COLORS) {
        // The picked index goes up to the dialog, which sends it to the other pages so that they
        // share one colour.
        if (notify->notifyId == GM_CTL_COLOR_PICK_NOTIFY_PICKED)
            FrameNotifyParent(m_frameId, PIC_PAGE_NOTIFY_COLOR, notify->notifyData, 0);
        return;
    }
    if (notify->notifyId != PVP_ITEM_LIST_NOTIFY_SELECTED)
        return;
    if (code == PVP_ITEM_PAGE_CHILD_ITEMS) {
        // Read as signed, so that a cleared selection sent as -1 falls in the first branch. No
        // item picked puts the worn item's upgrades back; a real item offers the upgrades of its
        // type with no preselection.
        const int32_t index = int32_t(notify->notifyData);
        if (index <= 0) {
            RefreshFromSpec();
        } else if (uint32_t(index) < ITEM_PVP_ITEM_COUNT) {
            FillUpgrades(PvpItemGetAgentProfession(m_agentId),
                         ConstItemPvpGetItem(uint32_t(index))->itemType, nullptr, 0);
        }
    }
    // Reached for the item list and the upgrade lists alike. It comes last, so the dialog's query
    // for the choice sees lists that are already refilled.
    FrameNotifyParent(m_frameId, PIC_PAGE_NOTIFY_CHANGED, 0, 0);
}

// Puts the header on top and splits the rest into two columns: colours and items on the left,
// upgrades on the right. The result depends on which lists are shown, so whoever shows or hides
// one must invalidate the layout.
void CPvpItemPage::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    if (layout.clientWidth <= 0 || layout.clientHeight <= 0)
        return;
    const float h = PicHalfFont();
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    PicPlace(Child(PVP_ITEM_PAGE_CHILD_HEADER), 0x14, margins);
    float size[2] = {0, 0};
    if (const FrameId header = Child(PVP_ITEM_PAGE_CHILD_HEADER)) {
        const float available[2] = {layout.clientWidth, layout.clientHeight};
        FrameCalcSize(header, available, size);
    }
    // The header's measured height plus a whole font height (2h) is taken off the top before the
    // columns are cut.
    FrameMarginsInset(size[1] + 2 * h, FRAME_MARGINS_TOP, margins);
    // The order is left, bottom, right, top, and y grows upwards: top - bottom is the height.
    const float left = margins[0], bottom = margins[1], right = margins[2], top = margins[3];
    // Half the width less h, never below 0. With left 0, right 400 and h 8, w is 192, the right
    // column starts at 208 and the gap between the columns is 16.
    const float w = (right - left) * 0.5f - h > 0 ? (right - left) * 0.5f - h : 0;
    const float fullH = top - bottom;
    const float halfH = fullH * 0.5f - h > 0 ? fullH * 0.5f - h : 0;
    const FrameId colors = Child(PVP_ITEM_PAGE_CHILD_COLORS);
    const bool colorsShown = colors && FrameIsShown(colors);
    // Shown lists are packed to the front, so an index here is a place in the layout and not the
    // upgrade's index: if only the last list is shown, it is shownLists[0].
    FrameId shownLists[PVP_ITEM_UPGRADE_LISTS] = {};
    uint32_t shown = 0;
    for (const uint32_t code : PVP_ITEM_UPGRADE_CODE) {
        const FrameId list = Child(code);
        if (list && FrameIsShown(list))
            shownLists[shown++] = list;
    }
    auto place = [](FrameId frame, float x, float y, float width, float height) {
        if (!frame)
            return;
        const float at[2] = {x, y};
        const float extent[2] = {width > 0 ? width : 0, height > 0 ? height : 0};
        FrameSetRect(frame, at, extent);
    };
    // The picker takes a tenth of a half height. With a halfH of 140 and h 8 it is 14 high, and
    // itemsBottom lies 22 above the bottom.
    const float colorH = 0.1f * halfH;
    float itemsBottom = bottom;
    if (colorsShown) {
        place(colors, left, bottom, w, colorH);
        itemsBottom = bottom + colorH + h;
    }
    // Three upgrade lists do not fit the right column's two halves, so the third goes to the left
    // column and the item list keeps only the upper half.
    const bool third = shown == 3;
    place(Child(PVP_ITEM_PAGE_CHILD_ITEMS), left, third ? top - halfH : itemsBottom, w,
          third ? halfH : top - itemsBottom);
    const float rightX = right - w;
    if (shown == 1) {
        place(shownLists[0], rightX, bottom, w, fullH);
    } else if (shown >= 2) {
        place(shownLists[0], rightX, top - halfH, w, halfH);
        place(shownLists[1], rightX, bottom, w, halfH);
        if (third)
            place(shownLists[2], left, itemsBottom, w, halfH);
    }
}

// ---------------------------------------------------------------------------
// Dialog

class CPvpItemCreate : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

    // Goes from false to true once and is never reset, since the account's unlocks do not depend
    // on the agent.
    bool m_unlocksReady = false;
    // The agent the request is made for, 0 until creation has run. The pages hold copies, so a
    // change here has to be followed by SET_AGENT.
    uint32_t m_agentId = 0;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    FrameId Page(uint32_t page) const {
        const FrameId pages = Child(PVP_ITEM_CREATE_CHILD_PAGES);
        return pages ? CtlPageGetPageFrame(pages, page) : 0;
    }
    FrameId CurrentPage(uint32_t* page) const;
    void ToAllPages(uint32_t msg, uintptr_t p1, FrameId except = 0) const;
    void RequestSpec();
    void UpdateCreate();
    void UpdateEquipBox();
    void SelectDefaultPage();
    void Submit(bool confirmed);
    FrameId MessageBox(uint32_t code, uint32_t styles, uint32_t text);
};

// Gives the shown page's frame, or 0 without a page control or a valid page. The number is written
// only for a valid page, so callers set their variable beforehand.
FrameId CPvpItemCreate::CurrentPage(uint32_t* page) const {
    const FrameId pages = Child(PVP_ITEM_CREATE_CHILD_PAGES);
    const uint32_t current = pages ? CtlPageGetCurrent(pages) : uint32_t(-1);
    if (current >= PVP_ITEM_PAGES)
        return 0;
    if (page)
        *page = current;
    return Page(current);
}

// Sends a message to each existing page, the hidden ones too, so that a page is up to date before
// the player turns to it. except leaves out the page the change came from.
void CPvpItemCreate::ToAllPages(uint32_t msg, uintptr_t p1, FrameId except) const {
    for (uint32_t page = 0; page < PVP_ITEM_PAGES; ++page)
        if (const FrameId frame = Page(page); frame && frame != except)
            FrameSendMsg(frame, msg, p1, 0);
}

void CPvpItemCreate::OnFrameCreate(uintptr_t) {
    // For any other character no child is made and no message registered; the dialog stays empty
    // and the other methods meet missing children, which they check for.
    if (!CharCliIsPvpCharacter())
        return;
    const FrameId self = m_frameId;
    if (const FrameId roster = FrameCreate(self, PIC_ROSTER_STYLES, PVP_ITEM_CREATE_CHILD_ROSTER,
                                           GmPosseRosterProc, 0, nullptr))
        FrameSetLayer(roster, 1);
    // The roster may have no selection yet; the controlled character is then the agent, and the
    // pages below are created with it.
    m_agentId = GmPosseRosterGetSelection();
    if (!m_agentId)
        m_agentId = CharCliAgentGetControlled();
    if (const FrameId create = FrameCreate(self, PIC_CREATE_STYLES, PVP_ITEM_CREATE_CHILD_CREATE,
                                           UiCtlBtnProc, 0, nullptr)) {
        CtlBtnSetText(create, TextEncodeId(PIC_TEXT_CREATE));
        // Disabled until UpdateCreate finds the unlocks and the equipment list present.
        FrameEnable(create, false);
    }
    if (const FrameId equip = FrameCreate(self, PIC_EQUIP_STYLES, PVP_ITEM_CREATE_CHILD_EQUIP,
                                          UiCtlBtnProc, 0, nullptr)) {
        CtlBtnSetText(equip, TextEncodeId(PIC_TEXT_EQUIP));
        CtlBtnSetChecked(equip, true);
    }
    if (const FrameId pages = FrameCreate(self, PIC_PAGES_STYLES, PVP_ITEM_CREATE_CHILD_PAGES,
                                          UiCtlPageProc, 0, nullptr))
        for (uint32_t page = 0; page < PVP_ITEM_PAGES; ++page) {
            // The record lives for this pass of the loop only; the page's OnFrameCreate copies
            // both words and keeps no pointer to it.
            const PvpItemPageCreate create{m_agentId, page};
            const CtlPageItem item{
                reinterpret_cast<uintptr_t>(TextEncodeId(PvpItemPageTabText(page))), 0, page,
                PvpItemPageProc, reinterpret_cast<uintptr_t>(&create)};
            CtlPageAddPage(pages, item);
        }
    if (const FrameId text =
            FrameCreate(self, PIC_TEXT_STYLES, PVP_ITEM_CREATE_CHILD_EQUIP_TEXT, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(PIC_TEXT_NO_EQUIP)), nullptr))
        FrameShow(text, false);
    if (!FrameIsValid(self))
        return;
    RequestSpec();
    FrameRegisterMsg(self, PIC_UI_UNLOCKS_RECEIVED);
    FrameRegisterMsg(self, PIC_UI_EQUIP_SPEC);
    // Unlocks that came before the dialog opened will not be announced to it again, so the flag is
    // read directly. Later ones arrive as the registered message.
    m_unlocksReady = AccountCliUnlocksReceived();
    SelectDefaultPage();
    UpdateEquipBox();
    UpdateCreate();
}

// Asks for the agent's equipment list. The answer comes as PIC_UI_EQUIP_SPEC, and OnOwnMessage
// then refreshes the pages.
void CPvpItemCreate::RequestSpec() {
    const uint32_t inventory = m_agentId ? GmItemGetAgentInventory(m_agentId) : 0;
    if (inventory && ItemCliInventoryExists(inventory))
        ItemCliRequestEquipSpec(inventory);
}

// The single rule for enabling Create. The button is also held back while either message box
// exists, so a box must be destroyed before this can enable it again.
void CPvpItemCreate::UpdateCreate() {
    if (const FrameId create = Child(PVP_ITEM_CREATE_CHILD_CREATE))
        FrameEnable(create, m_unlocksReady && PicSpecReady(m_agentId) &&
                                !Child(PVP_ITEM_CREATE_CHILD_KEPT_BOX) &&
                                !Child(PVP_ITEM_CREATE_CHILD_CONFIRM));
}

// Shows either the equip check box or the text in its place, never both. The box needs the
// controlled character and a chosen item; a hero, or item 0, gets the text.
void CPvpItemCreate::UpdateEquipBox() {
    PvpItemChoice choice{};
    if (const FrameId page = CurrentPage(nullptr))
        FrameSendMsg(page, PVP_ITEM_PAGE_MSG_GET_CHOICE, 0, reinterpret_cast<uintptr_t>(&choice));
    const bool own = m_agentId && m_agentId == CharCliAgentGetControlled();
    const bool box = own && choice.itemIndex;
    FrameShowOptional(Child(PVP_ITEM_CREATE_CHILD_EQUIP), box);
    FrameShowOptional(Child(PVP_ITEM_CREATE_CHILD_EQUIP_TEXT), !box);
    FrameInvalidateLayout(m_frameId);
}

// Opens the page that fits the worn item: slot 0 decides, slot 1 when slot 0 is empty, and page 3
// when both are.
void CPvpItemCreate::SelectDefaultPage() {
    const FrameId pages = Child(PVP_ITEM_CREATE_CHILD_PAGES);
    if (!pages)
        return;
    uint32_t item = PicEquipped(m_agentId, 0);
    if (!item)
        item = PicEquipped(m_agentId, 1);
    CtlPageSelect(pages, item ? PvpItemPageOfType(ItemCliGetData(item)->type) : 3);
}

// Replaces a box that already has this code, so that Child(code) finds at most one.
FrameId CPvpItemCreate::MessageBox(uint32_t code, uint32_t styles, uint32_t text) {
    if (const FrameId old = Child(code))
        FrameDestroy(old);
    const FrameId box = FrameCreate(m_frameId, styles, code, UiDlgMsgProc,
                                    reinterpret_cast<uintptr_t>(TextEncodeId(text)), nullptr);
    if (box)
        FramePushClass(box, UiCtlDlgProc, 0);
    return box;
}

// Sends the creation request for the current page. confirmed skips both checks of the worn item
// and is passed only after a yes in the confirmation; the choice is read again then, so the
// request carries what the page shows at that moment.
void CPvpItemCreate::Submit(bool confirmed) {
    uint32_t pageNumber = 0;
    const FrameId page = CurrentPage(&pageNumber);
    const uint32_t inventory = m_agentId ? GmItemGetAgentInventory(m_agentId) : 0;
    if (!page || !inventory || !ItemCliInventoryExists(inventory))
        return;
    PvpItemChoice choice{};
    FrameSendMsg(page, PVP_ITEM_PAGE_MSG_GET_CHOICE, 0, reinterpret_cast<uintptr_t>(&choice));
    const FrameId equip = Child(PVP_ITEM_CREATE_CHILD_EQUIP);
    const bool boxShown = equip && FrameIsShown(equip);
    // A hidden box and an unchecked one are told apart: both give a checked value of false, but
    // only the hidden one gives boxShown false.
    const PvpItemTarget target =
        PvpItemCreateTarget(pageNumber, boxShown, boxShown && CtlBtnGetChecked(equip));
    // Only mode 0 looks at the worn item. Each check that stops here returns without a request: a
    // normal item asks for the confirmation, whose yes calls Submit(true), and a kept PvP item
    // merely shows a message.
    if (target.mode == 0 && !confirmed) {
        const uint32_t worn = PicEquipped(m_agentId, target.slot);
        const uint32_t flags = worn ? ItemCliGetData(worn)->flags : 0;
        if (worn && !(flags & PIC_ITEM_FLAG_PVP)) {
            if (const FrameId box = MessageBox(PVP_ITEM_CREATE_CHILD_CONFIRM, PIC_CONFIRM_STYLES,
                                               PIC_TEXT_CONFIRM)) {
                FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                             reinterpret_cast<uintptr_t>(TextEncodeId(PIC_TEXT_CREATE)), 0);
                FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                             reinterpret_cast<uintptr_t>(TextEncodeId(PIC_TEXT_NO)), 0);
            }
            return;
        }
        if (worn && (flags & PIC_ITEM_FLAG_KEPT) && choice.itemIndex) {
            if (const FrameId box =
                    MessageBox(PVP_ITEM_CREATE_CHILD_KEPT_BOX, PIC_KEPT_BOX_STYLES, PIC_TEXT_KEPT))
                FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                             reinterpret_cast<uintptr_t>(TextEncodeId(PIC_TEXT_OK)), 0);
            return;
        }
    }
    uint32_t packed[PVP_ITEM_UPGRADE_LISTS];
    // Returns how many words of packed it filled. The array is not initialised, so only that many
    // may be read.
    const uint32_t count = PvpItemPackUpgrades(choice.upgrade, packed);
    ItemCliCreatePvpItem(inventory, choice.itemIndex, count, packed, choice.color, target.slot,
                         target.mode);
    // Keeps a second click from sending the same request; the button stays disabled until
    // UpdateCreate next finds its conditions met.
    if (const FrameId create = Child(PVP_ITEM_CREATE_CHILD_CREATE))
        FrameEnable(create, false);
}

bool CPvpItemCreate::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t, uint32_t* result) {
    if ((hdr->msgId != PIC_UI_UNLOCKS_RECEIVED && hdr->msgId != PIC_UI_EQUIP_SPEC) || !hdr->param ||
        !*hdr->param)
        return false;
    auto* dialog = Ptr<CPvpItemCreate>(*hdr);
    *result = 0;
    if (hdr->msgId == PIC_UI_UNLOCKS_RECEIVED)
        dialog->m_unlocksReady = true;
    // The two answers may come in either order: the first finds the other missing and only the
    // second refreshes the pages. The list is tested for the current agent, because the message
    // itself is not examined for whose list it brings.
    if (dialog->m_unlocksReady && PicSpecReady(dialog->m_agentId)) {
        dialog->ToAllPages(PVP_ITEM_PAGE_MSG_REFRESH, 0);
        dialog->UpdateEquipBox();
    }
    dialog->UpdateCreate();
    return true;
}

void CPvpItemCreate::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    switch (notify->childCode) {
        case PVP_ITEM_CREATE_CHILD_ROSTER:
            // A selection of 0 is ignored, so the dialog keeps its last agent.
            if (notify->notifyId == POSSE_NOTIFY_SELECTED && notify->notifyData) {
                m_agentId = uint32_t(notify->notifyData);
                RequestSpec();
                // The pages need the new agent before the default page is chosen and the equip box
                // asks the current page for its choice. UpdateCreate comes last, as it judges the
                // new agent's equipment list.
                ToAllPages(PVP_ITEM_PAGE_MSG_SET_AGENT, m_agentId);
                SelectDefaultPage();
                UpdateEquipBox();
                UpdateCreate();
            }
            break;
        case PVP_ITEM_CREATE_CHILD_CREATE:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Submit(false);
            break;
        // The button holds the check state itself; Submit reads it when needed, so nothing is
        // stored here.
        case PVP_ITEM_CREATE_CHILD_EQUIP:
            UpdateCreate();
            break;
        case PVP_ITEM_CREATE_CHILD_PAGES:
            if (notify->notifyId == CTL_PAGE_NOTIFY_SELECTED) {
                UpdateEquipBox();
                UpdateCreate();
            } else if (notify->notifyId == CTL_PAGE_NOTIFY_PAGE_NOTIFY && notify->notifyData) {
                const auto& record =
                    *reinterpret_cast<const CtlPageNotifyRecord*>(notify->notifyData);
                uint32_t current = 0;
                const FrameId page = CurrentPage(&current);
                // Only a pick on the current page is spread, and not back to that page. Should
                // selecting the colour on another page raise a pick there, its pageCode differs
                // from current and the round ends.
                if (record.notifyId == PIC_PAGE_NOTIFY_COLOR && page && record.pageCode == current)
                    ToAllPages(PVP_ITEM_PAGE_MSG_SET_COLOR, record.p1, page);
                else if (record.notifyId == PIC_PAGE_NOTIFY_CHANGED) {
                    UpdateEquipBox();
                    UpdateCreate();
                }
            }
            break;
        case PVP_ITEM_CREATE_CHILD_KEPT_BOX:
            if (notify->notifyId == PIC_DLG_NOTIFY_CLOSED)
                UpdateCreate();
            break;
        case PVP_ITEM_CREATE_CHILD_CONFIRM:
            if (notify->notifyId == PIC_DLG_NOTIFY_YES) {
                // Destroyed before the request, since UpdateCreate keeps Create disabled for as
                // long as this child exists.
                if (const FrameId box = Child(PVP_ITEM_CREATE_CHILD_CONFIRM))
                    FrameDestroy(box);
                Submit(true);
            }
            break;
        default:
            break;
    }
}

// Places the roster first, then the row with the equip box and Create, and gives the pages what is
// left.
void CPvpItemCreate::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    if (layout.clientWidth <= 0 || layout.clientHeight <= 0)
        return;
    const float h = PicHalfFont();
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    PicPlace(Child(PVP_ITEM_CREATE_CHILD_ROSTER), 0x114, margins);
    FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
    // The equip box and its text sit h further in from the left and bottom than the rest, so the
    // wider area is saved and put back before Create and the pages are placed.
    float kept[4] = {margins[0], margins[1], margins[2], margins[3]};
    FrameMarginsInset(h, FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM, margins);
    PicPlace(Child(PVP_ITEM_CREATE_CHILD_EQUIP), 0x5, margins);
    // Same place as the check box: UpdateEquipBox shows only one of the two, and PicPlace skips
    // the other.
    PicPlace(Child(PVP_ITEM_CREATE_CHILD_EQUIP_TEXT), 0x5, margins);
    for (int i = 0; i < 4; ++i)
        margins[i] = kept[i];
    PicPlace(Child(PVP_ITEM_CREATE_CHILD_CREATE), 0x109, margins,
             FrameMarginsParams::INPUT_WIDTH_MIN, PIC_CREATE_MIN_WIDTH);
    PicPlace(Child(PVP_ITEM_CREATE_CHILD_PAGES), 0x60, margins);
}

}  // namespace

uint32_t PvpItemCreateProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CPvpItemCreate>(hdr, p1, p2);
}

// Serves each page frame the dialog adds. It must be created with a PvpItemPageCreate, as
// OnFrameCreate asserts that the record is there.
uint32_t PvpItemPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CPvpItemPage>(hdr, p1, p2);
}
