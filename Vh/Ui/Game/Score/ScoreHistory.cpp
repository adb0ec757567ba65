// The score history chart's geometry. See Vh/Ui/Game/Score/ScoreHistory.h.
#include "Vh/Ui/Game/Score/ScoreHistory.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Char/Cli/CharScore.h"
#include "Vh/Const/ConstAppearance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Draws score histories as thick coloured lines over a background, a dashed grid and time labels.
// The first half is plain geometry: it picks the visible samples, places the labels and builds
// each line as a triangle strip. The second half is the frame class that owns the models and calls
// that geometry. Changes of type, scroll or data mostly just set m_redraw; the next Prepare
// rebuilds the lines and Render draws what is there. Positions along x count from the first
// sample, not from the window's edge, and the projection moves with the scroll.
Coord2f Normal(const Coord2f& d) {
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // This is the direction turned a quarter left, so (2, 0) gives (0, 1). A zero-length edge gets
    // the same upward normal, which avoids a division by zero.
    return length > 0.0f ? Coord2f{-d.y / length, d.x / length} : Coord2f{0.0f, 1.0f};
}

Coord2f Offset(const Coord2f& p, const Coord2f& normal, float side) {
    return {p.x + side * normal.x * SCORE_HISTORY_HALF_THICKNESS,
            p.y + side * normal.y * SCORE_HISTORY_HALF_THICKNESS};
}

// Where the incoming edge on one side meets the outgoing one, along the
// incoming edge (its parameter clamped to [0, 1]; 1 when they are parallel).
Coord2f Join(const Coord2f& from, const Coord2f& at, const Coord2f& d0, const Coord2f& d1,
             const Coord2f& n0, const Coord2f& n1, float side) {
    // Both edges are shifted to the same side before they are intersected, so the result lies on
    // the border of the thick line and not on its centre.
    const Coord2f start = Offset(from, n0, side);
    float t0 = 1.0f, t1 = 0.0f;
    if (!MathIntersectLines2d(start, d0, Offset(at, n1, side), d1, &t0, &t1))
        t0 = 1.0f;
    // On the inside of a bend the borders cross before the edge ends and t0 stays below 1. On the
    // outside they cross beyond it, and the clamp stops at the edge's end, which prevents long
    // spikes at sharp turns.
    t0 = std::clamp(t0, 0.0f, 1.0f);
    return {start.x + t0 * d0.x, start.y + t0 * d0.y};
}

// Number of samples to draw from the scroll position on, or 0 when no line can be drawn. With the
// first sample at 25, 100 samples and a width of 60.7, 75 remain and the 60 whole columns limit
// the result to 60, if SCORE_HISTORY_POINTS_MAX allows that many.
uint32_t Points(uint32_t n, uint32_t scroll, float width) {
    const uint32_t first = ScoreHistoryEvenScroll(scroll) / 2;
    // Testing first < n before subtracting keeps the unsigned difference from wrapping. The
    // negated width test also turns away a NaN.
    if (!(first < n && n - first >= 2) || !(width >= 2.0f))
        return 0;
    const float columns = std::floor(width);
    // The limit is compared as a float first, since converting a float too large for uint32_t is
    // undefined.
    const uint32_t wide =
        columns >= float(SCORE_HISTORY_POINTS_MAX) ? SCORE_HISTORY_POINTS_MAX : uint32_t(columns);
    return std::min({n - first, wide, SCORE_HISTORY_POINTS_MAX});
}

}  // namespace

