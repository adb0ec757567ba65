// The assist button of a player entry: shown while the player announced a
// target; a click makes that agent the local player's target. It stands on
// the entry's side away from the screen's edge, its art follows the side
// and the highlight, and while highlighted it shows the short label of the
// key bound to the assist command.
#include "Vh/Ui/Game/Party/PtEntry.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"

namespace {

// Draws and runs a small button built on CtlBtnProc, which PtAssistButtonProc names as its base
// and reaches through FrameDefProc. Each frame owns an AsAssist with two flags, while the art is
// one image list shared by the frames of the class, made at class initialization and closed at
// shutdown. The setter messages change a flag through AsSetFlag, which clears the drawn content;
// the draw messages then read the flags to pick the picture and to show or suppress the label. The
// label's text is set at creation and whenever the key bindings change, so drawing only decides
// whether it appears.
constexpr uint32_t AS_FLAG_HIGHLIGHTED = 0x1;
constexpr uint32_t AS_FLAG_RIGHT = 0x2;
constexpr float AS_WIDTH = 32;
constexpr float AS_HEIGHT = 16;
constexpr uint32_t AS_LABEL_CHARS_MAX = 2;
constexpr uint32_t AS_TEXT_EMPTY = 1;

struct AsAssist {
    uint32_t flags = 0;
};
HFrameImageList s_asIconImageList = nullptr;

// Bit 1 of the flags (the side) picks the image's bit 0, the highlight its
// bit 1.
uint32_t AsImageOf(uint32_t flags) {
    // The result runs from 0 to 3, one for each picture in the list. Highlighted on the right the
    // flags are 3 and give 1 | 2 = 3; highlighted on the left they are 1 and give 2.
    return (flags & AS_FLAG_RIGHT ? 1u : 0u) | (flags & AS_FLAG_HIGHLIGHTED ? 2u : 0u);
}

void AsSetFlag(FrameId frameId, AsAssist* assist, uint32_t flag, bool on) {
    const uint32_t flags = on ? assist->flags | flag : assist->flags & ~flag;
    // An unchanged flag returns before the layers are cleared, so an owner may set the same state
    // repeatedly without causing a redraw.
    if (flags == assist->flags)
        return;
    assist->flags = flags;
    FrameContentClearLayers(frameId, ~0u);
}

void AsRebuildLabel(FrameId frameId) {
    // FrameEnumOsKey is called once from index 0, so only the first key it reports counts. A
    // command without a key, or a key with a missing or empty name, falls back to AS_TEXT_EMPTY,
    // which also replaces the label of a removed binding.
    uint32_t osKey = 0, index = 0;
    const char16_t* name =
        FrameEnumOsKey(PT_ASSIST_KEY, &index, &osKey) ? ConstKeyGetName(osKey) : nullptr;
    CtlBtnSetText(frameId, name && name[0] ? name : TextEncodeId(AS_TEXT_EMPTY));
}

void AsDraw(FrameId frameId, const AsAssist& assist, const FrameMsgDraw& draw) {
    if (!(draw.invalidLayers & 1) || !s_asIconImageList)
        return;
    float rect[4] = {draw.frame[0], draw.frame[1], draw.frame[2], draw.frame[3]};
    if (FrameHasMouseFocus(frameId)) {
        // Under the mouse the picture grows by a tenth on every side: a 32 by 16 frame is drawn
        // 38.4 by 19.2 around the same centre.
        const float dx = (rect[2] - rect[0]) * 0.1f, dy = (rect[3] - rect[1]) * 0.1f;
        rect[0] -= dx;
        rect[2] += dx;
        rect[1] -= dy;
        rect[3] += dy;
    }
    FrameContentAddImage(frameId, rect, s_asIconImageList, AsImageOf(assist.flags), 0, nullptr);
}

}  // namespace

uint32_t PtAssistButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE: {
            // A second initialization without a shutdown would overwrite the handle and lose the
            // first list. Shutdown sets the pointer back to null, so a later initialization
            // passes.
            ASSERT_TEXT(!s_asIconImageList, "!s_asIconImageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(PT_ART_ASSIST, path);
            s_asIconImageList =
                FrameImageListCreateFromArt(0, 7, 18, Coord2u{32, 16}, Coord2u{64, 32}, path, 4);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_asIconImageList)
                HandleClose(HandleFrom(s_asIconImageList));
            s_asIconImageList = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            // The object is made before the base class handles the message, so a message sent back
            // here meanwhile finds its flags. The label waits until after FrameDefProc, since it
            // is set on the button the base class creates.
            PtEntry::Make<AsAssist>(hdr);
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_KEY_BINDINGS);
            AsRebuildLabel(hdr->frameId);
            return result;
        }
        case FRAME_MSG_DESTROY:
            PtEntry::Free<AsAssist>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_KEY_BINDINGS:
            AsRebuildLabel(hdr->frameId);
            return FrameDefProc(hdr, p1, p2);
        case PT_ASSIST_MSG_GET_RIGHT:
            ASSERT_TEXT(p2, "isRight");
            *reinterpret_cast<uint32_t*>(p2) =
                PtEntry::Obj<AsAssist>(hdr)->flags & AS_FLAG_RIGHT ? 1 : 0;
            return 1;
        case PT_ASSIST_MSG_SET_RIGHT:
            AsSetFlag(hdr->frameId, PtEntry::Obj<AsAssist>(hdr), AS_FLAG_RIGHT, p1 != 0);
            return 0;
        case PT_ASSIST_MSG_SET_HIGHLIGHT:
            AsSetFlag(hdr->frameId, PtEntry::Obj<AsAssist>(hdr), AS_FLAG_HIGHLIGHTED, p1 != 0);
            return 0;
        case FRAME_MSG_MOUSE_FOCUS: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            if (p1)
                FrameActivate(hdr->frameId);
            // AsDraw sizes the picture by mouse focus, so gaining and losing it must both clear
            // the drawn content.
            FrameContentClearLayers(hdr->frameId, ~0u);
            return result;
        }
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (draw)
                AsDraw(hdr->frameId, *PtEntry::Obj<AsAssist>(hdr), *draw);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DRAW_ELEMENT:
            return 0;
        case CTLBTN_MSG_DRAW_TEXT: {
            // The label only while highlighted, and only a short one, in the
            // corner away from the arrow.
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            const AsAssist& assist = *PtEntry::Obj<AsAssist>(hdr);
            if (!text || !(assist.flags & AS_FLAG_HIGHLIGHTED) || !text->textLength ||
                text->textLength > AS_LABEL_CHARS_MAX)
                return 0;
            // The message is read-only, so a copy carries the new rectangle to the base class. On
            // the right side the label gets x 12 to 32, otherwise 0 to 18, both over y 0 to 13.
            FrameMsgText placed = *text;
            const bool right = (assist.flags & AS_FLAG_RIGHT) != 0;
            placed.rect[0] = right ? 12 : 0;
            placed.rect[1] = 0;
            placed.rect[2] = right ? 32 : 18;
            placed.rect[3] = 13;
            return FrameDefProc(hdr, reinterpret_cast<uintptr_t>(&placed), p2);
        }
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                calc->outSize[0] = AS_WIDTH;
                calc->outSize[1] = AS_HEIGHT;
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
