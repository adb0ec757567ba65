// The skill tooltip. See GmTipSkill.h.
#include "Vh/Ui/Game/GmTipSkill.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlSkStat.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmSkillText.h"

namespace {

constexpr uint32_t TIPSK_CHILD_STYLES = 0x300;
constexpr uint32_t TIPSK_NAME_COLOR = 0xffffeab8;
constexpr uint32_t TIPSK_DESCRIPTION_COLOR = 0xfff0f0f0;
constexpr uint32_t TIPSK_STAT_MARGINS = 0x98;
// Each icon takes up at least this width. TipSkillLayout and TipSkillCalcSize both apply it, so
// that the measured row has room for the placed one.
constexpr float TIPSK_STAT_MIN_WIDTH = 35;
// Added to the bottom of the icon area in TipSkillLayout and taken off the tallest icon again in
// both functions. Use one value for all three places.
constexpr float TIPSK_STAT_RAISE = 4;
constexpr float TIPSK_GAP = 5;
constexpr float TIPSK_WIDTH = 200;
constexpr uint32_t TIPSK_HINT_SEPARATOR = 7;
constexpr uint32_t TIPSK_HINT_ACTION = 208;
// Order in which the icons are placed. It must hold the same types as CREATION_ORDER in
// GmTipSkillStatTypes: a type missing here would be created and measured but never placed.
constexpr uint32_t TIPSK_STAT_ORDER[] = {6, 5, 1, 3, 9, 4, 7};

// Holds a copy of the create record, so later refreshes do not depend on the caller's record still
// existing.
struct TipSkillObject {
    FrameId frameId;
    TipSkillMsgCreate create;
};

// The skill's attribute or title changed for the agent.
struct TipSkillAttribMsg {
    uint32_t agent;
    const CharAttrib* attrib;
};

// Shared by all skill tooltips. GmTipSkillDescription returns a pointer into it that holds only
// until its next call.
TextBuffer s_tipSkillText;

// Decides from the skill's table row whether a stat gets an icon. A type with no case here never
// gets one.
bool TipSkillHasStat(const ConstSkill& row, uint32_t type) {
    switch (type) {
        case GM_CTL_SK_STAT_ADRENALINE:
            // Only the low 16 bits count: a value of 0x10000 means no adrenaline icon.
            return (row.adrenaline & 0xffff) != 0;
        case GM_CTL_SK_STAT_ENERGY:
            return *ConstSkillGetEnergy(row.energy) != 0;
        case GM_CTL_SK_STAT_SACRIFICE:
            return row.healthSacrifice != 0;
        case GM_CTL_SK_STAT_UPKEEP_VALUE:
            return false;  // the table has no upkeep-value column
        case GM_CTL_SK_STAT_RECHARGE:
            // Both 0 and the CONST_SKILL_NO_RECHARGE marker mean that there is no recharge to
            // show.
            return row.recharge && row.recharge != CONST_SKILL_NO_RECHARGE;
        case GM_CTL_SK_STAT_ACTIVATION:
            return row.activation != 0.0f;
        case GM_CTL_SK_STAT_ENERGY_UPKEEP:
            // Upkeep has no column of its own; a marker in the first scale3 entry signals it.
            return row.scale3[0] == CONST_SKILL_UPKEEP;
        default:
            return false;
    }
}

// Composes the whole description anew, hint included. Creation and all three change messages come
// through here.
void TipSkillUpdateDescription(const TipSkillObject& obj) {
    if (const FrameId text = FrameGetChild(obj.frameId, GM_TIP_SKILL_CHILD_DESCRIPTION))
        CtlTextMlSetText(text, GmTipSkillDescription(obj.create));
}

FrameId TipSkillText(FrameId parent, uint32_t code, uint32_t color) {
    const FrameId text = FrameCreate(parent, TIPSK_CHILD_STYLES, code, CtlTextMlProc, 0, nullptr);
    if (text) {
        FrameSetMouseFlags(text, 0, ~0u);
        CtlTextMlSetColor(text, color);
    }
    return text;
}

void TipSkillCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!obj");
    ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "msg.createParam");
    // Two steps: p1 points at the create message, and its first word points at the record.
    const auto& create =
        *reinterpret_cast<const TipSkillMsgCreate*>(*reinterpret_cast<const uintptr_t*>(p1));
    ASSERT_TEXT(create.skillId, "m_skillId");
    auto* obj = new TipSkillObject{hdr->frameId, create};
    *hdr->param = reinterpret_cast<uintptr_t>(obj);

    uint32_t types[GM_CTL_SKILL_STAT_TYPES];
    const uint32_t count = GmTipSkillStatTypes(create.skillId, types);
    for (uint32_t i = 0; i < count; ++i) {
        // The stat type serves as the child code too. The name and description codes must
        // therefore lie outside the range of stat types, or TipSkillCalcSize would count those
        // texts as icons. stat lives for one pass of the loop, so its address is good only during
        // FrameCreate.
        const GmCtlSkStatCreate stat{create.skillId, types[i]};
        if (const FrameId child =
                FrameCreate(hdr->frameId, TIPSK_CHILD_STYLES, types[i], GmCtlSkStatProc,
                            reinterpret_cast<uintptr_t>(&stat), nullptr))
            FrameSetMouseFlags(child, 0, ~0u);
    }
    // The name depends on the skill alone, so it is set once here and no message refreshes it.
    if (const FrameId name = TipSkillText(hdr->frameId, GM_TIP_SKILL_CHILD_NAME, TIPSK_NAME_COLOR))
        CtlTextMlSetText(name, TextEncodeId(ConstSkillGetData(create.skillId)->nameTextId));
    TipSkillText(hdr->frameId, GM_TIP_SKILL_CHILD_DESCRIPTION, TIPSK_DESCRIPTION_COLOR);
    TipSkillUpdateDescription(*obj);

    // Only this mode looks up the rank of a live agent. A range or a given rank doesn't change
    // with attributes or titles, whereas the preference registered below concerns every mode.
    if (create.powerType == TIP_SKILL_POWER_AGENT_RANK) {
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + CHAR_UI_ATTRIB);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + CHAR_UI_TITLE);
    }
    FrameRegisterMsg(hdr->frameId, PREF_MSG_FLAG);
}