// Gives 125 as "02:05" and 3725 as "1:02:05"; hours appear only from 3600 on.
void ScoreHistoryLabelText(uint32_t seconds, char16_t out[SCORE_HISTORY_LABEL_CHARS]) {
    char text[SCORE_HISTORY_LABEL_CHARS];
    if (seconds > 3599)
        std::snprintf(text, sizeof(text), "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof(text), "%02u:%02u", seconds / 60, seconds % 60);
    unsigned i = 0;
    // The text holds only ASCII digits and colons, so widening it one character at a time is
    // enough. Both arrays have the same length, which leaves room for the terminator.
    for (; text[i]; ++i)
        out[i] = char16_t(text[i]);
    out[i] = 0;
}

// Call it with null arrays to get the count, then again with arrays of that size. The return value
// is the full count even when capacity is smaller.
uint32_t ScoreHistoryLabelPlaces(uint32_t scroll, float width, uint32_t* xs, uint32_t* seconds,
                                 uint32_t capacity) {
    const uint32_t start =
        ScoreHistoryEvenScroll(scroll) / SCORE_HISTORY_LABEL_STEP * SCORE_HISTORY_LABEL_STEP;
    // The extra step makes up for start being rounded down. With a step of 32, a scroll of 70 and
    // a width of 100, start is 64, end is 196, and the places are 64, 96, 128, 160 and 192.
    const float end =
        float(start) + std::floor(std::max(width, 0.0f)) + float(SCORE_HISTORY_LABEL_STEP);
    uint32_t count = 0;
    // The shift divides by 32 pixels, so a start of 64 gives two label intervals. The product is
    // taken in 64 bits so that a large scroll cannot overflow it.
    uint32_t time = uint32_t((uint64_t(start) * SCORE_HISTORY_LABEL_SECONDS) >> 5);
    for (uint64_t x = start; float(x) < end; x += SCORE_HISTORY_LABEL_STEP) {
        if (xs && seconds && count < capacity) {
            xs[count] = uint32_t(x);
            seconds[count] = time;
        }
        ++count;
        time += SCORE_HISTORY_LABEL_SECONDS;
    }
    return count;
}

// Gives the buffer sizes ScoreHistoryBuildSeries fills for the same arguments, so the two must
// change together.
ScoreHistoryCounts ScoreHistorySeriesCounts(uint32_t n, uint32_t scroll, float width) {
    const uint32_t points = Points(n, scroll, width);
    if (!points)
        return {0, 0};
    // The first and last points take two vertices each and every point between takes three. Four
    // points make 10 vertices, thus 8 triangles and 24 indices.
    const uint32_t vertices = 3 * points - 2;
    return {vertices, 3 * (vertices - 2)};
}

// The caller provides buffers of at least the sizes from ScoreHistorySeriesCounts, with n, scroll
// and width unchanged. Returns the number of indices written, or 0 with the buffers untouched when
// there are too few points.
uint32_t ScoreHistoryBuildSeries(const uint32_t* values, uint32_t n, uint32_t scroll, float width,
                                 float height, ScoreHistoryVertex* vertices, uint16_t* indices) {
    const uint32_t points = Points(n, scroll, width);
    if (!points)
        return 0;
    const uint32_t even = ScoreHistoryEvenScroll(scroll);
    const uint32_t first = even / 2;
    const float span = height - SCORE_HISTORY_BASE_Y;
    const auto point = [&](uint32_t k) {
        // Capping the value keeps high scores from growing without limit. A value of 0 lies on the
        // base line and 255 reaches the full height.
        const uint32_t value = std::min(values[first + k], SCORE_HISTORY_VALUE_MAX);
        return Coord2f{float(even) + float(k) * SCORE_HISTORY_SLICE_STEP,
                       SCORE_HISTORY_BASE_Y + float(value) / 255.0f * span};
    };
    uint32_t v = 0;
    const auto put = [&](const Coord2f& p) { vertices[v++] = {p.x, p.y, 0.0f, 0.0f, 0.0f}; };

    // The pairs alternate their sides: after a point between, the strip
    // goes on from its second and third vertices.
    float side = 1.0f;
    Coord2f previous = point(0);
    Coord2f current = point(1);
    const Coord2f start = Normal({2.0f, current.y - previous.y});
    put(Offset(previous, start, side));
    put(Offset(previous, start, -side));
    for (uint32_t k = 1; k + 1 < points; ++k) {
        const Coord2f next = point(k + 1);
        const Coord2f d0{current.x - previous.x, current.y - previous.y};
        const Coord2f d1{next.x - current.x, next.y - current.y};
        const Coord2f n0 = Normal(d0), n1 = Normal(d1);
        // Only a bend whose rise changes by at least one slice step gets a computed join. Flatter
        // ones use the plain offsets of both edges, where the gap or overlap is slight.
        if (std::fabs(d1.y - d0.y) >= SCORE_HISTORY_SLICE_STEP) {
            // The cross product is positive for a left turn, and the normals point left, so the
            // outside is then side -1. For (2, 0) followed by (2, 4) it is 8.
            const float outer = d0.x * d1.y - d0.y * d1.x > 0.0f ? -1.0f : 1.0f;
            const Coord2f here = Join(previous, current, d0, d1, n0, n1, side);
            put(here);
            put(Join(previous, current, d0, d1, n0, n1, -side));
            // If this side is the outer one, the third vertex starts the next edge and fills the
            // wedge of the bend. Otherwise the first vertex is repeated, which makes an empty
            // triangle but keeps three vertices per point.
            put(side == outer ? Offset(current, n1, side) : here);
        } else {
            put(Offset(current, n0, side));
            put(Offset(current, n0, -side));
            put(Offset(current, n1, side));
        }
        // Three vertices is an odd number, so the side has to flip for the strip to go on
        // alternating.
        side = -side;
        previous = current;
        current = next;
    }
    // The loop leaves previous and current on the last two points, so this is the last edge even
    // when there are only two points.
    const Coord2f end = Normal({current.x - previous.x, current.y - previous.y});
    put(Offset(current, end, side));
    put(Offset(current, end, -side));

    uint32_t written = 0;
    // Spells the strip out as a triangle list: 0 1 2, then 1 2 3, and so on.
    for (uint32_t k = 0; k + 2 < v; ++k) {
        indices[written++] = uint16_t(k);
        indices[written++] = uint16_t(k + 1);
        indices[written++] = uint16_t(k + 2);
    }
    ASSERT_TEXT(v == 3 * points - 2 && written == 3 * (v - 2), "pi == piTerm");
    return written;
}

// ---------------------------------------------------------------------------
// The chart frame.

namespace {

// Must match the field order of ScoreHistoryVertex as filled above: x, y, z, then u and v.
constexpr uint32_t SH_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr uint32_t SH_TEXOP = 7;
constexpr uint32_t SH_BACKGROUND_COLOR = 0xC0000000;
constexpr uint32_t SH_BACKGROUND_SORT = 4;
constexpr uint32_t SH_GRID_SORT = 5;
constexpr uint32_t SH_SERIES_SORT = 6;
constexpr uint32_t SH_SERIES_ALPHA = 0xC0;
constexpr uint32_t SH_DASH_COLOR = 0xFF808080;
constexpr float SH_TICK_BOTTOM = 7.0f;
constexpr float SH_TICK_TOP = 15.0f;
constexpr float SH_DASH_THICKNESS = 1.0f;
// Used by ScoreHistoryFromFrame to get the object behind a frame; p2 receives the pointer.
constexpr uint32_t SH_MSG_GET = FRAME_MSG_EX + 3;  // p2 CScoreHistory**
constexpr uint32_t SH_UI_RESET = FRAME_MSG_GAME + CHAR_UI_SCORES_SET;
constexpr uint32_t SH_UI_ADDED = FRAME_MSG_GAME + CHAR_UI_SCORES_SLICE;

uint32_t ShCharNextTeam(uint32_t* cursor) {
    return CharCliScoreEnum(cursor);
}
void ShCharValues(uint32_t team, uint32_t scoreType, TArray<int32_t>* out) {
    CharCliScoreGetColumn(team, scoreType, out);
}
const ScoreHistorySources kShCharSources = {ShCharNextTeam, ShCharValues};
// One pointer serves every chart, and the struct is not copied, so a replacement must stay alive
// while it is set.
const ScoreHistorySources* s_sources = &kShCharSources;

// Takes over the texture handle and closes it whether or not the material was made, so callers
// must not use it afterwards.
HGrMaterial ShMaterial(HGrTexture texture, uint32_t sortOrder) {
    const uint32_t op = SH_TEXOP, flags = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, sortOrder);
    if (texture)
        HandleClose(HandleFrom(texture));
    return material;
}

HGrMaterial ShPatternMaterial(const uint32_t* pixels, uint32_t width, uint32_t height) {
    void* levels[1] = {const_cast<uint32_t*>(pixels)};
    return ShMaterial(GrTextureCreate(levels, GR_FORMAT_ARGB8888, Coord2u{width, height}, 1, 0),
                      SH_GRID_SORT);
}

// Leaves the pointer null, so it can be called on a model that was never built or is already
// closed.
void ShClose(HGrModel* model) {
    if (*model)
        HandleClose(HandleFrom(*model));
    *model = nullptr;
}

// Places the model at x outright, since the matrix starts from identity; repeated calls do not add
// up. The push and pop leave the caller's world transform as it was.
void ShTranslate(HGrModel model, float x) {
    if (!model)
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{x, 0, 0});
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Quads along x from x0 to x1, u repeating every `period` pixels.
void ShQuad(ScoreHistoryVertex* v, uint16_t* i, uint16_t base, float x0, float x1, float y0,
            float y1, float period) {
    // The texture repeats once per period: a quad 64 pixels wide with a period of 32 ends at u =
    // 2.
    const float u1 = (x1 - x0) / period;
    v[0] = {x0, y0, 0, 0, 1};
    v[1] = {x1, y0, 0, u1, 1};
    v[2] = {x1, y1, 0, u1, 0};
    v[3] = {x0, y1, 0, 0, 0};
    const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
    for (unsigned k = 0; k < 6; ++k)
        i[k] = uint16_t(base + order[k]);
}

}  // namespace

