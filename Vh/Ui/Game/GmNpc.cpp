// The dialogue window with its body and answer buttons. See GmNpc.h.
#include "Vh/Ui/Game/GmNpc.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/Const.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmAgentInfo.h"
#include "Vh/Ui/Game/GmTipSkill.h"
#include "Vh/Ui/UiRoot.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint32_t NPC_CHILD_STYLES = 0x300;  // relayout and resize the parent
constexpr uint32_t NPC_VIEW_STYLES = 0x300 | CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
constexpr uint32_t NPC_BOTTOM_STYLES = 0x40300;
constexpr uint32_t NPC_TEXT_STYLES = 0x300 | CTLML_STYLE_LINKS_NOTIFY;
constexpr int32_t NPC_NAME_TEXT_STYLE = 8;
constexpr uint32_t NPC_TEXT_COLOR = 0xfff0f0f0;
constexpr uint32_t NPC_LINK_LABEL_TEXT = 8;  // the link's label as its literal
constexpr unsigned NPC_LINK_LABEL_PARAM = 7;
constexpr uint32_t NPC_GAMEPAD_DIALOG = 8;
constexpr uint32_t NPC_GAMEPAD_ANSWER = 48;
// Only separates answers from one another. The space between the text and the first answer is one
// font line, added in the body's layout and size methods.
constexpr float NPC_ANSWER_GAP = 4;

constexpr int32_t NPC_LABEL_STYLE = 3;
constexpr int32_t NPC_LABEL_STYLE_HOVERED = 5;
constexpr float NPC_ICON_INSET = 4;
// Width kept free at the left when an answer has no icon, so its label doesn't start at the very
// edge.
constexpr float NPC_NO_ICON_COLUMN = 16;
constexpr float NPC_SKILL_ICON_SIZE = 32;
constexpr uint32_t NPC_ICON_PLACE =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTRE;              // 0x86
constexpr uint32_t NPC_LABEL_PLACE = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CENTRE;  // 0x22
constexpr FrameMargins NPC_MARGINS = {4, 4, 4, 4};
// Opposite sides still add up to 8 (5 + 3), as with the normal margins (4 + 4), so a press shifts
// the content by one unit without changing the room it gets.
constexpr FrameMargins NPC_MARGINS_PRESSED = {5, 3, 3, 5};
constexpr uint32_t NPC_ART = 134696;
constexpr uint32_t NPC_ART_HOVERED = 134698;
constexpr float NPC_ART_SIZE = 32;
constexpr uint32_t NPC_ART_TEX_OP = 7;

// The icon lists: file, art size, image size, images.
struct NpcIconList {
    uint32_t file;
    uint32_t artW, artH;
    uint32_t image;
    uint32_t count;
};
// Images come in pairs, the normal one at an even index and the hovered one right after it, so the
// image count must reach one past the last pair: the large list's highest index is 24, hovered 25,
// hence 26; the small list's is 20, hovered 21, hence 22.
constexpr NpcIconList NPC_ICON_LISTS[2] = {{144536, 256, 128, 32, 26}, {144537, 128, 64, 16, 22}};
// Both lists are shared by all answer buttons. They are made on FRAME_MSG_PROC_INITIALIZE and
// closed on FRAME_MSG_PROC_SHUTDOWN, and are null outside that span.
HFrameImageList s_iconLargeImageList = nullptr;
HFrameImageList s_iconSmallImageList = nullptr;

struct NpcIconRow {
    uint32_t kind;
    uint8_t list;  // 0 large, 1 small
    uint8_t index;
};
// Each index is the normal image; SetHovered adds 1 to it, so a new row needs an even index with
// its hovered image behind it. Several kinds may share an image, as 3 and 17 do, but a kind should
// have one row, since GmNpcIconOf stops at the first match.
constexpr NpcIconRow NPC_ICONS[] = {
    {0, 0, 20},  {1, 0, 12},  {2, 0, 14},  {3, 0, 2},   {17, 0, 2},  {4, 0, 16},  {5, 0, 8},
    {6, 0, 10},  {7, 0, 6},   {8, 0, 22},  {9, 0, 18},  {10, 0, 24}, {16, 0, 0},  {23, 0, 4},
    {11, 1, 0},  {15, 1, 2},  {18, 1, 4},  {21, 1, 6},  {22, 1, 8},  {13, 1, 10}, {24, 1, 10},
    {14, 1, 12}, {25, 1, 12}, {26, 1, 14}, {28, 1, 16}, {20, 1, 18}, {19, 1, 20},
};

HFrameImageList IconList(uint32_t list) {
    return list == 0 ? s_iconLargeImageList : s_iconSmallImageList;
}

// The caller owns the returned handle; the button's shutdown message closes it.
HFrameImageList MakeIconList(const NpcIconList& row) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(row.file, path);
    return FrameImageListCreateFromArt(2, 7, 18, Coord2u{row.image, row.image},
                                       Coord2u{row.artW, row.artH}, path, row.count);
}

// Needed after a change that the frames can't notice by themselves, such as new margins or an
// added or removed child.
void Relayout(FrameId frameId) {
    FrameRequestLayout(frameId);
    FrameInvalidateLayout(frameId);
}

