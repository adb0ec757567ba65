// The floaters over agents: a rising text line (AtFloatProc), a damage or
// healing number drawn from glyph art (AtModelNumberProc) and a text drawn
// as a model (AtModelTextProc). See AtFloat.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/AgentText/AtFloat.h"
#include "Vh/Ui/Game/GmCam.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs the floaters from creation to destruction through three frame procedures. Each one makes
// its object on FRAME_MSG_CREATE, keeps it in the frame's word and deletes it on
// FRAME_MSG_DESTROY; in between, FRAME_MSG_FRAME calls Update, which ages the floater, moves it
// and destroys the frame when it is done. Numbers and text models share CAtModelFloat: their size,
// spline and start offset must be set before Spawn, which scales, places and lists them. The
// floaters share one list and one side flag, which a new floater uses to step clear of those
// already there.
constexpr uint32_t AT_FLOAT_CHILD_TEXT = 2;
constexpr uint32_t AT_FLOAT_TEXT_STYLES = 0x184280;
constexpr uint32_t AT_FLOAT_LAYOUT_FLAGS = 16;
// Update measures the rise from this value, so the start offset set at creation and the fade must
// use the same constant.
constexpr float AT_FLOAT_START_Y = -15.0f;
constexpr float AT_FLOAT_TEXT_GAP = 4.0f;
constexpr float AT_FLOAT_MODEL_GAP = 10.0f;
constexpr float AT_NUMBER_START_Y = -20.0f;
constexpr float AT_NUMBER_HEIGHT = 52.0f;
// A glyph's quad is twice as wide as the 16-unit step between glyphs, so neighbouring quads
// overlap by half.
constexpr float AT_NUMBER_GLYPH = 32.0f;
// Indexed by the slot from AtNumberMaterialSlot (0..4). The ids are not in ascending order, so
// sorting them would give numbers the wrong art.
constexpr uint32_t AT_NUMBER_ART[5] = {265565, 265566, 265569, 265567, 265568};
constexpr uint32_t AT_NUMBER_TEX_OP = 7;
constexpr uint32_t AT_NUMBER_LAYER_FLAGS = 18;
// A layer index, not a mask: clearing and testing use 1 << 8, while FrameContentAddModels takes
// the index itself. Number and text models both draw on it.
constexpr uint32_t AT_NUMBER_LAYER = 8;
// The allegiance that does not count as friendly, the same value that AtNumberMaterialSlot
// compares with.
constexpr uint32_t AT_NUMBER_ALLY_NOT = 3;
// The preference value of the floaters' size slider (0..100).
constexpr uint32_t AT_PREF_VALUE_FLOATER_SCALE = 7;
// A text model: laid out centred (layout flags 1, extra flags 64) within 32
// units a character by 32.
constexpr uint32_t AT_TEXT_LAYOUT_FLAGS = 1;
constexpr uint32_t AT_TEXT_EXTRA_FLAGS = 64;
constexpr float AT_TEXT_ROOM = 32.0f;
constexpr uintptr_t AT_TEXT_DECODE_TAG = 1;

TList<CAtFloat> s_floaters(&CAtFloat::m_floatLink);
// Flipped at the start of each push, so successive pushes alternate sides; from 0 the first one
// goes left.
uint32_t s_side = 0;

// The comparisons are strict, so boxes that merely touch do not overlap, and PushSideways can stop
// with two edges in line. A box of zero width or height overlaps nothing.
bool AtFloatOverlap(const float a[4], const float b[4]) {
    return std::max(a[0], b[0]) < std::min(a[2], b[2]) &&
           std::max(a[1], b[1]) < std::min(a[3], b[3]);
}

// On FRAME_MSG_CREATE p1 is the address of a word that holds the parameter pointer, so callers
// dereference the result once more after checking it for null.
const uintptr_t* AtCreateParam(uintptr_t p1) {
    return p1 ? reinterpret_cast<const uintptr_t*>(p1) : nullptr;
}

// Without a message body the step counts as zero seconds, so the floater is updated but does not
// age.
float AtFrameElapsed(uintptr_t p1) {
    return p1 ? reinterpret_cast<const FrameMsgFrame*>(p1)->elapsed : 0.0f;
}

