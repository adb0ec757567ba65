// The crafter page, its entries and their formula displays (see VnCraft.h).
#include "Vh/Ui/Game/Vendor/VnCraft.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnElementCache.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>

namespace {

constexpr uint32_t VN_CRAFT_TEXT_CRAFT = 972;
constexpr uint32_t VN_CRAFT_TEXT_HELP = 975;
constexpr uint32_t VN_CRAFT_TEXT_EXIT = 967;
constexpr uint32_t VN_CRAFT_TEXT_GOLD = 1043;
constexpr uint32_t VN_CRAFT_TEXT_COUNT = 4;  // number 1
constexpr uint32_t VN_CRAFT_TEXT_NO_NAME = 3;
constexpr uint32_t VN_CRAFT_HELP_STYLES = 0x40000;
constexpr uint32_t VN_CRAFT_GOLD_INV_STYLES = GOLD_STYLE_NO_DRAG | GOLD_STYLE_CARRIED;
constexpr uint32_t VN_CRAFT_TXT_GOLD_STYLES = 0x10000;
constexpr uint32_t VN_CRAFT_VIEW_STYLES = 0x20000;
constexpr uint32_t VN_CRAFT_LIST_STYLES = 0x18000;
constexpr uint32_t VN_CRAFT_DETAIL_STYLES = 0x1001;
constexpr uint32_t VN_CRAFT_BTN_CRAFT_STYLES = 0x40002;
constexpr uint32_t VN_CRAFT_BTN_EXIT_STYLES = 0x40000;
constexpr uint32_t VN_CRAFT_ITEM_GOLD_STYLES = 0x20300;
constexpr uint32_t VN_CRAFT_ITEM_FORMULA_STYLES = 0x3300;
constexpr uint32_t VN_CRAFT_ITEM_SKILL_POINT_STYLES = 0x301;
constexpr uint32_t VN_CRAFT_ITEM_QUANTITY_STYLES = 0x301;
constexpr uint32_t VN_CRAFT_SLOT_STYLES = 0x301;
constexpr uint32_t VN_CRAFT_COUNT_STYLES = 0x20300;
// Set by Craft once a request is sent and cleared by the next done or failed message for a craft.
// A page without it ignores such messages, so with several crafter pages open the outcome is
// reported by the one that asked.
constexpr uint32_t VN_CRAFT_FLAG_PENDING = 0x1;
constexpr uint32_t VN_CRAFT_ITEM_FLAG_STACKABLE = 0x80000;
// VnCraftElementImage returns indexes up to 40, so the list must hold at least 41 images.
constexpr uint32_t VN_CRAFT_ELEMENT_IMAGES = 41;
constexpr uint32_t VN_CRAFT_TIP_MOUSE_FLAGS = 16;
// Gold leaves this page as a 32-bit number. Totals are computed in 64 bits and compared with this
// value before they are narrowed.
constexpr uint64_t VN_CRAFT_GOLD_MAX = 0xffffffffu;

constexpr uint32_t VN_CRAFT_UI_GOLD = FRAME_MSG_GAME + ITEM_UI_GOLD;  // p1 {inventory, gold}
constexpr uint32_t VN_CRAFT_UI_STAT = FRAME_MSG_GAME + CHAR_UI_STAT;  // p1 the statistic
// The words are read by position in OnItem: the item id is word 1 and the bag slot word 2.
constexpr uint32_t VN_CRAFT_UI_PLACED = FRAME_MSG_GAME + ITEM_UI_ITEM_PLACED;    // {inv, item, bag}
constexpr uint32_t VN_CRAFT_UI_REMOVED = FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED;  // {inv, item, bag}

// The usable formula of an item: null for an item without one or with a
// multiplier of 0 (both server data).
const ConstFormula* VnCraftFormula(uint32_t itemId, uint32_t* multiplier) {
    *multiplier = 0;
    // The id is validated before the item client is asked for the formula and its multiplier.
    if (!itemId || !ItemCliValidate(itemId))
        return nullptr;
    const ConstFormula* formula = ConstItemGetFormula(ItemCliGetFormula(itemId));
    *multiplier = ItemCliGetFormulaExtra(itemId);
    // The multiplier can be nonzero while the result is null, so callers must test the returned
    // formula and not the multiplier. A multiplier of 0 would make every material count 0 and the
    // item free of materials.
    return formula && *multiplier ? formula : nullptr;
}

// The size handed over is in bytes and includes the terminator: a coded text of 5 characters gives
// (5 + 1) * 2 = 12.
void VnCraftSetTip(FrameId frame, const char16_t* coded) {
    FrameSetTip(frame, 0, UiTipTextProc, coded, uint32_t((StrLen(coded) + 1) * sizeof(char16_t)));
}

// The tooltip of a cost line: text 974 with what is missing, else 973.
const char16_t* VnCraftCostTip(const char16_t* line, uint32_t needed, uint32_t carried) {
    // The short text names the difference: 50 needed and 20 carried reports 30 missing. Carrying
    // exactly the number needed counts as enough.
    if (carried < needed)
        return TextEncodeFormat(VN_CRAFT_TEXT_SHORT, {TextCoded(TEXT_PARAM_CODED1, line),
                                                      TextNum(TEXT_PARAM_NUM1, needed - carried)});
    return TextEncodeFormat(VN_CRAFT_TEXT_ENOUGH, {TextCoded(TEXT_PARAM_CODED1, line)});
}

// The fields not set here stay zero. The input mask tells which of width and height are meant, so
// a size passed without its bit is a mere filler.
FrameMarginsParams VnCraftParams(uint32_t inputMask, float width, float height) {
    FrameMarginsParams params{};
    params.inputMask = inputMask;
    params.width = width;
    params.height = height;
    return params;
}

// Hidden or absent frames are skipped and get no place, which lets callers list all their children
// without checking them. The margins are passed on writable and shared by the successive calls of
// one layout, so the order of those calls is part of the layout.
void VnCraftPlace(FrameId frame, uint32_t flags, float margins[4], FrameMarginsParams params = {}) {
    if (frame && FrameIsShown(frame))
        FrameMarginsPlace(frame, flags, margins, &params);
}

// ---------------------------------------------------------------------------
// Material slot

HFrameImageList s_elementImageList = nullptr;
// Counts the living material slots, over all formula displays. The first slot creates the shared
// image list and the last one closes it.
uint32_t s_elementImageUsers = 0;

// One material of a formula: the element's picture, optionally the number needed and optionally a
// tooltip, as the frame's styles ask. It keeps no state of its own; whoever shows it sends a
// VnCraftMaterialSet whenever a number changes.
class CVnCraftMaterial : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDestroy() override;