// The dialogue record of a create message. The game view may open the
// window without one (closing or reopening it by its row): an empty
// dialogue then.
const NpcInteractMsg& RecordOf(uintptr_t p1) {
    // Static, because callers keep a reference to the result and the dialog passes its address on
    // to the body. It must outlive this call.
    static const NpcInteractMsg EMPTY{2, 0, nullptr};
    // The message's first word is the create parameter, which in turn is the record's address,
    // hence the two steps.
    const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    return param ? *reinterpret_cast<const NpcInteractMsg*>(param) : EMPTY;
}

// Measures a frame at the given width with no height offered. The size starts at zero, so a frame
// that leaves its output untouched, as the body does once its text is gone, counts as having no
// height.
float CalcHeight(FrameId frameId, float width, float* outWidth = nullptr) {
    const float available[2] = {width, 0};
    float size[2] = {0, 0};
    FrameCalcSize(frameId, available, size);
    if (outWidth)
        *outWidth = size[0];
    return size[1];
}

// ---------------------------------------------------------------------------
// The answer button

class CGmNpcAnswer : public CUiCtlInstance {
public:
    // Returns true when the message was dealt with and the result set. It is static because the
    // initialize and shutdown messages are handled without a button object; the other cases check
    // for one first.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameGetMargins(uintptr_t p2) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameMouseUp(uintptr_t p1) override;
    void OnFrameDraw(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    // Kind, code and extra stay as created; only the flags change, with the hover and press state.
    // The whole struct goes to the parent on a click and to GmNpcAnswerGet.
    GmNpcAnswer m_answer{GM_NPC_ICON_NONE, 0, 0, 0};

private:
    void SetHovered(bool hovered);
    // The flag has to change before the relayout, because OnFrameGetMargins reads it to choose the
    // margins.
    void Pressed(bool pressed) {
        m_answer.flags = pressed ? m_answer.flags | GM_NPC_ANSWER_PRESSED
                                 : m_answer.flags & ~GM_NPC_ANSWER_PRESSED;
        Relayout(m_frameId);
        FrameContentClear(m_frameId);
    }
    // A button has at most one of the two children, since OnFrameCreate makes either an image or a
    // skill image. The result is 0 when it has neither.
    FrameId Icon() const {
        if (const FrameId icon = FrameGetChild(m_frameId, GM_NPC_ANSWER_CHILD_ICON))
            return icon;
        return FrameGetChild(m_frameId, GM_NPC_ANSWER_CHILD_SKILL);
    }
    void LogPlace();
    // The normal image's index. The hovered index is always worked out from it and never stored,
    // so repeated hovering can't drift.
    uint32_t m_iconIndex = 0;
    // False until a first position has been logged; until then m_placedAt means nothing.
    bool m_placed = false;
    int32_t m_placedAt[2] = {0, 0};
};

// What the button needs later is copied out of the create data here, because callers build that
// data on their stack.
void CGmNpcAnswer::OnFrameCreate(uintptr_t p1) {
    const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    ASSERT_TEXT(param, "msg.createParam");
    const auto& create = *reinterpret_cast<const GmNpcAnswerCreate*>(param);
    m_answer = {create.iconKind, create.code, create.extra, 0};
    uint32_t list = 0;
    // A kind with a table row still gets no image if its list could not be made. The button then
    // falls back to the empty icon column.
    if (GmNpcIconOf(create.iconKind, &list, &m_iconIndex) && IconList(list)) {
        const CtlImageListImage image{IconList(list), m_iconIndex};
        const FrameId icon = FrameCreate(m_frameId, 0, GM_NPC_ANSWER_CHILD_ICON, CtlImageListProc,
                                         reinterpret_cast<uintptr_t>(&image), nullptr);
        // The children give up their mouse flags because the button itself handles press, release
        // and hover over its whole area. The skill image and the label do the same.
        FrameSetMouseFlags(icon, 0, ~0u);
    } else if (create.iconKind == GM_NPC_ICON_SKILL) {
        const FrameId skill =
            FrameCreate(m_frameId, 0, GM_NPC_ANSWER_CHILD_SKILL, GmCtlSkImageProc, 0, nullptr);
        FrameSendMsg(skill, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, create.extra, 0);
        FrameSetMouseFlags(skill, 0, ~0u);
        // The skill id is the server's: the skill image shows an unknown
        // one empty, and it gets no tooltip.
        if (create.extra < SKILLS) {
            const TipSkillMsgCreate tip{create.extra, 0, 0, 0, 0};
            FrameSetTip(m_frameId, 0, GmTipSkillProc, &tip, sizeof(tip));
        }
    }
    const FrameId label = FrameCreate(m_frameId, NPC_CHILD_STYLES, GM_NPC_ANSWER_CHILD_LABEL,
                                      CtlTextMlProc, 0, nullptr);
    // This is the unhovered style, which SetHovered swaps back in when the focus leaves.
    FrameSetTextStyle(label, NPC_LABEL_STYLE);
    FrameSetMouseFlags(label, 0, ~0u);
    if (create.codedLabel && create.codedLabel[0])
        CtlTextMlSetText(label, create.codedLabel);
    FrameSetGamepadFlags(m_frameId, NPC_GAMEPAD_ANSWER, 0);
    // Hovering is driven by this message alone: OnOwnMessage turns it into SetHovered calls.
    FrameRegisterMsg(m_frameId, FRAME_MSG_MOUSE_FOCUS_CHANGED);
}

void CGmNpcAnswer::SetHovered(bool hovered) {
    // The focus can move between frames without changing this button's state. Leaving early then
    // avoids needless messages to the children and a redraw.
    if (hovered == ((m_answer.flags & GM_NPC_ANSWER_HOVERED) != 0))
        return;
    m_answer.flags =
        hovered ? m_answer.flags | GM_NPC_ANSWER_HOVERED : m_answer.flags & ~GM_NPC_ANSWER_HOVERED;
    // For example, kind 6 has index 10 in the large list, so hovering shows image 11 and leaving
    // returns to 10.
    if (const FrameId icon = FrameGetChild(m_frameId, GM_NPC_ANSWER_CHILD_ICON))
        FrameSendMsg(icon, CTLIMAGELIST_MSG_SET_INDEX, m_iconIndex + (hovered ? 1 : 0), 0);
    if (const FrameId skill = FrameGetChild(m_frameId, GM_NPC_ANSWER_CHILD_SKILL))
        FrameSendMsg(skill, GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT, hovered ? 1 : 0, 0);
    if (const FrameId label = FrameGetChild(m_frameId, GM_NPC_ANSWER_CHILD_LABEL))
        FrameSetTextStyle(label, hovered ? NPC_LABEL_STYLE_HOVERED : NPC_LABEL_STYLE);
    // The background has to be drawn again too, as OnFrameDraw picks its art by the hover flag.
    FrameContentClear(m_frameId);
}

void CGmNpcAnswer::OnFrameGetMargins(uintptr_t p2) {
    *reinterpret_cast<FrameMargins*>(p2) =
        (m_answer.flags & GM_NPC_ANSWER_PRESSED) ? NPC_MARGINS_PRESSED : NPC_MARGINS;
}

// A press only changes the look. The answer is given on release, so the player can still move off
// the button to cancel.
void CGmNpcAnswer::OnFrameMouseDown(uintptr_t /*p1*/) {
    Pressed(true);
}

void CGmNpcAnswer::OnFrameMouseUp(uintptr_t p1) {
    // Read before Pressed(false) clears the flag. Without it, a release whose press began on
    // another frame would count as a click.
    const bool wasPressed = (m_answer.flags & GM_NPC_ANSWER_PRESSED) != 0;
    Pressed(false);
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (wasPressed && mouse && mouse->inside) {
        // The parent may destroy this button (and its dialog): nothing
        // touches the object after the notification.
        const GmNpcAnswer answer = m_answer;
        FrameNotifyParent(m_frameId, GM_NPC_NOTIFY_CLICKED, reinterpret_cast<uintptr_t>(&answer),
                          0);
    }
}

void CGmNpcAnswer::OnFrameDraw(uintptr_t p1) {
    const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
    // The button draws only into the lowest layer, so there is nothing to do when that one is
    // still valid.
    if (!(draw->invalidLayers & 0x1))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath((m_answer.flags & GM_NPC_ANSWER_HOVERED) ? NPC_ART_HOVERED : NPC_ART, path);
    const float dims[2] = {NPC_ART_SIZE, NPC_ART_SIZE};
    FrameContentAddArtSlicedThirds(m_frameId, draw->frame, path, dims, NPC_ART_TEX_OP, 0, 0,
                                   nullptr);
}

// Where the button shows, in window pixels, whenever that changes (the log
// tells a tester where to click).
void CGmNpcAnswer::LogPlace() {
    float rect[4] = {}, client[4] = {}, clip[4] = {}, extent[2] = {1, 1};
    uint32_t width = 0, height = 0;
    FrameGetRects(m_frameId, rect, client, clip);
    FrameGetScreenSize(&width, &height);
    FrameGetScreenExtent(extent);
    // A button without area has no place to click yet, and a zero extent would divide by zero
    // below.
    if (rect[2] <= rect[0] || rect[3] <= rect[1] || extent[0] <= 0 || extent[1] <= 0)
        return;
    // Takes the button's centre and scales it from frame units to pixels. With x from 100 to 300,
    // an extent of 800 and a width of 1600, the centre 200 becomes 400.
    const auto x = int32_t((rect[0] + rect[2]) / 2 * float(width) / extent[0]);
    // Frame coordinates grow upwards and window pixels downwards, so the scaled value is taken
    // from the height. With y from 200 to 240, an extent of 600 and a height of 1200, the centre
    // 220 scales to 440 and gives 760.
    const auto y = int32_t(float(height) - (rect[1] + rect[3]) / 2 * float(height) / extent[1]);
    // Layout runs far more often than the button moves; without this check the log would repeat
    // the same place.
    if (m_placed && x == m_placedAt[0] && y == m_placedAt[1])
        return;
    m_placed = true;
    m_placedAt[0] = x;
    m_placedAt[1] = y;
    LogMsg(LOG_DEBUG, "Dialogue window: answer %u at %d,%d", m_answer.code, x, y);
}

void CGmNpcAnswer::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    LogPlace();
    // The free area as left, bottom, right and top. Each placement or inset below takes its share,
    // so the icon must be placed before the label.
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    if (const FrameId icon = Icon()) {
        FrameMarginsParams params{};
        // The skill image is forced to a fixed square, while a list image keeps its own size.
        // OnFrameCalcSize makes the same distinction, and the two must agree or the label would
        // get a different width from the one it was measured with.
        if (FrameGetChild(m_frameId, GM_NPC_ANSWER_CHILD_SKILL) == icon)
            params = {
                FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                NPC_SKILL_ICON_SIZE,
                NPC_SKILL_ICON_SIZE,
                0,
                0,
                0,
                0};
        FrameMarginsPlace(icon, NPC_ICON_PLACE, margins, &params);
        FrameMarginsInset(NPC_ICON_INSET, FRAME_MARGINS_LEFT, margins);
    } else {
        FrameMarginsInset(NPC_NO_ICON_COLUMN, FRAME_MARGINS_LEFT, margins);
    }
    if (const FrameId label = FrameGetChild(m_frameId, GM_NPC_ANSWER_CHILD_LABEL)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(label, NPC_LABEL_PLACE, margins, &params);
    }
}

