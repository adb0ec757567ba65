// What the party entries share: the bar's styles and procedure, enabling,
// selection notices, the side of the screen, and the profession icons.
#include "Vh/Ui/Game/Party/PtEntry.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Ui/Game/GmAgentInfo.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"

#include <iterator>

namespace {

// Builds the status bar and the profession icons of the party entries, and holds helpers the
// entries share for mouse input, selection notices and placement. An entry gets a style word from
// BarStyles and hands it to CreateBar, whose frame runs PtEntryBarProc on top of
// GmAgentStatusProc. A profession frame keeps its EnProfessions in the param word: set messages
// change it through EnProfSet, which clears the layer, and the draw message paints from it. The
// image list is shared by all profession frames, so it is made at procedure initialisation and
// closed at shutdown.
constexpr uint32_t EN_BAR_BASE = 0x468000;
constexpr uint32_t EN_BAR_COMPACT = 0x1000;
constexpr uint32_t EN_BAR_HUD = 0x100000;
constexpr uint32_t EN_BAR_FADED = 0x200000;
constexpr uint32_t EN_BAR_MEMBER = 0x300;
// Already contains the EN_BAR_MEMBER and EN_BAR_COMPACT bits, so a wide bar is compact whatever
// the entry's own style says.
constexpr uint32_t EN_BAR_MEMBER_WIDE = 0x2001300;

// Profession to its image in the profession art.
constexpr uint32_t EN_PROFESSION_IMAGES[] = {10, 9, 7, 4, 5, 3, 2, 0, 8, 6, 1};
// Must exceed the highest index in the table above, which is 10.
constexpr uint32_t EN_PROFESSION_ART_IMAGES = 11;

struct EnProfessions {
    // A new icon shows profession 1 (image 9) until a set message arrives.
    uint32_t primary = 1;
    // 0 means no secondary profession, and the primary then fills the whole icon.
    uint32_t secondary = 0;
};
HFrameImageList s_enProfImages = nullptr;

void EnProfSet(FrameId frameId, EnProfessions* prof, uint32_t primary, uint32_t secondary) {
    // Repeated notices with the same pair cost no redraw.
    if (prof->primary == primary && prof->secondary == secondary)
        return;
    prof->primary = primary;
    prof->secondary = secondary;
    // Layer mask 1 is the bit the draw handler tests in invalidLayers, so clearing it is what
    // brings the new pair on screen.
    FrameContentClearLayers(frameId, 1);
}

void EnProfDraw(FrameId frameId, const EnProfessions& prof, const float rect[4]) {
    if (!s_enProfImages)
        return;
    const uint32_t primary = PtProfessionImage(prof.primary);
    if (!prof.secondary) {
        FrameContentAddImage(frameId, rect, s_enProfImages, primary, 0, nullptr);
        return;
    }
    // With two professions the icon is split at its middle: a rect of {0, 0, 64, 64} gives {0, 0,
    // 32, 64} to the primary and {32, 0, 64, 64} to the secondary. Both calls pass the same
    // half-width fraction and differ in the offset, 0 or 0.5.
    const float mid = (rect[0] + rect[2]) / 2;
    const float left[4] = {rect[0], rect[1], mid, rect[3]};
    const float right[4] = {mid, rect[1], rect[2], rect[3]};
    const float half[2] = {0.5f, 1};
    const float first[2] = {0, 0};
    const float second[2] = {0.5f, 0};
    FrameContentAddImageScaled(frameId, left, s_enProfImages, primary, half, first, 0, nullptr);
    FrameContentAddImageScaled(frameId, right, s_enProfImages, PtProfessionImage(prof.secondary),
                               half, second, 0, nullptr);
}

}  // namespace

// A compact HUD entry of a henchman gives 0x468000 | 0x1000 | 0x100000 | 0x300 = 0x569300. Wide
// entries matter for players and heroes alone; such a bar with no other style gets 0x2469300.
uint32_t PtEntry::BarStyles(FrameId entry, bool playerOrHero) {
    uint32_t styles = EN_BAR_BASE;
    if (FrameTestStyles(entry, PT_STYLE_COMPACT))
        styles |= EN_BAR_COMPACT;
    if (FrameTestStyles(entry, PT_STYLE_HUD))
        styles |= EN_BAR_HUD;
    if (FrameTestStyles(entry, PT_STYLE_FADED))
        styles |= EN_BAR_FADED;
    if (playerOrHero && FrameTestStyles(entry, PT_STYLE_WIDE_ENTRIES))
        return styles | EN_BAR_MEMBER_WIDE;
    return styles | EN_BAR_MEMBER;
}

FrameId PtEntry::CreateBar(FrameId entry, uint32_t styles, uint32_t agentId, uint32_t playerId) {
    const FrameId bar =
        FrameCreate(entry, styles, PT_PLAYER_CHILD_BAR, PtEntryBarProc, agentId, nullptr);
    // The player id cannot travel in the create parameter, which holds the agent id, so it follows
    // as a message once the bar exists.
    if (bar && playerId)
        FrameSendMsg(bar, AGENT_STATUS_MSG_SET_PLAYER, playerId, 0);
    return bar;
}

