// The creation step strip: child 10 "State" of the character creation root,
// shown in every state. A centred row of six step frames, one per creation
// state in state order, over the shell's banner art. The step of the
// current state shows its label over a highlight bar; the others show the
// step marker, with the done mark over it on every step before the current
// one. A left click on a step moves the creation to that step's state.
//
// Whenever the state (or the profession) changes the strip tells every step
// the current state (CR_STEP_MSG_SET_CURRENT) and tells the pre-game scene
// which camera framing suits the state (PREGAME_MSG_SET_CAMERA_MODE): close
// for the appearance state, wide for the body state, the selection framing
// for the name state; the first three states keep the selection framing
// once the player has seen the character in one of the last three, else the
// login framing.
//
// Invariants:
// - The strip's create parameter is the creation context (asserted); a
//   step's is a CrStepCreate whose state and layout type are below their
//   counts (asserted: the strip makes them).
// - The step image list (four 32 x 32 cells of one 64 x 64 art file) lives
//   from the step procedure's first frame to its shutdown.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t CR_STATE_STEPS = 6;
constexpr uint32_t CR_STATE_LAYOUT_TYPES = 3;
constexpr uint32_t CR_STATE_STRIP_LAYOUT = 1;  // the layout type the strip gives its steps
constexpr uint32_t CR_STEP_CHILD_LABEL = 1;
// Step message: p1 the current creation state.
constexpr uint32_t CR_STEP_MSG_SET_CURRENT = FRAME_MSG_EX;
// The step art: 64 x 64, four 32 x 32 cells; the highlight bar uses it whole.
constexpr uint32_t CR_STATE_STEP_ART = 265611;
constexpr uint32_t CR_STATE_CELL_DONE = 1;
constexpr uint32_t CR_STATE_CELL_MARKER = 2;
constexpr uint32_t CR_STATE_CLICK_SOUND = 175328;  // the interface's press sound

struct CrStepCreate {
    uint32_t index;
    uint32_t state;
    uint32_t layoutType;
};

// Label texts by state.
extern const uint32_t CR_STATE_LABEL_TEXTS[CR_STATE_STEPS];

uint32_t CrStateProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t CrStateStepProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The camera framing the strip gives the pre-game scene for a state, and
// whether the state marks the character as seen.
uint32_t CrStateFraming(uint32_t state, bool visitedModel);

// The highlight bar's eight vertices (x, y, u, v per vertex, left to right,
// bottom then top) for a label width and a step height, in a step of width
// stepWidth.
void CrStateBarVertices(float labelWidth, float stepWidth, float height, float out[8][4]);
