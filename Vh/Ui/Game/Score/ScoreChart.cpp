// The score chart window. See Vh/Ui/Game/Score/Score.h.
#include "Vh/Ui/Game/Score/Score.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Score/ScoreHistory.h"

#include <algorithm>
#include <cstdint>

namespace {

// Puts a drop list, a score chart and a scroll bar in one window and carries messages between
// them. A selection in the list becomes a score type for the chart, a bar notification becomes a
// pixel position, and the extent the chart reports sets the bar's range. The bar holds the scroll
// position on this side, so a move goes to the bar first and is read back before the chart is
// told. The chosen score type sits in a file-level variable, so it outlasts the window.
constexpr uint32_t SC_STEP_SMALL = 32;
constexpr uint32_t SC_STEP_PAGE = 128;
// The view follows the newest samples while the bar sits this near its end.
constexpr int32_t SC_FOLLOW = 32;

// The score types in the drop list's order: {text, type}.
constexpr uint32_t SC_TYPES[SCORE_HISTORY_TYPES][2] = {{53736, 2}, {53227, 0}, {53228, 1}};

// The window's own layout, used where the archive has no form of its name:
// the drop list at the top left, the chart under it, the bar along the bottom.
constexpr uint32_t SC_FORM_SIZE[2] = {528, 332};
constexpr uint32_t SC_FORM_ROWS[3][8] = {
    {SCORE_CHART_CHILD_TYPES, 8, 8, 200, 24, FRAME_FORM_LEFT | FRAME_FORM_TOP, 200, 24},
    {SCORE_CHART_CHILD_HISTORY, 8, 40, 512, 256,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 512, 256},
    {SCORE_CHART_CHILD_SCROLL, 8, 304, 512, 16,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 512, 16},
};

// Shared by all score chart windows and kept after one closes. The starting value 2 selects row 0
// of SC_TYPES.
uint32_t s_lastScoreType = 2;

class CScoreChart : public CUiCtlInstance {
public:
    // The children are made first, then the stored type is selected, then the form is registered,
    // whose rows refer to the children by code. A list or bar that could not be created is skipped
    // and the rest goes on.
    void OnFrameCreate(uintptr_t) override {
        const FrameId window = m_frameId;
        if (const FrameId types = FrameCreate(window, 0, SCORE_CHART_CHILD_TYPES, UiCtlDropListProc,
                                              0, u"ScoreDroplist"))
            for (const auto& type : SC_TYPES)
                CtlDropListAddItem(types, TextEncodeId(type[0]), type[1]);
        FrameCreate(window, 0, SCORE_CHART_CHILD_HISTORY, ScoreHistoryProc, s_lastScoreType,
                    u"History");
        if (const FrameId bar =
                FrameCreate(window, CTL_SCROLL_STYLE_HORIZONTAL, SCORE_CHART_CHILD_SCROLL,
                            UiCtlScrollProc, 0, u"Scrollbar")) {
            const CtlScrollRange range{0, 0};
            FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&range), 0);
            FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, 0, 0);
        }
        // Creating children and messaging them runs other handlers, so the window is checked again
        // before more is done to it.
        if (!FrameIsValid(window))
            return;
        if (const FrameId types = FrameGetChild(window, SCORE_CHART_CHILD_TYPES)) {
            // Row 0 stands if no row carries the stored type. For type 1 the loop ends with row 2.
            uint32_t index = 0;
            for (uint32_t k = 0; k < SCORE_HISTORY_TYPES; ++k)
                if (SC_TYPES[k][1] == s_lastScoreType)
                    index = k;
            CtlDropListSelect(types, index);
        }
        FrameRegisterForm(window, u"ScoreChart", SC_FORM_SIZE, 3, SC_FORM_ROWS);
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        switch (notify->childCode) {
            case SCORE_CHART_CHILD_TYPES:
                if (notify->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                    ChooseType(uint32_t(notify->notifyData));
                break;
            case SCORE_CHART_CHILD_SCROLL:
                Scrolled(notify->notifyId, notify->notifyData);
                break;
            case SCORE_CHART_CHILD_HISTORY:
                if (notify->notifyId == SCORE_HISTORY_NOTIFY_EXTENT)
                    Extent(uint32_t(notify->notifyData));
                break;
            default:
                break;
        }
    }

    // Passes p1 on unread, so it must already be what SCORE_HISTORY_MSG_ENABLE expects. The
    // message counts as handled even when there is no chart.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId != SCORE_CHART_MSG_ENABLE)
            return false;
        if (const FrameId chart = FrameGetChild(hdr->frameId, SCORE_CHART_CHILD_HISTORY))
            FrameSendMsg(chart, SCORE_HISTORY_MSG_ENABLE, p1, 0);
        *result = 0;
        return true;
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }

    // A row number is not a score type: row 0 carries type 2, so the type is read from the item's
    // data.
    void ChooseType(uint32_t index) {
        const FrameId types = Child(SCORE_CHART_CHILD_TYPES);
        // With no drop list the count stays 0, so the check below turns away every index before a
        // null frame is messaged.
        uint32_t count = 0;
        if (types)
            FrameSendMsg(types, CTL_DROPLIST_MSG_GET_COUNT, reinterpret_cast<uintptr_t>(&count), 0);
        if (index >= count)
            return;
        CtlDropListData data{index, 0};
        FrameSendMsg(types, CTL_DROPLIST_MSG_GET_ITEM_DATA, reinterpret_cast<uintptr_t>(&data), 0);
        ASSERT_TEXT(data.data < SCORE_HISTORY_TYPES, "s_lastScoreType < CHAR_SCORES_TEAM");
        s_lastScoreType = data.data;
        if (const FrameId chart = Child(SCORE_CHART_CHILD_HISTORY))
            FrameSendMsg(chart, SCORE_HISTORY_MSG_TYPE, s_lastScoreType, 0);
    }

    int32_t Position(FrameId bar) const {
        int32_t pos = 0;
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, 0, reinterpret_cast<uintptr_t>(&pos));
        return pos;
    }

    // Sets the bar (which keeps it within its range) and hands the chart
    // where the bar settled.
    void MoveTo(FrameId bar, int64_t pos) {
        // Only the bar moves here; ShowBar has to follow for the chart to scroll. The 64-bit sum
        // lets a step pass either end before it is clamped: 10 - 32 gives -22, which becomes 0.
        pos = std::clamp<int64_t>(pos, 0, INT32_MAX);
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, uintptr_t(pos), 0);
    }

    void Scrolled(uint32_t code, uintptr_t data) {
        const FrameId bar = Child(SCORE_CHART_CHILD_SCROLL);
        if (!bar)
            return;
        const int64_t pos = Position(bar);
        switch (code) {
            case CTL_SCROLL_NOTIFY_LINE_FORWARD:
                MoveTo(bar, pos + SC_STEP_SMALL);
                break;
            case CTL_SCROLL_NOTIFY_LINE_BACK:
                MoveTo(bar, pos - SC_STEP_SMALL);
                break;
            case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
                MoveTo(bar, pos + SC_STEP_PAGE);
                break;
            case CTL_SCROLL_NOTIFY_PAGE_BACK:
                MoveTo(bar, pos - SC_STEP_PAGE);
                break;
            case CTL_SCROLL_NOTIFY_POSITION:
                // The cast through int32_t keeps the sign, so a negative position is clamped to 0
                // instead of reading as a huge one.
                MoveTo(bar, int64_t(int32_t(data)));
                break;
            default:
                break;
        }
        ShowBar(bar);
    }

    // Reads the position back from the bar, so the chart gets the value after the bar's own
    // limits. The floor at 0 meets the chart's demand for a non-negative scroll.
    void ShowBar(FrameId bar) {
        if (const FrameId chart = Child(SCORE_CHART_CHILD_HISTORY))
            FrameSendMsg(chart, SCORE_HISTORY_MSG_SCROLL, uint32_t(std::max(Position(bar), 0)), 0);
    }

    void Extent(uint32_t extent) {
        const FrameId bar = Child(SCORE_CHART_CHILD_SCROLL);
        if (!bar)
            return;
        // Read before the range is replaced, because the follow test below compares the old
        // position with the old range.
        const int32_t pos = Position(bar);
        CtlScrollRange range{0, 0};
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_RANGE, 0, reinterpret_cast<uintptr_t>(&range));
        // The range runs SC_FOLLOW pixels past the data: an extent of 100 gives a maximum of 132.
        const int64_t end = std::min<int64_t>(int64_t(extent) + SC_FOLLOW, INT32_MAX);
        if (range.max == end)
            return;
        const CtlScrollRange wider{0, int32_t(end)};
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&wider), 0);
        // Follows only if the bar was near the old end and the data has now passed it. With a
        // maximum of 132 and the bar at 100, an extent of 110 moves the view; a bar at 99 stays
        // put.
        if (int64_t(pos) >= int64_t(range.max) - SC_FOLLOW && int64_t(pos) < int64_t(extent)) {
            // Aims past the new maximum on purpose so that the bar stops at its end: for an extent
            // of 110 it asks for 174 and the range ends at 142.
            MoveTo(bar, int64_t(extent) + 2 * SC_FOLLOW);
            ShowBar(bar);
        }
    }
};

}  // namespace

uint32_t ScoreChartProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CScoreChart>(hdr, p1, p2);
}

uint32_t ScoreChartLastType() {
    return s_lastScoreType;
}

// Changes only the stored type. A chart that is already open keeps the one it has.
void ScoreChartSetLastType(uint32_t scoreType) {
    ASSERT_TEXT(scoreType < SCORE_HISTORY_TYPES, "s_lastScoreType < CHAR_SCORES_TEAM");
    s_lastScoreType = scoreType;
}
