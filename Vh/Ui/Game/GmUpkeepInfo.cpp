// The upkeep tooltip (see GmUpkeepInfo.h).
#include "Vh/Ui/Game/GmUpkeepInfo.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmAgentInfo.h"

namespace {

constexpr uint32_t UK_TEXT_STYLES = 0x300;
// Used for both placing and measuring. If the two differed, the tooltip's size would no longer fit
// its lines.
constexpr uint32_t UK_MARGINS = FRAME_MARGINS_TOP | FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_LEFT;
// Must equal the number of lines UkCreate adds. Layout and measuring walk the child codes from 0
// up to this count.
constexpr uint32_t UK_LINES = 3;

void UkAddLine(FrameId frameId, uint32_t code, const char16_t* coded, uint32_t colour) {
    const FrameId text = FrameCreate(frameId, UK_TEXT_STYLES, code, CtlTextProc,
                                     reinterpret_cast<uintptr_t>(coded), nullptr);
    CtlTextSetColor(text, colour);
}

// Adds the lines under codes 0, 1 and 2, which is also their order from top to bottom.
void UkCreate(FrameId frameId, const GmUpkeepInfoCreate& create) {
    FrameSetMouseFlags(frameId, 0, ~0u);
    const ConstSkill* skill = ConstSkillGetData(create.skill);
    // A skill without data still gets a first line, with text id 1, so the three children exist in
    // any case.
    UkAddLine(frameId, 0, TextEncodeId(skill ? skill->nameTextId : 1), UPKEEP_COLOR_SKILL);
    // The name is asked for only when the agent is a character. Any other agent gets a fixed text.
    const char16_t* who = GmAgentIsCharacter(create.agent)
                              ? GmAgentGetCharName(create.agent)
                              : TextEncodeId(UPKEEP_TEXT_NOT_CHARACTER);
    UkAddLine(frameId, 1, who, UPKEEP_COLOR_TEXT);
    UkAddLine(frameId, 2, TextEncodeId(UPKEEP_TEXT_EXPLANATION), UPKEEP_COLOR_TEXT);
}

}  // namespace

// Apart from measuring, the messages handled here also go on to FrameDefProc at the end.
uint32_t GmUpkeepInfoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = UiCtlTipProc;
            *create->styles |= 0x20;
            break;
        }
        case FRAME_MSG_CREATE: {
            // p1 points to the word holding the creation parameter. The parameter is required, as
            // UkCreate dereferences it.
            const auto* create = reinterpret_cast<const GmUpkeepInfoCreate*>(
                *reinterpret_cast<const uintptr_t*>(p1));
            ASSERT_TEXT(create, "msg.createParam");
            UkCreate(hdr->frameId, *create);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            // Shared by the loop's passes: each line takes its height off the top, which puts the
            // next one below it.
            float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
            for (uint32_t code = 0; code < UK_LINES; ++code) {
                FrameMarginsParams params{};
                FrameMarginsPlace(FrameGetChild(hdr->frameId, code), UK_MARGINS, margins, &params);
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // An unlimited side (0 or less) leaves the texts their natural extent.
            const float unlimited = 1e6f;
            float margins[4] = {0, 0, calc->availableWidth > 0 ? calc->availableWidth : unlimited,
                                calc->availableHeight > 0 ? calc->availableHeight : unlimited};
            // Grows over the loop to the extent of the lines together. Lines of 80x12, 120x12 and
            // 200x24 give 200x48.
            float occupied[2] = {0, 0};
            for (uint32_t code = 0; code < UK_LINES; ++code) {
                FrameMarginsParams params{};
                FrameMarginsMeasure(FrameGetChild(hdr->frameId, code), UK_MARGINS, margins,
                                    occupied, &params);
            }
            // Called before the size is written, so that the default handling cannot overwrite it.
            // The direct return keeps it from running a second time below.
            FrameDefProc(hdr, p1, p2);
            calc->outSize[0] = occupied[0];
            calc->outSize[1] = occupied[1];
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