    void Set(const VnCraftMaterialSet& set) const;
};

void CVnCraftMaterial::OnFrameCreate(uintptr_t /*p1*/) {
    // The increment comes after the test, so the block runs only for the first slot alive. The
    // list must exist before the picture child below is created, which receives its handle.
    if (!s_elementImageUsers++) {
        ASSERT_TEXT(!s_elementImageList, "!s_elementImageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(VN_CRAFT_ART_ELEMENTS, path);
        s_elementImageList = FrameImageListCreateFromArt(
            2, 7, 18, Coord2u{16, 16}, Coord2u{128, 128}, path, VN_CRAFT_ELEMENT_IMAGES);
    }
    // Without the style there is no count child. Set looks the child up each time and skips the
    // text when it is absent.
    if (FrameTestStyles(m_frameId, VN_CRAFT_STYLE_COUNT))
        FrameCreate(m_frameId, VN_CRAFT_COUNT_STYLES, VN_CRAFT_MATERIAL_CHILD_COUNT, CtlTextProc, 0,
                    nullptr);
    const CtlImageListImage image{s_elementImageList, 0};
    FrameCreate(m_frameId, 0, VN_CRAFT_MATERIAL_CHILD_PICTURE, CtlImageListProc,
                reinterpret_cast<uintptr_t>(&image), nullptr);
    if (FrameTestStyles(m_frameId, VN_CRAFT_STYLE_TIP)) {
        FrameSetMouseFlags(m_frameId, VN_CRAFT_TIP_MOUSE_FLAGS, 0);
        const float offset[2] = {0, 0};
        FrameSetTipPlacement(m_frameId, 10, 3, offset);
    }
}

void CVnCraftMaterial::OnFrameDestroy() {
    ASSERT_TEXT(s_elementImageUsers, "s_elementImageList");
    // Testing the count before lowering it keeps it from wrapping below 0.
    if (s_elementImageUsers && !--s_elementImageUsers) {
        if (s_elementImageList)
            HandleClose(HandleFrom(s_elementImageList));
        // Cleared so that the next first slot finds no list and makes a new one, as its assertion
        // in OnFrameCreate demands.
        s_elementImageList = nullptr;
    }
}

// Brings picture, count and tooltip in line with one material. Each part is optional, and a part
// whose child or style is missing is passed over.
void CVnCraftMaterial::Set(const VnCraftMaterialSet& set) const {
    if (const FrameId picture = FrameGetChild(m_frameId, VN_CRAFT_MATERIAL_CHILD_PICTURE)) {
        // An element without an image gives ~0u. The picture is then hidden instead of keeping the
        // image of the material shown before.
        const uint32_t image = VnCraftElementImage(set.element);
        if (image != ~0u && s_elementImageList)
            FrameSendMsg(picture, CTLIMAGELIST_MSG_SET_INDEX, image, 0);
        FrameShow(picture, image != ~0u);
    }
    if (const FrameId count = FrameGetChild(m_frameId, VN_CRAFT_MATERIAL_CHILD_COUNT)) {
        CtlTextSetText(
            count, TextEncodeFormat(VN_CRAFT_TEXT_COUNT, {TextNum(TEXT_PARAM_NUM1, set.needed)}));
        // The same comparison as in VnCraftCostTip, so color and tooltip agree: carried equal to
        // needed shows as enough.
        CtlTextSetColor(count,
                        set.carried < set.needed ? VN_CRAFT_COLOR_SHORT : VN_CRAFT_COLOR_ENOUGH);
    }
    if (FrameTestStyles(m_frameId, VN_CRAFT_STYLE_TIP)) {
        // The range is checked before the name is asked for. A missing name and an empty one both
        // fall back to the no-name text, so the tooltip line has a name part in each case.
        const char16_t* name =
            set.element < ITEM_ELEMENTS ? ItemCliGetElementName(set.element) : nullptr;
        TextBuffer nameText;
        if (name && *name)
            TextConcatBuf(&nameText, name);
        else
            TextEncodeIdBuf(&nameText, VN_CRAFT_TEXT_NO_NAME);
        TextBuffer line;
        // The tooltip is built from the inside out: the name, then the line with the number
        // needed, then the enough or missing text around it. The buffers are locals because each
        // step takes the text before it by pointer.
        TextEncodeFormatBuf(
            &line, VN_CRAFT_TEXT_LINE,
            {TextNum(TEXT_PARAM_NUM1, set.needed), TextCoded(TEXT_PARAM_CODED1, nameText.Ptr())});
        VnCraftSetTip(m_frameId, VnCraftCostTip(line.Ptr(), set.needed, set.carried));
    }
}

bool CVnCraftMaterial::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                    uint32_t* result) {
    // A message that arrives before the instance exists, or without data, is left unhandled.
    if (hdr->msgId != VN_CRAFT_MSG_SET || !hdr->param || !*hdr->param || !p1)
        return false;
    Ptr<CVnCraftMaterial>(*hdr)->Set(*reinterpret_cast<const VnCraftMaterialSet*>(p1));
    *result = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Formula display

class CVnCraftFormula : public CUiCtlInstance {
public:
    // The display takes a formula id, a multiplier and a quantity and works out the numbers
    // itself. It does not remember them, so a change in the carried materials needs a new
    // VN_CRAFT_MSG_SET, which the owning entry sends from UpdateDisplay.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
};

void CVnCraftFormula::OnFrameCreate(uintptr_t /*p1*/) {
    // The count and tip styles of the display are passed on to its slots. Set them when the
    // display is created, since the slots make their children from them at creation.
    const uint32_t styles = VN_CRAFT_SLOT_STYLES |
                            FrameTestStyles(m_frameId, VN_CRAFT_STYLE_COUNT | VN_CRAFT_STYLE_TIP);
    // All slots are made once and start hidden; VN_CRAFT_MSG_SET then shows as many as the formula
    // has materials. The slot number is also the child code by which layout and update find the
    // frame.
    for (uint32_t slot = 0; slot < VN_CRAFT_FORMULA_SLOTS; ++slot)
        if (const FrameId frame =
                FrameCreate(m_frameId, styles, slot, VnCraftMaterialProc, 0, nullptr))
            FrameShow(frame, false);
}

void CVnCraftFormula::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (!layout)
        return;
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    // The width is divided by the fixed number of slots and not by the number shown, so a formula
    // with fewer materials does not get wider pictures.
    const float width = layout->clientWidth / VN_CRAFT_FORMULA_SLOTS;
    for (uint32_t slot = 0; slot < VN_CRAFT_FORMULA_SLOTS; ++slot)
        VnCraftPlace(FrameGetChild(m_frameId, slot),
                     FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_HEIGHT,
                     margins, VnCraftParams(FrameMarginsParams::INPUT_WIDTH_EXACT, width, 0));
}

