// The template summary and its texts: see TemplatesSummary.h.
#include "Vh/Ui/Game/Templates/TemplatesSummary.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmChatLog.h"
#include "Vh/Ui/Game/GmTipSkill.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

// Builds coded texts that describe a skill or equipment template, and runs a frame that shows such
// a template in a pane. The summary gets either a store id or a record by message, keeps both
// record types and a kind that says which is current, and TsRefresh turns that state into child
// frames: name, pane, error and code button. It passes the target agent and then the record to the
// pane, which skips a record it already shows and otherwise updates its images and texts. One
// templated procedure serves both pane types through a table of operations. Each size function
// repeats the arithmetic of its layout function, so the two have to change together.
const char16_t* Literal(const char16_t* text) {
    return TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, text)});
}

// The coded name of a profession, null for none (or a value past the table).
const char16_t* ProfessionPart(uint32_t profession, bool warn) {
    if (profession == CHAR_PROFESSION_NONE || profession >= CHAR_PROFESSIONS)
        return nullptr;
    const char16_t* name = TextEncodeId(ConstCharGetProfessionName(profession));
    return warn ? TemplatesSummaryWarning(name) : name;
}

}  // namespace

// The default also covers the value for no error, which TsRefresh passes when the template id
// itself is not valid and no read was tried.
uint32_t TemplatesSummaryErrorTextId(uint32_t storeError) {
    switch (storeError) {
        case ACCOUNT_TEMPLATE_ERROR_INVALID:
            return TEMPLATES_SUMMARY_TEXT_ERROR_DATA;
        case ACCOUNT_TEMPLATE_ERROR_FILE:
            return TEMPLATES_SUMMARY_TEXT_ERROR_FILE;
        default:
            return TEMPLATES_SUMMARY_TEXT_ERROR_OTHER;
    }
}

// Joins three coded pieces: the opening colour tag, the text and the closing tag. The tags are
// encoded as literals because plain characters cannot be mixed into a coded string.
const char16_t* TemplatesSummaryWarning(const char16_t* coded) {
    const char16_t* text = TextConcat(Literal(u"<c=@Warning>"), coded);
    return TextConcat(text, Literal(u"</c>"));
}

const char16_t* TemplatesSummarySkillProfessionText(uint32_t targetAgentId,
                                                    const AccountTemplateDataSkill* data) {
    // Without a target the check is skipped and the flags stay 0, so no profession is marked as a
    // warning.
    uint32_t flags = 0;
    if (targetAgentId)
        TemplatesSkillsCanApply(targetAgentId, data, &flags);
    const char16_t* primary =
        ProfessionPart(data->profPrimary, flags & TEMPLATES_CAN_APPLY_ERROR_PROFESSION);
    // The secondary is named just when the record makes use of it. If it is none or past the
    // table, the text falls back to the primary alone.
    if (AccountTemplateUsesSecondary(*data)) {
        const char16_t* secondary =
            ProfessionPart(data->profSecondary, flags & TEMPLATES_CAN_APPLY_ERROR_SECONDARY);
        if (secondary) {
            // A missing primary is written out as the text for none here, so that the secondary
            // keeps its second place.
            return TextEncodeFormat(
                TEMPLATES_SUMMARY_TEXT_TWO_PROFESSIONS,
                {TextCoded(TEXT_PARAM_CODED1,
                           primary ? primary : TextEncodeId(TEMPLATES_SUMMARY_TEXT_NONE)),
                 TextCoded(TEXT_PARAM_CODED1 + 1, secondary)});
        }
    }
    return primary ? primary : TextEncodeId(TEMPLATES_SUMMARY_TEXT_NONE);
}

const char16_t* TemplatesSummaryEquipmentProfessionText(uint32_t targetAgentId,
                                                        const AccountTemplateDataEquip* data) {
    // The profession is found by checking against an agent, so without a target the controlled
    // character stands in.
    const uint32_t agent = targetAgentId ? targetAgentId : CharCliAgentGetControlled();
    if (!agent)
        return nullptr;
    uint32_t flags = 0;
    // Starts past the table, meaning not found. If the check leaves it so, the result is null and
    // TsEquipProfession hides the line.
    uint32_t profession = CHAR_PROFESSIONS;
    TemplatesEquipmentCanApply(agent, data, &flags, &profession);
    if (profession >= CHAR_PROFESSIONS)
        return nullptr;
    const char16_t* name = TextEncodeId(ConstCharGetProfessionName(profession));
    return flags & TEMPLATES_CAN_APPLY_ERROR_PROFESSION ? TemplatesSummaryWarning(name) : name;
}

const char16_t* TemplatesSummaryAttributeText(const AccountTemplateDataSkill* data) {
    // The count comes from the record and is limited to the array size before it is used as a
    // bound.
    const uint32_t count = std::min<uint32_t>(data->attribCount, ACCOUNT_TEMPLATE_ATTRIBS);
    std::array<uint32_t, ACCOUNT_TEMPLATE_ATTRIBS> order{};
    uint32_t used = 0;
    // Collects the positions of entries with a known attribute, not the attributes themselves, so
    // that value and name can still be looked up together after sorting.
    for (uint32_t i = 0; i < count; ++i)
        if (data->attrib[i] < CHAR_ATTRIBS)
            order[used++] = i;
    if (!used)
        return nullptr;
    // Highest rank first, equal ranks in record order; named from the end.
    std::stable_sort(order.begin(), order.begin() + used, [&](uint32_t a, uint32_t b) {
        return data->attribValue[a] > data->attribValue[b];
    });
    const char16_t* text = nullptr;
    // Walks the sorted positions backwards. Ranks 9, 12, 9 in record order sort to positions 1, 0,
    // 2 and are then named 2, 0, 1, so the text gives 9, 9, 12.
    for (uint32_t i = used; i-- > 0;) {
        const uint32_t entry = order[i];
        const char16_t* item = TextEncodeFormat(
            TEMPLATES_SUMMARY_TEXT_ATTRIB,
            {TextNum(TEXT_PARAM_NUM1, data->attribValue[entry]),
             TextCoded(TEXT_PARAM_CODED1,
                       TextEncodeId(ConstAttribGetNameTextId(data->attrib[entry])))});
        text = text ? TextConcat(TextAppendId(text, TEMPLATES_SUMMARY_TEXT_SEPARATOR), item) : item;
    }
    return text;
}

