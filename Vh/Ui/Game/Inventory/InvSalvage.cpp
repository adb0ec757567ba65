// The salvage window and its choice entries. See InvSalvage.h.
#include "Vh/Ui/Game/Inventory/InvSalvage.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "Vh/Ui/UiDlgMsg.h"

namespace {

// Lets the player choose what a kit takes out of an item and sends that choice to the item client.
// The window copies the ids of its create record into members, drops those the client does not
// know, and fills a list with one entry per component plus, where allowed, the materials. A press
// on an entry is reported to its parent, and the list's selection notice reaches the window, where
// Choose stores the code that Salvage later reads. The ids must be in place before Choose runs,
// because it checks a code against them. Salvage disables the window before it acts, so a further
// press cannot send a second request.
constexpr uint32_t SALV_TEXT_CANCEL = 24;
constexpr uint32_t SALV_TEXT_YES = 25;
constexpr uint32_t SALV_TEXT_NO = 26;
constexpr uint32_t SALV_TEXT_SALVAGE = 38526;
constexpr uint32_t SALV_TEXT_HEADER_COMPONENT = 38527;
constexpr uint32_t SALV_TEXT_CHANCE = 38528;
constexpr uint32_t SALV_TEXT_NO_ITEM = 44176;
constexpr uint32_t SALV_TEXT_CONFIRM = 44177;
constexpr uint32_t SALV_TEXT_HEADER_STACK = 50580;
constexpr uint32_t SALV_TEXT_HEADER_MATERIALS = 51162;
constexpr uint32_t SALV_TEXT_MATERIALS = 52136;
constexpr uint32_t SALV_CONFIRM_STYLES = 0x254030;
constexpr uint32_t SALV_CANCEL_STYLES = 0x40000;
constexpr uint32_t SALV_BUTTON_STYLES = 0x40300;
constexpr uint32_t SALV_TEXT_STYLES = 0x300;
constexpr uint32_t SALV_LIST_STYLES = 0x18300;
constexpr uint32_t SALV_PICTURE_STYLES = 0x300;
constexpr uint32_t SALV_ENTRY_STYLES = 0x200;
// Two bits, 0x1000 and 0x100. The test is a plain AND, so either one alone rules out the materials
// choice.
constexpr uint32_t SALV_ITEM_FLAG_NO_MATERIALS = 0x1100;
// Differs from INV_SALVAGE_TOOL_NO_CHANCE (6), so a kit without details still counts as one that
// gives a chance and allows materials.
constexpr uint32_t SALV_TOOL_NONE = 10;
// An entry for an item with this flag shows the SALV_TEXT_NO_ITEM text in place of the item's name
// and description.
constexpr uint32_t SALV_ITEM_FLAG_NO_ITEM_ENTRY = 0x80000;
constexpr uint32_t SALV_UI_ITEM_REMOVED = FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED;
constexpr uint32_t SALV_DLG_NOTIFY_YES = 12;
constexpr uint32_t SALV_DLG_NOTIFY_NO = 10;
// Goes from a pressed entry to its parent; the highlight changes later, when SALV_ENTRY_MSG_SELECT
// or SALV_ENTRY_MSG_DESELECT comes back.
constexpr uint32_t SALV_ENTRY_NOTIFY_SELECT = 8;
constexpr uint32_t SALV_ENTRY_MSG_DESELECT = FRAME_MSG_EX;
constexpr uint32_t SALV_ENTRY_MSG_SELECT = FRAME_MSG_EX + 1;
constexpr uint32_t SALV_ENTRY_NAME_STYLE = 7;
constexpr float SALV_BUTTON_MIN_WIDTH = 100.0f;
constexpr float SALV_ENTRY_PICTURE_W = 39.0f;
constexpr float SALV_ENTRY_PICTURE_H = 48.0f;
constexpr float SALV_PICTURE_SIZE = 32.0f;

float SalvHalfFont() {
    return FrameGetDefaultFontHeight() * 0.5f;
}

// An item id from the server's notice that the item client knows (0 else).
uint32_t SalvKnown(uint32_t itemId, const char* what) {
    // An id of 0 means "none" and passes without a log line; the error below is for a nonzero id
    // that fails validation.
    if (!itemId)
        return 0;
    if (!ItemCliValidate(itemId)) {
        LOG_THROTTLED(LOG_ERROR, "Salvage: %s %u is not a known item; left out", what, itemId);
        return 0;
    }
    return itemId;
}

// The kit's tool kind; none (10) while its details have not arrived.
uint32_t SalvToolKind(uint32_t kitId) {
    // Reads the client on each call, so a kit whose details arrive late gets its real kind the
    // next time Choose works out the chance.
    return kitId && ItemCliIsDetailed(kitId) ? ItemCliGetTool(kitId) : SALV_TOOL_NONE;
}

uint32_t SalvItemFlags(uint32_t itemId) {
    // The test for 0 comes first because ItemCliGetData's result is dereferenced at once.
    return itemId ? ItemCliGetData(itemId)->flags : 0;
}

// A coded text to show: the empty one is no coded text, so a missing text
// shows as "no text" (100298), kept in the caller's buffer.
const char16_t* SalvCoded(TextBuffer* keep, const char16_t* coded) {
    // The result may point into keep, so the buffer has to live until the text has been handed
    // over; callers declare it at function scope.
    return coded && coded[0] ? coded : TextEncodeIdBuf(keep, 100298);
}

// A frame of 0 is skipped and leaves the margins as they were, so the layouts can pass children
// that were not created. The margins array itself goes to FrameMarginsPlace, which may change it
// for the next placement.
void SalvPlace(FrameId frame, uint32_t flags, float margins[4], uint32_t inputMask = 0,
               float width = 0, float height = 0) {
    if (!frame)
        return;
    FrameMarginsParams params{};
    params.inputMask = inputMask;
    params.width = width;
    params.height = height;
    FrameMarginsPlace(frame, flags, margins, &params);
}

// ---------------------------------------------------------------------------
// The choice entry

class CInvSalvageChoice : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;