void TipSkillLayout(FrameId frame, const FrameMsgLayout& layout) {
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    float nameHeight = 0;
    if (const FrameId name = FrameGetChild(frame, GM_TIP_SKILL_CHILD_NAME)) {
        // Receives the height the name was given, needed below to find where the description
        // starts. The name also takes its width out of margins, which leaves the icons the space
        // beside it.
        FrameMarginsParams placed{};
        FrameMarginsPlace(name, FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
                          margins, &placed);
        nameHeight = placed.outHeight > 0 ? placed.outHeight : 0;
    }
    margins[3] += TIPSK_STAT_RAISE;
    float tallest = 0;
    for (const uint32_t type : TIPSK_STAT_ORDER) {
        ASSERT_TEXT(type < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
        const FrameId stat = FrameGetChild(frame, type);
        // Normal case: only the stats the skill has were created.
        if (!stat)
            continue;
        // Made fresh for each icon because the placement writes its results into it as well.
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = TIPSK_STAT_MIN_WIDTH;
        FrameMarginsPlace(stat, TIPSK_STAT_MARGINS, margins, &params);
        if (params.outHeight > tallest)
            tallest = params.outHeight;
    }
    // Height of the icon row without the raise: 24 gives 20, and with no icons 0 - 4 is held at 0.
    const float icons = tallest - TIPSK_STAT_RAISE > 0 ? tallest - TIPSK_STAT_RAISE : 0;
    // Starts again from the full client area, as margins has been used up by the name and icons.
    // The description goes below the taller of the two: a name of 18 and icons of 20 put it at 20
    // + 5 = 25.
    float rest[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsInset((nameHeight > icons ? nameHeight : icons) + TIPSK_GAP, FRAME_MARGINS_TOP,
                      rest);
    if (const FrameId description = FrameGetChild(frame, GM_TIP_SKILL_CHILD_DESCRIPTION))
        FrameMarginsPlace(description, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, rest, nullptr);
}

void TipSkillCalcSize(FrameId frame, const FrameMsgCalcSize& calc) {
    // Zero in both directions asks for the natural size, without wrapping.
    const float unlimited[2] = {0, 0};
    float name[2] = {0, 0};
    if (const FrameId child = FrameGetChild(frame, GM_TIP_SKILL_CHILD_NAME))
        FrameCalcSize(child, unlimited, name);
    float icons = 0, tallest = 0;
    for (uint32_t code = 0; code < GM_CTL_SKILL_STAT_TYPES; ++code) {
        const FrameId stat = FrameGetChild(frame, code);
        if (!stat)
            continue;
        float size[2] = {0, 0};
        FrameCalcSize(stat, unlimited, size);
        // Icons of 30, 40 and 35 add up to 35 + 40 + 35 = 110, as the first is raised to the
        // minimum. A name of 90 then makes the top row 90 + 2 + 110 = 202.
        icons += size[0] > TIPSK_STAT_MIN_WIDTH ? size[0] : TIPSK_STAT_MIN_WIDTH;
        if (size[1] > tallest)
            tallest = size[1];
    }
    const float iconHeight = tallest - TIPSK_STAT_RAISE > 0 ? tallest - TIPSK_STAT_RAISE : 0;
    float width = name[0] + 2 + icons;
    float description[2] = {0, 0};
    const FrameId text = FrameGetChild(frame, GM_TIP_SKILL_CHILD_DESCRIPTION);
    // A top row of 200 or more fixes the width. A narrower one may be widened by the description,
    // which is measured within 200: a row of 150 grows to 180 for a text of 180, but stays 150 for
    // a text of 120.
    if (width < TIPSK_WIDTH && text) {
        const float within[2] = {TIPSK_WIDTH, 0};
        FrameCalcSize(text, within, description);
        if (description[0] > width)
            width = description[0];
    }
    // Measured again at the final width, since the height depends on where the lines wrap.
    if (text) {
        const float at[2] = {width, 0};
        FrameCalcSize(text, at, description);
    }
    calc.outSize[0] = width;
    // Must match where TipSkillLayout starts the description. A name of 18, icons of 20 and a text
    // of 48 give 20 + 5 + 48 = 73.
    calc.outSize[1] = (name[1] > iconHeight ? name[1] : iconHeight) + TIPSK_GAP + description[1];
}

}  // namespace

// Fills types from the front and returns how many were written; entries past that count are left
// untouched. This is the order in which the children are created, not the one in which they are
// placed.
uint32_t GmTipSkillStatTypes(uint32_t skill, uint32_t types[GM_CTL_SKILL_STAT_TYPES]) {
    static constexpr uint32_t CREATION_ORDER[] = {1, 3, 4, 9, 6, 5, 7};
    const ConstSkill& row = *ConstSkillGetData(skill);
    uint32_t count = 0;
    for (const uint32_t type : CREATION_ORDER)
        if (TipSkillHasStat(row, type))
            types[count++] = type;
    return count;
}

const char16_t* GmTipSkillDescription(const TipSkillMsgCreate& create) {
    const char16_t* description = nullptr;
    switch (create.powerType) {
        case TIP_SKILL_POWER_AGENT_RANK:
            // The rank is looked up on every call, so a refresh after an attribute or title
            // message picks up the new one.
            description = GmSkGetDescriptionAt(create.skillId,
                                               GmSkGetAttribRank(create.skillId, create.agentId));
            break;
        case TIP_SKILL_POWER_RANGE:
            description = GmSkGetDescriptionRange(create.skillId);
            break;
        case TIP_SKILL_POWER_GIVEN_RANK:
            description = GmSkGetDescriptionAt(create.skillId, create.value);
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'm_powerType'");
            break;
    }
    // The buffer still holds the text of the last tooltip composed, so it is emptied before
    // anything is appended.
    s_tipSkillText.SetCount(0);
    if (description && *description)
        TextConcatBuf(&s_tipSkillText, description);
    uint32_t hint = 0;
    // At most one hint can be shown, so the two flags must not be set together.
    if (create.tipSkillFlags & TIP_SKILL_FLAG_SHOW_DISABLE_AI_HINT) {
        ASSERT_TEXT(!(create.tipSkillFlags & TIP_SKILL_FLAG_SHOW_ENABLE_AI_HINT),
                    "!(m_tipSkillFlags & FLAG_SHOW_ENABLE_AI_HINT)");
        hint = GM_TIP_SKILL_TEXT_DISABLE_AI;
    } else if (create.tipSkillFlags & TIP_SKILL_FLAG_SHOW_ENABLE_AI_HINT) {
        hint = GM_TIP_SKILL_TEXT_ENABLE_AI;
    }
    if (hint) {
        uint32_t enumIndex = 0, osKey = 0;
        // If no key is found for the action, the action code itself is passed on to be named.
        const uint32_t key =
            FrameEnumOsKey(TIPSK_HINT_ACTION, &enumIndex, &osKey) ? osKey : TIPSK_HINT_ACTION;
        TextAppendIdBuf(&s_tipSkillText, TIPSK_HINT_SEPARATOR);
        // Has to outlive the format call below, which is given a pointer into it.
        TextBuffer keyName;
        TextConcatBuf(&keyName, ConstKeyGetName(key));
        TextAppendFormatBuf(&s_tipSkillText, hint, {TextCoded(TEXT_PARAM_CODED1, keyName.Ptr())});
    }
    // With neither description nor hint the buffer is still empty, and the coded text of id 1
    // stands in.
    if (!s_tipSkillText.Count())
        TextEncodeIdBuf(&s_tipSkillText, 1);
    return s_tipSkillText.Ptr();
}

// Layout and size work from the child codes alone and need no object; the refresh messages do need
// it and test for null. Except for class creation and size requests, messages go on to
// FrameDefProc after their own handling.
uint32_t GmTipSkillProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* obj = reinterpret_cast<TipSkillObject*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlTipProc;
            return 0;
        case FRAME_MSG_CREATE:
            TipSkillCreate(hdr, p1);
            break;
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = 0;
            break;
        case FRAME_MSG_LAYOUT:
            if (p1)
                TipSkillLayout(hdr->frameId, *reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            if (p1)
                TipSkillCalcSize(hdr->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB: {
            const auto* msg = reinterpret_cast<const TipSkillAttribMsg*>(p1);
            // The message can concern other agents and attributes. The description is composed
            // again only when both match this tooltip.
            if (obj && msg && msg->agent == obj->create.agentId && msg->attrib &&
                msg->attrib->id == ConstSkillGetData(obj->create.skillId)->attribute)
                TipSkillUpdateDescription(*obj);
            break;
        }
        case FRAME_MSG_GAME + CHAR_UI_TITLE:
            // p1 points at the id of the changed title. Titles other than the one in the skill's
            // row are ignored.
            if (obj && p1 &&
                *reinterpret_cast<const uint32_t*>(p1) ==
                    ConstSkillGetData(obj->create.skillId)->title)
                TipSkillUpdateDescription(*obj);
            break;
        case PREF_MSG_FLAG:
            // The message covers other flags too; only the one that affects descriptions leads to
            // a refresh.
            if (obj && p1 &&
                reinterpret_cast<const PrefMsgValue*>(p1)->pref == GM_TIP_SKILL_DESCRIPTION_PREF)
                TipSkillUpdateDescription(*obj);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
