// The animation monitor. See Vh/Ui/Game/GmAnimMonitor.h.
#include "Vh/Ui/Game/GmAnimMonitor.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>
#include <limits>

namespace {

// Shows a table of agents and their animations in a window with a fixed header line above a frame
// list of rows. GmAnimMonitorProc and GmAnimRowProc hand their messages to CGmAnimMonitor and
// CGmAnimRow. A report reaches the monitor, which finds or adds the row keyed by the agent number
// and forwards the record to it; the row writes the four texts into its children. Headers and rows
// both take their columns from ColumnRect, so the two stay in step. The row list is not stored in
// the monitor but looked up through the view's page each time.
constexpr uint32_t AM_CLASS_STYLES = 0x20;
constexpr uint32_t AM_DLG_VALUE = 25;
constexpr uint32_t AM_HEADER_STYLES = 0x80300;
constexpr uint32_t AM_HEADER_COLOUR = 0xff80ffff;
constexpr uint32_t AM_TEXT_STYLES = 768;
constexpr uint32_t AM_TEXT_COLOUR = 0xffffffff;
constexpr uint32_t AM_TEXT_LAYOUT_FLAGS = 8;
constexpr uint32_t AM_DIVIDER_STYLES = 768;
constexpr uint32_t AM_VIEW_STYLES = 0x20300;
constexpr uint32_t AM_ROW_STYLES = 768;
constexpr uint32_t AM_TEXT_NUMBER = 4;  // one number, tag 1
constexpr const char16_t* AM_TITLE = u"Animation Monitor";
constexpr const char16_t* AM_HEADERS[4] = {u"Agent", u"Name", u"Sequence", u"Animation"};

// Packs a raw string as the parameter of a literal format, giving the coded form used for the
// title and headers. The report's texts arrive coded already and do not pass through here.
const char16_t* Literal(const char16_t* text) {
    return TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, text)});
}

// Scales the column table to a real width: at 1000, column 1 starts at 100 and is 335 wide, which
// leaves a gap of 15 before column 2 at 450.
void ColumnRect(float width, uint32_t column, float* x, float* w) {
    *x = GM_ANIM_COLUMNS[column].x * width;
    // The last column takes what the others leave.
    *w = column == 3 ? width - 0.61f * width : GM_ANIM_COLUMNS[column].width * width;
    ASSERT_TEXT(*w >= 0, "columnSize.x >= 0");
}

// One table line. It keeps no copy of the record: creation and later reports both go through Set,
// which writes the values straight into the text children.
class CGmAnimRow : public CUiCtlInstance {
public:
    // Returns true with the result filled in when the message was consumed, false to leave it to
    // the general handling.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    void Set(const GmAnimMonitorRecord& record);

    // The greatest height measured so far, kept for the row's lifetime. If texts measure 14, then
    // 28, then 14 again, the row stays 28 high and the rows below do not jump.
    float m_tallest = 0;
};

void CGmAnimRow::OnFrameCreate(uintptr_t p1) {
    // p1 points to the create parameter, which in turn holds the record's address, hence the two
    // steps to reach it.
    const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    ASSERT_TEXT(param, "msg.createParam");
    // The child codes 0 to 3 double as column indexes in the layout and size handlers, so their
    // order must match the column table.
    for (uint32_t code = GM_ANIM_ROW_CHILD_AGENT; code <= GM_ANIM_ROW_CHILD_ANIMATION; ++code) {
        const FrameId text =
            FrameCreate(m_frameId, AM_TEXT_STYLES, code,
                        code == GM_ANIM_ROW_CHILD_NAME ? CtlTextMlProc : CtlTextProc, 0, nullptr);
        // The name is a marked-up text control; these setters belong to the plain text control and
        // so apply to the other three.
        if (code != GM_ANIM_ROW_CHILD_NAME) {
            CtlTextSetColor(text, AM_TEXT_COLOUR);
            CtlTextSetLayoutFlags(text, AM_TEXT_LAYOUT_FLAGS);
        }
        FrameSetMouseFlags(text, 0, ~0u);
    }
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    // Comes last because Set looks the children up by code.
    Set(*reinterpret_cast<const GmAnimMonitorRecord*>(param));
}

