// The stat line and its companions: the value plate, the title text, the
// titled panel and the "+" button (see UiCtl.h).
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Runs the message procs for a stat row, its value text, a title text class, a title plate and a
// "+" button. The row owns two text children, name and value, and its set messages end in a text
// change on one of them. Layout and measuring both handle the value before the name. The value,
// title text and "+" procs are thin classes: on class creation they name a base proc, and later
// messages reach that base through FrameDefProc, before or after their own change. The plate draws
// straight into the frame's content, one layer for the art and one for the title.
constexpr uint32_t STAT_NAME_STYLES = 0x80300;
constexpr uint32_t STAT_VALUE_STYLES = 0x300;
constexpr uint32_t STAT_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t STAT_PLACE_VALUE = 0x8A;
constexpr uint32_t STAT_PLACE_NAME = 0x86;
constexpr float STAT_VALUE_GAP = 5;
constexpr uint32_t STAT_TEXT_POSITIVE = 4;
constexpr uint32_t STAT_TEXT_NEGATIVE = 5;

constexpr uint32_t STAT_VALUE_CLASS_STYLES = 0xA4000;
constexpr uint32_t STAT_VALUE_COLOR = 0xFFF0F0F0;
constexpr uint32_t STAT_VALUE_LAYOUT = 64;

constexpr int32_t TITLE_TEXT_STYLE = 3;

constexpr uint32_t PLATE_ART = 134732;
constexpr float PLATE_ART_DIMS[2] = {128, 32};
constexpr uint32_t PLATE_TEX_OP = 7;
constexpr float PLATE_MARGIN_BOTTOM = 20;
constexpr uint32_t PLATE_TITLE_LAYOUT = 20;
constexpr int32_t PLATE_TITLE_STYLE = 1;
constexpr uint32_t PLATE_TITLE_PLACEMENT = 64;
constexpr uint32_t PLATE_TITLE_COLOR = 0xFFDCDCDC;
constexpr uint32_t PLATE_TITLE_LAYER = 3;

constexpr uint32_t PLUS_STYLES = 0x40000;
constexpr uint32_t PLUS_TEXT_LITERAL = 8;
constexpr float PLUS_EXTRA_WIDTH = 16;

// Both the text and the number message end here. A row without a value child drops the text
// silently.
void StatSetValueText(FrameId frame, const char16_t* coded) {
    if (const FrameId value = FrameGetChild(frame, UI_CTL_STAT_CHILD_VALUE))
        CtlTextSetText(value, coded);
}

}  // namespace