// The number's glyph quads (and the skill icon's place) in model units:
// x centred on the frame, y from its bottom.
void AtNumberDraw(CAtModelNumber* number) {
    const uint32_t n = number->m_glyphCount;
    if (!n)
        return;
    FrameQuadVertex vertices[AT_NUMBER_MAX_GLYPHS * 4];
    uint16_t indices[AT_NUMBER_MAX_GLYPHS * 6];
    // Four glyphs start at -32, then follow at -16, 0 and 16.
    const float origin = -AT_NUMBER_CELL / 2 * float(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t g = number->m_glyphs[i];
        // The art is a sheet of 4 by 4 cells, read along the rows: glyph 11 (plus) is column 3,
        // row 2, so s = 0.75 and t = 0.5.
        const float s = float(g % 4) / 4, t = std::floor(float(g) / 4) / 4;
        const float x = origin + AT_NUMBER_CELL * float(i);
        // The two vertices at y 0 take the larger t, since t grows down the sheet while y grows up
        // the model.
        vertices[i * 4 + 0] = {x, 0, 0, s, t + 0.25f};
        vertices[i * 4 + 1] = {x + AT_NUMBER_GLYPH, 0, 0, s + 0.25f, t + 0.25f};
        vertices[i * 4 + 2] = {x, AT_NUMBER_GLYPH, 0, s, t};
        vertices[i * 4 + 3] = {x + AT_NUMBER_GLYPH, AT_NUMBER_GLYPH, 0, s + 0.25f, t};
        const auto v = uint16_t(i * 4);
        // Two triangles that share the diagonal from v + 1 to v + 2. Indices count from the start
        // of the whole row, so glyph 2 uses vertices 8 to 11.
        const uint16_t quad[6] = {
            v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3)};
        std::copy(quad, quad + 6, indices + i * 6);
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(AT_NUMBER_ART[number->m_slot], path);
    HGrMaterial material = FrameArtMaterialCreate(path, AT_NUMBER_TEX_OP, AT_NUMBER_LAYER_FLAGS);
    HGrGeoset geoset = GrGeosetCreate(n * 4, FRAME_QUAD_FVF, vertices, n * 6, indices, 0);
    // The geoset and the material can fail independently. Nothing is drawn unless both exist, and
    // the tests at the end close whichever one was made.
    if (geoset && material) {
        HHandle geometry = HandleFrom(geoset);
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        if (model) {
            GrModelSetSortGroup(model, FRAME_MODEL_SORT_GROUP);
            // Centred on the frame, scaled by the spline.
            const float w = number->m_box[2] - number->m_box[0];
            const float k = number->m_modelScale;
            GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
            // Half the box width moves the model's x 0 to the middle of the frame. The scale
            // applies to x and y only.
            GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{k, k, 1}, Coord3f{w / 2, 0, 0});
            GrModelSetTransform(model, 0);
            FrameContentAddModels(number->m_frameId, 1, &model, AT_NUMBER_LAYER);
            HandleClose(HandleFrom(model));
        }
    }
    if (geoset)
        HandleClose(HandleFrom(geoset));
    if (material)
        HandleClose(HandleFrom(material));
}