    // 0 for an entry that stands for no item; then the SALV_TEXT_NO_ITEM text is shown.
    uint32_t m_itemId = 0;
    bool m_selected = false;

private:
    // The id is tested before its flags are used. Both an id of 0 and a flagged item answer false,
    // and then no description child is made.
    bool ShowsItem() const {
        return m_itemId && !(SalvItemFlags(m_itemId) & SALV_ITEM_FLAG_NO_ITEM_ENTRY);
    }
};

void CInvSalvageChoice::OnFrameCreate(uintptr_t p1) {
    // The create parameter is the item id itself, as CtlFrameListAddItem was given it, so one
    // dereference is enough; the window's own create parameter is a pointer to a record and needs
    // two.
    m_itemId = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
    const FrameId self = m_frameId;
    TextBuffer none;
    FrameCreate(self, 0, INV_SALVAGE_ENTRY_CHILD_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
    // The picture gets the item id even when ShowsItem is false, so a flagged item keeps its
    // picture beside the "no item" text.
    const GmCtlItemImageCreate picture{0, 0, m_itemId, GM_CTL_ITEM_TYPE_ITEM};
    FrameCreate(self, 0, INV_SALVAGE_ENTRY_CHILD_PICTURE, GmCtlItemImageProc,
                reinterpret_cast<uintptr_t>(&picture), nullptr);
    const FrameId name = FrameCreate(self, SALV_TEXT_STYLES, INV_SALVAGE_ENTRY_CHILD_NAME,
                                     CtlTextMlProc, 0, nullptr);
    // Creating children runs their create code, so the entry checks that its own frame still
    // exists before it goes on.
    if (!FrameIsValid(self) || !name)
        return;
    FrameSetTextStyle(name, SALV_ENTRY_NAME_STYLE);
    // Takes all mouse flags off the text, so that a press on it counts as a press on the entry and
    // selects it. The description gets the same treatment.
    FrameSetMouseFlags(name, 0, ~0u);
    if (!ShowsItem()) {
        CtlTextMlSetText(name, TextEncodeId(SALV_TEXT_NO_ITEM));
        return;
    }
    const FrameId description = FrameCreate(
        self, SALV_TEXT_STYLES, INV_SALVAGE_ENTRY_CHILD_DESCRIPTION, CtlTextMlProc, 0, nullptr);
    const char16_t* nameText = nullptr;
    const char16_t* descriptionText = nullptr;
    // Both pointers start as null, so a text that is not delivered ends up as the placeholder of
    // SalvCoded. One buffer can serve both, because the name is handed to its control before the
    // description may write into the buffer.
    ItemCliGetText(m_itemId, 1, 0, 0, &nameText, &descriptionText);
    CtlTextMlSetText(name, SalvCoded(&none, nameText));
    if (description) {
        FrameSetMouseFlags(description, 0, ~0u);
        CtlTextMlSetText(description, SalvCoded(&none, descriptionText));
    }
}

// Takes the two selection messages and answers false to everything else, which leaves those to the
// common handling. Being static, it fetches the entry from the message header.
bool CInvSalvageChoice::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                     uint32_t* result) {
    if (hdr->msgId != SALV_ENTRY_MSG_DESELECT && hdr->msgId != SALV_ENTRY_MSG_SELECT)
        return false;
    auto* entry = Ptr<CInvSalvageChoice>(*hdr);
    // One assignment serves both messages: select gives true, deselect false. The highlight child
    // is then told the same state, so the two cannot differ.
    entry->m_selected = hdr->msgId == SALV_ENTRY_MSG_SELECT;
    if (const FrameId highlight = FrameGetChild(hdr->frameId, INV_SALVAGE_ENTRY_CHILD_HIGHLIGHT))
        FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_PRESSED, entry->m_selected ? 1 : 0, 0);
    *result = 0;
    return true;
}