uint32_t UiCtlStatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            *hdr->param = 1;
            // Either child may fail to be created; later code looks each one up again by its child
            // id and skips it when absent, so no id is stored. Both labels get their mouse flags
            // cleared, the same call the tip button uses when it is disabled, so the pointer is
            // left to the frames around them.
            if (const FrameId name = FrameCreate(hdr->frameId, STAT_NAME_STYLES,
                                                 UI_CTL_STAT_CHILD_NAME, CtlTextProc, 0, nullptr)) {
                CtlTextSetColor(name, STAT_NAME_COLOR);
                FrameSetMouseFlags(name, 0, ~0u);
            }
            if (const FrameId value =
                    FrameCreate(hdr->frameId, STAT_VALUE_STYLES, UI_CTL_STAT_CHILD_VALUE,
                                UiCtlStatValueProc, 0, nullptr))
                FrameSetMouseFlags(value, 0, ~0u);
            break;
        }
        case FRAME_MSG_DESTROY:
            *hdr->param = 0;
            break;
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            // The caller must supply the margins struct, because it is written straight after this
            // check. The result is 2 units on the second and fourth edges and none on the others,
            // and the default proc is not asked.
            ASSERT_TEXT(margins, "clientBorder");
            *margins = {0, 2, 0, 2};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            // One box, starting as the whole client area from 0,0, is passed to both placements,
            // the value first. FRAME_MSG_CALC_SIZE uses the same order and placement codes, so the
            // two cases have to be changed together or the measured size will not match the
            // layout.
            float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
            FrameMarginsParams params{};
            if (const FrameId value = FrameGetChild(hdr->frameId, UI_CTL_STAT_CHILD_VALUE))
                FrameMarginsPlace(value, STAT_PLACE_VALUE, margins, &params);
            // Cleared so that nothing the value's placement left in the params carries over to the
            // name.
            params = {};
            if (const FrameId name = FrameGetChild(hdr->frameId, UI_CTL_STAT_CHILD_NAME))
                FrameMarginsPlace(name, STAT_PLACE_NAME, margins, &params);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            float margins[4] = {0, 0, calc->availableWidth, calc->availableHeight};
            // Starts at zero and is passed to both measurements; what it holds after the second is
            // the size reported. With neither child present the row measures 0 by 0.
            float occupied[2] = {0, 0};
            FrameMarginsParams params{};
            if (const FrameId value = FrameGetChild(hdr->frameId, UI_CTL_STAT_CHILD_VALUE))
                FrameMarginsMeasure(value, STAT_PLACE_VALUE, margins, occupied, &params);
            // The value's size plus a gap of 5 is reserved on the right before the name is
            // measured, so the name is measured against the room that is left. This must stay
            // between the two measurements.
            FrameMarginsReserve(margins, occupied, STAT_VALUE_GAP, FRAME_MARGINS_RIGHT);
            params = {};
            if (const FrameId name = FrameGetChild(hdr->frameId, UI_CTL_STAT_CHILD_NAME))
                FrameMarginsMeasure(name, STAT_PLACE_NAME, margins, occupied, &params);
            calc->outSize[0] = occupied[0];
            calc->outSize[1] = occupied[1];
            return 0;
        }
        // The name arrives as coded text and must not be null. It goes to the name child alone;
        // the value keeps what it shows.
        case UI_CTL_STAT_MSG_SET_NAME:
            ASSERT_TEXT(p1, "codedName");
            if (const FrameId name = FrameGetChild(hdr->frameId, UI_CTL_STAT_CHILD_NAME))
                CtlTextSetText(name, reinterpret_cast<const char16_t*>(p1));
            return 0;
        case UI_CTL_STAT_MSG_SET_TEXT:
            ASSERT_TEXT(p1, "codedText");
            StatSetValueText(hdr->frameId, reinterpret_cast<const char16_t*>(p1));
            return 0;
        case UI_CTL_STAT_MSG_SET_NUMBER: {
            // Going through uint32_t keeps the low 32 bits and then reads them as signed, so a
            // negative number survives the wider message parameter: 0xFFFFFFFB becomes -5.
            const auto number = int32_t(uint32_t(p1));
            // The sign is carried by the choice of text, so the number itself is passed as a
            // magnitude. Unsigned subtraction gives 5 for -5 and also handles the lowest value,
            // -2147483648, which gives 2147483648 where a signed negation would overflow.
            const uint32_t magnitude =
                number < 0 ? uint32_t(0) - uint32_t(number) : uint32_t(number);
            TextBuffer coded;
            // Zero counts as positive here. The encoded text lives in a local buffer, which is
            // gone once this case ends.
            TextEncodeFormatBuf(&coded, number < 0 ? STAT_TEXT_NEGATIVE : STAT_TEXT_POSITIVE,
                                {TextNum(TEXT_PARAM_NUM1, magnitude)});
            StatSetValueText(hdr->frameId, coded.Ptr());
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// A text control with its own colour and layout, a background and a minimum width. The creator's
// parameter is passed on unchanged to CtlTextProc, so the caption is given just as for a plain
// text control.
uint32_t UiCtlStatValueProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->styles |= STAT_VALUE_CLASS_STYLES;
            *create->baseProc = CtlTextProc;
            *create->baseCreateParam = create->createParam;
            return 0;
        }
        case FRAME_MSG_CREATE:
            CtlTextSetColor(hdr->frameId, STAT_VALUE_COLOR);
            CtlTextSetLayoutFlags(hdr->frameId, STAT_VALUE_LAYOUT);
            // The background is a further class pushed on this same frame, not a child frame, so
            // it needs no placing or sizing of its own.
            FramePushClass(hdr->frameId, UiCtlStatBackgroundProc, 0);
            break;
        case FRAME_MSG_CALC_SIZE: {
            // The base has to measure first, since it fills in the size that is then raised to the
            // minimum. A narrower text is widened and a wider one keeps its width; the height is
            // left alone.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            float* out = reinterpret_cast<const FrameMsgCalcSize*>(p1)->outSize;
            out[0] = std::max(out[0], UI_CTL_STAT_VALUE_MIN_WIDTH);
            return result;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// A plain text control that differs in its text style alone. The style is set first and the create
// message then goes on to the default proc.
uint32_t UiCtlTitleTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = CtlTextProc;
            *create->baseCreateParam = create->createParam;
            return 0;
        }
        case FRAME_MSG_CREATE:
            FrameSetTextStyle(hdr->frameId, TITLE_TEXT_STYLE);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Draws a plate along the r[3] edge of the frame with the frame's title on it. Art and title sit
