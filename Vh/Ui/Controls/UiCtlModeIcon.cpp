// The mode icon: one of the four game modes' icons scaled into its frame
// and centred, with a tooltip naming the mode while it is lit.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

// Shows one image from a shared strip, centred in the frame at the largest square that fits. The
// strip is loaded once on the initialize message and closed on shutdown, while each window keeps
// only its icon number and lit state. Setting the icon clears the content so that it is redrawn,
// and setting the lit state only adds or removes the tooltip. The row table ties an icon number to
// its image and name, and the free functions give other code the same lookups and placement.
constexpr uint32_t MODE_ICON_SIDE = 64;
constexpr uint32_t MODE_ICON_TEX_OP = 7;
constexpr uint32_t MODE_ICON_LIST_FLAGS = 26;
constexpr uint32_t MODE_ICON_LAYER = 4;

struct ModeIconRow {
    uint32_t image;
    uint32_t textId;  // 0: no tooltip
};
// Indexed by icon number, which is not the image's place in the strip: icon 0 uses image 2, and
// icon 2 uses image 0 and has no name.
constexpr ModeIconRow MODE_ICON_ROWS[UI_MODE_ICONS] = {{2, UI_CTL_MODE_ICON_TEXT_0},
                                                       {3, UI_CTL_MODE_ICON_TEXT_1},
                                                       {0, 0},
                                                       {1, UI_CTL_MODE_ICON_TEXT_3}};

HFrameImageList s_modeIconImageList = nullptr;
// Stays null until UiCtlModeIconSetTipProc is called; until then no tooltip is set.
FrameProcFn s_modeIconTipProc = nullptr;

// The per-window state, made and stored by CtlInstanceProc. The control's own messages are
// answered with 0, while a draw is also left to the default handling.
class CModeIcon : public CCtlInstance {
public:
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        switch (hdr->msgId) {
            case FRAME_MSG_DRAW:
                Draw(*reinterpret_cast<const FrameMsgDraw*>(p1));
                return false;
            case UI_CTL_MODE_ICON_MSG_SET_ICON:
                SetIcon(p1);
                break;
            case UI_CTL_MODE_ICON_MSG_SET_LIT:
                // No redraw is needed, since Draw does not look at the lit state.
                m_lit = p1 != 0;
                SetTip(m_lit);
                break;
            case UI_CTL_MODE_ICON_MSG_GET: {
                // The caller's buffer must hold two uint32_t values: the icon, then 1 or 0 for
                // lit.
                auto* out = reinterpret_cast<uint32_t*>(p2);
                out[0] = m_icon;
                out[1] = m_lit ? 1 : 0;
                break;
            }
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    // The count itself stands for "no icon", as valid numbers end one below it.
    uint32_t m_icon = UI_MODE_ICONS;
    bool m_lit = false;

private:
    // The range is checked at full width before the cast to 32 bits, so a large value can't be cut
    // down to a valid number. UI_MODE_ICONS itself passes without a log entry, because it is the
    // regular way to show nothing.
    void SetIcon(uintptr_t icon) {
        // The icon comes from summaries of the server's: an unknown one shows none.
        if (icon > UI_MODE_ICONS) {
            LogMsg(LOG_ERROR, "UI: mode icon %lu is none of the %u icons",
                   static_cast<unsigned long>(icon), UI_MODE_ICONS);
            icon = UI_MODE_ICONS;
        }
        // Setting the same icon again costs neither a redraw nor a new tooltip.
        if (icon == m_icon)
            return;
        m_icon = static_cast<uint32_t>(icon);
        // A lit icon has to swap its tooltip for the new name; an unlit one has none and gets it
        // when lit.
        if (m_lit)
            SetTip(true);
        FrameContentClear(m_frameId);
    }

    // The icon's name as the tooltip, or none for an icon without a name.
    void SetTip(bool on) {
        // The bound is tested before the table is read, so "no icon" gives text 0 and the tooltip
        // is cleared.
        const uint32_t textId = m_icon < UI_MODE_ICONS ? MODE_ICON_ROWS[m_icon].textId : 0;
        if (!on || !textId || !s_modeIconTipProc) {
            FrameClearTip(m_frameId);
            return;
        }
        // The tip window keeps its own copy of the coded text.
        const char16_t* text = TextEncodeId(textId);
        // The size is in bytes and includes the terminator: a text of 5 characters gives 12.
        FrameSetTip(m_frameId, 0, s_modeIconTipProc, text,
                    uint32_t((StrLen(text) + 1) * sizeof(char16_t)));
    }

    void Draw(const FrameMsgDraw& draw) const {
        // Layer 4 is bit 0x10 of the mask. Nothing is drawn without a valid icon or when the image
        // list is missing.
        if (!(draw.invalidLayers & (1u << MODE_ICON_LAYER)) || m_icon >= UI_MODE_ICONS ||
            !s_modeIconImageList)
            return;
        float rect[4];
        UiCtlModeIconRect(draw.clientWidth, draw.clientHeight, rect);
        FrameContentAddImage(m_frameId, rect, s_modeIconImageList, MODE_ICON_ROWS[m_icon].image,
                             MODE_ICON_LAYER, nullptr);
    }
};

}  // namespace

