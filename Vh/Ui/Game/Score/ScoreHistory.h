// The score history chart: child 0 ("History") of the score chart window.
// It draws one score type's history, one line per team, over a dark
// background with a dashed grid, tick marks and time labels, in its frame's
// 3-D pass with an orthographic projection of the visible time range. The
// geometry (labels, even scroll, each team's strip) is frame-free, so the
// chart and its tests share one computation; CScoreHistory owns the models
// and ScoreHistoryProc is its frame procedure. The samples come from the
// character client's score history through ScoreHistorySetSources (a test
// seam).
//
// Invariants:
// - A label sits every 32 pixels and every 30 seconds; its text is "MM:SS"
//   up to 3599 seconds and "H:MM:SS" from 3600 on.
// - Scroll positions are even; the first slice drawn is scroll / 2, at
//   x = scroll, each next one 32/15 pixels further right.
// - A line has 2 vertices at its ends and 3 at every point between (the
//   third joins the edges of a bend), so V = 3 points - 2 vertices and
//   3 (V - 2) indices, one triangle per vertex past the second; a line of
//   fewer than two points has none. Points are capped so that a line fits
//   one dynamic set (16-bit indices).
// - Values are 0..255 of the height above the 12-pixel label band; larger
//   values from the server are drawn at the top, negative ones at the
//   bottom.
// - The chart's models are made once (background and grid again on a size
//   change); a team's line is rewritten in place into its dynamic set at
//   the next prepare after new slices, a type change or a scroll; a label
//   model is made once per time value and kept while the chart lives.
// - The grid moves in whole steps of 32 pixels, the background exactly
//   with the scroll.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Fnt/GrFont.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

constexpr uint32_t SCORE_HISTORY_LABEL_STEP = 32;     // pixels between labels
constexpr uint32_t SCORE_HISTORY_LABEL_SECONDS = 30;  // seconds between labels
constexpr uint32_t SCORE_HISTORY_LABEL_CHARS = 16;    // with the terminator
constexpr float SCORE_HISTORY_SLICE_STEP = 32.0f / 15.0f;
constexpr float SCORE_HISTORY_BASE_Y = 12.0f;
constexpr float SCORE_HISTORY_HALF_THICKNESS = 1.5f;
constexpr uint32_t SCORE_HISTORY_VALUE_MAX = 255;
constexpr uint32_t SCORE_HISTORY_POINTS_MAX = 21845;  // 3 * points - 2 within a dynamic set

// Vertex format 0x101: position x, y, z and texture u, v.
struct ScoreHistoryVertex {
    float x, y, z, u, v;
};
struct ScoreHistoryCounts {
    uint32_t vertices;
    uint32_t indices;
};

// The label text of a time in seconds.
void ScoreHistoryLabelText(uint32_t seconds, char16_t out[SCORE_HISTORY_LABEL_CHARS]);
// The scroll position as drawn: rounded down to even.
inline uint32_t ScoreHistoryEvenScroll(uint32_t scroll) {
    return scroll & ~1u;
}
// The labels of the visible range: count, and for each its x and time
// (x from the scroll rounded down to a multiple of 32 while below that
// start + floor(width) + 32). xs and seconds may be null to count only.
uint32_t ScoreHistoryLabelPlaces(uint32_t scroll, float width, uint32_t* xs, uint32_t* seconds,
                                 uint32_t capacity);
// The strip's sizes for n slices at this scroll and width.
ScoreHistoryCounts ScoreHistorySeriesCounts(uint32_t n, uint32_t scroll, float width);
// Writes the strip of n slices (values 0..255) into arrays of the sizes
// ScoreHistorySeriesCounts gives; returns the indices written.
uint32_t ScoreHistoryBuildSeries(const uint32_t* values, uint32_t n, uint32_t scroll, float width,
                                 float height, ScoreHistoryVertex* vertices, uint16_t* indices);

// ---------------------------------------------------------------------------
// The chart frame.

constexpr uint32_t SCORE_HISTORY_TYPES = 3;                      // team score types
constexpr uint32_t SCORE_HISTORY_MSG_ENABLE = FRAME_MSG_EX;      // p1 const ScoreHistoryEnable*
constexpr uint32_t SCORE_HISTORY_MSG_TYPE = FRAME_MSG_EX + 1;    // p1 score type
constexpr uint32_t SCORE_HISTORY_MSG_SCROLL = FRAME_MSG_EX + 2;  // p1 scroll position
// To the parent: p1 = the scroll extent, 2 pixels per slice past the width.
constexpr uint32_t SCORE_HISTORY_NOTIFY_EXTENT = FRAME_NOTIFY_EX;
constexpr uint32_t SCORE_HISTORY_FONT_FILE = 332781;  // 7 x 7 cells, characters 40..62
constexpr uint32_t SCORE_HISTORY_LABEL_COLOR = 0xFFFFEAB8;
constexpr float SCORE_HISTORY_LABEL_HEIGHT = 7.0f;