// Null brings back the character scores. Open charts are not rebuilt here; they use the new source
// the next time they read teams or values.
void ScoreHistorySetSources(const ScoreHistorySources* sources) {
    s_sources = sources ? sources : &kShCharSources;
}

CScoreHistory::Label::~Label() {
    if (model)
        HandleClose(HandleFrom(model));
}

// The font must exist before BuildLabels, which makes text models from it. ResetTeams comes last
// and builds the first series at once.
CScoreHistory::CScoreHistory(FrameId frameId, uint32_t scoreType)
    : m_frameId(frameId), m_scoreType(scoreType) {
    ASSERT_TEXT(scoreType < SCORE_HISTORY_TYPES, "scoreType < CHAR_SCORES_TEAM");
    m_font = GrFontCreate(1, Coord2u{7, 7});
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(SCORE_HISTORY_FONT_FILE, path);
    // Characters 40 to 63 include the digits (48 to 57) and the colon (58), which is all a label
    // uses.
    GrFontAddRange(m_font, 40, 63, path);
    // Without the archive's digits the labels take the built-in font's.
    if (!GrFontHasGlyph(m_font, '0')) {
        HandleClose(HandleFrom(m_font));
        m_font = GrFontCreateBuiltIn();
    }
    BuildBackground();
    BuildGrid();
    BuildLabels();
    ResetTeams();
}

