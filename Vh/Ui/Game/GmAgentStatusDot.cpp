// The agent status dots (see GmAgentStatusDot.h).
#include "Vh/Ui/Game/GmAgentStatusDot.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Ui/Game/GmAgentInfo.h"

#include <algorithm>

namespace {

// Shows one agent's state as up to five icons packed against the right edge of a row frame.
// GmAgentStatusDotProc makes the two file-wide image lists on the initialize message, before a
// row's children need them, and keeps one StatusDotRecord per row behind the frame's param slot.
// Setting an agent reads its present flags and combo stage; after that the two registered game
// messages update the same children. Showing or hiding icons asks for a new layout, because the
// row's width and the icon positions both follow from which children are shown.
constexpr uint32_t SD_DOT_ART = 143004;
constexpr uint32_t SD_COMBO_ART = 164481;
constexpr uint32_t SD_UI_FLAGS = FRAME_MSG_GAME + STATUS_DOT_UI_FLAGS;
constexpr uint32_t SD_UI_COMBO = FRAME_MSG_GAME + STATUS_DOT_UI_COMBO;

HFrameImageList s_dotImageList = nullptr;
HFrameImageList s_comboImageList = nullptr;

// Belongs to its frame: made on create, deleted on destroy. While agent is 0 the row matches no
// game message.
struct StatusDotRecord {
    FrameId frameId = 0;
    uint32_t agent = 0;
};

HFrameImageList SdMakeList(uint32_t art, uint32_t images, uint32_t format) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(format, 7, 18, Coord2u{16, 16}, Coord2u{32, 32}, path,
                                       images);
}

void SdRelayout(FrameId frameId) {
    FrameRequestLayout(frameId);
    FrameInvalidateLayout(frameId);
}

// Child 0 is the combo icon, so flag i drives child i + 1. Flags 0x802 show child 2 (0x2) and
// child 3 (0x800) and hide children 1 and 4.
void SdShowDots(const StatusDotRecord& row, uint32_t flags) {
    for (uint32_t i = 0; i < 4; ++i)
        FrameShow(FrameGetChild(row.frameId, i + 1), (flags & STATUS_DOT_FLAGS[i]) != 0);
    SdRelayout(row.frameId);
}

void SdShowCombo(const StatusDotRecord& row, uint32_t stage) {
    const FrameId combo = FrameGetChild(row.frameId, STATUS_DOT_CHILD_COMBO);
    if (stage >= STATUS_DOT_COMBO_STAGES) {
        // A stage the interface has no picture for comes from the game state.
        LogMsg(LOG_ERROR, "Status dots: combo stage %u of agent %u has no icon", stage, row.agent);
        stage = 0;
    }
    // Stages 1 to 3 use images 0 to 2. Stage 0 has no image and must skip the subtraction, which
    // would wrap around; the icon is just hidden.
    if (stage)
        CtlImageListSetImage(combo, s_comboImageList, stage - 1);
    FrameShow(combo, stage != 0);
    SdRelayout(row.frameId);
}

// Reads the current state at once, so a row given another agent does not keep the previous one's
// icons while it waits for a message.
void SdSetAgent(StatusDotRecord& row, uint32_t agent) {
    row.agent = agent;
    if (GmAgentIsCharacter(agent)) {
        SdShowDots(row, GmAgentInfo().charFlags(agent));
        SdShowCombo(row, GmAgentInfo().comboStage(agent));
    } else {
        SdShowDots(row, 0);
        SdShowCombo(row, 0);
    }
}

void SdCreate(StatusDotRecord& row) {
    FrameSetMouseFlags(row.frameId, 0, ~0u);
    for (uint32_t code = 0; code < STATUS_DOT_CHILDREN; ++code) {
        // The child gets the address of this local, which ends with the loop pass, so it must be
        // read while FrameCreate runs.
        const CtlImageListImage image{code ? s_dotImageList : s_comboImageList,
                                      code ? code - 1 : 0};
        const FrameId child = FrameCreate(row.frameId, 0, code, CtlImageListProc,
                                          reinterpret_cast<uintptr_t>(&image), nullptr);
        // Hidden children are not counted when the row is measured, so a row made without an agent
        // is 0 wide.
        FrameShow(child, false);
        FrameSetMouseFlags(child, 0, ~0u);
    }
    FrameRegisterMsg(row.frameId, SD_UI_FLAGS);
    FrameRegisterMsg(row.frameId, SD_UI_COMBO);
}