void PtEntry::Enable(FrameId entry, bool enable) {
    // The second argument sets flags and the third clears them. Disabling clears every flag, while
    // enabling puts back just MOUSE_FLAGS.
    FrameSetMouseFlags(entry, enable ? MOUSE_FLAGS : 0, enable ? 0 : ~0u);
    if (const FrameId bar = FrameGetChild(entry, PT_PLAYER_CHILD_BAR))
        FrameEnable(bar, enable);
}

void PtEntry::NotifySelection(FrameId entry, uint32_t memberType, uint32_t valid, uint32_t id) {
    // The selection lives on this stack frame, so a receiver that needs it after the notification
    // must copy it.
    const PartySelection selection{memberType, valid, valid || id ? id : 0};
    FrameNotifyParent(entry, PT_NOTIFY_SELECTION, reinterpret_cast<uintptr_t>(&selection), 0);
}

bool PtEntry::IsRightOfCentre(FrameId entry) {
    float frame[4] = {};
    PtEntry::GetFrameRect(entry, frame);
    // Half the extent is the centre in the entry's own coordinates, so it has to be mapped before
    // it can be compared with the screen. An entry exactly in the middle counts as not right.
    float centre[2] = {(frame[2] - frame[0]) / 2, (frame[3] - frame[1]) / 2};
    FrameMapPoint(entry, centre, 0);
    float screen[2] = {};
    FrameGetScreenExtent(screen);
    return centre[0] > screen[0] / 2;
}

void PtEntry::GetFrameRect(FrameId frameId, float rect[4]) {
    float client[4] = {}, clip[4] = {};
    FrameGetRects(frameId, rect, client, clip);
}

FrameMarginsParams PtEntry::Fixed(float width, float height) {
    FrameMarginsParams params{};
    // An axis of 0 or less leaves its mask bit clear, so the width or height stays unfixed.
    if (width > 0) {
        params.inputMask |= FrameMarginsParams::INPUT_WIDTH_EXACT;
        params.width = width;
    }
    if (height > 0) {
        params.inputMask |= FrameMarginsParams::INPUT_HEIGHT_EXACT;
        params.height = height;
    }
    return params;
}

uint32_t PtProfessionImage(uint32_t profession) {
    // Profession 1 maps to image 9. Values of 11 and up fall back to the image of profession 0,
    // which is 10, so the table is never read past its end.
    return profession < std::size(EN_PROFESSION_IMAGES) ? EN_PROFESSION_IMAGES[profession]
                                                        : EN_PROFESSION_IMAGES[0];
}

uint32_t PtEntryBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = GmAgentStatusProc;
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            // The base must write its size first, since the border is added to that result.
            // Snapping comes last so that the enlarged height is the one that lands on a whole
            // pixel.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            if (calc && FrameGetPixelSize() > 1)
                calc->outSize[1] += 4;
            if (calc)
                calc->outSize[1] = FrameSnapToPixel(calc->outSize[1]);
            return result;
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

uint32_t PtProfessionsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            // One list serves all frames; a second initialisation without a shutdown between would
            // lose the first handle.
            ASSERT_TEXT(!s_enProfImages, "!s_imageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(PT_ART_PROFESSIONS, path);
            s_enProfImages = FrameImageListCreateFromArt(
                0, 7, 18, Coord2u{64, 64}, Coord2u{1024, 64}, path, EN_PROFESSION_ART_IMAGES);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_enProfImages)
                HandleClose(HandleFrom(s_enProfImages));
            // Clearing the handle lets a later initialisation pass its assertion and makes
            // EnProfDraw return early.
            s_enProfImages = nullptr;
            return 0;
        case FRAME_MSG_CREATE:
            PtEntry::Make<EnProfessions>(hdr);
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            PtEntry::Free<EnProfessions>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case PT_PROF_MSG_SET_AGENT: {
            // Both start at 0, so they hold defined values even if the lookup writes nothing; 0
            // and 0 draw as image 10 alone.
            uint32_t primary = 0, secondary = 0;
            GmAgentInfo().professions(uint32_t(p1), &primary, &secondary);
            EnProfSet(hdr->frameId, PtEntry::Obj<EnProfessions>(hdr), primary, secondary);
            return 0;
        }
        case PT_PROF_MSG_SET: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            ASSERT_TEXT(words, "professions");
            EnProfSet(hdr->frameId, PtEntry::Obj<EnProfessions>(hdr), words[0], words[1]);
            return 0;
        }
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (draw && (draw->invalidLayers & 1))
                EnProfDraw(hdr->frameId, *PtEntry::Obj<EnProfessions>(hdr), draw->frame);
            return 0;
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