bool CVnCraftFormula::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                   uint32_t* result) {
    if (hdr->msgId != VN_CRAFT_MSG_SET || !hdr->param || !*hdr->param || !p1)
        return false;
    *result = 0;
    const FrameId self = Ptr<CVnCraftFormula>(*hdr)->m_frameId;
    const auto& set = *reinterpret_cast<const VnCraftFormulaSet*>(p1);
    const ConstFormula* formula = ConstItemGetFormula(set.formula);
    // Ingredients beyond the slots are not displayed, though VnCraftGetLimit and Craft still count
    // them. An unknown formula gives 0 and hides all the slots.
    const uint32_t count = formula ? std::min(formula->ingredientCount, VN_CRAFT_FORMULA_SLOTS) : 0;
    for (uint32_t slot = 0; slot < VN_CRAFT_FORMULA_SLOTS; ++slot) {
        const FrameId frame = FrameGetChild(self, slot);
        if (!frame)
            continue;
        if (slot < count) {
            const ConstFormulaMaterial& material = formula->ingredients[slot];
            // Computed in 64 bits and cut to 32 for the slot. A material count of 10 with
            // multiplier 5 and quantity 3 needs 150.
            const uint64_t needed =
                uint64_t(material.count) * set.multiplier * uint64_t(set.quantity);
            // Without the element cache the slot reports 0 carried, so a material with a nonzero
            // need shows as short.
            const VnCraftMaterialSet slotSet{
                material.element, uint32_t(std::min<uint64_t>(needed, 0xffffffffu)),
                VnElementCacheExists() ? VnElementCacheGetTotal(material.element) : 0};
            FrameSendMsg(frame, VN_CRAFT_MSG_SET, reinterpret_cast<uintptr_t>(&slotSet), 0);
        }
        // Slots past the count are hidden here, which clears away the materials of a longer
        // formula shown earlier.
        FrameShow(frame, slot < count);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Skill point display

class CVnCraftSkillPoint : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
};

// Child 0 holds the number, which the message handler writes; child 1 is the image beside it.
void CVnCraftSkillPoint::OnFrameCreate(uintptr_t /*p1*/) {
    FrameCreate(m_frameId, 0x300, 0, CtlTextMlProc, 0, nullptr);
    FrameCreate(m_frameId, 0x300, 1, CtlImgProc, 0, nullptr);
}

bool CVnCraftSkillPoint::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                      uint32_t* result) {
    // Here p1 is the number itself and not a pointer, so unlike in the other displays a p1 of 0 is
    // a valid value and must not be refused.
    if (hdr->msgId != VN_CRAFT_MSG_SET || !hdr->param || !*hdr->param)
        return false;
    *result = 0;
    const FrameId self = Ptr<CVnCraftSkillPoint>(*hdr)->m_frameId;
    const auto n = uint32_t(p1);
    if (const FrameId text = FrameGetChild(self, 0))
        FrameSendMsg(text, CTLML_MSG_SET_TEXT,
                     reinterpret_cast<uintptr_t>(
                         TextEncodeFormat(VN_CRAFT_TEXT_COUNT, {TextNum(TEXT_PARAM_NUM1, n)})),
                     0);
    TextBuffer line;
    TextEncodeFormatBuf(&line, VN_CRAFT_TEXT_LINE,
                        {TextNum(TEXT_PARAM_NUM1, n),
                         TextCoded(TEXT_PARAM_CODED1, TextEncodeId(VN_CRAFT_TEXT_SKILL_POINTS))});
    // The number is the total for the chosen quantity, compared with the points the character has
    // at this moment. The entry has to send it again when that statistic changes, which it does
    // through UpdateLimit.
    VnCraftSetTip(self, VnCraftCostTip(line.Ptr(), n, CharCliGetStat(VN_CRAFT_STAT_SKILL_POINTS)));
    return true;
}

// ---------------------------------------------------------------------------
// Craft entry

class CVnCraftItem : public CVnItem {
public:
    // One class serves the list rows and the detail, told apart by IsDetail. Changes arrive here
    // as messages and lead to UpdateLimit, which recomputes the limit, refreshes the costs and, in
    // the detail, tells the page whether crafting is possible. What is not specific to crafting
    // goes to CVnItem.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void Refresh(bool reset) override;

    // 1 while at least one item can be crafted, else 0. UpdateLimit compares against it so that
    // overlay and page hear of changes only.
    uint32_t m_canCraft = 0;

private:
    bool Known() const {
        return m_itemId && ItemCliValidate(m_itemId);
    }
    uint32_t Quantity() const;
    bool UsesElement(uint32_t element) const;
    void UpdateDisplay(uint32_t quantity) const;
    void UpdateLimit(bool reset);

    // The item last logged as not craftable. UpdateLimit runs on many messages, and this keeps it
    // from logging the same item again each time.
    uint32_t m_loggedItemId = 0;
};

// Rows have no quantity box and count as 1. In the detail a value of 0 is raised to 1, so costs
// are never shown, nor a craft requested, for zero items.
uint32_t CVnCraftItem::Quantity() const {
    const FrameId quantity = Child(VN_CRAFT_ITEM_CHILD_QUANTITY);
    if (!IsDetail() || !quantity)
        return 1;
    const uint32_t value = VnQuantityGetValue(quantity);
    return value ? value : 1;
}