// Mirrors OnFrameLayout: icon column first, then the label in what is left. A skill answer offered
// a width of 300 has an icon column of 32 + 4 = 36, so its label is measured at 264; without an
// icon the column is 16 and the label gets 284. The height is that of the taller part.
void CGmNpcAnswer::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    float iconW = NPC_NO_ICON_COLUMN, iconH = 0;
    if (const FrameId icon = Icon()) {
        if (FrameGetChild(m_frameId, GM_NPC_ANSWER_CHILD_SKILL) == icon) {
            iconW = iconH = NPC_SKILL_ICON_SIZE;
        } else {
            iconH = CalcHeight(icon, 0, &iconW);
        }
        iconW += NPC_ICON_INSET;
    }
    float labelW = 0, labelH = 0;
    // A parent may offer less than the icon column takes; the lower bound keeps the label from
    // being measured with a zero or negative width.
    if (const FrameId label = FrameGetChild(m_frameId, GM_NPC_ANSWER_CHILD_LABEL))
        labelH = CalcHeight(label, std::max(calc->availableWidth - iconW, 1.0f), &labelW);
    calc->outSize[0] = iconW + labelW;
    calc->outSize[1] = std::max(iconH, labelH);
}

bool CGmNpcAnswer::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                uint32_t* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            // Initialization must not run twice without a shutdown between, or the first pair of
            // handles would be lost.
            ASSERT_TEXT(!s_iconLargeImageList, "!s_iconLargeImageList");
            ASSERT_TEXT(!s_iconSmallImageList, "!s_iconSmallImageList");
            s_iconLargeImageList = MakeIconList(NPC_ICON_LISTS[0]);
            s_iconSmallImageList = MakeIconList(NPC_ICON_LISTS[1]);
            *result = 0;
            return true;
        case FRAME_MSG_PROC_SHUTDOWN:
            // Either list may be null if it could not be made. Setting the pointers back to null
            // lets a later initialize pass its asserts.
            for (HFrameImageList* list : {&s_iconLargeImageList, &s_iconSmallImageList})
                if (*list) {
                    HandleClose(HandleFrom(*list));
                    *list = nullptr;
                }
            *result = 0;
            return true;
        case GM_NPC_ANSWER_MSG_GET:
            // Returning unhandled leaves the caller's struct as it was, which is how
            // GmNpcAnswerGet notices that no answer came.
            if (!hdr->param || !*hdr->param || !p2)
                return false;
            *reinterpret_cast<GmNpcAnswer*>(p2) = CUiCtlInstance::Ptr<CGmNpcAnswer>(*hdr)->m_answer;
            *result = 0;
            return true;
        case FRAME_MSG_MOUSE_FOCUS_CHANGED: {
            if (!hdr->param || !*hdr->param || !p1)
                return false;
            auto* self = CUiCtlInstance::Ptr<CGmNpcAnswer>(*hdr);
            // The focus also moves while the dialog goes, its children
            // first.
            if (FrameIsDestroying(self->m_frameId))
                return false;
            // The first word is the frame that has the focus now, or 0 for none, which counts as
            // not hovered.
            const FrameId now = reinterpret_cast<const uint32_t*>(p1)[0];
            self->SetHovered(now && FrameIsAncestor(self->m_frameId, now));
            *result = 0;
            return true;
        }
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// The body