// Takes effect the next time a tooltip is set; tooltips already in place are not renewed.
void UiCtlModeIconSetTipProc(FrameProcFn proc) {
    s_modeIconTipProc = proc;
}

// An icon out of range returns UI_MODE_ICONS, which is no image's index, so callers have to test
// for it before drawing.
uint32_t UiCtlModeIconImage(uint32_t icon) {
    return icon < UI_MODE_ICONS ? MODE_ICON_ROWS[icon].image : UI_MODE_ICONS;
}

uint32_t UiCtlModeIconTextId(uint32_t icon) {
    return icon < UI_MODE_ICONS ? MODE_ICON_ROWS[icon].textId : 0;
}

// One scale for both axes keeps the icon square, and it may enlarge as well as shrink. For 100 x
// 40 the scale is min(1.5625, 0.625) = 0.625, the size 40 and the rectangle {30, 0, 70, 40}.
void UiCtlModeIconRect(float width, float height, float rect[4]) {
    const float side = float(MODE_ICON_SIDE);
    const float s = std::min(width / side, height / side);
    const float size = side * s;
    rect[0] = (width - size) / 2;
    rect[1] = (height - size) / 2;
    rect[2] = rect[0] + size;
    rect[3] = rect[1] + size;
}

uint32_t UiCtlModeIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_modeIconImageList, "!s_imageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(UI_CTL_MODE_ICON_ART, path);
            // The strip is one row of 64 x 64 cells, one per icon, so its width follows
            // UI_MODE_ICONS and the art has to grow with it.
            s_modeIconImageList = FrameImageListCreateFromArt(
                GR_FORMAT_ARGB8888, MODE_ICON_TEX_OP, MODE_ICON_LIST_FLAGS,
                Coord2u{MODE_ICON_SIDE, MODE_ICON_SIDE},
                Coord2u{MODE_ICON_SIDE * UI_MODE_ICONS, MODE_ICON_SIDE}, path, UI_MODE_ICONS);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            ASSERT_TEXT(s_modeIconImageList, "s_imageList");
            HandleClose(HandleFrom(s_modeIconImageList));
            s_modeIconImageList = nullptr;
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            // 64 x 64, each side reduced to an offered size that is smaller.
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // An offer of 0 or less counts as no limit. The sides are treated separately, so 40 x
            // 100 gives 40 x 64; the drawing then centres a square of 40 in it.
            const float side = float(MODE_ICON_SIDE);
            calc->outSize[0] =
                calc->availableWidth > 0 ? std::min(side, calc->availableWidth) : side;
            calc->outSize[1] =
                calc->availableHeight > 0 ? std::min(side, calc->availableHeight) : side;
            return 0;
        }
        default:
            break;
    }
    const uint32_t result = CtlInstanceProc<CModeIcon>(hdr, p1, p2);
    // Sent only after CtlInstanceProc has made the object, which the test of the param word
    // confirms. The first icon thus takes the same checked path as later ones; without a create
    // parameter the window starts with no icon.
    if (hdr->msgId == FRAME_MSG_CREATE && p1 && *hdr->param)
        FrameSendMsg(hdr->frameId, UI_CTL_MODE_ICON_MSG_SET_ICON,
                     *reinterpret_cast<const uintptr_t*>(p1), 0);
    return result;
}