// Looks through the whole formula, including ingredients the display has no slot for, because
// those affect the limit as well. An item without a usable formula uses no element.
bool CVnCraftItem::UsesElement(uint32_t element) const {
    uint32_t multiplier = 0;
    const ConstFormula* formula = VnCraftFormula(m_itemId, &multiplier);
    for (uint32_t i = 0; formula && i < formula->ingredientCount; ++i)
        if (formula->ingredients[i].element == element)
            return true;
    return false;
}

// The cost children are made before the base class's create runs: an entry computes its limit
// while it is being made, and the update finds the children by their codes.
void CVnCraftItem::OnFrameCreate(uintptr_t p1) {
    const bool detail = IsDetail();
    const FrameId self = m_frameId;
    FrameCreate(self, VN_CRAFT_ITEM_GOLD_STYLES, VN_CRAFT_ITEM_CHILD_GOLD, GmGoldProc, 0, u"Gold");
    FrameCreate(self, VN_CRAFT_ITEM_FORMULA_STYLES, VN_CRAFT_ITEM_CHILD_FORMULA, VnCraftFormulaProc,
                0, u"Formula");
    // Hidden until UpdateDisplay finds a formula that costs skill points.
    if (const FrameId points =
            FrameCreate(self, VN_CRAFT_ITEM_SKILL_POINT_STYLES, VN_CRAFT_ITEM_CHILD_SKILL_POINT,
                        VnCraftSkillPointProc, 0, u"SkillPoint"))
        FrameShow(points, false);
    // Rows show the cost of a single item, so the quantity box belongs to the detail. It stays
    // hidden until UpdateLimit finds that more than one can be crafted.
    if (detail) {
        if (const FrameId quantity =
                FrameCreate(self, VN_CRAFT_ITEM_QUANTITY_STYLES, VN_CRAFT_ITEM_CHILD_QUANTITY,
                            VnQuantityProc, 0, u"QuantityEdit"))
            FrameShow(quantity, false);
        FrameRegisterMsg(self, VN_CRAFT_UI_GOLD);
    }
    FrameRegisterMsg(self, VN_CRAFT_UI_STAT);
    CVnItem::OnFrameCreate(p1);
}

void CVnCraftItem::Refresh(bool reset) {
    CVnItem::Refresh(reset);
    UpdateLimit(reset);
}

// Shows the costs for a quantity without changing the entry. With a gold cost of 250 and a
// quantity of 3 the gold shown is 750. The products are made in 64 bits and cut to 32 for the
// child frames. Without a usable formula gold and points are 0.
void CVnCraftItem::UpdateDisplay(uint32_t quantity) const {
    uint32_t multiplier = 0;
    const ConstFormula* formula = VnCraftFormula(m_itemId, &multiplier);
    const uint64_t gold = formula ? uint64_t(quantity) * formula->goldCost : 0;
    const uint64_t points = formula ? uint64_t(quantity) * formula->skillPointCost : 0;
    if (const FrameId frame = Child(VN_CRAFT_ITEM_CHILD_GOLD))
        FrameSendMsg(frame, GOLD_MSG_SET_AMOUNT, std::min(gold, VN_CRAFT_GOLD_MAX), 0);
    if (const FrameId frame = Child(VN_CRAFT_ITEM_CHILD_SKILL_POINT)) {
        FrameSendMsg(frame, VN_CRAFT_MSG_SET, std::min<uint64_t>(points, 0xffffffffu), 0);
        // Shown by the cost of one item, so the points disappear for formulas that have none.
        FrameShow(frame, formula && formula->skillPointCost != 0);
    }
    if (const FrameId frame = Child(VN_CRAFT_ITEM_CHILD_FORMULA)) {
        // ITEM_FORMULAS stands in for the formula id when the item has no usable formula. The
        // display multiplies the quantity in by itself, so it gets the plain numbers and not a
        // total.
        const VnCraftFormulaSet set{formula ? ItemCliGetFormula(m_itemId) : ITEM_FORMULAS,
                                    multiplier, quantity};
        FrameSendMsg(frame, VN_CRAFT_MSG_SET, reinterpret_cast<uintptr_t>(&set), 0);
    }
}

// The one place where an entry's limit, costs and craftable state are brought up to date. Reset is
// for a newly shown item: the quantity goes back to 1 and the state is announced even if
// unchanged. Without reset the player's quantity is kept.
void CVnCraftItem::UpdateLimit(bool reset) {
    uint32_t limit = 0;
    if (Known()) {
        uint32_t multiplier = 0;
        if (!VnCraftFormula(m_itemId, &multiplier) && m_loggedItemId != m_itemId) {
            m_loggedItemId = m_itemId;
            LogMsg(LOG_DEBUG,
                   "Vendor: crafter item %u has no formula or a multiplier of 0; not craftable",
                   m_itemId);
        }
        // The limit depends on the cached material totals, so without a cache it is 0. It is also
        // 0 for an entry that has no known item.
        limit = VnElementCacheExists() ? VnCraftGetLimit(m_itemId) : 0;
    }
    if (IsDetail()) {
        if (const FrameId quantity = Child(VN_CRAFT_ITEM_CHILD_QUANTITY)) {
            // The maximum is set before the quantity is reset or read, so the costs below are
            // computed under the new limit.
            FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAX, limit, 0);
            // With a limit of 0 or 1 there is nothing to choose and the box is hidden.
            FrameShow(quantity, limit > 1);
            if (reset)
                VnQuantitySetValue(quantity, 1);
        }
        UpdateDisplay(reset ? 1 : Quantity());
    } else {
        UpdateDisplay(1);
    }
    const uint32_t can = limit != 0 ? 1 : 0;
    // A limit falling from 5 to 3 leaves the state at 1: the costs above are refreshed, but
    // overlay and page are not troubled. A reset goes on regardless, because the page's button
    // must follow the new item even when the old one had the same state.
    if (!reset && can == m_canCraft)
        return;
    m_canCraft = can;
    RefreshOverlay();
    // Rows do not report, since the page's craft button follows the detail alone.
    if (IsDetail())
        FrameNotifyParent(m_frameId, VN_CRAFT_ITEM_NOTIFY_CAN, can, 0);
}