// Maps a recorded skill to the one to show in the current mission. 0 and ids past the table come
// back unchanged, so callers still have to check the result.
uint32_t TemplatesSummaryShownSkill(uint32_t skill, bool pvpMission, bool sealedDeckMission) {
    if (!skill || skill >= SKILLS)
        return skill;
    if (pvpMission) {
        const ConstSkill* row = ConstSkillGetData(skill);
        // The flag marks a skill that already is the paired form; without that test such a skill
        // would be swapped back through its own pair.
        if (row && row->pairedSkill < SKILLS && !(row->flags & CONST_SKILL_FLAG_PAIRED_FORM))
            skill = row->pairedSkill;
    }
    // Tested after the PvP swap, so it applies to the skill that swap produced.
    if (sealedDeckMission && skill == TEMPLATES_SKILL_SEALED_BASE)
        skill = TEMPLATES_SKILL_SEALED;
    return skill;
}

bool TemplatesSummaryIsPvpMission() {
    // Either sign is enough: the mission's flag or its type.
    return (MissionCliGetMissionFlags() & TEMPLATES_SUMMARY_MISSION_FLAG_PVP) ||
           MissionCliGetMissionType() == TEMPLATES_SUMMARY_MISSION_TYPE_PVP;
}

bool TemplatesSummaryIsSealedDeckMission() {
    return ConstSealedDeckIsMission(MissionCliGetMissionId());
}

// ---------------------------------------------------------------------------
// The summary frame and its panes