// m_labels is not closed here because it only borrows models; the cache's Label objects own them
// and close them when deleted.
CScoreHistory::~CScoreHistory() {
    FreeSeries();
    m_labelCache.DeleteAll();
    ShClose(&m_background);
    ShClose(&m_grid);
    if (m_font)
        HandleClose(HandleFrom(m_font));
}

void CScoreHistory::BuildBackground() {
    ShClose(&m_background);
    HGrMaterial material =
        ShMaterial(GrTextureCreateSolid(SH_BACKGROUND_COLOR), SH_BACKGROUND_SORT);
    m_background = GrBuildRectModel(GrBuildRectDesc{0, 0, m_width, m_height}, 0,
                                    GR_BUILD_RECT_TEXTURE, material);
    // Closes only the local handle to the material, now that the model has been built with it.
    if (material)
        HandleClose(HandleFrom(material));
}

// The grid is one label step wider than the view because SetScroll moves it in whole steps. At a
// scroll of 70 with a step of 32 it starts at 64, and the extra width still covers the right edge.
void CScoreHistory::BuildGrid() {
    ShClose(&m_grid);
    const float right = m_width + float(SCORE_HISTORY_LABEL_STEP);
    const float span = m_height - SCORE_HISTORY_BASE_Y;

    // Three dashed lines: 4 grey pixels, 4 clear, every 8 along x.
    ScoreHistoryVertex dashV[12];
    uint16_t dashI[18];
    for (uint32_t k = 0; k < 3; ++k) {
        // The lines stand at a quarter, a half and three quarters of the height above the base
        // line.
        const float y = SCORE_HISTORY_BASE_Y + span * 0.25f * float(k + 1);
        ShQuad(dashV + 4 * k, dashI + 6 * k, uint16_t(4 * k), 0, right, y, y + SH_DASH_THICKNESS,
               8.0f);
    }
    // The tick band: one white column every 32 pixels.
    ScoreHistoryVertex tickV[4];
    uint16_t tickI[6];
    ShQuad(tickV, tickI, 0, 0, right, SH_TICK_BOTTOM, SH_TICK_TOP, float(SCORE_HISTORY_LABEL_STEP));

    uint32_t dash[8 * 4];
    for (uint32_t p = 0; p < 8 * 4; ++p)
        dash[p] = p % 8 < 4 ? SH_DASH_COLOR : 0;
    uint32_t tick[32 * 8];
    for (uint32_t p = 0; p < 32 * 8; ++p)
        tick[p] = p % 32 == 0 ? 0xFFFFFFFF : 0;

    HGrGeoset sets[2] = {GrGeosetCreate(12, SH_FVF, dashV, 18, dashI, 0),
                         GrGeosetCreate(4, SH_FVF, tickV, 6, tickI, 0)};
    HGrMaterial materials[2] = {ShPatternMaterial(dash, 8, 4), ShPatternMaterial(tick, 32, 8)};
    // The grid needs both parts; if either is missing, m_grid stays null and Render leaves it out.
    if (sets[0] && sets[1]) {
        const HHandle geometry[2] = {HandleFrom(sets[0]), HandleFrom(sets[1])};
        m_grid = GrModelCreate(2, geometry, materials, nullptr, nullptr);
    }
    for (unsigned k = 0; k < 2; ++k) {
        if (sets[k])
            HandleClose(HandleFrom(sets[k]));
        if (materials[k])
            HandleClose(HandleFrom(materials[k]));
    }
}