class CGmNpcBody : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    // The single way out for an answer, whether it comes from a button, a link, a bottom button or
    // a finished web page request.
    void Answer(uint32_t code);
    void OnEntry(const CharMsgTextRecord& entry);
    void OnLinks(const CtlTextMlLinks& links);
    // False when the body went with its dialog.
    bool OnClicked(const GmNpcAnswer& answer);
    // Visits answer and link buttons in sibling order, which is also their order on screen. The
    // callback must not destroy the child it gets, because the next sibling is looked up from that
    // child afterwards.
    template <class Fn>
    void ForEachAnswer(Fn fn) const {
        for (FrameId child = FrameGetFirstChild(m_frameId); child;
             child = FrameGetNextSibling(child)) {
            const uint32_t code = FrameGetChildCode(child);
            if (code == GM_NPC_BODY_CHILD_ANSWER || code == GM_NPC_BODY_CHILD_LINK)
                fn(child);
        }
    }

    // The first button added by an entry. Link buttons are put ahead of it. It isn't cleared when
    // that button goes, so it must be checked before use.
    FrameId m_firstAnswer = 0;
    uint32_t m_flags = 0;
    // The record's kind, which decides the message an answer is sent with.
    uint32_t m_mode = 2;
    // The code of an answer waiting for its web page to be opened or declined; 0 when none is
    // waiting.
    uint32_t m_pending = 0;
};
constexpr uint32_t NPC_BODY_ANSWERED = 0x1;

