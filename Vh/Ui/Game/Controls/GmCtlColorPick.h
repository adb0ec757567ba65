// The colour picker: a grid of square swatches, one per entry of a colour
// list (item dyes, or guild colours), from which the player picks one. Each
// swatch is a radio-style button without a box (children 0 .. count - 1)
// whose face is the blank swatch art tinted by the entry's colour transform;
// the checked or hovered swatch grows smoothly from 0.85 to the whole cell
// (a critically damped spring of time constant 0.075 s) and shows the
// selection ring. A pick notifies the parent GM_CTL_COLOR_PICK_NOTIFY_PICKED
// with the index.
//
// Layout: columns = ceil(count / rows); the cell side is the smaller of
// width / columns and height / rows, so cells stay square; the first row
// lies at the top, swatches in index order row by row.
//
// Invariants:
// - The selection is an index below the count or -1 (none). EX 87 with an
//   index at or above the count is our callers' fault (asserted).
// - The picker's image list holds one tinted swatch per colour and lives
//   exactly as long as the picker.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t GM_CTL_COLOR_PICK_ART = 265608;  // 128 x 32, four 32 x 32 cells
constexpr uint32_t GM_CTL_COLOR_PICK_CELL_BORDER = 0;
constexpr uint32_t GM_CTL_COLOR_PICK_CELL_HIGHLIGHT = 2;
constexpr uint32_t GM_CTL_COLOR_PICK_CELL_BLANK = 3;
constexpr float GM_CTL_COLOR_PICK_SCALE_REST = 0.85f;
constexpr float GM_CTL_COLOR_PICK_SPRING_TIME = 0.075f;
constexpr uint32_t GM_CTL_COLOR_PICK_NOTIFY_PICKED = FRAME_NOTIFY_EX;

enum EGmCtlColorPickMsg : uint32_t {
    GM_CTL_COLOR_PICK_MSG_GET_SELECTION = FRAME_MSG_EX,  // p2 int32_t* out
    GM_CTL_COLOR_PICK_MSG_SELECT = FRAME_MSG_EX + 1,     // p1 index
    GM_CTL_COLOR_PICK_MSG_REBUILD = FRAME_MSG_EX + 2,    // p1 const GmCtlColorPickRebuild*
};
// Swatch messages.
enum EGmCtlColorSwatchMsg : uint32_t {
    GM_CTL_COLOR_SWATCH_MSG_SET = FRAME_MSG_EX + 11,        // p1 const GmCtlColorSwatchSet*
    GM_CTL_COLOR_SWATCH_MSG_GET_SCALE = FRAME_MSG_EX + 12,  // p2 float* (tests)
};

enum EGmCtlColorKind : uint32_t {
    GM_CTL_COLOR_KIND_ITEM_DYE = 0,
    GM_CTL_COLOR_KIND_GUILD = 1,
};

// Create parameter.
struct GmCtlColorPickCreate {
    const uint32_t* colors;  // packed colours, count of them
    uint32_t colorKind;      // EGmCtlColorKind (non-zero: guild colours)
    uint32_t firstIsNone;    // swatch 0 shows no colour
    uint32_t count;
    uint32_t rows;
    int32_t selection;  // -1 none
};
struct GmCtlColorPickRebuild {
    const uint32_t* colors;
    int32_t selection;
};

uint32_t GmCtlColorPickProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmCtlColorSwatchProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The grid of a count and rows: columns and the square cell side.
void GmCtlColorPickGrid(uint32_t count, uint32_t rows, float width, float height, uint32_t* columns,
                        float* side);
// One step of the swatch's scale spring.
void GmCtlColorPickSpringStep(float* scale, float* velocity, float target, float dt);