// Each time value is built once at the origin and kept, and BuildLabels then moves it into place.
// The cache owns the model, so callers must not close it.
HGrModel CScoreHistory::LabelModel(uint32_t seconds) {
    Label* label = m_labelCache.Find(seconds);
    if (!label) {
        label = new Label(seconds);
        char16_t text[SCORE_HISTORY_LABEL_CHARS];
        ScoreHistoryLabelText(seconds, text);
        label->model = GrFontBuildModel(m_font, text, GR_FONT_TEXT_NUL, SCORE_HISTORY_LABEL_HEIGHT,
                                        Coord3f{0, 0, 0}, FntClip{0, 0, m_width, m_height},
                                        SCORE_HISTORY_LABEL_COLOR, 0);
        m_labelCache.Add(label);
    }
    return label->model;
}

// Runs the placement twice, first to size the arrays and then to fill them. Times whose model is
// null are left out of the list.
void CScoreHistory::BuildLabels() {
    m_labels.SetCount(0);
    const uint32_t count = ScoreHistoryLabelPlaces(m_scroll, m_width, nullptr, nullptr, 0);
    m_labelXs.SetCount(count);
    m_labelSeconds.SetCount(count);
    ScoreHistoryLabelPlaces(m_scroll, m_width, m_labelXs.Ptr(), m_labelSeconds.Ptr(), count);
    for (uint32_t k = 0; k < count; ++k) {
        HGrModel model = LabelModel(m_labelSeconds[k]);
        ShTranslate(model, float(m_labelXs[k]));
        if (model)
            m_labels.Add(model);
    }
}

