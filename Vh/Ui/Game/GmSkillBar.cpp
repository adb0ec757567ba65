// The skill bar (see GmSkillBar.h). Owns the per-bar object (agent and
// mode) and the hint objects; the slots own everything about skills.
#include "Vh/Ui/Game/GmSkillBar.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Const/Const.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/UiInput.h"

#include <cmath>
#include <utility>

namespace {

// Runs a container of eight skill slots and two gamepad hints through two frame procedures.
// GmSkBarProc keeps an SkBarObject behind the frame's parameter from create to destroy, and
// creates the slots before it sends the first mode, so that they receive it. Placement messages
// turn the bar's position into a screen edge; SkBarSetMode hands a changed mode to the slots and
// clears the drawn art. Layout takes its cells from GmSkBarGetGrid, as does a size request that
// cannot have the natural row. Draws and gamepad messages add or remove the hints, which paint
// themselves in GmSkBarHintProc.
constexpr uint32_t SKBAR_EDGE_NONE = SKILL_BAR_MODE_EDGES;
// Both NONE values lie one past the last valid index, so they equal no real mode and fail the
// range asserts if used to look one up.
constexpr uint32_t SKBAR_TYPE_NONE = SKILL_BAR_MODE_TYPES;
// The style bits a slot takes over from the bar at creation; the create case masks the bar's
// styles with this, so other bits stay with the bar.
constexpr uint32_t SKBAR_SLOT_STYLES =
    SKILL_SLOT_STYLE_TIP_ALWAYS | SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON | SKILL_SLOT_STYLE_USABLE;
// Private to this file: GmSkBarGetState sends it and GmSkBarProc fills the array in exactly this
// order.
constexpr uint32_t SKBAR_MSG_GET_STATE = FRAME_MSG_EX + 2;  // p2 uint32_t[3]: agent, edge, type
constexpr uint32_t SKBAR_HINTS = 2;
constexpr float SKBAR_NATURAL_CELL = 48;  // the skill image's own size
constexpr uint32_t SKBAR_HINT_ART = 0x105DAC3;
constexpr float SKBAR_HINT_ART_SIDE = 64;
constexpr float SKBAR_HINT_GLYPH_SIDE = 26;
constexpr float SKBAR_HINT_GLYPH_AT = -2;
constexpr uint32_t SKBAR_ART_TEX_OP = 7;
constexpr uint32_t SKBAR_HINT_GLYPH_LAYER = 2;

constexpr char16_t SKBAR_ART_LOCKED_HORZ[] = u"/Art/Ui/Game/SkillBar/SkillBarLockedHorz.tga";
constexpr char16_t SKBAR_ART_LOCKED_VERT[] = u"/Art/Ui/Game/SkillBar/SkillBarLockedVert.tga";
constexpr char16_t SKBAR_ART_UNLOCKED_HORZ[] = u"/Art/Ui/Game/SkillBar/SkillBarUnlockedHorz.tga";
constexpr char16_t SKBAR_ART_UNLOCKED_VERT[] = u"/Art/Ui/Game/SkillBar/SkillBarUnlockedVert.tga";

// By type, then edge (bottom, left, right, top).
constexpr SkillBarMode SkillBarModeTable[SKILL_BAR_MODE_TYPES][SKILL_BAR_MODE_EDGES] = {
    {
        {0x10231AC, SKBAR_ART_LOCKED_HORZ, {64, 64}, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},
        {0x10231AD, SKBAR_ART_LOCKED_VERT, {64, 64}, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
        {0x10231AD,
         SKBAR_ART_LOCKED_VERT,
         {64, 64},
         {7, 16, 11, 16},
         10,
         12,
         {-18, 0},
         SKILL_BAR_MIRROR_X},
        {0x10231AC,
         SKBAR_ART_LOCKED_HORZ,
         {64, 64},
         {16, 7, 16, 11},
         3,
         10,
         {0, -18},
         SKILL_BAR_MIRROR_Y},
    },
    {
        {0x10231AE, SKBAR_ART_UNLOCKED_HORZ, {64, 64}, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},
        {0x10231AF, SKBAR_ART_UNLOCKED_VERT, {64, 64}, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
        {0x10231AF,
         SKBAR_ART_UNLOCKED_VERT,
         {64, 64},
         {7, 16, 11, 16},
         10,
         12,
         {-18, 0},
         SKILL_BAR_MIRROR_X},
        {0x10231AE,
         SKBAR_ART_UNLOCKED_HORZ,
         {64, 64},
         {16, 7, 16, 11},
         3,
         10,
         {0, -18},
         SKILL_BAR_MIRROR_Y},
    },
};

// One per bar, allocated at create and deleted at destroy. The mode starts as NONE, so the first
// SkBarSetMode differs from it and goes through to the slots.
struct SkBarObject {
    FrameId frameId = 0;
    uint32_t agent = 0;
    uint32_t modeEdge = SKBAR_EDGE_NONE;
    uint32_t modeType = SKBAR_TYPE_NONE;
};

// One per hint frame; the modifier comes from the create parameter and decides which button glyph
// is drawn.
struct SkBarHint {
    FrameId frameId = 0;
    uint32_t modifier = 0;
};

// Valid only between the bar's create and destroy messages; outside that span the parameter is 0
// and the assert fires.
SkBarObject& SkBarGet(const FrameMsgHdr* hdr) {
    auto* obj = reinterpret_cast<SkBarObject*>(*hdr->param);
    ASSERT_TEXT(obj, "ptr");
    return *obj;
}

// Changes the mode only if edge or type differs. Placement messages call this whether or not the
// edge moved, so the early return keeps the slots from being told the same mode again and the art
// from being cleared for nothing.
void SkBarSetMode(SkBarObject& bar, uint32_t edge, uint32_t type) {
    if (edge == bar.modeEdge && type == bar.modeType)
        return;
    bar.modeEdge = edge;
    bar.modeType = type;
    // The slots get a pointer to this local, so it is good only while the message is being
    // handled; a slot has to copy what it wants to keep.
    const SkillSlotMode mode{edge, type};
    for (uint32_t hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey)
        if (const FrameId slot = FrameGetChild(bar.frameId, hotKey))
            FrameSendMsg(slot, SKILL_SLOT_MSG_SET_MODE, reinterpret_cast<uintptr_t>(&mode), 0);
    // The art's file, margins and mirroring depend on the mode, so what was drawn for the old one
    // has to go.
    FrameContentClear(bar.frameId);
}

// Brings the hint children in line with the gamepad state. It can be called repeatedly: existing
// hints are left alone, and missing ones are skipped when removing.
void SkBarUpdateHints(FrameId bar, bool active) {
    if (!active) {
        for (uint32_t i = 0; i < SKBAR_HINTS; ++i)
            if (const FrameId hint = FrameGetChild(bar, SKILL_BAR_CHILD_HINT_FIRST + i))
                FrameDestroy(hint);
        return;
    }
    bool created = false;
    for (uint32_t i = 0; i < SKBAR_HINTS; ++i) {
        if (FrameGetChild(bar, SKILL_BAR_CHILD_HINT_FIRST + i))
            continue;
        // The create parameter i + 1 is the modifier: child 9 gets modifier 1 and child 10 gets
        // modifier 2.
        if (const FrameId hint = FrameCreate(bar, 0, SKILL_BAR_CHILD_HINT_FIRST + i,
                                             GmSkBarHintProc, i + 1, nullptr)) {
            FrameSetLayer(hint, 1);
            FrameSetMouseFlags(hint, 0, ~0u);
            created = true;
        }
    }
    // A new hint has no rectangle until SkBarLayout gives it one. This function runs at every draw
    // message, so a layout is asked for only when something was created; asking each time would
    // start a new layout with each draw.
    if (created)
        FrameInvalidateLayout(bar);
}

// Places slots in hot key order, left to right and from the top row down. Offsets count upward
// from the bottom, hence the start at height minus one cell and the falling y. For 200 x 100 the
// cell is 50 with four per row: slot 0 sits at (0, 50), slot 3 at (150, 50) and slot 4 at (0, 0).
void SkBarLayout(FrameId bar, float width, float height, uint32_t styles) {
    const SkillBarGrid grid =
        GmSkBarGetGrid(width, height, styles & SKILL_BAR_STYLE_ONE_ROW, FrameGamepadIsActive());
    const float size[2] = {grid.cell, grid.cell};
    float x = 0, y = height - grid.cell;
    for (uint32_t hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey) {
        // The gamepad gap separates the two halves, so it goes in once, before the fifth slot:
        // downward in a single column, sideways in a single row. In the 2 x 4 and 4 x 2 grids both
        // gaps are 0 and nothing shifts.
        if (hotKey == CHAR_SKILL_HOTKEYS / 2) {
            if (grid.perRow == 1)
                y -= grid.gapY;
            else if (grid.rows == 1)
                x += grid.gapX;
        }
        const float offset[2] = {x, y};
        if (const FrameId slot = FrameGetChild(bar, hotKey))
            FrameSetRect(slot, offset, size);
        // Each hint lies over the first slot of its half: the first hint on slot 0, the second on
        // slot 4.
        if (hotKey == 0 || hotKey == CHAR_SKILL_HOTKEYS / 2)
            if (const FrameId hint =
                    FrameGetChild(bar, SKILL_BAR_CHILD_HINT_FIRST + (hotKey ? 1 : 0)))
                FrameSetRect(hint, offset, size);
        x += grid.cell;
        if ((hotKey + 1) % grid.perRow == 0) {
            x = 0;
            y -= grid.cell;
        }
    }
}

// Draws the frame art around the bar, reaching out past its rectangle by the mode's margins. Needs
// a real mode, which the create case sets before any draw.
void SkBarDrawArt(const SkBarObject& bar, const FrameMsgDraw& draw) {
    ASSERT_TEXT(bar.modeEdge < SKILL_BAR_MODE_EDGES, "m_modeEdge < SKILL_BAR_MODE_EDGES");
    ASSERT_TEXT(bar.modeType < SKILL_BAR_MODE_TYPES, "m_modeType < SKILL_BAR_MODE_TYPES");
    const SkillBarMode& mode = GmSkBarGetMode(bar.modeType, bar.modeEdge);
    // In the locked bottom mode a frame of 0, 0, 384, 48 with margins 16, 11, 16, 7 gives the
    // rectangle -16, -11, 400, 55.
    float rect[4] = {draw.frame[0] - mode.margins[0], draw.frame[1] - mode.margins[1],
                     draw.frame[2] + mode.margins[2], draw.frame[3] + mode.margins[3]};
    // Swapping two opposite sides flips the art, so the right and top edges reuse the left and
    // bottom pictures. The swap comes after the margins are applied, because those are given for
    // the real sides.
    if (mode.flags & SKILL_BAR_MIRROR_X)
        std::swap(rect[0], rect[2]);
    if (mode.flags & SKILL_BAR_MIRROR_Y)
        std::swap(rect[1], rect[3]);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(mode.artFileId, path);
    const float dims[2] = {float(mode.artSize[0]), float(mode.artSize[1])};
    FrameContentAddArtSlicedThirds(bar.frameId, rect, path, dims, SKBAR_ART_TEX_OP, 0, 0, nullptr);
}

}  // namespace

// Returns a reference into the constant table, so the caller may keep it. The type is the first
// index and the edge the second; swapped arguments can pass the asserts for small values.
const SkillBarMode& GmSkBarGetMode(uint32_t modeType, uint32_t modeEdge) {
    ASSERT_TEXT(modeType < SKILL_BAR_MODE_TYPES, "(unsigned)modeType < SKILL_BAR_MODE_TYPES");
    ASSERT_TEXT(modeEdge < SKILL_BAR_MODE_EDGES, "(unsigned)modeEdge < SKILL_BAR_MODE_EDGES");
    return SkillBarModeTable[modeType][modeEdge];
}

// Picks the slots per row whose shape is nearest to width / height, then the largest square cell
// that fits both ways.
SkillBarGrid GmSkBarGetGrid(float width, float height, bool oneRow, bool gamepad) {
    // Guards the division by height below; the cell side is 0, so the slots get no size.
    if (height == 0)
        return {CHAR_SKILL_HOTKEYS, 1, 0, 0, 0};
    const float gap = gamepad ? SKILL_BAR_GAMEPAD_GAP : 0;
    if (oneRow) {
        // The whole gap is taken off before dividing: 400 x 48 with a gap of 6 gives 49.25 by
        // width, and the height limits the cell to 48.
        const float byWidth = (width - gap) / float(CHAR_SKILL_HOTKEYS);
        return {CHAR_SKILL_HOTKEYS, 1, std::fmin(byWidth, height), gap, 0};
    }
    uint32_t perRow = 1;
    float best = 0;
    // With n per row there are 8 / n rows, so the grid's own ratio is n * n / 8: 0.125, 0.5, 2 and
    // 8. A 200 x 100 bar has ratio 2 and gets n = 4. The candidates and the 8 are fixed here, so
    // they must change together with the number of hot keys.
    for (const uint32_t n : {1u, 2u, 4u, 8u}) {
        const float score = std::fabs(width / height - float(n * n) / 8.0f);
        // The first candidate seeds best. The comparison is strict, so a tie keeps the smaller n:
        // ratio 5 is 3 away from both 2 and 8 and stays at four per row.
        if (n == 1 || score < best) {
            best = score;
            perRow = n;
        }
    }
    const uint32_t rows = CHAR_SKILL_HOTKEYS / perRow;
    // A gap exists only where the two halves lie end to end, in a single row or a single column,
    // which is also where SkBarLayout applies it.
    const float gapX = rows == 1 ? gap : 0;
    const float gapY = perRow == 1 ? gap : 0;
    const float cell = std::fmin((width - gapX) / float(perRow), (height - gapY) / float(rows));
    return {perRow, rows, cell, gapX, gapY};
}

void GmSkBarPlaceDefault(FrameId bar) {
    // Horizontally neither edge: the values extend left and right of the
    // centre; vertically the bottom edge: both are heights above it.
    const float half = float(CHAR_SKILL_HOTKEYS) * SKBAR_NATURAL_CELL / 2;
    // With eight slots of 48, half is 192: the bar spans 192 to either side of the centre and from
    // 8 to 56 above the bottom, the same 384 x 48 that the size request reports as natural.
    const FramePosition position{FRAME_POS_BOTTOM, half, SKILL_BAR_DEFAULT_INSET, half,
                                 SKILL_BAR_DEFAULT_INSET + SKBAR_NATURAL_CELL};
    FrameSetPosition(bar, &position);
}

uint32_t GmSkBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            // The object is stored before the slots are created, so a message reaching the bar
            // meanwhile finds it; SkBarSetMode needs its frameId to look up the slots.
            auto* bar = new SkBarObject;
            bar->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(bar);
            for (uint32_t hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey)
                FrameCreate(hdr->frameId, hdr->styles & SKBAR_SLOT_STYLES, hotKey, GmSkSlotProc,
                            hotKey, nullptr);
            const uint32_t type = MissionCliGetMap() == MISSION_MAP_OUTPOST
                                      ? SKILL_BAR_TYPE_UNLOCKED
                                      : SKILL_BAR_TYPE_LOCKED;
            // Has to follow the slot loop, since it reaches only slots that exist. The bottom edge
            // is a starting value until a placement message works out the real one; the type is
            // kept from here on.
            SkBarSetMode(*bar, SKILL_BAR_EDGE_BOTTOM, type);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAMEPAD_MODE);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete reinterpret_cast<SkBarObject*>(*hdr->param);
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW: {
            const SkBarObject& bar = SkBarGet(hdr);
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Only an invalid layer 0 needs the art added again; content that is still valid stays
            // as it is.
            if (draw && (hdr->styles & SKILL_BAR_STYLE_ART) && (draw->invalidLayers & 0x1))
                SkBarDrawArt(bar, *draw);
            // Catches a gamepad that was already active before the bar existed, for which no mode
            // message need arrive.
            SkBarUpdateHints(hdr->frameId, FrameGamepadIsActive());
            break;
        }
        case FRAME_MSG_PLACED: {
            SkBarObject& bar = SkBarGet(hdr);
            if (const auto* placed = reinterpret_cast<const FrameMsgPlaced*>(p1)) {
                uint32_t edge;
                // The longer side decides which pair of edges is possible, the centre which of the
                // two. A 48 x 384 bar at x 900 in a parent 1000 wide has its centre at 924, beyond
                // 500, so it is on the right. A square bar counts as horizontal, and a centre
                // exactly in the middle gives left or bottom.
                if (placed->height > placed->width)
                    edge = placed->x + placed->width / 2 > placed->parentClientWidth / 2
                               ? SKILL_BAR_EDGE_RIGHT
                               : SKILL_BAR_EDGE_LEFT;
                else
                    edge = placed->y + placed->height / 2 > placed->parentClientHeight / 2
                               ? SKILL_BAR_EDGE_TOP
                               : SKILL_BAR_EDGE_BOTTOM;
                SkBarSetMode(bar, edge, bar.modeType);
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                SkBarLayout(hdr->frameId, layout->clientWidth, layout->clientHeight, hdr->styles);
            break;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                // Where the space allows, the bar asks for its natural row
                // of eight slots: a bar no form places (the archive lacks
                // the HUD's forms) stays a row along the edge instead of
                // filling the view with a grid.
                const float naturalWidth = float(CHAR_SKILL_HOTKEYS) * SKBAR_NATURAL_CELL;
                // A bar with the one-row style skips this and is measured by the grid, as is one
                // offered less than 384 x 48.
                if (!(hdr->styles & SKILL_BAR_STYLE_ONE_ROW) &&
                    calc->availableWidth >= naturalWidth &&
                    calc->availableHeight >= SKBAR_NATURAL_CELL) {
                    calc->outSize[0] = naturalWidth;
                    calc->outSize[1] = SKBAR_NATURAL_CELL;
                    return 0;
                }
                const SkillBarGrid grid =
                    GmSkBarGetGrid(calc->availableWidth, calc->availableHeight,
                                   hdr->styles & SKILL_BAR_STYLE_ONE_ROW, FrameGamepadIsActive());
                calc->outSize[0] = float(grid.perRow) * grid.cell;
                calc->outSize[1] = float(grid.rows) * grid.cell;
            }
            return 0;
        case FRAME_MSG_GAMEPAD_MODE:
            if (const auto* mode = reinterpret_cast<const FrameMsgGamepadMode*>(p1))
                SkBarUpdateHints(hdr->frameId, mode->active != 0);
            break;
        case SKILL_BAR_MSG_GET_ICON_SIZE: {
            auto* size = reinterpret_cast<float*>(p2);
            ASSERT_TEXT(size, "iconDims");
            // Zeroed first, so the caller reads 0 x 0 when there is no slot. Slot 0 can stand for
            // the rest because the layout gives them one common size.
            size[0] = size[1] = 0;
            if (const FrameId slot = FrameGetChild(hdr->frameId, 0))
                FrameGetPlacement(slot, nullptr, size, nullptr, nullptr);
            return 0;
        }
        case SKBAR_MSG_GET_STATE:
            if (auto* state = reinterpret_cast<uint32_t*>(p2)) {
                const SkBarObject& bar = SkBarGet(hdr);
                state[0] = bar.agent;
                state[1] = bar.modeEdge;
                state[2] = bar.modeType;
            }
            return 0;
        case SKILL_BAR_MSG_SET_AGENT: {
            SkBarObject& bar = SkBarGet(hdr);
            const auto agent = uint32_t(p1);
            // Slots hear only of a change. The agent starts as 0, so setting 0 on a new bar sends
            // nothing.
            if (agent != bar.agent) {
                bar.agent = agent;
                for (uint32_t hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey)
                    if (const FrameId slot = FrameGetChild(hdr->frameId, hotKey))
                        FrameSendMsg(slot, SKILL_SLOT_MSG_SET_AGENT, agent, 0);
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmSkBarHintProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            auto* hint = new SkBarHint;
            hint->frameId = hdr->frameId;
            // The parameter arrives as a pointer to the value given to FrameCreate, not as the
            // value itself; without one the modifier is 0.
            hint->modifier = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            *hdr->param = reinterpret_cast<uintptr_t>(hint);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete reinterpret_cast<SkBarHint*>(*hdr->param);
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW: {
            const auto* hint = reinterpret_cast<const SkBarHint*>(*hdr->param);
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (!hint || !draw)
                break;
            if (draw->invalidLayers & 0x1) {
                // The art shrinks with a narrow slot but never grows past its own 64: a 48 wide
                // hint draws it at 48, a 100 wide one at 64.
                const float side = std::fmin(draw->frame[2] - draw->frame[0], SKBAR_HINT_ART_SIDE);
                const float rect[4] = {0, 0, side, side};
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(SKBAR_HINT_ART, path);
                const float dims[2] = {SKBAR_HINT_ART_SIDE, SKBAR_HINT_ART_SIDE};
                const float texPos[2] = {0, 0};
                FrameContentAddArt(hdr->frameId, rect, path, dims, texPos, dims, SKBAR_ART_TEX_OP,
                                   0, 0, nullptr);
            }
            // The glyph has its own layer above the art's layer 0 and is added only when that
            // layer is invalid, independently of the art.
            if (draw->invalidLayers & (1u << SKBAR_HINT_GLYPH_LAYER)) {
                HFrameImageList list = nullptr;
                uint32_t index = 0;
                const uint32_t key = FrameGetGamepadModifierKey(hint->modifier);
                // The modifier leads to a key and the key to an image in a list. If either step
                // yields nothing, the hint shows its art alone.
                if (key && UiInputGetCommandArt(key, &list, &index, nullptr, nullptr, nullptr) &&
                    list) {
                    // Fixed rather than scaled with the slot: from -2 to 24 on both axes, so it
                    // sticks out a little past the hint's lower left corner.
                    const float rect[4] = {SKBAR_HINT_GLYPH_AT, SKBAR_HINT_GLYPH_AT,
                                           SKBAR_HINT_GLYPH_AT + SKBAR_HINT_GLYPH_SIDE,
                                           SKBAR_HINT_GLYPH_AT + SKBAR_HINT_GLYPH_SIDE};
                    FrameContentAddImage(hdr->frameId, rect, list, index, SKBAR_HINT_GLYPH_LAYER,
                                         nullptr);
                }
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void GmSkBarGetState(FrameId bar, uint32_t* agent, uint32_t* modeEdge, uint32_t* modeType) {
    // Zeroed so that the outputs are defined even if the bar leaves the message unanswered; such
    // zeros look the same as no agent, bottom edge and locked.
    uint32_t state[3] = {};
    FrameSendMsg(bar, SKBAR_MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(state));
    *agent = state[0];
    *modeEdge = state[1];
    *modeType = state[2];
}