struct ScoreHistoryEnable {
    uint32_t series;  // index among the chart's teams
    uint32_t enable;
};

// Where the chart reads the history: the next team after *cursor (0 ends
// the walk) and one team's values of a score type, one per slice, appended.
struct ScoreHistorySources {
    uint32_t (*nextTeam)(uint32_t* cursor);
    void (*getValues)(uint32_t team, uint32_t scoreType, TArray<int32_t>* out);
};
// Null puts back the character client's.
void ScoreHistorySetSources(const ScoreHistorySources* sources);

class CScoreHistory {
public:
    // frameId 0: a chart without a frame (nobody is notified).
    CScoreHistory(FrameId frameId, uint32_t scoreType);
    ~CScoreHistory();
    CScoreHistory(const CScoreHistory&) = delete;
    CScoreHistory& operator=(const CScoreHistory&) = delete;

    void Layout(float width, float height);
    void Prepare();
    void Render();
    void SetScroll(uint32_t scroll);
    void SetScoreType(uint32_t scoreType);
    void Enable(uint32_t series, uint32_t enable);
    void ResetTeams();
    void SlicesAdded(uint32_t slices);

    // For tests and benchmarks.
    uint32_t Scroll() const {
        return m_scroll;
    }
    uint32_t ScoreType() const {
        return m_scoreType;
    }
    float Width() const {
        return m_width;
    }
    bool RedrawPending() const {
        return m_redraw;
    }
    uint32_t TeamCount() const {
        return m_teams.Count();
    }
    uint32_t Team(uint32_t series) const {
        return m_teams[series];
    }
    HGrDynaset SeriesSet(uint32_t series) const {
        return m_seriesDynaset[series];
    }
    HGrModel SeriesModel(uint32_t series) const {
        return m_seriesModel[series];
    }
    HGrModel Background() const {
        return m_background;
    }
    HGrModel Grid() const {
        return m_grid;
    }
    const TArray<HGrModel>& Labels() const {
        return m_labels;
    }
    uint32_t LabelX(uint32_t index) const {
        return m_labelXs[index];
    }
    uint32_t LabelSeconds(uint32_t index) const {
        return m_labelSeconds[index];
    }
    uint32_t LabelCacheCount() const {
        return m_labelCache.Count();
    }
    // The models of the last render, in drawing order.
    const TArray<HGrModel>& RenderList() const {
        return m_renderList;
    }

private:
    struct Label : THashKeyVal<uint32_t> {
        explicit Label(uint32_t seconds) : THashKeyVal<uint32_t>(seconds) {}
        ~Label();
        Label(const Label&) = delete;
        Label& operator=(const Label&) = delete;
        THashLink<Label> link;
        HGrModel model = nullptr;
    };

    void BuildBackground();
    void BuildGrid();
    void BuildLabels();
    void BuildSeriesModels();
    void BuildSeries(uint32_t series);
    void ReadValues(uint32_t team);
    void FreeSeries();
    void NotifyExtent(uint32_t slices);
    HGrModel LabelModel(uint32_t seconds);

    FrameId m_frameId;
    HGrModel m_background = nullptr;
    HGrModel m_grid = nullptr;
    HGrFont m_font = nullptr;
    float m_width = 512.0f;
    float m_height = 256.0f;
    TArray<HGrModel> m_labels{64};
    TArray<uint32_t> m_labelXs{64};
    TArray<uint32_t> m_labelSeconds{64};
    THash<Label> m_labelCache{&Label::link};
    bool m_dataDirty = true;
    TArray<HGrModel> m_renderList{64};
    TArray<int32_t> m_samples{64};
    TArray<uint32_t> m_values{64};
    uint32_t m_scoreType;
    uint32_t m_scroll = 0;
    bool m_redraw = true;
    TArray<HGrDynaset> m_seriesDynaset{64};
    TArray<HGrModel> m_seriesModel{64};
    TArray<uint32_t> m_teams{64};
    TArray<uint32_t> m_teamEnable{64};
};

// FRAME_MSG_CREATE p1: the score type (below SCORE_HISTORY_TYPES).
uint32_t ScoreHistoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The chart of a ScoreHistoryProc frame; null for any other frame.
CScoreHistory* ScoreHistoryFromFrame(FrameId frameId);