// The quantity in the notification is used directly. Only the displayed costs depend on it; the
// limit does not, so UpdateLimit is not needed. A value of 0 shows the costs of 1, as Quantity
// would.
void CVnCraftItem::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify && notify->childCode == VN_CRAFT_ITEM_CHILD_QUANTITY &&
        notify->notifyId == VN_QUANTITY_NOTIFY_CHANGED && Known())
        UpdateDisplay(std::max<uint32_t>(uint32_t(notify->notifyData), 1));
}

// The detail has a fixed height; a row's requested size is left as it came in.
void CVnCraftItem::OnFrameCalcSize(uintptr_t p1) {
    if (!IsDetail())
        return;
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (calc && calc->outSize)
        calc->outSize[1] = VN_CRAFT_DETAIL_HEIGHT;
}

void CVnCraftItem::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (!layout)
        return;
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    constexpr uint32_t exact =
        FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
    if (IsDetail()) {
        // The detail keeps a border of half a text line on its edges, so its spacing follows the
        // font.
        FrameMarginsInset(FrameTextStyleGetHeight(m_frameId, 0) / 2, FRAME_MARGINS_EDGE_FLAGS,
                          margins);
        // The order from here on matters, as the calls share the margins. Frames hidden by
        // UpdateDisplay or UpdateLimit are skipped by VnCraftPlace.
        VnCraftPlace(Child(VN_CRAFT_ITEM_CHILD_GOLD), 280, margins, VnCraftParams(exact, 80, 14));
        VnCraftPlace(Child(VN_CRAFT_ITEM_CHILD_FORMULA), 152, margins);
        VnCraftPlace(Child(VN_CRAFT_ITEM_CHILD_SKILL_POINT), 24, margins);
        VnCraftPlace(Child(VN_CRAFT_ITEM_CHILD_QUANTITY), 138, margins,
                     VnCraftParams(exact, 76, 32));
        VnCraftPlace(Child(VN_ITEM_CHILD_PICTURE), 148, margins, VnCraftParams(exact, 39, 48));
        VnCraftPlace(Child(VN_ITEM_CHILD_NAME), 134, margins,
                     VnCraftParams(FrameMarginsParams::INPUT_HEIGHT_MIN, 0, 48));
        VnCraftPlace(Child(VN_ITEM_CHILD_DESCRIPTION), 96, margins);
        return;
    }
    // The highlight works on its own copy, so its inset of 2 leaves the margins of the other
    // children as they were.
    float highlight[4] = {margins[0], margins[1], margins[2], margins[3]};
    FrameMarginsInset(2, FRAME_MARGINS_EDGE_FLAGS, highlight);
    VnCraftPlace(Child(VN_ITEM_CHILD_HIGHLIGHT), 96, highlight);
    VnCraftPlace(Child(VN_CRAFT_ITEM_CHILD_GOLD), 138, margins, VnCraftParams(exact, 80, 14));
    VnCraftPlace(Child(VN_CRAFT_ITEM_CHILD_FORMULA), 138, margins);
    VnCraftPlace(Child(VN_CRAFT_ITEM_CHILD_SKILL_POINT), 138, margins);
    VnCraftPlace(Child(VN_ITEM_CHILD_PICTURE), 134, margins, VnCraftParams(exact, 20, 24));
    VnCraftPlace(Child(VN_ITEM_CHILD_NAME), 134, margins);
}

bool CVnCraftItem::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                uint32_t* result) {
    switch (hdr->msgId) {
        // The answer goes through p2, which must point to a uint32_t. The entry must hold an item,
        // and a detail its quantity box.
        case VN_CRAFT_ITEM_MSG_GET_QUANTITY: {
            ASSERT_TEXT(*hdr->param, "*hdr.param");
            ASSERT_TEXT(p2, "quantity");
            const CVnCraftItem* item = Ptr<CVnCraftItem>(*hdr);
            ASSERT_TEXT(item->m_itemId, "m_itemId");
            ASSERT_TEXT(!item->IsDetail() || item->Child(VN_CRAFT_ITEM_CHILD_QUANTITY),
                        "quantityFrame");
            *reinterpret_cast<uint32_t*>(p2) = item->Quantity();
            *result = 0;
            return true;
        }
        case VN_CRAFT_ITEM_MSG_MATERIAL: {
            if (!hdr->param || !*hdr->param)
                return false;
            CVnCraftItem* item = Ptr<CVnCraftItem>(*hdr);
            // An element of ITEM_ELEMENTS or above means that any material may have changed, so
            // the entry updates without looking. Otherwise entries whose formula does not use the
            // element skip the work.
            if (item->Known() && (uint32_t(p1) >= ITEM_ELEMENTS || item->UsesElement(uint32_t(p1))))
                item->UpdateLimit(false);
            *result = 0;
            return true;
        }
        case VN_CRAFT_UI_STAT:
        case VN_CRAFT_UI_GOLD: {
            if (!hdr->param || !*hdr->param)
                return false;
            CVnCraftItem* item = Ptr<CVnCraftItem>(*hdr);
            const bool stat = hdr->msgId == VN_CRAFT_UI_STAT;
            // For a statistic message p1 names the statistic, and those other than the skill
            // points do not affect the limit. A gold message updates the entry whatever it
            // carries.
            if (item->Known() && (!stat || uint32_t(p1) == VN_CRAFT_STAT_SKILL_POINTS))
                item->UpdateLimit(false);
            *result = 0;
            return true;
        }
        default:
            return CVnItem::OnOwnMessage(hdr, p1, p2, result);
    }
}

// ---------------------------------------------------------------------------
// Crafter page

uint32_t s_cachePages = 0;  // crafter pages sharing the element cache

