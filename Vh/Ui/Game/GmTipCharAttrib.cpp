// The attribute tooltip. See GmTipCharAttrib.h.
#include "Vh/Ui/Game/GmTipCharAttrib.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"

#include <algorithm>

namespace {

// Builds the text of an attribute tooltip and keeps it current. GmTipCharAttribProc creates a text
// child, fills it through TipCaUpdate and does so again when a broadcast concerns its agent.
// GmTipCharAttribText puts the text together from the sections that the style bits ask for, or
// from name and description if none is set. The text is built in one static buffer, so a returned
// pointer holds good only until the next call.
constexpr uint32_t TIPCA_TEXT_STYLES = 640;
constexpr uint32_t TIPCA_LINE_BREAK = 2;
constexpr float TIPCA_MAX_WIDTH = 400;
constexpr uint32_t TIPCA_SECTION_STYLES =
    GM_TIP_ATTRIB_STYLE_VALUE | GM_TIP_ATTRIB_STYLE_LOWER | GM_TIP_ATTRIB_STYLE_RAISE;

TextBuffer s_tipCharAttribText;

// Made on creation and kept in the frame's parameter. It stays null when the attribute id is
// rejected, which is why the broadcast cases test it.
struct TipCharAttrib {
    FrameId frameId;
    uint32_t agent;
    uint32_t attrib;
};

// Separates sections: the first break ends the line, the second leaves a blank one. The first
// section gets no break. Clearing the flag also tells GmTipCharAttribText that some section was
// written.
void TipCaBlankLine(bool* first) {
    if (!*first) {
        TextAppendIdBuf(&s_tipCharAttribText, TIPCA_LINE_BREAK);
        TextAppendIdBuf(&s_tipCharAttribText, TIPCA_LINE_BREAK);
    }
    *first = false;
}

void TipCaUpdate(const TipCharAttrib& obj) {
    // Does nothing until the text child exists. The styles are read from the frame on each update,
    // so a change of sections shows the next time the text is built.
    if (const FrameId text = FrameGetChild(obj.frameId, GM_TIP_ATTRIB_CHILD_TEXT))
        CtlTextMlSetText(text,
                         GmTipCharAttribText(obj.agent, obj.attrib,
                                             FrameTestStyles(obj.frameId, TIPCA_SECTION_STYLES)));
}

}  // namespace

const char16_t* GmTipCharAttribText(uint32_t agent, uint32_t attrib, uint32_t styles) {
    ASSERT_TEXT(attrib < CHAR_ATTRIBS, "m_attrib < (unsigned)CHAR_ATTRIBS");
    s_tipCharAttribText.SetCount(0);
    const CharAttrib* record = CharCliAgentGetAttrib(agent, attrib);
    const uint32_t level = record ? record->baseValue : 0;
    // The value is read as signed, so 0xffffffff counts as -1 and becomes 0. Without a record both
    // ranks are 0.
    const uint32_t total = record ? uint32_t(std::max(int32_t(record->value), 0)) : 0;
    const TextParam name =
        TextCoded(TEXT_PARAM_CODED1, TextEncodeId(ConstAttribGetNameTextId(attrib)));
    bool first = true;
    if (styles & GM_TIP_ATTRIB_STYLE_VALUE) {
        TipCaBlankLine(&first);
        TextAppendFormatBuf(
            &s_tipCharAttribText,
            total == level ? GM_TIP_ATTRIB_TEXT_VALUE : GM_TIP_ATTRIB_TEXT_VALUE_CHANGED,
            {TextNum(TEXT_PARAM_NUM1, level), TextNum(TEXT_PARAM_NUM1 + 1, total), name});
    }
    if (styles & GM_TIP_ATTRIB_STYLE_LOWER) {
        TipCaBlankLine(&first);
        TextAppendFormatBuf(&s_tipCharAttribText, GM_TIP_ATTRIB_TEXT_LOWER,
                            {TextNum(TEXT_PARAM_NUM1, record ? record->pointsRefund : 0),
                             TextNum(TEXT_PARAM_NUM1 + 1, level),
                             TextNum(TEXT_PARAM_NUM1 + 2, level ? level - 1 : 0), name});
        // The extra line is added when the map is not an outpost and the mission is not PvP.
        if (MissionCliGetMap() != MISSION_MAP_OUTPOST && !MissionCliIsPvp())
            TextAppendIdBuf(&s_tipCharAttribText, GM_TIP_ATTRIB_TEXT_LOWER_OUTPOST);
    }
    if (styles & GM_TIP_ATTRIB_STYLE_RAISE) {
        TipCaBlankLine(&first);
        const uint32_t cost = record ? record->pointsNext : CHAR_ATTRIB_NO_STEP;
        TextAppendFormatBuf(&s_tipCharAttribText, GM_TIP_ATTRIB_TEXT_RAISE,
                            {TextNum(TEXT_PARAM_NUM1, cost), TextNum(TEXT_PARAM_NUM1 + 1, level),
                             TextNum(TEXT_PARAM_NUM1 + 2, level + 1), name});
        const uint32_t avail = CharCliAgentGetAttribPointsAvail(agent);
        // CHAR_ATTRIB_NO_STEP marks a missing cost, not an amount, so nothing is reported as
        // lacking then. The second test also keeps the unsigned subtraction from wrapping: a cost
        // of 7 with 5 points available reports 2.
        if (cost != CHAR_ATTRIB_NO_STEP && avail < cost)
            TextAppendFormatBuf(&s_tipCharAttribText, GM_TIP_ATTRIB_TEXT_MISSING,
                                {name, TextNum(TEXT_PARAM_NUM1, cost - avail)});
    }
    // Still true when none of the three section styles was set; the buffer is empty at this point.
    if (first) {
        TextEncodeIdBuf(&s_tipCharAttribText, ConstAttribGetNameTextId(attrib));
        TextAppendIdBuf(&s_tipCharAttribText, TIPCA_LINE_BREAK);
        TextAppendIdBuf(&s_tipCharAttribText, ConstAttribGetDescTextId(attrib));
    }
    return s_tipCharAttribText.Ptr();
}