void CGmNpcBody::OnFrameCreate(uintptr_t p1) {
    const NpcInteractMsg& record = RecordOf(p1);
    const FrameId text =
        FrameCreate(m_frameId, NPC_TEXT_STYLES, GM_NPC_BODY_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetColor(text, NPC_TEXT_COLOR);
    // The text is the server's: an empty one makes an empty body whose
    // added answers still work.
    if (record.codedText && record.codedText[0])
        CtlTextMlSetText(text, record.codedText);
    else
        LogMsg(LOG_DEBUG, "Dialogue window: agent %u sent an empty dialogue text", record.agent);
    m_mode = record.kind;
    // OnOwnMessage handles these three: new entries add buttons, and either URL message releases
    // the waiting answer.
    FrameRegisterMsg(m_frameId, GM_NPC_UI_ENTRY);
    FrameRegisterMsg(m_frameId, GM_NPC_UI_URL_DECLINED);
    FrameRegisterMsg(m_frameId, GM_NPC_UI_URL_OPENED);
}

void CGmNpcBody::Answer(uint32_t code) {
    if (m_flags & NPC_BODY_ANSWERED)
        return;
    // Set before sending, so one dialogue sends at most one answer however often the player
    // clicks. It is set even when the kind is neither gadget nor character and nothing goes out.
    m_flags |= NPC_BODY_ANSWERED;
    if (m_mode == GM_NPC_KIND_GADGET)
        CharCliSendMsg83(code);
    else if (m_mode == GM_NPC_KIND_CHARACTER)
        CharCliSendMsg59(code);
    else
        return;
    LogMsg(LOG_DEBUG, "Dialogue window: answered %u", code);
}

void CGmNpcBody::OnEntry(const CharMsgTextRecord& entry) {
    if (entry.value == GM_NPC_ENTRY_BOTTOM) {
        // Bottom buttons belong to the dialog, outside the scrolled view, so the body only passes
        // the entry up. The dialog reads it during this call and makes the button in AddBottom.
        FrameNotifyParent(m_frameId, GM_NPC_NOTIFY_BOTTOM, reinterpret_cast<uintptr_t>(&entry), 0);
        if (FrameIsValid(m_frameId))
            FrameGamepadRequestFocus(m_frameId);
        return;
    }
    // The entry's value is the icon kind, a is the answer code and b the extra value, such as a
    // skill or URL id.
    const GmNpcAnswerCreate create{entry.value, entry.text, entry.a, entry.b};
    const FrameId button =
        FrameCreate(m_frameId, NPC_CHILD_STYLES, GM_NPC_BODY_CHILD_ANSWER, GmNpcAnswerProc,
                    reinterpret_cast<uintptr_t>(&create), nullptr);
    if (!button || !FrameIsValid(button))
        return;
    FrameSetUserData(button, entry.a);
    // Sibling order matters because layout stacks the buttons from the top in that order.
    FrameReorder(button, FRAME_REORDER_BEFORE, 0);
    if (!m_firstAnswer)
        m_firstAnswer = button;
    Relayout(m_frameId);
    FrameGamepadRequestFocus(m_frameId);
}

void CGmNpcBody::OnLinks(const CtlTextMlLinks& links) {
    // Collected first and destroyed afterwards, since destroying a child inside ForEachAnswer
    // would break its walk. Each links notification replaces the earlier link buttons; buttons
    // from entries stay.
    TArray<FrameId> old;
    ForEachAnswer([&](FrameId child) {
        if (FrameGetChildCode(child) == GM_NPC_BODY_CHILD_LINK)
            old.Add(child);
    });
    for (FrameId child : old)
        FrameDestroy(child);
    TextBuffer label;
    for (uint32_t i = 0; links.links && i < links.count; ++i) {
        const CtlTextMlLink& link = links.links[i];
        const auto code = uint32_t(link.linkId);
        // The answer label expects coded text, while a link's label is plain, so it is wrapped as
        // a literal. A missing label becomes an empty one.
        TextEncodeFormatBuf(&label, NPC_LINK_LABEL_TEXT,
                            {TextStr(NPC_LINK_LABEL_PARAM, link.text ? link.text : u"")});
        // Extra is 0 for links, so a click on one never takes the web page branch in OnClicked.
        const GmNpcAnswerCreate create{GmNpcLinkIconKind(code), label.Ptr(), code, 0};
        const FrameId button =
            FrameCreate(m_frameId, NPC_CHILD_STYLES, GM_NPC_BODY_CHILD_LINK, GmNpcAnswerProc,
                        reinterpret_cast<uintptr_t>(&create), nullptr);
        if (!button || !FrameIsValid(button))
            continue;
        FrameSetUserData(button, code);
        // The stored id may belong to a button that is gone, or to a frame under another parent,
        // so all three checks are needed before ordering by it.
        const bool firstValid = m_firstAnswer && FrameIsValid(m_firstAnswer) &&
                                FrameGetParent(m_firstAnswer) == m_frameId;
        // Links go before the first entry button and keep their own order. With answer A present,
        // links L1 and L2 give L1 A, then L1 L2 A.
        FrameReorder(button, FRAME_REORDER_BEFORE, firstValid ? m_firstAnswer : 0);
    }
    Relayout(m_frameId);
    FrameGamepadRequestFocus(m_frameId);
}

bool CGmNpcBody::OnClicked(const GmNpcAnswer& answer) {
    // Closing sends no answer. The dialog closes itself during the notification, so no member may
    // be touched after it.
    if (answer.code == GM_NPC_CODE_CLOSE) {
        FrameNotifyParent(m_frameId, GM_NPC_NOTIFY_CLOSE, 0, 0);
        return false;
    }
    if (answer.iconKind == GM_NPC_ICON_URL && answer.extra) {
        // Once an answer has gone out, a further click must not open a web page either.
        if (m_flags & NPC_BODY_ANSWERED)
            return true;
        // The URL id is the server's: one outside the table, or without an
        // address, counts as a declined page.
        char url[URL_OPEN_CHARS] = {};
        if (answer.extra < URL_IDS)
            UrlGet(answer.extra, sizeof(url), url);
        if (!url[0]) {
            LogMsg(LOG_ERROR, "Dialogue window: answer %u names no web page (%u); sent as declined",
                   answer.code, answer.extra);
            Answer(answer.code);
            return true;
        }
        // Stored before the launch, so a reply that arrives during the call still finds it. The
        // answer itself is sent only when the page was opened or declined; clicking another web
        // answer before that replaces the code.
        m_pending = answer.code;
        UiLaunchUrlId(answer.extra);
        return true;
    }
    Answer(answer.code);
    return true;
}

void CGmNpcBody::OnFrameNotify(uintptr_t p1) {
    const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify.childCode == GM_NPC_BODY_CHILD_TEXT) {
        if (notify.notifyId == CTLML_NOTIFY_LINKS && notify.notifyData)
            OnLinks(*reinterpret_cast<const CtlTextMlLinks*>(notify.notifyData));
        return;
    }
    // The result of OnClicked can be ignored because nothing follows it; code added after this
    // call would have to stop on false.
    if ((notify.childCode == GM_NPC_BODY_CHILD_ANSWER ||
         notify.childCode == GM_NPC_BODY_CHILD_LINK) &&
        notify.notifyId == GM_NPC_NOTIFY_CLICKED && notify.notifyData)
        OnClicked(*reinterpret_cast<const GmNpcAnswer*>(notify.notifyData));
}