void CScoreHistory::Layout(float width, float height) {
    if (width != m_width || height != m_height) {
        m_width = width;
        m_height = height;
        BuildGrid();
        BuildBackground();
        // The rebuilt models have lost their offsets and the label count depends on the width, so
        // the scroll is applied again.
        SetScroll(m_scroll);
    }
    // Waits for a layout because the extent depends on the width. Only the first team's samples
    // are read, and their count stands for the whole chart.
    if (m_dataDirty) {
        m_dataDirty = false;
        m_samples.SetCount(0);
        if (m_teams.Count())
            s_sources->getValues(m_teams[0], m_scoreType, &m_samples);
        m_redraw = true;
        NotifyExtent(m_samples.Count());
    }
}

// Tells the parent how many pixels do not fit, at two pixels per slice. With 300 slices and a
// width of 500.5 that is 600 - 500 = 100; it is 0 when everything fits.
void CScoreHistory::NotifyExtent(uint32_t slices) {
    const int64_t extent = 2 * int64_t(slices) - int64_t(std::floor(std::max(m_width, 0.0f)));
    if (m_frameId)
        FrameNotifyParent(m_frameId, SCORE_HISTORY_NOTIFY_EXTENT,
                          uintptr_t(std::max<int64_t>(0, extent)), 0);
}

void CScoreHistory::SetScroll(uint32_t scroll) {
    ASSERT_TEXT(int32_t(scroll) >= 0, "(int)scroll >= 0");
    m_redraw = true;
    // An even position starts on a whole sample, since each takes two pixels.
    m_scroll = ScoreHistoryEvenScroll(scroll);
    BuildLabels();
    ShTranslate(m_background, float(m_scroll));
    // Moving by whole steps keeps the ticks and dashes fixed to the data instead of sliding along
    // with the view.
    const uint32_t gridStep = m_scroll / SCORE_HISTORY_LABEL_STEP * SCORE_HISTORY_LABEL_STEP;
    ShTranslate(m_grid, float(gridStep));
}

void CScoreHistory::SetScoreType(uint32_t scoreType) {
    ASSERT_TEXT(scoreType < SCORE_HISTORY_TYPES, "scoreType < CHAR_SCORES_TEAM");
    m_scoreType = scoreType;
    m_redraw = true;
    BuildLabels();
}

// The series is an index into m_teams, not a team number. Render reads the flag on each draw, so
// no rebuild is needed.
void CScoreHistory::Enable(uint32_t series, uint32_t enable) {
    ASSERT_TEXT(series < m_teamEnable.Count(), "msg.series < m_teamEnable.Count()");
    m_teamEnable[series] = enable;
}

// The two arrays run in parallel, one entry per team, and may hold nulls.
void CScoreHistory::FreeSeries() {
    ASSERT_TEXT(m_seriesDynaset.Count() == m_seriesModel.Count(), "count == m_seriesModel.Count()");
    for (uint32_t k = 0; k < m_seriesModel.Count(); ++k) {
        if (m_seriesModel[k])
            HandleClose(HandleFrom(m_seriesModel[k]));
        if (m_seriesDynaset[k])
            HandleClose(HandleFrom(m_seriesDynaset[k]));
    }
    m_seriesModel.SetCount(0);
    m_seriesDynaset.SetCount(0);
}