// The page ties list, detail and button together. Selecting a row copies its item to the detail,
// the detail reports whether it can be crafted, and that report enables the button. Item messages
// update the element cache first and are then passed to the entries, which recompute their limits
// from it. A click on the button ends in Craft, and its outcome comes back as a transaction
// message.
class CVnCraftPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDestroy() override;
    void OnFrameNotify(uintptr_t p1) override;

    uint32_t m_flags = 0;
    // The item ids that have a row, each once, in the order of the offer. MaterialChanged uses
    // them to reach the rows.
    TArray<uint32_t> m_offered{16};

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void Craft();
    void ShowError(const char16_t* coded);
    void ListNotify(const FrameMsgNotify& notify);
    void MaterialChanged(uint32_t element) const;
    void OnItem(uint32_t msgId, const uint32_t* words) const;
};

void CVnCraftPage::OnFrameCreate(uintptr_t p1) {
    // p1 points to the create parameter, which is itself the pointer to the service description;
    // hence the two steps.
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "service");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_CRAFT,
                "service.service == CHAR_TRANSACTION_CRAFT");
    if (!service)
        return;
    const FrameId self = m_frameId;
    // Registered here for the page alone. The entries do not follow item messages for their
    // materials but wait for VN_CRAFT_ITEM_MSG_MATERIAL, so they recompute after the cache has
    // changed.
    for (const uint32_t msg : {VN_UI_TRANSACTION_FAILED, VN_UI_TRANSACTION_DONE, VN_CRAFT_UI_PLACED,
                               VN_CRAFT_UI_REMOVED, VN_ITEM_UI_CHANGED})
        FrameRegisterMsg(self, msg);
    // The entries read the cache as they are made. There is one cache:
    // crafter pages open at once share it, and the last one frees it.
    if (!s_cachePages++ && !VnElementCacheExists())
        VnElementCacheCreate();

    FrameCreate(self, VN_CRAFT_HELP_STYLES, VN_CRAFT_CHILD_HELP, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_CRAFT_TEXT_HELP)), u"TxtHelp");
    FrameCreate(self, VN_CRAFT_GOLD_INV_STYLES, VN_CRAFT_CHILD_GOLD_INV, GmGoldProc, 0, u"GoldInv");
    if (const FrameId text =
            FrameCreate(self, VN_CRAFT_TXT_GOLD_STYLES, VN_CRAFT_CHILD_TXT_GOLD, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(VN_CRAFT_TEXT_GOLD)), u"TxtGold"))
        CtlTextSetColor(text, GOLD_COLOR_TEXT);
    const CtlViewChild page{VN_CRAFT_LIST_STYLES, CtlFrameListSelectProc, 0};
    if (const FrameId view =
            FrameCreate(self, VN_CRAFT_VIEW_STYLES, VN_CRAFT_CHILD_LIST, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), u"ListItems"))
        FramePushClass(view, UiCtlBackgroundProc, 0);
    if (const FrameId detail = FrameCreate(self, VN_CRAFT_DETAIL_STYLES, VN_CRAFT_CHILD_DETAIL,
                                           VnCraftItemProc, 0, u"Detail"))
        FrameShow(detail, false);
    if (const FrameId craft = FrameCreate(self, VN_CRAFT_BTN_CRAFT_STYLES, VN_CRAFT_CHILD_CRAFT,
                                          UiCtlBtnProc, 0, u"BtnCraft")) {
        CtlBtnSetText(craft, TextEncodeId(VN_CRAFT_TEXT_CRAFT));
        // Disabled until the detail reports a craftable item through VN_CRAFT_ITEM_NOTIFY_CAN.
        FrameEnable(craft, false);
    }
    if (const FrameId exit = FrameCreate(self, VN_CRAFT_BTN_EXIT_STYLES, VN_CRAFT_CHILD_EXIT,
                                         UiCtlBtnProc, 0, u"BtnExit"))
        CtlBtnSetText(exit, TextEncodeId(VN_CRAFT_TEXT_EXIT));
    // The rows come last: the list selects its first row as it is added,
    // and the detail must be there to show it.
    const FrameId view = Child(VN_CRAFT_CHILD_LIST);
    const FrameId list = view ? CtlViewGetPage(view) : 0;
    // The offer is the server's: unknown and repeated ids get no row.
    for (uint32_t i = 0; list && service->list && i < service->count; ++i) {
        const uint32_t itemId = service->list[i];
        if (!itemId || !ItemCliValidate(itemId)) {
            LogMsg(LOG_DEBUG, "Vendor: crafter item %u unknown; not listed", itemId);
            continue;
        }
        // The item id is the row's key in the list, so a row already found under it marks a
        // repeated id.
        if (CtlFrameListGetItemFrameId(list, itemId))
            continue;
        const VnItemInfo info{itemId};
        // An id is remembered only when its row was really added.
        if (CtlFrameListAddItem(list, 0, itemId, VnCraftItemProc,
                                reinterpret_cast<uintptr_t>(&info)))
            m_offered.Add(itemId);
    }
    if (FrameIsValid(self))
        FrameApplyForm(self, u"VnCraft");
}

void CVnCraftPage::OnFrameDestroy() {
    // Mirrors OnFrameCreate: the cache goes with the last page, and the count is tested first so
    // that it cannot wrap below 0.
    if (s_cachePages && !--s_cachePages && VnElementCacheExists())
        VnElementCacheDestroy();
}

// The box always takes the same child code, so an older one is destroyed before the new one is
// made.
void CVnCraftPage::ShowError(const char16_t* coded) {
    if (const FrameId old = Child(VN_CRAFT_CHILD_ERROR))
        FrameDestroy(old);
    UiErrorCreateBox(m_frameId, VN_CRAFT_CHILD_ERROR, coded, false, false);
}