void CGmNpcBody::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    const FrameId text = FrameGetChild(m_frameId, GM_NPC_BODY_CHILD_TEXT);
    if (!text)
        return;  // going
    FrameMarginsParams params{};
    FrameMarginsPlace(text,
                      FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TAKE_HEIGHT,
                      margins, &params);
    // Leaves one font line between the text and the first answer. A negative text style is taken
    // as style 0, since the call needs an unsigned one.
    FrameMarginsInset(FrameGetFontHeight(uint32_t(std::max(FrameGetTextStyle(m_frameId), 0))),
                      FRAME_MARGINS_TOP, margins);
    const float width = std::min(layout->clientWidth, GM_NPC_ANSWER_MAX_WIDTH);
    ForEachAnswer([&](FrameId child) {
        FrameMarginsParams exact{FrameMarginsParams::INPUT_WIDTH_EXACT, width, 0, 0, 0, 0, 0};
        FrameMarginsPlace(child,
                          FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE | FRAME_MARGINS_TAKE_HEIGHT,
                          margins, &exact);
        // This also adds a gap below the last answer, which OnFrameCalcSize doesn't count. It does
        // no harm, as nothing is placed after it.
        FrameMarginsInset(NPC_ANSWER_GAP, FRAME_MARGINS_TOP, margins);
    });
}

// Must add up the same parts that OnFrameLayout places, or answers would be cut off or leave a
// hole. Gaps count only between answers: three answers 30 high take 30 + 34 + 34 = 98, on top of
// the text and one font line. The width is handed back as offered.
void CGmNpcBody::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    const float width = calc->availableWidth;
    const FrameId text = FrameGetChild(m_frameId, GM_NPC_BODY_CHILD_TEXT);
    if (!text)
        return;  // going
    float height = CalcHeight(text, width) +
                   FrameGetFontHeight(uint32_t(std::max(FrameGetTextStyle(m_frameId), 0)));
    bool first = true;
    ForEachAnswer([&](FrameId child) {
        height += CalcHeight(child, std::min(width, GM_NPC_ANSWER_MAX_WIDTH)) +
                  (first ? 0 : NPC_ANSWER_GAP);
        first = false;
    });
    calc->outSize[0] = width;
    calc->outSize[1] = height;
}

