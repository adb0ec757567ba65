// The appearance step: child 0 "Appearance" of the character creation root,
// shown in the appearance state. Four pickers (hair style, hair colour, face,
// skin colour), each a grid of up to 16 small character dolls in rows of
// four; every doll shows the current character with one choice of the
// picker's property applied. A click on a doll, or an arrow key in the
// active picker, sets that choice in the creation context.
//
// One picker is active at a time (its cells shown, its background and the
// selection ring lit, the key focus); the others are dimmed. A picker takes
// over when the key focus lands in it or the player presses inside it.
// After a change of one property the other pickers' dolls are stale: each
// refills one cell per 1/32 s when it is next active (a height change and a
// profession change refill nothing this way; a sex or profession change
// lays the pickers out again and refills at once).
//
// Invariants:
// - The create parameter of the group is the creation context, that of a
//   picker a CrAppearancePickCreate (both asserted).
// - A picker shows at most CR_APPEARANCE_CELLS cells; a property offering
//   more choices shows the first sixteen (logged once per picker).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

class CrContext;

constexpr uint32_t CR_APPEARANCE_PICKERS = 4;
constexpr uint32_t CR_APPEARANCE_CELLS = 16;
constexpr uint32_t CR_APPEARANCE_COLUMNS = 4;
constexpr float CR_APPEARANCE_PITCH = 73;
constexpr float CR_APPEARANCE_CELL_SIZE = 68;
constexpr float CR_APPEARANCE_PICK_WIDTH = 308;
constexpr float CR_APPEARANCE_FILL_PERIOD = 0.03125f;

// The group's children, in the order of the table of pickers.
enum ECrAppearancePick : uint32_t {
    CR_APPEARANCE_PICK_HAIR_STYLE = 0,
    CR_APPEARANCE_PICK_HAIR_COLOR = 1,
    CR_APPEARANCE_PICK_FACE = 2,
    CR_APPEARANCE_PICK_SKIN_COLOR = 3,
};
// A picker's children; the cells are CR_APPEARANCE_CHILD_CELL + i.
constexpr uint32_t CR_APPEARANCE_CHILD_BACKGROUND = 0;
constexpr uint32_t CR_APPEARANCE_CHILD_LABEL = 1;
constexpr uint32_t CR_APPEARANCE_CHILD_SELECTION = 2;
constexpr uint32_t CR_APPEARANCE_CHILD_CELL = 3;

struct CrAppearancePickCreate {
    CrContext* context;
    uint32_t property;
    uint32_t dollPreset;
};

// Picker messages.
constexpr uint32_t CR_APPEARANCE_PICK_MSG_ACTIVATE = FRAME_MSG_EX;  // p1 flag
// Our own query: p2 CrAppearancePickState*.
constexpr uint32_t CR_APPEARANCE_PICK_MSG_GET_STATE = FRAME_MSG_EX + 20;
struct CrAppearancePickState {
    uint32_t property;
    uint32_t active;
    uint32_t choices;    // the cells shown
    uint32_t selected;   // the choice of the context's word
    uint32_t fillCount;  // cells refilled by the running progressive fill
};

// The picker a cell's press or the key focus activates tells the group.
constexpr uint32_t CR_APPEARANCE_PICK_NOTIFY_FOCUS = FRAME_NOTIFY_EX + 10;

uint32_t CrAppearanceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t CrAppearancePickProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The picker's height for n choices: rows of four at the cell pitch and 27
// units of border.
float CrAppearancePickHeight(uint32_t choices);
// The choice an arrow key (28 down, 29 left, 30 right, 31 up) moves to from
// `current` among `count`, wrapping within the rows; count is at least 1.
uint32_t CrAppearanceNavigate(uint32_t key, uint32_t current, uint32_t count);
// The word a cell's doll shows: the word with the property set to the
// choice's value and the height at all ones.
uint32_t CrAppearanceCellWord(uint32_t word, uint32_t property, uint32_t choice);