namespace {

constexpr uint32_t TS_PANE_STYLES = 0x300;
constexpr uint32_t TS_CHILD_STYLES = 0x300;
constexpr uint32_t TS_BUTTON_STYLES = 0x40300;
constexpr uint32_t TS_STACK_FLAGS =
    FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_TAKE_HEIGHT;
constexpr uint32_t TS_ROW_FLAGS = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_TAKE_WIDTH;
constexpr uint32_t TS_TEXT_FLAGS =
    FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TAKE_HEIGHT;
// Makes the placement use the given width and height as they are, for the square images in both
// panes.
constexpr uint32_t TS_EXACT =
    FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
// Used in the size functions and in the layout functions; a gap added to one alone would cut off
// or misplace the last child.
constexpr float TS_GAP = 2;

// The kind tells which of the two records is current and which pane exists; ACCOUNT_TEMPLATE_TYPES
// means neither. A non-zero templateId means the record is read again from the store at each
// refresh, while 0 leaves the record that was handed over by message.
struct TsSummary {
    FrameId frameId = 0;
    uint32_t target = 0;
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
    AccountTemplateDataEquip equip{};
    AccountTemplateDataSkill skill{};
    uint32_t templateId = 0;
    TArray<char16_t> name{32};   // literal, empty: none
    TArray<char16_t> title{32};  // coded, empty: none
};

// The state behind one pane frame. The target is the agent the record is checked against, 0 for
// none.
template <class T>
struct TsPaneObject {
    FrameId frameId = 0;
    T data{};
    uint32_t target = 0;
    // False until the first record arrives. The data starts zeroed, so without this flag a first
    // record of all zeros would look unchanged and be skipped.
    bool set = false;
};
using TsSkillPane = TsPaneObject<AccountTemplateDataSkill>;
using TsEquipPane = TsPaneObject<AccountTemplateDataEquip>;

// Reads the object pointer that create stored in the frame's param word; destroy writes 0 there,
// so the result can be null.
template <class T>
T* TsObject(const FrameMsgHdr* hdr) {
    return reinterpret_cast<T*>(*hdr->param);
}

// An empty array stands for no text; otherwise the terminating zero is stored and counted, so
// Ptr() can be used as a C string. A text of two characters gives a count of 3.
void TsSetString(TArray<char16_t>* array, const char16_t* text) {
    array->SetCount(0);
    if (!text || !*text)
        return;
    for (const char16_t* p = text; *p; ++p)
        array->Add(*p);
    array->Add(0);
}

// Null and an empty text are the same here, as in TsSetString: both equal an empty array. The
// count is tested first, so an empty array is not handed to the comparison.
bool TsSameString(const TArray<char16_t>& array, const char16_t* text) {
    if (!text || !*text)
        return !array.Count();
    return array.Count() && StrCmp(array.Ptr(), text) == 0;
}

// Children of a frame in a tooltip take no mouse input.
FrameId TsChild(FrameId parent, uint32_t styles, uint32_t code, FrameProcFn proc, uintptr_t param,
                bool inTip) {
    const FrameId child = FrameCreate(parent, styles, code, proc, param, nullptr);
    if (child && inTip)
        FrameSetMouseFlags(child, 0, ~0u);
    return child;
}

// A missing or hidden child counts as 0 high, so callers can add the result without a test of
// their own.
float TsMeasureHeight(FrameId child, float width) {
    if (!child || !FrameIsShown(child))
        return 0;
    const float available[2] = {width, 0};
    float size[2] = {0, 0};
    FrameCalcSize(child, available, size);
    return size[1];
}

// ---------------------------------------------------------------------------
// The skill pane

bool TsPaneInTip(FrameId frameId) {
    // The style is given by TsMakeCurrent when the summary itself is a tooltip.
    return FrameTestStyles(frameId, TEMPLATES_PANE_STYLE_IN_TIP) != 0;
}

// Works from the stored record and target, so both have to be updated before the call. The new
// text may need another height, hence the layout request.
void TsSkillProfession(const TsSkillPane& pane) {
    if (const FrameId line = FrameGetChild(pane.frameId, TEMPLATES_SKILL_PANE_CHILD_PROFESSION))
        CtlTextMlSetText(line, TemplatesSummarySkillProfessionText(pane.target, &pane.data));
    FrameRequestLayout(pane.frameId);
}

void TsSkillCreate(FrameId frameId, TsSkillPane* pane) {
    pane->frameId = frameId;
    const bool inTip = TsPaneInTip(frameId);
    // The slot number is the child's code; TsSkillSet and TsSkillLayout find the images by it.
    for (uint32_t slot = 0; slot < ACCOUNT_TEMPLATE_SKILLS; ++slot)
        TsChild(frameId, TS_CHILD_STYLES, slot, GmCtlSkImageProc, 0, inTip);
    // Hidden until a record with at least one known attribute arrives.
    TsChild(frameId, TS_CHILD_STYLES | FRAME_STYLE_HIDDEN, TEMPLATES_SKILL_PANE_CHILD_ATTRIBS,
            CtlTextMlProc, 0, inTip);
    TsChild(frameId, TS_CHILD_STYLES, TEMPLATES_SKILL_PANE_CHILD_PROFESSION, CtlTextMlProc, 0,
            inTip);
    FrameRegisterMsg(frameId, FRAME_MSG_GAME + CHAR_UI_PROFESSION_BITS);
    TsSkillProfession(*pane);
}

void TsSkillSet(TsSkillPane* pane, const AccountTemplateDataSkill& data) {
    // Compares raw bytes, so a repeated record costs nothing and leaves the tips and layout alone.
    if (pane->set && !memcmp(&pane->data, &data, sizeof data))
        return;
    pane->set = true;
    pane->data = data;
    TsSkillProfession(*pane);

    // Ranks indexed by attribute for the skill tips below. An attribute the record does not name
    // stays 0, and if it is named twice the later entry counts.
    uint32_t ranks[CHAR_ATTRIBS] = {};
    const uint32_t count = std::min<uint32_t>(data.attribCount, ACCOUNT_TEMPLATE_ATTRIBS);
    for (uint32_t i = 0; i < count; ++i)
        if (data.attrib[i] < CHAR_ATTRIBS)
            ranks[data.attrib[i]] = data.attribValue[i];

    // Asked once per record, as the answers hold for all slots.
    const bool pvp = TemplatesSummaryIsPvpMission();
    const bool sealed = TemplatesSummaryIsSealedDeckMission();
    const bool inTip = TsPaneInTip(pane->frameId);
    for (uint32_t slot = 0; slot < ACCOUNT_TEMPLATE_SKILLS; ++slot) {
        const FrameId image = FrameGetChild(pane->frameId, slot);
        if (!image)
            continue;
        const uint32_t skill = TemplatesSummaryShownSkill(data.skill[slot], pvp, sealed);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill, 0);
        // Images in a tooltip take no mouse input, so they need no tips of their own.
        if (inTip)
            continue;
        // The images are reused from record to record, so an empty or unknown skill has to remove
        // the tip left by the previous one.
        if (!skill || skill >= SKILLS) {
            FrameClearTip(image);
            continue;
        }
        const ConstSkill* row = ConstSkillGetData(skill);
        // A skill without a row or with no attribute gets rank 0. With a rank of 12 recorded for
        // its attribute, the tip is built for 12.
        const uint32_t attrib = row ? row->attribute : CHAR_ATTRIBS;
        const TipSkillMsgCreate tip{skill, 0, TIP_SKILL_POWER_GIVEN_RANK, 0,
                                    attrib < CHAR_ATTRIBS ? ranks[attrib] : 0};
        FrameSetTip(image, 0, GmTipSkillProc, &tip, sizeof tip);
    }

    if (const FrameId attribs = FrameGetChild(pane->frameId, TEMPLATES_SKILL_PANE_CHILD_ATTRIBS)) {
        const char16_t* text = TemplatesSummaryAttributeText(&data);
        // Without attributes the old text stays in the hidden line; it is replaced before the line
        // is shown again.
        if (text)
            CtlTextMlSetText(attribs, text);
        FrameShow(attribs, text != nullptr);
    }
    FrameRequestLayout(pane->frameId);
}

// The slots share the available width evenly. In a tooltip, or when no width is given, the square
// has a fixed size and the pane's width follows from it instead.
float TsSkillSize(FrameId frameId, float width) {
    if (TsPaneInTip(frameId) || width <= 0)
        return TEMPLATES_SUMMARY_TIP_SKILL_SIZE;
    return width / ACCOUNT_TEMPLATE_SKILLS;
}

void TsSkillCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    const float square = TsSkillSize(frameId, calc.availableWidth);
    const float width = TsPaneInTip(frameId) || calc.availableWidth <= 0
                            ? square * ACCOUNT_TEMPLATE_SKILLS
                            : calc.availableWidth;
    float height =
        TsMeasureHeight(FrameGetChild(frameId, TEMPLATES_SKILL_PANE_CHILD_PROFESSION), width);
    const FrameId attribs = FrameGetChild(frameId, TEMPLATES_SKILL_PANE_CHILD_ATTRIBS);
    // The gap belongs to the attribute line and is dropped with it. With a profession line of 14,
    // attributes of 28 and squares of 30 the height is 14 + 2 + 28 + 2 + 30 = 76; without
    // attributes it is 46.
    if (attribs && FrameIsShown(attribs))
        height += TS_GAP + TsMeasureHeight(attribs, width);
    calc.outSize[0] = width;
    calc.outSize[1] = height + TS_GAP + square;
}

void TsSkillLayout(FrameId frameId, const FrameMsgLayout& layout) {
    // The remaining area, which each placement and gap shrinks: text lines take height from the
    // top, then the images take width from the left.
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsParams params{};
    if (const FrameId line = FrameGetChild(frameId, TEMPLATES_SKILL_PANE_CHILD_PROFESSION))
        FrameMarginsPlace(line, TS_TEXT_FLAGS, margins, &params);
    const FrameId attribs = FrameGetChild(frameId, TEMPLATES_SKILL_PANE_CHILD_ATTRIBS);
    if (attribs && FrameIsShown(attribs)) {
        FrameMarginsInset(TS_GAP, FRAME_MARGINS_TOP, margins);
        params = {};
        FrameMarginsPlace(attribs, TS_TEXT_FLAGS, margins, &params);
    }
    FrameMarginsInset(TS_GAP, FRAME_MARGINS_TOP, margins);
    const float square = TsSkillSize(frameId, layout.clientWidth);
    for (uint32_t slot = 0; slot < ACCOUNT_TEMPLATE_SKILLS; ++slot) {
        // Set anew for each image because the placement also writes results into the parameters.
        params = {TS_EXACT, square, square, 0, 0, 0, 0};
        if (const FrameId image = FrameGetChild(frameId, slot))
            FrameMarginsPlace(image, TS_ROW_FLAGS, margins, &params);
    }
}

// ---------------------------------------------------------------------------
// The equipment pane

void TsEquipProfession(const TsEquipPane& pane) {
    if (const FrameId line = FrameGetChild(pane.frameId, TEMPLATES_EQUIP_PANE_CHILD_PROFESSION)) {
        const char16_t* text = TemplatesSummaryEquipmentProfessionText(pane.target, &pane.data);
        // No text means that no agent or profession was found, and the line is then hidden instead
        // of being shown with its former text.
        if (text)
            CtlTextMlSetText(line, text);
        FrameShow(line, text != nullptr);
    }
    FrameRequestLayout(pane.frameId);
}

void TsEquipCreate(FrameId frameId, TsEquipPane* pane) {
    pane->frameId = frameId;
    const bool inTip = TsPaneInTip(frameId);
    TsChild(frameId, TS_CHILD_STYLES, TEMPLATES_EQUIP_PANE_CHILD_PROFESSION, CtlTextMlProc, 0,
            inTip);
    // Makes all images a record could need, hidden. TsEquipSet later just fills and shows or hides
    // them, and no child is added or removed after this.
    for (uint32_t r = 0; r < ACCOUNT_TEMPLATE_ITEMS; ++r) {
        TsChild(frameId, TS_CHILD_STYLES | FRAME_STYLE_HIDDEN, TEMPLATES_EQUIP_PANE_CHILD_ITEM + r,
                GmCtlItemImageProc, 0, inTip);
        for (uint32_t u = 0; u < ACCOUNT_TEMPLATE_UNLOCKS; ++u)
            TsChild(frameId, TS_CHILD_STYLES | FRAME_STYLE_HIDDEN,
                    TemplatesEquipPaneUpgradeChild(r, u), GmCtlItemImageProc, 0, inTip);
    }
    TsEquipProfession(*pane);
}

// A null item hides the image; otherwise the item is set first and the image shown after it, so
// the previous item does not appear.
void TsEquipShow(FrameId pane, uint32_t code, const GmCtlItemImageSetItem* item) {
    const FrameId image = FrameGetChild(pane, code);
    if (!image)
        return;
    if (item)
        FrameSendMsg(image, GM_ITEM_IMAGE_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(item), 0);
    FrameShow(image, item != nullptr);
}

void TsEquipSet(TsEquipPane* pane, const AccountTemplateDataEquip& data) {
    if (pane->set && !memcmp(&pane->data, &data, sizeof data))
        return;
    pane->set = true;
    pane->data = data;
    TsEquipProfession(*pane);
    // The loop below still visits each possible entry, not just the counted ones: when one item
    // follows a record of two, the second entry's images have to be hidden.
    const uint32_t count = std::min<uint32_t>(data.itemCount, ACCOUNT_TEMPLATE_ITEMS);
    for (uint32_t r = 0; r < ACCOUNT_TEMPLATE_ITEMS; ++r) {
        const AccountTemplateItem& item = data.item[r];
        // Costume slots are not shown; an index past the table (file data) hides the group.
        const bool shown = r < count && item.slot < 7 && item.pvpItemIndex &&
                           item.pvpItemIndex < ITEM_PVP_ITEM_COUNT;
        const GmCtlItemImageSetItem base{item.color, item.pvpItemIndex, GM_CTL_ITEM_TYPE_PVP_ITEM};
        TsEquipShow(pane->frameId, TEMPLATES_EQUIP_PANE_CHILD_ITEM + r, shown ? &base : nullptr);
        // Limited like the item count, since the value comes from the record and may be larger
        // than the array.
        const uint32_t upgrades = std::min<uint32_t>(item.unlockCount, ACCOUNT_TEMPLATE_UNLOCKS);
        for (uint32_t u = 0; u < ACCOUNT_TEMPLATE_UNLOCKS; ++u) {
            // Upgrades depend on their item: if the item is hidden, so are they, whatever their
            // ids.
            const bool upgradeShown =
                shown && u < upgrades && item.unlockId[u] < ITEM_PVP_UNLOCK_COUNT;
            const GmCtlItemImageSetItem upgrade{0, item.unlockId[u], GM_CTL_ITEM_TYPE_PVP_UNLOCK};
            TsEquipShow(pane->frameId, TemplatesEquipPaneUpgradeChild(r, u),
                        upgradeShown ? &upgrade : nullptr);
        }
    }
    FrameRequestLayout(pane->frameId);
}