void AtNumberCreate(CAtModelNumber* number, const AtNumberParam& param) {
    number->m_offset[1] = AT_NUMBER_START_Y;
    number->m_number = param.value;
    number->m_numberKind = param.numberKind;
    number->m_source = param.source;
    number->m_spline = AtNumberSpline(param.value);
    number->m_glyphCount = AtNumberGlyphs(param.value, number->m_glyphs);
    number->m_size[0] = AtNumberWidth(number->m_glyphCount, false);
    number->m_size[1] = AT_NUMBER_HEIGHT;
    // The allegiance is asked for only when the source validates; an absent or invalid source
    // passes 0 along with sourceValid false, and the slot choice then ignores the 0.
    const bool sourceValid = param.source && AvValidate(param.source);
    number->m_slot = AtNumberMaterialSlot(param.numberKind, param.value, sourceValid,
                                          sourceValid ? AvCharGetAllegiance(param.source) : 0);
    if (param.iconMode == 1 && param.skillId) {
        // The icon's cell sits 10 after the last glyph cell.
        number->m_icon = true;
        number->m_iconX = number->m_size[0] - AT_NUMBER_CELL / 2 * float(number->m_glyphCount) +
                          AT_FLOAT_MODEL_GAP;
        // Widened only after m_iconX was taken from the bare row. Three glyphs are 48 wide, which
        // puts the icon's edge at 48 - 24 + 10 = 34 and makes the total 90.
        number->m_size[0] += AT_NUMBER_ICON_EXTRA;
    }
    if (param.iconMode == 2 && param.skillId && param.text) {
        const FrameId text =
            FrameCreate(number->m_frameId, 0x184200, AT_FLOAT_CHILD_TEXT, CtlTextProc, 0, nullptr);
        if (text) {
            CtlTextSetText(text, param.text);
            CtlTextSetLayoutFlags(text, AT_FLOAT_LAYOUT_FLAGS);
            FrameSetTextStyle(text, param.style);
            // Follows the same split as the art slot of a non-positive number: a missing or
            // invalid source is treated like allegiance 3.
            const bool friendly =
                sourceValid && AvCharGetAllegiance(param.source) != AT_NUMBER_ALLY_NOT;
            CtlTextSetColor(text, friendly ? 0xFFFFFF00 : 0xFFFF8080);
            const float none[2] = {0, 0};
            float size[2] = {};
            FrameCalcSizeKept(text, none, size);
            // Uses the row's width before it is widened below: a text 80 wide over a row of 48
            // starts at -16, one 30 wide starts at 9.
            const float at[2] = {-(size[0] - number->m_size[0]) / 2, AT_NUMBER_START_Y};
            FrameSetRect(text, at, size);
            // The box must hold both parts, so it takes the wider width and the sum of the
            // heights.
            number->m_size[0] = std::max(number->m_size[0], size[0]);
            number->m_size[1] += size[1];
        }
    }
    LogMsg(LOG_DEBUG, "Damage number: %d over agent %u", param.value, param.agent);
    // Comes last because Spawn lays out from m_size and copies m_offset as the start of the
    // animation.
    number->Spawn();
}

// The text model's glyph models, centred on the frame like a number's row
// and scaled by the spline.
void AtTextDraw(CAtModelText* text) {
    const float w = text->m_box[2] - text->m_box[0];
    const float k = text->m_modelScale;
    // Unlike the number's quads, these models are kept in m_models and drawn again with a new
    // transform each time the layer is cleared; the destructor closes them.
    for (uint32_t i = 0; i < text->m_models.Count(); ++i) {
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{k, k, 1}, Coord3f{w / 2, 0, 0});
        GrModelSetTransform(text->m_models[i], 0);
        FrameContentAddModels(text->m_frameId, 1, &text->m_models[i], AT_NUMBER_LAYER);
    }
}

// The decoded text: its size, its glyph models in the colour, then the
// floater spawns. Without text there is nothing to show: the frame goes.
void AtTextDecoded(CAtModelText* text, const char16_t* decoded) {
    // A null result and an empty one are handled alike.
    const uint32_t length = decoded ? uint32_t(std::char_traits<char16_t>::length(decoded)) : 0;
    if (!length) {
        text->m_decodedStart = -1;
        text->m_failed = true;  // destroyed by the next frame, not while decoding
        return;
    }
    // m_text already holds the coded text with its terminator, so a coded text of 4 characters
    // puts the decoded part at index 5.
    text->m_decodedStart = int32_t(text->m_text.Count());
    text->m_text.Append(decoded, length);
    // Taken after Append, which may move the array's storage. The decoded part is appended without
    // a terminator, so its length goes along in both calls below.
    const char16_t* kept = text->m_text.Ptr() + text->m_decodedStart;
    // The room grows with the length: 5 characters may use 160 by 32 units. The measured bounds,
    // not this room, become the size.
    const float room[4] = {0, 0, AT_TEXT_ROOM * float(length), AT_TEXT_ROOM};
    float bounds[4] = {};
    FrameMeasureText(text->m_frameId, kept, length, room, AT_TEXT_LAYOUT_FLAGS, -1, bounds);
    text->m_size[0] = bounds[2] - bounds[0];
    text->m_size[1] = bounds[3] - bounds[1];
    // Laid out round x 0 from y 0 up, as a number's glyph row is.
    const float rect[4] = {-text->m_size[0] / 2, 0, text->m_size[0] / 2, text->m_size[1]};
    std::vector<HGrModel> models;
    FrameLayoutText(text->m_frameId, kept, length, rect, AT_TEXT_LAYOUT_FLAGS, -1,
                    AT_TEXT_EXTRA_FLAGS, text->m_colour, nullptr, &models);
    for (HGrModel model : models)
        text->m_models.Add(model);
    // Lets FRAME_MSG_FRAME start calling Update and makes the procedure ignore further decode
    // results, which would otherwise append and spawn a second time.
    text->m_spawned = true;
    text->Spawn();
}

}  // namespace