// The entry does not mark itself as selected. It reports the press and leaves the decision to its
// parent, so that the old entry can be deselected along with it.
void CInvSalvageChoice::OnFrameMouseDown(uintptr_t) {
    FrameNotifyParent(m_frameId, SALV_ENTRY_NOTIFY_SELECT, 0, 0);
}

void CInvSalvageChoice::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    if (layout.clientWidth <= 0 || layout.clientHeight <= 0)
        return;
    const float h = SalvHalfFont();
    // The highlight is placed first, while the margins still span the whole client area; the
    // insets that follow apply to the picture and the texts.
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    SalvPlace(FrameGetChild(m_frameId, INV_SALVAGE_ENTRY_CHILD_HIGHLIGHT),
              FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins);
    FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
    SalvPlace(FrameGetChild(m_frameId, INV_SALVAGE_ENTRY_CHILD_PICTURE), 0x94, margins,
              FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
              SALV_ENTRY_PICTURE_W, SALV_ENTRY_PICTURE_H);
    FrameMarginsInset(h, FRAME_MARGINS_LEFT, margins);
    const FrameId description = FrameGetChild(m_frameId, INV_SALVAGE_ENTRY_CHILD_DESCRIPTION);
    // The child's existence tells which layout applies: with a description below it the name gets
    // the extra flag 0x100, without one it is placed with 0x14 alone.
    SalvPlace(FrameGetChild(m_frameId, INV_SALVAGE_ENTRY_CHILD_NAME), description ? 0x114 : 0x14,
              margins);
    if (description) {
        FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
        SalvPlace(description, 0x14, margins);
    }
}

// Takes the offered width and a height that does not depend on the texts: half a font height above
// and below the picture. With a font height of 16, h is 8 and the entry is 2 * 8 + 48 = 64 high.
void CInvSalvageChoice::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    const float h = SalvHalfFont();
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = 2 * h + SALV_ENTRY_PICTURE_H;
}

// ---------------------------------------------------------------------------
// The window

class CInvSalvage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDestroy() override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    // 0 when the record named no item or an unknown one; each use tests for that before asking the
    // item client.
    uint32_t m_itemId = 0;
    // The index is the choice code and the number sent to the server. Unknown components stay 0 in
    // their place, so there may be gaps.
    uint32_t m_component[3] = {};
    // The code Salvage acts on. After construction Choose is its one writer, so it holds the
    // materials or a component that exists.
    uint32_t m_choice = INV_SALVAGE_CHOICE_MATERIALS;
    // Taken once at create. It picks the header and decides at destroy whether the game view's
    // values are cleared, while Salvage asks for the current quantity.
    bool m_isStack = false;
    // The removal of this item closes the window; 0 matches no removal.
    uint32_t m_toolId = 0;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // Counts components that passed SalvKnown, so an unknown id in the record does not bring up
    // the confirmation box.
    bool HasComponent() const {
        return m_component[0] || m_component[1] || m_component[2];
    }
    void Choose(uint32_t code);
    void Salvage();
    void AskMaterials();
    void SalvageMaterials();
};

