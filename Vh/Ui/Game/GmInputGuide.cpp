// The input guide. See GmInputGuide.h.
//
// Owns: the guide's context; each line's index, context, side and row.
// Invariants: the rows of one context are contiguous in s_inputGuideRows
// (the lookup stops at the first row of another context); a line draws a
// glyph only for a row with a button while gamepad input is active.
#include "Vh/Ui/Game/GmInputGuide.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/UiInput.h"

// Shows gamepad button hints as a column of line frames fed from one constant table. The guide
// creates its lines hidden and, on gamepad messages, shows those that have a usable row; each line
// finds its own row from its index, its context and the held modifier. Both go through
// GmInputGuideRow, so they agree on which rows are usable. A line draws its glyph and fills its
// text child in OnFrameDraw. Context changes pass from the guide to its lines, and placing the
// guide makes them check their side again.
const GmInputGuideRowDef s_inputGuideRows[GM_INPUT_GUIDE_ROWS] = {
    {14, 79590, 0, 0}, {16, 79591, 0, 0}, {15, 79580, 1, 0}, {13, 79580, 1, 0}, {14, 79581, 1, 0},
    {16, 79582, 1, 0}, {12, 79584, 1, 0}, {15, 79585, 2, 0}, {13, 79586, 2, 0}, {14, 79587, 2, 0},
    {16, 79588, 2, 0}, {12, 79589, 2, 0}, {8, 79583, 0, 2},  {4, 79579, 0, 1},  {14, 79590, 0, 1},
    {16, 79591, 0, 1}, {15, 79580, 1, 1}, {13, 79580, 1, 1}, {14, 79581, 1, 1}, {16, 79582, 1, 1},
    {12, 79584, 1, 1}, {15, 79585, 2, 1}, {13, 79586, 2, 1}, {14, 79587, 2, 1}, {16, 79588, 2, 1},
    {12, 79589, 2, 1},
};