// Checks the request again from the current state before sending, because the enabled button
// reflects the last update only. Apart from too many stacks, which the player is told about, a
// failed check is logged and nothing is sent. The item comes from the detail, not from the list.
void CVnCraftPage::Craft() {
    const FrameId detail = Child(VN_CRAFT_CHILD_DETAIL);
    const uint32_t itemId = detail ? VnItemGetItemId(detail) : 0;
    ASSERT_TEXT(itemId, "itemId");
    uint32_t multiplier = 0;
    const ConstFormula* formula = VnCraftFormula(itemId, &multiplier);
    if (!formula || !VnElementCacheExists()) {
        LogMsg(LOG_DEBUG, "Vendor: crafter item %u cannot be crafted; nothing sent", itemId);
        return;
    }
    uint32_t quantity = 1;
    // The variable starts at 1 and keeps that value if the detail does not answer.
    FrameSendMsg(detail, VN_CRAFT_ITEM_MSG_GET_QUANTITY, 0, reinterpret_cast<uintptr_t>(&quantity));
    // Multiplier and quantity both scale the materials, while gold scales with the quantity alone.
    // For 3 items with multiplier 2 a material count of 10 needs 3 * 2 * 10 = 60.
    const uint64_t runs = uint64_t(quantity) * multiplier;
    const uint64_t gold = uint64_t(quantity) * formula->goldCost;
    // Must come before the casts below, where gold is narrowed to 32 bits and the quantity to 8.
    if (gold > VN_CRAFT_GOLD_MAX || quantity > VN_CRAFT_LIMIT_STACKABLE) {
        LogMsg(LOG_DEBUG, "Vendor: craft of item %u beyond the gold range; nothing sent", itemId);
        return;
    }
    TArray<uint32_t> stacks{16};
    for (uint32_t m = 0; m < formula->ingredientCount; ++m) {
        const ConstFormulaMaterial& material = formula->ingredients[m];
        const uint64_t needed = runs * material.count;
        uint64_t sum = 0;
        uint32_t iterator = 0;
        // Takes stacks in the cache's order until the need is covered. A need of 60 with stacks of
        // 25 takes three of them, 75 in all. The iterator starts at 0 for each material, and a
        // stack of 0 means the cache has no more for this element.
        while (sum < needed) {
            const uint32_t stack = VnElementCacheNextItem(material.element, &iterator);
            if (!stack)
                break;
            stacks.Add(stack);
            sum += ItemCliGetQuantity(stack);
        }
        if (sum < needed) {
            LogMsg(LOG_DEBUG, "Vendor: materials of element %u short for item %u; nothing sent",
                   material.element, itemId);
            return;
        }
    }
    // Also guards the array below, which has room for exactly this many stacks.
    if (stacks.Count() > CHAR_MAX_TRANSACT_ITEM_COUNT) {
        ShowError(TextEncodeId(VN_CRAFT_TEXT_TOO_MANY_STACKS));
        return;
    }
    // The stacks go whole: with the crafted quantity in the message every
    // item given needs its quantity too.
    uint8_t whole[CHAR_MAX_TRANSACT_ITEM_COUNT];
    // Quantities travel as single bytes, so a larger stack is given as 255.
    for (uint32_t i = 0; i < stacks.Count(); ++i)
        whole[i] = uint8_t(std::min<uint32_t>(ItemCliGetQuantity(stacks[i]), 255));
    const auto amount = uint8_t(quantity);
    CharCliSendPurchase(CHAR_TRANSACTION_CRAFT, uint32_t(gold), stacks.Ptr(), stacks.Count(), whole,
                        0, &itemId, 1, &amount);
    // Marks the request as this page's own; OnOwnMessage reports the outcome only while this is
    // set.
    m_flags |= VN_CRAFT_FLAG_PENDING;
}

// Handles selection, deselection and notifications passed on from a row. Selecting does not touch
// the craft button here, since the detail reports the state of its new item itself.
void CVnCraftPage::ListNotify(const FrameMsgNotify& notify) {
    const FrameId detail = Child(VN_CRAFT_CHILD_DETAIL);
    const FrameId craft = Child(VN_CRAFT_CHILD_CRAFT);
    if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
        const FrameId view = Child(VN_CRAFT_CHILD_LIST);
        const FrameId list = view ? CtlViewGetPage(view) : 0;
        // The notification carries the item id under which the row was added, not a frame.
        const FrameId row =
            list ? CtlFrameListGetItemFrameId(list, uint32_t(notify.notifyData)) : 0;
        if (!row || !detail)
            return;
        VnItemSetItemInfo(detail, VnItemGetItemInfo(row));
        if (FrameIsValid(detail))
            FrameShow(detail, true);
    } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED) {
        if (detail) {
            // The item is cleared as well as hidden, and the button is disabled here because no
            // item is left to craft.
            VnItemClear(detail);
            FrameShow(detail, false);
        }
        if (craft)
            FrameEnable(craft, false);
    } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && notify.notifyData) {
        // The list wraps a row's notification in its own: the data is a pointer to the inner one.
        const auto& row = *reinterpret_cast<const FrameMsgNotify*>(notify.notifyData);
        // A double click goes through the button, so it does nothing while the button is disabled
        // and otherwise takes the same path as a click.
        if (row.notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICKED && craft && FrameIsEnabled(craft))
            CtlBtnPress(craft);
    }
}

void CVnCraftPage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    // Notifications below FRAME_NOTIFY_EX are ignored before the child code is looked at.
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    switch (notify->childCode) {
        case VN_CRAFT_CHILD_CRAFT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Craft();
            break;
        case VN_CRAFT_CHILD_EXIT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_CRAFT_CHILD_LIST:
            ListNotify(*notify);
            break;
        case VN_CRAFT_CHILD_DETAIL:
            // Sent by the detail from UpdateLimit, with 1 when at least one item can be crafted
            // and 0 when none can.
            if (notify->notifyId == VN_CRAFT_ITEM_NOTIFY_CAN)
                if (const FrameId craft = Child(VN_CRAFT_CHILD_CRAFT))
                    FrameEnable(craft, notify->notifyData != 0);
            break;
        default:
            break;
    }
}

// Must be called after the cache has been changed, because the entries read the new totals while
// they handle the message. The detail is reached directly and the rows through the remembered ids;
// a row that no longer exists is skipped.
void CVnCraftPage::MaterialChanged(uint32_t element) const {
    if (const FrameId detail = Child(VN_CRAFT_CHILD_DETAIL))
        FrameSendMsg(detail, VN_CRAFT_ITEM_MSG_MATERIAL, element, 0);
    const FrameId view = Child(VN_CRAFT_CHILD_LIST);
    const FrameId list = view ? CtlViewGetPage(view) : 0;
    for (const uint32_t itemId : m_offered)
        if (const FrameId row = list ? CtlFrameListGetItemFrameId(list, itemId) : 0)
            FrameSendMsg(row, VN_CRAFT_ITEM_MSG_MATERIAL, element, 0);
}