// Starts over with every team enabled, so earlier Enable settings are lost. A team value of 0 ends
// the walk.
void CScoreHistory::ResetTeams() {
    FreeSeries();
    m_teams.SetCount(0);
    m_teamEnable.SetCount(0);
    uint32_t cursor = 0;
    // The walk is bounded by what a team index can be, not by the source.
    while (const uint32_t team = s_sources->nextTeam(&cursor)) {
        m_teams.Add(team);
        m_teamEnable.Add(1);
        if (m_teams.Count() >= CHAR_SCORE_SIDES)
            break;
    }
    if (!m_teams.Count())
        return;
    // The dynasets must be in place before BuildSeries, which indexes them by team position.
    BuildSeriesModels();
    for (uint32_t k = 0; k < m_teams.Count(); ++k)
        BuildSeries(k);
}

// Takes the total number of slices, not the number just added, since it goes straight into the
// extent. Several calls before one Prepare cost a single rebuild.
void CScoreHistory::SlicesAdded(uint32_t slices) {
    m_redraw = true;
    NotifyExtent(slices);
}

void CScoreHistory::BuildSeriesModels() {
    for (uint32_t k = 0; k < m_teams.Count(); ++k) {
        HGrDynaset set = GrDynasetCreate(SH_FVF, 0);
        const uint32_t color = ConstColorGetTeamColor(m_teams[k]);
        // The team colour's top byte is replaced by the fixed alpha: 0xFF123456 becomes
        // 0xC0123456.
        HGrMaterial material = ShMaterial(
            GrTextureCreateSolid((color & 0xFFFFFF) | SH_SERIES_ALPHA << 24), SH_SERIES_SORT);
        HGrModel model = nullptr;
        if (set) {
            HHandle geometry = HandleFrom(set);
            model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        }
        if (material)
            HandleClose(HandleFrom(material));
        if (model) {
            GrModelSetSortGroup(model, SH_SERIES_SORT);
            // The offset stays 0 because the series vertices already include the scroll position
            // in x.
            ShTranslate(model, 0);
        }
        // Null entries are added too, which keeps both arrays in step with m_teams.
        m_seriesDynaset.Add(set);
        m_seriesModel.Add(model);
    }
}

void CScoreHistory::ReadValues(uint32_t team) {
    m_samples.SetCount(0);
    s_sources->getValues(team, m_scoreType, &m_samples);
    const uint32_t n = m_samples.Count();
    m_values.SetCount(n);
    // Without the floor at 0, a negative score would turn into a huge unsigned value and be drawn
    // at the top.
    for (uint32_t k = 0; k < n; ++k)
        m_values[k] = uint32_t(std::max(m_samples[k], 0));
}

// Refills the existing dynaset, so the model built around it stays in use. With fewer than two
// visible samples both counts are 0 and nothing is written.
void CScoreHistory::BuildSeries(uint32_t series) {
    HGrDynaset set = m_seriesDynaset[series];
    if (!set)
        return;
    ReadValues(m_teams[series]);
    const uint32_t n = m_values.Count();
    const ScoreHistoryCounts counts = ScoreHistorySeriesCounts(n, m_scroll, m_width);
    auto* vertices = static_cast<ScoreHistoryVertex*>(GrDynasetLockVertices(set, counts.vertices));
    // Asks for no indices when the vertex lock failed, so that none can point at missing vertices.
    uint16_t* indices = GrDynasetLockIndices(set, vertices ? counts.indices : 0);
    if (vertices && indices && counts.indices)
        ScoreHistoryBuildSeries(m_values.Ptr(), n, m_scroll, m_width, m_height, vertices, indices);
    // The bounds are the visible window in the same scrolled coordinates as the vertices.
    GrDynasetUnlockVertices(set, Coord3f{float(m_scroll), 0, 0},
                            Coord3f{float(m_scroll) + m_width, m_height, 0});
    GrDynasetUnlockIndices(set);
}