namespace {

constexpr uint32_t IG_STYLE_BIT = 0x20;
constexpr uint32_t IG_LINE_STYLES = 768;
constexpr uint32_t IG_TEXT_LEFT_STYLES = 0x22300;
constexpr uint32_t IG_TEXT_RIGHT_STYLES = 0x28300;
constexpr uint32_t IG_TEXT_STYLE = 7;
constexpr uint32_t IG_TEXT_LAYOUT_FLAGS = 16;
constexpr uint32_t IG_GLYPH_LAYER = 9;
// A row whose button is 0 or above this draws neither glyph nor text.
constexpr uint32_t IG_BUTTON_MAX = 20;
constexpr float IG_GLYPH = 32;
constexpr float IG_TEXT_WIDTH = 134;
// On the left the text starts 9 past the 32 wide glyph, and 41 + 134 fills the line's width of 175
// exactly.
constexpr float IG_TEXT_X_LEFT = 41, IG_TEXT_X_RIGHT = 90;
// Both offsets are added to client[2]. Their difference has to stay equal to IG_GLYPH (100 - 68 =
// 32), or the glyph changes width when it switches sides.
constexpr float IG_GLYPH_RIGHT_FROM = 68, IG_GLYPH_RIGHT_TO = 100;
// The line's private messages start one past GM_INPUT_GUIDE_MSG_CONTEXT, which is FRAME_MSG_EX
// itself and is handled in the same switch.
constexpr uint32_t IG_LINE_MSG_IS_LEFT = FRAME_MSG_EX + 1;  // p2 bool*
constexpr uint32_t IG_LINE_MSG_CHECK_SIDE = FRAME_MSG_EX + 2;

// Scans upwards from 1, so if more than one modifier counts as current, the lowest decides which
// rows are usable.
uint32_t IgHeldModifier() {
    for (uint32_t modifier = 1; modifier < FRAME_GAMEPAD_MODIFIER_COUNT; ++modifier)
        if (FrameGamepadIsModifierCurrent(modifier))
            return modifier;
    return FRAME_GAMEPAD_MODIFIER_NONE;
}

// Lives on the guide's stack for one pass of its creation loop, so a line copies both values and
// must not keep the pointer.
struct IgLineCreate {
    uint32_t index;
    uint32_t context;
};

// One hint. The row is looked up ahead of drawing and cached in m_row, while gamepad activity is
// tested at each draw; a line without a row stays in place but blank.
class CGmInputGuideLine : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        // p1 points to a slot that holds the create parameter, hence the double dereference.
        const auto* create =
            p1 ? reinterpret_cast<const IgLineCreate*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        ASSERT_TEXT(create, "msg.createParam");
        if (create) {
            m_index = create->index;
            m_context = create->context;
        }
        m_row = GmInputGuideRow(m_index, m_context);
        for (const uint32_t n :
             {FRAME_MSG_GAMEPAD_MODE, FRAME_MSG_GAMEPAD_BINDINGS, FRAME_MSG_GAMEPAD_MODIFIER})
            FrameRegisterMsg(m_frameId, n);
        const uint32_t styles[2] = {IG_TEXT_LEFT_STYLES, IG_TEXT_RIGHT_STYLES};
        // Both text children exist from the start, so changing sides only changes which one is
        // filled. The child code is formed by adding the side, which needs the LEFT and RIGHT
        // codes to be consecutive.
        for (uint32_t side = 0; side < 2; ++side)
            if (const FrameId text = FrameCreate(
                    m_frameId, styles[side], GM_INPUT_GUIDE_TEXT_LEFT + side, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(1)), nullptr)) {
                FrameSetTextStyle(text, IG_TEXT_STYLE);
                CtlTextSetLayoutFlags(text, IG_TEXT_LAYOUT_FLAGS);
            }
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }
    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // Stays null unless a glyph is really drawn, so a text never appears without its button.
        const char16_t* text = nullptr;
        if (draw && m_row && m_row->button && m_row->button <= IG_BUTTON_MAX &&
            FrameGamepadIsActive()) {
            HFrameImageList list = nullptr;
            uint32_t image = 0;
            UiInputGetButtonArt(m_row->button, &list, &image);
            if (list) {
                const float l = draw->client[0], b = draw->client[1], r = draw->client[2];
                const float rect[4] = {m_left ? l : r + IG_GLYPH_RIGHT_FROM, b,
                                       m_left ? l + IG_GLYPH : r + IG_GLYPH_RIGHT_TO, b + IG_GLYPH};
                FrameContentAddImage(m_frameId, rect, list, image, IG_GLYPH_LAYER, nullptr);
                text = TextEncodeId(m_row->textId);
            }
        }
        const FrameId shown =
            FrameGetChild(m_frameId, m_left ? GM_INPUT_GUIDE_TEXT_LEFT : GM_INPUT_GUIDE_TEXT_RIGHT);
        const FrameId other =
            FrameGetChild(m_frameId, m_left ? GM_INPUT_GUIDE_TEXT_RIGHT : GM_INPUT_GUIDE_TEXT_LEFT);
        // A row's text is an encoded id and goes through SET_TEXT; the empty literal is plain
        // characters and needs the decoded variant.
        if (shown)
            FrameSendMsg(shown, text ? CTLTEXT_MSG_SET_TEXT : CTLTEXT_MSG_SET_DECODED_TEXT,
                         reinterpret_cast<uintptr_t>(text ? text : u""), 0);
        // The child on the unused side is blanked at each draw, otherwise it would keep the text
        // from before the line changed sides.
        if (other)
            FrameSendMsg(other, CTLTEXT_MSG_SET_DECODED_TEXT, reinterpret_cast<uintptr_t>(u""), 0);
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float h = layout->clientHeight;
        for (const uint32_t code : {GM_INPUT_GUIDE_TEXT_LEFT, GM_INPUT_GUIDE_TEXT_RIGHT}) {
            const FrameId text = FrameGetChild(m_frameId, code);
            ASSERT_TEXT(text, "frameId");
            if (!text)
                continue;
            const float size[2] = {IG_TEXT_WIDTH, h};
            FrameSetSize(text, size);
            // Centres the text on the glyph: with a client height of 45 the offset is -(45 - 32) /
            // 2 = -6.5, so the text spans -6.5 to 38.5 and its middle is 16, the same as that of a
            // glyph spanning 0 to 32.
            const float at[2] = {m_left ? IG_TEXT_X_LEFT : IG_TEXT_X_RIGHT, -(h - IG_GLYPH) / 2};
            FrameMove(text, at);
        }
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = GM_INPUT_GUIDE_WIDTH;
        calc->outSize[1] = GM_INPUT_GUIDE_LINE_HEIGHT;
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        // Without an instance behind the frame there is no line to act on, so the message is left
        // to the base.
        if (!hdr->param || !*hdr->param)
            return false;
        auto* line = Ptr<CGmInputGuideLine>(*hdr);
        switch (hdr->msgId) {
            case FRAME_MSG_GAMEPAD_BINDINGS:
            case FRAME_MSG_GAMEPAD_MODIFIER:
                // Bindings and modifier changes can select another row, so the cached one is
                // replaced before the old glyph is cleared.
                line->m_row = GmInputGuideRow(line->m_index, line->m_context);
                FrameContentClear(hdr->frameId);
                break;
            case FRAME_MSG_GAMEPAD_MODE:
                // The row does not depend on the gamepad mode; clearing is enough because
                // OnFrameDraw tests FrameGamepadIsActive itself.
                FrameContentClear(hdr->frameId);
                break;
            case GM_INPUT_GUIDE_MSG_CONTEXT:
                // The line follows its guide to the new context.
                line->m_context = uint32_t(p1);
                line->m_row = GmInputGuideRow(line->m_index, line->m_context);
                FrameContentClear(hdr->frameId);
                break;
            case IG_LINE_MSG_IS_LEFT:
                *reinterpret_cast<bool*>(p2) = line->m_left;
                break;
            case FRAME_MSG_PLACED:
            // Sent by the guide when it is placed itself, since a line's position on the screen
            // can change while its place within the guide does not.
            case IG_LINE_MSG_CHECK_SIDE:
                line->Placed();
                break;
            default:
                return false;
        }
        *result = 0;
        return hdr->msgId != FRAME_MSG_PLACED;  // the base hears of it too
    }