void CGmAnimRow::Set(const GmAnimMonitorRecord& record) {
    CtlTextSetText(FrameGetChild(m_frameId, GM_ANIM_ROW_CHILD_AGENT),
                   TextEncodeFormat(AM_TEXT_NUMBER, {TextNum(TEXT_PARAM_NUM1, record.agent)}));
    // The agent view's texts are shown as they come: an absent one is empty.
    CtlTextMlSetText(FrameGetChild(m_frameId, GM_ANIM_ROW_CHILD_NAME),
                     record.name ? record.name : u"");
    CtlTextSetText(FrameGetChild(m_frameId, GM_ANIM_ROW_CHILD_SEQUENCE),
                   record.sequence ? record.sequence : u"");
    CtlTextSetText(FrameGetChild(m_frameId, GM_ANIM_ROW_CHILD_ANIMATION),
                   record.animation ? record.animation : u"");
    // A new text can need another height, so the row has to be measured and laid out again.
    FrameInvalidateLayout(m_frameId);
}

void CGmAnimRow::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    for (uint32_t column = 0; column < 4; ++column) {
        float x = 0, w = 0;
        ColumnRect(layout.clientWidth, column, &x, &w);
        const float at[2] = {x, 0}, size[2] = {w, layout.clientHeight};
        FrameSetRect(FrameGetChild(m_frameId, column), at, size);
    }
}

// Measures each text at its own column's width with unlimited height, so a text too long for one
// line can report its full height. Heights of 14, 28, 14 and 14 make the row 28 high, unless an
// earlier measurement was taller.
void CGmAnimRow::OnFrameCalcSize(uintptr_t p1) {
    const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
    float tallest = m_tallest;
    for (uint32_t column = 0; column < 4; ++column) {
        float x = 0, w = 0;
        ColumnRect(calc.availableWidth, column, &x, &w);
        const float available[2] = {w, std::numeric_limits<float>::infinity()};
        float size[2] = {0, 0};
        FrameCalcSize(FrameGetChild(m_frameId, column), available, size);
        tallest = std::max(tallest, size[1]);
    }
    m_tallest = tallest;
    calc.outSize[0] = calc.availableWidth;
    calc.outSize[1] = tallest;
}

bool CGmAnimRow::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
    // A report without a record is not consumed, and the row keeps its texts.
    if (hdr->msgId != GM_ANIM_MONITOR_UI_REPORT || !p1)
        return false;
    Ptr<CGmAnimRow>(*hdr)->Set(*reinterpret_cast<const GmAnimMonitorRecord*>(p1));
    *result = 0;
    return true;
}

// Has no fields of its own: the frame list holds the set of agents, and the window's shown state
// follows from adding and removing rows.
class CGmAnimMonitor : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameClose(uintptr_t p2) override;
    void OnFrameLayout(uintptr_t p1) override;

    void Report(const GmAnimMonitorRecord& record);
    void End(uint32_t agent);
};

void CGmAnimMonitor::OnFrameCreate(uintptr_t) {
    FrameSetTitle(m_frameId, Literal(AM_TITLE));
    for (uint32_t i = 0; i < 4; ++i) {
        const FrameId header =
            FrameCreate(m_frameId, AM_HEADER_STYLES, GM_ANIM_MONITOR_CHILD_HEADER_AGENT + i,
                        CtlTextProc, 0, nullptr);
        CtlTextSetText(header, Literal(AM_HEADERS[i]));
        CtlTextSetColor(header, AM_HEADER_COLOUR);
        CtlTextSetLayoutFlags(header, AM_TEXT_LAYOUT_FLAGS);
    }
    FrameCreate(m_frameId, AM_DIVIDER_STYLES, GM_ANIM_MONITOR_CHILD_DIVIDER, UiCtlDividerProc, 0,
                nullptr);
    const FrameId view = FrameCreate(m_frameId, AM_VIEW_STYLES, GM_ANIM_MONITOR_CHILD_VIEW,
                                     UiCtlViewProc, 0, nullptr);
    FrameSetMouseFlags(view, 0, ~0u);
    // The frame list is the view's page rather than a direct child, which is why
    // GmAnimMonitorGetList goes through the view.
    CtlViewSetPage(view, CtlViewChild{0, CtlFrameListProc, 0});
    FramePushClass(m_frameId, UiCtlDlgProc, AM_DLG_VALUE);
    FrameRegisterMsg(m_frameId, GM_ANIM_MONITOR_UI_REPORT);
    FrameRegisterMsg(m_frameId, GM_ANIM_MONITOR_UI_END);
    // Starts hidden; Report shows the window when it adds a row.
    FrameShow(m_frameId, false);
}

// Closing only hides the window and marks the request handled. The rows stay and go on taking
// reports, so the table is up to date when it shows again.
void CGmAnimMonitor::OnFrameClose(uintptr_t p2) {
    FrameShow(m_frameId, false);
    if (auto* handled = reinterpret_cast<uint32_t*>(p2))
        *handled = 1;
}