bool CGmNpcBody::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                              uint32_t* result) {
    const uint32_t id = hdr->msgId;
    // Other messages are turned away before the object is looked up, so the checks below concern
    // only the body's own ones.
    if (id != GM_NPC_BODY_MSG_ANSWER && id != GM_NPC_BODY_MSG_COUNT_ANSWERS &&
        id != GM_NPC_UI_ENTRY && id != GM_NPC_UI_URL_DECLINED && id != GM_NPC_UI_URL_OPENED)
        return false;
    if (!hdr->param || !*hdr->param)
        return false;
    auto* self = CUiCtlInstance::Ptr<CGmNpcBody>(*hdr);
    *result = 0;
    switch (id) {
        // Sent by the dialog for its bottom buttons, with the answer code in p1.
        case GM_NPC_BODY_MSG_ANSWER:
            self->Answer(uint32_t(p1));
            break;
        // Counts entry and link buttons alike. Bottom buttons are the dialog's children and aren't
        // included.
        case GM_NPC_BODY_MSG_COUNT_ANSWERS: {
            uint32_t count = 0;
            self->ForEachAnswer([&](FrameId) { ++count; });
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = count;
            break;
        }
        case GM_NPC_UI_ENTRY:
            if (p1)
                self->OnEntry(*reinterpret_cast<const CharMsgTextRecord*>(p1));
            break;
        // Opened and declined are treated the same: the waiting answer is sent in both cases. With
        // none waiting, the message has no effect.
        default:
            if (self->m_pending) {
                const uint32_t code = self->m_pending;
                // Cleared before answering, so a second URL message can't send the same code
                // again.
                self->m_pending = 0;
                self->Answer(code);
            }
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The dialog

class CGmNpcDialog : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    void AddBottom(const CharMsgTextRecord& entry);
    // Height of one line in the dialog's own text style, used as the space below the name. A
    // negative style counts as 0.
    float FontHeight() const {
        return FrameGetFontHeight(uint32_t(std::max(FrameGetTextStyle(m_frameId), 0)));
    }
};

void CGmNpcDialog::OnFrameCreate(uintptr_t p1) {
    const NpcInteractMsg& record = RecordOf(p1);
    const GmAgentInfoSources& info = GmAgentInfo();
    // The name is left out when the agent doesn't validate, the lookup isn't set or the name is
    // empty. No child is made then, and layout gives its room to the view.
    if (info.validate && info.validate(record.agent)) {
        const char16_t* name = nullptr;
        if (record.kind == GM_NPC_KIND_GADGET)
            name = info.gadgetName ? info.gadgetName(record.agent) : nullptr;
        else if (record.kind == GM_NPC_KIND_CHARACTER)
            name = CharCliAgentGetName(record.agent);
        if (name && name[0]) {
            const FrameId text = FrameCreate(m_frameId, NPC_CHILD_STYLES, GM_NPC_DIALOG_CHILD_NAME,
                                             CtlTextProc, 0, nullptr);
            FrameSetTextStyle(text, NPC_NAME_TEXT_STYLE);
            CtlTextSetText(text, name);
        }
    }
    // Passes the record on as the body's create parameter, so dialog and body work from the same
    // one, including the empty one.
    const CtlViewChild page{0, GmNpcBodyProc, reinterpret_cast<uintptr_t>(&record)};
    FrameCreate(m_frameId, NPC_VIEW_STYLES, GM_NPC_DIALOG_CHILD_VIEW, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&page), nullptr);
    FrameSetGamepadFlags(m_frameId, NPC_GAMEPAD_DIALOG, 0);
}

void CGmNpcDialog::AddBottom(const CharMsgTextRecord& entry) {
    const FrameId button = FrameCreate(m_frameId, NPC_BOTTOM_STYLES, GM_NPC_DIALOG_CHILD_BOTTOM,
                                       UiCtlBtnProc, 0, nullptr);
    if (!button || !FrameIsValid(button))
        return;
    if (entry.text && entry.text[0])
        CtlBtnSetText(button, entry.text);
    // Holds the answer code, which OnFrameNotify reads back on a click, as a plain button can't
    // report it.
    FrameSetUserData(button, entry.a);
    FrameReorder(button, FRAME_REORDER_AFTER, 0);
    Relayout(m_frameId);
}

void CGmNpcDialog::OnFrameNotify(uintptr_t p1) {
    const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify.childCode == GM_NPC_DIALOG_CHILD_BOTTOM &&
        notify.notifyId == CTLBTN_NOTIFY_CLICKED) {
        // Goes through the body rather than sending directly, so bottom buttons fall under the
        // same limit of one answer per dialogue.
        if (const FrameId body = GmNpcDialogGetBody(m_frameId))
            FrameSendMsg(body, GM_NPC_BODY_MSG_ANSWER, FrameGetUserData(notify.childFrameId), 0);
        return;
    }
    // The body's own notifications arrive here under the view's code, because the view sits
    // between body and dialog.
    if (notify.childCode != GM_NPC_DIALOG_CHILD_VIEW)
        return;
    if (notify.notifyId == GM_NPC_NOTIFY_CLOSE)
        FrameClose(m_frameId);
    else if (notify.notifyId == GM_NPC_NOTIFY_BOTTOM && notify.notifyData)
        AddBottom(*reinterpret_cast<const CharMsgTextRecord*>(notify.notifyData));
}