TList<CAtFloat>& AtFloaterList() {
    return s_floaters;
}

void AtFloatResetSide() {
    s_side = 0;
}

CAtFloat::CAtFloat(FrameId frameId, uint32_t agent) : CAtBase(frameId, agent) {}

// Every floater must have been enlisted before it is deleted, so a creation path has to reach
// Enlist even when it ends with nothing to show.
CAtFloat::~CAtFloat() {
    ASSERT_TEXT(m_floatLink.IsLinked(), "node");
    m_floatLink.Unlink();
}

void CAtFloat::Enlist() {
    s_floaters.LinkTail(this);
}

// Expects a box that is already laid out. All moves of one call go the same way, so the floater
// cannot bounce between two neighbours.
void CAtFloat::PushSideways(float gap) {
    s_side ^= 1;
    const float sign = s_side ? -1.0f : 1.0f;
    bool moved = false;
    // Each move clears the floater it overlapped; a bounded number of
    // restarts keeps rounding from looping it.
    uint32_t budget = 64;
    for (CAtFloat* other = s_floaters.Head(); other && budget;) {
        if (other == this || !AtFloatOverlap(m_box, other->m_box)) {
            other = s_floaters.Next(other);
            continue;
        }
        // The move lines up the facing edges. With this box at 0..40 and the other at 30..70,
        // going left moves it by 10 to -10..30, and going right moves it by 70 to 70..110.
        const float w = sign > 0 ? other->m_box[2] - m_box[0] : m_box[2] - other->m_box[0];
        m_box[0] += sign * w;
        m_box[2] += sign * w;
        // The offset moves along with the box because later layouts recompute the box from the
        // anchor and the offset; without it the push would be lost on the next frame.
        m_offset[0] += sign * w;
        m_position[0] += sign * w;
        moved = true;
        --budget;
        // Starts over from the head, since the new place may overlap a floater that was already
        // passed.
        other = s_floaters.Head();
    }
    // The gap goes into the offset only, so the box and position first show it at the next layout.
    if (moved)
        m_offset[0] += sign * gap;
}

// Row 0 covers its 50 units at 40 a second in 1.25 s, row 1 at 25 a second in 2 s. The rise goes
// on even while Layout reports the text hidden.
bool CAtFloat::Update(float elapsed) {
    const AtFloatRow& row = AT_FLOAT_ROWS[m_row];
    m_offset[1] += row.speed * elapsed;
    if (m_offset[1] - AT_FLOAT_START_Y > row.length) {
        // Destroying the frame leads to FRAME_MSG_DESTROY, where the procedure deletes this
        // object, so no member may be touched afterwards.
        FrameDestroy(m_frameId);
        return false;
    }
    // The fade replaces the top byte, so an alpha given in the creation colour does not last
    // beyond the first update; red, green and blue are kept.
    m_colour =
        (m_colour & 0x00ffffff) | (AtFloatAlpha(m_row, m_offset[1] - AT_FLOAT_START_Y) << 24);
    if (const FrameId text = FrameGetChild(m_frameId, AT_FLOAT_CHILD_TEXT))
        CtlTextSetColor(text, m_colour);
    if (Layout())
        MoveFrame();
    return true;
}