bool TsEquipShown(FrameId frameId, uint32_t code) {
    const FrameId child = FrameGetChild(frameId, code);
    return child && FrameIsShown(child);
}

// Counts what TsEquipSet left visible instead of reading the record, so size and layout follow the
// same rule about which entries appear.
void TsEquipCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    uint32_t columns = 0;
    uint32_t rows = 0;
    for (uint32_t r = 0; r < ACCOUNT_TEMPLATE_ITEMS; ++r) {
        if (!TsEquipShown(frameId, TEMPLATES_EQUIP_PANE_CHILD_ITEM + r))
            continue;
        ++columns;
        uint32_t upgrades = 0;
        for (uint32_t u = 0; u < ACCOUNT_TEMPLATE_UNLOCKS; ++u)
            upgrades += TsEquipShown(frameId, TemplatesEquipPaneUpgradeChild(r, u)) ? 1 : 0;
        // The tallest column sets the height. Three items with 1, 3 and 0 upgrades give three
        // columns and four rows, one for the items and three for upgrades.
        rows = std::max(rows, upgrades);
    }
    float line[2] = {0, 0};
    const FrameId profession = FrameGetChild(frameId, TEMPLATES_EQUIP_PANE_CHILD_PROFESSION);
    if (profession && FrameIsShown(profession)) {
        const float available[2] = {calc.availableWidth, 0};
        FrameCalcSize(profession, available, line);
    }
    calc.outSize[0] = std::max(TEMPLATES_SUMMARY_ITEM_WIDTH * float(columns), line[0]);
    // The gap is counted even when the profession line is hidden, as the layout insets by it in
    // both cases. One row is reserved even if no item is shown.
    calc.outSize[1] = line[1] + TS_GAP + TEMPLATES_SUMMARY_ITEM_WIDTH * float(1 + rows);
}

void TsEquipLayout(FrameId frameId, const FrameMsgLayout& layout) {
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsParams params{};
    const FrameId profession = FrameGetChild(frameId, TEMPLATES_EQUIP_PANE_CHILD_PROFESSION);
    if (profession && FrameIsShown(profession))
        FrameMarginsPlace(profession, TS_TEXT_FLAGS, margins, &params);
    FrameMarginsInset(TS_GAP, FRAME_MARGINS_TOP, margins);
    // Columns are tracked by hand: a hidden item does not advance x, so the next visible one moves
    // into its place.
    float x = margins[0];
    for (uint32_t r = 0; r < ACCOUNT_TEMPLATE_ITEMS; ++r) {
        if (!TsEquipShown(frameId, TEMPLATES_EQUIP_PANE_CHILD_ITEM + r))
            continue;
        // Each item gets margins of its own, so stacking its images downwards takes no height from
        // the neighbouring columns.
        float column[4] = {x, margins[1], x + TEMPLATES_SUMMARY_ITEM_STEP, margins[3]};
        // The item comes first and its upgrades after it, which puts the item at the top of its
        // column.
        uint32_t codes[1 + ACCOUNT_TEMPLATE_UNLOCKS] = {TEMPLATES_EQUIP_PANE_CHILD_ITEM + r};
        for (uint32_t u = 0; u < ACCOUNT_TEMPLATE_UNLOCKS; ++u)
            codes[1 + u] = TemplatesEquipPaneUpgradeChild(r, u);
        for (const uint32_t code : codes) {
            if (!TsEquipShown(frameId, code))
                continue;
            params = {TS_EXACT, TEMPLATES_SUMMARY_ITEM_STEP, TEMPLATES_SUMMARY_ITEM_WIDTH, 0, 0, 0,
                      0};
            FrameMarginsPlace(FrameGetChild(frameId, code), TS_STACK_FLAGS, column, &params);
        }
        x += TEMPLATES_SUMMARY_ITEM_STEP;
    }
}

// ---------------------------------------------------------------------------
// One procedure for both panes; only the skill pane's profession line follows
// the target's profession changes.

template <class T>
struct TsPaneOps;

// The functions TsPaneProc calls for a skill record. A further record type would need the same
// members, as the procedure names each of them.
template <>
struct TsPaneOps<AccountTemplateDataSkill> {
    static constexpr auto Create = TsSkillCreate;
    static constexpr auto Profession = TsSkillProfession;
    static constexpr auto Set = TsSkillSet;
    static constexpr auto Layout = TsSkillLayout;
    static constexpr auto CalcSize = TsSkillCalcSize;
    // Matches the registration in TsSkillCreate; the equipment pane does not register for the
    // profession message.
    static constexpr bool kFollowsProfession = true;
};