void CInvSalvage::OnFrameCreate(uintptr_t p1) {
    // p1 points to the create parameter, which is itself a pointer to the record, hence the two
    // steps. The values needed later are copied, so the record is not used after create.
    const auto* create =
        p1 ? reinterpret_cast<const InvSalvageCreate*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    // Opened without its record (the dialog table's generic open), the
    // window names no item.
    static const InvSalvageCreate s_none = {};
    if (!create)
        create = &s_none;
    const FrameId self = m_frameId;
    TextBuffer none;
    // Asks for the item removal broadcast, which OnOwnMessage needs to notice that the kit has
    // gone.
    FrameRegisterMsg(self, SALV_UI_ITEM_REMOVED);
    m_itemId = SalvKnown(create->itemId, "the item");
    m_toolId = SalvKnown(create->kitId, "the kit");
    // Stays a local, since it serves only the test for the materials choice below.
    const uint32_t named = SalvKnown(create->namedItem, "the named item");
    for (uint32_t i = 0; i < 3; ++i)
        m_component[i] = SalvKnown(create->component[i], "a component");
    m_isStack = m_itemId && ItemCliGetQuantity(m_itemId) > 1;

    if (const FrameId cancel = FrameCreate(self, SALV_CANCEL_STYLES, INV_SALVAGE_CHILD_CANCEL,
                                           UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(cancel, TextEncodeId(SALV_TEXT_CANCEL));
    if (const FrameId salvage = FrameCreate(self, SALV_BUTTON_STYLES, INV_SALVAGE_CHILD_SALVAGE,
                                            UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(salvage, TextEncodeId(SALV_TEXT_SALVAGE));
    // The explanation only for an item the player can see salvaged: loose,
    // in a hand or carried.
    if (m_itemId) {
        // A slot equal to ITEM_EQUIP_SLOTS means not equipped, and 0 and 1 are the hands. For
        // other slots the item must lie in the player's own inventory, whose id is asked for only
        // once there is one. Without this child, Choose sets no explanation.
        const uint32_t equipSlot = ItemCliGetEquipSlot(m_itemId);
        if (equipSlot == ITEM_EQUIP_SLOTS || equipSlot <= 1 ||
            (ItemCliHasInventory() && ItemCliGetItemInventory(m_itemId) == ItemCliGetInventoryId()))
            FrameCreate(self, SALV_TEXT_STYLES, INV_SALVAGE_CHILD_EXPLAIN, CtlTextMlProc, 0,
                        nullptr);
    }
    if (const FrameId header = FrameCreate(self, SALV_TEXT_STYLES, INV_SALVAGE_CHILD_HEADER,
                                           CtlTextMlProc, 0, nullptr)) {
        // The stack test comes first, so a stack that also has components gets the stack header.
        const uint32_t text = m_isStack        ? SALV_TEXT_HEADER_STACK
                              : HasComponent() ? SALV_TEXT_HEADER_COMPONENT
                                               : SALV_TEXT_HEADER_MATERIALS;
        const char16_t* name =
            SalvCoded(&none, m_itemId ? ItemCliGetName(m_itemId, 255, 0) : nullptr);
        CtlTextMlSetText(header, TextEncodeFormat(text, {TextCoded(TEXT_PARAM_CODED1, name)}));
    }
    FrameCreate(self, SALV_PICTURE_STYLES, INV_SALVAGE_CHILD_PICTURE, CtlImgProc, 0, nullptr);
    const FrameId list = FrameCreate(self, SALV_LIST_STYLES, INV_SALVAGE_CHILD_LIST,
                                     CtlFrameListSelectProc, 0, nullptr);
    // Without a list there is nothing to select; m_choice then keeps its initial value, the
    // materials.
    if (!FrameIsValid(self) || !list)
        return;
    // Entries carry the component's index as their code, not their position in the list: if only
    // component[1] is known, the single entry has code 1 and request 123 sends 1.
    for (uint32_t i = 0; i < 3; ++i)
        if (m_component[i])
            CtlFrameListAddItem(list, SALV_ENTRY_STYLES, i, InvSalvageChoiceProc, m_component[i]);
    // Needs a known named item with neither flag bit set, a formula other than 1498 and a kit that
    // is not of kind 6. A kit of kind 6 therefore offers components alone.
    const bool materials = named && !(SalvItemFlags(named) & SALV_ITEM_FLAG_NO_MATERIALS) &&
                           ItemCliGetFormula(named) != INV_SALVAGE_FORMULA_NONE &&
                           SalvToolKind(m_toolId) != INV_SALVAGE_TOOL_NO_CHANCE;
    if (materials) {
        // Hands over the item only if it is flagged, which makes the entry show its picture; else
        // the id is 0. ShowsItem is false in both cases, so the entry carries the
        // SALV_TEXT_NO_ITEM text either way.
        const uint32_t shown =
            m_itemId && (SalvItemFlags(m_itemId) & SALV_ITEM_FLAG_NO_ITEM_ENTRY) ? m_itemId : 0;
        CtlFrameListAddItem(list, SALV_ENTRY_STYLES, INV_SALVAGE_CHOICE_MATERIALS,
                            InvSalvageChoiceProc, shown);
    }
    uint32_t first = INV_SALVAGE_CHOICE_MATERIALS;
    // Counts 2, 1, 0, so the last write is the lowest component: with components 1 and 2 present,
    // first becomes 2 and then 1. With none it stays at the materials.
    for (uint32_t i = 3; i-- > 0;)
        if (m_component[i])
            first = i;
    // The materials may have no entry, so the list is asked for the frame before it is told to
    // select it.
    if (FrameIsValid(self) && CtlFrameListGetItemFrameId(list, first))
        CtlFrameListSelectItem(list, first);
    // Called directly so that choice and explanation are set whether or not the list reported the
    // selection. A second call with the same code sets the same values. The frame is tested again
    // because selecting can run handlers.
    if (FrameIsValid(self))
        Choose(first);
}

// Runs on each way out, be it an answer, the cancel or the loss of the kit. The stack state from
// create decides, so a stack that has meanwhile shrunk to one item still keeps the values.
void CInvSalvage::OnFrameDestroy() {
    if (!m_isStack)
        FrameBroadcastWords(INV_UI_SALVAGE_STARTED, {0, 0});
}

void CInvSalvage::Choose(uint32_t code) {
    // Tests the range before it indexes m_component, so a code such as 7 is turned down without a
    // read past the array. A refused code leaves the earlier choice in force.
    if (code != INV_SALVAGE_CHOICE_MATERIALS && (code > 2 || !m_component[code]))
        return;
    m_choice = code;
    TextBuffer none;
    const FrameId explain = Child(INV_SALVAGE_CHILD_EXPLAIN);
    const FrameId picture = Child(INV_SALVAGE_CHILD_PICTURE);
    if (code == INV_SALVAGE_CHOICE_MATERIALS) {
        FrameShowOptional(picture, true);
        if (explain)
            CtlTextMlSetText(explain, TextEncodeId(SALV_TEXT_MATERIALS));
    } else {
        FrameShowOptional(picture, false);
        if (explain) {
            // Worked out on each choice from the current ranks and kit. Ranks 3 and 2 with an
            // ordinary kit give (0.5 - 0.15) * 100 = 35.
            const uint32_t chance =
                InvSalvageChance(InvSalvageTitleRank(INV_SALVAGE_TITLE_A),
                                 InvSalvageTitleRank(INV_SALVAGE_TITLE_B), SalvToolKind(m_toolId));
            const char16_t* name =
                SalvCoded(&none, m_itemId ? ItemCliGetName(m_itemId, 1, 0) : nullptr);
            CtlTextMlSetText(
                explain, TextEncodeFormat(SALV_TEXT_CHANCE, {TextNum(TEXT_PARAM_NUM1, chance),
                                                             TextCoded(TEXT_PARAM_CODED1, name)}));
        }
    }
    // The picture has just been shown or hidden, and OnFrameLayout gives it room only while it is
    // shown, so the text beside it must be placed again.
    FrameInvalidateLayout(m_frameId);
}

void CInvSalvage::Salvage() {
    // Comes before any request, so that no second press can answer again. The No of the
    // confirmation box enables the window again.
    FrameEnable(m_frameId, false);
    if (m_choice != INV_SALVAGE_CHOICE_MATERIALS) {
        // Sends the component's index 0..2, not its item id, and closes the window even for a
        // stack.
        ItemCliRequest123(m_choice);
        FrameDestroy(m_frameId);
        return;
    }
    // While any component could be lost, the materials wait for the box; request 122 is then sent
    // from OnFrameNotify.
    if (HasComponent()) {
        AskMaterials();
        return;
    }
    // Sent before the quantity is looked at, since the window's fate depends on the stack but the
    // request does not.
    ItemCliRequest122();
    // A stack stays, disabled, until its kit goes or the player closes it.
    if (m_itemId && ItemCliValidate(m_itemId) && ItemCliGetQuantity(m_itemId) > 1)
        return;
    FrameDestroy(m_frameId);
}

void CInvSalvage::AskMaterials() {
    // The box has a fixed child code, so an earlier one has to go before the new one is created.
    if (const FrameId old = Child(INV_SALVAGE_CHILD_CONFIRM))
        FrameDestroy(old);
    const FrameId box =
        FrameCreate(m_frameId, SALV_CONFIRM_STYLES, INV_SALVAGE_CHILD_CONFIRM, UiDlgMsgProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(SALV_TEXT_CONFIRM)), nullptr);
    if (!box)
        return;
    // Adds the game's dialog class on top of the message box. The button texts are sent
    // afterwards, and the answer arrives in OnFrameNotify under the box's child code.
    FramePushClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(SALV_TEXT_YES)), 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(SALV_TEXT_NO)), 0);
}