void CAtModelNumber::LogShown() {
    LogMsg(LOG_DEBUG, "Damage number: %d over agent %u shown", m_number, m_agent);
}

// Uses the base scale and not the animated one, so the box keeps its size while the model grows or
// shrinks inside it. When the anchor fails, the previous box stays.
bool CAtModelFloat::Layout() {
    if (!UpdateAnchor())
        return false;
    const float size[2] = {m_size[0] * m_baseScale, m_size[1] * m_baseScale};
    SetSize(size);
    return true;
}

// Called once for each model floater, when its size is known: at creation for a number, after
// decoding for a text.
void CAtModelFloat::Spawn() {
    Coord3f eye{}, target{};
    float fov = 0;
    float distanceSq = 0;
    const bool hasAgent = AvValidate(m_agent);
    if (hasAgent) {
        // Only the eye is used. The distance stays squared because AtFloaterBaseScale takes it
        // that way; without an agent it remains 0 and is ignored.
        GmCamGetView(&eye, &target, &fov);
        AvVec3 at{};
        AvAgentGetPosition(m_agent, &at);
        const float dx = eye.x - at.x, dy = eye.y - at.y, dz = eye.z - at.z;
        distanceSq = dx * dx + dy * dy + dz * dz;
    }
    m_baseScale =
        AtFloaterBaseScale(PrefGetValue(AT_PREF_VALUE_FLOATER_SCALE), 1.0f, hasAgent, distanceSq);
    // Set before Layout, because the anchor point depends on it.
    m_flags |= AT_FLAG_ANCHOR_CHEST;
    if (Layout())
        MoveFrame();
    // The floaters before this one (a text model is listed from its
    // creation on, while its text decodes).
    CAtFloat* first = nullptr;
    uint32_t others = 0;
    // Keeps the first floater that is not this one, and counts them all.
    for (CAtFloat* f = s_floaters.Head(); f; f = s_floaters.Next(f))
        if (f != this && !others++)
            first = f;
    // A sole other floater with an all-zero box has not been laid out yet, such as a text still
    // waiting to be decoded. Overlap can't detect it, so this one steps right by its own scaled
    // width plus 10 (64 wide at scale 1 moves 74) and leaves the side flag alone.
    if (others == 1 && first->m_box[0] == 0 && first->m_box[1] == 0 && first->m_box[2] == 0 &&
        first->m_box[3] == 0) {
        const float w = m_size[0] * m_baseScale + AT_FLOAT_MODEL_GAP;
        m_offset[0] += w;
        m_box[0] += w;
        m_box[2] += w;
        m_position[0] += w;
    } else if (first) {
        PushSideways(AT_FLOAT_MODEL_GAP);
    }
    // Recorded after the pushes. Update adds the curve's height to this start each frame instead
    // of accumulating it, so the path does not depend on the frame rate.
    m_start[0] = m_offset[0];
    m_start[1] = m_offset[1];
    Hide();
    FrameRegisterMsg(m_frameId, FRAME_MSG_FRAME);
    // A number is linked here; a text model was already linked at its creation and must not be
    // linked twice.
    if (!m_floatLink.IsLinked())
        Enlist();
    FrameEnable(m_frameId, false);
}