template <>
struct TsPaneOps<AccountTemplateDataEquip> {
    static constexpr auto Create = TsEquipCreate;
    static constexpr auto Profession = TsEquipProfession;
    static constexpr auto Set = TsEquipSet;
    static constexpr auto Layout = TsEquipLayout;
    static constexpr auto CalcSize = TsEquipCalcSize;
    static constexpr bool kFollowsProfession = false;
};

// The type parameter picks the state object and its operations, so message handling is written
// once. The record message carries an untyped pointer, which has to point to a T.
template <class T>
uint32_t TsPaneProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    using Ops = TsPaneOps<T>;
    TsPaneObject<T>* pane = TsObject<TsPaneObject<T>>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE:
            pane = new TsPaneObject<T>;
            *hdr->param = reinterpret_cast<uintptr_t>(pane);
            // The object is already stored in the frame here, so messages sent while the children
            // are being made can find it.
            Ops::Create(hdr->frameId, pane);
            break;
        case FRAME_MSG_DESTROY:
            delete pane;
            *hdr->param = 0;
            break;
        case TEMPLATES_PANE_MSG_SET_TARGET:
            ASSERT_TEXT(pane, "ptr");
            // Just the profession line depends on the target, so the images are left alone.
            if (pane->target != uint32_t(p1)) {
                pane->target = uint32_t(p1);
                Ops::Profession(*pane);
            }
            return 0;
        case TEMPLATES_PANE_MSG_SET_RECORD:
            ASSERT_TEXT(pane && p1, "ptr");
            Ops::Set(pane, *reinterpret_cast<const T*>(p1));
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_PROFESSION_BITS:
            // Decided at compile time. The skill pane ends the message here whether or not it
            // concerns its target, while the equipment pane passes it on to the default procedure.
            if constexpr (Ops::kFollowsProfession) {
                if (const auto* value = reinterpret_cast<const CharUiAgentValue*>(p1);
                    pane && value && pane->target && value->agent == pane->target)
                    Ops::Profession(*pane);
                return 0;
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                Ops::Layout(hdr->frameId, *layout);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1))
                Ops::CalcSize(hdr->frameId, *calc);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// The summary

bool TsInTip(FrameId frameId) {
    return FrameTestStyles(frameId, TEMPLATES_SUMMARY_STYLE_TIP) != 0;
}

// The pane's child code is the kind plus one; TsMakeCurrent creates it under the same code.
FrameId TsPane(const TsSummary& s) {
    return s.kind < ACCOUNT_TEMPLATE_TYPES ? FrameGetChild(s.frameId, s.kind + 1) : 0;
}

// Swaps the pane when the kind changes. For the same kind the pane stays and simply gets the next
// record from TsRefresh.
void TsMakeCurrent(TsSummary* s, uint32_t kind) {
    if (kind == s->kind)
        return;
    // Has to happen before the kind is overwritten, because the old pane is found through the old
    // kind.
    if (const FrameId old = TsPane(*s))
        FrameDestroy(old);
    s->kind = kind;
    const bool inTip = TsInTip(s->frameId);
    if (kind < ACCOUNT_TEMPLATE_TYPES) {
        const uint32_t styles =
            inTip ? TS_PANE_STYLES | TEMPLATES_PANE_STYLE_IN_TIP : TS_PANE_STYLES;
        TsChild(
            s->frameId, styles, kind + 1,
            kind == ACCOUNT_TEMPLATE_TYPE_SKILL ? TemplatesSkillPaneProc : TemplatesEquipPaneProc,
            0, inTip);
    }
    // The code button exists only with this style and only while there is a record to encode,
    // which is what TsOpenCode asserts.
    if (!FrameTestStyles(s->frameId, TEMPLATES_SUMMARY_STYLE_CODE_BUTTON))
        return;
    const FrameId button = FrameGetChild(s->frameId, TEMPLATES_SUMMARY_CHILD_CODE_BUTTON);
    if (kind < ACCOUNT_TEMPLATE_TYPES && !button) {
        if (const FrameId made =
                TsChild(s->frameId, TS_BUTTON_STYLES, TEMPLATES_SUMMARY_CHILD_CODE_BUTTON,
                        UiCtlBtnProc, 0, false))
            CtlBtnSetText(made, TextEncodeId(TEMPLATES_SUMMARY_TEXT_CODE_BUTTON));
    } else if (kind >= ACCOUNT_TEMPLATE_TYPES && button) {
        FrameDestroy(button);
    }
}