private:
    // The glyph goes on the side of the nearer screen edge.
    void Placed() {
        float frame[4] = {}, client[4] = {}, clip[4] = {};
        FrameGetRects(m_frameId, frame, client, clip);
        float extent[2] = {1, 1};
        FrameGetScreenExtent(extent);
        // The frame's centre is compared with the middle of the screen. With an extent of 1, a
        // frame from 0.7 to 0.9 has its centre at 0.8 and goes right; a centre at exactly 0.5 also
        // counts as right.
        const bool left = (frame[0] + frame[2]) / 2 < extent[0] / 2;
        // Placement is reported far more often than the side changes; nothing is cleared or laid
        // out again while the side stays the same.
        if (left == m_left)
            return;
        m_left = left;
        FrameContentClear(m_frameId);
        // The text's x position depends on the side (41 or 90), so clearing the glyph alone would
        // leave the text at its old place.
        FrameInvalidateLayout(m_frameId);
    }

    uint32_t m_index = 0;
    bool m_left = true;
    // Points into s_inputGuideRows and is not owned. Null when the context has fewer usable rows
    // than this line's index requires.
    const GmInputGuideRowDef* m_row = nullptr;
    // The line's own copy of the guide's context, kept in step by GM_INPUT_GUIDE_MSG_CONTEXT.
    uint32_t m_context = 0;
};