// Ages the floater and sets its opacity, height and scale from the spline at the new time. Both
// exits return straight after FrameDestroy, because the object goes with its frame.
bool CAtModelFloat::Update(float elapsed) {
    ASSERT_TEXT(m_spline < FLOATER_SPLINES, "m_spline < FLOATER_SPLINES");
    m_time += elapsed;
    if (m_time > AtSplineDuration(m_spline)) {
        FrameDestroy(m_frameId);
        return false;
    }
    // The floor at 0 turns a negative scale into the zero that ends the floater below.
    const float scale =
        std::max(AtSplineValue(m_spline, AT_CURVE_SCALE, m_time) * m_baseScale, 0.0f);
    const float opacity = std::clamp(AtSplineValue(m_spline, AT_CURVE_OPACITY, m_time), 0.0f, 1.0f);
    // For spline 0 at 0.625 s and base scale 1, the height is halfway from 42.1 to 150, about
    // 96.05; from a start of -20 the offset is then about 76.05.
    m_offset[1] = m_start[1] + AtSplineValue(m_spline, AT_CURVE_HEIGHT, m_time) * m_baseScale;
    // Also ends a floater at exactly 1.25 s, which the time test above lets through: the opacity
    // curves reach 0 there.
    if (opacity == 0 || scale == 0) {
        FrameDestroy(m_frameId);
        return false;
    }
    FrameSetOpacity(m_frameId, opacity);
    // Read before Layout, since a successful layout can bring a hidden text back and the log note
    // is meant for that change.
    const bool wasHidden = (m_flags & AT_FLAG_HIDDEN) != 0;
    // The scale is part of the drawn model's transform, so a change has to clear the layer for a
    // redraw. Spline 0 has a constant scale and is cleared only on its first update.
    if (scale != m_modelScale) {
        m_modelScale = scale;
        FrameContentClearLayers(m_frameId, 1u << AT_NUMBER_LAYER);
    }
    if (Layout()) {
        MoveFrame();
        if (wasHidden && !m_logged) {
            m_logged = true;
            LogShown();
        }
    }
    return true;
}

// The first switch handles creation and destruction, where the object may be absent; the second
// runs only with a live object. Messages outside that span, and those not handled here, go to
// AtBaseProc.
uint32_t AtFloatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* floater = static_cast<CAtFloat*>(AtGetObject(hdr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t* create = AtCreateParam(p1);
            const auto* param =
                reinterpret_cast<const AtFloatParam*>(create ? *create : uintptr_t(0));
            ASSERT_TEXT(param, "msg.createParam");
            floater = new CAtFloat(hdr->frameId, param->agent);
            *hdr->param = reinterpret_cast<uintptr_t>(floater);
            floater->m_kind = param->kind;
            // The fast row rises at 40 units a second, the other at 25.
            floater->m_row = param->fast ? 0 : 1;
            floater->m_colour = param->colour;
            floater->m_offset[1] = AT_FLOAT_START_Y;
            const FrameId text = FrameCreate(hdr->frameId, AT_FLOAT_TEXT_STYLES,
                                             AT_FLOAT_CHILD_TEXT, CtlTextProc, 0, nullptr);
            if (text) {
                CtlTextSetColor(text, param->colour);
                CtlTextSetText(text, param->text ? param->text : u"");
                CtlTextSetLayoutFlags(text, AT_FLOAT_LAYOUT_FLAGS);
                FrameSetTextStyle(text, param->style);
            }
            // The order matters: the flag selects the anchor, Layout computes the box from it, and
            // PushSideways needs that box to find overlaps.
            floater->m_flags |= AT_FLAG_ANCHOR_HEAD;
            if (floater->Layout())
                floater->MoveFrame();
            floater->PushSideways(AT_FLOAT_TEXT_GAP);
            floater->Hide();
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_FRAME);
            // Must happen before the frame can be destroyed, as the destructor asserts the link.
            floater->Enlist();
            FrameEnable(hdr->frameId, false);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete floater;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!floater)
        return AtBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_FRAME:
            floater->Update(AtFrameElapsed(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            const float none[2] = {0, 0};
            float size[2] = {0, 0};
            // The frame is as large as its text line's own size, or 0 by 0 without a text child.
            if (const FrameId text = FrameGetChild(hdr->frameId, AT_FLOAT_CHILD_TEXT))
                FrameCalcSizeKept(text, none, size);
            calc->outSize[0] = size[0];
            calc->outSize[1] = size[1];
            return 0;
        }
        default:
            break;
    }
    return AtBaseProc(hdr, p1, p2);
}