void TsRefresh(TsSummary* s) {
    std::u16string nameText;  // coded
    uint32_t errorText = 0;
    // A stored template is read anew on each refresh. With id 0 this block is skipped, and the
    // record and kind set by message stay as they are.
    if (s->templateId) {
        uint32_t error = ACCOUNT_TEMPLATE_ERROR_NONE;
        bool ok = false;
        uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
        if (AccountCliTemplateIsValid(s->templateId)) {
            // Set before the record is read, so a template that exists but cannot be read still
            // shows its name above the error.
            nameText = Literal(AccountCliTemplateGetName(s->templateId));
            kind = AccountCliTemplateGetType(s->templateId);
            ok = kind == ACCOUNT_TEMPLATE_TYPE_SKILL
                     ? AccountCliTemplateGetSkill(s->templateId, &s->skill, &error)
                     : AccountCliTemplateGetEquip(s->templateId, &s->equip, &error);
        }
        if (ok) {
            TsMakeCurrent(s, kind);
        } else {
            errorText = TemplatesSummaryErrorTextId(error);
            // Drops the pane and the code button, so an error is not shown beside an earlier
            // template.
            TsMakeCurrent(s, ACCOUNT_TEMPLATE_TYPES);
        }
    }
    if (const FrameId pane = TsPane(*s)) {
        // The target goes first, so that the record's profession line is checked against the right
        // agent.
        FrameSendMsg(pane, TEMPLATES_PANE_MSG_SET_TARGET, s->target, 0);
        const void* record = s->kind == ACCOUNT_TEMPLATE_TYPE_SKILL
                                 ? static_cast<const void*>(&s->skill)
                                 : static_cast<const void*>(&s->equip);
        FrameSendMsg(pane, TEMPLATES_PANE_MSG_SET_RECORD, reinterpret_cast<uintptr_t>(record), 0);
    }
    // A name given by message replaces the stored one, and a title replaces both. The name is
    // plain text and is encoded here, while the title is coded already.
    if (s->name.Count())
        nameText = Literal(s->name.Ptr());
    if (s->title.Count())
        nameText = s->title.Ptr();

    const bool inTip = TsInTip(s->frameId);
    FrameId error = FrameGetChild(s->frameId, TEMPLATES_SUMMARY_CHILD_ERROR);
    // Error and name children are made and destroyed, not hidden: TsStack skips a child that does
    // not exist but would still add the gap before a hidden one.
    if (errorText) {
        if (!error)
            error = TsChild(s->frameId, TS_CHILD_STYLES, TEMPLATES_SUMMARY_CHILD_ERROR,
                            CtlTextMlProc, 0, inTip);
        if (error)
            CtlTextMlSetText(error, TextEncodeId(errorText));
    } else if (error) {
        FrameDestroy(error);
    }
    FrameId label = FrameGetChild(s->frameId, TEMPLATES_SUMMARY_CHILD_NAME);
    if (!nameText.empty()) {
        if (!label) {
            label = TsChild(s->frameId, TS_CHILD_STYLES | CTLTEXT_STYLE_SINGLE_LINE,
                            TEMPLATES_SUMMARY_CHILD_NAME, CtlTextProc, 0, inTip);
            if (label) {
                FrameSetTextStyle(label, TEMPLATES_SUMMARY_NAME_TEXT_STYLE);
                CtlTextSetColor(label, TEMPLATES_SUMMARY_NAME_COLOR);
            }
        }
        if (label)
            CtlTextSetText(label, nameText.c_str());
    } else if (label) {
        FrameDestroy(label);
    }
    FrameRequestLayout(s->frameId);
}

void TsOpenCode(const TsSummary& s) {
    ASSERT_TEXT(s.kind < ACCOUNT_TEMPLATE_TYPES, "ACCOUNT_TEMPLATE_TYPES != m_activeSummaryType");
    // The name starts as null and stays so when no label is shown.
    GmChatTemplateLinkMsg msg{0, s.kind, TArray<char16_t>(64), nullptr};
    if (s.kind == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountTemplateEncodeSkill(s.skill, &msg.code);
    else
        AccountTemplateEncodeEquip(s.equip, &msg.code);
    // The link takes the name as displayed, decoded from the label. The string is declared outside
    // the block because the message points into it until the broadcast is done.
    std::u16string decoded;
    if (const FrameId label = FrameGetChild(s.frameId, TEMPLATES_SUMMARY_CHILD_NAME)) {
        FrameSendMsg(label, CTLTEXT_MSG_GET_DECODED, 0, reinterpret_cast<uintptr_t>(&decoded));
        msg.name = decoded.c_str();
    }
    FrameBroadcastMsg(GM_UI_CHAT_TEMPLATE_LINK, reinterpret_cast<uintptr_t>(&msg), 0);
}

// The children stacked from the top: name, 2 units, pane, half a font
// height, error text, half a font height, code button. Places them when
// layout is given; answers the height.
float TsStack(FrameId frameId, const TsSummary& s, float width, float height, bool place) {
    const float half = FrameTextStyleGetHeight(frameId, FRAME_TEXT_STYLE_DEFAULT) / 2;
    const FrameId children[4] = {FrameGetChild(frameId, TEMPLATES_SUMMARY_CHILD_NAME), TsPane(s),
                                 FrameGetChild(frameId, TEMPLATES_SUMMARY_CHILD_ERROR),
                                 FrameGetChild(frameId, TEMPLATES_SUMMARY_CHILD_CODE_BUTTON)};
    // Entry i is the gap after child i, used when a later child follows. The last entry is not
    // read, as nothing comes after the button.
    const float gaps[4] = {TS_GAP, half, half, 0};
    float margins[4] = {0, 0, width, height};
    float used = 0;
    bool first = true;
    for (unsigned i = 0; i < 4; ++i) {
        if (!children[i])
            continue;
        // The gap is picked by the position of the later child, and the first child present gets
        // none. With a half font height of 6, a name of 14, a pane of 60 and a button of 20 but no
        // error, the height is 14 + 2 + 60 + 6 + 20 = 102.
        if (!first) {
            used += gaps[i - 1];
            FrameMarginsInset(gaps[i - 1], FRAME_MARGINS_TOP, margins);
        }
        first = false;
        // Placing takes the height from the placement's result, measuring from the child's own
        // size at this width; both share the loop, so the order and gaps agree.
        if (place) {
            FrameMarginsParams params{};
            FrameMarginsPlace(children[i], TS_STACK_FLAGS, margins, &params);
            used += params.outHeight;
        } else {
            used += TsMeasureHeight(children[i], width);
        }
    }
    return used;
}

void TsCalcSize(const TsSummary& s, const FrameMsgCalcSize& calc) {
    float width = calc.availableWidth;
    // A tooltip is as wide as its pane needs, with a minimum for equipment, and is cut to the
    // available width if one is given. Otherwise the summary takes the whole width it is offered.
    if (TsInTip(s.frameId)) {
        float pane[2] = {0, 0};
        if (const FrameId child = TsPane(s)) {
            const float available[2] = {calc.availableWidth, 0};
            FrameCalcSize(child, available, pane);
        }
        width = pane[0];
        if (s.kind == ACCOUNT_TEMPLATE_TYPE_EQUIP)
            width = std::max(width, TEMPLATES_SUMMARY_TIP_EQUIP_WIDTH);
        if (calc.availableWidth > 0)
            width = std::min(width, calc.availableWidth);
    }
    calc.outSize[0] = width;
    // Measured last, because the height of the texts depends on the final width.
    calc.outSize[1] = TsStack(s.frameId, s, width, 0, false);
}

}  // namespace