// on separate layers, so each is added again only when its own layer is invalid.
uint32_t UiCtlTitlePlateProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            const float* r = draw->frame;
            if (draw->invalidLayers & 0x1) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(PLATE_ART, path);
                // The rectangle is 32 units high, the height of the art, and reaches 12 units past
                // the frame's edge. For a frame of 0,0 to 200,100 it runs from 5,80 to 195,112.
                const float rect[4] = {r[0] + 5, r[3] - 20, r[2] - 5, r[3] + 12};
                FrameContentAddArtSlicedThirds(hdr->frameId, rect, path, PLATE_ART_DIMS,
                                               PLATE_TEX_OP, 0, 0, nullptr);
            }
            const char16_t* title = FrameGetTitle(hdr->frameId);
            // The layer number tested here, 3 and so bit 0x8, must be the one passed to
            // FrameContentAddText, or the title would be redrawn at the wrong times. A null or
            // empty title adds nothing.
            if ((draw->invalidLayers & (1u << PLATE_TITLE_LAYER)) && title && title[0]) {
                // The title has the 20 units just inside the frame's edge and stays 32 clear of
                // each side: 32,80 to 168,100 in a frame of 200 by 100.
                const float rect[4] = {r[0] + 32, r[3] - 20, r[2] - 32, r[3]};
                FrameContentAddText(hdr->frameId, title, StrLen(title), rect,
                                    PLATE_TITLE_LAYOUT | PLATE_TITLE_PLACEMENT, PLATE_TITLE_STYLE,
                                    0, PLATE_TITLE_COLOR, nullptr, nullptr, PLATE_TITLE_LAYER);
            }
            break;
        }
        // The fourth margin keeps 20 units free on the r[3] side, the strip the title is drawn in,
        // so client content does not run under it.
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 0, PLATE_MARGIN_BOTTOM};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The game button with a fixed "+" caption. A create parameter given by the creator is not passed
// on, because the base's parameter slot is taken by the caption.
uint32_t UiCtlPlusButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The base copies its caption at creation; the text is made once.
            static const TextBuffer* s_plusCaption = [] {
                // Allocated once and kept for the life of the program, so the pointer handed to
                // the base stays valid for each button made later.
                auto* caption = new TextBuffer;
                TextEncodeFormatBuf(caption, PLUS_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, u"+")});
                return caption;
            }();
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->styles |= PLUS_STYLES;
            *create->baseProc = UiCtlBtnProc;
            *create->baseFlags |= UI_CTL_PLUS_BASE_FLAGS;
            *create->baseCreateParam = reinterpret_cast<uintptr_t>(s_plusCaption->Ptr());
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            // Added after the base has measured, so it widens whatever the caption needed: a width
            // of 20 becomes 36.
            reinterpret_cast<const FrameMsgCalcSize*>(p1)->outSize[0] += PLUS_EXTRA_WIDTH;
            return result;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