// The column. It decides which lines are shown and stacks them, but leaves all drawing to the
// lines. Its child codes are the line indices 0 to GM_INPUT_GUIDE_LINES - 1.
class CGmInputGuide : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        const auto* context =
            p1 ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        // The create parameter is optional here, unlike a line's: without one the guide starts in
        // context 0.
        m_context = context ? *context : 0;
        for (const uint32_t n :
             {FRAME_MSG_GAMEPAD_MODE, FRAME_MSG_GAMEPAD_BINDINGS, FRAME_MSG_GAMEPAD_MODIFIER})
            FrameRegisterMsg(m_frameId, n);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        for (uint32_t i = 0; i < GM_INPUT_GUIDE_LINES; ++i) {
            const IgLineCreate create{i, m_context};
            if (const FrameId line = FrameCreate(m_frameId, IG_LINE_STYLES, i, GmInputGuideLineProc,
                                                 reinterpret_cast<uintptr_t>(&create), nullptr))
                FrameShow(line, false);
        }
    }
    // Hidden lines take up height here too, which does no harm: usable rows are counted from index
    // 0, so the shown lines come first and the hidden ones follow them.
    void OnFrameLayout(uintptr_t) override {
        float y = 0;
        for (uint32_t i = 0; i < GM_INPUT_GUIDE_LINES; ++i) {
            const FrameId line = FrameGetChild(m_frameId, i);
            if (!line)
                continue;
            float size[2] = {0, 0};
            const float unlimited[2] = {0, 0};
            FrameCalcSize(line, unlimited, size);
            const float at[2] = {0, y};
            const float placed[2] = {size[0], size[1]};
            FrameSetRect(line, at, placed);
            y += size[1];
        }
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        float width = GM_INPUT_GUIDE_WIDTH, height = 0;
        for (uint32_t i = 0; i < GM_INPUT_GUIDE_LINES; ++i) {
            const FrameId line = FrameGetChild(m_frameId, i);
            // Only shown lines count towards the size. In context 1 with no modifier held three
            // rows are usable, so the height is 3 * 45 = 135.
            if (!line || !FrameIsShown(line))
                continue;
            float size[2] = {0, 0};
            const float unlimited[2] = {0, 0};
            FrameCalcSize(line, unlimited, size);
            width = size[0] > width ? size[0] : width;
            height += size[1];
        }
        calc->outSize[0] = width;
        calc->outSize[1] = height;
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        // Handled ahead of the instance check because it works on the class's styles alone and
        // needs no guide object.
        if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
                *create->styles |= IG_STYLE_BIT;
            *result = 0;
            return true;
        }
        if (!hdr->param || !*hdr->param)
            return false;
        auto* guide = Ptr<CGmInputGuide>(*hdr);
        switch (hdr->msgId) {
            case FRAME_MSG_GAMEPAD_MODE:
            case FRAME_MSG_GAMEPAD_BINDINGS:
            case FRAME_MSG_GAMEPAD_MODIFIER:
                guide->Update();
                break;
            case GM_INPUT_GUIDE_MSG_CONTEXT:
                // Lines look their row up again and clear their content on this message, so an
                // unchanged context is not passed on.
                if (uint32_t(p1) != guide->m_context) {
                    guide->m_context = uint32_t(p1);
                    for (FrameId c = FrameGetFirstChild(hdr->frameId); c;
                         c = FrameGetNextSibling(c))
                        FrameSendMsg(c, GM_INPUT_GUIDE_MSG_CONTEXT, p1, 0);
                }
                break;
            case FRAME_MSG_PLACED:
                // Lines moved with the guide may have crossed the middle.
                for (FrameId c = FrameGetFirstChild(hdr->frameId); c; c = FrameGetNextSibling(c))
                    FrameSendMsg(c, IG_LINE_MSG_CHECK_SIDE, 0, 0);
                // Reported as not handled, so the base still receives the placement.
                return false;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    // Lines by the rows usable now; the parent lays the guide out again.
    void Update() {
        const bool touch = GmViewIsMobileLayout();
        for (uint32_t i = 0; i < GM_INPUT_GUIDE_LINES; ++i)
            if (const FrameId line = FrameGetChild(m_frameId, i))
                FrameShow(line, !touch && GmInputGuideRow(i, m_context));
        // The guide's height depends on how many lines are shown, so the parent has to lay out
        // again as well as the guide itself.
        if (const FrameId parent = FrameGetParent(m_frameId))
            FrameInvalidateLayout(parent);
        FrameRequestLayout(m_frameId);
    }

private:
    uint32_t m_context = 0;
};

}  // namespace

// Finds the start of the context's block, then counts only the rows that pass the modifier test
// until it reaches index. In context 0 with modifier 1 held, the two rows of modifier 0 are
// skipped, index 0 gives the row {15, 79580, 1, 0}, and index 5 gives null because only five rows
// match. A context absent from the table also gives null.
const GmInputGuideRowDef* GmInputGuideRowFor(uint32_t index, uint32_t context, uint32_t held) {
    uint32_t first = 0;
    while (first < GM_INPUT_GUIDE_ROWS && s_inputGuideRows[first].context != context)
        ++first;
    uint32_t usable = 0;
    for (uint32_t r = first; r < GM_INPUT_GUIDE_ROWS && s_inputGuideRows[r].context == context;
         ++r) {
        const GmInputGuideRowDef& row = s_inputGuideRows[r];
        const bool passes = row.modifier == FRAME_GAMEPAD_MODIFIER_NONE || row.modifier == held;
        // Holding a modifier replaces the plain rows instead of adding to them.
        if (!passes || (held != FRAME_GAMEPAD_MODIFIER_NONE && row.modifier == 0))
            continue;
        if (usable++ == index)
            return &row;
    }
    return nullptr;
}

const GmInputGuideRowDef* GmInputGuideRow(uint32_t index, uint32_t context) {
    return GmInputGuideRowFor(index, context, IgHeldModifier());
}

uint32_t GmInputGuideProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmInputGuide>(hdr, p1, p2);
}
uint32_t GmInputGuideLineProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmInputGuideLine>(hdr, p1, p2);
}

// The answer is written through p2 during the send; a frame that does not handle the message
// leaves the result false.
bool GmInputGuideLineIsLeft(FrameId line) {
    bool left = false;
    FrameSendMsg(line, IG_LINE_MSG_IS_LEFT, 0, reinterpret_cast<uintptr_t>(&left));
    return left;
}