// All answers of the children meet here and are told apart by child code first and notify id
// second, as the ids of different controls may coincide.
void CInvSalvage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    switch (notify->childCode) {
        case INV_SALVAGE_CHILD_LIST:
            // The notify data is the entry's code, 0..2 for a component and 3 for the materials.
            if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED)
                Choose(uint32_t(notify->notifyData));
            break;
        case INV_SALVAGE_CHILD_SALVAGE:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Salvage();
            break;
        case INV_SALVAGE_CHILD_CONFIRM:
            // The confirmed request closes the window without a look at the quantity, unlike the
            // direct way through Salvage.
            if (notify->notifyId == SALV_DLG_NOTIFY_YES) {
                ItemCliRequest122();
                FrameDestroy(m_frameId);
            } else if (notify->notifyId == SALV_DLG_NOTIFY_NO) {
                FrameEnable(m_frameId, true);
            }
            break;
        case INV_SALVAGE_CHILD_CANCEL:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                // The server is told before the window goes. A close request takes this path too,
                // through the button press in OnOwnMessage.
                ItemCliRequest120();
                FrameDestroy(m_frameId);
            }
            break;
        default:
            break;
    }
}

bool CInvSalvage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                               uint32_t* result) {
    // Until the record is stored in the frame there is no window object to act on, so the message
    // is left to the common handling.
    if (!hdr->param || !*hdr->param)
        return false;
    if (hdr->msgId == FRAME_MSG_CLOSE) {
        // The window stays: the cancel button answers the server first.
        if (p2)
            *reinterpret_cast<uint32_t*>(p2) = 1;
        // Pressing the button, rather than destroying the frame here, makes the cancel
        // notification send request 120.
        if (const FrameId cancel = FrameGetChild(hdr->frameId, INV_SALVAGE_CHILD_CANCEL))
            CtlBtnPress(cancel);
        *result = 0;
        return true;
    }
    if (hdr->msgId == SALV_UI_ITEM_REMOVED) {
        // The second word is the id of the removed item. If it is the kit, the window closes
        // without sending a request.
        const auto* w = reinterpret_cast<const uint32_t*>(p1);
        const auto* self = Ptr<CInvSalvage>(*hdr);
        if (w && self->m_toolId && w[1] == self->m_toolId)
            FrameDestroy(hdr->frameId);
        *result = 0;
        return true;
    }
    return false;
}