uint32_t GmTipCharAttribProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* obj = reinterpret_cast<TipCharAttrib*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlTipProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!obj, "!obj");
            // The creation parameter is a pointer to a pointer: p1 leads to the value, and that
            // value is the address of the GmTipCharAttribCreate record. Its fields are copied, so
            // the record need not outlive this message.
            ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "data.createParam");
            const auto& create = *reinterpret_cast<const GmTipCharAttribCreate*>(
                *reinterpret_cast<const uintptr_t*>(p1));
            // Leaving here means no record, no text child and no registrations; the later cases
            // cope with each of these being absent.
            if (create.attrib >= CHAR_ATTRIBS)
                break;  // an id the client never lists; the tooltip stays empty
            obj = new TipCharAttrib{hdr->frameId, create.agent, create.attrib};
            *hdr->param = reinterpret_cast<uintptr_t>(obj);
            if (const FrameId text =
                    FrameCreate(hdr->frameId, TIPCA_TEXT_STYLES, GM_TIP_ATTRIB_CHILD_TEXT,
                                CtlTextMlProc, 0, nullptr))
                FrameSetMouseFlags(text, 0, ~0u);
            // Must follow the creation of the text child, because TipCaUpdate looks the child up
            // and skips the update if there is none.
            TipCaUpdate(*obj);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_AVAIL);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + CHAR_UI_ATTRIB);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The record may be null after a rejected id, and deleting null is harmless.
            delete obj;
            *hdr->param = 0;
            break;
        case FRAME_MSG_LAYOUT:
            if (const FrameId text = FrameGetChild(hdr->frameId, GM_TIP_ATTRIB_CHILD_TEXT);
                text && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
                FrameMarginsPlace(text, 0x60, margins, nullptr);
            }
            // Layout ends here and does not reach the default procedure, so the text child fills
            // the client area as placed above.
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const FrameId text = FrameGetChild(hdr->frameId, GM_TIP_ATTRIB_CHILD_TEXT);
                text && p1) {
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                // Caps the width and leaves the height alone: 1000 available becomes 400, 300
                // stays 300. The text child then measures itself and writes straight into the
                // tooltip's own result.
                const float available[2] = {std::min(calc.availableWidth, TIPCA_MAX_WIDTH),
                                            calc.availableHeight};
                FrameCalcSize(text, available, calc.outSize);
            }
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_AVAIL:
            // The available points decide whether the raise section names missing points, so this
            // broadcast matters for any attribute of the agent.
            if (obj && p1 && reinterpret_cast<const CharUiAgentValue*>(p1)->agent == obj->agent)
                TipCaUpdate(*obj);
            break;
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB:
            if (obj && p1) {
                const auto& msg = *reinterpret_cast<const CharUiAttrib*>(p1);
                // Broadcasts about another agent or attribute, or without an attribute record,
                // cause no rebuild.
                if (msg.agent == obj->agent && msg.attrib && msg.attrib->id == obj->attrib)
                    TipCaUpdate(*obj);
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