uint32_t TemplatesSummaryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    TsSummary* s = TsObject<TsSummary>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            // A tooltip takes no mouse input, so a button in it could not be clicked; the two
            // styles exclude each other.
            ASSERT_TEXT(!(hdr->styles & TEMPLATES_SUMMARY_STYLE_TIP) ||
                            !(hdr->styles & TEMPLATES_SUMMARY_STYLE_CODE_BUTTON),
                        "!FrameTestStyles(m_frameId, TEMPLATES_SUMMARY_STYLE_CODE_BUTTON)");
            s = new TsSummary;
            s->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(s);
            if (hdr->styles & TEMPLATES_SUMMARY_STYLE_TIP)
                FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            // Lets a summary that shows a stored template follow later changes to it.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete s;
            *hdr->param = 0;
            break;
        case TEMPLATES_SUMMARY_MSG_SET_TITLE: {
            ASSERT_TEXT(s, "ptr");
            const auto* title = reinterpret_cast<const char16_t*>(p1);
            if (!TsSameString(s->title, title)) {
                TsSetString(&s->title, title);
                TsRefresh(s);
            }
            return 0;
        }
        // Stores the name without a refresh. It appears with the next one, so the name should be
        // sent before the record or template it belongs to.
        case TEMPLATES_SUMMARY_MSG_SET_NAME:
            ASSERT_TEXT(s, "ptr");
            TsSetString(&s->name, reinterpret_cast<const char16_t*>(p1));
            return 0;
        case TEMPLATES_SUMMARY_MSG_SET_TARGET:
            ASSERT_TEXT(s, "ptr");
            if (s->target != uint32_t(p1)) {
                s->target = uint32_t(p1);
                TsRefresh(s);
            }
            return 0;
        case TEMPLATES_SUMMARY_MSG_SET_EQUIP:
        case TEMPLATES_SUMMARY_MSG_SET_SKILL: {
            ASSERT_TEXT(s && p1, "ptr");
            // Cleared first, otherwise TsRefresh would read the former template from the store in
            // place of this record.
            s->templateId = 0;
            uint32_t kind = ACCOUNT_TEMPLATE_TYPE_EQUIP;
            if (hdr->msgId == TEMPLATES_SUMMARY_MSG_SET_SKILL) {
                s->skill = *reinterpret_cast<const AccountTemplateDataSkill*>(p1);
                kind = ACCOUNT_TEMPLATE_TYPE_SKILL;
            } else {
                s->equip = *reinterpret_cast<const AccountTemplateDataEquip*>(p1);
            }
            // With id 0 TsRefresh does not choose the kind, so the matching pane has to exist
            // before it runs.
            TsMakeCurrent(s, kind);
            TsRefresh(s);
            return 0;
        }
        case TEMPLATES_SUMMARY_MSG_SET_TEMPLATE:
            ASSERT_TEXT(s, "ptr");
            // Id 0 also clears a record handed over by message.
            if (s->templateId != uint32_t(p1) || (!p1 && s->kind != ACCOUNT_TEMPLATE_TYPES)) {
                s->templateId = uint32_t(p1);
                if (!s->templateId)
                    TsMakeCurrent(s, ACCOUNT_TEMPLATE_TYPES);
                TsRefresh(s);
            }
            return 0;
        case FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_CHANGED:
            // Concerns this summary only if the changed id is the one shown; a record handed over
            // by message has id 0 and is left alone.
            if (s && s->templateId && uint32_t(p1) == s->templateId)
                TsRefresh(s);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (s && n && n->childCode == TEMPLATES_SUMMARY_CHILD_CODE_BUTTON &&
                n->notifyId == CTLBTN_NOTIFY_CLICKED) {
                TsOpenCode(*s);
                return 0;
            }
            // Other notifications go on to the default procedure.
            break;
        }
        case FRAME_MSG_LAYOUT:
            // The height is of no use here; the call is made for placing the children.
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1); layout && s)
                TsStack(hdr->frameId, *s, layout->clientWidth, layout->clientHeight, true);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1); calc && s)
                TsCalcSize(*s, *calc);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The record sent to this pane has to be a skill record, since the shared procedure casts the
// pointer to that type without a check.
uint32_t TemplatesSkillPaneProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return TsPaneProc<AccountTemplateDataSkill>(hdr, p1, p2);
}

// The equipment counterpart: it expects an equipment record and hides its profession line when no
// profession is found.
uint32_t TemplatesEquipPaneProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return TsPaneProc<AccountTemplateDataEquip>(hdr, p1, p2);
}