void CInvSalvage::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    if (layout.clientWidth <= 0 || layout.clientHeight <= 0)
        return;
    const float h = SalvHalfFont();
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    SalvPlace(Child(INV_SALVAGE_CHILD_HEADER), 0x114, margins);
    FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
    // Placing a frame can change the margins, so the values below the header are copied here and
    // put back after the two buttons.
    float kept[4] = {margins[0], margins[1], margins[2], margins[3]};
    SalvPlace(Child(INV_SALVAGE_CHILD_CANCEL), 0x89, margins, FrameMarginsParams::INPUT_WIDTH_MIN,
              SALV_BUTTON_MIN_WIDTH);
    SalvPlace(Child(INV_SALVAGE_CHILD_SALVAGE), 0x109, margins, FrameMarginsParams::INPUT_WIDTH_MIN,
              SALV_BUTTON_MIN_WIDTH);
    for (int i = 0; i < 4; ++i)
        margins[i] = kept[i];
    FrameMarginsInset(h, FRAME_MARGINS_BOTTOM, margins);
    SalvPlace(Child(INV_SALVAGE_CHILD_LIST), 0x130, margins);
    FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
    const FrameId picture = Child(INV_SALVAGE_CHILD_PICTURE);
    // A hidden picture takes no room: the explanation then starts at the left edge, otherwise
    // after a gap, the 32 wide picture and another gap.
    if (picture && FrameIsShown(picture)) {
        FrameMarginsInset(h, FRAME_MARGINS_LEFT, margins);
        SalvPlace(picture, 0x94, margins,
                  FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                  SALV_PICTURE_SIZE, SALV_PICTURE_SIZE);
        FrameMarginsInset(h, FRAME_MARGINS_LEFT, margins);
    }
    // The least height of 7 * h is the same that OnFrameCalcSize reserves for this text; change
    // both together.
    SalvPlace(Child(INV_SALVAGE_CHILD_EXPLAIN), 0x114, margins,
              FrameMarginsParams::INPUT_HEIGHT_MIN, 0, 7 * h);
}