// Follows the same two-stage pattern as AtFloatProc, with AtNumberCreate doing the set-up and the
// layer drawn on demand.
uint32_t AtModelNumberProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* number = static_cast<CAtModelNumber*>(AtGetObject(hdr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t* create = AtCreateParam(p1);
            const auto* param =
                reinterpret_cast<const AtNumberParam*>(create ? *create : uintptr_t(0));
            ASSERT_TEXT(param, "msg.createParam");
            number = new CAtModelNumber(hdr->frameId, param->agent);
            *hdr->param = reinterpret_cast<uintptr_t>(number);
            // The object is already in the frame's word at this point, so messages sent while the
            // child text is made or Spawn runs can find it.
            AtNumberCreate(number, *param);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete number;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!number)
        return AtBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_FRAME:
            number->Update(AtFrameElapsed(p1));
            return 0;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Quads are rebuilt only when this layer was invalidated, as Update does on a change
            // of scale; a plain move or fade does not reach AtNumberDraw.
            if (draw && (draw->invalidLayers & (1u << AT_NUMBER_LAYER)))
                AtNumberDraw(number);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            // The same product as in CAtModelFloat::Layout, so the frame's size and the box agree.
            calc->outSize[0] = number->m_size[0] * number->m_baseScale;
            calc->outSize[1] = number->m_size[1] * number->m_baseScale;
            return 0;
        }
        default:
            break;
    }
    return AtBaseProc(hdr, p1, p2);
}

// Closes the glyph models kept from AtTextDecoded; the list is empty if the text never decoded.
CAtModelText::~CAtModelText() {
    for (uint32_t i = 0; i < m_models.Count(); ++i)
        HandleClose(HandleFrom(m_models[i]));
}

// A text model passes through three states: waiting (neither flag set), spawned, or failed. Only a
// spawned one ages, so time spent decoding does not shorten its 1.25 s.
uint32_t AtModelTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* text = static_cast<CAtModelText*>(AtGetObject(hdr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t* create = AtCreateParam(p1);
            const auto* param =
                reinterpret_cast<const AtTextParam*>(create ? *create : uintptr_t(0));
            ASSERT_TEXT(param, "msg.createParam");
            text = new CAtModelText(hdr->frameId, param->agent);
            *hdr->param = reinterpret_cast<uintptr_t>(text);
            text->m_spline = AT_TEXT_SPLINE;
            text->m_source = param->source;
            text->m_colour = param->colour;
            text->m_style = int32_t(param->style);
            // Set before decoding starts, so the frame has its style when AtTextDecoded measures
            // and lays out the glyphs.
            FrameSetTextStyle(hdr->frameId, text->m_style);
            // Listed from now on, hidden and frozen until its text comes.
            text->Hide();
            // Linking early keeps the destructor's assertion true if the frame goes while still
            // waiting. Until then its all-zero box is the case that Spawn checks for in other
            // floaters.
            text->Enlist();
            FrameEnable(hdr->frameId, false);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_FRAME);
            if (param->text && param->text[0]) {
                // Counts the terminator too, because FrameDecodeText receives only a pointer into
                // m_text and no length.
                const uint32_t length =
                    uint32_t(std::char_traits<char16_t>::length(param->text)) + 1;
                text->m_text.Append(param->text, length);
                FrameDecodeText(hdr->frameId, text->m_text.Ptr(), AT_TEXT_DECODE_TAG);
            } else {
                // The frame is not destroyed inside its own creation; the next FRAME_MSG_FRAME
                // does it.
                text->m_failed = true;
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete text;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!text)
        return AtBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_TEXT_DECODED: {
            const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
            // Accepts one result only: the tag must be that of this request, and a text that has
            // spawned or failed ignores later ones.
            if (decoded && decoded->tag == AT_TEXT_DECODE_TAG && !text->m_spawned &&
                !text->m_failed)
                AtTextDecoded(text, decoded->text);
            return 0;
        }
        case FRAME_MSG_FRAME:
            // No text to come: nothing will ever show.
            if (text->m_failed)
                FrameDestroy(hdr->frameId);
            else if (text->m_spawned)
                text->Update(AtFrameElapsed(p1));
            return 0;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (draw && (draw->invalidLayers & (1u << AT_NUMBER_LAYER)))
                AtTextDraw(text);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            // Stays 0 by 0 until the text is decoded and measured.
            calc->outSize[0] = text->m_size[0] * text->m_baseScale;
            calc->outSize[1] = text->m_size[1] * text->m_baseScale;
            return 0;
        }
        default:
            break;
    }
    return AtBaseProc(hdr, p1, p2);
}