void CVnCraftPage::OnItem(uint32_t msgId, const uint32_t* words) const {
    if (!VnElementCacheExists())
        return;
    // The messages differ in layout: a changed item has its id in word 0, a placed or removed one
    // in word 1 behind the inventory.
    const uint32_t itemId = msgId == VN_ITEM_UI_CHANGED ? words[0] : words[1];
    // An item already gone from the item client may change any element.
    const uint32_t element = ItemCliIsDetailed(itemId) ? ItemCliGetElement(itemId) : ITEM_ELEMENTS;
    // Stays false for items outside the basic bags and for changes the cache reports as without
    // effect, so the entries are not recomputed for them.
    bool changed = false;
    if (msgId == VN_CRAFT_UI_PLACED)
        changed = ItemCliIsBasicBagSlot(int(words[2])) && VnElementCacheAddItem(itemId);
    else if (msgId == VN_CRAFT_UI_REMOVED)
        changed = ItemCliIsBasicBagSlot(int(words[2])) && VnElementCacheRemoveItem(itemId);
    else
        changed = VnElementCacheUpdateItem(itemId);
    if (changed)
        MaterialChanged(element);
}

bool CVnCraftPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                uint32_t* result) {
    const uint32_t msgId = hdr->msgId;
    if (msgId != VN_UI_TRANSACTION_FAILED && msgId != VN_UI_TRANSACTION_DONE &&
        msgId != VN_CRAFT_UI_PLACED && msgId != VN_CRAFT_UI_REMOVED && msgId != VN_ITEM_UI_CHANGED)
        return false;
    // The transaction and item messages handled here all deliver their data through p1, so a null
    // p1 is left unhandled.
    if (!hdr->param || !*hdr->param || !p1)
        return false;
    *result = 0;
    CVnCraftPage* page = Ptr<CVnCraftPage>(*hdr);
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    if (msgId != VN_UI_TRANSACTION_FAILED && msgId != VN_UI_TRANSACTION_DONE) {
        page->OnItem(msgId, words);
        return true;
    }
    // Word 0 is the kind of transaction. Outcomes of other kinds, or of a craft this page did not
    // send, are taken as handled but change nothing.
    if (words[0] != CHAR_TRANSACTION_CRAFT || !(page->m_flags & VN_CRAFT_FLAG_PENDING))
        return true;
    page->m_flags &= ~VN_CRAFT_FLAG_PENDING;
    if (msgId == VN_UI_TRANSACTION_FAILED) {
        // For a failure word 1 is the error code, which is turned into a text for this kind of
        // transaction.
        page->ShowError(TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_CRAFT, words[1])));
    } else {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(VN_CRAFT_SOUND_DONE, path);
        UiPlaySound(path, 0);
    }
    return true;
}

}  // namespace

// Image indexes equal the element number except that 38 and 40 are swapped: 5 gives 5, 38 gives 40
// and 40 gives 38. Elements from ITEM_ELEMENTS on give ~0u, which the material slot takes as no
// picture.
uint32_t VnCraftElementImage(uint32_t element) {
    if (element == 38)
        return 40;
    if (element == 40)
        return 38;
    return element < ITEM_ELEMENTS ? element : ~0u;
}

// The limit is the smallest quotient of what is carried and what one item costs. With 1000 gold at
// 250 each (4), 3 skill points at 1 each (3) and 50 of a material at count 10 with multiplier 2
// (50 / 20 = 2), the result is 2 before the item's own cap. It reads the element cache, so callers
// check first that one exists.
uint32_t VnCraftGetLimit(uint32_t itemId) {
    uint32_t multiplier = 0;
    const ConstFormula* formula = VnCraftFormula(itemId, &multiplier);
    if (!formula)
        return 0;
    uint64_t limit = 0xffffffffu;
    // Costs of 0 are skipped, which also avoids a division by 0. Without an inventory a gold cost
    // cannot be paid and the limit is 0.
    if (formula->goldCost)
        limit = ItemCliHasInventory() ? ItemCliGetGold() / formula->goldCost : 0;
    if (formula->skillPointCost)
        limit = std::min<uint64_t>(
            limit, CharCliGetStat(VN_CRAFT_STAT_SKILL_POINTS) / formula->skillPointCost);
    for (uint32_t m = 0; m < formula->ingredientCount; ++m) {
        const ConstFormulaMaterial& material = formula->ingredients[m];
        // A material that needs 0 per item makes the item not craftable instead of dividing by 0.
        // The limit then stays 0, since later materials can only lower it.
        const uint64_t perItem = uint64_t(material.count) * multiplier;
        limit = perItem
                    ? std::min<uint64_t>(limit, VnElementCacheGetTotal(material.element) / perItem)
                    : 0;
    }
    // An item the client has no details for counts as having no flags and so gets the cap for
    // items that do not stack.
    const uint32_t flags = ItemCliIsDetailed(itemId) ? ItemCliGetData(itemId)->flags : 0;
    // One at a time, but only when one can be paid for at all.
    if (flags & VN_CRAFT_ITEM_FLAG_SINGLE)
        return limit ? 1 : 0;
    const uint32_t cap =
        (flags & VN_CRAFT_ITEM_FLAG_STACKABLE) ? VN_CRAFT_LIMIT_STACKABLE : VN_CRAFT_LIMIT_SINGLE;
    // A formula without any costs ends up at the cap alone. The cap also brings the 64-bit value
    // into the range of the 32-bit result.
    return uint32_t(std::min<uint64_t>(limit, cap));
}

uint32_t VnCraftPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnCraftPage>(hdr, p1, p2);
}

// Used for the list rows and for the detail alike; the frame's own setup decides which of the two
// an instance is.
uint32_t VnCraftItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnCraftItem>(hdr, p1, p2);
}

uint32_t VnCraftFormulaProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnCraftFormula>(hdr, p1, p2);
}

uint32_t VnCraftMaterialProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnCraftMaterial>(hdr, p1, p2);
}

uint32_t VnCraftSkillPointProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnCraftSkillPoint>(hdr, p1, p2);
}