void CScoreHistory::Prepare() {
    if (!m_redraw)
        return;
    for (uint32_t k = 0; k < m_teams.Count(); ++k)
        BuildSeries(k);
    m_redraw = false;
}

void CScoreHistory::Render() {
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformTranslate(GR_TRANSFORM_VIEW, Coord3f{0, 0, 0});
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    // The left edge is the scroll position, so geometry laid out from the first sample appears at
    // the right place in the window.
    GrTransformOrtho(GR_TRANSFORM_PROJECTION,
                     MathRect{float(m_scroll), 0, float(m_scroll) + m_width, m_height}, 1);

    m_renderList.SetCount(0);
    if (m_background)
        m_renderList.Add(m_background);
    if (m_grid)
        m_renderList.Add(m_grid);
    m_renderList.Append(m_labels.Ptr(), m_labels.Count());
    // Disabled teams are only left out of the list; their geometry is still kept up to date by
    // Prepare.
    for (uint32_t k = 0; k < m_seriesModel.Count(); ++k)
        if (m_teamEnable[k] && m_seriesModel[k])
            m_renderList.Add(m_seriesModel[k]);
    GrModelArraySetFrustum(m_renderList.Count(), m_renderList.Ptr());
    GrDeviceRenderModels(nullptr, m_renderList.Count(), m_renderList.Ptr(), 0);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrDeviceEndSubFrame(nullptr);
}

// The frame's param slot holds the chart from create to destroy. Creation and destruction are
// handled first; after that, a frame with no chart falls back to the default handler.
uint32_t ScoreHistoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* chart = reinterpret_cast<CScoreHistory*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
                create && create->styles)
                *create->styles |= FRAME_STYLE_VIEWPORT;
            return 0;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!chart, "a chart frame is created once");
            // The creation argument arrives by pointer and holds the first score type; a null
            // pointer means type 0.
            chart = new CScoreHistory(hdr->frameId,
                                      p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0);
            *hdr->param = reinterpret_cast<uintptr_t>(chart);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_PREPARE);
            FrameRegisterMsg(hdr->frameId, SH_UI_RESET);
            FrameRegisterMsg(hdr->frameId, SH_UI_ADDED);
            return 0;
        case FRAME_MSG_DESTROY:
            // Clearing the slot sends any later message to the default handler instead of the
            // deleted chart.
            delete chart;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!chart)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_RENDER_3D:
            chart->Render();
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                chart->Layout(layout->clientWidth, layout->clientHeight);
            return 0;
        case FRAME_MSG_PREPARE:
            chart->Prepare();
            return 0;
        case SCORE_HISTORY_MSG_ENABLE:
            if (const auto* enable = reinterpret_cast<const ScoreHistoryEnable*>(p1))
                chart->Enable(enable->series, enable->enable);
            return 0;
        case SCORE_HISTORY_MSG_TYPE:
            chart->SetScoreType(uint32_t(p1));
            return 0;
        case SCORE_HISTORY_MSG_SCROLL:
            chart->SetScroll(uint32_t(p1));
            return 0;
        case SH_UI_RESET:
            chart->ResetTeams();
            return 0;
        case SH_UI_ADDED:
            if (p1)
                chart->SlicesAdded(*reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case SH_MSG_GET:
            if (p2)
                *reinterpret_cast<CScoreHistory**>(p2) = chart;
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// Returns null for a frame that is absent, no longer valid or of another class. The class is
// checked before sending because another class could give SH_MSG_GET its own meaning.
CScoreHistory* ScoreHistoryFromFrame(FrameId frameId) {
    CScoreHistory* chart = nullptr;
    if (frameId && FrameIsValid(frameId) && FrameHasClass(frameId, ScoreHistoryProc))
        FrameSendMsg(frameId, SH_MSG_GET, 0, reinterpret_cast<uintptr_t>(&chart));
    return chart;
}