// Stacks the header line, the divider and the view. With a height of 300, a font height of 14 and
// a divider of 2, the view starts at 16 and is 284 high.
void CGmAnimMonitor::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    const float w = layout.clientWidth, h = layout.clientHeight;
    const float font = FrameTextStyleGetHeight(m_frameId, FrameGetTextStyle(m_frameId));
    for (uint32_t column = 0; column < 4; ++column) {
        float x = 0, cw = 0;
        ColumnRect(w, column, &x, &cw);
        const float at[2] = {x, 0}, size[2] = {cw, font};
        FrameSetRect(FrameGetChild(m_frameId, GM_ANIM_MONITOR_CHILD_HEADER_AGENT + column), at,
                     size);
    }
    const FrameId divider = FrameGetChild(m_frameId, GM_ANIM_MONITOR_CHILD_DIVIDER);
    const float available[2] = {w, h};
    float dividerSize[2] = {0, 0};
    // Without a divider its height stays 0 and the view begins right under the headers.
    if (divider)
        FrameCalcSize(divider, available, dividerSize);
    const float dividerAt[2] = {0, font}, dividerRect[2] = {w, dividerSize[1]};
    if (divider)
        FrameSetRect(divider, dividerAt, dividerRect);
    const float top = font + dividerSize[1];
    // The clamp keeps the view's height from going negative in a window lower than the header and
    // divider together.
    const float viewAt[2] = {0, top}, viewSize[2] = {w, std::max(0.0f, h - top)};
    FrameSetRect(FrameGetChild(m_frameId, GM_ANIM_MONITOR_CHILD_VIEW), viewAt, viewSize);
}

void CGmAnimMonitor::Report(const GmAnimMonitorRecord& record) {
    const FrameId list = GmAnimMonitorGetList(m_frameId);
    if (!list)
        return;
    FrameId row = CtlFrameListGetItemFrameId(list, record.agent);
    // Only a new agent brings the window up. If it was closed with agents 5 and 7 listed, a report
    // for 5 updates the hidden row, while one for 9 shows the window again.
    if (!row) {
        row = CtlFrameListAddItem(list, AM_ROW_STYLES, record.agent, GmAnimRowProc,
                                  reinterpret_cast<uintptr_t>(&record));
        FrameShow(m_frameId, true);
    }
    // An existing row gets its new values here. A fresh one already took them on creation and
    // receives the same record once more; a row that could not be made is skipped.
    if (row)
        FrameSendMsg(row, GM_ANIM_MONITOR_UI_REPORT, reinterpret_cast<uintptr_t>(&record), 0);
}

void CGmAnimMonitor::End(uint32_t agent) {
    const FrameId list = GmAnimMonitorGetList(m_frameId);
    // An end for an agent without a row changes nothing, not even the window's visibility.
    if (!list || !CtlFrameListGetItemFrameId(list, agent))
        return;
    CtlFrameListRemoveItem(list, agent);
    if (CtlFrameListIsEmpty(list))
        FrameShow(m_frameId, false);
}

bool CGmAnimMonitor::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t,
                                  uint32_t* result) {
    // Handled before the instance is fetched, since it changes the class styles and needs no
    // monitor object.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
            *create->styles |= AM_CLASS_STYLES;
        *result = 0;
        return true;
    }
    if (hdr->msgId != GM_ANIM_MONITOR_UI_REPORT && hdr->msgId != GM_ANIM_MONITOR_UI_END)
        return false;
    auto* monitor = Ptr<CGmAnimMonitor>(*hdr);
    // p1 means different things: for the end message it is the agent number itself, for a report
    // the address of a record. Zero is therefore passed on for an end but skipped for a report.
    if (hdr->msgId == GM_ANIM_MONITOR_UI_END)
        monitor->End(uint32_t(p1));
    else if (p1)
        monitor->Report(*reinterpret_cast<const GmAnimMonitorRecord*>(p1));
    *result = 0;
    return true;
}

}  // namespace

uint32_t GmAnimMonitorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmAnimMonitor>(hdr, p1, p2);
}

uint32_t GmAnimRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmAnimRow>(hdr, p1, p2);
}

// Takes a frame id rather than the object, so code outside the class can reach the rows too.
// Callers must allow for 0.
FrameId GmAnimMonitorGetList(FrameId monitor) {
    const FrameId view = FrameGetChild(monitor, GM_ANIM_MONITOR_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}