void CGmNpcDialog::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    if (const FrameId name = FrameGetChild(m_frameId, GM_NPC_DIALOG_CHILD_NAME)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(name,
                          FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TAKE_HEIGHT,
                          margins, &params);
        FrameMarginsInset(FontHeight(), FRAME_MARGINS_TOP, margins);
    }
    // Bottom buttons are placed in a copy, since each takes width from it. The view must lose only
    // the row's height, which is taken from margins afterwards.
    float row[4] = {margins[0], margins[1], margins[2], margins[3]};
    float tallest = 0;
    for (FrameId child = FrameGetFirstChild(m_frameId); child; child = FrameGetNextSibling(child)) {
        if (FrameGetChildCode(child) != GM_NPC_DIALOG_CHILD_BOTTOM)
            continue;
        FrameMarginsParams params{
            FrameMarginsParams::INPUT_WIDTH_MIN, GM_NPC_BOTTOM_MIN_WIDTH, 0, 0, 0, 0, 0};
        FrameMarginsPlace(child,
                          FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TAKE_WIDTH,
                          row, &params);
        tallest = std::max(tallest, params.outHeight);
    }
    // The whole row is as high as its tallest button: with heights of 30 and 40, the view ends 40
    // above the bottom edge.
    if (tallest > 0)
        FrameMarginsInset(tallest, FRAME_MARGINS_BOTTOM, margins);
    if (const FrameId view = FrameGetChild(m_frameId, GM_NPC_DIALOG_CHILD_VIEW)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(view, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins,
                          &params);
    }
}

void CGmNpcDialog::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    float bottomWidth = 0, tallest = 0, height = 0;
    for (FrameId child = FrameGetFirstChild(m_frameId); child; child = FrameGetNextSibling(child)) {
        if (FrameGetChildCode(child) != GM_NPC_DIALOG_CHILD_BOTTOM)
            continue;
        float w = 0;
        tallest = std::max(tallest, CalcHeight(child, 0, &w));
        // Each button counts with at least the minimum width that OnFrameLayout gives it,
        // otherwise a row of short labels would not fit.
        bottomWidth += std::max(w, GM_NPC_BOTTOM_MIN_WIDTH);
    }
    // Has to be settled before the name and the view are measured, because their heights depend on
    // the width they get.
    const float width = std::max(GM_NPC_DIALOG_MIN_WIDTH, bottomWidth);
    if (const FrameId name = FrameGetChild(m_frameId, GM_NPC_DIALOG_CHILD_NAME))
        height += CalcHeight(name, width) + FontHeight();
    height += tallest;
    if (const FrameId view = FrameGetChild(m_frameId, GM_NPC_DIALOG_CHILD_VIEW)) {
        const float available[2] = {width, GM_NPC_VIEW_MAX_HEIGHT};
        float size[2] = {0, 0};
        FrameCalcSize(view, available, size);
        // The view's share is capped so that a long dialogue scrolls instead of making the window
        // grow without limit.
        height += std::min(size[1], GM_NPC_VIEW_MAX_HEIGHT);
    }
    calc->outSize[0] = width;
    calc->outSize[1] = height;
}

}  // namespace

// Leaves both outputs untouched when the kind has no row, so callers should set them beforehand,
// as the answer button does.
bool GmNpcIconOf(uint32_t iconKind, uint32_t* list, uint32_t* index) {
    for (const NpcIconRow& row : NPC_ICONS)
        if (row.kind == iconKind) {
            *list = row.list;
            *index = row.index;
            return true;
        }
    return false;
}

// All four results have rows in the small list: 26 is image 14, 15 is image 2, 21 is image 6 and
// the default 11 is image 0.
uint32_t GmNpcLinkIconKind(uint32_t code) {
    switch (code) {
        case 127:
            return 26;
        case GM_NPC_CODE_CLOSE:
            return 15;
        case 130:
            return 21;
        default:
            return 11;
    }
}

bool GmNpcAnswerGet(FrameId button, GmNpcAnswer* answer) {
    if (!button || !FrameIsValid(button))
        return false;
    *answer = {GM_NPC_ICON_NONE, 0, 0, UINT32_MAX};
    FrameSendMsg(button, GM_NPC_ANSWER_MSG_GET, 0, reinterpret_cast<uintptr_t>(answer));
    return answer->flags != UINT32_MAX;
}

FrameId GmNpcDialogGetBody(FrameId dialog) {
    const FrameId view = FrameGetChild(dialog, GM_NPC_DIALOG_CHILD_VIEW);
    if (!view)
        return 0;
    // Stays 0 if the view has no page to report, so callers must check the result before sending
    // to it.
    FrameId page = 0;
    FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&page));
    return page;
}

uint32_t GmNpcDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmNpcDialog>(hdr, p1, p2);
}

uint32_t GmNpcBodyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmNpcBody>(hdr, p1, p2);
}

// Serves both the entry and the link buttons; the body tells them apart by child code only.
uint32_t GmNpcAnswerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmNpcAnswer>(hdr, p1, p2);
}