// The icon edge follows the row height up to 16: height 12 gives 12, 40 gives 16, and 0 or less
// falls back to 16.
float SdIconSize(float height) {
    return height > 0 ? std::min(height, STATUS_DOT_SIZE) : STATUS_DOT_SIZE;
}

}  // namespace

uint32_t GmAgentStatusDotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            // Shutdown sets both handles back to null, so a later initialize passes these checks
            // again.
            ASSERT_TEXT(!s_dotImageList, "!s_dotImageList");
            ASSERT_TEXT(!s_comboImageList, "!s_comboImageList");
            s_dotImageList = SdMakeList(SD_DOT_ART, 4, 2);
            s_comboImageList = SdMakeList(SD_COMBO_ART, 3, 15);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            for (HFrameImageList* list : {&s_dotImageList, &s_comboImageList})
                if (*list) {
                    HandleClose(HandleFrom(*list));
                    *list = nullptr;
                }
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            auto* row = new StatusDotRecord;
            row->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(row);
            // Children come first: SdSetAgent shows and hides them by code, so they must exist by
            // then.
            SdCreate(*row);
            const uint32_t agent = uint32_t(*reinterpret_cast<const uintptr_t*>(p1));
            if (agent)
                SdSetAgent(*row, agent);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            delete reinterpret_cast<StatusDotRecord*>(*hdr->param);
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CLASS_CREATE:
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    // The cases above run without a record, or make or delete it; everything from here on needs
    // one.
    auto* row = reinterpret_cast<StatusDotRecord*>(*hdr->param);
    ASSERT_TEXT(row, "*hdr.param");
    switch (hdr->msgId) {
        case STATUS_DOT_MSG_SET_AGENT:
            SdSetAgent(*row, uint32_t(p1));
            return 0;
        case SD_UI_FLAGS: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            // The third word only filters: a change of 0x10 touches none of 0x8882 and is skipped,
            // while 0x802 passes. All four dots are then set from the full flags in the second
            // word.
            if (words && row->agent && words[0] == row->agent && (words[2] & STATUS_DOT_FLAGS_ALL))
                SdShowDots(*row, words[1]);
            return 0;
        }
        case SD_UI_COMBO: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (!words)
                return 0;
            // Unlike the flags message, one for another agent is not ignored but taken as stage 0.
            SdShowCombo(*row, row->agent && words[0] == row->agent ? words[1] : 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            const float d = SdIconSize(layout->clientHeight);
            // Places icons from the right edge leftwards, code 0 first, leaving no gap for hidden
            // ones. In a 48 x 20 row with children 0, 1 and 3 shown, d is 16, x runs 32, 16, 0 and
            // y is 2.
            float x = layout->clientWidth;
            for (uint32_t code = 0; code < STATUS_DOT_CHILDREN; ++code) {
                const FrameId child = FrameGetChild(hdr->frameId, code);
                if (!FrameIsShown(child))
                    continue;
                x -= d;
                const float offset[2] = {x, (layout->clientHeight - d) / 2};
                const float size[2] = {d, d};
                FrameSetRect(child, offset, size);
            }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const float d = SdIconSize(calc->availableHeight);
            uint32_t shown = 0;
            // Counts the same children the layout places, so the measured width fits them exactly:
            // three shown icons of 16 give 48. The height stays d even with none shown.
            for (uint32_t code = 0; code < STATUS_DOT_CHILDREN; ++code)
                if (FrameIsShown(FrameGetChild(hdr->frameId, code)))
                    ++shown;
            calc->outSize[0] = d * float(shown);
            calc->outSize[1] = d;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