void CInvSalvage::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    const float h = SalvHalfFont();
    // Four gaps of h and the explanation's 7 * h: with a font height of 16 that is 88 before any
    // child is added.
    float height = 4 * h + 7 * h;
    const float available[2] = {calc->availableWidth, calc->availableHeight};
    // Only one of the two buttons is measured, as they share a row. A child that does not exist
    // adds 0, because size is cleared on each turn.
    for (const uint32_t code :
         {INV_SALVAGE_CHILD_HEADER, INV_SALVAGE_CHILD_LIST, INV_SALVAGE_CHILD_SALVAGE}) {
        float size[2] = {0, 0};
        if (const FrameId child = Child(code))
            FrameCalcSize(child, available, size);
        height += size[1];
    }
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = height;
}

}  // namespace

uint32_t InvSalvageChance(uint32_t rankA, uint32_t rankB, uint32_t toolKind) {
    if (toolKind == INV_SALVAGE_TOOL_NO_CHANCE)
        return 0;
    // The single-precision 0.03 decides the boundary cases (13 ranks give
    // 11.0000009, not 10.9999999).
    const double step = double(0.03f);
    // The sum of the ranks counts, not how it is split: 16 gives about 2.000001 and so 2, while 17
    // gives about -1. The sign is tested before the conversion, because converting a negative
    // double to unsigned is undefined.
    const double chance = (0.5 - step * double(rankA + rankB)) * 100.0;
    // Truncated toward zero; a chance below 0 means none.
    return chance <= 0 ? 0 : uint32_t(chance);
}

uint32_t InvSalvageTitleRank(uint32_t title) {
    // The index is checked first, since the value may be read only for a title inside the table; a
    // title without a value has rank 0.
    if (title >= CharCliTitleCount() || !CharCliTitleGetValue(title))
        return 0;
    // An index into the title name table, which holds the rank, not the rank itself.
    const uint32_t tier = CharCliTitleGet(title).value[2];
    // Both come from the server's title data: a tier we do not hold is rank 0.
    if (tier >= CharCliTitleNameCount()) {
        LOG_THROTTLED(LOG_ERROR, "Salvage: title %u names tier %u outside the table", title, tier);
        return 0;
    }
    return CharCliTitleNameGet(tier).rank;
}

// The frame procedure the window's list is given for each entry; the entry's item id travels as
// its create parameter.
uint32_t InvSalvageChoiceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CInvSalvageChoice>(hdr, p1, p2);
}

uint32_t InvSalvageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CInvSalvage>(hdr, p1, p2);
}
